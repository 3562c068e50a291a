// Separate engine processes over one configuration folder: the first run with
// the built resource archive, processes killed in the middle of saves, and two
// processes saving at the same time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "configtestsupport.h"

using ConfigTest::CheckWithPython;
using ConfigTest::ConfigPath;
using ConfigTest::Exists;
using OrvTest::ReadFile;
using OrvTest::WriteFile;

namespace
{
using Child = OrvTest::ChildProcess;

Child Spawn(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {ORV_CONFIG_CHILD, ORV_RESOURCE_ARCHIVE};
    all.insert(all.end(), args.begin(), args.end());
    return OrvTest::SpawnChild(all);
}

bool WaitFor(Child& child, const std::string& line)
{
    return OrvTest::WaitForLine(child, line, 60);
}

int Finish(Child& child)
{
    return OrvTest::ReapChild(child, false);
}

int RunToEnd(const std::vector<std::string>& args)
{
    Child child = Spawn(args);
    EXPECT_GT(child.pid, 0);
    const int status = Finish(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Checks configuration files written by save-loop children, in order:
// argv[1] the defaults, argv[2] the payload size, argv[3] the writers (one
// string of letters), the rest the files. Each must be whole: the defaults'
// variables in kind and key order plus, when present, a complete probe; the
// probes of one writer never go back.
const char* const kCheckSamples = R"(
defaults = elements(sys.argv[1])
size = int(sys.argv[2])
writers = sys.argv[3]
last = {}
for path in sys.argv[4:]:
    got = elements(path)
    order = [(KINDS.index(k), key(n)) for k, n, v in got]
    assert order == sorted(order), path
    v = {(k, n): text for k, n, text in got}
    probe = v.pop(('string', 'saveProbe'), None)
    assert len(v) == len(defaults), (path, len(v), len(defaults))
    if probe is None:
        continue
    writer, n, rest = probe.split(':', 2)
    assert writer in writers, (path, writer)
    n = int(n)
    assert rest == ('%08d' % n) * (size // 8), (path, 'torn probe')
    if len(writers) == 1:
        assert n >= last.get(writer, -1), (path, n, last)
    last[writer] = n
print(max(last.values()) if last else -1)
)";

class ConfigProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConfigTest::FreshSetup(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_samples = OrvTest::MakeScratchDir(std::string("samples-") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string Sample(size_t index)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "/%04zu.xml", index);
        return m_samples + name;
    }

    std::string m_samples;
};
} // namespace

// The first run with the built resource archive writes every default of
// "DefaultVarConfig.xml", grouped by kind and ordered by key.
TEST_F(ConfigProcesses, FirstRunWritesTheShippedDefaults)
{
    ASSERT_EQ(RunToEnd({"first-run"}), 0);
    const std::string path = ConfigPath("config.xml");
    ASSERT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(ConfigPath("config.tmp")));
    EXPECT_EQ(OrvTest::RunCommand("xmllint --noout " + OrvTest::ShellQuote(path)).exitCode, 0);
    CheckWithPython(R"(
import numpy, re
def canonical(kind, text):
    if kind == 'bool':
        return 'True' if text in ('True', '1') else 'False'
    if kind == 'int':
        m = re.match(r'\s*[-+]?\d+', text)
        return str(int(m.group(0))) if m else '0'
    if kind == 'string':
        return text
    count = {'float': 1, 'vec2': 2, 'vec3': 3, 'vec4': 4, 'quat': 4, 'mat3': 9, 'mat4': 16}[kind]
    parts = (text.split() + ['0'] * count)[:count]
    return ' '.join('%f' % float(numpy.float32(p)) for p in parts)
defaults = elements(sys.argv[2])
expected = {}
for k, n, v in defaults:
    expected[(k, n)] = canonical(k, v)
got = elements(sys.argv[1])
order = [(KINDS.index(k), key(n)) for k, n, v in got]
assert order == sorted(order), 'not ordered by kind and key'
assert {(k, n): v for k, n, v in got} == expected
assert len(got) == len(expected) >= 161, len(got)
)", {path, std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml"});
}

// An engine's start over a hand-edited file with one unclosed quote keeps
// that file, every setting of it, as "config.xml.corrupt" and starts from
// the shipped defaults.
TEST_F(ConfigProcesses, AStartOverAFileThatDoesNotReadKeepsIt)
{
    ASSERT_EQ(RunToEnd({"first-run"}), 0);
    const std::string path = ConfigPath("config.xml");
    const OrvTest::ProcessResult edited = OrvTest::RunPython(R"(
import sys
text = open(sys.argv[1]).read()
assert text.count('<int name="captureFrameRate" value="30" />') == 1
open(sys.argv[1], 'w').write(text.replace('<int name="captureFrameRate" value="30" />',
                                          '<int name="captureFrameRate" value="24 />'))
)",
                                                            {path});
    ASSERT_EQ(edited.exitCode, 0) << edited.output;
    const std::string damaged = m_samples + "/damaged.xml";
    WriteFile(damaged, ReadFile(path));
    ASSERT_EQ(RunToEnd({"first-run"}), 0);
    const OrvTest::ProcessResult same =
        OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(path + ".corrupt") + " " + OrvTest::ShellQuote(damaged));
    EXPECT_EQ(same.exitCode, 0) << same.output;
    CheckWithPython(R"(
got = values(sys.argv[1])
assert got[('int', 'captureFrameRate')] == '30' and len(got) == len(elements(sys.argv[2])), len(got)
)", {path, std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml"});
}

// A process that never loaded the configuration (a script reading a
// setting) reads and sets what it likes in memory: the user's file stays
// byte for byte as it was.
TEST_F(ConfigProcesses, AProcessThatNeverLoadedLeavesTheFileAlone)
{
    const std::string path = ConfigPath("config.xml");
    WriteFile(path, "<?xml version=\"1.0\"?>\n<config>\n\t<bool name=\"demoMode\" value=\"True\" />\n"
                    "\t<int name=\"userOwn\" value=\"42\" />\n\t<string name=\"aeTitle\" value=\"MINE\" />\n"
                    "</config>\n");
    const std::string before = ReadFile(path);
    Child child = Spawn({"unloaded"});
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(WaitFor(child, "30"));
    const int status = Finish(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_FALSE(Exists(ConfigPath("config.tmp")));
    CheckWithPython(R"(
assert values(sys.argv[1]) == {('bool', 'demoMode'): 'True', ('int', 'userOwn'): '42', ('string', 'aeTitle'): 'MINE'}
)", {path});
}

// SIGKILL at random moments while a process saves over and over: every time
// "config.xml" is there and whole, the old one or the new one. Every other
// round the child is stopped at random moments until one finds it inside a
// save ("config.tmp" there, which its first save cleared) and is killed
// where it stands: however small a part of its time a save takes on this
// machine, some kills land inside one.
TEST_F(ConfigProcesses, KillDuringSavesLeavesTheOldOrTheNewFile)
{
    ASSERT_EQ(RunToEnd({"first-run"}), 0);
    const unsigned seed = std::random_device()();
    std::cout << "kill moments seeded with " << seed << std::endl;
    std::mt19937 random(seed);
    const int kills = 25;
    int cutShort = 0;
    std::vector<std::string> args = {std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml", "262144", "K"};
    for (int i = 0; i < kills; ++i)
    {
        Child child = Spawn({"save-loop", "K", "262144", "0"});
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(WaitFor(child, "ready"));
        // The kill comes within about three saves after the first one, however
        // fast saves are on this machine and build.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor(child, "saved"));
        const auto save = std::chrono::steady_clock::now() - start;
        // A random share, up to `most`, of the first save's time.
        const auto wait = [&](double most) {
            const double share = std::uniform_real_distribution<double>(0.0, most)(random);
            std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(save * share));
        };
        wait(3.0);
        for (int stop = 0; i % 2 == 1 && stop < 400; ++stop)
        {
            int stopped = 0;
            ASSERT_EQ(kill(child.pid, SIGSTOP), 0);
            ASSERT_EQ(waitpid(child.pid, &stopped, WUNTRACED), child.pid);
            ASSERT_TRUE(WIFSTOPPED(stopped)) << "round " << i << ": " << stopped;
            if (Exists(ConfigPath("config.tmp")))
                break;
            kill(child.pid, SIGCONT);
            wait(0.5);
        }
        kill(child.pid, SIGKILL);
        const int status = Finish(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << i;
        ASSERT_TRUE(Exists(ConfigPath("config.xml"))) << "round " << i;
        cutShort += Exists(ConfigPath("config.tmp")) ? 1 : 0;
        WriteFile(Sample(static_cast<size_t>(i)), ReadFile(ConfigPath("config.xml")));
        args.push_back(Sample(static_cast<size_t>(i)));
    }
    const std::string last = CheckWithPython(kCheckSamples, args);
    EXPECT_GE(std::stol(last), kills - 1) << "a round lost its saves";
    // A left "config.tmp" shows that a kill landed inside a save.
    EXPECT_GT(cutShort, 0);
    std::cout << cutShort << " of " << kills << " kills landed inside a save" << std::endl;
}

// Two processes saving at once take turns: every look at "config.xml"
// finds a whole file from one of them.
TEST_F(ConfigProcesses, TwoProcessesSavingTakeTurns)
{
    ASSERT_EQ(RunToEnd({"first-run"}), 0);
    Child a = Spawn({"save-loop", "A", "65536", "150"});
    Child b = Spawn({"save-loop", "B", "65536", "150"});
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    std::vector<std::string> args = {std::string(ORV_RESOURCES_SOURCE) + "/DefaultVarConfig.xml", "65536", "AB"};
    std::string previous;
    size_t samples = 0;
    int running = 2;
    int statusA = -1, statusB = -1;
    while (running > 0)
    {
        const std::string now = ReadFile(ConfigPath("config.xml"));
        if (now != previous && samples < 400)
        {
            WriteFile(Sample(samples), now);
            args.push_back(Sample(samples++));
            previous = now;
        }
        if (a.pid > 0 && waitpid(a.pid, &statusA, WNOHANG) == a.pid)
            a.pid = -1, --running;
        if (b.pid > 0 && waitpid(b.pid, &statusB, WNOHANG) == b.pid)
            b.pid = -1, --running;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(a.output);
    close(b.output);
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    WriteFile(Sample(samples), ReadFile(ConfigPath("config.xml")));
    args.push_back(Sample(samples++));
    EXPECT_GT(samples, 10u);
    CheckWithPython(kCheckSamples, args);
    EXPECT_FALSE(Exists(ConfigPath("config.tmp")));
}
