#pragma once

// A read-only view on the mask file (".ovk") of a project's current
// experiment: the labels painted or computed on the volume, kept as an octree
// of 16-bit blocks. The reader opens the file, reads its index, tells which
// blocks exist and reads a block by (frame, path) or the block that holds a
// point at a level. It keeps no block: every read goes to the file.

#include <cstdint>
#include <mutex>
#include <string>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/record.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace ProjectIO
{
// The mask file of a mask name beside the block file: "default" gives the
// block file with the extension ".ovk", any other name the block file's stem,
// "_", the name and ".ovk" in the same folder. Empty when the name would not
// give one safe file name (a separator, a control character...).
ORV_API boost::filesystem::path MaskFilePath(const boost::filesystem::path& blockFile, const std::string& maskName);

// One block found by point: its voxels (empty when there are none), its origin
// in full-resolution voxels, its frame and path.
struct ORV_API MaskBlock
{
    Raster raster;
    glm::vec3 offset{0.0f, 0.0f, 0.0f};
    int32_t timepoint = 0;
    int32_t path = 0;
};

class ORV_API MaskOctreeReader
{
public:
    MaskOctreeReader();
    virtual ~MaskOctreeReader();
    MaskOctreeReader(const MaskOctreeReader&) = delete;
    MaskOctreeReader& operator=(const MaskOctreeReader&) = delete;

    // Opens the mask file of the project's current experiment and reads its
    // index. The block size, frames and pyramid height given here describe
    // the file from now on (blockSize: the mask block size). A missing file
    // leaves the reader without blocks; a file without a complete index is
    // reported as broken.
    void Init(const Project& project, DataType dataType, Channels channels, const glm::ivec3& blockSize, int frames,
              int pyramidHeight);
    // Reads the index again from the end of the open file, after the file
    // was written to.
    void RefreshIndex();
    // The root entry was set when Init read the index.
    bool GetHasBlocks() const;
    // The entry is above 1; entries marked odd count as existing.
    bool DoesBlockExist(int frame, int path) const;
    // Reads the record of the entry (its lowest bit cleared); the block's
    // memory is split off reservation. An empty raster, with the reason
    // reported, when it cannot be read. Safe to call from several threads.
    virtual Raster GetBlock(int frame, int path, MemoryReservation reservation);
    // The block that holds point (full-resolution voxels) at level. An entry
    // marked odd hands the question to the parent block, up to the root:
    // level then tells where the block was found. No block (an empty
    // raster) where the entry is 0, or where even the root is marked odd.
    MaskBlock GetBlockByPoint(int frame, int& level, const glm::vec3& point);
    // Number within its level of the block that holds point.
    int GetLevelIndexByPoint(int frame, int level, const glm::vec3& point);
    // Origin in full-resolution voxels of the block numbered within its level.
    glm::vec3 GetBlockOffset(int frame, int level, int number);

private:
    // The index table at the end of the open file; false, reported as a
    // broken file, when the file does not end with a complete one.
    bool ReadIndex(int frames, int pyramidHeight);
    uint64_t EntryOf(int frame, int path) const;
    // Full-resolution voxels that one block of level covers per axis.
    glm::vec3 Extent(int level) const;

    Project m_project;
    // The project's block size, tree K and pyramid height, taken at Init.
    glm::ivec3 m_projectBlockSize{0, 0, 0};
    int m_treeK = 8;
    int m_pyramidHeight = 0;
    FirstHeader m_firstHeader;
    MainHeader m_mainHeader;
    Index m_index;
    QX::FileHandle m_file;
    std::mutex m_stateMutex;
    std::mutex m_fileMutex;
    bool m_hasBlocks = false;
};
} // namespace ProjectIO
