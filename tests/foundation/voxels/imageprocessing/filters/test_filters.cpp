// The counting filters on llvmpipe: separable smoothing of boxes of 8-bit,
// 16-bit, half-float and two-channel textures against scipy's convolve1d,
// and the distance field against scipy's distance_transform_edt, both by
// the shaders' rules transcribed in filters.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <epoxy/gl.h>

#include "../../marchingcubesgl/gpupasses.h"
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"
#include "foundation/voxels/octree/volumetexture.h"

namespace
{
// Every RunPython call of these tests starts with this path; the word after it picks what the
// script does: "make" and "blobs" write input files, "smooth" and "field" check an output written
// by the test.
std::string Script()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/filters.py");
}

// One argument per axis, so (65, 65, 65) gives "65", "65", "65". OrvTest::Words, used further
// down, is another function and takes text.
std::vector<std::string> Words(const glm::ivec3& v)
{
    return {std::to_string(v.x), std::to_string(v.y), std::to_string(v.z)};
}

// Flattens the groups in the order given, which is the order of the arguments the script receives;
// an empty group adds nothing.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Asks for both a zero exit and output that starts with "ok". Searching backwards from position 0
// can match only at the start, so an "ok" later in an error text does not count.
bool Ok(const OrvTest::ProcessResult& r)
{
    return r.exitCode == 0 && r.output.rfind("ok", 0) == 0;
}

class Filters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and makes gtest skip the test body, so no test runs with
        // m_dir still empty.
        ASSERT_TRUE(GpuPasses::UseEngineShaders());
        m_dir = OrvTest::MakeScratchDir("filters");
    }
    std::string m_dir;
};

// The expected counts fit 2 * floor(kernel / scale / 2) + 1 on each axis, so they are odd and at
// least 1: 6 at scale 1 gives 7, 6 at scale 4 is 1.5 and gives 1, and 16 at scale 2 is 8 and gives
// 9. The values 4.99 and 2.99 sit just below a whole number and must still give 5 and 3.
TEST(SeparableKernel, SampledVoxelsFollowTheScale)
{
    struct Case
    {
        glm::vec3 kernel;
        glm::vec3 scale;
        glm::ivec3 sampled;
    };
    for (const Case& c : {Case{glm::vec3(6), glm::vec3(1), glm::ivec3(7)},
                          Case{glm::vec3(6), glm::vec3(4), glm::ivec3(1)},
                          Case{glm::vec3(0.5f), glm::vec3(1), glm::ivec3(1)},
                          Case{glm::vec3(3.0f, 4.99f, 2.99f), glm::vec3(1), glm::ivec3(3, 5, 3)},
                          Case{glm::vec3(6.0f, 6.0f, 6.0f), glm::vec3(2, 2, 1), glm::ivec3(3, 3, 7)},
                          Case{glm::vec3(1.0f, 2.0f, 16.0f), glm::vec3(2), glm::ivec3(1, 1, 9)}})
        EXPECT_EQ(SeparableConvFilter::SampledKernel(c.kernel, c.scale), c.sampled)
            << c.kernel.x << " " << c.kernel.y << " " << c.kernel.z;
}

TEST(DistanceFieldStrides, EachAxisHalvesToOne)
{
    // 64 halves to 32, 16, 8, 4, 2 and 1, which makes six strides; 256 needs two more. The size is
    // asserted first because front and back need a filled list.
    const std::vector<glm::ivec3> cube = DistanceFieldFilter::Strides(glm::ivec3(64));
    ASSERT_EQ(cube.size(), 6u);
    EXPECT_EQ(cube.front(), glm::ivec3(32));
    EXPECT_EQ(cube.back(), glm::ivec3(1));
    EXPECT_EQ(DistanceFieldFilter::Strides(glm::ivec3(256)).size(), 8u);
    // The longest axis sets the number of strides. The short z axis reaches 1 at the third one and
    // stays there, never 0, while x and y go on.
    const std::vector<glm::ivec3> flat = DistanceFieldFilter::Strides(glm::ivec3(64, 64, 8));
    ASSERT_EQ(flat.size(), 6u);
    const int z[6] = {4, 2, 1, 1, 1, 1};
    for (size_t i = 0; i < flat.size(); ++i)
        EXPECT_EQ(flat[i].z, z[i]) << i;
    // With no axis longer than one voxel there is nothing to halve.
    EXPECT_TRUE(DistanceFieldFilter::Strides(glm::ivec3(1)).empty());
    // Halves are rounded up: x goes 5, 3, 2, 1 and y goes 3, 2, 1, 1, so the strides are (3, 2,
    // 1), (2, 1, 1) and (1, 1, 1).
    const std::vector<glm::ivec3> odd = DistanceFieldFilter::Strides(glm::ivec3(5, 3, 1));
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[0], glm::ivec3(3, 2, 1));
    EXPECT_EQ(odd[2], glm::ivec3(1));
}

// One row of the smoothing table. The kind goes to the script as it stands and also selects the
// raster type in TypeOf, so a new kind has to be known to both. The scale reaches the script only
// through SampledKernel.
struct SmoothCase
{
    const char* name;
    const char* kind;
    int channels;
    int channel;
    glm::ivec3 texture;
    glm::ivec3 offset;
    glm::ivec3 resultSize;
    glm::vec3 kernel;
    glm::vec3 scale;
};

// Falls through to half floats for a kind other than "u8" and "u16", and takes a channel count
// other than 1 as two channels.
Raster::DataType TypeOf(const std::string& kind, int channels)
{
    if (kind == "u8")
        return channels == 1 ? Raster::R8 : Raster::RG8;
    if (kind == "u16")
        return channels == 1 ? Raster::R16 : Raster::RG16;
    return channels == 1 ? Raster::RHF : Raster::RGHF;
}

TEST_F(Filters, SmoothingMatchesScipy)
{
    // One filter serves all cases, so each case has to set everything that differs. The 0.42 is
    // set only here and is repeated as text in the "smooth" call; the two must stay equal.
    SeparableConvFilter filter(glm::vec3(1.0f), 0.42f);
    for (const SmoothCase& c : {
             // The first box lies within the texture. The "u8_edge" box runs past it on all axes:
             // 48 + 20, 40 + 28 and 52 + 16 are each 68, against 65 voxels. "u16_rg_edge" does so
             // in x (36 of 33) and z (20 of 17) but not in y.
             SmoothCase{"u8_inside", "u8", 1, 0, glm::ivec3(65), {8, 12, 4}, {32, 24, 40}, glm::vec3(5, 3, 7),
                        glm::vec3(1)},
             SmoothCase{"u8_edge", "u8", 1, 0, glm::ivec3(65), {48, 40, 52}, {20, 28, 16}, glm::vec3(7, 5, 3),
                        glm::vec3(1)},
             SmoothCase{"u16_rg_edge", "u16", 2, 1, glm::ivec3(33, 30, 17), {0, 4, 8}, {36, 20, 12},
                        glm::vec3(6, 6, 6), glm::vec3(2, 2, 1)},
             SmoothCase{"f16", "f16", 1, 0, glm::ivec3(33), {1, 2, 3}, {28, 28, 28}, glm::vec3(9), glm::vec3(1)},
             SmoothCase{"rg8_channel0", "u8", 2, 0, glm::ivec3(33), {4, 4, 4}, {24, 16, 28}, glm::vec3(1, 9, 3),
                        glm::vec3(1)},
         })
    {
        SCOPED_TRACE(c.name);
        const std::string base = m_dir + "/" + c.name;
        ASSERT_EQ(OrvTest::RunPython(Script(), Join({{"make", base, c.kind, std::to_string(c.channels)},
                                                     Words(c.texture), {"5"}}))
                      .exitCode,
                  0);
        const Raster voxels =
            GpuPasses::FromRows(TypeOf(c.kind, c.channels), c.texture, OrvTest::ReadFile(base + ".vox"));
        ASSERT_TRUE(voxels.Valid());
        VolumeTexture input;
        input.Init();
        input.Upload(voxels);
        auto output = std::make_shared<VolumeTexture>();
        output->Init();

        filter.SetKernel(c.kernel);
        filter.SetChannel(c.channel);
        filter.SetRegion(c.offset, c.resultSize, c.scale);
        filter.SetInput(&input);
        filter.SetOutput(output);
        const std::shared_ptr<Raster> result = filter.Process();
        // The filter is released but used again by the next case, and the result and the output
        // texture are still read below, so both have to outlive this call.
        filter.Release();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetSize(), c.resultSize);
        EXPECT_EQ(result->GetDataType(), Raster::R8);
        // One byte per voxel whatever the input format was. The cast comes first so that the
        // product is worked out in 64 bits.
        EXPECT_EQ(result->GetDataSize(),
                  static_cast<uint64_t>(c.resultSize.x) * c.resultSize.y * c.resultSize.z);
        EXPECT_EQ(output->GetSize(), c.resultSize) << "the output texture keeps the result";
        OrvTest::WriteFile(base + ".out", GpuPasses::Rows(*result));
        const OrvTest::ProcessResult checked = OrvTest::RunPython(
            Script(), Join({{"smooth", base, c.kind, std::to_string(c.channels)}, Words(c.texture), Words(c.offset),
                            Words(c.resultSize), Words(SeparableConvFilter::SampledKernel(c.kernel, c.scale)),
                            {std::to_string(c.channel), "0.42"}}));
        EXPECT_TRUE(Ok(checked)) << checked.output;

        // The output texture holds the same bytes for the next stage.
        Raster again = Raster::ConstructEmpty(Raster::R8, c.resultSize);
        glGetTextureImage(output->GetTextureId(), 0, GL_RED, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(again.GetDataSize()), again.GetData());
        EXPECT_EQ(std::memcmp(again.GetData(), result->GetData(), again.GetDataSize()), 0);
    }
}

TEST_F(Filters, SmoothingWithoutInputOrOutputDoesNotRun)
{
    SeparableConvFilter filter(glm::vec3(1.0f), 0.5f);
    // The region is valid, which leaves the missing textures as the reason for the refusal.
    filter.SetRegion(glm::ivec3(0), glm::ivec3(4), glm::vec3(1));
    OrvTest::LogCapture log;
    EXPECT_FALSE(filter.Process());
    EXPECT_NE(log.Text().find("does not run"), std::string::npos);
}

// The field of blobs, alone and after smoothing, against scipy.
TEST_F(Filters, DistanceFieldMatchesScipy)
{
    struct Case
    {
        const char* name;
        glm::ivec3 size;
        glm::vec3 voxel;
    };
    // Besides the even cube, the cases cover voxels three times as deep as wide, a box whose axes
    // run out of strides at different times, and sizes whose halves need rounding up.
    for (const Case& c : {Case{"cube", glm::ivec3(64), glm::vec3(1.0f)},
                          Case{"deep", glm::ivec3(64), glm::vec3(1, 1, 3)},
                          Case{"flat", glm::ivec3(64, 48, 8), glm::vec3(1, 1, 3)},
                          Case{"odd", glm::ivec3(37, 21, 19), glm::vec3(1.0f)}})
    {
        SCOPED_TRACE(c.name);
        const std::string base = m_dir + "/" + c.name;
        ASSERT_EQ(OrvTest::RunPython(Script(), Join({{"blobs", base}, Words(c.size), {"9"}})).exitCode, 0);
        auto raster =
            std::make_shared<Raster>(GpuPasses::FromRows(Raster::R8, c.size, OrvTest::ReadFile(base + ".in")));
        ASSERT_TRUE(raster->Valid());
        auto texture = std::make_shared<VolumeTexture>();
        texture->Init();
        texture->Upload(*raster);
        // Kept from before the run: comparing the raster pointer alone would not notice new voxel
        // memory inside the same Raster.
        const unsigned char* memory = raster->GetData();

        // The threshold goes to the script as the text "0.5" in the "field" call, so a change here
        // has to be made there too.
        DistanceFieldFilter filter(c.voxel, 0.5f);
        filter.SetTexture(texture);
        filter.SetRaster(raster);
        const std::shared_ptr<Raster> field = filter.Process();
        filter.Release();
        ASSERT_TRUE(field);
        EXPECT_EQ(field.get(), raster.get()) << "the very raster given";
        EXPECT_EQ(field->GetData(), memory) << "the same voxel memory";
        OrvTest::WriteFile(base + ".out", GpuPasses::Rows(*field));
        char voxel[64];
        // Gives text such as "1 1 3", which OrvTest::Words splits into the three arguments of the
        // voxel size.
        std::snprintf(voxel, sizeof(voxel), "%g %g %g", c.voxel.x, c.voxel.y, c.voxel.z);
        const OrvTest::ProcessResult checked = OrvTest::RunPython(
            Script(), Join({{"field", base}, Words(c.size), OrvTest::Words(voxel), {"0.5"}}));
        EXPECT_TRUE(Ok(checked)) << checked.output;

        // The texture holds the same field.
        Raster again = Raster::ConstructEmpty(Raster::R8, c.size);
        glGetTextureImage(texture->GetTextureId(), 0, GL_RED, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(again.GetDataSize()), again.GetData());
        EXPECT_EQ(std::memcmp(again.GetData(), field->GetData(), again.GetDataSize()), 0);
    }
}

// A single voxel runs no flooding: background is 0, a voxel with no
// background anywhere 255.
TEST_F(Filters, DistanceFieldOfOneVoxel)
{
    // The threshold of 0.5 lies between the two values: 40 / 255 is about 0.16 and counts as
    // background, 200 / 255 is about 0.78 and does not.
    for (const auto& [value, expected] : {std::pair<int, int>{40, 0}, std::pair<int, int>{200, 255}})
    {
        auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R8, glm::ivec3(1)));
        raster->GetData()[0] = static_cast<unsigned char>(value);
        auto texture = std::make_shared<VolumeTexture>();
        texture->Init();
        texture->Upload(*raster);
        DistanceFieldFilter filter(glm::vec3(1.0f), 0.5f);
        filter.SetTexture(texture);
        filter.SetRaster(raster);
        ASSERT_EQ(filter.Process(), raster);
        EXPECT_EQ(raster->GetData()[0], expected) << value;
    }
}

// A box the raster does not hold, or a texture of another size, leaves both
// as they were.
TEST_F(Filters, DistanceFieldRefusesAMismatchedBox)
{
    auto raster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)));
    // A known fill, so that a write to the raster by the refused run shows up in the check of its
    // first byte.
    std::memset(raster->GetData(), 77, raster->GetDataSize());
    auto texture = std::make_shared<VolumeTexture>();
    texture->Init();
    texture->Upload(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4)));
    DistanceFieldFilter filter(glm::vec3(1.0f), 0.5f);
    filter.SetTexture(texture);
    filter.SetRaster(raster);
    OrvTest::LogCapture log;
    EXPECT_FALSE(filter.Process());
    EXPECT_EQ(raster->GetData()[0], 77);
    // RG8 takes two bytes per voxel, so the raster is no longer a one-byte box.
    raster->SetDataType(Raster::RG8);
    EXPECT_FALSE(filter.Process());
    EXPECT_NE(log.Text().find("one-byte box"), std::string::npos);
}
} // namespace
