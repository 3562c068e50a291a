#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "foundation/voxels/zarr/zarrstore.h"

namespace Zarr
{
// The folder a remote store keeps its fetched objects in, under the same keys.
// Objects are written on the process-wide task pool; the least recently used
// ones go when their total passes the limit. Its bookkeeping lives in
// ".Orvane/cacheInfo.json" when the folder has a ".Orvane" folder.
class ORV_API LocalCache : public Store
{
public:
    LocalCache();
    // Waits for the queued writes; a temporary folder is deleted, a persistent
    // cache is trimmed to its limit and its bookkeeping saved.
    ~LocalCache() override;
    LocalCache(const LocalCache&) = delete;
    LocalCache& operator=(const LocalCache&) = delete;

    // Without a cache folder the cache is a fresh folder of its own in the
    // user's temporary folder. Always true.
    bool Open(const boost::filesystem::path& path, const boost::filesystem::path& cacheFolder) override;
    bool Exists(const boost::filesystem::path& key) override;
    QX::FileHandle Read(const boost::filesystem::path& key, bool bypassCache) override;
    // Reading a chunk (not metadata) makes it the most recently used.
    QX::FileHandle Read(const boost::filesystem::path& key) override;
    // Removes those folders below the cache folder, after the queued writes,
    // and forgets every tracked object.
    void ClearLocalCache(const std::vector<boost::filesystem::path>& folders) override;
    uint64_t GetLocalCacheSize() override { return totalSize; }
    void SetLocalCacheLimit(uint64_t bytes) override { maxCacheSize = bytes; }
    uint64_t GetLocalCacheLimit() override { return maxCacheSize; }
    StoreType GetStoreType() override { return Cache; }
    boost::filesystem::path GetLocalPath() override { return local.GetLocalPath(); }
    int GetReadAttempts() override { return 1; }

    // Fetches under way, by key.
    bool IsPending(const boost::filesystem::path& key);
    void MarkPending(const boost::filesystem::path& key);
    void ClearPending(const boost::filesystem::path& key);
    // Queues the writing of a fetched object; its pending mark goes when the
    // write has ended, whether it succeeded or not.
    void Put(const boost::filesystem::path& key, QX::FileHandle object);
    // Returns once no write is queued or running.
    void WaitForWrites();

    // The logical time of each tracked key (for tests and the benchmark).
    std::map<std::string, uint64_t> GetTimestamps();
    // Drops least recently used objects until the total fits the limit.
    void Evict();

private:
    void Write(const std::string& key, const QX::FileHandle& object);
    void WriteEnded(const std::string& key);
    void TrackLocked(const std::string& key, uint64_t size);
    void EvictLocked();
    void RemoveLocked(const std::string& key);
    void LoadInfo();
    void Recount();
    uint64_t Scan(const boost::filesystem::path& folder);
    void Save();
    boost::filesystem::path InfoPath() const;

    LocalStore local;
    boost::filesystem::path folder;
    bool isTemporary = false;
    bool opened = false;
    std::atomic<uint64_t> maxCacheSize{UINT64_MAX};
    std::atomic<uint64_t> totalSize{0};
    std::map<std::string, uint64_t> timestamps;
    std::map<uint64_t, std::string> lruOrder;
    // What each tracked key added to totalSize, so that a rewrite or a removal
    // takes back exactly that.
    std::map<std::string, uint64_t> accounted;
    uint64_t clock = 0;
    std::mutex accountingMutex;
    std::multiset<std::string> pending;
    std::mutex pendingMutex;
    // Write tasks queued and not yet ended (run or dropped by a stopping pool).
    int writes = 0;
    std::mutex writesMutex;
    std::condition_variable writesEnded;
};
} // namespace Zarr
