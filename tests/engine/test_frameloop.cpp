// The application's frame on a running engine with its window (Xvfb): the
// per-frame update (main-thread callbacks, held keys), the plain window's eye
// matrix, drawing that stops for an iconified window, the batched geometry
// that lives for one frame, the anti-aliasing pass, the drawing order of two
// projects, and opening by path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/primativemeshrenderer.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxvr/vrdevice.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::vector<uint8_t> ReadWindow()
{
    return EngineTest::ReadWindow(kWidth, kHeight);
}

class FrameLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
    }
    void TearDown() override { m_driver.reset(); }

    // A white sphere in front of the monitor camera, for one frame.
    void AddSphere()
    {
        QX::Camera* camera = m_core->GetCamera();
        GeometryRenderer* geometry = m_core->GetGeometryRenderer();
        geometry->AddOpaqueVertex(camera->GetPosition() + 2.0f * camera->GetDirection(), 0.5f,
                                  glm::ivec3(255, 255, 255));
        geometry->EndSpheres();
    }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
};
} // namespace

TEST_F(FrameLoop, UpdateRunsMainThreadCallbacksAndMovesTheCameraByHeldKeys)
{
    bool ran = false;
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([&ran] { ran = true; }));
    m_app->Update(0.016f);
    EXPECT_TRUE(ran);

    QX::Camera* camera = m_core->GetCamera();
    m_app->Update(0.016f);
    const glm::vec3 before = camera->GetPosition();
    QX::BasicEvents::OnKeyEvent w;
    w.m_key = QX::KEY_W;
    w.m_action = QX::KEY_ACTION_PRESS;
    m_app->OnKeyPressed(w);
    m_app->Update(0.5f);
    const glm::vec3 moved = camera->GetPosition();
    w.m_action = QX::KEY_ACTION_RELEASE;
    m_app->OnKeyPressed(w);
    m_app->Update(0.5f);
    EXPECT_GT(glm::distance(before, moved), 0.1f);
    // Forward is where the camera looks.
    EXPECT_GT(glm::dot(moved - before, camera->GetDirection()), 0.0f);
    // Released: no further motion.
    const glm::vec3 rest = camera->GetPosition();
    m_app->Update(0.5f);
    EXPECT_LT(glm::distance(rest, camera->GetPosition()), 1e-5f);
}

// The plain window's eye follows the camera's pitch only.
TEST(FrameLoopEye, TheOneEyeMatrixIgnoresHeading)
{
    const glm::mat4 east = ovApplication::MonitorEyeMatrix(glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::mat4 north = ovApplication::MonitorEyeMatrix(glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 down = ovApplication::MonitorEyeMatrix(glm::normalize(glm::vec3(0.0f, 1.0f, -1.0f)));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(east[c][r], north[c][r], 1e-6f) << c << "," << r;
    EXPECT_GT(std::fabs(down[1][2] - north[1][2]), 0.1f);
    // A level camera: a rotation (orthonormal columns).
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(glm::length(glm::vec3(north[c])), 1.0f, 1e-6f);
}

TEST(FrameLoopEye, TheFartherOfTwoProjectsDrawsFirst)
{
    struct Case
    {
        glm::vec3 current, attached;
        bool attachedFirst;
    };
    const glm::vec3 viewer(0.0f, -1.5f, 1.5f);
    const Case cases[] = {
        {glm::vec3(0.0f, 1.0f, 1.5f), glm::vec3(0.0f, 3.0f, 1.5f), true},
        {glm::vec3(0.0f, 3.0f, 1.5f), glm::vec3(0.0f, 1.0f, 1.5f), false},
        // A tie: the current project first.
        {glm::vec3(1.0f, 0.0f, 1.5f), glm::vec3(-1.0f, 0.0f, 1.5f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovApplication::DrawsAttachedFirst(c.current, c.attached, viewer), c.attachedFirst);
}

// Iconified: the frame stops before the eyes, so the frame's geometry stays;
// drawn: it is cleared after the last eye.
TEST_F(FrameLoop, AnIconifiedWindowStopsEarlyAndGeometryLivesOneFrame)
{
    EXPECT_EQ(m_core->GetVRSelector()->GetCurrentState(), VRSelector::VR_STATE_OFF);
    ASSERT_NE(m_core->GetVRSelector()->GetVR(), nullptr);
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    m_app->OnIconifyEvent(true);
    AddSphere();
    m_app->DrawAll();
    EXPECT_FALSE(geometry->GetVertices().empty());
    m_app->OnIconifyEvent(false);
    m_app->DrawAll();
    EXPECT_TRUE(geometry->GetVertices().empty());
    const std::vector<uint8_t> pixels = ReadWindow();
    // The sphere was drawn in the middle of the window.
    const size_t centre = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
    EXPECT_GT(pixels[centre], 60) << "centre red " << int(pixels[centre]);
}

// The instanced spheres are drawn in each eye over what lies before them
// (depth test off), then dropped with the frame. The model is a 1 cm sphere.
TEST_F(FrameLoop, InstancedSpheresAreDrawnOverTheSceneAndLiveOneFrame)
{
    QX::Camera* camera = m_core->GetCamera();
    PrimativeMeshRenderer* spheres = m_core->GetInstancedMeshRenderer();
    ASSERT_NE(spheres, nullptr);
    AddSphere();
    const glm::vec3 behind = camera->GetPosition() + 3.0f * camera->GetDirection();
    spheres->AddInstance(glm::scale(glm::translate(glm::mat4(1.0f), behind), glm::vec3(20.0f)),
                         glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    m_app->DrawAll();
    EXPECT_EQ(spheres->GetInstanceCount(), 0);
    const std::vector<uint8_t> drawn = ReadWindow();
    const size_t centre = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
    EXPECT_GT(drawn[centre + 1], 100) << "green " << int(drawn[centre + 1]);
    EXPECT_LT(drawn[centre], 40) << "the white sphere in front is covered, red " << int(drawn[centre]);

    AddSphere();
    m_app->DrawAll();
    const std::vector<uint8_t> next = ReadWindow();
    EXPECT_GT(next[centre], 60) << "the instance was dropped with its frame";
}

TEST_F(FrameLoop, FXAASoftensTheSphereEdgeOnly)
{
    // No sky: the white sphere against black.
    const int sky = ConfigManager::GetIntVariable("skyboxID");
    ConfigManager::SetIntVariable("skyboxID", -1);
    ConfigManager::SetBoolVariable("FXAA", false);
    AddSphere();
    m_app->DrawAll();
    const std::vector<uint8_t> plain = ReadWindow();
    ConfigManager::SetBoolVariable("FXAA", true);
    AddSphere();
    m_app->DrawAll();
    const std::vector<uint8_t> smoothed = ReadWindow();
    ConfigManager::SetBoolVariable("FXAA", false);
    ConfigManager::SetIntVariable("skyboxID", sky);

    int edge = 0;
    int flat = 0;
    const auto red = [&plain](int x, int y) { return int(plain[(static_cast<size_t>(y) * kWidth + x) * 4]); };
    for (int y = 2; y + 2 < kHeight; ++y)
        for (int x = 2; x + 2 < kWidth; ++x)
        {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
            int lo = 255;
            int hi = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                {
                    lo = std::min(lo, red(x + dx, y + dy));
                    hi = std::max(hi, red(x + dx, y + dy));
                }
            const bool differs = std::abs(int(plain[i]) - int(smoothed[i])) > 2;
            // Near a strong edge of the plain frame, or in a uniform patch.
            if (differs && hi - lo > 60)
                ++edge;
            else if (differs && hi == lo)
                ++flat;
        }
    EXPECT_GT(edge, 10);
    EXPECT_EQ(flat, 0);
}

TEST_F(FrameLoop, OpenProjectByPathRefusesWhatIsNotAProject)
{
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    const size_t before = library->GetLibraryEntries().size();
    const std::string folder = OrvTest::MakeScratchDir("notproject");
    const std::string text = folder + "/notes.orv";
    OrvTest::WriteFile(text, "not a project");
    const std::string good = ProjectTest::WriteSmallProjectFile("byPath", 1);
    EXPECT_FALSE(m_app->OpenProjectByPath(text));
    EXPECT_FALSE(m_app->OpenProjectByPath(folder + "/missing.orv"));
    // A second path that is no project fails the whole call.
    EXPECT_FALSE(m_app->OpenProjectByPath(good, text));
    EXPECT_EQ(library->GetLibraryEntries().size(), before);
    EXPECT_FALSE(library->HasEntry("byPath"));

    EXPECT_TRUE(m_app->OpenProjectByPath(good));
    ASSERT_TRUE(library->HasEntry("byPath"));
    EXPECT_EQ(library->GetEntry("byPath").path, good);
}

// The project list closes what is open and leaves an empty scene.
TEST_F(FrameLoop, OpenProjectListClosesTheProjects)
{
    const std::string path = ProjectTest::WriteSmallProjectFile("listed", 1);
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, path);
    ASSERT_TRUE(project->IsOpen());
    m_app->OpenProjectList();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
    // Also without a project, and the next frame draws an empty scene.
    m_app->OpenProjectList();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    m_app->Update(0.016f);
    m_app->DrawAll();
}

// A thumbnail looks at the volume across its thinnest extent.
TEST(FrameLoopPoses, ThumbnailsLookAcrossTheThinnestExtent)
{
    struct Case
    {
        glm::vec3 size, position;
    };
    const Case cases[] = {
        {{10, 20, 30}, {-1, 0, 1.4f}},
        {{30, 10, 20}, {0, -1, 1.4f}},
        {{30, 20, 10}, {0, -0.001f, 2.4f}},
        // Ties go to x, then y.
        {{10, 10, 10}, {-1, 0, 1.4f}},
        {{20, 10, 10}, {0, -1, 1.4f}},
        {{1, 256, 256}, {-1, 0, 1.4f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovApplication::ThumbnailCameraPosition(c.size), c.position)
            << c.size.x << " " << c.size.y << " " << c.size.z;
}

// Smoothing 1 follows the recorder at once; more smoothing moves a part of
// the way each frame.
TEST(FrameLoopPoses, TheCaptureCameraSmoothing)
{
    EXPECT_FLOAT_EQ(ovApplication::CaptureSmoothingFactor(30, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(ovApplication::CaptureSmoothingFactor(60, 1.0f), 1.0f);
    // ((2 - 1)(1 - 30) / 4 + 30) / 30
    EXPECT_NEAR(ovApplication::CaptureSmoothingFactor(30, 2.0f), 0.7583333f, 1e-6f);
    EXPECT_NEAR(ovApplication::CaptureSmoothingFactor(30, 4.0f), 0.275f, 1e-6f);
    // No rate: no smoothing rather than a division by zero.
    EXPECT_FLOAT_EQ(ovApplication::CaptureSmoothingFactor(0, 2.0f), 1.0f);
}

// The selector's devices: off and selection keep the plain window, anaglyph
// makes the stereo device, unknown states change nothing, headsets that are
// not there fall back to selection with the runtime's message.
TEST_F(FrameLoop, TheVRSelectorSwitchesDevices)
{
    VRSelector* selector = m_core->GetVRSelector();
    struct Case
    {
        int state;
        bool reached;
        int after;
        const char* message;
        bool stereo;
    };
    const Case cases[] = {
        {1, true, 1, "Select VR device:", false},
        {4, true, 4, "", true},
        // From anaglyph, selection keeps the stereo device.
        {1, true, 1, "Select VR device:", true},
        {7, false, 1, "Select VR device:", true},
        {3, false, 1, "No HMD detected", false},
        {2, false, 1, "No oculus detected", false},
        {0, true, 0, "", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(selector->TrySetState(c.state), c.reached) << c.state;
        EXPECT_EQ(selector->GetCurrentState(), c.after) << c.state;
        EXPECT_EQ(selector->GetMessage(), c.message) << c.state;
        ASSERT_NE(selector->GetVR(), nullptr);
        EXPECT_EQ(selector->GetVR()->GetViewCount(), c.stereo ? 2 : 1) << c.state;
        EXPECT_FALSE(selector->ShouldUseVirtualDisplay());
        EXPECT_FALSE(selector->ShouldUseHeadTrackedPointer());
        // Every state draws a frame.
        m_app->DrawAll();
    }
}

// The room text the update writes: colours, the local server's client lines,
// the user list and the welcome or demo lines.
TEST(FrameLoopRoomText, LinesAsTheRoomShowsThem)
{
    // Alpha 255, red 16, green 32, blue 48.
    EXPECT_EQ(ovApplication::UserColorText(0xFF102030u), "102030ff");
    EXPECT_EQ(ovApplication::UserColorText(0x00000001u), "00000100");
    EXPECT_EQ(ovApplication::ServerClientLine(0xC0A80102u, 27017, 3, "ann"), "192.168.1.2:27017 \t loss: 3% \t ann");
    EXPECT_EQ(ovApplication::ServerClientLine(0xFFFFFFFFu, 0, 100, ""), "255.255.255.255:0 \t loss: 100% \t ");
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    EXPECT_EQ(ovApplication::UserListLine(0xFF102030u, thirty), "<b><c#102030ff>abcdefghijklmnopqrstuvwx </c></b>");

    const std::string demo0 = "<b><c#FF3333FF>Demo Mode</c></b>";
    const std::string demo1 = "<c#FF4444FF>No annotations will save.</c>";
    const std::string demo2 = "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>";
    const std::string help0 =
        "Press the menu button to open the Project Menu.<n>In 2D mode, the keyboard menu button is the <b>CTRL</b> "
        "button.";
    const std::string help1 = "Launch VR mode at the bottom-right corner of this screen,<n>or move around with the "
                              "<b>WASD</b> or <b>Arrow</b> keys and mouse. ";
    const std::string welcome = "<b>Welcome to Orvane!</b>";
    struct Case
    {
        bool project, connected, demo;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {false, false, false, {welcome, "<n>", help0, help1}},
        {false, false, true, {welcome, "<n>", demo0, demo1, demo2, "<n>", help0, help1}},
        {false, true, true, {}},
        {true, false, false, {}},
        {true, true, true, {demo0, demo1, demo2, "<n>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovApplication::RoomStatusLines(c.project, c.connected, c.demo), c.lines)
            << c.project << c.connected << c.demo;
}
