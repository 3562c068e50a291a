#include "platform/s3/s3client.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "online/http/syncrequest.h"
#include "qxframework/qxcrypto/hmacsha256.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace S3
{
namespace
{
const char* kGlobalEndpoint = "https://s3.amazonaws.com";
const char* kUnsignedPayload = "UNSIGNED-PAYLOAD";

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder()
{
    const std::string home = Environment("HOME");
    if (!home.empty())
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string Sha256Hex(const std::string& text)
{
    return sha256(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string AmzDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

WebUtils::ConnectionSettings Settings()
{
    WebUtils::ConnectionSettings settings(5, 20, true, true, 1, false, "Orvane", false);
    return settings;
}
} // namespace

Credentials ParseCredentials(const std::string& text, const std::string& profile)
{
    Credentials credentials;
    std::istringstream lines(text);
    std::string line;
    bool inProfile = false;
    while (std::getline(lines, line))
    {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']')
        {
            inProfile = Trim(line.substr(1, line.size() - 2)) == profile;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inProfile || equals == std::string::npos)
            continue;
        const std::string name = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        if (name == "aws_access_key_id")
            credentials.accessKeyId = value;
        else if (name == "aws_secret_access_key")
            credentials.secretAccessKey = value;
        else if (name == "aws_session_token")
            credentials.sessionToken = value;
    }
    return credentials;
}

Credentials DefaultCredentials()
{
    Credentials credentials;
    credentials.accessKeyId = Environment("AWS_ACCESS_KEY_ID");
    credentials.secretAccessKey = Environment("AWS_SECRET_ACCESS_KEY");
    credentials.sessionToken = Environment("AWS_SESSION_TOKEN");
    if (!credentials.Empty())
        return credentials;
    std::string file = Environment("AWS_SHARED_CREDENTIALS_FILE");
    if (file.empty())
    {
        const std::string home = HomeFolder();
        if (home.empty())
            return Credentials();
        file = home + "/.aws/credentials";
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return Credentials();
    std::ostringstream text;
    text << stream.rdbuf();
    std::string profile = Environment("AWS_PROFILE");
    if (profile.empty())
        profile = "default";
    credentials = ParseCredentials(text.str(), profile);
    return credentials.Empty() ? Credentials() : credentials;
}

std::string UriEncode(const std::string& text, bool keepSlash)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/'))
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

Endpoint Endpoint::Parse(const std::string& text)
{
    Endpoint endpoint;
    std::string rest = text.empty() ? std::string(kGlobalEndpoint) : text;
    const size_t scheme = rest.find("://");
    endpoint.scheme = scheme == std::string::npos ? "https" : rest.substr(0, scheme);
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    endpoint.host = rest.substr(0, rest.find('/'));
    // A port, or an address rather than a name, cannot carry the bucket as a
    // subdomain.
    std::string name = endpoint.host;
    bool port = false;
    if (!name.empty() && name[0] == '[')
        port = true; // an IPv6 address
    else if (name.find(':') != std::string::npos)
    {
        port = true;
        name = name.substr(0, name.find(':'));
    }
    in_addr address;
    endpoint.pathStyle = port || inet_pton(AF_INET, name.c_str(), &address) == 1;
    return endpoint;
}

Endpoint Endpoint::Configured()
{
    return Parse(ConfigManager::GetStringVariable("s3Endpoint"));
}

std::string Endpoint::HostOf(const std::string& bucket) const
{
    return pathStyle ? host : bucket + "." + host;
}

std::string Endpoint::Path(const std::string& bucket, const std::string& key) const
{
    const std::string encodedKey = UriEncode(key, true);
    if (pathStyle)
        return "/" + UriEncode(bucket, false) + (key.empty() ? std::string() : "/" + encodedKey);
    return "/" + encodedKey;
}

std::string Endpoint::Url(const std::string& bucket, const std::string& key) const
{
    return scheme + "://" + HostOf(bucket) + Path(bucket, key);
}

void SignRequest(WebUtils::UrlRequest& request, const std::string& method, const std::string& host,
                 const std::string& path, const std::string& region, const Credentials& credentials,
                 const std::string& amzDate)
{
    const std::string date = amzDate.substr(0, 8);
    std::string canonicalHeaders = "host:" + host + "\nx-amz-content-sha256:" + kUnsignedPayload +
                                   "\nx-amz-date:" + amzDate + "\n";
    std::string signedHeaders = "host;x-amz-content-sha256;x-amz-date";
    if (!credentials.sessionToken.empty())
    {
        canonicalHeaders += "x-amz-security-token:" + credentials.sessionToken + "\n";
        signedHeaders += ";x-amz-security-token";
    }
    const std::string canonical =
        method + "\n" + path + "\n\n" + canonicalHeaders + "\n" + signedHeaders + "\n" + kUnsignedPayload;
    const std::string scope = date + "/" + region + "/s3/aws4_request";
    const std::string toSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Sha256Hex(canonical);
    std::string key = HmacSha256("AWS4" + credentials.secretAccessKey, date);
    key = HmacSha256(key, region);
    key = HmacSha256(key, "s3");
    key = HmacSha256(key, "aws4_request");
    const std::string raw = HmacSha256(key, toSign);
    const std::string signature =
        QX::DigestToHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());

    request.SetHeader("x-amz-date", amzDate);
    request.SetHeader("x-amz-content-sha256", kUnsignedPayload);
    if (!credentials.sessionToken.empty())
        request.SetHeader("x-amz-security-token", credentials.sessionToken);
    request.SetHeader("Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + "/" + scope +
                                           ", SignedHeaders=" + signedHeaders + ", Signature=" + signature);
}

Client::Client(const std::string& region, const Credentials& credentials, const Endpoint& endpoint)
    : m_region(region), m_credentials(credentials), m_endpoint(endpoint),
      m_service(std::make_unique<WebUtils::Service>())
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    m_service->Init(static_cast<int>(4 * threads), Settings());
}

Client::~Client() = default;

bool Client::FindRegion(const std::string& bucket, const Endpoint& endpoint, std::string& region)
{
    WebUtils::Service service;
    service.Init(1, Settings());
    WebUtils::UrlRequest request;
    request.SetUrl(endpoint.Url(bucket, ""));
    request.SetMethod(WebUtils::UrlRequest::HEAD);
    WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(service, request);
    const int status = response->GetStatusCode();
    if (status != 200 && status != 403)
    {
        Print(PRINT_WARNING, "The S3 bucket %s cannot be reached (status %d)", bucket.c_str(), status);
        return false;
    }
    const std::string* header = response->GetHeader("x-amz-bucket-region");
    region = header && !header->empty() ? *header : ConfigManager::GetStringVariable("s3DefaultRegion");
    return !region.empty();
}

int Client::Send(int method, const std::string& bucket, const std::string& key, QX::FileHandle body)
{
    WebUtils::UrlRequest request;
    request.SetUrl(m_endpoint.Url(bucket, key));
    request.SetMethod(method);
    if (!m_credentials.Empty())
        SignRequest(request, method == WebUtils::UrlRequest::HEAD ? "HEAD" : "GET", m_endpoint.HostOf(bucket),
                    m_endpoint.Path(bucket, key), m_region, m_credentials, AmzDateNow());
    WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(*m_service, request, body);
    if (response->GetState() != WebUtils::UrlRequest::FINISHED)
        return response->GetStatusCode() >= 400 ? response->GetStatusCode() : 0;
    return response->GetStatusCode();
}

bool Client::HeadObject(const std::string& bucket, const std::string& key)
{
    const int status = Send(WebUtils::UrlRequest::HEAD, bucket, key, QX::FileHandle());
    return status >= 200 && status < 300;
}

bool Client::GetObject(const std::string& bucket, const std::string& key, QX::FileHandle& body)
{
    QX::FileHandle memory(new QX::MemoryFileAppenable(), boost::filesystem::path());
    const int status = Send(WebUtils::UrlRequest::GET, bucket, key, memory);
    if (status < 200 || status >= 300)
    {
        body = QX::FileHandle();
        return false;
    }
    memory.Seek(0);
    body = memory;
    return true;
}
} // namespace S3
