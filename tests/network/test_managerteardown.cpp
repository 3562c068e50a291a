// Destroying a manager in any state joins its workers promptly and logs
// the start and the end of the wait, in that order.
#include <gtest/gtest.h>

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
