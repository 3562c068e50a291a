#pragma once

// Reaches into the client for what the tests watch: the state set without
// a server, the datagrams waiting to be sent.

#include <string>
#include <vector>

#include "multiplayer/multiplayerclient.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"

struct MultiplayerClientProbe
{
    // The client as a session would leave it, without sockets.
    static void Enter(MultiplayerClient& client, MultiplayerClient::State state, int slot, bool narration,
                      QX::FileHandle recording = QX::FileHandle())
    {
        client.m_packetBuffer.assign(PacketFormat::k_maxDatagram, 0);
        client.m_state = state;
        client.m_ownSlot = slot;
        client.m_narrationPlaying = narration;
        client.m_recordingFile = recording;
        // Just heard from its server: a frame's update keeps the session.
        client.m_lastReceive = client.m_clock ? client.m_clock() : MultiplayerClient::Clock::now();
    }
    // The users the server says are in the session (bit per slot).
    static void SetClientSlots(MultiplayerClient& client, uint32_t slots) { client.m_clientSlots = slots; }
    // Every queued datagram, the one being filled last.
    static std::vector<std::string> Datagrams(MultiplayerClient& client)
    {
        if (client.m_currentLength != 0)
            client.PushUpdatePacket();
        std::vector<std::string> out;
        for (const Network::Packet& packet : client.m_outgoing)
            out.emplace_back(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
        client.m_outgoing.clear();
        return out;
    }
    // Forgets what is queued, as sending it would.
    static void DropOutgoing(MultiplayerClient& client)
    {
        client.m_outgoing.clear();
        client.m_currentLength = 0;
    }
    static void CheckUpdatePacketSize(MultiplayerClient& client, size_t size) { client.CheckUpdatePacketSize(size); }
    static size_t CurrentLength(const MultiplayerClient& client) { return client.m_currentLength; }
    static uint32_t LocalSequence(const MultiplayerClient& client) { return client.m_localSequence; }
    static bool HasManagers(const MultiplayerClient& client) { return client.m_udp != nullptr; }
    // The receive path, as Update hands it what arrived.
    static void Receive(MultiplayerClient& client, const Network::Packet& packet, bool first = true)
    {
        client.m_firstDatagram = first;
        client.ProcessUDPPacket(packet);
    }
    static void ReceiveStream(MultiplayerClient& client, const std::string& bytes)
    {
        client.ProcessTCPPacket(Network::Packet(bytes.data(), static_cast<uint16_t>(bytes.size())));
    }
    static uint32_t RemoteSequence(const MultiplayerClient& client) { return client.m_remoteSequence; }
    // The client's own nonce of its join proof.
    static const std::string& ClientNonce(const MultiplayerClient& client) { return client.m_clientNonce; }
    static std::vector<uint32_t> Received(const MultiplayerClient& client)
    {
        return std::vector<uint32_t>(client.m_received.begin(), client.m_received.end());
    }
    static uint32_t LastApplied(const MultiplayerClient& client) { return client.m_lastAppliedSnapshot; }
    static size_t SentHistory(const MultiplayerClient& client) { return client.m_sentHistory.size(); }
    static size_t HeldTcpBytes(const MultiplayerClient& client) { return client.m_tcpMessage.size(); }
    // What the socket workers took in and Update has not read yet.
    static uint32_t PendingDatagrams(const MultiplayerClient& client)
    {
        return client.m_udp ? client.m_udp->GetReceivedCount() : 0;
    }
    // Until the datagrams the client queued are out of its socket.
    static void WaitUntilSent(MultiplayerClient& client)
    {
        if (client.m_udp)
            client.m_udp->WaitUntilSent();
    }
    static uint32_t PendingStream(const MultiplayerClient& client)
    {
        return client.m_tcp ? client.m_tcp->GetReceivedCount() : 0;
    }
    // The slot field as the server's snapshots name it.
    static void SetSlots(MultiplayerClient& client, uint32_t slots) { client.m_clientSlots = slots; }
    // Bytes of the fragments of unfinished groups, summed afresh.
    static size_t HeldFragmentBytes(const MultiplayerClient& client)
    {
        size_t bytes = 0;
        for (const auto& group : client.m_snapshotFragments)
            for (const auto& piece : group.second)
                bytes += piece.second.size();
        for (const auto& group : client.m_updateFragments)
            for (const auto& piece : group.second.pieces)
                bytes += piece.second.size();
        return bytes;
    }
    static std::vector<uint32_t> HeldSnapshotGroups(const MultiplayerClient& client)
    {
        std::vector<uint32_t> ids;
        for (const auto& group : client.m_snapshotFragments)
            ids.push_back(group.first);
        return ids;
    }
    // The client as joined to slot, its sockets open.
    static void Joined(MultiplayerClient& client, int slot) { client.m_ownSlot = slot; }
};
