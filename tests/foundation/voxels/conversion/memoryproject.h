/*
 * Serves as a complete project implementation whose blocks live in a map keyed by time point and
 * node path. Describe or Init sets the geometry, then Put or AddBlock fills the map, and the two
 * block getters read it back through Stored. GetBlock alone is subject to the simulated delay. One
 * mutex guards the map and the arrival order. MakeMemoryProject wires an instance to the Project
 * through which code under test sees it.
 */
#pragma once

// A project back end that keeps its blocks in memory, for what a file-backed
// project cannot show: a loader that is slow or never delivers, a quadtree,
// the order in which blocks and level barriers arrive. Blocks are kept as
// copies that hold no share of the budget.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "misc/systeminfo.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectimplinterface.h"

namespace ConversionTest
{
class MemoryProject : public ProjectIO::ProjectImplInterface
{
public:
    // Blocks asked for without waiting come back after this many polls;
    // negative: never.
    std::atomic<int> pollsBeforeDelivery{0};
    // Counts GetBlock calls over all blocks since construction; nothing here resets it. With
    // pollsBeforeDelivery at 200, calls 1 to 200 return nothing and every call from 201 on
    // delivers at once, whichever block it asks for.
    std::atomic<int> polls{0};

    MemoryProject(int treeK = 8) : m_treeK(treeK) {}

    // A finished project of this geometry; blocks come with Put.
    void Describe(ProjectIO::DataType type, ProjectIO::Channels channels, glm::ivec3 block, int frames, int height)
    {
        m_dataType = type;
        m_channels = channels;
        m_blockSize = block;
        m_frames = frames;
        m_height = height;
        m_status = ProjectIO::PS_VALID;
    }
    void Put(int timepoint, int path, const Raster& r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second Put for the same key replaces the block but still adds its path to the order,
        // so Order can be longer than Count. The order holds paths alone, without their time
        // points.
        m_blocks[{timepoint, path}] = r.Crop(glm::ivec3(0), r.GetSize());
        m_order.push_back(path);
    }
    Raster Stored(int timepoint, int path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_blocks.find({timepoint, path});
        // A key never stored gives a default Raster, which callers tell from a block by Valid().
        return it == m_blocks.end() ? Raster() : it->second;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks.size();
    }
    // Paths in the order AddBlock received them.
    std::vector<int> Order()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    // Set by FinalizeConversion, so a test can see that a conversion was closed.
    bool finalised = false;
    // Holds the last value given to SetMinCacheSize; it does not change the reserver's limit.
    uint64_t minCacheSize = 0;

    std::string GetProjectName() override { return "memory"; }
    void InitMemoryReservation() override
    {
        // Each call installs a new reserver with empty callbacks, limited to half the physical
        // memory free at that moment. Init calls this again on a project from MakeMemoryProject,
        // so a limit set earlier is lost.
        m_reserver = MemoryReserver([] {}, [] {});
        m_reserver.SetLimit(GetSystemMemoryStatus().availPhys / 2);
    }
    void Init(ProjectIO::DataType type, ProjectIO::Channels channels, glm::ivec3 block, int frames,
              int height) override
    {
        Describe(type, channels, block, frames, height);
        // Must follow Describe, which leaves the status at PS_VALID.
        m_status = ProjectIO::PS_CONVERTING;
        InitMemoryReservation();
    }
    void Terminate() override {}
    void Wait() override {}
    bool AddBlock(Raster block, int timepoint, int path, MemoryReservation, bool) override
    {
        // Only blocks of exactly the project's block size are accepted, so edge blocks must arrive
        // padded. Time point and path are not range-checked.
        if (!block.Valid() || block.GetSize() != m_blockSize)
            return false;
        Put(timepoint, path, block);
        return true;
    }
    using ProjectIO::ProjectImplInterface::GetBlock;
    Raster GetBlock(int timepoint, int path, bool, std::function<bool()>) override
    {
        // Taking the incremented value in one atomic step gives each concurrent caller its own
        // number. With wanted at 0 the first poll has n = 1 and delivers.
        const int n = ++polls;
        const int wanted = pollsBeforeDelivery.load();
        if (wanted < 0 || n <= wanted)
            return Raster();
        return Stored(timepoint, path);
    }
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation, bool) override
    {
        // Bypasses the simulated delay and is not counted as a poll.
        return Stored(timepoint, path);
    }
    void FinalizeConversion() override
    {
        finalised = true;
        m_status = ProjectIO::PS_CONVERSION_DONE;
    }
    bool FreeBlock() override { return false; }
    void UpdateCacheSize() override {}
    void SetCacheSize(uint64_t bytes) override { m_reserver.SetLimit(bytes); }
    ProjectIO::ProjectStatus GetStatus() override { return m_status; }
    MemoryReserver GetReserver() override { return m_reserver; }
    int GetFrameCount() const override { return m_frames; }
    int GetPyramidHeight() const override { return m_height; }
    int GetTreeK() const override { return m_treeK; }
    glm::ivec3 GetBlockSize() override { return m_blockSize; }
    ProjectIO::Channels GetChannelCount() override { return m_channels; }
    ProjectIO::DataType GetDataType() override { return m_dataType; }
    boost::filesystem::path GetPathToOrvFile() override { return "memory.orv"; }
    uint64_t GetCacheSize() override { return m_reserver.GetLimit(); }
    void SetMinCacheSize(uint64_t bytes) override { minCacheSize = bytes; }
    void SetMaxCacheSize(uint64_t) override {}
    uint64_t GetMaxCacheSize() override { return 0; }
    glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
    glm::vec3 GetVoxelSize() override { return glm::vec3(1.0f); }
    void CreateIndex() override {}

private:
    int m_treeK;
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
    glm::ivec3 m_blockSize{0};
    int m_frames = 0;
    int m_height = 0;
    ProjectIO::ProjectStatus m_status = ProjectIO::PS_INVALID;
    MemoryReserver m_reserver;
    std::mutex m_mutex;
    std::map<std::pair<int, int>, Raster> m_blocks;
    std::vector<int> m_order;
};

// Two views of one object: impl for filling and inspecting it in a test, project for passing to
// the code under test.
struct MemoryHandle
{
    std::shared_ptr<MemoryProject> impl;
    ProjectIO::Project project;
};

inline MemoryHandle MakeMemoryProject(int treeK = 8)
{
    MemoryHandle h;
    h.impl = std::make_shared<MemoryProject>(treeK);
    // Needs the shared pointer, so it can run only once the object exists, not in its constructor.
    h.impl->SetPointer(h.impl);
    h.impl->InitMemoryReservation();
    h.project = ProjectIO::Project(h.impl);
    return h;
}
} // namespace ConversionTest
