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
    const glm::ivec3 b = glm::max(m_mainHeader.blockSize, glm::ivec3(0));
    return (b + 3) / 4 * 4;
}

uint64_t ProjectImplStandard::MaskBlockBytes() const
{
    // Sides that are multiples of 4 leave no row padding in R16.
    const glm::ivec3 size = GetMaskBlockSize();
    return 2 * static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

void ProjectImplStandard::SetPathToOvkFile(const std::string& maskName)
{
    const fs::path path = MaskFilePath(m_orvFilePath, maskName);
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    m_ovkFilePath = path;
}

bool ProjectImplStandard::OpenMaskFileLocked()
{
    if (m_ovkFile.Valid())
        return true;
    if (m_ovkFilePath.empty())
        return false;
    m_ovkFile = QX::FileSystem::OpenFile(m_ovkFilePath, QX::IFile::FILE_READ_UPDATE, QX::Location::WorkingDir);
    return m_ovkFile.Valid();
}

bool ProjectImplStandard::ReadMaskRecord(uint64_t offset, int path, BlockRecord& record,
                                         MemoryReservation* reservation, std::string& why)
{
    bool opened = false;
    bool read = false;
    fs::path maskFile;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        maskFile = m_ovkFilePath;
        opened = OpenMaskFileLocked();
        if (opened)
        {
            const size_t saved = m_ovkFile.Tell();
            m_ovkFile.Seek(static_cast<size_t>(offset));
            read = record.ReadHeader(m_ovkFile);
            m_ovkFile.Seek(saved);
        }
    }
    if (!opened)
    {
        why = "the mask file " + maskFile.string() + " cannot be opened";
        return false;
    }
    OVASSERT(read, "Failed to read mask block header %d at %lld", record.header.pyramidPath,
             static_cast<long long>(offset));
    if (!read)
    {
        why = "no mask record at offset " + std::to_string(offset);
        return false;
    }
    // Memory is asked for without the file lock: making room takes the
    // cache lock.
    if (reservation && reservation->GetSize() == 0)
    {
        *reservation = ReserveForLoad(2 * static_cast<uint64_t>(record.header.byteSize));
        if (reservation->GetSize() == 0)
        {
            why = m_closing || m_terminated ? std::string("the project was closed")
                                            : std::string("the cache budget has no room for it");
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        read = OpenMaskFileLocked();
        if (read)
        {
            const size_t saved = m_ovkFile.Tell();
            m_ovkFile.Seek(static_cast<size_t>(offset + 20));
            read = record.ReadBody(m_ovkFile);
            m_ovkFile.Seek(saved);
        }
    }
    OVASSERT(read, "Failed to read mask block body %d at %lld", record.header.pyramidPath,
             static_cast<long long>(offset));
    if (!read)
    {
        why = "the mask record at offset " + std::to_string(offset) + " is incomplete";
        return false;
    }
    // Another block's mask is never shown in this one's place.
    OVASSERT(record.header.pyramidPath == path, "Block path %d is not valid", path);
    if (record.header.pyramidPath != path)
    {
        why = "the mask record at offset " + std::to_string(offset) + " belongs to path " +
              std::to_string(record.header.pyramidPath);
        return false;
    }
    return true;
}

Raster ProjectImplStandard::MakeMaskRaster(const BlockRecord* record, MemoryReservation& reservation,
                                           std::string& why)
{
    const glm::ivec3 size = GetMaskBlockSize();
    const uint64_t bytes = MaskBlockBytes();
    Raster raster;
    if (!record)
    {
        raster = Raster::ConstructEmpty(Raster::R16, size);
    }
    else if (static_cast<uint64_t>(record->header.byteSize) != bytes)
    {
        why = "the mask record holds " + std::to_string(record->header.byteSize) + " bytes, a mask block " +
              std::to_string(bytes);
    }
    else if (bytes != 0)
    {
        unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
        if (buffer)
        {
            std::memcpy(buffer, record->GetPayload(), bytes);
            raster = Raster::ConstructFromData(Raster::R16, size, std::shared_ptr<unsigned char>(
                                                                       buffer, std::default_delete<unsigned char[]>()));
        }
        else
        {
            why = "no memory for " + std::to_string(bytes) + " bytes";
        }
    }
    const glm::ivec3 maskBlockSize = size;
    OVASSERT(raster.Valid() || maskBlockSize == glm::ivec3(), "Got invalid mask raster block");
    if (!raster.Valid())
    {
        if (why.empty())
            why = "it does not make a valid mask block";
        return Raster();
    }
    if (reservation.GetSize() != 0)
        raster.AssignMemoryReservation(reservation);
    return raster;
}

// --- Reading with the volume blocks -------------------------------------------------

Raster ProjectImplStandard::GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                                             std::function<bool()> stillWanted)
{
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    const ProjectStatus status = GetStatus();
    OVASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
    if (status != PS_VALID && status != PS_CONVERTING)
        return Raster();
    const bool inside = m_index.Contains(timepoint, path);
    OVASSERT(inside, "Out of index.");
    if (!inside)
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
    const bool blockCached = IsCachedStamp(b);
    const bool maskCached = IsCachedStamp(m);
    if (blockCached && maskCached)
        return m_index.rasters[entry];
    // 1 marks a block known to be empty: no record either.
    const uint64_t o = maskOffset & ~uint64_t(1);
    if (maskCached)
    {
        cacheLock.unlock();
        return GetBlock(timepoint, path, load, std::move(stillWanted));
    }
    if (blockCached)
    {
        cacheLock.unlock();
        RequestMaskBlock(timepoint, path, o, load, std::move(stillWanted));
        return Raster();
    }
    if (o == 0 || m != k_stampNotCached)
    {
        // The mask comes with a later request, once the volume block is here.
        cacheLock.unlock();
        return GetBlock(timepoint, path, load, std::move(stillWanted));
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
    if (entry < m_maskIndex.useStamps.size() && m_maskIndex.useStamps[entry] == k_stampLoadPending)
        m_maskIndex.useStamps[entry] = k_stampNotCached;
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
            raster = MakeMaskRaster(&record, reservation, why);
    }
    else
    {
        reservation = ReserveForLoad(MaskBlockBytes());
        if (reservation.GetSize() != 0 || MaskBlockBytes() == 0)
            raster = MakeMaskRaster(nullptr, reservation, why);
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
    if (m_closing)
        return;
    if (stillWanted && !stillWanted())
    {
        std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
        if (entry < m_index.useStamps.size() && m_index.useStamps[entry] == k_stampLoadPending)
            m_index.useStamps[entry] = k_stampNotCached;
        if (entry < m_maskIndex.useStamps.size() && m_maskIndex.useStamps[entry] == k_stampLoadPending)
            m_maskIndex.useStamps[entry] = k_stampNotCached;
        return;
    }
    BlockRecord record;
    MemoryReservation reservation;
    std::string why;
    if (!ReadBlockRecord(blockOffset, timepoint, path, record, &reservation, why))
    {
        if (m_closing || m_terminated)
            return;
        LoadFailed(entry, timepoint, path, why, true);
        CancelMaskLoad(entry);
        return;
    }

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
                mask = MakeMaskRaster(&loaded->mask, loaded->maskReservation, loaded->maskWhy);
            loaded->mask = BlockRecord();
            FinishMaskLoad(entry, timepoint, path, mask, loaded->maskWhy);
        }));
}

Raster ProjectImplStandard::GetMaskBlockRaster(int timepoint, int path)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    if (!m_maskIndex.Contains(timepoint, path))
        return Raster();
    const uint64_t entry = m_maskIndex.GetFlatIndex(timepoint, path);
    if (entry >= m_maskIndex.useStamps.size() || !IsCachedStamp(m_maskIndex.useStamps[entry]))
        return Raster();
    return m_maskIndex.rasters[entry];
}

Raster ProjectImplStandard::GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                                    bool keepInCache)
{
    {
        std::lock_guard<std::mutex> logLock(m_logMutex);
        if (m_log.is_open())
            m_log << QX::GetTimeMilliseconds() << " GetMaskBlockSynchronous.\n Cache size: " << m_reserver.GetLimit()
                  << "Free ram: " << GetSystemMemoryStatus().availPhys << "\n"
                  << std::flush;
    }
    const int timepoint = 0;
    std::unique_lock<std::mutex> cacheLock(m_cacheMutex);
    const ProjectStatus status = GetStatus();
    OVASSERT(status == PS_VALID || status == PS_CONVERTING, "Project is not in correct state for getting block");
    if (status != PS_VALID && status != PS_CONVERTING)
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
    Raster raster;
    if (maskOffset < 2)
    {
        raster = MakeMaskRaster(nullptr, reservation, why);
    }
    else
    {
        BlockRecord record;
        if (ReadMaskRecord(maskOffset, path, record, nullptr, why))
        {
            OVASSERT(record.header.timepoint == 0, "Time point %d is not valid", record.header.timepoint);
            if (record.header.timepoint != 0)
                why = "the mask record at offset " + std::to_string(maskOffset) + " is of time point " +
                      std::to_string(record.header.timepoint);
            else
                raster = MakeMaskRaster(&record, reservation, why);
        }
    }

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
    const std::string stem = m_orvFilePath.stem().string();
    fs::path path;
    bool changed = false;
    {
        std::lock_guard<std::mutex> fileLock(m_fileMutex);
        const fs::path current = m_ovkFilePath;
        if (!suffix.empty())
        {
            const std::string name = stem + suffix + ".ovk";
            if (!QX::SafePath::IsSafeFileName(name))
            {
                Print(PRINT_ERROR, "No mask file for the suffix \"%s\": \"%s\" is not a safe file name.",
                      suffix.c_str(), name.c_str());
                return {};
            }
            path = (current.empty() ? m_orvFilePath.parent_path() : current.parent_path()) / name;
            m_ovkFile = QX::FileHandle();
        }
        else if (!current.empty() && current.stem().string() == stem)
        {
            path = current;
        }
        else
        {
            path = m_orvFilePath;
            path.replace_extension(".ovk");
            m_ovkFile = QX::FileHandle();
        }
        changed = path != current;
        m_ovkFilePath = path;
    }
    // Cached masks belong to the file that was current before.
    if (changed)
        DeleteAllMaskBlocks();

    boost::system::error_code error;
    if (!fs::exists(path, error))
        return {};
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    // The root entry of the table that ends the file (mask files are never
    // scrambled).
    Index index;
    std::string why;
    if (!file.Valid() || !ReadTrailingIndexTable(file, index, why))
        return {};
    const uint64_t r = index.offsets.empty() ? 0 : index.offsets[0];
    if (r <= 1)
        return {};

    // The root block, read from the file: a cached one may be older.
    BlockRecord record;
    file.Seek(static_cast<size_t>(r & ~uint64_t(1)));
    if (!record.ReadHeader(file))
        return {};
    MemoryReservation reservation = ReserveForLoad(2 * static_cast<uint64_t>(record.header.byteSize));
    if (!record.ReadBody(file) || record.header.pyramidPath != 0)
    {
        Print(PRINT_ERROR, "The root block of the mask file %s cannot be read.", path.c_str());
        return {};
    }
    file = QX::FileHandle();
    const Raster root = MakeMaskRaster(&record, reservation, why);
    record = BlockRecord();
    if (!root.Valid())
    {
        Print(PRINT_ERROR, "The root block of the mask file %s is not a mask block: %s.", path.c_str(), why.c_str());
        return {};
    }

    std::vector<bool> seen(65536, false);
    std::vector<uint16_t> ids;
    const glm::ivec3 extent = root.GetSize();
    for (int z = 0; z < extent.z; ++z)
        for (int y = 0; y < extent.y; ++y)
        {
            const unsigned char* line = root.GetScanLinePtr(y, z);
            for (int x = 0; x < extent.x; ++x)
            {
                uint16_t id = 0;
                std::memcpy(&id, line + 2 * x, sizeof(id));
                if (id != 0 && !seen[id])
                {
                    seen[id] = true;
                    ids.push_back(id);
                }
            }
        }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ProjectImplStandard::DeleteAllMaskBlocks()
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    const size_t size = static_cast<size_t>(std::max(m_index.size, 0));
    m_maskIndex.rasters.assign(size, Raster());
    m_maskIndex.useStamps.assign(size, k_stampNotCached);
}

void ProjectImplStandard::DeleteMaskBlocks(const std::vector<int>& paths, int timepoint)
{
    std::lock_guard<std::mutex> cacheLock(m_cacheMutex);
    for (int path : paths)
    {
        const int64_t i = static_cast<int64_t>(timepoint) * m_maskIndex.blocksPerFrame + path;
        const bool inside = i >= 0 && i < m_maskIndex.size && static_cast<uint64_t>(i) < m_maskIndex.useStamps.size();
        OVASSERT(inside, "Out of index.");
        if (!inside)
            continue;
        m_maskIndex.rasters[static_cast<size_t>(i)] = Raster();
        m_maskIndex.useStamps[static_cast<size_t>(i)] = k_stampNotCached;
    }
}
} // namespace ProjectIO
