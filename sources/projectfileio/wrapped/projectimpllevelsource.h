#pragma once

// A read-only project over a source that keeps its own resolution levels
// (an Imaris file, an OME-Zarr store): each octree node is a box of one
// level, read through the source on one loader thread, in request order.
// Masks painted over such a project live in its mask files beside the data
// (F/N.ovk for the experiment "default", F/N_E.ovk for experiment E); this
// back end only reads them.
//
// A back end over a concrete source derives from this class, supplies the
// source operations below, and in CreateIndex fixes its geometry with
// BuildIndex.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/project/maskfile.h"
#include "projectfileio/wrapped/projectimplwrapped.h"
#include "qxframework/qxexport.h"
#include "taskmanager/serialtaskqueue.h"

namespace ProjectIO
{
class ORV_API ProjectImplLevelSource : public ProjectImplWrapped
{
public:
    // An octree node: its block coordinates at its depth, and the depth
    // (0 = the root, the coarsest level).
    struct Node
    {
        int x = 0;
        int y = 0;
        int z = 0;
        int depth = 0;
    };

    // The octree over a source's levels: its factor (8, or 4 for a tree
    // that does not split z), block size and height.
    struct Sizing
    {
        int treeK = 8;
        glm::ivec3 blockSize{0};
        int pyramidHeight = 0;
    };

    ProjectImplLevelSource();
    // A derived back end calls ShutDown first, while its source is alive.
    ~ProjectImplLevelSource() override;

    // Drops the queued reads; a running one finishes.
    void Terminate() override;
    void Wait() override;
    ProjectStatus GetStatus() override;
    using ProjectImplInterface::GetBlock;
    // Never waits for the source: a cached block comes back at once; with
    // load a missing one is queued (ask again later). stillWanted is asked
    // just before the read; false cancels it.
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted) override;
    // Reads the block now unless it is cached, with its memory split off
    // reservation; keepInCache leaves it in the cache. Empty when it cannot
    // be read (it is then not read in the background either).
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation reservation, bool keepInCache) override;

    // Masks. A mask offset is where the block's mask record lies in the
    // current mask file: 0 none (an all-zero mask), 1 an empty block; the
    // lowest bit is a flag and is cleared.
    // The data block once it and its mask are both cached (GetMaskBlockRaster
    // gives the mask); otherwise empty, and with load what is missing is read.
    Raster GetBlockWithMask(int timepoint, int path, uint64_t maskOffset, bool load,
                            std::function<bool()> stillWanted) override;
    // The cached mask block; empty when it is not cached or could not be read.
    Raster GetMaskBlockRaster(int timepoint, int path) override;
    void RequestMaskBlock(int timepoint, int path, uint64_t maskOffset, bool load,
                          std::function<bool()> stillWanted) override;
    // The mask of (0, path) now, its memory split off reservation.
    Raster GetMaskBlockSynchronous(int path, uint64_t maskOffset, MemoryReservation reservation,
                                   bool keepInCache) override;
    // The ids of the root mask block of the mask file N + suffix + ".ovk"
    // (suffix empty, or "_" and an experiment name), which becomes the
    // current mask file; ascending, without 0.
    std::vector<uint16_t> GetAllMaskIDs(const std::string& suffix) override;
    void DeleteAllMaskBlocks() override;
    void DeleteMaskBlocks(const std::vector<int>& paths, int timepoint) override;
    boost::filesystem::path GetPathToOvkFile() override;
    // The mask file of an experiment; a name that cannot be an experiment's
    // leaves the project without a mask file.
    void SetPathToOvkFile(const std::string& experiment) override;
    void CloseOvkFile() override;

    // The back end's open operation: the companion files of data (the file or
    // store read) named name in folder, and the mask file of "default". The
    // store's working folder lies under the local application data, named
    // from a hash of data's absolute path, so that two projects of one name
    // never share it. False for a name that is not one safe file name.
    bool SetPaths(const boost::filesystem::path& folder, const std::string& name, const boost::filesystem::path& data);

    // The node of a path; false outside the tree.
    bool GetNode(int path, Node& node) const;

protected:
    // The source's resolution levels (0 the finest).
    virtual int GetSourceLevelCount() = 0;
    // A box of a level; size is the block size, and a box reaching beyond
    // the level comes back padded. An empty raster when it cannot be read.
    virtual Raster ReadSourceBox(const glm::ivec3& offset, const glm::ivec3& size, int timepoint, int level) = 0;
    // "Imaris", "OME-Zarr": the source in messages.
    virtual const char* GetSourceKind() const = 0;
    // After the loader has read and cached a data block that it began
    // reading at start.
    virtual void OnLoaderRead(int /*path*/, std::chrono::steady_clock::time_point /*start*/) {}
    static int64_t MillisecondsSince(std::chrono::steady_clock::time_point start);

    // The octree over the source: node table, caches (data and mask) and
    // budget for treeK (8, or 4 for a tree that does not split z), the block
    // size and pyramid height. The status becomes PS_VALID, or PS_INVALID
    // with the reason logged.
    bool BuildIndex(int treeK, const glm::ivec3& blockSize, int pyramidHeight);
    // Stops the loader, empties the caches and archives the store.
    void ShutDownSource();

private:
    // Reads a node's box into raster, its memory split off reservation, or
    // without one taken from the budget. False with why.
    bool ReadNode(int timepoint, int path, MemoryReservation* reservation, Raster& raster, std::string& why);
    // The level a node is read from; false, reported, when the source has
    // no such level.
    bool NodeLevel(int path, int& level, std::string& why);
    void LoadBlock(uint64_t entry, int timepoint, int path, const std::function<bool()>& stillWanted);
    void LoadMask(uint64_t entry, int timepoint, int path, uint64_t offset, const std::function<bool()>& stillWanted);
    void LoadBlockWithMask(uint64_t entry, int timepoint, int path, uint64_t offset,
                           const std::function<bool()>& stillWanted);
    // The mask block at offset (0: all zero), its memory from the budget.
    Raster ReadMask(int path, uint64_t offset, std::string& why);
    // Caches a mask read for a pending entry with stamp; one that could not
    // be read is cached empty, so that it is not asked for again.
    void StoreMask(uint64_t entry, int timepoint, int path, const Raster& raster, int64_t stamp,
                   const std::string& why);
    boost::filesystem::path MaskPathFor(const std::string& suffix) const;
    void Queue(std::function<void()> task);

    std::vector<Node> m_nodes;
    std::atomic<int32_t> m_status{PS_INVALID};
    MaskFile m_maskFile;
    // Last: its tasks use the members above.
    SerialTaskQueue m_loader;
};
} // namespace ProjectIO
