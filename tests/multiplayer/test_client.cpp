#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "clientprobe.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
constexpr uint32_t k_loopback = 0x7F000001;

// Nothing leaves 127.0.0.1: the client's own TCP end takes a port of the
// system's choice.
void LoopbackConfig()
{
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
}

// The salt of the session the tests' descriptions name, and its hex.
const std::string k_salt = "0123456789abcdef";
const char* const k_saltHex = "30313233343536373839616263646566";

ServerInfo OurServer(const std::string& nonce)
{
    ServerInfo server;
    server.address = k_loopback;
    server.name = "room";
    server.procHash = StateProcessorRegister::GetProcessorHash();
    server.nonce = nonce;
    server.salt = k_salt;
    return server;
}

// The frames a join takes until its proof is made: the key is derived off
// the frame loop.
bool ProofMade(MultiplayerClient& client)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client.GetJoinProof().empty() && std::chrono::steady_clock::now() < end)
    {
        client.Update(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !client.GetJoinProof().empty();
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string PeerScript() { return std::string(ORV_TEST_SOURCE_DIR) + "/clientpeer.py"; }

struct Peer
{
    explicit Peer(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {ORV_PYTHON, PeerScript()};
        argv.insert(argv.end(), args.begin(), args.end());
        ports = OrvTest::SpawnServer(child, argv);
    }
    ~Peer()
    {
        if (child.pid > 0)
            OrvTest::ReapChild(child, true);
    }
    bool Says(const std::string& line) { return OrvTest::WaitForLine(child, line, 20); }
    OrvTest::ChildProcess child;
    std::vector<std::string> ports;
};

TEST(Client, StatesFollowTheirOperations)
{
    LoopbackConfig();
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    EXPECT_EQ(client.GetState(), MultiplayerClient::Disconnected);
    EXPECT_EQ(client.GetUserId(), -1);

    // Before Init there are no sockets to join or discover with.
    client.Connect(OurServer("n"), "code");
    EXPECT_EQ(client.GetState(), MultiplayerClient::Disconnected);
    client.DiscoverLocalServers();
    EXPECT_FALSE(MultiplayerClientProbe::HasManagers(client));

    struct Step
    {
        const char* what;
        std::function<void()> act;
        MultiplayerClient::State state;
        bool active;
        int userId;
    };
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    ServerInfo foreign = OurServer("n");
    foreign.procHash = std::string(64, '0');
    const Step steps[] = {
        {"Init", [&] { client.Init(); }, MultiplayerClient::Connecting, false, -1},
        {"Pause", [&] { client.Pause(); }, MultiplayerClient::Paused, false, -1},
        {"second Init", [&] { client.Init(); }, MultiplayerClient::Paused, false, -1},
        {"another registry", [&] { client.Connect(foreign, "code"); }, MultiplayerClient::Paused, false, -1},
        {"Connect", [&] { client.Connect(OurServer("n"), "code"); }, MultiplayerClient::Connected, true, -1},
        {"Pause", [&] { client.Pause(); }, MultiplayerClient::Paused, false, -1},
        {"Unpause", [&] { client.Unpause(); }, MultiplayerClient::Connected, true, -1},
        {"Record", [&] { client.Record(recording); }, MultiplayerClient::Recording, true, 0},
        {"Disconnect", [&] { client.Disconnect(); }, MultiplayerClient::Disconnected, false, -1},
    };
    for (const Step& step : steps)
    {
        if (std::string(step.what) == "Connect")
        {
            EXPECT_EQ(client.GetCurrentServer().address, 0u) << "a foreign registry was joined";
        }
        client.SetAreMenusDirty({false, false});
        step.act();
        EXPECT_EQ(client.GetState(), step.state) << step.what;
        EXPECT_EQ(client.IsActiveState(), step.active) << step.what;
        EXPECT_EQ(client.GetUserId(), step.userId) << step.what;
        if (std::string(step.what) == "Unpause")
        {
            EXPECT_EQ(client.GetCurrentServer().address, k_loopback);
        }
        if (std::string(step.what) == "Connect" || std::string(step.what) == "another registry")
        {
            EXPECT_TRUE(client.GetIsMuted()) << step.what;
            EXPECT_EQ(client.GetAreMenusDirty(), std::make_pair(true, true)) << step.what;
        }
    }
    EXPECT_FALSE(client.GetIsMuted());
    EXPECT_EQ(client.GetCurrentServer().address, 0u);
}

// The proof of the code as python's libsodium and hmac make it.
std::string PythonProof(const std::string& code, const std::string& challenge, const MultiplayerClient& client)
{
    const OrvTest::ProcessResult python = OrvTest::RunCommand(
        std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/joinkeys.py") +
        " proof " + OrvTest::ShellQuote(code) + " " + k_saltHex + " " + Hex(challenge) + " " +
        Hex(MultiplayerClientProbe::ClientNonce(client)));
    EXPECT_EQ(python.exitCode, 0) << python.output;
    return python.output;
}

// The proof is HMAC-SHA256 of the server's challenge and the client's own
// nonce, keyed by the Argon2id key of the access code under the session's
// salt; the code itself never goes anywhere, and each join draws a nonce of
// its own.
TEST(Client, JoinProofIsTheNonceKeyedByTheCode)
{
    LoopbackConfig();
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    ServerInfo server = OurServer("8c1f2a7e61d04b5b");
    server.accessCode = "ignored";
    client.Connect(server, "secret-code");
    ASSERT_TRUE(ProofMade(client));
    EXPECT_EQ(Hex(client.GetJoinProof()) + "\n", PythonProof("secret-code", "8c1f2a7e61d04b5b", client));
    EXPECT_TRUE(client.GetCurrentServer().accessCode.empty());
    const std::string first = MultiplayerClientProbe::ClientNonce(client);
    EXPECT_EQ(first.size(), 16u);
    client.Connect(server, "secret-code");
    ASSERT_TRUE(ProofMade(client));
    EXPECT_NE(MultiplayerClientProbe::ClientNonce(client), first);
}

// A server known from the rooms service has no nonce yet: it is asked for
// its description, and the proof follows the reply.
TEST(Client, ServerWithoutNonceIsAskedFirst)
{
    LoopbackConfig();
    Peer peer({"udp-one"});
    ASSERT_EQ(peer.ports.size(), 1u);
    ConfigManager::SetIntVariableInMemory("serverUDP", std::stoi(peer.ports[0]));
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    client.Connect(OurServer(""), "code");
    EXPECT_TRUE(client.GetJoinProof().empty());
    // Padded, so that the description it asks for is never the larger.
    EXPECT_TRUE(peer.Says("DGRAM ov01 101 0 1400")) << peer.child.all;
    client.AddServerInfo(OurServer("fresh"));
    ASSERT_TRUE(ProofMade(client));
    EXPECT_EQ(Hex(client.GetJoinProof()) + "\n", PythonProof("code", "fresh", client));
    ConfigManager::SetIntVariableInMemory("serverUDP", 80);
}

TEST(Client, DiscoveryGoesToTheConfiguredAddress)
{
    LoopbackConfig();
    Peer peer({"udp-one"});
    ASSERT_EQ(peer.ports.size(), 1u);
    ConfigManager::SetIntVariableInMemory("serverUDP", std::stoi(peer.ports[0]));
    ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    client.DiscoverLocalServers();
    EXPECT_TRUE(peer.Says("DGRAM ov01 101 0 1400")) << peer.child.all;
    ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
    ConfigManager::SetIntVariableInMemory("serverUDP", 80);

    // Replies are listed by address.
    ServerInfo second = OurServer("a"), first = OurServer("b");
    second.address = 0x0A000002;
    first.address = 0x0A000001;
    client.AddServerInfo(second);
    client.AddServerInfo(first);
    const std::vector<ServerInfo> list = client.GetLocalServerList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].address, 0x0A000001u);
}

struct Head
{
    uint32_t sequence;
    uint8_t type;
    uint16_t groupID, groupSize;
};

Head ReadHead(const std::string& d)
{
    Head h{};
    std::memcpy(&h.sequence, d.data() + 4, 4);
    h.type = static_cast<uint8_t>(d[16]);
    std::memcpy(&h.groupID, d.data() + 30, 2);
    std::memcpy(&h.groupSize, d.data() + 32, 2);
    return h;
}

QX::FileHandle Item(uint32_t id, size_t size)
{
    QX::FileHandle item(new QX::MemoryFileAppenable(), "");
    item.WriteUInt(id);
    for (size_t i = 4; i < size; ++i)
        item.WriteByte(static_cast<int8_t>(i * 13));
    return item;
}

TEST(Client, LargeItemsAreCutIntoFragmentsOrRecordedWhole)
{
    StateSync::WorldState live;
    live.Reset();
    MultiplayerClient client(&live);
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Connected, 1, false);
    QX::FileHandle item = Item(502, 3000);
    client.WritePendingPacketFragments(item, true);
    std::vector<std::string> datagrams = MultiplayerClientProbe::Datagrams(client);
    // The fresh datagram started after the group is empty.
    ASSERT_EQ(datagrams.size(), 4u);
    const size_t values[] = {1362, 1362, 272};
    std::string joined;
    for (uint16_t g = 0; g < 3; ++g)
    {
        const Head h = ReadHead(datagrams[g]);
        EXPECT_EQ(h.sequence, ReadHead(datagrams[0]).sequence);
        EXPECT_EQ(h.type, 104);
        EXPECT_EQ(h.groupID, g);
        EXPECT_EQ(h.groupSize, 3);
        ASSERT_EQ(datagrams[g].size(), 38 + values[g]);
        EXPECT_EQ(datagrams[g].substr(34, 4), std::string(item.GetPointerConst(), 4));
        joined += datagrams[g].substr(38);
    }
    EXPECT_EQ(joined, std::string(item.GetPointerConst() + 4, 2996));
    EXPECT_EQ(datagrams[3].size(), 34u);
    EXPECT_EQ(ReadHead(datagrams[3]).sequence, ReadHead(datagrams[0]).sequence + 1);

    // An item that fills the room exactly goes whole.
    QX::FileHandle exact = Item(502, 1366);
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Connected, 1, false);
    client.WritePendingPacketFragments(exact, true);
    datagrams = MultiplayerClientProbe::Datagrams(client);
    ASSERT_GE(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].size(), 1400u);
    EXPECT_EQ(ReadHead(datagrams[0]).groupSize, 1);

    // Recording: one record, nothing queued.
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Recording, 0, false, recording);
    QX::FileHandle withHead(new QX::MemoryFileAppenable(), "");
    withHead.Write(std::string(34, 'h').data(), 34);
    withHead.Write(item.GetPointerConst(), item.GetSize());
    client.WritePendingPacketFragments(withHead, false);
    EXPECT_TRUE(MultiplayerClientProbe::Datagrams(client).empty());
    ASSERT_EQ(recording.GetSize(), 8u + 4u + 3000u);
    uint32_t length = 0;
    std::memcpy(&length, recording.GetPointerConst() + 8, 4);
    EXPECT_EQ(length, 3000u);
    EXPECT_EQ(std::string(recording.GetPointerConst() + 12, 3000), std::string(item.GetPointerConst(), 3000));
}

TEST(Client, RoomCheckFinishesTheDatagram)
{
    StateSync::WorldState live;
    live.Reset();
    MultiplayerClient client(&live);
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Connected, 1, false);
    client.UpdateShaderVariant(5);
    const uint32_t before = MultiplayerClientProbe::LocalSequence(client);
    MultiplayerClientProbe::CheckUpdatePacketSize(client, 1401);
    EXPECT_EQ(MultiplayerClientProbe::CurrentLength(client), 34u);
    EXPECT_EQ(MultiplayerClientProbe::LocalSequence(client), before + 1);
    const std::vector<std::string> datagrams = MultiplayerClientProbe::Datagrams(client);
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0].size(), 34u + 8u);
}

TEST(Client, SupplementalImageGoesOverTcpInPieces)
{
    LoopbackConfig();
    const size_t imageSize = 100000;
    const std::string name = "slide-0001";
    // The link's first message proves the join for slot 3, as python
    // makes it.
    Peer peer({"tcp-image", std::to_string(8 + 4 + 4 + name.size() + 8 + imageSize), "code", k_saltHex, Hex("n"),
               "3"});
    ASSERT_EQ(peer.ports.size(), 1u);
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    client.Connect(OurServer("n"), "code");
    ASSERT_TRUE(ProofMade(client));
    ConfigManager::SetIntVariableInMemory("slotTCPBase", std::stoi(peer.ports[0]) - 3);
    client.JoinSlot(3);
    EXPECT_FALSE(client.GetShowTCPWarning());
    QX::FileHandle image(new QX::MemoryFileAppenable(), "");
    for (size_t i = 0; i < imageSize; ++i)
        image.WriteByte(static_cast<int8_t>((i * 7 + 3) & 255));
    client.UpdateSupplementalImage(name, image);
    EXPECT_TRUE(peer.Says("GREETING ok")) << peer.child.all;
    EXPECT_TRUE(peer.Says("IMAGE 100034 700 slide-0001 100000 ok")) << peer.child.all;
    ConfigManager::SetIntVariableInMemory("slotTCPBase", 27028);
    // Joined, the live state keeps what the server sends back.
    EXPECT_TRUE(live.GetSupplementalImageName().empty());
}

TEST(Client, SupplementalImageIsRecordedWithoutItsBytes)
{
    StateSync::WorldState live;
    live.Reset();
    MultiplayerClient client(&live);
    QX::FileHandle recording(new QX::MemoryFileAppenable(), "");
    MultiplayerClientProbe::Enter(client, MultiplayerClient::Recording, 0, false, recording);
    QX::FileHandle image(new QX::MemoryFileAppenable(), "");
    image.Write("abcdef", 6);
    client.UpdateSupplementalImage("pic", image);
    EXPECT_EQ(live.GetSupplementalImageName(), "pic");
    EXPECT_EQ(live.GetSupplementalImage().GetSize(), 0u);
    // f64 clock, u32 length, then id 700, the name and a zero count.
    ASSERT_EQ(recording.GetSize(), 8u + 4u + 4u + 4u + 3u + 8u);
    uint32_t id = 0;
    uint64_t count = 1;
    std::memcpy(&id, recording.GetPointerConst() + 12, 4);
    std::memcpy(&count, recording.GetPointerConst() + 23, 8);
    EXPECT_EQ(id, 700u);
    EXPECT_EQ(count, 0u);
}
} // namespace
