// The Imaris reader against files that h5py wrote in Imaris's layout;
// numpy's slices are what each read must return.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/imaris/hdf5reader.h"
#include "foundation/voxels/readers/imaris/imaristext.h"
#include "foundation/voxels/readers/readertestsupport.h"

namespace
{
using ReaderTest::Fixtures;
using ReaderTest::Vec3i;

// The Python scripts run once per process: the first call initialises the static and later calls
// return the same folder and parsed cases. The checks inside are EXPECTs because the lambda
// returns a value, so a failed script is reported in whichever test asked first.
const Fixtures& ImsFixtures()
{
    static const Fixtures fixtures = [] {
        const std::string dir = ORV_TEST_SOURCE_DIR;
        // The two scripts are joined and run as one program, so the second can use names the first
        // defines without an import. The newline keeps the last line of one from running into the
        // first line of the other.
        const std::string script =
            OrvTest::ReadFile(dir + "/imswriter.py") + "\n" + OrvTest::ReadFile(dir + "/makeimsfixtures.py");
        Fixtures f;
        f.folder = OrvTest::MakeScratchDir("imaris");
        const OrvTest::ProcessResult made = OrvTest::RunPython(script, {f.folder});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        std::istringstream in(OrvTest::ReadFile(f.folder + "/cases.json"));
        Json::CharReaderBuilder builder;
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &f.cases, &errors)) << errors;
        return f;
    }();
    return fixtures;
}

std::string File(const std::string& name)
{
    return ImsFixtures().folder + "/" + name;
}

// The raster's voxels, rows unpadded, against bytes numpy wrote (z, y, x,
// then channels).
::testing::AssertionResult SameVoxels(const Raster& raster, const std::string& expected)
{
    if (!raster.Valid())
        return ::testing::AssertionFailure() << "empty raster";
    // Bytes are gathered row by row with z outermost, y inside it and x fastest, which is the
    // order numpy writes an array indexed [z, y, x].
    std::string got;
    const glm::ivec3 size = raster.GetSize();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            got.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), raster.GetScanLineSize());
    // The lengths must agree before the loop below, which indexes both strings with the same i.
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " bytes, numpy has " << expected.size();
    // The number reported is a byte, not a voxel. In a two-channel uint16 raster a voxel takes 4
    // bytes, so byte 10 lies in the second channel of voxel 2.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return ::testing::AssertionFailure() << "first difference at byte " << i;
    return ::testing::AssertionSuccess();
}

// Returns the reader even when opening failed: ASSERT cannot be used in a function that returns a
// value. A failed open is therefore recorded here, and the test goes on with a closed reader.
std::shared_ptr<HDF5Reader> Open(const std::string& name)
{
    auto reader = std::make_shared<HDF5Reader>();
    EXPECT_TRUE(reader->OpenFile(File(name))) << reader->GetOpenError();
    return reader;
}

TEST(ImarisReader, BlocksOfEveryLevelFrameAndChannelEqualNumpy)
{
    const Fixtures& f = ImsFixtures();
    // Fixes the number of cases, since a shorter or empty list would let the loop pass while
    // checking less.
    ASSERT_EQ(f.cases["blocks"].size(), 24u);
    for (const Json::Value& c : f.cases["blocks"])
    {
        SCOPED_TRACE(c["file"].asString() + " " + c["expected"].asString());
        auto reader = Open(c["file"].asString());
        // Every type name other than the three integer ones falls through to FLOAT.
        const ProjectIO::DataType type = c["type"].asString() == "uint8"    ? ProjectIO::UINT8
                                         : c["type"].asString() == "uint16" ? ProjectIO::UINT16
                                         : c["type"].asString() == "uint32" ? ProjectIO::UINT32
                                                                            : ProjectIO::FLOAT;
        EXPECT_EQ(reader->GetDataType(), type);
        // The three lengths differ, so a reader that swaps axes fails here.
        EXPECT_EQ(reader->GetSize(), glm::ivec3(37, 29, 21));
        EXPECT_EQ(reader->GetFrameCount(), 2);
        EXPECT_EQ(reader->GetResolutionLayersCount(), 3);
        EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::TwoChannels);
        const glm::ivec3 offset = Vec3i(c["offset"]), size = Vec3i(c["size"]);
        const int level = c["level"].asInt(), frame = c["frame"].asInt();
        // The same box is checked twice: first one channel alone against "expected", then, through
        // the provider, both channels interleaved per voxel against "combined".
        EXPECT_TRUE(SameVoxels(reader->ReadBlockOfChannel(offset, size, frame, c["channel"].asInt(), level),
                               OrvTest::ReadFile(f.folder + "/" + c["expected"].asString())));
        // Through the provider, as the conversion and the back end read.
        DataProvider provider(reader);
        const Raster both = provider.ReadBlockAtResolution(offset, size, frame, level);
        EXPECT_EQ(both.GetDataType(), ProjectIO::DataTypeAndChannelToRasterType(type, ProjectIO::TwoChannels));
        EXPECT_TRUE(SameVoxels(both, OrvTest::ReadFile(f.folder + "/" + c["combined"].asString())));
    }
}

TEST(ImarisReader, DescribesTheFileAsThePartSays)
{
    struct Case
    {
        const char* file;
        int levels;
        glm::vec3 voxel;
        glm::vec3 origin;
        std::string unit;
    };
    // "\xB5m" is two bytes, the Latin-1 micro sign and an m. In UTF-8 the sign would take two
    // bytes by itself and the comparison would fail. The escape ends at the m because m is not a
    // hex digit.
    const Case cases[] = {
        {"levels5.ims", 5, glm::vec3(1.0f), glm::vec3(0.0f), "\xB5m"},
        {"levels10.ims", 8, glm::vec3(1.0f), glm::vec3(0.0f), "\xB5m"},
        {"extent.ims", 1, glm::vec3(0.5f, 2.0f, 1.5f), glm::vec3(100.0f, 0.0f, 0.0f), "nm"},
        {"um.ims", 1, glm::vec3(1.0f), glm::vec3(0.0f), "\xB5m"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        auto reader = Open(c.file);
        EXPECT_EQ(reader->GetResolutionLayersCount(), c.levels);
        // Exact comparison works for these values because 0.5, 1.5, 2 and 100 have exact float
        // representations.
        EXPECT_EQ(reader->GetVoxelDimensions(), c.voxel);
        EXPECT_EQ(reader->GetOriginOffset(), c.origin);
        EXPECT_EQ(reader->GetVoxelUnit(), c.unit);
        // Pointer identity is what counts: the reader must hand back itself, not another reader of
        // the same file.
        EXPECT_EQ(reader->GetNativeHDF5Reader(), reader.get());
        EXPECT_TRUE(reader->HasSupportOfArbitraryReads());
    }
    // A spot stored at the lowest corner comes out at 0.
    auto extent = Open("extent.ims");
    // The outer vector holds one entry for each set of spots, the inner one the positions. With
    // the origin at (100, 0, 0), a spot stored at x = 100 is reported at x = 0. The two ASSERTs
    // guard the indexing after them.
    const auto counts = extent->GetCounts();
    ASSERT_EQ(counts.size(), 1u);
    ASSERT_EQ(counts[0].size(), 1u);
    EXPECT_EQ(counts[0][0], glm::vec3(0.0f));
}

TEST(ImarisReader, SixChannelsGiveFourAndTheIncludedOnesInTheirOrder)
{
    const Fixtures& f = ImsFixtures();
    auto reader = Open("six.ims");
    // Two counts are in play: the channels stored in the file, 6, and the channels a block
    // delivers, which stops at 4. The names still cover all six as long as no channels have been
    // picked.
    EXPECT_EQ(reader->GetFileChannelCount(), 6);
    EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
    const std::vector<std::string> names = reader->GetChannelNames();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "Channel 1: DAPI");
    EXPECT_EQ(names[5], "Channel 6: F");
    // Highest occupied bin 127 at every time point and channel.
    EXPECT_FLOAT_EQ(reader->GetDataRangeUsage(), 127.0f / 255.0f);

    const glm::ivec3 size(9, 7, 5);
    EXPECT_TRUE(SameVoxels(reader->ReadBlock(glm::ivec3(0), size, 1),
                           OrvTest::ReadFile(f.folder + "/" + f.cases["six"]["combined4"].asString())));
    // The choice is state held by the reader and affects everything asked afterwards: the channel
    // count drops from 4 to 2, blocks carry only the chosen channels, and the name list shrinks
    // from 6 to 2.
    reader->SetIncludedChannels({3, 1});
    EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_TRUE(SameVoxels(reader->ReadBlock(glm::ivec3(0), size, 1),
                           OrvTest::ReadFile(f.folder + "/" + f.cases["six"]["pick31"].asString())));
    EXPECT_EQ(reader->GetChannelNames().size(), 2u);
}

TEST(ImarisReader, FramesAndLevelsOutsideTheFile)
{
    auto reader = Open("vol_uint16.ims");
    // A frame beyond the file's: zeros of the block's size.
    const Raster beyond = reader->ReadBlock(glm::ivec3(1, 2, 3), glm::ivec3(5, 6, 7), 2, 0);
    ASSERT_TRUE(beyond.Valid());
    EXPECT_EQ(beyond.GetSize(), glm::ivec3(5, 6, 7));
    // Both strings are built with an explicit length. Built from a bare pointer, they would end at
    // the first zero byte and the comparison would prove nothing.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(beyond.GetData()), beyond.GetDataSize()),
              std::string(beyond.GetDataSize(), '\0'));
    // A level the file lacks, and a box wholly outside the data.
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(4), 0, 3).Valid());
    // Levels are checked at both ends: 3 is past the last and -1 is before the first. Both give an
    // invalid raster, unlike a missing frame, which gives zeros.
    EXPECT_FALSE(reader->ReadBlock(glm::ivec3(0), glm::ivec3(4), 0, -1).Valid());
    // The box starts at x = 100, past the data on one axis only, which is enough to leave nothing
    // to read. The result is a valid raster of zeros.
    const Raster outside = reader->ReadBlockOfChannel(glm::ivec3(100, 0, 0), glm::ivec3(4), 0, 0, 0);
    ASSERT_TRUE(outside.Valid());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(outside.GetData()), outside.GetDataSize()),
              std::string(outside.GetDataSize(), '\0'));
    // A channel the file lacks cannot be read: no zeros pass for data.
    OrvTest::LogCapture log;
    EXPECT_FALSE(reader->ReadBlockOfChannel(glm::ivec3(0), glm::ivec3(4), 0, 5, 0).Valid());
    EXPECT_NE(log.Text().find("Imaris: no 3-D data at level 0, time point 0, channel 5"), std::string::npos);
}

TEST(ImarisReader, AThinnedLevelRepeatsEachPlaneAndClampsToTheLast)
{
    const Fixtures& f = ImsFixtures();
    auto reader = Open("flat.ims");
    // Width and height of the level come from the fixture's JSON, so both reads cover whole planes
    // and only the depth varies.
    const glm::ivec2 xy(f.cases["flat"]["size"][0].asInt(), f.cases["flat"]["size"][1].asInt());
    EXPECT_TRUE(SameVoxels(reader->ReadBlock(glm::ivec3(0), glm::ivec3(xy, 32), 0, 2),
                           OrvTest::ReadFile(f.folder + "/" + f.cases["flat"]["expected32"].asString())));
    // This block starts at the same corner of the same level but asks for 40 planes instead of 32,
    // so its tail depends on the clamping to the last plane.
    EXPECT_TRUE(SameVoxels(reader->ReadBlock(glm::ivec3(0), glm::ivec3(xy, 40), 0, 2),
                           OrvTest::ReadFile(f.folder + "/" + f.cases["flat"]["expected40"].asString())));
}

TEST(ImarisReader, SpotsAndFilamentsAreMovedByTheOriginAndFilamentIdsNeverJoin)
{
    const Json::Value& scene = ImsFixtures().cases["scene"];
    auto reader = Open("scene.ims");
    const auto counts = reader->GetCounts();
    // Sizes are asserted at each nesting level before indexing, because an EXPECT would carry on
    // and read past the end of the shorter list.
    ASSERT_EQ(counts.size(), scene["spots"].size());
    for (Json::ArrayIndex n = 0; n < scene["spots"].size(); ++n)
    {
        ASSERT_EQ(counts[n].size(), scene["spots"][n].size());
        for (Json::ArrayIndex k = 0; k < scene["spots"][n].size(); ++k)
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(counts[n][k][a], scene["spots"][n][k][a].asFloat()) << n << " " << k << " " << a;
    }
    OrvTest::LogCapture log;
    const SWCP::Graph graph = reader->GetSWCGraph();
    ASSERT_EQ(graph.vertices.size(), 6u);
    for (size_t k = 0; k < 6; ++k)
    {
        const Json::Value& want = scene["vertices"][static_cast<Json::ArrayIndex>(k)];
        // Ids run 0 to 5 over the whole graph and do not restart for each filament. If a second
        // filament with three vertices began again at 0, its edges would point into the first one.
        EXPECT_EQ(graph.vertices[k].id, static_cast<int64_t>(k));
        // The loop picks x, y or z by index, since the vertex has separate members while the JSON
        // row holds x, y, z and, at index 3, the radius.
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ((a == 0 ? graph.vertices[k].x : a == 1 ? graph.vertices[k].y : graph.vertices[k].z),
                      want[a].asDouble())
                << k;
        EXPECT_EQ(graph.vertices[k].type, 0);
        EXPECT_EQ(graph.vertices[k].radius, want[3].asFloat());
    }
    ASSERT_EQ(graph.edges.size(), scene["edges"].size());
    for (Json::ArrayIndex e = 0; e < scene["edges"].size(); ++e)
    {
        // Edges are compared by position, so their order and their direction from parent to child
        // must match as well as the pairs.
        EXPECT_EQ(graph.edges[e].idParent, scene["edges"][e][0].asInt64());
        EXPECT_EQ(graph.edges[e].idChild, scene["edges"][e][1].asInt64());
    }
    // The segment naming vertex 7 of a three-vertex filament is left out.
    EXPECT_NE(log.Text().find("1 segments of Filaments1"), std::string::npos);

    // A file that holds no scene still opens; it yields empty lists and no error.
    auto bare = Open("noscene.ims");
    EXPECT_TRUE(bare->GetCounts().empty());
    EXPECT_TRUE(bare->GetSWCGraph().vertices.empty());
}

// Standard error while a call runs, read back.
class StderrCapture
{
public:
    // Redirects file descriptor 2 itself, so text written by C libraries is caught as well as text
    // sent through C++ streams. Finish puts the old descriptor back and must be called exactly
    // once for each object.
    StderrCapture() : m_path(OrvTest::MakeScratchDir("stderr") + "/err.txt")
    {
        // Text already buffered belongs to the old destination and has to leave before the switch.
        std::fflush(stderr);
        // Keeps a second handle on the original standard error, which dup2 is about to replace.
        m_saved = ::dup(2);
        std::FILE* f = std::fopen(m_path.c_str(), "w");
        ::dup2(::fileno(f), 2);
        // Descriptor 2 is now its own handle on the file, so closing the stream does not end the
        // redirection.
        std::fclose(f);
    }
    std::string Finish()
    {
        // Anything still buffered must reach the file before descriptor 2 points back at the
        // original.
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        return OrvTest::ReadFile(m_path);
    }

private:
    std::string m_path;
    // Duplicate of the original descriptor 2, or -1 until the constructor has made it.
    int m_saved = -1;
};

TEST(ImarisReader, FilesThatAreRefusedGiveAReasonAndNoProvider)
{
    struct Case
    {
        const char* file;
        const char* reason;
    };
    // Each reason is searched for as a substring, so the full message may carry more, such as the
    // path.
    const Case cases[] = {
        {"missing.ims", "it does not exist or is not a file"},
        {"text.ims", "it is not an HDF5 file"},
        {"truncated.ims", "HDF5 cannot read it (it may be cut short or damaged)"},
        {"nodataset.ims", "not an Imaris file"},
        {"nochannel0.ims", "has no channel 0"},
        {"compound.ims", "neither integers nor floating-point"},
        {"longx.ims", "DataSetInfo/Image/X is longer than 1023 characters"},
        {"longname.ims", "Channel 0/Name is longer than 1023 characters"},
        {"badx.ims", "DataSetInfo/Image/X (\"sixteen\") is not a whole number"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        OrvTest::LogCapture log;
        StderrCapture err;
        HDF5Reader reader;
        // Both ways of opening run while standard error is captured: the reader directly, then the
        // OpenHDF5 function, which must hand back an invalid provider.
        const bool opened = reader.OpenFile(File(c.file));
        DataProvider provider = OpenHDF5(File(c.file));
        // HDF5's own reports reach the log, never standard error.
        EXPECT_EQ(err.Finish(), "");
        EXPECT_FALSE(opened);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_NE(reader.GetOpenError().find(c.reason), std::string::npos) << reader.GetOpenError();
        EXPECT_FALSE(provider.Valid());
        // A reader that refused its file must still answer calls: a size of zero and invalid
        // rasters.
        EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
        EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0, 0).Valid());
    }
}

TEST(ImarisReader, HDF5ReportsOfATruncatedFileGoToTheLog)
{
    OrvTest::LogCapture log;
    StderrCapture err;
    HDF5Reader reader;
    EXPECT_FALSE(reader.OpenFile(File("truncated.ims")));
    EXPECT_EQ(err.Finish(), "");
    // An empty standard error alone could mean that the reports were dropped. Finding the prefix
    // in the log shows that they were redirected.
    EXPECT_NE(log.Text().find("HDF5: "), std::string::npos) << log.Text();
}

TEST(ImarisReader, EightThreadsReadAsOneDoes)
{
    auto reader = Open("vol_uint16.ims");
    struct Box
    {
        glm::ivec3 offset, size;
        int frame, level;
        std::string bytes;
    };
    // The fixed seed gives the same sequence on every run, so a mismatch can be reproduced.
    std::mt19937 random(7);
    std::vector<Box> boxes;
    for (int i = 0; i < 48; ++i)
    {
        Box b;
        b.level = static_cast<int>(random() % 3);
        b.frame = static_cast<int>(random() % 2);
        // Offsets reach at most (19, 14, 9) and sizes (17, 13, 9), so the farthest box ends at 36,
        // 27, 18. The 1 + keeps every size above zero.
        b.offset = glm::ivec3(random() % 20, random() % 15, random() % 10);
        b.size = glm::ivec3(1 + random() % 17, 1 + random() % 13, 1 + random() % 9);
        // Reference bytes are read on this thread before any other starts, so they do not depend
        // on concurrent access.
        const Raster r = reader->ReadBlock(b.offset, b.size, b.frame, b.level);
        ASSERT_TRUE(r.Valid());
        b.bytes.assign(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize());
        boxes.push_back(b);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those locals go away.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Thread t starts at box t and takes every third one, so threads 0, 3 and 6 meet on
            // boxes 6, 9, 12 and so on. Boxes are thus shared between threads, and starts 0, 1 and
            // 2 together cover all 48.
            for (int round = 0; round < 3; ++round)
                for (size_t i = static_cast<size_t>(t); i < boxes.size(); i += 3)
                {
                    const Box& b = boxes[i];
                    const Raster r = reader->ReadBlock(b.offset, b.size, b.frame, b.level);
                    if (!r.Valid() ||
                        std::string(reinterpret_cast<const char*>(r.GetData()), r.GetDataSize()) != b.bytes)
                        ++mismatches;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read only after every join, when no thread can still add to the count.
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ImarisText, Conversions)
{
    struct IntCase
    {
        std::string text;
        bool ok;
        int32_t value;
    };
    // Leading blanks are skipped and text after the digits is ignored. 2147483648 is one more than
    // int32_t holds and must fail, not wrap. In the last case the octal escape takes three digits,
    // so the bytes are '1', a zero byte and '2'; parsing stops at the zero byte and gives 1, not
    // 12.
    const IntCase ints[] = {{"512", true, 512},        {"  37abc", true, 37}, {"", false, 0},
                            {"x1", false, 0},          {"-4", true, -4},      {"2147483648", false, 0},
                            {std::string("1\0002", 3), true, 1}};
    for (const IntCase& c : ints)
    {
        int32_t value = 0;
        // What a failed parse leaves in value is not checked; only the return value counts then.
        EXPECT_EQ(ImarisText::ParseInt(c.text, value), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(ImarisText::ParseNumber("-100.5"), -100.5f);
    EXPECT_EQ(ImarisText::ParseNumber("abc"), 0.0f);
    // The number is too large for a float and must give 0, like text that is no number, not
    // infinity.
    EXPECT_EQ(ImarisText::ParseNumber("1e999"), 0.0f);
    EXPECT_EQ(ImarisText::ParseUnit("um"), "\xB5m");
    EXPECT_EQ(ImarisText::ParseUnit("  nm  x"), "nm");
    EXPECT_EQ(ImarisText::ParseUnit("   "), "");
    // Only the whole word "um" becomes the micro sign form; a longer word that starts with it
    // stays as it is.
    EXPECT_EQ(ImarisText::ParseUnit("umm"), "umm");
}
} // namespace
