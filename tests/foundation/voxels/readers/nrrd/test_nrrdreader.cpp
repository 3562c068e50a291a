// The NRRD reader against hand-written headers with numpy data
// (nrrd_fixtures.py): types, byte orders, axis roles, voxel sizes, data
// placement, gzip data, and the headers and data files it must refuse.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/nrrd/nrrdreader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/readertestsupport.h"
#include "taskmanager/taskmanager.h"

namespace
{
const ReaderTest::Fixtures& Fixtures()
{
    static const ReaderTest::Fixtures s_fixtures =
        ReaderTest::MakeFixtures(std::string(ORV_TEST_SOURCE_DIR) + "/nrrd_fixtures.py", "nrrd");
    return s_fixtures;
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

ProjectIO::DataType DataTypeOfSample(int sampleBytes)
{
    return sampleBytes == 1 ? ProjectIO::UINT8 : sampleBytes == 2 ? ProjectIO::UINT16 : ProjectIO::UINT32;
}

struct Opened
{
    std::unique_ptr<NRRDReader> reader = std::make_unique<NRRDReader>();
    bool result = false;
    std::string log;
};

Opened Open(const std::string& name)
{
    const Json::Value& entry = Fixtures().Case(name);
    OrvTest::LogCapture capture;
    Opened opened;
    opened.result = opened.reader->OpenFile(Fixtures().Path(entry), entry["time"].asBool());
    opened.log = capture.Text();
    return opened;
}

// The private folder where decompressed data is kept while a reader lives.
std::string TemporaryFolder()
{
    return std::string(std::getenv("TMPDIR")) + "/Orvane-" + std::to_string(getuid());
}

int TemporaryFileCount()
{
    if (!std::filesystem::exists(TemporaryFolder()))
        return 0;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TemporaryFolder()))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

bool WholeVolumeMatches(IReader& reader, const ReaderTest::ExpectedVolume& expected)
{
    for (int frame = 0; frame < expected.frames; ++frame)
        if (!ReaderTest::BlockMatches(reader.ReadBlock(glm::ivec3(0), expected.size, frame), expected,
                                      glm::ivec3(0), frame))
            return false;
    return true;
}

std::vector<std::string> ReadableCases()
{
    std::vector<std::string> names;
    for (const std::string& name : Fixtures().cases.getMemberNames())
        if (Fixtures().Case(name).isMember("expected"))
            names.push_back(name);
    return names;
}
} // namespace

// Every readable case: description, voxel size and unit, every plane, every
// whole frame and an inner block equal to numpy's data.
TEST(NRRDReader, ReadsWhatNumpyWrote)
{
    const std::vector<std::string> names = ReadableCases();
    EXPECT_GE(names.size(), 30u);
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        const Json::Value& entry = Fixtures().Case(name);
        Opened opened = Open(name);
        NRRDReader& reader = *opened.reader;
        EXPECT_TRUE(opened.result) << opened.log;
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), entry);
        EXPECT_EQ(reader.GetSize(), expected.size);
        EXPECT_EQ(reader.GetChannelsCount(), expected.channels);
        EXPECT_EQ(reader.GetFrameCount(), expected.frames);
        EXPECT_EQ(reader.GetDataType(), DataTypeOfSample(expected.sampleBytes));
        const glm::vec3 voxel = reader.GetVoxelDimensions();
        EXPECT_FLOAT_EQ(voxel.x, entry["voxel"][0].asFloat());
        EXPECT_FLOAT_EQ(voxel.y, entry["voxel"][1].asFloat());
        EXPECT_FLOAT_EQ(voxel.z, entry["voxel"][2].asFloat());
        EXPECT_EQ(reader.GetVoxelUnit(), entry["unit"].asString());
        EXPECT_TRUE(ReaderTest::AllPlanesMatch(reader, expected));
        EXPECT_TRUE(WholeVolumeMatches(reader, expected));
        const glm::ivec3 size = expected.size;
        if (size.x >= 3 && size.y >= 3 && size.z >= 3)
        {
            const glm::ivec3 inner(size.x - 2, size.y - 2, size.z - 1);
            EXPECT_TRUE(ReaderTest::BlockMatches(reader.ReadBlock(glm::ivec3(1, 2, 1), inner, expected.frames - 1),
                                                 expected, glm::ivec3(1, 2, 1), expected.frames - 1));
        }
        for (const Json::Value& warning : entry["warnings"])
            EXPECT_EQ(Count(opened.log, warning.asString()), 1) << opened.log;
    }
}

TEST(NRRDReader, SubBlock)
{
    Opened opened = Open("basic");
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("basic"));
    const Raster block = opened.reader->ReadBlock(glm::ivec3(10, 20, 5), glm::ivec3(30, 40, 2), 0);
    EXPECT_EQ(block.GetSize(), glm::ivec3(30, 40, 2));
    EXPECT_EQ(block.GetDataType(), Raster::R16);
    EXPECT_TRUE(ReaderTest::BlockMatches(block, expected, glm::ivec3(10, 20, 5), 0));

    // Signed 16-bit big-endian: swapped, then shifted.
    Opened big = Open("big");
    const Raster plane = big.reader->ReadBlock(glm::ivec3(0), glm::ivec3(9, 7, 1), 0);
    ASSERT_TRUE(plane.Valid());
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(plane.GetData());
    EXPECT_EQ(samples[0], 0u);     // -32768
    EXPECT_EQ(samples[1], 32767u); // -1
    EXPECT_EQ(samples[2], 32768u); // 0
    EXPECT_EQ(samples[3], 65535u); // 32767
}

// Layouts read a plane or a row at a time read the same voxels when every
// voxel is sought on its own.
TEST(NRRDReader, VoxelByVoxelReadsAgree)
{
    for (const std::string& name : ReadableCases())
    {
        SCOPED_TRACE(name);
        Opened opened = Open(name);
        opened.reader->SetPlaneSpanLimit(1);
        EXPECT_TRUE(WholeVolumeMatches(*opened.reader,
                                       ReaderTest::LoadExpected(Fixtures(), Fixtures().Case(name))));
    }
}

TEST(NRRDReader, RefusedHeadersAndDataFiles)
{
    int checked = 0;
    for (const std::string& name : Fixtures().cases.getMemberNames())
    {
        const Json::Value& entry = Fixtures().Case(name);
        if (!entry.isMember("error"))
            continue;
        SCOPED_TRACE(name);
        Opened opened = Open(name);
        EXPECT_FALSE(opened.result);
        EXPECT_EQ(Count(opened.log, entry["error"].asString()), 1) << opened.log;
        const size_t error = opened.log.find(entry["error"].asString());
        EXPECT_NE(opened.log.find("File:foundation/voxels/readers/nrrd/nrrdreader\nline:", error), std::string::npos)
            << opened.log;
        EXPECT_EQ(opened.reader->GetSize().x, 0);
        // No more channels than a raster holds, whatever the header claimed.
        EXPECT_LE(static_cast<int>(opened.reader->GetChannelsCount()), 4);
        OrvTest::LogCapture quiet;
        EXPECT_FALSE(opened.reader->ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());
        ++checked;
    }
    EXPECT_GE(checked, 16);
}

TEST(NRRDReader, MissingHeader)
{
    OrvTest::LogCapture log;
    const DataProvider provider = OpenNRRD(OrvTest::ScratchRoot() + "/none.nrrd", false);
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetSize().x, 0);
    EXPECT_EQ(Count(log.Text(), "The NRRD file " + OrvTest::ScratchRoot() + "/none.nrrd cannot be read: it cannot be "
                                "opened."),
              1)
        << log.Text();
    EXPECT_FALSE(DataProvider(provider).ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());
}

TEST(NRRDReader, BlocksOutsideTheVolumeAreRefused)
{
    Opened opened = Open("four_frames");
    NRRDReader& reader = *opened.reader;
    ASSERT_EQ(reader.GetSize(), glm::ivec3(5, 4, 3));
    for (const auto& request : std::vector<std::pair<glm::ivec3, glm::ivec3>>{
             {glm::ivec3(0), glm::ivec3(6, 4, 3)},
             {glm::ivec3(-1, 0, 0), glm::ivec3(2)},
             {glm::ivec3(0, 0, 2), glm::ivec3(1, 1, 2)},
             {glm::ivec3(0), glm::ivec3(0, 1, 1)}})
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(reader.ReadBlock(request.first, request.second, 0).Valid());
        EXPECT_NE(log.Text().find("lies outside the NRRD volume"), std::string::npos);
    }
    OrvTest::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(1), 2).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(1), -1).Valid());
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(4, 3, 2), glm::ivec3(1), 1).Valid());
}

// A stream that ends early or is damaged is reported once, and reads return
// empty rasters instead of waiting or returning the wrong voxels.
TEST(NRRDReader, GzipStreamsThatFail)
{
    for (const char* name : {"gzipshort", "gzipdamaged"})
    {
        SCOPED_TRACE(name);
        OrvTest::LogCapture log;
        Opened opened = Open(name);
        EXPECT_TRUE(opened.result) << opened.log;
        const glm::ivec3 size = opened.reader->GetSize();
        EXPECT_FALSE(opened.reader->ReadBlock(glm::ivec3(0), size, 0).Valid());
        EXPECT_FALSE(opened.reader->ReadBlock(glm::ivec3(0), size, 0).Valid());
        EXPECT_EQ(Count(log.Text(), Fixtures().Case(name)["gzipError"].asString()), 1) << log.Text();
        EXPECT_EQ(Count(log.Text(), "File:foundation/voxels/readers/nrrd/nrrdgzip\nline:"), 1) << log.Text();
    }
    EXPECT_EQ(TemporaryFileCount(), 0);
}

// With no worker to run it, the decompression runs on the reading thread.
TEST(NRRDReader, GzipWithoutPoolWorkers)
{
    TaskManager::GetInstance()->Stop();
    Opened opened = Open("gzip");
    EXPECT_TRUE(opened.result);
    const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("gzip"));
    EXPECT_TRUE(WholeVolumeMatches(*opened.reader, expected));
    TaskManager::GetInstance()->SetThreadCount(2);
    TaskManager::GetInstance()->Wait();
    EXPECT_TRUE(WholeVolumeMatches(*opened.reader, expected));
}

// A read made by a main-thread callback, on the thread that runs the pool's
// completions, finds the data without waiting for a later Update.
TEST(NRRDReader, GzipReadOnTheCompletionThread)
{
    Opened opened = Open("gzipdetached");
    const ReaderTest::ExpectedVolume expected =
        ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("gzipdetached"));
    bool matched = false;
    TaskManager::GetInstance()->AddCallback(
        new std::function<void()>([&] { matched = WholeVolumeMatches(*opened.reader, expected); }));
    TaskManager::GetInstance()->Update();
    EXPECT_TRUE(matched);
}

// Decompressed data lives in a private temporary file of the reader's own,
// removed with the reader, even when the reader goes while decompressing.
TEST(NRRDReader, TemporaryFiles)
{
    {
        Opened one = Open("one/same");
        Opened two = Open("two/same");
        EXPECT_TRUE(WholeVolumeMatches(*two.reader, ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("two/same"))));
        EXPECT_TRUE(WholeVolumeMatches(*one.reader, ReaderTest::LoadExpected(Fixtures(), Fixtures().Case("one/same"))));
        EXPECT_EQ(TemporaryFileCount(), 2);
        EXPECT_EQ(std::filesystem::status(TemporaryFolder()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(TemporaryFileCount(), 0);

    const std::string folder = OrvTest::MakeScratchDir("large");
    const auto made = OrvTest::RunPython(R"PY(
import gzip, sys
data = bytes(range(256)) * (256 * 1024)
with open(sys.argv[1] + "/large.nrrd", "wb") as f:
    f.write(b"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 1024 1024 64\nencoding: gzip\n\n")
    f.write(gzip.compress(data, compresslevel=1))
)PY",
                                         {folder});
    ASSERT_EQ(made.exitCode, 0);
    for (int round = 0; round < 3; ++round)
    {
        auto reader = std::make_unique<NRRDReader>();
        ASSERT_TRUE(reader->OpenFile(folder + "/large.nrrd", false));
        if (round == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (round == 2)
        {
            EXPECT_TRUE(reader->ReadBlock(glm::ivec3(0, 0, 63), glm::ivec3(1024, 1024, 1), 0).Valid());
        }
        reader.reset();
        EXPECT_EQ(TemporaryFileCount(), 0) << "round " << round;
    }
    TaskManager::GetInstance()->Wait();
}

TEST(NRRDReader, ThreadsShareOneReader)
{
    for (const char* name : {"basic", "gzip", "planar", "timefirst"})
    {
        SCOPED_TRACE(name);
        const Json::Value& entry = Fixtures().Case(name);
        const DataProvider provider = OpenNRRD(Fixtures().Path(entry), entry["time"].asBool());
        const ReaderTest::ExpectedVolume expected = ReaderTest::LoadExpected(Fixtures(), entry);
        const glm::ivec3 size = expected.size;
        std::vector<int> failures(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                DataProvider mine = provider;
                for (int round = 0; round < 20; ++round)
                {
                    const glm::ivec3 offset((round + t) % size.x, (round * 3 + t) % size.y, (round + 2 * t) % size.z);
                    const glm::ivec3 extent = glm::max(glm::ivec3(1), (size - offset) / (1 + round % 2));
                    const int frame = (round + t) % expected.frames;
                    if (!ReaderTest::BlockMatches(mine.ReadBlock(offset, extent, frame), expected, offset, frame))
                        ++failures[t];
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures, std::vector<int>(4, 0));
    }
}
