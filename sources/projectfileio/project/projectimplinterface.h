#pragma once

// The voxel half of a project back end. Back ends live in a
// std::shared_ptr; whoever creates one calls SetPointer with that pointer at
// once, then InitMemoryReservation.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>
#include <leveldb/options.h>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"

namespace ProjectIO
{
class ORV_API ProjectImplInterface : public ProjectMeta
{
public:
    ProjectImplInterface();
    virtual ~ProjectImplInterface();

    virtual void InitMemoryReservation() = 0;
    virtual void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int pyramidHeight) = 0;
    virtual void Terminate() = 0;
    virtual void Wait() = 0;
    // True when the back end took the block for writing.
    virtual bool AddBlock(Raster block, int timepoint, int path, MemoryReservation reservation,
                          bool keepInCache) = 0;
    // The block when it is at hand; otherwise an empty raster (ask again later).
    virtual Raster GetBlock(int timepoint, int path, bool load);
    virtual Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted) = 0;
    virtual Raster GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                                    std::function<bool()> stillWanted);
    virtual Raster GetMaskBlockRaster(int timepoint, int path);
    virtual void RequestMaskBlock(int timepoint, int path, uint64_t maskOffset, bool load,
                                  std::function<bool()> stillWanted);
    virtual Raster GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                           bool keepInCache);
    virtual std::vector<uint16_t> GetAllMaskIDs(const std::string& experiment);
    // The mask file of an experiment beside the main data file: its stem,
    // "_" + experiment unless the experiment is exactly "default", ".ovk".
    virtual std::string GetOvkFilePathStr(const std::string& experiment);
    virtual void DeleteAllMaskBlocks();
    virtual void DeleteMaskBlocks(const std::vector<int>& paths, int timepoint);
    virtual Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation,
                                       bool keepInCache) = 0;
    virtual void FinalizeConversion() = 0;
    // Evicts one cached block; false when none is cached.
    virtual bool FreeBlock() = 0;
    virtual void UpdateCacheSize() = 0;
    virtual void SetCacheSize(uint64_t bytes) = 0;
    virtual ProjectStatus GetStatus() = 0;
    virtual MemoryReserver GetReserver() = 0;
    virtual int GetFrameCount() const = 0;
    virtual int GetPyramidHeight() const = 0;
    virtual int GetTreeK() const = 0;
    virtual glm::ivec3 GetBlockSize() = 0;
    virtual std::string GetProjectHash();
    virtual Channels GetChannelCount() = 0;
    virtual DataType GetDataType() = 0;
    virtual boost::filesystem::path GetPathToOrvFile() = 0;
    virtual boost::filesystem::path GetPathToOvkFile();
    virtual void SetPathToOvkFile(const std::string& experiment);
    virtual void CloseOvkFile();
    virtual uint64_t GetCacheSize() = 0;
    virtual void SetMinCacheSize(uint64_t bytes) = 0;
    virtual void SetMaxCacheSize(uint64_t bytes) = 0;
    virtual uint64_t GetMaxCacheSize() = 0;
    virtual glm::mat4 GetSWCTransform() = 0;
    virtual glm::vec3 GetVoxelSize() = 0;
    virtual void CreateIndex() = 0;
    // Block size times 2^pyramid height times the voxel size, per axis.
    virtual glm::vec3 GetProjectDimensions(glm::vec3 voxelSize);
    virtual bool DoesBlockExist(int timepoint, int path);
    virtual void ApplyIncludedChannels();
    // True when the block's background reads failed and were given up, so
    // that waiting for it is pointless.
    virtual bool HasBlockLoadFailed(int timepoint, int path);

    // A copy of the project's store handle, sharing its state.
    DBAccessor GetDBAccessor();
    // Opens the store in the accessor's folder with these options and
    // registers the experiment "default". False (with LevelDB's reason in
    // the log) when either fails.
    bool InitDB(const leveldb::Options& options);
    void SetPointer(std::shared_ptr<ProjectImplInterface> self);
    // A strong reference to this object; empty before SetPointer and while
    // the object is being destroyed.
    std::shared_ptr<ProjectImplInterface> Lock();
    // The open store was unpacked from the metadata archive as it stands (not
    // a folder left by an earlier session, which may hold newer work).
    void SetStoreFromArchive(bool fromArchive) { m_storeFromArchive = fromArchive; }

protected:
    std::string m_projectName;
    boost::filesystem::path m_projectFolder;
    boost::filesystem::path m_metadataArchivePath;
    bool m_storeFromArchive = false;

private:
    std::weak_ptr<ProjectImplInterface> m_self;
};
} // namespace ProjectIO
