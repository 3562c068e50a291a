// Mask blocks of the standard back end: 16-bit mask ids per voxel, read from
// the current experiment's mask file (".ovk") and cached in the mask index
// next to the volume blocks of the same entry numbers. The caller (the octree
// driver) knows where each mask record lies and passes its offset.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "misc/systeminfo.h"
#include "projectfileio/project/maskoctreereader.h"
#include "projectfileio/project/projectimplstandard.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxtimer.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
glm::ivec3 ProjectImplStandard::GetMaskBlockSize() const
{
    return MaskBlockSizeFor(m_mainHeader.blockSize);
}

uint64_t ProjectImplStandard::MaskBlockBytes() const
{
    return MaskBlockBytesFor(m_mainHeader.blockSize);
}

void ProjectImplStandard::SetPathToOvkFile(const std::string& maskName)
{
    m_maskFile.SetPath(MaskFilePath(m_orvFilePath, maskName));
}

bool ProjectImplStandard::ReadMaskRecord(uint64_t offset, int path, BlockRecord& record,
                                         MemoryReservation* reservation, std::string& why)
{
    const bool read = m_maskFile.ReadRecord(
        offset, path, MaskBlockBytes(), [this](uint64_t bytes) { return ReserveForLoad(bytes); }, reservation, record,
        why);
    if (!read && (m_closing || m_terminated))
        why = "the project was closed";
    return read;
}

// --- Reading with the volume blocks -------------------------------------------------

Raster ProjectImplStandard::GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                                             std::function<bool()> stillWanted)
{
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!GivesBlock(timepoint, path))
        return Raster();
    const uint64_t entry = m_index.GetFlatIndex(timepoint, path);
    if (entry >= m_maskIndex.useStamps.size() || entry >= m_index.useStamps.size())
    {
        // No mask index (a project being written): the volume alone.
        cacheLock.unlock();
        return GetBlock(timepoint, path, load, std::move(stillWanted));
    }
    int64_t& b = m_index.useStamps[entry];
    int64_t& m = m_maskIndex.useStamps[entry];
    // 1 marks a block known to be empty: no record either.
    const uint64_t o = maskOffset & ~uint64_t(1);
    switch (PlanMaskedRead(b, m, o))
    {
    case MaskedRead::Cached:
        return m_index.rasters[entry];
    case MaskedRead::BlockOnly:
    {
        cacheLock.unlock();
        Raster volume = GetBlock(timepoint, path, load, std::move(stillWanted));
        // A load of both may have finished the block since the plan was made
        // while its mask is still being decoded: the block comes back with
        // its mask, at the next request.
        cacheLock.lock();
        const bool maskOnTheWay =
            entry < m_maskIndex.useStamps.size() && m_maskIndex.useStamps[entry] == k_stampLoadPending;
        cacheLock.unlock();
        return volume.Valid() && maskOnTheWay ? Raster() : volume;
    }
    case MaskedRead::MaskOnly:
        cacheLock.unlock();
        RequestMaskBlock(timepoint, path, o, load, std::move(stillWanted));
        return Raster();
    case MaskedRead::Both:
        break;
    }
    if (!load || b != k_stampNotCached || m_terminated || m_closing)
        return Raster();
    const uint64_t blockOffset = m_index.GetOffset(timepoint, path);
    if (blockOffset == 0)
    {
        // Never written: no read can help until the block is written.
        b = k_stampLoadFailed;
        return Raster();
    }
    b = k_stampLoadPending;
    m = k_stampLoadPending;
    cacheLock.unlock();
    m_writerQueue.AddTask(new std::function<void()>([this, entry, timepoint, path, blockOffset, o, stillWanted] {
        LoadBlockWithMask(entry, timepoint, path, blockOffset, o, stillWanted);
    }));
    return Raster();
}

void ProjectImplStandard::RequestMaskBlock(int timepoint, int path, uint64_t maskOffset, bool load,
                                           std::function<bool()> stillWanted)
{
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!load || m_terminated || m_closing || !m_maskIndex.Contains(timepoint, path))
        return;
    const uint64_t entry = m_maskIndex.GetFlatIndex(timepoint, path);
    if (entry >= m_maskIndex.useStamps.size() || m_maskIndex.useStamps[entry] != k_stampNotCached)
        return;
    m_maskIndex.useStamps[entry] = k_stampLoadPending;
    cacheLock.unlock();
    const uint64_t offset = maskOffset & ~uint64_t(1);
    m_writerQueue.AddTask(new std::function<void()>([this, entry, timepoint, path, offset, stillWanted] {
        LoadMaskBlock(entry, timepoint, path, offset, stillWanted);
    }));
}

void ProjectImplStandard::CancelMaskLoad(uint64_t entry)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_maskIndex.CancelPending(entry);
}

void ProjectImplStandard::FinishMaskLoad(uint64_t entry, int timepoint, int path, const Raster& raster,
                                         const std::string& why)
{
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        // Masks dropped while this load ran have changed: keep nothing.
        if (entry >= m_maskIndex.useStamps.size() || m_maskIndex.useStamps[entry] != k_stampLoadPending)
            return;
        if (raster.Valid())
        {
            // The volume block's stamp when it came with this load.
            const int64_t block = entry < m_index.useStamps.size() ? m_index.useStamps[entry] : k_stampNotCached;
            m_maskIndex.useStamps[entry] = IsCachedStamp(block) ? block : m_useCounter;
            m_maskIndex.rasters[entry] = raster;
            return;
        }
        m_maskIndex.useStamps[entry] = k_stampLoadFailed;
    }
    Print(PRINT_ERROR, "The mask of block (%d, %d) in %s could not be read: %s; it is not shown.", timepoint, path,
          GetPathToOvkFile().c_str(), why.c_str());
}

void ProjectImplStandard::LoadMaskBlock(uint64_t entry, int timepoint, int path, uint64_t offset,
                                        const std::function<bool()>& stillWanted)
{
    if (m_closing)
        return;
    if (stillWanted && !stillWanted())
    {
        CancelMaskLoad(entry);
        return;
    }
    std::string why;
    MemoryReservation reservation;
    Raster raster;
    if (offset != 0)
    {
        BlockRecord record;
        if (ReadMaskRecord(offset, path, record, &reservation, why))
            raster = MakeMaskRaster(&record, m_mainHeader.blockSize, reservation, why);
    }
    else
    {
        reservation = ReserveForLoad(MaskBlockBytes());
        if (reservation.GetSize() != 0 || MaskBlockBytes() == 0)
            raster = MakeMaskRaster(nullptr, m_mainHeader.blockSize, reservation, why);
        else
            why = "the project was closed";
    }
    if (m_closing || m_terminated)
        return;
    FinishMaskLoad(entry, timepoint, path, raster, why);
}

void ProjectImplStandard::LoadBlockWithMask(uint64_t entry, int timepoint, int path, uint64_t blockOffset,
                                            uint64_t maskOffset, const std::function<bool()>& stillWanted)
{
    BlockRecord record;
    MemoryReservation reservation;
    if (!StartBlockLoad(entry, timepoint, path, blockOffset, stillWanted, true, record, reservation))
        return;

    struct Loaded
    {
        BlockRecord block;
        MemoryReservation blockReservation;
        BlockRecord mask;
        MemoryReservation maskReservation;
        bool maskRead = false;
        std::string maskWhy;
    };
    auto loaded = std::make_shared<Loaded>();
    loaded->block = std::move(record);
    loaded->blockReservation = reservation;
    loaded->maskRead = ReadMaskRecord(maskOffset, path, loaded->mask, &loaded->maskReservation, loaded->maskWhy);
    if (m_closing || m_terminated)
        return;
    m_compressionPool.AddTask(
        new TaskManager::Task([this, entry, timepoint, path, loaded](std::function<void()>&) {
            DecompressBlock(entry, timepoint, path, loaded->block, loaded->blockReservation);
            if (m_closing)
                return;
            Raster mask;
            if (loaded->maskRead)
                mask = MakeMaskRaster(&loaded->mask, m_mainHeader.blockSize, loaded->maskReservation, loaded->maskWhy);
            loaded->mask = BlockRecord();
            FinishMaskLoad(entry, timepoint, path, mask, loaded->maskWhy);
        }));
}

Raster ProjectImplStandard::GetMaskBlockRaster(int timepoint, int path)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    return m_maskIndex.GetCached(timepoint, path);
}

Raster ProjectImplStandard::GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                                    bool keepInCache)
{
    LogSynchronousRead("GetMaskBlockSynchronous");
    const int timepoint = 0;
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    if (!GivesBlocks())
        return Raster();
    const bool inside = m_maskIndex.Contains(timepoint, path) &&
                        m_maskIndex.GetFlatIndex(timepoint, path) < m_maskIndex.useStamps.size();
    OVASSERT(inside, "Out of index.");
    if (!inside)
        return Raster();
    const uint64_t entry = m_maskIndex.GetFlatIndex(timepoint, path);
    int64_t& stamp = m_maskIndex.useStamps[entry];
    if (IsCachedStamp(stamp))
    {
        stamp = m_useCounter++;
        return m_maskIndex.rasters[entry];
    }
    const int64_t before = stamp;
    stamp = k_stampLoadPending;
    // The disk is read without the cache lock, so that the renderer never
    // waits for it.
    cacheLock.unlock();

    std::string why;
    const Raster raster = m_maskFile.ReadBlockNow(path, maskOffset, m_mainHeader.blockSize, reservation, why);

    cacheLock.lock();
    int64_t& current = m_maskIndex.useStamps[entry];
    if (!raster.Valid())
    {
        if (current == k_stampLoadPending && before != k_stampLoadPending)
            current = before == k_stampLoadFailed ? k_stampLoadFailed : k_stampNotCached;
        cacheLock.unlock();
        Print(PRINT_ERROR, "The mask of block (0, %d) in %s could not be read: %s.", path,
              GetPathToOvkFile().c_str(), why.c_str());
        return Raster();
    }
    if (keepInCache)
    {
        if (!IsCachedStamp(current))
            m_maskIndex.rasters[entry] = raster;
        current = m_useCounter++;
        m_heap.Push(entry);
        return m_maskIndex.rasters[entry];
    }
    if (current == k_stampLoadPending && before != k_stampLoadPending)
        current = k_stampNotCached;
    return raster;
}

// --- Mask ids and dropping masks -----------------------------------------------------

std::vector<uint16_t> ProjectImplStandard::GetAllMaskIDs(const std::string& suffix)
{
    bool changed = false;
    const fs::path path = m_maskFile.SelectForSuffix(m_orvFilePath.parent_path(), m_orvFilePath.stem().string(), suffix,
                                                     changed);
    // Cached masks belong to the file that was current before.
    if (changed)
        DeleteAllMaskBlocks();
    return ReadRootMaskIDs(path, m_mainHeader.blockSize, [this](uint64_t bytes) { return ReserveForLoad(bytes); });
}

void ProjectImplStandard::DeleteAllMaskBlocks()
{
    // Released after the lock: releasing memory takes the budget's lock.
    std::vector<Raster> dropped;
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    m_maskIndex.DropAll(dropped);
    // The mask cache follows the block index, which a live acquisition grows.
    const size_t size = static_cast<size_t>(std::max(m_index.size, 0));
    m_maskIndex.rasters.resize(size);
    m_maskIndex.useStamps.resize(size, k_stampNotCached);
}

void ProjectImplStandard::DeleteMaskBlocks(const std::vector<int>& paths, int timepoint)
{
    std::vector<Raster> dropped;
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    for (int path : paths)
    {
        const bool inside = m_maskIndex.Contains(timepoint, path) &&
                            m_maskIndex.GetFlatIndex(timepoint, path) < m_maskIndex.useStamps.size();
        OVASSERT(inside, "Out of index.");
        if (inside)
            m_maskIndex.Drop(m_maskIndex.GetFlatIndex(timepoint, path), dropped);
    }
}
} // namespace ProjectIO
