#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "clientprobe.h"
#include "udprelay.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"

namespace clientsession
{
namespace
{
constexpr uint32_t k_loopback = 0x7F000001;
using Record = StateSync::WorldState::GlobalRecord;

template <typename T>
void Put(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string Datagram(uint8_t type, uint32_t sequence, const std::string& body, uint16_t groupID = 0,
                     uint16_t groupSize = 1, uint32_t ack = 0, uint32_t bits = 0)
{
    std::string d("ov01", 4);
    Put(d, sequence);
    Put(d, ack);
    Put(d, bits);
    Put(d, type);
    Put(d, uint8_t(0));
    Put(d, uint64_t(0));
    Put(d, uint32_t(0));
    Put(d, groupID);
    Put(d, groupSize);
    return d + body;
}

// A patch of the operation form, written from its layout: runs of equal
// bytes are copied, the others skipped and inserted.
std::string OpPatch(const std::string& from, const std::string& to)
{
    std::string patch(1, '\x0B');
    auto op = [&](int code, size_t length) {
        patch.push_back(static_cast<char>(16 + code));
        for (int shift = 24; shift >= 0; shift -= 8)
            patch.push_back(static_cast<char>((length >> shift) & 255));
    };
    if (from.size() != to.size())
    {
        size_t head = 0;
        while (head < from.size() && head < to.size() && from[head] == to[head])
            ++head;
        op(1, head);
        op(2, from.size() - head);
        op(3, to.size() - head);
        return patch + to.substr(head);
    }
    for (size_t at = 0; at < to.size();)
    {
        size_t end = at;
        const bool same = from[at] == to[at];
        while (end < to.size() && (from[end] == to[end]) == same)
            ++end;
        if (same)
            op(1, end - at);
        else
        {
            op(2, end - at);
            op(3, end - at);
            patch += to.substr(at, end - at);
        }
        at = end;
    }
    return patch;
}

struct State
{
    State()
    {
        state.Reset();
    }
    std::string Raw() const { return state.GetRawGlobalRecord(); }
    std::string Table() const { return state.GetRawSlotTable(); }
    StateSync::WorldState state;
};

std::string SnapshotStream(uint32_t base, const std::string& data, const std::string& table)
{
    std::string s;
    Put(s, base);
    Put(s, static_cast<uint32_t>(data.size()));
    s += data;
    Put(s, static_cast<uint32_t>(table.size()));
    return s + table;
}

// The snapshot's datagram bodies: every one repeats slot and id, the
// stream spread over n of them.
std::vector<std::string> SnapshotPieces(uint32_t slot, uint32_t id, const std::string& stream, size_t n)
{
    std::vector<std::string> pieces;
    const size_t step = (stream.size() + n - 1) / n;
    for (size_t i = 0; i < n; ++i)
    {
        std::string body;
        Put(body, slot);
        Put(body, id);
        pieces.push_back(body + stream.substr(std::min(stream.size(), i * step), step));
    }
    return pieces;
}

// The snapshot's datagrams, as many as its stream needs, in order.
std::vector<std::string> Snapshot(uint32_t sequence, uint32_t slot, uint32_t id, const std::string& stream)
{
    const size_t n = (stream.size() + 1357) / 1358;
    std::vector<std::string> datagrams;
    const auto pieces = SnapshotPieces(slot, id, stream, n);
    for (size_t i = 0; i < n; ++i)
        datagrams.push_back(Datagram(PT_SNAPSHOT, sequence + static_cast<uint32_t>(i), pieces[i],
                                     static_cast<uint16_t>(i), static_cast<uint16_t>(n)));
    return datagrams;
}

void LoopbackConfig()
{
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
}

// The salt of the session the fixtures' descriptions name, in hex.
const char* const k_sessionSaltHex = "30313233343536373839616263646566";

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
        out += std::string{digits[c >> 4], digits[c & 15]};
    return out;
}

// The bytes XChaCha20 makes of these under the voice key of the code "code"
// in the fixtures' session, as python's libsodium gives them: the nonce
// prefix of the join that answered the challenge, or the relays' (no
// challenge).
std::string PythonVoice(const std::string& bytes, const std::string& challenge, uint32_t slot, uint32_t number)
{
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
sys.path.insert(0, sys.argv[1])
import joinkeys
voice = joinkeys.derive('code', bytes.fromhex(sys.argv[2]))[1]
prefix = joinkeys.RELAY_PREFIX if sys.argv[3] == '-' else joinkeys.join_prefix(bytes.fromhex(sys.argv[3]))
print(joinkeys.voice_xor(voice, prefix, int(sys.argv[4]), int(sys.argv[5]), bytes.fromhex(sys.argv[6])).hex())
)",
                                                          {ORV_TEST_SOURCE_DIR, k_sessionSaltHex,
                                                           challenge.empty() ? "-" : Hex(challenge),
                                                           std::to_string(slot), std::to_string(number), Hex(bytes)});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return OrvTest::FromHex(run.output);
}

// A client joined to a server that is not there: every datagram the tests
// hand it comes from the server's endpoint.
struct Session
{
    // An empty salt: a server whose description names none, whose code's
    // keys are never known.
    explicit Session(const std::string& nonce = "nonce", const std::string& salt = "0123456789abcdef")
    {
        LoopbackConfig();
        port = static_cast<uint16_t>(OrvTest::FreeLoopbackPortRun(1, true));
        ConfigManager::SetIntVariableInMemory("serverUDP", port);
        ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvTest::FreeLoopbackPortRun(32, false));
        client.SetClock([this] { return now; });
        client.Init();
        ServerInfo server;
        server.address = k_loopback;
        server.name = "room";
        server.procHash = StateProcessorRegister::GetProcessorHash();
        server.nonce = nonce;
        server.salt = salt;
        client.Connect(server, "code");
        // The keys come from a thread of their own; the frames meanwhile
        // send the proof to nobody yet.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!salt.empty() && client.GetJoinProof().empty() && std::chrono::steady_clock::now() < end)
        {
            client.Update(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(salt.empty() || !client.GetJoinProof().empty());
        // The frame that saw the keys arrive may have queued a keep-alive:
        // gone before a test's watcher binds the server's port.
        MultiplayerClientProbe::WaitUntilSent(client);
    }
    void Send(const std::string& datagram, bool first = true, uint16_t from = 0)
    {
        Network::Packet packet(datagram.data(), static_cast<uint16_t>(datagram.size()));
        packet.SetEndpoint(from ? from : port, k_loopback);
        MultiplayerClientProbe::Receive(client, packet, first);
    }
    MultiplayerClient::Clock::time_point now = MultiplayerClient::Clock::time_point() + std::chrono::hours(1);
    uint16_t port = 0;
    StateSync::WorldState live;
    MultiplayerClient client{&live};
};

// A session server on loopback ports nobody holds.
struct Room
{
    explicit Room(const std::string& code)
    {
        LoopbackConfig();
        ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
        ConfigManager::SetIntVariableInMemory("serverUDP", OrvTest::FreeLoopbackPortRun(1, true));
        ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvTest::FreeLoopbackPortRun(32, false));
        server.SetAccessCode(code);
        server.Run("teacher");
    }
    ~Room() { server.Stop(); }
    MultiplayerServer server;
};

// Frames of every client until the condition holds; false after 15 s.
bool Frames(const std::vector<MultiplayerClient*>& clients, const std::function<bool()>& done,
            const std::function<void()>& each = [] {})
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end)
    {
        each();
        for (MultiplayerClient* c : clients)
            c->Update(0.011f);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Discovers the room on loopback and asks to join it.
bool Knock(MultiplayerClient& client, const std::string& code)
{
    client.Init();
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    client.DiscoverLocalServers();
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    if (!Frames({&client}, [&] { return !client.GetLocalServerList().empty(); }))
        return false;
    client.Connect(client.GetLocalServerList()[0], code);
    return client.GetState() == MultiplayerClient::Connected;
}

TEST(ClientSession, TwoClientsShareOneWorldState)
{
    Room room("4711");
    ASSERT_TRUE(room.server.IsRunning());
    StateSync::WorldState liveA, liveB;
    MultiplayerClient a(&liveA), b(&liveB);
    ASSERT_TRUE(Knock(a, "4711"));
    ASSERT_TRUE(Knock(b, "4711"));
    const glm::mat4 headA = glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 1.5f, -2.0f));
    const glm::mat4 headB = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
    auto seen = [](StateSync::WorldState& live, MultiplayerClient& other, const glm::mat4& head) {
        const int slot = other.GetUserId();
        return slot > 0 && live.GetGlobalRecord() && live.GetGlobalRecord()->HeadTransform[slot] == head;
    };
    EXPECT_TRUE(Frames({&a, &b},
                       [&] {
                           return seen(liveA, b, headB) && seen(liveB, a, headA) && seen(liveA, a, headA) &&
                                  seen(liveB, b, headB);
                       },
                       [&] {
                           a.UpdateHeadTransform(headA);
                           b.UpdateHeadTransform(headB);
                       }));
    EXPECT_NE(a.GetUserId(), b.GetUserId());
    EXPECT_EQ(a.GetClientSlots(), (1u << a.GetUserId()) | (1u << b.GetUserId()));
    EXPECT_FALSE(a.GetShowTCPWarning());
    EXPECT_FALSE(a.GetIsHost());
    EXPECT_EQ(room.server.GetClientInfo().size(), 2u);
}

// An image larger than the server takes is refused at the sender, which
// says so once; the slot's link stays and a later image reaches the other
// user.
TEST(ClientSession, ATooLargeImageIsRefusedAtTheSender)
{
    Room room("4711");
    OrvTest::LogCapture log;
    StateSync::WorldState liveA, liveB;
    MultiplayerClient a(&liveA), b(&liveB);
    ASSERT_TRUE(Knock(a, "4711"));
    ASSERT_TRUE(Knock(b, "4711"));
    ASSERT_TRUE(Frames({&a, &b}, [&] { return a.GetUserId() > 0 && b.GetUserId() > 0; }));
    const auto image = [](size_t size) {
        QX::FileHandle file(new QX::MemoryFileAppenable(), "");
        const std::string bytes(size, 'p');
        file.Write(bytes.data(), bytes.size());
        return file;
    };
    a.UpdateSupplementalImage("photo.jpg", image(9u << 20));
    EXPECT_EQ(a.TakeRefusedImage(), "photo.jpg");
    EXPECT_EQ(a.TakeRefusedImage(), "");
    a.UpdateSupplementalImage("slide.png", image(4096));
    EXPECT_EQ(a.TakeRefusedImage(), "");
    EXPECT_TRUE(Frames({&a, &b}, [&] {
        return liveB.GetSupplementalImageName() == "slide.png" && liveB.GetSupplementalImage().GetSize() == 4096;
    }));
    EXPECT_EQ(log.Text().find("S: Closed the TCP connection"), std::string::npos) << log.Text();
}

TEST(ClientSession, WrongCodeIsRefusedAndTheHostTokenAdmits)
{
    Room room("4711");
    OrvTest::LogCapture log;
    StateSync::WorldState liveA, liveB;
    MultiplayerClient wrong(&liveA), host(&liveB);
    ASSERT_TRUE(Knock(wrong, "4712"));
    EXPECT_TRUE(Frames({&wrong}, [&] { return wrong.GetState() == MultiplayerClient::Disconnected; }));
    EXPECT_EQ(wrong.GetLastRefusal(), MultiplayerServer::k_wrongCode);
    EXPECT_NE(log.Text().find("C: teacher refused the join: Wrong access code."), std::string::npos);
    EXPECT_EQ(wrong.GetUserId(), -1);

    // The host's own client needs no code.
    host.SetHostToken(room.server.GetHostToken());
    EXPECT_TRUE(host.GetIsHost());
    ASSERT_TRUE(Knock(host, "not the code"));
    EXPECT_TRUE(Frames({&host}, [&] { return host.GetUserId() > 0; }));
    EXPECT_EQ(host.GetState(), MultiplayerClient::Connected);
    EXPECT_TRUE(host.GetLastRefusal().empty());
}

// The proof checked by python's hmac: the peer stands as the server, answers
// the discovery with a nonce of its own, checks each keep-alive's proof, then
// refuses; the client ends the join with the peer's reason.
TEST(ClientSession, KeepAlivesCarryTheProofThePeerChecks)
{
    struct Case
    {
        const char* code;
        const char* proofs;
    };
    for (const Case& c : {Case{"4711", "PROOFS 3 0"}, Case{"4712", "PROOFS 0 3"}})
    {
        SCOPED_TRACE(c.code);
        LoopbackConfig();
        const int port = OrvTest::FreeLoopbackPort(true);
        ConfigManager::SetIntVariableInMemory("serverUDP", port);
        ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvTest::FreeLoopbackPort(false));
        OrvTest::ProcessResult peer;
        std::thread server([&] {
            peer = OrvTest::RunCommand(
                "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") + " " +
                std::to_string(port) + " 4711 serve " + OrvTest::ShellQuote(StateProcessorRegister::GetProcessorHash()) +
                " 'The room is full.' 3 2>&1");
        });
        StateSync::WorldState live;
        MultiplayerClient client(&live);
        client.Init();
        // Asked again until the peer listens.
        ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (int frame = 0; client.GetLocalServerList().empty() && std::chrono::steady_clock::now() < end; ++frame)
        {
            if (frame % 40 == 0)
                client.DiscoverLocalServers();
            client.Update(0.011f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
        const bool found = !client.GetLocalServerList().empty();
        if (found)
        {
            client.Connect(client.GetLocalServerList()[0], c.code);
            EXPECT_TRUE(Frames({&client}, [&] { return client.GetState() == MultiplayerClient::Disconnected; }));
        }
        server.join();
        ASSERT_TRUE(found) << peer.output;
        EXPECT_EQ(client.GetLastRefusal(), "The room is full.");
        EXPECT_EQ(client.GetUserId(), -1);
        EXPECT_NE(peer.output.find(std::string(c.proofs) + "\n"), std::string::npos) << peer.output;
    }
}

// Listeners on a run of loopback ports whose accept queues are full: the
// kernel drops every further SYN, as a firewall that drops packets does.
struct JammedPorts
{
    explicit JammedPorts(int count)
    {
        base = OrvTest::FreeLoopbackPortRun(count, false);
        for (int i = 0; i < count; ++i)
        {
            const int listener = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(k_loopback);
            address.sin_port = htons(static_cast<uint16_t>(base + i));
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 0) != 0)
                ADD_FAILURE() << "port " << base + i << ": " << std::strerror(errno);
            sockets.push_back(listener);
            // One connection fills a queue of length 0; a few more make sure.
            for (int k = 0; k < 3; ++k)
                sockets.push_back(Knock(base + i));
        }
    }
    ~JammedPorts() { Release(); }
    static int Knock(int port)
    {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(k_loopback);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        return s;
    }
    // Whether a fresh connect to the first port is still waiting after a while.
    bool Holds() const
    {
        const int s = Knock(base);
        pollfd entry{s, POLLOUT, 0};
        const int ready = poll(&entry, 1, 500);
        close(s);
        return ready == 0;
    }
    void Release()
    {
        for (int s : sockets)
            close(s);
        sockets.clear();
    }
    int base = 0;
    std::vector<int> sockets;
};

// A slot's TCP port that drops SYNs: the frames go on while the connect
// waits, and after the time limit the HUD's "Check Firewall (TCP)" flag is
// set. The frame loop runs on its own thread, so that a frame that waits
// shows as frames that stop.
TEST(ClientSession, SlotConnectToADroppingPortLeavesTheFramesRunning)
{
    Room room("4711");
    ASSERT_TRUE(room.server.IsRunning());
    JammedPorts jam(32);
    ASSERT_TRUE(jam.Holds()) << "the kernel accepted past a full queue";
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    ASSERT_TRUE(Knock(client, "4711"));
    // The server listens on its own ports; the client is sent to the jam.
    ConfigManager::SetIntVariableInMemory("slotTCPBase", jam.base);
    ConfigManager::SetIntVariableInMemory("slotConnectTimeoutMs", 1500);
    std::atomic<int> frames{0};
    std::atomic<bool> joined{false};
    std::atomic<bool> warned{false};
    std::atomic<bool> stop{false};
    std::atomic<long long> longest{0};
    std::thread loop([&] {
        while (!stop)
        {
            const auto start = std::chrono::steady_clock::now();
            client.Update(0.011f);
            const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
            longest = std::max(longest.load(), took);
            joined = joined || client.GetUserId() > 0;
            if (client.GetShowTCPWarning())
                warned = true;
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto waitFor = [&](const std::function<bool()>& done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    const bool slotNamed = waitFor([&] { return joined.load(); }, 15);
    const int atJoin = frames;
    // While the connect waits (well inside its limit) frames go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int duringWait = frames - atJoin;
    const bool warnedEarly = warned;
    const bool warnedAtLimit = waitFor([&] { return warned.load(); }, 10);
    // A connect that still waits ends once the ports answer again.
    jam.Release();
    stop = true;
    loop.join();
    ASSERT_TRUE(slotNamed);
    EXPECT_GT(duringWait, 20);
    EXPECT_LT(longest.load(), 500);
    EXPECT_FALSE(warnedEarly);
    EXPECT_TRUE(warnedAtLimit);
    EXPECT_EQ(client.GetState(), MultiplayerClient::Connected);
    client.Disconnect();
}

// Frames of the clients, a few milliseconds apart, `each` before every one.
void RunFrames(const std::vector<MultiplayerClient*>& clients, int frames, const std::function<void()>& each = [] {})
{
    for (int i = 0; i < frames; ++i)
    {
        each();
        for (MultiplayerClient* c : clients)
            c->Update(0.011f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Someone without the code between the engines and their server
// (adversary.py relay): it passes every datagram on and, told to, forges,
// replays or holds one back, and records what it sees.
struct Adversary
{
    explicit Adversary(uint16_t serverPort) : folder(OrvTest::MakeScratchDir("adversary"))
    {
        const std::vector<std::string> ports = OrvTest::SpawnServer(
            child, {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/adversary.py", "relay",
                    std::to_string(serverPort), folder});
        port = ports.empty() ? 0 : std::stoi(ports[0]);
    }
    ~Adversary()
    {
        if (child.pid > 0)
            OrvTest::ReapChild(child, true);
    }
    void Tell(const std::string& command)
    {
        std::ofstream(folder + "/commands", std::ios::app) << command << "\n";
    }
    // Frames of the clients until the relay says the line; false after 15 s.
    bool Says(const std::vector<MultiplayerClient*>& clients, const std::string& line)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        std::string said;
        while (std::chrono::steady_clock::now() < end)
        {
            RunFrames(clients, 1);
            while (OrvTest::NextLine(child, said, 5))
                if (said == line)
                    return true;
        }
        return false;
    }
    OrvTest::ChildProcess child;
    std::string folder;
    int port = 0;
};

// A room whose two engines reach it through the adversary.
struct RelayedRoom
{
    RelayedRoom() : room("4711"), relay(room.server.GetUDPPort())
    {
        ConfigManager::SetIntVariableInMemory("serverUDP", relay.port);
    }
    // Both engines in, each in its slot.
    bool Join()
    {
        return room.server.IsRunning() && relay.port > 0 && Knock(a, "4711") && Knock(b, "4711") &&
               Frames({&a, &b}, [&] { return a.GetUserId() > 0 && b.GetUserId() > 0; });
    }
    Room room;
    Adversary relay;
    StateSync::WorldState liveA, liveB;
    MultiplayerClient a{&liveA}, b{&liveB};
};

// Two engines join their server through someone who holds no code. What it
// sends as the server (a refusal, a description) leaves the first engine's
// session and join as they were; an update it forges as that engine (bare,
// with a made-up trailer or with one copied from a real datagram) changes
// nothing the other engine sees; a real datagram of the engine's sent again
// later, or held back until a newer one came, does not put an older name
// back.
TEST(ClientSession, ForgeriesAndReplaysChangeNothing)
{
    RelayedRoom r;
    ConfigManager::SetStringVariable("avatarName", "ada-before");
    ASSERT_TRUE(r.Join()) << r.relay.child.all;
    MultiplayerClient &a = r.a, &b = r.b;
    StateSync::WorldState& liveB = r.liveB;
    Adversary& relay = r.relay;
    const auto seen = [&](const std::string& name) {
        std::vector<std::string> names;
        const int slot = a.GetUserId();
        return slot > 0 && liveB.GetSlot(StateSync::WorldState::UserNames, names) &&
               names.size() > static_cast<size_t>(slot) && names[static_cast<size_t>(slot)] == name;
    };
    ASSERT_TRUE(Frames({&a, &b}, [&] { return seen("ada-before"); }));
    const ServerInfo joined = a.GetCurrentServer();
    const int slot = a.GetUserId();

    for (const char* forged : {"refusal", "description"})
    {
        relay.Tell(forged);
        ASSERT_TRUE(relay.Says({&a, &b}, std::string("DONE ") + forged)) << relay.child.all;
    }
    RunFrames({&a, &b}, 40);
    EXPECT_EQ(a.GetState(), MultiplayerClient::Connected);
    EXPECT_EQ(a.GetLastRefusal(), "");
    EXPECT_EQ(a.GetUserId(), slot);
    EXPECT_EQ(a.GetCurrentServer().nonce, joined.nonce);
    EXPECT_EQ(a.GetCurrentServer().salt, joined.salt);

    // Only the other engine's frames from here on, so that nothing the first
    // sends covers up what reached the server.
    std::string items;
    Put(items, uint32_t(IStateProcessor::SkyboxID));
    Put(items, int32_t(77));
    Put(items, uint32_t(IStateProcessor::UserNames));
    Put(items, uint32_t(slot));
    Put(items, int32_t(6));
    items += "forged";
    // The relay acts; the other engine's frames then show what the room holds.
    const auto afterwards = [&](const std::string& command, const std::string& name) {
        relay.Tell(command);
        EXPECT_TRUE(relay.Says({&b}, "DONE " + command.substr(0, command.find(' '))));
        RunFrames({&b}, 40);
        return seen(name);
    };
    EXPECT_TRUE(afterwards("update " + Hex(items), "ada-before"));
    EXPECT_NE(static_cast<int>(liveB.GetGlobalRecord()->SkyboxID), 77); // a packed field: copied

    relay.Tell("capture " + Hex("ada-before"));
    ASSERT_TRUE(relay.Says({&a, &b}, "CAPTURED"));
    ConfigManager::SetStringVariable("avatarName", "ada-after!");
    ASSERT_TRUE(Frames({&a, &b}, [&] { return seen("ada-after!"); }));
    EXPECT_TRUE(afterwards("replay", "ada-after!"));

    relay.Tell("hold " + Hex("ada-third!"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the relay reads its commands
    ConfigManager::SetStringVariable("avatarName", "ada-third!");
    ASSERT_TRUE(relay.Says({&a}, "HELD"));
    ConfigManager::SetStringVariable("avatarName", "ada-fourth");
    ASSERT_TRUE(Frames({&a, &b}, [&] { return seen("ada-fourth"); }));
    EXPECT_TRUE(afterwards("release", "ada-fourth"));
    EXPECT_EQ(a.GetState(), MultiplayerClient::Connected);
    EXPECT_EQ(b.GetState(), MultiplayerClient::Connected);
    ConfigManager::SetStringVariable("avatarName", "");
}

// Someone on the path sends datagrams as the first engine, 20,000 a second
// (ten times what the engine may send) for five seconds: updates bare and
// with made-up trailers, and the engine's own last datagram again. None of them counts against that
// engine's budget: each voice block it speaks meanwhile (sent once, never
// again) reaches the other engine, what it changes does too, and both stay
// in the session.
TEST(ClientSession, AForgerInAUsersNameSpendsNothingOfItsBudget)
{
    RelayedRoom r;
    ConfigManager::SetStringVariable("avatarName", "ada-before");
    ASSERT_TRUE(r.Join()) << r.relay.child.all;
    MultiplayerClient &a = r.a, &b = r.b;
    const auto seen = [&](const std::string& name) {
        std::vector<std::string> names;
        const int slot = a.GetUserId();
        return slot > 0 && r.liveB.GetSlot(StateSync::WorldState::UserNames, names) &&
               names.size() > static_cast<size_t>(slot) && names[static_cast<size_t>(slot)] == name;
    };
    ASSERT_TRUE(Frames({&a, &b}, [&] { return seen("ada-before"); }));
    a.SetIsMuted(false);
    RunFrames({&a, &b}, 20);
    r.relay.Tell("flood 5 20000");
    ASSERT_TRUE(r.relay.Says({&a, &b}, "FLOODING")) << r.relay.child.all;
    // Long past the burst that a budget taken before the tags would have
    // given the engine.
    RunFrames({&a, &b}, 100);
    const auto start = std::chrono::steady_clock::now();
    ConfigManager::SetStringVariable("avatarName", "ada-during");
    const int speaker = a.GetUserId();
    char entry[StateSync::WorldState::k_userAudioEntrySize];
    int heard = 0;
    const auto listen = [&] {
        while (r.liveB.TakeReceivedUserAudio(speaker, entry))
            ++heard;
    };
    const std::vector<short> samples(1354, 900);
    constexpr int k_blocks = 10;
    for (int spoken = 0; spoken < k_blocks; ++spoken)
    {
        a.UpdateAudioBuffer(samples.data(), samples.size() * 2, 1.0 + 0.03 * spoken);
        RunFrames({&a, &b}, 3, listen);
    }
    EXPECT_TRUE(Frames({&a, &b}, [&] { return seen("ada-during") && heard >= k_blocks; }, listen));
    const auto took = std::chrono::steady_clock::now() - start;
    std::string line;
    const bool ended = Frames({&a, &b}, [&] {
        return OrvTest::NextLine(r.relay.child, line, 2) && line.rfind("DONE flood", 0) == 0;
    });
    ASSERT_TRUE(ended) << r.relay.child.all;
    const std::vector<std::string> words = OrvTest::Words(line);
    ASSERT_EQ(words.size(), 3u) << line;
    // Well past what the engine itself may send in those seconds.
    EXPECT_GT(std::stoi(words[2]), 4 * static_cast<int>(MultiplayerServer::k_datagramBurst)) << line;
    EXPECT_EQ(heard, k_blocks);
    EXPECT_LT(took, std::chrono::milliseconds(3500)) << "what the engine sent came through only after the flood";
    EXPECT_EQ(a.GetState(), MultiplayerClient::Connected);
    EXPECT_EQ(b.GetState(), MultiplayerClient::Connected);
    EXPECT_EQ(r.room.server.GetClientInfo().size(), 2u);
    ConfigManager::SetStringVariable("avatarName", "");
}

// One engine plays a tone into the session, first muted, then not; someone
// on the path records every datagram. Muted, nothing of the voice leaves;
// the blocks that do leave, and the server's relays of them, neither look
// like the tone nor give it back when two are laid over one another (no
// keystream serves twice), while the code's keys turn each back into its
// tone, and the other engine hears it.
TEST(ClientSession, ACaptureOfTheVoicesGivesNoToneBack)
{
    RelayedRoom r;
    const std::string capture = r.relay.folder + "/capture.bin";
    r.relay.Tell("record " + capture);
    ASSERT_TRUE(r.Join()) << r.relay.child.all;
    MultiplayerClient &a = r.a, &b = r.b;
    StateSync::WorldState& liveB = r.liveB;
    // The voice key is derived off the frames; the join waited for it.
    const auto block = [](int n) {
        std::vector<short> samples(1354);
        for (int k = 0; k < 1354; ++k)
            samples[static_cast<size_t>(k)] =
                static_cast<short>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * (n * 1354 + k) / 12000.0)));
        return samples;
    };
    ASSERT_TRUE(a.GetIsMuted());
    for (int n = 0; n < 40; ++n)
    {
        if (n == 20)
            a.SetIsMuted(false);
        const std::vector<short> samples = block(n);
        a.UpdateAudioBuffer(samples.data(), samples.size() * 2, n < 20 ? 1.0 + n : 100.0 + n);
        RunFrames({&a, &b}, 2);
    }
    const std::vector<short> last = block(39);
    EXPECT_TRUE(Frames({&a, &b}, [&] {
        const char* entry = liveB.GetUserAudioEntry(a.GetUserId());
        return entry && std::memcmp(entry, last.data(), 2708) == 0;
    }));
    RunFrames({&a, &b}, 10);
    const OrvTest::ProcessResult seen = OrvTest::RunCommand(
        "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/adversary.py") + " voice " +
        OrvTest::ShellQuote(capture) + " 4711");
    ASSERT_EQ(seen.exitCode, 0) << seen.output;
    std::map<std::string, double> said;
    for (const std::string& line : OrvTest::SplitLines(seen.output))
    {
        const std::vector<std::string> words = OrvTest::Words(line);
        if (words.size() == 2)
            said[words[0]] = std::stod(words[1]);
    }
    EXPECT_EQ(said["MUTED"], 0) << seen.output;
    EXPECT_GE(said["SENT"], 15) << seen.output;
    EXPECT_GE(said["RELAYED"], 15) << seen.output;
    EXPECT_LT(said["CORRELATION"], 0.2) << seen.output;
    EXPECT_LT(said["XOR"], 0.05) << seen.output;
    EXPECT_EQ(said["HEARD"], said["SENT"] + said["RELAYED"]) << seen.output;
}

// A neighbour (another address) floods the server with discoveries and
// made-up joins, each from a port of its own: a joiner, asking again now
// and then as a patient one does, is answered and gets in while the flood
// goes on.
TEST(ClientSession, AFloodOfDiscoveriesAndJoinsLetsAJoinerIn)
{
    Room room("4711");
    ASSERT_TRUE(room.server.IsRunning());
    OrvTest::ChildProcess flood = OrvTest::SpawnChild(
        {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/adversary.py", "flood",
         std::to_string(room.server.GetUDPPort()), "6", "127.0.0.2"});
    ASSERT_GT(flood.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    int frame = 0;
    const bool listed = Frames({&client}, [&] {
        if (frame++ % 50 == 0)
            client.DiscoverLocalServers();
        return !client.GetLocalServerList().empty();
    });
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    ASSERT_TRUE(listed);
    client.Connect(client.GetLocalServerList()[0], "4711");
    EXPECT_TRUE(Frames({&client}, [&] { return client.GetUserId() > 0; }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5)) << "the joiner came in after the flood";
    std::string line;
    ASSERT_TRUE(OrvTest::NextLine(flood, line, 15000)) << flood.all;
    OrvTest::ReapChild(flood, false);
    const std::vector<std::string> words = OrvTest::Words(line);
    ASSERT_EQ(words.size(), 3u) << line;
    EXPECT_GT(std::stoi(words[1]), 1000) << line;
    EXPECT_GT(std::stoi(words[2]), 1000) << line;
}

// Frames until the condition holds (asked once after each), up to 10 s.
bool UpdateUntil(MultiplayerClient& client, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        client.Update(0.011f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A server's description: name, nonce, processor hash and salt.
std::string Description(const std::string& name, const std::string& nonce,
                        const std::string& salt = "0123456789abcdef")
{
    std::string body;
    for (const std::string& text : {name, nonce, StateProcessorRegister::GetProcessorHash(), salt})
    {
        Put(body, static_cast<int32_t>(text.size()));
        body += text;
    }
    return Datagram(PT_SERVER_INFO, 0, body);
}

// What another machine on the network sends unasked changes nothing: a
// description from a stranger neither lists it nor takes the joined
// client's slot, one from the joined server's address but another port
// leaves its challenge; the server's own is taken while the join is under
// way, and once joined not even that one touches the join's challenge or
// salt. Answers to a discovery are listed up to a bound, and a half-read TCP
// message ends with its connection.
TEST(ClientReceive, UnaskedDescriptionsChangeNothing)
{
    Session s("first");
    const auto from = [&s](const std::string& datagram, uint32_t address, uint16_t port) {
        Network::Packet packet(datagram.data(), static_cast<uint16_t>(datagram.size()));
        packet.SetEndpoint(port, address);
        MultiplayerClientProbe::Receive(s.client, packet);
    };
    from(Description("room", "forged"), k_loopback, static_cast<uint16_t>(s.port + 1));
    EXPECT_EQ(s.client.GetCurrentServer().nonce, "first");
    from(Description("room", "second"), k_loopback, s.port);
    EXPECT_EQ(s.client.GetCurrentServer().nonce, "second");
    for (const std::string& d : Snapshot(1, 3, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    ASSERT_EQ(s.client.GetUserId(), 3);
    from(Description("stranger", "forged"), 0x7F000002, s.port);
    EXPECT_EQ(s.client.GetUserId(), 3);
    for (const ServerInfo& listed : s.client.GetLocalServerList())
        EXPECT_EQ(listed.address, k_loopback) << listed.name;
    from(Description("room", "third", "another salt 16b"), k_loopback, s.port);
    EXPECT_EQ(s.client.GetCurrentServer().nonce, "second");
    EXPECT_EQ(s.client.GetCurrentServer().salt, "0123456789abcdef");
    EXPECT_EQ(s.client.GetUserId(), 3);

    // Asked, the answers are listed; a crowd of them stops at the bound.
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    s.client.DiscoverLocalServers();
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    for (uint32_t i = 0; i < 100; ++i)
        from(Description("room " + std::to_string(i), "n"), 0x7F000100 + i, s.port);
    EXPECT_EQ(s.client.GetLocalServerList().size(), MultiplayerClient::k_maxListed);
    EXPECT_EQ(s.client.GetUserId(), 3);

    // A message cut by the end of its connection: the next one starts clean.
    MultiplayerClientProbe::ReceiveStream(s.client, std::string("\x50\0\0\0\0\0\0\0\xcc\0\0\0", 12));
    EXPECT_EQ(MultiplayerClientProbe::HeldTcpBytes(s.client), 12u);
    s.client.JoinSlot(4);
    EXPECT_EQ(MultiplayerClientProbe::HeldTcpBytes(s.client), 0u);
}

// The python peer stands as the server and drives the client step by step
// over real sockets: after each step the client takes in what came in one
// frame, and the peer compares the live state with its own record of the
// room (serverpeer.py drive).
TEST(ClientReceive, ThePythonServersStepsLeaveItsRecord)
{
    LoopbackConfig();
    const int port = OrvTest::FreeLoopbackPortRun(1, true);
    // The client's slot is 5: its TCP port is the base's sixth.
    const int tcpBase = OrvTest::FreeLoopbackPortRun(1, false) - 5;
    ConfigManager::SetIntVariableInMemory("serverUDP", port);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", tcpBase);
    // What the client says of itself every frame is what the peer's room
    // holds for a user who said nothing.
    ConfigManager::SetIntVariableInMemory("avatarColorARGB", 0);
    const std::string out = OrvTest::MakeScratchDir("peerdrive") + "/step";
    OrvTest::ChildProcess peer = OrvTest::SpawnChild(
        {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py", std::to_string(port), "4711",
         "drive", StateProcessorRegister::GetProcessorHash(), out, std::to_string(tcpBase),
         std::string(ORV_FUZZ_CORPUS) + "/multiplayerclient"});
    ASSERT_GT(peer.pid, 0);
    ASSERT_TRUE(OrvTest::WaitForLine(peer, "LISTENING", 30)) << peer.all;

    StateSync::WorldState live;
    MultiplayerClient client(&live);
    // The steps take what time they take: the server is never lost.
    const MultiplayerClient::Clock::time_point now = MultiplayerClient::Clock::now();
    client.SetClock([now] { return now; });
    client.Init();
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    int frame = 0;
    EXPECT_TRUE(UpdateUntil(client, [&] {
        if (frame++ % 40 == 0)
            client.DiscoverLocalServers();
        return !client.GetLocalServerList().empty();
    }));
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    ASSERT_FALSE(client.GetLocalServerList().empty()) << peer.all;
    client.Connect(client.GetLocalServerList()[0], "4711");
    std::string line;
    EXPECT_TRUE(UpdateUntil(client, [&] { return OrvTest::NextLine(peer, line, 5); }));
    ASSERT_EQ(line, "PROVED") << peer.all;
    OrvTest::WriteFile(out + ".0.checked", "");

    std::vector<std::string> cases;
    size_t counted = 0;
    while (OrvTest::NextLine(peer, line, 60000))
    {
        const std::vector<std::string> words = OrvTest::Words(line);
        if (words.size() == 4 && words[0] == "STEP")
        {
            const uint32_t datagrams = static_cast<uint32_t>(std::stoul(words[2]));
            const int held = std::stoi(words[3]);
            // All of the step's datagrams are in before the frame.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (MultiplayerClientProbe::PendingDatagrams(client) < datagrams &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GE(MultiplayerClientProbe::PendingDatagrams(client), datagrams) << line;
            // One frame takes in the step's datagrams; its stream bytes may
            // need more.
            client.Update(0.011f);
            if (held >= 0)
                EXPECT_TRUE(UpdateUntil(client, [&] {
                    return MultiplayerClientProbe::HeldTcpBytes(client) == static_cast<size_t>(held);
                })) << line;
            else if (held == -2)
                UpdateUntil(client, [&] { return MultiplayerClientProbe::PendingStream(client) == 0; });
            const std::string step = out + "." + words[1];
            OrvTest::WriteFile(step + ".record", live.GetRawGlobalRecord());
            OrvTest::WriteFile(step + ".slots", live.GetRawSlotTable());
            const MultiplayerClient::State state = client.GetState();
            OrvTest::WriteFile(step + ".state",
                               std::string(state == MultiplayerClient::Disconnected ? "Disconnected"
                                           : state == MultiplayerClient::Connected  ? "Connected"
                                                                                     : "Other") +
                                   " " + std::to_string(client.GetUserId()) + " " + client.GetLastRefusal());
            // What the client said in these frames reaches the peer before
            // its next step, whose snapshot acknowledges it; the sender's
            // thread may be slow to send it on a loaded machine.
            MultiplayerClientProbe::WaitUntilSent(client);
            OrvTest::WriteFile(step + ".checked", "");
        }
        else if (line.rfind("CASE ", 0) == 0)
            cases.push_back(line);
        else if (words.size() == 2 && words[0] == "CASES")
        {
            counted = std::stoul(words[1]);
            break;
        }
    }
    OrvTest::ReapChild(peer, false);
    EXPECT_EQ(counted, cases.size()) << peer.all;
    // The eight steps of their own, and three for each corpus file: a
    // refusal, which nothing vouches for, does not end a joined session.
    const auto files = std::distance(std::filesystem::directory_iterator(std::string(ORV_FUZZ_CORPUS) + "/multiplayerclient"),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(cases.size(), 8u + 3 * static_cast<size_t>(files)) << peer.all;
    for (const std::string& c : cases)
        EXPECT_EQ(c.substr(c.size() - 4), ": ok") << c;
    EXPECT_EQ(client.GetLastRefusal(), "");
}

TEST(ClientReceive, SnapshotsArriveWholeInPiecesAndAsDeltas)
{
    Session s;
    State s10, s11, s12;
    s10.state.GetGlobalRecord()->SnapshotID = 10;
    s10.state.GetGlobalRecord()->HeadTransform[5] = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    s11.state.GetGlobalRecord()->SnapshotID = 11;
    s11.state.GetGlobalRecord()->UserColors[5] = 0xFF112233u;
    s11.state.SetSlot(13, std::vector<WhiteboardStroke>{WhiteboardStroke{}});
    s12.state.GetGlobalRecord()->SnapshotID = 12;
    s12.state.GetGlobalRecord()->UserColors[6] = 0xFF445566u;
    const std::string before = s.live.GetRawGlobalRecord();

    // A full snapshot in seven pieces, the last first: nothing is taken or
    // acknowledged until the group is whole.
    auto full = Snapshot(100, 5, 10, SnapshotStream(0, s10.Raw(), s10.Table()));
    ASSERT_GT(full.size(), 3u);
    for (size_t i = full.size() - 1; i >= 1; --i)
        s.Send(full[i]);
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == before);
    EXPECT_TRUE(MultiplayerClientProbe::Received(s.client).empty());
    EXPECT_EQ(MultiplayerClientProbe::RemoteSequence(s.client), 0u);
    s.Send(full[0]);
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == s10.Raw());
    EXPECT_EQ(s.client.GetUserId(), 5);
    EXPECT_EQ(MultiplayerClientProbe::Received(s.client), std::vector<uint32_t>{100});
    EXPECT_EQ(MultiplayerClientProbe::RemoteSequence(s.client), 100u);

    // A delta on the last one in three pieces as 2, 0, 1.
    auto delta = SnapshotPieces(5, 11, SnapshotStream(10, OpPatch(s10.Raw(), s11.Raw()),
                                                      OpPatch(s10.Table(), s11.Table())), 3);
    s.Send(Datagram(PT_SNAPSHOT, 110, delta[2], 2, 3));
    s.Send(Datagram(PT_SNAPSHOT, 108, delta[0], 0, 3));
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == s10.Raw());
    s.Send(Datagram(PT_SNAPSHOT, 109, delta[1], 1, 3));
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == s11.Raw());
    EXPECT_TRUE(s.live.GetRawSlotTable() == s11.Table());
    EXPECT_EQ(MultiplayerClientProbe::Received(s.client), (std::vector<uint32_t>{100, 109}));
    EXPECT_EQ(MultiplayerClientProbe::RemoteSequence(s.client), 109u);

    // A delta on the archived snapshot 10.
    s.Send(Datagram(PT_SNAPSHOT, 111, SnapshotPieces(5, 12, SnapshotStream(10, OpPatch(s10.Raw(), s12.Raw()),
                                                                           OpPatch(s10.Table(), s12.Table())), 1)[0]));
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == s12.Raw());
    EXPECT_EQ(MultiplayerClientProbe::LastApplied(s.client), 12u);

    // Whatever is refused changes no state and is never acknowledged.
    std::string shortRecord = s12.Raw();
    shortRecord.pop_back();
    std::string oversized = Datagram(PT_SNAPSHOT, 130, SnapshotPieces(5, 13, std::string(1400, 'x'), 1)[0], 0, 2);
    // A whole delta, but its pieces numbered past their group.
    const auto past = SnapshotPieces(5, 13, SnapshotStream(12, OpPatch(s12.Raw(), s10.Raw()), OpPatch(s12.Table(), s10.Table())), 2);
    const std::vector<std::pair<const char*, std::vector<std::string>>> refused = {
        {"group id past the group", {Datagram(PT_SNAPSHOT, 125, past[0], 1, 2), Datagram(PT_SNAPSHOT, 126, past[1], 2, 2)}},
        {"unknown base", {Datagram(PT_SNAPSHOT, 120, SnapshotPieces(5, 13, SnapshotStream(99, OpPatch(s10.Raw(), s12.Raw()), OpPatch(s10.Table(), s12.Table())), 1)[0])}},
        {"record one byte short", Snapshot(140, 5, 13, SnapshotStream(0, shortRecord, s12.Table()))},
        {"patch refused", {Datagram(PT_SNAPSHOT, 122, SnapshotPieces(5, 13, SnapshotStream(12, std::string("\x0B\x00", 2), OpPatch(s12.Table(), s12.Table())), 1)[0])}},
        {"table cut short", Snapshot(150, 5, 13, SnapshotStream(0, s10.Raw(), s10.Table().substr(0, 40)))},
        {"body cut short", {Datagram(PT_SNAPSHOT, 124, SnapshotPieces(5, 13, SnapshotStream(0, s10.Raw(), s10.Table()), 1)[0].substr(0, 300))}},
        {"fragment over a datagram", {oversized, Datagram(PT_SNAPSHOT, 131, SnapshotPieces(5, 13, "y", 1)[0], 1, 2)}},
        {"group over 8 MiB", {Datagram(PT_SNAPSHOT, 127, full[0].substr(34), 0, 7000), Datagram(PT_SNAPSHOT, 128, full[1].substr(34), 1, 7000)}},
        {"slot past 31", Snapshot(160, 32, 13, SnapshotStream(0, s10.Raw(), s10.Table()))},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.first);
        for (const std::string& d : c.second)
            s.Send(d);
        EXPECT_TRUE(s.live.GetRawGlobalRecord() == s12.Raw());
        EXPECT_EQ(MultiplayerClientProbe::LastApplied(s.client), 12u);
        EXPECT_EQ(MultiplayerClientProbe::RemoteSequence(s.client), 111u);
        EXPECT_EQ(MultiplayerClientProbe::Received(s.client).size(), 3u);
    }

    // A delta on a base whose table is shorter than the one before it
    // patches exactly the bytes that base came in.
    s.Send(Datagram(PT_SNAPSHOT, 170, SnapshotPieces(5, 14, SnapshotStream(12, OpPatch(s12.Raw(), s10.Raw()),
                                                                           OpPatch(s12.Table(), s10.Table())), 1)[0]));
    EXPECT_EQ(MultiplayerClientProbe::LastApplied(s.client), 14u);
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == s10.Raw());

    // 33 snapshots held in part: the 34th is refused, even when whole.
    for (uint32_t id = 200; id < 233; ++id)
        s.Send(Datagram(PT_SNAPSHOT, id, SnapshotPieces(5, id, "z", 1)[0], 0, 2));
    for (const std::string& d : Snapshot(300, 5, 300, SnapshotStream(0, s12.Raw(), s12.Table())))
        s.Send(d);
    EXPECT_TRUE(s.live.GetRawGlobalRecord() == s10.Raw());
}

TEST(ClientReceive, TwoDeltasInOneUpdateKeepTheSecondsStrokesFirst)
{
    Session s;
    auto strokes = [](int x) {
        WhiteboardStroke w{};
        w.start.x = x;
        return std::vector<WhiteboardStroke>{w};
    };
    State a, b, c;
    a.state.SetSlot(13, strokes(1));
    b.state.SetSlot(13, strokes(2));
    c.state.SetSlot(13, strokes(3));
    for (const std::string& d : Snapshot(1, 2, 20, SnapshotStream(0, a.Raw(), a.Table())))
        s.Send(d);
    s.Send(Datagram(PT_SNAPSHOT, 20, SnapshotPieces(2, 21, SnapshotStream(20, OpPatch(a.Raw(), b.Raw()), OpPatch(a.Table(), b.Table())), 1)[0]), true);
    s.Send(Datagram(PT_SNAPSHOT, 21, SnapshotPieces(2, 22, SnapshotStream(21, OpPatch(b.Raw(), c.Raw()), OpPatch(b.Table(), c.Table())), 1)[0]), false);
    std::vector<WhiteboardStroke> live;
    ASSERT_TRUE(s.live.GetSlot(13, live));
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].start.x, 3);
    EXPECT_EQ(live[1].start.x, 2);
}

TEST(ClientReceive, UpdateItemsAndTheirPieces)
{
    Session s;
    for (const std::string& d : Snapshot(1, 2, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    // Two items in one datagram; an update moves no sequence.
    const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6));
    std::string items;
    Put(items, uint32_t(IStateProcessor::HeadTransform));
    Put(items, uint32_t(3));
    Put(items, head);
    Put(items, uint32_t(IStateProcessor::UserColors));
    Put(items, uint32_t(3));
    Put(items, uint32_t(0xFF0000FFu));
    const uint32_t remote = MultiplayerClientProbe::RemoteSequence(s.client);
    s.Send(Datagram(PT_UPDATE, 500, items, 0, 1, 400, 0xFFFFFFFFu));
    EXPECT_EQ(s.live.GetGlobalRecord()->HeadTransform[3], head);
    EXPECT_EQ(s.live.GetGlobalRecord()->UserColors[3], 0xFF0000FFu);
    EXPECT_EQ(MultiplayerClientProbe::RemoteSequence(s.client), remote);

    // Two users' voices in three pieces each, interleaved, as the server
    // relays them: each block's number, then its samples encrypted under
    // the relays' nonce of that number.
    std::vector<std::string> samples = {std::string(2708, 'a'), std::string(2708, 'b')};
    for (size_t i = 0; i < 2708; i += 7)
        samples[0][i] = static_cast<char>(i), samples[1][i] = static_cast<char>(i * 3);
    const uint32_t users[2] = {4, 7};
    std::vector<std::string> pieces[2];
    for (int u = 0; u < 2; ++u)
    {
        std::string stream;
        Put(stream, double(40.5 + u));
        Put(stream, uint32_t(4 + 2708));
        Put(stream, uint32_t(90 + u));
        stream += PythonVoice(samples[u], "", users[u], 90 + u);
        for (size_t i = 0; i < 3; ++i)
        {
            std::string body;
            Put(body, uint32_t(IStateProcessor::UserAudioBuffer));
            Put(body, users[u]);
            pieces[u].push_back(body + stream.substr(i * 1000, 1000));
        }
    }
    for (int i : {1, 0, 2})
        for (int u = 0; u < 2; ++u)
            s.Send(Datagram(PT_UPDATE, 600 + u, pieces[u][i], static_cast<uint16_t>(i), 3));
    for (int u = 0; u < 2; ++u)
    {
        const char* entry = s.live.GetUserAudioEntry(static_cast<int>(users[u]));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry, 2708), samples[u]);
        double time = 0;
        std::memcpy(&time, entry + StateSync::WorldState::k_userAudioSampleBytes, sizeof(time));
        EXPECT_EQ(time, 40.5 + u);
    }
    // Under another number the keystream is another: not the samples.
    std::string wrong = pieces[0][0];
    wrong[4 + 4 + 8 + 4] ^= 1;
    for (int i : {0, 1, 2})
        s.Send(Datagram(PT_UPDATE, 650, i == 0 ? wrong : pieces[0][i], static_cast<uint16_t>(i), 3));
    EXPECT_NE(std::string(s.live.GetUserAudioEntry(4), 2708), samples[0]);
    // A sub id past 31 is never held.
    std::string bad = pieces[0][0];
    const uint32_t stranger = 32;
    std::memcpy(&bad[4], &stranger, 4);
    s.Send(Datagram(PT_UPDATE, 700, bad, 0, 1));
    s.Send(Datagram(PT_UPDATE, 701, bad, 0, 2));
    EXPECT_EQ(s.live.GetUserAudioEntry(0)[0], 0);
}

TEST(ClientReceive, TcpMessagesAcrossAndWithinPieces)
{
    Session s;
    auto message = [](uint32_t user, float x) {
        std::string m;
        Put(m, uint64_t(8 + 4 + 4 + 64));
        Put(m, uint32_t(IStateProcessor::HeadTransform));
        Put(m, user);
        Put(m, glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)));
        return m;
    };
    auto x = [&](int user) { return s.live.GetGlobalRecord()->HeadTransform[user][3][0]; };
    const std::string one = message(1, 7.0f), two = message(2, 8.0f);
    // Cut inside the length, then inside the value.
    MultiplayerClientProbe::ReceiveStream(s.client, one.substr(0, 3));
    MultiplayerClientProbe::ReceiveStream(s.client, one.substr(3, 30));
    EXPECT_EQ(MultiplayerClientProbe::HeldTcpBytes(s.client), 33u);
    EXPECT_NE(x(1), 7.0f);
    // The rest, a keep-alive and a whole second message in one piece.
    MultiplayerClientProbe::ReceiveStream(s.client, one.substr(33) + std::string(8, '\0') + two);
    EXPECT_EQ(x(1), 7.0f);
    EXPECT_EQ(x(2), 8.0f);
    EXPECT_EQ(MultiplayerClientProbe::HeldTcpBytes(s.client), 0u);
    // A length below a message head ends the stream: what follows is not read.
    std::string broken;
    Put(broken, uint64_t(5));
    MultiplayerClientProbe::ReceiveStream(s.client, broken + message(3, 9.0f));
    EXPECT_NE(x(3), 9.0f);
    EXPECT_EQ(MultiplayerClientProbe::HeldTcpBytes(s.client), 0u);
}

// A refusal comes before there is a link, so nothing vouches for it: it
// ends a join under way, from the server's own port only, and never a
// joined session.
TEST(ClientReceive, RefusalAndSenderCheck)
{
    LoopbackConfig();
    OrvTest::LogCapture log;
    std::string reason;
    Put(reason, int32_t(18));
    reason += "Wrong access code.";
    {
        Session joined;
        for (const std::string& d : Snapshot(1, 3, 1, SnapshotStream(0, State().Raw(), State().Table())))
            joined.Send(d);
        ASSERT_EQ(joined.client.GetUserId(), 3);
        joined.Send(Datagram(PT_REFUSAL, 0, reason));
        EXPECT_EQ(joined.client.GetState(), MultiplayerClient::Connected);
        EXPECT_EQ(joined.client.GetLastRefusal(), "");
    }
    Session s;
    // Another port of the server's address does not speak for it.
    s.Send(Datagram(PT_REFUSAL, 0, reason), true, static_cast<uint16_t>(s.port + 1));
    EXPECT_EQ(s.client.GetState(), MultiplayerClient::Connected);
    s.Send(Datagram(PT_REFUSAL, 0, reason));
    EXPECT_EQ(s.client.GetState(), MultiplayerClient::Disconnected);
    EXPECT_EQ(s.client.GetLastRefusal(), "Wrong access code.");
    EXPECT_NE(log.Text().find("C: room refused the join: Wrong access code."), std::string::npos);
}

TEST(ClientUpdate, LostServerOnTheSteadyClock)
{
    OrvTest::LogCapture log;
    Session s;
    const auto start = s.now;
    s.now = start + std::chrono::seconds(100);
    s.Send(Datagram(PT_KEEP_ALIVE, 1, ""));
    s.now = start + std::chrono::seconds(105);
    s.client.Update(0.01f);
    EXPECT_EQ(s.client.GetState(), MultiplayerClient::Connected);
    s.now = start + std::chrono::seconds(106);
    s.client.Update(0.01f);
    EXPECT_EQ(s.client.GetState(), MultiplayerClient::Disconnected);
    EXPECT_FALSE(MultiplayerClientProbe::HasManagers(s.client));
    EXPECT_NE(log.Text().find("C: Lost connection with room (127.0.0.1)"), std::string::npos);
}

TEST(ClientUpdate, AcknowledgementsAndTheBoundedHistory)
{
    Session s;
    for (const std::string& d : Snapshot(1, 2, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    for (int i = 0; i < 40; ++i)
    {
        s.client.UpdateSkyboxID(i);
        MultiplayerClientProbe::CheckUpdatePacketSize(s.client, 1401);
    }
    s.client.Update(0.01f);
    EXPECT_EQ(MultiplayerClientProbe::SentHistory(s.client), 33u);
    const uint32_t last = MultiplayerClientProbe::LocalSequence(s.client) - 2; // one more is started
    // An update datagram's acknowledgements count for nothing.
    s.Send(Datagram(PT_UPDATE, 2, "", 0, 1, last, 0xFFFFFFFFu));
    EXPECT_EQ(MultiplayerClientProbe::SentHistory(s.client), 33u);
    s.Send(Datagram(PT_KEEP_ALIVE, 2, "", 0, 1, last, 0));
    EXPECT_EQ(MultiplayerClientProbe::SentHistory(s.client), 32u);
    s.Send(Datagram(PT_KEEP_ALIVE, 3, "", 0, 1, last, 0xFFFFFFFFu));
    EXPECT_EQ(MultiplayerClientProbe::SentHistory(s.client), 0u);

    // Paused: nothing is kept to re-apply.
    s.client.UpdateSkyboxID(3);
    s.client.Pause();
    s.client.Update(0.01f);
    EXPECT_EQ(MultiplayerClientProbe::SentHistory(s.client), 0u);
}

// Muted, no voice leaves at all and the loudness goes as 0: nobody sees the
// muted user speak, and nothing on the wire is keystream alone. Unmuted,
// each block goes encrypted under the session's voice key (as python derives
// it from the code) and a nonce of its own: the same samples twice are two
// unlike blocks, each of which python turns back into the samples.
TEST(ClientUpdate, MutedClientSendsNoVoiceAndNoLoudness)
{
    Session s;
    for (const std::string& d : Snapshot(1, 6, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    MultiplayerClientProbe::DropOutgoing(s.client);
    ASSERT_TRUE(s.client.GetIsMuted());
    std::vector<short> samples(1354);
    long long sum = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i] = static_cast<short>((i % 2 ? -1 : 1) * static_cast<int>(i * 13 % 9000));
        sum += std::llabs(samples[i]);
    }
    const std::string plain(reinterpret_cast<const char*>(samples.data()), 2708);
    std::string voice, means;
    const auto take = [&] {
        voice.clear();
        means.clear();
        for (const std::string& d : MultiplayerClientProbe::Datagrams(s.client))
            for (size_t at = 34; at + 4 <= d.size();)
            {
                uint32_t id = 0;
                std::memcpy(&id, &d[at], 4);
                if (id == IStateProcessor::UserAudioBuffer)
                {
                    voice += d.substr(at + 4);
                    break;
                }
                if (id == IStateProcessor::UserAudioBufferMeans)
                {
                    means = d.substr(at + 4, 8);
                    at += 12;
                    continue;
                }
                break;
            }
    };
    uint32_t slot = 0;
    int32_t mean = -1;
    s.client.UpdateAudioBuffer(samples.data(), samples.size() * 2, 12.25);
    take();
    EXPECT_EQ(voice.size(), 0u);
    ASSERT_EQ(means.size(), 8u);
    std::memcpy(&slot, means.data(), 4);
    std::memcpy(&mean, means.data() + 4, 4);
    EXPECT_EQ(slot, 6u);
    EXPECT_EQ(mean, 0);

    s.client.SetIsMuted(false);
    std::string blocks[2];
    for (uint32_t number = 0; number < 2; ++number)
    {
        SCOPED_TRACE(number);
        s.client.UpdateAudioBuffer(samples.data(), samples.size() * 2, 12.5 + number);
        take();
        ASSERT_EQ(voice.size(), 4u + 8 + 4 + 4 + 2708);
        uint32_t count = 0, sent = 0;
        std::memcpy(&slot, voice.data(), 4);
        std::memcpy(&count, voice.data() + 12, 4);
        std::memcpy(&sent, voice.data() + 16, 4);
        EXPECT_EQ(slot, 6u);
        EXPECT_EQ(count, 4u + 2708);
        EXPECT_EQ(sent, number);
        blocks[number] = voice.substr(20);
        EXPECT_NE(blocks[number], plain);
        EXPECT_EQ(PythonVoice(blocks[number], "nonce", 6, number), plain);
        ASSERT_EQ(means.size(), 8u);
        std::memcpy(&mean, means.data() + 4, 4);
        EXPECT_EQ(mean, static_cast<int32_t>(sum / 1354));
    }
    EXPECT_NE(blocks[0], blocks[1]);
}

// A sender that starts fragment groups and finishes none pins at most
// 16 MiB of the client: past it the oldest group goes, and later groups
// still complete.
TEST(ClientReceive, HeldFragmentsStayWithinTheirCap)
{
    Session s;
    constexpr size_t cap = 16u << 20;
    for (uint32_t id : {5u, 6u})
    {
        std::string body;
        Put(body, uint32_t(3));
        Put(body, id);
        body += std::string(1358, 'x');
        for (uint16_t i = 0; i < 3000; ++i)
            s.Send(Datagram(PT_SNAPSHOT, id * 4000 + i, body, i, 3001));
    }
    ASSERT_EQ(MultiplayerClientProbe::HeldSnapshotGroups(s.client), (std::vector<uint32_t>{5, 6}));

    // Three items of 3 MiB from another user, each but its last piece.
    MultiplayerClient sender;
    MultiplayerClientProbe::Enter(sender, MultiplayerClient::Connected, 2, false);
    const std::string geometry(3 << 20, 'g');
    sender.UpdateShaderUniforms(std::string(3 << 20, 'u'));
    sender.UpdateAttachedShaderUniforms(std::string(3 << 20, 'a'));
    sender.UpdateUserGeometry(geometry);
    std::vector<std::string> last;
    size_t sent = 0;
    for (const std::string& d : MultiplayerClientProbe::Datagrams(sender))
    {
        uint16_t id = 0, size = 0;
        std::memcpy(&id, &d[30], 2);
        std::memcpy(&size, &d[32], 2);
        if (size > 1 && id + 1 == size)
            last.push_back(d);
        else
            s.Send(d);
        if (++sent % 256 == 0)
            ASSERT_LE(MultiplayerClientProbe::HeldFragmentBytes(s.client), cap);
    }
    ASSERT_LE(MultiplayerClientProbe::HeldFragmentBytes(s.client), cap);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(MultiplayerClientProbe::HeldSnapshotGroups(s.client), (std::vector<uint32_t>{6}));
    for (const std::string& d : last)
        s.Send(d);
    std::vector<std::string> shown;
    ASSERT_TRUE(s.live.GetSlot(StateSync::WorldState::UserGeometry, shown));
    ASSERT_GT(shown.size(), 2u);
    EXPECT_TRUE(shown[2] == geometry);
    EXPECT_LE(MultiplayerClientProbe::HeldFragmentBytes(s.client), 3000u * 1400);
}

TEST(ClientUpdate, OwnUnacknowledgedItemsOutliveASnapshot)
{
    Session s;
    for (const std::string& d : Snapshot(1, 3, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    // The first item of a datagram is the one re-applied.
    MultiplayerClientProbe::CheckUpdatePacketSize(s.client, 1401);
    s.client.UpdateSkyboxID(7);
    // An item of two datagrams: the re-apply passes over its pieces.
    std::map<std::string, float> opacities;
    for (int i = 0; i < 200; ++i)
        opacities["surface-" + std::to_string(i)] = 0.5f;
    s.client.UpdateSurfaceTagOpacities(opacities);
    s.client.Update(0.01f);
    // A packed record: its field is copied, not bound.
    EXPECT_EQ(static_cast<int>(s.live.GetGlobalRecord()->SkyboxID), 7);
    std::map<std::string, float> shown;
    s.live.GetSlot(StateSync::WorldState::SurfaceTagOpacities, shown);
    EXPECT_TRUE(shown.empty());

    // A later snapshot without it: the own change stays until acknowledged.
    State later;
    later.state.GetGlobalRecord()->SnapshotID = 2;
    for (const std::string& d : Snapshot(40, 3, 2, SnapshotStream(0, later.Raw(), later.Table())))
        s.Send(d);
    EXPECT_NE(static_cast<int>(s.live.GetGlobalRecord()->SkyboxID), 7);
    s.client.Update(0.01f);
    EXPECT_EQ(static_cast<int>(s.live.GetGlobalRecord()->SkyboxID), 7);
}

// A socket on the server's port that watches what the client sends.
struct Watcher
{
    explicit Watcher(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        timeval t{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof(t));
    }
    ~Watcher() { close(fd); }
    std::string Next()
    {
        char buffer[2048];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    int fd = -1;
    bool bound = false;
};

// The joining keep-alive carries the challenge, the client's own nonce and
// the proof, and the trailer of the link they give: python's hmac checks
// both as a server would.
TEST(ClientUpdate, KeepAlivesCarryTheProofUntilASlotIsNamed)
{
    Session s("fresh-nonce");
    Watcher server(s.port);
    ASSERT_TRUE(server.bound);
    s.client.Update(0.01f);
    const std::string first = server.Next();
    const std::string nonce = MultiplayerClientProbe::ClientNonce(s.client);
    const size_t body = 11 + 16 + 32;
    ASSERT_EQ(first.size(), 34u + body + 40);
    EXPECT_EQ(static_cast<uint8_t>(first[16]), PT_KEEP_ALIVE);
    EXPECT_EQ(first.substr(34, 11 + 16), "fresh-nonce" + nonce);
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import sys
sys.path.insert(0, sys.argv[1])
import joinkeys
key = joinkeys.derive('code', bytes.fromhex(sys.argv[2]))[0]
challenge, nonce, d = (bytes.fromhex(a) for a in sys.argv[3:6])
proved = d[34 + len(challenge) + 16:-40] == joinkeys.join_proof(key, challenge, nonce)
opened = joinkeys.Link(key, challenge, nonce, end='server').open(d) is not None
print('proof', 'ok' if proved else 'bad', 'link', 'ok' if opened else 'bad')
)",
                                                              {ORV_TEST_SOURCE_DIR, k_sessionSaltHex, Hex("fresh-nonce"),
                                                               Hex(nonce), Hex(first)});
    EXPECT_EQ(checked.output, "proof ok link ok\n");
    for (const std::string& d : Snapshot(1, 2, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    // The snapshot reaches the client's queue on the socket's own thread:
    // until it does, the keep-alives still carry the proof.
    std::string next;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do
    {
        s.client.Update(0.01f);
        next = server.Next();
        ASSERT_GE(next.size(), 34u);
        if (static_cast<uint8_t>(next[16]) != PT_KEEP_ALIVE)
            break;
        EXPECT_EQ(next.substr(34, body), first.substr(34, body));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_EQ(static_cast<uint8_t>(next[16]), PT_UPDATE);
    EXPECT_EQ(next.find(first.substr(34, body)), std::string::npos);
}

// Without the session's voice key (the server named no salt, so the code's
// keys are not known) the microphone is not sent, whatever key the settings
// hold: no UserAudioBuffer item leaves, the mean still does, and the warning
// comes once.
TEST(ClientUpdate, WithoutAVoiceKeyOnlyTheMeanIsSent)
{
    OrvTest::LogCapture log;
    Session s("nonce", "");
    for (const std::string& d : Snapshot(1, 6, 1, SnapshotStream(0, State().Raw(), State().Table())))
        s.Send(d);
    MultiplayerClientProbe::DropOutgoing(s.client);
    s.client.SetIsMuted(false); // joined muted, whose loudness is 0
    const std::vector<short> samples(1354, -200);
    for (int block = 0; block < 3; ++block)
        s.client.UpdateAudioBuffer(samples.data(), samples.size() * 2, block);
    std::vector<std::string> items; // "id/slot/value" of each
    for (const std::string& d : MultiplayerClientProbe::Datagrams(s.client))
        for (size_t at = 34; at + 4 <= d.size();)
        {
            uint32_t id = 0, slot = 0;
            int32_t value = 0;
            std::memcpy(&id, &d[at], 4);
            if (id != IStateProcessor::UserAudioBufferMeans || at + 12 > d.size())
            {
                items.push_back(std::to_string(id));
                break;
            }
            std::memcpy(&slot, &d[at + 4], 4);
            std::memcpy(&value, &d[at + 8], 4);
            items.push_back(std::to_string(id) + "/" + std::to_string(slot) + "/" + std::to_string(value));
            at += 12;
        }
    EXPECT_EQ(items, std::vector<std::string>(3, "254/6/200"));
    const std::string text = log.Text();
    const std::string warning = "C: No voice key is known yet; the microphone is not sent";
    const size_t first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
}

// While recording, each datagram becomes a record of the recording file
// (the clock when it is closed, the body's length, the body), an empty one
// too, and nothing goes on the wire.
TEST(ClientUpdate, RecordingKeepsTheFramesDatagramsOffTheWire)
{
    Session s;
    Watcher server(s.port);
    ASSERT_TRUE(server.bound);
    timeval wait{0, 300000};
    setsockopt(server.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const std::string folder = OrvTest::MakeScratchDir("clientrecording");
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    s.client.SetIsMuted(false); // joined muted, whose loudness is 0
    s.client.Record(recording);
    s.client.UpdateSkyboxID(5);
    s.client.UpdateUserColor(0x11223344);
    const std::vector<short> samples(1354, 300);
    s.client.UpdateAudioBuffer(samples.data(), samples.size() * 2, 1.5);
    s.client.Update(0.25f);
    // Two datagrams in one frame.
    s.client.UpdateSkyboxID(6);
    MultiplayerClientProbe::CheckUpdatePacketSize(s.client, 1401);
    s.client.UpdateSkyboxID(7);
    s.client.Update(0.5f);
    s.client.Update(0.25f);
    EXPECT_EQ(server.Next(), "");
    EXPECT_EQ(s.client.GetState(), MultiplayerClient::Recording);

    OrvTest::WriteFile(folder + "/recording.bin", std::string(recording.GetPointerConst(), recording.GetSize()));
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
sys.path.insert(0, sys.argv[1])
import setters
import worldstate as ws
data = open(sys.argv[2], 'rb').read()
r = ws.Reader(data)
while r.pos < len(data):
    clock, = r.take('d')
    n, = r.take('I')
    items = setters.decode_items(r.raw(n))
    print(repr(clock), n, *('%d/%s/%s' % (i, s, v.hex()) for i, s, v in items))
)",
                                                           {ORV_TEST_SOURCE_DIR, folder + "/recording.bin"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "0.25 32 225/None/05000000 218/0/44332211 254/0/2c010000\n"
                           "0.25 8 225/None/06000000\n"
                           "0.75 8 225/None/07000000\n"
                           "1.0 0\n");
}

// The room's traffic and its slot links, with real clients on loopback.

QX::FileHandle ImageOf(size_t size, char fill)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    const std::string bytes(size, fill);
    file.Write(bytes.data(), bytes.size());
    return file;
}

// Joins the clients one after another, frames for them and those joined
// before meanwhile; false when one got no slot.
bool JoinAll(const std::vector<MultiplayerClient*>& clients, const std::string& code,
             const std::vector<MultiplayerClient*>& joined = {})
{
    std::vector<MultiplayerClient*> framed = joined;
    framed.insert(framed.end(), clients.begin(), clients.end());
    for (MultiplayerClient* client : clients)
        if (!Knock(*client, code) || !Frames(framed, [client] { return client->GetUserId() > 0; }))
            return false;
    return true;
}

// The python peer of the server (serverpeer.py) in a child process.
OrvTest::ChildProcess ServerPeer(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py",
                                     std::to_string(ConfigManager::GetIntVariable("serverUDP")), "4711"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return OrvTest::SpawnChild(argv);
}

// One user speaks: each of its blocks reaches every other user once, and
// nobody gets its own, a muted user's or a narrator's that nobody spoke.
TEST(ClientSession, EachVoiceBlockReachesTheOthersOnce)
{
    Room room("4711");
    StateSync::WorldState lives[3];
    MultiplayerClient ada(&lives[0]), ben(&lives[1]), cy(&lives[2]);
    const std::vector<MultiplayerClient*> all = {&ada, &ben, &cy};
    ASSERT_TRUE(JoinAll(all, "4711"));
    // Ben and cy stay muted, as every join starts; only ada and ben speak.
    ada.SetIsMuted(false);
    int heard[3][StateSync::WorldState::k_userCount] = {};
    char entry[StateSync::WorldState::k_userAudioEntrySize];
    const auto listen = [&] {
        for (int receiver = 0; receiver < 3; ++receiver)
            for (int user = 0; user < StateSync::WorldState::k_userCount; ++user)
                while (lives[receiver].TakeReceivedUserAudio(user, entry))
                    ++heard[receiver][user];
    };
    // Everyone's mute stands at the server before the speech.
    RunFrames(all, 30, listen);
    std::memset(heard, 0, sizeof(heard));
    const std::vector<short> samples(1354, 900);
    constexpr int k_blocks = 10;
    int spoken = 0;
    int frame = 0;
    const int a = ada.GetUserId(), b = ben.GetUserId(), c = cy.GetUserId();
    const bool reached = Frames(
        all, [&] { return heard[1][a] >= k_blocks && heard[2][a] >= k_blocks; },
        [&] {
            listen();
            if (spoken < k_blocks && ++frame % 2 == 0)
            {
                const double time = 1.0 + 0.03 * spoken++;
                ada.UpdateAudioBuffer(samples.data(), samples.size() * 2, time);
                ben.UpdateAudioBuffer(samples.data(), samples.size() * 2, time);
            }
        });
    // A while longer: a block relayed again would show now.
    RunFrames(all, 60, listen);
    listen();
    EXPECT_TRUE(reached);
    EXPECT_EQ(heard[1][a], k_blocks);
    EXPECT_EQ(heard[2][a], k_blocks);
    EXPECT_EQ(heard[0][a], 0);
    for (int receiver = 0; receiver < 3; ++receiver)
        for (const int user : {0, b, c})
            EXPECT_EQ(heard[receiver][user], 0) << "receiver " << receiver << ", user " << user;
}

// Six users on a round trip of 200 ms, one of them paused (it answers with
// keep-alives alone): each keeps getting small deltas rather than the whole
// room every tick, as each client's sent snapshots wait for its own answer.
TEST(ClientSession, SnapshotsStayDeltasInASlowRoomOfSix)
{
    Room room("4711");
    OrvTest::UdpRelay relay(static_cast<uint16_t>(ConfigManager::GetIntVariable("serverUDP")),
                            std::chrono::milliseconds(100));
    ConfigManager::SetIntVariableInMemory("serverUDP", relay.Port());
    std::vector<std::unique_ptr<StateSync::WorldState>> lives;
    std::vector<std::unique_ptr<MultiplayerClient>> clients;
    std::vector<MultiplayerClient*> all;
    for (int i = 0; i < 6; ++i)
    {
        lives.push_back(std::make_unique<StateSync::WorldState>());
        clients.push_back(std::make_unique<MultiplayerClient>(lives.back().get()));
        all.push_back(clients.back().get());
    }
    // All knock at once: each join takes a few round trips.
    for (MultiplayerClient* client : all)
        ASSERT_TRUE(Knock(*client, "4711"));
    ASSERT_TRUE(Frames(all, [&] {
        return std::all_of(all.begin(), all.end(), [](MultiplayerClient* c) { return c->GetUserId() > 0; });
    }));
    all.back()->Pause();
    float along = 0.0f;
    const auto move = [&] {
        along += 0.01f;
        for (size_t i = 0; i < all.size(); ++i)
            all[i]->UpdateHeadTransform(glm::translate(glm::mat4(1.0f), glm::vec3(along, float(i), 0.0f)));
    };
    RunFrames(all, 200, move);
    relay.TakeCounts();
    RunFrames(all, 200, move);
    const OrvTest::UdpRelay::Counts counts = relay.TakeCounts();
    ASSERT_EQ(counts.toClient.size(), 6u);
    // The whole room each tick is some 600 kB/s.
    for (const auto& client : counts.toClient)
        EXPECT_LT(static_cast<double>(client.second) / counts.seconds, 150e3) << "the client on port " << client.first;
    EXPECT_EQ(room.server.GetClientInfo().size(), 6u);
    for (MultiplayerClient* client : all)
        EXPECT_NE(client->GetState(), MultiplayerClient::Disconnected);
}

// A user whose slot link failed to connect is tried again while it holds
// its slot: the slide another user shares reaches it once the port answers.
TEST(ClientSession, AFailedSlotLinkIsTriedAgain)
{
    Room room("4711");
    const int serverBase = ConfigManager::GetIntVariable("slotTCPBase");
    StateSync::WorldState liveA, liveB;
    MultiplayerClient a(&liveA), b(&liveB);
    ASSERT_TRUE(JoinAll({&b}, "4711"));
    // Nobody listens where the first connect of a goes.
    ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvTest::FreeLoopbackPortRun(32, false));
    ASSERT_TRUE(JoinAll({&a}, "4711", {&b}));
    EXPECT_TRUE(Frames({&a, &b}, [&] { return a.GetShowTCPWarning(); }));
    ConfigManager::SetIntVariableInMemory("slotTCPBase", serverBase);
    b.UpdateSupplementalImage("slide.png", ImageOf(4096, 's'));
    EXPECT_TRUE(Frames({&a, &b}, [&] {
        return liveA.GetSupplementalImageName() == "slide.png" && liveA.GetSupplementalImage().GetSize() == 4096;
    }));
    EXPECT_FALSE(a.GetShowTCPWarning());
}

// Thirty idle connections on a user's slot port: its 200 KiB slide still
// reaches the other user, and the idle ones are closed within seconds.
TEST(ClientSession, IdleConnectionsOnASlotPortNeitherSlowItNorStay)
{
    Room room("4711");
    StateSync::WorldState liveA, liveB;
    MultiplayerClient a(&liveA), b(&liveB);
    ASSERT_TRUE(JoinAll({&a, &b}, "4711"));
    // b's own link stands before the others come.
    RunFrames({&a, &b}, 40);
    const int port = ConfigManager::GetIntVariable("slotTCPBase") + b.GetUserId();
    std::vector<int> idle;
    for (int i = 0; i < 30; ++i)
        idle.push_back(OrvTest::ConnectLoopback(port));
    for (int fd : idle)
        ASSERT_GE(fd, 0);
    // Long enough for the port to have taken every one of them.
    RunFrames({&a, &b}, 400);
    constexpr size_t k_slide = 200u << 10;
    b.UpdateSupplementalImage("slide.png", ImageOf(k_slide, 's'));
    EXPECT_TRUE(Frames({&a, &b}, [&] {
        return liveA.GetSupplementalImageName() == "slide.png" && liveA.GetSupplementalImage().GetSize() == k_slide;
    }));
    const auto closed = [&idle] {
        size_t n = 0;
        for (int fd : idle)
        {
            char byte = 0;
            n += recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        }
        return n == idle.size();
    };
    EXPECT_TRUE(Frames({&a, &b}, closed));
    for (int fd : idle)
        close(fd);
}

// A user whose link reads nothing: twenty slides of 2 MiB that another
// user shares pin no more of the server than a few images, and the link is
// closed once nothing goes into it.
TEST(ClientSession, ALinkThatReadsNothingPinsNoMemory)
{
    Room room("4711");
    StateSync::WorldState liveB;
    MultiplayerClient b(&liveB);
    ASSERT_TRUE(JoinAll({&b}, "4711"));
    OrvTest::ChildProcess stall =
        ServerPeer({"stall", std::to_string(ConfigManager::GetIntVariable("slotTCPBase")), "20"});
    std::string line;
    // A line of the peer's, waited for 2 ms at most.
    const auto heard = [&stall, &line](const std::string& first) {
        return OrvTest::NextLine(stall, line, 2) && line.rfind(first, 0) == 0;
    };
    ASSERT_TRUE(Frames({&b}, [&] { return heard("LINKED"); })) << stall.all;
    RunFrames({&b}, 40);
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    const double before = inUse();
    constexpr size_t k_slide = 2u << 20;
    constexpr int k_slides = 20;
    for (int i = 0; i < k_slides; ++i)
    {
        b.UpdateSupplementalImage("slide" + std::to_string(i) + ".png", ImageOf(k_slide, static_cast<char>('a' + i)));
        RunFrames({&b}, 6);
    }
    const std::string last = "slide" + std::to_string(k_slides - 1) + ".png";
    ASSERT_TRUE(Frames({&b}, [&] { return liveB.GetSupplementalImageName() == last; }));
    RunFrames({&b}, 40);
    // Held: the room's image, two at most on each link's way and b's own
    // copies, some 14 MiB; queued, the slides would be 40 MiB more on the
    // silent link alone.
    EXPECT_LT(inUse() - before, 24.0 * 1048576) << (inUse() - before) / 1048576 << " MiB more in use";
    EXPECT_TRUE(Frames({&b}, [&] { return heard("CLOSED") || line == "OPEN"; }));
    EXPECT_EQ(line, "CLOSED") << stall.all;
    OrvTest::ReapChild(stall, true);
}

// A joined user that floods the server with datagrams of an item no build
// knows: the room keeps its pace for the others, and the log gets a line a
// second, not one a datagram.
TEST(ClientSession, AFloodingUserLeavesTheRoomItsPace)
{
    Room room("4711");
    StateSync::WorldState liveA;
    MultiplayerClient a(&liveA);
    ASSERT_TRUE(JoinAll({&a}, "4711"));
    OrvTest::LogCapture log;
    OrvTest::ChildProcess flood = ServerPeer({"flood", "3"});
    ASSERT_TRUE(Frames({&a}, [&] { return room.server.GetClientInfo().size() == 2; }));
    RunFrames({&a}, 20);
    log.Clear();
    const uint32_t first = liveA.GetGlobalRecord()->SnapshotID;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))
        RunFrames({&a}, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = (liveA.GetGlobalRecord()->SnapshotID - first) / seconds;
    // The server's own lines, and the registry's for items it cannot read.
    size_t lines = 0;
    for (const std::string& text : OrvTest::SplitLines(log.Text()))
        lines += text.find("S: ") != std::string::npos || text.find("state processor") != std::string::npos;
    std::string flooded;
    EXPECT_TRUE(Frames({&a}, [&] { return OrvTest::NextLine(flood, flooded, 2) && flooded.rfind("FLOODED", 0) == 0; }));
    OrvTest::ReapChild(flood, true);
    // 50 a second unhindered.
    EXPECT_GT(rate, 20.0) << "snapshots a second; " << flooded;
    EXPECT_LT(lines, 10u) << log.Text().substr(0, 2000);
}
} // namespace
} // namespace clientsession
