#pragma once

#include <memory>
#include <string>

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

private:
    // Status code of the request, 0 when it failed in transfer.
    int Send(int method, const std::string& bucket, const std::string& key, QX::FileHandle body);

    std::string m_region;
    Credentials m_credentials;
    Endpoint m_endpoint;
    std::unique_ptr<WebUtils::Service> m_service;
};
} // namespace S3
