#include "online/http/syncrequest.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace WebUtils
{
UrlResponsePtr RunAndWait(Service& service, UrlRequest request, QX::FileHandle file,
                          UrlRequest::FinishedCallback onFinished)
{
    struct Done
    {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    request.SetFinishedCallback([done, onFinished](UrlResponsePtr response) {
        if (onFinished)
            onFinished(response);
        std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->signal.notify_all();
    });
    UrlResponsePtr response = service.AddRequest(request, file);
    std::unique_lock<std::mutex> lock(done->mutex);
    // A request the service lets go of unrun (Cancel, CancelAll, its stop)
    // never calls back. The callback sets the flag before the worker lets go
    // of the request, and it needs this lock to do so: a request the service
    // no longer holds while the flag is still clear was dropped.
    while (!done->done)
    {
        if (done->signal.wait_for(lock, std::chrono::milliseconds(100), [&] { return done->done; }))
            break;
        if (!service.Holds(request))
            break;
    }
    return response;
}
} // namespace WebUtils
