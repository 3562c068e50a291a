// The octree driver's queries outside the frame loop: the finest fixed level
// a region of interest allows, and the voxel at a position, checked against
// numpy (lookup.py) over stacks converted by "orvane convert".
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "octreetestsupport.h"
#include "projectfileio/project/projectio.h"

using Access = OctreeDriverTestAccess;
using OctreeTest::View;

namespace
{
using VoxelLookupTest = OctreeTest::ConfiguredGLTest;

struct LookupRig
{
    LookupRig(int treeK, int height, glm::ivec3 block, ProjectIO::DataType type = ProjectIO::UINT8, int frames = 1)
        : made(OctreeTest::MakeTestProject(treeK, height, block, type, frames))
    {
        driver.Init(made.project, &view.transformation, nullptr, nullptr, nullptr, false);
    }
    OctreeTest::TestProject made;
    View view;
    OctreeDriver driver;
};

// --- Fixed level by region ---------------------------------------------------------------------

TEST_F(VoxelLookupTest, TreeNodesUnderTheRegionInResolutionModeZero)
{
    // Height 2: 1 + 8 + 64 nodes over the whole volume.
    struct Case
    {
        int capacity;
        int expected;
    };
    for (const Case& c : {Case{73, 2}, Case{1000, 2}, Case{72, 1}, Case{9, 1}, Case{8, 0}, Case{1, 0}, Case{0, -1}})
    {
        LookupRig rig(8, 2, glm::ivec3(8));
        Access::SetMaxCachedBlocksWithMasks(rig.driver, c.capacity);
        rig.driver.SetRoi(glm::vec3(-2.0f), glm::vec3(2.0f));
        rig.driver.UpdateMaxFixedLevelByRoi(glm::vec3(-2.0f), glm::vec3(2.0f));
        EXPECT_EQ(rig.driver.GetMaxFixedLevel(), c.expected) << "capacity " << c.capacity;
        EXPECT_LE(rig.driver.GetFixedLevel(), c.expected) << "capacity " << c.capacity;
    }
    // A region in one octant: level 1 adds 8 nodes, level 2 only that
    // octant's 8 children (17 in all).
    LookupRig rig(8, 2, glm::ivec3(8));
    Access::SetMaxCachedBlocksWithMasks(rig.driver, 17);
    rig.driver.SetRoi(glm::vec3(0.1f), glm::vec3(0.9f));
    rig.driver.UpdateMaxFixedLevelByRoi(glm::vec3(0.1f), glm::vec3(0.9f));
    EXPECT_EQ(rig.driver.GetMaxFixedLevel(), 2);
}

TEST_F(VoxelLookupTest, BlocksCoveredByTheRegionInResolutionModeOne)
{
    struct Case
    {
        int treeK;
        glm::vec3 roiMin, roiMax;
        int capacity;
        int expected;
    };
    const glm::vec3 all(1.0f);
    const std::vector<Case> cases{
        // Inside one finest block (extent 0.5 at height 2).
        {8, glm::vec3(0.1f), glm::vec3(0.2f), 1, 2},
        // The whole volume: 64 blocks at level 2, 8 at level 1.
        {8, -all, all, 64, 2},
        {8, -all, all, 63, 1},
        {8, -all, all, 8, 1},
        {8, -all, all, 7, 0},
        // Across the middle of every axis: 2 x 2 x 2 finest blocks.
        {8, glm::vec3(-0.1f), glm::vec3(0.1f), 8, 2},
        {8, glm::vec3(-0.1f), glm::vec3(0.1f), 7, 0},
        // A quadtree does not split z: 16 and 4 blocks.
        {4, -all, all, 16, 2},
        {4, -all, all, 15, 1},
        {4, -all, all, 4, 1},
        {4, -all, all, 3, 0},
    };
    for (const Case& c : cases)
    {
        LookupRig rig(c.treeK, 2, glm::ivec3(8));
        rig.driver.SetResolutionMode(1);
        rig.driver.UpdateFixedLevel(2, false);
        Access::SetMaxCachedBlocksWithMasks(rig.driver, c.capacity);
        rig.driver.UpdateMaxFixedLevelByRoi(c.roiMin, c.roiMax);
        EXPECT_EQ(rig.driver.GetMaxFixedLevel(), c.expected) << "K " << c.treeK << " capacity " << c.capacity;
        // The fixed level is lowered, never raised.
        EXPECT_EQ(rig.driver.GetFixedLevel(), std::min(2, c.expected)) << "K " << c.treeK;
    }
}

TEST_F(VoxelLookupTest, DegenerateVolumeBoxFallsBackToModeZero)
{
    LookupRig rig(8, 2, glm::ivec3(8));
    rig.driver.SetResolutionMode(1);
    rig.driver.UpdateFixedLevel(2, false);
    rig.view.transformation.SetBoundingBox(glm::vec3(-1.0f, -1.0f, 0.0f), glm::vec3(1.0f, 1.0f, 0.0f));
    rig.driver.UpdateMaxFixedLevelByRoi(glm::vec3(-1.0f), glm::vec3(1.0f));
    EXPECT_EQ(rig.driver.GetResolutionMode(), 0);
    EXPECT_EQ(rig.driver.GetMaxFixedLevel(), 0);
    EXPECT_EQ(rig.driver.GetFixedLevel(), 0);
}

// --- The voxel at a position -------------------------------------------------------------------

// Generated blocks are filled with a byte that names their node.
TEST_F(VoxelLookupTest, PositionsFindTheirFinestBlock)
{
    struct Case
    {
        int treeK;
        int height;
        glm::ivec3 block;
        glm::vec3 position;
        int node; // -1: outside, 0 without a read
    };
    const std::vector<Case> cases{
        // Height 1, blocks of 64: the grid's corner is at -64.
        {8, 1, glm::ivec3(64), glm::vec3(-1.0f), 1},
        {8, 1, glm::ivec3(64), glm::vec3(0.0f), 8},
        {8, 1, glm::ivec3(64), glm::vec3(0.0f, -1.0f, -1.0f), 2},
        {8, 1, glm::ivec3(64), glm::vec3(-1.0f, 0.0f, -1.0f), 3},
        {8, 1, glm::ivec3(64), glm::vec3(-1.0f, -1.0f, 0.0f), 5},
        {8, 1, glm::ivec3(64), glm::vec3(-64.0f), 1},
        {8, 1, glm::ivec3(64), glm::vec3(63.9f), 8},
        {8, 1, glm::ivec3(64), glm::vec3(64.0f, 0.0f, 0.0f), -1},
        {8, 1, glm::ivec3(64), glm::vec3(-64.5f, 0.0f, 0.0f), -1},
        // Height 2, blocks of 4 (grid 16): node 9 + 64 x ... ; (x 0..3, y 0, z 0)
        // is level-1 child 0, then its child 0: 9.
        {8, 2, glm::ivec3(4), glm::vec3(-8.0f), 9},
        {8, 2, glm::ivec3(4), glm::vec3(7.5f), 72},
        // x in the second leaf column: child 0, then its child 1.
        {8, 2, glm::ivec3(4), glm::vec3(-4.0f, -8.0f, -8.0f), 10},
        // x in the third leaf column: child 1, then its child 0.
        {8, 2, glm::ivec3(4), glm::vec3(0.0f, -8.0f, -8.0f), 17},
        // A quadtree: one layer of blocks 8 x 8 x 4, z from the layer's centre.
        {4, 1, glm::ivec3(8, 8, 4), glm::vec3(-1.0f, -1.0f, -2.0f), 1},
        {4, 1, glm::ivec3(8, 8, 4), glm::vec3(0.0f, 0.0f, 1.5f), 4},
        {4, 1, glm::ivec3(8, 8, 4), glm::vec3(0.0f, -1.0f, 0.0f), 2},
        {4, 1, glm::ivec3(8, 8, 4), glm::vec3(0.0f, 0.0f, 2.0f), -1},
        {4, 1, glm::ivec3(8, 8, 4), glm::vec3(0.0f, 0.0f, -2.5f), -1},
        {4, 2, glm::ivec3(4), glm::vec3(-8.0f, 4.0f, 0.0f), 5 + 2 * 4 + 2},
    };
    for (const Case& c : cases)
    {
        LookupRig rig(c.treeK, c.height, c.block);
        const int32_t value = rig.driver.GetValueAtPosition(0, 0, c.position);
        const std::vector<int> queued = rig.made.backEnd->TakeQueued();
        if (c.node < 0)
        {
            EXPECT_EQ(value, 0) << c.position.x << " " << c.position.y << " " << c.position.z;
            EXPECT_TRUE(queued.empty());
            continue;
        }
        EXPECT_EQ(value, OctreeTest::BlockByte(0, c.node)) << c.position.x << " " << c.position.y << " " << c.position.z;
        EXPECT_EQ(queued, std::vector<int>{c.node});
    }
}

TEST_F(VoxelLookupTest, RefusedQueriesAnswerZeroWithoutReading)
{
    LookupRig rig(8, 1, glm::ivec3(8), ProjectIO::UINT16, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int frame;
        int channel;
        glm::vec3 position;
    };
    for (const Case& c : {Case{-1, 0, glm::vec3(0.0f)}, Case{2, 0, glm::vec3(0.0f)}, Case{0, 1, glm::vec3(0.0f)},
                          Case{0, -1, glm::vec3(0.0f)}, Case{0, 0, glm::vec3(nan, 0.0f, 0.0f)},
                          Case{0, 0, glm::vec3(0.0f, inf, 0.0f)}, Case{0, 0, glm::vec3(0.0f, 0.0f, -inf)}})
    {
        EXPECT_EQ(rig.driver.GetValueAtPosition(c.frame, c.channel, c.position), 0);
        EXPECT_TRUE(rig.made.backEnd->TakeQueued().empty());
    }
    // The second frame is its own block.
    const int32_t expected = OctreeTest::BlockByte(1, 8) * 257;
    EXPECT_EQ(rig.driver.GetValueAtPosition(1, 0, glm::vec3(0.0f)), expected);
}

TEST_F(VoxelLookupTest, EachNewBlockCostsOneRead)
{
    LookupRig rig(8, 2, glm::ivec3(4));
    EXPECT_EQ(rig.driver.GetValueAtPosition(0, 0, glm::vec3(-8.0f)), OctreeTest::BlockByte(0, 9));
    EXPECT_EQ(rig.driver.GetValueAtPosition(0, 0, glm::vec3(7.0f)), OctreeTest::BlockByte(0, 72));
    EXPECT_EQ(rig.made.backEnd->TakeQueued(), (std::vector<int>{9, 72}));
}

TEST_F(VoxelLookupTest, BlockThatCannotBeReadAnswersZeroAtOnce)
{
    LookupRig rig(8, 1, glm::ivec3(8));
    rig.made.backEnd->SetFailed({8});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.driver.GetValueAtPosition(0, 0, glm::vec3(1.0f)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(rig.driver.GetValueAtPosition(0, 0, glm::vec3(-1.0f)), OctreeTest::BlockByte(0, 1));
}

// Stacks of 8 and 16 bits, RGB and a flat image converted by the orvane
// command; 1,000
// seeded positions each against numpy.
TEST_F(VoxelLookupTest, ConvertedStacksMatchNumpy)
{
    struct Case
    {
        const char* name;
        glm::ivec3 size;
        const char* dtype;
        int channels;
        int treeK;
    };
    const std::vector<Case> cases{
        {"u8", glm::ivec3(37, 30, 21), "uint8", 1, 8},
        {"u16", glm::ivec3(20, 33, 18), "uint16", 1, 8},
        // An RGB stack: three channels side by side in each voxel.
        {"rgb", glm::ivec3(19, 14, 23), "uint8", 3, 8},
        // The standard back end stores a flat image as an octree too.
        {"flat", glm::ivec3(70, 45, 1), "uint16", 1, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string dir = OrvTest::MakeScratchDir(std::string("lookup_") + c.name);
        const OrvTest::ProcessResult stack = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
            {dir + "/stack", std::to_string(c.size.x), std::to_string(c.size.y), std::to_string(c.size.z), c.dtype,
             std::to_string(c.channels), "11", "multipage"});
        ASSERT_EQ(stack.exitCode, 0) << stack.output;
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(dir + "/stack.tif") + " -o " +
            OrvTest::ShellQuote(dir + "/out/stack.orv") + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        ProjectIO::Project project = ProjectIO::OpenProject(dir + "/out/stack.orv");
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        ASSERT_EQ(project.GetTreeK(), c.treeK);
        ASSERT_EQ(static_cast<int>(project.GetChannelCount()), c.channels);
        const int side = 1 << project.GetPyramidHeight();
        const glm::ivec3 grid =
            glm::ivec3(side, side, c.treeK == 8 ? side : 1) * project.GetBlockSize();
        View view;
        OctreeDriver driver;
        driver.Init(project, &view.transformation, nullptr, nullptr, nullptr, false);
        const OrvTest::ProcessResult oracle = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_OCTREE_TESTS) + "/lookup.py"),
            {dir + "/stack.npy", std::to_string(grid.x), std::to_string(grid.y), std::to_string(grid.z), "1000",
             "5", dir + "/expected.txt"});
        ASSERT_EQ(oracle.exitCode, 0) << oracle.output;
        std::ifstream expected(dir + "/expected.txt");
        float x, y, z;
        int channel, value, lines = 0, mismatches = 0;
        while (expected >> x >> y >> z >> channel >> value)
        {
            ++lines;
            const int32_t got = driver.GetValueAtPosition(0, channel, glm::vec3(x, y, z));
            if (got != value && ++mismatches <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ", " << z << ") channel " << channel << ": " << got
                              << " instead of " << value;
        }
        EXPECT_EQ(lines, 1000);
        EXPECT_EQ(mismatches, 0);
    }
}
} // namespace
