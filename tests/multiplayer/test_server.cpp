#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"
#include "online/http/httptestsupport.h"
#include "qxframework/qxcrypto/hmacsha256.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "taskmanager/taskmanager.h"

namespace
{
// The proof key of a code under a salt, as python's Argon2id (libsodium
// through ctypes) and hmac give it.
std::string ProofKey(const std::string& code, const std::string& salt)
{
    static std::map<std::pair<std::string, std::string>, std::string> known;
    const auto key = std::make_pair(code, salt);
    if (!known.count(key))
    {
        std::string hex;
        for (unsigned char c : salt)
        {
            char two[3];
            std::snprintf(two, sizeof(two), "%02x", c);
            hex += two;
        }
        const OrvTest::ProcessResult keys = OrvTest::RunCommand(
            "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/joinkeys.py") + " keys " + OrvTest::ShellQuote(code) + " " + hex);
        std::string bytes;
        for (size_t i = 0; i + 1 < keys.output.size() && keys.output[i] != ' '; i += 2)
            bytes += static_cast<char>(std::stoi(keys.output.substr(i, 2), nullptr, 16));
        EXPECT_EQ(bytes.size(), 32u) << keys.output;
        known[key] = bytes;
    }
    return known[key];
}

// Free loopback ports for the server: one UDP port and 32 TCP ports in a row.
void LoopbackPorts()
{
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("serverUDP", OrvTest::FreeLoopbackPortRun(1, true));
    ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvTest::FreeLoopbackPortRun(32, false));
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The peer's lines that start with the word.
std::vector<std::string> LinesOf(const std::string& output, const std::string& first)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(first + " ", 0) == 0 || line == first + " none")
            lines.push_back(line);
    return lines;
}

OrvTest::ProcessResult Join(const MultiplayerServer& server, const std::string& code, const std::string& how,
                            const std::string& out = "")
{
    return OrvTest::RunCommand(std::string(ORV_PYTHON) + " " +
                               OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
                               std::to_string(server.GetUDPPort()) + " " + OrvTest::ShellQuote(code) + " " + how +
                               (out.empty() ? "" : " " + OrvTest::ShellQuote(out)));
}
} // namespace

// Only a keep-alive that proves the code with the server's fresh challenge
// gets a slot; every refusal stays within the size of what came.
TEST(Server, JoinsNeedAFreshProofOfTheCode)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("room-code-42");
    server.Run("teacher");
    ASSERT_TRUE(server.IsRunning());
    const std::string hash = StateProcessorRegister::GetProcessorHash();

    struct Case
    {
        const char* how;
        const char* reply; // type, sequence, clientSlots
        const char* reason;
        bool admitted;
    };
    const Case cases[] = {
        {"wrong", "105 0 0", "Wrong access code.", false},
        // The challenge another endpoint was given proves nothing here.
        {"stolen", "105 0 0", "No join proof: discover the server first.", false},
        {"none", "105 0 0", "No join proof: discover the server first.", false},
        // A reply no larger than the 66 bytes that came: the reason is cut.
        {"short", "105 0 0", "No join proof: discover the ", false},
        {"bare", "none", "", false},
        {"good", "100 0 2", "-", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        const OrvTest::ProcessResult peer = Join(server, "room-code-42", c.how);
        ASSERT_EQ(peer.exitCode, 0) << peer.output;
        for (const std::string& info : LinesOf(peer.output, "INFO"))
            EXPECT_EQ(info, "INFO teacher 32 " + hash + " no");
        const std::vector<std::string> replies = LinesOf(peer.output, "REPLY");
        ASSERT_FALSE(replies.empty()) << peer.output;
        const std::vector<std::string> last = Words(replies.back());
        if (std::string(c.reply) == "none")
        {
            EXPECT_EQ(replies.back(), "REPLY none");
        }
        else
        {
            ASSERT_GE(last.size(), 7u) << replies.back();
            EXPECT_EQ(last[1] + " " + last[2] + " " + last[3], c.reply);
            EXPECT_LE(std::stoi(last[4]), std::stoi(last[5]));
            // The reason: everything after the sixth word.
            size_t at = 0;
            for (int word = 0; word < 6; ++word)
                at = replies.back().find(' ', at) + 1;
            EXPECT_EQ(replies.back().substr(at), c.reason);
            if (std::string(c.how) == "short")
            {
                EXPECT_EQ(std::stoi(last[4]), 66);
            }
        }
        const std::vector<MultiplayerServer::ClientInfo> clients = server.GetClientInfo();
        if (c.admitted)
        {
            ASSERT_EQ(clients.size(), 1u);
            EXPECT_EQ(clients[0].ip, 0x7F000001u);
            EXPECT_EQ("PORT " + std::to_string(clients[0].port), LinesOf(peer.output, "PORT").at(0));
        }
        else
        {
            EXPECT_TRUE(clients.empty());
        }
    }
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A joined client gets whole snapshots until it acknowledges one, then
// deltas that its own decoder turns into the room's state.
TEST(Server, SnapshotsTurnToDeltasOnceAcknowledged)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const std::string out = OrvTest::MakeScratchDir("server-snapshots") + "/last";
    const OrvTest::ProcessResult peer = Join(server, "c", "follow", out);
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    ASSERT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
    // The keep-alive reply took sequence 0; the whole record and slot table
    // of a fresh room fill nine datagrams, sequences 1 to 9.
    EXPECT_EQ(LinesOf(peer.output, "FIRST").at(0), "FIRST 9 9 0 8210") << peer.output;
    const std::vector<std::string> counts = Words(LinesOf(peer.output, "SNAPSHOTS").at(0));
    EXPECT_GE(std::stoi(counts.at(1)), 1);
    EXPECT_GE(std::stoi(counts.at(2)), 10) << peer.output;
    // Nobody spoke: no voice at all, the client's own never.
    EXPECT_EQ(LinesOf(peer.output, "VOICE").at(0), "VOICE none") << peer.output;
    server.Stop();
    // Only the snapshot number moved on after the peer left.
    std::string record = FileBytes(out + ".record");
    const std::string state = server.GetWorldState().GetRawGlobalRecord();
    ASSERT_EQ(record.size(), state.size());
    EXPECT_EQ(record.substr(4), state.substr(4));
    EXPECT_EQ(FileBytes(out + ".slots"), server.GetWorldState().GetRawSlotTable());
}

// A client that comes back from the address it had (a restart with a set
// local port) proves the code again and starts afresh in its slot: sequences
// from the start and a whole snapshot first, not deltas on a base it never
// held.
TEST(Server, AClientBackFromItsAddressStartsAfresh)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const std::string dir = OrvTest::MakeScratchDir("server-rejoin");
    const std::string own = std::to_string(OrvTest::FreeLoopbackPortRun(1, true));
    int lastOfFirstRun = -1;
    for (const char* run : {"first", "again"})
    {
        SCOPED_TRACE(run);
        const OrvTest::ProcessResult peer = OrvTest::RunCommand(
            "ORV_PEER_PORT=" + own + " " + std::string(ORV_PYTHON) + " " +
            OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
            std::to_string(server.GetUDPPort()) + " c follow " + OrvTest::ShellQuote(dir + "/" + run));
        ASSERT_EQ(peer.exitCode, 0) << peer.output;
        EXPECT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
        // The first snapshot used is whole (base 0) and its nine datagrams
        // count from the new start. Coming back, the old run's datagrams may
        // fill the socket and crowd out the first whole snapshot, so a later
        // one (sequences 10 to 18, ...) may be the first used.
        const std::vector<std::string> first = Words(LinesOf(peer.output, "FIRST").at(0));
        ASSERT_EQ(first.size(), 5u) << peer.output;
        EXPECT_EQ(first[2] + " " + first[3] + " " + first[4], "9 0 8210") << peer.output;
        const int sequence = std::stoi(first[1]);
        EXPECT_EQ(sequence % 9, 0) << peer.output;
        if (std::string(run) == "first")
        {
            EXPECT_EQ(sequence, 9) << peer.output;
            lastOfFirstRun = std::stoi(Words(LinesOf(peer.output, "LAST").at(0)).at(1));
        }
        else
        {
            EXPECT_LT(sequence, lastOfFirstRun) << peer.output;
        }
        EXPECT_GE(std::stoi(Words(LinesOf(peer.output, "SNAPSHOTS").at(0)).at(2)), 1) << peer.output;
        ASSERT_EQ(server.GetClientInfo().size(), 1u);
        EXPECT_EQ(server.GetClientSlots(), 2u);
    }
    // A wrong proof from the joined address changes nothing.
    const OrvTest::ProcessResult wrong = OrvTest::RunCommand(
        "ORV_PEER_PORT=" + own + " " + std::string(ORV_PYTHON) + " " +
        OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
        std::to_string(server.GetUDPPort()) + " not-the-code good");
    ASSERT_EQ(server.GetClientInfo().size(), 1u) << wrong.output;
    EXPECT_EQ(server.GetClientSlots(), 2u);
    server.Stop();
}

// The host's own client proves with the token instead of the code; the token
// changes with every run and is gone when the server stops.
TEST(Server, HostTokenLivesForOneRun)
{
    LoopbackPorts();
    MultiplayerServer server;
    EXPECT_TRUE(server.GetHostToken().empty());
    server.Run("host");
    ASSERT_TRUE(server.IsRunning());
    const std::string first = server.GetHostToken();
    EXPECT_EQ(first.size(), 32u);
    server.Stop();
    EXPECT_TRUE(server.GetHostToken().empty());
    LoopbackPorts();
    server.Run("host");
    ASSERT_TRUE(server.IsRunning());
    EXPECT_NE(server.GetHostToken(), first);
}

// The room stays on this machine unless the host opens it to the network.
TEST(Server, BindsLoopbackUnlessOpenedToTheNetwork)
{
    for (const bool network : {false, true})
    {
        SCOPED_TRACE(network);
        LoopbackPorts();
        ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", network);
        MultiplayerServer server;
        server.Run("room");
        ASSERT_TRUE(server.IsRunning());
        const OrvTest::ProcessResult bound = OrvTest::RunCommand(
            std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") +
            " bound " + std::to_string(server.GetUDPPort()));
        EXPECT_EQ(bound.output, network ? "BOUND 0.0.0.0\n" : "BOUND 127.0.0.1\n");
        ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    }
}

// A port that is taken keeps the server down.
TEST(Server, StaysDownWhenAPortIsTaken)
{
    for (const char* which : {"udp", "tcp"})
    {
        SCOPED_TRACE(which);
        LoopbackPorts();
        const bool udp = std::string(which) == "udp";
        const int port = udp ? ConfigManager::GetIntVariable("serverUDP")
                             : ConfigManager::GetIntVariable("slotTCPBase") + 17;
        const int blocker = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        MultiplayerServer server;
        server.Run("blocked");
        EXPECT_FALSE(server.IsRunning());
        EXPECT_EQ(server.GetUDPPort(), 0);
        close(blocker);
    }
}

// A silent client turns inactive after 2 s and is dropped after 10 s; the
// ticks run by hand on a clock the test moves once the loop has stopped.
TEST(Server, SilentClientsGoInactiveThenAreDropped)
{
    LoopbackPorts();
    const auto start = MultiplayerServer::Clock::now();
    std::atomic<int64_t> offsetMs{0};
    MultiplayerServer server;
    server.SetClock([&] { return start + std::chrono::milliseconds(offsetMs.load()); });
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = Join(server, "c", "good");
    ASSERT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
    server.Stop();
    ASSERT_EQ(server.GetClientInfo().size(), 1u);

    struct Step
    {
        int64_t at;
        bool inactive;
        size_t clients;
    };
    const Step steps[] = {{1000, false, 1}, {1999, false, 1}, {2000, true, 1}, {10000, true, 1}, {10001, true, 0}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.at);
        offsetMs = step.at;
        server.Tick(0.02);
        EXPECT_EQ(server.GetWorldState().GetGlobalRecord()->InactiveUsers[1], step.inactive);
        EXPECT_EQ(server.GetClientInfo().size(), step.clients);
    }
    EXPECT_EQ(server.GetClientSlots(), 0u);
}

// What a tick does to the room: a spin turns the project about its own
// position, the narration menu is freed when its holder leaves, and the last
// client leaving clears project, shading and image but keeps the rest.
TEST(Server, TicksKeepTheRoomInOrder)
{
    LoopbackPorts();
    const auto start = MultiplayerServer::Clock::now();
    std::atomic<int64_t> offsetMs{0};
    MultiplayerServer server;
    server.SetClock([&] { return start + std::chrono::milliseconds(offsetMs.load()); });
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = Join(server, "c", "good");
    ASSERT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
    server.Stop();

    StateSync::WorldState& state = server.GetWorldState();
    StateSync::WorldState::GlobalRecord* record = state.GetGlobalRecord();
    ASSERT_NE(record, nullptr);
    record->NarrationMenuState[0] = 2;
    record->NarrationMenuState[1] = 1; // held by the joined client
    record->SpinData = true;
    record->ProjectTransformation = glm::mat4(1.0f);
    record->ProjectTransformation[3] = glm::vec4(5.0f, -3.0f, 2.0f, 1.0f);
    record->ShaderVariant = 4;
    record->ShaderRenderID = 7;
    record->ColorMatrix = glm::ivec4(1, 2, 3, 4);
    ASSERT_TRUE(state.SetSlot(0, std::string("brain")));
    state.SetSupplementalImage("slide.png", QX::FileHandle(new QX::MemoryFileAppenable(), ""));

    server.Tick(0.02);
    EXPECT_EQ(record->NarrationMenuState[1], 1);
    const glm::mat4& m = record->ProjectTransformation;
    EXPECT_NEAR(m[0][0], std::cos(0.01), 1e-6);
    EXPECT_NEAR(m[0][1], -std::sin(0.01), 1e-6);
    EXPECT_NEAR(m[1][0], std::sin(0.01), 1e-6);
    EXPECT_EQ(glm::vec3(m[3]), glm::vec3(5.0f, -3.0f, 2.0f));
    std::string project;
    ASSERT_TRUE(state.GetSlot(0, project));
    EXPECT_EQ(project, "brain");

    offsetMs = 10001;
    server.Tick(0.02); // the client is lost here
    EXPECT_EQ(server.GetClientSlots(), 0u);
    server.Tick(0.02);
    EXPECT_EQ(record->NarrationMenuState[0], 0);
    EXPECT_EQ(record->NarrationMenuState[1], 0);
    ASSERT_TRUE(state.GetSlot(0, project));
    EXPECT_EQ(project, "");
    EXPECT_EQ(record->ShaderVariant, -1);
    EXPECT_EQ(record->ColorMatrix, glm::ivec4(-1));
    EXPECT_EQ(record->ShaderRenderID, 7);
    EXPECT_EQ(state.GetSupplementalImageName(), "");
    EXPECT_TRUE(record->SpinData);
}

namespace
{
template <typename T>
std::string Hex(const T& value)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string HexOf(const std::string& bytes)
{
    std::string out;
    for (char c : bytes)
        out += Hex(static_cast<uint8_t>(c));
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string Item(uint32_t id, const std::string& valueHex) { return Hex(id) + valueHex; }
} // namespace

// A client writes only for its own slot: an item naming another slot ends its
// datagram, the narration menu goes only to the slot it names, a mask moves
// only the sender's bit, and an item cut short costs its datagram alone.
TEST(Server, ClientsWriteOnlyForThemselves)
{
    struct Case
    {
        const char* who; // the joining peer: "client" or "host"
        uint32_t userColor0;
    };
    for (const Case& c : {Case{"client", 0u}, Case{"host", 0x33u}})
    {
        SCOPED_TRACE(c.who);
        LoopbackPorts();
        MultiplayerServer server;
        server.SetAccessCode("c");
        server.Run("room");
        ASSERT_TRUE(server.IsRunning());
        StateSync::WorldState fresh;
        fresh.Reset();
        const uint32_t color0 = c.userColor0 ? c.userColor0 : fresh.GetGlobalRecord()->UserColors[0];
        const std::string mat = Hex(glm::mat4(2.0f));
        const std::vector<std::string> datagrams = {
            // A release by a client that does not hold the menu is passed
            // over alone.
            Item(231, Hex(uint16_t(0))) + Item(216, mat),
            Item(204, Hex(uint32_t(2)) + mat) + Item(218, Hex(uint32_t(1)) + Hex(uint32_t(0x11))),
            Item(231, Hex(uint16_t(0x0302))),
            Item(218, Hex(uint32_t(1)) + Hex(uint32_t(0x22))) + Item(231, Hex(uint16_t(0x0102))),
            Item(218, Hex(uint32_t(1)) + "4444"),
            Item(220, Hex(uint32_t(0xFFFFFFFF))),
            Item(218, Hex(uint32_t(0)) + Hex(uint32_t(0x33))),
        };
        std::string command = std::string(ORV_PYTHON) + " " +
                              OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
                              std::to_string(server.GetUDPPort()) + " " +
                              (std::string(c.who) == "host" ? "hex:" + HexOf(server.GetHostToken()) : "c") + " items";
        for (const std::string& d : datagrams)
            command += " " + d;
        const OrvTest::ProcessResult peer = OrvTest::RunCommand(command);
        ASSERT_EQ(peer.exitCode, 0) << peer.output;
        ASSERT_EQ(LinesOf(peer.output, "SENT").at(0), "SENT 7") << peer.output;
        server.Stop();
        const StateSync::WorldState::GlobalRecord* record = server.GetWorldState().GetGlobalRecord();
        EXPECT_EQ(record->HeadTransform[2], fresh.GetGlobalRecord()->HeadTransform[2]);
        EXPECT_EQ(record->UserColors[1], 0x22u);
        EXPECT_EQ(record->UserColors[0], color0);
        EXPECT_EQ(record->NarrationMenuState[0], 2);
        EXPECT_EQ(record->NarrationMenuState[1], 1);
        EXPECT_EQ(record->AreMenusOpen, 2u);
        // The item after the passed-over release was taken.
        EXPECT_EQ(record->MeshTransformation, glm::mat4(2.0f));
    }
}

// TCP pieces form messages however they are cut, once the connection's first
// message proved the join; a piece before it, on another slot's port, from
// another address or connection, or a message whose length is out of bounds
// changes nothing.
TEST(Server, StreamPiecesMakeWholeMessages)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = Join(server, "c", "good");
    ASSERT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
    server.Stop();
    const StateSync::WorldState::GlobalRecord* record = server.GetWorldState().GetGlobalRecord();
    const glm::mat4 before = record->HeadTransform[1];
    // The connection's first message proves the peer's join for slot 1.
    const std::vector<std::string> proved = Words(LinesOf(peer.output, "PROVED").at(0));
    const std::string greeting = FromHex(
        OrvTest::RunCommand("/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/joinkeys.py") +
                            " greeting c " + proved.at(2) + " " + proved.at(1) + " 1")
            .output);
    ASSERT_EQ(greeting.size(), 44u);

    // HeadTransform for slot 1: 80 bytes with the length.
    auto message = [](float value) {
        std::string bytes;
        const uint64_t length = 80;
        const uint32_t id = 204, slot = 1;
        const glm::mat4 m(value);
        bytes.append(reinterpret_cast<const char*>(&length), 8);
        bytes.append(reinterpret_cast<const char*>(&id), 4);
        bytes.append(reinterpret_cast<const char*>(&slot), 4);
        bytes.append(reinterpret_cast<const char*>(&m), 64);
        return bytes;
    };
    std::string hugeBytes(8, '\0');
    const uint64_t hugeLength = uint64_t(1) << 63;
    std::memcpy(&hugeBytes[0], &hugeLength, 8);

    struct Piece
    {
        std::string bytes;
        int slot;
        uint32_t address;
        float after; // HeadTransform[1] diagonal after the piece; 0: as before
        uint16_t port = 40000;
    };
    struct Case
    {
        const char* name;
        std::vector<Piece> pieces;
    };
    const uint32_t us = 0x7F000001, other = 0x7F000002;
    const Case cases[] = {
        // Nothing before the proof, nor from a connection that sent none.
        {"no proof", {{message(2.0f), 1, us, 0}}},
        {"proof cut in two", {{greeting.substr(0, 20), 1, us, 0}, {greeting.substr(20), 1, us, 0}}},
        {"whole after a keep-alive", {{std::string(8, '\0') + message(3.0f), 1, us, 3.0f}}},
        {"another connection without the proof", {{message(12.0f), 1, us, 0, 40001}}},
        {"a wrong proof", {{message(13.0f).substr(0, 44), 1, us, 0, 40002}, {message(13.0f), 1, us, 0, 40002}}},
        {"split 50 and 30", {{message(4.0f).substr(0, 50), 1, us, 0}, {message(4.0f).substr(50), 1, us, 4.0f}}},
        {"length split 3 and 77",
         {{message(5.0f).substr(0, 3), 1, us, 0}, {message(5.0f).substr(3), 1, us, 5.0f}}},
        {"two in one piece", {{message(6.0f) + message(7.0f), 1, us, 7.0f}}},
        {"another slot's port", {{message(8.0f), 2, us, 0}}},
        {"another address", {{message(9.0f), 1, other, 0}}},
        // The stream is dropped, not held open for 2^63 bytes.
        {"length 2^63",
         {{hugeBytes + message(10.0f).substr(8), 1, us, 0}, {message(11.0f), 1, us, 0},
          {greeting + message(11.0f), 1, us, 11.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        server.GetWorldState().GetGlobalRecord()->HeadTransform[1] = before;
        for (const Piece& piece : c.pieces)
        {
            Network::Packet packet(piece.bytes.data(), static_cast<uint16_t>(piece.bytes.size()));
            packet.SetEndpoint(piece.port, piece.address);
            server.HandleStreamPiece(packet, piece.slot);
            EXPECT_EQ(record->HeadTransform[1], piece.after == 0 ? before : glm::mat4(piece.after));
        }
    }
}

namespace
{
// A client of the test's own on a loopback socket, for a server whose ticks
// the test drives: it joins with the code and reads what the ticks send.
class SocketClient
{
public:
    explicit SocketClient(uint16_t serverPort, uint32_t from = INADDR_LOOPBACK)
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        socklen_t length = sizeof(local);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
        timeval wait{0, 20000};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(serverPort);
    }
    ~SocketClient() { close(m_socket); }
    // For a server on its own loop: the client waits and never ticks it.
    void LeaveTicksToTheServer() { m_ticks = false; }
    uint16_t Port() const { return m_port; }

    static std::string Datagram(uint8_t type, uint32_t sequence, uint32_t ack, const std::string& body)
    {
        UDPPacketHeader header;
        header.type = type;
        header.sequence = sequence;
        header.ack = ack;
        std::string bytes(PacketFormat::k_tag, 4);
        bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
        return bytes + body;
    }
    // A discovery padded to the size the server answers.
    static std::string Discovery(size_t size = PacketFormat::k_discoverySize)
    {
        std::string bytes = Datagram(PT_DISCOVERY, 0, 0, std::string());
        return bytes + std::string(size > bytes.size() ? size - bytes.size() : 0, '\0');
    }
    void Send(const std::string& bytes)
    {
        sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_server), sizeof(m_server));
    }
    // Sealed with the join's link.
    void SendSealed(const std::string& content) { Send(m_link.Seal(content)); }
    // The next datagram of one of those types, ticking the server while none
    // came (bounded); empty when none. A sealed one counts only when the
    // join's link opens it, and comes without its trailer.
    std::string Await(MultiplayerServer& server, std::initializer_list<uint8_t> types, int attempts = 250)
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            char bytes[2048];
            const ssize_t got = recv(m_socket, bytes, sizeof(bytes), 0);
            if (got < 0)
            {
                if (m_ticks)
                    server.Tick(0.02);
                continue;
            }
            const std::string d = Opened(bytes, static_cast<size_t>(got));
            if (d.size() < PacketFormat::k_headSize)
                continue;
            for (const uint8_t type : types)
                if (static_cast<uint8_t>(d[PacketFormat::k_tagSize + 12]) == type)
                    return d;
        }
        return std::string();
    }
    // The datagram as it came, or without its trailer when it is sealed;
    // empty when the link does not open it.
    std::string Opened(const char* bytes, size_t size)
    {
        if (size < PacketFormat::k_headSize || !PacketFormat::IsSealed(static_cast<uint8_t>(bytes[16])))
            return std::string(bytes, size);
        const size_t content = m_link.Open(reinterpret_cast<const uint8_t*>(bytes), size);
        return std::string(bytes, content);
    }
    // The challenge of the server's description; empty when none came. Its
    // salt goes to m_salt.
    // A few tenths of a second for an answer that should not come.
    std::string Discover(MultiplayerServer& server, int attempts = 250)
    {
        Send(Discovery());
        const std::string info = Await(server, {PT_SERVER_INFO}, attempts);
        if (info.size() < PacketFormat::k_headSize + 28)
            return std::string();
        std::vector<std::string> fields;
        for (size_t at = PacketFormat::k_headSize; at + 4 <= info.size() && fields.size() < 4;)
        {
            int32_t length = 0;
            std::memcpy(&length, info.data() + at, 4);
            fields.push_back(info.substr(at + 4, static_cast<size_t>(length)));
            at += 4 + static_cast<size_t>(length);
        }
        if (fields.size() < 4)
            return std::string();
        m_salt = fields[3];
        return fields[1];
    }
    // The joining keep-alive for the challenge, proved by the key (the
    // code's or the host token), sealed with the link it gives.
    std::string JoinDatagram(const std::string& key, const std::string& challenge)
    {
        std::string nonce(16, '\0');
        for (char& c : nonce)
            c = static_cast<char>(m_random());
        m_link = DatagramLink(DatagramLink::End::Client, key, challenge, nonce);
        return m_link.Seal(Datagram(PT_KEEP_ALIVE, 0, 0, challenge + nonce + HmacSha256(key, challenge + nonce)));
    }
    // "admitted", the refusal's reason, or "none".
    std::string Prove(MultiplayerServer& server, const std::string& code, const std::string& challenge)
    {
        return ProveWithKey(server, ProofKey(code, m_salt), challenge);
    }
    std::string ProveWithKey(MultiplayerServer& server, const std::string& key, const std::string& challenge)
    {
        m_joinDatagram = JoinDatagram(key, challenge);
        Send(m_joinDatagram);
        return Answer(server);
    }
    // What came back to the last proof: "admitted", the refusal's reason,
    // or "none".
    std::string Answer(MultiplayerServer& server, int attempts = 250)
    {
        const std::string reply = Await(server, {PT_KEEP_ALIVE, PT_REFUSAL}, attempts);
        if (reply.empty())
            return "none";
        if (static_cast<uint8_t>(reply[PacketFormat::k_tagSize + 12]) == PT_KEEP_ALIVE)
            return "admitted";
        int32_t length = 0;
        std::memcpy(&length, reply.data() + PacketFormat::k_headSize, 4);
        return reply.substr(PacketFormat::k_headSize + 4, static_cast<size_t>(length));
    }
    bool Join(MultiplayerServer& server, const std::string& code)
    {
        const std::string nonce = Discover(server);
        m_nonce = nonce;
        return !nonce.empty() && Prove(server, code, nonce) == "admitted";
    }
    // The first message of the slot's TCP link after Join, as python makes it.
    std::string Greeting(const std::string& code, uint32_t slot) const
    {
        return FromHex(OrvTest::RunCommand("/usr/bin/python3 " +
                                           OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/joinkeys.py") +
                                           " greeting " + OrvTest::ShellQuote(code) + " " + HexOf(m_salt) + " " +
                                           HexOf(m_nonce) + " " + std::to_string(slot))
                           .output);
    }
    // An update datagram from this client's endpoint, straight to the
    // server: its items, acknowledging the server's datagram `sequence`.
    void Deliver(MultiplayerServer& server, const std::string& items, uint32_t sequence = 0)
    {
        Hand(server, Datagram(PT_UPDATE, ++m_sent, sequence, items));
    }
    // A datagram of this client's, sealed, straight to the server.
    void Hand(MultiplayerServer& server, const std::string& content)
    {
        HandRaw(server, m_link.Seal(content));
    }
    void HandRaw(MultiplayerServer& server, const std::string& bytes)
    {
        Network::Packet packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
        packet.SetEndpoint(m_port, 0x7F000001);
        server.HandleDatagram(packet);
    }
    const std::string& LastJoinDatagram() const { return m_joinDatagram; }
    // The content sealed as this client would send it next.
    void Capture(const std::string& content, std::string& sealed) { sealed = m_link.Seal(content); }
    // Acknowledges a datagram the server sent, as an update without items.
    void Acknowledge(MultiplayerServer& server, uint32_t sequence) { Deliver(server, std::string(), sequence); }

    struct Snapshot
    {
        uint32_t number = 0;
        uint32_t base = 0;
        uint32_t lastSequence = 0; // of its last datagram
        std::string stream;        // base, lengthA, A, lengthB, B
    };
    // One tick and the snapshot it sent; older ones still waiting are
    // passed over. Bounded: a number of 0 when it never came.
    Snapshot TickAndRead(MultiplayerServer& server)
    {
        server.Tick(0.02);
        const uint32_t wanted = server.GetWorldState().GetGlobalRecord()->SnapshotID;
        Snapshot snapshot;
        std::map<uint16_t, std::string> pieces;
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            char sealed[2048];
            const ssize_t received = recv(m_socket, sealed, sizeof(sealed), 0);
            if (received < 0)
                continue;
            const std::string opened = Opened(sealed, static_cast<size_t>(received));
            const char* bytes = opened.data();
            const ssize_t got = static_cast<ssize_t>(opened.size());
            if (got < static_cast<ssize_t>(PacketFormat::k_headSize + 12))
                continue;
            UDPPacketHeader header;
            std::memcpy(&header, bytes + PacketFormat::k_tagSize, sizeof(header));
            uint32_t number = 0;
            std::memcpy(&number, bytes + PacketFormat::k_headSize + 4, 4);
            if (header.type != PT_SNAPSHOT || number != wanted)
                continue;
            pieces[header.groupID].assign(bytes + PacketFormat::k_headSize + 8,
                                          static_cast<size_t>(got) - PacketFormat::k_headSize - 8);
            if (header.groupID == 0)
            {
                snapshot.number = number;
                std::memcpy(&snapshot.base, bytes + PacketFormat::k_headSize + 8, 4);
            }
            if (header.groupID + 1 == header.groupSize)
            {
                snapshot.lastSequence = header.sequence;
                for (const auto& piece : pieces)
                    snapshot.stream += piece.second;
                return snapshot;
            }
        }
        return Snapshot();
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
    uint32_t m_sent = 0;
    sockaddr_in m_server{};
    std::string m_salt;
    std::string m_nonce;
    DatagramLink m_link;
    std::string m_joinDatagram;
    bool m_ticks = true;
    std::mt19937 m_random{std::random_device()()};
};
} // namespace

// An item larger than a datagram is applied once its last piece is in, in any
// order; a new sequence drops the older pieces; pieces out of bounds are
// never kept.
TEST(Server, FragmentsAssembleOneItem)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(client.Join(server, "c"));

    // UserNames for slot 1: a name of 3000 bytes in three pieces.
    auto value = [](char c) {
        std::string bytes;
        const uint32_t slot = 1;
        const int32_t length = 3000;
        bytes.append(reinterpret_cast<const char*>(&slot), 4);
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        return bytes + std::string(3000, c);
    };
    struct Piece
    {
        uint32_t sequence;
        uint16_t groupID, groupSize;
        std::string body; // after the item id
        uint32_t id = 510;
    };
    auto send = [&](const Piece& p) {
        UDPPacketHeader header;
        header.type = PT_UPDATE;
        header.sequence = p.sequence;
        header.groupID = p.groupID;
        header.groupSize = p.groupSize;
        std::string bytes(PacketFormat::k_tag, 4);
        bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
        bytes.append(reinterpret_cast<const char*>(&p.id), 4);
        bytes += p.body;
        client.Hand(server, bytes);
    };
    auto name = [&] {
        std::vector<std::string> names;
        server.GetWorldState().GetSlot(StateSync::WorldState::UserNames, names);
        return names.size() > 1 ? names[1] : std::string();
    };
    auto piece = [](const std::string& v, int i) { return v.substr(i * 1000, i == 2 ? std::string::npos : 1000); };

    struct Case
    {
        const char* name;
        char letter;
        std::vector<Piece> pieces;
        bool applied;
    };
    const std::string a = value('a'), b = value('b'), c = value('c'), d = value('d'), e = value('e'),
                      f = value('f'), g = value('g'), h = value('h');
    const Case cases[] = {
        {"in order", 'a', {{10, 0, 3, piece(a, 0)}, {10, 1, 3, piece(a, 1)}, {10, 2, 3, piece(a, 2)}}, true},
        {"out of order", 'b', {{11, 2, 3, piece(b, 2)}, {11, 0, 3, piece(b, 0)}, {11, 1, 3, piece(b, 1)}}, true},
        // An update no newer than the newest applied would put an old value
        // back.
        {"an older update", 'h', {{10, 0, 3, piece(h, 0)}, {10, 1, 3, piece(h, 1)}, {10, 2, 3, piece(h, 2)}}, false},
        {"a new sequence drops the old pieces",
         'c',
         {{12, 0, 3, piece(c, 0)}, {12, 1, 3, piece(c, 1)}, {13, 2, 3, piece(c, 2)}},
         false},
        {"groupID past groupSize", 'd', {{14, 0, 2, piece(d, 0)}, {14, 2, 2, piece(d, 1) + piece(d, 2)}}, false},
        {"unknown id", 'e', {{15, 0, 2, piece(e, 0) + piece(e, 1), 9999}, {15, 1, 2, piece(e, 2), 9999}}, false},
        {"a piece over 1400 bytes", 'f', {{16, 0, 2, piece(f, 0) + piece(f, 1)}, {16, 1, 2, piece(f, 2)}}, false},
        {"groupSize 65535", 'g', {{17, 0, 65535, piece(g, 0)}, {17, 1, 65535, piece(g, 1)}}, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const std::string old = name();
        for (size_t i = 0; i < k.pieces.size(); ++i)
        {
            send(k.pieces[i]);
            if (i + 1 < k.pieces.size())
            {
                EXPECT_EQ(name(), old);
            }
        }
        EXPECT_EQ(name(), k.applied ? std::string(3000, k.letter) : old);
    }
}

// 31 slots: the 32nd endpoint gets no slot and no answer.
TEST(Server, ThirtySecondClientFindsNoSlot)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = Join(server, "c", "crowd");
    EXPECT_EQ(LinesOf(peer.output, "CROWD").at(0), "CROWD 31 4294967294") << peer.output;
    EXPECT_EQ(server.GetClientInfo().size(), 31u);
    server.Stop();
    EXPECT_EQ(server.GetClientSlots(), 0xFFFFFFFEu);
}

// The supplemental image goes over TCP, in pieces, to every client when it
// changes and to a client that joins later on its own.
TEST(Server, SupplementalImageReachesEveryClientOverTcp)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const std::string dir = OrvTest::MakeScratchDir("server-image");
    // Three pieces of at most 32,768 bytes.
    std::string image(70000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919) >> 3);
    {
        std::ofstream(dir + "/slide.png", std::ios::binary) << image;
    }
    const std::string peer = std::string(ORV_PYTHON) + " " +
                             OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
                             std::to_string(server.GetUDPPort()) + " c image " +
                             std::to_string(ConfigManager::GetIntVariable("slotTCPBase")) + " ";
    const OrvTest::ProcessResult run = OrvTest::RunCommand(
        "( " + peer + OrvTest::ShellQuote(dir + "/slide.png") + " " + OrvTest::ShellQuote(dir + "/a") + " 5 >" +
        OrvTest::ShellQuote(dir + "/a.txt") + " 2>&1 & sleep 2; " + peer + "- " + OrvTest::ShellQuote(dir + "/b") +
        " 2 >" + OrvTest::ShellQuote(dir + "/b.txt") + " 2>&1; wait )");
    server.Stop();
    for (const char* who : {"a", "b"})
    {
        SCOPED_TRACE(who);
        const std::string output = FileBytes(dir + "/" + who + ".txt");
        EXPECT_EQ(LinesOf(output, "IMAGE"), std::vector<std::string>{"IMAGE slide.png 70000"}) << output;
        EXPECT_EQ(LinesOf(output, "MESSAGES"), std::vector<std::string>{"MESSAGES 1"}) << output;
        EXPECT_EQ(FileBytes(dir + "/" + who + ".0"), image);
    }
    EXPECT_EQ(server.GetWorldState().GetSupplementalImageName(), "slide.png");
}

// With the task pool stopped the tick sends every client's snapshot itself.
TEST(Server, SnapshotsGoOutWithoutThePool)
{
    LoopbackPorts();
    TaskManager::GetInstance()->Stop();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const std::string dir = OrvTest::MakeScratchDir("server-nopool");
    const std::string peer = std::string(ORV_PYTHON) + " " +
                             OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
                             std::to_string(server.GetUDPPort()) + " c follow ";
    OrvTest::RunCommand("( " + peer + OrvTest::ShellQuote(dir + "/a") + " >" + OrvTest::ShellQuote(dir + "/a.txt") +
                        " 2>&1 & " + peer + OrvTest::ShellQuote(dir + "/b") + " >" +
                        OrvTest::ShellQuote(dir + "/b.txt") + " 2>&1; wait )");
    server.Stop();
    TaskManager::GetInstance()->SetThreadCount(TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    for (const char* who : {"a", "b"})
    {
        SCOPED_TRACE(who);
        const std::string output = FileBytes(dir + "/" + who + ".txt");
        const std::vector<std::string> counts = Words(LinesOf(output, "SNAPSHOTS").at(0));
        EXPECT_GE(std::stoi(counts.at(1)) + std::stoi(counts.at(2)), 10) << output;
    }
}

// With the report switched on, the user count goes to the rooms service once
// more than 10 s of ticks have passed; switched off or with no address set,
// nothing is sent.
TEST(Server, StatusReportGoesOnlyToTheSetAddress)
{
    HttpTest::Servers servers;
    ASSERT_TRUE(servers.Running());
    WebUtils::Service::GetInstance()->Init(1, HttpTest::QuietSettings());
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = Join(server, "c", "good");
    ASSERT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
    server.Stop();

    const std::string address = "127.0.0.1:" + std::to_string(servers.Port());
    struct Step
    {
        bool report;
        std::string address;
        double seconds;
        size_t requests; // in all so far
    };
    const Step steps[] = {
        {false, address, 11.0, 0}, {true, "", 11.0, 0}, {true, address, 6.0, 0}, {true, address, 4.5, 1},
        {true, address, 9.0, 1},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.seconds);
        server.SetUpdateSecretary(step.report);
        ConfigManager::SetStringVariable("serverStatusAddress", step.address);
        server.Tick(step.seconds);
        ASSERT_TRUE(HttpTest::WaitFinished(*WebUtils::Service::GetInstance()));
        EXPECT_EQ(servers.Requests().size(), step.requests);
    }
    ConfigManager::SetStringVariable("serverStatusAddress", "");
    const std::vector<Json::Value> requests = servers.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"].asString(), "POST");
    EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/acceptServerStatus/");
    const std::string text =
        "{\"Processor hash\":\"" + StateProcessorRegister::GetProcessorHash() + "\",\"User count\":1}\n";
    EXPECT_EQ(requests[0]["body_hex"].asString(), HexOf(text));
}

// The loss a client reports is the share of the server's last 32 datagrams
// its ackBitfield leaves out.
TEST(Server, LossFollowsTheAcknowledgedBits)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(client.Join(server, "c"));

    struct Case
    {
        uint32_t bits;
        int32_t loss;
    };
    const Case cases[] = {{0xFFFFFFFFu, 0}, {0, 100}, {0x0000FFFFu, 50}, {0xAAAAAAAAu, 50}, {0x7FFFFFFFu, 3},
                          {1, 96}};
    uint32_t sequence = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bits);
        UDPPacketHeader header;
        header.type = PT_UPDATE;
        header.sequence = sequence++;
        header.ackBitfield = c.bits;
        std::string bytes(PacketFormat::k_tag, 4);
        bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
        client.Hand(server, bytes);
        const std::vector<MultiplayerServer::ClientInfo> clients = server.GetClientInfo();
        ASSERT_EQ(clients.size(), 1u);
        EXPECT_EQ(clients[0].loss, c.loss);
    }
}

// A connection to a slot's port from anyone but that slot's client, one whose
// first message does not prove the join, or one whose message length is out
// of bounds, is closed; the client's own stays.
TEST(Server, BadConnectionsToASlotPortAreClosed)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = Join(server, "c", "good");
    ASSERT_EQ(LinesOf(peer.output, "REPLY").at(0).substr(0, 13), "REPLY 100 0 2") << peer.output;
    const std::string port = std::to_string(ConfigManager::GetIntVariable("slotTCPBase") + 1);
    const std::vector<std::string> proved = Words(LinesOf(peer.output, "PROVED").at(0));
    const std::string greeting =
        OrvTest::RunCommand("/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/joinkeys.py") +
                            " greeting c " + proved.at(2) + " " + proved.at(1) + " 1")
            .output.substr(0, 88);

    // HeadTransform of slot 1, a whole message of 80 bytes.
    const std::string message = Hex(uint64_t(80)) + Item(204, Hex(uint32_t(1)) + Hex(glm::mat4(3.0f)));
    struct Case
    {
        const char* source;
        std::string bytes;
        const char* outcome;
    };
    const Case cases[] = {
        {"127.0.0.2", greeting + message, "closed"},
        // Another process of the client's own machine, without the proof.
        {"127.0.0.1", message, "closed"},
        {"127.0.0.1", greeting + message, "open"},
        {"127.0.0.1", greeting + Hex(uint64_t(1) << 63) + message.substr(16), "closed"},
        {"127.0.0.1", greeting + Hex(uint64_t(11)) + "000000", "closed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + " " + c.bytes.substr(0, 16));
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import socket, sys
s = socket.socket()
s.bind((sys.argv[1], 0))
s.connect(('127.0.0.1', int(sys.argv[2])))
s.sendall(bytes.fromhex(sys.argv[3]))
s.settimeout(2.0)
try:
    print('closed' if s.recv(64) == b'' else 'data')
except ConnectionResetError:
    print('closed')
except socket.timeout:
    print('open')
)",
                                                              {c.source, port, c.bytes});
        EXPECT_EQ(run.output, std::string(c.outcome) + "\n");
    }
    server.Stop();
    EXPECT_EQ(server.GetWorldState().GetGlobalRecord()->HeadTransform[1], glm::mat4(3.0f));
}


// The snapshot is a delta against the acknowledged one while that is at
// most 31 ticks old and the slot table grew by at most 5,000 bytes since;
// otherwise it is whole.
TEST(Server, DeltasNeedARecentBaseAndASimilarSlotTable)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(client.Join(server, "c"));

    SocketClient::Snapshot held = client.TickAndRead(server);
    ASSERT_EQ(held.base, 0u);
    client.Acknowledge(server, held.lastSequence);
    std::map<uint32_t, uint32_t> baseByAge;
    for (uint32_t age = 1; age <= 33; ++age)
    {
        const SocketClient::Snapshot next = client.TickAndRead(server);
        ASSERT_EQ(next.number, held.number + age);
        baseByAge[age] = next.base;
    }
    const std::map<uint32_t, uint32_t> expected = {{1, held.number}, {31, held.number}, {32, 0}, {33, 0}};
    for (const auto& age : expected)
        EXPECT_EQ(baseByAge[age.first], age.second) << "acknowledged " << age.first << " ticks ago";

    // Growth of the slot table since the acknowledged snapshot.
    StateSync::WorldState& state = server.GetWorldState();
    for (const size_t growth : {size_t(5000), size_t(5001)})
    {
        SCOPED_TRACE(growth);
        held = client.TickAndRead(server);
        client.Acknowledge(server, held.lastSequence);
        const size_t before = state.GetRawSlotTable().size();
        std::string project;
        state.GetSlot(0, project);
        // The encoding's own bytes found by trying once.
        ASSERT_TRUE(state.SetSlot(0, project + std::string(growth, 'p')));
        const size_t overhead = state.GetRawSlotTable().size() - before - growth;
        ASSERT_TRUE(state.SetSlot(0, project + std::string(growth - overhead, 'p')));
        ASSERT_EQ(state.GetRawSlotTable().size(), before + growth);
        const SocketClient::Snapshot next = client.TickAndRead(server);
        ASSERT_EQ(next.number, held.number + 1);
        EXPECT_EQ(next.base, growth <= 5000 ? held.number : 0u);
    }
    server.Stop();
}

namespace
{
// A TCP connection to 127.0.0.1:port from the loopback address `source`;
// -1 when it could not be made.
int ConnectFrom(const char* source, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0)
    {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

struct Heard
{
    std::string bytes;
    bool closed = false;
};

// What the connection brings until the server closes it, `wanted` bytes
// came, or `ms` pass without either.
Heard Listen(int fd, size_t wanted = std::string::npos, int ms = 2000)
{
    Heard heard;
    timeval wait{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (heard.bytes.size() < wanted && std::chrono::steady_clock::now() < end)
    {
        char buffer[65536];
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got > 0)
            heard.bytes.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno == ECONNRESET)
        {
            heard.closed = true;
            break;
        }
    }
    return heard;
}
} // namespace

// Slot i's TCP port serves slot i's client alone. A silent stranger is closed
// whether it connected before the client joined or after, and none of the
// client's image reaches it; a free slot's port serves nobody; once the
// client is lost, its own connection is closed too.
TEST(Server, SlotPortsServeTheirClientAlone)
{
    LoopbackPorts();
    const auto start = MultiplayerServer::Clock::now();
    std::atomic<int64_t> offsetMs{0};
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetClock([&] { return start + std::chrono::milliseconds(offsetMs.load()); });
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const int base = ConfigManager::GetIntVariable("slotTCPBase");
    std::string image(70000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 7919) >> 3);
    server.GetWorldState().SetSupplementalImage(
        "slide.png", QX::FileHandle(new QX::MemoryFile(image.data(), image.size()), ""));

    // Waiting on slot 1's port before its client joins, and on a free port.
    const int early = ConnectFrom("127.0.0.2", base + 1);
    const int freeSlot = ConnectFrom("127.0.0.1", base + 2);
    ASSERT_GE(early, 0);
    ASSERT_GE(freeSlot, 0);
    // The accept worker looks every 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(client.Join(server, "c"));
    ASSERT_EQ(server.GetClientSlots(), 2u);
    // The image for the new client is queued on the tick it joined.
    for (int i = 0; i < 5; ++i)
        server.Tick(0.02);
    const int late = ConnectFrom("127.0.0.2", base + 1);
    // A process of the client's machine that proves nothing hears nothing.
    const int local = ConnectFrom("127.0.0.1", base + 1);
    ASSERT_GE(late, 0);
    ASSERT_GE(local, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 5; ++i)
        server.Tick(0.02);
    const Heard unproved = Listen(local, std::string::npos, 500);
    EXPECT_EQ(unproved.bytes.size(), 0u);
    close(local);
    const int own = ConnectFrom("127.0.0.1", base + 1);
    ASSERT_GE(own, 0);
    const std::string greeting = client.Greeting("c", 1);
    ASSERT_EQ(greeting.size(), 44u);
    ASSERT_EQ(send(own, greeting.data(), greeting.size(), 0), 44);
    // The proof is read on a tick.
    for (int i = 0; i < 20; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        server.Tick(0.02);
    }

    for (const auto& stranger : {std::make_pair("early", early), std::make_pair("free slot", freeSlot),
                                 std::make_pair("late", late)})
    {
        SCOPED_TRACE(stranger.first);
        const Heard heard = Listen(stranger.second);
        EXPECT_TRUE(heard.closed);
        EXPECT_EQ(heard.bytes.size(), 0u);
        close(stranger.second);
    }
    // The client's own connection gets the whole image message.
    const std::string name = "slide.png";
    const size_t whole = 8 + 4 + 4 + name.size() + 8 + image.size();
    const Heard mine = Listen(own, whole);
    ASSERT_EQ(mine.bytes.size(), whole);
    uint64_t length = 0, size = 0;
    uint32_t id = 0;
    int32_t nameLength = 0;
    std::memcpy(&length, mine.bytes.data(), 8);
    std::memcpy(&id, mine.bytes.data() + 8, 4);
    std::memcpy(&nameLength, mine.bytes.data() + 12, 4);
    std::memcpy(&size, mine.bytes.data() + 16 + name.size(), 8);
    EXPECT_EQ(length, whole);
    EXPECT_EQ(id, static_cast<uint32_t>(IStateProcessor::SupplementalImage));
    EXPECT_EQ(mine.bytes.substr(16, static_cast<size_t>(nameLength)), name);
    EXPECT_EQ(size, image.size());
    EXPECT_TRUE(mine.bytes.substr(whole - image.size()) == image);
    EXPECT_FALSE(Listen(own, std::string::npos, 300).closed);

    offsetMs = 10001;
    server.Tick(0.02);
    EXPECT_EQ(server.GetClientSlots(), 0u);
    EXPECT_TRUE(Listen(own).closed);
    close(own);
    server.Stop();
}

// Between two clients: a release of the narration menu by one that does not
// hold it is passed over alone; while one holds it, the other's room-wide
// items go to the registry's global state and leave the room; a refused
// item (another user's slot, the inactive list, a slot equal only in its low
// byte) drops the rest of its datagram and no more.
TEST(Server, SenderChecksBetweenTwoClients)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    SocketClient one(server.GetUDPPort()), two(server.GetUDPPort());
    ASSERT_TRUE(one.Join(server, "c"));
    ASSERT_TRUE(two.Join(server, "c"));
    ASSERT_EQ(server.GetClientSlots(), 6u);
    StateSync::WorldState::GlobalRecord* record = server.GetWorldState().GetGlobalRecord();
    ASSERT_NE(record, nullptr);
    const uint32_t color1 = record->UserColors[1], color2 = record->UserColors[2];
    const glm::mat4 head2 = record->HeadTransform[2], mesh = record->MeshTransformation;
    auto color = [](uint32_t slot, uint32_t value) { return Item(218, Hex(slot) + Hex(value)); };
    // Where a non-holder's room-wide items land: a release taken from slot 2
    // would clear the menu there.
    StateSync::WorldState::GlobalRecord* registry = StateProcessorRegister::GetGlobalState().GetGlobalRecord();
    ASSERT_NE(registry, nullptr);
    registry->NarrationMenuState[0] = 3;
    registry->NarrationMenuState[1] = 1;

    struct Step
    {
        const char* what;
        SocketClient* from;
        std::string items;
        uint16_t menu; // holder << 8 | state
        uint32_t color1, color2;
        glm::mat4 mesh;
    };
    const Step steps[] = {
        {"slot 1 takes the menu", &one, Item(231, Hex(uint16_t(0x0102))), 0x0102, color1, color2, mesh},
        {"slot 2's release is passed over, its colour taken", &two, Item(231, Hex(uint16_t(0))) + color(2, 0x55),
         0x0102, color1, 0x55, mesh},
        {"slot 2's room-wide item leaves the room", &two, Item(216, Hex(glm::mat4(5.0f))), 0x0102, color1, 0x55,
         mesh},
        {"the holder's room-wide item is taken", &one, Item(216, Hex(glm::mat4(6.0f))), 0x0102, color1, 0x55,
         glm::mat4(6.0f)},
        // A refused item is passed over alone: the sender's own after it is taken.
        {"another user's head", &one, Item(204, Hex(uint32_t(2)) + Hex(glm::mat4(3.0f))) + color(1, 0x66), 0x0102,
         0x66, 0x55, glm::mat4(6.0f)},
        {"the inactive list", &one, Item(227, Hex(uint32_t(1)) + "01") + color(1, 0x77), 0x0102, 0x77, 0x55,
         glm::mat4(6.0f)},
        {"slot 0x101", &one, color(0x101, 0x88) + color(1, 0x99), 0x0102, 0x99, 0x55, glm::mat4(6.0f)},
        {"the next datagram is taken", &one, color(1, 0xAA), 0x0102, 0xAA, 0x55, glm::mat4(6.0f)},
        {"the holder releases", &one, Item(231, Hex(uint16_t(0))), 0, 0xAA, 0x55, glm::mat4(6.0f)},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.from->Deliver(server, [&] {
            std::string bytes;
            for (size_t i = 0; i + 1 < step.items.size(); i += 2)
                bytes.push_back(static_cast<char>(std::stoi(step.items.substr(i, 2), nullptr, 16)));
            return bytes;
        }());
        EXPECT_EQ(record->NarrationMenuState[0], step.menu & 0xFF);
        EXPECT_EQ(record->NarrationMenuState[1], step.menu >> 8);
        EXPECT_EQ(record->UserColors[1], step.color1);
        EXPECT_EQ(record->UserColors[2], step.color2);
        EXPECT_EQ(record->MeshTransformation, step.mesh);
        EXPECT_EQ(record->HeadTransform[2], head2);
        EXPECT_FALSE(record->InactiveUsers[1]);
        EXPECT_EQ(registry->NarrationMenuState[0], 3);
        EXPECT_EQ(registry->NarrationMenuState[1], 1);
        if (std::string(step.what) == "slot 2's room-wide item leaves the room")
        {
            EXPECT_EQ(registry->MeshTransformation, glm::mat4(5.0f));
        }
    }
    server.Stop();
}

// An item setting the colour of the user in slot 1.
std::string SlotOneColor(uint32_t value) { return FromHex(Item(218, Hex(uint32_t(1)) + Hex(value))); }

// A server on free loopback ports whose ticks the test drives, on a clock the
// test moves (offsetMs after its start).
struct DrivenServer
{
    explicit DrivenServer(const std::string& code)
    {
        LoopbackPorts();
        server.SetOwnLoop(false);
        server.SetClock([this] { return start + std::chrono::milliseconds(offsetMs.load()); });
        server.SetAccessCode(code);
        server.Run("room");
    }
    ~DrivenServer() { server.Stop(); }
    const MultiplayerServer::Clock::time_point start = MultiplayerServer::Clock::now();
    std::atomic<int64_t> offsetMs{0};
    MultiplayerServer server;
};

// A challenge proves itself for 30 s and keeps nothing on the server, so no
// flood of discoveries fills a table: a joiner who asked before ten thousand
// others, or after them, still gets in. One that admitted someone admits
// nobody again.
TEST(Server, ChallengesAreStatelessAndLastThirtySeconds)
{
    DrivenServer driven("c");
    MultiplayerServer& server = driven.server;
    std::atomic<int64_t>& offsetMs = driven.offsetMs;
    ASSERT_TRUE(server.IsRunning());
    struct Case
    {
        int64_t age;
        std::string outcome;
    };
    for (const Case& c : {Case{30000, "admitted"}, Case{30001, MultiplayerServer::k_noProof}})
    {
        SCOPED_TRACE(c.age);
        SocketClient client(server.GetUDPPort());
        const int64_t issued = offsetMs;
        const std::string challenge = client.Discover(server);
        ASSERT_EQ(challenge.size(), 32u);
        offsetMs = issued + c.age;
        EXPECT_EQ(client.Prove(server, "c", challenge), c.outcome);
    }

    SocketClient before(server.GetUDPPort()), after(server.GetUDPPort());
    const std::string early = before.Discover(server);
    ASSERT_EQ(early.size(), 32u);
    // Over ten seconds from a hundred addresses, within what strangers may
    // cost: every one of them is answered.
    const std::string discovery = SocketClient::Discovery();
    for (uint32_t i = 0; i < 10000; ++i)
    {
        ++offsetMs;
        Network::Packet packet(discovery.data(), static_cast<uint16_t>(discovery.size()));
        packet.SetEndpoint(static_cast<uint16_t>(20000 + i), 0x7F000100u + i % 100);
        server.HandleDatagram(packet);
    }
    EXPECT_EQ(before.Prove(server, "c", early), "admitted");
    EXPECT_EQ(after.Join(server, "c"), true);

    // Silent, the client is dropped; its join again, 11 s on, is a replay.
    offsetMs += 10001;
    server.Tick(0.02);
    ASSERT_EQ(server.GetClientSlots(), 0u);
    after.Send(after.LastJoinDatagram());
    EXPECT_EQ(after.Answer(server), MultiplayerServer::k_noProof);
    EXPECT_EQ(server.GetClientSlots(), 0u);
    server.Stop();
}

// A description is never larger than the discovery that asked for it, so a
// forged sender gets nothing amplified aimed at someone else; any endpoint
// is answered as often as it asks, each time with a challenge of its own.
TEST(Server, DiscoveriesAreAnsweredNoLargerThanTheyCame)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    SocketClient client(server.GetUDPPort(), 0x7F000002);
    client.Send(SocketClient::Datagram(PT_DISCOVERY, 0, 0, std::string()));
    EXPECT_TRUE(client.Await(server, {PT_SERVER_INFO}, 5).empty());
    const std::string first = client.Discover(server);
    const std::string second = client.Discover(server);
    ASSERT_EQ(first.size(), 32u);
    ASSERT_EQ(second.size(), 32u);
    EXPECT_NE(first, second);
    client.Send(SocketClient::Discovery(200));
    const std::string small = client.Await(server, {PT_SERVER_INFO});
    EXPECT_FALSE(small.empty());
    EXPECT_LE(small.size(), 200u);
    server.Stop();
}

// An update no newer than the newest applied from its sender changes
// nothing (a reordered older value, or the same number again), and a
// datagram that came before is dropped unread: a replayed keep-alive keeps
// no departed client in its slot.
TEST(Server, OnlyNewerUpdatesAndNewDatagramsCount)
{
    DrivenServer driven("c");
    MultiplayerServer& server = driven.server;
    std::atomic<int64_t>& offsetMs = driven.offsetMs;
    ASSERT_TRUE(server.IsRunning());
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(client.Join(server, "c"));
    struct Step
    {
        uint32_t sequence;
        uint32_t value;
        uint32_t after;
    };
    const Step steps[] = {{5, 0x11, 0x11}, {4, 0x22, 0x11}, {5, 0x33, 0x11}, {6, 0x44, 0x44}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.sequence);
        client.Hand(server, SocketClient::Datagram(PT_UPDATE, step.sequence, 0, SlotOneColor(step.value)));
        EXPECT_EQ(server.GetWorldState().GetGlobalRecord()->UserColors[1], step.after);
    }
    offsetMs = 5000;
    const std::string keepAlive = SocketClient::Datagram(PT_KEEP_ALIVE, 7, 0, std::string());
    std::string sealed;
    client.Capture(keepAlive, sealed);
    client.HandRaw(server, sealed);
    offsetMs = 9000;
    client.HandRaw(server, sealed);
    offsetMs = 15001;
    server.Tick(0.02);
    EXPECT_EQ(server.GetClientSlots(), 0u);
    server.Stop();
}

// Someone who writes a joined client's address and port on datagrams of
// its own (bare, with made-up trailers, or the client's own sent again)
// spends nothing of that client's budget: the client's next update is
// taken. What no joined link opens has budgets of its own, one a source
// address and one for all: past them a source's discoveries go unanswered
// while another address is still answered, and past the whole nobody new
// is, until time refills them. The client's own datagrams past its budget
// are dropped, as many as it sends, until time refills that too.
TEST(Server, ForgeriesSpendNothingOfAClientsBudget)
{
    DrivenServer driven("c");
    MultiplayerServer& server = driven.server;
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(server.IsRunning() && client.Join(server, "c"));
    const auto colorOf = [&server] { return server.GetWorldState().GetGlobalRecord()->UserColors[1]; };
    uint32_t sequence = 10;
    const std::string forged = SocketClient::Datagram(PT_UPDATE, 1000000, 0, SlotOneColor(0x66));
    std::string captured;
    client.Capture(SocketClient::Datagram(PT_UPDATE, sequence++, 0, SlotOneColor(0x11)), captured);
    client.HandRaw(server, captured);
    ASSERT_EQ(colorOf(), 0x11u);
    std::mt19937 random(11);
    std::string trailer(PacketFormat::k_trailerSize, '\0');
    const size_t forgeries = 3 * static_cast<size_t>(MultiplayerServer::k_datagramBurst);
    for (size_t i = 0; i < forgeries; ++i)
    {
        for (char& c : trailer)
            c = static_cast<char>(random());
        client.HandRaw(server, i % 3 == 0 ? forged : i % 3 == 1 ? forged + trailer : captured);
    }
    EXPECT_EQ(colorOf(), 0x11u);
    client.Hand(server, SocketClient::Datagram(PT_UPDATE, sequence++, 0, SlotOneColor(0x22)));
    EXPECT_EQ(colorOf(), 0x22u);

    // The forgeries spent the stranger budget of the client's address, not
    // the one of another.
    SocketClient other(server.GetUDPPort(), 0x7F000002);
    EXPECT_TRUE(client.Discover(server, 5).empty());
    EXPECT_EQ(other.Discover(server).size(), PacketFormat::k_challengeSize);
    // Many addresses together, each within its own: past the whole a new
    // address is not answered either.
    const std::string discovery = SocketClient::Discovery();
    for (uint32_t i = 0; i < static_cast<uint32_t>(MultiplayerServer::k_strangersBurst); ++i)
    {
        Network::Packet packet(discovery.data(), static_cast<uint16_t>(discovery.size()));
        packet.SetEndpoint(9, 0x7F010000u + i);
        server.HandleDatagram(packet);
    }
    SocketClient late(server.GetUDPPort(), 0x7F000003);
    EXPECT_TRUE(late.Discover(server, 5).empty());
    driven.offsetMs += 2000;
    EXPECT_EQ(late.Discover(server).size(), PacketFormat::k_challengeSize);
    EXPECT_EQ(client.Discover(server).size(), PacketFormat::k_challengeSize);

    // The client's own: its burst, then nothing more on a clock that stands.
    const size_t burst = static_cast<size_t>(MultiplayerServer::k_datagramBurst);
    for (size_t i = 0; i < burst; ++i)
        client.Hand(server, SocketClient::Datagram(PT_UPDATE, sequence++, 0, SlotOneColor(0x33)));
    EXPECT_EQ(colorOf(), 0x33u);
    client.Hand(server, SocketClient::Datagram(PT_UPDATE, sequence++, 0, SlotOneColor(0x44)));
    EXPECT_EQ(colorOf(), 0x33u);
    driven.offsetMs += 10;
    client.Hand(server, SocketClient::Datagram(PT_UPDATE, sequence++, 0, SlotOneColor(0x55)));
    EXPECT_EQ(colorOf(), 0x55u);
    EXPECT_EQ(server.GetClientSlots(), 2u);
    server.Stop();
}

// A source address guessing the code gets three wrong proofs free, then
// waits twice as long after each further one (a proof sent again is the
// same guess); while it waits even the right code is not heard. Past 30
// wrong proofs a minute from all addresses together, an address that
// guessed wrong before is not heard at all, while one with a clean record
// that has the code still joins.
TEST(Server, WrongProofsWaitLongerAndPastACeilingOnlyCleanAddressesAreHeard)
{
    const std::string code = "k7vq-m2xr-9tdw";
    DrivenServer driven(code);
    MultiplayerServer& server = driven.server;
    std::atomic<int64_t>& offsetMs = driven.offsetMs;
    ASSERT_TRUE(server.IsRunning());
    std::mt19937 random(7);
    const auto guess = [&](SocketClient& client) {
        std::string key(32, '\0');
        for (char& c : key)
            c = static_cast<char>(random());
        return client.ProveWithKey(server, key, client.Discover(server));
    };
    const std::string wrong = MultiplayerServer::k_wrongCode, waits = MultiplayerServer::k_tooManyGuesses;
    SocketClient guesser(server.GetUDPPort(), 0x7F000002);
    struct Step
    {
        int64_t at; // ms
        bool right;
        std::string outcome;
    };
    const Step steps[] = {{0, false, wrong},     {0, false, wrong},      {0, false, wrong}, {0, false, wrong},
                          {1999, true, waits},   {2000, false, wrong},   {5999, false, waits},
                          {6000, true, "admitted"}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.at) + (step.right ? " right" : " wrong"));
        offsetMs = step.at;
        EXPECT_EQ(step.right ? guesser.Prove(server, code, guesser.Discover(server)) : guess(guesser), step.outcome);
        if (&step == &steps[0])
        {
            // The same proof again, as a client's frames send it, is no
            // second guess.
            guesser.Send(guesser.LastJoinDatagram());
            EXPECT_EQ(guesser.Answer(server), wrong);
        }
    }

    // Wrong proofs from many addresses, one each, up to the ceiling.
    offsetMs = 100000;
    std::vector<std::unique_ptr<SocketClient>> crowd;
    for (uint32_t i = 0; i < MultiplayerServer::k_guessCeiling; ++i)
    {
        crowd.push_back(std::make_unique<SocketClient>(server.GetUDPPort(), 0x7F000010u + i));
        EXPECT_EQ(guess(*crowd.back()), wrong) << i;
    }
    EXPECT_EQ(crowd[0]->Prove(server, code, crowd[0]->Discover(server)), waits);
    SocketClient clean(server.GetUDPPort(), 0x7F000060u);
    EXPECT_TRUE(clean.Join(server, code));
    // A minute on, the ceiling is clear again.
    offsetMs += 60001;
    EXPECT_EQ(crowd[0]->Prove(server, code, crowd[0]->Discover(server)), "admitted");
    server.Stop();
}

// A process of this machine tries code after code as fast as the answers
// come: after a few it only hears that it must wait, and the server's log
// names it, a line a second at most. Another address with the code joins
// meanwhile.
TEST(Server, AGuessingLoopIsSlowedAndLogged)
{
    LoopbackPorts();
    OrvTest::LogCapture log;
    MultiplayerServer server;
    const std::string code = "k7vq-m2xr-9tdw";
    server.SetAccessCode(code);
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    OrvTest::ChildProcess guesser = OrvTest::SpawnChild(
        {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/adversary.py", "guess",
         std::to_string(server.GetUDPPort()), "5"});
    ASSERT_GT(guesser.pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    SocketClient other(server.GetUDPPort(), 0x7F000002);
    other.LeaveTicksToTheServer();
    EXPECT_TRUE(other.Join(server, code));
    std::string line;
    ASSERT_TRUE(OrvTest::NextLine(guesser, line, 20000)) << guesser.all;
    OrvTest::ReapChild(guesser, false);
    server.Stop();
    const std::vector<std::string> words = OrvTest::Words(line);
    ASSERT_EQ(words.size(), 5u) << line;
    const int sent = std::stoi(words[1]), checked = std::stoi(words[2]), waited = std::stoi(words[3]);
    EXPECT_GE(sent, 100) << line;
    // Three free, one at the start of the 2 s wait, one after it.
    EXPECT_LE(checked, 6) << line;
    EXPECT_GE(waited, sent - checked - 5) << line;
    size_t lines = 0;
    bool named = false, counted = false;
    for (const std::string& entry : OrvTest::SplitLines(log.Text()))
    {
        if (entry.find("S: Refused a join from 127.0.0.1:") == std::string::npos)
            continue;
        ++lines;
        named = named || entry.find(": Wrong access code.") != std::string::npos;
        counted = counted || entry.find("more since the last line") != std::string::npos;
    }
    EXPECT_TRUE(named) << log.Text();
    EXPECT_TRUE(counted) << log.Text();
    EXPECT_LE(lines, 8u) << log.Text();
}

// Strokes, drawing points and mask strokes are news of one tick: they go out
// in that tick's snapshot, and the next one has the slots as they were.
TEST(Server, StrokesGoOutInOneSnapshot)
{
    LoopbackPorts();
    MultiplayerServer server;
    server.SetOwnLoop(false);
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    SocketClient client(server.GetUDPPort());
    ASSERT_TRUE(client.Join(server, "c"));

    // A slot's bytes in a whole snapshot: its table is a u64 count, the
    // slots' u64 offsets, a u64 size and the bytes.
    auto slotOf = [](const SocketClient::Snapshot& snapshot, int slot) -> std::string {
        const std::string& s = snapshot.stream;
        uint32_t lengthA = 0;
        if (s.size() < 8)
            return "?";
        std::memcpy(&lengthA, s.data() + 4, 4);
        const std::string table = s.substr(std::min(s.size(), size_t(12) + lengthA));
        uint64_t count = 0, size = 0;
        if (table.size() < 8)
            return "?";
        std::memcpy(&count, table.data(), 8);
        if (count > 64 || table.size() < 16 + 8 * count)
            return "?";
        std::vector<uint64_t> offsets(count);
        std::memcpy(offsets.data(), table.data() + 8, 8 * count);
        std::memcpy(&size, table.data() + 8 + 8 * count, 8);
        const std::string bytes = table.substr(16 + 8 * count);
        uint64_t end = size;
        for (const uint64_t offset : offsets)
            if (offset > offsets[slot] && offset < end)
                end = offset;
        return bytes.substr(std::min<uint64_t>(offsets[slot], bytes.size()), end - offsets[slot]);
    };
    auto count = [](const std::string& slot) {
        int32_t n = -1;
        if (slot.size() >= 4)
            std::memcpy(&n, slot.data(), 4);
        return n;
    };
    using W = StateSync::WorldState;
    const SocketClient::Snapshot before = client.TickAndRead(server);
    ASSERT_NE(before.number, 0u);
    StateSync::WorldState& state = server.GetWorldState();
    WhiteboardStroke stroke;
    stroke.end = glm::ivec2(30, 40);
    stroke.radius = 3.0f;
    MaskStroke mask;
    mask.radius = 2.0f;
    std::vector<DrawingManager::DrawingNode> nodes(W::k_userCount);
    nodes[1].action = 1;
    nodes[1].size = 0.5f;
    ASSERT_TRUE(state.SetSlot(W::WhiteboardStrokes, std::vector<WhiteboardStroke>{stroke, stroke}));
    ASSERT_TRUE(state.SetSlot(W::MaskStrokes, std::vector<MaskStroke>{mask}));
    ASSERT_TRUE(state.SetSlot(W::DrawingPoints, nodes));
    const SocketClient::Snapshot with = client.TickAndRead(server);
    const SocketClient::Snapshot after = client.TickAndRead(server);
    ASSERT_EQ(with.number, before.number + 1);
    ASSERT_EQ(after.number, before.number + 2);
    for (const SocketClient::Snapshot* s : {&before, &with, &after})
        ASSERT_EQ(s->base, 0u);
    EXPECT_EQ(count(slotOf(with, W::WhiteboardStrokes)), 2);
    EXPECT_EQ(count(slotOf(with, W::MaskStrokes)), 1);
    EXPECT_EQ(count(slotOf(after, W::WhiteboardStrokes)), 0);
    EXPECT_EQ(count(slotOf(after, W::MaskStrokes)), 0);
    for (const int slot : {W::WhiteboardStrokes, W::MaskStrokes, W::DrawingPoints})
    {
        SCOPED_TRACE(slot);
        EXPECT_NE(slotOf(with, slot), slotOf(before, slot));
        EXPECT_EQ(slotOf(after, slot), slotOf(before, slot));
    }
    server.Stop();
}
