// What the commands share: the terminal, the engine's log, the option parsers and the opening of a project.
#include <fcntl.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "commands.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "engine/ovapplication.h"
#include "hud/hud.h"
#include "orvbuildinfo.h"
#include "projectfileio/project/project.h"
#include "projectfileio/project/projectio.h"
#include "qxframework/qxgui/guilabel.h"

namespace OrvaneHost
{
// --- Terminal output ---------------------------------------------------------------

std::mutex g_outputMutex;
bool g_progressShown = false;
// Info messages are the engine's chatter; warnings and errors are shown.
bool g_showInfo = true;
// Error messages the engine has logged so far, from any thread.
std::atomic<int> g_errorsLogged{0};
// The command's own lines. While the engine's log is diverted (see
// EngineLog) these are the terminal and standard output and error are the log.
FILE* g_out = stdout;
FILE* g_err = stderr;
// The first error the engine reported since the last ForgetEngineError: the
// reason a failing step gives.
std::string g_engineError;
const EngineLog* g_failLog = nullptr;

namespace
{
// While a WarningsToTerminal is held: the engine's warnings so far, each once.
bool g_collectWarnings = false;
std::vector<std::string> g_engineWarnings;

// Text a thread gathers from the pieces of a message. Trivially destructible
// on purpose: a static destructor at exit may still log after the thread's
// own objects are gone.
struct PieceBuffer
{
    char text[4096];
    size_t size;
    // The piece formatted onto the text; false (nothing added) when it does
    // not fit. args stay usable.
    bool Append(const char* format, va_list args)
    {
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(text + size, sizeof(text) - size, format, copy);
        va_end(copy);
        if (n < 0 || static_cast<size_t>(n) >= sizeof(text) - size)
        {
            text[size] = '\0';
            return false;
        }
        size += static_cast<size_t>(n);
        return true;
    }
    std::string Str() const { return std::string(text, size); }
};
} // namespace

WarningsToTerminal::WarningsToTerminal()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_engineWarnings.clear();
    g_collectWarnings = true;
}

WarningsToTerminal::~WarningsToTerminal()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_collectWarnings = false;
    g_engineWarnings.clear();
}

void WarningsToTerminal::Tell()
{
    std::vector<std::string> warnings;
    bool diverted = false;
    {
        std::lock_guard<std::mutex> lock(g_outputMutex);
        g_collectWarnings = false;
        warnings.swap(g_engineWarnings);
        diverted = g_out != stdout;
    }
    // Without a diversion the engine's own lines said them already.
    if (!diverted)
        return;
    constexpr size_t kShown = 20;
    for (size_t i = 0; i < warnings.size() && i < kShown; ++i)
    {
        std::string line = warnings[i];
        std::replace(line.begin(), line.end(), '\n', ' ');
        OrvaneHost::Tell("warning: %s\n", line.c_str());
    }
    if (warnings.size() > kShown)
        OrvaneHost::Tell("warning: %zu more%s\n", warnings.size() - kShown,
                         g_failLog != nullptr ? (" in " + g_failLog->Path()).c_str() : "");
}
bool g_verbose = false;
char** g_argv = nullptr;

// Clears a progress bar drawn on the terminal's last line.
void ClearProgressLocked()
{
    if (g_progressShown)
    {
        std::fputs("\r\033[K", g_err);
        g_progressShown = false;
    }
}

// The engine's log goes to standard error. Print hands a message over in
// pieces (prefix, text, line break) from the thread that logs it.

void LogToStderr(const char* format, va_list args)
{
    if (std::strcmp(format, "E: ") == 0)
        ++g_errorsLogged;
    thread_local bool skipping = false;
    thread_local bool inError = false;
    thread_local bool inWarning = false;
    thread_local PieceBuffer error{};
    thread_local PieceBuffer warning{};
    if (!g_showInfo && std::strcmp(format, "I: ") == 0)
        skipping = true;
    if (skipping)
    {
        if (std::strcmp(format, "\n") == 0)
            skipping = false;
        return;
    }
    std::lock_guard<std::mutex> lock(g_outputMutex);
    if (std::strcmp(format, "W: ") == 0)
    {
        inWarning = g_collectWarnings;
        warning.size = 0;
    }
    else if (inWarning && std::strcmp(format, "\n") == 0)
    {
        inWarning = false;
        // The settings' complaints about variables a command never loaded
        // say nothing about the user's file.
        const std::string text = warning.Str();
        const bool settings = text.rfind("Trying to get a variable", 0) == 0 ||
                              text.rfind("Reset of settings didn't help", 0) == 0;
        if (!settings && std::find(g_engineWarnings.begin(), g_engineWarnings.end(), text) == g_engineWarnings.end())
            g_engineWarnings.push_back(text);
    }
    else if (inWarning)
    {
        warning.Append(format, args);
    }
    if (std::strcmp(format, "E: ") == 0)
    {
        inError = true;
        error.size = 0;
    }
    else if (inError && std::strcmp(format, "\n") == 0)
    {
        inError = false;
        if (g_engineError.empty())
            g_engineError = error.Str();
    }
    else if (inError)
    {
        error.Append(format, args);
    }
    // A message comes in pieces (prefix, text, line break): each thread
    // gathers its own up to the line break and writes the line at once, so
    // another thread's message never lands inside it.
    thread_local PieceBuffer line{};
    if (!line.Append(format, args))
    {
        // Too long to gather: what is gathered goes first, then the piece.
        if (g_err == stderr)
            ClearProgressLocked();
        std::fwrite(line.text, 1, line.size, stderr);
        line.size = 0;
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(stderr, format, copy);
        va_end(copy);
        return;
    }
    const void* found = memrchr(line.text, '\n', line.size);
    if (!found)
        return;
    const size_t end = static_cast<size_t>(static_cast<const char*>(found) - line.text) + 1;
    if (g_err == stderr)
        ClearProgressLocked();
    std::fwrite(line.text, 1, end, stderr);
    std::memmove(line.text, line.text + end, line.size - end);
    line.size -= end;
}

std::string TakeEngineError()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::string error = g_engineError;
    // One line: the engine may spread a message over several.
    std::replace(error.begin(), error.end(), '\n', ' ');
    while (!error.empty() && (error.back() == ' ' || error.back() == '.'))
        error.pop_back();
    return error;
}

void ForgetEngineError()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    g_engineError.clear();
}

std::string EngineReason(const std::string& already)
{
    const std::string error = TakeEngineError();
    if (error.empty() || (!already.empty() && error.find(already) != std::string::npos))
        return std::string();
    return ": " + error;
}

int Fail(const char* format, ...) ORV_PRINTF(1, 2);
int Fail(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearProgressLocked();
    va_list args;
    va_start(args, format);
    std::fputs("orvane: ", g_err);
    std::vfprintf(g_err, format, args);
    if (g_failLog != nullptr && g_failLog->Grew())
        std::fprintf(g_err, " (details in %s)", g_failLog->Path().c_str());
    std::fputc('\n', g_err);
    std::fflush(g_err);
    va_end(args);
    return kStatusFailed;
}

namespace
{
constexpr int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_stopSignal = 0;

void KeepStopSignal(int signal)
{
    if (g_stopSignal == 0)
        g_stopSignal = signal;
}
} // namespace

StopSignals::StopSignals()
{
    g_stopSignal = 0;
    struct sigaction keep = {};
    keep.sa_handler = KeepStopSignal;
    // Reads and writes under way go on: the job ends at its own check.
    keep.sa_flags = SA_RESTART;
    sigemptyset(&keep.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kStopSignals[i], &keep, &m_saved[i]);
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 3; ++i)
        sigaction(kStopSignals[i], &m_saved[i], nullptr);
}

int StopSignals::Caught()
{
    return g_stopSignal;
}

namespace
{
// A line of the command's own; the stream is chosen under the lock, as a
// diversion may swap it.
void WriteOwn(bool toError, const char* format, va_list args)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearProgressLocked();
    FILE* to = toError ? g_err : g_out;
    std::vfprintf(to, format, args);
    std::fflush(to);
}
} // namespace

void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteOwn(false, format, args);
    va_end(args);
}

void Tell(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteOwn(true, format, args);
    va_end(args);
}

int OpenLogFile(const std::string& path, bool& created)
{
    created = false;
    // Not blocking: a pipe put there would hold the open until a reader came.
    int log = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (log < 0 && errno == ENOENT)
    {
        log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        created = log >= 0;
    }
    if (log < 0)
        return -1;
    struct stat info;
    const bool ours = ::fstat(log, &info) == 0 &&
                      ((S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) || S_ISCHR(info.st_mode));
    if (!ours || ::fcntl(log, F_SETFL, ::fcntl(log, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        ::close(log);
        return -1;
    }
    return log;
}

namespace
{
// The folder, made with mode 0700 when missing, while it is this user's
// alone; looked at through a descriptor, so a link put in its place is not
// followed.
bool OwnPrivateFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT)
    {
        std::error_code ec;
        stdfs::create_directories(stdfs::path(folder).parent_path(), ec);
        ::mkdir(folder.c_str(), 0700);
    }
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info;
    const bool own = ::fstat(descriptor, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    ::close(descriptor);
    return own;
}

std::string AbsoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}
} // namespace

std::string PrivateLogFolder()
{
    std::string state = AbsoluteVariable("XDG_STATE_HOME");
    if (state.empty() && !AbsoluteVariable("HOME").empty())
        state = AbsoluteVariable("HOME") + "/.local/state";
    if (!state.empty() && OwnPrivateFolder(state + "/Orvane"))
        return state + "/Orvane";
    const std::string runtime = AbsoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && OwnPrivateFolder(runtime + "/Orvane"))
        return runtime + "/Orvane";
    return std::string();
}

std::unique_ptr<EngineLog> LogBeside(const std::string& project, const std::string& otherwise)
{
    std::error_code ec;
    stdfs::path path(project);
    while (!path.empty() && !path.has_filename())
        path = path.parent_path();
    std::unique_ptr<EngineLog> log;
    const std::string name = path.empty() ? otherwise + ".log" : path.stem().string() + ".log";
    if (!path.empty())
    {
        const stdfs::path folder = path.parent_path().empty() ? stdfs::path(".") : path.parent_path();
        if (stdfs::is_directory(folder, ec))
            log = std::make_unique<EngineLog>((folder / name).string());
    }
    // Never a fixed name in the shared temporary folder, where another user
    // could have put a file or a link of that name first.
    const std::string own = log && log->Diverted() ? std::string() : PrivateLogFolder();
    if (!own.empty())
        log = std::make_unique<EngineLog>(own + "/" + name);
    else if (!log)
        log = std::make_unique<EngineLog>(std::string());
    return log;
}

std::string Counted(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Duration(float seconds)
{
    if (!(seconds >= 0.0f) || seconds > 359999.0f)
        return "--:--";
    const long s = static_cast<long>(seconds + 0.5f);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof(text), "%ld:%02ld", s / 60, s % 60);
    return text;
}

bool ParseBytes(const char* text, uint64_t& value)
{
    if (text == nullptr || *text == '\0' || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed == 0)
        return false;
    value = parsed;
    return true;
}

// A whole number of at most max, written in decimal digits only.
bool ParseNumber(const char* text, long long max, long long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    for (const char* c = text; *c != '\0'; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)))
            return false;
    errno = 0;
    const long long parsed = std::strtoll(text, nullptr, 10);
    if (errno != 0 || parsed > max)
        return false;
    value = parsed;
    return true;
}

// "0,2,3" -> {0, 2, 3}, each number at most max.
bool ParseList(const char* text, std::vector<int>& values, long long max)
{
    std::string item;
    const std::string all = text == nullptr ? std::string() : std::string(text) + ",";
    for (char c : all)
    {
        if (c != ',')
        {
            item += c;
            continue;
        }
        long long value = 0;
        if (!ParseNumber(item.c_str(), max, value))
            return false;
        values.push_back(static_cast<int>(value));
        item.clear();
    }
    return !values.empty();
}

// The library's resources and the user's settings, where the service and
// its token are configured.
void LoadSettings()
{
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = nullptr;
    {
        ovApplication app;
        app.SetupFileSystem();
    }
    LoggingFunc = previous;
}

// "\xB5m" (Latin-1) as UTF-8 for the terminal.
std::string UnitText(const std::string& unit)
{
    std::string text;
    for (unsigned char c : unit)
    {
        if (c < 0x80)
            text += static_cast<char>(c);
        else
        {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Reads "X,Y,Z" of numbers at or above 0.
bool ParseVector(const char* text, glm::ivec3& value)
{
    std::vector<int> numbers;
    if (!ParseList(text, numbers, 0x7FFFFFFF) || numbers.size() != 3)
        return false;
    value = glm::ivec3(numbers[0], numbers[1], numbers[2]);
    return true;
}

const char* StatusText(ProjectIO::ProjectStatus status)
{
    switch (status)
    {
        case ProjectIO::PS_VALID: return "valid";
        case ProjectIO::PS_CONVERSION_DONE: return "conversion finished";
        case ProjectIO::PS_CONVERTING: return "being converted";
        case ProjectIO::PS_CONVERSION_WAS_INTERRUPTED: return "incomplete (the conversion was interrupted)";
        case ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANE:
            return "made by a newer version of Orvane";
        default: return "invalid";
    }
}

// --- commands on one experiment of a project ----------------------------------------------

// 0 when path names a standard project, else the status after one line.
int CheckProjectPath(const std::string& path)
{
    std::error_code ec;
    if (!stdfs::exists(path, ec))
        return Fail("%s does not exist", path.c_str());
    if (ProjectIO::GetProjectType(path) != ProjectIO::STANDARD)
        return Fail("%s is not an Orvane project", path.c_str());
    return 0;
}

// Opens the project and settles the experiment: the one given, else the
// project's current one (current receives it). 0 when both are there, else
// the status after one line, with the project closed.
int OpenExperiment(const std::string& path, ProjectIO::Project& project, std::string& experiment,
                   std::string& current)
{
    g_showInfo = false;
    project = ProjectIO::OpenProject(path);
    ProjectIO::DBAccessor db = project.GetDBAccessor();
    if (project.GetStatus() != ProjectIO::PS_VALID || !db.IsOpen())
    {
        project.Close();
        return Fail("%s cannot be opened", path.c_str());
    }
    current = project.GetCurrentExperiment();
    if (experiment.empty())
        experiment = db.HasDirectory(current) ? current : "default";
    if (!db.HasDirectory(experiment))
    {
        project.Close();
        return Fail("%s has no experiment \"%s\"", path.c_str(), experiment.c_str());
    }
    return 0;
}

// --- The command line ------------------------------------------------------------------

bool IsVerb(const std::vector<std::string>& verbs, const std::string& word)
{
    return std::find(verbs.begin(), verbs.end(), word) != verbs.end();
}

int UsageError(const std::string& command, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char problem[1024];
    std::vsnprintf(problem, sizeof(problem), format, args);
    va_end(args);
    Fail("%s; see `orvane %s--help`", problem, command.empty() ? "" : (command + " ").c_str());
    return kStatusUsage;
}

CLI::Validator Accepting(std::function<bool(const std::string&)> accepts, const std::string& needs)
{
    return CLI::Validator(
        [accepts, needs](std::string& value) { return accepts(value) ? std::string() : needs + ", not " + value; },
        "");
}

CLI::Option* AddNumber(CLI::App* app, const std::string& name, long long& value, long long low, long long high,
                       const std::string& needs, const std::string& help)
{
    const auto read = [low, high](const std::string& text, long long& number) {
        return ParseNumber(text.c_str(), high, number) && number >= low;
    };
    return app
        ->add_option_function<std::string>(
            name, [&value, read](const std::string& text) { read(text, value); }, help)
        ->check(Accepting([read](const std::string& text) {
                    long long number = 0;
                    return read(text, number);
                },
                needs))
        ->type_name("N");
}

std::string OptionNotTaken(const CLI::App* command, const std::vector<std::string>& taken)
{
    for (const CLI::Option* option : command->get_options())
        if (option->count() > 0 && option->nonpositional() &&
            std::find(taken.begin(), taken.end(), option->get_name()) == taken.end())
            return option->get_name();
    return std::string();
}

CLI::Option* AddExperiment(CLI::App* app, std::string& experiment)
{
    return app->add_option("--experiment", experiment, "the experiment (default: the project's current one)")
        ->type_name("NAME");
}

// The library reads the build number and revision from "buildInfo.txt" in its
// resource archive; the texts compiled into this command stand in only for
// what the archive does not give.
void JoinVolumeLibrary(const std::string& project)
{
    VolumeLibrary library;
    library.ReloadLibrary();
    VolumeLibrary::LibraryEntry entry = library.RecordProject(project);
    // What the library shows of it without opening it, as the engine
    // records a project it opens.
    ProjectIO::Project opened = ProjectIO::OpenProject(entry.path);
    if (entry.name.empty() || opened.GetStatus() != ProjectIO::PS_VALID)
        return;
    const glm::vec3 size = opened.GetVoxelSize();
    char voxel[96];
    std::snprintf(voxel, sizeof(voxel), "%g,%g,%g", size.x, size.y, size.z);
    entry.dataType = ProjectIO::GetDataTypeAsString(opened.GetDataType());
    entry.voxelSize = voxel;
    entry.creationDate = opened.GetProjectCreationTime();
    opened.Close();
    library.PutEntry(entry, std::string(), true);
}

std::string HudText(Core* core)
{
    const GUILabel* label = core->GetHUD() && core->GetHUD()->GetRoot()
                                ? dynamic_cast<const GUILabel*>(core->GetHUD()->GetRoot()->FindElement("HudText"))
                                : nullptr;
    return label && core->GetHUD()->IsShowingText() ? label->m_text : std::string();
}

int PrintVersion()
{
    std::string build;
    std::string revision;
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = nullptr;
    {
        ovApplication app;
        app.SetupFileSystem();
        build = app.GetBuildNumber();
        revision = app.GetGitDescribe();
    }
    LoggingFunc = previous;
    if (build.empty())
        build = ORV_BUILD_NUMBER;
    if (revision.empty())
        revision = ORV_GIT_DESCRIBE;
    std::printf("Orvane build %s (revision %s)\n", build.c_str(), revision.c_str());
    return 0;
}

// The window's input method reads the locale's compose table, thousands of
// lines (10 ms of a still picture), which only typed text uses. A user's own
// table is kept.
void WithoutComposeTable()
{
    ::setenv("XCOMPOSEFILE", "/dev/null", 0);
}

// A volume block and its texture are buffers of hundreds of megabytes, and
// where the kernel gives huge pages only on request every 4 KiB page of them
// costs a fault of its own: on a virtual machine that is most of a large
// project's first picture. glibc asks for huge pages for its large
// allocations (the graphics driver's textures among them) only when told
// so at start, so the drawing commands start once more with that said. A
// user's own glibc.malloc.hugetlb, any value, is kept.
void StartWithHugePages(char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr)
        return;
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    if (!std::getline(modeFile, mode) || mode.find("[madvise]") == std::string::npos)
        return;
    const std::string previous = tunables != nullptr ? tunables : "";
    const std::string value = previous.empty() ? "glibc.malloc.hugetlb=1" : previous + ":glibc.malloc.hugetlb=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    // Not started again: go on as we are, and leave children what they had.
    if (tunables != nullptr)
        setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
} // namespace OrvaneHost
