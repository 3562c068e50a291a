// "orvane server" as a host runs it: a python peer joins it over loopback,
// a signal ends it and the room's state is saved on the way out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "sessionfixtures.h"
#include "statesync/worldstate.h"

namespace
{
using OrvTest::ShellQuote;
using SessionTest::FreePorts;
using SessionTest::ListenOn;
using SessionTest::Ports;

std::string ServerLine(const Ports& ports, const std::string& more)
{
    return ShellQuote(ORV_HOST_PATH) + " server --port " + std::to_string(ports.udp) + " --tcp-base " +
           std::to_string(ports.tcpBase) + " " + more;
}

// Each peer on its own port: one that got the port of a peer before it would
// come back as that peer rather than join as another.
std::string Peer(const Ports& ports, const std::string& arguments)
{
    static int next = OrvTest::FreeLoopbackPortRun(8, true);
    return "ORV_PEER_PORT=" + std::to_string(next++) + " /usr/bin/python3 " + ShellQuote(ORV_SERVER_PEER) + " " +
           std::to_string(ports.udp) + " " + arguments;
}

// Starts the server in the background, waits (bounded) for its first line,
// runs the steps, then ends it with the signal and prints "status N".
OrvTest::ProcessResult WithServer(const std::string& dir, const std::string& server, const std::string& steps,
                                  const std::string& signal = "TERM")
{
    const std::string out = ShellQuote(dir + "/server.txt");
    return OrvTest::RunCommand("( ORVANE_ACCESS_CODE=room-code-42 " + server + " >" + out +
                               " 2>&1 </dev/null & pid=$!; for i in $(seq 200); do grep -qs Serving " + out +
                               " && break; sleep 0.1; done; " + steps + "; kill -" + signal +
                               " $pid; wait $pid; echo status $? )");
}

std::vector<std::string> LinesStarting(const std::string& output, const std::string& first)
{
    std::vector<std::string> lines;
    for (const std::string& line : OrvTest::SplitLines(output))
        if (line.rfind(first, 0) == 0)
            lines.push_back(line);
    return lines;
}

StateSync::WorldState::GlobalRecord RecordOf(const std::string& bytes)
{
    StateSync::WorldState::GlobalRecord record{};
    EXPECT_EQ(bytes.size(), sizeof(record));
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
    // What the server writes on every tick, and who was quiet.
    record.SnapshotID = 0;
    record.ClientCount = 0;
    std::memset(record.InactiveUsers, 0, sizeof(record.InactiveUsers));
    return record;
}
} // namespace

// Peers prove the code (from the environment, never on the command line) or
// the host token from its file; only the host speaks for the narrator. The
// state saved at SIGTERM is the one a peer rebuilt from the deltas.
TEST(ServerCommand, ServesJoinsOnLoopbackAndSavesTheRoomAtTheSignal)
{
    const std::string dir = OrvTest::MakeScratchDir("servercommand");
    const Ports ports = FreePorts();
    const std::string token = dir + "/host.token";
    const std::string saved = dir + "/room.state";
    const OrvTest::ProcessResult run = WithServer(
        dir,
        ServerLine(ports, "--name teacher --seconds 120 --host-token-file " + ShellQuote(token) +
                              " --save-world-state " + ShellQuote(saved)),
        // The narrator's colour (UserColors of slot 0): from the host, then
        // from a peer with the code only.
        Peer(ports, "hex:$(cat " + ShellQuote(token) + ") items da0000000000000033000000") + "; " +
            Peer(ports, "room-code-42 items da0000000000000044000000") + "; " +
            Peer(ports, "room-code-42 follow " + ShellQuote(dir + "/peer")) + "; " + "/usr/bin/python3 " +
            ShellQuote(ORV_SERVER_PEER) + " bound " + std::to_string(ports.udp) + "; stat -c 'MODE %a' " +
            ShellQuote(token));
    const std::string server = OrvTest::ReadFile(dir + "/server.txt");
    EXPECT_NE(run.output.find("status 0\n"), std::string::npos) << run.output << server;
    const std::vector<std::string> lines = OrvTest::SplitLines(server);
    ASSERT_EQ(lines.size(), 2u) << server;
    EXPECT_EQ(lines[0], "Serving teacher on UDP port " + std::to_string(ports.udp) + " and TCP ports " +
                            std::to_string(ports.tcpBase) + " to " + std::to_string(ports.tcpBase + 31) +
                            ", on this machine only; Ctrl-C stops.");
    EXPECT_EQ(lines[1], "Stopped with 3 clients.");

    // The code never travels; the host got slot 1, the other peers 2 and 3.
    const std::vector<std::string> infos = LinesStarting(run.output, "INFO ");
    ASSERT_EQ(infos.size(), 3u) << run.output;
    for (const std::string& info : infos)
    {
        EXPECT_EQ(info.substr(0, 16), "INFO teacher 32 ");
        EXPECT_EQ(info.substr(info.size() - 3), " no");
    }
    const std::vector<std::string> replies = LinesStarting(run.output, "REPLY ");
    ASSERT_EQ(replies.size(), 3u) << run.output;
    EXPECT_EQ(replies[0].substr(0, 16), "REPLY 100 0 2 74");
    EXPECT_EQ(replies[1].substr(0, 16), "REPLY 100 0 6 74");
    EXPECT_EQ(replies[2].substr(0, 17), "REPLY 100 0 14 74");
    EXPECT_EQ(LinesStarting(run.output, "FIRST ").at(0), "FIRST 9 9 0 8210");
    const std::vector<std::string> counts = LinesStarting(run.output, "SNAPSHOTS ");
    ASSERT_EQ(counts.size(), 1u) << run.output;
    EXPECT_NE(counts[0].substr(counts[0].rfind(' ')), " 0") << "no delta was applied: " << counts[0];
    EXPECT_EQ(LinesStarting(run.output, "BOUND "), std::vector<std::string>{"BOUND 127.0.0.1"});
    EXPECT_EQ(LinesStarting(run.output, "MODE "), std::vector<std::string>{"MODE 600"});
    EXPECT_EQ(OrvTest::ReadFile(token).size(), 65u);

    // The saved room against the peer's last record and slot table.
    const std::string bytes = OrvTest::ReadFile(saved);
    ASSERT_FALSE(bytes.empty());
    StateSync::WorldState state;
    QX::FileHandle file(new QX::MemoryFile(bytes.data(), bytes.size()), "");
    ASSERT_TRUE(QXSerialisation::ReadWorldState(file, state));
    const StateSync::WorldState::GlobalRecord mine = RecordOf(state.GetRawGlobalRecord());
    const StateSync::WorldState::GlobalRecord peers = RecordOf(OrvTest::ReadFile(dir + "/peer.record"));
    EXPECT_EQ(std::memcmp(&mine, &peers, sizeof(mine)), 0);
    EXPECT_EQ(state.GetGlobalRecord()->UserColors[0], 0x33u);
    EXPECT_EQ(state.GetRawSlotTable(), OrvTest::ReadFile(dir + "/peer.slots"));
}

// --network, or the user's setting "multiplayerServerOnNetwork", opens the
// sockets to every address; SIGINT ends the server as SIGTERM does.
TEST(ServerCommand, NetworkOpensTheSocketsToEveryAddress)
{
    struct Case
    {
        const char* setting;
        const char* options;
        const char* bound;
        const char* where;
    };
    const Case cases[] = {
        {"false", "--network", "0.0.0.0", "open to the network"},
        {"true", "", "0.0.0.0", "open to the network"},
        {"false", "", "127.0.0.1", "on this machine only"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.setting) + " " + c.options);
        const std::string dir = OrvTest::MakeScratchDir("servernetwork");
        // The user's settings of this case alone.
        const std::string settings = "XDG_DATA_HOME=" + ShellQuote(dir);
        ASSERT_EQ(OrvTest::RunCommand(settings + " " + ShellQuote(ORV_HOST_PATH) + " settings set multiplayerServerOnNetwork " +
                                      c.setting + " >/dev/null 2>&1")
                      .exitCode,
                  0);
        const Ports ports = FreePorts();
        const OrvTest::ProcessResult run =
            WithServer(dir, settings + " " + ServerLine(ports, std::string(c.options) + " --seconds 120"),
                       "/usr/bin/python3 " + ShellQuote(ORV_SERVER_PEER) + " bound " + std::to_string(ports.udp), "INT");
        const std::string said = OrvTest::ReadFile(dir + "/server.txt");
        EXPECT_EQ(run.output, "BOUND " + std::string(c.bound) + "\nstatus 0\n") << said;
        EXPECT_NE(said.find(std::string(", ") + c.where + "; Ctrl-C stops."), std::string::npos) << said;
    }
}

// What keeps the server from starting is one line: a port that is taken is
// status 1, a wrong option status 2; none leaves a server running (--seconds
// would end it only after the test's patience). A short code is warned of
// first.
TEST(ServerCommand, WhatKeepsItFromStartingIsOneLine)
{
    const Ports ports = FreePorts();
    const int taken = ListenOn(ports.tcpBase + 5);
    ASSERT_GE(taken, 0);
    struct Case
    {
        std::string environment;
        std::string options;
        int status;
        std::string line;
    };
    const std::string bound = "orvane: cannot bind the server's ports (UDP " + std::to_string(ports.udp) + ", TCP " +
                              std::to_string(ports.tcpBase) + " to " + std::to_string(ports.tcpBase + 31) + ")";
    const std::vector<Case> cases = {
        {"ORVANE_ACCESS_CODE=k7vq-m2xr-9tdw", "--seconds 100", 1, bound},
        {"ORVANE_ACCESS_CODE=c", "--seconds 100", 1,
         "orvane: warning: the access code has 1 characters; one of at least 12 keeps guessers out\n" + bound},
        {"ORVANE_ACCESS_CODE=k7vq-m2xr-9tdw", "--seconds 0", 2,
         "orvane: --seconds needs a whole number of seconds above 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options + " " + c.environment);
        const OrvTest::ProcessResult run = OrvTest::RunCommand("env -u ORVANE_ACCESS_CODE " + c.environment + " " +
                                                               ServerLine(ports, c.options) + " 2>&1 </dev/null");
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        const std::vector<std::string> want = OrvTest::SplitLines(c.line);
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        ASSERT_EQ(lines.size(), want.size()) << run.output;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(lines[i].rfind(want[i], 0), 0u) << lines[i];
    }
    close(taken);
}

// Without a code the server draws one of 12 characters from the system's
// random source and shows it once on its terminal (never in a log): a peer
// that proves that code joins.
TEST(ServerCommand, WithoutACodeItDrawsOne)
{
    const std::string dir = OrvTest::MakeScratchDir("serverdrawncode");
    const Ports ports = FreePorts();
    const std::string out = ShellQuote(dir + "/server.txt");
    const OrvTest::ProcessResult run = OrvTest::RunCommand(
        "( env -u ORVANE_ACCESS_CODE " + ServerLine(ports, "--seconds 60") + " >" + out +
        " 2>&1 </dev/null & pid=$!; for i in $(seq 200); do grep -qs 'Access code' " + out +
        " && break; sleep 0.1; done; code=$(sed -n 's/^Access code: \\([^ ]*\\) .*/\\1/p' " + out + "); " +
        Peer(ports, "\"$code\" good") + "; kill -TERM $pid; wait $pid; echo status $? )");
    const std::string server = OrvTest::ReadFile(dir + "/server.txt");
    EXPECT_NE(run.output.find("status 0\n"), std::string::npos) << run.output << server;
    const std::vector<std::string> lines = OrvTest::SplitLines(server);
    ASSERT_GE(lines.size(), 2u) << server;
    const std::smatch found = [&] {
        std::smatch m;
        std::regex_match(lines[1], m, std::regex("Access code: ([2-9a-hjkmnp-z]{12}) \\(joining engines take it "
                                                 "from ORVANE_ACCESS_CODE\\)"));
        return m;
    }();
    ASSERT_EQ(found.size(), 2u) << lines[1];
    EXPECT_EQ(LinesStarting(run.output, "REPLY ").at(0).substr(0, 13), "REPLY 100 0 2") << run.output;
}

// The shipped ports need no privilege and clash with no other shipped port:
// python reads them from the shipped settings, and `orvane server` runs with
// them under an ordinary account.
TEST(ServerCommand, ShippedPortsServeAnOrdinaryUser)
{
    const OrvTest::ProcessResult ports = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
values = {e.get('name'): e.get('value') for e in ET.parse(sys.argv[1]).getroot().iter() if e.get('name')}
udp, tcp = int(values['serverUDP']), int(values['slotTCPBase'])
others = {int(values['dicomStorePort'])} | set(range(tcp, tcp + 32)) | \
    set(range(int(values['clientTCPFirst']), int(values['clientTCPLast']) + 1))
print(udp, tcp, 'ok' if udp > 1023 and tcp > 1023 and udp not in others else 'clash')
)",
                                                           {ORV_SHIPPED_SETTINGS});
    const std::vector<std::string> words = OrvTest::Words(ports.output);
    ASSERT_EQ(words.size(), 3u) << ports.output;
    EXPECT_EQ(words[2], "ok") << ports.output;
    const int udp = std::stoi(words[0]), tcp = std::stoi(words[1]);
    // Another program of the machine may hold them: then there is nothing to
    // show here.
    for (int port = tcp; port < tcp + 32; ++port)
    {
        const int held = ListenOn(port);
        if (held < 0)
            GTEST_SKIP() << "TCP port " << port << " is taken on this machine";
        close(held);
    }
    // A folder of its own that the ordinary account may write to.
    char folder[] = "/tmp/orvane-defaults-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    ASSERT_EQ(chmod(folder, 0777), 0);
    const OrvTest::ProcessResult run = OrvTest::RunCommand(
        "cd " + ShellQuote(dir) + " && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=" +
        ShellQuote(dir) + " XDG_DATA_HOME=" + ShellQuote(dir) + " TMPDIR=" + ShellQuote(dir) +
        " ORVANE_ACCESS_CODE=k7vq-m2xr-9tdw " + ShellQuote(ORV_HOST_PATH) +
        " server --name teacher --seconds 1 2>&1 </dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(OrvTest::SplitLines(run.output).at(0),
              "Serving teacher on UDP port " + std::to_string(udp) + " and TCP ports " + std::to_string(tcp) + " to " +
                  std::to_string(tcp + 31) + ", on this machine only; Ctrl-C stops.")
        << run.output;
    OrvTest::RunCommand("rm -rf " + ShellQuote(dir));
}
