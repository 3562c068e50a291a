// The desktop message boxes with a fake zenity first on PATH: the arguments
// each kind of box gets, the answers, the time limit, boxes raised on
// several threads, the assertion's Debug answer, and when a session wants
// desktop boxes at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "platform/dialogs/dialogs.h"
#include "platform/process/process.h"
#include "qxframework/qxassert.h"

namespace
{
using Platform::DesktopDialogProvider;
using Clock = std::chrono::steady_clock;

constexpr unsigned long kParentWindow = 0x2c00007;

class DesktopDialogs : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = OrvTest::MakeScratchDir("zenity");
        const std::string bin = OrvTest::MakeScratchDir("zenitybin");
        ASSERT_EQ(0, symlink(ORV_FAKE_ZENITY, (bin + "/zenity").c_str()));
        m_env.Set("PATH", bin + ":" + std::getenv("PATH"));
        m_env.Set("FAKE_ZENITY_DIR", m_dir);
        m_env.Unset("FAKE_ZENITY_STDOUT");
        Answer("ok");
        Install(DesktopDialogProvider::kDefaultTimeLimitMs);
    }
    void TearDown() override { Platform::SetDialogProvider(nullptr); }

    void Install(int timeLimitMs)
    {
        Platform::SetDialogProvider(std::make_shared<DesktopDialogProvider>(kParentWindow, timeLimitMs));
    }
    void Answer(const std::string& answer) { OrvTest::WriteFile(m_dir + "/answer", answer); }
    // The arguments of the last box.
    std::vector<std::string> Arguments() const { return OrvTest::FakeZenityArguments(m_dir); }

    OrvTest::ScopedEnvs m_env;
    std::string m_dir;
};

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

int AskTwo()
{
    return Ask({"Keep", "Drop"}, "Keep it?");
}
int AskThree()
{
    return Ask({"Save", "Discard", "Back"}, "Save it?");
}
int Assertion()
{
    return AssertMessage("viewer.cpp", 12, "a < b", "broken");
}
int OkBox()
{
    Platform::MessageBoxRequest request;
    request.caption = "Notification";
    request.text = "done\n";
    return Platform::ShowMessageBox(request);
}
} // namespace

// The texts reach zenity unchanged, each as one argument: nothing in them is
// run, taken as markup or as a button's mnemonic.
TEST_F(DesktopDialogs, EachKindOfBoxGetsItsArguments)
{
    const std::string marker = m_dir + "/ran";
    const std::string tricky = "It's \"quoted\"; $(touch " + marker + ") `touch " + marker +
                               "` | <b>not bold</b> & \\n\nsecond line";
    const std::string attach = "--attach=0x2c00007";
    struct Case
    {
        const char* what;
        std::function<void()> call;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"error", [&] { ErrorMessage("%s", tricky.c_str()); },
         {"--error", "--title=Error", "--text=" + tricky + "\n", "--no-markup", "--icon-name=dialog-warning",
          "--modal", attach}},
        {"notification", [&] { NotificationMessage("%s", tricky.c_str()); },
         {"--info", "--title=Notification", "--text=" + tricky + "\n", "--no-markup",
          "--icon-name=dialog-warning", "--modal", attach}},
        {"two options", [&] { Ask({"Save_as", "Don't; $(x)"}, "%s", tricky.c_str()); },
         {"--question", "--title=Question", "--text=" + tricky + "\n", "--no-markup", "--icon-name=dialog-question",
          "--modal", attach, "--ok-label=Save__as", "--cancel-label=Don't; $(x)"}},
        {"three options", [&] { Ask({"A", "B", "C \"c\""}, "q"); },
         {"--question", "--title=Question", "--text=q\n", "--no-markup", "--icon-name=dialog-question", "--modal",
          attach, "--ok-label=A", "--cancel-label=B", "--extra-button=C \"c\""}},
        {"assertion", [&] { AssertMessage("dir/viewer.cpp", 12, "a < b", "%s", tricky.c_str()); },
         {"--question", "--title=OVASSERT failed at: dir/viewer.cpp(12)",
          "--text=" + tricky + "\na < b - is false\n", "--no-markup", "--icon-name=dialog-warning", "--modal",
          attach, "--ok-label=Debug", "--cancel-label=Ignore", "--extra-button=Continue"}},
        // Cut at 2047 bytes inside the two bytes of "é": zenity would refuse
        // the broken character and show nothing, so it becomes U+FFFD.
        {"cut text", [&] { ErrorMessage("%s\xC3\xA9", std::string(2046, 'x').c_str()); },
         {"--error", "--title=Error", "--text=" + std::string(2046, 'x') + "\xEF\xBF\xBD\n", "--no-markup",
          "--icon-name=dialog-warning", "--modal", attach}},
    };
    for (const Case& c : cases)
    {
        OrvTest::StdoutCapture out;
        m_env.Set("FAKE_ZENITY_STDOUT", out.Path());
        c.call();
        const std::string printed = out.Finish();
        EXPECT_EQ(c.expected, Arguments()) << c.what;
        // Caption and text were on standard output before the box opened.
        EXPECT_EQ(printed, OrvTest::ReadFile(m_dir + "/stdout-seen")) << c.what;
        EXPECT_EQ(0u, printed.find(c.expected[1].substr(8) + "\n")) << c.what << ": " << printed;
    }
    EXPECT_FALSE(Exists(marker));
}

TEST_F(DesktopDialogs, AnswersMapToResults)
{
    struct Case
    {
        const char* what;
        int (*call)();
        const char* answer;
        int expected;
        bool logged;
    };
    const Case cases[] = {
        {"two", AskTwo, "ok", 0, false},
        {"two", AskTwo, "second", 1, false},
        // Escape or closing a two-option question answers neither.
        {"two", AskTwo, "escape", -1, false},
        {"two", AskTwo, "1", -1, true},
        {"three", AskThree, "ok", 0, false},
        {"three", AskThree, "second", 1, false},
        {"three", AskThree, "extra", 2, false},
        // With three options Escape or closing is the third.
        {"three", AskThree, "escape", 2, false},
        {"three", AskThree, "255", 2, true},
        {"assertion", Assertion, "ok", 0, false},
        {"assertion", Assertion, "second", 1, false},
        {"assertion", Assertion, "extra", 2, false},
        {"assertion", Assertion, "escape", 2, false},
        // zenity that cannot show its box (no display) is no Debug answer.
        {"assertion", Assertion, "1", 2, true},
        {"ok box", OkBox, "ok", Platform::DIALOG_OK, false},
        {"ok box", OkBox, "escape", Platform::DIALOG_OK, false},
    };
    for (const Case& c : cases)
    {
        Answer(c.answer);
        OrvTest::LogCapture log;
        OrvTest::StdoutCapture out;
        EXPECT_EQ(c.expected, c.call()) << c.what << " answered " << c.answer;
        out.Finish();
        const bool logged = log.Text().find("zenity showed no box or gave no answer (exit status " +
                                            std::string(c.answer) + ")") != std::string::npos;
        EXPECT_EQ(c.logged, logged) << c.what << " answered " << c.answer << ": " << log.Text();
    }
}

// A box that is never answered is closed at the time limit and given its
// dismissal answer; the log says so.
TEST_F(DesktopDialogs, TimeLimitEndsAnUnansweredBox)
{
    Install(300);
    Answer("hang");
    const std::pair<int (*)(), int> cases[] = {{AskThree, 2}, {AskTwo, -1}, {Assertion, 2}, {OkBox, Platform::DIALOG_OK}};
    for (const auto& c : cases)
    {
        std::remove((m_dir + "/pid").c_str());
        OrvTest::LogCapture log;
        OrvTest::StdoutCapture out;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(c.second, c.first());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        out.Finish();
        EXPECT_GE(seconds, 0.3);
        EXPECT_LT(seconds, 5.0);
        EXPECT_NE(std::string::npos, log.Text().find("was not answered within 0.3 s")) << log.Text();
        // The program was ended and reaped. On a loaded machine the limit
        // can end it before it wrote its pid: nothing is left then either.
        const std::string written = OrvTest::ReadFile(m_dir + "/pid");
        if (written.empty())
            continue;
        const pid_t pid = std::atoi(written.c_str());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(-1, kill(pid, 0));
        EXPECT_EQ(ESRCH, errno);
    }
}

TEST_F(DesktopDialogs, WithoutZenityTheHeadlessAnswerIsGiven)
{
    m_env.Set("PATH", m_dir);
    OrvTest::LogCapture log;
    OrvTest::StdoutCapture out;
    EXPECT_EQ(2, AskThree());
    EXPECT_EQ(-1, AskTwo());
    out.Finish();
    EXPECT_NE(std::string::npos, log.Text().find("install zenity")) << log.Text();
    EXPECT_NE(std::string::npos, log.Text().find("Question: Save it?")) << log.Text();
    EXPECT_FALSE(Exists(m_dir + "/argv"));
}

// Workers raise boxes while the raising threads' callers go on: each box
// blocks only its own thread, and the boxes open one after another.
TEST_F(DesktopDialogs, BoxesOfSeveralThreadsOpenOneAtATime)
{
    OrvTest::WriteFile(m_dir + "/delay", "0.2");
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    OrvTest::StdoutCapture out;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back([&done, i] {
            ErrorMessage("worker %d failed", i);
            ++done;
        });
    long frames = 0;
    while (done.load() < 3)
    {
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& worker : workers)
        worker.join();
    out.Finish();
    EXPECT_EQ((std::vector<std::string>{"start", "end", "start", "end", "start", "end"}),
              OrvTest::SplitLines(OrvTest::ReadFile(m_dir + "/events")));
    // Three boxes of 0.2 s each, one after another, while this thread ran.
    EXPECT_GT(frames, 40);
}

// "Debug" traps only when a debugger is attached; a desktop user's click
// otherwise continues behind the assertion.
TEST_F(DesktopDialogs, DebugTrapsOnlyUnderADebugger)
{
    const std::string status = OrvTest::ReadFile("/proc/self/status");
    ASSERT_NE(std::string::npos, status.find("TracerPid:\t"));
    if (status.find("TracerPid:\t0\n") == std::string::npos)
        GTEST_SKIP() << "this test runs under a debugger";
    Answer("ok"); // Debug
    bool after = false;
    {
        OrvTest::StdoutCapture out;
        OVASSERT(1 + 1 == 3, "arithmetic");
        after = true;
    }
    EXPECT_TRUE(after);
    EXPECT_EQ("--ok-label=Debug", Arguments().at(7));

    // The same answer in a child that its parent traces stops it with the
    // breakpoint trap.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(3);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        OVASSERT(1 + 1 == 3, "arithmetic");
        _exit(0);
    }
    int waitStatus = 0;
    pid_t waited = 0;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(20);
    for (;;)
    {
        while ((waited = waitpid(child, &waitStatus, WNOHANG)) == 0 && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Other signals (SIGCHLD as zenity ends) stop a traced child too:
        // they are passed on.
        if (waited != child || !WIFSTOPPED(waitStatus) || WSTOPSIG(waitStatus) == SIGTRAP)
            break;
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(waitStatus))));
    }
    EXPECT_EQ(child, waited);
    EXPECT_TRUE(WIFSTOPPED(waitStatus) && WSTOPSIG(waitStatus) == SIGTRAP) << "wait status " << waitStatus;
    kill(child, SIGKILL);
    waitpid(child, &waitStatus, 0);
}

TEST(DesktopDialogsWanted, OnlyWhereSomeoneCanAnswer)
{
    struct Case
    {
        const char* display;
        const char* wayland;
        const char* ci;
        const char* session;
        bool terminal;
        bool wanted;
    };
    const Case cases[] = {
        {":1", nullptr, nullptr, nullptr, true, true},
        {":1", nullptr, nullptr, nullptr, false, false},
        {":1", nullptr, nullptr, "x11", false, true},
        {nullptr, "wayland-0", nullptr, "wayland", false, true},
        {":1", nullptr, nullptr, "tty", false, false},
        {nullptr, nullptr, nullptr, "x11", true, false},
        {"", "", nullptr, "x11", true, false},
        {":1", nullptr, "true", "x11", true, false},
        {":1", nullptr, "1", nullptr, true, false},
        {":1", nullptr, "false", nullptr, true, true},
        {":1", nullptr, "", "x11", false, true},
    };
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(0, grantpt(terminal));
    ASSERT_EQ(0, unlockpt(terminal));
    const int terminalSide = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminalSide, 0);
    const int devnull = open("/dev/null", O_RDONLY);
    for (const Case& c : cases)
    {
        const OrvTest::ScopedEnv display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland),
            ci("CI", c.ci), session("XDG_SESSION_TYPE", c.session);
        dup2(c.terminal ? terminalSide : devnull, STDIN_FILENO);
        const bool wanted = Platform::DesktopDialogsWanted();
        dup2(savedInput, STDIN_FILENO);
        EXPECT_EQ(c.wanted, wanted) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " CI="
                                    << (c.ci ? c.ci : "-") << " " << (c.session ? c.session : "-") << " terminal "
                                    << c.terminal;
    }
    for (int fd : {savedInput, terminal, terminalSide, devnull})
        close(fd);
}

// The runner the message boxes and the file dialogs share.
TEST(RunProgram, ArgumentsEnvironmentOutputAndLimits)
{
    const Platform::ProgramResult echo = Platform::RunProgram(
        {"/bin/sh", "-c", "printf '%s|' \"$0\" \"$1\" \"$ORV_ONE\" \"$ORV_TWO\"; read line; echo \"[$line]\"; exit 7",
         "a b", "$(x); `y`"},
        {"ORV_ONE=one", "ORV_TWO=two=2"});
    EXPECT_TRUE(echo.started);
    EXPECT_FALSE(echo.timedOut);
    EXPECT_EQ(7, echo.exitStatus);
    // Standard input is /dev/null: the read gets nothing.
    EXPECT_EQ("a b|$(x); `y`|one|two=2|[]\n", echo.output);

    // The process's own variable is replaced, not doubled.
    const OrvTest::ScopedEnv one("ORV_ONE", "old");
    EXPECT_EQ("new\n", Platform::RunProgram({"/bin/sh", "-c", "env | grep '^ORV_ONE=' | cut -d= -f2"},
                                            {"ORV_ONE=new"})
                           .output);

    const Platform::ProgramResult missing = Platform::RunProgram({"orvane-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(ENOENT, missing.startError);

    // A program that ignores SIGTERM is killed after its grace.
    const Clock::time_point start = Clock::now();
    const Platform::ProgramResult stuck =
        Platform::RunProgram({"/bin/sh", "-c", "trap '' TERM; echo waiting; while :; do sleep 1; done"}, {}, 200);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(stuck.started);
    EXPECT_TRUE(stuck.timedOut);
    EXPECT_EQ(-1, stuck.exitStatus);
    EXPECT_EQ("waiting\n", stuck.output);
    EXPECT_LT(seconds, 5.0);
}

// Descriptors this process holds without O_CLOEXEC (a plain file, both ends
// of a pipe, one far up the table) never reach a program: it sees standard
// input, output and error only, with either runner.
TEST(RunProgram, ProgramsGetOnlyTheStandardDescriptors)
{
    const int file = open("/dev/null", O_RDONLY);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, 200), 200);
    // The shell's own table, listed by a child while the shell waits; with no
    // pipeline or redirection of its own in it.
    const std::vector<std::string> list = {"/bin/sh", "-c", "ls /proc/$$/fd"};

    const Platform::ProgramResult captured = Platform::RunProgram(list);
    EXPECT_EQ(captured.exitStatus, 0);
    EXPECT_EQ(captured.output, "0\n1\n2\n");

    OrvTest::StdoutCapture output;
    const Platform::ProgramResult attached = Platform::RunAttached(list, OrvTest::MakeScratchDir("descriptors"));
    EXPECT_EQ(output.Finish(), "0\n1\n2\n");
    EXPECT_EQ(attached.exitStatus, 0);

    for (int fd : {file, ends[0], ends[1], 200})
        close(fd);
}
