#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace WebUtils
{
// The outcome of one request: state, status code, headers and body. The
// worker fills in status and headers before it sets the final state; read
// them after IsFinished or HasFailed, or in the finished callback.
class ORV_API UrlResponse
{
public:
    // The body goes to an in-memory file.
    UrlResponse();
    // The body goes to that file.
    explicit UrlResponse(const QX::FileHandle& file);
    UrlResponse(const UrlResponse&) = delete;
    UrlResponse& operator=(const UrlResponse&) = delete;

    // A repeated name keeps the last value.
    void SetHeader(const std::string& name, const std::string& value);
    // The value of the header of that name, or of one whose name differs
    // only in case (HTTP/2 sends names in lower case); null when none.
    const std::string* GetHeader(const std::string& name) const;
    // The body parsed as JSON when the content type says JSON; a null value
    // for another type or a body that does not parse.
    Json::Value GetJson() const;
    // The body's bytes when it is held in memory (null for a disk file);
    // returns the size.
    size_t GetData(const char*& data, size_t& size) const;
    // The body held in memory; empty for a disk file.
    void GetString(std::string& out) const;
    int GetStatusCode() const;
    bool IsFinished() const;
    bool HasFailed() const;
    int GetState() const;

    // For the connection.
    void SetStatusCode(int status);
    void SetState(int state);
    QX::FileHandle& GetFile();

private:
    QX::FileHandle m_file;
    std::atomic<int> m_statusCode{0};
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_headers;
    std::atomic<int> m_state{1};
};
} // namespace WebUtils
