#include "online/http/urlconnection.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "logging/logging.h"
#include "online/http/headerlines.h"
#include "online/http/loopback.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxtimer.h"

namespace WebUtils
{
namespace
{
constexpr const char* kUrlConnectionSourceName = "online/http/urlconnection";
// The inactivity limit when neither request nor settings give one.
constexpr uint32_t kDefaultTimeoutSeconds = 20;

void ConnectionLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kUrlConnectionSourceName, line);
}

bool IsRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The status code of a status line ("HTTP/1.1 302 Found"); 0 when it has none.
int StatusOf(const std::string& line)
{
    const size_t space = line.find(' ');
    return space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
}

// Stops the transfer for a limit, with one warning naming it.
void OverLimit(TransferContext& context, const char* name, uint64_t limit)
{
    if (!context.overLimit)
    {
        context.overLimit = true;
        Print(PRINT_WARNING, "The response exceeds %s (%llu bytes); the transfer stops [%s]", name,
              static_cast<unsigned long long>(limit), context.request.GetLoggableUrl().c_str());
        ConnectionLocation(__LINE__);
    }
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user)
{
    TransferContext& context = *static_cast<TransferContext*>(user);
    const size_t bytes = size * count;
    context.lastActivity = QX::GetTimeMilliseconds();
    if (context.cancel)
        return 0;
    if (context.redirecting)
    {
        context.dropped += bytes;
        if (context.dropped > context.bodyLimit)
        {
            OverLimit(context, context.bodyLimitName, context.bodyLimit);
            return 0;
        }
        return bytes;
    }
    if (context.received + bytes > context.bodyLimit)
    {
        OverLimit(context, context.bodyLimitName, context.bodyLimit);
        return 0;
    }
    if (!context.body.Valid() || !context.body.Write(data, bytes))
        return 0;
    context.received += bytes;
    return bytes;
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    TransferContext& context = *static_cast<TransferContext*>(user);
    const size_t bytes = size * count;
    context.lastActivity = QX::GetTimeMilliseconds();
    if (!data || bytes == 0 || context.cancel)
        return 0;
    context.headerBytes += bytes;
    if (context.headerBytes > context.headerLimit)
    {
        OverLimit(context, "m_maxHeaderBytes", context.headerLimit);
        return 0;
    }
    std::string line = TrimHeaderLine(data, bytes);
    if (StartsWith(line, "HTTP"))
    {
        context.headerLines.clear();
        context.status = StatusOf(line);
        context.hasLocation = false;
        context.contentLength = -1;
        context.redirecting = false;
    }
    else if (line.empty())
    {
        // The end of a header block: a redirect's body is not the answer,
        // and a size probe has what it asked for before any body arrives.
        context.redirecting = context.followRedirects && context.hasLocation && IsRedirectStatus(context.status);
        if (!context.redirecting && context.status >= 200 && context.contentLength > 0 &&
            context.request.HasSizeCallback())
        {
            context.probed = true;
            context.request.CallSize(static_cast<double>(context.contentLength));
            return 0;
        }
    }
    else
    {
        std::string name, value;
        if (SplitHeaderLine(line, name, value))
        {
            if (SameHeaderName(name, "Location"))
                context.hasLocation = true;
            else if (SameHeaderName(name, "Content-Length"))
            {
                const unsigned long long length = std::strtoull(value.c_str(), nullptr, 10);
                context.contentLength = length > INT64_MAX ? INT64_MAX : static_cast<int64_t>(length);
                if (context.checkContentLength && length > context.bodyLimit)
                {
                    OverLimit(context, context.bodyLimitName, context.bodyLimit);
                    return 0;
                }
            }
        }
    }
    context.headerLines.push_back(std::move(line));
    return bytes;
}

int ProgressCallback(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t)
{
    TransferContext& context = *static_cast<TransferContext*>(user);
    if (context.cancel || context.probed)
        return 1;
    const int percent =
        downloadTotal > 0 ? static_cast<int>(std::llround(static_cast<double>(downloadNow) * 100.0 / downloadTotal)) : 0;
    context.percent = percent;
    context.request.CallProgress(percent);
    // A redirect's body is not the answer's.
    if (!context.redirecting)
        context.request.CallBytes(downloadNow, downloadTotal);
    if (downloadTotal > 0 && context.request.HasSizeCallback() && !context.redirecting)
    {
        context.probed = true;
        context.request.CallSize(static_cast<double>(downloadTotal));
        return 1;
    }
    const uint64_t now = QX::GetTimeMilliseconds();
    const uint64_t last = context.lastActivity;
    if (context.inactivityLimit != 0 && now > last && now - last > context.inactivityLimit)
    {
        Print(PRINT_WARNING, "Nothing arrived for %llu ms; the transfer stops [%s]",
              static_cast<unsigned long long>(context.inactivityLimit), context.request.GetLoggableUrl().c_str());
        ConnectionLocation(__LINE__);
        return 1;
    }
    return 0;
}

// Only libcurl's own information lines: headers and data carry secrets.
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    if (type == CURLINFO_TEXT)
        Print(PRINT_INFO, "%s", LoggableText(TrimHeaderLine(data, size)).c_str());
    return 0;
}

struct Origin
{
    bool valid = false;
    std::string scheme, host, port;
    bool operator==(const Origin& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

Origin OriginOf(const char* url)
{
    Origin origin;
    CURLU* parsed = curl_url();
    if (!parsed)
        return origin;
    if (url && curl_url_set(parsed, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK)
    {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK)
        {
            origin.scheme = part;
            origin.valid = true;
        }
        curl_free(part);
        part = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK)
        {
            origin.host = part;
            for (char& c : origin.host)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        curl_free(part);
        part = nullptr;
        if (curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK)
            origin.port = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return origin;
}

// Where a password, token or key may go: over https, or to this machine.
bool MayCarrySecret(const Origin& origin)
{
    return origin.valid &&
           (origin.scheme == "https" || (origin.scheme == "http" && IsLoopbackHost(origin.host)));
}
} // namespace

TransferContext::TransferContext(const UrlRequest& request) : request(request)
{
    Reset();
}

void TransferContext::Reset()
{
    headerLines.clear();
    cancel = false;
    overLimit = false;
    probed = false;
    body = QX::FileHandle();
    received = 0;
    percent = 0;
    inactivityLimit = 600000;
    lastActivity = QX::GetTimeMilliseconds();
    ResetHop();
}

void TransferContext::ResetHop()
{
    headerBytes = 0;
    status = 0;
    hasLocation = false;
    contentLength = -1;
    redirecting = false;
    dropped = 0;
    lastActivity = QX::GetTimeMilliseconds();
}

UrlConnection::UrlConnection(const ConnectionSettings& settings) : m_handle(curl_easy_init()), m_settings(settings)
{
    m_errorBuffer[0] = '\0';
    if (!m_handle)
    {
        Print(PRINT_ERROR, "Could not create an HTTP handle");
        ConnectionLocation(__LINE__);
    }
    const char* caFile = std::getenv("ORVANE_CA_FILE");
    if (caFile && *caFile)
    {
        m_caFile = caFile;
        Print(PRINT_WARNING, "Trusting only the certificates in %s (ORVANE_CA_FILE), not the system's", caFile);
    }
}

UrlConnection::~UrlConnection()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

bool UrlConnection::AttachRequest(UrlRequest request, const UrlResponsePtr& response)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == RUNNING || m_context)
    {
        Print(PRINT_WARNING, "Cannot run request, as connection still running");
        ConnectionLocation(__LINE__);
        response->SetState(UrlRequest::FAILED);
        request.SetState(UrlRequest::FAILED);
        return false;
    }
    if (request.CarriesSecret() && !MayCarrySecret(OriginOf(request.GetUrl().c_str())))
    {
        Print(PRINT_WARNING, "Refused to send a secret over plain http [%s]", request.GetLoggableUrl().c_str());
        ConnectionLocation(__LINE__);
        response->SetState(UrlRequest::FAILED);
        request.SetState(UrlRequest::FAILED);
        m_lastError = UNSUPPORTED_PROTOCOL;
        m_state = ERROR;
        return false;
    }
    m_response = response;
    m_context.reset(new TransferContext(request));
    // No option of an earlier request survives; open connections do.
    if (m_handle)
        curl_easy_reset(m_handle);
    bool prepared = m_handle && request.Prepare(m_handle);
    if (prepared)
    {
        m_context->Reset();
        m_context->body = response->GetFile();
        const int timeout = request.GetTimeout();
        const uint32_t seconds = timeout > 0 ? static_cast<uint32_t>(timeout)
                                             : (m_settings.m_timeout ? m_settings.m_timeout : kDefaultTimeoutSeconds);
        m_context->inactivityLimit = uint64_t(seconds) * 1000;
        // A body kept in memory has the smaller bound.
        const bool inMemory = response->GetFile().GetPointerConst() != nullptr;
        m_context->bodyLimit = inMemory ? m_settings.m_maxMemoryBodyBytes : m_settings.m_maxFileBodyBytes;
        m_context->bodyLimitName = inMemory ? "m_maxMemoryBodyBytes" : "m_maxFileBodyBytes";
        const uint64_t own = request.GetMaxBodyBytes();
        if (own > 0 && own < m_context->bodyLimit)
        {
            m_context->bodyLimit = own;
            m_context->bodyLimitName = "the request's body limit";
        }
        m_context->headerLimit = m_settings.m_maxHeaderBytes;
        // A HEAD answer or a size probe announces a length it never sends.
        m_context->checkContentLength = request.GetMethod() != UrlRequest::HEAD && !request.HasSizeCallback();
        m_context->followRedirects = m_settings.m_doRedirect;
        prepared = ApplyTransferOptions();
    }
    if (!prepared)
    {
        Print(PRINT_WARNING, "failed to run request");
        ConnectionLocation(__LINE__);
        m_state = ERROR;
        request.SetState(UrlRequest::FAILED);
        response->SetState(UrlRequest::FAILED);
        Detach();
        return false;
    }
    request.SetState(UrlRequest::RUNNING);
    response->SetState(UrlRequest::RUNNING);
    m_state = RUNNING;
    return true;
}

bool UrlConnection::ApplyTransferOptions()
{
    TransferContext* context = m_context.get();
    curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, context);
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, context);
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, context);
    curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Redirects are followed hop by hop in RunRequest, so that the checks
    // there apply to each.
    curl_easy_setopt(m_handle, CURLOPT_FOLLOWLOCATION, 0L);

    const CURLcode verifyPeer = curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
    OVASSERT(verifyPeer == CURLE_OK, "Curl peer verification failed.");
    const CURLcode verifyHost = curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
    OVASSERT(verifyHost == CURLE_OK, "Curl host verification failed.");
    if (verifyPeer != CURLE_OK || verifyHost != CURLE_OK)
        return false;
    if (!m_caFile.empty() && (curl_easy_setopt(m_handle, CURLOPT_CAINFO, m_caFile.c_str()) != CURLE_OK ||
                              curl_easy_setopt(m_handle, CURLOPT_CAPATH, static_cast<char*>(nullptr)) != CURLE_OK))
        return false;
    if (curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(m_handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;

    if (m_settings.m_enableCompression)
        curl_easy_setopt(m_handle, CURLOPT_ACCEPT_ENCODING, "");
    // Large bodies in fewer, larger pieces (the curl command's size).
    curl_easy_setopt(m_handle, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_settings.m_connectTimeout));
    curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_settings.m_maxTransferSeconds) * 1000L);
    // A "User-Agent" that the request sets itself replaces this one.
    curl_easy_setopt(m_handle, CURLOPT_USERAGENT, m_settings.m_userAgent.c_str());
    if (m_settings.m_verbose)
    {
        curl_easy_setopt(m_handle, CURLOPT_DEBUGFUNCTION, &DebugCallback);
        curl_easy_setopt(m_handle, CURLOPT_VERBOSE, 1L);
    }
    return true;
}

void UrlConnection::RunRequest()
{
    TransferContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        context = m_context.get();
    }
    // Only this thread detaches, so the context stays while it runs.
    if (!context)
        return;
    const uint64_t startMs = QX::GetTimeMilliseconds();
    unsigned hops = 0;
    CURLcode code = CURLE_OK;
    std::string failure;
    for (;;)
    {
        m_errorBuffer[0] = '\0';
        // Cancelled before it started: it does not start.
        if (context->cancel)
        {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        code = curl_easy_perform(m_handle);
        if (code != CURLE_OK || !context->redirecting)
            break;
        char* next = nullptr;
        curl_easy_getinfo(m_handle, CURLINFO_REDIRECT_URL, &next);
        if (!next)
        {
            code = CURLE_URL_MALFORMAT;
            failure = "The redirect's address is malformed";
            break;
        }
        if (!PrepareRedirect(next, startMs, hops, code, failure))
            break;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordOutcome(code, failure);
    Detach();
}

bool UrlConnection::PrepareRedirect(const std::string& next, uint64_t startMs, unsigned& hops, CURLcode& code,
                                    std::string& failure)
{
    TransferContext& context = *m_context;
    char* currentUrl = nullptr;
    curl_easy_getinfo(m_handle, CURLINFO_EFFECTIVE_URL, &currentUrl);
    const Origin from = OriginOf(currentUrl);
    const Origin to = OriginOf(next.c_str());
    if (!to.valid)
    {
        code = CURLE_URL_MALFORMAT;
        failure = "The redirect's address is malformed";
        return false;
    }
    if (to.scheme != "http" && to.scheme != "https")
    {
        code = CURLE_UNSUPPORTED_PROTOCOL;
        failure = "Refused a redirect to the protocol \"" + to.scheme + "\"";
        return false;
    }
    if (from.scheme == "https" && to.scheme == "http")
    {
        code = CURLE_UNSUPPORTED_PROTOCOL;
        failure = "Refused a redirect from https to http";
        return false;
    }
    if (++hops > m_settings.m_maxRedirects)
    {
        code = CURLE_TOO_MANY_REDIRECTS;
        failure = "More redirects than m_maxRedirects (" + std::to_string(m_settings.m_maxRedirects) + ") allows";
        return false;
    }
    const uint64_t elapsed = QX::GetTimeMilliseconds() - startMs;
    const uint64_t allowed = uint64_t(m_settings.m_maxTransferSeconds) * 1000;
    if (elapsed >= allowed)
    {
        code = CURLE_OPERATION_TIMEDOUT;
        failure = "The transfer took longer than m_maxTransferSeconds (" +
                  std::to_string(m_settings.m_maxTransferSeconds) + " s) allows";
        return false;
    }
    // As browsers do: 303 turns every method but HEAD into a GET, 301 and
    // 302 turn a POST into one; 307 and 308 keep method and body.
    const int method = context.request.GetMethod();
    const bool toGet = (context.status == 303 && method != UrlRequest::HEAD) ||
                       ((context.status == 301 || context.status == 302) && method == UrlRequest::POST);
    if (context.request.CarriesSecret())
    {
        if (!MayCarrySecret(to))
        {
            code = CURLE_UNSUPPORTED_PROTOCOL;
            failure = "Refused a redirect that would carry a secret over plain http";
            return false;
        }
        const bool keepsBody =
            !toGet && (method == UrlRequest::POST || method == UrlRequest::PATCH || method == UrlRequest::PUT);
        if (keepsBody && !(from == to))
        {
            code = CURLE_SEND_ERROR;
            failure = "Refused a redirect to another origin that would send the secret body there";
            return false;
        }
    }
    curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, static_cast<long>(allowed - elapsed));
    curl_easy_setopt(m_handle, CURLOPT_URL, next.c_str());
    if (toGet)
    {
        curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(m_handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    }
    // The request's headers (tokens, secrets) go to its own origin only.
    if (!(from == to))
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    context.ResetHop();
    return true;
}

void UrlConnection::RecordOutcome(CURLcode code, const std::string& failure)
{
    TransferContext& context = *m_context;
    UrlResponse& response = *m_response;
    std::string text = failure;
    if (code == CURLE_OK)
    {
        // Bytes still buffered must reach the file too.
        response.GetFile().Flush();
        if (!response.GetFile().Write("", 0))
        {
            code = CURLE_WRITE_ERROR;
            text = "The response body could not be written";
        }
    }
    if ((code == CURLE_OK && context.cancel) || context.probed)
    {
        code = CURLE_ABORTED_BY_CALLBACK;
        text.clear();
        m_errorBuffer[0] = '\0';
    }
    if (code != CURLE_OK)
    {
        if (text.empty())
            text = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(code);
        context.request.SetState(UrlRequest::FAILED);
        response.SetState(UrlRequest::FAILED);
        Print(PRINT_WARNING, "Request ended with error : [%d] %s", static_cast<int>(code), LoggableText(text).c_str());
        ConnectionLocation(__LINE__);
        m_lastError = context.cancel || context.probed ? CONNECTION_CANCELLED : ErrorFromCurlCode(code);
        m_state = ERROR;
        return;
    }
    long status = 0;
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    response.SetStatusCode(static_cast<int>(status));
    for (const std::string& line : context.headerLines)
    {
        std::string name, value;
        if (SplitHeaderLine(line, name, value))
            response.SetHeader(name, value);
    }
    if (status < 400)
    {
        context.request.SetState(UrlRequest::FINISHED);
        response.SetState(UrlRequest::FINISHED);
    }
    else
    {
        context.request.SetState(UrlRequest::FAILED);
        response.SetState(UrlRequest::FAILED);
        Print(PRINT_WARNING, "Server returned error: [%ld]", status);
        ConnectionLocation(__LINE__);
        for (const std::string& line : context.headerLines)
            Print(PRINT_INFO, "%s", LoggableHeaderLine(line).c_str());
    }
    m_state = IDLE;
}

void UrlConnection::Detach()
{
    m_response.reset();
    m_context.reset();
}

bool UrlConnection::CancelRequest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != RUNNING || !m_context)
        return false;
    m_context->cancel = true;
    m_context->request.SetState(UrlRequest::FAILED);
    m_state = ERROR;
    return true;
}

UrlConnection::State UrlConnection::GetState() const
{
    return m_state;
}

UrlConnection::ErrorType UrlConnection::GetLastError() const
{
    return m_lastError;
}

UrlResponsePtr UrlConnection::GetResponse() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_response;
}

uint64_t UrlConnection::GetReceivedDataSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_context ? m_context->received.load() : 0;
}

int UrlConnection::GetProgress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_context ? m_context->percent.load() : 0;
}

bool UrlConnection::HasUrlRequestAttached(const UrlRequest& request) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_context && m_context->request.SharesStateWith(request);
}

UrlConnection::ErrorType UrlConnection::ErrorFromCurlCode(int code)
{
    switch (code)
    {
        case CURLE_OK: return SUCCESS;
        case CURLE_UNSUPPORTED_PROTOCOL: return UNSUPPORTED_PROTOCOL;
        case CURLE_URL_MALFORMAT: return URL_MALFORMAT;
        case CURLE_COULDNT_RESOLVE_HOST: return COULDNT_RESOLVE_HOST;
        case CURLE_COULDNT_CONNECT: return COULDNT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT: return TIMEOUT;
        // An untrusted, expired or misnamed certificate is a failed TLS
        // connection too.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return SSL_CONNECT_ERROR;
        case CURLE_ABORTED_BY_CALLBACK: return CONNECTION_CANCELLED;
        case CURLE_TOO_MANY_REDIRECTS: return TOO_MANY_REDIRECTS;
        default: return OTHER;
    }
}
} // namespace WebUtils
