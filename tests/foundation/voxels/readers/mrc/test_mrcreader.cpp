// The MRC reader against files written by mrcfile (mrc_fixtures.py): every
// mode, machine stamps, volume stacks, extended headers and voxel sizes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/mrc/mrcreader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/readertestsupport.h"

namespace
{
const ReaderTest::Fixtures& Fixtures()
{
    static const ReaderTest::Fixtures s_fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/mrc_fixtures.py", "mrc");
    return s_fixtures;
}

std::string Unit(const std::string& name)
{
    return name == "um" ? std::string("\xB5m") : name;
}

ProjectIO::DataType DataType(const std::string& name)
{
    if (name == "UINT8")
        return ProjectIO::UINT8;
    if (name == "UINT16")
        return ProjectIO::UINT16;
    return ProjectIO::FLOAT;
}

struct Opened
{
    std::shared_ptr<MRCReader> reader;
    std::string log;
};

Opened Open(const std::string& name)
{
    OrvTest::LogCapture capture;
    Opened opened;
    opened.reader = std::make_shared<MRCReader>();
    opened.reader->OpenFile(Fixtures().Path(Fixtures().Case(name)));
    opened.log = capture.Text();
    return opened;
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace

// Every readable case: description, voxel size and unit, and every plane of
// every frame equal to mrcfile's data.
TEST(MRCReader, ReadsWhatMrcfileWrote)
{
    int checked = 0;
    for (const std::string& name : Fixtures().cases.getMemberNames())
    {
        const Json::Value& entry = Fixtures().Case(name);
        if (entry.isMember("error"))
            continue;
        SCOPED_TRACE(name);
        Opened opened = Open(name);
        MRCReader& reader = *opened.reader;
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), entry);
        EXPECT_EQ(reader.GetSize(), expected.size);
        EXPECT_EQ(reader.GetFrameCount(), expected.frames);
        EXPECT_EQ(reader.GetChannelsCount(), expected.channels);
        EXPECT_EQ(reader.GetDataType(), DataType(entry["dataType"].asString()));
        EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
        const glm::vec3 voxel = reader.GetVoxelDimensions();
        EXPECT_FLOAT_EQ(voxel.x, entry["voxel"][0].asFloat());
        EXPECT_FLOAT_EQ(voxel.y, entry["voxel"][1].asFloat());
        EXPECT_FLOAT_EQ(voxel.z, entry["voxel"][2].asFloat());
        EXPECT_EQ(reader.GetVoxelUnit(), Unit(entry["unit"].asString()));
        EXPECT_TRUE(ReaderTest::AllPlanesMatch(reader, expected));
        if (entry.isMember("warning"))
        {
            EXPECT_EQ(Count(opened.log, entry["warning"].asString()), 1) << opened.log;
        }
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST(MRCReader, MachineStamps)
{
    // "DA" and "DD" are little-endian stamps; zeros are warned about and read
    // as little-endian.
    for (const char* name : {"stampDA", "stampDD", "mode1big"})
        EXPECT_EQ(Count(Open(name).log, "Invalid machine stamp"), 0) << name;
    const Opened zero = Open("stampzero");
    EXPECT_EQ(Count(zero.log, "Invalid machine stamp. Assuming little endian data."), 1) << zero.log;
    EXPECT_NE(zero.log.find("File:foundation/voxels/readers/mrc/mrcreader\nline:"), std::string::npos);

    // Big-endian int16: swapped first, then shifted, so -1 becomes 32767.
    const Opened big = Open("mode1big");
    MRCReader& reader = *big.reader;
    const Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(reader.GetSize().x, reader.GetSize().y, 1), 0);
    ASSERT_TRUE(plane.Valid());
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(plane.GetData());
    EXPECT_EQ(samples[0], 0u);     // -32768
    EXPECT_EQ(samples[1], 32767u); // -1
    EXPECT_EQ(samples[2], 32768u); // 0
    EXPECT_EQ(samples[3], 65535u); // 32767
}

TEST(MRCReader, VolumeStackWithExtendedHeader)
{
    const Opened stack = Open("stack");
    MRCReader& reader = *stack.reader;
    EXPECT_EQ(reader.GetSize(), glm::ivec3(6, 5, 4));
    EXPECT_EQ(reader.GetFrameCount(), 3);
    // Frame 2, plane 0 starts 1536 + 8 planes into the file.
    const std::string bytes = OrvTest::ReadFile(Fixtures().Path(Fixtures().Case("stack")));
    const Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(6, 5, 1), 2);
    ASSERT_TRUE(plane.Valid());
    const size_t start = 1536 + 2 * 6 * 5 * 8;
    for (int i = 0; i < 6 * 5; ++i)
    {
        const uint16_t stored = static_cast<uint16_t>(static_cast<unsigned char>(bytes[start + 2 * i]) |
                                                      static_cast<unsigned char>(bytes[start + 2 * i + 1]) << 8);
        const uint16_t sample = reinterpret_cast<const uint16_t*>(plane.GetScanLinePtr(i / 6, 0))[i % 6];
        ASSERT_EQ(sample, static_cast<uint16_t>(stored + 32768u)) << i;
    }
}

// Refused files keep the defaults: size zero, UINT32, and every read empty.
// A file cut short is refused whole, the one whose plane no memory could
// hold among them.
TEST(MRCReader, RefusedFiles)
{
    for (const char* name :
         {"mode12", "stackmz0", "stackmz5", "nomagic", "negative", "huge", "cut", "headeronly", "farextended"})
    {
        SCOPED_TRACE(name);
        const Opened opened = Open(name);
        EXPECT_EQ(Count(opened.log, Fixtures().Case(name)["error"].asString()), 1) << opened.log;
        EXPECT_EQ(opened.reader->GetSize(), glm::ivec3(0));
        EXPECT_EQ(opened.reader->GetDataType(), ProjectIO::UINT32);
        OrvTest::LogCapture quiet;
        EXPECT_FALSE(opened.reader->ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
    }

    OrvTest::LogCapture log;
    const DataProvider missing = OpenMRC(OrvTest::ScratchRoot() + "/missing.mrc");
    ASSERT_TRUE(missing.Valid());
    EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
    EXPECT_EQ(Count(log.Text(), "The MRC file " + OrvTest::ScratchRoot() + "/missing.mrc cannot be read: it cannot be "
                                "opened."),
              1);
}

TEST(MRCReader, OnlyWholePlanesInsideTheVolume)
{
    const Opened stack = Open("stack");
    MRCReader& reader = *stack.reader;
    for (const auto& block : {std::make_pair(glm::ivec3(0), glm::ivec3(3, 5, 1)),
                              std::make_pair(glm::ivec3(1, 0, 0), glm::ivec3(6, 5, 1)),
                              std::make_pair(glm::ivec3(0), glm::ivec3(6, 5, 2))})
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(reader.ReadBlock(block.first, block.second, 0).Valid());
        EXPECT_NE(log.Text().find("Reading arbitrary block from MRC not supported"), std::string::npos);
    }
    OrvTest::LogCapture log;
    // Planes and frames past the end are refused, never read from beyond.
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 4), glm::ivec3(6, 5, 1), 0).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, -1), glm::ivec3(6, 5, 1), 0).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(6, 5, 1), 3).Valid());
    // Still usable afterwards.
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(6, 5, 1), 2).Valid());
}

TEST(MRCReader, ThreadsShareOneReader)
{
    const DataProvider provider = OpenMRC(Fixtures().Path(Fixtures().Case("stack")));
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("stack"));
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            DataProvider mine = provider;
            for (int round = 0; round < 50; ++round)
            {
                const int frame = (round + t) % 3;
                const int z = (round * 3 + t) % 4;
                const Raster plane = mine.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(6, 5, 1), frame);
                if (!ReaderTest::BlockMatches(plane, expected, glm::ivec3(0, 0, z), frame))
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
