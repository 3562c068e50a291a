#include "platform/s3/s3client.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "online/http/syncrequest.h"
#include "qxframework/qxcrypto/hmacsha256.h"
#include "qxframework/qxcrypto/sha256.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/memoryfile.h"

#include <boost/filesystem/operations.hpp>
#include <json/value.h>
#include <pugixml.hpp>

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

WebUtils::ConnectionSettings Settings()
{
    WebUtils::ConnectionSettings settings(5, 20, true, true, 1, false, "Orvane", false);
    return settings;
}
} // namespace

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

void SignRequestV4(WebUtils::UrlRequest& request, const SigningInput& input, const Credentials& credentials,
                   const std::string& amzDate)
{
    const std::string date = amzDate.substr(0, 8);
    std::vector<std::pair<std::string, std::string>> headers = input.headers;
    headers.emplace_back("host", input.host);
    headers.emplace_back("x-amz-date", amzDate);
    if (input.contentSha256Header)
        headers.emplace_back("x-amz-content-sha256", input.payloadHash);
    if (!credentials.sessionToken.empty())
        headers.emplace_back("x-amz-security-token", credentials.sessionToken);
    std::sort(headers.begin(), headers.end());
    std::string canonicalHeaders;
    std::string signedHeaders;
    for (const auto& header : headers)
    {
        canonicalHeaders += header.first + ":" + Trim(header.second) + "\n";
        signedHeaders += (signedHeaders.empty() ? "" : ";") + header.first;
    }
    const std::string canonical = input.method + "\n" + input.path + "\n" + input.query + "\n" + canonicalHeaders +
                                  "\n" + signedHeaders + "\n" + input.payloadHash;
    const std::string scope = date + "/" + input.region + "/" + input.service + "/aws4_request";
    const std::string toSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Sha256Hex(canonical);
    std::string key = HmacSha256("AWS4" + credentials.secretAccessKey, date);
    key = HmacSha256(key, input.region);
    key = HmacSha256(key, input.service);
    key = HmacSha256(key, "aws4_request");
    const std::string raw = HmacSha256(key, toSign);
    const std::string signature =
        QX::DigestToHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());

    for (const auto& header : headers)
        if (header.first != "host")
            request.SetHeader(header.first, header.second);
    request.SetHeader("Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyId + "/" + scope +
                                           ", SignedHeaders=" + signedHeaders + ", Signature=" + signature);
}

void SignRequest(WebUtils::UrlRequest& request, const std::string& method, const std::string& host,
                 const std::string& path, const std::string& region, const Credentials& credentials,
                 const std::string& amzDate)
{
    SigningInput input;
    input.method = method;
    input.host = host;
    input.path = path;
    input.payloadHash = kUnsignedPayload;
    input.contentSha256Header = true;
    input.region = region;
    input.service = "s3";
    SignRequestV4(request, input, credentials, amzDate);
}

std::string CanonicalQuery(std::vector<std::pair<std::string, std::string>> pairs)
{
    for (auto& pair : pairs)
        pair = {UriEncode(pair.first, false), UriEncode(pair.second, false)};
    std::sort(pairs.begin(), pairs.end());
    std::string query;
    for (const auto& pair : pairs)
        query += (query.empty() ? "" : "&") + pair.first + "=" + pair.second;
    return query;
}

bool ParseErrorDocument(const std::string& body, std::string& name, std::string& message)
{
    pugi::xml_document document;
    if (!body.empty() && body.find('<') != std::string::npos &&
        document.load_buffer(body.data(), body.size()))
    {
        // find_node walks without recursion, whatever the nesting.
        const pugi::xml_node code =
            document.find_node([](pugi::xml_node node) { return std::string(node.name()) == "Code"; });
        if (code && *code.child_value())
        {
            name = code.child_value();
            message = code.parent().child_value("Message");
            return true;
        }
        return false;
    }
    Json::Value root;
    if (body.empty() || !ParseJson(body, root) || !root.isObject())
        return false;
    const Json::Value type = root.get("__type", root.get("code", Json::Value()));
    if (!type.isString() || type.asString().empty())
        return false;
    name = type.asString();
    if (name.find('#') != std::string::npos)
        name = name.substr(name.rfind('#') + 1);
    const Json::Value text = root.get("message", root.get("Message", Json::Value()));
    message = text.isString() ? text.asString() : std::string();
    return true;
}

namespace
{
std::mutex g_callLogMutex;
int g_callLogLevel = 0;
std::string g_callLogPrefix;
} // namespace

void SetCallLog(int level, const std::string& prefix)
{
    std::lock_guard<std::mutex> lock(g_callLogMutex);
    g_callLogLevel = level;
    g_callLogPrefix = prefix;
}

void LogCall(const std::string& service, const std::string& method, const Outcome& outcome)
{
    const int kError = 2;
    const int kInfo = 4;
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(g_callLogMutex);
        if (g_callLogLevel < (outcome.Ok() ? kInfo : kError))
            return;
        prefix = g_callLogPrefix;
    }
    // The error name only: a message may quote what was sent.
    Print(outcome.Ok() ? PRINT_INFO : PRINT_WARNING, "%s%s %s: %d%s%s", prefix.c_str(), service.c_str(),
          method.c_str(), outcome.status, outcome.errorName.empty() ? "" : " ", outcome.errorName.c_str());
}

bool ParseListObjectsPage(const std::string& xml, std::vector<ObjectEntry>& entries, std::string& nextToken)
{
    pugi::xml_document document;
    if (!document.load_buffer(xml.data(), xml.size()))
        return false;
    const pugi::xml_node result = document.child("ListBucketResult");
    if (!result)
        return false;
    nextToken.clear();
    for (pugi::xml_node item : result.children("Contents"))
    {
        ObjectEntry entry;
        entry.key = item.child_value("Key");
        const std::string size = item.child_value("Size");
        if (entry.key.empty() || size.empty() || size.find_first_not_of("0123456789") != std::string::npos ||
            size.size() > 19)
            return false;
        entry.size = std::stoull(size);
        entries.push_back(entry);
    }
    if (std::string(result.child_value("IsTruncated")) == "true")
    {
        nextToken = result.child_value("NextContinuationToken");
        // A truncated page without a token would loop for ever.
        if (nextToken.empty())
            return false;
    }
    return true;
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
namespace
{
// Runs the request and waits for its end, or stops it when the flag is set.
WebUtils::UrlResponsePtr RunCancellable(WebUtils::Service& service, WebUtils::UrlRequest request,
                                        QX::FileHandle file, const std::atomic<bool>* cancel)
{
    if (!cancel)
        return WebUtils::RunAndWait(service, request, file);
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    request.SetFinishedCallback([wait](WebUtils::UrlResponsePtr) {
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->finished = true;
        wait->done.notify_all();
    });
    WebUtils::UrlResponsePtr response = service.AddRequest(request, file);
    bool cancelled = false;
    std::unique_lock<std::mutex> lock(wait->mutex);
    while (!wait->finished)
    {
        if (!cancelled && cancel->load())
        {
            cancelled = true;
            lock.unlock();
            service.Cancel(request);
            lock.lock();
        }
        // A request dropped from the queue gets no callback.
        if (cancelled && !service.Holds(request))
            break;
        wait->done.wait_for(lock, std::chrono::milliseconds(20));
    }
    return response;
}

std::string ReadWhole(const boost::filesystem::path& path)
{
    std::ifstream stream(path.string(), std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}
} // namespace

Outcome Client::Call(int method, const std::string& bucket, const std::string& key,
                     const std::vector<std::pair<std::string, std::string>>& query, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers, std::string* reply,
                     const std::atomic<bool>* cancel, QX::FileHandle file,
                     std::map<std::string, std::string>* replyHeaders,
                     const WebUtils::UrlRequest::BytesCallback& onBytes)
{
    static const char* kNames[] = {"", "GET", "POST", "DELETE", "PATCH", "HEAD", "PUT"};
    const std::string canonicalQuery = CanonicalQuery(query);
    WebUtils::UrlRequest request;
    request.SetUrl(m_endpoint.Url(bucket, key) + (canonicalQuery.empty() ? "" : "?" + canonicalQuery));
    request.SetMethod(method);
    if (method != WebUtils::UrlRequest::GET && !body.empty())
        request.SetData(body);
    if (onBytes)
        request.SetBytesCallback(onBytes);
    SigningInput input;
    input.method = kNames[method];
    input.host = m_endpoint.HostOf(bucket);
    input.path = m_endpoint.Path(bucket, key);
    input.query = canonicalQuery;
    input.headers = headers;
    input.payloadHash = method == WebUtils::UrlRequest::PUT || method == WebUtils::UrlRequest::POST
                            ? Sha256Hex(body)
                            : std::string(kUnsignedPayload);
    input.contentSha256Header = true;
    input.region = m_region;
    input.service = "s3";
    if (!m_credentials.Empty())
        SignRequestV4(request, input, m_credentials, AmzDateNow());
    else
        for (const auto& header : headers)
            request.SetHeader(header.first, header.second);
    WebUtils::UrlResponsePtr response = RunCancellable(*m_service, request, file, cancel);
    Outcome outcome;
    if (cancel && cancel->load())
        return outcome;
    outcome.status = response->GetStatusCode();
    if (response->GetState() != WebUtils::UrlRequest::FINISHED && outcome.status < 400)
        outcome.status = 0;
    std::string text;
    if (!file.Valid())
        response->GetString(text);
    if (!outcome.Ok() && !file.Valid())
        ParseErrorDocument(text, outcome.errorName, outcome.message);
    if (!outcome.Ok() && outcome.message.empty())
        outcome.message = outcome.status ? "HTTP status " + std::to_string(outcome.status) : "no answer";
    LogCall("s3", input.method, outcome);
    if (reply)
        *reply = text;
    if (replyHeaders)
        for (const char* name : {"ETag", "etag"})
            if (const std::string* value = response->GetHeader(name))
                (*replyHeaders)["etag"] = *value;
    return outcome;
}

Outcome Client::PutObject(const std::string& bucket, const std::string& key, const std::string& body,
                          const std::string& contentType, const std::atomic<bool>* cancel)
{
    return Call(WebUtils::UrlRequest::PUT, bucket, key, {}, body, {{"content-type", contentType}}, nullptr, cancel);
}

Outcome Client::CreateMultipartUpload(const std::string& bucket, const std::string& key,
                                      const std::string& contentType, std::string& uploadId)
{
    std::string reply;
    Outcome outcome =
        Call(WebUtils::UrlRequest::POST, bucket, key, {{"uploads", ""}}, "", {{"content-type", contentType}}, &reply);
    if (!outcome.Ok())
        return outcome;
    pugi::xml_document document;
    document.load_buffer(reply.data(), reply.size());
    uploadId = document.child("InitiateMultipartUploadResult").child_value("UploadId");
    if (uploadId.empty())
    {
        outcome.status = 0;
        outcome.message = "no upload id in the reply";
    }
    return outcome;
}

Outcome Client::UploadPart(const std::string& bucket, const std::string& key, const std::string& uploadId, int part,
                           const std::string& body, std::string& etag, const std::atomic<bool>* cancel)
{
    std::map<std::string, std::string> headers;
    Outcome outcome = Call(WebUtils::UrlRequest::PUT, bucket, key,
                           {{"partNumber", std::to_string(part)}, {"uploadId", uploadId}}, body, {}, nullptr, cancel,
                           QX::FileHandle(), &headers);
    etag = headers["etag"];
    if (outcome.Ok() && etag.empty())
    {
        outcome.status = 0;
        outcome.message = "no ETag for a part";
    }
    return outcome;
}

Outcome Client::CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                                        const std::string& uploadId, const std::vector<std::string>& parts)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("CompleteMultipartUpload");
    for (size_t i = 0; i < parts.size(); ++i)
    {
        pugi::xml_node part = root.append_child("Part");
        part.append_child("PartNumber").text().set(static_cast<unsigned>(i + 1));
        part.append_child("ETag").text().set(parts[i].c_str());
    }
    std::ostringstream xml;
    document.save(xml, "", pugi::format_raw | pugi::format_no_declaration);
    std::string reply;
    Outcome outcome = Call(WebUtils::UrlRequest::POST, bucket, key, {{"uploadId", uploadId}}, xml.str(),
                           {{"content-type", "application/xml"}}, &reply);
    // The service may answer 200 with an error document.
    std::string name, message;
    if (outcome.Ok() && reply.find("<Error>") != std::string::npos && ParseErrorDocument(reply, name, message))
    {
        outcome.status = 500;
        outcome.errorName = name;
        outcome.message = message;
    }
    return outcome;
}

Outcome Client::AbortMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId)
{
    return Call(WebUtils::UrlRequest::DELETE, bucket, key, {{"uploadId", uploadId}}, "", {}, nullptr);
}

Outcome Client::GetObjectToFile(const std::string& bucket, const std::string& key,
                                const boost::filesystem::path& file, const std::atomic<bool>* cancel,
                                const WebUtils::UrlRequest::BytesCallback& onBytes)
{
    const boost::filesystem::path temporary = file.string() + ".download";
    Outcome outcome;
    {
        QX::FileHandle handle(new QX::DiskFile(temporary, QX::IFile::FILE_WRITE), temporary);
        if (!handle.Valid())
        {
            outcome.message = "cannot write " + temporary.filename().string();
            return outcome;
        }
        outcome = Call(WebUtils::UrlRequest::GET, bucket, key, {}, "", {}, nullptr, cancel, handle, nullptr, onBytes);
    }
    boost::system::error_code error;
    if (!outcome.Ok())
    {
        if (outcome.status != 0)
            ParseErrorDocument(ReadWhole(temporary), outcome.errorName, outcome.message);
        boost::filesystem::remove(temporary, error);
        return outcome;
    }
    boost::filesystem::rename(temporary, file, error);
    if (error)
    {
        boost::filesystem::remove(temporary, error);
        outcome.status = 0;
        outcome.message = "cannot rename the download";
    }
    return outcome;
}

Outcome Client::DeleteObject(const std::string& bucket, const std::string& key)
{
    return Call(WebUtils::UrlRequest::DELETE, bucket, key, {}, "", {}, nullptr);
}

Outcome Client::ListObjects(const std::string& bucket, const std::string& prefix, std::vector<ObjectEntry>& entries)
{
    entries.clear();
    std::string token;
    do
    {
        std::vector<std::pair<std::string, std::string>> query = {{"list-type", "2"}, {"prefix", prefix}};
        if (!token.empty())
            query.emplace_back("continuation-token", token);
        std::string reply;
        Outcome outcome = Call(WebUtils::UrlRequest::GET, bucket, "", query, "", {}, &reply);
        if (!outcome.Ok())
        {
            entries.clear();
            return outcome;
        }
        const std::string previous = token;
        if (!ParseListObjectsPage(reply, entries, token) || (!token.empty() && token == previous))
        {
            entries.clear();
            outcome.status = 0;
            outcome.message = "a listing page that cannot be read";
            return outcome;
        }
    } while (!token.empty());
    Outcome done;
    done.status = 200;
    return done;
}
} // namespace S3
