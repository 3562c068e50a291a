#include "online/http/syncrequest.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace WebUtils
{
UrlResponsePtr RunAndWait(Service& service, UrlRequest request, QX::FileHandle file)
{
    struct Done
    {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    request.SetFinishedCallback([done](UrlResponsePtr) {
        std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->signal.notify_all();
    });
    UrlResponsePtr response = service.AddRequest(request, file);
    std::unique_lock<std::mutex> lock(done->mutex);
    // A request the service drops unrun (it stops) never calls back; its
    // response then stays ready, and the wait ends with the service's stop.
    while (!done->done)
    {
        if (done->signal.wait_for(lock, std::chrono::milliseconds(200), [&] { return done->done; }))
            break;
        if (response->GetState() == UrlRequest::READY && request.GetState() == UrlRequest::READY &&
            service.Finished())
            break;
    }
    return response;
}
} // namespace WebUtils
