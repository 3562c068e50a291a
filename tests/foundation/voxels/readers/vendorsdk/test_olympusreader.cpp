// The Olympus reader and its support routines over the fake Olympus
// library: axis positions by regions and axes, included channels, clipping,
// sample types, and what happens when the library cannot deliver.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dialogrecorder.h"
#include "foundation/voxels/readers/olympus/olympushelpers.h"
#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "vendortest.h"

namespace
{
using VendorTest::FakeLibrary;
using VendorTest::Parse;

// A w x h image with the given axes, channels (depth bytes each) and
// regions.
Json::Value Image(int w, int h, const std::string& axes, const std::string& channels,
                  const std::string& rois = "[]")
{
    Json::Value d;
    d["size"].append(w);
    d["size"].append(h);
    // Axes, channels and regions are passed as JSON text so that each test shows its own layout.
    // Axes are an object keyed by axis name, the other two are lists, and leaving out the regions
    // means none.
    d["axes"] = Parse(axes);
    d["channels"] = Parse(channels);
    d["rois"] = Parse(rois);
    return d;
}

// The fake's sample of image channel id number k at (t, z, lambda, x, y).
uint32_t Sample(int k, int t, int z, int lambda, int x, int y)
{
    // k is the channel's place in the list, counted from 0. Channel 1, plane 1, at (3, 2) gives
    // 1000 + 10 + 6 + 3 = 1019. Tests with one-byte channels compare the low eight bits.
    return static_cast<uint32_t>(k * 1000 + t * 100 + z * 10 + lambda * 5 + y * 3 + x);
}

uint16_t At16(const Raster& raster, int x, int y, int z, int channel, int channels)
{
    // Copied bytewise because the scan line is a byte pointer. Channels are interleaved, so the
    // voxel step is the channel count times two bytes.
    uint16_t value = 0;
    std::memcpy(&value, raster.GetScanLinePtr(y, z) + (x * channels + channel) * 2, 2);
    return value;
}

const char* const kOneChannel = R"([{"id": "CH1", "name": "DAPI", "depth": 2, "bitCount": 12}])";
} // namespace

TEST(OlympusReader, AxisPositionsFollowRegionsAndAxes)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympusaxes");
    const std::string zt = R"({"ZSTACK": {"maxSize": 3}, "TIMELAPSE": {"maxSize": 4}})";
    struct Case
    {
        const char* name;
        std::string axes;
        const char* rois;
        const char* first; // the first image the block asks for
    };
    // The expected texts show which positions are named. A point region uses time alone even with
    // a Z axis; a mapping region adds Z if that axis exists; a line region with a lambda axis
    // names none. Without regions, the axes in use decide, an axis of size 0 counts as unused, and
    // with no axes at all time is still named.
    const Case cases[] = {
        {"point region", zt, R"([{"id": "r", "type": "PointROI"}])", "GetImage CH1 time:2"},
        {"mapping region with Z", zt, R"([{"id": "r", "type": "MappingROI"}])", "GetImage CH1 z:1 time:2"},
        {"mapping region without Z", R"({"TIMELAPSE": {"maxSize": 4}})", R"([{"id": "r", "type": "MappingROI"}])",
         "GetImage CH1 time:2"},
        {"lambda used", R"({"LAMBDA": {"maxSize": 2}, "ZSTACK": {"maxSize": 3}, "TIMELAPSE": {"maxSize": 4}})", "[]",
         "GetImage CH1 lambda:0 z:1 time:2"},
        {"Z used, time not", R"({"ZSTACK": {"maxSize": 3}, "TIMELAPSE": {"maxSize": 0}})", "[]", "GetImage CH1 z:1"},
        {"neither", "{}", "[]", "GetImage CH1 time:2"},
        {"line region with Z and time", zt, R"([{"id": "r", "type": "FreeLineROI"}])", "GetImage CH1 z:1 time:2"},
        {"line region, time only", R"({"TIMELAPSE": {"maxSize": 4}})", R"([{"id": "r", "type": "LineROI"}])",
         "GetImage CH1 time:2"},
        {"line region with lambda", R"({"LAMBDA": {"maxSize": 1}, "ZSTACK": {"maxSize": 3}})",
         R"([{"id": "r", "type": "LineROI"}])", "GetImage CH1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OlympusReader reader;
        reader.OpenFile(fake.Write("axes.oir", Image(4, 3, c.axes, kOneChannel, c.rois)));
        ASSERT_TRUE(reader.IsOpen());
        fake.Clear();
        // Plane 1 when the area has planes, else plane 0; frame 2.
        const int z = reader.GetSize().z > 1 ? 1 : 0;
        ASSERT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(4, 3, 1), 2).Valid());
        // The trailing space keeps the GetImageBody calls out of the list.
        const std::vector<std::string> images = fake.Calls("GetImage ");
        // Guards the access to the first entry below.
        ASSERT_FALSE(images.empty());
        EXPECT_EQ(images[0], c.first);
    }
}

TEST(OlympusReader, IncludedChannelsFillTheOutputInEnabledOrder)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympusincluded");
    // Ids and names differ here, which shows that GetChannelNames reports the names.
    const std::string three = R"([{"id": "A", "name": "one", "depth": 2}, {"id": "B", "name": "two", "depth": 2},
                                  {"id": "C", "name": "three", "depth": 2}])";
    OlympusReader reader;
    reader.OpenFile(fake.Write("three.oir", Image(5, 4, R"({"ZSTACK": {"maxSize": 2}})", three)));
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"one", "two", "three"}));
    // All three at open.
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
    const Raster all = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(5, 4, 1), 0);
    ASSERT_TRUE(all.Valid());
    // The middle one of three interleaved samples, expected to be 1019.
    EXPECT_EQ(At16(all, 3, 2, 0, 1, 3), Sample(1, 0, 1, 0, 3, 2));

    // The channels are given as 2, 0, but the output follows the order of the image: output 0
    // holds channel 0 and output 1 holds channel 2. At (3, 2) that is 19 and 2019.
    reader.SetIncludedChannels({2, 0});
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::TwoChannels);
    const Raster two = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(5, 4, 1), 0);
    ASSERT_TRUE(two.Valid());
    int wrong = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            wrong += At16(two, x, y, 0, 0, 2) != Sample(0, 0, 1, 0, x, y) ||
                     At16(two, x, y, 0, 1, 2) != Sample(2, 0, 1, 0, x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(OlympusReader, AtMostFourChannelsAreIncludedAtOpen)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympusfive");
    std::string five = "[";
    // Puts a comma before each entry but the first, giving ids C0 to C4 with one byte per sample.
    for (int c = 0; c < 5; ++c)
        five += std::string(c ? "," : "") + R"({"id": "C)" + std::to_string(c) + R"(", "depth": 1})";
    five += "]";
    DataProvider provider = OpenOlympus(fake.Write("five.vsi", Image(3, 2, "{}", five)));
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::FourChannels);
    // The first four channels are taken; the fifth is left out and the open still succeeds.
    EXPECT_EQ(provider.GetReader()->GetIncludedChannels(), (std::vector<int>{0, 1, 2, 3}));
    const Raster block = provider.ReadBlock(glm::ivec3(0), glm::ivec3(3, 2, 1), 0);
    ASSERT_TRUE(block.Valid());
    // Voxel 2 of row 1 starts at byte 2 * 4. The expected value is 1000 * c + 5 cut to one byte,
    // so channel 1 gives 1005 - 768 = 237.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(block.GetScanLinePtr(1, 0)[2 * 4 + c], static_cast<uint8_t>(Sample(c, 0, 0, 0, 2, 1))) << c;
}

TEST(OlympusReader, BlocksAreClippedToTheImage)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympusclip");
    OlympusReader reader;
    reader.OpenFile(fake.Write("clip.oir", Image(6, 5, R"({"ZSTACK": {"maxSize": 3}})", kOneChannel)));
    fake.Clear();
    // Past the right and bottom edges and past the last plane.
    const Raster block = reader.ReadBlock(glm::ivec3(4, 3, 2), glm::ivec3(4, 4, 2), 0);
    ASSERT_TRUE(block.Valid());
    // Each image body takes two calls, the first for the size and the second for the samples. The
    // rectangle is already clipped in both, and nothing is requested for the plane past the end.
    EXPECT_EQ(fake.Calls("GetImageBody"),
              (std::vector<std::string>{"GetImageBody 4 3 2 2 size", "GetImageBody 4 3 2 2 samples"}));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                // The block keeps the size that was asked for, and voxels outside the image are
                // zero. The first voxel inside is 20 + 9 + 4 = 33.
                const bool inside = z == 0 && x < 2 && y < 2;
                EXPECT_EQ(At16(block, x, y, z, 0, 1), inside ? Sample(0, 0, 2, 0, 4 + x, 3 + y) : 0u)
                    << x << " " << y << " " << z;
            }
}

TEST(OlympusReader, ChannelsAndSampleTypes)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympustypes");
    struct Case
    {
        int depth;
        ProjectIO::DataType type;
    };
    // Depth is in bytes per sample. The last case shows that 3, which fits none of the integer
    // types, is reported as float.
    for (const Case& c : {Case{1, ProjectIO::UINT8}, Case{2, ProjectIO::UINT16}, Case{4, ProjectIO::UINT32},
                          Case{3, ProjectIO::FLOAT}})
    {
        OlympusReader reader;
        reader.OpenFile(fake.Write("type.oir", Image(2, 2, "{}", R"([{"id": "A", "depth": )" +
                                                                       std::to_string(c.depth) + "}]")));
        EXPECT_EQ(reader.GetDataType(), c.type) << c.depth;
        // No time-lapse axis: one frame.
        EXPECT_EQ(reader.GetFrameCount(), 1);
        EXPECT_EQ(reader.GetSize(), glm::ivec3(2, 2, 1));
    }
    // A channel whose image channel id list answers 1 is its own image
    // channel; one with several ids is read through each.
    OlympusReader reader;
    // Channel A carries an id list as well, but its answer of 1 makes the reader use "A" itself
    // and pass over "X".
    reader.OpenFile(fake.Write("ids.oir", Image(2, 2, R"({"TIMELAPSE": {"maxSize": 3}})",
                                                R"([{"id": "A", "depth": 2, "resultOne": true, "imageIds": ["X"]},
                                                    {"id": "B", "depth": 2, "imageIds": ["B1", "B2"]}])")));
    EXPECT_EQ(reader.GetFrameCount(), 3);
    fake.Clear();
    ASSERT_TRUE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 2, 1), 1).Valid());
    // Two channels lead to three images, in channel order and then in the order of B's ids.
    EXPECT_EQ(fake.Calls("GetImage "), (std::vector<std::string>{"GetImage A time:1", "GetImage B1 time:1",
                                                                 "GetImage B2 time:1"}));

    // Texts longer than the fixed buffers are cut.
    const std::string longName(300, 'n');
    OlympusReader named;
    named.OpenFile(fake.Write("long.oir", Image(2, 2, "{}", R"([{"id": "A", "depth": 1, "name": ")" + longName +
                                                                R"("}])")));
    ASSERT_EQ(named.GetChannelNames().size(), 1u);
    EXPECT_EQ(named.GetChannelNames()[0], std::string(259, 'n'));
}

TEST(OlympusReader, RegionKindsCompareWholeTypes)
{
    using namespace Olympus;
    // Makes a list of one region with just its type set, the one field these checks depend on.
    const auto list = [](const char16_t* type) {
        RoiInfo roi;
        roi.type = type;
        return RoiList{roi};
    };
    struct Case
    {
        const char16_t* type;
        bool line, mapping, multiPoint, point;
    };
    // The near misses matter most: "MultiPointROI" ends in "PointROI" but is no point region,
    // "LineROIx" merely starts like a line region, and "pointroi" differs in case. A search for
    // part of the text would get these wrong.
    const Case cases[] = {
        {u"FreeLineROI", true, false, false, false}, {u"LineROI", true, false, false, false},
        {u"LineROIx", false, false, false, false},   {u"MappingROI", false, true, false, false},
        {u"MultiPointROI", false, false, true, false}, {u"PointROI", false, false, false, true},
        {u"pointroi", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        // The type is UTF-16 and the trace needs a narrow text.
        SCOPED_TRACE(Narrow(c.type));
        EXPECT_EQ(HasLineRoi(list(c.type)), c.line);
        EXPECT_EQ(HasMappingRoi(list(c.type)), c.mapping);
        EXPECT_EQ(HasMultiPointRoi(list(c.type)), c.multiPoint);
        EXPECT_EQ(HasPointRoi(list(c.type)), c.point);
    }
    // UTF-8 becomes UTF-16: two bytes give U+00B5, four bytes give a surrogate pair, and the stray
    // byte FF becomes the replacement character. The literal is split before "b" because b is a
    // hex digit and would otherwise be taken into the escape.
    EXPECT_EQ(Widen("a\xC2\xB5" "b\xF0\x9F\x98\x80\xFF"), std::u16string(u"a\u00B5b\U0001F600\uFFFD"));
}

TEST(OlympusReader, MissingImagesStayZeroAndMissingSamplesFailTheBlock)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympusmissing");
    OlympusReader reader;
    // Channel A has no image at all, which counts as a hole. The block stays valid and the other
    // channel is still filled.
    reader.OpenFile(fake.Write("holes.oir", Image(3, 2, "{}", R"([{"id": "A", "depth": 1, "noImage": true},
                                                                  {"id": "B", "depth": 1}])")));
    const Raster holes = reader.ReadBlock(glm::ivec3(0), glm::ivec3(3, 2, 1), 0);
    ASSERT_TRUE(holes.Valid());
    // Two channels of one byte each, so voxel 2 of row 1 starts at byte 4: zero for A, then 1005
    // cut to 237 for B.
    EXPECT_EQ(holes.GetScanLinePtr(1, 0)[2 * 2 + 0], 0);
    EXPECT_EQ(holes.GetScanLinePtr(1, 0)[2 * 2 + 1], static_cast<uint8_t>(Sample(1, 0, 0, 0, 2, 1)));

    OrvTest::LogCapture log;
    // Captures standard output next to the log, since the error has to reach the log and leave the
    // output empty.
    OrvTest::StdoutCapture out;
    OlympusReader broken;
    broken.OpenFile(fake.Write("broken.oir", Image(3, 2, "{}", R"([{"id": "A", "depth": 1, "noBody": true}])")));
    // Here the image is found but its samples cannot be fetched, and that fails the whole block
    // instead of leaving zeros.
    EXPECT_FALSE(broken.ReadBlock(glm::ivec3(0), glm::ivec3(3, 2, 1), 0).Valid());
    EXPECT_EQ(out.Finish(), "");
    EXPECT_NE(log.Text().find("Error:GetImageBody: error code: 7"), std::string::npos) << log.Text();
}

TEST(OlympusReader, TheLibraryLivesAsLongAsItsReaders)
{
    FakeLibrary fake("olympusSdkLibrary", ORV_FAKE_OLYMPUS, "olympuslife");
    const std::string path = fake.Write("life.oir", Image(2, 2, "{}", kOneChannel));
    {
        OlympusReader first;
        first.OpenFile(path);
        {
            OlympusReader second;
            second.OpenFile(path);
            // Opening again on the same reader must give back the first file; the counts of opened
            // and closed files below would differ otherwise.
            second.OpenFile(path);
        }
        // The second reader is gone but the first still uses the library, so it must not have been
        // shut down yet.
        EXPECT_EQ(fake.Calls("Terminate").size(), 0u);
    }
    // Two readers and three opens share a single start of the library, matched by a single
    // shutdown once the last reader has gone.
    EXPECT_EQ(fake.Calls("Initialize"), std::vector<std::string>{"Initialize 0"});
    EXPECT_EQ(fake.Calls("Terminate").size(), 1u);
    // Every file and accessor opened was given back.
    EXPECT_EQ(fake.Calls("Open ").size(), fake.Calls("Close").size());
    EXPECT_EQ(fake.Calls("GetAccessor").size(), fake.Calls("ReleaseAccessor").size());
    // This reader comes after the library was shut down and after the counts were checked, so its
    // own calls cannot disturb them.
    OlympusReader missing;
    missing.OpenFile(fake.Folder() + "/absent.oir");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
}

TEST(OlympusReader, WithoutTheLibraryTheUserIsToldWhichSettingNamesIt)
{
    ConfigManager::SetStringVariable("olympusSdkLibrary", "/nonexistent/libIdaldll.so");
    // Installed before the open, because that is when the missing library is reported.
    const auto boxes = OrvTest::DialogRecorder::Install();
    OlympusReader reader;
    reader.OpenFile("/nonexistent/x.oir");
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    // A read after the failed open has to return an empty block without needing the library.
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());
    // The size query and the read above raise no further box; the one recorded belongs to the
    // open.
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_NE(boxes->Boxes()[0].find("\"olympusSdkLibrary\""), std::string::npos) << boxes->Boxes()[0];
    // Removes the recorder from the process-wide provider so that later tests do not report to it.
    Platform::SetDialogProvider(nullptr);
}
