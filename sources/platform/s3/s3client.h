#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "online/http/service.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

// Amazon S3 reads over the engine's HTTP client: the bucket's region, and
// HeadObject and GetObject signed with Signature Version 4 (payload unsigned)
// when credentials exist, anonymous otherwise.
namespace S3
{
struct ORV_API Credentials
{
    std::string accessKeyId;
    std::string secretAccessKey;
    std::string sessionToken;
    bool Empty() const { return accessKeyId.empty() || secretAccessKey.empty(); }
};

// AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (with AWS_SESSION_TOKEN); else
// the profile AWS_PROFILE (default "default") of AWS_SHARED_CREDENTIALS_FILE
// or ~/.aws/credentials; else none.
ORV_API Credentials DefaultCredentials();
// The keys of one profile of a credentials file's text.
ORV_API Credentials ParseCredentials(const std::string& text, const std::string& profile);

// Where requests go: "s3Endpoint" (scheme and host, maybe a port), by
// default the global HTTPS endpoint. An endpoint with a port or an IP address
// takes path-style addresses (endpoint/bucket/key), any other the bucket as a
// subdomain (bucket.host/key).
struct ORV_API Endpoint
{
    std::string scheme;
    std::string host;
    bool pathStyle = false;
    static Endpoint Configured();
    static Endpoint Parse(const std::string& text);
    // The address of an object (key "" for the bucket); the key is
    // percent-encoded segment by segment.
    std::string Url(const std::string& bucket, const std::string& key) const;
    std::string HostOf(const std::string& bucket) const;
    // The path of Url, the canonical URI of the signature.
    std::string Path(const std::string& bucket, const std::string& key) const;
};

// Percent-encodes every byte but letters, digits and "-_.~" (and '/' when
// keepSlash), as Signature Version 4 wants.
ORV_API std::string UriEncode(const std::string& text, bool keepSlash);

// The headers of a Signature Version 4 request with an unsigned payload:
// "x-amz-date", "x-amz-content-sha256", "x-amz-security-token" (with a
// session token) and "Authorization". amzDate is "YYYYMMDDTHHMMSSZ".
ORV_API void SignRequest(WebUtils::UrlRequest& request, const std::string& method, const std::string& host,
                         const std::string& path, const std::string& region, const Credentials& credentials,
                         const std::string& amzDate);

// One request to sign with Signature Version 4 for any service.
struct ORV_API SigningInput
{
    std::string method;
    std::string host;
    std::string path;  // canonical URI, already encoded
    std::string query; // canonical query: encoded pairs sorted by name
    // Further headers to sign and send (lower-case names).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string payloadHash; // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
    bool contentSha256Header = false; // S3 wants it sent and signed
    std::string region;
    std::string service;
};
// Sets "x-amz-date", the given headers, "x-amz-content-sha256" when asked,
// "x-amz-security-token" with a session token, and "Authorization".
ORV_API void SignRequestV4(WebUtils::UrlRequest& request, const SigningInput& input, const Credentials& credentials,
                           const std::string& amzDate);
ORV_API std::string AmzDateNow();
ORV_API std::string Sha256Hex(const std::string& bytes);
// The canonical query of name/value pairs (encoded, sorted by name).
ORV_API std::string CanonicalQuery(std::vector<std::pair<std::string, std::string>> pairs);

// The outcome of one service call: the HTTP status (0 when no answer came)
// and, for a failure, the error name and message of the XML or JSON error
// document ("ExpiredToken", ...).
struct ORV_API Outcome
{
    int status = 0;
    std::string errorName;
    std::string message;
    bool Ok() const { return status >= 200 && status < 300; }
};
// The error name and message of an error document: XML <Code>/<Message>
// anywhere (S3 and EC2), or JSON "__type" (the text after '#') with
// "message"/"Message". False when the body holds neither.
ORV_API bool ParseErrorDocument(const std::string& body, std::string& name, std::string& message);

// The cloud layer's log of its signed calls (Client::Call and the service
// clients' POSTs): from level 2 (Error) each failed call, from level 4
// (Info) every call, as "<prefix><service> <method>: <status> [<error name>]";
// never an address, a header or a key. Level 0 (Off) until the cloud layer
// starts (CloudApi::InitApi).
ORV_API void SetCallLog(int level, const std::string& prefix);
ORV_API void LogCall(const std::string& service, const std::string& method, const Outcome& outcome);

struct ORV_API ObjectEntry
{
    std::string key;
    unsigned long long size = 0;
};
// One ListObjectsV2 page: entries appended, the continuation token for the
// next page (empty on the last). False when the XML is not a listing.
ORV_API bool ParseListObjectsPage(const std::string& xml, std::vector<ObjectEntry>& entries,
                                  std::string& nextToken);

class ORV_API Client
{
public:
    // Requests go through a service of the client's own (no redirects: the
    // signature goes to the endpoint alone).
    Client(const std::string& region, const Credentials& credentials, const Endpoint& endpoint);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The bucket's region from the "x-amz-bucket-region" header of a HEAD
    // reply with status 200 or 403 ("s3DefaultRegion" when the header is
    // missing); false when the bucket cannot be reached.
    static bool FindRegion(const std::string& bucket, const Endpoint& endpoint, std::string& region);

    bool HeadObject(const std::string& bucket, const std::string& key);
    // The object's bytes in memory; false (and an invalid handle) for a
    // failure or a status of 400 or more.
    bool GetObject(const std::string& bucket, const std::string& key, QX::FileHandle& body);
    const std::string& GetRegion() const { return m_region; }

    // Writes signed calls: the payload of a PUT is hashed and signed. A
    // cancel flag set while a call waits stops that call (status 0).
    Outcome PutObject(const std::string& bucket, const std::string& key, const std::string& body,
                      const std::string& contentType, const std::atomic<bool>* cancel = nullptr);
    Outcome CreateMultipartUpload(const std::string& bucket, const std::string& key, const std::string& contentType,
                                  std::string& uploadId);
    Outcome UploadPart(const std::string& bucket, const std::string& key, const std::string& uploadId, int part,
                       const std::string& body, std::string& etag, const std::atomic<bool>* cancel = nullptr);
    // parts: ETags in part order, from 1.
    Outcome CompleteMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                    const std::vector<std::string>& parts);
    Outcome AbortMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId);
    // The object into the file, through "<file>.download" renamed at the end;
    // nothing is left behind on failure. onBytes hears the bytes received so
    // far and the object's size (0 while unknown) as they arrive.
    Outcome GetObjectToFile(const std::string& bucket, const std::string& key, const boost::filesystem::path& file,
                            const std::atomic<bool>* cancel = nullptr,
                            const WebUtils::UrlRequest::BytesCallback& onBytes = nullptr);
    Outcome DeleteObject(const std::string& bucket, const std::string& key);
    // Every object under the prefix, page after page.
    Outcome ListObjects(const std::string& bucket, const std::string& prefix, std::vector<ObjectEntry>& entries);

    // A signed request of any method with a query and body; the reply body
    // in `reply`.
    Outcome Call(int method, const std::string& bucket, const std::string& key,
                 const std::vector<std::pair<std::string, std::string>>& query, const std::string& body,
                 const std::vector<std::pair<std::string, std::string>>& headers, std::string* reply,
                 const std::atomic<bool>* cancel = nullptr, QX::FileHandle file = QX::FileHandle(),
                 std::map<std::string, std::string>* replyHeaders = nullptr,
                 const WebUtils::UrlRequest::BytesCallback& onBytes = nullptr);

private:
    // Status code of the request, 0 when it failed in transfer.
    int Send(int method, const std::string& bucket, const std::string& key, QX::FileHandle body);

    std::string m_region;
    Credentials m_credentials;
    Endpoint m_endpoint;
    std::unique_ptr<WebUtils::Service> m_service;
};
} // namespace S3
