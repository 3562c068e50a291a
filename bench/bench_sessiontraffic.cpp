// What the session server sends each client of a room of 2, 10 and 30 real
// clients on loopback, counted by a relay between them, next to the bytes
// of the changes all clients sent in the same run (the baseline: what the
// room has to pass on). Every client turns its head each frame at 50 frames
// a second; quiet, and with one client speaking.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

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

uint16_t FreePort(int type)
{
    const int s = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// 32 TCP ports in a row that nobody holds.
int FreeTcpRun()
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int base = FreePort(SOCK_STREAM);
        bool free = base > 0 && base + 32 < 65536;
        for (int i = 0; free && i < 32; ++i)
        {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(base + i));
            free = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            close(s);
        }
        if (free)
            return base;
    }
    return 0;
}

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
    const uint16_t serverPort = FreePort(SOCK_DGRAM);
    ConfigManager::SetIntVariableInMemory("serverUDP", serverPort);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", FreeTcpRun());
    MultiplayerServer server;
    server.SetAccessCode("bench");
    server.Run("bench");
    if (!server.IsRunning())
    {
        std::printf("the server did not start\n");
        return 1;
    }
    // The clients reach the server through the relay, which counts.
    OrvTest::UdpRelay relay(serverPort);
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
