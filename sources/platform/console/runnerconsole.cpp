/*
 * Switches a process between its registered GLFW windows and standard output, and prints to that
 * output. Opening and closing flip s_open with a compare-exchange and hand a hide or show step to
 * OnMainThread, which runs it directly or queues it for PumpRunnerConsole. The window lists, the
 * queue and the main thread's id share one mutex; the steps lock it themselves, so they must be
 * called with it free. PrintFuncConsole stands apart and touches none of this state.
 */
#include "platform/console/runnerconsole.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "logging/logging.h"

namespace
{
constexpr const char* kRunnerConsoleSourceName = "runnerconsole";

struct ConsoleState
{
    std::mutex mutex;
    std::vector<GLFWwindow*> windows;
    // The windows that the last opening hid, and those visible right after it.
    std::vector<GLFWwindow*> hiddenWindows;
    std::vector<GLFWwindow*> consoleWindows;
    // Work for GLFW's main thread, oldest first.
    std::deque<std::function<void()>> pending;
    std::thread::id mainThread;
    bool hasMainThread = false;
};

ConsoleState& State()
{
    static ConsoleState state;
    return state;
}

std::atomic<bool> s_open{false};

void PrintLocation(int line)
{
    PrintFunc("File:%s\nline:%d\n", kRunnerConsoleSourceName, line);
}

bool IsVisible(GLFWwindow* window)
{
    return glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
}

// Main thread only.
void HideEngineWindows()
{
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Refilled from scratch, so ShowEngineWindows brings back just what this opening hid; a window
    // that was already invisible stays out of the list.
    state.hiddenWindows.clear();
    for (GLFWwindow* window : state.windows)
        if (IsVisible(window))
        {
            state.hiddenWindows.push_back(window);
            glfwHideWindow(window);
        }
    // Asks GLFW again after the hiding: a window lands here only if it is still reported visible,
    // and ShowEngineWindows hides it before showing the others.
    state.consoleWindows.clear();
    for (GLFWwindow* window : state.windows)
        if (IsVisible(window))
            state.consoleWindows.push_back(window);
}

// Main thread only. The lists stay for the next opening to replace.
void ShowEngineWindows()
{
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (GLFWwindow* window : state.consoleWindows)
        glfwHideWindow(window);
    for (GLFWwindow* window : state.hiddenWindows)
        glfwShowWindow(window);
}

// Runs the step now on GLFW's main thread, else queues it for that thread.
// Without a registered window there is nothing to hide, and nothing to wait
// for.
void OnMainThread(std::function<void()> step)
{
    ConsoleState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.hasMainThread && state.mainThread != std::this_thread::get_id())
        {
            state.pending.push_back(std::move(step));
            return;
        }
    }
    // Reached with the mutex released by the block above; the step locks it again, and std::mutex
    // is not recursive.
    step();
}

void Remove(std::vector<GLFWwindow*>& list, GLFWwindow* window)
{
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
}
} // namespace

void RegisterProcessWindow(GLFWwindow* window)
{
    if (!window)
        return;
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // An empty list makes the calling thread the main one, also when earlier windows have all been
    // unregistered.
    if (state.windows.empty())
    {
        state.mainThread = std::this_thread::get_id();
        state.hasMainThread = true;
    }
    if (std::find(state.windows.begin(), state.windows.end(), window) == state.windows.end())
        state.windows.push_back(window);
}

void UnregisterProcessWindow(GLFWwindow* window)
{
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    Remove(state.windows, window);
    Remove(state.hiddenWindows, window);
    Remove(state.consoleWindows, window);
    if (state.windows.empty())
    {
        // Steps queued for a main thread that has no window left have nothing
        // to do.
        state.pending.clear();
        // From here OnMainThread runs steps on whichever thread calls it; they find empty lists
        // until a window registers again.
        state.hasMainThread = false;
    }
}

std::vector<GLFWwindow*> EnumerateProcessWindows()
{
    ConsoleState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.windows;
}

bool OpenRunnerConsole()
{
    bool expected = false;
    if (!s_open.compare_exchange_strong(expected, true))
    {
        Print(PRINT_WARNING, "The runner console is open already; a second one is not opened");
        PrintLocation(__LINE__);
        return false;
    }
    std::fflush(stdout);
    OnMainThread(&HideEngineWindows);
    return true;
}

void CloseRunnerConsole()
{
    bool expected = true;
    // A close without an open stops here, so the old lists are not replayed.
    if (!s_open.compare_exchange_strong(expected, false))
        return;
    std::fflush(stdout);
    OnMainThread(&ShowEngineWindows);
}

bool IsRunnerConsoleOpen()
{
    return s_open.load();
}

void PumpRunnerConsole()
{
    ConsoleState& state = State();
    for (;;)
    {
        // Taken out under the lock but run after its release, since the step locks the same mutex.
        // Steps queued meanwhile are picked up by the next turn of the loop.
        std::function<void()> step;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.pending.empty())
                return;
            step = std::move(state.pending.front());
            state.pending.pop_front();
        }
        step();
    }
}

void PrintFuncConsole(const char* format, va_list args)
{
    va_list copy;
    // Reading a va_list uses it up, so each consumer gets its own copy and args stays fit for the
    // next one.
    va_copy(copy, args);
    std::vfprintf(stdout, format, copy);
    va_end(copy);
    std::fflush(stdout);
    // Both pointers are read before the first call, so a change made during that call does not
    // affect this print.
    for (LoggingFuncType func : {__atomic_load_n(&LoggingFunc, __ATOMIC_ACQUIRE),
                                 __atomic_load_n(&PythonLoggingFunc, __ATOMIC_ACQUIRE)})
        if (func)
        {
            va_copy(copy, args);
            func(format, copy);
            va_end(copy);
        }
}

void PrintFuncConsole(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFuncConsole(format, args);
    va_end(args);
}
