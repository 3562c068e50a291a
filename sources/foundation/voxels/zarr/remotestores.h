#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "foundation/voxels/zarr/localcache.h"
#include "foundation/voxels/zarr/zarrstore.h"

namespace WebUtils
{
class Service;
}
namespace S3
{
class Client;
}

namespace Zarr
{
// What the HTTP and S3 stores share: the cache their fetched objects go to,
// and the cache step of a read. Concurrent reads of one key send one request.
//
// A read that finds another read's fetch of its key under way waits until the
// cache has written that object, which happens on the process-wide task pool:
// reads must therefore never run on that pool.
class ORV_API RemoteStore : public Store
{
public:
    // A reply with status 400 or more, a failed transfer or an empty body is a
    // missing object: an invalid handle, and nothing is cached.
    QX::FileHandle Read(const boost::filesystem::path& key, bool bypassCache) override;
    QX::FileHandle Read(const boost::filesystem::path& key) override { return Read(key, false); }
    void ClearLocalCache(const std::vector<boost::filesystem::path>& folders) override
    {
        cache.ClearLocalCache(folders);
    }
    uint64_t GetLocalCacheSize() override { return cache.GetLocalCacheSize(); }
    void SetLocalCacheLimit(uint64_t bytes) override { cache.SetLocalCacheLimit(bytes); }
    uint64_t GetLocalCacheLimit() override { return cache.GetLocalCacheLimit(); }
    boost::filesystem::path GetLocalPath() override { return cache.GetLocalPath(); }
    int GetReadAttempts() override { return 2; }
    LocalCache& GetCache() { return cache; }

protected:
    // The object from the server; an invalid handle when it is missing.
    virtual QX::FileHandle Fetch(const boost::filesystem::path& key) = 0;
    // Whether the store can send requests (after a successful Open).
    virtual bool Connected() const = 0;
    // The cache, then the server, holds a group or array.
    bool HoldsZarr();

    std::mutex storeMutex;
    LocalCache cache;
};

// A store behind an HTTP or HTTPS address.
class ORV_API HttpStore : public RemoteStore
{
public:
    HttpStore();
    ~HttpStore() override;
    bool Open(const boost::filesystem::path& path, const boost::filesystem::path& cacheFolder) override;
    bool Exists(const boost::filesystem::path& key) override;
    StoreType GetStoreType() override { return Http; }
    // The address keys are requested below: scheme and host as given, every
    // path segment percent-encoded.
    const std::string& GetBaseUrl() const { return baseUrl; }

private:
    QX::FileHandle Fetch(const boost::filesystem::path& key) override;
    bool Connected() const override { return service != nullptr; }

    std::string baseUrl;
    std::unique_ptr<WebUtils::Service> service;
};

// A store in an S3 bucket: "s3://BUCKET/PREFIX".
class ORV_API S3Store : public RemoteStore
{
public:
    S3Store();
    ~S3Store() override;
    // False when the bucket name is not a valid one or the bucket's region
    // cannot be found.
    bool Open(const boost::filesystem::path& path, const boost::filesystem::path& cacheFolder) override;
    bool Exists(const boost::filesystem::path& key) override;
    StoreType GetStoreType() override { return S3; }

private:
    QX::FileHandle Fetch(const boost::filesystem::path& key) override;
    bool Connected() const override { return client != nullptr; }
    std::string ObjectKey(const boost::filesystem::path& key) const;

    std::string bucket;
    std::string prefix;
    std::shared_ptr<::S3::Client> client;
};

// A folder is a local store, "s3://" an S3 store, "http..." an HTTP store;
// the store goes into store (even when its Open fails) and its Open's result
// is returned. Any other path: false, store untouched.
ORV_API bool OpenStore(const boost::filesystem::path& path, const boost::filesystem::path& cacheFolder,
                       StorePtr& store);
} // namespace Zarr
