// The UDP manager against python sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <set>
#include <thread>

#include "common/testsupport.h"
#include "network/udppacketmanager.h"
#include "peer.h"

using NetTest::Hex;
using NetTest::Text;
using NetTest::k_loopback;
using NetTest::Peer;

namespace
{
Network::Packet To(const std::string& bytes, uint32_t address, int port)
{
    Network::Packet packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
    packet.SetEndpoint(static_cast<uint16_t>(port), address);
    return packet;
}

// The next received packet, waiting at most 10 s.
Network::Packet AwaitPacket(PacketManager& manager)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        Network::Packet packet = manager.Receive();
        if (packet.GetData())
            return packet;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Network::Packet();
}

} // namespace

TEST(UdpPacketManager, ExchangesDatagramsWithTheirEndpoints)
{
    Peer peer({"udp-echo"}, true);
    ASSERT_EQ(peer.ports.size(), 1u);
    const int port = OrvTest::FreeLoopbackPort(true);
    UDPPacketManager manager(port, k_loopback);
    manager.Start();
    const Network::Packet none = manager.Receive();
    EXPECT_EQ(none.GetData(), nullptr);
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_EQ(manager.GetReceivedCount(), 0u);

    manager.Send(To("hello", k_loopback, peer.ports[0]));
    EXPECT_EQ(peer.Next("GOT"), Hex("hello") + " " + std::to_string(port));
    const Network::Packet echo = AwaitPacket(manager);
    EXPECT_EQ(Text(echo), "echo:hello");
    EXPECT_EQ(echo.GetAddress(), k_loopback);
    EXPECT_EQ(echo.GetPort(), peer.ports[0]);
    EXPECT_FALSE(echo.IsBroadcast());
    manager.Send(To("quit", k_loopback, peer.ports[0]));
    EXPECT_EQ(peer.Next("GOT"), Hex("quit") + " " + std::to_string(port));
}

// Without a port the socket has none to receive on until the system gives
// it one with the first send.
TEST(UdpPacketManager, PortZeroReceivesAfterItsFirstSend)
{
    Peer peer({"udp-echo"}, true);
    ASSERT_EQ(peer.ports.size(), 1u);
    UDPPacketManager manager(0, k_loopback);
    manager.Start();
    EXPECT_EQ(manager.GetLocalPort(), 0);
    manager.Send(To("first", k_loopback, peer.ports[0]));
    const std::string got = peer.Next("GOT");
    ASSERT_FALSE(got.empty());
    const uint16_t chosen = manager.GetLocalPort();
    EXPECT_NE(chosen, 0);
    EXPECT_EQ(got, Hex("first") + " " + std::to_string(chosen));
    EXPECT_EQ(Text(AwaitPacket(manager)), "echo:first");
    manager.Send(To("quit", k_loopback, peer.ports[0]));
}

// A broadcast needs SO_BROADCAST; the next datagram to the same broadcast
// address without the flag is refused by the system.
TEST(UdpPacketManager, BroadcastIsSwitchedOnForOneSendOnly)
{
    Peer peer({"udp-broadcast"}, true);
    ASSERT_EQ(peer.ports.size(), 2u);
    OrvTest::LogCapture log;
    UDPPacketManager manager(0, k_loopback);
    manager.Start();
    const uint32_t loopbackBroadcast = 0x7FFFFFFF;
    Network::Packet flagged = To("flagged", loopbackBroadcast, peer.ports[0]);
    flagged.SetBroadcast();
    manager.Send(flagged);
    manager.Send(To("plain", loopbackBroadcast, peer.ports[0]));
    manager.Send(To("end", k_loopback, peer.ports[1]));
    std::string line;
    std::vector<std::string> lines;
    while (peer.NextLine(line))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"BCAST " + Hex("flagged"), "UNI " + Hex("end")}));
    manager.WaitUntilSent();
    EXPECT_NE(log.Text().find("sendto"), std::string::npos);
}

TEST(UdpPacketManager, BindsTheAddressItIsGiven)
{
    const int port = OrvTest::FreeLoopbackPort(true);
    UDPPacketManager manager(port, k_loopback);
    manager.Start();
    Peer lookup({"proc-udp", std::to_string(port)}, false);
    EXPECT_EQ(lookup.Next("LOCAL"), "0100007F");
    std::string more;
    EXPECT_FALSE(lookup.NextLine(more)) << more;
}

namespace
{
std::set<int> ThreadIds()
{
    std::set<int> ids;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.insert(std::atoi(entry->d_name));
        closedir(dir);
    }
    return ids;
}

void Ignore(int) {}
} // namespace

// A signal that interrupts a worker's wait in recvfrom is no receive error:
// the call is made again.
TEST(UdpPacketManager, SignalsDoNotDisturbTheReceiveWorker)
{
    struct sigaction action = {};
    action.sa_handler = Ignore;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked call returns EINTR
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    {
        Peer peer({"udp-echo"}, true);
        ASSERT_EQ(peer.ports.size(), 1u);
        OrvTest::LogCapture log;
        const std::set<int> before = ThreadIds();
        const int port = OrvTest::FreeLoopbackPort(true);
        UDPPacketManager manager(port, k_loopback);
        manager.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int round = 0; round < 5; ++round)
        {
            for (int id : ThreadIds())
                if (!before.count(id))
                    syscall(SYS_tgkill, getpid(), id, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        manager.Send(To("after", k_loopback, peer.ports[0]));
        EXPECT_EQ(Text(AwaitPacket(manager)), "echo:after");
        EXPECT_EQ(log.Text().find("recvfrom"), std::string::npos) << log.Text();
        manager.Send(To("quit", k_loopback, peer.ports[0]));
        manager.WaitUntilSent();
    }
    sigaction(SIGUSR2, &previous, nullptr);
}
