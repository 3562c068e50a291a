#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/ovapplication.h"
#include "qxframework/qxexport.h"

class SplashScreen;

class CrashDump;
struct GLFWwindow;
namespace Platform
{
class HotKeys;
}

// What a host creates first: it owns the application object, the window with
// its OpenGL context and, in the asynchronous modes, the one worker thread on
// which the whole engine then runs.
//
// Manual mode: Initialize once, then Update once per frame on the same
// thread, which owns the context. Asynchronous modes: RunAsync starts the
// worker and initialises the engine there; in Async the host asks for each
// frame with RequestUpdate and may block in Wait until it is done, in
// AsyncAuto the worker runs frame after frame by itself.
//
// The window starts hidden. BringForeground shows it from the next frame on
// and every frame then draws; BringBackground hides it again; Close, or
// closing the window while "childWindow" is false, ends in GoingToExit, which
// a manual host polls with IsGoingToExit and which stops the worker in the
// asynchronous modes.
class ORV_API ExecutionDriver
{
public:
    enum Mode
    {
        NotInitialized = 0,
        Manual = 1,
        Async = 2,
        AsyncAuto = 3,
    };

    enum WindowState
    {
        RunningBackground = 1,
        GoingToEnterForeground = 2,
        GoingToEnterBackground = 3,
        RunningForeground = 4,
        GoingToExit = 5,
    };

    ExecutionDriver();
    // Stops the worker, frees the application, then closes the window and GLFW.
    ~ExecutionDriver();
    ExecutionDriver(const ExecutionDriver&) = delete;
    ExecutionDriver& operator=(const ExecutionDriver&) = delete;

    // Manual mode. 0 on success, 1 when GLFW or the application failed to
    // start (without a window the engine still starts and returns 0).
    int Initialize(bool crashDumps = true, bool torchMode = false);
    // Asynchronous modes: returns once the worker has initialised the engine,
    // with the result Initialize would give (1 also when stopped first).
    int RunAsync(bool createConsole, bool autoUpdate, bool crashDumps = true, bool torchMode = false);
    // One frame (manual mode only).
    void Update();
    // Asynchronous modes: asks for a frame; waits until no frame is asked
    // for or running; stops and joins the worker.
    void RequestUpdate();
    void Wait();
    void Terminate();

    void BringBackground();
    void BringForeground();
    void Close();
    bool IsGoingToExit();
    bool IsRunningBringBackground();
    bool IsGoingToEnterForeground();
    bool IsGoingToEnterBackground();
    bool IsRunningForeground();

    // Before Initialize or RunAsync: the window gets decorations.
    void SetDecorated();
    // Before Initialize: whether the manual mode shows the splash screen
    // while it starts (it does unless told otherwise).
    void SetShowSplash(bool show) { m_showSplash = show; }
    // Whether a frame that does not draw the window waits 10 ms, so that a
    // hidden engine does not spin (it does unless told otherwise): a caller
    // that draws off screen after each frame needs no such wait.
    void SetIdleWait(bool wait) { m_idleWait = wait; }
    bool GetIdleWait() const { return m_idleWait; }
    // Closing the window closes the open project and moves the engine to the
    // background (true), or docks the window into the host window (false).
    void SetCloseToBackground(bool closeToBackground);
    // A child window closes to the background; "childWindow" := the argument.
    void SetIsChildWindow(bool isChildWindow);

    ovApplication* GetApp();
    // The native (X11) window; null without a window.
    void* GetHWND();
    static void DoUpdateFinalize();

private:
    int _Initialize(bool splash, bool crashDumps, bool torchMode);
    int _RunAsync(bool createConsole, bool splash, bool autoUpdate, bool crashDumps, bool torchMode);
    void _Update();
    void _RequestUpdate();
    void _Wait();
    void _Terminate();
    void Worker();
    void CreateConsole();
    bool HasDrawCycle();
    // The async step: initialisation first, then one frame per request.
    void AsyncStep(bool splash, bool autoUpdate, bool crashDumps, bool torchMode);
    // Without a window (GLFW or the window failed) no frame touches one.
    bool HasUsableWindow() const;
    // Sets the stop flag and wakes everything that waits on the worker.
    void SignalStop();
    // Ends a started engine on the calling thread, with its context current
    // there: frees the application, lets the caches drop what they made in
    // the context and destroys the window with it. A later start builds
    // everything anew in a context of its own.
    void EndEngine();
    // The system-wide Alt+P, grabbed when the window first comes to the
    // foreground; a failure is logged and the engine goes on without it.
    void RegisterHotKeys();

    static void CloseToBackgroundCallback(GLFWwindow* window);
    static void DockingCallback(GLFWwindow* window);

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_busy{false};
    std::mutex m_updateMutex;
    std::condition_variable m_requestCondition;
    std::condition_variable m_doneCondition;
    std::atomic<bool> m_initialised{false};
    std::condition_variable m_initialisedCondition;
    std::mutex m_initialisedMutex;
    // Set by the worker when its initialisation has run, with its result.
    bool m_initialisationDone = false;
    int m_initialisationResult = 1;
    std::thread m_worker;
    std::function<void()> m_updateFunction;
    ovApplication m_app;
    // From the start until the first frame.
    std::unique_ptr<SplashScreen> m_splashScreen;
    GLFWwindow* m_window = nullptr;
    double m_lastFrameTime = 0.0;
    std::atomic<int> m_windowState{RunningBackground};
    std::mutex m_windowStateMutex;
    std::unique_ptr<CrashDump> m_crashDump;
    std::unique_ptr<Platform::HotKeys> m_hotKeys;
    bool m_decorated = false;
    bool m_showSplash = true;
    bool m_idleWait = true;
    std::atomic<int> m_mode{NotInitialized};
};
