// The client's receive path and its per-frame update.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "audio/audiostreamsource.h"
#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/multiplayerclient.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
using PacketFormat::k_headSize;
using PacketFormat::k_maxDatagram;

constexpr size_t k_kept = 33; // entries of every history and list
constexpr size_t k_mergeLimit = 8388608;
// What unfinished fragment groups may hold together: a sender that starts
// many groups and finishes none pins no more.
constexpr size_t k_heldFragmentLimit = 16u << 20;
// What a snapshot fragment adds after its slot and id.
constexpr size_t k_snapshotPiece = k_maxDatagram - k_headSize - 8;
constexpr size_t k_maxSnapshotGroup = k_mergeLimit / k_snapshotPiece;
constexpr uint64_t k_maxTCPMessage = (8u << 20) + 1024;
constexpr size_t k_audioBlockSamples = 1354;
constexpr int64_t k_lostAfterSeconds = 5;
constexpr size_t k_recordSize = sizeof(StateSync::WorldState::GlobalRecord);

uint16_t ServerPort() { return static_cast<uint16_t>(ConfigManager::GetIntVariable("serverUDP")); }

QX::FileHandle Reader(const void* bytes, size_t size)
{
    return QX::FileHandle(new QX::MemoryFileNoCopy(static_cast<const char*>(bytes), size), "");
}

template <typename T>
T Take(const QX::FileHandle& file)
{
    T value{};
    QXSerialisation::Serialiser s(file, false);
    s.Read(value);
    return value;
}

template <typename T>
void Put(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

std::string TakeBytes(const QX::FileHandle& file, uint32_t count)
{
    if (file.Tell() > file.GetSize() || count > file.GetSize() - file.Tell())
        throw std::runtime_error("IO Error. Failed on Read of a snapshot's bytes");
    std::string bytes(file.GetPointerConst() + file.Tell(), count);
    file.Seek(file.Tell() + count);
    return bytes;
}

std::string Dotted(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                  address & 255);
    return text;
}

// The patched bytes; false when the patch is refused.
bool Patch(const std::string& base, const std::string& patch, std::string& out)
{
    void* result = nullptr;
    size_t size = 0;
    const int status = bdelta_patch(base.data(), base.size(), patch.data(), patch.size(), &result, &size);
    if (status == 0 && result)
        out.assign(static_cast<const char*>(result), size);
    std::free(result);
    return status == 0;
}

// The bytes a slot table says follow its offsets; 0 when it is too short to
// say.
uint64_t DeclaredSlotBytes(const std::string& table)
{
    uint64_t count = 0, bytes = 0;
    if (table.size() < sizeof(count))
        return 0;
    std::memcpy(&count, table.data(), sizeof(count));
    if (count > static_cast<uint64_t>(StateSync::WorldState::k_slotCount) || table.size() < 16 + 8 * count)
        return 0;
    std::memcpy(&bytes, table.data() + 8 + 8 * count, sizeof(bytes));
    return bytes;
}

// Items the sender's own view keeps from its own input every frame, or
// whose fragments carry only part of a value: never re-applied.
bool Reapplied(uint32_t id)
{
    switch (id)
    {
    case 204: case 205: case 244: case 245: case 246: case 247: case 248: case 249: case 250: case 262:
    case 400: case 502: case 503: case 505: case 506: case 508: case 509: case 524: case 526:
        return false;
    default:
        return true;
    }
}
} // namespace

bool MultiplayerClient::Authenticate(Network::Packet& packet)
{
    const uint8_t* bytes = packet.GetData();
    const size_t size = packet.GetSize();
    if (!bytes || size < k_headSize || std::memcmp(bytes, PacketFormat::k_tag, PacketFormat::k_tagSize) != 0)
        return false;
    // Descriptions and refusals come before there is a link: the receive
    // path takes them only where a stranger's cannot hurt.
    if (!PacketFormat::IsSealed(bytes[PacketFormat::k_tagSize + 12]))
        return true;
    if (packet.GetAddress() != m_currentServer.address || packet.GetPort() != ServerPort())
        return false;
    const size_t content = m_link.Open(bytes, size);
    if (content < k_headSize)
        return false;
    Network::Packet opened(bytes, static_cast<uint16_t>(content));
    opened.SetEndpoint(packet.GetPort(), packet.GetAddress());
    packet = opened;
    return true;
}

void MultiplayerClient::ProcessUDPPacket(Network::Packet packet)
{
    const uint32_t remote = m_remoteSequence;
    // What recording the datagram pushes out of the list, to put back; a
    // copy of the list for every datagram cost an allocation per entry.
    const bool full = m_received.size() >= k_kept;
    const uint32_t oldest = m_received.empty() ? 0 : m_received.front();
    bool recorded = false;
    try
    {
        ReadUDPPacket(packet, recorded);
    }
    catch (const std::exception&)
    {
        // A datagram that breaks the format ends here, unacknowledged.
        if (recorded)
        {
            m_remoteSequence = remote;
            m_received.pop_back();
            if (full)
                m_received.push_front(oldest);
        }
    }
}

void MultiplayerClient::ReadUDPPacket(const Network::Packet& packet, bool& recorded)
{
    const size_t size = packet.GetSize();
    if (!packet.GetData() || size < k_headSize || size > k_maxDatagram ||
        std::memcmp(packet.GetData(), PacketFormat::k_tag, PacketFormat::k_tagSize) != 0)
        return;
    UDPPacketHeader header;
    std::memcpy(&header, packet.GetData() + PacketFormat::k_tagSize, sizeof(header));
    QX::FileHandle file = Reader(packet.GetData(), size);
    file.Seek(k_headSize);

    if (header.type == PT_SERVER_INFO)
    {
        // Servers answer from their own port: a description is taken as the
        // answer to a discovery of ours, or from the joined server. Nothing
        // else another machine sends changes a list or a join.
        const bool joining = (m_state == Connected || m_state == Paused) && Joining() &&
                             packet.GetAddress() == m_currentServer.address;
        if (packet.GetPort() != ServerPort() || (!joining && m_clock() > m_discoveryUntil))
            return;
        ServerInfo server;
        server.address = packet.GetAddress();
        QXSerialisation::Serialiser s(file, false);
        s.ReadInOne(server.name);
        s.ReadInOne(server.nonce); // the code's place carries the server's challenge
        s.ReadInOne(server.procHash);
        if (file.Tell() < file.GetSize())
            s.ReadInOne(server.salt);
        if (m_discoveredServers.count(server.address))
        {
            // Listed already: only a fresh challenge of the server being
            // joined counts.
            const std::string listed = m_discoveredServers[server.address].name;
            AddServerInfo(server);
            m_discoveredServers[server.address].name = listed;
            return;
        }
        if (m_discoveredServers.size() >= k_maxListed)
            return;
        Print(PRINT_INFO, "C: Discovered ServerInfo: %s (%s)\n", server.name.c_str(), Dotted(server.address).c_str());
        AddServerInfo(server);
        return;
    }
    // Only the joined server's own socket speaks for it.
    if (packet.GetAddress() != m_currentServer.address || packet.GetPort() != ServerPort())
        return;
    if (header.type == PT_REFUSAL)
    {
        // Nothing vouches for a refusal: it ends a join under way, never a
        // session.
        if (m_state != Connected || !Joining())
            return;
        std::string reason;
        QXSerialisation::Serialiser(file, false).ReadInOne(reason);
        const std::string name = m_currentServer.name;
        // Alone again, with sockets a later Init opens afresh.
        Disconnect();
        Deinit();
        m_lastRefusal = reason.empty() ? std::string("no reason given") : reason;
        Print(PRINT_INFO, "C: %s refused the join: %s\n", name.c_str(), m_lastRefusal.c_str());
        return;
    }
    m_clientSlots = header.clientSlots;
    if (m_state == Connected || m_state == Paused)
        m_lastReceive = m_clock();
    if (header.type != PT_UPDATE)
    {
        recorded = true;
        if (header.sequence > m_remoteSequence)
            m_remoteSequence = header.sequence;
        m_received.push_back(header.sequence);
        while (m_received.size() > k_kept)
            m_received.pop_front();
        for (uint32_t i = 0; i <= 32; ++i)
        {
            if (i > 0 && !(header.ackBitfield & (1u << (i - 1))))
                continue;
            const uint32_t acknowledged = header.ack - i;
            m_sentHistory.remove_if([acknowledged](const Network::Packet& sent) {
                uint32_t sequence = 0;
                std::memcpy(&sequence, sent.GetData() + PacketFormat::k_tagSize, 4);
                return sequence == acknowledged;
            });
        }
    }
    if (header.type == PT_SNAPSHOT)
        ReadSnapshot(file, header);
    else if (header.type == PT_UPDATE && header.groupSize <= 1)
    {
        while (file.Tell() < size)
            ApplyItem(file);
    }
    else if (header.type == PT_UPDATE)
        ReadUpdateFragment(file, header, packet);
}

void MultiplayerClient::ReadSnapshot(QX::FileHandle& file, const UDPPacketHeader& header)
{
    const uint32_t slot = Take<uint32_t>(file);
    const uint32_t snapshot = Take<uint32_t>(file);
    if (slot >= static_cast<uint32_t>(StateSync::WorldState::k_userCount))
        throw std::runtime_error("a snapshot for no slot");
    // Left unacknowledged (the caller undoes the recording), so that the
    // server sends it again.
    const auto unrecord = [] { throw std::runtime_error("a snapshot not taken"); };
    if (header.groupSize > 1)
    {
        if (header.groupID >= header.groupSize || header.groupSize > k_maxSnapshotGroup)
            unrecord();
        if (!m_snapshotFragments.count(snapshot) && m_snapshotFragments.size() >= k_kept)
            unrecord();
    }
    if (static_cast<int>(slot) != m_ownSlot)
    {
        m_showTCPWarning = false;
        JoinSlot(static_cast<int>(slot));
        UpdateAvatarEmotion(static_cast<uint8_t>(ConfigManager::GetIntVariable("avatarEmotion")));
    }
    if (header.groupSize <= 1)
    {
        if (!ApplySnapshot(file, snapshot))
            unrecord();
        return;
    }
    MakeRoomForFragment(k_maxDatagram, true, snapshot, 0);
    if (!m_snapshotStarted.count(snapshot))
        m_snapshotStarted[snapshot] = ++m_fragmentClock;
    std::vector<uint8_t>& piece = m_snapshotFragments[snapshot][header.groupID];
    m_heldFragmentBytes -= piece.capacity();
    piece.reserve(k_maxDatagram);
    piece.assign(file.GetPointerConst(), file.GetPointerConst() + file.GetSize());
    m_heldFragmentBytes += piece.capacity();
    m_snapshotGroupSizes[snapshot] = header.groupSize;
    auto& pieces = m_snapshotFragments[snapshot];
    if (pieces.size() < header.groupSize)
        unrecord();
    // Fragment 0 whole, then every later one's bytes after its slot and id.
    size_t length = 0;
    for (const auto& entry : pieces)
    {
        const size_t from = length == 0 ? 0 : k_headSize + 8;
        const size_t part = entry.second.size() > from ? entry.second.size() - from : 0;
        if (length + part > m_mergeBuffer.size())
        {
            ForgetSnapshotFragments(snapshot);
            unrecord();
        }
        std::memcpy(m_mergeBuffer.data() + length, entry.second.data() + from, part);
        length += part;
    }
    ForgetSnapshotFragments(snapshot);
    QX::FileHandle joined = Reader(m_mergeBuffer.data(), length);
    joined.Seek(k_headSize + 8);
    if (!ApplySnapshot(joined, snapshot))
        unrecord();
}

bool MultiplayerClient::ApplySnapshot(QX::FileHandle& file, uint32_t snapshot)
{
    const uint32_t baseId = Take<uint32_t>(file);
    const std::string data = TakeBytes(file, Take<uint32_t>(file));
    const std::string table = TakeBytes(file, Take<uint32_t>(file));
    if (baseId != 0 && snapshot == m_lastAppliedSnapshot)
        return true; // applied already; its datagram stays acknowledged

    std::string record = data, slots = table;
    if (baseId != 0)
    {
        const SnapshotBytes* base = nullptr;
        if (baseId == m_lastAppliedSnapshot && !m_base.record.empty())
            base = &m_base;
        for (const SnapshotBytes& entry : m_snapshotHistory)
            if (!base && entry.id == baseId && !entry.record.empty())
                base = &entry;
        if (!base || !Patch(base->record, data, record) || !Patch(base->table, table, slots))
            return false;
    }
    // Checked whole before anything changes: a record of the wrong size or
    // a table the reader refuses leaves every state as it was. The check
    // reads into one state kept for it: a state made afresh for every
    // snapshot cost some ninety allocations. A table reads over the bytes
    // there and leaves a longer one's tail behind, so after a longer table
    // the check starts afresh, as it always did.
    if (record.size() != k_recordSize)
        return false;
    if (!m_checked || m_checked->GetSlotFileSize() > DeclaredSlotBytes(slots))
    {
        m_checked = std::make_unique<StateSync::WorldState>();
        m_checked->Reset();
    }
    StateSync::WorldState& next = *m_checked;
    if (!next.SetRawGlobalRecord(record) || !next.SetRawSlotTable(slots))
    {
        m_checked.reset();
        return false;
    }

    m_base.id = m_lastAppliedSnapshot;
    m_snapshotHistory.push_back(std::move(m_base));
    m_base.record = std::move(record);
    m_base.table = std::move(slots);
    if (m_liveState && m_liveState->GetGlobalRecord())
    {
        m_liveState->SetRawGlobalRecord(m_base.record);
        m_liveState->CopySlots(next);
        m_liveState->SetIsDirty(true);
        if (baseId != 0 && !m_firstDatagram)
        {
            // Strokes of the snapshot before it in this same frame are kept
            // behind the new ones.
            StateSync::WorldState previous;
            previous.Reset();
            std::vector<WhiteboardStroke> earlier, strokes;
            if (previous.SetRawSlotTable(m_snapshotHistory.back().table) && previous.GetSlot(13, earlier) &&
                !earlier.empty())
            {
                m_liveState->GetSlot(13, strokes);
                strokes.insert(strokes.end(), earlier.begin(), earlier.end());
                m_liveState->SetSlot(13, strokes);
            }
        }
    }
    m_lastAppliedSnapshot = snapshot;
    return true;
}

void MultiplayerClient::ApplyItem(QX::FileHandle& file)
{
    if (!m_liveState)
    {
        file.Seek(file.GetSize());
        return;
    }
    uint32_t id = 0;
    if (file.GetSize() - file.Tell() >= sizeof(id))
        std::memcpy(&id, file.GetPointerConst() + file.Tell(), sizeof(id));
    const bool applied = id == IStateProcessor::UserAudioBuffer
                             ? ApplyVoice(file)
                             : StateProcessorRegister::ProcessState(m_liveState, file, false);
    if (!applied)
        file.Seek(file.GetSize());
}

bool MultiplayerClient::ApplyVoice(QX::FileHandle& file)
{
    // id, slot, time, n, then n bytes: the relay's number and the samples
    // it encrypted.
    const uint32_t id = Take<uint32_t>(file);
    const uint32_t slot = Take<uint32_t>(file);
    const double time = Take<double>(file);
    const uint32_t n = Take<uint32_t>(file);
    std::string block = TakeBytes(file, n);
    if (n < VoiceCipher::k_counterSize || slot >= static_cast<uint32_t>(StateSync::WorldState::k_userCount))
        return true; // passed over
    uint32_t number = 0;
    std::memcpy(&number, block.data(), sizeof(number));
    block.erase(0, VoiceCipher::k_counterSize);
    if (!VoiceCipher::Apply(m_keys.voice, VoiceCipher::RelayPrefix(), slot, number,
                            reinterpret_cast<uint8_t*>(&block[0]), block.size()))
        return true; // no voice key: nothing to hear
    std::string clear;
    Put(clear, id);
    Put(clear, slot);
    Put(clear, time);
    Put(clear, static_cast<uint32_t>(block.size()));
    clear += block;
    QX::FileHandle item = Reader(clear.data(), clear.size());
    return StateProcessorRegister::ProcessState(m_liveState, item, false);
}

void MultiplayerClient::ReadUpdateFragment(QX::FileHandle& file, const UDPPacketHeader& header,
                                           const Network::Packet& packet)
{
    constexpr size_t maxGroup = k_mergeLimit / (k_maxDatagram - k_headSize - 8);
    if (header.groupID >= header.groupSize || header.groupSize > maxGroup)
        return;
    const uint32_t id = Take<uint32_t>(file);
    const uint32_t sub = id == IStateProcessor::UserAudioBuffer ? Take<uint32_t>(file) : 0;
    if (sub >= static_cast<uint32_t>(StateSync::WorldState::k_userCount) || !StateProcessorRegister::GetProcessor(id))
        return;
    const size_t bytes = packet.GetSize() - file.Tell();
    MakeRoomForFragment(bytes, false, id, sub);
    UpdateGroup& group = m_updateFragments[{id, sub}];
    if (group.pieces.empty() || group.sequence != header.sequence)
    {
        for (const auto& held : group.pieces)
            m_heldFragmentBytes -= held.second.size();
        group.pieces.clear();
        group.sequence = header.sequence;
        group.started = ++m_fragmentClock;
    }
    std::string& piece = group.pieces[header.groupID];
    m_heldFragmentBytes -= piece.size();
    piece.assign(reinterpret_cast<const char*>(packet.GetData()) + file.Tell(), bytes);
    m_heldFragmentBytes += piece.size();
    if (group.pieces.size() != header.groupSize)
        return;
    std::string item(reinterpret_cast<const char*>(&id), 4);
    if (id == IStateProcessor::UserAudioBuffer)
        item.append(reinterpret_cast<const char*>(&sub), 4);
    for (const auto& held : group.pieces)
        item += held.second;
    ForgetUpdateFragments({id, sub});
    QX::FileHandle whole = Reader(item.data(), item.size());
    ApplyItem(whole);
}

void MultiplayerClient::ForgetSnapshotFragments(uint32_t snapshot)
{
    const auto found = m_snapshotFragments.find(snapshot);
    if (found != m_snapshotFragments.end())
        for (const auto& piece : found->second)
            m_heldFragmentBytes -= piece.second.capacity();
    m_snapshotFragments.erase(snapshot);
    m_snapshotGroupSizes.erase(snapshot);
    m_snapshotStarted.erase(snapshot);
}

void MultiplayerClient::ForgetUpdateFragments(const std::pair<uint32_t, uint32_t>& key)
{
    const auto found = m_updateFragments.find(key);
    if (found == m_updateFragments.end())
        return;
    for (const auto& piece : found->second.pieces)
        m_heldFragmentBytes -= piece.second.size();
    m_updateFragments.erase(found);
}

void MultiplayerClient::MakeRoomForFragment(size_t bytes, bool snapshot, uint32_t id, uint32_t sub)
{
    while (m_heldFragmentBytes + bytes > k_heldFragmentLimit)
    {
        // The oldest group but the one the piece joins.
        uint64_t oldest = UINT64_MAX;
        bool oldestIsSnapshot = false;
        std::pair<uint32_t, uint32_t> key{0, 0};
        for (const auto& entry : m_snapshotStarted)
            if (entry.second < oldest && !(snapshot && entry.first == id))
            {
                oldest = entry.second;
                oldestIsSnapshot = true;
                key = {entry.first, 0};
            }
        for (const auto& entry : m_updateFragments)
            if (entry.second.started < oldest && !(!snapshot && entry.first == std::make_pair(id, sub)))
            {
                oldest = entry.second.started;
                oldestIsSnapshot = false;
                key = entry.first;
            }
        if (oldest == UINT64_MAX)
            return;
        if (oldestIsSnapshot)
            ForgetSnapshotFragments(key.first);
        else
            ForgetUpdateFragments(key);
    }
}

void MultiplayerClient::ProcessTCPPacket(Network::Packet packet)
{
    const uint8_t* bytes = packet.GetData();
    const size_t size = bytes ? packet.GetSize() : 0;
    size_t at = 0;
    while (at < size)
    {
        // The length may itself arrive in pieces.
        if (m_tcpMessage.size() < sizeof(TCPPacketHeader))
        {
            const size_t take = std::min(sizeof(TCPPacketHeader) - m_tcpMessage.size(), size - at);
            m_tcpMessage.append(reinterpret_cast<const char*>(bytes + at), take);
            at += take;
            if (m_tcpMessage.size() < sizeof(TCPPacketHeader))
                return;
        }
        uint64_t length = 0;
        std::memcpy(&length, m_tcpMessage.data(), sizeof(length));
        if (length == 0)
        {
            m_tcpMessage.clear(); // a keep-alive
            continue;
        }
        if (length < sizeof(TCPPacketHeader) + 4 || length > k_maxTCPMessage)
        {
            // The stream has lost its framing: nothing after this can be read.
            Print(PRINT_WARNING, "C: Closed the TCP link: message length %llu\n",
                  static_cast<unsigned long long>(length));
            m_tcpMessage.clear();
            StopSlotConnect();
            if (m_tcp)
                m_tcp->Close();
            return;
        }
        const size_t take = std::min(static_cast<size_t>(length) - m_tcpMessage.size(), size - at);
        m_tcpMessage.append(reinterpret_cast<const char*>(bytes + at), take);
        at += take;
        if (m_tcpMessage.size() == length)
        {
            const std::string message = std::move(m_tcpMessage);
            m_tcpMessage.clear();
            QX::FileHandle file = Reader(message.data(), message.size());
            file.Seek(sizeof(TCPPacketHeader));
            try
            {
                ApplyItem(file);
            }
            catch (const std::exception&)
            {
                // A message whose item runs past its length is dropped alone.
            }
        }
    }
}

void MultiplayerClient::SendKeepAlive()
{
    // The proof rides along until a snapshot names the own slot: the
    // challenge it answers, the own nonce and the proof.
    const size_t size = ConstructPacketBody(m_packetBuffer.data(), NewUDPPacketHeader(PT_KEEP_ALIVE));
    std::string bytes(reinterpret_cast<const char*>(m_packetBuffer.data()), size);
    if (Joining())
        bytes += m_provedNonce + m_clientNonce + m_joinProof;
    m_udp->Send(Sealed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void MultiplayerClient::SendOutgoing()
{
    for (const Network::Packet& packet : m_outgoing)
    {
        m_udp->Send(Sealed(packet.GetData(), packet.GetSize()));
        m_sentHistory.push_back(packet);
    }
    m_outgoing.clear();
}

void MultiplayerClient::ReapplySentItems()
{
    if (!m_liveState)
        return;
    for (const Network::Packet& packet : m_sentHistory)
    {
        const uint8_t* bytes = packet.GetData();
        if (!bytes || packet.GetSize() < k_headSize + 2 ||
            std::memcmp(bytes, PacketFormat::k_tag, PacketFormat::k_tagSize) != 0)
            return;
        uint16_t groupSize = 1;
        std::memcpy(&groupSize, bytes + PacketFormat::k_groupSizeOffset, 2);
        // A fragment holds only part of its value.
        if (groupSize > 1 || packet.GetSize() < k_headSize + 4)
            continue;
        uint32_t id = 0;
        std::memcpy(&id, bytes + k_headSize, 4);
        if (!Reapplied(id))
            continue;
        QX::FileHandle file = Reader(bytes, packet.GetSize());
        file.Seek(k_headSize);
        try
        {
            ApplyItem(file);
        }
        catch (const std::exception&)
        {
        }
    }
}

void MultiplayerClient::Update(float frameTime)
{
    m_time += frameTime;
    CheckSlotConnect();
    if (m_state == Disconnected)
        return;
    if (m_state == Connected && !Joining())
    {
        UpdateUserName(ConfigManager::GetStringVariable("avatarName"));
        UpdateUserAffiliation(ConfigManager::GetStringVariable("avatarAffiliation"));
        UpdateUserColor(ConfigManager::GetIntVariable("avatarColorARGB"));
        UpdateIsMuted();
        UpdateUserAvatarInfo(ConfigManager::GetStringVariable("avatarGlbURL"),
                             static_cast<uint8_t>(ConfigManager::GetIntVariable("avatarGlbVersion")), false);
    }

    const bool wasJoining = m_state == Connected && Joining();
    if (m_state == Connected || m_state == Paused)
        TakeKeys();
    m_firstDatagram = true;
    for (uint32_t n = m_udp ? m_udp->GetReceivedCount() : 0; n > 0 && m_udp && m_state != Disconnected; --n)
    {
        Network::Packet packet = m_udp->Receive();
        if (!packet.GetData())
            break;
        if (!Authenticate(packet))
            continue;
        ProcessUDPPacket(packet);
        m_firstDatagram = false;
    }
    if (m_tcp && m_tcp->GetConnectionCount() != m_tcpConnections)
    {
        // A new connection starts a new stream: nothing half read before
        // it frames what it brings.
        m_tcpConnections = m_tcp->GetConnectionCount();
        m_tcpMessage.clear();
    }
    for (uint32_t n = m_tcp ? m_tcp->GetReceivedCount() : 0; n > 0 && m_tcp && m_state != Disconnected; --n)
    {
        const Network::Packet packet = m_tcp->Receive();
        if (!packet.GetData())
            break;
        ProcessTCPPacket(packet);
    }
    if (m_state == Disconnected)
        return; // refused
    if (wasJoining && !Joining())
    {
        // Written before the server named the slot, the per-user items carry
        // none the server takes: what the frames since wrote goes, as it did
        // while joining, and the next frame writes it under the own slot.
        m_outgoing.clear();
        m_currentLength = 0;
    }
    while (!m_snapshotFragments.empty() && m_snapshotFragments.begin()->first < m_lastAppliedSnapshot)
        ForgetSnapshotFragments(m_snapshotFragments.begin()->first);

    if (m_state == Connecting)
    {
        m_outgoing.clear();
        m_sentHistory.clear();
    }
    else if (m_state == Connected || m_state == Paused)
    {
        const int64_t silence = std::chrono::duration_cast<std::chrono::seconds>(m_clock() - m_lastReceive).count();
        if (silence > k_lostAfterSeconds)
        {
            const std::string name = m_currentServer.name;
            const std::string address = Dotted(m_currentServer.address);
            Disconnect();
            Deinit();
            Print(PRINT_INFO, "C: Lost connection with %s (%s)\n", name.c_str(), address.c_str());
            return;
        }
        if (m_udp)
        {
            if (Joining())
            {
                // Nothing but the proof is taken from an endpoint not yet
                // admitted, and it waits for the server's challenge.
                m_outgoing.clear();
                m_currentLength = 0;
                if (!m_joinProof.empty())
                    SendKeepAlive();
            }
            else
            {
                if (m_currentLength != 0)
                {
                    PushUpdatePacket();
                    StartDatagram(NewUDPPacketHeader(PT_UPDATE));
                }
                if (m_outgoing.empty())
                    SendKeepAlive();
                else
                    SendOutgoing();
            }
        }
    }
    else if (m_state == Recording)
    {
        if (m_currentLength != 0)
        {
            PushUpdatePacket();
            StartDatagram(NewUDPPacketHeader(PT_UPDATE));
        }
        for (const Network::Packet& packet : m_outgoing)
            if (packet.GetSize() >= k_headSize)
                AppendRecord(reinterpret_cast<const char*>(packet.GetData()) + k_headSize,
                             packet.GetSize() - k_headSize);
        m_outgoing.clear();
    }

    while (m_sentHistory.size() > k_kept)
    {
        Network::Packet& oldest = m_sentHistory.front();
        uint8_t* retries = const_cast<uint8_t*>(oldest.GetData()) + PacketFormat::k_tagSize + 13;
        if (*retries > 0)
        {
            --*retries;
            m_outgoing.push_back(oldest);
        }
        m_sentHistory.pop_front();
    }
    while (m_snapshotHistory.size() > k_kept)
        m_snapshotHistory.pop_front();
    if (m_state == Paused)
        m_sentHistory.clear();
    else
        ReapplySentItems();
}

void MultiplayerClient::UpdateAudioBuffer(const short* samples, size_t byteCount, double timeStamp)
{
    if (m_narrationPlaying && m_state != Connected && m_state != Paused)
        return;
    const size_t count = samples ? byteCount / sizeof(short) : 0;
    int64_t sum = 0;
    for (size_t i = 0; i < std::min(count, k_audioBlockSamples); ++i)
        sum += std::abs(static_cast<int>(samples[i]));
    // A muted user is silent to the others: no loudness moves its mouth.
    const int32_t mean = m_muted ? 0 : static_cast<int32_t>(sum / static_cast<int64_t>(k_audioBlockSamples));
    std::vector<char> buffer(byteCount, 0);
    if (!m_muted && m_state != Recording && samples)
        std::memcpy(buffer.data(), samples, count * sizeof(short));

    StateSync::WorldState::GlobalRecord* record = LiveRecord();
    if ((m_state == Disconnected || m_state == Recording || m_state == Paused) && record)
        record->UserAudioBufferMeans[0] = mean;
    if (m_state == Disconnected || m_state == Paused)
    {
        if (m_liveState && m_liveState->GetUserAudioEntry(0))
        {
            std::vector<char> entry(StateSync::WorldState::k_userAudioEntrySize, 0);
            std::memcpy(entry.data(), buffer.data(),
                        std::min(buffer.size(), StateSync::WorldState::k_userAudioSampleBytes));
            std::memcpy(entry.data() + StateSync::WorldState::k_userAudioSampleBytes, &timeStamp, sizeof(double));
            m_liveState->SetUserAudioEntry(0, entry.data());
        }
        return;
    }
    // Muted, no block leaves at all: its silence would be nothing but
    // keystream to whoever captures it.
    if ((m_state == Connecting || m_state == Connected) && !m_muted && m_packetBuffer.size() == k_maxDatagram)
    {
        // The session's own key, from its access code: until it is there
        // nothing is sent.
        if (m_keys.voice.empty() || m_provedNonce.empty())
        {
            if (!m_warnedNoAudioKey)
                Print(PRINT_WARNING, "C: No voice key is known yet; the microphone is not sent\n");
            m_warnedNoAudioKey = true;
        }
        else
        {
            // Each block under a nonce of its own: the join's prefix, the
            // slot and the block's number.
            const uint32_t number = m_voiceNumber++;
            VoiceCipher::Apply(m_keys.voice, VoiceCipher::JoinPrefix(m_provedNonce), SlotField(), number,
                               reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
            CheckUpdatePacketSize(k_maxDatagram + 1);
            QX::FileHandle item(new QX::MemoryFileAppenable(), "");
            item.Write(reinterpret_cast<const char*>(m_packetBuffer.data()), k_headSize);
            QXSerialisation::Serialiser s(item, true);
            s.Write(static_cast<uint32_t>(IStateProcessor::UserAudioBuffer));
            s.Write(SlotField());
            s.Write(timeStamp);
            s.Write(static_cast<uint32_t>(VoiceCipher::k_counterSize + byteCount));
            s.Write(number);
            if (!buffer.empty())
                item.Write(buffer.data(), buffer.size());
            WritePendingPacketFragments(item, false);
        }
    }
    SendItem(IStateProcessor::UserAudioBufferMeans, true, mean);
}
