// The NIfTI reader against files written by nibabel (nifti_fixtures.py):
// every datatype code, scales, every file form, units and dimensions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/nifti/niftireader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/readertestsupport.h"

namespace
{
const ReaderTest::Fixtures& Fixtures()
{
    static const ReaderTest::Fixtures s_fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/nifti_fixtures.py", "nifti");
    return s_fixtures;
}

std::string Unit(const std::string& name)
{
    return name == "um" ? std::string("\xB5m") : name;
}

ProjectIO::DataType DataTypeOfSample(int sampleBytes)
{
    return sampleBytes == 1 ? ProjectIO::UINT8 : sampleBytes == 2 ? ProjectIO::UINT16 : ProjectIO::UINT32;
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string PathOf(const std::string& name)
{
    return Fixtures().Path(Fixtures().Case(name));
}
} // namespace

// Every readable case: description, voxel size and unit, and every plane of
// every frame equal to nibabel's data with the scale applied.
TEST(NIFTIReader, ReadsWhatNibabelWrote)
{
    int checked = 0;
    for (const std::string& name : Fixtures().cases.getMemberNames())
    {
        const Json::Value& entry = Fixtures().Case(name);
        if (entry.isMember("unsupported"))
            continue;
        SCOPED_TRACE(name);
        NIFTIReader reader;
        OrvTest::LogCapture log;
        ASSERT_TRUE(reader.OpenFile(Fixtures().Path(entry))) << log.Text();
        EXPECT_EQ(Count(log.Text(), "Notification"), 0) << log.Text();
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), entry);
        EXPECT_EQ(reader.GetSize(), expected.size);
        EXPECT_EQ(reader.GetFrameCount(), expected.frames);
        EXPECT_EQ(reader.GetChannelsCount(), expected.channels);
        EXPECT_EQ(reader.GetDataType(),
                  entry["float"].asBool() ? ProjectIO::FLOAT : DataTypeOfSample(expected.sampleBytes));
        EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
        const glm::vec3 voxel = reader.GetVoxelDimensions();
        EXPECT_FLOAT_EQ(voxel.x, entry["voxel"][0].asFloat());
        EXPECT_FLOAT_EQ(voxel.y, entry["voxel"][1].asFloat());
        EXPECT_FLOAT_EQ(voxel.z, entry["voxel"][2].asFloat());
        if (entry.isMember("unit"))
        {
            EXPECT_EQ(reader.GetVoxelUnit(), Unit(entry["unit"].asString()));
        }
        EXPECT_TRUE(ReaderTest::AllPlanesMatch(reader, expected));
        ++checked;
    }
    EXPECT_GE(checked, 29);
}

// The values the offset-binary shift and the clamping exist for.
TEST(NIFTIReader, SignedValuesAndScalesKeepTheirOrder)
{
    NIFTIReader int16;
    ASSERT_TRUE(int16.OpenFile(PathOf("type4")));
    Raster plane = int16.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), 0);
    ASSERT_TRUE(plane.Valid());
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(plane.GetData());
    EXPECT_EQ(samples[0], 0u);     // -32768
    EXPECT_EQ(samples[1], 32767u); // -1: below 0, not at the top of the range
    EXPECT_EQ(samples[2], 32768u); // 0
    EXPECT_EQ(samples[3], 65535u); // 32767

    // uint16 * 2 + 10: 65535 clamps to the top instead of wrapping to 65545.
    NIFTIReader scaled;
    ASSERT_TRUE(scaled.OpenFile(PathOf("scaleu16")));
    plane = scaled.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), 0);
    ASSERT_TRUE(plane.Valid());
    samples = reinterpret_cast<const uint16_t*>(plane.GetData());
    EXPECT_EQ(samples[0], 10u);    // 0
    EXPECT_EQ(samples[1], 12u);    // 1
    EXPECT_EQ(samples[3], 65535u); // 65535
}

TEST(NIFTIReader, UnsupportedTypesAreReportedAndGiveNoPlanes)
{
    for (const std::string& name : Fixtures().cases.getMemberNames())
    {
        const Json::Value& entry = Fixtures().Case(name);
        if (!entry.isMember("unsupported"))
            continue;
        SCOPED_TRACE(name);
        {
            OrvTest::LogCapture log;
            NIFTIReader reader;
            EXPECT_FALSE(reader.OpenFile(Fixtures().Path(entry)));
            EXPECT_EQ(Count(log.Text(), "Data type is not yet supported."), 1) << log.Text();
            EXPECT_EQ(reader.GetDataType(), ProjectIO::FLOAT);
            EXPECT_EQ(Count(log.Text(), "The NIfTI file " + Fixtures().Path(entry) + " cannot be read: its data type " +
                                            entry["typeName"].asString() + " (code " + entry["code"].asString() +
                                            ") is not read."),
                      1)
                << log.Text();
            // Described as nothing, so that no caller takes it for a volume.
            EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
            EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(3, 2, 1), 0).Valid());
        }
        OrvTest::LogCapture log;
        const DataProvider provider = OpenNIFTI(Fixtures().Path(entry));
        ASSERT_TRUE(provider.Valid());
        EXPECT_EQ(provider.GetDataType(), ProjectIO::FLOAT);
        EXPECT_EQ(Count(log.Text(), "Data type is not yet supported."), 1) << log.Text();
    }
}

TEST(NIFTIReader, MissingFile)
{
    const std::string path = OrvTest::ScratchRoot() + "/nothing.nii";
    OrvTest::LogCapture log;
    const DataProvider provider = OpenNIFTI(path);
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(Count(log.Text(), "Could not open file at path provided: " + path), 1) << log.Text();
    EXPECT_EQ(Count(log.Text(), "Data type is not yet supported."), 1) << log.Text();
    EXPECT_EQ(provider.GetDataType(), ProjectIO::FLOAT);
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(DataProvider(provider).ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());

    NIFTIReader reader;
    EXPECT_FALSE(reader.OpenFile(path));
}

// Files whose data ends early: the library gives up on them (and frees what
// it read them into); the reader reports the file and stays empty.
TEST(NIFTIReader, FilesCutShort)
{
    const std::string folder = OrvTest::MakeScratchDir("cut");
    for (const char* name : {"type4", "scaleu16", "type2304", "gzipped", "pair"})
    {
        SCOPED_TRACE(name);
        const std::string whole = PathOf(name);
        const bool pair = std::string(name) == "pair";
        // Of a header and image pair, the image file is cut.
        const std::string data = pair ? whole.substr(0, whole.size() - 4) + ".img" : whole;
        const std::string bytes = OrvTest::ReadFile(data);
        const std::string header = folder + "/" + name + whole.substr(whole.find('.'));
        if (pair)
        {
            OrvTest::WriteFile(header, OrvTest::ReadFile(whole));
            OrvTest::WriteFile(folder + "/" + name + ".img", bytes.substr(0, bytes.size() / 2));
        }
        else
        {
            OrvTest::WriteFile(header, bytes.substr(0, bytes.size() - 40));
        }
        OrvTest::LogCapture log;
        NIFTIReader reader;
        EXPECT_FALSE(reader.OpenFile(header));
        EXPECT_EQ(Count(log.Text(), "Could not open file at path provided: " + header), 1) << log.Text();
        EXPECT_EQ(reader.GetDataType(), ProjectIO::FLOAT);
        EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), 0).Valid());
    }
}

// NIfTI-2 dimensions are 64-bit: ones beyond what a plane can hold, or whose
// product overflows (the library's element count then wraps to a small
// number), are refused rather than read as some other shape.
TEST(NIFTIReader, DimensionsOutOfReach)
{
    const std::string folder = OrvTest::MakeScratchDir("dims");
    const auto made = OrvTest::RunPython(R"PY(
import struct, sys
import numpy as np
import nibabel as nib
folder = sys.argv[1]
data = np.arange(4, dtype=np.uint16).reshape(1, 4, 1)
for name, dims in (("wrapped", (2 ** 62 + 1, 4, 1)), ("wide", (2 ** 31, 4, 1)), ("sound", (1, 4, 1))):
    nib.save(nib.Nifti2Image(data, np.eye(4)), folder + "/" + name + ".nii")
    with open(folder + "/" + name + ".nii", "r+b") as f:
        f.seek(24)  # dim[1] to dim[3]
        f.write(struct.pack("<3q", *dims))
)PY",
                                         {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* name : {"wrapped", "wide"})
    {
        SCOPED_TRACE(name);
        const std::string path = folder + "/" + name + ".nii";
        OrvTest::LogCapture log;
        NIFTIReader reader;
        EXPECT_FALSE(reader.OpenFile(path));
        EXPECT_EQ(Count(log.Text(), "Could not open file at path provided: " + path), 1) << log.Text();
        EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    }
    NIFTIReader sound;
    ASSERT_TRUE(sound.OpenFile(folder + "/sound.nii"));
    EXPECT_EQ(sound.GetSize(), glm::ivec3(1, 4, 1));
}

// Damaged files are refused without harm: one that ends inside its data
// (the library frees the buffer it read into, which must not be freed a
// second time), and a NIfTI-2 header whose dimension count is out of range
// (the library would write past its own arrays converting it).
TEST(NIFTIReader, DamagedFilesAreRefused)
{
    std::string cut = OrvTest::ReadFile(PathOf("type8"));
    cut.resize(cut.size() - 10);
    std::string dimensions = OrvTest::ReadFile(PathOf("nifti2"));
    ASSERT_GT(dimensions.size(), 24u);
    ASSERT_EQ(dimensions.compare(4, 4, std::string("n+2\0", 4)), 0);
    dimensions.replace(16, 8, std::string("\x04\x00\x2e\x69\x6d\x67\x00\x00", 8));
    for (const auto& damaged : {std::make_pair("cut", cut), std::make_pair("dimensions", dimensions)})
    {
        SCOPED_TRACE(damaged.first);
        const std::string path = OrvTest::MakeScratchDir(damaged.first) + "/damaged.nii";
        OrvTest::WriteFile(path, damaged.second);
        for (int round = 0; round < 3; ++round)
        {
            OrvTest::LogCapture log;
            const DataProvider provider = OpenNIFTI(path);
            ASSERT_TRUE(provider.Valid());
            EXPECT_EQ(Count(log.Text(), "Could not open file at path provided: " + path), 1) << log.Text();
            EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
        }
    }
}

TEST(NIFTIReader, OnlyWholePlanesInsideTheVolume)
{
    NIFTIReader reader;
    ASSERT_TRUE(reader.OpenFile(PathOf("type512")));
    for (const auto& block : {std::make_pair(glm::ivec3(0), glm::ivec3(3, 3, 1)),
                              std::make_pair(glm::ivec3(0, 1, 0), glm::ivec3(7, 5, 1)),
                              std::make_pair(glm::ivec3(0), glm::ivec3(7, 5, 2))})
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(reader.ReadBlock(block.first, block.second, 0).Valid());
        EXPECT_NE(log.Text().find("Reading arbitrary block from nifti not supported"), std::string::npos);
    }
    // Planes and frames outside the volume are refused, never read from
    // beyond the buffer.
    OrvTest::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(7, 5, 1), 0).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, -1), glm::ivec3(7, 5, 1), 0).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), 2).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), -1).Valid());
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(7, 5, 1), 1).Valid());
}

TEST(NIFTIReader, CopiesOwnTheirVoxels)
{
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("type8"));
    auto original = std::make_unique<NIFTIReader>();
    ASSERT_TRUE(original->OpenFile(PathOf("type8")));
    NIFTIReader copy(*original);
    NIFTIReader assigned;
    assigned = *original;
    original.reset();
    EXPECT_TRUE(ReaderTest::AllPlanesMatch(copy, expected));
    EXPECT_TRUE(ReaderTest::AllPlanesMatch(assigned, expected));
    NIFTIReader moved(std::move(copy));
    EXPECT_TRUE(ReaderTest::AllPlanesMatch(moved, expected));
}

TEST(NIFTIReader, ThreadsReadPlanesAtOnce)
{
    const DataProvider provider = OpenNIFTI(PathOf("gzipped"));
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("gzipped"));
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            DataProvider mine = provider;
            for (int round = 0; round < 30; ++round)
            {
                const int frame = (round + t) % 2;
                const int z = (round + 2 * t) % 3;
                if (!ReaderTest::BlockMatches(mine.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(7, 5, 1), frame),
                                              expected, glm::ivec3(0, 0, z), frame))
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}
