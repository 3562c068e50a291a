// The session server with 31 clients on loopback, each figure next to a
// baseline measured in the same run:
// - the tick period the clients see (snapshot numbers per second) against
//   the 20 ms the loop sleeps, and the same with no client;
// - the snapshot bytes of one tick for all clients when they acknowledge
//   (deltas) against when they never do (whole snapshots).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/sessionkeys.h"

namespace
{
constexpr int kClients = 31;

using OrvBench::LoopbackSocket;
using OrvBench::PortOf;

std::string Datagram(uint8_t type, uint32_t sequence, uint32_t ack, uint32_t bits, const std::string& body)
{
    UDPPacketHeader header;
    header.type = type;
    header.sequence = sequence;
    header.ack = ack;
    header.ackBitfield = bits;
    std::string bytes(PacketFormat::k_tag, PacketFormat::k_tagSize);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
    return bytes + body;
}

struct Client
{
    int socket = -1;
    uint32_t sent = 1;
    uint32_t highest = 0;
    DatagramLink link; // from the join: seals what it sends, opens what comes
};

sockaddr_in g_server{};

void SendTo(int s, const std::string& bytes)
{
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&g_server), sizeof(g_server));
}

// A client proves the code with the server's challenge; false when it got
// no slot.
bool Join(Client& client)
{
    client.socket = LoopbackSocket(SOCK_DGRAM, 0);
    timeval wait{5, 0};
    setsockopt(client.socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char reply[2048];
    const std::string discovery = Datagram(PT_DISCOVERY, 0, 0, 0, std::string());
    SendTo(client.socket, discovery + std::string(PacketFormat::k_discoverySize - discovery.size(), '\0'));
    const ssize_t got = recv(client.socket, reply, sizeof(reply), 0);
    if (got < static_cast<ssize_t>(PacketFormat::k_headSize + 8))
        return false;
    // The name, challenge, processor hash and salt, each an int32 length first.
    std::vector<std::string> fields;
    for (size_t at = PacketFormat::k_headSize; fields.size() < 4;)
    {
        int32_t length = 0;
        if (at + 4 > static_cast<size_t>(got))
            return false;
        std::memcpy(&length, reply + at, 4);
        if (length < 0 || at + 4 + static_cast<size_t>(length) > static_cast<size_t>(got))
            return false;
        fields.emplace_back(reply + at + 4, static_cast<size_t>(length));
        at += 4 + static_cast<size_t>(length);
    }
    // Every client of the bench proves the same code under the same salt.
    static std::string key, keySalt;
    if (keySalt != fields[3])
    {
        key = SessionKeys::Derive("bench", fields[3]).proof;
        keySalt = fields[3];
    }
    const std::string nonce = SessionKeys::NewSalt();
    client.link = DatagramLink(DatagramLink::End::Client, key, fields[1], nonce);
    SendTo(client.socket, client.link.Seal(Datagram(PT_KEEP_ALIVE, 0, 0, 0,
                                                    fields[1] + nonce + SessionKeys::JoinProof(key, fields[1], nonce))));
    const ssize_t answer = recv(client.socket, reply, sizeof(reply), 0);
    return answer > 0 &&
           client.link.Open(reinterpret_cast<const uint8_t*>(reply), static_cast<size_t>(answer)) >=
               PacketFormat::k_headSize &&
           static_cast<uint8_t>(reply[PacketFormat::k_tagSize + 12]) == PT_KEEP_ALIVE;
}

struct Figures
{
    double periodMs = 0;
    double snapshotBytesPerTick = 0; // all clients together
};

// Takes in every client's datagrams for the time given; the clients
// acknowledge what they got when asked to.
Figures Follow(std::vector<Client>& clients, double seconds, bool acknowledge)
{
    std::vector<pollfd> polls;
    char datagram[2048];
    for (const Client& client : clients)
    {
        // What waited from before would read as older ticks.
        while (recv(client.socket, datagram, sizeof(datagram), MSG_DONTWAIT) > 0)
        {
        }
        polls.push_back({client.socket, POLLIN, 0});
    }
    uint64_t snapshotBytes = 0;
    uint32_t firstNumber = 0, lastNumber = 0;
    bool first = true;
    auto firstTime = std::chrono::steady_clock::now(), lastTime = firstTime;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (poll(polls.data(), polls.size(), 50) <= 0)
            continue;
        for (size_t i = 0; i < polls.size(); ++i)
        {
            if (!(polls[i].revents & POLLIN))
                continue;
            Client& client = clients[i];
            for (;;)
            {
                const ssize_t received = recv(client.socket, datagram, sizeof(datagram), MSG_DONTWAIT);
                if (received <= 0)
                    break;
                // Counted as the wire carries it, trailer and all.
                const ssize_t got = received;
                if (client.link.Open(reinterpret_cast<const uint8_t*>(datagram), static_cast<size_t>(received)) <
                    PacketFormat::k_headSize + 8)
                    continue;
                UDPPacketHeader header;
                std::memcpy(&header, datagram + PacketFormat::k_tagSize, sizeof(header));
                if (header.type != PT_SNAPSHOT)
                    continue;
                snapshotBytes += static_cast<uint64_t>(got);
                if (header.sequence > client.highest)
                    client.highest = header.sequence;
                uint32_t number = 0;
                std::memcpy(&number, datagram + PacketFormat::k_headSize + 4, 4);
                const auto now = std::chrono::steady_clock::now();
                if (i == 0 && (first || number != lastNumber))
                {
                    if (first)
                    {
                        firstNumber = number;
                        firstTime = now;
                        first = false;
                    }
                    lastNumber = number;
                    lastTime = now;
                }
            }
            // Every client stays alive; it acknowledges only when asked to.
            SendTo(client.socket, client.link.Seal(Datagram(PT_UPDATE, client.sent++, acknowledge ? client.highest : 0,
                                                            acknowledge ? 0xFFFFFFFFu : 0, std::string())));
        }
    }
    Figures figures;
    const uint32_t ticks = lastNumber - firstNumber;
    if (ticks > 0)
    {
        figures.periodMs = std::chrono::duration<double, std::milli>(lastTime - firstTime).count() / ticks;
        figures.snapshotBytesPerTick = static_cast<double>(snapshotBytes) / ticks;
    }
    return figures;
}

double IdlePeriodMs(double seconds)
{
    // One client alone, never acknowledging: close to the bare loop.
    std::vector<Client> one(1);
    if (!Join(one[0]))
        return 0;
    const Figures figures = Follow(one, seconds, false);
    close(one[0].socket);
    return figures.periodMs;
}
} // namespace

int main()
{
    LoggingFunc = nullptr;
    const int probe = LoopbackSocket(SOCK_DGRAM, 0);
    const uint16_t udpPort = PortOf(probe);
    close(probe);
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("serverUDP", udpPort);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", OrvBench::FreeLoopbackRun(32));
    g_server.sin_family = AF_INET;
    g_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    g_server.sin_port = htons(udpPort);

    MultiplayerServer server;
    server.SetAccessCode("bench");
    server.Run("bench");
    if (!server.IsRunning())
    {
        std::printf("the server did not start\n");
        return 1;
    }
    const double idle = IdlePeriodMs(2.0);
    // The lone client leaves the room only after 10 s; the rest join now.
    std::vector<Client> clients(kClients - 1);
    for (Client& client : clients)
        if (!Join(client))
        {
            std::printf("a client was not admitted\n");
            return 1;
        }
    // Whole snapshots until a client acknowledges one, then deltas.
    const Figures full = Follow(clients, 3.0, false);
    Follow(clients, 0.5, true);
    const Figures delta = Follow(clients, 3.0, true);
    server.Stop();

    std::printf("session server, %d clients on loopback\n", kClients);
    std::printf("  %-44s %10s\n", "", "ms");
    std::printf("  %-44s %10.2f\n", "tick period, 31 clients acknowledging", delta.periodMs);
    std::printf("  %-44s %10.2f\n", "tick period, 31 clients never acknowledging", full.periodMs);
    std::printf("  %-44s %10.2f\n", "baseline: tick period, 1 client", idle);
    std::printf("  %-44s %10.2f\n", "baseline: the loop's sleep", 20.0);
    std::printf("  %-44s %10s\n", "snapshot bytes per tick (30 clients)", "bytes");
    std::printf("  %-44s %10.0f\n", "deltas (acknowledged)", delta.snapshotBytesPerTick);
    std::printf("  %-44s %10.0f\n", "baseline: whole snapshots", full.snapshotBytesPerTick);
    for (Client& client : clients)
        close(client.socket);
    return 0;
}
