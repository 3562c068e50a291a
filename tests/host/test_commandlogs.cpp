// Where the commands' logs go when there is no project folder to take them:
// the user's own folder (mode 0700), never a fixed name in the shared
// temporary folder; and a link or another user's file that stands where a
// log would go beside a project is never written to. Another user's files
// are made by chown to nobody, which needs root.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/testsupport.h"
#include "sessionfixtures.h"

namespace
{
using OrvTest::ShellQuote;

// A folder anyone may write to, as /tmp is.
std::string SharedFolder()
{
    char pattern[] = "/tmp/orvshared-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chmod(pattern, 01777) != 0)
        return std::string();
    return pattern;
}

struct Home
{
    std::string home = OrvTest::MakeScratchDir("home");
    // The variables of a login whose state folder is the home's.
    std::string Environment(const std::string& temporary, const std::string& runtime = std::string()) const
    {
        return "env -u XDG_STATE_HOME -u XDG_RUNTIME_DIR HOME=" + ShellQuote(home) +
               " XDG_DATA_HOME=" + ShellQuote(home + "/data") + " XDG_CONFIG_HOME=" + ShellQuote(home + "/config") +
               " TMPDIR=" + ShellQuote(temporary) + (runtime.empty() ? "" : " XDG_RUNTIME_DIR=" + ShellQuote(runtime)) +
               " ";
    }
    std::string State() const { return home + "/.local/state/Orvane"; }
};

mode_t Mode(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// `orvane server` on a TCP port that is taken: the engine logs why, and the
// failure line names the log.
OrvTest::ProcessResult FailingServer(const std::string& environment, const SessionTest::Ports& ports)
{
    return OrvTest::RunCommand(environment + "ORVANE_ACCESS_CODE=a-code-of-some-length " + ShellQuote(ORV_HOST_PATH) +
                               " server --port " + std::to_string(ports.udp) + " --tcp-base " +
                               std::to_string(ports.tcpBase) + " 2>&1 </dev/null");
}
} // namespace

// A job without a project logs into the user's state folder, which it makes
// with mode 0700; the names it once used in the temporary folder, taken
// first by a link and by another user's file there, stay as they were. A
// state folder others may enter is not used: the runtime folder's takes its
// place, and with neither there is no log.
TEST(CommandLogs, JobsWithoutAProjectLogInTheUsersOwnFolder)
{
    const std::string shared = SharedFolder();
    ASSERT_FALSE(shared.empty());
    const std::string victim = OrvTest::MakeScratchDir("victim") + "/chosen.txt";
    OrvTest::WriteFile(victim, "");
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/orvane-server.log").c_str()), 0);
    OrvTest::WriteFile(shared + "/server.log", "");
    const bool root = geteuid() == 0;
    if (root)
        ASSERT_EQ(chown((shared + "/server.log").c_str(), 65534, 65534), 0);
    const SessionTest::Ports ports = SessionTest::FreePorts();
    const int taken = SessionTest::ListenOn(ports.tcpBase + 3);
    ASSERT_GE(taken, 0);

    const Home user;
    OrvTest::ProcessResult run = FailingServer(user.Environment(shared), ports);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string log = user.State() + "/server.log";
    EXPECT_NE(run.output.find("(details in " + log + ")"), std::string::npos) << run.output;
    EXPECT_NE(OrvTest::ReadFile(log).find("Could not bind TCP port " + std::to_string(ports.tcpBase + 3)),
              std::string::npos);
    EXPECT_EQ(Mode(user.State()), 0700u);
    EXPECT_EQ(Mode(log), 0600u);
    EXPECT_EQ(OrvTest::ReadFile(victim), "");
    EXPECT_EQ(OrvTest::ReadFile(shared + "/server.log"), "");

    // Open to others, the state folder is passed over.
    ASSERT_EQ(chmod(user.State().c_str(), 0755), 0);
    const std::string runtime = OrvTest::MakeScratchDir("runtime");
    ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
    run = FailingServer(user.Environment(shared, runtime), ports);
    EXPECT_NE(run.output.find("(details in " + runtime + "/Orvane/server.log)"), std::string::npos) << run.output;
    EXPECT_EQ(Mode(runtime + "/Orvane"), 0700u);
    run = FailingServer(user.Environment(shared), ports);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.find("details in"), std::string::npos) << run.output;
    EXPECT_EQ(OrvTest::ReadFile(victim), "");
    close(taken);
    OrvTest::RunCommand("rm -rf " + ShellQuote(shared));
}

// Beside a project in a folder others may write to, a link put where its log
// would go is not followed, nor is another user's file of that name
// appended to: the log goes to the user's own folder instead.
TEST(CommandLogs, ALinkOrAnotherUsersFileBesideTheProjectIsNotWrittenTo)
{
    const std::string shared = SharedFolder();
    ASSERT_FALSE(shared.empty());
    const std::string victim = OrvTest::MakeScratchDir("victim") + "/chosen.txt";
    OrvTest::WriteFile(victim, "");
    std::string notAProject;
    for (int i = 0; i < 40; ++i)
        notAProject += "not a project ";
    struct Case
    {
        const char* name;
        bool otherUsersFile;
    };
    for (const Case& c : {Case{"linked", false}, Case{"theirs", true}})
    {
        SCOPED_TRACE(c.name);
        if (c.otherUsersFile && geteuid() != 0)
        {
            std::cout << "another user's file needs root to make; that case is left out\n";
            continue;
        }
        const std::string project = shared + "/" + c.name + ".orv";
        const std::string beside = shared + "/" + c.name + ".log";
        OrvTest::WriteFile(project, notAProject);
        if (c.otherUsersFile)
        {
            OrvTest::WriteFile(beside, "");
            ASSERT_EQ(chmod(beside.c_str(), 0666), 0);
            ASSERT_EQ(chown(beside.c_str(), 65534, 65534), 0);
        }
        else
        {
            ASSERT_EQ(symlink(victim.c_str(), beside.c_str()), 0);
        }
        const Home user;
        const OrvTest::ProcessResult run = OrvTest::RunCommand(user.Environment(shared) + ShellQuote(ORV_HOST_PATH) +
                                                               " info " + ShellQuote(project) + " 2>&1 </dev/null");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::string own = user.State() + "/" + c.name + ".log";
        EXPECT_FALSE(OrvTest::ReadFile(own).empty()) << run.output;
        EXPECT_NE(OrvTest::ReadFile(own).find(project), std::string::npos);
        EXPECT_EQ(OrvTest::ReadFile(victim), "");
        if (c.otherUsersFile)
            EXPECT_EQ(OrvTest::ReadFile(beside), "");
    }
    OrvTest::RunCommand("rm -rf " + ShellQuote(shared));
}
