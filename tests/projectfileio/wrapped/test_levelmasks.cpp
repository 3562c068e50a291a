// Mask blocks over a level source: mask files written by python's struct
// module, read back through the mask cache, the blocking read and the root's
// mask ids.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "levelsourcefixture.h"

using namespace WrappedTest;
using ProjectIO::Project;

namespace
{
// Writes a mask file of 16 x 12 x 8 mask blocks for a tree of height 2 and
// three time points; records as makeovk.py takes them.
Json::Value MakeOvk(const std::string& path, const std::string& records)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/makeovk.py"),
        {path, "16", "12", "8", "2", "8", "3", records});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(r.output);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << r.output;
    return value;
}

uint64_t Offset(const Json::Value& ovk, int timepoint, int path)
{
    return ovk["offsets"][std::to_string(timepoint) + ":" + std::to_string(path)].asUInt64();
}

std::string Voxels(const Json::Value& ovk, int timepoint, int path)
{
    return OrvTest::FromHex(ovk["voxels"][std::to_string(timepoint) + ":" + std::to_string(path)].asString());
}

const std::string k_zeros(2 * 16 * 12 * 8, '\0');

// Asks for the block with its mask, frame by frame, until the data block
// comes; the mask as it is cached then.
Raster Mask(Project& p, int timepoint, int path, uint64_t offset)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!p.GetBlockWithMask(timepoint, path, offset, true, [] { return true; }).Valid())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ADD_FAILURE() << "block (" << timepoint << ", " << path << ") never came";
            return Raster();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p.GetMaskBlockRaster(timepoint, path);
}

const char* k_records = R"([{"path": 0, "kind": "root"}, {"path": 1, "kind": "ids"}, {"path": 9, "kind": "ids"},
    {"path": 10, "kind": "wrongsize"}, {"path": 11, "kind": "noend"}, {"path": 12, "kind": "ids"},
    {"frame": 2, "path": 5, "kind": "ids"}, {"frame": 2, "path": 9, "kind": "ids"},
    {"frame": 2, "path": 12, "kind": "ids"}])";
} // namespace

TEST(LevelMasks, MaskIdsOfTheRootAndTheExperimentsMaskFiles)
{
    Opened o = OpenLevels("maskids", 8, 3);
    Project& p = o.project;
    EXPECT_EQ(p.GetPathToOvkFile(), o.folder + "/vol.ovk");
    EXPECT_TRUE(p.GetAllMaskIDs("").empty());
    const Json::Value ovk = MakeOvk(o.folder + "/vol.ovk", k_records);
    const Json::Value other = MakeOvk(o.folder + "/vol_exp2.ovk", R"([{"path": 0, "kind": "ids"}])");
    EXPECT_EQ(p.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));

    // A read through the default file's handle, then the other
    // experiment's file: its handle is new.
    EXPECT_EQ(Bytes(p.GetMaskBlockSynchronous(1, Offset(ovk, 0, 1), MemoryReservation(), false)), Voxels(ovk, 0, 1));
    EXPECT_EQ(p.GetAllMaskIDs("_exp2"), (std::vector<uint16_t>{100}));
    EXPECT_EQ(p.GetPathToOvkFile(), o.folder + "/vol_exp2.ovk");
    EXPECT_EQ(Bytes(p.GetMaskBlockSynchronous(0, Offset(other, 0, 0), MemoryReservation(), false)),
              Voxels(other, 0, 0));
    EXPECT_EQ(p.GetAllMaskIDs(""), (std::vector<uint16_t>{3, 7}));
    EXPECT_EQ(p.GetPathToOvkFile(), o.folder + "/vol.ovk");

    // Suffixes and experiments that are no experiment's never reach a path.
    for (const char* suffix : {"_../../x", "_a/b", "exp2", "_a::b", "_"})
    {
        OrvTest::LogCapture log;
        EXPECT_TRUE(p.GetAllMaskIDs(suffix).empty()) << suffix;
        EXPECT_EQ(p.GetPathToOvkFile(), o.folder + "/vol.ovk") << suffix;
        EXPECT_TRUE(Contains(log.Text(), "does not name an experiment")) << log.Text();
    }
    o.impl->SetPathToOvkFile("exp2");
    EXPECT_EQ(p.GetPathToOvkFile(), o.folder + "/vol_exp2.ovk");
    o.impl->SetPathToOvkFile("../../etc/x");
    EXPECT_TRUE(p.GetPathToOvkFile().empty());
    o.impl->SetPathToOvkFile("default");
    EXPECT_EQ(p.GetPathToOvkFile(), o.folder + "/vol.ovk");
}

TEST(LevelMasks, DataAndMaskBlocksArriveTogetherOrOneAfterTheOther)
{
    Opened o = OpenLevels("masks", 8, 3);
    Project& p = o.project;
    TestLevelSource& s = *o.impl;
    const Json::Value ovk = MakeOvk(o.folder + "/vol.ovk", k_records);

    // Data cached, mask not: only the mask is read, and the next call gives
    // the data.
    ASSERT_TRUE(Stream(o, 0, 1).Valid());
    int reads = s.reads;
    EXPECT_FALSE(p.GetBlockWithMask(0, 1, Offset(ovk, 0, 1), true, [] { return true; }).Valid());
    p.Wait();
    EXPECT_EQ(s.reads, reads);
    EXPECT_TRUE(p.GetBlockWithMask(0, 1, Offset(ovk, 0, 1), true, [] { return true; }).Valid());
    EXPECT_EQ(Bytes(p.GetMaskBlockRaster(0, 1)), Voxels(ovk, 0, 1));

    // Offset 1 (an empty block) on an uncached block: only the data block;
    // then, with the data cached, an all-zero mask.
    EXPECT_FALSE(p.GetBlockWithMask(0, 2, 1, true, [] { return true; }).Valid());
    p.Wait();
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 2).Valid());
    const Raster zero = Mask(p, 0, 2, 1);
    EXPECT_EQ(zero.GetDataType(), Raster::R16);
    EXPECT_EQ(zero.GetSize(), glm::ivec3(16, 12, 8));
    EXPECT_EQ(Bytes(zero), k_zeros);

    // Neither cached: one combined read.
    reads = s.reads;
    EXPECT_EQ(Bytes(Mask(p, 0, 9, Offset(ovk, 0, 9))), Voxels(ovk, 0, 9));
    EXPECT_EQ(s.reads, reads + 1);
    EXPECT_EQ(Bytes(p.GetBlock(0, 9, false)), o.expected[0].substr(9 * o.blockBytes, o.blockBytes));

    // A queued mask read for offset 0.
    p.GetBlock(0, 3, true);
    p.Wait();
    o.impl->RequestMaskBlock(0, 3, 0, true, [] { return true; });
    p.Wait();
    EXPECT_EQ(Bytes(p.GetMaskBlockRaster(0, 3)), k_zeros);

    // Dropping the masks of two blocks of time point 2 keeps the rest.
    for (int path : {5, 9, 12})
        EXPECT_EQ(Bytes(Mask(p, 2, path, Offset(ovk, 2, path))), Voxels(ovk, 2, path)) << path;
    p.DeleteMaskBlocks({5, 9}, 2);
    EXPECT_FALSE(p.GetMaskBlockRaster(2, 5).Valid());
    EXPECT_FALSE(p.GetMaskBlockRaster(2, 9).Valid());
    EXPECT_TRUE(p.GetMaskBlockRaster(2, 12).Valid());
    EXPECT_TRUE(p.GetMaskBlockRaster(0, 9).Valid());
    for (int path : {5, 9, 12})
        EXPECT_TRUE(p.GetBlock(2, path, false).Valid()) << path;
    p.DeleteAllMaskBlocks();
    EXPECT_FALSE(p.GetMaskBlockRaster(0, 1).Valid());
    EXPECT_TRUE(p.GetBlock(0, 1, false).Valid());
}

TEST(LevelMasks, BrokenMaskRecordsGiveEmptyMasksWithoutHanging)
{
    Opened o = OpenLevels("brokenmasks", 8, 3);
    Project& p = o.project;
    const Json::Value ovk = MakeOvk(o.folder + "/vol.ovk", k_records);
    struct Case
    {
        const char* what;
        int path;
        const char* says;
    };
    for (const Case& c : {Case{"a record larger than a mask block", 10, "bytes, a mask block"},
                          Case{"a record without its end marker", 11, "is incomplete"}})
    {
        OrvTest::LogCapture log;
        // Asked the renderer's way, on a thread of its own, under a time limit.
        std::future<Raster> mask = std::async(std::launch::async, [&] { return Mask(p, 0, c.path, Offset(ovk, 0, c.path)); });
        ASSERT_EQ(mask.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
        EXPECT_FALSE(mask.get().Valid()) << c.what;
        EXPECT_TRUE(Contains(log.Text(), c.says)) << c.what << ":\n" << log.Text();
        EXPECT_TRUE(Contains(log.Text(), "could not be read")) << c.what << ":\n" << log.Text();
        // The blocking read fails too, and leaves the mask free to be asked
        // for again.
        EXPECT_FALSE(p.GetMaskBlockSynchronous(c.path + 10, Offset(ovk, 0, c.path), MemoryReservation(), true).Valid());
    }
    // The failed blocking reads left paths 20 and 21 not in memory: a later
    // request is queued and answered.
    for (int path : {20, 21})
    {
        ASSERT_TRUE(Stream(o, 0, path).Valid());
        o.impl->RequestMaskBlock(0, path, 0, true, [] { return true; });
        p.Wait();
        EXPECT_EQ(Bytes(p.GetMaskBlockRaster(0, path)), k_zeros) << path;
    }
}
