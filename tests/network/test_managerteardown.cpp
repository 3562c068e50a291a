// Destroying a manager in any state joins its workers promptly and logs
// the start and the end of the wait, in that order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "peer.h"

using NetTest::k_loopback;
using NetTest::Peer;

TEST(PacketManagerTeardown, JoinsEveryWorkerWithinASecond)
{
    Peer peer({"tcp-log", "20"}, true);
    ASSERT_EQ(peer.ports.size(), 1u);
    const uint16_t peerPort = static_cast<uint16_t>(peer.ports[0]);
    struct Case
    {
        const char* what;
        const char* name;
        std::function<std::shared_ptr<void>()> make;
    } cases[] = {
        {"udp receiving, blocked in recvfrom", "UDPPacketManager",
         [] {
             auto manager = std::make_shared<UDPPacketManager>(0, k_loopback);
             manager->Start();
             // Give it a port, so that its receive worker runs.
             Network::Packet packet("x", 1);
             packet.SetEndpoint(9, k_loopback);
             manager->Send(packet);
             manager->WaitUntilSent();
             return manager;
         }},
        {"udp without a port", "UDPPacketManager",
         [] {
             auto manager = std::make_shared<UDPPacketManager>(0, k_loopback);
             manager->Start();
             return manager;
         }},
        {"tcp listening, never connected", "TCPPacketManager",
         [] {
             auto manager = std::make_shared<TCPPacketManager>(0, k_loopback);
             manager->Init();
             manager->Listen();
             return manager;
         }},
        {"tcp client, never connected", "TCPPacketManager",
         [] {
             auto manager = std::make_shared<TCPPacketManager>(0, 0, k_loopback);
             manager->Init();
             return manager;
         }},
        {"tcp client, connected", "TCPPacketManager",
         [peerPort] {
             auto manager = std::make_shared<TCPPacketManager>(0, 0, k_loopback);
             manager->Init();
             manager->Connect(k_loopback, peerPort);
             return manager;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OrvTest::LogCapture log;
        std::shared_ptr<void> manager = c.make();
        // Let the workers settle into their waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto start = std::chrono::steady_clock::now();
        manager.reset();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
        const std::string text = log.Text();
        const size_t waiting = text.find(std::string(c.name) + ". Waiting for workers to finish");
        const size_t done = text.find(std::string(c.name) + ". Done, all workers are deleted");
        ASSERT_NE(waiting, std::string::npos) << text;
        ASSERT_NE(done, std::string::npos) << text;
        EXPECT_LT(waiting, done);
    }
}

namespace
{
// A socket of the kind on 127.0.0.1 at a port the system picks.
int LoopbackSocket(int type, uint16_t& port)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(k_loopback);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    const int room = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
    port = ntohs(address.sin_port);
    return fd;
}
} // namespace

// Packets still queued when a manager goes are sent first (for at most
// 100 ms): the last update before a disconnect reaches the peer.
TEST(PacketManagerTeardown, QueuedPacketsLeaveBeforeTheWorkersStop)
{
    {
        SCOPED_TRACE("udp");
        uint16_t port = 0;
        const int fd = LoopbackSocket(SOCK_DGRAM, port);
        ASSERT_GE(fd, 0);
        constexpr size_t count = 200;
        std::atomic<size_t> got{0};
        std::thread reader([&] {
            char buffer[64];
            while (got < count && recv(fd, buffer, sizeof(buffer), 0) > 0)
                ++got;
        });
        {
            UDPPacketManager manager(0, k_loopback);
            manager.Start();
            for (size_t i = 0; i < count; ++i)
            {
                Network::Packet packet("datagram", 8);
                packet.SetEndpoint(port, k_loopback);
                manager.Send(packet);
            }
        }
        reader.join();
        close(fd);
        EXPECT_EQ(got, count);
    }
    {
        SCOPED_TRACE("tcp");
        uint16_t port = 0;
        const int fd = LoopbackSocket(SOCK_STREAM, port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(listen(fd, 1), 0);
        constexpr size_t pieces = 64, piece = 16384;
        std::atomic<size_t> got{0};
        std::thread reader([&] {
            const int peer = accept(fd, nullptr, nullptr);
            std::vector<char> buffer(65536);
            ssize_t n;
            while (peer >= 0 && (n = recv(peer, buffer.data(), buffer.size(), 0)) > 0)
                got += static_cast<size_t>(n);
            if (peer >= 0)
                close(peer);
        });
        {
            TCPPacketManager manager(0, 0, k_loopback);
            manager.Init();
            ASSERT_TRUE(manager.Connect(k_loopback, port));
            const std::vector<uint8_t> bytes(piece, 7);
            for (size_t i = 0; i < pieces; ++i)
                manager.Send(Network::Packet(bytes.data(), static_cast<uint16_t>(bytes.size())));
        }
        reader.join();
        close(fd);
        EXPECT_EQ(got, pieces * piece);
    }
}
