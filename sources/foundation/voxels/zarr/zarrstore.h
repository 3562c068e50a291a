#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace Zarr
{
// The values are part of the reader's interface.
enum StoreType : int32_t
{
    Local = 0,
    S3 = 1,
    Http = 2,
    Cache = 3,
};

// A flat key/value view of a Zarr store. A key is a path relative to the
// store's root; a value is the whole object, or an invalid handle when it
// cannot be had.
class ORV_API Store
{
public:
    virtual ~Store();
    // Binds the store to its location; true when a Zarr group or array is there.
    virtual bool Open(const boost::filesystem::path& path, const boost::filesystem::path& cacheFolder) = 0;
    virtual bool Exists(const boost::filesystem::path& key) = 0;
    // With bypassCache a cached copy is fetched again (a later attempt).
    virtual QX::FileHandle Read(const boost::filesystem::path& key, bool bypassCache) = 0;
    virtual QX::FileHandle Read(const boost::filesystem::path& key) = 0;
    virtual void ClearLocalCache(const std::vector<boost::filesystem::path>& folders) = 0;
    virtual uint64_t GetLocalCacheSize() = 0;
    virtual void SetLocalCacheLimit(uint64_t bytes) = 0;
    virtual uint64_t GetLocalCacheLimit() = 0;
    virtual StoreType GetStoreType() = 0;
    virtual boost::filesystem::path GetLocalPath() = 0;
    // How often a caller tries one chunk: the first try without bypassing the
    // cache, every later one bypassing it.
    virtual int GetReadAttempts() = 0;
};

typedef std::shared_ptr<Store> StorePtr;

// The one way a key becomes a path below a store's folder: root / key when
// every component of the key is a plain name. An absolute key, a root name,
// an empty, "." or ".." component or a backslash is refused (false, result
// untouched); such a key stands for a missing object.
ORV_API bool KeyToPath(const boost::filesystem::path& root, const boost::filesystem::path& key,
                       boost::filesystem::path& result);

// A store folder on disk. Not changed after Open, so reads may run on any
// number of threads at once.
class ORV_API LocalStore : public Store
{
public:
    // root := the absolute form of path; true when it is a folder holding
    // ".zattrs" or "zarr.json". The cache folder is not used.
    bool Open(const boost::filesystem::path& path, const boost::filesystem::path& cacheFolder) override;
    bool Exists(const boost::filesystem::path& key) override;
    // The disk file itself; nothing is loaded here.
    QX::FileHandle Read(const boost::filesystem::path& key, bool bypassCache) override;
    QX::FileHandle Read(const boost::filesystem::path& key) override;
    void ClearLocalCache(const std::vector<boost::filesystem::path>&) override {}
    uint64_t GetLocalCacheSize() override { return 0; }
    void SetLocalCacheLimit(uint64_t) override {}
    uint64_t GetLocalCacheLimit() override { return UINT64_MAX; }
    StoreType GetStoreType() override { return Local; }
    boost::filesystem::path GetLocalPath() override { return root; }
    int GetReadAttempts() override { return 1; }

private:
    boost::filesystem::path root;
};
} // namespace Zarr
