#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/http/connectionsettings.h"
#include "online/http/curlinstance.h"
#include "online/http/urlconnection.h"
#include "online/http/urlrequest.h"
#include "online/http/urlresponse.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace WebUtils
{
// The engine's HTTP client: a first-in first-out queue of requests served by
// worker threads, each with one connection. Requests start in the order they
// were added, at most one per connection. Every dequeued request gets its
// finished callback on the worker thread, whatever its outcome.
class ORV_API Service
{
public:
    // Caller data that rides with a queued request until its finished
    // callback has returned; the service never reads it.
    class ORV_API CustomPayload
    {
    public:
        virtual ~CustomPayload();
    };
    typedef std::shared_ptr<CustomPayload> CustomPayloadPtr;

    // One queue entry.
    struct ResponceRequestBond
    {
        UrlRequest request;
        UrlResponsePtr response;
        CustomPayloadPtr payload;
    };

    // The process-wide instance.
    static Service* GetInstance();

    Service();
    // Empties the queue, cancels what runs, and joins the workers after
    // their last callbacks.
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Creates count connections with the settings and one worker for each.
    // A service that runs already keeps its workers.
    void Init(int count, const ConnectionSettings& settings);
    // Queues the request; its body goes to file when that is open, else to
    // memory. The response is in state 1 until a worker takes it.
    UrlResponsePtr AddRequest(UrlRequest request, QX::FileHandle file = QX::FileHandle(),
                              CustomPayloadPtr payload = nullptr);
    // A queued request is removed (no callback; its response stays in state
    // 1); a taken or running one is stopped and gets its callback.
    void Cancel(UrlRequest& request);
    // Cancels every queued, taken and running request.
    void CancelAll();
    // True when nothing is queued, taken, running or in a callback.
    bool Finished();
    // True while the request is queued or a worker holds it (until its
    // finished callback has returned). A request that was never added, that
    // Cancel dropped from the queue or that has been served gives false.
    bool Holds(const UrlRequest& request);
    // A request carrying "token-authorization" with the current token.
    UrlRequest NewRequest();
    void SetToken(const std::string& token);
    // Flushes the body file, then calls the finished callback.
    void OnRequestFinished(const ResponceRequestBond& bond);

private:
    void Work(size_t index);
    // CancelAll under the mutex.
    void CancelAllLocked();

    CurlInstance m_curl;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_workers;
    std::vector<UrlConnectionPtr> m_connections;
    std::list<ResponceRequestBond> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_count = 0;
    std::string m_token;
    // Per worker, under m_mutex: the request it took from the queue (until
    // its callback has returned) and whether that one was cancelled.
    std::vector<std::unique_ptr<UrlRequest>> m_taken;
    std::vector<bool> m_takenCancelled;
    int m_busy = 0;
};
} // namespace WebUtils
