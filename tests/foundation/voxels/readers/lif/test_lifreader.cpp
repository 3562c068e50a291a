// The LIF reader against files written from the block layout by
// lif_fixtures.py; numpy's volumes are what reads must return.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "foundation/voxels/readers/readertestsupport.h"

namespace
{
using ReaderTest::Fixtures;
using ReaderTest::Vec3i;

const Fixtures& LifFixtures()
{
    static const Fixtures fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/lif_fixtures.py", "lifreader",
                                 std::string(ORV_TEST_SOURCE_DIR) + "/lifwriter.py");
    return fixtures;
}

std::string File(const std::string& name)
{
    return LifFixtures().folder + "/" + name;
}

const Json::Value& Volume(const std::string& file)
{
    for (const Json::Value& entry : LifFixtures().Case("volumes"))
        if (entry["file"].asString() == file)
            return entry;
    ADD_FAILURE() << "no volume " << file;
    static const Json::Value none;
    return none;
}
} // namespace

// Versions 1 and 2, rows 511 wide, five channels of which four are read,
// layouts from BytesInc (stacks in turn, samples interleaved) and side by
// side, empty memory blocks skipped, a test value of 113.
TEST(LIFReader, EveryPlaneEqualsNumpys)
{
    for (const Json::Value& entry : LifFixtures().Case("volumes"))
    {
        SCOPED_TRACE(entry["file"].asString());
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(LifFixtures(), entry);
        OrvTest::LogCapture log;
        LIFReader reader;
        reader.OpenFile(LifFixtures().Path(entry));
        ASSERT_TRUE(reader.IsOpen()) << reader.GetOpenError();
        EXPECT_EQ(reader.GetSize(), expected.size);
        EXPECT_EQ(reader.GetFrameCount(), expected.frames);
        EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), expected.channels);
        EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
        EXPECT_TRUE(ReaderTest::AllPlanesMatch(reader, expected));
        const bool odd = entry["file"].asString() == "test113.lif";
        EXPECT_EQ(log.Text().find("Incorrect test byte read before header of LIF file. Metadata is not guaranteed.") !=
                      std::string::npos,
                  odd)
            << log.Text();
    }
}

// A block smaller than the plane holds that box alone; where a box reaches
// beyond the image it is zero.
TEST(LIFReader, ABlockHoldsOnlyItsBox)
{
    for (const char* file : {"v1.lif", "stacks.lif", "interleaved.lif", "five.lif"})
    {
        SCOPED_TRACE(file);
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(LifFixtures(), Volume(file));
        LIFReader reader;
        reader.OpenFile(File(file));
        ASSERT_TRUE(reader.IsOpen());
        const glm::ivec3 box(5, 2, 2);
        const glm::ivec3 at = glm::min(glm::ivec3(3, 1, 1), expected.size - box);
        EXPECT_TRUE(ReaderTest::BlockMatches(reader.ReadBlock(at, box, expected.frames - 1), expected, at,
                                             expected.frames - 1));

        const glm::ivec3 size = reader.GetSize();
        const Raster over = reader.ReadBlock(glm::ivec3(size.x - 2, -1, 0), glm::ivec3(4, size.y + 2, 1), 0);
        ASSERT_TRUE(over.Valid());
        ASSERT_EQ(over.GetSize(), glm::ivec3(4, size.y + 2, 1));
        const uint64_t voxel = over.GetBytesPerVoxel();
        for (int y = 0; y < size.y + 2; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const unsigned char* got = over.GetScanLinePtr(y, 0) + x * voxel;
                const bool inside = x < 2 && y >= 1 && y <= size.y;
                for (uint64_t b = 0; b < voxel; ++b)
                {
                    const int channel = static_cast<int>(b / static_cast<uint64_t>(expected.sampleBytes));
                    const char want = inside ? expected.Sample(glm::ivec3(size.x - 2 + x, y - 1, 0), channel, 0)
                                                   [b % static_cast<uint64_t>(expected.sampleBytes)]
                                             : 0;
                    ASSERT_EQ(static_cast<char>(got[b]), want) << x << "," << y << " byte " << b;
                }
            }
    }
}

TEST(LIFReader, WhatTheDescriptionSays)
{
    for (const Json::Value& entry : LifFixtures().Case("metadata"))
    {
        SCOPED_TRACE(entry["file"].asString());
        LIFReader reader;
        reader.OpenFile(LifFixtures().Path(entry));
        ASSERT_TRUE(reader.IsOpen()) << reader.GetOpenError();
        EXPECT_EQ(reader.GetSize(), Vec3i(entry["size"]));
        EXPECT_EQ(static_cast<int>(reader.GetDataType()), entry["dataType"].asInt());
        EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), entry["channelCount"].asInt());
        EXPECT_EQ(reader.GetFrameCount(), entry["frames"].asInt());
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(reader.GetVoxelDimensions()[axis], entry["voxel"][axis].asFloat(), 1e-12f) << axis;
        // The dimensions' "Unit": the sizes are metres.
        EXPECT_EQ(reader.GetVoxelUnit(), "m");
    }
    // 3.689e-004 over 512 elements.
    LIFReader reader;
    reader.OpenFile(File("res8.lif"));
    EXPECT_NEAR(reader.GetVoxelDimensions().x, 7.205e-7f, 1e-10f);
}

TEST(LIFReader, FilesItCannotReadAreRefused)
{
    for (const Json::Value& entry : LifFixtures().Case("refused"))
    {
        SCOPED_TRACE(entry["file"].asString());
        OrvTest::LogCapture log;
        LIFReader reader;
        reader.OpenFile(LifFixtures().Path(entry));
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(reader.GetOpenError().empty());
        EXPECT_NE(log.Text().find(entry["log"].asString()), std::string::npos) << log.Text();
        EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 2, 1), 0).Valid());
    }
    OrvTest::LogCapture log;
    DataProvider provider = OpenLIF(File("missing.lif"));
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_NE(log.Text().find("ERROR: Could not open specified LIF file"), std::string::npos) << log.Text();
}

// A time point without a memory block, or whose block is cut short or too
// small for the image, reads as an empty raster with a log line.
TEST(LIFReader, ATimePointThatCannotBeReadIsEmpty)
{
    for (const Json::Value& entry : LifFixtures().Case("unreadable"))
    {
        SCOPED_TRACE(entry["file"].asString());
        LIFReader reader;
        reader.OpenFile(LifFixtures().Path(entry));
        ASSERT_TRUE(reader.IsOpen()) << reader.GetOpenError();
        OrvTest::LogCapture log;
        const glm::ivec3 size = reader.GetSize();
        EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, size.z - 1), glm::ivec3(size.x, size.y, 1),
                                      entry["frame"].asInt())
                         .Valid());
        EXPECT_NE(log.Text().find(entry["log"].asString()), std::string::npos) << log.Text();
    }
}

TEST(LIFReader, PlanesReadOnSeveralThreadsAtOnce)
{
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(LifFixtures(), Volume("five.lif"));
    LIFReader reader;
    reader.OpenFile(File("five.lif"));
    ASSERT_TRUE(reader.IsOpen());
    std::vector<int> good(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&, i] { good[static_cast<size_t>(i)] = ReaderTest::AllPlanesMatch(reader, expected) ? 1 : 0; });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 1));
}
