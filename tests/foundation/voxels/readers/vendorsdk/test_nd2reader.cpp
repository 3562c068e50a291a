// The ND2 reader over the fake Nikon library: loops to frames and depth,
// attributes to sample type and channels, the sequence indices it asks for
// and the picture rows it copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dialogrecorder.h"
#include "foundation/voxels/conversion/directorydescription/directorydescription.h"
#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "vendortest.h"

namespace
{
using VendorTest::FakeLibrary;
using VendorTest::Parse;

// Builds the description that the fake library reads as an ND2 file. The loops are JSON text, a
// list of name and count pairs with the outermost loop first; "[]" means a single plane.
Json::Value Description(int width, int height, int bits, int components, const std::string& loops)
{
    Json::Value d;
    d["attributes"]["widthPx"] = width;
    d["attributes"]["heightPx"] = height;
    d["attributes"]["bitsPerComponentInMemory"] = bits;
    d["attributes"]["componentCount"] = components;
    // The three calibration values differ, so swapped axes would show. There is one channel entry
    // whatever the component count, so the channel count has to come from the attributes.
    d["metadata"] = Parse(R"({"channels": [{"volume": {"axesCalibration": [0.5, 0.25, 2.0]}}]})");
    d["loops"] = Parse(loops);
    return d;
}

// Plane byte i of row y of sequence index s, as the fake makes it.
unsigned char FakeByte(int s, int y, int i)
{
    // Here i counts bytes, not voxels, so the same formula serves each sample type. Sequence index
    // 97, row 1, byte 2 gives 3589 + 11 + 6 = 3606, whose low eight bits are 22.
    return static_cast<unsigned char>((37 * s + 11 * y + 3 * i) & 0xFF);
}

// Each returned text ends in the sequence index asked for, so comparing the list checks which
// planes were read, in what order and how often.
std::vector<std::string> Sequences(const FakeLibrary& fake)
{
    return fake.Calls("Lim_FileGetImageData");
}
} // namespace

TEST(Nd2Reader, LoopsGiveDepthFramesAndSequenceIndices)
{
    FakeLibrary fake("nd2SdkLibrary", ORV_FAKE_ND2, "nd2loops");
    struct Case
    {
        const char* name;
        const char* loops;
        glm::ivec3 size;
        int frames;
        int z, t, sequence; // plane z of frame t has that sequence index
    };
    // The order of the loops decides the stride. With time outside Z, plane 7 of frame 3 is 3 * 30
    // + 7 = 97; with Z outside time it is 7 * 5 + 3 = 38. A loop that is absent counts as one
    // step. In the last case neither name matches, one by its case and one by a trailing space, so
    // depth and frame count both stay 1.
    const Case cases[] = {
        {"time then Z", R"([["TimeLoop", 5], ["ZStackLoop", 30]])", {6, 4, 30}, 5, 7, 3, 3 * 30 + 7},
        {"Z then time", R"([["ZStackLoop", 30], ["TimeLoop", 5]])", {6, 4, 30}, 5, 7, 3, 7 * 5 + 3},
        {"no time loop", R"([["ZStackLoop", 8]])", {6, 4, 8}, 1, 6, 0, 6},
        {"no Z loop", R"([["TimeLoop", 4]])", {6, 4, 1}, 4, 0, 2, 2},
        {"an extra loop", R"([["TimeLoop", 5], ["XYPosLoop", 3], ["ZStackLoop", 4]])", {6, 4, 4}, 5, 2, 1, 1 * 4 + 2},
        {"names are exact", R"([["timeloop", 5], ["ZStackLoop ", 4]])", {6, 4, 1}, 1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new reader for each case: the one before is destroyed at the end of its round, before
        // its file name is written again.
        Nd2Reader reader;
        reader.OpenFile(fake.Write("loops.nd2", Description(6, 4, 16, 1, c.loops)));
        ASSERT_TRUE(reader.LastOpenFileSucceeded());
        EXPECT_EQ(reader.GetSize(), c.size);
        EXPECT_EQ(reader.GetFrameCount(), c.frames);
        // Removes whatever the opening called, so the comparison below sees this one read.
        fake.Clear();
        const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, c.z), glm::ivec3(6, 4, 1), c.t);
        ASSERT_TRUE(plane.Valid());
        // Comparing the whole list also shows that a block of one plane costs one image request.
        EXPECT_EQ(Sequences(fake), std::vector<std::string>{"Lim_FileGetImageData " + std::to_string(c.sequence)});
        // Samples are two bytes wide here, so byte 2 of the row is where its second voxel begins.
        // The first case expects 22.
        EXPECT_EQ(plane.GetScanLinePtr(1, 0)[2], FakeByte(c.sequence, 1, 2));
    }
}

TEST(Nd2Reader, AttributesGiveSampleTypeChannelsAndVoxelSize)
{
    FakeLibrary fake("nd2SdkLibrary", ORV_FAKE_ND2, "nd2types");
    struct Case
    {
        int bits, components;
        ProjectIO::DataType type;
        ProjectIO::Channels channels;
    };
    // Besides the plain sizes, the table holds the odd ones: 12 bits are stored as 16-bit samples,
    // 32 bits are read as float, and component counts of 0 or 5, outside the range of one to four,
    // count as a single channel.
    const Case cases[] = {
        {8, 1, ProjectIO::UINT8, ProjectIO::SingleChannel},   {16, 2, ProjectIO::UINT16, ProjectIO::TwoChannels},
        {32, 1, ProjectIO::FLOAT, ProjectIO::SingleChannel},  {12, 1, ProjectIO::UINT16, ProjectIO::SingleChannel},
        {8, 3, ProjectIO::UINT8, ProjectIO::ThreeChannels},   {8, 4, ProjectIO::UINT8, ProjectIO::FourChannels},
        {16, 5, ProjectIO::UINT16, ProjectIO::SingleChannel}, {8, 0, ProjectIO::UINT8, ProjectIO::SingleChannel},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.components) + " components");
        Nd2Reader reader;
        reader.OpenFile(fake.Write("types.nd2", Description(4, 2, c.bits, c.components, "[]")));
        ASSERT_TRUE(reader.LastOpenFileSucceeded());
        EXPECT_EQ(reader.GetDataType(), c.type);
        EXPECT_EQ(reader.GetChannelsCount(), c.channels);
        EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
        EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.5f, 0.25f, 2.0f));
    }

    // Without "channels" the voxel size keeps its value; without
    // "axesCalibration" it is zero.
    Json::Value plain = Description(4, 2, 8, 1, "[]");
    // The metadata is there but has no channel list, so the reader's starting voxel size of 1
    // remains.
    plain["metadata"] = Parse(R"({"contents": {}})");
    Nd2Reader reader;
    reader.OpenFile(fake.Write("plain.nd2", plain));
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f));
    // Null metadata must not fail the open either. The same reader is opened again, while its
    // voxel size is still 1.
    plain["metadata"] = Json::Value();
    reader.OpenFile(fake.Write("nometadata.nd2", plain));
    EXPECT_TRUE(reader.LastOpenFileSucceeded());
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f));
    // The channel is there without its calibration, which gives zeros instead of ones. It comes
    // last, after the two files that leave the size alone.
    plain["metadata"] = Parse(R"({"channels": [{"volume": {}}]})");
    reader.OpenFile(fake.Write("uncalibrated.nd2", plain));
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.0f));
}

TEST(Nd2Reader, ABlockAsksForItsPlanesAndCopiesPictureRows)
{
    FakeLibrary fake("nd2SdkLibrary", ORV_FAKE_ND2, "nd2rows");
    // 511 voxels of three bytes: picture rows 1533 bytes long, 1536 apart.
    Nd2Reader reader;
    // The width is chosen so that picture rows have three bytes of padding. A copy that took the
    // rows as packed would be right in row 0 and three bytes off from row 1 on.
    reader.OpenFile(fake.Write("rows.nd2", Description(511, 5, 8, 3, R"([["TimeLoop", 3], ["ZStackLoop", 8]])")));
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    fake.Clear();
    const Raster block = reader.ReadBlock(glm::ivec3(0, 0, 4), glm::ivec3(511, 5, 2), 1);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetSize(), glm::ivec3(511, 5, 2));
    // Frame 1 starts at sequence index 1 * 8, so planes 4 and 5 are 12 and 13, asked for in rising
    // order.
    EXPECT_EQ(Sequences(fake),
              (std::vector<std::string>{"Lim_FileGetImageData 12", "Lim_FileGetImageData 13"}));
    // One picture serves the block and is released.
    EXPECT_EQ(fake.Calls("Lim_InitPicture"), std::vector<std::string>{"Lim_InitPicture 511 5 8 3"});
    // One release for a block of two planes: the picture is reused between them and given back
    // once.
    EXPECT_EQ(fake.Calls("Lim_DestroyPicture").size(), 1u);
    // Compares all 2 * 5 * 1533 bytes. Rows are fetched through GetScanLinePtr, so the check does
    // not depend on how the raster itself pads them.
    int wrong = 0;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 5; ++y)
            for (int i = 0; i < 511 * 3; ++i)
                wrong += block.GetScanLinePtr(y, z)[i] != FakeByte(12 + z, y, i);
    EXPECT_EQ(wrong, 0);

    // A part of the rows, from column 100 on.
    const Raster part = reader.ReadBlock(glm::ivec3(100, 2, 0), glm::ivec3(7, 3, 1), 2);
    ASSERT_TRUE(part.Valid());
    // ASSERT ends the test at the first wrong byte, and the row and byte are printed with it.
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 21; ++i)
            ASSERT_EQ(part.GetScanLinePtr(y, 0)[i], FakeByte(16, y + 2, 300 + i)) << y << " " << i;
}

TEST(Nd2Reader, FailuresGiveNoFileOrAnEmptyBlock)
{
    FakeLibrary fake("nd2SdkLibrary", ORV_FAKE_ND2, "nd2fail");
    OrvTest::LogCapture log;

    Nd2Reader missing;
    missing.OpenFile(fake.Folder() + "/absent.nd2");
    EXPECT_FALSE(missing.LastOpenFileSucceeded());
    EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
    // A file that did not open still reports one frame, although its size is zero.
    EXPECT_EQ(missing.GetFrameCount(), 1);
    EXPECT_FALSE(missing.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());

    // A plane the library does not deliver fails the block and is named.
    Json::Value failing = Description(4, 3, 16, 1, R"([["ZStackLoop", 4]])");
    // With a Z loop alone, the sequence index equals the plane, so this makes plane 2 fail. Planes
    // 0 and 1 still read; the block of planes 1 and 2 does not.
    failing["fail"].append(2);
    Nd2Reader reader;
    reader.OpenFile(fake.Write("failing.nd2", failing));
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(4, 3, 2), 0).Valid());
    // Empties the log so that the text found next must come from the failing read.
    log.Clear();
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(4, 3, 2), 0).Valid());
    EXPECT_NE(log.Text().find("sequence index 2"), std::string::npos) << log.Text();
    // Blocks outside the image are refused, not read past the picture.
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(1, 0, 0), glm::ivec3(4, 3, 1), 0).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(4, 3, 2), 0).Valid());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(4, 3, 1), 1).Valid());

    // Values of the wrong kind fail the open; nothing is thrown.
    const char* wrong[] = {
        R"({"attributes": {"widthPx": "wide", "heightPx": 3}})",
        R"({"attributes": {"widthPx": 4, "heightPx": 3, "componentCount": [1]}})",
        R"({"attributes": [4, 3]})",
        R"({"attributes": {"widthPx": 4}, "metadata": {"channels": {"volume": 1}}})",
        R"({"attributes": {"widthPx": 4}, "metadata": {"channels": [{"volume": {"axesCalibration": ["a"]}}]}})",
    };
    for (const char* text : wrong)
    {
        SCOPED_TRACE(text);
        Nd2Reader bad;
        EXPECT_NO_THROW(bad.OpenFile(fake.Write("wrong.nd2", Parse(text))));
        EXPECT_FALSE(bad.LastOpenFileSucceeded());
        EXPECT_FALSE(bad.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0).Valid());
    }
    // Each file the library opened is closed again.
    EXPECT_EQ(fake.Calls("Lim_FileClose").size(), 5u);
}

TEST(Nd2Reader, WithoutTheLibraryTheUserIsToldWhichSettingNamesIt)
{
    ConfigManager::SetStringVariable("nd2SdkLibrary", "/nonexistent/libNd2ReadSdk.so");
    const auto boxes = OrvTest::DialogRecorder::Install();
    const std::string folder = OrvTest::MakeScratchDir("nd2missing");
    // The file exists, so the failed open and the message can only come from the library that
    // cannot be loaded.
    OrvTest::WriteFile(folder + "/scan.nd2", "{}");
    Nd2Reader reader;
    reader.OpenFile(folder + "/scan.nd2");
    EXPECT_FALSE(reader.LastOpenFileSucceeded());
    ASSERT_EQ(boxes->Boxes().size(), 1u);
    EXPECT_NE(boxes->Boxes()[0].find("\"nd2SdkLibrary\""), std::string::npos) << boxes->Boxes()[0];
    Platform::SetDialogProvider(nullptr);
}

TEST(Nd2Reader, TheImportAnalysisTakesOnlyFilesTheLibraryOpens)
{
    FakeLibrary fake("nd2SdkLibrary", ORV_FAKE_ND2, "nd2import");
    const std::string good = fake.Write("good.nd2", Description(4, 3, 8, 1, "[]"));
    // The name has the right ending but the content is no description the fake can parse, so the
    // ending alone must not be enough.
    OrvTest::WriteFile(fake.Folder() + "/bad.nd2", "not a description");
    DirectoryDescription description;
    description.InspectByReferenceFile(good);
    EXPECT_EQ(description.GetFileType(), DirectoryDescription::ND2);
    // The same object is used again: a failed inspection has to replace the ND2 result of the one
    // before.
    description.InspectByReferenceFile(fake.Folder() + "/bad.nd2");
    EXPECT_EQ(description.GetFileType(), DirectoryDescription::Invalid);
    // Points the setting at a library that does not exist. The file that was accepted above must
    // now be turned down.
    ConfigManager::SetStringVariable("nd2SdkLibrary", fake.Folder() + "/nolibrary.so");
    description.InspectByReferenceFile(good);
    EXPECT_EQ(description.GetFileType(), DirectoryDescription::Invalid);
}

TEST(Nd2Reader, OpenNd2GivesAProviderEvenWhenTheFileDoesNotOpen)
{
    FakeLibrary fake("nd2SdkLibrary", ORV_FAKE_ND2, "nd2provider");
    DataProvider opened = OpenNd2(fake.Write("p.nd2", Description(9, 7, 16, 2, R"([["ZStackLoop", 3]])")));
    ASSERT_TRUE(opened.Valid());
    EXPECT_EQ(opened.GetSize(), glm::ivec3(9, 7, 3));
    EXPECT_EQ(opened.GetChannelsCount(), ProjectIO::TwoChannels);
    // A valid provider therefore does not mean that the file opened; the zero size is what tells
    // the caller.
    DataProvider missing = OpenNd2(fake.Folder() + "/none.nd2");
    ASSERT_TRUE(missing.Valid());
    EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
}
