// The application's off-screen pictures on a running engine (Xvfb): formats
// and row padding, the multisampled resolve before any window frame, the
// plain and multisampled paths against a window grab, an anaglyph pair,
// panorama sizes, the screen grab's size check and the cube map files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "vrselector/vrselector.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "multiplayer/roommanager.h"
#include "enginetestsupport.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxcamera.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The raster's bytes as a .npy of (rows top first, width, channels).
void WriteRasterNpy(const std::string& path, const Raster& raster)
{
    const glm::ivec3 size = raster.GetSize();
    const int channels = raster.GetDataType() == Raster::RGBA8 ? 4 : 3;
    std::string header = "{'descr': '|u1', 'fortran_order': False, 'shape': (" + std::to_string(size.y) + ", " +
                         std::to_string(size.x) + ", " + std::to_string(channels) + "), }";
    while ((10 + header.size() + 1) % 64 != 0)
        header += ' ';
    header += '\n';
    std::string bytes = std::string("\x93NUMPY\x01\x00", 8);
    bytes += static_cast<char>(header.size() & 0xFF);
    bytes += static_cast<char>(header.size() >> 8);
    bytes += header;
    for (int y = size.y - 1; y >= 0; --y)
        bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, 0)),
                     static_cast<size_t>(size.x) * channels);
    OrvTest::WriteFile(path, bytes);
}

bool AllZero(const Raster& raster)
{
    for (uint64_t i = 0; i < raster.GetDataSize(); ++i)
        if (raster.GetData()[i] != 0)
            return false;
    return true;
}

class OffScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_folder = OrvTest::MakeScratchDir("offscreen");
    }
    void TearDown() override { m_driver.reset(); }

    // A converted 40^3 volume of one value, opened as the
    // current project and drawn until its blocks are loaded.
    void OpenUniformProject(int value)
    {
        // Named by value: a project's stored view is kept by its name.
        const std::string name = "uniform" + std::to_string(value);
        const std::string tif = m_folder + "/" + name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.full((40, 40, 40), int(sys.argv[2]), np.uint8))
)",
                                                               {tif, std::to_string(value)});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = m_folder + "/" + name + ".orv";
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(tif) + " -o " +
            OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, orv);
        ASSERT_TRUE(project->IsOpen());
        project->LoadFirstFrame();
        m_project = project;
    }

    // Window frames until the project has its blocks (at most 200).
    void DrawUntilLoaded()
    {
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
        for (int frame = 0; frame < 200; ++frame)
        {
            m_app->Update(0.016f);
            m_app->DrawAll();
            if (frame > 2 && m_project && !m_project->IsBusy())
                break;
        }
        ASSERT_TRUE(m_project == nullptr || !m_project->IsBusy());
    }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    VoxelProject* m_project = nullptr;
    std::string m_folder;
};
} // namespace

TEST_F(OffScreen, BeforeAnyWindowFrameTheMultisampledRenderIsNotBlack)
{
    // The window's frame buffer is 0 x 0 until the first frame.
    ConfigManager::SetBoolVariable("useMSAA", true);
    ConfigManager::SetIntVariable("skyboxID", 0);
    const Raster shot = m_app->OffScreenRender(glm::ivec2(96, 64), false, 60.0f, false);
    ASSERT_EQ(shot.GetSize(), glm::ivec3(96, 64, 1));
    EXPECT_FALSE(AllZero(shot));
}

TEST_F(OffScreen, AlphaGivesRGBA8AndOtherwiseRGB8RowsPaddedToFourBytes)
{
    ConfigManager::SetBoolVariable("useMSAA", false);
    ConfigManager::SetIntVariable("skyboxID", 0);
    // An odd width: 61 RGB pixels are 183 bytes, stored in 184.
    const Raster rgba = m_app->OffScreenRender(glm::ivec2(61, 47), true, 60.0f, false);
    const Raster rgb = m_app->OffScreenRender(glm::ivec2(61, 47), false, 60.0f, false);
    ASSERT_EQ(rgba.GetDataType(), Raster::RGBA8);
    ASSERT_EQ(rgb.GetDataType(), Raster::RGB8);
    ASSERT_EQ(rgba.GetSize(), glm::ivec3(61, 47, 1));
    ASSERT_EQ(rgb.GetSize(), glm::ivec3(61, 47, 1));
    EXPECT_EQ(rgb.GetScanLineSizeAligned(), 184u);
    EXPECT_GE(rgb.GetDataSize(), 184u * 47u);
    WriteRasterNpy(m_folder + "/rgba.npy", rgba);
    WriteRasterNpy(m_folder + "/rgb.npy", rgb);
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
rgba, rgb = np.load(sys.argv[1]), np.load(sys.argv[2])
print(rgba.shape, rgb.shape, int(rgb.max()))
assert rgb.max() > 0
assert np.array_equal(rgba[..., :3], rgb)
)",
                                                            {m_folder + "/rgba.npy", m_folder + "/rgb.npy"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// One project per process: the engines of later tests would share its
// programs. A bright volume, so both anaglyph images show.
TEST_F(OffScreen, PlainAndMultisampledPathsAgreeWithAWindowGrabAndAnAnaglyphPairIsOffset)
{
    ConfigManager::SetIntVariable("skyboxID", -1);
    ConfigManager::SetBoolVariable("MSAA", false);
    // The room's light stays as it is between the two pictures.
    ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
    OpenUniformProject(255);
    DrawUntilLoaded();
    // The window's last frame, then the same view off-screen. The VR
    // selector's strip is drawn on the monitor only: it is hidden here.
    m_core->GetVRSelector()->SetIsHidden(true);
    std::vector<uint8_t> window(static_cast<size_t>(kWidth) * kHeight * 3);
    m_app->Update(0.016f);
    m_app->DrawAll();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    Raster grab = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(kWidth, kHeight, 1));
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, grab.GetData());
    WriteRasterNpy(m_folder + "/window.npy", grab);
    for (const bool msaa : {false, true})
    {
        ConfigManager::SetBoolVariable("useMSAA", msaa);
        const Raster shot = m_app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 60.0f, false);
        ASSERT_EQ(shot.GetSize(), glm::ivec3(kWidth, kHeight, 1));
        WriteRasterNpy(m_folder + (msaa ? "/msaa.npy" : "/plain.npy"), shot);
    }
    // The same view: a mean difference of at most 2 levels, and 99 % of the
    // pixels within 24 (edges differ with anti-aliasing).
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
window = np.load(sys.argv[1]).astype(int)
assert (window.max(axis=2) > 40).mean() > 0.02, 'the volume is not in the window'
for path in sys.argv[2:]:
    shot = np.load(path).astype(int)
    diff = np.abs(shot - window).max(axis=2)
    print(path.split('/')[-1], 'mean %.2f p99 %d' % (diff.mean(), np.percentile(diff, 99)))
    assert diff.mean() <= 2 and np.percentile(diff, 99) <= 24
)",
                                                            {m_folder + "/window.npy", m_folder + "/plain.npy",
                                                             m_folder + "/msaa.npy"});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    // An anaglyph of the same volume. The eyes meet at the project's origin:
    // the camera close to the volume, so its front face stands well before
    // that and shows the offset.
    const ITransformation* transformation = m_project->GetTransformation();
    ASSERT_NE(transformation, nullptr);
    const glm::mat4 model = transformation->GetCorrectedTransform();
    const ITransformation::Box box = transformation->GetBoundingBox();
    float depth = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        depth = std::max(depth, glm::length(glm::vec3(model[axis])) * (box.second[axis] - box.first[axis]) * 0.5f);
    const glm::vec3 origin(transformation->GetMatrix()[3]);
    QX::Camera* camera = m_core->GetCamera();
    camera->SetPosition(origin - glm::vec3(0.0f, 2.5f * depth, 0.0f));
    camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera->SetTarget(origin);
    // The volume alone, on black: the room would fill both eyes' colours.
    m_core->GetRoom()->SetRoomVisibleState(false);
    // As the camera tool asks for it.
    ConfigManager::SetBoolVariable("cameraToolAnaglyph", true);
    const Raster shot = m_app->OffScreenRender(glm::ivec2(kWidth, kHeight), false, 60.0f, true);
    ConfigManager::SetBoolVariable("cameraToolAnaglyph", false);
    ASSERT_EQ(shot.GetSize(), glm::ivec3(kWidth, kHeight, 1));
    WriteRasterNpy(m_folder + "/anaglyph.npy", shot);
    const OrvTest::ProcessResult anaglyph = OrvTest::RunPython(R"(
import sys
import numpy as np
shot = np.load(sys.argv[1]).astype(int)
red = shot[..., 0] > 60
cyan = (shot[..., 1] > 60) & (shot[..., 2] > 60)
assert red.sum() > 200 and cyan.sum() > 200, (red.sum(), cyan.sum())
cx = lambda m: np.nonzero(m)[1].mean()
shift = cx(cyan) - cx(red)
print('red %d cyan %d shift %.2f only red %d only cyan %d' %
      (red.sum(), cyan.sum(), shift, (red & ~cyan).sum(), (cyan & ~red).sum()))
# Eye 0 (red) stands left of eye 1 (cyan): nearer than where they meet,
# the red image lies right of the cyan one.
assert shift <= -1.0 and (red & ~cyan).sum() > 100 and (cyan & ~red).sum() > 100
)",
                                                               {m_folder + "/anaglyph.npy"});
    EXPECT_EQ(anaglyph.exitCode, 0) << anaglyph.output;
}

TEST_F(OffScreen, PanoramaSizesAndTheCameraTheyLeave)
{
    ConfigManager::SetIntVariable("skyboxID", 0);
    struct Case
    {
        const char* mode;
        bool stereo;
        glm::ivec2 size;
        glm::ivec3 result;
    };
    const Case cases[] = {
        {"Mono 360", false, {256, 100}, {256, 128, 1}},
        {"Stereo 360", true, {100, 256}, {256, 256, 1}},
        {"Stereo 180", true, {100, 256}, {128, 256, 1}},
        // A face of no pixels: nothing to make.
        {"Mono 360", false, {3, 100}, {0, 0, 0}},
        {"Stereo 360", true, {100, 3}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
        const Raster panorama = c.stereo ? m_app->OffScreenRenderStereoVR(c.size, false)
                                         : m_app->OffScreenRenderMonoVR(c.size, false);
        EXPECT_EQ(panorama.GetSize(), c.result) << c.mode << " " << c.size.x;
        if (c.result.x == 0)
            continue;
        EXPECT_EQ(panorama.GetDataType(), Raster::RGB8);
        // The sky is all around: no black half.
        EXPECT_FALSE(AllZero(panorama));
        QX::Camera* camera = m_core->GetCamera();
        EXPECT_EQ(camera->GetPosition(), glm::vec3(0.0f, 1.0f, 2.0f));
        EXPECT_NEAR(glm::dot(camera->GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f)), 1.0f, 1e-5f);
    }
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
}

TEST_F(OffScreen, SizesBeyondTheLimitsAndAMismatchedGrabAreRefused)
{
    OrvTest::LogCapture log;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    for (const glm::ivec2 size : {glm::ivec2(limit + 1, 8), glm::ivec2(8, limit + 1), glm::ivec2(0, 8)})
    {
        const Raster shot = m_app->OffScreenRender(size, false, 60.0f, false);
        EXPECT_EQ(shot.GetSize(), glm::ivec3(0)) << size.x << "x" << size.y;
        EXPECT_EQ(shot.GetData(), nullptr);
    }
    EXPECT_NE(log.Text().find("refused"), std::string::npos) << log.Text();
    // A grab larger than the bound texture would overrun the raster.
    const Raster small = m_app->OffScreenRender(glm::ivec2(16, 8), false, 60.0f, false);
    ASSERT_EQ(small.GetSize(), glm::ivec3(16, 8, 1));
    log.Clear();
    const Raster grab = m_app->GrabScreen(glm::ivec2(64, 64), true);
    EXPECT_EQ(grab.GetData(), nullptr);
    EXPECT_NE(log.Text().find("16 x 8"), std::string::npos) << log.Text();
}

// A small picture drawn at the detail of a taller one chooses its blocks at
// the taller one's scale; without the height, at its own.
TEST_F(OffScreen, TheDetailHeightSetsTheScaleBlocksAreChosenAt)
{
    QX::Camera* camera = m_core->GetCamera();
    for (const float fieldOfView : {60.0f, 20.0f})
    {
        m_app->SetOffScreenDetailHeight(480);
        const Raster preview = m_app->OffScreenRender(glm::ivec2(80, 60), false, fieldOfView, false);
        EXPECT_EQ(preview.GetSize(), glm::ivec3(80, 60, 1));
        EXPECT_FLOAT_EQ(camera->GetPixelsPerRadian(), ovApplication::ViewPixelsPerRadian(480.0f, fieldOfView));
        m_app->SetOffScreenDetailHeight(0);
        ASSERT_TRUE(m_app->OffScreenRender(glm::ivec2(80, 60), false, fieldOfView, false).GetData());
        EXPECT_FLOAT_EQ(camera->GetPixelsPerRadian(), ovApplication::ViewPixelsPerRadian(60.0f, fieldOfView));
    }
}

TEST_F(OffScreen, TheCubeMapIsSixBottomUpTgaFiles)
{
    const std::string folder = EngineTest::EnterFreshWorkingFolder("cubemap");
    // With the room hidden the faces are the clear colour, here pure red.
    RoomManager* room = m_core->GetRoom();
    ASSERT_NE(room->GetNode(), nullptr);
    room->SetRoomVisibleState(false);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    m_app->GenerateCubeMap();
    room->SetRoomVisibleState(true);
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import struct, sys
from PIL import Image
for name in ['xp', 'xn', 'yp', 'yn', 'zp', 'zn']:
    path = sys.argv[1] + '/' + name + '.tga'
    data = open(path, 'rb').read()
    assert len(data) == 18 + 512 * 512 * 3, (name, len(data))
    assert data[:18] == struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 512, 512, 24, 0), data[:18]
    # Blue, green, red.
    assert data[18:21] == bytes([0, 0, 255]), data[18:21]
    image = Image.open(path)
    assert image.size == (512, 512) and image.mode == 'RGB', (image.size, image.mode)
    assert image.getpixel((0, 511)) == (255, 0, 0)
print('ok')
)",
                                                            {folder});
    EXPECT_EQ(check.output, "ok\n");
    // With the room the faces show it: the floor below, not the clear colour.
    const std::string withRoom = EngineTest::EnterFreshWorkingFolder("cubemaproom");
    m_app->GenerateCubeMap();
    const OrvTest::ProcessResult floor = OrvTest::RunPython(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1] + '/zn.tga').convert('RGB')
print(image.getpixel((256, 256)) != (255, 0, 0))
)",
                                                            {withRoom});
    EXPECT_EQ(floor.output, "True\n");

    // A folder where the files cannot be made (folders of their names stand
    // in the way; permissions would not stop a test run as root): each face
    // is logged by name and nothing else is left there.
    const std::string blocked = EngineTest::EnterFreshWorkingFolder("cubemapblocked");
    for (const char* name : {"xp.tga", "xn.tga", "yp.tga", "yn.tga", "zp.tga", "zn.tga"})
        ASSERT_EQ(::mkdir((blocked + "/" + name).c_str(), 0700), 0);
    OrvTest::LogCapture log;
    m_app->GenerateCubeMap();
    for (const char* name : {"xp.tga", "xn.tga", "yp.tga", "yn.tga", "zp.tga", "zn.tga"})
        EXPECT_NE(log.Text().find(name), std::string::npos) << name << "\n" << log.Text();
    const OrvTest::ProcessResult left = OrvTest::RunCommand("ls -A " + OrvTest::ShellQuote(blocked) + " | wc -l");
    EXPECT_EQ(left.output, "6\n");
}

// Narrow views load blocks as fine as they show them; wide ones keep the
// 60 degree scale.
TEST(OffScreenScale, PixelsPerRadianNeverBelowTheSixtyDegreeView)
{
    const float sixty = 240.0f * 3.0f / 3.14159265f;
    EXPECT_NEAR(ovApplication::ViewPixelsPerRadian(240.0f, 60.0f), sixty, 0.01f);
    EXPECT_NEAR(ovApplication::ViewPixelsPerRadian(240.0f, 90.0f), sixty, 0.01f);
    EXPECT_NEAR(ovApplication::ViewPixelsPerRadian(240.0f, 10.0f), 240.0f / (10.0f * 3.14159265f / 180.0f), 0.1f);
    EXPECT_NEAR(ovApplication::ViewPixelsPerRadian(240.0f, 0.0f), sixty, 0.01f);
}
