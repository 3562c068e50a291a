// The SlideBook reader over the fake 3i library: captures and their texts,
// window and contrast texts, planes by position, time point and channel.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dialogrecorder.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "vendortest.h"

namespace
{
using VendorTest::FakeLibrary;
using VendorTest::Parse;

// The captures differ on purpose: capture 0 has planes and time points, capture 1 has two channels
// and two positions but no voxel size, capture 2 has five channels and empty display lists. The
// tests below spell out sizes, texts and samples worked out from these numbers, so a change here
// means changing them too.
const char* const kCaptures = R"({"captures": [
  {"name": "Overview", "comments": "low zoom", "date": "2024-03-01", "width": 8, "height": 6, "planes": 20,
   "timepoints": 3, "channels": 1, "voxel": [0.5, 0.5, 2.0], "display": [[100, 4000]], "contrast": [1.0],
   "channelNames": ["GFP"]},
  {"name": "Cells", "comments": "", "date": "2024-03-02", "width": 5, "height": 3, "planes": 4, "timepoints": 1,
   "channels": 2, "positions": 2, "display": [[0, 65535], [1000, 32768]], "contrast": [0.5, 1.25],
   "channelNames": ["DAPI", "Cy5"]},
  {"name": "Wide", "comments": "five channels", "date": "", "width": 2, "height": 2, "planes": 1, "timepoints": 1,
   "channels": 5, "display": [], "contrast": []}
]})";

// The fake's sample (x, y) of plane z, channel c, time t, position p of
// capture i.
uint16_t IiiSample(int i, int p, int t, int c, int z, int x, int y)
{
    // Each index has its own weight, so a mix-up of planes, channels or positions changes the
    // value. Position weighs most: channel 1 of plane 2 at (4, 2) in capture 1 is 8254 at position
    // 1 but 335 at position 0.
    return static_cast<uint16_t>(7919 * p + 1000 * t + 250 * c + 31 * z + 7 * y + x + 5 * i);
}

// Reads one 16-bit sample from a block with interleaved channels. The caller passes the block's
// channel count, as it sets the step between voxels.
uint16_t At(const Raster& raster, int x, int y, int z, int channel, int channels)
{
    uint16_t value = 0;
    // The offset is in bytes: x 4, channel 1 of 2 lies (4 * 2 + 1) * 2 = 18 bytes into the row.
    // Copying the bytes avoids reading a uint16_t through a byte pointer.
    std::memcpy(&value, raster.GetScanLinePtr(y, z) + (x * channels + channel) * 2, 2);
    return value;
}
} // namespace

TEST(IIIReader, CapturesAreListedWithTheirTexts)
{
    FakeLibrary fake("slidebookSdkLibrary", ORV_FAKE_SLIDEBOOK, "sldcaptures");
    DataProvider provider = Open3i(fake.Write("three.sld", Parse(kCaptures)));
    ASSERT_TRUE(provider.Valid());
    EXPECT_EQ(provider.GetVolumeCount(), 3);
    const std::vector<IReader::VolumeInfo> info = provider.GetVolumeInfo();
    ASSERT_EQ(info.size(), 3u);
    // Columns are name, comments, date, channel count and dimensions. The last two are compared as
    // texts too, since the volume info holds them that way.
    const char* expected[3][5] = {{"Overview", "low zoom", "2024-03-01", "1", "8 x 6 x 20"},
                                  {"Cells", "", "2024-03-02", "2", "5 x 3 x 4"},
                                  {"Wide", "five channels", "", "5", "2 x 2 x 1"}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(info[i].name, expected[i][0]);
        EXPECT_EQ(info[i].comments, expected[i][1]);
        EXPECT_EQ(info[i].date, expected[i][2]);
        EXPECT_EQ(info[i].channelCount, expected[i][3]);
        EXPECT_EQ(info[i].dimensions, expected[i][4]);
    }
    // Capture 0 is addressed until one is selected, without display texts.
    EXPECT_EQ(provider.GetSize(), glm::ivec3(8, 6, 20));
    EXPECT_EQ(provider.GetFrameCount(), 3);
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
    EXPECT_EQ(provider.GetChannelNames(), std::vector<std::string>{"GFP"});
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(provider.GetDefaultOpticalModel(), IReader::MIP);
    // This must be asked before SetSelectedVolume: capture 0 does have display values, yet its
    // window text stays empty until a capture is selected.
    EXPECT_EQ(provider.GetWindowString(), "");
    provider.SetSelectedVolume(1);
    EXPECT_EQ(provider.GetSize(), glm::ivec3(5, 3, 4));
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"DAPI", "Cy5"}));
    // No voxel size written: zeros.
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.0f));
}

TEST(IIIReader, DisplaySettingsBecomeWindowAndContrastTexts)
{
    FakeLibrary fake("slidebookSdkLibrary", ORV_FAKE_SLIDEBOOK, "sldwindow");
    IIIReader reader;
    reader.OpenFile(fake.Write("window.sld", Parse(kCaptures)));
    reader.SetSelectedVolume(1);
    // One low and high pair per channel, put through the logarithmic mapping written out further
    // down. Display 0 gives ln(e^-4) = -4 and 65535 gives ln(1) = 0; 1000 gives about ln(0.0333) =
    // -3.402.
    EXPECT_EQ(reader.GetWindowString(), "-4.000000 0.000000 -3.402343 -0.674983");
    EXPECT_EQ(reader.GetContrastString(), "0.500000 1.250000");
    reader.SetSelectedVolume(2);
    // With no display values in the capture, each of the five channels still gets a pair, both
    // ends at -4, which is what the mapping gives for 0.
    EXPECT_EQ(reader.GetWindowString(), "-4.000000 -4.000000 -4.000000 -4.000000 -4.000000 -4.000000 -4.000000 "
                                        "-4.000000 -4.000000 -4.000000");
    reader.SetSelectedVolume(0);
    // The mapping ln(x / 65535 (1 - e^-4) + e^-4), by python in double
    // precision: single precision may differ in the last printed digit.
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import math\nf = lambda x: math.log(x / 65535 * (1 - math.exp(-4)) + math.exp(-4))\n"
        "print('%f %f' % (f(100), f(4000)))\n");
    // Stops here if the script did not run, because its output is parsed as numbers next.
    ASSERT_EQ(python.exitCode, 0) << python.output;
    double low = 0, high = 0, pyLow = 0, pyHigh = 0;
    // sscanf returns how many values it converted, so 2 proves that both ends were present before
    // they are compared.
    ASSERT_EQ(std::sscanf(reader.GetWindowString().c_str(), "%lf %lf", &low, &high), 2);
    ASSERT_EQ(std::sscanf(python.output.c_str(), "%lf %lf", &pyLow, &pyHigh), 2);
    // The texts carry six decimals, so 2e-6 allows a difference of two in the last one. The
    // expected values are about -3.921 and -2.548.
    EXPECT_NEAR(low, pyLow, 2e-6);
    EXPECT_NEAR(high, pyHigh, 2e-6);
    EXPECT_EQ(reader.GetContrastString(), "1.000000");
}

TEST(IIIReader, BlocksHoldWholePlanesOfTheLastPosition)
{
    FakeLibrary fake("slidebookSdkLibrary", ORV_FAKE_SLIDEBOOK, "sldplanes");
    IIIReader reader;
    reader.OpenFile(fake.Write("planes.sld", Parse(kCaptures)));
    // Planes 10 to 14 of frame 2: depth 5, plane 10 in slice 0.
    fake.Clear();
    // The arguments are the block's first voxel, its size and the frame. The record was cleared
    // just before, so the first plane call found below belongs to this read.
    const Raster block = reader.ReadBlock(glm::ivec3(0, 0, 10), glm::ivec3(8, 6, 5), 2);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetSize(), glm::ivec3(8, 6, 5));
    EXPECT_EQ(block.GetDataType(), Raster::R16);
    // The 2 is the frame and the 10 is the plane counted from the start of the stack, not from the
    // start of the block.
    EXPECT_EQ(fake.Calls("ReadImagePlaneBuf").front(), "ReadImagePlaneBuf 0 0 2 10 0");
    // Mismatches are counted and checked once, so a broken block gives one message instead of up
    // to 240.
    int wrong = 0;
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                wrong += At(block, x, y, z, 0, 1) != IiiSample(0, 0, 2, 0, 10 + z, x, y);
    EXPECT_EQ(wrong, 0);

    // Two positions: the block holds position 1, channels interleaved.
    reader.SetSelectedVolume(1);
    // The block starts at plane 1, so slice 1 is plane 2 of the stack. At (4, 2) the two channels
    // should hold 8004 and 8254; position 0 would give 85 and 335.
    const Raster two = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(5, 3, 2), 0);
    ASSERT_TRUE(two.Valid());
    EXPECT_EQ(two.GetDataType(), Raster::RG16);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(At(two, 4, 2, 1, c, 2), IiiSample(1, 1, 0, c, 2, 4, 2)) << c;

    // Five channels give an empty block.
    reader.SetSelectedVolume(2);
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 2, 1), 0).Valid());
}

TEST(IIIReader, AFailedPlaneGivesAnEmptyBlockAndNoFileNoSizes)
{
    FakeLibrary fake("slidebookSdkLibrary", ORV_FAKE_SLIDEBOOK, "sldfail");
    Json::Value description = Parse(kCaptures);
    // Makes the fake fail plane 3 of frame 1 in capture 0. The same plane in frame 0 still reads,
    // which the first read below shows.
    description["captures"][0]["fail"] = Parse("[[0, 1, 3, 0]]");
    IIIReader reader;
    reader.OpenFile(fake.Write("fail.sld", description));
    OrvTest::LogCapture log;
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(8, 6, 1), 0).Valid());
    Raster failed;
    // The block covers planes 2 and 3. Plane 2 can be read, but one failed plane is enough to
    // empty the whole block; the failure shows in the empty raster and the log, not as an
    // exception.
    EXPECT_NO_THROW(failed = reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(8, 6, 2), 1));
    EXPECT_FALSE(failed.Valid());
    EXPECT_NE(log.Text().find("ReadImagePlaneBuf unexpectedly failed."), std::string::npos) << log.Text();

    // The library gives no file object: zero sizes, empty reads.
    IIIReader none;
    none.OpenFile(fake.Folder() + "/absent.sld");
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.GetSize(), glm::ivec3(0));
    EXPECT_EQ(none.GetVolumeCount(), 0);
    EXPECT_TRUE(none.GetVolumeInfo().empty());
    EXPECT_FALSE(none.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());
    // Selecting a capture when there are none must do no harm and leave the window text empty.
    none.SetSelectedVolume(0);
    EXPECT_EQ(none.GetWindowString(), "");
}

TEST(IIIReader, TheFileIsClosedWhenTheReaderGoes)
{
    FakeLibrary fake("slidebookSdkLibrary", ORV_FAKE_SLIDEBOOK, "sldclose");
    const std::string path = fake.Write("close.sld", Parse(kCaptures));
    {
        // The inner scope ends the reader's life before the calls are checked.
        IIIReader reader;
        reader.OpenFile(path);
        // Drops the calls made while opening, so what remains comes from the reader's destruction
        // alone.
        fake.Clear();
    }
    // The whole list is compared: the reader asks whether the file is open before closing it, and
    // closes it once.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"IsFileOpen", "CloseFile"}));
}

TEST(IIIReader, WithoutTheLibraryTheUserIsToldWhichSettingNamesIt)
{
    ConfigManager::SetStringVariable("slidebookSdkLibrary", "/nonexistent/libSBReadFile.so");
    // The recorder has to be in place before OpenFile, which is where the message box is raised.
    const auto boxes = OrvTest::DialogRecorder::Install();
    IIIReader reader;
    reader.OpenFile("/nonexistent/x.sld");
    EXPECT_FALSE(reader.IsOpen());
    // Exactly one box for one failed open. This is an ASSERT because the next line indexes the
    // list.
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_NE(boxes->Boxes()[0].find("\"slidebookSdkLibrary\""), std::string::npos) << boxes->Boxes()[0];
    // The dialog provider is set for the whole process, so it is taken out again to keep later
    // tests from reporting to this test's recorder.
    Platform::SetDialogProvider(nullptr);
}
