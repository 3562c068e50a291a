#include "foundation/voxels/zarr/remotestores.h"

#include <chrono>
#include <thread>

#include "logging/logging.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "platform/s3/s3client.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace fs = boost::filesystem;

namespace Zarr
{
namespace
{
// Keys that could not name a file below a folder name no object on a server
// either (no "..", no absolute path).
bool PlainKey(const fs::path& key)
{
    fs::path ignored;
    return KeyToPath("/", key, ignored);
}

// Bucket names as S3 allows them: 3 to 63 of lower-case letters, digits, '.'
// and '-'. The name becomes part of a host name.
bool ValidBucket(const std::string& name)
{
    if (name.size() < 3 || name.size() > 63)
        return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '.' || c == '-'))
            return false;
    return true;
}

std::string EncodeSegments(const std::string& key)
{
    std::string out;
    size_t start = 0;
    while (true)
    {
        const size_t slash = key.find('/', start);
        std::string encoded;
        WebUtils::UrlEncode(key.substr(start, slash == std::string::npos ? std::string::npos : slash - start),
                            encoded);
        out += encoded;
        if (slash == std::string::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out;
}
} // namespace

// --- Shared -------------------------------------------------------------------------------

QX::FileHandle RemoteStore::Read(const fs::path& key, bool bypassCache)
{
    if (!Connected() || !PlainKey(key))
        return QX::FileHandle();
    if (!bypassCache)
    {
        // Waits for another fetch of the key, serves a cached copy, or marks
        // the fetch this read is about to make.
        std::lock_guard<std::mutex> lock(storeMutex);
        while (cache.IsPending(key))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cache.Exists(key))
        {
            QX::FileHandle cached = cache.Read(key);
            if (cached.Valid())
                return cached;
        }
        cache.MarkPending(key);
    }
    QX::FileHandle fetched = Fetch(key);
    if (fetched.Valid() && fetched.GetSize() > 0)
    {
        cache.Put(key, fetched);
        return fetched;
    }
    cache.ClearPending(key);
    return QX::FileHandle();
}

bool RemoteStore::HoldsZarr()
{
    return cache.Exists(".zattrs") || cache.Exists("zarr.json") || Exists(".zattrs") || Exists("zarr.json");
}

// --- HTTP --------------------------------------------------------------------------------

HttpStore::HttpStore() = default;
HttpStore::~HttpStore()
{
    // The requests stop before the cache closes.
    service.reset();
}

bool HttpStore::Open(const fs::path& path, const fs::path& cacheFolder)
{
    const std::string text = path.generic_string();
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return false;
    const size_t hostEnd = text.find('/', scheme + 3);
    baseUrl = text.substr(0, hostEnd);
    if (hostEnd != std::string::npos)
    {
        std::string tail = text.substr(hostEnd + 1);
        while (!tail.empty() && tail.back() == '/')
            tail.pop_back();
        if (!tail.empty())
            baseUrl += "/" + EncodeSegments(tail);
    }
    cache.Open(path, cacheFolder);
    // The store's own service exists before the first request: the
    // process-wide one may not run in a host process.
    service = std::make_unique<WebUtils::Service>();
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    service->Init(static_cast<int>(4 * threads), WebUtils::ConnectionSettings(5, 20, true, true, 1, true, "Orvane", false));
    return HoldsZarr();
}

bool HttpStore::Exists(const fs::path& key)
{
    if (cache.Exists(key))
        return true;
    if (!service || !PlainKey(key))
        return false;
    WebUtils::UrlRequest request;
    request.SetUrl(baseUrl + "/" + EncodeSegments(key.generic_string()));
    request.SetMethod(WebUtils::UrlRequest::HEAD);
    return WebUtils::RunAndWait(*service, request)->GetStatusCode() == 200;
}

QX::FileHandle HttpStore::Fetch(const fs::path& key)
{
    QX::FileHandle body(new QX::MemoryFileAppenable(), fs::path());
    WebUtils::UrlRequest request;
    request.SetUrl(baseUrl + "/" + EncodeSegments(key.generic_string()));
    request.SetMethod(WebUtils::UrlRequest::GET);
    WebUtils::UrlResponsePtr response = WebUtils::RunAndWait(*service, request, body);
    // An error page is not the object.
    if (response->GetState() != WebUtils::UrlRequest::FINISHED || response->GetStatusCode() >= 400)
        return QX::FileHandle();
    body.Seek(0);
    return body;
}

// --- S3 ----------------------------------------------------------------------------------

S3Store::S3Store() = default;
S3Store::~S3Store()
{
    client.reset();
}

bool S3Store::Open(const fs::path& path, const fs::path& cacheFolder)
{
    const std::string text = path.generic_string();
    if (text.compare(0, 5, "s3://") != 0)
        return false;
    std::string rest = text.substr(5);
    const size_t slash = rest.find('/');
    bucket = rest.substr(0, slash);
    prefix = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (!ValidBucket(bucket) || (!prefix.empty() && !PlainKey(prefix)))
    {
        Print(PRINT_WARNING, "%s does not name an S3 bucket and folder", text.c_str());
        return false;
    }
    const ::S3::Endpoint endpoint = ::S3::Endpoint::Configured();
    std::string region;
    if (!::S3::Client::FindRegion(bucket, endpoint, region))
        return false;
    client = std::make_shared<::S3::Client>(region, ::S3::DefaultCredentials(), endpoint);
    cache.Open(path, cacheFolder);
    return HoldsZarr();
}

std::string S3Store::ObjectKey(const fs::path& key) const
{
    return prefix.empty() ? key.generic_string() : prefix + "/" + key.generic_string();
}

bool S3Store::Exists(const fs::path& key)
{
    if (cache.Exists(key))
        return true;
    return client && PlainKey(key) && client->HeadObject(bucket, ObjectKey(key));
}

QX::FileHandle S3Store::Fetch(const fs::path& key)
{
    QX::FileHandle body;
    client->GetObject(bucket, ObjectKey(key), body);
    return body;
}

// --- Choice ------------------------------------------------------------------------------

bool OpenStore(const fs::path& path, const fs::path& cacheFolder, StorePtr& store)
{
    StorePtr made;
    const std::string text = path.string();
    if (QX::FileSystem::IsDirectory(path, QX::Location::WorkingDir))
        made = std::make_shared<LocalStore>();
    else if (text.compare(0, 5, "s3://") == 0)
        made = std::make_shared<S3Store>();
    else if (text.compare(0, 4, "http") == 0)
        made = std::make_shared<HttpStore>();
    else
        return false;
    store = made;
    return store->Open(path, cacheFolder);
}
} // namespace Zarr
