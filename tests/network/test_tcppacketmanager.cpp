// The TCP manager in both forms against python sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

namespace
{
uint16_t LocalPortOf(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Whether the server ended the connection: end of stream, or a reset, seen
// without taking what waits unread. A reset is reported once, so the answer
// is kept.
class Ending
{
public:
    explicit Ending(int fd) : m_fd(fd) {}
    bool operator()()
    {
        if (m_ended)
            return true;
        int error = 0;
        socklen_t length = sizeof(error);
        getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        char byte = 0;
        const ssize_t got = recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        m_ended = error == ECONNRESET || error == EPIPE || got == 0 ||
                  (got < 0 && (errno == ECONNRESET || errno == EPIPE));
        return m_ended;
    }

private:
    int m_fd;
    bool m_ended = false;
};

bool Within(int ms, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}
} // namespace

// Connections that have not proved themselves are few and short-lived: a
// newer one pushes out the oldest, and each goes after its deadline; the
// proved one stays and keeps what it sends arriving.
TEST(TcpPacketManager, UnprovedConnectionsAreFewAndShortLived)
{
    const int port = OrvTest::FreeLoopbackPort();
    TCPPacketManager manager(port, k_loopback);
    manager.LimitUnproved(2, std::chrono::milliseconds(600));
    manager.Init();
    manager.Listen();
    const int proved = OrvTest::ConnectLoopback(port);
    ASSERT_GE(proved, 0);
    manager.SendOnlyTo(LocalPortOf(proved));
    std::vector<int> idle;
    for (int i = 0; i < 5; ++i)
    {
        idle.push_back(OrvTest::ConnectLoopback(port));
        ASSERT_GE(idle.back(), 0);
        // Accepted in this order.
        ASSERT_TRUE(Within(2000, [&] { return manager.HasConnectionFrom(LocalPortOf(idle.back())); }));
    }
    // The three oldest went at once, the two newest wait for their deadline.
    std::vector<Ending> ended;
    for (int fd : idle)
        ended.emplace_back(fd);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Within(i < 3 ? 1000 : 0, ended[static_cast<size_t>(i)]), i < 3) << i;
    EXPECT_TRUE(Within(3000, [&] { return ended[3]() && ended[4](); }));
    EXPECT_FALSE(Ending(proved)());
    ASSERT_EQ(send(proved, "ping", 4, 0), 4);
    EXPECT_EQ(Collect(manager, "ping"), "ping");
    for (int fd : idle)
        close(fd);
    close(proved);
}

// A peer that reads nothing is closed once nothing could be written to it
// for the stall limit; what was queued for it goes, and a packet addressed
// to a connection that is gone is dropped rather than kept.
TEST(TcpPacketManager, AStalledConnectionIsClosedAndItsQueueDropped)
{
    const int port = OrvTest::FreeLoopbackPort();
    TCPPacketManager manager(port, k_loopback);
    manager.SetStallLimit(std::chrono::milliseconds(300));
    manager.Init();
    manager.Listen();
    const int reader = OrvTest::ConnectLoopback(port, 4096);
    ASSERT_GE(reader, 0);
    const uint16_t peer = LocalPortOf(reader);
    ASSERT_TRUE(Within(2000, [&] { return manager.HasConnectionFrom(peer); }));
    // Far more than the kernel's buffers of both ends hold.
    const std::string piece(32768, 'p');
    for (int i = 0; i < 512; ++i)
    {
        Network::Packet packet(piece.data(), static_cast<uint16_t>(piece.size()));
        packet.SetEndpoint(peer, k_loopback);
        manager.Send(packet);
    }
    EXPECT_TRUE(Within(5000, Ending(reader)));
    EXPECT_TRUE(Within(3000, [&] { return manager.GetQueuedBytes() == 0; })) << manager.GetQueuedBytes();
    EXPECT_FALSE(manager.HasConnectionFrom(peer));
    close(reader);
}

// Out of descriptors, the listener stays: it accepts again once there are
// some, and the waiting client is served.
TEST(TcpPacketManager, ListenerOutlivesRunningOutOfDescriptors)
{
    const int port = OrvTest::FreeLoopbackPort();
    TCPPacketManager manager(port, k_loopback);
    manager.Init();
    manager.Listen();
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // No descriptor is free once the limit is the lowest free one.
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    OrvTest::LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const int connected = connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // The handshake ends in the listener's backlog; accepting it fails.
    const bool refused = Within(2000, [&] { return log.Text().find("cannot accept a connection (error 24)") != std::string::npos; });
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(connected, 0);
    EXPECT_TRUE(refused) << log.Text();
    EXPECT_TRUE(Within(3000, [&] { return manager.HasConnectionFrom(LocalPortOf(client)); }));
    manager.Send(Bytes("served"));
    char got[6] = {};
    timeval wait{3, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    EXPECT_EQ(recv(client, got, sizeof(got), MSG_WAITALL), 6);
    EXPECT_EQ(std::string(got, 6), "served");
    close(client);
}
