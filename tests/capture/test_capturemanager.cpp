// The capture manager in a running engine (Xvfb): one-shot pictures of a
// converted volume through the application's frame, and, through an
// application that records what it is asked to render, the render each
// capture mode gets, the start of an export, the photo's finest blocks, an
// export's wait for the meshes and its end, file written or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <epoxy/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "audio/audiostreamsource.h"
#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "engine/core.h"
#include "multiplayer/roommanager.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/cameravaluetrack.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "menustates/menustatemachine.h"
#include "narration/narrationfile/narrationfile.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxgui/guilabel.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "statesync/worldstate.h"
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

// A one-shot picture with the field of view of a key-frame video.
class VideoViewReceiver : public SingleFrameCaptureReceiver
{
public:
    VideoViewReceiver(glm::ivec2 size, std::function<void(Raster)> callback)
        : SingleFrameCaptureReceiver(size, false, std::move(callback))
    {
    }
    // A key-frame video's.
    float GetFOV() override { return 75.0f; }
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
    // The volume alone on black: no sky, no meeting room.
    ConfigManager::SetIntVariable("skyboxID", -1);
    m_core->GetRoom()->SetRoomVisibleState(false);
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
            receiver = std::make_shared<StudioCameraReceiver>(glm::ivec2(64, 32));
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
    m_capture->SetReciever(std::make_shared<StudioCameraReceiver>(glm::ivec2(64, 32)));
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

// The capture's quality steps: the capture manager calls SetIsCapturing
// (true) again on frames that need no picture; the end of the capture still
// gives back the user's "Quality" and foveation, not the raised ones.
TEST_F(CaptureFrames, RepeatedCaptureStartsRestoreTheUsersQuality)
{
    OpenProject();
    ConfigManager::SetBoolVariable("useHighDataQuality", true);
    RenderSchemes::Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    // The shipped step: 0.5 (finest) to 4 voxels.
    ASSERT_NE(render->FindFloatParameter("Quality"), nullptr);
    render->FindFloatParameter("Quality")->value = 0.7f;
    std::shared_ptr<DenseVoxelRenderer> dvr = m_project->GetDVR().lock();
    ASSERT_NE(dvr, nullptr);
    // The user's foveation on the monitor (leaving the headset state sets
    // the setting's).
    ConfigManager::SetStringVariable("foveatedRendering", "On");
    dvr->SetFoveated(true);
    for (int call = 0; call < 3; ++call)
    {
        m_keyFrames->SetIsCapturing(true);
        EXPECT_FLOAT_EQ(render->FindFloatParameter("Quality")->value, 0.5f);
        EXPECT_TRUE(m_project->GetOctree()->GetForceHighRes());
    }
    m_keyFrames->SetIsCapturing(false);
    EXPECT_FLOAT_EQ(render->FindFloatParameter("Quality")->value, 0.7f);
    EXPECT_TRUE(dvr->GetIsFoveated());
    EXPECT_FALSE(m_project->GetOctree()->GetForceHighRes());
    ConfigManager::SetBoolVariable("useHighDataQuality", false);
    ConfigManager::SetStringVariable("foveatedRendering", "Auto");
}

// A recording whose folder cannot be made does not start and says why.
TEST_F(CaptureFrames, RecordMP4RefusesAFolderItCannotMake)
{
    OpenProject();
    m_keyFrames->SetAreKeyFramesActive(true);
    const std::string folder =
        QX::FileSystem::GetAbsolutePath(m_project->GetProjectName(), QX::Location::UserVideos).string();
    boost::filesystem::create_directories(boost::filesystem::path(folder).parent_path());
    OrvTest::WriteFile(folder, "a file where the project's video folder goes");
    OrvTest::LogCapture log;
    EXPECT_FALSE(m_keyFrames->RecordMP4());
    EXPECT_EQ(m_capture->GetCaptureReceiver(), nullptr);
    m_app->Update(0.016f);
    m_app->DrawAll();
    EXPECT_FALSE(m_keyFrames->GetIsCapturing());
    EXPECT_NE(log.Text().find("cannot be recorded: the folder " + folder + " cannot be made"), std::string::npos)
        << log.Text();
    boost::filesystem::remove(folder);
}

// A key-frame video of three user keys (the last one turning the project)
// as the tool records it: the clock steps by the frame time, and ffprobe
// finds the frames and the stream the mode asks for.
TEST_F(CaptureFrames, RecordMP4WritesTheKeyFrameVideo)
{
    OpenProject();
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    ConfigManager::SetIntVariable("videoCaptureResolution", 144);
    std::shared_ptr<ITrack> track = m_keyFrames->GetKeyFrameTrack(KeyFrameManager::k_userTrack);
    StateSync::WorldState* world = m_core->GetWorldState();
    m_keyFrames->SetAreKeyFramesActive(true);
    // The view where key 0 is set, as a one-shot capture of the video's frame
    // size and field of view; the frame also records that view as the head.
    Raster atKey0;
    m_capture->SetReciever(std::make_shared<VideoViewReceiver>(glm::ivec2(256, 144), [&](Raster frame) {
        atKey0 = frame;
    }));
    m_app->Update(0.016f);
    m_app->DrawAll();
    ASSERT_EQ(atKey0.GetSize(), glm::ivec3(256, 144, 1));
    for (int32_t t : {0, 2000, 4000})
    {
        if (t == 4000)
        {
            world->GetGlobalRecord()->RotationCount = 1;
            world->GetGlobalRecord()->RotationDirection = glm::vec3(0, 0, 1);
        }
        m_keyFrames->SetTime(t, false);
        track->AddKeyFrame(t, 0, true);
    }
    ASSERT_EQ(track->GetKeyFrames(), (std::map<int32_t, int32_t>{{0, 0}, {2000, 0}, {4000, 0}}));
    const std::string folder =
        QX::FileSystem::GetAbsolutePath(m_project->GetProjectName(), QX::Location::UserVideos).string();
    // The last case's 16R/9 comes down to an odd 177, and its audio rate
    // stands in for the audio scene's with the client connected; its keys
    // end at 500 ms.
    struct Mode
    {
        const char* mode;
        int resolution;
        int sampleRate;
        const char* stream;
    };
    for (const Mode& mode : {Mode{"Normal", 144, 48000, "h264,256,144,30/1,121"},
                             Mode{"Mono 360", 144, 48000, "hevc,288,144,30/1,121"},
                             Mode{"Normal", 100, 12000, "h264,176,100,30/1,16"}})
    {
        SCOPED_TRACE(std::string(mode.mode) + " " + std::to_string(mode.resolution));
        if (mode.resolution == 100)
        {
            track->DeleteKeyFrame(4000);
            track->MoveKeyFrame(2000, 500, 0);
        }
        ConfigManager::SetStringVariable("videoCaptureMode", mode.mode);
        ConfigManager::SetIntVariable("videoCaptureResolution", mode.resolution);
        s_captureSampleRate = mode.sampleRate;
        boost::filesystem::remove_all(folder);
        m_keyFrames->SetTime(1234, false);
        m_keyFrames->RecordMP4();
        EXPECT_EQ(m_keyFrames->GetLastTime(), 1200);
        EXPECT_EQ(m_keyFrames->GetTime(), 0);
        std::vector<int32_t> clock;
        // A frame's worth of 16-bit mono silence per frame, as the audio
        // scene hands it over at its rate.
        const std::vector<int16_t> sound(static_cast<size_t>(mode.sampleRate / 30), 0);
        for (int frame = 0; frame < 2000 && m_capture->GetCaptureReceiver(); ++frame)
        {
            m_app->Update(0.016f);
            m_app->DrawAll();
            m_capture->PushAudioBuffer(reinterpret_cast<const uint8_t*>(sound.data()),
                                       static_cast<int>(sound.size() * sizeof(int16_t)));
            if (m_keyFrames->GetIsCapturing() && (clock.empty() || clock.back() != m_keyFrames->GetTime()))
                clock.push_back(m_keyFrames->GetTime());
        }
        ASSERT_EQ(m_capture->GetCaptureReceiver(), nullptr);
        ASSERT_GE(clock.size(), 4u);
        EXPECT_EQ(std::vector<int32_t>(clock.begin(), clock.begin() + 4), (std::vector<int32_t>{0, 33, 66, 100}));
        std::vector<std::string> videos;
        for (const auto& entry : boost::filesystem::directory_iterator(folder))
            videos.push_back(entry.path().filename().string());
        ASSERT_EQ(videos.size(), 1u);
        // <date>_<time>.mp4
        EXPECT_EQ(videos[0].size(), std::string("2025-03-03_14-05-09.mp4").size()) << videos[0];
        EXPECT_EQ(videos[0].substr(videos[0].size() - 4), ".mp4");
        const OrvTest::ProcessResult probe = OrvTest::RunCommand(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
            OrvTest::ShellQuote(folder + "/" + videos[0]));
        EXPECT_EQ(probe.output, std::string(mode.stream) + "\n");
        const OrvTest::ProcessResult audio = OrvTest::RunCommand(
            "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
            OrvTest::ShellQuote(folder + "/" + videos[0]));
        EXPECT_EQ(audio.output, "aac," + std::to_string(mode.sampleRate) + ",1\n");
        if (std::string(mode.mode) != "Normal" || mode.resolution != 144)
            continue;
        // Frame 0 shows key 0's view: the one-shot picture within the
        // codec's error; a quarter of the way through the turn into the last key
        // (frame 80, 2667 ms: 93 degrees) the picture is another one.
        const std::string raw = m_folder + "/frames.rgb";
        const OrvTest::ProcessResult decoded = OrvTest::RunCommand(
            "ffmpeg -v error -y -i " + OrvTest::ShellQuote(folder + "/" + videos[0]) +
            " -vf \"select='eq(n,0)+eq(n,80)'\" -vsync 0 -f rawvideo -pix_fmt rgb24 " + OrvTest::ShellQuote(raw) +
            " 2>&1");
        ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
        const OrvTest::ProcessResult check = OrvTest::CheckPixels(R"(
import sys
import numpy as np
shot = np.load(sys.argv[1]).astype(float)
frames = np.fromfile(sys.argv[2], np.uint8).reshape(2, 144, 256, 3).astype(float)
first, turned = (np.abs(f - shot) for f in frames)
print("frame 0: mean %.2f, 99th percentile %.0f; frame 80: mean %.2f; shot: std %.1f" %
      (first.mean(), np.percentile(first, 99), turned.mean(), shot.std()))
sys.exit(0 if shot.std() > 10 and first.mean() < 2 and np.percentile(first, 99) <= 24 and
         turned.mean() > 4 * first.mean() + 2 else 1)
)",
                                                                  TopFirst(atKey0), {raw});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        std::printf("%s", check.output.c_str());
    }
    s_captureSampleRate = 48000;
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
}

// The preview of the last added key: a 640 x 360 picture in a 12-pixel
// border of #316479, read back from the texture and checked by numpy.
TEST_F(CaptureFrames, PreviewTextureHasItsBorder)
{
    OpenProject();
    EXPECT_EQ(m_keyFrames->GetPreviewTexture(), nullptr);
    m_keyFrames->SetAreKeyFramesActive(true);
    m_keyFrames->SetIsCapturingPreview(true);
    for (int frame = 0; frame < 20 && m_keyFrames->GetIsCapturingPreview(); ++frame)
    {
        m_app->Update(0.016f);
        m_app->DrawAll();
        TaskManager::GetInstance()->Drain();
    }
    EXPECT_FALSE(m_keyFrames->GetIsCapturingPreview());
    std::shared_ptr<QX::Texture> preview = m_keyFrames->GetPreviewTexture();
    ASSERT_NE(preview, nullptr);
    preview->Bind(0);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 360);
    std::vector<uint8_t> pixels(640 * 360 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    preview->Unbind();
    const std::string path = m_folder + "/preview.raw";
    OrvTest::WriteFile(path, std::string(pixels.begin(), pixels.end()));
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
p = np.fromfile(sys.argv[1], np.uint8).reshape(360, 640, 3)
border = np.ones((360, 640), bool)
border[12:348, 12:628] = False
assert (p[border] == [0x31, 0x64, 0x79]).all(), p[border][:4]
inner = p[~border]
assert not (inner == [0x31, 0x64, 0x79]).all(axis=1).all()
print("ok")
)",
                                                            {path});
    EXPECT_EQ(check.output, "ok\n");
}

// The camera glyphs of the keys: a shallow frustum per key (near rectangle
// in the key's colour at alpha 75, edges fading to 0) with its number as a
// label, and the unlabelled glyph of the current time in red; nothing
// without a project.
TEST_F(CaptureFrames, KeyGlyphsDrawOnlyWithAProject)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    CameraValueTrack track(m_core);
    track.AddKeyFrame(0, 0, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    track.AddKeyFrame(3000, 0, glm::translate(glm::mat4(1.0f), glm::vec3(-1, 0, 0)));
    geometry->Clear(false);
    track.DrawKeyFrames(0);
    EXPECT_TRUE(geometry->GetVertices().empty());

    OpenProject();
    geometry->Clear(false);
    track.DrawKeyFrames(1500);
    const auto& v = geometry->GetVertices();
    // Two labelled glyphs of 13 line vertices and a label, then the current
    // glyph without one.
    ASSERT_EQ(v.size(), 14u + 14u + 13u);
    EXPECT_EQ(geometry->GetBillboards().size(), 2u);
    for (size_t glyph : {size_t(0), size_t(14), size_t(28)})
    {
        const glm::u8vec4 colour = glyph == 28 ? glm::u8vec4(200, 0, 0, 75) : glm::u8vec4(255, 255, 255, 75);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(v[glyph + i].color, colour) << glyph;
        std::vector<float> edges;
        for (size_t edge = 0; edge < 4; ++edge)
        {
            const auto& nearCorner = v[glyph + 5 + 2 * edge];
            const auto& farCorner = v[glyph + 6 + 2 * edge];
            EXPECT_EQ(nearCorner.color.a, 75);
            EXPECT_EQ(farCorner.color.a, 0);
            edges.push_back(glm::length(farCorner.position - nearCorner.position));
        }
        // A symmetric frustum: four edges of one length.
        EXPECT_GT(edges[0], 0.0f);
        for (float e : edges)
            EXPECT_NEAR(e, edges[0], 1e-4f * edges[0]);
    }
    // Both keys face the same way: their glyphs differ by the keys' offset.
    glm::vec3 first(0.0f);
    glm::vec3 second(0.0f);
    for (size_t i = 0; i < 4; ++i)
    {
        first += v[i].position / 4.0f;
        second += v[14 + i].position / 4.0f;
    }
    EXPECT_LT(glm::length((first - second) - glm::vec3(2, 2, 3)), 1e-3f);
    EXPECT_LT(glm::length(v[0].position - v[4].position), 1e-6f); // the strip closes
    geometry->Clear(false);
}

// Keys recorded from the live state: keepLiveHead false takes the viewpoint
// of the key before (the live one when there is none), the use-previous-
// camera flag on an empty track adds nothing and clears both flags.
TEST_F(CaptureFrames, UserKeysTakeTheirViewpoints)
{
    std::shared_ptr<ITrack> track = m_keyFrames->GetKeyFrameTrack(KeyFrameManager::k_userTrack);
    track->DeleteAllKeyFrames();
    StateSync::WorldState* world = m_core->GetWorldState();
    const auto head = [](float x) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)); };
    const auto keyHead = [&](int32_t t) {
        auto* user = dynamic_cast<WorldStateTrack*>(track.get());
        return glm::mat4(user->Evaluate(t).GetGlobalRecord()->HeadTransform[0])[3][0];
    };
    m_keyFrames->SetUsePrevCamera(true);
    m_keyFrames->SetIsCapturingPreview(true);
    track->AddKeyFrame(0, 0, false);
    EXPECT_TRUE(track->GetKeyFrames().empty());
    EXPECT_FALSE(m_keyFrames->GetUsePrevCamera());
    EXPECT_FALSE(m_keyFrames->GetIsCapturingPreview());

    world->GetGlobalRecord()->HeadTransform[0] = head(1);
    track->AddKeyFrame(0, 0, false); // no key before: the live viewpoint
    world->GetGlobalRecord()->HeadTransform[0] = head(2);
    track->AddKeyFrame(1000, 0, false); // the key before's
    track->AddKeyFrame(2000, 0, true);  // the live one
    EXPECT_FLOAT_EQ(keyHead(0), 1.0f);
    EXPECT_FLOAT_EQ(keyHead(1000), 1.0f);
    EXPECT_FLOAT_EQ(keyHead(2000), 2.0f);
    EXPECT_FLOAT_EQ(glm::mat4(m_keyFrames->GetLastAddedCameraTransform())[3][0], 2.0f);
    world->GetGlobalRecord()->HeadTransform[0] = head(5);
    m_keyFrames->SetUsePrevCamera(true);
    track->AddKeyFrame(3000, 0, true); // the key before 3000 (at 2000)
    EXPECT_FLOAT_EQ(keyHead(3000), 2.0f);
    EXPECT_FALSE(m_keyFrames->GetUsePrevCamera());
    EXPECT_TRUE(static_cast<WorldStateTrack*>(track.get())->HasRotation(3000) ==
                (world->GetGlobalRecord()->RotationCount > 0));
    track->DeleteAllKeyFrames();
}

TEST_F(CaptureFrames, ANarrationsExportStartsOnceTheViewerIsPlaced)
{
    // A narration whose first record places the presenter and the viewer.
    const glm::vec3 viewer(1.0f, 2.0f, 1.5f);
    const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 2.0f, 1.5f));
    std::string packet;
    const auto append = [&packet](const void* bytes, size_t n) {
        packet.append(static_cast<const char*>(bytes), n);
    };
    const uint32_t headId = IStateProcessor::HeadTransform;
    const uint32_t user = 0;
    const uint32_t viewerId = IStateProcessor::NarrationViewerPosition;
    append(&headId, 4);
    append(&user, 4);
    append(&head, sizeof(head));
    append(&viewerId, 4);
    append(&viewer, sizeof(viewer));
    std::string stream;
    const double time = 0.0;
    const uint32_t length = static_cast<uint32_t>(packet.size());
    stream.append(reinterpret_cast<const char*>(&time), 8);
    stream.append(reinterpret_cast<const char*>(&length), 4);
    stream += packet;
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.narration.recording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.narration.recording.Write(stream.data(), stream.size());
    // A later record keeps it playing.
    const double later = 5.0;
    narration.narration.recording.Write(reinterpret_cast<const char*>(&later), 8);
    narration.narration.recording.Write(reinterpret_cast<const char*>(&length), 4);
    narration.narration.recording.Write(packet.data(), packet.size());
    ASSERT_FALSE(m_core->GetNarrationLibrary()->CreateNarrationFile(narration, "Export").empty());
    NarrationPlayer* player = m_core->GetNarrationPlayer();
    ASSERT_TRUE(player->Play("Export"));
    // The presenter's head is known, as from an earlier frame.
    m_core->GetWorldState()->GetGlobalRecord()->HeadTransform[0] = head;

    RecordingApp app;
    std::vector<Raster> frames;
    m_keyFrames->SetIsCapturing(true);
    const auto capture = [&] {
        m_capture->SetReciever(std::make_shared<SingleFrameCaptureReceiver>(
            glm::ivec2(64, 32), false, [&frames](Raster frame) { frames.push_back(frame); }));
        m_capture->DoOffScreenRender(&app);
    };
    // Before the player has placed the viewer, the frame is the empty one.
    capture();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].GetSize(), glm::ivec3(0));
    player->Update(1.0f / 30.0f);
    ASSERT_TRUE(player->GetHasAppliedViewerPosition());
    ASSERT_EQ(player->GetState(), NarrationPlayer::Playing);
    capture();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].GetSize(), glm::ivec3(64, 32, 1));
    m_keyFrames->SetIsCapturing(false);
    player->StopPlaying();
}

// An export of a playing narration waits for the presenter's avatar while
// the recording names one.
TEST_F(CaptureFrames, ANarrationsExportWaitsForThePresentersAvatar)
{
    std::string stream;
    const double time = 5.0;
    const uint32_t id = IStateProcessor::RoomBrightness;
    const float value = 1.0f;
    const uint32_t length = 8;
    stream.append(reinterpret_cast<const char*>(&time), 8);
    stream.append(reinterpret_cast<const char*>(&length), 4);
    stream.append(reinterpret_cast<const char*>(&id), 4);
    stream.append(reinterpret_cast<const char*>(&value), 4);
    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.narration.recording = QX::FileHandle(new QX::MemoryFileAppenable(), "");
    narration.narration.recording.Write(stream.data(), stream.size());
    ASSERT_FALSE(m_core->GetNarrationLibrary()->CreateNarrationFile(narration, "Avatar").empty());
    auto receiver =
        std::make_shared<KeyFrameCaptureReceiver>(m_folder + "/avatar", glm::ivec2(64, 36), 48000, 2147483647, m_core);
    StateSync::WorldState* world = m_core->GetWorldState();
    NarrationPlayer* player = m_core->GetNarrationPlayer();

    struct Case
    {
        bool playing;
        const char* url;
        bool needed;
    };
    const Case cases[] = {{true, "https://avatars.example/presenter.glb", false},
                          {true, "", true},
                          {false, "https://avatars.example/presenter.glb", true}};
    for (const Case& c : cases)
    {
        if (c.playing)
        {
            ASSERT_TRUE(player->Play("Avatar"));
        }
        std::vector<std::string> urls(32);
        urls[0] = c.url;
        ASSERT_TRUE(world->SetSlot(StateSync::WorldState::UserAvatarURLs, urls));
        EXPECT_EQ(receiver->IsFrameNeeded(), c.needed) << c.playing << " " << c.url;
        if (c.playing)
            player->StopPlaying();
    }
}
