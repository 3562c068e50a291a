#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "online/http/connectionsettings.h"
#include "online/http/curlinstance.h"
#include "online/http/urlrequest.h"
#include "online/http/urlresponse.h"

namespace WebUtils
{
// What the transfer callbacks of the attached request share with the
// connection.
struct TransferContext
{
    explicit TransferContext(const UrlRequest& request);
    // Empty header lines, no cancel, an empty body file, nothing received,
    // the inactivity limit at ten minutes, the last activity now.
    void Reset();
    // Before each response of a redirect chain.
    void ResetHop();

    std::vector<std::string> headerLines;
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> lastActivity{0};
    uint64_t inactivityLimit = 600000;
    QX::FileHandle body;
    std::atomic<uint64_t> received{0};
    std::atomic<int> percent{0};
    UrlRequest request;

    // Limits of this transfer.
    uint64_t bodyLimit = 0;
    const char* bodyLimitName = "";
    uint64_t headerLimit = 0;
    bool checkContentLength = true;
    bool followRedirects = false;
    // The response being received.
    uint64_t headerBytes = 0;
    int status = 0;
    bool hasLocation = false;
    // The announced body length; -1 when none.
    int64_t contentLength = -1;
    // A redirect that will be followed: its body is dropped.
    bool redirecting = false;
    uint64_t dropped = 0;
    // A limit stopped the transfer (its warning is logged).
    bool overLimit = false;
    // A size probe got its size and stopped the transfer.
    bool probed = false;
};

// One libcurl easy handle and the request attached to it. Used by one worker
// at a time; attach, cancel and the getters may come from any thread.
class ORV_API UrlConnection
{
public:
    enum State
    {
        ERROR = 0,
        IDLE = 1,
        RUNNING = 2,
    };
    enum ErrorType
    {
        SUCCESS = 0,
        UNSUPPORTED_PROTOCOL = 1,
        URL_MALFORMAT = 2,
        TOO_MANY_REDIRECTS = 3,
        COULDNT_RESOLVE_HOST = 4,
        COULDNT_CONNECT = 5,
        TIMEOUT = 6,
        SSL_CONNECT_ERROR = 7,
        CONNECTION_CANCELLED = 8,
        // Any other failure; the log holds libcurl's text.
        OTHER = 9,
    };

    explicit UrlConnection(const ConnectionSettings& settings);
    ~UrlConnection();
    UrlConnection(const UrlConnection&) = delete;
    UrlConnection& operator=(const UrlConnection&) = delete;

    // Prepares the handle for the request; true when the transfer may run.
    // Refused while a request is attached.
    bool AttachRequest(UrlRequest request, const UrlResponsePtr& response);
    // Performs the attached transfer on the calling thread (following
    // redirects), records its outcome and detaches it.
    void RunRequest();
    // Stops a running transfer at its next callback; true if one was running.
    bool CancelRequest();

    State GetState() const;
    ErrorType GetLastError() const;
    UrlResponsePtr GetResponse() const;
    uint64_t GetReceivedDataSize() const;
    int GetProgress() const;
    bool HasUrlRequestAttached(const UrlRequest& request) const;

    // The error that a libcurl result code stands for.
    static ErrorType ErrorFromCurlCode(int code);

private:
    // The options of every transfer, on the freshly reset handle. False when
    // a certificate check or the protocol list could not be set.
    bool ApplyTransferOptions();
    // Options for the next hop of a redirect; false with code and text set
    // when the hop is refused.
    bool PrepareRedirect(const std::string& next, uint64_t startMs, unsigned& hops, CURLcode& code,
                         std::string& failure);
    // Records the outcome of the transfer; under the mutex.
    void RecordOutcome(CURLcode code, const std::string& failure);
    void Detach();

    CurlInstance m_curl;
    mutable std::mutex m_mutex;
    std::atomic<State> m_state{ERROR};
    UrlResponsePtr m_response;
    CURL* m_handle;
    char m_errorBuffer[CURL_ERROR_SIZE];
    std::unique_ptr<TransferContext> m_context;
    ConnectionSettings m_settings;
    std::atomic<ErrorType> m_lastError{SUCCESS};
    // ORVANE_CA_FILE: the only certificates trusted (tests).
    std::string m_caFile;
};
typedef std::shared_ptr<UrlConnection> UrlConnectionPtr;
} // namespace WebUtils
