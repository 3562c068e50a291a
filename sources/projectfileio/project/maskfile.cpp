/*
 * Finds, reads and converts the mask blocks that lie beside a project's image blocks. MaskFile
 * keeps one path and one lazily opened handle, both guarded by m_mutex, and ReadRecord takes that
 * lock only around file access. A read passes from offset to checked record to R16 raster, with
 * MakeMaskRaster as the common last step. ReadRootMaskIDs works apart from that state, on a handle
 * of its own, and lists the ids found in the root block. Failures come back as empty results, in
 * most steps with a reason in why.
 */
#include "projectfileio/project/maskfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/project/index.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/safepath.h"

namespace fs = boost::filesystem;

namespace ProjectIO
{
// Rounds each axis up to a multiple of 4: 65 becomes 68 and 64 stays 64. Rounding twice changes
// nothing, so a size that is already padded may be passed in again. Negative axes count as 0.
glm::ivec3 MaskBlockSizeFor(const glm::ivec3& blockSize)
{
    const glm::ivec3 b = glm::max(blockSize, glm::ivec3(0));
    return (b + 3) / 4 * 4;
}

uint64_t MaskBlockBytesFor(const glm::ivec3& blockSize)
{
    const glm::ivec3 size = MaskBlockSizeFor(blockSize);
    // Two bytes per voxel of the padded size: a 30 x 30 x 30 block is stored as 32 x 32 x 32 and
    // takes 65536 bytes. Each axis is widened first, so the product is not formed in int.
    return 2 * static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
}

// A handle that is already open stays in use, so switching files this way also needs CloseFile.
void MaskFile::SetPath(const fs::path& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
}

// Stem "scan" with suffix "_a" selects scan_a.ovk, and without a suffix scan.ovk. A refused suffix
// returns an empty path and leaves the current path and handle as they were.
fs::path MaskFile::SelectForSuffix(const fs::path& folder, const std::string& stem, const std::string& suffix,
                                   bool& changed)
{
    changed = false;
    fs::path path;
    if (!suffix.empty())
    {
        const std::string name = stem + suffix + ".ovk";
        if (suffix[0] != '_' || !DBAccessor::IsValidExperimentName(suffix.substr(1)) ||
            !QX::SafePath::IsSafeFileName(name))
        {
            Print(PRINT_ERROR, "No mask file for the suffix \"%s\": it does not name an experiment, so \"%s\" is not a "
                               "safe file name.",
                  suffix.c_str(), name.c_str());
            return fs::path();
        }
        path = folder / name;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (path.empty())
    {
        // Without a suffix, a current path of the same stem is kept even if it lies in another
        // folder. After "_a" the stem is "scan_a", so the choice goes back to scan.ovk.
        if (!m_path.empty() && m_path.stem().string() == stem)
            return m_path;
        path = folder / (stem + ".ovk");
    }
    // Dropping the handle makes the next read open the newly chosen path. This happens even when
    // changed turns out false.
    m_file = QX::FileHandle();
    changed = path != m_path;
    m_path = path;
    return path;
}

fs::path MaskFile::GetPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

// The path is kept, so the next read opens the file again.
void MaskFile::CloseFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = QX::FileHandle();
}

// The caller holds m_mutex. A failed opening is not remembered, so each later call tries again.
bool MaskFile::OpenLocked()
{
    if (m_file.Valid())
        return true;
    if (m_path.empty())
        return false;
    m_file = QX::FileSystem::OpenFile(m_path, QX::IFile::FILE_READ_UPDATE, QX::Location::WorkingDir);
    return m_file.Valid();
}

// Works in two locked steps, header and then body, with the checks and the memory request between
// them outside the lock. Other threads can use the file while this one waits for memory. On
// failure, a reservation already granted stays with the caller.
bool MaskFile::ReadRecord(uint64_t offset, int path, uint64_t expectedBytes, const ReserveFunction& reserve,
                          MemoryReservation* reservation, BlockRecord& record, std::string& why)
{
    bool opened = false;
    bool read = false;
    fs::path file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        file = m_path;
        opened = OpenLocked();
        if (opened)
        {
            // The handle is shared, so its position is put back after each step.
            const size_t saved = m_file.Tell();
            m_file.Seek(static_cast<size_t>(offset));
            read = record.ReadHeader(m_file);
            m_file.Seek(saved);
        }
    }
    if (!opened)
    {
        why = "the mask file " + file.string() + " cannot be opened";
        return false;
    }
    OVASSERT(read, "Failed to read mask block header %d at %lld", record.header.pyramidPath,
             static_cast<long long>(offset));
    if (!read)
    {
        why = "no mask record at offset " + std::to_string(offset);
        return false;
    }
    // A size the record cannot have: nothing is reserved or read for it.
    if (static_cast<uint64_t>(record.header.byteSize) != expectedBytes)
    {
        why = "the mask record at offset " + std::to_string(offset) + " holds " +
              std::to_string(record.header.byteSize) + " bytes, a mask block " + std::to_string(expectedBytes);
        return false;
    }
    // Asks for twice the payload because the record and the raster copied from it exist side by
    // side for a while. A reservation that already has a size is used as it is.
    if (reservation && reservation->GetSize() == 0 && reserve)
    {
        *reservation = reserve(2 * static_cast<uint64_t>(record.header.byteSize));
        if (reservation->GetSize() == 0)
        {
            why = "no memory was granted for it";
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Opened again if CloseFile dropped the handle between the two steps.
        read = OpenLocked();
        if (read)
        {
            const size_t saved = m_file.Tell();
            // The body starts 20 bytes after the record's start; the header read in the first step
            // is still in record.
            m_file.Seek(static_cast<size_t>(offset + 20));
            read = record.ReadBody(m_file);
            m_file.Seek(saved);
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

// Passes no reserve function, so ReadRecord asks for no memory; the caller's reservation goes to
// the finished raster.
Raster MaskFile::ReadBlockNow(int path, uint64_t offset, const glm::ivec3& blockSize, MemoryReservation& reservation,
                              std::string& why)
{
    // Both 0 and 1 mean that there is no record, and the block gets an empty mask instead of an
    // error.
    if (offset < 2)
        return MakeMaskRaster(nullptr, blockSize, reservation, why);
    // The lowest bit is not part of the position: 4097 is read at 4096.
    offset &= ~uint64_t(1);
    BlockRecord record;
    if (!ReadRecord(offset, path, MaskBlockBytesFor(blockSize), ReserveFunction(), nullptr, record, why))
        return Raster();
    OVASSERT(record.header.timepoint == 0, "Time point %d is not valid", record.header.timepoint);
    if (record.header.timepoint != 0)
    {
        why = "the mask record at offset " + std::to_string(offset) + " is of time point " +
              std::to_string(record.header.timepoint);
        return Raster();
    }
    return MakeMaskRaster(&record, blockSize, reservation, why);
}

// A null record asks for an empty mask of the right size. The function expects why to be empty on
// entry, because text already in it is kept as the reason for a failure.
Raster MakeMaskRaster(const BlockRecord* record, const glm::ivec3& maskSize, MemoryReservation& reservation,
                      std::string& why)
{
    const glm::ivec3 size = MaskBlockSizeFor(maskSize);
    const uint64_t bytes = MaskBlockBytesFor(maskSize);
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
        // The non-throwing form turns a lack of memory into a reason in why instead of an
        // exception.
        unsigned char* buffer = new (std::nothrow) unsigned char[bytes];
        if (buffer)
        {
            std::memcpy(buffer, record->GetPayload(), bytes);
            // The raster owns its copy, so the caller may release the record at once. The array
            // deleter matches new[].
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
        // Reached without a reason when, for example, a record comes with a block size of zero: no
        // branch above builds a raster then.
        if (why.empty())
            why = "it does not make a valid mask block";
        return Raster();
    }
    if (reservation.GetSize() != 0)
        raster.AssignMemoryReservation(reservation);
    return raster;
}

// The result is empty for a missing file, a failed read and a root block of zeros alike; callers
// cannot tell these apart.
std::vector<uint16_t> ReadRootMaskIDs(const fs::path& path, const glm::ivec3& maskSize,
                                      const ReserveFunction& reserve)
{
    boost::system::error_code error;
    // The error_code overload reports a failed check as "does not exist" instead of throwing.
    if (path.empty() || !fs::exists(path, error))
        return {};
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    // The root entry of the table that ends the file (mask files are never
    // scrambled).
    Index index;
    std::string why;
    if (!file.Valid() || !ReadTrailingIndexTable(file, index, why))
        return {};
    // Entry 0 is path 0 of time point 0, whatever the stride of the table.
    const uint64_t r = index.offsets.empty() ? 0 : index.offsets[0];
    if (r <= 1)
        return {};

    // The root block, read from the file: a cached one may be older.
    BlockRecord record;
    file.Seek(static_cast<size_t>(r & ~uint64_t(1)));
    if (!record.ReadHeader(file))
        return {};
    if (static_cast<uint64_t>(record.header.byteSize) != MaskBlockBytesFor(maskSize))
    {
        Print(PRINT_ERROR, "The root block of the mask file %s holds %d bytes, a mask block %llu.", path.c_str(),
              record.header.byteSize, static_cast<unsigned long long>(MaskBlockBytesFor(maskSize)));
        return {};
    }
    // Unlike in ReadRecord, an empty grant does not stop the read here.
    MemoryReservation reservation = reserve ? reserve(2 * static_cast<uint64_t>(record.header.byteSize))
                                            : MemoryReservation();
    if (!record.ReadBody(file) || record.header.pyramidPath != 0)
    {
        Print(PRINT_ERROR, "The root block of the mask file %s cannot be read.", path.c_str());
        return {};
    }
    file = QX::FileHandle();
    const Raster root = MakeMaskRaster(&record, maskSize, reservation, why);
    // The raster has its own copy by now, so the record's payload is freed before the scan.
    record = BlockRecord();
    if (!root.Valid())
    {
        Print(PRINT_ERROR, "The root block of the mask file %s is not a mask block: %s.", path.c_str(), why.c_str());
        return {};
    }

    // One flag for each value a 16-bit id can take, so an id indexes it directly and needs no
    // range check.
    std::vector<bool> seen(65536, false);
    std::vector<uint16_t> ids;
    // This is the padded size, so ids that occur only in the padding voxels are listed too.
    const glm::ivec3 extent = root.GetSize();
    for (int z = 0; z < extent.z; ++z)
        for (int y = 0; y < extent.y; ++y)
        {
            const unsigned char* line = root.GetScanLinePtr(y, z);
            for (int x = 0; x < extent.x; ++x)
            {
                uint16_t id = 0;
                // Copying the two bytes avoids any demand on the alignment of the line.
                std::memcpy(&id, line + 2 * x, sizeof(id));
                if (id != 0 && !seen[id])
                {
                    seen[id] = true;
                    ids.push_back(id);
                }
            }
        }
    // The ids were collected in scan order: voxels 7, 3, 7, 0 give 7, 3 and come back as 3, 7.
    std::sort(ids.begin(), ids.end());
    return ids;
}
} // namespace ProjectIO
