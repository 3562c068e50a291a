/*
 * Serves data blocks and masks for an octree whose nodes are boxes of a source's resolution
 * levels. A background request looks in the cache under m_cacheMutex, claims a missing entry by
 * marking its stamp pending, and queues a task; the loader reads and stores the block, and the
 * caller gets it at a later request. The synchronous calls read on the caller's own thread. Data
 * and mask caches have the same shape, so one entry number serves both. SetPaths and BuildIndex
 * come before requests, and ShutDownSource ends the work.
 */
#include "projectfileio/wrapped/projectimpllevelsource.h"

#include <algorithm>
#include <chrono>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/projectimplstandard.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
namespace
{
// Imaris and OME-Zarr back ends take a fifth more of the free memory than a
// MouseLight folder: their sources keep no cache of their own on the disk.
constexpr int k_cacheFraction = 80;
} // namespace

ProjectImplLevelSource::ProjectImplLevelSource() : ProjectImplWrapped(k_cacheFraction) {}

ProjectImplLevelSource::~ProjectImplLevelSource()
{
    // A derived back end may have called this already, while its source was alive; the second
    // ShutDown then returns at once.
    ShutDownSource();
}

void ProjectImplLevelSource::ShutDownSource()
{
    // The order matters: the stop flag ends a read that waits for budget in ReserveForRead, the
    // loader is stopped next, and the caches that its tasks write to are emptied last.
    SetStopping();
    m_loader.Stop();
    ShutDown(0);
}

void ProjectImplLevelSource::Terminate()
{
    // Reads asked for from now on would never run.
    SetStopping();
    m_loader.Stop();
}

void ProjectImplLevelSource::Wait()
{
    m_loader.Wait();
}

ProjectStatus ProjectImplLevelSource::GetStatus()
{
    // The status is atomic, so callers and the loader can ask for it without taking m_cacheMutex.
    return static_cast<ProjectStatus>(m_status.load());
}

void ProjectImplLevelSource::Queue(std::function<void()> task)
{
    m_loader.AddTask(new std::function<void()>(std::move(task)));
}

bool ProjectImplLevelSource::SetPaths(const fs::path& folder, const std::string& name, const fs::path& data)
{
    // The store's folder name is derived from this path, so it is made absolute and normalised
    // first: "a/../b" and "b" in one working folder must lead to the same store.
    const fs::path absolute = QX::FileSystem::GetAbsolutePath(data, QX::Location::WorkingDir).lexically_normal();
    if (!SetCompanionPaths(folder, name, ProjectImplStandard::MetadataFolderFor(absolute, name)))
        return false;
    boost::system::error_code error;
    // Makes the folder above the store, not the store's own folder.
    fs::create_directories(GetMetadataFolder().parent_path(), error);
    m_maskFile.SetPath(MaskPathFor(""));
    return true;
}

// --- Geometry -----------------------------------------------------------------------

bool ProjectImplLevelSource::BuildIndex(int treeK, const glm::ivec3& blockSize, int pyramidHeight)
{
    // While the index is rebuilt, new requests are turned away by the status; PS_VALID is set
    // again when the node table is complete.
    m_status = PS_INVALID;
    if ((treeK != 8 && treeK != 4) || blockSize.x <= 0 || blockSize.y <= 0 || blockSize.z <= 0 || pyramidHeight < 0)
    {
        Print(PRINT_ERROR, "%s: blocks of %d x %d x %d in a tree of factor %d and height %d are not a volume.",
              m_projectName.c_str(), blockSize.x, blockSize.y, blockSize.z, treeK, pyramidHeight);
        return false;
    }
    // The cache comes first because its block count sizes the node table. The last argument asks
    // for a mask index of the same shape.
    if (!CreateCache(treeK, blockSize, GetFrameCount(), pyramidHeight, true))
        return false;
    // Node p's children are K·p + 1 + i; bits 0, 1, 2 of i choose the upper
    // half in x, y, z (z never for K = 4).
    const int blocks = m_cache.blocksPerFrame;
    // A default node is all zero, which is already the right value for the root at index 0; the
    // loop fills in the others.
    m_nodes.assign(static_cast<size_t>(blocks), Node());
    for (int p = 0; p < blocks; ++p)
    {
        // Computed in 64 bits, since K·p + 1 can pass the range of int for the last nodes of a
        // large tree. For K = 8, node 0 has children 1 to 8 and node 1 has 9 to 16.
        const int64_t first = static_cast<int64_t>(treeK) * p + 1;
        // First child numbers grow with p, so the first leaf ends the loop. The inner loop does
        // not check first + i, which relies on blocks counting a full tree: 1, 9 or 73 nodes for K
        // = 8 and heights 0, 1 and 2.
        if (first >= blocks)
            break;
        // A parent has a smaller number than its children, so its coordinates are final by the
        // time they are read here.
        const Node parent = m_nodes[static_cast<size_t>(p)];
        for (int i = 0; i < treeK; ++i)
        {
            Node& child = m_nodes[static_cast<size_t>(first + i)];
            // For K = 8, child i = 5 of the root is node 6 at (1, 0, 1). Its child i = 3 is node
            // 8·6 + 1 + 3 = 52, at (3, 1, 2) and depth 2.
            child.x = 2 * parent.x + (i & 1);
            child.y = 2 * parent.y + ((i >> 1) & 1);
            child.z = 2 * parent.z + (treeK == 8 ? (i >> 2) & 1 : 0);
            child.depth = parent.depth + 1;
        }
    }
    m_status = PS_VALID;
    return true;
}

bool ProjectImplLevelSource::GetNode(int path, Node& node) const
{
    // The negative test comes first, because the cast would turn a negative path into a huge
    // index.
    if (path < 0 || static_cast<size_t>(path) >= m_nodes.size())
        return false;
    node = m_nodes[static_cast<size_t>(path)];
    return true;
}

bool ProjectImplLevelSource::NodeLevel(int path, int& level, std::string& why)
{
    Node node;
    if (!GetNode(path, node))
    {
        why = "it lies outside the tree";
        return false;
    }
    // Depth counts from the root and levels from the finest. In a tree of height 3, a node at
    // depth 1 is read from level 2 and a leaf at depth 3 from level 0.
    level = m_pyramidHeight - node.depth;
    const int levels = GetSourceLevelCount();
    // The tree may be higher than the source has levels: the root of a tree of height 3 needs
    // level 3, which a source with levels 0 to 2 cannot give.
    const bool inside = level >= 0 && level < levels;
    OVASSERT(inside, "Wrong resolution layer");
    if (!inside)
    {
        why = "it belongs to resolution level " + std::to_string(level) + ", and the " + GetSourceKind() +
              " source has " + std::to_string(levels);
        return false;
    }
    return true;
}

bool ProjectImplLevelSource::ReadNode(int timepoint, int path, MemoryReservation* given, Raster& raster,
                                      std::string& why)
{
    int level = 0;
    if (!NodeLevel(path, level, why))
        return false;
    // A null pointer means that the budget pays: twice the block's bytes are reserved before the
    // read starts, and the call may wait for them. A caller's reservation is used as it is, even
    // when empty.
    MemoryReservation reservation = given ? *given : ReserveForRead(2 * BlockBytes());
    if (!given && reservation.GetSize() == 0)
    {
        why = IsStopping() ? "the project was closed" : "the cache budget cannot hold it";
        return false;
    }
    // The index needs no check here, because NodeLevel has already refused paths outside the tree.
    const Node& node = m_nodes[static_cast<size_t>(path)];
    // Block coordinates times block size give voxels of the node's own level, not of the finest
    // one. With blocks of 64 voxels a side, node (3, 1, 2) starts at (192, 64, 128).
    const glm::ivec3 offset(node.x * m_blockSize.x, node.y * m_blockSize.y, node.z * m_blockSize.z);
    raster = ReadSourceBox(offset, m_blockSize, timepoint, level);
    const Raster::DataType type = DataTypeAndChannelToRasterType(GetDataType(), GetChannelCount());
    // Boxes at the edge of a level come back padded, so the full block size is required there too,
    // and the raster must have the project's type.
    if (!raster.Valid() || raster.GetSize() != m_blockSize || raster.GetDataType() != type)
    {
        why = raster.Valid() ? "the source gave a block of another size or type" : "the source gave no block";
        // Cleared so that a failed call does not leave an unsuitable block with the caller.
        raster = Raster();
        return false;
    }
    // The reservation goes along with the raster, so the memory stays accounted for while the
    // block is in use; an empty one has nothing to attach.
    if (reservation.GetSize() != 0)
        raster.AssignMemoryReservation(reservation);
    return true;
}

// --- Data blocks ----------------------------------------------------------------------

Raster ProjectImplLevelSource::GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted)
{
    bool claimed = false;
    uint64_t entry = 0;
    Raster cached = LookUp(timepoint, path, load, claimed, entry);
    // Cached, pending and failed blocks, and calls without load, end here. The request that
    // claimed the entry goes on to queue the read, so asking again while it is pending queues
    // nothing.
    if (!claimed)
        return cached;
    int level = 0;
    std::string why;
    // Checked before queuing: a node without a source level is marked failed at once, and later
    // background requests do not try it again.
    if (!NodeLevel(path, level, why))
    {
        FailRead(entry, timepoint, path, why);
        return Raster();
    }
    // The task holds a bare pointer to this object, which is why the loader has to be stopped
    // before the object's parts go away.
    Queue([this, entry, timepoint, path, stillWanted] { LoadBlock(entry, timepoint, path, stillWanted); });
    return Raster();
}

void ProjectImplLevelSource::LoadBlock(uint64_t entry, int timepoint, int path,
                                       const std::function<bool()>& stillWanted)
{
    // Asked when the task's turn comes, not when it was queued: by then the block may no longer be
    // wanted, and its entry is freed for a later request.
    if (!BeginRead(entry, stillWanted))
        return;
    const auto start = std::chrono::steady_clock::now();
    Raster raster;
    std::string why;
    if (!ReadNode(timepoint, path, nullptr, raster, why))
    {
        // A read cut short by the end of the project is not a bad block, so nothing is logged and
        // the entry simply stays pending.
        if (!IsStopping())
            FailRead(entry, timepoint, path, why);
        return;
    }
    StoreRead(entry, raster);
    OnLoaderRead(path, start);
}

int64_t ProjectImplLevelSource::MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

Raster ProjectImplLevelSource::GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation,
                                                   bool keepInCache)
{
    // A read that a queued one is also waiting for leaves that one's state
    // alone.
    bool claimed = false;
    uint64_t entry = 0;
    int64_t before = k_stampNotCached;
    // Passing before lets LookUp claim an entry in any uncached state and tells which state it
    // was. A failed block thus gets another try, and one that is already queued is read here as
    // well instead of being waited for.
    Raster cached = LookUp(timepoint, path, true, claimed, entry, &before);
    if (!claimed)
        return cached;

    // Without memory from the caller the block is read outside the budget.
    Raster raster;
    std::string why;
    if (!ReadNode(timepoint, path, &reservation, raster, why))
    {
        if (before != k_stampLoadPending)
            FailRead(entry, timepoint, path, why);
        return Raster();
    }
    if (keepInCache)
    {
        // If a queued read of the same block finishes later, it finds a cached stamp and leaves
        // this raster in place.
        StoreRead(entry, raster);
        return raster;
    }
    // Withdraws the claim made by LookUp. Left pending, the entry would keep GetBlock from ever
    // queuing the block.
    if (before != k_stampLoadPending)
        CancelRead(entry);
    return raster;
}
} // namespace ProjectIO

// --- Masks --------------------------------------------------------------------------

namespace ProjectIO
{
fs::path ProjectImplLevelSource::MaskPathFor(const std::string& suffix) const
{
    return m_projectFolder / (m_projectName + suffix + ".ovk");
}

void ProjectImplLevelSource::SetPathToOvkFile(const std::string& experiment)
{
    // The default experiment has no suffix: its masks are in N.ovk, not in N_default.ovk.
    if (experiment == "default")
    {
        m_maskFile.SetPath(MaskPathFor(""));
        return;
    }
    // The name comes from the project's store and becomes part of a path.
    const std::string name = m_projectName + "_" + experiment + ".ovk";
    if (!DBAccessor::IsValidExperimentName(experiment) || !QX::SafePath::IsSafeFileName(name))
    {
        Print(PRINT_ERROR, "No mask file for the experiment \"%s\": it is not a valid experiment name.",
              experiment.c_str());
        // Clearing the path matters: with the old one left in place, masks of the previous
        // experiment would be read under the refused name.
        m_maskFile.SetPath(fs::path());
        return;
    }
    m_maskFile.SetPath(MaskPathFor("_" + experiment));
}

fs::path ProjectImplLevelSource::GetPathToOvkFile()
{
    return m_maskFile.GetPath();
}

void ProjectImplLevelSource::CloseOvkFile()
{
    m_maskFile.CloseFile();
}

Raster ProjectImplLevelSource::GetMaskBlockRaster(int timepoint, int path)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    return m_maskCache.GetCached(timepoint, path);
}

Raster ProjectImplLevelSource::GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                                                std::function<bool()> stillWanted)
{
    if (GetStatus() != PS_VALID)
        return GetBlock(timepoint, path, load, std::move(stillWanted));
    // Clears the flag bit: 4097 becomes 4096, where the record lies, and 1, an empty block,
    // becomes 0 and is read as an all-zero mask.
    const uint64_t offset = maskOffset & ~uint64_t(1);
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!m_cache.Contains(timepoint, path) || !m_maskCache.Contains(timepoint, path))
    {
        // GetBlock locks the same mutex, and a std::mutex must not be locked twice by one thread,
        // so it is given back before the call.
        cacheLock.unlock();
        return GetBlock(timepoint, path, load, std::move(stillWanted));
    }
    const uint64_t entry = m_cache.GetFlatIndex(timepoint, path);
    // These are references into the stamp tables that the loader and eviction write too, so they
    // are read and changed under the lock.
    int64_t& data = m_cache.useStamps[entry];
    int64_t& mask = m_maskCache.useStamps[entry];
    switch (PlanMaskedRead(data, mask, offset))
    {
    case MaskedRead::Cached:
        return m_cache.rasters[entry];
    case MaskedRead::BlockOnly:
    {
        cacheLock.unlock();
        Raster volume = GetBlock(timepoint, path, load, std::move(stillWanted));
        // A load of both may have stored the block since the plan was made
        // while its mask is still being read: the block comes back with its
        // mask, at the next request.
        cacheLock.lock();
        // The lock was released during GetBlock, so the entry is checked against the table's size
        // again before its stamp is read.
        const bool maskOnTheWay =
            entry < m_maskCache.useStamps.size() && m_maskCache.useStamps[entry] == k_stampLoadPending;
        cacheLock.unlock();
        return volume.Valid() && maskOnTheWay ? Raster() : volume;
    }
    case MaskedRead::MaskOnly:
        cacheLock.unlock();
        RequestMaskBlock(timepoint, path, offset, load, std::move(stillWanted));
        return Raster();
    case MaskedRead::Both:
        break;
    }
    // A data block that is pending or has failed is not queued again from here, just as in
    // GetBlock.
    if (!load || data != k_stampNotCached || IsStopping())
        return Raster();
    int level = 0;
    std::string why;
    // Claimed before the lock is released, so that a second request for the same block cannot
    // queue it too. The lock has to go before FailRead, which takes it itself.
    data = k_stampLoadPending;
    cacheLock.unlock();
    if (!NodeLevel(path, level, why))
    {
        FailRead(entry, timepoint, path, why);
        return Raster();
    }
    cacheLock.lock();
    // The mask is claimed after the level is known to exist. Claimed earlier, it would stay
    // pending after the return above, because FailRead settles the data entry alone.
    mask = k_stampLoadPending;
    cacheLock.unlock();
    Queue([this, entry, timepoint, path, offset, stillWanted] {
        LoadBlockWithMask(entry, timepoint, path, offset, stillWanted);
    });
    return Raster();
}

void ProjectImplLevelSource::RequestMaskBlock(int timepoint, int path, uint64_t maskOffset, bool load,
                                              std::function<bool()> stillWanted)
{
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!load || IsStopping() || !m_maskCache.Contains(timepoint, path))
        return;
    const uint64_t entry = m_maskCache.GetFlatIndex(timepoint, path);
    // A mask that could not be read is cached as an empty raster with an ordinary stamp, so it
    // does not count as missing and is not requested over and over.
    if (entry >= m_maskCache.useStamps.size() || m_maskCache.useStamps[entry] != k_stampNotCached)
        return;
    m_maskCache.useStamps[entry] = k_stampLoadPending;
    cacheLock.unlock();
    const uint64_t offset = maskOffset & ~uint64_t(1);
    Queue([this, entry, timepoint, path, offset, stillWanted] { LoadMask(entry, timepoint, path, offset, stillWanted); });
}

Raster ProjectImplLevelSource::ReadMask(int path, uint64_t offset, std::string& why)
{
    const ReserveFunction reserve = [this](uint64_t bytes) { return ReserveForRead(bytes); };
    MemoryReservation reservation;
    // Without a record the mask is all zero and the file is not touched, but its memory is still
    // taken from the budget.
    if (offset == 0)
    {
        reservation = reserve(MaskBlockBytesFor(m_blockSize));
        return MakeMaskRaster(nullptr, m_blockSize, reservation, why);
    }
    BlockRecord record;
    if (!m_maskFile.ReadRecord(offset, path, MaskBlockBytesFor(m_blockSize), reserve, &reservation, record, why))
    {
        // A header that did not read, or a size other than a mask block's.
        if (static_cast<uint64_t>(record.header.byteSize) != MaskBlockBytesFor(m_blockSize))
            Print(PRINT_INFO, "%s block size greater than expected", GetSourceKind());
        return Raster();
    }
    return MakeMaskRaster(&record, m_blockSize, reservation, why);
}

void ProjectImplLevelSource::StoreMask(uint64_t entry, int timepoint, int path, const Raster& raster, int64_t stamp,
                                       const std::string& why)
{
    // Logged before the mask is stored: whoever finds the failure in the
    // cache finds its message too.
    if (!raster.Valid())
        Print(PRINT_ERROR, "The mask of block (%d, %d) in %s could not be read: %s; the block is shown without it.",
              timepoint, path, GetPathToOvkFile().c_str(), why.c_str());
    // Declared outside the locked scope so that the replaced raster is released after the mutex is
    // free. The budget holds its own lock while it calls EvictInto, which takes m_cacheMutex;
    // giving memory back with that mutex held could deadlock.
    Raster previous;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        // Masks dropped while the read ran belong to an older file.
        if (entry >= m_maskCache.useStamps.size() || m_maskCache.useStamps[entry] != k_stampLoadPending)
            return;
        m_maskCache.useStamps[entry] = stamp;
        previous = m_maskCache.rasters[entry];
        m_maskCache.rasters[entry] = raster;
    }
}

void ProjectImplLevelSource::LoadMask(uint64_t entry, int timepoint, int path, uint64_t offset,
                                      const std::function<bool()>& stillWanted)
{
    if (IsStopping())
        return;
    if (stillWanted && !stillWanted())
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        // Frees the claimed entry, so that the mask can be requested again when it is wanted.
        m_maskCache.CancelPending(entry);
        return;
    }
    std::string why;
    const Raster mask = ReadMask(path, offset, why);
    // Asked again after the read: one that gave up because the project is closing must not be
    // logged and cached as an unreadable mask.
    if (IsStopping())
        return;
    int64_t stamp = 0;
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        // The counter is read under the lock but not advanced, so the mask shares its number with
        // whatever is stamped next.
        stamp = m_useCounter;
    }
    StoreMask(entry, timepoint, path, mask, stamp, why);
}

void ProjectImplLevelSource::LoadBlockWithMask(uint64_t entry, int timepoint, int path, uint64_t offset,
                                               const std::function<bool()>& stillWanted)
{
    // The last argument makes a cancelled task free the mask entry along with the data entry, as
    // both were claimed for it.
    if (!BeginRead(entry, stillWanted, true))
        return;
    const auto start = std::chrono::steady_clock::now();
    Raster raster;
    std::string why;
    int64_t stamp = k_stampNotCached;
    if (ReadNode(timepoint, path, nullptr, raster, why))
    {
        // Kept for the mask below, so that a block and the mask read with it carry the same stamp.
        stamp = StoreRead(entry, raster);
        OnLoaderRead(path, start);
    }
    else if (!IsStopping())
        FailRead(entry, timepoint, path, why);
    if (IsStopping())
        return;
    std::string maskWhy;
    // Read even when the data block failed: the mask entry is pending as well, and this task has
    // to settle it.
    const Raster mask = ReadMask(path, offset, maskWhy);
    if (IsStopping())
        return;
    // No data stamp came back, because the block failed or its entry is gone, so the mask takes
    // the counter's present value.
    if (!IsCachedStamp(stamp))
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        stamp = m_useCounter;
    }
    StoreMask(entry, timepoint, path, mask, stamp, maskWhy);
}

Raster ProjectImplLevelSource::GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                                       bool keepInCache)
{
    const int timepoint = 0;
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    const bool inside = m_maskCache.Contains(timepoint, path) &&
                        m_maskCache.GetFlatIndex(timepoint, path) < m_maskCache.useStamps.size();
    OVASSERT(inside, "Out of index.");
    if (!inside)
        return Raster();
    const uint64_t entry = m_maskCache.GetFlatIndex(timepoint, path);
    int64_t& stamp = m_maskCache.useStamps[entry];
    // A valid raster is required besides the stamp: a mask cached as empty after a failed
    // background read is tried again here.
    if (IsCachedStamp(stamp) && m_maskCache.rasters[entry].Valid())
        return m_maskCache.rasters[entry];
    // Remembers whether a queued read already owned the entry; that decides below whether the
    // claim may be undone.
    const int64_t before = stamp;
    stamp = k_stampLoadPending;
    cacheLock.unlock();

    std::string why;
    const Raster raster = m_maskFile.ReadBlockNow(path, maskOffset, m_blockSize, reservation, why);
    // Offsets 0 and 1 stand for masks without a record to read, so a failure there is unexpected
    // unless the project has no block size yet.
    OVASSERT(raster.Valid() || maskOffset >= 2 || GetBlockSize() == glm::ivec3(), "Got invalid raster block");

    Raster previous;
    cacheLock.lock();
    int64_t& current = m_maskCache.useStamps[entry];
    if (!raster.Valid())
    {
        // Not read: the entry is free for the next request.
        if (current == k_stampLoadPending && before != k_stampLoadPending)
            current = k_stampNotCached;
        cacheLock.unlock();
        Print(PRINT_ERROR, "The mask of block (0, %d) in %s could not be read: %s.", path,
              GetPathToOvkFile().c_str(), why.c_str());
        return Raster();
    }
    if (keepInCache)
    {
        // The old raster moves into previous, which is destroyed after the unlock below, for the
        // reason given in StoreMask.
        previous = m_maskCache.rasters[entry];
        m_maskCache.rasters[entry] = raster;
        current = m_useCounter++;
        m_heap.Push(entry);
    }
    else if (current == k_stampLoadPending && before != k_stampLoadPending)
    {
        // The caller keeps the raster for itself, so the claim is withdrawn. An entry that was
        // pending before is left to the queued read that owns it.
        current = k_stampNotCached;
    }
    cacheLock.unlock();
    return raster;
}

std::vector<uint16_t> ProjectImplLevelSource::GetAllMaskIDs(const std::string& suffix)
{
    bool changed = false;
    const fs::path path = m_maskFile.SelectForSuffix(m_projectFolder, m_projectName, suffix, changed);
    // Cached masks belong to the file that was current before.
    if (changed)
        DeleteAllMaskBlocks();
    return ReadRootMaskIDs(path, m_blockSize, [this](uint64_t bytes) { return ReserveForRead(bytes); });
}

void ProjectImplLevelSource::DeleteAllMaskBlocks()
{
    // Declared before the lock guard and therefore destroyed after it, so the rasters are released
    // once the mutex is free.
    std::vector<Raster> dropped;
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_maskCache.DropAll(dropped);
}

void ProjectImplLevelSource::DeleteMaskBlocks(const std::vector<int>& paths, int timepoint)
{
    std::vector<Raster> dropped;
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    for (int path : paths)
    {
        const bool inside = m_maskCache.Contains(timepoint, path);
        OVASSERT(inside, "Out of index.");
        // A path outside the tree is passed over, and the remaining ones are still dropped.
        if (inside)
            m_maskCache.Drop(m_maskCache.GetFlatIndex(timepoint, path), dropped);
    }
}
} // namespace ProjectIO
