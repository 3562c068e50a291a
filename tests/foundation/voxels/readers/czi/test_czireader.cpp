// The CZI reader against files written from the segment layout by
// czireader_fixtures.py; numpy's volumes are what plane reads must return.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/readertestsupport.h"

namespace
{
using ReaderTest::Fixtures;
using ReaderTest::Vec3i;

// Compares what CZIReader returns with volumes numpy wrote for the same files. The fixture files
// are made once, on first use, and shared by the tests after that, so a test that damages a file
// works on a copy. The fixtures' named cases list the files and the values expected of them; a
// test opens a file with its own reader and checks planes, blocks, counts or log text against its
// entry. Further tests cover refused files, a file shortened after opening, and reads from several
// threads.
const Fixtures& CziFixtures()
{
    static const Fixtures fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/czireader_fixtures.py", "czireader",
                                 std::string(ORV_TEST_SOURCE_DIR) + "/cziwriter.py");
    return fixtures;
}

std::string File(const std::string& name)
{
    return CziFixtures().folder + "/" + name;
}

// Looks an entry up by file name. An unknown name records a failure but does not end the test, so
// the caller goes on with a null value.
const Json::Value& Volume(const std::string& file)
{
    for (const Json::Value& entry : CziFixtures().Case("volumes"))
        if (entry["file"].asString() == file)
            return entry;
    ADD_FAILURE() << "no volume " << file;
    // Static because the function returns a reference, which must outlive the call.
    static const Json::Value none;
    return none;
}

// One channel of an expected volume.
ReaderTest::ExpectedVolume Channel(const ReaderTest::ExpectedVolume& all, int channel)
{
    // The copy keeps size, frame count and sample size; only the channel count and the bytes
    // change.
    ReaderTest::ExpectedVolume one = all;
    one.channels = 1;
    one.bytes.clear();
    // Samples of the channels alternate voxel by voxel. For channel 2 of three 2-byte channels the
    // start is 4 and the step 6, which picks bytes 4-5, 10-11, 16-17 and so on.
    for (size_t at = static_cast<size_t>(channel) * all.sampleBytes; at < all.bytes.size();
         at += static_cast<size_t>(all.channels) * all.sampleBytes)
        one.bytes.append(all.bytes, at, static_cast<size_t>(all.sampleBytes));
    return one;
}
} // namespace

TEST(CZIReader, EveryPlaneEqualsNumpys)
{
    for (const Json::Value& entry : CziFixtures().Case("volumes"))
    {
        SCOPED_TRACE(entry["file"].asString());
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(CziFixtures(), entry);
        CZIReader reader;
        ASSERT_TRUE(reader.OpenFile(CziFixtures().Path(entry))) << reader.GetOpenError();
        EXPECT_EQ(reader.GetSize(), expected.size);
        EXPECT_EQ(reader.GetFrameCount(), expected.frames);
        EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), expected.channels);
        // The reader does not announce arbitrary reads, yet the boxes below must still come out
        // right.
        EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
        EXPECT_TRUE(ReaderTest::AllPlanesMatch(reader, expected));
        // A box of several planes finds the sub-blocks of each.
        const glm::ivec3 size = reader.GetSize();
        // Starts one voxel in on x and y and runs to the far corner through all z: a 1024 x 7 x 3
        // volume is read as 1023 x 6 x 3. This catches offsets that only work for whole planes.
        for (int frame = 0; frame < expected.frames; ++frame)
            EXPECT_TRUE(ReaderTest::BlockMatches(reader.ReadBlock(glm::ivec3(1, 1, 0), size - glm::ivec3(1, 1, 0), frame),
                                                 expected, glm::ivec3(1, 1, 0), frame));
    }
}

// Two tiles of one plane, X starts 1000 and 1512: the second lands at 512,
// and a block of x 0 to 511 holds the first alone.
TEST(CZIReader, TilesOfAMosaicAndTheMosaicsDescription)
{
    const Json::Value& entry = Volume("mosaic.czi");
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(CziFixtures(), entry);
    CZIReader reader;
    // Capturing starts before the open, because the warning counted below is logged while the file
    // is opened.
    OrvTest::LogCapture log;
    ASSERT_TRUE(reader.OpenFile(File("mosaic.czi")));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(1024, 7, 3));
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"DAPI", "GFP", "mCherry"}));
    EXPECT_EQ(reader.GetIncludedChannels(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(reader.GetVoxelUnit(), "\xB5m");
    EXPECT_NEAR(reader.GetVoxelDimensions().x, 0.15f, 1e-6f);
    EXPECT_NEAR(reader.GetVoxelDimensions().y, 0.25f, 1e-6f);
    EXPECT_EQ(reader.GetVoxelDimensions().z, 1.0f);
    EXPECT_EQ(ReaderTest::Occurrences(log.Text(), "Segment has no dimension entries"), 1) << log.Text();
    EXPECT_TRUE(ReaderTest::BlockMatches(reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(512, 7, 1), 1), expected,
                                         glm::ivec3(0, 0, 1), 1));
    // Crosses the seam at x = 512: of the 30 columns from 500 on, 12 come from the first tile and
    // 18 from the second.
    EXPECT_TRUE(ReaderTest::BlockMatches(reader.ReadBlock(glm::ivec3(500, 2, 2), glm::ivec3(30, 3, 1), 0), expected,
                                         glm::ivec3(500, 2, 2), 0));

    // Channel 2 alone: one channel, from the sub-blocks of channel 2.
    reader.SetIncludedChannels({2});
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
    EXPECT_TRUE(ReaderTest::AllPlanesMatch(reader, Channel(expected, 2)));
    // With no channel included there is nothing to read, and the result is an invalid raster, not
    // an empty success.
    reader.SetIncludedChannels({});
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(1024, 7, 1), 0).Valid());
}

// Compressed, pyramid and malformed sub-blocks are left out with one warning
// each per file; a size of 2^31 - 1 in a time or channel entry registers no
// more than the metadata's sizes.
TEST(CZIReader, SubBlocksLeftOutAreCountedOnce)
{
    const Json::Value& edges = CziFixtures().Case("edges");
    OrvTest::LogCapture log;
    CZIReader reader;
    ASSERT_TRUE(reader.OpenFile(File("edges.czi")));
    // The getters are checked against the fixture's numbers, the log lines below against numbers
    // written out here; a change to the sub-blocks in the fixture has to be followed in both.
    EXPECT_EQ(reader.GetCompressedSubBlockCount(), edges["compressed"].asInt());
    EXPECT_EQ(reader.GetPyramidSubBlockCount(), edges["pyramid"].asInt());
    EXPECT_EQ(reader.GetMalformedSubBlockCount(), edges["malformed"].asInt());
    const std::string text = log.Text();
    EXPECT_EQ(ReaderTest::Occurrences(text, "1 compressed sub-blocks are left out"), 1) << text;
    EXPECT_EQ(ReaderTest::Occurrences(text, "1 sub-blocks of reduced pyramid levels are left out"), 1) << text;
    EXPECT_EQ(ReaderTest::Occurrences(text, "2 sub-blocks without X, Y, Z, time and channel entries"), 1) << text;
}

TEST(CZIReader, WhatTheMetadataSays)
{
    for (const Json::Value& entry : CziFixtures().Case("metadata"))
    {
        SCOPED_TRACE(entry["file"].asString());
        CZIReader reader;
        ASSERT_TRUE(reader.OpenFile(CziFixtures().Path(entry))) << reader.GetOpenError();
        EXPECT_EQ(reader.GetSize(), Vec3i(entry["size"]));
        // The fixture stores the data type as the enum's number, so renumbering ProjectIO's data
        // types breaks these entries.
        EXPECT_EQ(static_cast<int>(reader.GetDataType()), entry["dataType"].asInt());
        EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), entry["channels"].asInt());
        EXPECT_EQ(reader.GetFrameCount(), entry["frames"].asInt());
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(reader.GetVoxelDimensions()[axis], entry["voxel"][axis].asFloat(), 1e-6f) << axis;
        std::vector<std::string> names;
        for (const Json::Value& name : entry["names"])
            names.push_back(name.asString());
        EXPECT_EQ(reader.GetChannelNames(), names);
        // Every plane is there to read, in the reader's type and size.
        const glm::ivec3 size = reader.GetSize();
        const Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
        ASSERT_TRUE(plane.Valid());
        // The size of a voxel is taken from the raster and from the reader separately; callers
        // that size buffers from the reader rely on the two agreeing.
        EXPECT_EQ(plane.GetBytesPerVoxel(), reader.GetBytesPerVoxel());
    }
}

// A refused file must leave a reason in both places, the reader's open error and the log, and the
// reader must still answer a read with an invalid raster.
TEST(CZIReader, FilesItCannotReadWholeAreRefused)
{
    for (const Json::Value& entry : CziFixtures().Case("refused"))
    {
        SCOPED_TRACE(entry["file"].asString());
        OrvTest::LogCapture log;
        CZIReader reader;
        EXPECT_FALSE(reader.OpenFile(CziFixtures().Path(entry)));
        EXPECT_FALSE(reader.GetOpenError().empty());
        EXPECT_NE(log.Text().find(entry["log"].asString()), std::string::npos) << log.Text();
        EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 2, 1), 0).Valid());
    }
    // The factory's provider holds the reader all the same, of size zero.
    DataProvider provider = OpenCZI(File("directoryfirst.czi"));
    // A valid provider is therefore no sign that the file was opened; the size tells.
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(OpenCZI(File("missing.czi")).GetSize().x > 0);
}

// Pixels cut short after the open give an empty plane, never zeros.
TEST(CZIReader, APlaneCutShortIsEmpty)
{
    const Json::Value& mosaic = CziFixtures().Case("mosaic");
    // The file is cut below, and the original is shared with the other tests.
    const std::string copy = OrvTest::MakeScratchDir("czicut") + "/mosaic.czi";
    std::filesystem::copy_file(File("mosaic.czi"), copy);
    CZIReader reader;
    ASSERT_TRUE(reader.OpenFile(copy));
    // Cut after the open, so the reader already knows the sub-blocks and meets the missing bytes
    // only when it reads. Ten bytes past the fixture's lastPixels position remain, so the last
    // plane's data begins but does not finish.
    std::filesystem::resize_file(copy, mosaic["lastPixels"].asUInt64() + 10);
    OrvTest::LogCapture log;
    // The last plane of the file, z = 2 of frame 1, is the one that reaches past the cut.
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(1024, 7, 1), 1).Valid());
    EXPECT_NE(log.Text().find("are cut short"), std::string::npos) << log.Text();
    // Planes whose sub-blocks lie before the cut still read.
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(1024, 7, 1), 0).Valid());
}

// Opening a file writes nothing into the current folder.
TEST(CZIReader, OpeningLeavesNoFileBehind)
{
    const std::string folder = OrvTest::MakeScratchDir("cziwrites");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    CZIReader reader;
    // The result is kept and checked later: the current folder belongs to the whole process and
    // has to be restored before an expectation can fail.
    const bool opened = reader.OpenFile(File("mosaic.czi"));
    std::filesystem::current_path(before);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Conversion threads read planes of one reader at once.
TEST(CZIReader, PlanesReadOnSeveralThreadsAtOnce)
{
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(CziFixtures(), Volume("mosaic.czi"));
    CZIReader reader;
    ASSERT_TRUE(reader.OpenFile(File("mosaic.czi")));
    // Ints and not bools: std::vector<bool> packs its elements into shared bytes, so threads
    // writing neighbouring results would race.
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { good[static_cast<size_t>(i)] = ReaderTest::AllPlanesMatch(reader, expected) ? 1 : 0; });
    for (std::thread& thread : threads)
        thread.join();
    // Read only after the joins, which make the threads' writes visible here.
    EXPECT_EQ(good, std::vector<int>(4, 1));
}
