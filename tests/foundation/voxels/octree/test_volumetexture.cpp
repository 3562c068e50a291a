// Volume textures on a real context: voxels of every raster type, made by
// numpy, read back by glGetTexImage as numpy says they must; swizzles,
// filters, the empty block, brick grids and kept value counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "octreetestsupport.h"

namespace
{
using VolumeTextureTest = OctreeTest::ConfiguredGLTest;

struct TypeCase
{
    Raster::DataType type;
    const char* dtype; // numpy sample type
    int channels;
    GLenum format;     // read back as
    GLenum readType;
    int sampleBytes;   // of the read back
    GLint swizzle[4];
};

const TypeCase k_types[] = {
    {Raster::R8, "u1", 1, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_RED, GL_RED, GL_ZERO}},
    {Raster::R16, "u2", 1, GL_RED, GL_UNSIGNED_SHORT, 2, {GL_RED, GL_RED, GL_RED, GL_ZERO}},
    {Raster::R32, "u4", 1, GL_RED, GL_FLOAT, 4, {GL_RED, GL_RED, GL_RED, GL_ZERO}},
    {Raster::RG8, "u1", 2, GL_RG, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}},
    {Raster::RG16, "u2", 2, GL_RG, GL_UNSIGNED_SHORT, 2, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}},
    {Raster::RG32, "u4", 2, GL_RG, GL_FLOAT, 4, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}},
    {Raster::RGB8, "u1", 3, GL_RGB, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}},
    {Raster::RGB16, "u2", 3, GL_RGB, GL_UNSIGNED_SHORT, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}},
    {Raster::RGB32, "u4", 3, GL_RGB, GL_FLOAT, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}},
    {Raster::RGBA8, "u1", 4, GL_RGBA, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Raster::RGBA16, "u2", 4, GL_RGBA, GL_UNSIGNED_SHORT, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Raster::RGBA32, "u4", 4, GL_RGBA, GL_FLOAT, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Raster::RF, "f4", 1, GL_RED, GL_FLOAT, 4, {GL_RED, GL_RED, GL_RED, GL_ZERO}},
    {Raster::RGF, "f4", 2, GL_RG, GL_FLOAT, 4, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}},
    {Raster::RGBF, "f4", 3, GL_RGB, GL_FLOAT, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}},
    {Raster::RGBAF, "f4", 4, GL_RGBA, GL_FLOAT, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {Raster::RHF, "f2", 1, GL_RED, GL_HALF_FLOAT, 2, {GL_RED, GL_RED, GL_RED, GL_ZERO}},
    {Raster::RGHF, "f2", 2, GL_RG, GL_HALF_FLOAT, 2, {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO}},
    {Raster::RGBHF, "f2", 3, GL_RGB, GL_HALF_FLOAT, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO}},
    {Raster::RGBAHF, "f2", 4, GL_RGBA, GL_HALF_FLOAT, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
};

// Odd widths, so that most rows end in padding.
glm::ivec3 SizeOf(int index)
{
    return glm::ivec3(5 + 2 * (index % 3), 3 + index % 2, 2 + index % 3);
}

// The unpadded voxels laid into a raster's padded rows.
Raster RasterFrom(Raster::DataType type, const glm::ivec3& size, const std::string& voxels)
{
    Raster raster = Raster::ConstructEmpty(type, size);
    const size_t row = static_cast<size_t>(size.x) * raster.GetBytesPerVoxel();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y, z), voxels.data() + (static_cast<size_t>(z) * size.y + y) * row, row);
    return raster;
}

// The bound 3-D texture's level 0, rows unpadded.
std::string ReadBack(GLenum format, GLenum type, size_t bytes)
{
    std::string out(bytes, '\0');
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, format, type, &out[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

GLint Parameter(GLenum name)
{
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, name, &value);
    return value;
}

GLint InternalFormat()
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &value);
    return value;
}
} // namespace

TEST_F(VolumeTextureTest, EveryRasterTypeReadsBackAsNumpySays)
{
    const std::string folder = OrvTest::MakeScratchDir("rasters");
    std::vector<std::string> specs{folder};
    for (int i = 0; i < 20; ++i)
    {
        const glm::ivec3 s = SizeOf(i);
        specs.push_back(std::to_string(i) + ":" + k_types[i].dtype + ":" + std::to_string(k_types[i].channels) + ":" +
                        std::to_string(s.x) + ":" + std::to_string(s.y) + ":" + std::to_string(s.z));
    }
    const OrvTest::ProcessResult made = OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/rasters.py"), specs);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    for (int i = 0; i < 20; ++i)
    {
        const TypeCase& c = k_types[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.dtype + " x" + std::to_string(c.channels));
        const glm::ivec3 size = SizeOf(i);
        VolumeTexture texture;
        texture.Init();
        texture.Upload(RasterFrom(c.type, size, OrvTest::ReadFile(folder + "/" + std::to_string(i) + ".in")));
        EXPECT_TRUE(texture.IsLoaded());
        EXPECT_EQ(texture.GetSize(), size);

        texture.Bind(0);
        EXPECT_NE(InternalFormat(), 0) << "the texture has storage";
        const std::string expected = OrvTest::ReadFile(folder + "/" + std::to_string(i) + ".out");
        const size_t bytes = static_cast<size_t>(size.x) * size.y * size.z * c.channels * c.sampleBytes;
        ASSERT_EQ(expected.size(), bytes);
        EXPECT_TRUE(ReadBack(c.format, c.readType, bytes) == expected);
        GLint swizzle[4] = {0, 0, 0, 0};
        glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(swizzle[k], c.swizzle[k]) << "component " << k;
        EXPECT_EQ(Parameter(GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
        texture.Unbind();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Float, half-float and 32-bit integer blocks of a project go up taken to
// 0..1 by its sample range, as numpy maps the same samples (not a number and
// infinities among them, values past both ends, odd widths whose half-float
// rows end in padding): (v - low) x scale within 0..1, not a number 0, and 0
// from the end of the image on in each axis, whatever low is. A half-float
// texture stays one on the card; the block's maximum is the mapped one.
TEST_F(VolumeTextureTest, FloatSamplesGoUpMappedByTheProjectsRange)
{
    struct Case
    {
        Raster::DataType type;
        const char* dtype;
        int channels;
        glm::ivec3 size;
        glm::ivec3 imageEnd;
        GLint internalFormat;
        size_t heldBytes;
    };
    const int all = std::numeric_limits<int>::max();
    const Case cases[] = {
        {Raster::RF, "f4", 1, {7, 5, 4}, {all, all, all}, GL_R32F, 4},
        {Raster::RF, "f4", 1, {7, 5, 4}, {5, all, 3}, GL_R32F, 4},
        {Raster::RGF, "f4", 2, {5, 4, 3}, {all, 2, all}, GL_RG32F, 8},
        {Raster::RHF, "f2", 1, {7, 3, 2}, {6, 2, 1}, GL_R16F, 2},
        {Raster::RGBAHF, "f2", 4, {3, 3, 3}, {all, all, 2}, GL_RGBA16F, 8},
        {Raster::R32, "u4", 1, {5, 4, 3}, {4, all, all}, GL_R32F, 4},
    };
    const float low = -1024.0f;
    const float scale = 1.0f / 3000.0f;
    const std::string folder = OrvTest::MakeScratchDir("floatsamples");
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const std::string name = folder + "/" + std::to_string(i);
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
name, dtype, channels, x, y, z, ex, ey, ez = sys.argv[1:]
shape = (int(z), int(y), int(x), int(channels))
rng = np.random.default_rng(int(x) * 31 + int(channels))
if dtype == 'u4':
    a = rng.integers(0, 5000, shape).astype(dtype)
else:
    a = rng.uniform(-2000, 3000, shape).astype(dtype)
    a.flat[0], a.flat[1], a.flat[2], a.flat[3] = np.nan, np.inf, -np.inf, 0
a.tofile(name + '.in')
mapped = np.nan_to_num((a.astype(np.float32) - np.float32(-1024)) * np.float32(1 / 3000), nan=0.0, posinf=1.0, neginf=0.0)
mapped = np.clip(mapped, 0, 1)
ex, ey, ez = (min(int(e), int(s)) for e, s in zip((ex, ey, ez), (x, y, z)))
mapped[ez:], mapped[:, ey:], mapped[:, :, ex:] = 0, 0, 0
mapped.astype('<f4').tofile(name + '.out')
print(mapped[..., 0].max())
)",
                                                               {name, c.dtype, std::to_string(c.channels),
                                                                std::to_string(c.size.x), std::to_string(c.size.y),
                                                                std::to_string(c.size.z), std::to_string(c.imageEnd.x),
                                                                std::to_string(c.imageEnd.y),
                                                                std::to_string(c.imageEnd.z)});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        VolumeTexture::FloatSamples floats;
        floats.low = low;
        floats.scale = scale;
        floats.imageEnd = c.imageEnd;
        const uint64_t before = VolumeTexture::GetBytesHeld();
        VolumeTexture texture;
        texture.Init();
        texture.Upload(RasterFrom(c.type, c.size, OrvTest::ReadFile(name + ".in")), false, &floats);
        ASSERT_TRUE(texture.IsLoaded());
        const size_t voxels = static_cast<size_t>(c.size.x) * c.size.y * c.size.z;
        EXPECT_EQ(VolumeTexture::GetBytesHeld(), before + voxels * c.heldBytes);
        texture.Bind(0);
        EXPECT_EQ(InternalFormat(), c.internalFormat);
        const GLenum format = c.channels == 1 ? GL_RED : c.channels == 2 ? GL_RG : GL_RGBA;
        const std::string got = ReadBack(format, GL_FLOAT, voxels * c.channels * 4);
        const std::string want = OrvTest::ReadFile(name + ".out");
        ASSERT_EQ(got.size(), want.size());
        std::vector<float> g(got.size() / 4), w(want.size() / 4);
        std::memcpy(g.data(), got.data(), got.size());
        std::memcpy(w.data(), want.data(), want.size());
        // A half float keeps 11 bits: within a sample's rounding.
        const float tolerance = c.heldBytes / c.channels == 2 ? 2e-3f : 1e-6f;
        size_t off = 0;
        for (size_t k = 0; k < g.size(); ++k)
            off += std::abs(g[k] - w[k]) > tolerance ? 1 : 0;
        EXPECT_EQ(off, 0u) << "of " << g.size() << " samples";
        EXPECT_NEAR(texture.GetMaximum(), std::stof(OrvTest::SplitLines(made.output).at(0)), tolerance);
        texture.Unbind();
    }
}

// A real block of 4 x 4 x 4 voxels is loaded; Init and Clear give the empty
// block (zeros) in the same GL name, and the process-wide byte count follows.
TEST_F(VolumeTextureTest, EmptyBlockAndAFourCubedBlock)
{
    const uint64_t before = VolumeTexture::GetBytesHeld();
    VolumeTexture texture;
    texture.Init();
    EXPECT_FALSE(texture.IsLoaded());
    EXPECT_EQ(texture.GetSize(), glm::ivec3(4));
    EXPECT_EQ(VolumeTexture::GetBytesHeld(), before + 256);
    const uint32_t name = texture.GetTextureId();
    ASSERT_NE(name, 0u);

    Raster block = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
    std::memset(block.GetData(), 0x5A, block.GetDataSize());
    texture.Upload(block);
    EXPECT_TRUE(texture.IsLoaded());
    EXPECT_EQ(VolumeTexture::GetBytesHeld(), before + 128);
    texture.Bind(0);
    EXPECT_EQ(ReadBack(GL_RED, GL_UNSIGNED_SHORT, 128), std::string(128, '\x5A'));

    // Copies share the texture and its bytes.
    {
        VolumeTexture copy = texture;
        EXPECT_EQ(copy.GetTextureId(), name);
    }
    EXPECT_EQ(VolumeTexture::GetBytesHeld(), before + 128);

    texture.Clear();
    EXPECT_FALSE(texture.IsLoaded());
    EXPECT_EQ(texture.GetSize(), glm::ivec3(4));
    EXPECT_EQ(texture.GetTextureId(), name);
    texture.Bind(0);
    EXPECT_EQ(ReadBack(GL_RGBA, GL_UNSIGNED_BYTE, 256), std::string(256, '\0'));
    texture.Unbind();
    EXPECT_EQ(VolumeTexture::GetBytesHeld(), before + 256);

    texture = VolumeTexture();
    EXPECT_EQ(VolumeTexture::GetBytesHeld(), before);
}

// "interpolateVoxels" is read at every upload; textures keep the filter they
// were uploaded with.
TEST_F(VolumeTextureTest, FiltersFollowTheSettingAtUpload)
{
    const Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 5, 7));
    ConfigManager::SetBoolVariable("interpolateVoxels", true);
    VolumeTexture linear;
    linear.Init();
    linear.Upload(block);
    ConfigManager::SetBoolVariable("interpolateVoxels", false);
    VolumeTexture nearest;
    nearest.Init();
    nearest.Upload(block);
    const std::pair<VolumeTexture*, GLint> cases[] = {{&linear, GL_LINEAR}, {&nearest, GL_NEAREST}};
    for (const auto& c : cases)
    {
        c.first->Bind(0);
        EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), c.second);
        EXPECT_EQ(Parameter(GL_TEXTURE_MAG_FILTER), c.second);
        c.first->Unbind();
    }
}

// An out-of-range type goes up as single bytes; bytes of a voxel become
// texels along x; a raster too short for its size is not read past its end.
TEST_F(VolumeTextureTest, OddRasters)
{
    Raster bytes = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(2, 2, 1));
    for (uint64_t i = 0; i < bytes.GetDataSize(); ++i)
        bytes.GetData()[i] = static_cast<unsigned char>(i + 1);
    Raster outOfRange = bytes;
    outOfRange.SetDataType(static_cast<Raster::DataType>(99));
    VolumeTexture texture;
    texture.Init();
    texture.Upload(outOfRange);
    texture.Bind(0);
    EXPECT_EQ(InternalFormat(), GL_R8);
    EXPECT_EQ(texture.GetSize(), glm::ivec3(2, 2, 1));

    texture.UploadBytes(bytes);
    EXPECT_TRUE(texture.IsLoaded());
    EXPECT_EQ(texture.GetSize(), glm::ivec3(8, 2, 1));
    texture.Bind(0);
    EXPECT_EQ(InternalFormat(), GL_R8);
    std::string expected;
    for (int i = 1; i <= 16; ++i)
        expected.push_back(static_cast<char>(i));
    EXPECT_EQ(ReadBack(GL_RED, GL_UNSIGNED_BYTE, 16), expected);
    EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    Raster tooShort = Raster::ConstructEmpty(Raster::R8, glm::ivec3(64, 64, 64));
    tooShort.SetDataType(Raster::RGBAF);
    OrvTest::LogCapture log;
    texture.Upload(tooShort);
    EXPECT_FALSE(texture.IsLoaded());
    EXPECT_EQ(texture.GetSize(), glm::ivec3(4));
    EXPECT_NE(log.Text().find("fewer voxels"), std::string::npos) << log.Text();
}

// The largest value of the first channel as the programs sample it, from
// odd-width rasters whose row padding holds ones (never read as voxels):
// later channels and the padding do not count; half floats and byte uploads
// are not known, the empty block holds 0.
TEST_F(VolumeTextureTest, MaximumOfTheFirstChannel)
{
    struct Case
    {
        Raster::DataType type;
        int sampleBytes;
        int channels;
        uint64_t first;  // the first channel's largest sample (raw bits)
        uint64_t second; // a larger one in the second channel
        float expected;
    };
    const Case cases[] = {
        {Raster::R8, 1, 1, 200, 0, 200.0f / 255.0f},
        {Raster::R16, 2, 1, 40000, 0, 40000.0f / 65535.0f},
        {Raster::RG16, 2, 2, 1000, 60000, 1000.0f / 65535.0f},
        {Raster::RGB8, 1, 3, 17, 250, 17.0f / 255.0f},
        {Raster::R32, 4, 1, 3000000000u, 0, static_cast<float>(3000000000.0 / 4294967295.0)},
        {Raster::RF, 4, 1, 0x40200000u /* 2.5f */, 0, 2.5f},
        {Raster::RHF, 2, 1, 0x3C00 /* 1.0 */, 0, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        const glm::ivec3 size(5, 3, 2);
        Raster raster = Raster::ConstructEmpty(c.type, size);
        std::memset(raster.GetData(), 0xFF, raster.GetDataSize());
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
            {
                unsigned char* row = raster.GetScanLinePtr(y, z);
                std::memset(row, 0, static_cast<size_t>(size.x) * raster.GetBytesPerVoxel());
            }
        // The largest first channel at the end of a middle row; a larger
        // second channel elsewhere.
        unsigned char* at = raster.GetScanLinePtr(1, 1) + 4 * raster.GetBytesPerVoxel();
        std::memcpy(at, &c.first, static_cast<size_t>(c.sampleBytes));
        if (c.channels > 1)
            std::memcpy(raster.GetScanLinePtr(0, 0) + c.sampleBytes, &c.second, static_cast<size_t>(c.sampleBytes));
        VolumeTexture texture;
        texture.Init();
        EXPECT_EQ(texture.GetMaximum(), 0.0f);
        texture.Upload(raster);
        ASSERT_TRUE(texture.IsLoaded());
        EXPECT_FLOAT_EQ(texture.GetMaximum(), c.expected);
        VolumeTexture copy = texture;
        EXPECT_FLOAT_EQ(copy.GetMaximum(), c.expected);
        texture.Clear();
        EXPECT_EQ(copy.GetMaximum(), 0.0f);
    }
    VolumeTexture bytes;
    bytes.Init();
    bytes.UploadBytes(Raster::ConstructEmpty(Raster::R16, glm::ivec3(3)));
    EXPECT_EQ(bytes.GetMaximum(), std::numeric_limits<float>::infinity());
}

// The brick grid against numpy (bricks.py): odd extents on every axis (last
// bricks partial), a single voxel, a block whose largest value sits in its
// last corner voxel; integer, 32-bit integer and float samples, a second
// channel that does not count. Read back in the block's own sample type.
TEST_F(VolumeTextureTest, BrickGridHoldsEachBricksMaximumWithItsApron)
{
    struct Case
    {
        Raster::DataType type;
        const char* dtype;
        int channels;
        glm::ivec3 size;
        const char* kind;
        GLenum internalFormat;
        GLenum readType;
        int sampleBytes;
    };
    const Case cases[] = {
        {Raster::R16, "u2", 1, {21, 13, 11}, "random", GL_R16, GL_UNSIGNED_SHORT, 2},
        {Raster::RG8, "u1", 2, {9, 17, 25}, "random", GL_R8, GL_UNSIGNED_BYTE, 1},
        {Raster::R16, "u2", 1, {1, 1, 1}, "random", GL_R16, GL_UNSIGNED_SHORT, 2},
        {Raster::R16, "u2", 1, {17, 9, 16}, "corner", GL_R16, GL_UNSIGNED_SHORT, 2},
        {Raster::R8, "u1", 1, {8, 8, 3}, "corner", GL_R8, GL_UNSIGNED_BYTE, 1},
        {Raster::R32, "u4", 1, {10, 3, 9}, "random", GL_R32F, GL_FLOAT, 4},
        {Raster::RGBF, "f4", 3, {7, 19, 12}, "random", GL_R32F, GL_FLOAT, 4},
    };
    const std::string folder = OrvTest::MakeScratchDir("bricks");
    std::vector<std::string> specs{folder};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        specs.push_back(std::to_string(i) + ":" + c.dtype + ":" + std::to_string(c.channels) + ":" +
                        std::to_string(c.size.x) + ":" + std::to_string(c.size.y) + ":" + std::to_string(c.size.z) +
                        ":" + c.kind);
    }
    const OrvTest::ProcessResult made =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/bricks.py"), specs);
    ASSERT_EQ(made.exitCode, 0) << made.output;

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.dtype + " " + c.kind);
        VolumeTexture texture;
        texture.Init();
        texture.Upload(RasterFrom(c.type, c.size, OrvTest::ReadFile(folder + "/" + std::to_string(i) + ".in")));
        ASSERT_TRUE(texture.IsLoaded());
        ASSERT_TRUE(texture.HasBricks());
        const glm::ivec3 count = (c.size + 7) / 8;
        EXPECT_EQ(texture.GetBrickCount(), count);
        const std::string expected = OrvTest::ReadFile(folder + "/" + std::to_string(i) + ".bricks");
        const size_t bytes = static_cast<size_t>(count.x) * count.y * count.z * c.sampleBytes;
        ASSERT_EQ(expected.size(), bytes);

        texture.BindBricks(9);
        EXPECT_EQ(InternalFormat(), static_cast<GLint>(c.internalFormat));
        EXPECT_EQ(Parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(Parameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        EXPECT_TRUE(ReadBack(GL_RED, c.readType, bytes) == expected);
        texture.UnbindBricks();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Half floats and byte uploads have no grid (their largest value is not
// known); the empty block's is one brick of zero; a later upload replaces
// the grid.
TEST_F(VolumeTextureTest, BrickGridOnlyWhereTheMaximumIsKnown)
{
    VolumeTexture texture;
    texture.Init();
    EXPECT_TRUE(texture.HasBricks());
    EXPECT_EQ(texture.GetBrickCount(), glm::ivec3(1));

    texture.Upload(Raster::ConstructEmpty(Raster::RHF, glm::ivec3(9, 4, 4)));
    EXPECT_FALSE(texture.HasBricks());
    EXPECT_EQ(texture.GetBrickCount(), glm::ivec3(0));

    Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(20, 4, 9));
    block.GetScanLinePtr(3, 8)[19] = 77;
    texture.Upload(block);
    ASSERT_TRUE(texture.HasBricks());
    EXPECT_EQ(texture.GetBrickCount(), glm::ivec3(3, 1, 2));
    texture.BindBricks(9);
    // Voxel (19, 3, 8): brick (2, 0, 1), and brick (2, 0, 0) through its apron.
    std::string expected(6, '\0');
    expected[2] = 77;
    expected[5] = 77;
    EXPECT_EQ(ReadBack(GL_RED, GL_UNSIGNED_BYTE, 6), expected);
    texture.UnbindBricks();

    texture.UploadBytes(block);
    EXPECT_FALSE(texture.HasBricks());
    texture.Clear();
    EXPECT_TRUE(texture.HasBricks());
    EXPECT_EQ(texture.GetBrickCount(), glm::ivec3(1));
}

// A large block of one 16-bit channel uploaded with countValues keeps how
// many voxels hold each value, as numpy's bincount finds them (odd rows, so
// that each ends in padding); every other upload keeps none.
TEST_F(VolumeTextureTest, LargeSixteenBitBlocksKeepTheirValueCounts)
{
    const glm::ivec3 size(257, 129, 128);
    const std::string folder = OrvTest::MakeScratchDir("valuecounts");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
x, y, z = (int(v) for v in sys.argv[2:5])
rng = np.random.default_rng(11)
# Mostly a few values, some over the whole range, the ends among them.
a = rng.integers(100, 140, size=(z, y, x)).astype('<u2')
spread = rng.random(size=a.shape) < 0.05
a[spread] = rng.integers(0, 65536, size=int(spread.sum()))
a[0, 0, 0] = 0
a[-1, -1, -1] = 65535
a.tofile(sys.argv[1] + '/block.in')
np.bincount(a.ravel(), minlength=65536).astype('<u4').tofile(sys.argv[1] + '/counts.bin')
)",
                                                           {folder, std::to_string(size.x), std::to_string(size.y),
                                                            std::to_string(size.z)});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const Raster block = RasterFrom(Raster::R16, size, OrvTest::ReadFile(folder + "/block.in"));
    const std::string expected = OrvTest::ReadFile(folder + "/counts.bin");
    ASSERT_EQ(expected.size(), 65536u * 4u);
    ASSERT_GE(block.GetDataSize(), VolumeTexture::kCountValuesFrom);

    VolumeTexture texture;
    texture.Init();
    EXPECT_EQ(texture.GetValueCounts(), nullptr);
    texture.Upload(block, true);
    ASSERT_NE(texture.GetValueCounts(), nullptr);
    const std::vector<uint32_t>& counts = *texture.GetValueCounts();
    ASSERT_EQ(counts.size(), 65536u);
    EXPECT_TRUE(std::memcmp(counts.data(), expected.data(), expected.size()) == 0);

    // Not asked, another type, a small block, bytes, the empty block.
    texture.Upload(block);
    EXPECT_EQ(texture.GetValueCounts(), nullptr);
    texture.Upload(block, true);
    texture.Upload(Raster::ConstructEmpty(Raster::RG16, size), true);
    EXPECT_EQ(texture.GetValueCounts(), nullptr);
    texture.Upload(Raster::ConstructEmpty(Raster::R16, glm::ivec3(64)), true);
    EXPECT_EQ(texture.GetValueCounts(), nullptr);
    texture.Upload(block, true);
    texture.UploadBytes(Raster::ConstructEmpty(Raster::R16, glm::ivec3(16)));
    EXPECT_EQ(texture.GetValueCounts(), nullptr);
    texture.Upload(block, true);
    texture.Clear();
    EXPECT_EQ(texture.GetValueCounts(), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
