#pragma once

// A MouseLight octree folder shown in place as a read-only project of one
// time point: a JSON description beside a tree of folders, one per node, each
// holding one block file in the raster file format. The root's block file
// lies in the folder F itself; node p > 0 lies in nested folders named by one
// digit 1 to 8 per level, root first (digit d is child index d - 1: bit 0 the
// upper half in x, bit 1 in y, bit 2 in z). Blocks are read on demand on a
// pool of this back end's own; a node without a readable block of the root's
// size and type is shown as a gap.
//
// The metadata store's working folder is F/.N_meta, archived (deflated) as
// F/N.ovm when the project closes; the meshes folder is F/N_meshes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>
#include <json/value.h>

#include "projectfileio/wrapped/projectimplwrapped.h"
#include "qxframework/qxexport.h"
#include "taskmanager/taskmanager.h"

namespace ProjectIO
{
// What the JSON description says.
struct MouselightDescription
{
    glm::vec3 voxelSize{1.0f, 1.0f, 1.0f}; // "voxelsize_used_um"
    glm::vec3 origin{0.0f, 0.0f, 0.0f};    // "origin_um"
    glm::vec3 swcOffset{0.0f, 0.0f, 0.0f}; // "swc_offset_um"
    boost::filesystem::path swcPath;       // "swc", inside the folder; empty without one
    int levels = 0;                        // "levels": the pyramid height
    std::string blockFileName;             // "block_filename"
};

// Reads a parsed description of the folder: three numbers each for
// "voxelsize_used_um", "origin_um" and "swc_offset_um", the integer "levels"
// (a height an index can hold) and "block_filename" (one safe file name).
// False, with why, when any of them is missing or not of that form. "swc" is
// optional; one that is not a relative path inside the folder is ignored with
// a message.
ORV_API bool ReadMouselightDescription(const Json::Value& json, const boost::filesystem::path& folder,
                                       MouselightDescription& description, std::string& why);

class ORV_API ProjectImplMouselight : public ProjectImplWrapped
{
public:
    ProjectImplMouselight();
    ~ProjectImplMouselight() override;
    // A new back end with its self-reference and budget, as projects hold them.
    static std::shared_ptr<ProjectImplMouselight> Create();

    // Drops the queued reads; a running one finishes.
    void Terminate() override;
    void Wait() override;
    using ProjectImplInterface::GetBlock;
    // Never waits for the disk: a cached block comes back at once; with load
    // a block not yet read is queued (ask again later). A block that is
    // missing or unreadable is read once and never again.
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted) override;
    // Nothing is read while the caller waits: an empty raster.
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation, bool keepInCache) override;
    // PS_INVALID until CreateIndex has accepted the description and the root
    // block, PS_VALID afterwards.
    ProjectStatus GetStatus() override;
    int GetFrameCount() const override;
    Channels GetChannelCount() override;
    DataType GetDataType() override;
    // There is no block file: an empty path.
    boost::filesystem::path GetPathToOrvFile() override;
    // Places skeletons given in micrometres around the volume's centre: a
    // translation by swc offset - origin - half the volume's extent.
    glm::mat4 GetSWCTransform() override;
    void CreateIndex() override;
    // False for a node whose block is missing or unreadable.
    bool DoesBlockExist(int timepoint, int path) override;
    bool HasBlockLoadFailed(int timepoint, int path) override;

    // The opener's steps: the description, the folder F and name N, then the
    // root block (whose size, type and channels every block has).
    void SetDescription(const MouselightDescription& description);
    const MouselightDescription& GetDescription() const { return m_description; }
    bool SetPaths(const boost::filesystem::path& folder, const std::string& name);
    // False, with the reason logged, when the root block cannot be read.
    bool ReadRootBlock();

    // F / node folders / block file name.
    boost::filesystem::path GetBlockFilePath(int path) const;
    // "" for the root, else the digits of the node's folders, "/"-joined.
    static std::string NodeFolder(int path);

private:
    void LoadBlock(uint64_t entry, int path, const std::function<bool()>& stillWanted);

    MouselightDescription m_description;
    bool m_described = false;
    bool m_rootRead = false;
    Raster::DataType m_rasterType = Raster::R8;
    DataType m_dataType = UINT8;
    Channels m_channels = SingleChannel;
    std::atomic<int32_t> m_status{PS_INVALID};
    // Nodes whose block file did not read (guarded by the cache lock).
    std::set<int> m_missing;
    // Last: its tasks use the members above.
    TaskManager m_readers;
};
} // namespace ProjectIO
