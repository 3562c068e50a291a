// The engine's own session: Core's local server joined by Core's client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "engine/sessionjoin.h"
#include "enginetestsupport.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"

namespace
{
bool TcpPortFree(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (s >= 0)
        close(s);
    return bound;
}

// Loopback ports nobody holds for a session server and its clients.
void LoopbackSessionPorts()
{
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("serverUDP", OrvTest::FreeLoopbackPort(true));
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int base = OrvTest::FreeLoopbackPort(false);
        bool free = base > 0 && base + 32 < 65536;
        for (int i = 0; free && i < 32; ++i)
            free = TcpPortFree(base + i);
        if (free)
        {
            ConfigManager::SetIntVariableInMemory("slotTCPBase", base);
            return;
        }
    }
}

// Frames of the client until the condition holds; false after 15 s.
bool Frames(MultiplayerClient& client, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end)
    {
        client.Update(0.011f);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
} // namespace

// The engine hosting a session joins its own server with the server's host
// token, whatever code it is given; a server of another engine (same name,
// same port) is joined with the code, an earlier hosting's token left out.
TEST(SessionJoin, TheEngineJoinsItsOwnSessionWithTheHostToken)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    auto driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    Core& core = *driver->GetApp()->GetCore();
    LoopbackSessionPorts();
    MultiplayerClient* client = core.GetMultiplayerClient();
    ASSERT_NE(client, nullptr);
    auto join = [&](const std::string& code) {
        client->Init();
        ConfigManager::SetStringVariable("discoveryAddress", "127.0.0.1");
        client->DiscoverLocalServers();
        ConfigManager::SetStringVariable("discoveryAddress", "255.255.255.255");
        if (!Frames(*client, [&] { return !client->GetLocalServerList().empty(); }))
            return false;
        ConnectToSession(core, client->GetLocalServerList()[0], code);
        return Frames(*client, [&] {
            return client->GetUserId() > 0 || client->GetState() == MultiplayerClient::Disconnected;
        });
    };

    MultiplayerServer* own = core.GetLocalServer();
    ASSERT_NE(own, nullptr);
    own->SetAccessCode("4711");
    own->Run("teacher");
    ASSERT_TRUE(own->IsRunning());
    ASSERT_TRUE(join("not the code"));
    EXPECT_TRUE(client->GetIsHost());
    EXPECT_GT(client->GetUserId(), 0);
    EXPECT_EQ(client->GetState(), MultiplayerClient::Connected);
    EXPECT_TRUE(client->GetLastRefusal().empty());
    ASSERT_EQ(own->GetClientInfo().size(), 1u);
    client->Disconnect();
    client->Deinit();
    own->Stop();

    struct Case
    {
        const char* code;
        bool admitted;
    };
    for (const Case& c : {Case{"not the code", false}, Case{"4711", true}})
    {
        SCOPED_TRACE(c.code);
        // Ports of its own: the last run's TCP ports may linger.
        LoopbackSessionPorts();
        MultiplayerServer other;
        other.SetAccessCode("4711");
        other.Run("teacher");
        ASSERT_TRUE(other.IsRunning());
        ASSERT_TRUE(join(c.code));
        EXPECT_FALSE(client->GetIsHost());
        EXPECT_EQ(client->GetUserId() > 0, c.admitted);
        EXPECT_EQ(client->GetLastRefusal(), c.admitted ? "" : MultiplayerServer::k_wrongCode);
        if (c.admitted)
        {
            client->Disconnect();
            client->Deinit();
        }
        other.Stop();
    }
}
