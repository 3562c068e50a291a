// The capture manager in a running engine (Xvfb): one-shot pictures of a
// converted volume through the application's frame, and, through an
// application that records what it is asked to render, the render each
// capture mode gets, the start of an export, the photo's finest blocks, an
// export's wait for the meshes and its end, file written or not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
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

    // A converted 40^3 volume with a bright diagonal bar, opened and drawn
    // until its blocks are loaded.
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
} // namespace

// Each one-shot receiver, installed before a frame, gets that frame's render
// once at exactly its size; the next update lets it go.
TEST_F(CaptureFrames, AOneShotReceiverGetsOneFrameOfItsSize)
{
    OpenProject();
    EXPECT_EQ(m_capture->GetLastRaster().GetData(), nullptr);
    for (const glm::ivec2 size : {glm::ivec2(160, 90), glm::ivec2(135, 135), glm::ivec2(640, 360)})
    {
        SCOPED_TRACE(size.x);
        std::vector<Raster> frames;
        auto receiver = std::make_shared<SingleFrameCaptureReceiver>(
            size, false, [&frames](Raster frame) { frames.push_back(frame); });
        m_capture->SetReciever(receiver);
        receiver.reset();
        m_app->Update(0.016f);
        m_app->DrawAll();
        ASSERT_EQ(frames.size(), 1u);
        const Raster& frame = frames[0];
        EXPECT_EQ(frame.GetSize(), glm::ivec3(size, 1));
        EXPECT_EQ(frame.GetDataType(), Raster::RGB8);
        EXPECT_EQ(frame.GetScanLineSizeAligned(), static_cast<uint64_t>((size.x * 3 + 3) / 4 * 4));
        EXPECT_TRUE(SameBytes(frame, m_capture->GetLastRaster()));
        // The volume is in the picture: not one colour.
        const uint8_t* p = frame.GetData();
        EXPECT_NE(std::count(p, p + frame.GetDataSize(), p[0]), static_cast<long>(frame.GetDataSize()));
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
