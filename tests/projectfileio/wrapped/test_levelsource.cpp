// The shared block cache, loader and budget of the back ends over sources
// with their own levels, driven through a test source over python's levels
// (2 x 2 x 2 means), and their mask blocks over mask files that python's
// struct module writes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "levelsourcefixture.h"
#include "projectfileio/project/index.h"

using namespace WrappedTest;
using ProjectIO::Project;
namespace stdfs = std::filesystem;

TEST(LevelSource, EveryNodeIsTheBoxOfItsLevel)
{
    Opened o = OpenLevels("levels", 8, 2);
    ASSERT_EQ(o.project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(o.project.GetTreeK(), 8);
    EXPECT_EQ(o.project.GetPyramidHeight(), 2);
    for (int f = 0; f < 2; ++f)
        for (int path = 0; path < 73; ++path)
        {
            const Raster r = Stream(o, f, path);
            ASSERT_TRUE(r.Valid()) << f << " " << path;
            EXPECT_EQ(Bytes(r), o.expected[f].substr(static_cast<size_t>(path) * o.blockBytes, o.blockBytes))
                << f << " " << path;
        }
    // Nodes read from the coarsest level down: the root, a node of depth 1
    // and one of depth 2.
    ProjectIO::ProjectImplLevelSource::Node node;
    ASSERT_TRUE(o.impl->GetNode(72, node));
    EXPECT_EQ(node.depth, 2);
    EXPECT_EQ(glm::ivec3(node.x, node.y, node.z), glm::ivec3(3, 3, 3));
    EXPECT_FALSE(o.impl->GetNode(73, node));
}

TEST(LevelSource, CacheStatesReadsAndEviction)
{
    Opened o = OpenLevels("cache");
    TestLevelSource& s = *o.impl;
    Project& p = o.project;

    struct Step
    {
        const char* what;
        std::function<void()> act;
        int reads; // reads the step makes
    };
    const std::vector<Step> steps = {
        {"load off", [&] { EXPECT_FALSE(p.GetBlock(0, 3, false).Valid()); }, 0},
        {"load on", [&] { EXPECT_FALSE(p.GetBlock(0, 3, true).Valid()); }, 1},
        {"load on while pending",
         [&] {
             s.Hold();
             EXPECT_FALSE(p.GetBlock(0, 4, true).Valid());
             EXPECT_FALSE(p.GetBlock(0, 4, true).Valid());
             EXPECT_FALSE(p.GetBlock(0, 4, true).Valid());
             s.Release();
         },
         1},
        {"a hit", [&] { EXPECT_TRUE(p.GetBlock(0, 3, true).Valid()); }, 0},
        {"a predicate answering false",
         [&] {
             EXPECT_FALSE(p.GetBlock(0, 5, true, [] { return false; }).Valid());
             p.Wait();
             EXPECT_FALSE(p.GetBlock(0, 5, false).Valid());
             EXPECT_FALSE(o.impl->HasBlockLoadFailed(0, 5));
         },
         0},
        {"a blocking read without keep",
         [&] {
             const Raster r = p.GetBlockSynchronous(0, 6, MemoryReservation(), false);
             EXPECT_EQ(Bytes(r), o.expected[0].substr(6 * o.blockBytes, o.blockBytes));
             EXPECT_FALSE(p.GetBlock(0, 6, false).Valid());
         },
         1},
        {"a blocking read with keep",
         [&] {
             EXPECT_TRUE(p.GetBlockSynchronous(0, 7, p.GetReserver().Reserve(2 * o.blockBytes), true).Valid());
             EXPECT_TRUE(p.GetBlock(0, 7, false).Valid());
         },
         1},
    };
    for (const Step& step : steps)
    {
        const int before = s.reads;
        step.act();
        p.Wait();
        EXPECT_EQ(s.reads - before, step.reads) << step.what;
    }

    // Eviction takes the block that came first, however often it was hit,
    // and the mask of the same entry with it.
    ASSERT_TRUE(Stream(o, 0, 8).Valid());
    ASSERT_TRUE(Stream(o, 0, 9).Valid());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(p.GetBlock(0, 3, false).Valid());
    ASSERT_TRUE(p.GetMaskBlockSynchronous(3, 0, MemoryReservation(), true).Valid());
    ASSERT_TRUE(p.GetMaskBlockRaster(0, 3).Valid());
    // Cached in the order 3, 4, 7, 8, 9.
    const std::vector<int> order = {3, 4, 7, 8, 9};
    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_TRUE(s.FreeBlock()) << order[i];
        EXPECT_FALSE(p.GetBlock(0, order[i], false).Valid()) << order[i];
        if (i + 1 < order.size())
        {
            EXPECT_TRUE(p.GetBlock(0, order[i + 1], false).Valid()) << order[i + 1];
        }
    }
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 3).Valid());
    EXPECT_FALSE(s.FreeBlock());
}

TEST(LevelSource, ReadsThatCannotSucceedAreReportedAndNotRepeated)
{
    Opened o = OpenLevels("failing");
    TestLevelSource& s = *o.impl;
    Project& p = o.project;
    // The root belongs to level 2, which this source lacks: it is not read.
    // Level 1 (depth 1) gives nothing.
    s.levelCount = 2;
    s.failingLevels = {1};
    struct Case
    {
        int path;
        int reads;
        const char* says;
    };
    for (const Case& c : {Case{0, 0, "resolution level 2"}, Case{1, 1, "the source gave no block"}})
    {
        OrvTest::LogCapture log;
        const int before = s.reads;
        EXPECT_FALSE(Stream(o, 0, c.path).Valid()) << c.path;
        p.Wait();
        EXPECT_TRUE(o.impl->HasBlockLoadFailed(0, c.path)) << c.path;
        EXPECT_TRUE(Contains(log.Text(), c.says)) << log.Text();
        EXPECT_EQ(s.reads - before, c.reads) << c.path;
        // Never asked for again, and never cached as loaded.
        EXPECT_FALSE(p.GetBlock(0, c.path, true).Valid());
        p.Wait();
        EXPECT_EQ(s.reads - before, c.reads) << c.path;
        EXPECT_FALSE(p.GetBlock(0, c.path, false).Valid());
    }
    const int before = s.reads;
    EXPECT_FALSE(p.GetBlockSynchronous(0, 0, MemoryReservation(), true).Valid());
    EXPECT_FALSE(p.GetBlockSynchronous(0, 2, MemoryReservation(), false).Valid());
    EXPECT_TRUE(o.impl->HasBlockLoadFailed(0, 2));
    EXPECT_EQ(s.reads - before, 1);
    // Level 0 still reads.
    EXPECT_TRUE(Stream(o, 0, 9).Valid());
}

TEST(LevelSource, BudgetAndGeometry)
{
    Opened o = OpenLevels("budget");
    Project& p = o.project;
    // The minimum wins when the bounds cross.
    p.SetMaxCacheSize(1000);
    p.SetMinCacheSize(5000);
    EXPECT_EQ(p.GetCacheSize(), 5000u);
    p.SetMinCacheSize(0);
    EXPECT_EQ(p.GetCacheSize(), 1000u);

    // A budget of a few blocks holds while every block streams.
    p.SetMaxCacheSize(4 * o.blockBytes + 1);
    for (int path = 0; path < 73; ++path)
    {
        const Raster r = Stream(o, 0, path);
        ASSERT_TRUE(r.Valid()) << path;
        EXPECT_LE(p.GetReserver().GetUsed(), 4 * o.blockBytes + 1) << path;
    }
    EXPECT_EQ(p.GetProjectDimensions(), glm::vec3(64.0f, 48.0f, 32.0f));

    // A tree that does not split z keeps the block's depth.
    Opened q = OpenLevels("quad", 4);
    q.project.SetVoxelSize(glm::vec3(0.5f, 2.0f, 3.0f));
    EXPECT_EQ(q.project.GetTreeK(), 4);
    EXPECT_EQ(q.project.GetProjectDimensions(), glm::vec3(32.0f, 96.0f, 24.0f));
    for (int path = 0; path < 21; ++path)
        EXPECT_EQ(Bytes(Stream(q, 0, path)), q.expected[0].substr(path * q.blockBytes, q.blockBytes))
            << path;
}

TEST(LevelSource, StoresOfSameNamedDataAreApartAndArchivedBesideTheirData)
{
    std::string folder;
    std::string store;
    {
        Opened o = OpenLevels("closing");
        Opened other = OpenLevels("closing");
        folder = o.folder;
        store = o.impl->GetMetadataFolder().string();
        // Both are named "vol"; each keeps its own metadata.
        EXPECT_NE(store, other.impl->GetMetadataFolder().string());
        EXPECT_EQ(store.rfind(OrvTest::ScratchRoot(), 0), 0u) << store;
        o.project.GetDBAccessor().Put("note", std::string("kept"));
        other.project.GetDBAccessor().Put("note", std::string("other"));
        EXPECT_EQ(o.project.GetDBAccessor().Get("note", ""), "kept");
        EXPECT_TRUE(Stream(o, 0, 1).Valid());
    }
    EXPECT_FALSE(stdfs::exists(store));
    ASSERT_TRUE(stdfs::is_regular_file(folder + "/vol.ovm"));
    const std::string check = R"(
import sys, zipfile
print(sorted({i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()}))
)";
    EXPECT_EQ(OrvTest::RunPython(check, {folder + "/vol.ovm"}).output, "[0]\n");
}
