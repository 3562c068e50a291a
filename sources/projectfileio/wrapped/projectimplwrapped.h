#pragma once

// What the back ends share that show data kept elsewhere (an Imaris file, an
// OME-Zarr store, a MouseLight folder) as a read-only project, in place:
// the companion files beside the data (metadata archive, meshes folder, the
// store's working folder), the block cache with its use stamps and recency
// heap, the memory budget that evicts from it, and the answers of a project
// that is never written.
//
// Cache entry states (ProjectIO::Index use stamps): k_stampNotCached,
// k_stampLoadPending while a read is queued or running, k_stampLoadFailed
// once the block cannot be read, otherwise the block's use stamp. A cache hit
// leaves the stamp alone, so eviction takes the block that came first.
//
// No raster leaves the cache while the cache lock is held: releasing its
// memory takes the budget's lock, which the budget may hold while it asks
// this cache to evict.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/project/index.h"
#include "projectfileio/project/minheap.h"
#include "projectfileio/project/projectimplinterface.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ORV_API ProjectImplWrapped : public ProjectImplInterface
{
public:
    // cacheFraction: the per cent of the free memory (plus what the cache
    // holds) that GetCacheSize allows.
    explicit ProjectImplWrapped(int cacheFraction);
    ~ProjectImplWrapped() override;

    std::string GetProjectName() override;
    bool IsSigned() const override;

    // A new budget whose free callback evicts (FreeBlock) and whose limit
    // callback follows GetCacheSize, limited to 2/3 of the free memory.
    void InitMemoryReservation() override;
    // Nothing: the project is never written.
    void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int pyramidHeight) override;
    // Refuses the block.
    bool AddBlock(Raster block, int timepoint, int path, MemoryReservation reservation, bool keepInCache) override;
    void FinalizeConversion() override;
    // Evicts the block that entered the cache first, with the mask block of
    // the same entry; false when nothing is cached.
    bool FreeBlock() override;
    void UpdateCacheSize() override;
    void SetCacheSize(uint64_t bytes) override;
    MemoryReserver GetReserver() override;
    int GetPyramidHeight() const override;
    int GetTreeK() const override;
    glm::ivec3 GetBlockSize() override;
    // (free memory + bytes in the budget) x fraction / 100, within the
    // maximum and then the minimum (the minimum wins when they cross).
    uint64_t GetCacheSize() override;
    void SetMinCacheSize(uint64_t bytes) override;
    void SetMaxCacheSize(uint64_t bytes) override;
    uint64_t GetMaxCacheSize() override;
    glm::mat4 GetSWCTransform() override;
    // The store's "voxelSize"; (1, 1, 1) when it holds none.
    glm::vec3 GetVoxelSize() override;
    // 2^height blocks per axis times the voxel size; a tree of factor 4
    // does not split z.
    glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override;
    // True once the block's read has failed; it is not read again.
    bool HasBlockLoadFailed(int timepoint, int path) override;

    // The companion files of data named name in folder: the archive
    // folder/name.ovm, the meshes folder folder/name_meshes; store is the
    // store's working folder. False for a name that is not one safe file
    // name.
    bool SetCompanionPaths(const boost::filesystem::path& folder, const std::string& name,
                           const boost::filesystem::path& store);
    // Opens the store; restores it from the archive, or its backup, when it
    // is missing or unreadable; creates it when neither holds one.
    void OpenStore();
    boost::filesystem::path GetDataFolder() const { return m_projectFolder; }
    boost::filesystem::path GetMetadataFolder() const;
    boost::filesystem::path GetMetadataArchivePath() const { return m_metadataArchivePath; }
    boost::filesystem::path GetMetadataBackupPath() const;

protected:
    // Sizes the data cache (and with masks the mask cache) for treeK,
    // frames and height, every entry not cached, and replaces the budget.
    // False, with the reason logged, for a tree the index cannot hold.
    bool CreateCache(int treeK, const glm::ivec3& blockSize, int frames, int pyramidHeight, bool withMasks);

    // A cached block of a project that can be read comes back (its stamp
    // unchanged). Otherwise an empty raster; with load, a block that is not cached is marked pending and
    // claimed is set: the caller then queues its read. entry is the block's
    // cache entry. An entry outside the cache is reported. With before (a
    // blocking read) any entry not cached is claimed, and before tells its
    // state until then.
    Raster LookUp(int timepoint, int path, bool load, bool& claimed, uint64_t& entry, int64_t* before = nullptr);
    // A queued read starts: false when the back end stops, or when the block
    // is no longer wanted (its entry, and withMask its mask's, is then not
    // cached again).
    bool BeginRead(uint64_t entry, const std::function<bool()>& stillWanted, bool withMask = false);
    // A read ends. Stores the block with a new stamp (unless it is cached
    // by now) and returns that stamp; or, for a block no longer wanted, the
    // entry becomes not cached again.
    int64_t StoreRead(uint64_t entry, const Raster& raster);
    void CancelRead(uint64_t entry, bool withMask = false);
    // The block cannot be read: reported, and not read again.
    void FailRead(uint64_t entry, int timepoint, int path, const std::string& why);
    // Room in the budget for a read: evicts while there is none. Empty when
    // the back end stops or the budget can never hold bytes.
    MemoryReservation ReserveForRead(uint64_t bytes);
    // Bytes of one block of the project's type and block size.
    uint64_t BlockBytes();
    // Evicts the first-come block into evicted (released by the caller,
    // after the cache lock).
    bool EvictInto(std::vector<Raster>& evicted);
    // The end of the back end, once its readers have stopped: empties the
    // cache, then writes the store into the archive with the zip method.
    void ShutDown(int zipMethod);
    bool IsStopping() const { return m_stopping.load(); }
    void SetStopping() { m_stopping = true; }

    Index m_cache;
    Index m_maskCache;
    int64_t m_useCounter = 0;
    MinHeap m_heap;
    mutable std::mutex m_cacheMutex;
    glm::ivec3 m_blockSize{0, 0, 0};
    int m_treeK = 8;
    int m_pyramidHeight = 0;

private:
    struct AliveToken
    {
        std::shared_mutex mutex;
        bool alive = true;
    };

    void MakeReserver();
    uint64_t CacheSizeWith(uint64_t used);

    const int m_cacheFraction;
    std::atomic<uint64_t> m_minCacheSize{0};
    std::atomic<uint64_t> m_maxCacheSize{uint64_t(1) << 40};
    std::atomic<bool> m_stopping{false};
    bool m_shutDown = false;
    MemoryReserver m_reserver;
    std::shared_ptr<AliveToken> m_alive;
};
} // namespace ProjectIO
