// The execution driver under Xvfb: a real window with a real OpenGL context
// (Mesa's llvmpipe), frames in manual and asynchronous modes, the window-state
// protocol, close requests sent through the X server, and shutdown.
#include <gtest/gtest.h>
#include "common/sanitizers.h"
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glm/vec3.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/startuphelpers.h"
#include "enginetestsupport.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "platform/console/runnerconsole.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "taskmanager/taskmanager.h"

using EngineTest::RecordingDialogs;
using OrvTest::LogCapture;

// GLFW's X11 connection, as glfw3native.h declares it.
extern "C" Display* glfwGetX11Display(void);

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool HasErrorLine(const LogCapture& log)
{
    for (const std::string& piece : log.Pieces())
        if (piece == "E: ")
            return true;
    return false;
}

// Counts the engine's frames: a main-thread callback of the task pool that
// queues itself again, so it runs once in every frame.
class FrameProbe
{
public:
    FrameProbe() : m_state(std::make_shared<State>()) { Arm(m_state); }
    ~FrameProbe() { m_state->stop = true; }

    int Frames() const { return m_state->frames; }
    std::thread::id Thread() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->thread;
    }

private:
    struct State
    {
        std::atomic<int> frames{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::thread::id thread;
    };
    static void Arm(std::shared_ptr<State> state)
    {
        TaskManager::GetInstance()->AddCallback(new std::function<void()>([state] {
            ++state->frames;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->thread = std::this_thread::get_id();
            }
            if (!state->stop)
                Arm(state);
        }));
    }
    std::shared_ptr<State> m_state;
};

// Runs once on the engine's main thread, in its next frame.
void OnEngineThread(std::function<void()> function)
{
    TaskManager::GetInstance()->AddCallback(new std::function<void()>(std::move(function)));
}

void MakeWindowSmall()
{
    glfwSetWindowSize(glfwGetCurrentContext(), kWidth, kHeight);
}

bool WindowVisible()
{
    return glfwGetWindowAttrib(glfwGetCurrentContext(), GLFW_VISIBLE) == GLFW_TRUE;
}

// The X server's own view of the engine window, through a second connection.
class XClient
{
public:
    XClient() : m_display(XOpenDisplay(nullptr)) {}
    ~XClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* Get() const { return m_display; }

    // What a window manager sends when the user clicks the close button.
    void RequestClose(void* engineWindow)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = Id(engineWindow);
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, Id(engineWindow), False, NoEventMask, &event);
        XSync(m_display, False);
    }

    // The colour the X server shows at a point of the window.
    // Other tests share the X server and map their own windows, and what a
    // window shows where another covers it is undefined: the engine's window
    // goes on top before anything is presented to it and read back.
    void Raise(void* engineWindow)
    {
        XRaiseWindow(m_display, Id(engineWindow));
        XSync(m_display, False);
    }

    std::array<int, 3> Pixel(void* engineWindow, int x, int y)
    {
        std::array<int, 3> rgb = {-1, -1, -1};
        XImage* image = XGetImage(m_display, Id(engineWindow), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return rgb;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        rgb = {static_cast<int>((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask)),
               static_cast<int>((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask)),
               static_cast<int>((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask))};
        XDestroyImage(image);
        return rgb;
    }

    // Presenting may reach the X server after the swap returns (the software
    // renderer hands the picture over on its own schedule): wait until the
    // point shows the colour, for at most five seconds.
    std::array<int, 3> WaitForPixel(void* engineWindow, int x, int y, const std::array<int, 3>& expected)
    {
        std::array<int, 3> seen = Pixel(engineWindow, x, y);
        for (int i = 0; i < 500 && seen != expected; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = Pixel(engineWindow, x, y);
        }
        return seen;
    }

    Window Parent(void* engineWindow)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_display, Id(engineWindow), &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent;
    }

    static Window Id(void* handle) { return static_cast<Window>(reinterpret_cast<uintptr_t>(handle)); }

private:
    Display* m_display;
};

// Frames until the condition holds (a close request crosses the X server).
template <typename Condition>
bool UpdateUntil(ExecutionDriver& driver, Condition condition)
{
    for (int i = 0; i < 100 && !condition(); ++i)
        driver.Update();
    return condition();
}

class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    }
};
using ManualMode = DriverTest;
using AsyncMode = DriverTest;
using DriverFailures = DriverTest;
// Its own suite, so its own process: nothing before it has loaded FFmpeg.
using MediaLibraries = DriverTest;

bool FFmpegMapped()
{
    return OrvTest::IsMapped("/libavcodec.so") || OrvTest::IsMapped("/libavutil.so");
}
} // namespace

TEST_F(ManualMode, StartsHiddenDrawsInTheForegroundAndShutsDown)
{
    LogCapture log;
    auto driver = std::make_unique<ExecutionDriver>();
    ASSERT_EQ(driver->Initialize(false), 0);
    const std::string text = log.Text();
    EXPECT_TRUE(Contains(text, "I: Working directory: " + std::filesystem::current_path().string() + "\n"));
    EXPECT_TRUE(Contains(text, "RAM USAGE"));
    EXPECT_TRUE(Contains(text, "I: Compiled against GLFW 3."));
    EXPECT_TRUE(Contains(text, "I: OpenGL 4.5 (Compatibility Profile) Mesa")) << text;
    EXPECT_TRUE(Contains(text, "llvmpipe"));
    EXPECT_TRUE(Contains(text, "VRAM USAGE"));
    // llvmpipe has neither memory query: the configured budget stands in.
    EXPECT_TRUE(Contains(text, "budget from \"videoMemoryBudgetKB\": 1048576 Kb"));
    EXPECT_FALSE(HasErrorLine(log)) << text;

    // The window: hidden, sized from the monitor's density.
    EXPECT_TRUE(driver->IsRunningBringBackground());
    EXPECT_FALSE(WindowVisible());
    ASSERT_NE(driver->GetHWND(), nullptr);
    {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        int widthMM = 0;
        int heightMM = 0;
        glfwGetMonitorPhysicalSize(monitor, &widthMM, &heightMM);
        const Engine::ScreenDensity density = Engine::ComputeScreenDensity(mode->width, mode->height, widthMM, heightMM);
        int width = 0;
        int height = 0;
        glfwGetWindowSize(glfwGetCurrentContext(), &width, &height);
        EXPECT_EQ(width, density.windowWidth);
        EXPECT_EQ(height, density.windowHeight);
    }

    // What the application started.
    ovApplication* app = driver->GetApp();
    Core* core = app->GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(app->GetHasGlfw());
    EXPECT_EQ(core->GetHWND(), driver->GetHWND());
    EXPECT_EQ(core->GetVRamSizeGLint(), 0x87FC);
    EXPECT_EQ(core->GetBuildNumber(), Engine::BuildNumberFromText(app->GetBuildNumber()));
    ASSERT_NE(core->GetVRWorldTransform(), nullptr);
    EXPECT_EQ(core->GetVRWorldTransform()->GetPosition(), glm::vec3(0.0f, -1.5f, 1.5f));
    EXPECT_FALSE(ConfigManager::GetBoolVariable("childWindow"));
    OrvTest::ProcessResult user = OrvTest::RunCommand("id -un");
    EXPECT_EQ(ConfigManager::GetStringVariable("avatarName") + "\n", user.output);

    MakeWindowSmall();
    FrameProbe probe;
    driver->Update();
    EXPECT_EQ(probe.Frames(), 1);
    EXPECT_FALSE(WindowVisible());

    driver->BringForeground();
    for (int i = 0; i < 100; ++i)
        driver->Update();
    EXPECT_EQ(probe.Frames(), 101);
    EXPECT_EQ(probe.Thread(), std::this_thread::get_id());
    EXPECT_TRUE(driver->IsRunningForeground());
    EXPECT_TRUE(WindowVisible());

    // A drawn frame draws the window anew and presents it: what the X server
    // shows is no longer the red put there here.
    XClient x;
    ASSERT_NE(x.Get(), nullptr);
    const std::array<int, 3> red = {255, 0, 0};
    // A window mapped only a moment ago may not show what is presented to it
    // yet on a busy machine: present red until the server shows it.
    std::array<int, 3> shown = {-1, -1, -1};
    // The engine's frame may leave its own state behind; the red must reach
    // the window whatever it left.
    GLint boundBefore = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &boundBefore);
    const bool scissorBefore = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLboolean maskBefore[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, maskBefore);
    for (int attempt = 0; attempt < 50 && shown != red; ++attempt)
    {
        x.Raise(driver->GetHWND());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDrawBuffer(GL_BACK);
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glfwSwapBuffers(glfwGetCurrentContext());
        // The picture goes to the X server over GLFW's connection.
        XSync(glfwGetX11Display(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt == 0 ? 0 : 100));
        shown = x.Pixel(driver->GetHWND(), kWidth / 2, kHeight / 2);
    }
    ASSERT_EQ(shown, red) << "draw frame buffer after the frame " << boundBefore << ", scissor "
                          << scissorBefore << ", colour mask " << int(maskBefore[0]) << int(maskBefore[1])
                          << int(maskBefore[2]) << ", GL error " << glGetError();
    x.Raise(driver->GetHWND());
    driver->Update();
    XSync(glfwGetX11Display(), False);
    // The engine's frame (the sky of the configured skybox, or black without
    // one) replaces the red everywhere.
    for (const std::array<int, 2> at : {std::array<int, 2>{kWidth / 2, kHeight / 2}, std::array<int, 2>{0, 0}})
    {
        std::array<int, 3> now = red;
        for (int attempt = 0; attempt < 50 && now == red; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(attempt == 0 ? 0 : 100));
            now = x.Pixel(driver->GetHWND(), at[0], at[1]);
        }
        EXPECT_NE(now, red) << at[0] << "," << at[1];
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    driver->BringBackground();
    driver->Update();
    EXPECT_TRUE(driver->IsRunningBringBackground());
    EXPECT_FALSE(WindowVisible());
    EXPECT_FALSE(driver->IsGoingToExit());

    log.Clear();
    driver.reset();
    EXPECT_FALSE(HasErrorLine(log)) << log.Text();
    // The engine is freed once: the application object's own end finds
    // nothing left and says nothing.
    EXPECT_FALSE(Contains(log.Text(), "already been freed")) << log.Text();
    EXPECT_EQ(glfwGetCurrentContext(), nullptr) << "GLFW ended with the driver";
}

// A segmentation on a worker hides the engine's window through the runner
// console; the frames that follow hide it and show it again on the engine's
// thread.
TEST_F(ManualMode, ARunnerConsoleOnAWorkerHidesTheWindowInTheNextFrame)
{
    auto driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    driver->BringForeground();
    ASSERT_TRUE(UpdateUntil(*driver, [] { return WindowVisible(); }));
    GLFWwindow* window = glfwGetCurrentContext();
    ASSERT_NE(window, nullptr);
    const std::vector<GLFWwindow*> windows = EnumerateProcessWindows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), window), windows.end());

    bool opened = false;
    std::thread([&] { opened = OpenRunnerConsole(); }).join();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(WindowVisible());
    driver->Update();
    EXPECT_FALSE(WindowVisible());
    driver->Update();
    EXPECT_FALSE(WindowVisible()) << "frames go on while it is hidden";
    std::thread([] { CloseRunnerConsole(); }).join();
    driver->Update();
    EXPECT_TRUE(WindowVisible());
    driver.reset();
    EXPECT_TRUE(EnumerateProcessWindows().empty());
}

// In torch mode the speech transcriber's worker starts with Core and ends with
// it; a request without a model and a wave writer gives an empty text.
TEST_F(ManualMode, TorchModeStartsAndEndsTheSpeechTranscriber)
{
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    auto driver = std::make_unique<ExecutionDriver>();
    driver->SetShowSplash(false);
    ASSERT_EQ(driver->Initialize(false, true), 0);
    Core* core = driver->GetApp()->GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->GetTorchMode());
    std::shared_ptr<WhisperRunner> runner = core->GetWhisperRunner();
    ASSERT_NE(runner, nullptr);
    for (int i = 0; i < 1000 && !runner->IsLoaded(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(runner->IsLoaded());
    EXPECT_EQ(runner->Transcribe("voicePrompt", true), "");
    driver->Update();
    // A request in flight keeps the runner after Core has gone.
    driver.reset();
    EXPECT_EQ(runner->Transcribe("voicePrompt", true), "");
    runner.reset();
}

// A stored skybox below -1 (none) is taken as none; others are kept.
TEST_F(ManualMode, SkyboxBelowNoneBecomesNone)
{
    {
        // The configuration file of a first start.
        ovApplication first;
        first.SetupFileSystem();
    }
    const std::pair<int, int> cases[] = {{-7, -1}, {-1, -1}, {3, 3}};
    for (const auto& c : cases)
    {
        // Saved to the configuration file that start-up loads.
        ConfigManager::SetIntVariable("skyboxID", c.first);
        LogCapture log;
        ExecutionDriver driver;
        ASSERT_EQ(driver.Initialize(false), 0) << log.Text();
        EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), c.second) << c.first;
    }
}

// Close(), the window's close flag and "childWindow".
TEST_F(ManualMode, WindowStateProtocol)
{
    LogCapture log;
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0) << log.Text();
    MakeWindowSmall();
    driver.BringForeground();
    driver.Update();
    ASSERT_TRUE(driver.IsRunningForeground());

    // A child window closes to the background.
    driver.SetIsChildWindow(true);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("childWindow"));
    glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    driver.Update();
    EXPECT_TRUE(driver.IsRunningBringBackground());
    EXPECT_FALSE(WindowVisible());
    EXPECT_FALSE(glfwWindowShouldClose(glfwGetCurrentContext()));

    // Otherwise closing ends the engine.
    driver.SetIsChildWindow(false);
    driver.BringForeground();
    driver.Update();
    glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
    driver.Update();
    EXPECT_TRUE(driver.IsGoingToExit());
    EXPECT_FALSE(WindowVisible());

    driver.BringForeground();
    driver.Update();
    EXPECT_TRUE(driver.IsRunningForeground());
    driver.Close();
    EXPECT_TRUE(driver.IsGoingToExit());
    driver.Update();
    EXPECT_TRUE(driver.IsGoingToExit());
}

// The user's close request, sent through the X server as a window manager
// sends it.
TEST_F(ManualMode, CloseRequestEndsOrMovesToTheBackground)
{
    XClient x;
    ASSERT_NE(x.Get(), nullptr);
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    MakeWindowSmall();
    driver.BringForeground();
    driver.Update();

    x.RequestClose(driver.GetHWND());
    EXPECT_TRUE(UpdateUntil(driver, [&] { return driver.IsGoingToExit(); }));

    driver.SetCloseToBackground(true);
    driver.BringForeground();
    driver.Update();
    ASSERT_TRUE(driver.IsRunningForeground());
    x.RequestClose(driver.GetHWND());
    EXPECT_TRUE(UpdateUntil(driver, [&] { return driver.IsRunningBringBackground(); }));
    EXPECT_FALSE(WindowVisible());
    for (int i = 0; i < 5; ++i)
        driver.Update();
    EXPECT_TRUE(driver.IsRunningBringBackground());
}

// Docking: a closed window moves into the host window that the host named on
// it, and the engine keeps running.
TEST_F(ManualMode, CloseRequestDocksIntoTheHostWindow)
{
    XClient x;
    ASSERT_NE(x.Get(), nullptr);
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    MakeWindowSmall();
    driver.SetCloseToBackground(false);
    driver.BringForeground();
    driver.Update();
    const Window engine = XClient::Id(driver.GetHWND());
    const Window before = x.Parent(driver.GetHWND());

    // No host window named: the window stays where it is.
    x.RequestClose(driver.GetHWND());
    for (int i = 0; i < 10; ++i)
        driver.Update();
    EXPECT_TRUE(driver.IsRunningForeground());
    EXPECT_EQ(x.Parent(driver.GetHWND()), before);

    const Window host = XCreateSimpleWindow(x.Get(), DefaultRootWindow(x.Get()), 10, 10, 400, 300, 0, 0, 0);
    XMapWindow(x.Get(), host);
    XChangeProperty(x.Get(), engine, XInternAtom(x.Get(), "_ORVANE_HOST_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&host), 1);
    XSync(x.Get(), False);
    x.RequestClose(driver.GetHWND());
    EXPECT_TRUE(UpdateUntil(driver, [&] { return x.Parent(driver.GetHWND()) == host; }));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x.Get(), engine, &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 300);
    EXPECT_TRUE(driver.IsRunningForeground());
    EXPECT_FALSE(driver.IsGoingToExit());
}

// One request, one frame; Wait returns when it is done, at once when nothing
// is asked for. The engine's work runs on the worker.
TEST_F(AsyncMode, EachRequestRunsOneFrameOnTheWorker)
{
    LogCapture log;
    ExecutionDriver driver;
    ASSERT_EQ(driver.RunAsync(false, false, false), 0);
    EXPECT_TRUE(Contains(log.Text(), "I: OpenGL 4.5"));
    OnEngineThread(MakeWindowSmall);
    driver.RequestUpdate();
    driver.Wait();

    FrameProbe probe;
    driver.RequestUpdate();
    driver.Wait();
    EXPECT_EQ(probe.Frames(), 1);
    EXPECT_NE(probe.Thread(), std::this_thread::get_id());
    driver.Wait();
    EXPECT_EQ(probe.Frames(), 1);

    driver.BringForeground();
    for (int i = 0; i < 100; ++i)
    {
        driver.RequestUpdate();
        driver.Wait();
    }
    EXPECT_EQ(probe.Frames(), 101);
    EXPECT_TRUE(driver.IsRunningForeground());
    ASSERT_NE(driver.GetApp()->GetCore(), nullptr);

    driver.Terminate();
    const int frames = probe.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.Frames(), frames);
}

TEST_F(AsyncMode, AutoModeRunsFramesByItself)
{
    ExecutionDriver driver;
    // The asynchronous modes may also set up the console.
    ASSERT_EQ(driver.RunAsync(true, true, false), 0);
    OnEngineThread(MakeWindowSmall);
    driver.BringForeground();
    FrameProbe probe;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (probe.Frames() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(probe.Frames(), 100);
    EXPECT_TRUE(driver.IsRunningForeground());
    EXPECT_NE(probe.Thread(), std::this_thread::get_id());

    driver.Terminate();
    const int frames = probe.Frames();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.Frames(), frames);
}

// The engine ends itself: the worker frees the application where the context
// lives and stops; Wait then returns without blocking.
TEST_F(AsyncMode, ExitStateStopsTheWorker)
{
    ExecutionDriver driver;
    ASSERT_EQ(driver.RunAsync(false, false, false), 0);
    OnEngineThread(MakeWindowSmall);
    driver.BringForeground();
    driver.RequestUpdate();
    driver.Wait();
    ASSERT_TRUE(driver.IsRunningForeground());

    LogCapture exit;
    driver.Close();
    driver.RequestUpdate();
    driver.Wait();
    EXPECT_EQ(driver.GetApp()->GetCore(), nullptr);
    // Freed, then replaced by a fresh object: no second free is reported.
    EXPECT_FALSE(Contains(exit.Text(), "already been freed")) << exit.Text();

    // A request after the end: Wait ends the driver instead of blocking.
    driver.RequestUpdate();
    driver.Wait();
    LogCapture log;
    driver.Terminate();
    EXPECT_TRUE(Contains(log.Text(), "Execution Driver is not in async mode, nothing to terminate"));
}

// Initialisation that fails is reported by RunAsync, and later calls are safe.
TEST_F(DriverFailures, NoDisplayFailsTheStart)
{
    const OrvTest::ScopedEnv noDisplay("DISPLAY", nullptr);
    LogCapture log;
    {
        ExecutionDriver driver;
        EXPECT_EQ(driver.RunAsync(false, false, false), 1);
        EXPECT_TRUE(Contains(log.Text(), "E: Failed to initialize GLFW\nFile:executiondriver\nline:"));
        driver.RequestUpdate();
        driver.Wait();
        driver.Terminate();
    }
    {
        ExecutionDriver driver;
        EXPECT_EQ(driver.Initialize(false), 1);
        driver.Update();
        driver.Update();
        EXPECT_EQ(driver.GetHWND(), nullptr);
    }
}

// A context of the required version cannot be made: the engine starts
// without a window and frames do nothing.
TEST_F(DriverFailures, NoWindowWhenTheContextCannotBeMade)
{
    const OrvTest::ScopedEnv oldContext("MESA_GL_VERSION_OVERRIDE", "3.3");
    LogCapture log;
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    EXPECT_TRUE(Contains(log.Text(), "E: Failed to create window\n"));
    EXPECT_TRUE(Contains(log.Text(), "E: failed to initialize OpenGL\n"));
    EXPECT_EQ(driver.GetHWND(), nullptr);
    ASSERT_NE(driver.GetApp()->GetCore(), nullptr);
    EXPECT_FALSE(driver.GetApp()->GetHasGlfw());
    EXPECT_EQ(driver.GetApp()->GetCore()->GetVRWorldTransform(), nullptr);
    driver.BringForeground();
    driver.Update();
    EXPECT_TRUE(driver.IsGoingToEnterForeground());
}

TEST_F(DriverFailures, CallsOfTheWrongModeAreReported)
{
    auto dialogs = RecordingDialogs::Install();
    auto messages = [&] {
        std::string all;
        for (const auto& request : dialogs->Requests())
            all += request.text + "\n";
        return all;
    };
    LogCapture log;
    {
        ExecutionDriver driver;
        ASSERT_EQ(driver.Initialize(false), 0) << log.Text();
        driver.RequestUpdate();
        // No worker: Wait has nothing to wait for and must not block.
        driver.Wait();
        EXPECT_TRUE(Contains(messages(), "Execution Driver is not in async mode\n"));
        EXPECT_TRUE(Contains(messages(), "Execution Driver is not in async mode, nothing to wait for\n"));
    }
    {
        ExecutionDriver driver;
        ASSERT_EQ(driver.RunAsync(false, false, false), 0) << log.Text();
        FrameProbe probe;
        driver.Update();
        EXPECT_TRUE(Contains(messages(), "\"Update\" should not be called if in async mode\n"));
        // A second worker cannot start while the first runs.
        EXPECT_EQ(driver.RunAsync(false, false, false), 1);
        EXPECT_TRUE(Contains(messages(), "Execution Driver was already initialized\n"));
        EXPECT_EQ(driver.Initialize(false), 0) << "the assertion reports, the call goes on";
        EXPECT_TRUE(Contains(messages(), "Execution Driver was previously initialized\n"));
        // Counted before Terminate: the engine's shutdown runs waiting
        // callbacks itself while pool work started by the start-up still runs.
        EXPECT_EQ(probe.Frames(), 0);
        driver.Terminate();
    }
}

// An engine that plays, records and decodes nothing never loads FFmpeg, from
// its start to its end (start-up and shutdown paths that touch the media
// classes must not call into FFmpeg for what they do not hold).
TEST_F(MediaLibraries, AnEngineThatPlaysNothingNeverLoadsFFmpeg)
{
    ASSERT_FALSE(FFmpegMapped());
    auto driver = std::make_unique<ExecutionDriver>();
    ASSERT_EQ(driver->Initialize(false), 0);
    for (int i = 0; i < 10; ++i)
        driver->Update();
    EXPECT_FALSE(FFmpegMapped()) << "loaded while the engine ran";
    driver.reset();
    EXPECT_FALSE(FFmpegMapped()) << "loaded by the engine's end";
}

// A crash writes its report named after the build the archive gave, then the
// post-mortem frees the engine and ends the process with -1.
TEST_F(ManualMode, CrashIsReportedWithTheBuildAndEndsTheProcess)
{
#if defined(ORV_THREAD_SANITIZER)
    // The report's backtrace takes ThreadSanitizer's interceptors tens of
    // seconds on a loaded machine, past the crash handler's own watchdog; the
    // plain and AddressSanitizer runs cover this path.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    ovApplication app;
    app.SetupFileSystem();
    const std::string stem = "-" + app.GetBuildNumber() + "-" + app.GetGitDescribe();
    EXPECT_EXIT(
        {
            ExecutionDriver driver;
            driver.Initialize(true);
            driver.Update();
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(255), "");
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("HOME")) / "Documents" / "Orvane" / "CrashDumps";
    bool report = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        report = report || Contains(entry.path().filename().string(), stem + "-crash.txt");
    EXPECT_TRUE(report) << folder;
}

#undef GLFW_INCLUDE_NONE
