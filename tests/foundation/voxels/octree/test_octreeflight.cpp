// A camera flying through a 512^3 16-bit project (64^3 blocks, 585 nodes,
// written by the project writer and read by the standard back end's loader
// thread) with 64 MiB of video memory: updates return while reads are still
// out, the least recently used blocks go first and the root never, and every
// texture holds its own node's block.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "constantblockproject.h"
#include "octreetestsupport.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

using Access = OctreeDriverTestAccess;

namespace
{
constexpr int k_blockSide = 64;
constexpr int k_height = 3;
constexpr int k_nodes = 585;

uint16_t FirstVoxel(OctreeDriver& driver, int id)
{
    VolumeTexture& texture = driver.GetNodeByID(id)->texture;
    std::vector<uint16_t> voxels(static_cast<size_t>(k_blockSide) * k_blockSide * k_blockSide);
    texture.Bind(0);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
    texture.Unbind();
    return voxels[voxels.size() / 2];
}
} // namespace

TEST(OctreeFlight, FliesThroughA512CubedProjectWithin64MiB)
{
    OrvTest::GLContext context;
    ASSERT_TRUE(context.Valid());
    OctreeTest::UseDefaultConfiguration();
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 64 * 1024);
    const std::string orv =
        OctreeTest::WriteConstantBlockProject(OrvTest::MakeScratchDir("flight"), "flight", k_blockSide, k_height);
    ASSERT_FALSE(orv.empty());
    ProjectIO::Project project = ProjectIO::OpenProject(orv);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);

    OctreeTest::View view;
    OctreeDriver driver;
    driver.Init(project, &view.transformation, nullptr, nullptr, nullptr, false);
    ASSERT_EQ(Access::NodeCount(driver), k_nodes);
    const uint64_t blockBytes = Access::BlockByteSize(driver);
    ASSERT_EQ(blockBytes, 512u * 1024u);

    int evictions = 0;
    int readsOut = 0;
    std::set<uint64_t> everLoaded;
    // One update with its checks. Requested blocks that the back end does not
    // hold yet when the update returns were left to its loader; they are
    // waited for before the next update, so the flight loads the same way
    // however fast the loader is.
    auto update = [&]() {
        const std::set<uint64_t> before = Access::Loaded(driver);
        driver.Update();
        std::vector<int> waiting;
        for (const OctreeDriver::LoadRequest& request : Access::Requests(driver))
            if (!driver.GetNodeByID(request.id)->texture.IsLoaded() && !project.GetBlock(0, request.id, false).Valid())
                waiting.push_back(request.id);
        readsOut += static_cast<int>(waiting.size());
        TaskManager::GetInstance()->Update();
        const std::set<uint64_t> after = Access::Loaded(driver);
        everLoaded.insert(after.begin(), after.end());
        Access::ExpectConsistent(driver);
        EXPECT_LE(Access::Resident(driver) * blockBytes, Access::MemoryBudget(driver));
        if (!before.empty())
        {
            EXPECT_TRUE(after.count(0)) << "the root goes last";
        }
        evictions += Access::ExpectLeastRecentlyUsedWent(driver, before, after);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int id : waiting)
            while (!project.GetBlock(0, id, false).Valid() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const int stops = 24;
    for (int stop = 0; stop < stops; ++stop)
    {
        // In along the axis, through the volume and out of the far side,
        // looking slightly aside. With the budget full each update swaps at
        // most one block.
        const float t = static_cast<float>(stop) / (stops - 1);
        const glm::vec3 eye(0.15f, -0.1f, -3.0f + 6.0f * t);
        view.Look(driver, eye, eye + glm::vec3(0.05f, 0.0f, 1.0f));
        SCOPED_TRACE("stop " + std::to_string(stop));
        for (int i = 0; i < 30; ++i)
        {
            update();
            if (Access::Requests(driver).empty())
                break;
        }
    }
    EXPECT_GT(readsOut, 100) << "updates return before the reads are done";
    EXPECT_GT(evictions, 300);
    EXPECT_GT(everLoaded.size(), 200u) << "leaves along the whole path";
    const std::set<uint64_t> resident = Access::Loaded(driver);
    ASSERT_FALSE(resident.empty());
    int checked = 0;
    for (auto id = resident.begin(); id != resident.end() && checked < 12; ++id, ++checked)
        EXPECT_EQ(FirstVoxel(driver, static_cast<int>(*id)), *id + 1) << "node " << *id;
}
