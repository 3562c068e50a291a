// `orvane servers` and `orvane view --join` against a session server of the
// test's own on loopback: the list of who answers, a join made, refused for a
// wrong code, proved by the host token, and no server at all; a join is muted
// unless --unmuted.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "hostcommands.h"
#include "multiplayer/multiplayerserver.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "sessionfixtures.h"
#include "statesync/worldstate.h"

namespace
{
using SessionTest::Project;
using SessionTest::RunOrvane;

// A session server of the test's own on loopback ports nobody holds.
struct Room
{
    explicit Room(const std::string& code)
    {
        const SessionTest::Ports ports = SessionTest::FreePorts();
        ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
        ConfigManager::SetIntVariableInMemory("serverUDP", ports.udp);
        ConfigManager::SetIntVariableInMemory("slotTCPBase", ports.tcpBase);
        server.SetAccessCode(code);
        server.Run("teacher");
        port = std::to_string(server.GetUDPPort());
    }
    ~Room() { server.Stop(); }
    MultiplayerServer server;
    std::string port;
};

// The "serverUDP" the user's settings file holds, as python reads it; a
// first run of the engine writes the file.
std::string StoredServerPort()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && !std::filesystem::exists(std::string(data) + "/Orvane/config.xml"))
        EXPECT_EQ(OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " --version >/dev/null").exitCode, 0);
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"PY(
import os, re
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
if not os.path.exists(path):
    print('none')
else:
    print(re.search(r'name="serverUDP" value="([^"]*)"', open(path).read()).group(1))
)PY",
                                                           {});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    return read.output;
}
} // namespace

// A discovery needs no display, and its --port is for the run only.
// Without --address it asks this machine too, where a server that takes
// only this machine hears no broadcast.
TEST(SessionCommands, ServersListsWhoAnswers)
{
    const auto servers = [](const std::string& port, const std::string& address = "--address 127.0.0.1") {
        return OrvTest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + OrvTest::ShellQuote(ORV_HOST_PATH) +
                                   " servers " + address + " --port " + port + " 2>&1 </dev/null");
    };
    std::string port;
    {
        Room room("4711");
        ASSERT_TRUE(room.server.IsRunning());
        port = room.port;
        for (const char* address : {"--address 127.0.0.1", ""})
        {
            SCOPED_TRACE(address);
            const OrvTest::ProcessResult listed = servers(port, address);
            EXPECT_EQ(listed.exitCode, 0) << listed.output;
            EXPECT_NE(listed.output.find("teacher\t127.0.0.1\tsame build\n"), std::string::npos) << listed.output;
        }
        // A broadcast address of no network of this machine's cannot be
        // asked: one line and status 1, not an empty list.
        const OrvTest::ProcessResult refused = servers(port, "--address 127.255.255.255");
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(refused.output);
        ASSERT_EQ(lines.size(), 1u) << refused.output;
        EXPECT_EQ(lines[0].rfind("orvane: cannot ask at 127.255.255.255: Permission denied", 0), 0u) << lines[0];
    }
    const std::string stored = StoredServerPort();
    EXPECT_NE(stored, port + "\n");
    // Nobody there: an empty list.
    const OrvTest::ProcessResult none = servers(port);
    EXPECT_EQ(none.exitCode, 0) << none.output;
    EXPECT_EQ(none.output.find('\t'), std::string::npos) << none.output;
    EXPECT_EQ(StoredServerPort(), stored);
}

TEST(SessionCommands, ViewJoinsOrSaysWhyNot)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string project = OrvTest::ShellQuote(Project());
    const std::string folder = OrvTest::MakeScratchDir("sessionjoin");
    Room room("4711");
    ASSERT_TRUE(room.server.IsRunning());
    const std::string join = " --join 127.0.0.1:" + room.port;

    const std::string stored = StoredServerPort();
    const OrvTest::ProcessResult wrong = RunOrvane("4712", "view", project + join + " --quit-after 5");
    EXPECT_EQ(wrong.exitCode, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("Wrong access code."), std::string::npos) << wrong.output;

    const std::string saved = folder + "/world.state";
    const OrvTest::ProcessResult joined =
        RunOrvane("4711", "view", project + join + " --quit-after 20 --save-world-state " + OrvTest::ShellQuote(saved));
    EXPECT_EQ(joined.exitCode, 0) << joined.output;
    // The engine's lines went to the log, the port on the command line
    // changed nothing stored.
    EXPECT_EQ(joined.output, "") << joined.output;
    EXPECT_EQ(StoredServerPort(), stored);
    EXPECT_EQ(room.server.GetClientInfo().size(), 1u);
    EXPECT_GT(OrvTest::ReadFile(saved).size(), 8210u);
    // Clients are told apart by their endpoints: a slow run may already have
    // dropped a client that left more than 10 s ago, so counts do not tell.
    const auto endpoints = [&room] {
        std::set<std::pair<uint32_t, int32_t>> seen;
        for (const MultiplayerServer::ClientInfo& client : room.server.GetClientInfo())
            seen.insert({client.ip, client.port});
        return seen;
    };
    std::set<std::pair<uint32_t, int32_t>> before = endpoints();

    // The host's own engine proves itself with the token, whatever the code.
    // As `orvane server` writes it: hex digits on one line. Cut short, it proves nothing.
    OrvTest::WriteFile(folder + "/raw", room.server.GetHostToken());
    const std::string hex =
        OrvTest::RunCommand("od -An -tx1 -v " + OrvTest::ShellQuote(folder + "/raw") + " | tr -d ' \\n'").output;
    ASSERT_EQ(hex.size(), 64u);
    OrvTest::WriteFile(folder + "/short", hex.substr(0, 62) + "\n");
    const OrvTest::ProcessResult cut = RunOrvane(
        "0000", "view", project + join + " --quit-after 5 --host-token-file " + OrvTest::ShellQuote(folder + "/short"));
    EXPECT_EQ(cut.exitCode, 1) << cut.output;
    for (const auto& endpoint : endpoints())
        EXPECT_EQ(before.count(endpoint), 1u) << "a cut token joined";
    before = endpoints();
    OrvTest::WriteFile(folder + "/token", hex + "\n");
    const OrvTest::ProcessResult host = RunOrvane(
        "0000", "view", project + join + " --quit-after 5 --host-token-file " + OrvTest::ShellQuote(folder + "/token"));
    EXPECT_EQ(host.exitCode, 0) << host.output;
    size_t joinedNow = 0;
    for (const auto& endpoint : endpoints())
        joinedNow += before.count(endpoint) == 0;
    EXPECT_EQ(joinedNow, 1u) << "the host's engine did not join";

    const OrvTest::ProcessResult nobody =
        RunOrvane("4711", "view", project + " --join 127.0.0.1:" + std::to_string(OrvTest::FreeLoopbackPort(true)));
    EXPECT_EQ(nobody.exitCode, 1) << nobody.output;
    // One line: the port on the command line is checked before the settings
    // load, without asking them for theirs.
    const std::vector<std::string> lines = OrvTest::SplitLines(nobody.output);
    ASSERT_EQ(lines.size(), 1u) << nobody.output;
    EXPECT_EQ(lines[0].rfind("orvane: no session server answered at 127.0.0.1:", 0), 0u) << nobody.output;
}

// Two engines joined to one server: each saved state holds both heads, each
// at its engine's slot, the same in both; a joins with --unmuted, b muted.
TEST(SessionCommands, TwoEnginesShareOneWorldState)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string project = OrvTest::ShellQuote(Project());
    const std::string folder = OrvTest::MakeScratchDir("sessiontwo");
    Room room("4711");
    ASSERT_TRUE(room.server.IsRunning());
    OrvTest::WriteFile(folder + "/a.jsonl", "{\"frame\": 0, \"head\": {\"position\": [0.3, 1.5, -0.2]}}\n");
    OrvTest::WriteFile(folder + "/b.jsonl", "{\"frame\": 0, \"head\": {\"position\": [-0.4, 1.7, 0.1]}}\n");
    OrvTest::ProcessResult runs[2];
    std::thread engines[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string name = i == 0 ? "a" : "b";
        engines[i] = std::thread([&, i, name] {
            runs[i] = RunOrvane("4711", "view",
                                project + " --join 127.0.0.1:" + room.port + (i == 0 ? " --unmuted" : "") +
                                    " --quit-after 300 --vr-script " +
                                    OrvTest::ShellQuote(folder + "/" + name + ".jsonl") + " --save-world-state " +
                                    OrvTest::ShellQuote(folder + "/" + name + ".state"));
        });
    }
    for (std::thread& engine : engines)
        engine.join();
    StateSync::WorldState saved[2];
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(runs[i].exitCode, 0) << runs[i].output;
        const std::string bytes = OrvTest::ReadFile(folder + (i == 0 ? "/a.state" : "/b.state"));
        saved[i].Reset();
        ASSERT_TRUE(QXSerialisation::ReadWorldState(
            QX::FileHandle(new QX::MemoryFileNoCopy(bytes.data(), bytes.size()), ""), saved[i]));
    }
    // The server gave the slots 1 and 2.
    const glm::mat4 unset = saved[0].GetGlobalRecord()->HeadTransform[0];
    for (int slot : {1, 2})
    {
        SCOPED_TRACE(slot);
        const glm::mat4& a = saved[0].GetGlobalRecord()->HeadTransform[slot];
        const glm::mat4& b = saved[1].GetGlobalRecord()->HeadTransform[slot];
        EXPECT_NE(a, unset);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(a[c][r], b[c][r], 1e-5);
    }
    // The heads stand as far apart as the scripts put them, whatever the
    // room's axes.
    const glm::vec3 one(saved[0].GetGlobalRecord()->HeadTransform[1][3]);
    const glm::vec3 two(saved[0].GetGlobalRecord()->HeadTransform[2][3]);
    EXPECT_NEAR(glm::distance(one, two), glm::distance(glm::vec3(0.3f, 1.5f, -0.2f), glm::vec3(-0.4f, 1.7f, 0.1f)),
                1e-5);
    // a's head is the lower (the scripts' y is the room's height): only b's
    // slot is muted, as both engines see it.
    const int a = one.z < two.z ? 1 : 2;
    const int b = 3 - a;
    EXPECT_NEAR(std::abs(one.z - two.z), 0.2f, 1e-5);
    for (const StateSync::WorldState& state : saved)
        EXPECT_EQ(state.GetGlobalRecord()->MutedUsers & 0b110u, 1u << b) << "a in slot " << a;
}
