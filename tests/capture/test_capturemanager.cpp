// The capture manager in a running engine (Xvfb): one-shot pictures of a
// converted volume through the application's frame, and, through an
// application that records what it is asked to render, the render each
// capture mode gets, the start of an export, the photo's finest blocks, an
// export's wait for the meshes and its end, file written or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/guilabel.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
enum class Render
{
    Plain,
    StereoVR,
    MonoVR,
    Grab
};

// Renders nothing: notes what it was asked for and whether the volume's
// finest blocks were forced at that moment.
class RecordingApp : public ovApplication
{
public:
    struct Call
    {
        Render render;
        glm::ivec2 size;
        float fieldOfView;
        bool anaglyph;
        bool forcedHighRes;
    };

    Raster OffScreenRender(const glm::ivec2& size, bool, float fieldOfView, bool anaglyph) override
    {
        return Note(Render::Plain, size, fieldOfView, anaglyph);
    }
    Raster OffScreenRenderStereoVR(const glm::ivec2& size, bool) override
    {
        return Note(Render::StereoVR, size, 0.0f, false);
    }
    Raster OffScreenRenderMonoVR(const glm::ivec2& size, bool) override
    {
        return Note(Render::MonoVR, size, 0.0f, false);
    }
    Raster GrabScreen(const glm::ivec2& size, bool) override { return Note(Render::Grab, size, 0.0f, false); }

    std::vector<Call> calls;
    VoxelProject* project = nullptr;

private:
    Raster Note(Render render, const glm::ivec2& size, float fieldOfView, bool anaglyph)
    {
        calls.push_back({render, size, fieldOfView, anaglyph, project && project->GetOctree()->GetForceHighRes()});
        return Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size, 1));
    }
};

class CaptureFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_capture = m_core->GetCaptureManager();
        m_keyFrames = m_core->GetKeyFrameManager();
        m_folder = OrvTest::MakeScratchDir("capture");
    }
    void TearDown() override
    {
        if (m_keyFrames)
        {
            m_keyFrames->SetIsCapturing(false);
            m_keyFrames->SetShouldStartCapture(false);
        }
        m_driver.reset();
    }

    // A converted 40^3 volume with a bright diagonal bar and a dimmer block
    // off it, near the low z face (no symmetry hides a turned or mirrored
    // picture), opened and drawn until its blocks are loaded.
    void OpenProject()
    {
        const std::string tif = m_folder + "/bar.tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
v = np.full((40, 40, 40), 30, np.uint8)
for i in range(40):
    v[:, i, max(0, i - 4):i + 4] = 250
v[0:12, 2:14, 24:38] = 150
tifffile.imwrite(sys.argv[1], v)
)",
                                                               {tif});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = m_folder + "/bar.orv";
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(tif) + " -o " +
            OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        m_project = ProjectTest::OpenCurrentProject(m_core, orv);
        ASSERT_TRUE(m_project->IsOpen());
        m_project->LoadFirstFrame();
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{320, 240, 320, 240});
        for (int frame = 0; frame < 200; ++frame)
        {
            m_app->Update(0.016f);
            m_app->DrawAll();
            if (frame > 2 && !m_project->IsBusy())
                break;
        }
        ASSERT_FALSE(m_project->IsBusy());
    }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    CaptureManager* m_capture = nullptr;
    KeyFrameManager* m_keyFrames = nullptr;
    VoxelProject* m_project = nullptr;
    std::string m_folder;
};

bool SameBytes(const Raster& a, const Raster& b)
{
    return a.GetSize() == b.GetSize() && a.GetDataType() == b.GetDataType() && a.GetDataSize() == b.GetDataSize() &&
           std::equal(a.GetData(), a.GetData() + a.GetDataSize(), b.GetData());
}

// An RGB8 raster's pixels, its rows taken as stored bottom-up and handed on
// top first.
OrvTest::Pixels<uint8_t> TopFirst(const Raster& raster)
{
    OrvTest::Pixels<uint8_t> pixels;
    pixels.width = raster.GetSize().x;
    pixels.height = raster.GetSize().y;
    pixels.channels = 3;
    for (int y = pixels.height - 1; y >= 0; --y)
    {
        const uint8_t* row = raster.GetScanLinePtr(y, 0);
        pixels.data.insert(pixels.data.end(), row, row + static_cast<size_t>(pixels.width) * 3);
    }
    return pixels;
}

// The picture against numpy's maximum along each pixel's ray through the
// TIFF's voxels: a perspective camera on the volume's z axis (argv 3 voxels
// from its centre, looking at it, y up), argv 4 degrees of vertical field
// of view, each sample taking the nearest voxel. The default scheme shows a
// voxel's value as its grey level: a mean error of at most 4 levels, and
// 93 % of the pixels within 8 (the edges of the bar and the block fall
// between voxels; 96 to 98 % here). The same picture upside down is off by
// 19 levels or more on the mean, with 80 to 89 % within 8.
const char* const kRayOracle = R"(
import sys
import numpy as np
import tifffile
picture = np.load(sys.argv[1]).astype(float).max(axis=2)
volume = tifffile.imread(sys.argv[2]).astype(float)
distance, fov = float(sys.argv[3]), np.radians(float(sys.argv[4]))
h, w = picture.shape
nz, ny, nx = volume.shape
t = np.tan(fov / 2)
rows, cols = np.mgrid[0:h, 0:w]
right = (2 * (cols + 0.5) / w - 1) * t * w / h
up = (1 - 2 * (rows + 0.5) / h) * t
want = np.zeros((h, w))
for z in np.linspace(-nz / 2, nz / 2, 8 * nz + 1):
    k = int(np.floor(z + nz / 2))
    if not 0 <= k < nz:
        continue
    along = distance - z
    i = np.floor(right * along + nx / 2).astype(int)
    j = np.floor(up * along + ny / 2).astype(int)
    inside = (i >= 0) & (i < nx) & (j >= 0) & (j < ny)
    want[inside] = np.maximum(want[inside], volume[k, j[inside], i[inside]])
error = np.abs(picture - want)
close = (error <= 8).mean()
print('%dx%d: mean error %.2f, %.1f %% within 8 levels (upside down: mean %.2f)' %
      (w, h, error.mean(), 100 * close, np.abs(picture - want[::-1]).mean()))
sys.exit(0 if error.mean() <= 4 and close >= 0.93 else 1)
)";
} // namespace

// Each one-shot receiver, installed before a frame, gets that frame's render
// once at exactly its size, the volume as numpy's maximum along the camera's
// rays shows it; the next update lets it go.
TEST_F(CaptureFrames, AOneShotReceiverGetsOneFrameOfItsSize)
{
    OpenProject();
    ConfigManager::SetIntVariable("skyboxID", -1);
    ConfigManager::SetBoolVariable("renderScaleBar", false);
    ASSERT_NE(m_project->GetRenderSchemes(), nullptr);
    m_project->GetRenderSchemes()->GetCurrentRender()->EnableOption("MAXPROJECTION", true, true);
    // The camera on the volume's z axis, 70 voxels from its centre, the
    // volume's y up: then numpy knows every pixel's ray.
    const ITransformation* placement = m_project->GetTransformation();
    ASSERT_NE(placement, nullptr);
    const glm::mat4 model = placement->GetCorrectedTransform();
    const float voxel = glm::length(glm::vec3(model[0]));
    for (int axis = 1; axis < 3; ++axis)
        ASSERT_NEAR(glm::length(glm::vec3(model[axis])), voxel, voxel * 1e-4f);
    const glm::vec3 centre = placement->ModelToWorld(glm::vec3(0.0f));
    const glm::vec3 up = glm::normalize(glm::vec3(model[1]));
    const glm::vec3 eye = centre + 70.0f * voxel * glm::normalize(glm::vec3(model[2]));
    QX::Camera* camera = m_core->GetCamera();

    EXPECT_EQ(m_capture->GetLastRaster().GetData(), nullptr);
    for (const glm::ivec2 size : {glm::ivec2(160, 90), glm::ivec2(135, 135), glm::ivec2(640, 360)})
    {
        SCOPED_TRACE(size.x);
        std::vector<Raster> frames;
        std::vector<glm::vec3> poses;
        auto receiver = std::make_shared<SingleFrameCaptureReceiver>(size, false, [&](Raster frame) {
            frames.push_back(frame);
            poses.push_back(camera->GetPosition());
            poses.push_back(camera->GetDirection());
        });
        m_capture->SetReciever(receiver);
        receiver.reset();
        m_app->Update(0.016f);
        camera->SetUp(up);
        camera->SetPosition(eye);
        camera->SetTarget(centre);
        m_app->DrawAll();
        ASSERT_EQ(frames.size(), 1u);
        const Raster& frame = frames[0];
        EXPECT_EQ(frame.GetSize(), glm::ivec3(size, 1));
        EXPECT_EQ(frame.GetDataType(), Raster::RGB8);
        EXPECT_EQ(frame.GetScanLineSizeAligned(), static_cast<uint64_t>((size.x * 3 + 3) / 4 * 4));
        EXPECT_TRUE(SameBytes(frame, m_capture->GetLastRaster()));
        // The view numpy is told of.
        ASSERT_EQ(poses.size(), 2u);
        EXPECT_LT(glm::distance(poses[0], eye), voxel * 1e-3f);
        EXPECT_GT(glm::dot(poses[1], glm::normalize(centre - eye)), 0.99999f);
        const OrvTest::ProcessResult check =
            OrvTest::CheckPixels(kRayOracle, TopFirst(frame), {m_folder + "/bar.tif", "70", "60"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        std::printf("%s", check.output.c_str());
        EXPECT_NE(m_capture->GetCaptureReceiver(), nullptr);
        m_app->Update(0.016f);
        EXPECT_EQ(m_capture->GetCaptureReceiver(), nullptr);
        m_app->DrawAll();
        EXPECT_EQ(frames.size(), 1u);
    }
}

// Panoramas only while an export captures; anaglyph by the export's mode or,
// for stills, by the camera tool's setting; the receiver's field of view.
TEST_F(CaptureFrames, TheRenderFollowsTheModeAndTheCapture)
{
    struct Case
    {
        const char* mode;
        bool toolAnaglyph;
        bool capturing;
        bool drone; // a drone receiver, else a one-shot one
        Render render;
        bool anaglyph;
        float fieldOfView;
    };
    const Case cases[] = {
        {"Stereo 360", false, true, true, Render::StereoVR, false, 0.0f},
        {"Stereo 180", false, true, false, Render::StereoVR, false, 0.0f},
        {"Mono 360", false, true, true, Render::MonoVR, false, 0.0f},
        {"Stereo 180", false, false, false, Render::Plain, false, 60.0f},
        {"Mono 360", false, false, true, Render::Plain, false, 75.0f},
        {"Anaglyph", false, true, true, Render::Plain, true, 75.0f},
        {"Anaglyph", false, false, false, Render::Plain, false, 60.0f},
        {"Normal", true, false, false, Render::Plain, true, 60.0f},
        {"Normal", true, true, true, Render::Plain, false, 75.0f},
        {"Normal", false, false, true, Render::Plain, false, 75.0f},
    };
    RecordingApp app;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mode) + (c.capturing ? " capturing" : " still"));
        ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
        ConfigManager::SetBoolVariable("cameraToolAnaglyph", c.toolAnaglyph);
        m_keyFrames->SetIsCapturing(c.capturing);
        std::shared_ptr<CaptureReciever> receiver;
        if (c.drone)
            receiver = std::make_shared<DroneCaptureReceiver>(glm::ivec2(64, 32));
        else
            receiver = std::make_shared<SingleFrameCaptureReceiver>(glm::ivec2(64, 32), false, [](Raster) {});
        m_capture->SetReciever(receiver);
        app.calls.clear();
        m_capture->DoOffScreenRender(&app);
        m_capture->OnScreenRenderDone(&app);
        ASSERT_EQ(app.calls.size(), 1u);
        EXPECT_EQ(app.calls[0].render, c.render);
        EXPECT_EQ(app.calls[0].size, glm::ivec2(64, 32));
        if (c.render == Render::Plain)
        {
            EXPECT_EQ(app.calls[0].anaglyph, c.anaglyph);
            EXPECT_EQ(app.calls[0].fieldOfView, c.fieldOfView);
        }
        EXPECT_EQ(m_capture->GetLastRaster().GetSize(), glm::ivec3(64, 32, 1));
    }
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetBoolVariable("cameraToolAnaglyph", false);

    // An export's start request becomes the capturing flag; that frame
    // renders nothing.
    m_keyFrames->SetIsCapturing(false);
    m_keyFrames->SetShouldStartCapture(true);
    m_capture->SetReciever(std::make_shared<DroneCaptureReceiver>(glm::ivec2(64, 32)));
    app.calls.clear();
    m_capture->DoOffScreenRender(&app);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_TRUE(m_keyFrames->GetIsCapturing());
    EXPECT_FALSE(m_keyFrames->GetShouldStartCapture());
    m_capture->DoOffScreenRender(&app);
    EXPECT_EQ(app.calls.size(), 1u);
    m_keyFrames->SetIsCapturing(false);

    // Without a receiver nothing renders and the last frame stays.
    m_capture->SetReciever(nullptr);
    const Raster last = m_capture->GetLastRaster();
    app.calls.clear();
    m_capture->Update(0.016f);
    m_capture->DoOffScreenRender(&app);
    m_capture->OnScreenRenderDone(&app);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(m_capture->GetLastRaster().GetData(), last.GetData());
}

// "highResCameraCapture" forces a photo's finest blocks for its render only;
// thumbnails and the setting off leave them alone.
TEST_F(CaptureFrames, PhotosForceTheFinestBlocksWhileTheyRender)
{
    OpenProject();
    RecordingApp app;
    app.project = m_project;
    struct Case
    {
        bool setting;
        bool thumbnail;
        bool seekThumbnail;
        bool forced;
    };
    const Case cases[] = {
        {true, false, false, true},
        {true, true, false, false},
        {true, false, true, false},
        {false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.setting) + std::to_string(c.thumbnail) + std::to_string(c.seekThumbnail));
        ConfigManager::SetBoolVariable("highResCameraCapture", c.setting);
        m_capture->SetIsThumbnailCapture(c.thumbnail);
        m_capture->SetIsSeekThumbnailCapture(c.seekThumbnail);
        m_capture->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(glm::ivec2(32, 32), false, [](Raster) {}));
        app.calls.clear();
        m_capture->DoOffScreenRender(&app);
        ASSERT_EQ(app.calls.size(), 1u);
        EXPECT_EQ(app.calls[0].forcedHighRes, c.forced);
        EXPECT_FALSE(m_project->GetOctree()->GetForceHighRes());
    }
    ConfigManager::SetBoolVariable("highResCameraCapture", false);
    m_capture->SetIsThumbnailCapture(false);
    m_capture->SetIsSeekThumbnailCapture(false);
}

// An export whose file cannot be opened ends at the next update with a
// failure notice, and one that wrote its file says it is complete.
TEST_F(CaptureFrames, AnExportEndsWithItsOutcome)
{
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    const auto notice = [this]() -> std::string {
        GUIElement* root = m_core->GetMenuStateMachine()->GetPromptRoot();
        GUILabel* title = root ? dynamic_cast<GUILabel*>(root->FindElement("promptTitle")) : nullptr;
        return title && m_core->GetVirtualDisplay()->IsViewVisible(7) ? title->m_text : std::string("<no notice>");
    };
    struct Case
    {
        std::string path;
        const char* notice;
    };
    const Case cases[] = {
        {m_folder + "/missing/clip", "Video export failed"},
        {m_folder + "/clip", "Video export complete"},
    };
    RecordingApp app;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A prompt on show takes no other: the last case's goes.
        m_core->GetVirtualDisplay()->SetViewVisible(7, false);
        m_capture->SetReciever(
            std::make_shared<KeyFrameCaptureReceiver>(c.path, glm::ivec2(64, 36), 48000, 2147483647, m_core));
        m_keyFrames->SetShouldStartCapture(true);
        for (int frame = 0; frame < 4 && m_capture->GetCaptureReceiver(); ++frame)
        {
            m_capture->Update(0.016f);
            m_capture->DoOffScreenRender(&app);
            if (frame == 2 && m_capture->GetCaptureReceiver())
                m_capture->GetCaptureReceiver()->SetEndTime(0);
        }
        EXPECT_EQ(m_capture->GetCaptureReceiver(), nullptr);
        EXPECT_FALSE(m_keyFrames->GetIsCapturing());
        EXPECT_FALSE(m_keyFrames->GetShouldStartCapture());
        TaskManager::GetInstance()->Drain();
        EXPECT_EQ(notice(), c.notice);
    }
    EXPECT_TRUE(OrvTest::ReadFile(m_folder + "/clip.mp4").size() > 0);
}

// While a project's meshes are still loading an export takes no frame and
// its clock stands still; the first frame comes once they are in.
TEST_F(CaptureFrames, AnExportWaitsForTheProjectsMeshes)
{
    OpenProject();
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    auto receiver =
        std::make_shared<KeyFrameCaptureReceiver>(m_folder + "/wait", glm::ivec2(64, 36), 48000, 2147483647, m_core);
    ASSERT_NE(m_project->GetMeshSetPtr(), nullptr);
    m_project->GetMeshSetPtr()->AddPendingName("late");
    m_capture->SetReciever(receiver);
    m_keyFrames->SetIsCapturing(true);
    RecordingApp app;
    for (int frame = 0; frame < 3; ++frame)
    {
        m_capture->Update(0.016f);
        m_capture->DoOffScreenRender(&app);
    }
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(receiver->GetNextFrameTime(), 0.0f);
    m_project->GetMeshSetPtr()->OnMeshLoaded("late", false);
    m_capture->Update(0.016f);
    m_capture->DoOffScreenRender(&app);
    EXPECT_EQ(app.calls.size(), 1u);
    EXPECT_FLOAT_EQ(receiver->GetNextFrameTime(), 1.0f / 30.0f);
    m_capture->SetReciever(nullptr);
    m_keyFrames->SetIsCapturing(false);
}
