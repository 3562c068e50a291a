// The application's input handlers as a host (or the window) calls them, on
// a running engine with a real window under Xvfb: shortcuts, what is handed
// on to receivers, the cursor's normalised place, the camera setters, the
// free-flight controller's place among the receivers, and the Alt+P grab.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/gtc/quaternion.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "enginetestsupport.h"
#include "platform/window/hotkeys.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxcamerafreeflightcontroller.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxscene/vrworldtransform.h"

using namespace QX::BasicEvents;
using OrvTest::LogCapture;

namespace
{
const float k_pi = 3.14159265358979f;

// Stands in for the receivers behind the application. It keeps a copy of each event in order of
// arrival, so the length of a list tells whether a handler handed its event on or kept it.
struct Seen : public QX::EventReceiver<OnKeyEvent>, public QX::EventReceiver<OnMouseMoveEvent>
{
    void OnEvent(const OnKeyEvent& e) override { keys.push_back(e); }
    void OnEvent(const OnMouseMoveEvent& e) override { moves.push_back(e); }
    std::vector<OnKeyEvent> keys;
    std::vector<OnMouseMoveEvent> moves;
};

// "demoMode" as config.xml holds it, read by python's XML parser.
std::string DemoModeOnDisk()
{
    // Reads the file and not ConfigManager, so a value changed in memory but never saved shows up.
    // The result keeps the newline of python's print, hence "False\n" in the comparisons; without
    // such an element it is empty and matches neither value.
    const std::string path = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult result = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).getroot().iter('bool'):
    if element.get('name') == 'demoMode':
        print(element.get('value'))
)",
                                                             {path});
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a string does not allow.
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
}

class Handlers : public ::testing::Test
{
protected:
    // A failed ASSERT leaves SetUp early with core still null. gtest skips the test body then but
    // still calls TearDown, which is why that one checks core.
    void SetUp() override
    {
        driver = EngineTest::StartWithWindow();
        ASSERT_TRUE(driver);
        app = driver->GetApp();
        core = app->GetCore();
        core->GetEventManager()->Register<OnKeyEvent>(&seen, QX::k_allEventsMask);
        core->GetEventManager()->Register<OnMouseMoveEvent>(&seen, QX::k_allEventsMask);
    }
    void TearDown() override
    {
        // The order matters. The callback goes first, since a test may have installed a lambda
        // that refers to its own locals, which are gone by now. The receiver is then removed while
        // Core still exists, and the engine is deleted last.
        ConfigManager::SetVariableChangedCallback(nullptr);
        if (core)
            core->GetEventManager()->RemoveListenerFromAll(&seen);
        driver.reset();
    }
    // Calls the handler directly, past GLFW, so a case can pass whatever key and action it likes.
    // In these tests action 1 is a press and 2 a release.
    void Key(int key, int action) { app->OnKeyPressed(OnKeyEvent{key, 0, action}); }

    // Owns the engine; app and core below are borrowed from it and dangle once it is reset.
    std::unique_ptr<ExecutionDriver> driver;
    ovApplication* app = nullptr;
    Core* core = nullptr;
    Seen seen;
};
} // namespace

TEST_F(Handlers, ShortcutsActOnReleaseAndOnlySomeAreKept)
{
    struct Case
    {
        // handedOn says whether the receiver gets the event. R is passed on for actions 1 and 4
        // and kept on its release, even with no project open.
        int key;
        int action;
        bool handedOn;
    };
    // No project is open: F6 to F9 are keys like any other; R never is.
    const Case cases[] = {
        {QX::KEY_R, 1, true},         {QX::KEY_R, 4, true},         {QX::KEY_R, 2, false},
        {QX::KEY_F6, 2, true},        {QX::KEY_F7, 2, true},        {QX::KEY_F8, 2, true},
        {QX::KEY_F9, 2, true},        {QX::KEY_BACKSPACE, 2, true}, {QX::KEY_ESCAPE, 2, true},
        {QX::KEY_V, 2, true},         {QX::KEY_SPACE, 2, true},     {QX::KEY_T, 2, true},
        {QX::KEY_F6, 1, true},        {1000, 2, true},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so that the count below is 0 or 1 for this key alone.
        seen.keys.clear();
        Key(c.key, c.action);
        EXPECT_EQ(seen.keys.size(), c.handedOn ? 1u : 0u) << "key " << c.key << " action " << c.action;
    }
    EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode")) << "no key but O touches demo mode";
}

TEST_F(Handlers, OTogglesDemoModeAndSavesIt)
{
    int changes = 0;
    // The lambda counts into a local by reference; TearDown removes it before another test can
    // trigger it.
    ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
    EXPECT_EQ(DemoModeOnDisk(), "False\n");

    // A press only publishes.
    Key(QX::KEY_O, 1);
    EXPECT_EQ(DemoModeOnDisk(), "False\n");
    EXPECT_EQ(changes, 0);

    Key(QX::KEY_O, 2);
    // A toggle has to show in three places: the value in memory, the file on disk, and exactly one
    // more call of the callback.
    EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(DemoModeOnDisk(), "True\n");
    EXPECT_EQ(changes, 1);

    Key(QX::KEY_O, 2);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(DemoModeOnDisk(), "False\n");
    EXPECT_EQ(changes, 2);
    // One press and two releases. Unlike R, O is handed on even when it acts.
    EXPECT_EQ(seen.keys.size(), 3u) << "O reaches the receivers every time";
}

TEST_F(Handlers, TheCursorIsNormalisedByTheWindowHeight)
{
    QX::ScreenBufferSizes sizes;
    // The frame buffer is twice the window's size, so using the wrong one shows: the cursor at x =
    // 320 would give (2 * 320 - 640) / 480 = 0 instead of 320 / 240.
    sizes.m_framebufferWidth = 640;
    sizes.m_framebufferHeight = 480;
    sizes.m_windowWidth = 320;
    sizes.m_windowHeight = 240;
    app->SetScreenViewportSize(sizes);

    struct Case
    {
        float x, y;
        glm::vec2 expected;
    };
    // With the cursor in window units, x is (2 * cx - width) / height and y is 1 - 2 * cy /
    // height. For (160, 60) that is (320 - 320) / 240 = 0 and 1 - 120 / 240 = 0.5. Dividing both
    // by the height keeps a unit equally long on both axes, so x runs to about 1.33 here.
    const Case cases[] = {
        {160.0f, 120.0f, {0.0f, 0.0f}},
        {0.0f, 0.0f, {-320.0f / 240.0f, 1.0f}},
        {320.0f, 240.0f, {320.0f / 240.0f, -1.0f}},
        {160.0f, 60.0f, {0.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        app->OnMouseMove(OnMouseMoveEvent{c.x, c.y, 320, 240});
        EXPECT_NEAR(app->GetNormalizedMousePosition().x, c.expected.x, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(app->GetNormalizedMousePosition().y, c.expected.y, 1e-6f) << c.x << "," << c.y;
    }

    // Minimised: no height. The move is still published, the place is kept.
    sizes.m_windowWidth = 0;
    sizes.m_windowHeight = 0;
    app->SetScreenViewportSize(sizes);
    app->OnMouseMove(OnMouseMoveEvent{10.0f, 10.0f, 0, 0});
    // This is the place left by the last case above; dividing by the zero height would have made
    // it infinite or NaN.
    EXPECT_EQ(app->GetNormalizedMousePosition(), glm::vec2(0.0f, 0.5f));
    // Four moves from the table and the one while minimised.
    EXPECT_EQ(seen.moves.size(), 5u);
}

TEST_F(Handlers, KeyBindingsComeBeforeTheCameraController)
{
    QX::CameraFreeFlightController* controller = app->GetCameraController();
    ASSERT_EQ(controller, core->GetCameraController());
    std::vector<bool> activeWhenBound;
    // The binding records whether the controller has already seen the press. It must find it still
    // inactive, while after the call the same press has made it active: bindings run first, then
    // the receivers.
    core->GetInputManager()->AddBinding(QX::KEY_W, 1, new MethodInputBinding<ovApplication>(1, app, [&] {
                                            activeWhenBound.push_back(controller->IsActive());
                                        }));
    Key(QX::KEY_W, 1);
    EXPECT_EQ(activeWhenBound, std::vector<bool>{false});
    EXPECT_TRUE(controller->IsActive());

    // One frame: the monitor camera flies forward (+y, the start direction)
    // at one unit per second, and sits at the user's eye.
    QX::Camera* camera = core->GetCamera();
    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    EXPECT_EQ(camera->GetUp(), glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(camera->GetFar(), 100.0f);
    const glm::vec3 before = world->GetPosition();
    // Half a second at one unit per second gives 0.5 along y. What moves is the user's place in
    // the world, and the camera is then put at the head's position there, hence the exact
    // comparison.
    app->Update(0.5f);
    ExpectNear(world->GetPosition(), before + glm::vec3(0.0f, 0.5f, 0.0f));
    EXPECT_EQ(camera->GetPosition(), world->GetHeadInWorld());

    // The release stops the flight: another half second leaves the position where the first frame
    // put it.
    Key(QX::KEY_W, 2);
    app->Update(0.5f);
    ExpectNear(world->GetPosition(), before + glm::vec3(0.0f, 0.5f, 0.0f));
    // The lambda refers to locals of this test, while the application lives on until TearDown, so
    // the binding has to go before they do.
    core->GetInputManager()->RemoveBindings(app);
}

TEST_F(Handlers, CameraTransformationsFromAHost)
{
    QX::Camera* camera = core->GetCamera();
    QX::VRWorldTransform* world = core->GetVRWorldTransform();

    // The second vector is a direction, not a target, and need not have unit length. Its heading
    // is the angle in the x-y plane, here atan2(2, 2) = pi / 4, and the camera gets it normalised.
    app->SetCameraTransformation(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(2.0f, 2.0f, 0.0f));
    EXPECT_NEAR(world->GetAngle(), k_pi / 4.0f, 1e-6f);
    EXPECT_EQ(world->GetPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
    ExpectNear(camera->GetDirection(), glm::vec3(std::sqrt(0.5f), std::sqrt(0.5f), 0.0f));

    // Straight down: the heading stays; nothing becomes NaN.
    app->SetCameraTransformation(glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.0f, 0.0f, -2.0f));
    EXPECT_NEAR(world->GetAngle(), k_pi / 4.0f, 1e-6f);
    EXPECT_EQ(camera->GetDirection(), glm::vec3(0.0f, 0.0f, -1.0f));
    // Looking straight down is the risky case for the view matrix: the direction is parallel to an
    // up vector along z, their cross product is zero, and normalising that yields NaN.
    camera->UpdateViewMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            ASSERT_TRUE(std::isfinite(camera->GetViewMatrix()[c][r]));

    // No direction at all: the view stays, the user still moves.
    app->SetCameraTransformation(glm::vec3(7.0f, 0.0f, 0.0f), glm::vec3(0.0f));
    EXPECT_EQ(camera->GetDirection(), glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(world->GetPosition(), glm::vec3(7.0f, 0.0f, 0.0f));

    // An orientation: a quarter turn about x takes (0, 0, -1) to (0, 1, 0).
    app->SetCameraTransformation(glm::vec3(0.0f), glm::angleAxis(k_pi / 2.0f, glm::vec3(1.0f, 0.0f, 0.0f)));
    ExpectNear(camera->GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));
    // The heading follows from the turned direction: (0, 1, 0) lies at atan2(1, 0) = pi / 2.
    EXPECT_NEAR(world->GetAngle(), k_pi / 2.0f, 1e-6f);

    // Turns the view to -x first. The heading was already pi / 2, so without this step the check
    // after the reset would pass even if the reset left the heading alone.
    app->SetCameraTransformation(glm::vec3(0.0f), glm::vec3(-1.0f, 0.0f, 0.0f));
    app->ResetCameraTransformation();
    EXPECT_EQ(world->GetPosition(), Constants::start_monitor_mode_position);
    // Pins the constant itself, which the comparison before it would follow wherever it went.
    EXPECT_EQ(world->GetPosition(), glm::vec3(0.0f, -1.5f, 1.5f));
    EXPECT_NEAR(world->GetAngle(), k_pi / 2.0f, 1e-6f);
    EXPECT_EQ(camera->GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));
}

TEST_F(Handlers, HeadsetFieldOfView)
{
    QX::ScreenBufferSizes vr;
    vr.m_framebufferWidth = 1200;
    vr.m_framebufferHeight = 1000;
    app->SetVRViewportSize(vr);
    QX::Camera* camera = core->GetCamera();

    // The four values are tangents of the half angles. Vertically that is atan(1) + atan(1) = pi /
    // 2 over 1000 rows, about 636.6 pixels per radian.
    app->SetFOV(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_NEAR(camera->GetPixelsPerRadian(), 1000.0f / (k_pi / 2.0f), 1e-3f);
    camera->UpdateProjection();
    EXPECT_NEAR(camera->GetProjectionMatrix()[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(camera->GetProjectionMatrix()[2][0], 0.0f, 1e-6f);

    // Uneven angles tell the arguments apart. The last two are the vertical ones: atan(0.8) +
    // atan(1.2) is about 1.551, so about 644.8 pixels per radian.
    app->SetFOV(0.5f, 1.5f, 0.8f, 1.2f);
    EXPECT_NEAR(camera->GetPixelsPerRadian(), 1000.0f / (std::atan(0.8f) + std::atan(1.2f)), 1e-3f);
    camera->UpdateProjection();
    // The off-centre terms are difference over sum of the tangents: (1.5 - 0.5) / 2 = 0.5 across
    // and (0.8 - 1.2) / 2 = -0.2 upwards. Swapping a pair of arguments would flip the sign.
    EXPECT_NEAR(camera->GetProjectionMatrix()[2][0], 0.5f, 1e-6f);
    EXPECT_NEAR(camera->GetProjectionMatrix()[2][1], -0.2f, 1e-6f);
}

TEST(HandlersWithoutAWindow, DoNothingAndDoNotFail)
{
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    ovApplication app;
    // Before Init, and after an Init without a window (no event bus).
    app.OnKeyPressed(OnKeyEvent{QX::KEY_O, 0, 2});
    app.SetupFileSystem();
    ASSERT_EQ(app.Init(), 0);
    ASSERT_EQ(app.GetCore()->GetEventManager(), nullptr);
    // From here on the core exists but its event manager is null, so the handlers have nowhere to
    // publish to and must cope with that.
    app.OnKeyPressed(OnKeyEvent{QX::KEY_O, 0, 2});
    app.OnMouseMove(OnMouseMoveEvent{1.0f, 1.0f, 10, 10});
    app.OnMousePressed(OnMouseButtonEvent{0, 1});
    app.OnScrollEvent(OnScrollEvent{});
    app.OnCharEvent(OnCharEvent{65});
    app.OnJoystickMove(OnJoystickMoveEvent{});
    app.SetCameraTransformation(glm::vec3(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    app.ResetCameraTransformation();
    app.SetFOV(1.0f, 1.0f, 1.0f, 1.0f);
    app.OnShow();
    app.Update(0.1f);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("demoMode"));
    EXPECT_EQ(app.GetCameraController(), nullptr);
}

// Alt+P is grabbed when the window first comes to the foreground; held by
// another program, the engine says so and goes on.
TEST(HotKey, AltPHeldElsewhereIsReported)
{
    // A server of its own: on the shared one every other test's engine
    // grabs Alt+P as its window comes forward.
    const OrvTest::OwnXServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    // Set before the first grab and before the engine starts, so that both connect to this server.
    // Being declared after the server, it restores the variable before the server goes.
    const OrvTest::ScopedEnv display("DISPLAY", server.display.c_str());
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    Platform::HotKeys other;
    bool held = false;
    // Tries for up to 300 x 100 ms = 30 s. The key has to be held before the engine starts, or the
    // engine's own grab would succeed and there would be nothing to report.
    for (int i = 0; i < 300 && !held; ++i)
    {
        held = other.Register(1, Platform::HOTKEY_ALT, 'P');
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(held);

    LogCapture log;
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    glfwSetWindowSize(glfwGetCurrentContext(), 320, 240);
    driver.Update();
    // Neither Initialize nor a frame in the background may try the grab.
    EXPECT_EQ(log.Text().find("Alt+P"), std::string::npos) << "not before the window is shown";
    driver.BringForeground();
    // The second frame gives a repeated attempt the chance to show up in the log.
    driver.Update();
    driver.Update();
    const std::string text = log.Text();
    const std::string line = "W: Could not register the hot key Alt+P (another program may hold it)\n";
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    // The search resumes one character after the first hit, so a second report would be found.
    // With no first hit, npos + 1 wraps to 0 and the whole text is searched again, which is
    // harmless.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "tried once";
    // The failed grab does not keep the window from coming forward.
    EXPECT_TRUE(driver.IsRunningForeground());
}
