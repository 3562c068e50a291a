#pragma once

// Reaches into the client for what the tests watch: the state set without
// a server, the datagrams waiting to be sent.

#include <string>
#include <vector>

#include "multiplayer/multiplayerclient.h"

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
    }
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
};
