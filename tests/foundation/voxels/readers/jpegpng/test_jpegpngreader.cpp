// The PNG and JPEG stack readers against PIL: every picture of
// jpegpng_fixtures.py read as a plane equals what PIL reads from it; then
// stacks of several files, pictures unlike the first, damaged files and
// refused blocks.

#include <gtest/gtest.h>

#include <json/json.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/readers/jpegpng/jpegreader.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/planetesting.h"

using PlaneTesting::PlaneEquals;

namespace
{
// The script runs on the first call and later calls reuse its folder. The folder is set before the
// script runs, so a failed script is reported once and not tried again.
std::string Fixtures()
{
    static std::string folder;
    if (folder.empty())
    {
        folder = OrvTest::MakeScratchDir("jpegpng_fixtures");
        const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/jpegpng_fixtures.py");
        const OrvTest::ProcessResult result = OrvTest::RunPython(script, {folder});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    return folder;
}

// jsoncpp's stream operator throws on malformed text, so a broken cases.json fails the calling
// test with an exception and does not look like an empty list.
Json::Value Cases()
{
    Json::Value cases;
    std::istringstream in(OrvTest::ReadFile(Fixtures() + "/cases.json"));
    in >> cases;
    return cases;
}

// Any name other than "png" selects the JPEG reader, so callers turn the extension "jpg" into a
// reader name themselves.
DataProvider Open(const std::string& reader, const std::vector<std::string>& files)
{
    return reader == "png" ? OpenPNGs(files) : OpenJPEGs(files);
}

// Runs a short script with np, Image and folder already defined. The ASSERT returns only from this
// helper: after a failed script the calling test still goes on and fails again on the files it
// lacks.
void Python(const std::string& script, const std::string& folder)
{
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        "import sys, numpy as np\nfrom PIL import Image\nfolder = sys.argv[1]\n" + script, {folder});
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Asks for the full width and height at depth 1, the one block shape these readers accept. z is
// passed on unchecked, so tests can also ask for planes past the end.
Raster Plane(DataProvider& provider, int z)
{
    const glm::ivec3 size = provider.GetSize();
    return provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
}
} // namespace

TEST(JPEGAndPNGReaders, EveryPictureEqualsWhatPILReads)
{
    const Json::Value cases = Cases();
    // Guards against a script that writes fewer cases, which the loop alone would not notice.
    ASSERT_EQ(cases.size(), 18u);
    for (const Json::Value& c : cases)
    {
        SCOPED_TRACE(c["name"].asString());
        // A fresh capture for each picture, made before opening, so the empty log checked at the
        // end covers both opening and reading.
        OrvTest::LogCapture log;
        DataProvider provider = Open(c["reader"].asString(), {c["file"].asString()});
        ASSERT_TRUE(provider.Valid());
        const int width = c["width"].asInt();
        const int height = c["height"].asInt();
        // The JSON stores the enum as an integer, so the numbers in the Python script must stay in
        // step with Raster::DataType.
        const auto type = static_cast<Raster::DataType>(c["type"].asInt());
        EXPECT_EQ(provider.GetSize(), glm::ivec3(width, height, 1));
        EXPECT_EQ(provider.GetFrameCount(), 1);
        EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
        // The provider reports sample type and channel count separately; together they must give
        // the raster type of the plane.
        EXPECT_EQ(ProjectIO::DataTypeAndChannelToRasterType(provider.GetDataType(), provider.GetChannelsCount()), type);
        // Pictures get a voxel size of 1 on each axis and an empty unit.
        EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(1.0f));
        EXPECT_EQ(provider.GetVoxelUnit(), "");
        EXPECT_TRUE(PlaneEquals(Plane(provider, 0), type, width, height, OrvTest::ReadFile(c["raw"].asString())));
        EXPECT_EQ(log.Text(), "");
    }
}

TEST(JPEGAndPNGReaders, OneRowOfPackedBits)
{
    // A 1-bit grey row of width 10: 0x80 then 0xC0 gives 255, seven zeros,
    // then 255 255 from the top bits of the second byte.
    const std::string folder = OrvTest::MakeScratchDir("bits");
    // The PNG is assembled by hand to control the packed bits exactly. The header says width 10,
    // height 1, bit depth 1 and colour type 0, and the \0 before the two data bytes is the row's
    // filter type. Each chunk carries a CRC over its type and data.
    Python(R"PY(
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
ihdr = struct.pack(">IIBBBBB", 10, 1, 1, 0, 0, 0, 0)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0\x80\xc0")) + chunk(b"IEND", b"")
open(folder + "/row.png", "wb").write(png)
)PY",
           folder);
    DataProvider provider = OpenPNGs({folder + "/row.png"});
    const Raster row = Plane(provider, 0);
    // The result has one byte per pixel, 10 in all. The low six bits of the second data byte are
    // padding and must not appear as pixels.
    EXPECT_TRUE(PlaneEquals(row, Raster::R8, 10, 1, OrvTest::FromHex("ff00000000000000ffff")));
}

TEST(JPEGAndPNGReaders, PaletteIndicesPastThePaletteGiveBlack)
{
    const std::string folder = OrvTest::MakeScratchDir("palette");
    // The palette has two entries, (10, 20, 30) and (40, 50, 60). After the filter byte, the row
    // holds the indices 1, 0, 2 and 255, of which the last two have no entry.
    Python(R"PY(
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
ihdr = struct.pack(">IIBBBBB", 4, 1, 8, 3, 0, 0, 0)
plte = bytes([10, 20, 30, 40, 50, 60])
idat = zlib.compress(bytes([0, 1, 0, 2, 255]))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"PLTE", plte) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")
open(folder + "/short.png", "wb").write(png)
)PY",
           folder);
    DataProvider provider = OpenPNGs({folder + "/short.png"});
    // 28323c is 40, 50, 60 for index 1 and 0a141e is 10, 20, 30 for index 0; the six zero bytes
    // are the two black pixels.
    EXPECT_TRUE(PlaneEquals(Plane(provider, 0), Raster::RGB8, 4, 1, OrvTest::FromHex("28323c0a141e000000000000")));
}

TEST(JPEGAndPNGReaders, AStackReadsPlaneZFromFileZModuloItsLength)
{
    const std::string folder = OrvTest::MakeScratchDir("stack");
    // File i is filled with 50 * (i + 1), so a pixel value tells which file a plane came from: 50,
    // 100 or 150. The JPEGs are one flat 8 x 8 block at quality 100, which lets the value be
    // compared exactly.
    Python(R"PY(
for i in range(3):
    Image.fromarray(np.full((4, 6), 50 * (i + 1), np.uint8)).save(folder + "/p%d.png" % i)
    Image.fromarray(np.full((8, 8), 50 * (i + 1), np.uint8)).save(folder + "/j%d.jpg" % i, quality=100)
)PY",
           folder);
    for (const std::string kind : {"png", "jpg"})
    {
        SCOPED_TRACE(kind);
        std::vector<std::string> files;
        // The file name starts with the first letter of the kind, giving p0.png or j0.jpg as the
        // script wrote them.
        for (int i = 0; i < 3; ++i)
            files.push_back(folder + "/" + kind.substr(0, 1) + std::to_string(i) + "." + kind);
        DataProvider provider = Open(kind == "png" ? "png" : "jpeg", files);
        // The PNGs are 6 x 4 and the JPEGs 8 x 8, so the size is taken from the provider and not
        // written out.
        const glm::ivec3 size = provider.GetSize();
        EXPECT_EQ(size.z, 3);
        // Plane 4 lies past the depth of 3 and wraps round: 4 % 3 = 1, the second file, whose
        // pixels are 100.
        for (int z : {0, 1, 2, 4})
        {
            const Raster plane = Plane(provider, z);
            ASSERT_TRUE(plane.Valid()) << z;
            // The last pixel of the last row is checked, which also shows that the plane was
            // filled to its end.
            EXPECT_EQ(plane.GetScanLinePtr(size.y - 1, 0)[size.x - 1], 50 * (z % 3 + 1)) << z;
        }
        // The frame argument is ignored.
        EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(size.x, size.y, 1), 5).Valid());
    }
}

TEST(JPEGAndPNGReaders, PicturesUnlikeTheFirstAreCroppedPaddedOrRefused)
{
    const std::string folder = OrvTest::MakeScratchDir("unlike");
    // numpy shapes are rows by columns, so the first picture is 8 wide and 6 high, big is 12 x 9
    // and small is 5 x 3. JPEG is lossy, so the expected bytes for its two odd-sized pictures are
    // what PIL decodes, saved to .bin files.
    Python(R"PY(
big = (np.arange(9 * 12) % 251).astype(np.uint8).reshape(9, 12)
small = np.full((3, 5), 77, np.uint8)
for ext in ("png", "jpg"):
    Image.fromarray(np.full((6, 8), 9, np.uint8)).save(folder + "/first." + ext)
    Image.fromarray(big).save(folder + "/big." + ext)
    Image.fromarray(small).save(folder + "/small." + ext)
    Image.fromarray(np.zeros((6, 8, 3), np.uint8)).save(folder + "/colour." + ext)
np.array(Image.open(folder + "/big.jpg"))[:6, :8].tofile(folder + "/bigjpg.bin")
np.array(Image.open(folder + "/small.jpg")).tofile(folder + "/smalljpg.bin")
)PY",
           folder);
    for (const std::string ext : {"png", "jpg"})
    {
        SCOPED_TRACE(ext);
        OrvTest::LogCapture log;
        DataProvider provider = Open(ext == "png" ? "png" : "jpeg",
                                     {folder + "/first." + ext, folder + "/big." + ext, folder + "/small." + ext,
                                      folder + "/colour." + ext});
        // The first file alone sets width and height, and the number of files sets the depth.
        ASSERT_EQ(provider.GetSize(), glm::ivec3(8, 6, 4));
        // The planes have to be read before the log is counted, because the messages about odd
        // sizes come from these reads.
        const Raster cropped = Plane(provider, 1);
        const Raster padded = Plane(provider, 2);
        ASSERT_TRUE(cropped.Valid());
        ASSERT_TRUE(padded.Valid());
        std::string big;
        std::string small;
        if (ext == "png")
        {
            // The crop keeps the top left 8 x 6 pixels, but the source rows are 12 long, hence y *
            // 12: the pixel at x = 7, y = 5 is 67.
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    big += static_cast<char>((y * 12 + x) % 251);
        }
        else
        {
            big = OrvTest::ReadFile(folder + "/bigjpg.bin");
        }
        const std::string smallPicture =
            ext == "png" ? std::string(15, static_cast<char>(77)) : OrvTest::ReadFile(folder + "/smalljpg.bin");
        // The small picture sits in the top left corner and the rest is zero. Its last pixel, x =
        // 4 and y = 2, has index 14; x = 5 in the same row is already padding.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                small += y < 3 && x < 5 ? smallPicture[static_cast<size_t>(y * 5 + x)] : '\0';
        EXPECT_TRUE(PlaneEquals(cropped, Raster::R8, 8, 6, big));
        EXPECT_TRUE(PlaneEquals(padded, Raster::R8, 8, 6, small));
        // A difference in size is adapted, but a colour picture in a grey stack is refused and not
        // converted.
        EXPECT_FALSE(Plane(provider, 3).Valid());
        const std::string format = ext == "png" ? "PNG" : "JPEG";
        // One message comes from the larger picture and one from the smaller. The colour picture
        // adds none of these, only its own error below.
        EXPECT_EQ(Count(log.Text(), "the picture is cropped or padded"), 2) << log.Text();
        EXPECT_EQ(Count(log.Text(), "Cannot read " + format + " file " + folder + "/colour." + ext), 1) << log.Text();
    }
}

TEST(JPEGAndPNGReaders, DamagedAndMissingFilesAreReportedWithoutACrash)
{
    const std::string folder = OrvTest::MakeScratchDir("damaged");
    // Three kinds of damage: a file cut at half its length, one cut to 20 bytes, and plain text.
    // In a PNG, 20 bytes end right after the width, before the height is known.
    Python(R"PY(
data = (np.arange(32 * 40) % 253).astype(np.uint8).reshape(32, 40)
Image.fromarray(data).save(folder + "/good.png")
Image.fromarray(data).save(folder + "/good.jpg")
for ext in ("png", "jpg"):
    whole = open(folder + "/good." + ext, "rb").read()
    open(folder + "/cut." + ext, "wb").write(whole[: len(whole) // 2])
    open(folder + "/header." + ext, "wb").write(whole[:20])
open(folder + "/text.png", "wb").write(b"not a picture")
open(folder + "/text.jpg", "wb").write(b"not a picture")
)PY",
           folder);
    for (const std::string ext : {"png", "jpg"})
    {
        SCOPED_TRACE(ext);
        const std::string reader = ext == "png" ? "png" : "jpeg";
        const std::string format = ext == "png" ? "PNG" : "JPEG";
        // Nothing writes the "missing" files, so that name tests a path that does not exist.
        for (const std::string bad : {"missing", "header", "text"})
        {
            OrvTest::LogCapture log;
            DataProvider provider = Open(reader, {folder + "/" + bad + "." + ext});
            // An unreadable first file still gives a valid provider, but one of size zero, so
            // callers must look at the size to notice the failure.
            ASSERT_TRUE(provider.Valid());
            EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
            EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
            // Exactly one report is expected, although the file was both opened and asked for a
            // block.
            EXPECT_EQ(Count(log.Text(), "E: Cannot read " + format + " file " + folder + "/" + bad + "." + ext + ": "),
                      1)
                << log.Text();
        }

        // Damage in a later file shows when its plane is read.
        OrvTest::LogCapture log;
        // Opening depends on the first file only: the size is complete, with depth 3, even though
        // the other two files cannot be read.
        DataProvider stack = Open(reader, {folder + "/good." + ext, folder + "/cut." + ext,
                                           folder + "/missing." + ext});
        ASSERT_EQ(stack.GetSize(), glm::ivec3(40, 32, 3));
        EXPECT_TRUE(Plane(stack, 0).Valid());
        // libjpeg would finish a cut picture with grey rows: no plane either.
        EXPECT_FALSE(Plane(stack, 1).Valid());
        // Counted straight after the plane is read, and it must be one: the failure is reported
        // once for that read.
        EXPECT_EQ(Count(log.Text(), "E: Cannot read " + format + " file " + folder + "/cut." + ext + ": "), 1)
            << log.Text();
        EXPECT_FALSE(Plane(stack, 2).Valid());
        EXPECT_EQ(Count(log.Text(), "E: Cannot read " + format + " file " + folder + "/missing." + ext +
                                        ": cannot open it: No such file or directory"),
                  1)
            << log.Text();
    }

    OrvTest::LogCapture log;
    // With no files there is no first picture to take a size from, so the size is zero and one
    // error is logged for each reader. The full log is compared, so the order of these two calls
    // matters.
    EXPECT_EQ(OpenPNGs({}).GetSize(), glm::ivec3(0));
    EXPECT_EQ(OpenJPEGs({}).GetSize(), glm::ivec3(0));
    EXPECT_EQ(log.Text(), "E: No PNG files were given.\nE: No JPEG files were given.\n");
}

TEST(JPEGAndPNGReaders, BlocksOtherThanWholePlanesAreRefused)
{
    const std::string folder = OrvTest::MakeScratchDir("blocks");
    // The pictures are 6 wide and 5 high, so (6, 5, 1) at x = 0, y = 0 is a whole plane.
    Python(R"PY(
for ext in ("png", "jpg"):
    Image.fromarray(np.full((5, 6), 3, np.uint8)).save(folder + "/a." + ext)
)PY",
           folder);
    // Lives outside the loop, so it collects the dialogs of both formats for the totals at the
    // end.
    PlaneTesting::ScopedDialogRecorder dialogs;
    for (const std::string ext : {"png", "jpg"})
    {
        DataProvider provider = Open(ext == "png" ? "png" : "jpeg", {folder + "/a." + ext, folder + "/a." + ext,
                                                                     folder + "/a." + ext});
        EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(6, 5, 1), 0).Valid());
        // Three ways to miss a whole plane: a shifted start, a depth of two planes, and a width of
        // 3 instead of 6.
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(1, 0, 2), glm::ivec3(6, 5, 1), 0).Valid());
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(6, 5, 2), 0).Valid());
        EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(3, 5, 1), 0).Valid());
        // A refused block must not spoil the provider: a whole plane still reads afterwards.
        EXPECT_TRUE(provider.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(6, 5, 1), 0).Valid());
    }
    // Three refused blocks for each of two formats make 6 dialogs, so the whole-plane reads raise
    // none.
    EXPECT_EQ(dialogs->Boxes().size(), 6u);
    // This wording mentions jpegs and is expected from three of the six dialogs, so the two
    // readers do not share one text.
    EXPECT_EQ(Count(dialogs->Text(), "Reading arbitrary block from a sequence of jpegs is not supported"), 3);
}
