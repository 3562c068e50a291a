#include "online/http/urlresponse.h"

#include <json/value.h>

#include "misc/jsontext.h"
#include "online/http/headerlines.h"
#include "online/http/urlrequest.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace WebUtils
{
UrlResponse::UrlResponse() : m_file(new QX::MemoryFileAppenable(), boost::filesystem::path())
{
}

UrlResponse::UrlResponse(const QX::FileHandle& file) : m_file(file)
{
}

void UrlResponse::SetHeader(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_headers[name] = value;
}

const std::string* UrlResponse::GetHeader(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_headers.find(name);
    if (found != m_headers.end())
        return &found->second;
    for (const auto& header : m_headers)
        if (SameHeaderName(header.first, name))
            return &header.second;
    return nullptr;
}

Json::Value UrlResponse::GetJson() const
{
    // The usual spellings first, then any other case.
    const std::string* type = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const char* name : {"Content-type", "Content-Type", "content-type"})
        {
            auto found = m_headers.find(name);
            if (found != m_headers.end())
            {
                type = &found->second;
                break;
            }
        }
    }
    if (!type)
        type = GetHeader("Content-Type");
    if (!type || !(StartsWith(*type, "application/json") || StartsWith(*type, "application/vnd.api+json")))
        return Json::Value();
    std::string body;
    GetString(body);
    Json::Value root;
    ParseJson(body, root);
    return root;
}

size_t UrlResponse::GetData(const char*& data, size_t& size) const
{
    data = m_file.GetPointerConst();
    size = m_file.GetSize();
    return size;
}

void UrlResponse::GetString(std::string& out) const
{
    const char* data = nullptr;
    size_t size = 0;
    GetData(data, size);
    if (data)
        out.assign(data, size);
    else
        out.clear();
}

int UrlResponse::GetStatusCode() const
{
    return m_statusCode;
}

bool UrlResponse::IsFinished() const
{
    return m_state == UrlRequest::FINISHED;
}

bool UrlResponse::HasFailed() const
{
    return m_state == UrlRequest::FAILED;
}

int UrlResponse::GetState() const
{
    return m_state;
}

void UrlResponse::SetStatusCode(int status)
{
    m_statusCode = status;
}

void UrlResponse::SetState(int state)
{
    m_state = state;
}

QX::FileHandle& UrlResponse::GetFile()
{
    return m_file;
}
} // namespace WebUtils
