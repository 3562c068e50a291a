// The TCP manager in both forms against python sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "network/tcppacketmanager.h"
#include "peer.h"

using NetTest::Hex;
using NetTest::Text;
using NetTest::k_loopback;
using NetTest::Peer;

namespace
{
Network::Packet Bytes(const std::string& bytes)
{
    return Network::Packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
}


// Everything received within `seconds` until `wanted` stands in it.
std::string Collect(PacketManager& manager, const std::string& wanted, Network::Packet* last = nullptr)
{
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (all.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        const Network::Packet packet = manager.Receive();
        if (!packet.GetData())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        all += Text(packet);
        if (last)
            *last = packet;
    }
    return all;
}

struct Piece
{
    int ms = -1;
    std::string hex;
};

Piece NextPiece(Peer& peer, double seconds)
{
    Piece piece;
    const std::string rest = peer.Next("RECV", seconds);
    std::istringstream words(rest);
    words >> piece.ms >> piece.hex;
    return piece;
}

// Gives the connected socket of this process whose local port is `port` a
// small send buffer, so that writes of a long message come out in parts.
bool ShrinkSendBuffer(uint16_t port)
{
    for (int fd = 3; fd < 4096; ++fd)
    {
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        int type = 0;
        socklen_t typeLength = sizeof(type);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_STREAM)
            continue;
        const int size = 4096;
        return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) == 0;
    }
    return false;
}

const std::string k_keepAliveHex = "0000000000000000";
} // namespace

// After a second without data the client sends 8 zero bytes, then the next
// only after another second.
TEST(TcpPacketManager, KeepAliveFollowsEachSecondOfSilence)
{
    Peer peer({"tcp-log", "6"}, true);
    ASSERT_EQ(peer.ports.size(), 1u);
    TCPPacketManager manager(0, 0, k_loopback);
    manager.Init();
    ASSERT_TRUE(manager.Connect(k_loopback, static_cast<uint16_t>(peer.ports[0])));
    const Piece first = NextPiece(peer, 5);
    const Piece second = NextPiece(peer, 5);
    EXPECT_EQ(first.hex, k_keepAliveHex);
    EXPECT_EQ(second.hex, k_keepAliveHex);
    // The peer's clock starts at its accept, a little after the connect.
    EXPECT_GE(first.ms, 950);
    EXPECT_GE(second.ms - first.ms, 900);
}

// Suspended keep-alives are neither made nor sent; the one due goes when
// the flag clears.
TEST(TcpPacketManager, NoKeepAliveWhileSuspended)
{
    Peer peer({"tcp-log", "6"}, true);
    ASSERT_EQ(peer.ports.size(), 1u);
    TCPPacketManager manager(0, 0, k_loopback);
    manager.Init();
    manager.SetKeepAliveSuspended(true);
    ASSERT_TRUE(manager.Connect(k_loopback, static_cast<uint16_t>(peer.ports[0])));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    manager.SetKeepAliveSuspended(false);
    const Piece first = NextPiece(peer, 5);
    EXPECT_EQ(first.hex, k_keepAliveHex);
    EXPECT_GE(first.ms, 2400);
}

// A message in pieces reaches a slow reader whole and in order: a send
// that takes part of a piece goes on with the rest, and a keep-alive due
// meanwhile waits for the queued pieces.
TEST(TcpPacketManager, LargeMessageReachesASlowReaderWhole)
{
    const int size = 1 << 20;
    Peer peer({"tcp-slow", std::to_string(size), "1.5"}, true);
    ASSERT_EQ(peer.ports.size(), 1u);
    std::mt19937 rng(11);
    std::string message(size, '\0');
    for (char& c : message)
        c = static_cast<char>(rng() & 0xFF);
    const std::string path = OrvTest::MakeScratchDir("tcpslow") + "/message.bin";
    OrvTest::WriteFile(path, message);

    TCPPacketManager manager(0, 0, k_loopback);
    manager.Init();
    ASSERT_TRUE(manager.Connect(k_loopback, static_cast<uint16_t>(peer.ports[0])));
    ASSERT_TRUE(ShrinkSendBuffer(manager.GetLocalPort()));
    for (int at = 0; at < size; at += 32768)
        manager.Send(Bytes(message.substr(at, 32768)));

    const auto expected = OrvTest::RunPython(
        "import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n", {path});
    EXPECT_EQ(peer.Next("SHA", 60) + "\n", expected.output);
    std::istringstream tail(peer.Next("TAIL", 10));
    int count = -1, allZero = -1;
    tail >> count >> allZero;
    EXPECT_EQ(count % 8, 0);
    EXPECT_EQ(allZero, 1);
}

TEST(TcpPacketManager, ListenerKeepsAPacketUntilAClientConnects)
{
    const int port = OrvTest::FreeLoopbackPort();
    TCPPacketManager manager(port, k_loopback);
    manager.Init();
    manager.Listen();
    manager.Send(Bytes("first"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Peer client({"tcp-client", std::to_string(port), "wait", "first"}, false);
    const std::string local = client.Next("LOCAL");
    EXPECT_EQ(client.Next("GOT"), "first");
    Network::Packet last;
    EXPECT_EQ(Collect(manager, "ping", &last), "ping");
    EXPECT_EQ(last.GetAddress(), k_loopback);
    EXPECT_EQ(std::to_string(last.GetPort()), local);
}

// A client that resets its connection while the listener writes to it
// costs that connection only: no SIGPIPE, and the next client is served.
TEST(TcpPacketManager, PeerResetLeavesTheListenerAccepting)
{
    const int port = OrvTest::FreeLoopbackPort();
    TCPPacketManager manager(port, k_loopback);
    manager.Init();
    manager.Listen();
    const std::string block(32768, 'x');
    {
        Peer first({"tcp-client", std::to_string(port), "reset"}, false);
        ASSERT_FALSE(first.Next("LOCAL").empty());
        for (int i = 0; i < 4; ++i)
            manager.Send(Bytes(block));
        ASSERT_FALSE(first.Next("CLOSED").empty());
        for (int i = 0; i < 8; ++i)
            manager.Send(Bytes(block));
        first.Finish();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Peer second({"tcp-client", std::to_string(port), "wait", "MARK"}, false);
    ASSERT_FALSE(second.Next("LOCAL").empty());
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i)
    {
        manager.Send(Bytes("MARK"));
        got = second.Next("GOT", 0.1);
    }
    EXPECT_EQ(got, "MARK");
    EXPECT_NE(Collect(manager, "ping").find("ping"), std::string::npos);
}

// The client's local ports form a pool: a taken port is passed over (the
// system picks one instead) without a word, since engines on one machine
// share the pool, and the last port wraps to the first.
TEST(TcpPacketManager, LocalPortPoolMovesOnAndWraps)
{
    OrvTest::StdoutCapture printed;
    const int base = OrvTest::FreeLoopbackPortRun(3, false);
    ASSERT_NE(base, 0);
    // The middle port, held by a python listener.
    Peer middle({"tcp-hold", std::to_string(base + 1)}, true);
    ASSERT_EQ(middle.ports.size(), 1u);
    Peer pool({"tcp-pool", "4"}, true);
    ASSERT_EQ(pool.ports.size(), 1u);

    TCPPacketManager manager(base, base + 2, k_loopback);
    manager.Init();
    ASSERT_TRUE(manager.Connect(k_loopback, static_cast<uint16_t>(pool.ports[0])));
    std::vector<int> peers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (peers.size() < 4 && std::chrono::steady_clock::now() < deadline)
    {
        // Writes find each closed connection at once.
        manager.Send(Bytes("x"));
        const std::string port = pool.Next("PEER", 0.05);
        if (!port.empty())
            peers.push_back(std::atoi(port.c_str()));
    }
    ASSERT_EQ(peers.size(), 4u);
    EXPECT_EQ(peers[0], base);
    EXPECT_TRUE(peers[1] < base || peers[1] > base + 2) << peers[1];
    EXPECT_EQ(peers[2], base + 2);
    EXPECT_EQ(peers[3], base);
    const std::string text = printed.Finish();
    EXPECT_EQ(text.find("bind failed"), std::string::npos) << text;
}

// Writing on after the peer closed is an error for the writer, never a
// signal that ends the process.
TEST(TcpSocket, WritingToAClosedPeerFailsWithoutASignal)
{
    const int port = OrvTest::FreeLoopbackPort();
    TCPSocket listener(port, 0, k_loopback);
    ASSERT_EQ(listener.Listen(), 0);
    Peer client({"tcp-client", std::to_string(port), "fin"}, false);
    ASSERT_FALSE(client.Next("LOCAL").empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listener.GetClientSockets().empty() && std::chrono::steady_clock::now() < deadline)
    {
        listener.AcceptPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(listener.GetClientSockets().size(), 1u);
    const Platform::SocketHandle accepted = listener.GetClientSockets()[0];
    int error = 0;
    ASSERT_EQ(listener.Send(accepted, "hi", 2, &error), 2);
    ASSERT_FALSE(client.Next("CLOSED").empty());
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i)
    {
        result = listener.Send(accepted, "more", 4, &error);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}
