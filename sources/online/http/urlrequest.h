#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "qxframework/qxexport.h"

namespace WebUtils
{
class UrlResponse;
typedef std::shared_ptr<UrlResponse> UrlResponsePtr;

// One HTTP request: address, method, headers, body, time-out and callbacks.
// A handle: copies share one request, and two handles denote the same
// request exactly when they share it. While the request runs, every setter
// but SetTimeout and the callback setters is refused with a warning.
class ORV_API UrlRequest
{
public:
    // Method codes.
    enum Method
    {
        NONE = 0,
        GET = 1,
        POST = 2,
        DELETE = 3,
        PATCH = 4,
        HEAD = 5,
        PUT = 6,
    };
    // Request and response states.
    enum State
    {
        FAILED = 0,
        READY = 1,
        RUNNING = 2,
        FINISHED = 3,
    };
    typedef std::function<void(UrlResponsePtr)> FinishedCallback;
    typedef std::function<void(int)> ProgressCallback;
    typedef std::function<void(double)> SizeCallback;
    // Bytes of the answer's body so far and its whole size (0 while unknown).
    typedef std::function<void(int64_t, int64_t)> BytesCallback;

    UrlRequest();

    // Makes the request ready (again) for that address.
    void SetUrl(const std::string& url);
    void SetMethod(int method);
    // Adds one header line; an earlier line of the same name stays. Refused
    // (warning) for an empty name, a name with ':', a space or a control
    // byte, or a value with CR, LF or NUL.
    void SetHeader(const std::string& name, const std::string& value);
    void ClearHeaders();
    // The body; for a GET, the query after "?".
    void SetData(const std::string& data);
    // Appends key=value (after "&" when the body is not empty), both
    // percent-encoded here: callers pass plain text.
    void AddParameter(const std::string& key, const std::string& value);
    void ClearData();
    // Inactivity limit in seconds; -1 (or any value up to 0) takes the
    // connection's.
    void SetTimeout(int seconds);
    int GetTimeout() const;
    // A bound on the body of this request's answer below the connection's
    // (0, the default: the connection's alone). A larger body fails the
    // request with a warning that names the limit.
    void SetMaxBodyBytes(uint64_t bytes);
    uint64_t GetMaxBodyBytes() const;
    // The request carries a password, token or key (in its body or headers):
    // every hop, the first and each redirect, must be https or go to this
    // machine, and a redirect to another origin that would send the body
    // again is refused.
    void SetCarriesSecret(bool secret);
    bool CarriesSecret() const;
    // The callbacks run on a worker thread. Set them before the request is
    // queued, never while it is queued or running.
    void SetFinishedCallback(FinishedCallback callback);
    void SetProgressCallback(ProgressCallback callback);
    // Makes the request a size probe: the callback gets the body's size once
    // it is known, and the transfer stops there (failed, cancelled).
    void SetSizeCallback(SizeCallback callback);
    // Called as the body arrives.
    void SetBytesCallback(BytesCallback callback);

    // Applies address, method, body and header list to the handle and marks
    // the request running. False (with a warning) unless it is ready.
    bool Prepare(CURL* handle);

    int GetState() const;
    // For the connection and the service; callers never set it.
    void SetState(int state);
    int GetMethod() const;
    // The address as set; GetLoggableUrl for the log (its origin only).
    std::string GetUrl() const;
    std::string GetLoggableUrl() const;
    bool HasSizeCallback() const;
    void CallFinished(const UrlResponsePtr& response) const;
    void CallProgress(int percent) const;
    void CallSize(double bytes) const;
    void CallBytes(int64_t received, int64_t total) const;
    bool SharesStateWith(const UrlRequest& other) const;

private:
    struct Data;
    std::shared_ptr<Data> m_data;
};
typedef std::shared_ptr<UrlRequest> UrlRequestPtr;

// Percent-encodes text for addresses and form bodies: ASCII letters, digits
// and "$-_.+!*'()," stay, every other byte becomes "%" and two upper-case
// hexadecimal digits. Always true.
ORV_API bool UrlEncode(const std::string& input, std::string& output);
} // namespace WebUtils
