// What the session server sends each client of a room of 2, 10 and 30 real
// clients on loopback, counted by a relay between them, next to the bytes
// of the changes all clients sent in the same run (the baseline: what the
// room has to pass on). Every client turns its head each frame at 50 frames
// a second; quiet, and with one client speaking.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "statesync/worldstate.h"
#include "udprelay.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto k_frame = std::chrono::milliseconds(20);

struct Room
{
    std::vector<std::unique_ptr<StateSync::WorldState>> lives;
    std::vector<std::unique_ptr<MultiplayerClient>> clients;
    float along = 0.0f;
    double voiceTime = 0.0;
    Clock::time_point nextVoice = Clock::now();

    // One frame of every client; the first speaks a block every 28 ms when
    // `speaking`.
    void Frame(bool speaking)
    {
        along += 0.01f;
        static const std::vector<short> samples(1354, 700);
        const bool voice = speaking && Clock::now() >= nextVoice;
        // A join starts muted, and a muted user's blocks go to nobody.
        clients[0]->SetIsMuted(!speaking);
        if (voice)
        {
            clients[0]->UpdateAudioBuffer(samples.data(), samples.size() * 2, voiceTime);
            voiceTime += 0.028;
            nextVoice += std::chrono::milliseconds(28);
        }
        for (size_t i = 0; i < clients.size(); ++i)
        {
            clients[i]->UpdateHeadTransform(
                glm::translate(glm::mat4(1.0f), glm::vec3(along, static_cast<float>(i), 1.5f)));
            clients[i]->Update(std::chrono::duration<float>(k_frame).count());
        }
    }
    void Frames(double seconds, bool speaking)
    {
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        Clock::time_point next = Clock::now();
        nextVoice = next;
        while (Clock::now() < end)
        {
            Frame(speaking);
            next += k_frame;
            std::this_thread::sleep_until(next);
        }
    }
    bool AllJoined() const
    {
        return std::all_of(clients.begin(), clients.end(),
                           [](const std::unique_ptr<MultiplayerClient>& c) { return c->GetUserId() > 0; });
    }
};

// Joins n clients one after another; false when one got no slot in time.
bool Fill(Room& room, size_t n)
{
    while (room.clients.size() < n)
    {
        room.lives.push_back(std::make_unique<StateSync::WorldState>());
        room.clients.push_back(std::make_unique<MultiplayerClient>(room.lives.back().get()));
        MultiplayerClient& client = *room.clients.back();
        client.Init();
        client.DiscoverLocalServers("127.0.0.1");
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        while (client.GetLocalServerList().empty() && Clock::now() < end)
            room.Frame(false);
        if (client.GetLocalServerList().empty())
            return false;
        client.Connect(client.GetLocalServerList()[0], "bench");
        while (!room.AllJoined() && Clock::now() < end)
        {
            room.Frame(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!room.AllJoined())
            return false;
    }
    return true;
}

struct Figures
{
    double egressPerClient = 0.0; // bytes a second, the mean of the clients
    double changes = 0.0;         // bytes a second, all clients together
};

Figures Measure(Room& room, OrvTest::UdpRelay& relay, bool speaking)
{
    room.Frames(1.0, speaking);
    relay.TakeCounts();
    room.Frames(3.0, speaking);
    const OrvTest::UdpRelay::Counts counts = relay.TakeCounts();
    Figures figures;
    for (const auto& client : counts.toClient)
        figures.egressPerClient += static_cast<double>(client.second);
    for (const auto& client : counts.fromClient)
        figures.changes += static_cast<double>(client.second);
    figures.egressPerClient /= counts.seconds * static_cast<double>(room.clients.size());
    figures.changes /= counts.seconds;
    return figures;
}
} // namespace

int main()
{
    LoggingFunc = nullptr;
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    ConfigManager::SetIntVariableInMemory("serverUDP", OrvBench::FreeLoopbackPort(SOCK_DGRAM));
    ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvBench::FreeLoopbackRun(32));
    MultiplayerServer server;
    server.SetAccessCode("bench");
    server.Run("traffic");
    if (server.GetUDPPort() == 0)
    {
        std::printf("no session server could be started on loopback\n");
        return 1;
    }
    // The clients reach the server through the relay, which counts.
    OrvTest::UdpRelay relay(server.GetUDPPort());
    ConfigManager::SetIntVariableInMemory("serverUDP", relay.Port());

    std::printf("session server egress per client, real clients on loopback, heads turning at 50 frames a second\n");
    std::printf("  %-8s %18s %18s %12s %18s\n", "clients", "egress/client B/s", "changes sent B/s", "egress/sent",
                "speaking: egr/cl");
    Room room;
    for (const size_t n : {size_t(2), size_t(10), size_t(30)})
    {
        if (!Fill(room, n))
        {
            std::printf("a client was not admitted\n");
            return 1;
        }
        const Figures quiet = Measure(room, relay, false);
        const Figures speaking = Measure(room, relay, true);
        std::printf("  %-8zu %18.0f %18.0f %12.2f %18.0f\n", n, quiet.egressPerClient, quiet.changes,
                    quiet.changes > 0 ? quiet.egressPerClient / quiet.changes : 0.0, speaking.egressPerClient);
    }
    std::printf("  baseline: changes sent is what every client of the room sent together; a client's egress\n"
                "  that stays near it grows with the users, one that grows past it with their square\n");
    for (auto& client : room.clients)
        client->Disconnect();
    server.Stop();
    return 0;
}
