// The volume frame stays the picture it was: maximum intensity, emission and
// the plain composite, plain and foveated, with and without a cut plane and a threshold, from an
// oblique perspective camera (blocks overlap on the screen, so the order of
// the block draws matters), against pictures kept in volumepictures.npz. A
// dense volume of blobs of varied height on a gradient (rays that reach a
// block's maximum early, blocks wholly below a threshold, emission and
// composite rays that turn opaque) and a sparse one (blobs in zeros: most blocks empty).
//
// The pictures were made by the drawing code as it stood before the frame
// was made faster; ORV_WRITE_PICTURES=1 in the environment keeps the frames
// of this run instead of comparing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "volumedrawsupport.h"

using namespace VolumeDrawTest;

namespace
{
constexpr int kPictureWidth = 192;
constexpr int kPictureHeight = 144;

std::string PictureScript()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/volumepicture.py");
}

// A volume of volumepicture.py as a project of 4 x 4 x 4 leaves.
std::string PictureProject(const std::string& kind, int seed, const glm::ivec3& size)
{
    const std::string base = OrvTest::MakeScratchDir("picture_" + kind) + "/" + kind;
    const OrvTest::ProcessResult made =
        OrvTest::RunPython(PictureScript(), {"volume", base, kind, std::to_string(seed), std::to_string(size.x),
                                             std::to_string(size.y), std::to_string(size.z)});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    const std::string raw = OrvTest::ReadFile(base + ".raw");
    std::vector<uint16_t> voxels(raw.size() / 2);
    std::memcpy(voxels.data(), raw.data(), voxels.size() * 2);
    EXPECT_EQ(voxels.size(), static_cast<size_t>(size.x) * size.y * size.z);
    return OctreeTest::WriteVolumeProject(OrvTest::MakeScratchDir("picture_" + kind + "_project"), kind,
                                          voxels.data(), size, size / 4, 2);
}

// Looking at the volume's centre from above, the right and the front (near
// scales the distance).
QX::Camera ObliqueCamera(const ITransformation& placement, float near = 1.0f)
{
    QX::Camera camera;
    const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetPosition(centre + near * glm::vec3(0.4f, 0.3f, 0.9f));
    camera.SetTarget(centre);
    camera.SetFieldOfView(60.0f, static_cast<float>(kPictureWidth) / kPictureHeight);
    camera.SetNearFar(0.1f, 10.0f);
    camera.SetPixelsPerRadian(kPictureHeight / 1.0472f);
    camera.UpdateProjection();
    return camera;
}

// The raw value of a unit-mapped logarithmic parameter (lo -4, hi 0) that
// gives the shader the level x.
float UnitLog(float x)
{
    const float low = std::exp(-4.0f);
    return std::log(x * (1.0f - low) + low);
}

struct Case
{
    const char* mode;
    bool foveated;
    bool cut;
    // The lowest level shown (0: the threshold's default).
    float threshold;
    // The opacity parameter (raw, logarithmic; 0 is a factor of 1).
    float opacity;
};

// The render's compositing model: an option, or "COMPOSITE" for none.
void SetMode(Rig& rig, const std::string& mode)
{
    for (const char* option : {"MAXPROJECTION", "EMISSION"})
        rig.Render().EnableOption(option, option == mode, true);
    for (const char* option : {"MAXPROJECTION", "EMISSION"})
        ASSERT_EQ(rig.Render().IsOptionEnabled(option), option == mode) << option;
}

std::string CaseName(const std::string& volume, const Case& c)
{
    char name[160];
    std::snprintf(name, sizeof(name), "%s_%s%s%s_t%02d_o%d", volume.c_str(), c.mode, c.foveated ? "_foveated" : "",
                  c.cut ? "_cut" : "", static_cast<int>(c.threshold * 100.0f + 0.5f), static_cast<int>(c.opacity));
    return name;
}

// One frame of the rig's volume into the cleared picture, with the same ray
// offsets every time, read back.
OrvTest::Pixels<uint8_t> DrawPicture(Rig& rig, QX::FrameBuffer& frame, QX::Camera& camera)
{
    frame.Bind();
    glViewport(0, 0, kPictureWidth, kPictureHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::srand(17);
    rig.driver.Draw(frame.GetDepthTexture()->name, false, &camera);
    frame.BindForRead();
    return OrvTest::ReadRGBA(0, 0, kPictureWidth, kPictureHeight);
}

// What a frame's pass did: the blocks of the drawn list, those ray-cast and
// the texture barriers between them.
struct PassCounts
{
    size_t listed = 0;
    int drawn = 0;
    int barriers = 0;
};

void ExpectKeptPictures(const std::string& volume, const std::string& orv, const std::vector<Case>& cases,
                        std::vector<PassCounts>& counts)
{
    ASSERT_FALSE(orv.empty());
    Rig rig(orv);
    ConfigManager::SetIntVariable("voxel_render_target_size", 256);
    QX::Camera camera = ObliqueCamera(rig.placement);
    ASSERT_TRUE(rig.Stream(camera));
    QX::FrameBuffer frame;
    frame.Create(kPictureWidth, kPictureHeight, true, false, true, false);
    for (const Case& c : cases)
    {
        const std::string name = CaseName(volume, c);
        SCOPED_TRACE(name);
        SetMode(rig, c.mode);
        rig.renderer.SetFoveated(c.foveated);
        if (c.cut)
            rig.driver.SetCutPlaneObject(glm::vec4(0.6f, 0.3f, 0.74f, -3.0f));
        else
            rig.driver.ResetCutplane(true);
        rig.Render().GetVec2Parameter("Threshold")->value = glm::vec2(UnitLog(c.threshold), 0.0f);
        rig.Render().FindFloatParameter("Opacity")->value = c.opacity;

        const OrvTest::Pixels<uint8_t> pixels = DrawPicture(rig, frame, camera);
        counts.push_back(PassCounts{rig.driver.GetDrawnList().size(), rig.renderer.GetPassBlockCount(),
                                    rig.renderer.GetPassBarrierCount()});
        const OrvTest::ProcessResult result = OrvTest::CheckPixels(
            PictureScript(), pixels,
            {"compare", std::string(ORV_TEST_SOURCE_DIR) + "/volumepictures.npz", name});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::printf("%s", result.output.c_str());
    }
}

std::vector<Case> Matrix(bool withCut, float threshold)
{
    std::vector<Case> cases;
    for (const char* mode : {"MAXPROJECTION", "EMISSION", "COMPOSITE"})
        for (bool foveated : {false, true})
            for (bool cut : {false, true})
                for (float low : {0.0f, threshold})
                    if (withCut || !cut)
                        cases.push_back(Case{mode, foveated, cut, low, 0.0f});
    return cases;
}
} // namespace

// Every block holds voxels above the gradient's floor: all are drawn
// without a threshold, those wholly below it are left out with one; the
// blocks go in waves, far fewer barriers than blocks.
TEST(VolumePicture, DenseVolumeKeepsItsPictures)
{
    std::vector<Case> cases = Matrix(true, 0.35f);
    // Emission rays that turn opaque inside the volume.
    cases.push_back(Case{"EMISSION", false, false, 0.0f, 3.0f});
    cases.push_back(Case{"EMISSION", true, true, 0.0f, 3.0f});
    cases.push_back(Case{"COMPOSITE", false, false, 0.0f, 3.0f});
    cases.push_back(Case{"COMPOSITE", true, true, 0.0f, 3.0f});
    std::vector<PassCounts> counts;
    ExpectKeptPictures("dense", PictureProject("dense", 5, glm::ivec3(96, 80, 64)), cases, counts);
    ASSERT_EQ(counts.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(CaseName("dense", cases[i]));
        EXPECT_EQ(counts[i].listed, 64u);
        if (cases[i].threshold > 0.0f)
        {
            EXPECT_LT(counts[i].drawn, 64);
        }
        else if (!cases[i].cut)
        {
            EXPECT_EQ(counts[i].drawn, 64);
        }
        EXPECT_LE(counts[i].barriers * 2, counts[i].drawn);
    }
}

// Most blocks hold zeros only: they are not drawn.
TEST(VolumePicture, SparseVolumeKeepsItsPictures)
{
    const std::vector<Case> cases = Matrix(false, 0.2f);
    std::vector<PassCounts> counts;
    ExpectKeptPictures("sparse", PictureProject("sparse", 9, glm::ivec3(128, 128, 128)), cases, counts);
    ASSERT_EQ(counts.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(CaseName("sparse", cases[i]));
        EXPECT_EQ(counts[i].listed, 64u);
        EXPECT_GT(counts[i].drawn, 0);
        EXPECT_LE(counts[i].drawn, 32);
    }
}

// Single brightest voxels in zeros on the first or last voxel of a brick:
// rays that pass beside such a voxel take its share in the neighbouring
// brick, which only the apron of that brick's maximum keeps from being
// stepped over. The maximum-intensity picture must be that of the full
// loop, which steps over nothing: the distance fade takes it, and with the
// head at the volume's centre it fades nothing inside the volume.
TEST(VolumePicture, VoxelsOnBrickEdgesKeepTheirPicture)
{
    const std::string orv = PictureProject("dots", 0, glm::ivec3(64, 64, 64));
    ASSERT_FALSE(orv.empty());
    Rig rig(orv);
    ConfigManager::SetIntVariable("voxel_render_target_size", 256);
    QX::Camera camera = ObliqueCamera(rig.placement, 0.7f);
    ASSERT_TRUE(rig.Stream(camera));
    rig.Render().EnableOption("MAXPROJECTION", true, true);
    rig.Render().GetVec2Parameter("Threshold")->value = glm::vec2(UnitLog(0.0f), 0.0f);
    rig.Render().FindFloatParameter("Opacity")->value = 0.0f;
    rig.driver.ResetCutplane(true);
    // Nothing cut around the head.
    rig.driver.SetUseHeadClipping(false);
    rig.driver.SetFakeHeadPosition(rig.placement.ModelToWorld(glm::vec3(0.0f)));
    QX::FrameBuffer frame;
    frame.Create(kPictureWidth, kPictureHeight, true, false, true, false);
    const std::string full = OrvTest::MakeScratchDir("picture_dots_full") + "/full.npy";
    for (bool fade : {true, false})
    {
        SCOPED_TRACE(fade ? "full loop" : "bricks");
        ConfigManager::SetBoolVariable("distanceFade", fade);
        const OrvTest::ProcessResult result =
            OrvTest::CheckPixels(PictureScript(), DrawPicture(rig, frame, camera), {fade ? "keep" : "same", full});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::printf("%s", result.output.c_str());
    }
    ConfigManager::ResetVariable("distanceFade");
}

namespace
{
// Pixels of a and b whose colour differs by more than 2 of 255 anywhere.
int DifferentPixels(const OrvTest::Pixels<uint8_t>& a, const OrvTest::Pixels<uint8_t>& b)
{
    int count = 0;
    for (size_t i = 0; i + 3 < a.data.size() && i + 3 < b.data.size(); i += 4)
    {
        bool differs = false;
        for (size_t c = 0; c < 4; ++c)
            differs = differs || std::abs(int(a.data[i + c]) - int(b.data[i + c])) > 2;
        count += differs ? 1 : 0;
    }
    return count;
}
} // namespace

// Plain frames are drawn by the program without the mask, fade and contrast
// loops; each control that changes samples must bring the full program
// back (the lean one would ignore all but the maximum-intensity contrast
// and draw the plain picture), and the plain picture must come back with
// the control.
TEST(VolumePicture, ControlsThatChangeSamplesAreDrawnByTheFullProgram)
{
    const std::string orv = PictureProject("dense", 5, glm::ivec3(96, 80, 64));
    ASSERT_FALSE(orv.empty());
    Rig rig(orv);
    QX::Camera camera = ObliqueCamera(rig.placement);
    ASSERT_TRUE(rig.Stream(camera));
    rig.driver.ResetCutplane(true);
    rig.driver.SetUseHeadClipping(false);
    QX::FrameBuffer frame;
    frame.Create(kPictureWidth, kPictureHeight, true, false, true, false);
    RenderSchemes::Render::FloatParameter* contrast = rig.Render().FindFloatParameter("Contrast");
    RenderSchemes::Render::Vec4Parameter* channelContrasts = rig.Render().GetVec4Parameter("Contrast");
    ASSERT_TRUE(contrast && channelContrasts);
    struct Control
    {
        const char* name;
        std::function<void(bool)> set;
    };
    const std::vector<Control> controls = {
        {"contrast", [&](bool on) { contrast->value = on ? 2.0f : 1.0f; }},
        {"channel contrast", [&](bool on) { channelContrasts->value = glm::vec4(on ? 0.5f : 1.0f, 1.0f, 1.0f, 1.0f); }},
        // The head at the camera, about a world unit from the volume's
        // centre: the fade takes its far half.
        {"distance fade", [&](bool on) { ConfigManager::SetBoolVariable("distanceFade", on); }},
        {"unmasked voxels hidden", [&](bool on) { rig.renderer.SetShowUnmaskedVoxels(!on); }},
    };
    for (const char* mode : {"MAXPROJECTION", "EMISSION", "COMPOSITE"})
    {
        SCOPED_TRACE(mode);
        SetMode(rig, mode);
        for (const Control& control : controls)
            control.set(false);
        const OrvTest::Pixels<uint8_t> plain = DrawPicture(rig, frame, camera);
        const RenderSchemes::Render::Variant& variant =
            rig.Render().GetVariants()[static_cast<size_t>(rig.Render().GetActiveVariant())];
        EXPECT_TRUE(variant.program->leanBuilt);
        int shown = 0;
        for (size_t i = 0; i < plain.data.size(); i += 4)
            shown += plain.data[i] > 8 ? 1 : 0;
        ASSERT_GT(shown, kPictureWidth * kPictureHeight / 10);
        for (const Control& control : controls)
        {
            SCOPED_TRACE(control.name);
            control.set(true);
            EXPECT_GT(DifferentPixels(DrawPicture(rig, frame, camera), plain), shown / 4);
            control.set(false);
            EXPECT_EQ(DifferentPixels(DrawPicture(rig, frame, camera), plain), 0);
        }
    }
    ConfigManager::ResetVariable("distanceFade");
}
