#pragma once

// Reading a project's mask file (".ovk") as the back ends do: the mask block
// of a project, the records of the current mask file and the ids of a mask
// file's root block.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace ProjectIO
{
// The mask block of a project's block size: each side raised to a multiple
// of 4 (so R16 rows need no padding), and its bytes.
ORV_API glm::ivec3 MaskBlockSizeFor(const glm::ivec3& blockSize);
ORV_API uint64_t MaskBlockBytesFor(const glm::ivec3& blockSize);

// Room in a budget for a read; an empty grant when there is none.
using ReserveFunction = std::function<MemoryReservation(uint64_t bytes)>;

// A back end's current mask file: its path and a handle opened on the first
// read; copies of the handle share one file position, so every use holds
// the lock.
class ORV_API MaskFile
{
public:
    // Keeps the open handle (CloseFile releases it).
    void SetPath(const boost::filesystem::path& path);
    // The file whose mask ids are asked for, made the current one: for a
    // suffix "_" + an experiment's name folder/(stem + suffix + ".ovk"), its
    // handle new; for an empty suffix the current file when its stem is
    // stem, else folder/(stem + ".ovk"). changed tells whether the current
    // file is another one now. Empty, reported and nothing changed, for a
    // suffix that names no experiment (its text would become a path).
    boost::filesystem::path SelectForSuffix(const boost::filesystem::path& folder, const std::string& stem,
                                            const std::string& suffix, bool& changed);
    boost::filesystem::path GetPath() const;
    void CloseFile();

    // Reads the mask record of path at offset. The header is read first; a
    // record whose size is not expectedBytes is refused before anything is
    // reserved. An empty *reservation is then filled by reserve with twice
    // the record's size (without the lock, since making room may take other
    // locks). False, with why, when the record cannot be read, belongs to
    // another path or no room is granted.
    bool ReadRecord(uint64_t offset, int path, uint64_t expectedBytes, const ReserveFunction& reserve,
                    MemoryReservation* reservation, BlockRecord& record, std::string& why);

    // The mask block of (0, path) for a blocking read: all zero for offset
    // 0 or 1, else the record at offset (bit 0 cleared), which must be of
    // time point 0; its memory split off reservation (none when empty).
    // Empty, with why, when it cannot be read.
    Raster ReadBlockNow(int path, uint64_t offset, const glm::ivec3& blockSize, MemoryReservation& reservation,
                        std::string& why);

private:
    bool OpenLocked();

    mutable std::mutex m_mutex;
    boost::filesystem::path m_path;
    QX::FileHandle m_file;
};

// The mask block a record holds (all zero without a record) of maskSize,
// with its share of reservation (none when the reservation is empty). Empty,
// with why, when the record is not one mask block.
ORV_API Raster MakeMaskRaster(const BlockRecord* record, const glm::ivec3& maskSize, MemoryReservation& reservation,
                              std::string& why);

// The ids in the root block of the mask file at path (the entry of path 0 in
// the table that ends it), ascending, without 0. Empty when the file is
// missing or has no root block; a root that cannot be read is reported.
ORV_API std::vector<uint16_t> ReadRootMaskIDs(const boost::filesystem::path& path, const glm::ivec3& maskSize,
                                              const ReserveFunction& reserve);
} // namespace ProjectIO
