// Streaming a project to the graphics card, measured on a hidden window's
// context next to what it stands on, in the same run:
// - the CPU time of one OctreeDriver::Update with a camera circling the
//   volume, for trees of 585, 4,681 and 37,449 nodes (blocks of 8^3 bytes
//   handed out by the next ask), next to a bare walk over every node of the
//   same tree that computes each box and its projected density;
// - a 512^3 16-bit project in 64^3 blocks (written by the project writer,
//   read by the standard back end): the time from Init until no block is
//   missing (a window of 240 rows), and until every leaf in view is resident
//   (a screen fine enough for every level), next to GetBlockSynchronous and
//   glTexImage3D of the same blocks in one loop;
// - evicting 1,000 of 10,000 resident nodes, next to std::make_heap and 1,000
//   pops over the same stamps.
//
//   bench_octree [folder ($TMPDIR or /tmp)]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "benchgl.h"
#include "benchwindow.h"

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/constantblockproject.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreeview.h"
#include "orvbuildsettings.h"
#include "projectfileio/project/projectimplinterface.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "taskmanager/taskmanager.h"

// The driver's private steps the benchmark times alone.
struct OctreeDriverTestAccess
{
    static const std::vector<OctreeDriver::LoadRequest>& Requests(const OctreeDriver& d) { return d.m_requests; }
    static void Accept(OctreeDriver& d, int id, const Raster& raster) { d.Accept(id, raster); }
    static std::vector<int64_t>& LastUse(OctreeDriver& d) { return d.m_lastUse; }
    static bool Evict(OctreeDriver& d, bool& rebuilt)
    {
        uint64_t id = 0;
        return d.EvictLeastRecentlyUsed(rebuilt, id);
    }
};
using Access = OctreeDriverTestAccess;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr float kWindowPixelsPerRadian = 240.0f * 3.0f / 3.14159265f;

double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Blocks of one byte value per node, made when asked for; a block asked for
// without waiting is there at the next ask.
class InstantBackEnd : public ProjectIO::ProjectImplInterface
{
public:
    InstantBackEnd(int height, glm::ivec3 block) : m_height(height), m_block(block) {}

    std::string GetProjectName() override { return "bench"; }
    void InitMemoryReservation() override {}
    void Init(ProjectIO::DataType, ProjectIO::Channels, glm::ivec3, int, int) override {}
    void Terminate() override {}
    void Wait() override {}
    bool AddBlock(Raster, int, int, MemoryReservation, bool) override { return false; }
    using ProjectIO::ProjectImplInterface::GetBlock;
    Raster GetBlock(int timepoint, int path, bool load, std::function<bool()>) override
    {
        if (m_asked.erase(path) != 0)
            return GetBlockSynchronous(timepoint, path, MemoryReservation(), false);
        if (load)
            m_asked.insert(path);
        return Raster();
    }
    Raster GetBlockSynchronous(int, int path, MemoryReservation, bool) override
    {
        Raster block = Raster::ConstructEmpty(Raster::R8, m_block);
        std::memset(block.GetData(), path & 0xFF, block.GetDataSize());
        return block;
    }
    void FinalizeConversion() override {}
    bool FreeBlock() override { return false; }
    void UpdateCacheSize() override {}
    void SetCacheSize(uint64_t) override {}
    ProjectIO::ProjectStatus GetStatus() override { return ProjectIO::PS_VALID; }
    MemoryReserver GetReserver() override { return MemoryReserver(); }
    int GetFrameCount() const override { return 1; }
    int GetPyramidHeight() const override { return m_height; }
    int GetTreeK() const override { return 8; }
    glm::ivec3 GetBlockSize() override { return m_block; }
    ProjectIO::Channels GetChannelCount() override { return ProjectIO::SingleChannel; }
    ProjectIO::DataType GetDataType() override { return ProjectIO::UINT8; }
    boost::filesystem::path GetPathToOrvFile() override { return "bench.orv"; }
    uint64_t GetCacheSize() override { return 0; }
    void SetMinCacheSize(uint64_t) override {}
    void SetMaxCacheSize(uint64_t) override {}
    uint64_t GetMaxCacheSize() override { return 0; }
    glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
    glm::vec3 GetVoxelSize() override { return glm::vec3(1.0f); }
    void CreateIndex() override {}

private:
    const int m_height;
    const glm::ivec3 m_block;
    std::set<int> m_asked;
};

ProjectIO::Project InstantProject(int height, glm::ivec3 block)
{
    auto impl = std::make_shared<InstantBackEnd>(height, block);
    impl->SetPointer(impl);
    return ProjectIO::Project(impl);
}

glm::vec3 Orbit(int frame)
{
    const float a = 0.02f * static_cast<float>(frame);
    return glm::vec3(2.5f * std::sin(a), 0.4f * std::sin(3.0f * a), -2.5f * std::cos(a));
}

// Every node of the tree below node id: its box and projected density, as a
// walk with no bookkeeping would compute them.
float BareWalk(int64_t id, int64_t nodes, const glm::vec3& lo, const glm::vec3& hi, const glm::vec3& eye)
{
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const glm::vec3 side = hi - lo;
    const glm::vec3 d = glm::abs(eye - centre) - side * 0.5f;
    const float distance = glm::length(glm::max(d, glm::vec3(0.0f))) + std::min(std::max(d.x, std::max(d.y, d.z)), 0.0f);
    float sum = distance > 0.0f ? 8.0f / std::atan(side.x / distance) : 0.0f;
    for (int i = 0; i < 8 && id * 8 + 1 + i < nodes; ++i)
    {
        glm::vec3 a = lo, b = hi;
        for (int axis = 0; axis < 3; ++axis)
            ((i >> axis) & 1 ? a : b)[axis] = centre[axis];
        sum += BareWalk(id * 8 + 1 + i, nodes, a, b, eye);
    }
    return sum;
}

void UpdateCpuTimes()
{
    std::printf("%-34s %10s %14s %14s\n", "Update, camera circling", "nodes", "ms per frame", "bare walk ms");
    for (int height : {3, 4, 5})
    {
        ProjectIO::Project project = InstantProject(height, glm::ivec3(8));
        OctreeTest::View view;
        OctreeDriver driver;
        driver.Init(project, &view.transformation, nullptr, nullptr, nullptr, false);
        const int64_t nodes = ProjectIO::BlocksPerFrame(8, height);
        for (int frame = 0; frame < 40; ++frame)
        {
            view.Look(driver, Orbit(frame), glm::vec3(0.0f), kWindowPixelsPerRadian);
            driver.Update();
        }
        const int frames = 200;
        double update = 0.0;
        for (int frame = 40; frame < 40 + frames; ++frame)
        {
            view.Look(driver, Orbit(frame), glm::vec3(0.0f), kWindowPixelsPerRadian);
            const double start = ThreadCpuMilliseconds();
            driver.Update();
            update += ThreadCpuMilliseconds() - start;
        }
        volatile float sink = 0.0f;
        const double walkStart = ThreadCpuMilliseconds();
        for (int frame = 40; frame < 40 + frames; ++frame)
            sink = sink + BareWalk(0, nodes, glm::vec3(-1.0f), glm::vec3(1.0f), Orbit(frame));
        const double walk = ThreadCpuMilliseconds() - walkStart;
        std::printf("%-34s %10lld %14.3f %14.3f\n", "", static_cast<long long>(nodes), update / frames, walk / frames);
    }
}

// Updates (a frame loop of 1 ms sleeps) until nothing is missing or wanted;
// the resident nodes then, and the milliseconds it took.
std::vector<int> StreamUntilComplete(const std::string& orv, float pixelsPerRadian, double& ms)
{
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    OctreeTest::View view;
    OctreeDriver driver;
    const Clock::time_point start = Clock::now();
    driver.Init(project, &view.transformation, nullptr, nullptr, nullptr, false);
    view.Look(driver, glm::vec3(0.2f, 0.1f, -2.5f), glm::vec3(0.0f), pixelsPerRadian);
    for (int frame = 0; frame < 100000; ++frame)
    {
        driver.Update();
        TaskManager::GetInstance()->Update();
        if (driver.GetCountOfMissingBlock() == 0 && Access::Requests(driver).empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    glFinish();
    ms = Milliseconds(start);
    std::vector<int> resident;
    for (int id = 0; driver.GetNodeByID(id); ++id)
        if (driver.GetNodeByID(id)->texture.IsLoaded())
            resident.push_back(id);
    return resident;
}

// The same blocks read one after the other and uploaded, each to a texture
// of its own.
double ReadAndUpload(const std::string& orv, const std::vector<int>& ids)
{
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    std::vector<GLuint> textures(ids.size());
    glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const Raster block = project.GetBlockSynchronous(0, ids[i], MemoryReservation(), false);
        glBindTexture(GL_TEXTURE_3D, textures[i]);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, block.GetSize().x, block.GetSize().y, block.GetSize().z, 0, GL_RED,
                     GL_UNSIGNED_SHORT, block.GetData());
    }
    glFinish();
    const double ms = Milliseconds(start);
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    return ms;
}

void StreamingTimes(const std::string& folder)
{
    const std::string orv = OctreeTest::WriteConstantBlockProject(folder, "bench512", 64, 3);
    if (orv.empty())
    {
        std::fprintf(stderr, "bench_octree: the 512^3 project could not be written in %s\n", folder.c_str());
        return;
    }
    std::printf("\n%-34s %10s %14s %14s\n", "512^3 uint16, 64^3 blocks", "blocks", "ms", "baseline ms");
    const struct
    {
        const char* name;
        float pixelsPerRadian;
    } cases[] = {{"Init to no missing block", kWindowPixelsPerRadian}, {"Init to every leaf in view", 1.0e6f}};
    for (const auto& c : cases)
    {
        double ms = 0.0;
        const std::vector<int> resident = StreamUntilComplete(orv, c.pixelsPerRadian, ms);
        std::printf("%-34s %10zu %14.1f %14.1f\n", c.name, resident.size(), ms, ReadAndUpload(orv, resident));
    }
    std::filesystem::remove_all(folder + "/bench512");
}

void EvictionTimes()
{
    ProjectIO::Project project = InstantProject(5, glm::ivec3(8));
    OctreeTest::View view;
    OctreeDriver driver;
    driver.Init(project, &view.transformation, nullptr, nullptr, nullptr, false);
    const int resident = 10000;
    const Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(8));
    for (int id = 0; id < resident; ++id)
        Access::Accept(driver, id, block);
    // Stamps as a walk leaves them: the heap no longer in their order.
    std::vector<int64_t> stamps(resident);
    std::iota(stamps.begin(), stamps.end(), int64_t(100000));
    std::shuffle(stamps.begin(), stamps.end(), std::mt19937(3));
    std::copy(stamps.begin(), stamps.end(), Access::LastUse(driver).begin());

    const int evicted = 1000;
    Clock::time_point start = Clock::now();
    bool rebuilt = false;
    for (int i = 0; i < evicted; ++i)
        Access::Evict(driver, rebuilt);
    glFinish();
    const double evict = Milliseconds(start);

    std::vector<std::pair<int64_t, int>> heap;
    for (int id = 0; id < resident; ++id)
        heap.emplace_back(stamps[static_cast<size_t>(id)], id);
    start = Clock::now();
    std::make_heap(heap.begin(), heap.end(), std::greater<std::pair<int64_t, int>>());
    for (int i = 0; i < evicted; ++i)
        std::pop_heap(heap.begin(), heap.end() - i, std::greater<std::pair<int64_t, int>>());
    const double baseline = Milliseconds(start);
    std::printf("\n%-34s %10s %14s %14s\n", "Eviction", "nodes", "ms", "baseline ms");
    std::printf("%-34s %10d %14.3f %14.3f\n", "1,000 of 10,000 resident", evicted, evict, baseline);
}
} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
    const std::string folder = parent + "/bench_octree." + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // The settings of this run stay in its own folder.
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);

    GLFWwindow* window = OrvBench::OpenHiddenWindow("bench_octree", 320, 240);
    if (!window)
        return 1;
    OrvBench::LoadResources();

    UpdateCpuTimes();
    StreamingTimes(folder);
    EvictionTimes();

    glfwDestroyWindow(window);
    glfwTerminate();
    std::filesystem::remove_all(folder);
    return 0;
}
