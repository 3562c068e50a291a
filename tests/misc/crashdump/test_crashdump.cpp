/*
 * Runs a separate helper program that crashes in a named way, then checks what it leaves behind:
 * the report, the scrambled log, the message, the post-mortem marker and the way the process
 * ended. RunHelper starts the helper in a scratch folder and returns its exit state, times and
 * standard error. From those times PossibleStems works out which file names the crash may have
 * used, so both processes must agree on the time zone, which the fixture sets before each test.
 * The last two tests need no crash and use CrashDump in the test process itself, so they change
 * its signal handlers and logging function directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "logging/logging.h"
#include "logging/profilerlog.h"
#include "misc/crashdump/crashdump.h"
#include "orvbuildsettings.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the helper the TZ
// value set by the fixture, so its file names use the same local time as PossibleStems.
extern char** environ;

namespace
{
namespace fs = std::filesystem;

struct HelperRun
{
    // Stays false when the helper could not be started or had to be killed, and the other results
    // then say nothing about the crash. The tests assert it first for that reason.
    bool ended = false;
    // Only one of exitCode and signal is set by a finished run. The other keeps its initial value,
    // so a helper killed by SIGSEGV has exitCode -1 and signal 11.
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it
    double seconds = 0;
    time_t startedAt = 0;
    time_t endedAt = 0;
    std::string errors; // standard error
};

// Runs the helper with its standard output and error in the work folder;
// kills it after a minute.
HelperRun RunHelper(const std::string& way, const std::string& work, const std::string& folder = "")
{
    HelperRun run;
    const std::string errPath = work + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs in the child before the helper starts. O_TRUNC drops output of an earlier run in the
    // same folder, so old text cannot satisfy a check.
    posix_spawn_file_actions_addopen(&actions, 1, (work + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The first entry is the program's own name, so way and work arrive as argv[1] and argv[2]. An
    // empty folder adds no argument, and the helper then falls back to its default.
    std::vector<std::string> args = {ORV_CRASH_HELPER, way, work};
    if (!folder.empty())
        args.push_back(folder);
    // These pointers refer into the strings of args, so args must not grow or change between here
    // and the spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    run.startedAt = std::time(nullptr);
    // The steady clock measures the duration and the time limit, unaffected by changes to the
    // system time. The wall-clock times are kept apart because the file names are made from those.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Reports failure through its return value, not errno.
    const int spawned = posix_spawn(&pid, ORV_CRASH_HELPER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    // With WNOHANG the call returns 0 while the helper still runs, which leaves room for the time
    // limit inside the loop.
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
        {
            kill(pid, SIGKILL);
            // Collects the killed child so that no zombie remains. ended stays false, but the
            // standard error is still read to explain the failure.
            waitpid(pid, &status, 0);
            run.errors = OrvTest::ReadFile(errPath);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.endedAt = std::time(nullptr);
    run.ended = true;
    // A normal exit and a death by signal exclude each other. The status holds only eight bits of
    // the exit value, so the helper's _Exit(-1) appears as 255.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.errors = OrvTest::ReadFile(errPath);
    return run;
}

// The stems a crash between the two times may have, by the C library's own
// local time.
std::set<std::string> PossibleStems(const std::string& folder, time_t from, time_t to)
{
    std::set<std::string> stems;
    // Steps by single seconds so that no minute in the range is missed, and the set merges the
    // repeats. A run from 10:59:58 to 11:00:01 gives two stems, with (10-59) and (11-00).
    for (time_t t = from; t <= to + 1; ++t)
    {
        struct tm parts;
        localtime_r(&t, &parts);
        char text[64];
        std::strftime(text, sizeof(text), "%Y-%m-%d-(%H-%M)", &parts);
        // Must match the values the helper and the DumpLog test pass to SetBuildNumber, joined by
        // hyphens.
        stems.insert(folder + "/" + text + "-5120-main-4f2a");
    }
    return stems;
}

// Returns bare names in sorted order, since a directory is listed in no fixed order and the tests
// index the result. With the error code passed, a missing folder gives an empty list instead of an
// exception, and the size checks then fail cleanly.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The log key's keystream, by the python scrambler: the whole file.
std::string Unscramble(const std::string& path)
{
    return OrvTest::UnscrambleWithPython(path, ORV_PROFILER_LOG_KEY);
}

// The first line is the caption and the rest the text, joined by a newline just as the helper
// writes them to message.txt. The stem appears without an extension because the report and the log
// share it.
std::string ExpectedMessage(const std::string& stem)
{
    return "Something went wrong...\nOrvane encountered an error and is about to close.\n\n"
           "We have saved debugging information for this crash into a file:\n\n" +
           stem +
           "\n\nPlease send us that file, along with a detailed description of what you did before the crash "
           "occurred.\n\nHaving this information will help us make Orvane better. Thanks!";
}

// Backtrace lines: "binary(function+0x...)[0x...]" or "binary(+0x...)[0x...]".
int CountFrameLines(const std::string& report)
{
    int frames = 0;
    bool inBacktrace = false;
    // Lines before "Backtrace:" are ignored, so an address in the cause does not count as a frame.
    // After it, "helper(CrashByAbort+0x1c)[0x4011f0]" counts, while a line without "[0x" or with
    // text after the bracket does not. It serves for the report file and for standard error alike.
    for (const std::string& line : OrvTest::SplitLines(report))
    {
        if (line == "Backtrace:")
            inBacktrace = true;
        else if (inBacktrace && line.find("[0x") != std::string::npos && line.back() == ']')
            ++frames;
    }
    return frames;
}

class CrashDumpTest : public ::testing::Test
{
protected:
    // A time zone half an hour off any whole-hour zone, for the file names.
    void SetUp() override
    {
        // POSIX counts offsets westward, so -5:30 means five and a half hours ahead of UTC. A name
        // made from UTC or from whole hours would miss the expected stem.
        setenv("TZ", "XYZ-5:30", 1);
        // localtime_r is not required to read TZ by itself, so the new value has to be loaded
        // here.
        tzset();
    }
};

struct CrashWay
{
    const char* way;
    // Compared as the start of the line's text. Entries ending in a newline fix the whole line,
    // while the others stop where a process number, address or similar detail varies from run to
    // run.
    const char* cause;    // in the report's "Cause:" line
    // Has to be one of the helper's functions with C linkage, since the name is compared
    // unmangled.
    const char* function; // a helper function the backtrace must name
};
} // namespace

// Each way of crashing: the report with its cause and a backtrace, the
// engine's log readable with the key, the message naming the stem, the second
// post-mortem function alone, and the process ended by it.
TEST_F(CrashDumpTest, EachWayOfCrashingIsReported)
{
    const CrashWay ways[] = {
        {"null-write", "SIGSEGV (invalid memory access): address not mapped at address 0x0\n", "CrashByNullWrite"},
        {"abort", "SIGABRT (abort), raised by process ", "CrashByAbort"},
        {"pure-virtual", "pure virtual function call\n", "CallThroughBase"},
        {"uncaught-exception", "uncaught exception of type std::runtime_error: helper exception 42\n",
         "ThrowUncaught"},
        {"divide-by-zero", "SIGFPE (arithmetic error): integer divide by zero at instruction 0x", "CrashByDivision"},
        {"illegal-instruction", "SIGILL (illegal instruction): ", "CrashByTrap"},
        {"bus-error", "SIGBUS (bus error): address beyond the object at address 0x", "CrashByBusError"},
        {"stack-overflow", "SIGSEGV (invalid memory access): ", "CrashByRecursion"},
        {"thread-null-write", "SIGSEGV (invalid memory access): address not mapped at address 0x0\n",
         "CrashByNullWrite"},
    };
    for (const CrashWay& way : ways)
    {
        SCOPED_TRACE(way.way);
        const std::string work = OrvTest::MakeScratchDir(way.way);
        const std::string folder = work + "/CrashDumps";
        const HelperRun run = RunHelper(way.way, work);
        ASSERT_TRUE(run.ended) << run.errors;
        EXPECT_EQ(run.exitCode, 255) << "the post-mortem function ends the process\n" << run.errors;

        // "<stem>-crash.txt" sorts before "<stem>.txt".
        const std::vector<std::string> files = FilesIn(folder);
        // Exactly the report and the log. The assertion stops the test here because both entries
        // are indexed below.
        ASSERT_EQ(files.size(), 2u) << run.errors;
        const std::string logName = files[1];
        // Guards the subtraction below: size() is unsigned, so a name shorter than ".txt" would
        // wrap around to a huge length.
        ASSERT_GT(logName.size(), 4u);
        const std::string stem = folder + "/" + logName.substr(0, logName.size() - 4);
        EXPECT_EQ(PossibleStems(folder, run.startedAt, run.endedAt).count(stem), 1u) << stem;
        EXPECT_EQ(files[0], logName.substr(0, logName.size() - 4) + "-crash.txt");

        const std::string report = OrvTest::ReadFile(stem + "-crash.txt");
        // rfind with position 0 can match only at the very start, so this checks the report's
        // first line without searching the rest.
        EXPECT_EQ(report.rfind("Orvane crash report\nTime: ", 0), 0u) << report;
        EXPECT_NE(report.find("\nBuild: 5120\nRevision: main-4f2a\n"), std::string::npos) << report;
        // The leading newline ties the match to the start of a line.
        EXPECT_NE(report.find(std::string("\nCause: ") + way.cause), std::string::npos) << report;
        EXPECT_GE(CountFrameLines(report), 3) << report;
        EXPECT_NE(report.find(std::string("(") + way.function + "+0x"), std::string::npos) << report;
        EXPECT_NE(report.find("\nEngine log: " + stem + ".txt\n"), std::string::npos) << report;
        // The cause has to reach standard error as well, which is the only place left for it when
        // the dump folder cannot be made.
        EXPECT_NE(run.errors.find(std::string("\nCause: ") + way.cause), std::string::npos) << run.errors;

        // Compares the whole log, so a line added by the crash handling itself would fail here.
        // The bytes c3 a9 are one UTF-8 character and show that text beyond ASCII survives the
        // scrambling.
        EXPECT_EQ(Unscramble(stem + ".txt"),
                  std::string("I: helper started: ") + way.way + "\nW: a line with \xc3\xa9 to keep\n");

        EXPECT_EQ(OrvTest::ReadFile(work + "/message.txt"), ExpectedMessage(stem));
        EXPECT_NE(run.errors.find(ExpectedMessage(stem)), std::string::npos) << run.errors;
        // The helper writes LastStem() here, so this ties the name known to the post-mortem
        // function to the files found on disk.
        EXPECT_EQ(OrvTest::ReadFile(work + "/postmortem"), stem);
        EXPECT_FALSE(fs::exists(work + "/first-postmortem")) << "only the last post-mortem function runs";
    }
}

// Without a post-mortem function that ends it, the process still ends, by
// the crash's own signal; a post-mortem function that crashes or hangs does
// not keep it alive either.
TEST_F(CrashDumpTest, TheProcessEndsWhateverThePostMortemFunctionDoes)
{
    struct Case
    {
        const char* way;
        const char* note; // on standard error
    };
    for (const Case& c : {Case{"postmortem-returns", ""}, Case{"crash-in-postmortem", ""},
                          Case{"hang-in-postmortem", "crash handling overran its time limit"}})
    {
        SCOPED_TRACE(c.way);
        const std::string work = OrvTest::MakeScratchDir(c.way);
        const HelperRun run = RunHelper(c.way, work);
        ASSERT_TRUE(run.ended) << run.errors;
        // In all three cases the first crash is a null write, so the process must end by SIGSEGV
        // rather than by an exit code.
        EXPECT_EQ(run.signal, SIGSEGV) << run.errors;
        EXPECT_TRUE(fs::exists(work + "/postmortem"));
        // Well below the 60 seconds after which RunHelper kills the helper, so the process must
        // have ended through its own time limits.
        EXPECT_LT(run.seconds, 20.0);
        EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
        const std::vector<std::string> files = FilesIn(work + "/CrashDumps");
        ASSERT_EQ(files.size(), 2u);
        const std::string report = OrvTest::ReadFile(work + "/CrashDumps/" + files[0]);
        EXPECT_NE(report.find("Cause: SIGSEGV"), std::string::npos) << report;
        // The first and last occurrence coincide only if there is one, so a second crash in the
        // post-mortem function must not add a second cause. The check above rules out the case
        // where neither is found.
        EXPECT_EQ(report.find("Cause:"), report.rfind("Cause:")) << report;
    }
}

// The engine's log is written by a copy of the process: a writer that hangs
// or crashes costs the log, not the report, the message or the post-mortem.
TEST_F(CrashDumpTest, ALogWriterThatHangsOrCrashesStopsNothingElse)
{
    struct Case
    {
        const char* way;
        const char* logLine;
    };
    // The 1 s is the logSeconds value the helper sets for these ways, and signal 11 is SIGSEGV
    // from the writer's own null write. Changing either in the helper changes these lines.
    for (const Case& c : {Case{"log-hangs", "Engine log: not saved (writing it took longer than 1 s)\n"},
                          Case{"log-crashes", "Engine log: not saved (its writer died of signal 11)\n"}})
    {
        SCOPED_TRACE(c.way);
        const std::string work = OrvTest::MakeScratchDir(c.way);
        const HelperRun run = RunHelper(c.way, work);
        ASSERT_TRUE(run.ended) << run.errors;
        EXPECT_EQ(run.exitCode, 255) << run.errors;
        EXPECT_LT(run.seconds, 10.0);
        const std::vector<std::string> files = FilesIn(work + "/CrashDumps");
        // Only the report: a failed writer must not leave a partial log file behind.
        ASSERT_EQ(files.size(), 1u);
        const std::string report = OrvTest::ReadFile(work + "/CrashDumps/" + files[0]);
        EXPECT_NE(report.find("Cause: SIGSEGV"), std::string::npos) << report;
        EXPECT_NE(report.find(c.logLine), std::string::npos) << report;
        // With no log file to take the stem from, it is read from the marker and then checked
        // against the report's name.
        const std::string stem = OrvTest::ReadFile(work + "/postmortem");
        EXPECT_EQ(files[0], fs::path(stem).filename().string() + "-crash.txt");
        EXPECT_EQ(OrvTest::ReadFile(work + "/message.txt"), ExpectedMessage(stem));
    }
}

// Two threads crashing at once give one report, and the process ends.
TEST_F(CrashDumpTest, SimultaneousCrashesGiveOneReport)
{
    const std::string work = OrvTest::MakeScratchDir("two-threads");
    const HelperRun run = RunHelper("two-threads-abort", work);
    ASSERT_TRUE(run.ended) << run.errors;
    EXPECT_EQ(run.exitCode, 255) << run.errors;
    const std::vector<std::string> files = FilesIn(work + "/CrashDumps");
    ASSERT_EQ(files.size(), 2u);
    const std::string report = OrvTest::ReadFile(work + "/CrashDumps/" + files[0]);
    EXPECT_NE(report.find("Cause: SIGABRT"), std::string::npos) << report;
    // Whichever thread comes second must neither append its own cause nor start another report.
    EXPECT_EQ(report.find("Cause:"), report.rfind("Cause:")) << report;
}

// Missing parents of the dump folder are made.
TEST_F(CrashDumpTest, MissingParentFoldersAreMade)
{
    const std::string work = OrvTest::MakeScratchDir("parents");
    const std::string folder = work + "/Documents/Orvane/CrashDumps";
    const HelperRun run = RunHelper("abort", work, folder);
    ASSERT_TRUE(run.ended) << run.errors;
    EXPECT_EQ(run.exitCode, 255) << run.errors;
    // The marker lies in the work folder, not in the dump folder, so it can be read wherever the
    // dumps were sent. It holds the full path, including the folders just made.
    const std::string stem = OrvTest::ReadFile(work + "/postmortem");
    EXPECT_EQ(PossibleStems(folder, run.startedAt, run.endedAt).count(stem), 1u) << stem;
    EXPECT_NE(OrvTest::ReadFile(stem + "-crash.txt").find("Cause: SIGABRT"), std::string::npos);
    EXPECT_EQ(Unscramble(stem + ".txt"), "I: helper started: abort\nW: a line with \xc3\xa9 to keep\n");
}

// A dump folder that cannot be made (a file stands in its way): no files,
// but the report still reaches standard error and the message still names
// the stem.
TEST_F(CrashDumpTest, AFolderThatCannotBeMadeStillGivesTheReportAndMessage)
{
    const std::string work = OrvTest::MakeScratchDir("no-folder");
    // A regular file in the path makes creating a folder below it fail whatever the user's rights,
    // so the test also holds when run as root.
    OrvTest::WriteFile(work + "/blocked", "a file, not a folder");
    const std::string folder = work + "/blocked/CrashDumps";
    const HelperRun run = RunHelper("null-write", work, folder);
    ASSERT_TRUE(run.ended) << run.errors;
    EXPECT_EQ(run.exitCode, 255) << run.errors;
    EXPECT_EQ(OrvTest::ReadFile(work + "/blocked"), "a file, not a folder");
    EXPECT_NE(run.errors.find("Cause: SIGSEGV"), std::string::npos) << run.errors;
    // Counted on standard error, since no report file exists in this case.
    EXPECT_GE(CountFrameLines(run.errors), 3) << run.errors;
    // Stops after the slash because the rest of the name depends on the minute of the crash.
    EXPECT_NE(run.errors.find("Crash report: could not create " + folder + "/"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Engine log: not saved (it could not be written)"), std::string::npos) << run.errors;

    const std::string message = OrvTest::ReadFile(work + "/message.txt");
    const std::string stem = OrvTest::ReadFile(work + "/postmortem");
    EXPECT_EQ(PossibleStems(folder, run.startedAt, run.endedAt).count(stem), 1u) << stem;
    EXPECT_EQ(message, ExpectedMessage(stem));
}

namespace
{
bool OurSignalHandlerIsInstalled()
{
    struct sigaction current;
    // With a null new action this only queries. The handler set through signal() below lacks
    // SA_SIGINFO, so the flag tells the two apart without knowing the other handler's address.
    sigaction(SIGSEGV, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0;
}

void PreviousSegvHandler(int)
{
}

void PreviousTerminate()
{
    // A terminate handler must not return. Only its address matters to the test.
    std::abort();
}
} // namespace

// Copies share one installation: the handlers stay until the last copy goes,
// which puts back the ones found before.
TEST_F(CrashDumpTest, CopiesShareTheInstallationAndTheLastRestoresThePreviousHandlers)
{
    // Both have to be in place before the first CrashDump is made, since these are the handlers it
    // must find and later put back.
    signal(SIGSEGV, &PreviousSegvHandler);
    std::set_terminate(&PreviousTerminate);
    {
        // Held by pointer so that the original can be destroyed while its copies live on.
        auto first = std::make_unique<CrashDump>();
        EXPECT_TRUE(OurSignalHandlerIsInstalled());
        EXPECT_NE(std::get_terminate(), &PreviousTerminate);
        stack_t stack;
        // Queries the calling thread's alternate signal stack. Without one, a handler could not
        // run after a stack overflow, because the normal stack has no room left. The size must be
        // at least 1 << 20 bytes, which is 1 MiB.
        sigaltstack(nullptr, &stack);
        EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
        EXPECT_GE(stack.ss_size, size_t(1) << 20);

        CrashDump copy(*first);
        CrashDump moved(std::move(copy));
        // Destroys the original, and the handlers must survive through the copies alone.
        first.reset();
        EXPECT_TRUE(OurSignalHandlerIsInstalled());
        CrashDump assigned;
        // The target is already a live object here, so assignment must give up its old share and
        // take the new one without dropping the installation.
        assigned = moved;
        EXPECT_TRUE(OurSignalHandlerIsInstalled());
    }
    struct sigaction current;
    // By now the block has destroyed the remaining objects, including the moved-from copy, which
    // must not upset the count.
    sigaction(SIGSEGV, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &PreviousSegvHandler);
    EXPECT_EQ(std::get_terminate(), &PreviousTerminate);
    // The empty handler must not stay for later tests: returning from a real memory fault would
    // run the same instruction again without end.
    signal(SIGSEGV, SIG_DFL);
}

// DumpLog outside a crash: the log, scrambled, at "<stem>.txt" for now;
// nothing, and an error, when the folder is not there.
TEST_F(CrashDumpTest, DumpLogWritesTheScrambledLogUnderTheCurrentStem)
{
    LoggingFunc = &ProfilerLogPrint;
    // The file is compared as a whole below, so lines logged earlier in this process must go
    // first.
    ProfilerClearLog();
    Print(PRINT_INFO, "dumped on request");
    const std::string folder = OrvTest::MakeScratchDir("dumplog");
    CrashDump crashDump;
    crashDump.SetPathForSavingCrashDumps(folder);
    crashDump.SetBuildNumber("5120", "main-4f2a");
    const time_t before = std::time(nullptr);
    // Called without an object, yet it uses the folder and build number set through crashDump, so
    // those settings are shared and not kept per object. The times taken on both sides bracket the
    // stem.
    CrashDump::DumpLog();
    const time_t after = std::time(nullptr);
    const std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string stem = folder + "/" + files[0].substr(0, files[0].size() - 4);
    EXPECT_EQ(PossibleStems(folder, before, after).count(stem), 1u) << stem;
    EXPECT_EQ(Unscramble(folder + "/" + files[0]), "I: dumped on request\n");

    const std::string missing = folder + "/missing";
    crashDump.SetPathForSavingCrashDumps(missing);
    {
        // Lives only in this block, so its capture covers just the failing call.
        OrvTest::LogCapture log;
        CrashDump::DumpLog();
        EXPECT_NE(log.Text().find("E: Could not create the crash log " + missing + "/"), std::string::npos)
            << log.Text();
    }
    // Unlike a crash, which makes missing folders, DumpLog must leave the missing folder absent.
    EXPECT_FALSE(fs::exists(missing));
    // Sets the profiler log again after the capture has ended, so later Print calls go there.
    LoggingFunc = &ProfilerLogPrint;
}
