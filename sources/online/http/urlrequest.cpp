#include "online/http/urlrequest.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "logging/logging.h"
#include "online/http/headerlines.h"

namespace WebUtils
{
namespace
{
constexpr const char* kUrlRequestSourceName = "online/http/urlrequest";

void RequestLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kUrlRequestSourceName, line);
}

// Percent-encoding of every byte that is not an ASCII letter or digit and
// not in kept.
std::string PercentEncode(const std::string& text, const char* kept)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool alphaNumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alphaNumeric || (c != 0 && std::strchr(kept, c)))
        {
            out += ch;
            continue;
        }
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool IsValidHeaderName(const std::string& name)
{
    if (name.empty())
        return false;
    for (char ch : name)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == ':' || c <= 32 || c == 127)
            return false;
    }
    return true;
}

bool IsValidHeaderValue(const std::string& value)
{
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}
} // namespace

struct UrlRequest::Data
{
    ~Data() { curl_slist_free_all(headers); }

    std::mutex mutex;
    std::string url;
    std::string body;
    std::atomic<int> timeout{-1};
    std::atomic<uint64_t> maxBodyBytes{0};
    std::atomic<bool> secret{false};
    int method = NONE;
    std::atomic<int> state{READY};
    curl_slist* headers = nullptr;
    FinishedCallback finished;
    ProgressCallback progress;
    SizeCallback size;
    BytesCallback bytes;

    // Logs the refusal of a change while the request runs; call under the
    // mutex.
    bool RefusedWhileRunning(const char* what) const
    {
        if (state != RUNNING)
            return false;
        Print(PRINT_WARNING, "Cannot modify %s of a running request [%s]", what, LoggableAddress(url).c_str());
        RequestLocation(__LINE__);
        return true;
    }
};

UrlRequest::UrlRequest() : m_data(std::make_shared<Data>())
{
}

void UrlRequest::SetUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->state == RUNNING)
    {
        Print(PRINT_WARNING, "Cannot modify url of a running request");
        RequestLocation(__LINE__);
        return;
    }
    m_data->state = READY;
    m_data->url = url;
}

void UrlRequest::SetMethod(int method)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->RefusedWhileRunning("method"))
        return;
    m_data->method = method;
}

void UrlRequest::SetHeader(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->RefusedWhileRunning("headers"))
        return;
    // A line break would let a value add headers or a second request; the
    // texts themselves stay out of the log (values are often secrets).
    if (!IsValidHeaderName(name))
    {
        Print(PRINT_WARNING, "Refused a header with an invalid name [%s]", LoggableAddress(m_data->url).c_str());
        RequestLocation(__LINE__);
        return;
    }
    if (!IsValidHeaderValue(value))
    {
        Print(PRINT_WARNING, "Refused the header \"%s\": its value holds a line break or NUL [%s]", name.c_str(),
              LoggableAddress(m_data->url).c_str());
        RequestLocation(__LINE__);
        return;
    }
    curl_slist* list = curl_slist_append(m_data->headers, (name + ": " + value).c_str());
    if (list)
        m_data->headers = list;
}

void UrlRequest::ClearHeaders()
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->RefusedWhileRunning("headers"))
        return;
    curl_slist_free_all(m_data->headers);
    m_data->headers = nullptr;
}

void UrlRequest::SetData(const std::string& data)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->RefusedWhileRunning("data"))
        return;
    m_data->body = data;
}

void UrlRequest::AddParameter(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->RefusedWhileRunning("data"))
        return;
    if (!m_data->body.empty())
        m_data->body += '&';
    // Only the unreserved bytes of URIs stay: "+", "&" and "=" must not
    // change what the server reads.
    m_data->body += PercentEncode(key, "-._~") + "=" + PercentEncode(value, "-._~");
}

void UrlRequest::ClearData()
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->RefusedWhileRunning("data"))
        return;
    m_data->body.clear();
}

void UrlRequest::SetTimeout(int seconds)
{
    m_data->timeout = seconds;
}

int UrlRequest::GetTimeout() const
{
    return m_data->timeout;
}

void UrlRequest::SetMaxBodyBytes(uint64_t bytes)
{
    m_data->maxBodyBytes = bytes;
}

uint64_t UrlRequest::GetMaxBodyBytes() const
{
    return m_data->maxBodyBytes;
}

void UrlRequest::SetCarriesSecret(bool secret)
{
    m_data->secret = secret;
}

bool UrlRequest::CarriesSecret() const
{
    return m_data->secret;
}

void UrlRequest::SetFinishedCallback(FinishedCallback callback)
{
    m_data->finished = std::move(callback);
}

void UrlRequest::SetProgressCallback(ProgressCallback callback)
{
    m_data->progress = std::move(callback);
}

void UrlRequest::SetSizeCallback(SizeCallback callback)
{
    m_data->size = std::move(callback);
}

void UrlRequest::SetBytesCallback(BytesCallback callback)
{
    m_data->bytes = std::move(callback);
}

bool UrlRequest::Prepare(CURL* handle)
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    if (m_data->state != READY)
    {
        Print(PRINT_WARNING, "Request is not initialized properly");
        RequestLocation(__LINE__);
        return false;
    }
    std::string address = m_data->url;
    if (m_data->method == GET && !m_data->body.empty())
        address += "?" + m_data->body;
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    // The body is not copied: it cannot change while the request runs.
    switch (m_data->method)
    {
        case GET: curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L); break;
        case POST:
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_data->body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_data->body.data());
            break;
        case DELETE:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        case PATCH:
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_data->body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_data->body.data());
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
            break;
        case HEAD: curl_easy_setopt(handle, CURLOPT_NOBODY, 1L); break;
        case PUT:
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_data->body.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_data->body.data());
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
            break;
        default: break;
    }
    if (m_data->headers)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_data->headers);
    // Running from here on, under the same lock: no setter can slip in
    // between and change what the handle points to.
    m_data->state = RUNNING;
    return true;
}

int UrlRequest::GetState() const
{
    return m_data->state;
}

void UrlRequest::SetState(int state)
{
    m_data->state = state;
}

int UrlRequest::GetMethod() const
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    return m_data->method;
}

std::string UrlRequest::GetUrl() const
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    return m_data->url;
}

std::string UrlRequest::GetLoggableUrl() const
{
    std::lock_guard<std::mutex> lock(m_data->mutex);
    return LoggableAddress(m_data->url);
}

bool UrlRequest::HasSizeCallback() const
{
    return static_cast<bool>(m_data->size);
}

void UrlRequest::CallFinished(const UrlResponsePtr& response) const
{
    if (m_data->finished)
        m_data->finished(response);
}

void UrlRequest::CallProgress(int percent) const
{
    if (m_data->progress)
        m_data->progress(percent);
}

void UrlRequest::CallSize(double bytes) const
{
    if (m_data->size)
        m_data->size(bytes);
}

void UrlRequest::CallBytes(int64_t received, int64_t total) const
{
    if (m_data->bytes)
        m_data->bytes(received, total);
}

bool UrlRequest::SharesStateWith(const UrlRequest& other) const
{
    return m_data == other.m_data;
}

bool UrlEncode(const std::string& input, std::string& output)
{
    output = PercentEncode(input, "$-_.+!*'(),");
    return true;
}
} // namespace WebUtils
