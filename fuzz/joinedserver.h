// A session server with one joined client for the server's fuzz targets:
// started on free loopback ports, joined by a real proof over a real socket,
// then stopped, so that its handlers run on the caller's thread with the
// client's table entry in place.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/loopback.h"
#include "configsettings/configmanager.h"
#include "fuzzsupport.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/sessionkeys.h"
#include "multiplayer/sessionlink.h"

namespace OrvFuzz
{
struct JoinedServer
{
    std::unique_ptr<MultiplayerServer> server;
    uint16_t clientPort = 0; // the joined client's UDP port on 127.0.0.1
    // The first message of the client's slot link, which proves its join.
    std::string linkProof;
    // The client's end of the join's link: what it seals the server takes.
    DatagramLink link;
    // The server's clock: its start and the milliseconds since, which a
    // target moves on per input so that no budget of the server runs dry
    // however fast the inputs come.
    std::shared_ptr<std::atomic<int64_t>> clockMs = std::make_shared<std::atomic<int64_t>>(0);
};

using OrvLoopback::FreeLoopbackRun;
using OrvLoopback::LoopbackSocket;
using OrvLoopback::PortOf;

inline std::string Datagram(uint8_t type, uint32_t sequence, const std::string& body)
{
    UDPPacketHeader header;
    header.type = type;
    header.sequence = sequence;
    std::string bytes(PacketFormat::k_tag, PacketFormat::k_tagSize);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
    return bytes + body;
}

// Ends the process when the join does not work: no finding could be trusted.
inline JoinedServer JoinServer()
{
    const int udp = LoopbackSocket(SOCK_DGRAM, 0);
    Require(udp >= 0);
    const uint16_t serverPort = PortOf(udp);
    close(udp);
    ConfigManager::SetBoolVariableInMemory("multiplayerServerOnNetwork", false);
    ConfigManager::SetIntVariableInMemory("serverUDP", serverPort);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", FreeLoopbackRun(32));
    JoinedServer joined;
    joined.server = std::make_unique<MultiplayerServer>();
    const auto start = MultiplayerServer::Clock::now();
    const std::shared_ptr<std::atomic<int64_t>> clockMs = joined.clockMs;
    joined.server->SetClock([start, clockMs] { return start + std::chrono::milliseconds(clockMs->load()); });
    joined.server->SetAccessCode("fuzz");
    joined.server->Run("fuzz");
    Require(joined.server->IsRunning());

    const int client = LoopbackSocket(SOCK_DGRAM, 0);
    Require(client >= 0);
    timeval wait{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(serverPort);
    auto send = [&](const std::string& bytes) {
        sendto(client, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    };
    char reply[2048];
    const std::string discovery = Datagram(PT_DISCOVERY, 0, std::string());
    send(discovery + std::string(PacketFormat::k_discoverySize - discovery.size(), '\0'));
    ssize_t got = recv(client, reply, sizeof(reply), 0);
    // The name, challenge, processor hash and salt, each an int32 length and
    // its bytes.
    std::vector<std::string> fields;
    for (size_t at = PacketFormat::k_headSize; fields.size() < 4;)
    {
        int32_t length = 0;
        Require(at + 4 <= static_cast<size_t>(got));
        std::memcpy(&length, reply + at, 4);
        Require(length >= 0 && at + 4 + static_cast<size_t>(length) <= static_cast<size_t>(got));
        fields.emplace_back(reply + at + 4, static_cast<size_t>(length));
        at += 4 + static_cast<size_t>(length);
    }
    Require(fields[1].size() == PacketFormat::k_challengeSize);
    const SessionKeys keys = SessionKeys::Derive("fuzz", fields[3]);
    Require(keys.Valid());
    const std::string nonce = SessionKeys::NewSalt();
    joined.link = DatagramLink(DatagramLink::End::Client, keys.proof, fields[1], nonce);
    send(joined.link.Seal(
        Datagram(PT_KEEP_ALIVE, 0, fields[1] + nonce + SessionKeys::JoinProof(keys.proof, fields[1], nonce))));
    const uint64_t proofLength = PacketFormat::k_slotProofSize;
    joined.linkProof.assign(reinterpret_cast<const char*>(&proofLength), 8);
    joined.linkProof.append(reinterpret_cast<const char*>(&PacketFormat::k_slotProofItem), 4);
    joined.linkProof += SessionKeys::SlotProof(keys.proof, fields[1], 1);
    got = recv(client, reply, sizeof(reply), 0);
    Require(got > 0 &&
            joined.link.Open(reinterpret_cast<const uint8_t*>(reply), static_cast<size_t>(got)) >=
                PacketFormat::k_headSize &&
            static_cast<uint8_t>(reply[PacketFormat::k_tagSize + 12]) == PT_KEEP_ALIVE);
    joined.clientPort = PortOf(client);
    joined.server->Stop();
    close(client);
    Require(joined.server->GetClientInfo().size() == 1);
    return joined;
}
} // namespace OrvFuzz
