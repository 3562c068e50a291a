// The VR selector in a running engine with its window (Xvfb): the state
// table with failing and scripted headsets, the buttons' colours and active
// flags per state, the mouse forwarded to its GUI, the VR-off countdown, the
// caption's style by screen area and the cloud-streaming bind and monitor
// restart timers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "../common/scriptserver.h"
#include "../common/testsupport.h"
#include "../projects/projecttestsupport.h"
#include "../engine/enginetestsupport.h"
#include "capture/capturemanager.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "engine/core.h"
#include "multiplayer/multiplayerclient.h"
#include "online/http/httptestsupport.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxvr/anaglyphvr.h"
#include "qxframework/qxvr/nullvr.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "taskmanager/taskmanager.h"
#include "vrselector/vrselector.h"

// Last: Xlib's macros (None, Status) clash with the engine's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern "C" {
Window glfwGetX11Window(GLFWwindow* window);
}

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
const QX::ScreenBufferSizes kSizes{kWidth, kHeight, kWidth, kHeight};

class Selector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_selector = m_core->GetVRSelector();
        ASSERT_NE(m_selector->GetRoot(), nullptr) << "VRSelector.xml";
        m_selector->Update(kSizes, glm::vec2(1.0f), 0.0f);
    }
    void TearDown() override
    {
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        VRDeviceFactory::SetMaker(VR_FAMILY_OCULUS, nullptr);
        VRSelector::SetProcessKiller(nullptr);
        if (m_selector)
            m_selector->TrySetState(0);
        m_driver.reset();
    }

    // Both headset families become scripted headsets; counts the starts.
    void InstallScriptedHeadsets()
    {
        for (VRDeviceFamily family : {VR_FAMILY_OCULUS, VR_FAMILY_OPENVR})
            VRDeviceFactory::SetMaker(family, [this](Core*) {
                ++m_made;
                return std::make_shared<ScriptedVR>();
            });
    }

    void Act(const char* action, bool checked = false)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_isChecked = checked;
        m_core->GetEventManager()->Dispatch(event, 1);
    }

    // OpenVR headsets that never start, counted; the monitor's kills
    // recorded instead of signalled.
    static void InstallFailingOpenVR(int* starts, std::vector<std::string>* killed)
    {
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [starts](Core*) {
            ++*starts;
            return std::shared_ptr<VRDevice>();
        });
        VRSelector::SetProcessKiller([killed](const std::string& name) { killed->push_back(name); });
    }

    GUIElement* Element(const char* name) const { return m_selector->GetRoot()->FindElement(name); }
    glm::vec4 Colour(const char* name) const { return Element(name)->GetRenderProxy().GetColor(); }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    VRSelector* m_selector = nullptr;
    int m_made = 0;
};

// Render proxies keep colours linear: red, green and blue raised to 2.2.
void ExpectColour(const glm::vec4& actual, const glm::vec4& srgb, const std::string& what)
{
    for (int i = 0; i < 4; ++i)
    {
        const float expected = i < 3 ? std::pow(srgb[i], 2.2f) : srgb[i];
        EXPECT_NEAR(actual[i], expected, 1e-3f) << what << " [" << i << "]";
    }
}
} // namespace

TEST_F(Selector, StatesWithFailingAndScriptedHeadsets)
{
    // No runtime here: the built-in headsets fail, with the runtime's text
    // in the second form.
    std::string error = "stale";
    EXPECT_FALSE(m_selector->TrySetState(3, error));
    EXPECT_EQ(m_selector->GetCurrentState(), 1);
    EXPECT_EQ(m_selector->GetMessage(), "No HMD detected");
    EXPECT_TRUE(m_selector->IsMessageRed());
    EXPECT_NE(error, "stale");
    EXPECT_NE(dynamic_cast<NullVR*>(m_selector->GetVR().get()), nullptr);
    EXPECT_FALSE(m_selector->TrySetState(2));
    EXPECT_EQ(m_selector->GetMessage(), "No oculus detected");

    InstallScriptedHeadsets();
    ConfigManager::SetStringVariable("foveatedRendering", "On");
    struct Case
    {
        int state;
        bool reached;
        int after;
        const char* message;
        bool headset;
    };
    const Case cases[] = {
        {0, true, 0, "", false},
        {1, true, 1, "Select VR device:", false},
        {3, true, 3, "", true},
        {7, false, 3, "", true},
        {1, true, 1, "Select VR device:", false},
        {2, true, 2, "", true},
        {4, true, 4, "", false},
        // Entering selection from anaglyph keeps the stereo device.
        {1, true, 1, "Select VR device:", false},
        {0, true, 0, "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(m_selector->TrySetState(c.state), c.reached);
        EXPECT_EQ(m_selector->GetCurrentState(), c.after);
        EXPECT_EQ(m_selector->GetMessage(), c.message);
        EXPECT_FALSE(m_selector->IsMessageRed());
        EXPECT_EQ(m_selector->ShouldUseVirtualDisplay(), c.headset);
        EXPECT_EQ(m_selector->ShouldUseHeadTrackedPointer(), c.after == 2);
        EXPECT_EQ(dynamic_cast<ScriptedVR*>(m_selector->GetVR().get()) != nullptr, c.headset);
        // Headsets pace themselves: no wait for the window's display.
    }
    EXPECT_EQ(m_made, 2);
    m_selector->TrySetState(4);
    m_selector->TrySetState(1);
    EXPECT_NE(dynamic_cast<AnaglyphVR*>(m_selector->GetVR().get()), nullptr);
    ConfigManager::SetStringVariable("foveatedRendering", "Off");
}

TEST_F(Selector, ButtonsFollowTheState)
{
    InstallScriptedHeadsets();
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentBrightSolid");
    const glm::vec4 dim(0.3f, 0.3f, 0.3f, 0.1f);
    const glm::vec4 faint(1.0f, 1.0f, 1.0f, 0.39f);
    struct Case
    {
        int state;
        bool active;
        glm::vec4 vr, oculus, openVR, anaglyph;
    };
    const Case cases[] = {
        {0, false, faint, dim, dim, dim},
        {1, true, accent, faint, faint, faint},
        {2, false, accent, accent, dim, dim},
        {1, true, accent, faint, faint, faint},
        {3, false, accent, dim, accent, dim},
        {1, true, accent, faint, faint, faint},
        {4, false, accent, dim, dim, accent},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        m_selector->TrySetState(c.state);
        ASSERT_EQ(m_selector->GetCurrentState(), c.state);
        ExpectColour(Colour("vr_enable"), c.vr, "vr_enable");
        ExpectColour(Colour("vr_oculus"), c.oculus, "vr_oculus");
        ExpectColour(Colour("vr_vive"), c.openVR, "vr_vive");
        ExpectColour(Colour("vr_anaglyph"), c.anaglyph, "vr_anaglyph");
        const bool headset = c.state == 2 || c.state == 3;
        ExpectColour(Colour("split_eye"), headset ? glm::vec4(1.0f) : dim, "split_eye");
        auto* prompt = dynamic_cast<GUILabel*>(Element("Promt"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->m_text, m_selector->GetMessage());
    }
    // Device buttons take the mouse only while a device is to be chosen.
    m_selector->TrySetState(0);
    QX::BasicEvents::GUIAction anaglyph;
    anaglyph.m_action = "vr_anaglyph";
    m_core->GetEventManager()->Dispatch(anaglyph, 1);
    EXPECT_EQ(m_selector->GetCurrentState(), 0);
    m_selector->TrySetState(1);
    m_core->GetEventManager()->Dispatch(anaglyph, 1);
    EXPECT_EQ(m_selector->GetCurrentState(), 4);
}

TEST_F(Selector, TheMousePressesTheVRButton)
{
    GUIElement* button = Element("vr_enable");
    // The button's centre in window pixels (origin top left).
    const float x = (button->m_center.x * kHeight + kWidth) / 2.0f;
    const float y = (1.0f - button->m_center.y) * kHeight / 2.0f;
    QX::EventManager* events = m_core->GetEventManager();
    auto click = [&] {
        QX::BasicEvents::OnMouseMoveEvent move;
        move.m_x = x;
        move.m_y = y;
        move.m_width = kWidth;
        move.m_height = kHeight;
        events->Dispatch(move, QX::k_allEventsMask);
        QX::BasicEvents::OnMouseButtonEvent press;
        press.m_button = 0;
        press.m_action = 1;
        events->Dispatch(press, QX::k_allEventsMask);
        press.m_action = 2;
        events->Dispatch(press, QX::k_allEventsMask);
    };
    click();
    EXPECT_EQ(m_selector->GetCurrentState(), 1);
    EXPECT_EQ(m_selector->GetMessage(), "Select VR device:");
    click();
    EXPECT_EQ(m_selector->GetCurrentState(), 0);
    // The right button does nothing.
    QX::BasicEvents::OnMouseButtonEvent right;
    right.m_button = 1;
    right.m_action = 1;
    events->Dispatch(right, QX::k_allEventsMask);
    right.m_action = 2;
    events->Dispatch(right, QX::k_allEventsMask);
    EXPECT_EQ(m_selector->GetCurrentState(), 0);
}

TEST_F(Selector, TheVROffCountdownRunsByFrameTime)
{
    InstallScriptedHeadsets();
    ASSERT_TRUE(m_selector->TrySetState(3));
    m_selector->SetVrOffTimer(5.0f);
    m_selector->Update(kSizes, glm::vec2(1.0f), 2.0f);
    m_selector->Update(kSizes, glm::vec2(1.0f), 2.5f);
    EXPECT_EQ(m_selector->GetCurrentState(), 3);
    m_selector->Update(kSizes, glm::vec2(1.0f), 0.5f);
    EXPECT_EQ(m_selector->GetCurrentState(), 0);
}

TEST_F(Selector, CaptionStyleByArea)
{
    const glm::ivec2 dpi(92, 92);
    EXPECT_STREQ(VRSelector::CaptionStyle(1920, 1080, dpi), "Heading2");
    EXPECT_STREQ(VRSelector::CaptionStyle(1280, 720, dpi), "Medium");
    EXPECT_STREQ(VRSelector::CaptionStyle(640, 360, dpi), "Small");
    EXPECT_STREQ(VRSelector::CaptionStyle(700, 500, glm::ivec2(72, 72)), "Medium");
    EXPECT_STREQ(VRSelector::CaptionStyle(1100, 1000, glm::ivec2(72, 72)), "Large");
    EXPECT_STREQ(VRSelector::CaptionStyle(450, 400, glm::ivec2(72, 72)), "Regular");
}

TEST_F(Selector, CloudStreamingBindsEveryTwentySecondsAndKillsTheMonitorOnce)
{
    int starts = 0;
    std::vector<std::string> killed;
    InstallFailingOpenVR(&starts, &killed);
    m_selector->SetAutoBindSteamVR(true);
    std::vector<int> startsAt;
    std::vector<int> killsAt;
    for (int second = 1; second <= 75; ++second)
    {
        m_selector->Update(kSizes, glm::vec2(1.0f), 1.0f);
        if (static_cast<int>(startsAt.size()) < starts)
            startsAt.push_back(second);
        if (killsAt.size() < killed.size())
            killsAt.push_back(second);
    }
    EXPECT_EQ(startsAt, (std::vector<int>{20, 40, 60}));
    EXPECT_EQ(killsAt, std::vector<int>{35});
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(killed[0], "vrmonitor");
    EXPECT_EQ(m_selector->GetMessage(), "No HMD detected");
    m_selector->SetAutoBindSteamVR(false);
}

// The concierge's rhythm on the frames' clock, against a Flask dashboard
// and concierge: a streaming machine reports its fingerprint at the first
// 35-second tick and its state at the next ones, its presentation every
// 10 s and pulls commands every 5 s once the first tick has passed; a
// classroom machine reports every 10 s and pulls every 5 s.
TEST_F(Selector, TheConciergeRhythmOnTheFrameClock)
{
    const std::string control = OrvTest::MakeScratchDir("dashboard") + "/control.json";
    OrvTest::WriteFile(control, R"({"join": "{\"success\": true}", "commands": "[]"})");
    OrvTest::ScriptServer server(ORV_DASHBOARD_SERVICE, {control});
    ASSERT_TRUE(server.Running());
    ConfigManager::SetStringVariable("dashboardAddress", server.Url(""));
    ConfigManager::SetStringVariable("conciergeAddress", server.Url(""));
    CloudXRConcierge* concierge = m_core->GetCloudXRConcierge();
    ASSERT_TRUE(concierge->JoinClass("class-7"));
    int starts = 0;
    std::vector<std::string> killed;
    InstallFailingOpenVR(&starts, &killed);
    // The second (frame) in which each call came, by address.
    size_t seen = server.Requests().size();
    auto run = [&](int seconds) {
        std::map<std::string, std::vector<int>> at;
        for (int second = 1; second <= seconds; ++second)
        {
            m_selector->Update(kSizes, glm::vec2(1.0f), 1.0f);
            EXPECT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
            const std::vector<Json::Value> requests = server.Requests();
            for (; seen < requests.size(); ++seen)
            {
                at[requests[seen]["path"].asString()].push_back(second);
                if (requests[seen]["path"].asString() == "/cacheNarrationStatus/")
                {
                    Json::Value body;
                    EXPECT_TRUE(Json::Reader().parse(requests[seen]["body"].asString(), body));
                    EXPECT_EQ(body["orvStatus"].asString(), "Ready");
                }
            }
        }
        return at;
    };
    auto every = [](int step, int from, int to) {
        std::vector<int> seconds;
        for (int s = from; s <= to; s += step)
            seconds.push_back(s);
        return seconds;
    };

    // A local headset that reports to the dashboard.
    m_selector->SetAutoBindSteamVRLocal(true);
    m_selector->SetReportToDashboard(true);
    std::map<std::string, std::vector<int>> at = run(30);
    EXPECT_EQ(at["/cacheNarrationStatus/"], every(10, 10, 30));
    EXPECT_EQ(at["/pullCommands/"], every(5, 5, 30));
    m_selector->SetReportToDashboard(false);
    m_selector->SetAutoBindSteamVRLocal(false);
    TaskManager::GetInstance()->Drain();

    m_selector->SetAutoBindSteamVR(true);
    at = run(75);
    EXPECT_EQ(at["/serverApp/acceptMacAddress/" + concierge->GetFingerprint() + "/"], std::vector<int>{35});
    EXPECT_EQ(at["/serverApp/acceptServerStatus/Ready/"], std::vector<int>{70});
    EXPECT_EQ(at["/cacheNarrationStatus/"], every(10, 10, 70));
    EXPECT_EQ(at["/pullCommands/"], every(5, 40, 75));
    EXPECT_EQ(at.size(), 4u);
    m_selector->SetAutoBindSteamVR(false);
    ConfigManager::SetStringVariable("dashboardAddress", "");
    ConfigManager::SetStringVariable("conciergeAddress", "");
}

TEST_F(Selector, CaptureTutorialAndMuteActions)
{
    // On the desktop the image is captured and the note goes after 2 s.
    Act("catalogue");
    EXPECT_EQ(m_selector->GetMessage(), "Saving image...");
    EXPECT_FALSE(m_selector->IsMessageRed());
    m_selector->Update(kSizes, glm::vec2(1.0f), 1.5f);
    EXPECT_EQ(m_selector->GetMessage(), "Saving image...");
    m_selector->Update(kSizes, glm::vec2(1.0f), 0.6f);
    EXPECT_EQ(m_selector->GetMessage(), "");
    Act("vr_tutorial");
    EXPECT_EQ(m_selector->GetMessage(), "No tutorial available");
    EXPECT_TRUE(m_selector->IsMessageRed());

    // Starting a headset without a volume puts the help picture on the room
    // television through a private temporary copy that does not stay.
    InstallScriptedHeadsets();
    const std::string temp = QX::FileSystem::GetLocationRoot(QX::Location::Temp).string();
    const std::string before = OrvTest::RunCommand("ls -A " + OrvTest::ShellQuote(temp)).output;
    ASSERT_TRUE(m_selector->TrySetState(3));
    EXPECT_EQ(OrvTest::RunCommand("ls -A " + OrvTest::ShellQuote(temp)).output, before);
    // The pictures the engine ships: 960 x 540 becomes 960 x 640.
    for (const char* name : {"VoiceCommandTVOculus.png", "VoiceCommandTVSteam.png"})
    {
        const Raster shipped = VRSelector::MakeTelevisionPicture(VRSelector::ReadHelpPicture(name));
        EXPECT_EQ(shipped.GetSize(), glm::ivec3(960, 640, 1)) << name;
    }
    Act("catalogue");
    EXPECT_EQ(m_selector->GetMessage(), "Use VR camera tool");
    EXPECT_TRUE(m_selector->IsMessageRed());
    // Red messages stay until replaced.
    m_selector->Update(kSizes, glm::vec2(1.0f), 5.0f);
    EXPECT_EQ(m_selector->GetMessage(), "Use VR camera tool");
    Act("vr_tutorial");
    EXPECT_EQ(m_selector->GetMessage(), "");

    // The mute box turns red when pressed; each frame it follows the
    // session client's mute flag, which keeps what the box set.
    auto* mute = dynamic_cast<GUICheckBox*>(Element("muteButton2D"));
    ASSERT_NE(mute, nullptr);
    Act("mute_button", true);
    EXPECT_TRUE(mute->IsChecked());
    ExpectColour(Colour("muteButton2D"), glm::vec4(0.8f, 0.2f, 0.2f, 0.5f), "muted");
    m_selector->Update(kSizes, glm::vec2(1.0f), 0.0f);
    EXPECT_TRUE(mute->IsChecked());
    EXPECT_TRUE(m_core->GetMultiplayerClient()->GetIsMuted());
    Act("mute_button", false);
    m_selector->Update(kSizes, glm::vec2(1.0f), 0.0f);
    EXPECT_FALSE(mute->IsChecked());
    EXPECT_FALSE(m_core->GetMultiplayerClient()->GetIsMuted());
    ExpectColour(Colour("muteButton2D"), glm::vec4(1.0f), "not muted");
}

TEST_F(Selector, AChildWindowLeavesItsHostForFullScreenAndDocksBack)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    GLFWwindow* window = glfwGetCurrentContext();
    ASSERT_NE(window, nullptr);
    const Window engine = glfwGetX11Window(window);
    const auto parent = [&] {
        Window root = 0, parentWindow = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, engine, &root, &parentWindow, &children, &count);
        if (children)
            XFree(children);
        return parentWindow;
    };
    const auto geometry = [&] {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, engine, &attributes);
        return glm::ivec4(attributes.x, attributes.y, attributes.width, attributes.height);
    };
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 400, 300, 0, 0, 0);
    XMapWindow(display, host);
    XReparentWindow(display, engine, host, 0, 0);
    XMoveResizeWindow(display, engine, 0, 0, 400, 300);
    XSync(display, False);
    ConfigManager::SetBoolVariable("childWindow", true);

    m_selector->SetFullscreen(true);
    XSync(display, False);
    EXPECT_EQ(parent(), DefaultRootWindow(display));
    EXPECT_EQ(geometry(), glm::ivec4(0, 0, DisplayWidth(display, DefaultScreen(display)),
                                     DisplayHeight(display, DefaultScreen(display))));
    EXPECT_TRUE(m_selector->GetFullscreen());
    m_selector->Update(kSizes, glm::vec2(1.0f), 0.0f);
    EXPECT_TRUE(dynamic_cast<GUICheckBox*>(Element("fullscreen"))->IsChecked());

    Act("fullscreen", false);
    XSync(display, False);
    EXPECT_EQ(parent(), host);
    EXPECT_EQ(geometry(), glm::ivec4(0, 0, 400, 300));
    EXPECT_FALSE(m_selector->GetFullscreen());

    // Out of the host and back into it by the full-screen box.
    Act("fullscreen", true);
    XSync(display, False);
    EXPECT_EQ(parent(), DefaultRootWindow(display));
    Act("fullscreen", false);
    XSync(display, False);
    EXPECT_EQ(parent(), host);

    ConfigManager::SetBoolVariable("childWindow", false);
    XReparentWindow(display, engine, DefaultRootWindow(display), 0, 0);
    XDestroyWindow(display, host);
    XCloseDisplay(display);
}

TEST_F(Selector, ALocalHeadsetIsBoundEveryThreeSecondsAndTheWindowGoesFullScreenOnce)
{
    int starts = 0;
    std::vector<std::string> killed;
    InstallFailingOpenVR(&starts, &killed);
    m_selector->SetAutoBindSteamVRLocal(true);
    std::vector<int> startsAt;
    for (int second = 1; second <= 40; ++second)
    {
        m_selector->Update(kSizes, glm::vec2(1.0f), 1.0f);
        if (static_cast<int>(startsAt.size()) < starts)
            startsAt.push_back(second);
        if (second == 3)
        {
            EXPECT_FALSE(m_selector->GetFullscreen()) << "the window changes on the main thread's next update";
            TaskManager::GetInstance()->Update();
            EXPECT_TRUE(m_selector->GetFullscreen());
            m_selector->SetFullscreen(false);
        }
        TaskManager::GetInstance()->Update();
    }
    EXPECT_EQ(startsAt, (std::vector<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}));
    // Only once; and the monitor belongs to the streaming set-up alone.
    EXPECT_FALSE(m_selector->GetFullscreen());
    EXPECT_TRUE(killed.empty());
    m_selector->SetAutoBindSteamVRLocal(false);
}

TEST_F(Selector, TheCameraButtonsPictureBecomesAScreenshotOrACard)
{
    ConfigManager::SetIntVariable("cameraHorizontalRes", 1000);
    const boost::filesystem::path pictures = QX::FileSystem::GetLocationRoot(QX::Location::UserPictures);
    const auto count = [&] {
        size_t files = 0;
        if (boost::filesystem::is_directory(pictures))
            for (const auto& entry : boost::filesystem::directory_iterator(pictures))
                files += boost::filesystem::is_regular_file(entry.path());
        return files;
    };

    // Without a volume: a 16:9 picture without alpha, saved as a new file.
    std::shared_ptr<SingleFrameCaptureReceiver> plain = m_selector->CaptureImage();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetSize(), glm::ivec2(1000, 562));
    EXPECT_FALSE(plain->IsAlphaNeeded());
    const size_t before = count();
    Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(8, 6, 1));
    plain->PushFrame(frame);
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(count(), before + 1);

    // With a volume the regions' boxes stay out of the picture and come back
    // when the card has been handed its picture on the main thread.
    VoxelProject* project = ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("capture", 1));
    ASSERT_NE(project->GetROIManager(), nullptr);
    project->GetROIManager()->SetDrawBoundingBox(true);
    std::shared_ptr<SingleFrameCaptureReceiver> card = m_selector->CaptureImage();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(project->GetROIManager()->GetDrawBoundingBox());
    card->PushFrame(frame);
    TaskManager::GetInstance()->Wait();
    EXPECT_FALSE(project->GetROIManager()->GetDrawBoundingBox());
    TaskManager::GetInstance()->Drain();
    EXPECT_TRUE(project->GetROIManager()->GetDrawBoundingBox());
    m_core->CloseProjects();
}

#undef GLFW_INCLUDE_NONE
