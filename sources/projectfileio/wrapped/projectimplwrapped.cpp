/*
 * Holds what read-only back ends share: companion paths, memory budget, block cache and the
 * closing of the store. LookUp claims an entry by marking it pending; the reader then takes memory
 * through ReserveForRead and settles the entry with StoreRead, CancelRead or FailRead.
 * m_cacheMutex guards the stamps and rasters. The budget calls EvictInto while holding its own
 * lock, so StoreRead and the evicting calls release old blocks after the mutex is free. ShutDown
 * marks the object as stopping, empties the caches and archives the store.
 */
#include "projectfileio/wrapped/projectimplwrapped.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "misc/stringconversions.h"
#include "foundation/memorymanagement/memoryreserverimpl.h"
#include "misc/systeminfo.h"
#include "projectfileio/project/projectstore.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
// The heap keeps a pointer to the data cache's stamp table. It stays good across CreateCache,
// which assigns into m_cache instead of replacing the object.
ProjectImplWrapped::ProjectImplWrapped(int cacheFraction)
    : m_heap(&m_cache.useStamps), m_cacheFraction(cacheFraction), m_alive(std::make_shared<AliveToken>())
{
}

ProjectImplWrapped::~ProjectImplWrapped()
{
    // A back end whose own end did not run still gives its budget up.
    std::unique_lock<std::shared_mutex> lock(m_alive->mutex);
    // The exclusive lock waits for budget callbacks that are running under the shared one; later
    // callbacks see the flag and no longer touch this object.
    m_alive->alive = false;
}

std::string ProjectImplWrapped::GetProjectName()
{
    return m_projectName;
}

bool ProjectImplWrapped::IsSigned() const
{
    return false;
}

// --- Companion files --------------------------------------------------------------

bool ProjectImplWrapped::SetCompanionPaths(const fs::path& folder, const std::string& name, const fs::path& store)
{
    const std::string reason = QX::SafePath::CheckFileName(name);
    // An empty reason means the name is accepted. The test precedes the assignments, so a refused
    // name leaves the earlier paths untouched.
    if (!reason.empty())
    {
        Print(PRINT_ERROR, "Project name \"%s\" refused: %s", name.c_str(), reason.c_str());
        return false;
    }
    m_projectName = name;
    m_projectFolder = folder;
    m_metadataArchivePath = folder / (name + ".ovm");
    m_pathToMeshes = folder / (name + "_meshes");
    m_dbAccessor.SetPath(Utf8ToWString(store.string()));
    return true;
}

fs::path ProjectImplWrapped::GetMetadataFolder() const
{
    return fs::path(WStringToUtf8(m_dbAccessor.GetPath()));
}

fs::path ProjectImplWrapped::GetMetadataBackupPath() const
{
    fs::path backup = m_metadataArchivePath;
    // F/N.ovm gives F/N.bak. An empty archive path stays empty, since replacing its extension
    // would yield a file named ".bak".
    return backup.empty() ? backup : backup.replace_extension(".bak");
}

void ProjectImplWrapped::OpenStore()
{
    RestoreProjectStore(*this, m_metadataArchivePath, GetMetadataFolder(), m_projectFolder / m_projectName, nullptr);
}

// --- Read-only answers ------------------------------------------------------------

void ProjectImplWrapped::Init(DataType, Channels, glm::ivec3, int, int)
{
}

bool ProjectImplWrapped::AddBlock(Raster, int timepoint, int path, MemoryReservation, bool)
{
    Print(PRINT_ERROR, "Block (%d, %d) refused: %s is read-only.", timepoint, path, m_projectName.c_str());
    return false;
}

void ProjectImplWrapped::FinalizeConversion()
{
}

int ProjectImplWrapped::GetPyramidHeight() const
{
    return m_pyramidHeight;
}

int ProjectImplWrapped::GetTreeK() const
{
    return m_treeK;
}

glm::ivec3 ProjectImplWrapped::GetBlockSize()
{
    return m_blockSize;
}

glm::mat4 ProjectImplWrapped::GetSWCTransform()
{
    return glm::mat4(1.0f);
}

glm::vec3 ProjectImplWrapped::GetVoxelSize()
{
    return m_dbAccessor.Get("voxelSize", glm::vec3(1.0f, 1.0f, 1.0f));
}

glm::vec3 ProjectImplWrapped::GetProjectDimensions(glm::vec3 voxelSize)
{
    // Each split axis holds 2^height blocks; the clamp keeps the shift in range. Height 3 with
    // blocks of 64 voxels a side gives 512 x 512 x 512 for factor 8, and 512 x 512 x 64 for factor
    // 4, which does not split z.
    const int64_t s = int64_t(1) << std::max(0, std::min(m_pyramidHeight, 30));
    const glm::ivec3 b = m_blockSize;
    if (m_treeK != 8 && m_treeK != 4)
        return glm::vec3(0.0f);
    const int64_t z = m_treeK == 8 ? s * b.z : b.z;
    return glm::vec3(static_cast<float>(s * b.x) * voxelSize.x, static_cast<float>(s * b.y) * voxelSize.y,
                     static_cast<float>(z) * voxelSize.z);
}

// --- Budget -----------------------------------------------------------------------

void ProjectImplWrapped::MakeReserver()
{
    // The callbacks may outlive this object in the rasters handed out; the
    // token turns them off once it is gone. No lock of the token is held
    // while the budget's lock is taken: the budget holds its lock while it
    // asks for eviction.
    std::shared_ptr<AliveToken> alive = m_alive;
    auto budget = std::make_shared<DefaultMemoryReserverImpl>();
    // The callback is stored in the budget itself; a shared pointer there would form a cycle and
    // the budget would never be freed.
    std::weak_ptr<DefaultMemoryReserverImpl> weakBudget = budget;
    budget->Reset(
        [alive, weakBudget, this] {
            std::shared_ptr<DefaultMemoryReserverImpl> self = weakBudget.lock();
            if (!self)
                return;
            uint64_t limit = 0;
            {
                std::shared_lock<std::shared_mutex> lock(alive->mutex);
                if (!alive->alive)
                    return;
                limit = CacheSizeWith(self->GetUsed());
            }
            self->SetLimit(limit);
        },
        [alive, this] {
            std::vector<Raster> evicted;
            std::shared_lock<std::shared_mutex> lock(alive->mutex);
            if (alive->alive)
                EvictInto(evicted);
            lock.unlock();
        });
    m_reserver = MemoryReserver(budget);
}

void ProjectImplWrapped::InitMemoryReservation()
{
    MakeReserver();
    // A first limit of two thirds of the free physical memory, in force until UpdateCacheSize or
    // SetCacheSize sets another.
    m_reserver.SetLimit(GetSystemMemoryStatus().availPhys * 2 / 3);
}

void ProjectImplWrapped::UpdateCacheSize()
{
    SetCacheSize(GetCacheSize());
}

void ProjectImplWrapped::SetCacheSize(uint64_t bytes)
{
    m_reserver.SetLimit(bytes);
}

MemoryReserver ProjectImplWrapped::GetReserver()
{
    return m_reserver;
}

uint64_t ProjectImplWrapped::GetCacheSize()
{
    return CacheSizeWith(m_reserver.GetUsed());
}

uint64_t ProjectImplWrapped::CacheSizeWith(uint64_t used)
{
    // What the budget already uses counts as free. Otherwise a filling cache would lower the
    // system's free memory and so shrink its own limit.
    const uint64_t free = GetSystemMemoryStatus().availPhys + used;
    // Dividing first avoids overflow for large sizes, and the remainder is scaled separately to
    // lose little. With free = 1050 and a fraction of 80, this is 10·80 + 50·80/100 = 840.
    uint64_t c = free / 100 * static_cast<uint64_t>(m_cacheFraction) +
                 free % 100 * static_cast<uint64_t>(m_cacheFraction) / 100;
    c = std::min(c, m_maxCacheSize.load());
    // Applied last, so the minimum wins if it is set above the maximum.
    return std::max(c, m_minCacheSize.load());
}

void ProjectImplWrapped::SetMinCacheSize(uint64_t bytes)
{
    m_minCacheSize = bytes;
}

void ProjectImplWrapped::SetMaxCacheSize(uint64_t bytes)
{
    m_maxCacheSize = bytes;
}

uint64_t ProjectImplWrapped::GetMaxCacheSize()
{
    return m_maxCacheSize;
}

MemoryReservation ProjectImplWrapped::ReserveForRead(uint64_t bytes)
{
    // The budget's own wait, made to end when the back end stops: the
    // budget may be held by blocks that callers keep.
    for (;;)
    {
        if (m_stopping)
            return MemoryReservation();
        // Renewed in each round, because the system's free memory may change while the call waits.
        UpdateCacheSize();
        const uint64_t limit = m_reserver.GetLimit();
        // A request as large as the limit would never fit, so it goes straight to the budget
        // instead of waiting here. Otherwise, with a limit of 100, a request for 30 goes ahead
        // once less than 70 is used. The subtraction cannot wrap, as bytes is below the limit by
        // then.
        if (bytes >= limit || m_reserver.GetUsed() < limit - bytes)
            return m_reserver.Reserve(bytes);
        // Lives for one round, so evicted blocks are released before the use is measured again. If
        // nothing could be evicted, the memory is held elsewhere and the loop pauses before it
        // looks again.
        std::vector<Raster> evicted;
        if (!EvictInto(evicted))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

uint64_t ProjectImplWrapped::BlockBytes()
{
    const Raster::DataType type = DataTypeAndChannelToRasterType(GetDataType(), GetChannelCount());
    const glm::ivec3 size = m_blockSize;
    // Zero tells the caller that no size can be given yet: the type is unknown or the geometry is
    // not set.
    if (static_cast<int>(type) < 0 || size.x <= 0 || size.y <= 0 || size.z <= 0)
        return 0;
    // Rows are rounded up to a multiple of 4 bytes: 5 voxels of 3 bytes are 15 bytes and take 16.
    const uint64_t row = (static_cast<uint64_t>(size.x) * Raster::GetBytesPerVoxel(type) + 3) / 4 * 4;
    return row * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

// --- Cache ------------------------------------------------------------------------

bool ProjectImplWrapped::CreateCache(int treeK, const glm::ivec3& blockSize, int frames, int pyramidHeight,
                                     bool withMasks)
{
    std::vector<Raster> dropped;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        // The heap points at the stamps that are replaced here, so its mutex is held as well.
        std::lock_guard<std::mutex> heapLock(m_heap.GetMutex());
        dropped.swap(m_cache.rasters);
        m_cache = Index();
        m_maskCache = Index();
        m_cache.Create(treeK, frames, pyramidHeight);
        m_cache.ResetCache();
        m_treeK = treeK;
        m_blockSize = blockSize;
        m_pyramidHeight = pyramidHeight;
        if (withMasks)
        {
            m_maskCache.Create(treeK, frames, pyramidHeight);
            m_maskCache.ResetCache();
        }
    }
    m_heap.Clear();
    // Releases the old blocks outside both locks and before the new budget is made.
    dropped.clear();
    MakeReserver();
    // A size that is not positive means the tree could not be created. The index and geometry have
    // been replaced by then, so the caller must not treat the project as valid.
    if (m_cache.size <= 0 || m_cache.blocksPerFrame <= 0)
    {
        Print(PRINT_ERROR, "%s: a tree of factor %d and height %d over %d time points is more than a project holds.",
              m_projectName.c_str(), treeK, pyramidHeight, frames);
        return false;
    }
    return true;
}

Raster ProjectImplWrapped::LookUp(int timepoint, int path, bool load, bool& claimed, uint64_t& entry,
                                  int64_t* before)
{
    // Set first, so that each early return tells the caller that the entry is not its to settle.
    claimed = false;
    const ProjectStatus status = GetStatus();
    OVASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
    if (status != PS_VALID)
        return Raster();
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    const bool inside = m_cache.Contains(timepoint, path);
    OVASSERT(inside, "Out of index.");
    if (!inside)
        return Raster();
    entry = m_cache.GetFlatIndex(timepoint, path);
    int64_t& stamp = m_cache.useStamps[entry];
    // Tested before the stop flag, so a cached block is still handed out while the back end is
    // stopping.
    if (IsCachedStamp(stamp))
        return m_cache.rasters[entry];
    if (before && !m_stopping)
    {
        *before = stamp;
        // For a synchronous reader: a failed or pending entry is claimed too, and before has kept
        // the old stamp so that the reader can tell whose claim it was.
        stamp = k_stampLoadPending;
        claimed = true;
    }
    else if (load && stamp == k_stampNotCached && !m_stopping)
    {
        // For a background read the entry must be untouched: a pending one is already queued, and
        // a failed one is not retried.
        stamp = k_stampLoadPending;
        claimed = true;
    }
    return Raster();
}

bool ProjectImplWrapped::BeginRead(uint64_t entry, const std::function<bool()>& stillWanted, bool withMask)
{
    // The entry stays pending here; while the back end stops, LookUp gives out no new claims
    // anyway.
    if (m_stopping)
        return false;
    // An empty function means that the block is wanted in any case.
    if (stillWanted && !stillWanted())
    {
        CancelRead(entry, withMask);
        return false;
    }
    return true;
}

int64_t ProjectImplWrapped::StoreRead(uint64_t entry, const Raster& raster)
{
    // Declared before the lock guard, so the replaced raster is released after the mutex is free.
    Raster previous;
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    // The cache may have been rebuilt with fewer entries since the read was queued.
    if (entry >= m_cache.useStamps.size())
        return k_stampNotCached;
    int64_t& stamp = m_cache.useStamps[entry];
    // The first of two reads of one block wins. Its stamp is returned, so LoadBlockWithMask can
    // give the mask the same one.
    if (IsCachedStamp(stamp))
        return stamp;
    // Stamps grow with each stored block, so a smaller one means an older block. It is written
    // before Push, because the heap works on these stamps.
    stamp = m_useCounter++;
    previous = m_cache.rasters[entry];
    m_cache.rasters[entry] = raster;
    m_heap.Push(entry);
    return stamp;
}

void ProjectImplWrapped::CancelRead(uint64_t entry, bool withMask)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_cache.CancelPending(entry);
    if (withMask)
        m_maskCache.CancelPending(entry);
}

void ProjectImplWrapped::FailRead(uint64_t entry, int timepoint, int path, const std::string& why)
{
    // Logged before the failure is marked: whoever sees the mark finds the
    // message.
    Print(PRINT_ERROR, "Block (%d, %d) of %s could not be read: %s; it is not shown.", timepoint, path,
          m_projectName.c_str(), why.c_str());
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    // A block that another read has cached meanwhile stays usable and is not marked as failed.
    if (entry < m_cache.useStamps.size() && !IsCachedStamp(m_cache.useStamps[entry]))
        m_cache.useStamps[entry] = k_stampLoadFailed;
}

bool ProjectImplWrapped::HasBlockLoadFailed(int timepoint, int path)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (!m_cache.Contains(timepoint, path))
        return false;
    const uint64_t entry = m_cache.GetFlatIndex(timepoint, path);
    // Pending and missing blocks answer false: this reports a read that was tried and did not
    // succeed.
    return entry < m_cache.useStamps.size() && m_cache.useStamps[entry] == k_stampLoadFailed;
}

bool ProjectImplWrapped::EvictInto(std::vector<Raster>& evicted)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    // Evicted rasters go to the caller's vector and so outlive the lock taken here. False means
    // that nothing could be evicted, on which ReserveForRead pauses.
    return EvictFirstStamped(m_cache, m_maskCache, m_heap, evicted);
}

bool ProjectImplWrapped::FreeBlock()
{
    std::vector<Raster> evicted;
    return EvictInto(evicted);
}

// --- End --------------------------------------------------------------------------

void ProjectImplWrapped::ShutDown(int zipMethod)
{
    // Runs once: the explicit call of a back end and the one from its destructor may both arrive
    // here.
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_stopping = true;
    {
        // Waits for running budget callbacks and turns later ones off before the caches are
        // emptied.
        std::unique_lock<std::shared_mutex> lock(m_alive->mutex);
        m_alive->alive = false;
    }
    std::vector<Raster> dropped;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        m_cache.DropAll(dropped);
        m_maskCache.DropAll(dropped);
    }
    m_heap.Clear();
    dropped.clear();
    // Only a store this back end opened is archived: a folder it never
    // opened may belong to another program.
    if (!m_dbAccessor.IsOpen())
        return;
    // Asked before Close, while the accessor is still open.
    const bool changed = m_dbAccessor.HasWritten();
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        m_dbAccessor.Close();
    }
    // As for a block file: a store nothing was written to leaves its archive
    // as it was.
    boost::system::error_code error;
    // The working folder is simply removed if it was unpacked from the archive, nothing was
    // written, and that archive still exists. If the archive has gone, the store is packed again,
    // since the folder is then the remaining copy.
    if (!changed && m_storeFromArchive && boost::filesystem::is_regular_file(m_metadataArchivePath, error))
    {
        RemoveStoreFolder(GetMetadataFolder(), error);
        return;
    }
    ArchiveStoreFolder(GetMetadataFolder(), m_metadataArchivePath, GetMetadataBackupPath(), zipMethod);
}
} // namespace ProjectIO
