#pragma once

#include <ctime>
#include <string>

// The process's last words. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, handled on an alternate stack) and std::terminate (uncaught
// exceptions, pure virtual calls) all end in one crash path on the failing
// thread:
//   1. a plain-text report "<stem>-crash.txt" with the cause and a backtrace,
//      written with async-signal-safe calls only (and copied to stderr), in
//      the folder, made with any missing parents;
//   2. the engine's log, written by the writeLog action in a forked copy of
//      the process, so that a lock or heap the crash left broken can stall or
//      crash only that copy, which is killed after a time limit;
//   3. the message to the user and the post-mortem action, each bounded by a
//      watchdog alarm, since they run ordinary code in a damaged process;
//   4. the end of the process, by the crash's own signal with its default
//      action (or by the post-mortem action itself).
// <stem> is "<folder>/YYYY-MM-DD-(hh-mm)-<build>-<revision>" in local time.
namespace Platform
{
namespace CrashHandlers
{
struct Actions
{
    // Runs in the forked copy; writes the engine's log for the crash named
    // by stem (a path without extension). True when it was written.
    bool (*writeLog)(const char* stem) = nullptr;
    // Shows the crash message (may wait for the user).
    void (*showMessage)(const char* caption, const char* text) = nullptr;
    // Runs last; may end the process itself.
    void (*postMortem)() = nullptr;
};

// Counted: the first Install puts the handlers in place, the matching last
// Uninstall puts back the handlers it found (where nobody replaced ours
// since). Each Install sets the actions. Not for concurrent use with a crash.
void Install(const Actions& actions);
void Uninstall();

// Process-wide, copied into fixed buffers for the crash path. Texts longer
// than those (4095 bytes for the folder, 255 for each name) are cut.
void SetFolder(const std::string& folder);
void SetIdentification(const std::string& build, const std::string& revision);
// The stem for a time, from the time-zone database (not for the crash path).
std::string ComposeStem(time_t when);
// The stem of the crash being handled; empty before a crash.
std::string LastStem();

// Seconds granted to the steps that run ordinary code (all above zero).
struct TimeLimits
{
    int logSeconds = 10;
    int messageSeconds = 300;
    int postMortemSeconds = 30;
};
void SetTimeLimits(const TimeLimits& limits);

// Gives the calling thread an alternate signal stack (1 MiB, kept for the
// thread's life), so that its stack overflowing can still be reported.
// Install does this for its own thread; other threads may call it.
void EnsureAlternateStack();

namespace Detail
{
// Local time without the time-zone database (which a signal handler may not
// touch): the UTC offset at install time and the first change within about
// a year, found beforehand.
struct LocalTimeTable
{
    time_t changeAt = 0;
    long offsetBefore = 0; // seconds east of UTC before changeAt
    long offsetAfter = 0;  // and from changeAt on
};
LocalTimeTable MakeLocalTimeTable(time_t now);

struct CivilTime
{
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};
// Async-signal-safe.
CivilTime ToLocal(time_t when, const LocalTimeTable& table);
} // namespace Detail
} // namespace CrashHandlers
} // namespace Platform
