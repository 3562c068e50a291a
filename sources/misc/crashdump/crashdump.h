#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"

// Crash reporting for the whole process. While a CrashDump (or a copy of it)
// lives, a crash writes "<stem>-crash.txt" (the cause and a backtrace) and
// "<stem>.txt" (the engine's log, scrambled with the log key) into the dump
// folder, where <stem> is "YYYY-MM-DD-(hh-mm)-<build>-<revision>" in local
// time; then it shows a message naming the stem, runs the post-mortem
// function and ends the process.
class ORV_API CrashDump
{
public:
    // Installs the handlers (the first live installation does).
    CrashDump();
    // Copies and moves share the installation; the last one to go
    // uninstalls the handlers.
    CrashDump(const CrashDump& other);
    CrashDump(CrashDump&& other) noexcept;
    CrashDump& operator=(const CrashDump& other);
    CrashDump& operator=(CrashDump&& other) noexcept;
    ~CrashDump();

    // The settings below are process-wide, shared by every CrashDump, and
    // meant to be set once at start-up.
    void SetPathForSavingCrashDumps(const std::string& folder);
    void SetBuildNumber(const std::string& buildNumber, const std::string& revision);
    // The one function run after a crash report, replacing any earlier one.
    // It should end the process; when it returns, the crash ends it.
    void AddPostMortem(std::function<void()> postMortem);

    // Writes the engine's log, scrambled, to "<stem>.txt" for the current
    // time. Nothing is written when that file cannot be created.
    static void DumpLog();

private:
    struct Installation;
    std::shared_ptr<Installation> m_installation;
};
