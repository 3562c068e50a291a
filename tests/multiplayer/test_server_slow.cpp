// The session server's clock in real time: a peer that falls silent stays
// listed for 10 s, is marked inactive on the way and is dropped after.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"

TEST(ServerRealTime, ASilentPeerIsDroppedAfterTenSeconds)
{
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("serverUDP", OrvTest::FreeLoopbackPortRun(1, true));
    const int base = OrvTest::FreeLoopbackPortRun(32, false);
    ASSERT_NE(base, 0);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", base);
    MultiplayerServer server;
    server.SetAccessCode("c");
    server.Run("room");
    ASSERT_TRUE(server.IsRunning());
    const OrvTest::ProcessResult peer = OrvTest::RunCommand(
        std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/serverpeer.py") +
        " " + std::to_string(server.GetUDPPort()) + " c good");
    ASSERT_NE(peer.output.find("REPLY 100 0 2 "), std::string::npos) << peer.output;
    // The peer has exited: it has been silent for less than this since.
    const auto quiet = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(server.GetClientInfo().size(), 1u);
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() - quiet < std::chrono::seconds(30))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dropped = server.GetClientInfo().empty();
    }
    EXPECT_TRUE(dropped);
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::seconds(10));
    server.Stop();
    // Marked inactive before it went, and left so.
    EXPECT_TRUE(server.GetWorldState().GetGlobalRecord()->InactiveUsers[1]);
    EXPECT_EQ(server.GetClientSlots(), 0u);
}
