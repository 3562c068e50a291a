// What the commands share: their lines on the terminal, the engine's log
// while a job runs, the option parsers and the opening of a project.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <glm/vec3.hpp>

#include "logging/logging.h"
#include "platform/dialogs/dialogs.h"
#include "projectfileio/project/project.h"
#include "qxframework/qxtimer.h"

class Core;

namespace OrvaneHost
{
namespace stdfs = std::filesystem;

// --- Terminal output ---------------------------------------------------------------

extern std::mutex g_outputMutex;
extern bool g_progressShown;
// Info messages are the engine's chatter; warnings and errors are shown.
extern bool g_showInfo;
// Error messages the engine has logged so far, from any thread.
extern std::atomic<int> g_errorsLogged;
// The command's own lines. While the engine's log is diverted (see
// EngineLog) these are the terminal and standard output and error are the log.
extern FILE* g_out;
extern FILE* g_err;
// The engine's messages on the terminal (--verbose) instead of in a log.
extern bool g_verbose;

// Clears a progress bar drawn on the terminal's last line.
void ClearProgressLocked();
// The engine's log function: its messages go to standard error.
void LogToStderr(const char* format, va_list args);
// ": " and the engine's first error since ForgetEngineError, unless it says
// no more than already: the why of a failure line.
std::string EngineReason(const std::string& already = std::string());
std::string TakeEngineError();
void ForgetEngineError();
// One line "orvane: ..." on the command's standard error; the failure
// status (kStatusFailed), so that a command ends with `return Fail(...)`.
int Fail(const char* format, ...) ORV_PRINTF(1, 2);

std::string Duration(float seconds);
// "1 file", "3 files".
std::string Counted(size_t n, const char* one, const char* many);

// The log file at path for appending, made (mode 0600) when missing; -1 when
// it cannot be opened, or is a link or a file of another user: a name in a
// folder others may write to may have been made by one of them, to have the
// messages written where they choose. A device (/dev/null) is taken as it is.
int OpenLogFile(const std::string& path, bool& created);

// While a job runs, the engine's messages and whatever the format libraries
// write to standard output and error go to a log file; the terminal keeps
// the command's own lines. Without a log file nothing is diverted. A log
// opened while another is held takes the messages until it closes, then
// hands them back to the outer one.
class EngineLog
{
public:
    explicit EngineLog(const std::string& path) : m_path(path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        // Appended to: a file of that name is never lost. One made here and
        // left empty is removed at the end.
        const int log = OpenLogFile(path, m_created);
        if (log < 0)
            return;
        m_startSize = ::lseek(log, 0, SEEK_END);
        const int out = ::dup(STDOUT_FILENO);
        const int err = ::dup(STDERR_FILENO);
        std::lock_guard<std::mutex> lock(g_outputMutex);
        m_nested = g_out != stdout;
        FILE* terminalOut = out < 0 || m_nested ? nullptr : ::fdopen(out, "w");
        FILE* terminalErr = err < 0 || m_nested ? nullptr : ::fdopen(err, "w");
        if (out < 0 || err < 0 || (!m_nested && (terminalOut == nullptr || terminalErr == nullptr)) ||
            ::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0)
        {
            if (terminalOut != nullptr)
                std::fclose(terminalOut);
            else if (out >= 0)
                ::close(out);
            if (terminalErr != nullptr)
                std::fclose(terminalErr);
            else if (err >= 0)
                ::close(err);
            ::close(log);
            return;
        }
        ::close(log);
        m_savedOut = out;
        m_savedErr = err;
        if (!m_nested)
        {
            g_out = terminalOut;
            g_err = terminalErr;
        }
    }
    ~EngineLog()
    {
        if (m_savedOut < 0)
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        std::lock_guard<std::mutex> lock(g_outputMutex);
        ::dup2(m_savedOut, STDOUT_FILENO);
        ::dup2(m_savedErr, STDERR_FILENO);
        std::error_code ec;
        if (m_created && (m_discarded || (stdfs::file_size(m_path, ec) == 0 && !ec)))
            stdfs::remove(m_path, ec);
        else if (m_discarded && m_startSize >= 0)
            ::truncate(m_path.c_str(), m_startSize);
        if (m_nested)
        {
            ::close(m_savedOut);
            ::close(m_savedErr);
            return;
        }
        std::fflush(g_out);
        std::fflush(g_err);
        std::fclose(g_out);
        std::fclose(g_err);
        g_out = stdout;
        g_err = stderr;
    }
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    bool Diverted() const { return m_savedOut >= 0; }
    // What the job wrote goes as the log closes: a log it made is removed, one
    // it added to is cut back to what it held before.
    void Discard() { m_discarded = true; }
    const std::string& Path() const { return m_path; }
    // Whether anything was written to the log since it was opened.
    bool Grew() const
    {
        std::fflush(stdout);
        std::fflush(stderr);
        std::error_code ec;
        const auto size = stdfs::file_size(m_path, ec);
        return !ec && m_startSize >= 0 && size > static_cast<uintmax_t>(m_startSize);
    }

private:
    std::string m_path;
    off_t m_startSize = -1;
    bool m_created = false;
    bool m_discarded = false;
    bool m_nested = false;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

// The user's own folder for the logs that have no project folder to go to:
// $XDG_STATE_HOME/Orvane (~/.local/state/Orvane), else Orvane in the
// runtime folder; made with mode 0700 and taken only while it is a folder of
// this user that nobody else may enter. Empty when there is none.
std::string PrivateLogFolder();
// The log of a job on project: PROJECT's name with ".log" beside it, or in
// PrivateLogFolder() when the project's folder takes no file; for no
// project, "OTHERWISE.log" there.
std::unique_ptr<EngineLog> LogBeside(const std::string& project, const std::string& otherwise = "orvane");
// The log a failure line points to (null for none).
extern const EngineLog* g_failLog;

// Failure lines point to log (when it took the messages) while this is held.
class FailLogScope
{
public:
    explicit FailLogScope(const EngineLog* log) : m_previous(g_failLog)
    {
        if (log != nullptr && log->Diverted())
            g_failLog = log;
    }
    ~FailLogScope() { g_failLog = m_previous; }
    FailLogScope(const FailLogScope&) = delete;
    FailLogScope& operator=(const FailLogScope&) = delete;

private:
    const EngineLog* m_previous;
};

// While held, what the engine warns of (rows skipped, values it could not
// use) is kept; Tell puts each distinct warning on the terminal once, as
// "warning: ...": for a job on the user's own file whose warnings are part of
// its outcome.
class WarningsToTerminal
{
public:
    WarningsToTerminal();
    ~WarningsToTerminal();
    void Tell();
    WarningsToTerminal(const WarningsToTerminal&) = delete;
    WarningsToTerminal& operator=(const WarningsToTerminal&) = delete;
};

// While held, SIGINT, SIGTERM and SIGHUP no longer end the program: the job
// sees the first one at its next check and removes what it wrote before it
// ends. The handlers before come back when it is let go.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The signal that came while one was held; 0 while none did.
    static int Caught();

private:
    struct sigaction m_saved[3];
};

// A line of the command's own on its standard output (the terminal while the
// engine's messages are diverted).
void Say(const char* format, ...) ORV_PRINTF(1, 2);
// The same on its standard error.
void Tell(const char* format, ...) ORV_PRINTF(1, 2);

// Redraws the bar in place on a terminal; elsewhere writes a line for every
// whole percent reached, at most one a second.
class Progress
{
public:
    explicit Progress(const char* label = "Converting") : m_terminal(isatty(fileno(g_err)) != 0), m_label(label) {}

    void Show(float percentage, float elapsed, float remaining, bool last)
    {
        const int whole = static_cast<int>(percentage);
        // Too early for the rate to say anything.
        if (percentage < 1.0f || elapsed < 1.0f)
            remaining = -1.0f;
        std::lock_guard<std::mutex> lock(g_outputMutex);
        if (m_terminal)
        {
            constexpr int width = 30;
            const int filled = std::clamp(static_cast<int>(percentage * width / 100.0f), 0, width);
            std::fprintf(g_err, "\r\033[K%s [%s%s] %5.1f%%  %s elapsed, %s left", m_label,
                         std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), percentage,
                         Duration(elapsed).c_str(), last ? "0:00" : Duration(remaining).c_str());
            g_progressShown = !last;
            if (last)
                std::fputc('\n', g_err);
            std::fflush(g_err);
            return;
        }
        const uint64_t now = QX::GetTimeMilliseconds();
        if (!last && (whole <= m_lastWhole || now - m_lastLine < 1000))
            return;
        m_lastWhole = whole;
        m_lastLine = now;
        std::fprintf(g_err, "%s: %d%% (%s elapsed, %s left)\n", m_label, whole, Duration(elapsed).c_str(),
                     last ? "0:00" : Duration(remaining).c_str());
        std::fflush(g_err);
    }

private:
    bool m_terminal;
    const char* m_label;
    int m_lastWhole = -1;
    uint64_t m_lastLine = 0;
};

// Keeps the first box the engine would have shown, to say it in one line.
// Keeps the first box the engine would have shown, to say it in one line.
class NoticeKeeper : public Platform::IDialogProvider
{
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        if (notice.empty())
        {
            notice = request.text;
            while (!notice.empty() && (notice.back() == '\n' || notice.back() == '\r'))
                notice.pop_back();
        }
        return Platform::DismissalAnswer(request.buttons);
    }
    std::string notice;
};

// --- Option values ---------------------------------------------------------------------

// A number of bytes above 0.
bool ParseBytes(const char* text, uint64_t& value);
// A whole number of at most max, written in decimal digits only.
bool ParseNumber(const char* text, long long max, long long& value);
// "0,2,3" -> {0, 2, 3}, each number at most max.
bool ParseList(const char* text, std::vector<int>& values, long long max = 1000);
// Reads "X,Y,Z" of numbers at or above 0.
bool ParseVector(const char* text, glm::ivec3& value);

// --- Settings, projects and experiments --------------------------------------------------

// The library's resources and the user's settings.
void LoadSettings();
// "\xB5m" (Latin-1) as UTF-8 for the terminal.
std::string UnitText(const std::string& unit);
const char* StatusText(ProjectIO::ProjectStatus status);
// 0 when path names a standard project, else the status after one line.
int CheckProjectPath(const std::string& path);
// Opens the project and settles the experiment: the one given, else the
// project's current one (current receives it). 0 when both are there, else
// the status after one line, with the project closed.
int OpenExperiment(const std::string& path, ProjectIO::Project& project, std::string& experiment,
                   std::string& current);

// --- The command line ------------------------------------------------------------------

// Exit statuses: the job done, the job failed, the command line was wrong.
constexpr int kStatusDone = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

// A command of the program: its parser, which holds its options and its
// help, what runs it once its command line was read, and, for a command of
// verbs, the verbs its words may name at verbAt (the command refuses others
// and the manual's check reads the same list).
struct Command
{
    Command(CLI::App* app_, std::function<int()> run_, std::vector<std::string> verbs_ = {}, size_t verbAt_ = 0)
        : app(app_), run(std::move(run_)), verbs(std::move(verbs_)), verbAt(verbAt_)
    {
    }

    CLI::App* app = nullptr;
    std::function<int()> run;
    std::vector<std::string> verbs;
    size_t verbAt = 0;
};

// Whether word is one of verbs.
bool IsVerb(const std::vector<std::string>& verbs, const std::string& word);

// One line naming a mistake in the command line of `orvane command` and the
// help to read; the usage status.
int UsageError(const std::string& command, const char* format, ...) ORV_PRINTF(2, 3);

// An option's value that accepts takes; any other is a usage error that says
// what the option needs ("needs ..., not VALUE").
CLI::Validator Accepting(std::function<bool(const std::string&)> accepts, const std::string& needs);
// --name N: a whole number from low to high in decimal digits, into value.
CLI::Option* AddNumber(CLI::App* app, const std::string& name, long long& value, long long low, long long high,
                       const std::string& needs, const std::string& help);
// The first option given to command that is not among taken (names as
// CLI11 gives them, "--box", "-o"); empty when there is none.
std::string OptionNotTaken(const CLI::App* command, const std::vector<std::string>& taken);
// --experiment NAME, taken by the commands on one experiment of a project.
CLI::Option* AddExperiment(CLI::App* app, std::string& experiment);

// --- The program -----------------------------------------------------------------------

int PrintVersion();
// The new project joins this machine's volume library, as a project the
// engine opens does (the same rules for its name), so `view` and `library`
// list it.
void JoinVolumeLibrary(const std::string& project);
// The HUD's message while it shows one; empty otherwise.
std::string HudText(Core* core);
// The drawing commands start once more with huge pages asked for.
void StartWithHugePages(char** argv);
// For a command that reads no keys, before any thread starts (it sets the
// environment).
void WithoutComposeTable();
// The command line main was given, for a command that starts once more.
extern char** g_argv;
} // namespace OrvaneHost
