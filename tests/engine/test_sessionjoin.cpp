// The engine's own session: Core's local server joined by Core's client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"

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
    EngineTest::UseLoopbackSessionPorts();
    MultiplayerClient* client = core.GetMultiplayerClient();
    ASSERT_NE(client, nullptr);
    auto join = [&](const std::string& code) {
        return EngineTest::JoinLoopbackSession(core, code, [&] { client->Update(0.011f); });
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
        EngineTest::UseLoopbackSessionPorts();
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
