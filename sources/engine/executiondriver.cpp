#include "engine/executiondriver.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <boost/filesystem/path.hpp>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/startuphelpers.h"
#include "glfwcallbacks/glfwcallbacks.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "misc/crashdump/crashdump.h"
#include "misc/systeminfo.h"
#include "platform/console/runnerconsole.h"
#include "platform/splash/splashscreen.h"
#include "platform/window/hotkeys.h"
#include "platform/window/nativewindow.h"
#include "profiler/profiler.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxgl/glvideomemory.h"
#include "qxframework/qxshader/qxshader.h"

namespace
{
constexpr const char* kExecutionDriverSourceName = "executiondriver";
constexpr const char* kRule = "----------------8<--------------------------8<-----------------";
// A frame that does not draw waits this long, so a hidden engine does not spin.
constexpr std::chrono::milliseconds kIdleFrame(10);

void PrintLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kExecutionDriverSourceName, line);
}

unsigned long long AsULL(uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

void PrintMemoryReport()
{
    const MemoryStatus status = GetSystemMemoryStatus();
    Print(PRINT_INFO, "-------------------------- RAM USAGE --------------------------");
    Print(PRINT_INFO, "There is\t%llu percent of memory in use.", AsULL(status.memoryLoad));
    Print(PRINT_INFO, "There are %llu total of physical memory.", AsULL(status.totalPhys));
    Print(PRINT_INFO, "There are %llu free of physical memory.", AsULL(status.availPhys));
    Print(PRINT_INFO, "There are %llu total of paging file.", AsULL(status.totalPageFile));
    Print(PRINT_INFO, "There are %llu free of paging file.", AsULL(status.availPageFile));
    Print(PRINT_INFO, "There are %llu total of virtual memory.", AsULL(status.totalVirtual));
    Print(PRINT_INFO, "There are %llu free of virtual memory.", AsULL(status.availVirtual));
    Print(PRINT_INFO, "There are %llu free of extended memory.", AsULL(status.availExtendedVirtual));
    Print(PRINT_INFO, "%s", kRule);
}

void PrintVideoMemoryReport()
{
    const QX::VideoMemoryInfo memory = QX::QueryVideoMemory();
    Print(PRINT_INFO, "-------------------------- VRAM USAGE --------------------------");
    switch (memory.source)
    {
        case QX::VideoMemoryInfo::NvidiaQuery:
            Print(PRINT_INFO, "TGPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX\t %d kb.", memory.dedicatedKB);
            Print(PRINT_INFO, "GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX %d Kb", memory.totalAvailableKB);
            Print(PRINT_INFO, "GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX %d Kb", memory.currentAvailableKB);
            break;
        case QX::VideoMemoryInfo::AtiQuery:
            Print(PRINT_INFO, "TEXTURE_FREE_MEMORY_ATI %d Kb", memory.currentAvailableKB);
            break;
        case QX::VideoMemoryInfo::ConfiguredBudget:
            Print(PRINT_INFO, "No video memory query; budget from \"videoMemoryBudgetKB\": %d Kb",
                  memory.currentAvailableKB);
            break;
    }
    Print(PRINT_INFO, "%s", kRule);
}

// "childWindow" := value, saved, and the variable-changed callback told.
void SetChildWindowVariable(bool value)
{
    ConfigManager::SetBoolVariable("childWindow", value);
}
} // namespace

ExecutionDriver::ExecutionDriver() = default;

ExecutionDriver::~ExecutionDriver()
{
    _Terminate();
    m_crashDump.reset();
    glfwTerminate();
}

void ExecutionDriver::EndEngine()
{
    // Its thread draws into a window of this GLFW session.
    Profiler::GetInstance()->Close();
    // In the asynchronous modes the context lived on the worker, which let
    // go of it when it ended; the application frees its GL objects with it.
    if (HasUsableWindow())
        glfwMakeContextCurrent(m_window);
    if (m_app.GetCore())
        m_app.Free();
    m_hotKeys.reset();
    if (HasUsableWindow())
    {
        QX::EndCurrentGLContext();
        glfwSetWindowUserPointer(m_window, nullptr);
        UnregisterProcessWindow(m_window);
        glfwDestroyWindow(m_window);
    }
    m_window = nullptr;
}

int ExecutionDriver::Initialize(bool crashDumps, bool torchMode)
{
    OVASSERT(m_mode == NotInitialized, "Execution Driver was previously initialized");
    m_mode = Manual;
    return _Initialize(m_showSplash, crashDumps, torchMode);
}

int ExecutionDriver::RunAsync(bool createConsole, bool autoUpdate, bool crashDumps, bool torchMode)
{
    OVASSERT(m_mode == NotInitialized, "Execution Driver was already initialized");
    m_mode = Async + (autoUpdate ? 1 : 0);
    return _RunAsync(createConsole, true, autoUpdate, crashDumps, torchMode);
}

void ExecutionDriver::Update()
{
    OVASSERT(m_mode == Manual, "\"Update\" should not be called if in async mode");
    if (m_mode == Manual)
        _Update();
}

void ExecutionDriver::RequestUpdate()
{
    OVASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode");
    _RequestUpdate();
}

void ExecutionDriver::Wait()
{
    OVASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode, nothing to wait for");
    _Wait();
}

void ExecutionDriver::Terminate()
{
    OVASSERT(m_mode == Async || m_mode == AsyncAuto, "Execution Driver is not in async mode, nothing to terminate");
    _Terminate();
}

void ExecutionDriver::BringBackground()
{
    std::lock_guard<std::mutex> lock(m_windowStateMutex);
    m_windowState = GoingToEnterBackground;
}

void ExecutionDriver::BringForeground()
{
    std::lock_guard<std::mutex> lock(m_windowStateMutex);
    m_windowState = GoingToEnterForeground;
}

void ExecutionDriver::Close()
{
    std::lock_guard<std::mutex> lock(m_windowStateMutex);
    m_windowState = GoingToExit;
}

bool ExecutionDriver::IsGoingToExit()
{
    std::lock_guard<std::mutex> lock(m_windowStateMutex);
    return m_windowState == GoingToExit;
}

bool ExecutionDriver::IsRunningBringBackground()
{
    return m_windowState == RunningBackground;
}

bool ExecutionDriver::IsGoingToEnterForeground()
{
    return m_windowState == GoingToEnterForeground;
}

bool ExecutionDriver::IsGoingToEnterBackground()
{
    return m_windowState == GoingToEnterBackground;
}

bool ExecutionDriver::IsRunningForeground()
{
    return m_windowState == RunningForeground;
}

void ExecutionDriver::SetDecorated()
{
    m_decorated = true;
}

void ExecutionDriver::SetCloseToBackground(bool closeToBackground)
{
    if (HasUsableWindow())
        glfwSetWindowCloseCallback(m_window, closeToBackground ? CloseToBackgroundCallback : DockingCallback);
}

void ExecutionDriver::SetIsChildWindow(bool isChildWindow)
{
    if (HasUsableWindow())
        glfwSetWindowCloseCallback(m_window, isChildWindow ? nullptr : DockingCallback);
    SetChildWindowVariable(isChildWindow);
}

ovApplication* ExecutionDriver::GetApp()
{
    return &m_app;
}

void* ExecutionDriver::GetHWND()
{
    return HasUsableWindow() ? Platform::GetNativeWindow(m_window) : nullptr;
}

void ExecutionDriver::DoUpdateFinalize()
{
}

bool ExecutionDriver::HasUsableWindow() const
{
    return m_window != nullptr;
}

int ExecutionDriver::_Initialize(bool splash, bool crashDumps, bool torchMode)
{
    Print(PRINT_INFO, "Working directory: %s", GetWorkingDirectory().c_str());
    m_app.SetupFileSystem();
    m_app.SetTorchMode(torchMode);

    const boost::filesystem::path crashDumpFolder =
        QX::FileSystem::GetAbsolutePath("CrashDumps", QX::Location::Documents);
    if (crashDumps && !m_crashDump)
    {
        m_crashDump.reset(new CrashDump());
        m_crashDump->SetPathForSavingCrashDumps(crashDumpFolder.string());
        m_crashDump->SetBuildNumber(m_app.GetBuildNumber(), m_app.GetGitDescribe());
        m_crashDump->AddPostMortem([this] {
            m_app.CloseOpenedProject();
            m_app.Free();
            glfwTerminate();
            std::_Exit(-1);
        });
    }

    PrintMemoryReport();
    if (splash)
    {
        m_splashScreen.reset(new SplashScreen());
        m_splashScreen->Show();
    }

    glfwSetErrorCallback(GLFWCallbacks::ErrorCallback);
    Print(PRINT_INFO, "Compiled against GLFW %d.%d.%d", GLFW_VERSION_MAJOR, GLFW_VERSION_MINOR, GLFW_VERSION_REVISION);
    if (!glfwInit())
    {
        Print(PRINT_ERROR, "Failed to initialize GLFW");
        PrintLocation(__LINE__);
        return 1;
    }

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, m_decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);

    int widthPixels = 0;
    int heightPixels = 0;
    int widthMM = 0;
    int heightMM = 0;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
    {
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitor))
        {
            widthPixels = mode->width;
            heightPixels = mode->height;
        }
        glfwGetMonitorPhysicalSize(monitor, &widthMM, &heightMM);
    }
    const Engine::ScreenDensity density = Engine::ComputeScreenDensity(widthPixels, heightPixels, widthMM, heightMM);
    m_app.SetDPI(density.appDpiX, density.appDpiY);

    m_window = glfwCreateWindow(density.windowWidth, density.windowHeight, "Orvane", nullptr, nullptr);
    if (!m_window)
    {
        glfwTerminate();
        Print(PRINT_ERROR, "Failed to create window");
        PrintLocation(__LINE__);
    }
    else
    {
        glfwSetWindowUserPointer(m_window, this);
        RegisterProcessWindow(m_window);
        glfwMakeContextCurrent(m_window);
        // A new context has no program current, whatever an earlier
        // window's last one was.
        QX::s_currentProgram = 0xFFFFFFFFu;
    }

    // libepoxy resolves the entry points on first use; what matters is a
    // context of at least OpenGL 3.
    if (!HasUsableWindow() || epoxy_gl_version() < 30)
    {
        Print(PRINT_ERROR, "failed to initialize OpenGL");
        PrintLocation(__LINE__);
    }
    if (HasUsableWindow())
    {
        Print(PRINT_INFO, "OpenGL %s GLSL: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
        Print(PRINT_INFO, "OpenGL renderer: %s (%s)", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
        PrintVideoMemoryReport();
        glEnable(GL_FRAMEBUFFER_SRGB);
        GLFWCallbacks::InstallInputCallbacks(m_window);
        glfwSwapInterval(m_app.GetSwapInterval());
    }

    m_app.SetHasGlfw(HasUsableWindow());
    if (m_app.Init() != 0)
        return 1;
    if (HasUsableWindow())
        m_app.InjectHWND(GetHWND());
    SetChildWindowVariable(false);
    return 0;
}

void ExecutionDriver::_Update()
{
    if (m_splashScreen)
    {
        m_splashScreen->Hide();
        m_splashScreen.reset();
    }
    if (!HasUsableWindow())
    {
        if (m_idleWait)
            std::this_thread::sleep_for(kIdleFrame);
        return;
    }

    const double now = glfwGetTime();
    // A clock set back (glfwSetTime) makes no frame of negative length:
    // animations and momentum integrated backwards run away.
    const float seconds = static_cast<float>(std::max(0.0, now - m_lastFrameTime));
    m_lastFrameTime = now;
    glfwPollEvents();
    // A runner console opened or closed on another thread.
    PumpRunnerConsole();
    // System hot keys arrive with the window's own input, as key -1.
    if (m_hotKeys)
        m_hotKeys->Poll([this](int id) { GLFWCallbacks::KeyCallback(m_window, -1, id, GLFW_PRESS, 0); });
    Profiler::GetInstance()->Update();

    m_app.Update(seconds);

    if (m_windowState == GoingToEnterForeground)
    {
        // The window comes back with its menus put away. Popping alone
        // never closes them (the stack keeps its base), so the menus are
        // popped to the base and marked closed.
        if (Core* core = m_app.GetCore())
            if (MenuStateMachine* menus = core->GetMenuStateMachine())
                if (menus->IsMenuOpen())
                {
                    menus->PopToBase();
                    menus->SetIsMenuOpen(false, false);
                }
        m_app.OnShow();
    }

    {
        std::lock_guard<std::mutex> lock(m_windowStateMutex);
        if (m_windowState == GoingToEnterForeground)
        {
            m_windowState = RunningForeground;
            glfwShowWindow(m_window);
            glfwFocusWindow(m_window);
            // The window's icon would come from the host program's resources.
            if (!m_hotKeys)
                RegisterHotKeys();
        }
        if (glfwWindowShouldClose(m_window) || m_windowState == GoingToEnterBackground)
        {
            const bool toBackground = m_windowState == GoingToEnterBackground;
            glfwSetWindowShouldClose(m_window, GLFW_FALSE);
            glfwHideWindow(m_window);
            m_windowState = ConfigManager::GetBoolVariable("childWindow") || toBackground ? RunningBackground
                                                                                         : GoingToExit;
        }
    }

    if (HasDrawCycle())
    {
        QX::ScreenBufferSizes sizes;
        glfwGetFramebufferSize(m_window, &sizes.m_framebufferWidth, &sizes.m_framebufferHeight);
        glfwGetWindowSize(m_window, &sizes.m_windowWidth, &sizes.m_windowHeight);
        m_app.SetScreenViewportSize(sizes);
        m_app.DrawAll();
        glfwSwapBuffers(m_window);
    }
    else if (m_idleWait)
    {
        std::this_thread::sleep_for(kIdleFrame);
    }
}

int ExecutionDriver::_RunAsync(bool createConsole, bool splash, bool autoUpdate, bool crashDumps, bool torchMode)
{
    if (createConsole)
        CreateConsole();
    if (m_worker.joinable())
    {
        // A second worker cannot start until Terminate has ended the first;
        // the mode assertion has reported the call.
        return 1;
    }
    m_initialised = false;
    {
        std::lock_guard<std::mutex> lock(m_initialisedMutex);
        m_initialisationDone = false;
        m_initialisationResult = 1;
    }
    m_updateFunction = [this, splash, autoUpdate, crashDumps, torchMode] {
        AsyncStep(splash, autoUpdate, crashDumps, torchMode);
    };
    m_worker = std::thread(&ExecutionDriver::Worker, this);
    RequestUpdate();

    std::unique_lock<std::mutex> lock(m_initialisedMutex);
    m_initialisedCondition.wait(lock, [this] { return m_initialised || m_stop; });
    if (m_initialisationDone)
        return m_initialisationResult;
    lock.unlock();
    {
        std::lock_guard<std::mutex> updateLock(m_updateMutex);
    }
    m_doneCondition.notify_all();
    return 1;
}

void ExecutionDriver::AsyncStep(bool splash, bool autoUpdate, bool crashDumps, bool torchMode)
{
    if (m_initialised)
    {
        _Update();
        if (autoUpdate)
            RequestUpdate();
    }
    else
    {
        const int result = _Initialize(splash, crashDumps, torchMode);
        {
            std::lock_guard<std::mutex> lock(m_initialisedMutex);
            m_initialisationResult = result;
            m_initialisationDone = true;
            m_initialised = true;
        }
        m_initialisedCondition.notify_all();
        // Nothing else would ask for the first frame of the automatic mode.
        if (autoUpdate)
            RequestUpdate();
    }

    bool exiting = false;
    {
        std::lock_guard<std::mutex> lock(m_windowStateMutex);
        exiting = m_windowState == GoingToExit;
    }
    if (!exiting)
        return;
    SignalStop();
    // Freed here, where the context is current, before the object is replaced
    // by a fresh one; replacing it alone would leak everything it holds.
    m_app.Free();
    m_app = ovApplication();
}

void ExecutionDriver::Worker()
{
    std::unique_lock<std::mutex> lock(m_updateMutex);
    while (!m_stop)
    {
        bool stopped = false;
        while (!m_requested)
        {
            m_doneCondition.notify_all();
            if (m_stop)
            {
                stopped = true;
                break;
            }
            m_requestCondition.wait(lock);
        }
        if (stopped)
            break;
        m_requested = false;
        m_busy = true;
        lock.unlock();
        if (m_stop)
        {
            lock.lock();
            break;
        }
        m_updateFunction();
        lock.lock();
        m_busy = false;
        m_doneCondition.notify_all();
    }
    m_busy = false;
    m_doneCondition.notify_all();
    lock.unlock();
    // The host thread takes the context over for the shutdown.
    if (HasUsableWindow())
        glfwMakeContextCurrent(nullptr);
}

void ExecutionDriver::_RequestUpdate()
{
    {
        std::lock_guard<std::mutex> lock(m_updateMutex);
        m_requested = true;
    }
    m_requestCondition.notify_all();
}

void ExecutionDriver::_Wait()
{
    // Without a worker nothing would ever finish a request (a manual host
    // that asked for one): nothing to wait for.
    if (!m_worker.joinable())
        return;
    std::unique_lock<std::mutex> lock(m_updateMutex);
    while (m_requested || m_busy)
    {
        if (m_stop)
        {
            lock.unlock();
            _Terminate();
            return;
        }
        m_doneCondition.wait(lock);
    }
}

void ExecutionDriver::SignalStop()
{
    {
        std::lock_guard<std::mutex> lock(m_updateMutex);
        m_stop = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_initialisedMutex);
        m_initialised = true;
    }
    m_doneCondition.notify_all();
    m_initialisedCondition.notify_all();
    m_requestCondition.notify_all();
}

void ExecutionDriver::_Terminate()
{
    SignalStop();
    if (m_worker.joinable())
    {
        // Joining from the worker itself throws (resource_deadlock_would_occur).
        m_worker.join();
        m_worker = std::thread();
    }
    m_stop = false;
    m_initialised = false;
    m_mode = NotInitialized;
    // A driver that may be started again leaves nothing of this engine
    // behind: no window, no context, no cached GL object.
    EndEngine();
}

void ExecutionDriver::CreateConsole()
{
    // A process here inherits its parent's terminal: only the standard
    // streams' error states are cleared and kept in step with C's streams.
    std::ios::sync_with_stdio(true);
    std::cin.clear();
    std::cout.clear();
    std::cerr.clear();
    std::wcin.clear();
    std::wcout.clear();
    std::wcerr.clear();
}

void ExecutionDriver::RegisterHotKeys()
{
    m_hotKeys.reset(new Platform::HotKeys());
    if (!m_hotKeys->Register(ovApplication::kProfilerHotKey, Platform::HOTKEY_ALT, 'P'))
    {
        Print(PRINT_WARNING, "Could not register the hot key Alt+P (another program may hold it)");
        PrintLocation(__LINE__);
    }
}

bool ExecutionDriver::HasDrawCycle()
{
    std::lock_guard<std::mutex> lock(m_windowStateMutex);
    return m_windowState == RunningForeground;
}

void ExecutionDriver::CloseToBackgroundCallback(GLFWwindow* window)
{
    auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
    if (!driver)
        return;
    driver->GetApp()->CloseOpenedProject();
    driver->BringBackground();
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void ExecutionDriver::DockingCallback(GLFWwindow* window)
{
    // Without a host window to dock into the window simply stays.
    Platform::DockIntoHostWindow(window);
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}
