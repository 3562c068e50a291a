// The octree driver over generated projects (a back end whose loader can be
// held and watched) and over a stack converted by "orvane convert": binding,
// level-of-detail selection, loading without waiting, the budget and the
// eviction of the least recently used blocks.
#include <gtest/gtest.h>
#include "common/sanitizers.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "octreetestsupport.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "taskmanager/taskmanager.h"

using Access = OctreeDriverTestAccess;
using OctreeTest::View;

namespace
{
using OctreeDriverTest = OctreeTest::ConfiguredGLTest;

// A driver bound to a generated project over the volume box -1..1.
struct DriverRig
{
    DriverRig(int treeK, int height, glm::ivec3 block = glm::ivec3(8), int frames = 1)
        : made(OctreeTest::MakeTestProject(treeK, height, block, ProjectIO::UINT8, frames))
    {
        driver.Init(made.project, &view.transformation, nullptr, nullptr, nullptr, false);
    }
    OctreeTest::TestBackEnd& BackEnd() { return *made.backEnd; }
    // One update, then the loader finishes what it was asked; the driver's
    // books must agree afterwards.
    void Frame()
    {
        driver.Update();
        EXPECT_TRUE(made.backEnd->WaitIdle());
        Access::ExpectConsistent(driver);
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    std::vector<int> RequestIds() const
    {
        std::vector<int> ids;
        for (const OctreeDriver::LoadRequest& r : Access::Requests(driver))
            ids.push_back(r.id);
        return ids;
    }
    bool Loaded(int id) { return driver.GetNodeByID(id)->texture.IsLoaded(); }
    // The first voxel byte of a node's texture.
    uint8_t FirstByte(int id)
    {
        VolumeTexture& texture = driver.GetNodeByID(id)->texture;
        const glm::ivec3 size = texture.GetSize();
        std::vector<uint8_t> voxels(static_cast<size_t>(size.x) * size.y * size.z * 4);
        texture.Bind(0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_BYTE, voxels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        texture.Unbind();
        return voxels[0];
    }

    OctreeTest::TestProject made;
    View view;
    OctreeDriver driver;
};

std::vector<int> InclusiveIds(int first, int last)
{
    std::vector<int> ids;
    for (int id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

std::vector<int> Sorted(std::vector<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

const glm::vec3 k_front(0.0f, 0.0f, -3.0f);
const glm::vec3 k_origin(0.0f);
// Pixels per radian at which every block of 8 voxels a side refines from
// the front, and at which none does.
constexpr float k_sharp = 5000.0f;
constexpr float k_blunt = 0.001f;
} // namespace

// --- Binding ---------------------------------------------------------------------------------

TEST_F(OctreeDriverTest, InitSizesTheTreeEmpty)
{
    const struct
    {
        int treeK, height, nodes;
    } cases[] = {{8, 3, 585}, {4, 3, 85}, {8, 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.treeK) + "^" + std::to_string(c.height));
        DriverRig rig(c.treeK, c.height);
        EXPECT_EQ(Access::NodeCount(rig.driver), c.nodes);
        ASSERT_NE(rig.driver.GetNodeByID(c.nodes - 1), nullptr);
        EXPECT_FALSE(rig.driver.GetNodeByID(c.nodes - 1)->texture.IsLoaded());
        EXPECT_EQ(rig.driver.GetNodeByID(c.nodes - 1)->texture.GetSize(), glm::ivec3(4));
        EXPECT_EQ(rig.driver.GetNodeByID(c.nodes), nullptr);
        EXPECT_EQ(rig.driver.GetNodeByID(-1), nullptr);
        EXPECT_EQ(rig.driver.GetNodeByID(std::numeric_limits<int32_t>::max()), nullptr);
        const std::vector<int64_t>& lastUse = Access::LastUse(rig.driver);
        EXPECT_EQ(lastUse.size(), static_cast<size_t>(c.nodes));
        EXPECT_TRUE(std::all_of(lastUse.begin(), lastUse.end(),
                                [](int64_t v) { return v == std::numeric_limits<int64_t>::max(); }));
        EXPECT_TRUE(Access::HeapIds(rig.driver).empty());
        EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 0);
    }
    // A project without frames: an update reads, loads and stamps nothing.
    DriverRig empty(8, 1, glm::ivec3(8), 0);
    empty.view.Look(empty.driver, k_front, k_origin, k_sharp);
    empty.Frame();
    EXPECT_TRUE(empty.BackEnd().Asked().empty());
    EXPECT_TRUE(Access::Loaded(empty.driver).empty());
    EXPECT_EQ(Access::LastUse(empty.driver)[0], std::numeric_limits<int64_t>::max());
}

TEST_F(OctreeDriverTest, FixedLevelFollowsMaxLevel)
{
    const struct
    {
        int maxLevel, height, fixed;
    } cases[] = {{0, 5, 5}, {2, 5, 1}, {1, 5, 0}, {6, 5, 5}, {7, 5, 5}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("maxLevel " + std::to_string(c.maxLevel));
        ConfigManager::SetIntVariable("maxLevel", c.maxLevel);
        DriverRig rig(4, c.height);
        EXPECT_EQ(rig.driver.GetFixedLevel(), c.fixed);
        EXPECT_EQ(rig.driver.GetMaxFixedLevel(), c.height);
    }
    DriverRig rig(4, 4);
    rig.driver.UpdateFixedLevel(9, true);
    EXPECT_EQ(rig.driver.GetFixedLevel(), 4);
    rig.driver.UpdateFixedLevel(9, false);
    EXPECT_EQ(rig.driver.GetFixedLevel(), 9);
    rig.driver.UpdateFixedLevel(-2, true);
    EXPECT_EQ(rig.driver.GetFixedLevel(), -2);
}

// However little video memory there is, 27 blocks fit under the ceiling;
// block sizes beyond 4 GiB do not wrap.
TEST_F(OctreeDriverTest, BudgetCeiling)
{
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 1);
    {
        DriverRig rig(8, 2, glm::ivec3(16));
        EXPECT_EQ(Access::BlockByteSize(rig.driver), 4096u);
        EXPECT_EQ(Access::BudgetCeiling(rig.driver), 27u * 4096u);
        EXPECT_EQ(rig.driver.GetMaxCachedBlockCount(), 27);
    }
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 1048576);
    DriverRig huge(8, 0, glm::ivec3(2048, 2048, 1024));
    EXPECT_EQ(Access::BlockByteSize(huge.driver), uint64_t(1) << 32);
    EXPECT_EQ(Access::BudgetCeiling(huge.driver), 27 * (uint64_t(1) << 32));
    EXPECT_EQ(huge.driver.GetMaxCachedBlockCount(), 27);
}

TEST_F(OctreeDriverTest, FrameAndForcedHighResolutionSettings)
{
    ConfigManager::SetIntVariable("maxLevel", 2);
    DriverRig rig(8, 3, glm::ivec3(8), 2);
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.Frames(3);
    ASSERT_TRUE(rig.Loaded(0));
    EXPECT_EQ(rig.FirstByte(0), OctreeTest::BlockByte(0, 0));

    // The same frame changes nothing; a new one replaces the blocks in place.
    const uint64_t resident = Access::Resident(rig.driver);
    rig.driver.SetFrame(0);
    rig.Frame();
    EXPECT_EQ(Access::Resident(rig.driver), resident);
    rig.driver.SetFrame(1);
    rig.Frames(2);
    EXPECT_EQ(rig.driver.GetNodeByID(0)->texture.tag, 1u);
    EXPECT_EQ(rig.FirstByte(0), OctreeTest::BlockByte(1, 0));

    // Switching forced high resolution off without it being on keeps the
    // mode, the level and the cache size, but empties the cache.
    rig.driver.UpdateFixedLevel(2, false);
    const uint64_t cacheSize = rig.made.project.GetCacheSize();
    rig.driver.SetForceHighRes(false);
    EXPECT_EQ(rig.driver.GetResolutionMode(), 0);
    EXPECT_EQ(rig.driver.GetFixedLevel(), 2);
    EXPECT_EQ(rig.made.project.GetCacheSize(), cacheSize);
    EXPECT_EQ(Access::Resident(rig.driver), 0u);
    Access::ExpectConsistent(rig.driver);

    // On: fixed level from "maxLevel", the largest cache; off: all back.
    rig.driver.SetForceHighRes(true);
    EXPECT_TRUE(rig.driver.GetIsLevelFixed());
    EXPECT_EQ(rig.driver.GetFixedLevel(), 1);
    EXPECT_EQ(rig.made.project.GetCacheSize(), rig.made.project.GetMaxCacheSize());
    EXPECT_EQ(Access::SavedCacheSize(rig.driver), cacheSize);
    rig.driver.SetForceHighRes(false);
    EXPECT_EQ(rig.driver.GetResolutionMode(), 0);
    EXPECT_EQ(rig.driver.GetFixedLevel(), 2);
    EXPECT_EQ(rig.made.project.GetCacheSize(), cacheSize);
}

// A stack of 3 x 3 x 2 voxels converted by the orvane command is one block of
// 4 x 4 x 4: one node, which loads; no mask file is made until a mask block
// is allocated.
TEST_F(OctreeDriverTest, ConvertedStackOfOneBlock)
{
    const std::string dir = OrvTest::MakeScratchDir("tiny");
    ProjectIO::Project project = ProjectIO::OpenProject(OctreeTest::ConvertTinyStack(dir));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false);
    EXPECT_EQ(Access::NodeCount(driver), 1);
    EXPECT_EQ(renderer.GetPaddedBlockSize(), glm::ivec3(4));
    view.Look(driver, k_front, k_origin);
    for (int i = 0; i < 2000 && !driver.GetNodeByID(0)->texture.IsLoaded(); ++i)
    {
        driver.Update();
        TaskManager::GetInstance()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(driver.GetNodeByID(0)->texture.IsLoaded());
    EXPECT_EQ(driver.GetNodeByID(0)->texture.GetSize(), glm::ivec3(4));
    EXPECT_EQ(driver.GetCountOfMissingBlock(), 0);
    Access::ExpectConsistent(driver);
    // Binding and drawing write nothing beside the project.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/tiny.ovk"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/tiny.mib"));
    // The first mask block allocated makes the file: the header and an index
    // of one entry, with its backup.
    driver.AppendMaskBlock(0, 0);
    EXPECT_EQ(std::filesystem::file_size(dir + "/out/tiny.ovk"), 36u + 24 + 8);
    EXPECT_EQ(std::filesystem::file_size(dir + "/out/tiny.mib"), 16u + 24 + 8);
}

// --- Selection --------------------------------------------------------------------------------

// Where the view is: a node whose box holds the view point has density 0 and
// refines however coarse the screen; outside, it does not.
TEST_F(OctreeDriverTest, ViewPointInsideABoxRefinesIt)
{
    DriverRig rig(8, 2);
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frames(3);
    EXPECT_TRUE(rig.Loaded(0));
    EXPECT_TRUE(rig.RequestIds().empty());
    EXPECT_EQ(Access::Resident(rig.driver), 1u);

    const glm::vec3 inside(0.1f, 0.2f, 0.3f);
    rig.view.Look(rig.driver, inside, glm::vec3(0.1f, 0.2f, 5.0f), k_blunt);
    rig.Frame();
    EXPECT_EQ(Sorted(rig.RequestIds()), InclusiveIds(1, 8));
    EXPECT_NEAR(glm::length(Access::LodViewPoint(rig.driver) - inside), 0.0f, 1e-6f);
    rig.Frames(2);
    // Only the child holding the view point (the upper octant, node 8)
    // refines.
    EXPECT_EQ(Sorted(rig.RequestIds()), InclusiveIds(8 * 8 + 1, 8 * 8 + 8));
}

TEST_F(OctreeDriverTest, MaxLevelLimitsTheWalk)
{
    ConfigManager::SetIntVariable("maxLevel", 1);
    {
        DriverRig rig(8, 2);
        rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
        rig.Frames(3);
        EXPECT_EQ(Access::Resident(rig.driver), 1u);
        EXPECT_TRUE(rig.RequestIds().empty());
    }
    ConfigManager::SetIntVariable("maxLevel", 0);
    DriverRig rig(8, 2);
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.Frames(4);
    EXPECT_EQ(Access::Resident(rig.driver), 73u);
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 0);
    EXPECT_TRUE(rig.driver.CanKeyFramingProceed());
    for (int id : {0, 5, 40, 72})
        EXPECT_EQ(rig.FirstByte(id), OctreeTest::BlockByte(0, id)) << id;
}

// A region of interest restricts the next selection only, and boxes that
// merely touch it are out.
TEST_F(OctreeDriverTest, RegionOfInterestIsStrictAndLastsOneUpdate)
{
    DriverRig rig(8, 2);
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.Frame();
    rig.driver.SetRoi(glm::vec3(0.0f), glm::vec3(1.0f));
    rig.Frame();
    EXPECT_EQ(rig.RequestIds(), std::vector<int>{8});
    rig.Frame();
    EXPECT_EQ(Sorted(rig.RequestIds()), InclusiveIds(1, 7));
}

TEST_F(OctreeDriverTest, CutPlanes)
{
    // A first plane of zeros ends the list, whatever the count.
    {
        DriverRig rig(8, 2);
        Access::SetCutPlanes(rig.driver, {glm::vec4(0.0f), glm::vec4(0.0f, 0.0f, 0.0f, -1.0f)}, 2);
        rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
        rig.Frames(4);
        EXPECT_EQ(Access::Resident(rig.driver), 73u);
    }
    // x >= 0.5 is kept: the level-1 nodes of the lower x half stop.
    DriverRig rig(8, 2);
    Access::SetCutPlanes(rig.driver, {glm::vec4(1.0f, 0.0f, 0.0f, -0.5f)}, 1);
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.Frames(4);
    for (int node = 1; node <= 8; ++node)
    {
        EXPECT_EQ(Access::Stopped(rig.driver, node), node % 2 == 1) << node;
        for (int child = node * 8 + 1; child <= node * 8 + 8; ++child)
            EXPECT_EQ(rig.Loaded(child), node % 2 == 0) << child;
    }
}

// The planes in use go to the renderer unchanged; the renderer counts what
// it holds.
TEST_F(OctreeDriverTest, CutPlanesPassToTheRenderer)
{
    OctreeTest::TestProject made = OctreeTest::MakeTestProject(8, 1, glm::ivec3(8));
    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    driver.Init(made.project, &view.transformation, nullptr, &renderer, nullptr, false);
    const glm::vec4 a(1.0f, 0.0f, 0.0f, -0.5f), b(0.0f, -1.0f, 0.0f, 0.25f), c(0.0f, 0.0f, 1.0f, 0.0f);
    Access::SetCutPlanes(driver, {a, b, c}, 2);
    driver.PassCutPlanesToRenderer();
    EXPECT_EQ(renderer.GetCutPlaneCount(), 2);
    EXPECT_EQ(renderer.GetCutPlane(0), a);
    EXPECT_EQ(renderer.GetCutPlane(1), b);
    EXPECT_EQ(renderer.GetCutPlane(2), glm::vec4(0.0f)) << "only the planes in use";

    renderer.SetCutPlane(10, c);
    renderer.SetCutPlane(-1, c);
    EXPECT_EQ(renderer.GetCutPlaneCount(), 2);
    renderer.SetCutPlane(0, glm::vec4(0.0f));
    EXPECT_EQ(renderer.GetCutPlaneCount(), 1);
    renderer.ClearCutPlanes();
    EXPECT_EQ(renderer.GetCutPlaneCount(), 0);
    EXPECT_EQ(renderer.GetCutPlane(1), b);
    renderer.SetCutPlane(2, c);
    EXPECT_EQ(renderer.GetCutPlaneCount(), 3);
}

// Blocks the project does not hold are remembered and hold nothing back;
// blocks still on their way keep their parent drawn and are asked for again.
TEST_F(OctreeDriverTest, MissingAndLoadingChildren)
{
    {
        DriverRig rig(8, 2);
        rig.BackEnd().SetAbsent({1, 2, 3, 4, 5, 6, 7, 8});
        rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
        rig.Frames(2);
        for (int node = 1; node <= 8; ++node)
            EXPECT_TRUE(Access::Missing(rig.driver, node)) << node;
        const std::map<int, int> asked = rig.BackEnd().Asked();
        rig.Frames(2);
        EXPECT_TRUE(rig.RequestIds().empty());
        EXPECT_EQ(rig.BackEnd().Asked(), asked);
        EXPECT_EQ(Access::Resident(rig.driver), 1u);
        EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 0);
    }
    {
        // One missing child, one whose reads failed for good: the parent
        // refines into the others; nothing under those two is asked for.
        DriverRig rig(8, 2);
        rig.BackEnd().SetAbsent({3});
        rig.BackEnd().SetFailed({5});
        rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
        rig.Frames(4);
        EXPECT_TRUE(Access::Missing(rig.driver, 3));
        EXPECT_TRUE(Access::Missing(rig.driver, 5));
        const std::map<int, int> asked = rig.BackEnd().Asked();
        for (int child = 3 * 8 + 1; child <= 5 * 8 + 8; ++child)
            EXPECT_EQ(asked.count(child), child > 4 * 8 && child <= 4 * 8 + 8 ? 1u : 0u) << child;
        EXPECT_EQ(Access::Resident(rig.driver), 73u - 2 - 16);
    }
    // Held reads: the update returns without them; the root stays drawn and
    // asks again; once they arrive the walk goes on.
    DriverRig rig(8, 1);
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frames(2);
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.BackEnd().TakeQueued();
    rig.BackEnd().SetGate(false);
    rig.driver.Update();
    rig.driver.Update();
    EXPECT_EQ(Sorted(rig.RequestIds()), InclusiveIds(1, 8));
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 8);
    EXPECT_FALSE(rig.driver.CanKeyFramingProceed());
    for (const OctreeDriver::LoadRequest& r : Access::Requests(rig.driver))
        EXPECT_EQ(r.testBox.max - r.testBox.min, glm::vec3(2.0f)) << "the parent's box is tested";
    EXPECT_EQ(rig.BackEnd().TakeQueued().size(), 8u) << "each read is queued once";
    rig.BackEnd().SetGate(true);
    rig.Frames(2);
    EXPECT_EQ(Access::Resident(rig.driver), 9u);
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 0);
}

// Requests go out nearest first, as do the reads; a quadtree keeps the z
// extent of the volume in every box.
TEST_F(OctreeDriverTest, RequestOrderAndQuadtreeBoxes)
{
    DriverRig rig(8, 1);
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frames(2);
    rig.view.Look(rig.driver, glm::vec3(-3.0f, -2.5f, -2.0f), k_origin, k_sharp);
    rig.BackEnd().TakeQueued();
    rig.BackEnd().SetGate(false);
    rig.driver.Update();
    const std::vector<OctreeDriver::LoadRequest>& requests = Access::Requests(rig.driver);
    ASSERT_EQ(requests.size(), 8u);
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_LE(requests[i - 1].distance, requests[i].distance);
    EXPECT_EQ(requests.front().id, 1);
    EXPECT_EQ(requests.back().id, 8);
    EXPECT_EQ(rig.BackEnd().TakeQueued(), rig.RequestIds());
    rig.BackEnd().SetGate(true);

    DriverRig quad(4, 2);
    quad.view.Look(quad.driver, k_front, k_origin, k_sharp);
    std::set<int> seen;
    for (int frame = 0; frame < 4; ++frame)
    {
        quad.Frame();
        for (const OctreeDriver::LoadRequest& r : Access::Requests(quad.driver))
        {
            seen.insert(r.id);
            EXPECT_EQ(r.nodeBox.min.z, -1.0f);
            EXPECT_EQ(r.nodeBox.max.z, 1.0f);
        }
    }
    EXPECT_EQ(seen.size(), 20u);
    const OctreeDriver::Box root{glm::vec3(-1.0f), glm::vec3(1.0f)};
    const OctreeDriver::Box third = Access::ChildBox(root, 3, 4);
    EXPECT_EQ(third.min, glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(third.max, glm::vec3(1.0f));
}

TEST_F(OctreeDriverTest, FixedLevelLoadsThroughRequestsOnly)
{
    DriverRig rig(8, 2);
    rig.driver.SetResolutionMode(1);
    rig.driver.UpdateFixedLevel(1, true);
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frame();
    EXPECT_EQ(Sorted(rig.RequestIds()), InclusiveIds(1, 8));
    for (const OctreeDriver::LoadRequest& r : Access::Requests(rig.driver))
        EXPECT_TRUE(r.testBox.min == r.nodeBox.min && r.testBox.max == r.nodeBox.max);
    rig.Frame();
    EXPECT_FALSE(rig.Loaded(0));
    EXPECT_EQ(Access::Loaded(rig.driver), std::set<uint64_t>({1, 2, 3, 4, 5, 6, 7, 8}));
}

// The fixed-level collection takes the resident nodes of the level that the
// selection stopped at, and the cache keeps exactly those.
TEST_F(OctreeDriverTest, FixedLevelCollection)
{
    DriverRig rig(8, 2);
    rig.BackEnd().SetAbsent({3});
    rig.driver.SetResolutionMode(1);
    rig.driver.UpdateFixedLevel(1, true);
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frames(3);
    const OctreeDriver::Box volume{glm::vec3(-1.0f), glm::vec3(1.0f)};
    std::set<uint64_t> ids;
    rig.driver.CollectFixedLevelNodes(0, volume, ids);
    EXPECT_EQ(ids, std::set<uint64_t>({1, 2, 4, 5, 6, 7, 8}));
    std::set<uint64_t> listed;
    for (const OctreeDriver::DrawnEntry& entry : rig.driver.GetDrawnList())
    {
        listed.insert(static_cast<uint64_t>(entry.id));
        const OctreeDriver::Box box = Access::ChildBox(volume, entry.id - 1, 8);
        EXPECT_EQ(entry.box.min, box.min);
        EXPECT_EQ(entry.box.max, box.max);
    }
    EXPECT_EQ(listed, ids);
    rig.driver.ReduceCacheByIDs(ids);
    EXPECT_EQ(Access::Loaded(rig.driver), ids);
    Access::ExpectConsistent(rig.driver);

    // A level deeper than the tree collects nothing.
    rig.driver.UpdateFixedLevel(5, false);
    std::set<uint64_t> none;
    rig.driver.CollectFixedLevelNodes(0, volume, none);
    EXPECT_TRUE(none.empty());
}

// --- Loading and the budget -------------------------------------------------------------------

// The loader asks whether a block is still wanted; a view that moved away
// lets it skip the read, and the block no longer counts as missing.
TEST_F(OctreeDriverTest, ReadsOfBlocksNoLongerWantedAreSkipped)
{
    DriverRig rig(8, 1);
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frames(2);
    const int callsBefore = rig.BackEnd().PredicateCalls();
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.BackEnd().SetGate(false);
    rig.driver.Update();
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 8);
    rig.view.Look(rig.driver, k_front, glm::vec3(0.0f, 0.0f, -10.0f), k_sharp);
    rig.BackEnd().SetGate(true);
    ASSERT_TRUE(rig.BackEnd().WaitIdle());
    EXPECT_EQ(rig.BackEnd().PredicateCalls() - callsBefore, 8);
    EXPECT_EQ(rig.BackEnd().Refusals(), 8);
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 0);
    rig.Frame();
    EXPECT_TRUE(rig.RequestIds().empty());
    EXPECT_EQ(Access::Resident(rig.driver), 1u);
}

// At most 128 MiB go up per update: with 64 MiB blocks that is 3 of them.
TEST_F(OctreeDriverTest, UploadCapOfAnUpdate)
{
#if defined(ORV_THREAD_SANITIZER)
    // Blocks of 64 MiB take ThreadSanitizer half a minute to fill and free;
    // the cap is counted on the main thread alone, which the plain run
    // covers.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 4 * 1024 * 1024);
    DriverRig rig(8, 1, glm::ivec3(512, 512, 256));
    rig.view.Look(rig.driver, k_front, k_origin, k_blunt);
    rig.Frames(2);
    EXPECT_EQ(Access::Uploads(rig.driver), 1u);
    rig.view.Look(rig.driver, k_front, k_origin, 1.0e6f);
    rig.Frames(2);
    EXPECT_EQ(Access::Uploads(rig.driver), 3u);
    EXPECT_EQ(Access::Resident(rig.driver), 4u);
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 5);
}

// A block that arrives while the budget has no room stays out; it counts as
// missing but is not taken for one the project lacks.
TEST_F(OctreeDriverTest, BlockOverBudgetStaysOut)
{
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 1024);
    DriverRig rig(8, 1, glm::ivec3(64));
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.Frames(3);
    EXPECT_TRUE(rig.Loaded(0));
    EXPECT_EQ(Access::Resident(rig.driver), 1u);
    EXPECT_EQ(rig.driver.GetCountOfMissingBlock(), 8);
    for (int node = 1; node <= 8; ++node)
    {
        EXPECT_FALSE(rig.Loaded(node)) << node;
        EXPECT_FALSE(Access::Missing(rig.driver, node)) << node;
    }
    EXPECT_GT(rig.BackEnd().Asked()[1], 1) << "asked for again";
}

// Over budget the least recently used blocks go first, the root never; the
// books agree after every update.
TEST_F(OctreeDriverTest, EvictionTakesTheLeastRecentlyUsed)
{
    DriverRig rig(8, 3, glm::ivec3(16));
    int evictions = 0;
    // One update; every node it empties was used before every node it keeps.
    auto frame = [&](const glm::vec3& eye, float pixelsPerRadian) {
        rig.view.Look(rig.driver, eye, k_origin, pixelsPerRadian);
        const std::set<uint64_t> before = Access::Loaded(rig.driver);
        rig.Frame();
        const std::set<uint64_t> after = Access::Loaded(rig.driver);
        EXPECT_TRUE(before.empty() || after.count(0));
        EXPECT_LE(Access::Resident(rig.driver) * 4096, Access::MemoryBudget(rig.driver));
        evictions += Access::ExpectLeastRecentlyUsedWent(rig.driver, before, after);
    };
    // Everything in view, then a budget of a dozen blocks while the view asks
    // for the root alone.
    for (int i = 0; i < 6; ++i)
        frame(k_front, k_sharp);
    ASSERT_EQ(Access::Resident(rig.driver), 585u);
    // Each update keeps 80 % of what is resident and free.
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 200);
    for (int i = 0; i < 20; ++i)
        frame(k_front, k_blunt);
    EXPECT_EQ(evictions, 585 - static_cast<int>(Access::Resident(rig.driver)));
    EXPECT_LT(Access::Resident(rig.driver), 50u);

    // A camera moving round the volume with room for about a hundred blocks.
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 600);
    evictions = 0;
    const glm::vec3 eyes[] = {{0.0f, 0.0f, -3.0f}, {-2.0f, 0.5f, -2.0f}, {2.0f, -0.5f, -2.0f}, {0.5f, 2.5f, -1.0f}};
    for (int i = 0; i < 24; ++i)
        frame(eyes[i / 6], k_sharp);
    EXPECT_GT(evictions, 5);
}

// With masks shown every block brings its mask, both count against the
// ceiling, and eviction empties both. A mask the project cannot give leaves
// its texture empty and uncounted.
TEST_F(OctreeDriverTest, MasksShareTheCeiling)
{
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 1);
    OctreeTest::TestProject made = OctreeTest::MakeTestProject(8, 2, glm::ivec3(8));
    made.backEnd->SetMasksWithheld({1, 2});
    View view;
    DenseVoxelRenderer renderer;
    renderer.SetMasksEnabled(true);
    OctreeDriver driver;
    driver.Init(made.project, &view.transformation, nullptr, &renderer, nullptr, false);
    const uint64_t ceiling = Access::BudgetCeiling(driver);
    ASSERT_EQ(ceiling, 27u * 512u);
    ASSERT_EQ(Access::MaskBlockByteSize(driver), 1024u);
    EXPECT_EQ(driver.GetMaxCachedBlockCount(), 9);
    auto frame = [&] {
        driver.Update();
        ASSERT_TRUE(made.backEnd->WaitIdle());
        Access::ExpectConsistent(driver);
        int masks = 0;
        for (int id = 0; id < 73; ++id)
            masks += Access::MaskLoaded(driver, id) ? 1 : 0;
        EXPECT_EQ(Access::ResidentMasks(driver), masks);
        if (renderer.GetMasksEnabled())
        {
            EXPECT_LE(Access::Resident(driver) * 512 + static_cast<uint64_t>(masks) * 1024, ceiling);
        }
    };
    view.Look(driver, k_front, k_origin, k_sharp);
    for (int i = 0; i < 4; ++i)
        frame();
    // Room for (blocks + 1) + 2 x (masks + 1) <= 27: the root and its eight
    // children (two without masks), then one grandchild.
    EXPECT_EQ(Access::Resident(driver), 10u);
    EXPECT_EQ(Access::ResidentMasks(driver), 8);
    EXPECT_FALSE(Access::MaskLoaded(driver, 1));
    EXPECT_FALSE(Access::MaskLoaded(driver, 2));

    // Without masks many more blocks come; shown again, the least recently
    // used go with their masks.
    renderer.SetMasksEnabled(false);
    ConfigManager::SetIntVariable("videoMemoryBudgetKB", 1048576);
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(Access::Resident(driver), 73u);
    renderer.SetMasksEnabled(true);
    view.Look(driver, k_front, k_origin, k_blunt);
    frame();
    EXPECT_TRUE(driver.GetNodeByID(0)->texture.IsLoaded());
    EXPECT_LT(Access::Resident(driver), 27u);
    made.backEnd->WaitIdle();
}

TEST_F(OctreeDriverTest, ClearCacheAndReduceCacheByIDs)
{
    DriverRig rig(8, 2);
    rig.BackEnd().SetAbsent({70});
    rig.view.Look(rig.driver, k_front, k_origin, k_sharp);
    rig.Frames(4);
    ASSERT_EQ(Access::Resident(rig.driver), 72u);

    std::set<uint64_t> all;
    for (uint64_t id = 0; id < 73; ++id)
        all.insert(id);
    rig.driver.ReduceCacheByIDs(all);
    EXPECT_EQ(Access::Resident(rig.driver), 72u);
    Access::ExpectConsistent(rig.driver);

    rig.driver.ReduceCacheByIDs({0, 3, 10, 70});
    EXPECT_EQ(Access::Loaded(rig.driver), std::set<uint64_t>({0, 3, 10}));
    Access::ExpectConsistent(rig.driver);
    rig.driver.ReduceCacheByIDs({});
    EXPECT_TRUE(Access::Loaded(rig.driver).empty());
    Access::ExpectConsistent(rig.driver);

    rig.Frames(4);
    ASSERT_EQ(Access::Resident(rig.driver), 72u);
    rig.driver.ClearCache();
    EXPECT_TRUE(Access::Loaded(rig.driver).empty());
    Access::ExpectConsistent(rig.driver);
    EXPECT_TRUE(Access::Missing(rig.driver, 70));
}

// Without a fake head the head comes from the VR world transform, carried
// into the volume's frame.
TEST_F(OctreeDriverTest, HeadFromTheWorldTransform)
{
    Core core(glm::ivec2(96, 96), true);
    ASSERT_NE(core.GetVRWorldTransform(), nullptr);
    core.GetVRWorldTransform()->SetHead(glm::vec3(0.3f, 0.2f, -2.0f));
    core.GetVRWorldTransform()->SetPosition(glm::vec3(1.0f, 0.0f, 0.0f));
    OctreeTest::TestProject made = OctreeTest::MakeTestProject(8, 1, glm::ivec3(8));
    View view;
    view.transformation.SetScale(0.5f);
    view.transformation.SetPosition(glm::vec3(0.0f, 0.0f, 1.0f));
    OctreeDriver driver;
    driver.Init(made.project, &view.transformation, nullptr, nullptr, &core, false);
    driver.Update();
    const glm::vec3 head = core.GetVRWorldTransform()->GetHeadInWorld();
    const glm::vec3 expected = (head - glm::vec3(0.0f, 0.0f, 1.0f)) / 0.5f;
    EXPECT_NEAR(glm::length(Access::LodViewPoint(driver) - expected), 0.0f, 1e-5f);
    made.backEnd->WaitIdle();
}
