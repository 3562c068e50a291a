#pragma once

// What the octree driver tests share: the resource configuration, a project
// back end whose blocks are generated and whose loader thread can be held,
// slowed and watched, a view (placement and camera) over the volume box
// (-1..1), and a look inside the driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "octreeview.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectimplinterface.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace OctreeTest
{
// The configuration defaults of the resource archive, once per process;
// every call puts the variables the tests change back to their defaults.
inline void UseDefaultConfiguration()
{
    static const bool s_loaded = [] {
        QX::FileHandle archive(new QX::DiskFile(std::string(ORV_RESOURCE_FOLDER) + "/data.qx", QX::IFile::FILE_READ),
                               std::string(ORV_RESOURCE_FOLDER) + "/data.qx");
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(archive, ORV_RESOURCE_ARCHIVE_KEY));
        ConfigManager::LoadConfig();
        return true;
    }();
    (void)s_loaded;
    for (const char* name : {"maxLevel", "blockStop", "videoMemoryBudgetKB", "interpolateVoxels", "demoMode"})
        ConfigManager::ResetVariable(name);
}

#ifdef ORV_CONVERSION_SCRIPTS
// A 3 x 3 x 2 stack converted by the orvane command into dir/out/tiny.orv
// (one block); returns that path.
inline std::string ConvertTinyStack(const std::string& dir)
{
    const OrvTest::ProcessResult stack =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
                           {dir + "/tiny", "3", "3", "2", "uint8", "1", "5", "multipage"});
    EXPECT_EQ(stack.exitCode, 0) << stack.output;
    const OrvTest::ProcessResult converted =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(dir + "/tiny.tif") +
                            " -o " + OrvTest::ShellQuote(dir + "/out/tiny.orv") + " 2>&1");
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    return dir + "/out/tiny.orv";
}
#endif

// Every voxel byte of a generated block: its node and frame.
inline uint8_t BlockByte(int timepoint, int path)
{
    return static_cast<uint8_t>(path * 7 + timepoint * 3 + 1);
}

// A finished project whose blocks are made when they are read. Reads asked
// for without waiting go to a loader thread of its own, which asks the
// block-wanted test first (as the real back ends do); a block that the test
// wants becomes ready and is handed out once, made at that moment, by the
// next GetBlock.
class TestBackEnd : public ProjectIO::ProjectImplInterface
{
public:
    TestBackEnd(int treeK, int height, glm::ivec3 block, ProjectIO::DataType type = ProjectIO::UINT8,
                int frames = 1)
        : m_treeK(treeK), m_height(height), m_blockSize(block), m_dataType(type), m_frames(frames),
          m_loader([this] { Run(); })
    {
    }
    ~TestBackEnd() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_loader.join();
    }

    // Blocks the project does not hold.
    void SetAbsent(std::set<int> paths)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_absent = std::move(paths);
    }
    // Blocks whose reads were given up.
    void SetFailed(std::set<int> paths)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = std::move(paths);
    }
    // Blocks whose masks the project cannot give.
    void SetMasksWithheld(std::set<int> paths)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_masksWithheld = std::move(paths);
    }
    // While closed the loader takes no queued read.
    void SetGate(bool open)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_gateOpen = open;
        }
        m_wake.notify_all();
    }
    // Each read takes this long on the loader thread.
    void SetDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delay = delay;
    }
    // Until every queued read is done (true) or the time is up.
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_idle.wait_for(lock, limit, [this] { return m_queue.empty() && !m_busy; });
    }
    // Paths in the order reads were queued, since the last call.
    std::vector<int> TakeQueued()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> queued;
        queued.swap(m_queued);
        return queued;
    }
    int PredicateCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_predicateCalls;
    }
    int Refusals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refusals;
    }
    // Every path asked for (the first argument of GetBlock), counted.
    std::map<int, int> Asked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    Raster::DataType RasterType() const
    {
        return ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
    }
    Raster MakeBlock(int timepoint, int path) const
    {
        Raster block = Raster::ConstructEmpty(RasterType(), m_blockSize);
        std::memset(block.GetData(), BlockByte(timepoint, path), block.GetDataSize());
        return block;
    }

    std::string GetProjectName() override { return "generated"; }
    void InitMemoryReservation() override { m_reserver = MemoryReserver([] {}, [] {}); }
    void Init(ProjectIO::DataType, ProjectIO::Channels, glm::ivec3, int, int) override {}
    void Terminate() override {}
    void Wait() override {}
    bool AddBlock(Raster, int, int, MemoryReservation, bool) override { return false; }
    using ProjectIO::ProjectImplInterface::GetBlock;
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()> stillWanted) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_asked[path];
        const auto key = std::make_pair(timepoint, path);
        if (m_ready.erase(key) != 0)
            return MakeBlock(timepoint, path);
        if (!load || m_absent.count(path) != 0 || m_failed.count(path) != 0 || m_pending.count(key) != 0)
            return Raster();
        m_pending.insert(key);
        m_queue.push_back(Read{timepoint, path, std::move(stillWanted)});
        m_queued.push_back(path);
        m_wake.notify_all();
        return Raster();
    }
    // The mask file the driver opens (none by default); set before Init.
    void SetOvkPath(const std::string& path) { m_ovkPath = path; }
    boost::filesystem::path GetPathToOvkFile() override { return m_ovkPath; }
    // Masks of zeros, in blocks padded to multiples of 4; none for the
    // withheld paths.
    Raster GetMaskBlockRaster(int, int path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_masksWithheld.count(path) != 0)
            return Raster();
        return Raster::ConstructEmpty(Raster::R16, (m_blockSize + 3) / 4 * 4);
    }
    Raster GetBlockSynchronous(int timepoint, int path, MemoryReservation, bool) override
    {
        return MakeBlock(timepoint, path);
    }
    bool DoesBlockExist(int, int path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_absent.count(path) == 0;
    }
    bool HasBlockLoadFailed(int, int path) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failed.count(path) != 0;
    }
    void FinalizeConversion() override {}
    bool FreeBlock() override { return false; }
    void UpdateCacheSize() override {}
    void SetCacheSize(uint64_t bytes) override { m_cacheSize = bytes; }
    ProjectIO::ProjectStatus GetStatus() override { return ProjectIO::PS_VALID; }
    MemoryReserver GetReserver() override { return m_reserver; }
    int GetFrameCount() const override { return m_frames; }
    int GetPyramidHeight() const override { return m_height; }
    int GetTreeK() const override { return m_treeK; }
    glm::ivec3 GetBlockSize() override { return m_blockSize; }
    ProjectIO::Channels GetChannelCount() override { return ProjectIO::SingleChannel; }
    ProjectIO::DataType GetDataType() override { return m_dataType; }
    boost::filesystem::path GetPathToOrvFile() override { return "generated.orv"; }
    uint64_t GetCacheSize() override { return m_cacheSize; }
    void SetMinCacheSize(uint64_t) override {}
    void SetMaxCacheSize(uint64_t bytes) override { m_maxCacheSize = bytes; }
    uint64_t GetMaxCacheSize() override { return m_maxCacheSize; }
    glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
    glm::vec3 GetVoxelSize() override { return glm::vec3(1.0f); }
    void CreateIndex() override {}

private:
    struct Read
    {
        int timepoint;
        int path;
        std::function<bool()> stillWanted;
    };

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_stopping || (m_gateOpen && !m_queue.empty()); });
            if (m_stopping)
                return;
            Read read = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            const std::chrono::milliseconds delay = m_delay;
            lock.unlock();
            std::this_thread::sleep_for(delay);
            const bool wanted = !read.stillWanted || read.stillWanted();
            lock.lock();
            ++m_predicateCalls;
            const auto key = std::make_pair(read.timepoint, read.path);
            m_pending.erase(key);
            if (wanted)
                m_ready.insert(key);
            else
                ++m_refusals;
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    const int m_treeK;
    const int m_height;
    const glm::ivec3 m_blockSize;
    const ProjectIO::DataType m_dataType;
    const int m_frames;
    MemoryReserver m_reserver;
    uint64_t m_cacheSize = 1 << 20;
    uint64_t m_maxCacheSize = 1 << 22;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Read> m_queue;
    std::set<std::pair<int, int>> m_pending;
    std::set<std::pair<int, int>> m_ready;
    std::set<int> m_absent;
    std::set<int> m_failed;
    std::set<int> m_masksWithheld;
    std::string m_ovkPath;
    std::vector<int> m_queued;
    std::map<int, int> m_asked;
    std::chrono::milliseconds m_delay{0};
    int m_predicateCalls = 0;
    int m_refusals = 0;
    bool m_gateOpen = true;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_loader;
};

struct TestProject
{
    std::shared_ptr<TestBackEnd> backEnd;
    ProjectIO::Project project;
};

inline TestProject MakeTestProject(int treeK, int height, glm::ivec3 block,
                                   ProjectIO::DataType type = ProjectIO::UINT8, int frames = 1)
{
    TestProject made;
    made.backEnd = std::make_shared<TestBackEnd>(treeK, height, block, type, frames);
    made.backEnd->SetPointer(made.backEnd);
    made.backEnd->InitMemoryReservation();
    made.project = ProjectIO::Project(made.backEnd);
    return made;
}

// A test with a context of its own and the default configuration.
class ConfiguredGLTest : public OrvTest::GLTest
{
protected:
    void SetUp() override
    {
        OrvTest::GLTest::SetUp();
        UseDefaultConfiguration();
    }
};

// A test on the process's one context (the shader manager keeps its
// programs) with the default configuration and the resources' folders.
class SharedGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        UseDefaultConfiguration();
        static const bool s_paths = [] {
            QX::ShaderManager::GetInstance()->SetPath("shaders/");
            QX::TextureManager::GetInstance()->SetPath("Textures/");
            return true;
        }();
        (void)s_paths;
    }
};
} // namespace OctreeTest

// The driver's fields, for checks that its interface does not show.
struct OctreeDriverTestAccess
{
    static int32_t NodeCount(const OctreeDriver& d) { return d.m_nodeCount; }
    static uint64_t BlockByteSize(const OctreeDriver& d) { return d.m_blockByteSize; }
    static uint64_t BudgetCeiling(const OctreeDriver& d) { return d.m_budgetCeiling; }
    static uint64_t MemoryBudget(const OctreeDriver& d) { return d.m_memoryBudget; }
    static uint64_t Resident(const OctreeDriver& d) { return d.m_residentCount; }
    static uint64_t Uploads(const OctreeDriver& d) { return d.m_uploadCount; }
    static int32_t CurrentFrame(const OctreeDriver& d) { return d.m_currentFrame; }
    static const std::vector<int64_t>& LastUse(const OctreeDriver& d) { return d.m_lastUse; }
    static const std::vector<OctreeDriver::LoadRequest>& Requests(const OctreeDriver& d) { return d.m_requests; }
    static bool Missing(const OctreeDriver& d, int id) { return d.m_missing[static_cast<size_t>(id)]; }
    static bool Stopped(const OctreeDriver& d, int id) { return d.m_stopped[static_cast<size_t>(id)]; }
    static glm::vec3 LodViewPoint(const OctreeDriver& d) { return d.m_view.lodViewPoint; }
    static uint64_t SavedCacheSize(const OctreeDriver& d) { return d.m_savedCacheSize; }
    static int32_t ResidentMasks(const OctreeDriver& d) { return d.m_residentMaskTextures; }
    static bool MaskLoaded(const OctreeDriver& d, int id) { return d.m_maskTextures[static_cast<size_t>(id)].IsLoaded(); }
    // The list a frame's draw leaves, as if it had drawn these.
    static void SetDrawnList(OctreeDriver& d, const std::vector<OctreeDriver::DrawnEntry>& drawn)
    {
        std::lock_guard<std::mutex> lock(d.m_shared->drawnLock);
        d.m_shared->drawn = drawn;
    }
    static uint64_t MaskBlockByteSize(const OctreeDriver& d) { return d.m_maskBlockByteSize; }
    static void SetMaxCachedBlocksWithMasks(OctreeDriver& d, int32_t count) { d.m_maxCachedBlocksWithMasks = count; }
    static void SetCutPlanes(OctreeDriver& d, const std::vector<glm::vec4>& planes, int count)
    {
        d.m_view.cutPlanes.fill(glm::vec4(0.0f));
        std::copy(planes.begin(), planes.end(), d.m_view.cutPlanes.begin());
        d.m_view.cutPlaneCount = count;
    }
    static OctreeDriver::Box ChildBox(const OctreeDriver::Box& box, int i, int treeK)
    {
        return OctreeDriver::GetChildBox(box, i, treeK);
    }
    // The ids on the LRU heap; each id once.
    static std::set<uint64_t> HeapIds(OctreeDriver& d)
    {
        const std::vector<uint64_t> ids = d.m_lruHeap.Entries();
        const std::set<uint64_t> unique(ids.begin(), ids.end());
        EXPECT_EQ(unique.size(), ids.size());
        return unique;
    }
    // The nodes whose texture holds a block.
    static std::set<uint64_t> Loaded(OctreeDriver& d)
    {
        std::set<uint64_t> loaded;
        for (int id = 0; id < d.m_nodeCount; ++id)
            if (d.GetNodeByID(id)->texture.IsLoaded())
                loaded.insert(static_cast<uint64_t>(id));
        return loaded;
    }
    // Every node emptied between the two sets was used before every node
    // kept; their number.
    static int ExpectLeastRecentlyUsedWent(const OctreeDriver& d, const std::set<uint64_t>& before,
                                           const std::set<uint64_t>& after)
    {
        int64_t oldestKept = std::numeric_limits<int64_t>::max();
        for (uint64_t id : after)
            oldestKept = std::min(oldestKept, d.m_lastUse[id]);
        int evicted = 0;
        for (uint64_t id : before)
            if (!after.count(id))
            {
                ++evicted;
                EXPECT_LT(d.m_lastUse[id], oldestKept) << "node " << id;
            }
        return evicted;
    }
    // The heap holds exactly the loaded nodes, whose ready flags are set, and
    // the resident count is their number.
    static void ExpectConsistent(OctreeDriver& d)
    {
        const std::set<uint64_t> loaded = Loaded(d);
        EXPECT_EQ(HeapIds(d), loaded);
        EXPECT_EQ(Resident(d), loaded.size());
        for (int id = 0; id < d.m_nodeCount; ++id)
            EXPECT_EQ(d.GetNodeByID(id)->ready, loaded.count(static_cast<uint64_t>(id)) != 0) << id;
    }
};
