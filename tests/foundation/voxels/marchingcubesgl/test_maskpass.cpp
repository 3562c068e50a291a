// The mask pass on llvmpipe: grown blocks of 33^3 and 65^3 voxels (8-bit,
// 16-bit, half-float, two channels) with a painted mask and a region through
// the block, every output byte or word against the rule of shaders/Mask.cs
// transcribed in numpy (maskpass.py); classified blocks then go through
// marching cubes and their vertices are numpy's cut-edge midpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <epoxy/gl.h>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/octree/volumetexture.h"
#include "gpupasses.h"

namespace
{
std::string Script()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/maskpass.py");
}

// The tables fill this by position, so adding or reordering a field shifts the meaning of every
// row. Five adjacent bools would still compile after a swap.
struct Case
{
    const char* name;
    int n;
    const char* kind; // u8, u16 or f16
    int channels;
    // Zero-based and below channels. Times BytesPerChannel it gives the byte offset of the tested
    // channel inside a voxel.
    int channel;
    bool split;
    bool cullOnly;
    bool positive;
    bool overlap;
    bool maskFromOctree;
    int maskN; // the mask texture's edge; the paint mask may be smaller
    VoxelRange range;
    NormalizedBox roi;
};

// Whatever is neither "u8" nor "u16" falls through to the half-float types, so a mistyped kind
// would run as f16.
Raster::DataType TypeOf(const Case& c)
{
    const std::string kind = c.kind;
    if (kind == "u8")
        return c.channels == 1 ? Raster::R8 : Raster::RG8;
    if (kind == "u16")
        return c.channels == 1 ? Raster::R16 : Raster::RG16;
    return c.channels == 1 ? Raster::RHF : Raster::RGHF;
}

// Counts one channel, not the whole voxel: an RG8 voxel is two bytes, but this gives 1.
int BytesPerChannel(const Case& c)
{
    return std::string(c.kind) == "u8" ? 1 : 2;
}

// A block of 32 (or 64) voxels at (0.5, 0.25, 0) of the volume, grown by one.
NormalizedBox GrownBlock(int n)
{
    // A block of n voxels has n - 1 steps across its 0.25 edge, so one voxel is 0.25 / (n - 1).
    // For n = 33 that is 0.0078125, and the far x face moves from 0.75 to 0.7578125. Only the
    // upper corner grows.
    const float grow = 0.25f / static_cast<float>(n - 1);
    return {0.5f, 0.25f, 0.0f, 0.75f + grow, 0.5f + grow, 0.25f + grow};
}

// The thresholds go to the shader as a uniform and to the script as text, both from these two
// constants, so the two sides judge by the same numbers.
constexpr float kLow = 0.3137f;
constexpr float kHigh = 0.8123f;
const VoxelRange kOpen{-1, -1, -1, -1, -1, -1};
// Measured against the block, this cuts both x faces (0.55 and 0.7 inside 0.5 to 0.75), the far y
// face (0.47) and the near z face (0.013). It reaches past the block at the near y and far z
// faces, so both cut and uncut sides are covered.
const NormalizedBox kThrough{0.55f, 0.2f, 0.013f, 0.7f, 0.47f, 0.3f};
const NormalizedBox kEverything{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

// Nine significant digits are enough to bring any 32-bit float back unchanged, so the script
// computes with the very values the pass was given.
std::string Num(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
    return text;
}

// Positional arguments for the script: six for the region, six for the block, six for the range,
// five for the channel and flags, then the two thresholds, 25 in all. The order is a contract with
// maskpass.py. maskFromOctree is not among them, so the expected result is worked out without
// knowing where the mask came from.
std::vector<std::string> Params(const Case& c)
{
    std::vector<std::string> args;
    for (float v : c.roi)
        args.push_back(Num(v));
    for (float v : GrownBlock(c.n))
        args.push_back(Num(v));
    for (int32_t v : c.range)
        args.push_back(std::to_string(v));
    for (int v : {c.channel, int(c.split), int(c.cullOnly), int(c.positive), int(c.overlap)})
        args.push_back(std::to_string(v));
    args.push_back(Num(kLow));
    args.push_back(Num(kHigh));
    return args;
}

class MaskPass : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so the tests can use m_program
    // without checking it again.
    void SetUp() override
    {
        ASSERT_TRUE(GpuPasses::UseEngineShaders());
        m_program = QX::ShaderManager::GetInstance()->GetComputeShader("Mask.cs");
        ASSERT_TRUE(m_program->IsLinked());
        m_dir = OrvTest::MakeScratchDir("maskpass");
    }
    // The setting lives in the configuration and not in the fixture, so without the reset the last
    // case's value would carry over into later tests.
    void TearDown() override { ConfigManager::ResetVariable("positiveMask"); }

    // Runs one case end to end: the script makes the input, the pass classifies it whole, the
    // script judges the result, and the pass repeats in slabs. Unsplit cases then go on to a mesh.
    // A failed ASSERT returns from this method only, so a caller's loop still reaches its
    // remaining cases.
    void Run(const Case& c)
    {
        SCOPED_TRACE(c.name);
        // Every file of the case hangs on this prefix (.vox, .mask, .out, .verts), so names must
        // differ within a test.
        const std::string base = m_dir + "/" + c.name;
        const std::vector<std::string> sizeArgs{std::to_string(c.n), c.kind, std::to_string(c.channels)};
        std::vector<std::string> make{"make", base};
        make.insert(make.end(), sizeArgs.begin(), sizeArgs.end());
        make.push_back(std::to_string(c.n * 7 + c.channels));
        make.push_back(std::to_string(c.maskN));
        ASSERT_EQ(OrvTest::RunPython(Script(), make).exitCode, 0);

        const glm::ivec3 size(c.n);
        Raster raster = GpuPasses::FromRows(TypeOf(c), size, OrvTest::ReadFile(base + ".vox"));
        ASSERT_TRUE(raster.Valid());
        // Copies of a raster share its voxels; a crop of the whole is its own.
        const Raster voxels = raster.Crop(glm::ivec3(0), size);
        const Raster mask =
            GpuPasses::FromRows(Raster::R16, glm::ivec3(c.maskN), OrvTest::ReadFile(base + ".mask"));
        ASSERT_TRUE(mask.Valid());
        VolumeTexture maskTexture;
        maskTexture.Init();
        maskTexture.Upload(mask);

        // The sign of the mask is neither an argument of the pass nor a uniform set here; this
        // setting is how the case hands it over.
        ConfigManager::SetBoolVariable("positiveMask", c.positive);
        m_program->Use();
        // Uniforms stay in the program object between runs. The warm-up test leaves this one at 1,
        // so it has to be put back to 0 before a mask pass.
        VolumeUniforms::Set(m_program, "u_cullPaint", 0);
        VolumeUniforms::Set(m_program, "u_overlapMask", c.overlap ? 1 : 0);
        VolumeUniforms::Set(m_program, "u_useColorMap", 0);
        VolumeUniforms::Set(m_program, "u_nativeThreshold", glm::vec2(kLow, kHigh));
        // Works in place: raster holds the input before the call and the classified bytes or
        // labels after it, which is why voxels was cropped off earlier.
        MarchingCubes::PrepareMaskRaster(raster, m_program, maskTexture, c.range, c.roi, GrownBlock(c.n), c.channel,
                                         BytesPerChannel(c), c.split, c.cullOnly, c.maskFromOctree);
        EXPECT_EQ(raster.GetSize(), size);
        if (c.split)
            EXPECT_EQ(raster.GetDataType(), Raster::R16) << "labels are 16-bit words whatever came in";
        else
            EXPECT_EQ(raster.GetDataType(), TypeOf(c));
        // Must be written before the check below, which is given only the prefix and the
        // parameters.
        OrvTest::WriteFile(base + ".out", GpuPasses::Rows(raster));

        std::vector<std::string> check{"check", base};
        check.insert(check.end(), sizeArgs.begin(), sizeArgs.end());
        check.push_back(std::to_string(c.maskN));
        const std::vector<std::string> params = Params(c);
        check.insert(check.end(), params.begin(), params.end());
        const OrvTest::ProcessResult checked = OrvTest::RunPython(Script(), check);
        EXPECT_EQ(checked.exitCode, 0);
        // rfind with position 0 tests for a prefix: the output has to begin with "ok", and what
        // follows is free.
        EXPECT_EQ(checked.output.rfind("ok", 0), 0u) << checked.output;

        // Four planes at a time (the last slab shorter): byte for byte what
        // the whole pass gave.
        const std::string whole = GpuPasses::Rows(raster);
        // Starts again from the untouched voxels, since raster is already classified and a second
        // pass over it would compare nothing useful.
        Raster slabbed = voxels.Crop(glm::ivec3(0), size);
        Raster labels;
        // For n = 33 the slabs are 0-4, 4-8 and so on to 28-32, then 32-33, a single plane; min
        // keeps the last one inside the block. labels is declared outside the loop because each
        // call adds its planes to the same raster.
        for (int z = 0; z < c.n; z += 4)
            ASSERT_TRUE(MarchingCubes::PrepareMaskPlanes(slabbed, labels, m_program, maskTexture, c.range, c.roi,
                                                         GrownBlock(c.n), c.channel, BytesPerChannel(c), c.split,
                                                         c.cullOnly, c.maskFromOctree, z, std::min(z + 4, c.n)));
        // Split cases collect their result in labels and the others overwrite slabbed, so the
        // raster to compare depends on the case.
        EXPECT_EQ(GpuPasses::Rows(c.split ? labels : slabbed), whole);
        maskTexture.Clear();
        if (c.split)
            return;

        // The classified block through marching cubes, as mesh creation runs it.
        MarchingCubesResults results;
        // 33 voxels along an edge have 32 cubes between them, hence size - 1. The last argument is
        // the channel's byte offset in a voxel: 1 for channel 1 of RG8, 0 for channel 0 of any
        // type.
        MarchingCubes::ExtractMask(raster, CubeRange{glm::ivec3(0), size - 1}, glm::ivec3(0), size, results,
                                   c.channel * BytesPerChannel(c));
        const auto mesh = MarchingCubes::AssembleMesh(results, false, 1);
        std::string positions;
        // Only the positions are packed, one after another, so the script reads a plain array
        // without the other vertex fields.
        for (const MarchingCubesVertex& v : mesh->vertices)
            positions.append(reinterpret_cast<const char*>(&v.position), sizeof(v.position));
        OrvTest::WriteFile(base + ".verts", positions);
        std::vector<std::string> vertices{"vertices", ORV_MC_ORACLE_DIR};
        // Reuses the arguments of the check without its leading command word, putting the oracle
        // folder in front of the prefix.
        vertices.insert(vertices.end(), check.begin() + 1, check.end());
        const OrvTest::ProcessResult welded = OrvTest::RunPython(Script(), vertices);
        EXPECT_EQ(welded.output.rfind("ok", 0), 0u) << welded.output;
        // Guards against an empty mesh agreeing with an empty expectation.
        EXPECT_GT(mesh->vertexCount, 0u);
    }

    // Obtained from the shader manager in SetUp and not deleted here.
    Shader* m_program = nullptr;
    std::string m_dir;
};

TEST_F(MaskPass, InsideBytesAndTheirSurfaces)
{
    const VoxelRange watertight{2, 3, -1, 28, -1, 30};
    // No row splits, so each case continues past the slab comparison into marching cubes.
    for (const Case& c : {
             Case{"u8_threshold", 33, "u8", 1, 0, false, false, false, false, true, 33, kOpen, kThrough},
             Case{"u16_octree_mask", 33, "u16", 1, 0, false, false, true, false, true, 33, kOpen, kThrough},
             Case{"rg8_watertight", 33, "u8", 2, 1, false, false, false, false, true, 33, watertight, kThrough},
             Case{"f16_paint_mask", 33, "f16", 1, 0, false, false, true, false, false, 30, watertight, kThrough},
             // The whole block counts: a voxel the dispatch missed would keep its own byte.
             Case{"rg16_whole", 65, "u16", 2, 0, false, false, false, false, true, 65, kOpen, kEverything},
             Case{"f16_whole", 65, "f16", 1, 0, false, false, false, false, true, 65, kOpen, kEverything},
         })
        Run(c);
}

TEST_F(MaskPass, LabelsSplitByIdAndSegmentation)
{
    const VoxelRange watertight{-1, 4, 3, 30, 27, -1};
    // All rows split, so the result is R16 whatever the input type and Run ends before the mesh.
    // The ids rows have cullOnly off and the segment rows have it on.
    for (const Case& c : {
             Case{"ids_u16", 33, "u16", 1, 0, true, false, true, false, true, 33, kOpen, kThrough},
             Case{"ids_f16_paint", 33, "f16", 1, 0, true, false, true, false, false, 30, watertight, kThrough},
             Case{"ids_overlap_rg8", 65, "u8", 2, 1, true, false, true, true, true, 65, kOpen, kThrough},
             Case{"segment_u8", 33, "u8", 1, 0, true, true, false, false, true, 33, watertight, kThrough},
             Case{"segment_rg16", 65, "u16", 2, 1, true, true, false, false, true, 65, kOpen, kEverything},
             Case{"segment_f16", 33, "f16", 1, 0, true, true, false, false, false, 33, kOpen, kThrough},
         })
        Run(c);
}

// A program that did not build, or a raster short of its size, runs nothing
// and leaves the raster as it was.
TEST_F(MaskPass, BrokenProgramOrShortRasterLeavesTheBlock)
{
    // The manager still returns an object for an unknown name; it is just not linked, which is the
    // state under test.
    Shader* broken = QX::ShaderManager::GetInstance()->GetComputeShader("NoSuchMaskPass.cs");
    ASSERT_FALSE(broken->IsLinked());
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(9));
    // Neighbouring bytes differ (1, 8, 15, and wrapping from 253 to 4), so a stray write or a
    // shift of the data would show.
    for (uint64_t i = 0; i < raster.GetDataSize(); ++i)
        raster.GetData()[i] = static_cast<unsigned char>(i * 7 + 1);
    const std::string before(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
    VolumeTexture mask;
    mask.Init();
    OrvTest::LogCapture log;
    MarchingCubes::PrepareMaskRaster(raster, broken, mask, kOpen, kEverything, kEverything, 0, 1, false, false, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raster.GetData()), before.size()), before);
    EXPECT_NE(log.Text().find("no working \"Mask\" program"), std::string::npos) << log.Text();

    // Four bytes a voxel said, one held.
    raster.SetDataType(Raster::RG16);
    // 9^3 voxels of RG16 need 2916 bytes and the raster holds 729. The program is linked this
    // time, so the size alone has to stop the pass. Splitting is asked for, which would otherwise
    // change the type to R16; the next check relies on that.
    MarchingCubes::PrepareMaskRaster(raster, m_program, mask, kOpen, kEverything, kEverything, 0, 2, true, false,
                                     true);
    EXPECT_EQ(raster.GetDataType(), Raster::RG16);
    // Compares the 729 bytes that exist, using the length taken before the type was changed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raster.GetData()), before.size()), before);
    EXPECT_NE(log.Text().find("no complete block"), std::string::npos) << log.Text();
}
// The warm-up at a project's opening leaves what the paint cull and the
// drawing bound where it was (the cull keeps the paint mask at image unit 2
// between its passes), the program's job switch as it was, and the passes
// after it as right as ever.
TEST_F(MaskPass, WarmingUpLeavesBindingsAndLaterPassesAlone)
{
    // Four distinct names, one per binding point: 0 and 1 for image units 1 and 2, 2 and 3 for
    // texture units 6 and 7. A binding restored to the wrong place is then noticed.
    GLuint textures[4] = {};
    glGenTextures(4, textures);
    for (GLuint texture : textures)
    {
        glBindTexture(GL_TEXTURE_3D, texture);
        glTexStorage3D(GL_TEXTURE_3D, 1, GL_R16UI, 8, 8, 8);
    }
    // The two image units differ in access as well as in texture, so restoring the name alone
    // would not pass.
    glBindImageTexture(1, textures[0], 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16UI);
    glBindImageTexture(2, textures[1], 0, GL_TRUE, 0, GL_READ_WRITE, GL_R16UI);
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_3D, textures[2]);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_3D, textures[3]);
    // A unit that is neither the default nor one of the two bound above, so a warm-up that left
    // its own unit active would be seen.
    glActiveTexture(GL_TEXTURE3);
    Shader* other = QX::ShaderManager::GetInstance()->GetComputeShader("Count.cs");
    ASSERT_TRUE(other->IsLinked());
    m_program->Use();
    VolumeUniforms::Set(m_program, "u_cullPaint", 1);
    // Another program is current when the warm-up begins, so m_program staying current afterwards
    // would fail the check below.
    other->Use();

    for (Raster::DataType type : {Raster::R8, Raster::RG16, Raster::RHF})
        MarchingCubes::WarmMaskPass(m_program, type);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const auto image = [](GLuint unit, GLenum what) {
        // Starts at -1 so that a query that writes nothing cannot match an expected value.
        GLint value = -1;
        glGetIntegeri_v(what, unit, &value);
        return value;
    };
    EXPECT_EQ(image(1, GL_IMAGE_BINDING_NAME), static_cast<GLint>(textures[0]));
    EXPECT_EQ(image(1, GL_IMAGE_BINDING_ACCESS), GL_READ_ONLY);
    EXPECT_EQ(image(2, GL_IMAGE_BINDING_NAME), static_cast<GLint>(textures[1]));
    EXPECT_EQ(image(2, GL_IMAGE_BINDING_ACCESS), GL_READ_WRITE);
    EXPECT_EQ(image(2, GL_IMAGE_BINDING_FORMAT), GL_R16UI);
    GLint value = 0;
    // Read before the loop below, which changes the active unit itself.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE3);
    for (int unit : {6, 7})
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_3D, &value);
        // Unit 6 maps to textures[2] and unit 7 to textures[3].
        EXPECT_EQ(value, static_cast<GLint>(textures[unit - 4])) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, static_cast<GLint>(other->GetProgram()));
    // Reads from the program object directly, so it works although the other program is current.
    glGetUniformiv(m_program->GetProgram(), m_program->GetUniform("u_cullPaint").location, &value);
    EXPECT_EQ(value, 1);

    glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R8UI);
    glBindImageTexture(2, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16UI);
    glDeleteTextures(4, textures);
    // Run sets u_cullPaint back to 0 itself, so the 1 checked above does not reach these passes.
    // One case classifies in place and the other splits into labels, covering both kinds of result
    // after a warm-up.
    Run(Case{"after_warming", 33, "u8", 1, 0, false, false, true, false, true, 33, kOpen, kThrough});
    Run(Case{"ids_after_warming", 33, "u16", 1, 0, true, false, true, false, true, 33, kOpen, kThrough});
}
} // namespace
