#pragma once

// The console of a long outside analysis: while it runs the engine's windows
// are hidden and its progress goes to the process's standard output, which is
// the console here. The windows are the engine's GLFW windows, which register
// themselves; GLFW hides and shows windows only on its main thread, so a call
// from another thread leaves that part to the main thread's next frame
// (PumpRunnerConsole), in the order the calls came.

#include <cstdarg>
#include <vector>

#include "qxframework/qxexport.h"

struct GLFWwindow;

// Adds a window of the engine. The thread that adds the first one is taken
// as GLFW's main thread.
ORV_API void RegisterProcessWindow(GLFWwindow* window);
// Forgets a window before it is destroyed (also from the console's lists).
ORV_API void UnregisterProcessWindow(GLFWwindow* window);
// The engine's registered windows, in registration order.
ORV_API std::vector<GLFWwindow*> EnumerateProcessWindows();

// Hides the engine's visible windows and remembers them. Openings do not
// nest: while the console is open another opening is refused with a warning
// (it would lose the windows to bring back) and answers false.
ORV_API bool OpenRunnerConsole();
// Shows again the windows the opening hid; nothing when the console is not
// open.
ORV_API void CloseRunnerConsole();
ORV_API bool IsRunnerConsoleOpen();
// Runs, on GLFW's main thread, the hiding and showing that other threads
// asked for. Called once per frame.
ORV_API void PumpRunnerConsole();

// printf to standard output with no prefix and no line break, then the same
// text to LoggingFunc and PythonLoggingFunc where they are set.
ORV_API void PrintFuncConsole(const char* format, ...) ORV_PRINTF(1, 2);
ORV_API void PrintFuncConsole(const char* format, va_list args);
