// PNG and JPEG encoding read back by PIL (pixels, mode, orientation), by
// djpeg and by python's struct (the header), and files written whole or not
// at all.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "capture/imagewriters/imagewriters.h"
#include "common/testsupport.h"
#include "taskmanager/taskmanager.h"

namespace stdfs = std::filesystem;

namespace
{
// What python sees in a PNG file: the header by struct, and PIL's mode,
// size and rows (each a list of pixel values).
const char* const kDescribe = R"(
import json, struct, sys
from PIL import Image
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
width, height, depth, colour = struct.unpack('>IIBB', data[16:26])
image = Image.open(sys.argv[1])
image.load()
rows = [[image.getpixel((x, y)) for x in range(image.width)] for y in range(image.height)]
print(json.dumps({'width': width, 'height': height, 'depth': depth, 'colour': colour,
                  'mode': image.mode, 'rows': rows}))
)";

Json::Value Describe(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(kDescribe, {path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value value;
    std::istringstream in(r.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << r.output;
    return value;
}

std::string Save(const std::vector<uint8_t>& bytes, const std::string& name)
{
    const std::string path = OrvTest::MakeScratchDir("png") + "/" + name;
    OrvTest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// A raster whose stored row y holds the given bytes (padding stays zero).
Raster FromRows(Raster::DataType type, int width, const std::vector<std::vector<uint8_t>>& rows, int depth = 1)
{
    Raster r = Raster::ConstructEmpty(type, glm::ivec3(width, static_cast<int>(rows.size()), depth));
    for (int z = 0; z < depth; ++z)
        for (size_t y = 0; y < rows.size(); ++y)
            std::copy(rows[y].begin(), rows[y].end(), r.GetScanLinePtr(static_cast<int>(y), z));
    return r;
}

std::string Rows(const Json::Value& description)
{
    return Json::FastWriter().write(description["rows"]);
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// While it lives, no file of this process may grow past `bytes`: a write
// beyond fails (EFBIG) as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        const rlimit limit{bytes, m_old.rlim_max};
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    bool IsSet() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}
} // namespace

// Each supported layout: the header python reads, PIL's pixels, the last
// stored row on top, and row padding left out.
TEST(ImageWriters, EncodesEveryLayoutUpsideDown)
{
    struct Case
    {
        const char* what;
        Raster raster;
        int depth;
        int colour;
        const char* mode;
        const char* rows; // PIL's rows, top first, as JSON
    };
    const std::vector<Case> cases = {
        {"RGB8, first stored row red", FromRows(Raster::RGB8, 3, {{255, 0, 0, 255, 0, 0, 255, 0, 0}, {0, 0, 255, 0, 0, 255, 0, 0, 255}}),
         8, 2, "RGB", "[[[0,0,255],[0,0,255],[0,0,255]],[[255,0,0],[255,0,0],[255,0,0]]]\n"},
        {"R8 five wide, stride 8", FromRows(Raster::R8, 5, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}),
         8, 0, "L", "[[11,12,13,14,15],[6,7,8,9,10],[1,2,3,4,5]]\n"},
        {"R16 little-endian in memory", FromRows(Raster::R16, 3, {{0x34, 0x12, 0xff, 0x00, 0x00, 0xff}}),
         16, 0, "I", "[[4660,255,65280]]\n"},
        {"RG8 grey with alpha", FromRows(Raster::RG8, 1, {{7, 200}, {9, 100}}),
         8, 4, "LA", "[[[9,100]],[[7,200]]]\n"},
        {"RGBA8", FromRows(Raster::RGBA8, 1, {{1, 2, 3, 4}}),
         8, 6, "RGBA", "[[[1,2,3,4]]]\n"},
        {"RGBA16 as 8-bit grey from the first bytes of each row",
         FromRows(Raster::RGBA16, 2, {{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}}),
         8, 0, "L", "[[10,20]]\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Raster2PNG(c.raster);
        ASSERT_FALSE(bytes.empty());
        const Json::Value d = Describe(Save(bytes, "picture.png"));
        EXPECT_EQ(d["width"].asInt(), c.raster.GetSize().x);
        EXPECT_EQ(d["height"].asInt(), c.raster.GetSize().y);
        EXPECT_EQ(d["depth"].asInt(), c.depth);
        EXPECT_EQ(d["colour"].asInt(), c.colour);
        EXPECT_EQ(d["mode"].asString(), c.mode);
        EXPECT_EQ(Rows(d), c.rows);
    }
    // 16-bit grey with alpha: PIL does not keep it at 16 bits; the header
    // says what was written.
    const Json::Value d = Describe(Save(Raster2PNG(FromRows(Raster::RG16, 1, {{0, 1, 0, 2}})), "rg16.png"));
    EXPECT_EQ(d["depth"].asInt(), 16);
    EXPECT_EQ(d["colour"].asInt(), 4);
}

// A volume is no image: the assertion is reported and the first plane
// encoded; a raster without pixels and one libpng refuses give no bytes.
TEST(ImageWriters, PlanesAndRefusals)
{
    const OrvTest::LogCapture log;
    const Raster volume = FromRows(Raster::R8, 2, {{1, 2}, {3, 4}}, 3);
    const std::vector<uint8_t> bytes = Raster2PNG(volume);
    EXPECT_EQ(Count(log.Text(), "OVASSERT failed"), 1) << log.Text();
    EXPECT_NE(log.Text().find("r.GetSize().z == 1"), std::string::npos);
    EXPECT_NE(log.Text().find("This function is only for images"), std::string::npos);
    EXPECT_EQ(Rows(Describe(Save(bytes, "volume.png"))), "[[3,4],[1,2]]\n");

    EXPECT_TRUE(Raster2PNG(Raster()).empty());
    // Wider than libpng writes by default: its error ends the encoding.
    const Raster wide = Raster::ConstructEmpty(Raster::R8, glm::ivec3(1000001, 1, 1));
    EXPECT_TRUE(Raster2PNG(wide).empty());
    EXPECT_NE(log.Text().find("PNG encoding failed"), std::string::npos);
}

// Files: made with their folders in a location, replaced whole, left alone
// when the new picture cannot be made or put in place.
TEST(ImageWriters, WritesFilesWholeOrNotAtAll)
{
    const std::string root = OrvTest::MakeScratchDir("pictures");
    const std::string target = root + "/shot.png";
    const Raster first = FromRows(Raster::R8, 2, {{1, 2}});
    ASSERT_TRUE(WritePngFile(first, target, QX::Location::WorkingDir, false));
    EXPECT_EQ(Rows(Describe(target)), "[[1,2]]\n");

    // A failed encoding keeps the old picture, and leaves no temporary file.
    const std::string before = OrvTest::ReadFile(target);
    EXPECT_FALSE(WritePngFile(Raster(), target, QX::Location::WorkingDir, false));
    EXPECT_FALSE(WritePngFile(Raster::ConstructEmpty(Raster::R8, glm::ivec3(1000001, 1, 1)), target,
                              QX::Location::WorkingDir, false));
    EXPECT_EQ(OrvTest::ReadFile(target), before);
    EXPECT_EQ(FolderNames(root), std::vector<std::string>{"shot.png"});

    // A folder that cannot be written to.
    const std::string locked = OrvTest::MakeScratchDir("locked");
    ASSERT_EQ(chmod(locked.c_str(), 0500), 0);
    if (access((locked + "/.").c_str(), W_OK) != 0)
    {
        EXPECT_FALSE(WritePngFile(first, locked + "/x.png", QX::Location::WorkingDir, false));
        EXPECT_TRUE(FolderNames(locked).empty());
    }
    chmod(locked.c_str(), 0700);
    EXPECT_FALSE(WritePngFile(first, root + "/missing/x.png", QX::Location::WorkingDir, false));

    // A location's folders are made; the asynchronous write runs on the pool.
    const std::string programData = OrvTest::MakeScratchDir("programdata");
    setenv("ORVANE_PROGRAM_DATA", programData.c_str(), 1);
    const Raster second = FromRows(Raster::RGB8, 1, {{9, 8, 7}, {6, 5, 4}});
    EXPECT_TRUE(WritePngFile(second, "slides/deep/async.png", QX::Location::ProgramData, true));
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(Rows(Describe(programData + "/slides/deep/async.png")), "[[[6,5,4]],[[9,8,7]]]\n");
}

// Resampling reads rows by the 4-byte stride: a picture of one colour stays
// that colour everywhere, padding and all, whatever the odd widths; the
// result is the size asked for, upright as stored, and readable by PIL.
TEST(ImageWriters, ResizesEightBitPicturesAndZeroFillsTheRest)
{
    struct Case
    {
        Raster::DataType type;
        int channels;
        glm::ivec2 from;
        glm::ivec2 to;
    };
    const Case cases[] = {
        {Raster::R8, 1, {5, 3}, {3, 1}},
        {Raster::RGB8, 3, {1000, 601}, {125, 75}},
        {Raster::RGB8, 3, {7, 9}, {14, 18}},
        {Raster::RGBA8, 4, {6, 4}, {1, 1}},
    };
    const uint8_t colour[4] = {200, 30, 90, 255};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from.x);
        Raster r = Raster::ConstructEmpty(c.type, glm::ivec3(c.from, 1));
        for (int y = 0; y < c.from.y; ++y)
            for (int x = 0; x < c.from.x; ++x)
                std::copy(colour, colour + c.channels, r.GetScanLinePtr(y, 0) + x * c.channels);
        const Raster small = Resize(r, c.to);
        ASSERT_EQ(small.GetSize(), glm::ivec3(c.to, 1));
        ASSERT_EQ(small.GetDataType(), c.type);
        const Json::Value d = Describe(Save(Raster2PNG(small), "resized.png"));
        EXPECT_EQ(d["width"].asInt(), c.to.x);
        EXPECT_EQ(d["height"].asInt(), c.to.y);
        for (const Json::Value& row : d["rows"])
            for (const Json::Value& pixel : row)
            {
                if (c.channels == 1)
                {
                    ASSERT_EQ(pixel.asInt(), colour[0]);
                    continue;
                }
                for (int k = 0; k < c.channels; ++k)
                    ASSERT_EQ(pixel[k].asInt(), colour[k]);
            }
    }
    // Top half red, bottom half blue as stored: the halves stay apart.
    Raster split = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(16, 16, 1));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            (y < 8 ? split.GetScanLinePtr(y, 0)[x * 3] : split.GetScanLinePtr(y, 0)[x * 3 + 2]) = 255;
    const Json::Value halves = Describe(Save(Raster2PNG(Resize(split, glm::ivec2(4, 4))), "halves.png"));
    EXPECT_EQ(Rows(halves).substr(0, 10), "[[[0,0,255");
    EXPECT_EQ(halves["rows"][3][0][0].asInt(), 255);
    EXPECT_EQ(halves["rows"][3][0][2].asInt(), 0);

    Raster deep = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4, 4, 1));
    std::fill(deep.GetData(), deep.GetData() + deep.GetDataSize(), 0xab);
    const Raster zeros = Resize(deep, glm::ivec2(3, 2));
    ASSERT_EQ(zeros.GetSize(), glm::ivec3(3, 2, 1));
    EXPECT_EQ(zeros.GetDataType(), Raster::R16);
    for (uint64_t i = 0; i < zeros.GetDataSize(); ++i)
        ASSERT_EQ(zeros.GetData()[i], 0);
}

// A 3 x 2 raster stored red, then blue comes out blue on top for PIL and for
// libjpeg-turbo's own djpeg; a gradient keeps its detail at quality 95.
TEST(ImageWriters, JpegIsUprightAndFaithful)
{
    const Raster small = FromRows(Raster::RGB8, 3, {{255, 0, 0, 255, 0, 0, 255, 0, 0}, {0, 0, 255, 0, 0, 255, 0, 0, 255}});
    const std::vector<uint8_t> jpeg = Raster2JPEG(small, 95);
    ASSERT_FALSE(jpeg.empty());
    const std::string path = Save(jpeg, "small.jpg");
    const OrvTest::ProcessResult pil = OrvTest::RunPython(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
top, bottom = im.getpixel((1, 0)), im.getpixel((1, 1))
print(im.format, im.mode, im.size, top[2] > 150 and top[0] < 100, bottom[0] > 150 and bottom[2] < 100)
)",
                                                           {path});
    EXPECT_EQ(pil.output, "JPEG RGB (3, 2) True True\n");
    // djpeg's binary PPM: header, then the rows top first.
    const OrvTest::ProcessResult ppm =
        OrvTest::RunCommand("djpeg -pnm " + OrvTest::ShellQuote(path) + " | /usr/bin/python3 -c \"import sys; d = "
                            "sys.stdin.buffer.read(); h = d.split(b'\\n', 3); p = h[3]; "
                            "print(h[0].decode(), h[1].decode(), p[2] > 150 and p[0] < 100, p[9] > 150 and p[11] < 100)\"");
    EXPECT_EQ(ppm.output, "P6 3 2 True True\n");

    // A gradient 61 pixels wide (rows padded to 184 bytes).
    Raster gradient = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(61, 40, 1));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 61; ++x)
        {
            uint8_t* p = gradient.GetScanLinePtr(y, 0) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 6);
            p[2] = static_cast<uint8_t>(128 + x - y);
        }
    const std::string gradientPath = Save(Raster2JPEG(gradient, 95), "gradient.jpg");
    const OrvTest::ProcessResult psnr = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
x = np.arange(61)[None, :]
y = np.arange(40)[:, None]
stored = np.stack([np.broadcast_to(x * 4, (40, 61)), np.broadcast_to(y * 6, (40, 61)),
                   128 + x - y], axis=2).astype(np.float64)
expected = stored[::-1]
got = np.asarray(Image.open(sys.argv[1]).convert('RGB'), np.float64)
mse = np.mean((got - expected) ** 2)
print(got.shape, 10 * np.log10(255.0 ** 2 / mse) > 35)
)",
                                                            {gradientPath});
    EXPECT_EQ(psnr.output, "(40, 61, 3) True\n");
}

// Only RGB8 is JPEG material: an R8 raster (even one wide enough to look like
// RGB bytes) and a raster without pixels give nothing; a file goes whole.
TEST(ImageWriters, JpegRefusalsAndFiles)
{
    EXPECT_TRUE(Raster2JPEG(Raster::ConstructEmpty(Raster::R8, glm::ivec3(9, 4, 1)), 90).empty());
    EXPECT_TRUE(Raster2JPEG(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(4, 4, 1)), 90).empty());
    EXPECT_TRUE(Raster2JPEG(Raster(), 90).empty());

    const std::string root = OrvTest::MakeScratchDir("jpegfiles");
    const std::string target = root + "/photo.jpg";
    const Raster picture = FromRows(Raster::RGB8, 2, {{10, 20, 30, 10, 20, 30}, {10, 20, 30, 10, 20, 30}});
    ASSERT_TRUE(WriteJpegFile(picture, target, QX::Location::WorkingDir, 90));
    TaskManager::GetInstance()->Wait();
    const std::string bytes = OrvTest::ReadFile(target);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xD8"));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\xFF\xD9"));
    // An R8 raster leaves the earlier picture as it was.
    ASSERT_TRUE(WriteJpegFile(Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 1)), target,
                              QX::Location::WorkingDir, 90));
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(OrvTest::ReadFile(target), bytes);
    EXPECT_EQ(FolderNames(root), std::vector<std::string>{"photo.jpg"});

    // A picture whose file stops growing part way (a full disk) leaves the
    // earlier one whole, no part file beside it, and says so.
    Raster noise = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(256, 256, 1));
    uint32_t state = 12345;
    for (uint64_t i = 0; i < noise.GetDataSize(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        noise.GetData()[i] = static_cast<uint8_t>(state >> 24);
    }
    ASSERT_GT(Raster2JPEG(noise, 90).size(), 32768u);
    OrvTest::LogCapture log;
    {
        FileSizeLimit limit(16384);
        ASSERT_TRUE(limit.IsSet());
        ASSERT_TRUE(WriteJpegFile(noise, target, QX::Location::WorkingDir, 90));
        TaskManager::GetInstance()->Wait();
    }
    const std::string after = OrvTest::ReadFile(target);
    EXPECT_TRUE(after == bytes) << "the earlier picture became " << after.size() << " bytes";
    EXPECT_EQ(FolderNames(root), std::vector<std::string>{"photo.jpg"});
    EXPECT_NE(log.Text().find("photo.jpg was not written"), std::string::npos) << log.Text();
}
