// The TIFF reader against tifffile: every plane of files written by tifffile
// equals what tifffile reads back (tiff_fixtures.py), then the layouts it
// refuses, damaged files, the handle cache and concurrent plane reads.

#include <gtest/gtest.h>
#include "common/sanitizers.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/planetesting.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "taskmanager/taskmanager.h"

using PlaneTesting::PlaneEquals;

namespace
{
std::string Fixtures()
{
    static std::string folder;
    if (folder.empty())
    {
        folder = OrvTest::MakeScratchDir("tiff_fixtures");
        const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/tiff_fixtures.py");
        const OrvTest::ProcessResult result = OrvTest::RunPython(script, {folder});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    return folder;
}

Json::Value Cases()
{
    Json::Value cases;
    std::istringstream in(OrvTest::ReadFile(Fixtures() + "/cases.json"));
    in >> cases;
    return cases;
}

Json::Value Case(const std::string& name)
{
    for (const Json::Value& c : Cases())
        if (c["name"].asString() == name)
            return c;
    ADD_FAILURE() << "no case " << name;
    return Json::Value();
}

std::vector<std::string> Files(const Json::Value& c)
{
    std::vector<std::string> files;
    for (const Json::Value& f : c["files"])
        files.push_back(f.asString());
    return files;
}

DataProvider Open(const Json::Value& c)
{
    DataProvider provider = c["open"].asString() == "file" ? OpenTIFF(c["files"][0].asString())
                                                           : OpenTIFFs(Files(c), c["asFrames"].asBool());
    if (c.isMember("included"))
    {
        std::vector<int> included;
        for (const Json::Value& i : c["included"])
            included.push_back(i.asInt());
        provider.SetIncludedChannels(included);
    }
    return provider;
}

::testing::AssertionResult PlaneMatches(DataProvider& provider, const Json::Value& plane)
{
    const glm::ivec3 size = provider.GetSize();
    const Raster raster = provider.ReadBlock(glm::ivec3(0, 0, plane["z"].asInt()), glm::ivec3(size.x, size.y, 1),
                                             plane["frame"].asInt());
    return PlaneEquals(raster, static_cast<Raster::DataType>(plane["type"].asInt()), size.x, size.y,
                       OrvTest::ReadFile(Fixtures() + "/" + plane["raw"].asString()));
}

// Runs python with numpy and tifffile on a script that writes into folder.
void Python(const std::string& script, const std::string& folder)
{
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        "import sys, numpy as np, tifffile\nfolder = sys.argv[1]\n" + script, {folder});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(TIFFReader, EveryPlaneEqualsWhatTifffileReads)
{
    PlaneTesting::ScopedDialogRecorder dialogs;
    const Json::Value cases = Cases();
    ASSERT_GT(cases.size(), 20u);
    OrvTest::LogCapture log;
    for (const Json::Value& c : cases)
    {
        SCOPED_TRACE(c["name"].asString());
        DataProvider provider = Open(c);
        ASSERT_TRUE(provider.Valid());
        EXPECT_EQ(provider.GetSize(), glm::ivec3(c["size"][0].asInt(), c["size"][1].asInt(), c["size"][2].asInt()));
        EXPECT_EQ(provider.GetFrameCount(), c["frames"].asInt());
        EXPECT_EQ(provider.GetDataType(), static_cast<ProjectIO::DataType>(c["dataType"].asInt()));
        EXPECT_EQ(provider.GetChannelsCount(), static_cast<ProjectIO::Channels>(c["channels"].asInt()));
        EXPECT_EQ(provider.GetChannelNames().size(), c["channelNames"].asUInt());
        EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
        const glm::vec3 voxel = provider.GetVoxelDimensions();
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(voxel[a], c["voxelSize"][a].asFloat(), 1e-4f * std::max(1.0f, voxel[a])) << "axis " << a;
        EXPECT_EQ(OrvTest::HexDump(provider.GetVoxelUnit()), OrvTest::HexDump(OrvTest::FromHex(c["unitHex"].asString())));
        for (const Json::Value& plane : c["planes"])
            EXPECT_TRUE(PlaneMatches(provider, plane)) << "frame " << plane["frame"] << " plane " << plane["z"];
    }
    EXPECT_EQ(dialogs->Boxes().size(), 0u) << dialogs->Text();
    EXPECT_EQ(Count(log.Text(), "E: "), 0) << log.Text();
}

TEST(TIFFReader, DescriptorOfAHyperstackAndOfDescriptionsThatAreNotOne)
{
    const std::string folder = OrvTest::MakeScratchDir("descriptions");
    Python(R"PY(
data = np.arange(6 * 4 * 5, dtype=np.uint8).reshape(6, 4, 5)
for name, text in [("hyper", "images=6\nchannels=2\nslices=3\n"), ("noimages", "channels=2\nslices=3\n"),
                   ("mismatch", "images=7\nchannels=2\nslices=3\n"), ("zero", "images=0\nchannels=0\nslices=3\n")]:
    tifffile.imwrite(folder + "/" + name + ".tif", data, description=text, metadata=None, photometric="minisblack")
)PY",
           folder);
    TIFFReader hyper;
    hyper.OpenFile(folder + "/hyper.tif");
    EXPECT_TRUE(hyper.GetDescriptor().isHyperstack);
    EXPECT_EQ(hyper.GetDescriptor().depth, 3u);
    EXPECT_EQ(hyper.GetDescriptor().pageChannels, 2);
    EXPECT_EQ(hyper.GetSize(), glm::ivec3(5, 4, 3));
    EXPECT_EQ(hyper.GetChannelsCount(), ProjectIO::TwoChannels);
    // Plane 1 is pages 2 and 3, interleaved; the page values are 20*page + i.
    hyper.SetIncludedChannels({0, 1});
    const Raster plane = hyper.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(5, 4, 1), 0);
    ASSERT_EQ(plane.GetDataType(), Raster::RG8);
    EXPECT_EQ(plane.GetScanLinePtr(0, 0)[0], 40);
    EXPECT_EQ(plane.GetScanLinePtr(0, 0)[1], 60);
    EXPECT_EQ(plane.GetScanLinePtr(3, 0)[2 * 4 + 1], 60 + 19);

    for (const char* name : {"noimages", "mismatch", "zero"})
    {
        TIFFReader reader;
        reader.OpenFile(folder + "/" + name + ".tif");
        EXPECT_FALSE(reader.GetDescriptor().isHyperstack) << name;
        EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 4, 6)) << name;
        EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel) << name;
    }
}

// The Orientation tag is part of the descriptor, 4 when a file has none (not
// libtiff's default of 1); files of another orientation are inconsistent.
TEST(TIFFReader, OrientationOfTheDescriptor)
{
    const std::string folder = OrvTest::MakeScratchDir("orientation");
    Python(R"PY(
data = np.full((4, 5), 9, np.uint8)
tifffile.imwrite(folder + "/none.tif", data, photometric="minisblack")
for value in (1, 3):
    tifffile.imwrite(folder + "/o%d.tif" % value, data, photometric="minisblack",
                     extratags=[(274, "H", 1, value, False)])
with tifffile.TiffFile(folder + "/none.tif") as tif:
    assert "Orientation" not in tif.pages[0].tags
with tifffile.TiffFile(folder + "/o3.tif") as tif:
    assert tif.pages[0].tags["Orientation"].value == 3
)PY",
           folder);
    for (const auto& expected : {std::make_pair("none", 4), std::make_pair("o1", 1), std::make_pair("o3", 3)})
    {
        TIFFReader reader;
        reader.OpenFile(folder + "/" + expected.first + ".tif");
        EXPECT_EQ(reader.GetDescriptor().orientation, expected.second) << expected.first;
    }
    PlaneTesting::ScopedDialogRecorder dialogs;
    DataProvider series = OpenTIFFs({folder + "/o1.tif", folder + "/o3.tif"}, false);
    EXPECT_TRUE(series.ReadBlock(glm::ivec3(0), glm::ivec3(5, 4, 1), 0).Valid());
    EXPECT_FALSE(series.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(5, 4, 1), 0).Valid());
    ASSERT_EQ(dialogs->Boxes().size(), 1u);
    EXPECT_NE(dialogs->Boxes()[0].find("TIFF file " + folder + "/o3.tif is inconsistent"), std::string::npos);
}

TEST(TIFFReader, RefusedLayoutsThrowFromOpenFileAndReachTheUserFromOpenTIFF)
{
    const std::string folder = OrvTest::MakeScratchDir("refused");
    Python(R"PY(
import struct
def patch(name, tag, value):
    with tifffile.TiffFile(folder + "/" + name) as tif:
        offset = tif.pages[0].tags[tag].valueoffset
    with open(folder + "/" + name, "r+b") as f:
        f.seek(offset)
        f.write(struct.pack("<H", value))
tifffile.imwrite(folder + "/bits12.tif", np.zeros((4, 4), np.uint16))
patch("bits12.tif", "BitsPerSample", 12)
tifffile.imwrite(folder + "/double.tif", np.zeros((4, 4), np.float64))
tifffile.imwrite(folder + "/cmyk.tif", np.zeros((4, 4, 4), np.uint8), photometric="separated")
tifffile.imwrite(folder + "/planes.tif", np.zeros((3, 4, 5), np.uint8), photometric="rgb", planarconfig="separate")
tifffile.imwrite(folder + "/lab.tif", np.zeros((4, 4), np.uint8))
patch("lab.tif", "PhotometricInterpretation", 8)
)PY",
           folder);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"bits12.tif", "12 bits per sample are not read"},
        {"double.tif", "64 bits per sample are not read"},
        {"cmyk.tif", "Sorry, can not handle separated mode"},
        {"planes.tif", "Sorry, can not handle separated mode"},
        {"lab.tif", "Does not support 8 PHOTOMETRIC"},
    };
    for (const auto& entry : refused)
    {
        const std::string path = folder + "/" + entry.first;
        TIFFReader reader;
        try
        {
            reader.OpenFile(path);
            ADD_FAILURE() << entry.first << " opened";
        }
        catch (const TIFFReader::FormatError& e)
        {
            EXPECT_EQ(e.GetMessage(), entry.second);
        }

        PlaneTesting::ScopedDialogRecorder dialogs;
        OrvTest::LogCapture log;
        DataProvider provider = OpenTIFF(path);
        ASSERT_TRUE(provider.Valid());
        EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
        ASSERT_EQ(dialogs->Boxes().size(), 1u) << dialogs->Text();
        EXPECT_EQ(dialogs->Boxes()[0], "Error: The TIFF file " + path + " cannot be read: " + entry.second + ".");
        // A host without boxes finds the reason among the errors.
        EXPECT_NE(log.Text().find("E: The TIFF file " + path + " cannot be read: " + entry.second), std::string::npos)
            << log.Text();
    }
}

TEST(TIFFReader, FilesThatCannotBeOpenedAreReportedWithoutACrash)
{
    const std::string folder = OrvTest::MakeScratchDir("unopenable");
    OrvTest::WriteFile(folder + "/short.tif", std::string("II*\0\x08\0\0\0\x05\0", 10));
    OrvTest::WriteFile(folder + "/text.tif", "this is not a TIFF file at all");
    for (const std::string name : {"missing.tif", "short.tif", "text.tif"})
    {
        const std::string path = folder + "/" + name;
        TIFFReader reader;
        EXPECT_THROW(reader.OpenFile(path), TIFFReader::OpenError) << name;

        OrvTest::LogCapture log;
        PlaneTesting::ScopedDialogRecorder dialogs;
        DataProvider provider = OpenTIFFs({path, path}, false);
        EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
            EXPECT_EQ(dialogs->Text(), "Error: The TIFF file " + path + " could not be opened.\n");
        EXPECT_EQ(Count(log.Text(), "Cannot open TIFF file " + path + ": "), 1) << log.Text();
    }
}

TEST(TIFFReader, TiledFilesAreRefusedWithANotification)
{
    const std::string folder = OrvTest::MakeScratchDir("tiled");
    Python("tifffile.imwrite(folder + '/tiled.tif', np.ones((64, 48), np.uint8), tile=(16, 16))\n", folder);
    PlaneTesting::ScopedDialogRecorder dialogs;
    DataProvider provider = OpenTIFF(folder + "/tiled.tif");
    ASSERT_EQ(dialogs->Boxes().size(), 1u);
    EXPECT_EQ(dialogs->Boxes()[0], "Notification: Tile-mode TIFF files are not yet supported. Please try again with "
                                   "a strip-mode TIFF.");
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
}

TEST(TIFFReader, APlaneWithAStripThatFailsToDecodeIsNotDelivered)
{
    // A plane that cannot be read whole must not pass for the image: the
    // read fails and says which page of which file and which strip.
    const std::string folder = OrvTest::MakeScratchDir("damaged");
    Python(R"PY(
rows = (np.arange(40, dtype=np.uint16)[:, None] * 100 + np.arange(30, dtype=np.uint16) + 1)
tifffile.imwrite(folder + "/cut.tif", rows, rowsperstrip=4, photometric="minisblack")
with tifffile.TiffFile(folder + "/cut.tif") as tif:
    offsets = tif.pages[0].dataoffsets
# Cut the file inside strip 5: strips 0 to 4 stay whole.
with open(folder + "/cut.tif", "r+b") as f:
    f.truncate(offsets[5] + 10)
tifffile.imwrite(folder + "/corrupt.tif", rows, rowsperstrip=4, compression="zlib", photometric="minisblack")
with tifffile.TiffFile(folder + "/corrupt.tif") as tif:
    offsets, counts = tif.pages[0].dataoffsets, tif.pages[0].databytecounts
with open(folder + "/corrupt.tif", "r+b") as f:
    f.seek(offsets[3])
    f.write(b"\xff" * counts[3])
)PY",
           folder);
    struct Damage
    {
        std::string file;
        int strip;
    };
    for (const Damage& damage : {Damage{"cut.tif", 5}, Damage{"corrupt.tif", 3}})
    {
        SCOPED_TRACE(damage.file);
        OrvTest::LogCapture log;
        DataProvider provider = OpenTIFF(folder + "/" + damage.file);
        ASSERT_EQ(provider.GetSize(), glm::ivec3(30, 40, 1));
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(30, 40, 1), 0).Valid());
        EXPECT_EQ(Count(log.Text(), "Page 0 of TIFF file " + folder + "/" + damage.file +
                                        " is damaged or cut short: strip " + std::to_string(damage.strip)),
                  1)
            << log.Text();
    }
}

// A page that claims 65535 samples of 16 bits per pixel in two strips of 8
// rows, in a file of a few bytes: a strip would take 69 GB. The plane comes
// back blank, or empty with the reason logged; the reader never throws out of
// ReadBlock and never touches memory for what the file does not hold.
TEST(TIFFReader, APageClaimingMoreThanMemoryGivesNoPlane)
{
#if defined(ORV_THREAD_SANITIZER) || defined(ORV_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizers' allocators end the process instead of throwing std::bad_alloc";
#endif
    const std::string folder = OrvTest::MakeScratchDir("claims");
    Python(R"PY(
import struct
width, height, samples = 65535, 16, 65535
# Header, 16 bytes of "data", the strip offsets and byte counts, the IFD.
tags = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1),
        (273, 4, 2, 24), (277, 3, 1, samples), (278, 4, 1, 8), (279, 4, 2, 32), (284, 3, 1, 1)]
ifd = struct.pack("<H", len(tags))
for tag, kind, count, value in tags:
    packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    ifd += struct.pack("<HHI", tag, kind, count) + packed
ifd += struct.pack("<I", 0)
with open(folder + "/claims.tif", "wb") as f:
    f.write(b"II*\x00" + struct.pack("<I", 40) + bytes(16) + struct.pack("<4I", 8, 16, 8, 8) + ifd)
)PY",
           folder);
    OrvTest::LogCapture log;
    DataProvider provider = OpenTIFF(folder + "/claims.tif");
    ASSERT_EQ(provider.GetSize(), glm::ivec3(65535, 16, 1)) << log.Text();
    const Raster plane = provider.ReadBlock(glm::ivec3(0), glm::ivec3(65535, 16, 1), 0);
    if (plane.Valid())
    {
        const unsigned char* data = plane.GetData();
        EXPECT_TRUE(std::all_of(data, data + plane.GetDataSize(), [](unsigned char b) { return b == 0; }));
    }
    else
    {
        EXPECT_EQ(Count(log.Text(), "Plane 0 of the TIFF volume needs more memory than there is"), 1) << log.Text();
    }
}

TEST(TIFFReader, APageThatCannotBeSelectedGivesAnEmptyPlane)
{
    // Directory 3 lies in the file but lacks its ImageLength: libtiff cannot
    // read it, while the chain around it is whole.
    const std::string folder = OrvTest::MakeScratchDir("pages");
    Python(R"PY(
import struct
tifffile.imwrite(folder + '/five.tif', np.arange(5 * 6 * 7, dtype=np.uint8).reshape(5, 6, 7), photometric='minisblack')
with tifffile.TiffFile(folder + "/five.tif") as tif:
    offset = tif.pages[3].tags["ImageLength"].offset
with open(folder + "/five.tif", "r+b") as f:
    f.seek(offset)
    f.write(struct.pack("<H", 65000))
)PY",
           folder);
    const std::string path = folder + "/five.tif";
    TIFFReader reader;
    reader.OpenFiles({path}, true);
    ASSERT_EQ(reader.GetSize(), glm::ivec3(7, 6, 5));
    OrvTest::LogCapture log;
    const Raster gone = reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(7, 6, 1), 0);
    EXPECT_FALSE(gone.Valid());
    EXPECT_EQ(Count(log.Text(), "TIFF file " + path + " has no readable page 3"), 1) << log.Text();
    const Raster first = reader.ReadBlock(glm::ivec3(0), glm::ivec3(7, 6, 1), 0);
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(first.GetScanLinePtr(5, 0)[6], 41);
    const Raster last = reader.ReadBlock(glm::ivec3(0, 0, 4), glm::ivec3(7, 6, 1), 0);
    ASSERT_TRUE(last.Valid());
    EXPECT_EQ(last.GetScanLinePtr(5, 0)[6], 209);
}

// A directory chain that leaves the file or loops is damage: the file does
// not open, and the message names the last directory read. A chain that
// ends with offset 0 is whole, whatever follows it, and is read whole when
// it holds fewer pages than the file's description states.
TEST(TIFFReader, ADirectoryChainCutShortOrLoopingIsDamage)
{
    const std::string folder = OrvTest::MakeScratchDir("chains");
    Python(R"PY(
import shutil, struct
data = (np.arange(40 * 6 * 7) % 60000).astype(np.uint16).reshape(40, 6, 7)
tifffile.imwrite(folder + "/whole.tif", data, photometric="minisblack")
tifffile.imwrite(folder + "/imagej.tif", data, imagej=True)
def pages(name):
    with tifffile.TiffFile(folder + "/" + name) as tif:
        return [p.offset for p in tif.pages]
def copy(name, source="whole.tif"):
    shutil.copy(folder + "/" + source, folder + "/" + name)
    return folder + "/" + name
def set_next(name, page, value):
    with tifffile.TiffFile(folder + "/" + name) as tif:
        p = tif.pages[page]
        count = len(p.tags)
    with open(folder + "/" + name, "r+b") as f:
        f.seek(p.offset + 2 + 12 * count)
        f.write(struct.pack("<I", value))
offsets = pages("whole.tif")
# Cut: in the data before the second directory, between two directories,
# inside a directory.
for name, length in (("cut_data.tif", offsets[1] - 5), ("cut_between.tif", offsets[12]),
                     ("cut_inside.tif", offsets[30] + 7)):
    with open(copy(name), "r+b") as f:
        f.truncate(length)
copy("loop.tif")
set_next("loop.tif", 5, offsets[2])
copy("ends_early.tif")
set_next("ends_early.tif", 29, 0)
copy("imagej_ends_early.tif", "imagej.tif")
set_next("imagej_ends_early.tif", 29, 0)
with open(copy("padded.tif"), "ab") as f:
    f.write(b"\xff" * 1000)
data.tofile(folder + "/data.raw")
)PY",
           folder);
    const std::string points = ", the last one read, points to a next directory at byte ";
    struct Case
    {
        std::string file;
        std::string said;
    } cases[] = {
        {"cut_data.tif", "directory 0" + points},
        {"cut_between.tif", "directory 11" + points},
        {"cut_inside.tif", "directory 29" + points},
        {"loop.tif", "its directory chain loops: directory 5, the last one read, points back to directory 2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path = folder + "/" + c.file;
        OrvTest::LogCapture log;
        TIFFReader reader;
        try
        {
            reader.OpenFile(path);
            ADD_FAILURE() << "opened";
        }
        catch (const TIFFReader::FormatError& e)
        {
            EXPECT_NE(e.GetMessage().find("the file is damaged or cut short: " + c.said), std::string::npos)
                << e.GetMessage();
        }
        EXPECT_EQ(Count(log.Text(), "TIFF file " + path + " is damaged or cut short: " + c.said), 1) << log.Text();
    }

    // Whole, and whole with bytes after its last directory: every plane.
    const std::string raw = OrvTest::ReadFile(folder + "/data.raw");
    for (const std::string name : {"whole.tif", "padded.tif", "imagej.tif"})
    {
        SCOPED_TRACE(name);
        DataProvider provider = OpenTIFF(folder + "/" + name);
        ASSERT_EQ(provider.GetSize(), glm::ivec3(7, 6, 40));
        for (int z : {0, 21, 39})
            EXPECT_TRUE(PlaneEquals(provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(7, 6, 1), 0),
                                    Raster::R16, 7, 6, raw.substr(static_cast<size_t>(z) * 7 * 6 * 2, 7 * 6 * 2)))
                << z;
    }

    // A whole chain of fewer pages than the description states: the pages
    // there are, and one warning.
    for (const std::string name : {"ends_early.tif", "imagej_ends_early.tif"})
    {
        SCOPED_TRACE(name);
        OrvTest::LogCapture said;
        DataProvider provider = OpenTIFF(folder + "/" + name);
        ASSERT_EQ(provider.GetSize(), glm::ivec3(7, 6, 30));
        for (int z : {0, 17, 29})
            EXPECT_TRUE(PlaneEquals(provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(7, 6, 1), 0),
                                    Raster::R16, 7, 6, raw.substr(static_cast<size_t>(z) * 7 * 6 * 2, 7 * 6 * 2)))
                << z;
        EXPECT_EQ(Count(said.Text(), "its description states 40 planes, its directory chain holds 30; the 30 are "
                                     "read"),
                  1)
            << said.Text();
    }

    // A damaged file among time frames: its frame's planes are not delivered.
    OrvTest::LogCapture log;
    PlaneTesting::ScopedDialogRecorder dialogs;
    DataProvider frames = OpenTIFFs({folder + "/whole.tif", folder + "/cut_between.tif"}, true);
    ASSERT_EQ(frames.GetSize(), glm::ivec3(7, 6, 40));
    EXPECT_TRUE(frames.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(7, 6, 1), 0).Valid());
    EXPECT_FALSE(frames.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(7, 6, 1), 1).Valid());
    EXPECT_EQ(Count(log.Text(), "TIFF file " + folder + "/cut_between.tif is damaged or cut short"), 1)
        << log.Text();
}

namespace
{
// Every non-zero sample of a plane as "x,y,channel=value", sorted; samples
// of sampleBytes bytes (4 bytes are floats when isFloat).
std::vector<std::string> NonZeroSamples(const Raster& raster, int channels, int sampleBytes, bool isFloat)
{
    std::vector<std::string> found;
    const glm::ivec3 size = raster.GetSize();
    for (int y = 0; y < size.y; ++y)
    {
        const unsigned char* row = raster.GetScanLinePtr(y, 0);
        for (int x = 0; x < size.x; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const unsigned char* at = row + (static_cast<size_t>(x) * channels + c) * sampleBytes;
                double value = 0.0;
                if (sampleBytes == 1)
                    value = *at;
                else if (sampleBytes == 2)
                    value = *reinterpret_cast<const uint16_t*>(at);
                else if (isFloat)
                    value = *reinterpret_cast<const float*>(at);
                else
                    value = *reinterpret_cast<const uint32_t*>(at);
                if (value != 0.0)
                {
                    char text[96];
                    std::snprintf(text, sizeof(text), "%d,%d,%d=%g", x, y, c, value);
                    found.push_back(text);
                }
            }
    }
    std::sort(found.begin(), found.end());
    return found;
}
} // namespace

// ImageJ and tifffile keep a stack past 4 GB in one directory, the planes
// stored one after another behind it and counted by the description
// (tiff_contiguous.py writes such files sparse, with ImageJ's BigTIFF of a
// directory per plane beside them). Each plane read near the start, across
// the 4 GB mark and at the end holds exactly the non-zero samples tifffile
// reads there. A file that ends before its last stated plane does not open.
TEST(TIFFReader, StacksPast4GBInOneDirectoryReadTheirContiguousPlanes)
{
    const std::string folder = OrvTest::MakeScratchDir("contiguous");
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/tiff_contiguous.py"), {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Json::Value cases;
    std::istringstream in(OrvTest::ReadFile(folder + "/cases.json"));
    in >> cases;
    ASSERT_EQ(cases["read"].size(), 5u);

    OrvTest::LogCapture log;
    for (const Json::Value& c : cases["read"])
    {
        SCOPED_TRACE(c["name"].asString());
        DataProvider provider = OpenTIFF(c["file"].asString());
        const glm::ivec3 size(c["size"][0].asInt(), c["size"][1].asInt(), c["size"][2].asInt());
        ASSERT_EQ(provider.GetSize(), size);
        const auto type = static_cast<ProjectIO::DataType>(c["dataType"].asInt());
        EXPECT_EQ(provider.GetDataType(), type);
        const int channels = c["channels"].asInt();
        EXPECT_EQ(provider.GetChannelsCount(), static_cast<ProjectIO::Channels>(channels));
        const int sampleBytes = type == ProjectIO::UINT8 ? 1 : type == ProjectIO::UINT16 ? 2 : 4;
        for (const Json::Value& plane : c["planes"])
        {
            const int z = plane["z"].asInt();
            const Raster raster = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
            ASSERT_TRUE(raster.Valid()) << "plane " << z;
            std::vector<std::string> expected;
            for (const Json::Value& sample : plane["nonzero"])
            {
                char text[96];
                std::snprintf(text, sizeof(text), "%d,%d,%d=%g", sample[0].asInt(), sample[1].asInt(),
                              sample[2].asInt(), sample[3].asDouble());
                expected.push_back(text);
            }
            std::sort(expected.begin(), expected.end());
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(NonZeroSamples(raster, channels, sampleBytes, type == ProjectIO::FLOAT), expected)
                << "plane " << z;
        }
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, size.z), glm::ivec3(size.x, size.y, 1), 0).Valid());
    }
    // The only errors: the planes past each stack's end.
    EXPECT_EQ(Count(log.Text(), "E: "), 5) << log.Text();
    EXPECT_EQ(Count(log.Text(), "has no readable page"), 5) << log.Text();

    for (const Json::Value& c : cases["cut"])
    {
        SCOPED_TRACE(c["name"].asString());
        TIFFReader reader;
        try
        {
            reader.OpenFile(c["file"].asString());
            ADD_FAILURE() << "opened";
        }
        catch (const TIFFReader::FormatError& e)
        {
            EXPECT_NE(e.GetMessage().find("the file is damaged or cut short: " + c["said"].asString()),
                      std::string::npos)
                << e.GetMessage();
        }
    }
    // Sparse as they are, they are not left to whatever copies the scratch folder.
    for (const char* part : {"read", "cut"})
        for (const Json::Value& c : cases[part])
            std::filesystem::remove(c["file"].asString());
}

TEST(TIFFReader, AFileUnlikeTheFirstIsRefusedAndPagesOfOtherSizesAreCropped)
{
    const std::string folder = OrvTest::MakeScratchDir("mixed");
    Python(R"PY(
for i, shape in enumerate([(6, 8), (6, 8), (9, 12), (6, 8)]):
    tifffile.imwrite(folder + "/s%d.tif" % i, np.full(shape, 10 * (i + 1), np.uint8), photometric="minisblack")
big = np.arange(9 * 12, dtype=np.uint8).reshape(9, 12)
small = np.arange(3 * 5, dtype=np.uint8).reshape(3, 5) + 200
with tifffile.TiffWriter(folder + "/pages.tif") as tif:
    tif.write(np.full((6, 8), 7, np.uint8), metadata=None, photometric="minisblack")
    tif.write(big, metadata=None, photometric="minisblack")
    tif.write(small, metadata=None, photometric="minisblack")
)PY",
           folder);
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(folder + "/s" + std::to_string(i) + ".tif");
    PlaneTesting::ScopedDialogRecorder dialogs;
    DataProvider series = OpenTIFFs(files, false);
    ASSERT_EQ(series.GetSize(), glm::ivec3(8, 6, 4));
    for (int z = 0; z < 4; ++z)
    {
        const Raster plane = series.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(8, 6, 1), 0);
        if (z == 2)
        {
            EXPECT_FALSE(plane.Valid());
            continue;
        }
        ASSERT_TRUE(plane.Valid()) << z;
        EXPECT_EQ(plane.GetScanLinePtr(5, 0)[7], 10 * (z + 1));
    }
    ASSERT_EQ(dialogs->Boxes().size(), 1u);
    EXPECT_NE(dialogs->Boxes()[0].find("TIFF file " + files[2] + " is inconsistent"), std::string::npos);
    EXPECT_NE(dialogs->Boxes()[0].find("r.first == m_tiff"), std::string::npos);

    // Files of one hyperstack slice each: a larger one is refused too.
    dialogs->Clear();
    Python(R"PY(
for i, shape in enumerate([(2, 6, 8), (2, 9, 12)]):
    tifffile.imwrite(folder + "/h%d.tif" % i, np.full(shape, 5 * (i + 1), np.uint8), photometric="minisblack",
                     metadata=None, description="images=2 channels=2 slices=1")
)PY",
           folder);
    DataProvider slices = OpenTIFFs({folder + "/h0.tif", folder + "/h1.tif"}, false);
    ASSERT_EQ(slices.GetSize(), glm::ivec3(8, 6, 2));
    ASSERT_EQ(slices.GetChannelsCount(), ProjectIO::TwoChannels);
    const Raster slice = slices.ReadBlock(glm::ivec3(0), glm::ivec3(8, 6, 1), 0);
    ASSERT_TRUE(slice.Valid());
    EXPECT_EQ(slice.GetScanLinePtr(5, 0)[15], 5);
    EXPECT_FALSE(slices.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(8, 6, 1), 0).Valid());
    ASSERT_EQ(dialogs->Boxes().size(), 1u);
    EXPECT_NE(dialogs->Boxes()[0].find("TIFF file " + folder + "/h1.tif is inconsistent"), std::string::npos);

    // Pages of one file: the larger one is cropped, the smaller one padded.
    OrvTest::LogCapture log;
    DataProvider pages = OpenTIFF(folder + "/pages.tif");
    ASSERT_EQ(pages.GetSize(), glm::ivec3(8, 6, 3));
    const Raster cropped = pages.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(8, 6, 1), 0);
    ASSERT_TRUE(cropped.Valid());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(cropped.GetScanLinePtr(y, 0)[x], y * 12 + x);
    const Raster padded = pages.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(8, 6, 1), 0);
    ASSERT_TRUE(padded.Valid());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(padded.GetScanLinePtr(y, 0)[x], y < 3 && x < 5 ? 200 + y * 5 + x : 0);
    EXPECT_EQ(Count(log.Text(), "is 12 x 9, the volume 8 x 6"), 1) << log.Text();
}

TEST(TIFFReader, BlocksOtherThanWholePlanesAreRefused)
{
    const std::string folder = OrvTest::MakeScratchDir("blocks");
    Python("tifffile.imwrite(folder + '/a.tif', np.ones((3, 6, 7), np.uint8), photometric='minisblack')\n", folder);
    PlaneTesting::ScopedDialogRecorder dialogs;
    DataProvider provider = OpenTIFF(folder + "/a.tif");
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(1, 0, 0), glm::ivec3(7, 6, 1), 0).Valid());
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(7, 6, 2), 0).Valid());
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(3, 3, 1), 0).Valid());
    EXPECT_EQ(Count(dialogs->Text(), "Reading arbitrary block from tiff not supported"), 3);
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, -1), glm::ivec3(7, 6, 1), 0).Valid());
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(7, 6, 1), 1).Valid());
    EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(7, 6, 1), 0).Valid());
}

TEST(TIFFReader, TheCacheKeepsTheHandlesOfTheLastFileRead)
{
    const std::string folder = OrvTest::MakeScratchDir("cache");
    Python(R"PY(
for name in "ab":
    tifffile.imwrite(folder + "/" + name + ".tif", np.ones((2, 4, 4), np.uint8), photometric="minisblack")
)PY",
           folder);
    const std::string a = folder + "/a.tif";
    const std::string b = folder + "/b.tif";
    TIFFReader reader;
    reader.OpenFiles({a, b}, true);
    EXPECT_TRUE(reader.GetCachedHandleCounts().empty());
    reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0);
    reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(4, 4, 1), 0);
    EXPECT_EQ(reader.GetCachedHandleCounts(), (std::map<std::string, size_t>{{a, 1}}));
    reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(4, 4, 1), 1);
    EXPECT_EQ(reader.GetCachedHandleCounts(), (std::map<std::string, size_t>{{b, 1}}));
}

TEST(TIFFReader, PlanesReadOnThePoolFromManyThreadsAtOnce)
{
    const Json::Value c = Case("files with pages are frames");
    DataProvider provider = Open(c);
    TaskManager pool;
    pool.SetThreadCount(6);
    std::atomic<int> matching{0};
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round)
        for (const Json::Value& plane : c["planes"])
            pool.AddTask(new TaskManager::Task([&, plane](std::function<void()>&) {
                if (PlaneMatches(provider, plane))
                    ++matching;
            }));
    pool.Wait();
    EXPECT_EQ(matching.load(), rounds * static_cast<int>(c["planes"].size()));
    const auto cached = std::static_pointer_cast<TIFFReader>(provider.GetReader())->GetCachedHandleCounts();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_GE(cached.begin()->second, 1u);
    EXPECT_LE(cached.begin()->second, 6u);
}
