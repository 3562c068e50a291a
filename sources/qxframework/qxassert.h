#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// Called once by every failing assertion, after its report and before its
// dialog, so that a host can save its log. Empty by default.
typedef void (*DumpLogFuncType)();
ORV_API extern DumpLogFuncType DumpLog;

// Shows the assertion dialog (Debug, Ignore, Continue); returns 0 for Debug,
// 1 for Ignore, 2 for Continue.
ORV_API int AssertMessage(const char* file, int line, const char* expression, const char* format, ...)
    ORV_PRINTF(4, 5);
// Modal boxes captioned "Error" and "Notification".
ORV_API void ErrorMessage(const char* format, ...) ORV_PRINTF(1, 2);
ORV_API void NotificationMessage(const char* format, ...) ORV_PRINTF(1, 2);
// A question whose 2 or 3 buttons carry the options; returns the chosen index
// or -1.
ORV_API int Ask(std::vector<std::string> options, const char* format, ...) ORV_PRINTF(2, 3);

namespace QX
{
namespace Detail
{
// Steps of a failing assertion: report, DumpLog, dialog. Returns the
// dialog's answer.
ORV_API int AssertionFailed(const char* file, int line, const char* expression, const char* format, ...)
    ORV_PRINTF(4, 5);
// Stops in the debugger when one is attached; without one the process goes on.
ORV_API void BreakIntoDebugger();
} // namespace Detail
} // namespace QX

// Checks an invariant. A failure is reported and shown; the program always
// goes on after it. Answering Ignore silences this one site for good.
#define OVASSERT(condition, ...)                                                                 \
    do                                                                                           \
    {                                                                                            \
        static std::atomic<bool> ovassertIgnored_{false};                                        \
        if (!ovassertIgnored_.load(std::memory_order_relaxed) && !(condition))                   \
        {                                                                                        \
            int ovassertAnswer_ = QX::Detail::AssertionFailed(__FILE__, __LINE__, #condition,    \
                                                              __VA_ARGS__);                      \
            if (ovassertAnswer_ == 1)                                                            \
                ovassertIgnored_.store(true, std::memory_order_relaxed);                         \
            else if (ovassertAnswer_ == 0)                                                       \
                QX::Detail::BreakIntoDebugger();                                                 \
        }                                                                                        \
    } while (0)
