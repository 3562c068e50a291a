#include "multiplayer/multiplayerclient.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "configsettings/configmanager.h"
#include "logging/logging.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "platform/sockets/sockets.h"
#include "audio/audiostreamsource.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "statesync/slotcodec.h"

namespace
{
constexpr size_t k_mergeBufferSize = 8388608;
constexpr size_t k_tcpPieceSize = 32768;
// The longest TCP message the server takes.
constexpr uint64_t k_maxImageMessage = (8u << 20) + 1024;
// A size no datagram has room for: finishes the current one.
constexpr size_t k_freshDatagram = PacketFormat::k_maxDatagram + 1;
// How long after a discovery its answers are taken.
constexpr auto k_discoveryWindow = std::chrono::seconds(5);

uint16_t ServerUDPPort() { return static_cast<uint16_t>(ConfigManager::GetIntVariable("serverUDP")); }

template <typename T>
void Append(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void Append(std::string& bytes, bool value) { bytes.push_back(value ? 1 : 0); }

template <typename T>
std::string EncodeRecord(const T& value)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser s(file, true);
    s.Write(value);
    return std::string(file.GetPointerConst(), file.GetSize());
}
} // namespace

MultiplayerClient::MultiplayerClient(StateSync::WorldState* liveState)
    : m_liveState(liveState), m_clock([] { return Clock::now(); })
{
}

MultiplayerClient::~MultiplayerClient()
{
    // Deleting the managers stops and joins their workers.
    StopSlotConnect();
    m_tcp.reset();
    m_udp.reset();
}

void MultiplayerClient::Init(bool sockets)
{
    if (m_udp)
        return;
    if (sockets)
    {
        m_udp = std::make_unique<UDPPacketManager>(ConfigManager::GetIntVariable("localUDP"), INADDR_ANY);
        m_udp->Start();
    }
    m_packetBuffer.assign(PacketFormat::k_maxDatagram, 0);
    m_currentLength = 0;
    m_mergeBuffer.resize(k_mergeBufferSize);
    m_outgoing.clear();
    m_sentHistory.clear();
    if (sockets)
    {
        m_tcp = std::make_unique<TCPPacketManager>(ConfigManager::GetIntVariable("clientTCPFirst"),
                                                   ConfigManager::GetIntVariable("clientTCPLast"), INADDR_ANY);
        m_tcp->Init();
    }
    m_received.clear();
    m_remoteSequence = 0;
    m_state = Connecting;
    m_lastAppliedSnapshot = 0;
    m_snapshotFragments.clear();
    m_snapshotGroupSizes.clear();
    m_snapshotHistory.clear();
    m_base = SnapshotBytes();
    m_updateFragments.clear();
    m_snapshotStarted.clear();
    m_heldFragmentBytes = 0;
    m_tcpMessage.clear();
    m_ownSlot = -1;
    m_time = 0.0;
    if (m_liveState)
        m_liveState->Reset();
}

void MultiplayerClient::Deinit()
{
    StopSlotConnect();
    m_tcp.reset();
    m_udp.reset();
    m_currentLength = 0;
}

void MultiplayerClient::Connect(ServerInfo server, const std::string& accessCode)
{
    m_menusDirty = {true, true};
    m_muted = true;
    if (!m_udp)
    {
        Print(PRINT_WARNING, "MultiplayerClient: Connect before Init refused\n");
        return;
    }
    // Builds with other item registries would read each other's items
    // wrongly.
    if (server.procHash != StateProcessorRegister::GetProcessorHash())
    {
        Print(PRINT_WARNING, "MultiplayerClient: server %lu runs another item registry, not joined\n",
              static_cast<unsigned long>(server.address));
        return;
    }
    if (m_accessCode != accessCode)
    {
        m_keys = SessionKeys();
        m_keysSalt.clear();
    }
    m_accessCode = accessCode;
    m_joinProof.clear();
    m_provedNonce.clear();
    m_link = DatagramLink();
    server.accessCode.clear();
    m_currentServer = server;
    DeriveKeys();
    TakeKeys();
    m_lastRefusal.clear();
    m_ownSlot = -1;
    m_state = Connected;
    m_lastReceive = m_clock();
    m_localSequence = 0;
    m_remoteSequence = 0;
    m_received.clear();
    m_currentLength = 0;
    if (server.nonce.empty())
    {
        // Known from the rooms service only: its description brings a nonce.
        m_discoveryUntil = m_clock() + k_discoveryWindow;
        Network::Packet packet = Discovery();
        packet.SetEndpoint(ServerUDPPort(), server.address);
        m_udp->Send(packet);
    }
    Print(PRINT_INFO, "%lu\n", static_cast<unsigned long>(m_currentServer.address));
}

void MultiplayerClient::AddServerInfo(const ServerInfo& server)
{
    if (m_discoveredServers.size() < k_maxListed || m_discoveredServers.count(server.address))
        m_discoveredServers[server.address] = server;
    // Once joined, nothing a description says touches the join: a forged
    // one would take the challenge and salt the keys came from.
    if ((m_state == Connected || m_state == Paused) && Joining() && server.address == m_currentServer.address && !server.nonce.empty() &&
        server.procHash == m_currentServer.procHash)
    {
        m_currentServer.nonce = server.nonce;
        m_currentServer.salt = server.salt;
        m_joinProof.clear();
        DeriveKeys();
        TakeKeys();
    }
}

void MultiplayerClient::DeriveKeys()
{
    const std::string& salt = m_currentServer.salt;
    if (salt.empty() || salt == m_keysSalt)
        return;
    // A derivation still running for another salt ends unheard.
    m_keys = SessionKeys();
    m_keysSalt = salt;
    const std::string code = m_accessCode;
    // On a thread of its own, which nobody waits for: a join given up
    // meanwhile leaves it to finish unheard.
    std::packaged_task<SessionKeys()> task([code, salt] { return SessionKeys::Derive(code, salt); });
    m_deriving = task.get_future();
    std::thread(std::move(task)).detach();
}

void MultiplayerClient::TakeKeys()
{
    if (m_deriving.valid() && m_deriving.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        m_keys = m_deriving.get();
    if (!m_joinProof.empty() || m_currentServer.nonce.empty() || ProofKey().empty())
        return;
    // A nonce of our own per proof: the link's keys are this join's alone,
    // whatever the server's challenge.
    m_clientNonce = SessionKeys::NewSalt();
    m_joinProof = SessionKeys::JoinProof(ProofKey(), m_currentServer.nonce, m_clientNonce);
    m_provedNonce = m_currentServer.nonce;
    m_link = DatagramLink(DatagramLink::End::Client, ProofKey(), m_provedNonce, m_clientNonce);
    m_voiceNumber = 0;
}

void MultiplayerClient::JoinSlot(int slot)
{
    m_ownSlot = slot;
    // A message half read belongs to the connection that ends here.
    m_tcpMessage.clear();
    m_slotRetryWait = std::chrono::milliseconds(0);
    if (!m_tcp || slot < 0)
        return;
    const int port = SlotPort(slot);
    // The link's first message proves the join again, on every connection.
    std::string greeting;
    const uint64_t length = PacketFormat::k_slotProofSize;
    greeting.append(reinterpret_cast<const char*>(&length), sizeof(length));
    greeting.append(reinterpret_cast<const char*>(&PacketFormat::k_slotProofItem), 4);
    greeting += SessionKeys::SlotProof(ProofKey(), m_provedNonce, static_cast<uint32_t>(slot));
    m_tcp->SetGreeting(greeting);
    StartSlotConnect(m_currentServer.address, static_cast<uint16_t>(port));
}

void MultiplayerClient::StartSlotConnect(uint32_t address, uint16_t port)
{
    StopSlotConnect();
    m_slotConnectCancel = false;
    m_slotConnectState = SlotConnecting;
    const int timeoutMs = std::max(1, ConfigManager::GetIntVariable("slotConnectTimeoutMs"));
    TCPPacketManager* tcp = m_tcp.get();
    m_slotConnect = std::thread([this, tcp, address, port, timeoutMs] {
        const bool connected = tcp->Connect(address, port, timeoutMs, &m_slotConnectCancel);
        m_slotConnectState = connected ? SlotConnected : SlotConnectFailed;
    });
}

void MultiplayerClient::StopSlotConnect()
{
    // The connect looks at the flag every few tens of milliseconds.
    m_slotConnectCancel = true;
    if (m_slotConnect.joinable())
        m_slotConnect.join();
    m_slotConnectState = NoSlotConnect;
}

uint16_t MultiplayerClient::SlotPort(int slot) const
{
    return static_cast<uint16_t>(ConfigManager::GetIntVariable("slotTCPBase") + slot);
}

void MultiplayerClient::CheckSlotConnect()
{
    if (m_slotConnectState == SlotConnecting)
        return;
    if (m_slotConnectState != NoSlotConnect)
    {
        if (m_slotConnectState == SlotConnectFailed)
        {
            m_showTCPWarning = true;
            ScheduleSlotRetry();
        }
        else
        {
            m_showTCPWarning = false;
            m_slotRetryWait = std::chrono::milliseconds(0);
        }
        if (m_slotConnect.joinable())
            m_slotConnect.join();
        m_slotConnectState = NoSlotConnect;
        return;
    }
    // Without its link the user would miss every slide of the session: while
    // the slot is held it is tried again, waiting longer each time.
    if (!m_tcp || m_ownSlot <= 0 || (m_state != Connected && m_state != Paused) || !m_tcp->ConnectFailed())
        return;
    if (m_slotRetryWait.count() == 0)
        ScheduleSlotRetry(); // lost by the manager's own reconnect
    else if (m_clock() >= m_slotRetryAt)
        StartSlotConnect(m_currentServer.address, SlotPort(m_ownSlot));
}

void MultiplayerClient::ScheduleSlotRetry()
{
    using std::chrono::milliseconds;
    m_slotRetryWait =
        m_slotRetryWait.count() == 0 ? milliseconds(1000) : std::min(milliseconds(30000), m_slotRetryWait * 2);
    m_slotRetryAt = m_clock() + m_slotRetryWait;
}

void MultiplayerClient::Disconnect()
{
    m_currentServer = ServerInfo();
    m_accessCode.clear();
    m_joinProof.clear();
    m_provedNonce.clear();
    m_keys = SessionKeys();
    m_keysSalt.clear();
    m_deriving = std::future<SessionKeys>();
    m_link = DatagramLink();
    m_tcpMessage.clear();
    m_state = Disconnected;
    m_ownSlot = -1;
    StopSlotConnect();
    if (m_udp)
    {
        // The frame's last datagrams leave first; sending them never blocks.
        m_udp->Flush(std::chrono::milliseconds(100));
        m_udp->Close();
    }
    if (m_tcp)
        m_tcp->Close();
    m_currentLength = 0;
    m_menusDirty = {true, true};
    m_muted = false;
}

std::vector<ServerInfo> MultiplayerClient::DiscoverAndList(const std::string& address,
                                                           std::chrono::milliseconds wait, SendFailure* failure)
{
    Init();
    if (m_udp)
    {
        // Only what this discovery sends counts.
        uint32_t ignored = 0;
        int error = 0;
        m_udp->TakeSendFailure(ignored, error);
    }
    DiscoverLocalServers(address);
    const auto end = std::chrono::steady_clock::now() + wait;
    constexpr std::chrono::milliseconds k_step(20);
    while (std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(k_step);
        Update(std::chrono::duration<float>(k_step).count());
    }
    if (failure && m_udp)
        m_udp->TakeSendFailure(failure->address, failure->error);
    return GetLocalServerList();
}

void MultiplayerClient::DiscoverLocalServers(const std::string& address)
{
    if (!m_udp)
    {
        Print(PRINT_WARNING, "MultiplayerClient: discovery before Init refused\n");
        return;
    }
    m_discoveredServers.clear();
    m_discoveryUntil = m_clock() + k_discoveryWindow;
    const std::string where = address.empty() ? ConfigManager::GetStringVariable("discoveryAddress") : address;
    in_addr parsed{};
    if (inet_pton(AF_INET, where.c_str(), &parsed) != 1)
    {
        Print(PRINT_WARNING, "MultiplayerClient: discovery address \"%s\" is no IPv4 address\n", where.c_str());
        return;
    }
    Network::Packet packet = Discovery();
    const uint32_t host = ntohl(parsed.s_addr);
    packet.SetEndpoint(ServerUDPPort(), host);
    // The limited broadcast or one of this machine's networks'.
    if (Platform::IsBroadcastAddress(host))
        packet.SetBroadcast();
    m_udp->Send(packet);
    // A server that takes only this machine hears no broadcast: asked
    // there too, unless the caller named the one place to ask.
    if (address.empty() && host != INADDR_LOOPBACK)
    {
        Network::Packet local(packet.GetData(), packet.GetSize());
        local.SetEndpoint(ServerUDPPort(), INADDR_LOOPBACK);
        m_udp->Send(local);
    }
}

Network::Packet MultiplayerClient::Discovery()
{
    // Built apart from the buffer, where an update datagram may be filling.
    std::vector<uint8_t> bytes(PacketFormat::k_discoverySize, 0);
    ConstructPacketBody(bytes.data(), NewUDPPacketHeader(PT_DISCOVERY));
    return Network::Packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
}

Network::Packet MultiplayerClient::Sealed(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> sealed(bytes, bytes + size);
    if (size >= PacketFormat::k_headSize && PacketFormat::IsSealed(bytes[PacketFormat::k_tagSize + 12]))
    {
        sealed.resize(size + PacketFormat::k_trailerSize);
        m_link.Seal(sealed.data(), size);
    }
    Network::Packet packet(sealed.data(), static_cast<uint16_t>(sealed.size()));
    packet.SetEndpoint(ServerUDPPort(), m_currentServer.address);
    return packet;
}

std::vector<ServerInfo> MultiplayerClient::GetLocalServerList() const
{
    std::vector<ServerInfo> servers;
    for (const auto& entry : m_discoveredServers)
        servers.push_back(entry.second);
    return servers;
}

void MultiplayerClient::Record(QX::FileHandle file)
{
    m_recordingFile = file;
    m_recordedProjects.clear();
    m_state = Recording;
}

TCPPacketHeader MultiplayerClient::NewTCPPacketHeader(uint64_t size)
{
    TCPPacketHeader header;
    header.dataSize = size;
    return header;
}

bool MultiplayerClient::Passes(Guard guard) const
{
    if (!m_narrationPlaying || guard == Guard::None)
        return true;
    return guard == Guard::Live && (m_state == Connected || m_state == Paused);
}

StateSync::WorldState::GlobalRecord* MultiplayerClient::LiveRecord()
{
    return m_liveState ? m_liveState->GetGlobalRecord() : nullptr;
}

int MultiplayerClient::OwnEntry() const
{
    const int slot = GetUserId();
    return slot < 0 ? 0 : slot % StateSync::WorldState::k_userCount;
}

UDPPacketHeader MultiplayerClient::NewUDPPacketHeader(PacketType type)
{
    UDPPacketHeader header;
    header.sequence = m_localSequence++;
    header.ack = m_remoteSequence;
    for (uint32_t s : m_received)
    {
        const uint32_t bit = header.ack - s - 1;
        if (s < header.ack && bit < 32)
            header.ackBitfield |= 1u << bit;
    }
    header.type = type;
    return header;
}

void MultiplayerClient::StartDatagram(const UDPPacketHeader& header)
{
    m_currentLength = ConstructPacketBody(m_packetBuffer.data(), header);
}

void MultiplayerClient::CheckUpdatePacketSize(size_t size)
{
    if (m_currentLength != 0 && m_currentLength + size <= PacketFormat::k_maxDatagram)
        return;
    if (m_currentLength != 0)
        PushUpdatePacket();
    StartDatagram(NewUDPPacketHeader(PT_UPDATE));
}

void MultiplayerClient::PushUpdatePacket()
{
    if (m_state == Recording)
    {
        // Into the recording at once: a bulk item sent next is recorded
        // straight away and must not pass the items sent before it.
        if (m_currentLength >= PacketFormat::k_headSize)
            AppendRecord(reinterpret_cast<const char*>(m_packetBuffer.data()) + PacketFormat::k_headSize,
                         m_currentLength - PacketFormat::k_headSize);
        m_currentLength = 0;
        return;
    }
    Network::Packet packet(m_packetBuffer.data(), static_cast<uint16_t>(m_currentLength));
    PushUpdatePacket(packet);
    m_currentLength = 0;
}

void MultiplayerClient::PushUpdatePacket(Network::Packet& packet)
{
    packet.SetEndpoint(ServerUDPPort(), m_currentServer.address);
    m_outgoing.push_back(packet);
}

void MultiplayerClient::AppendRecord(const char* bytes, size_t size)
{
    if (!m_recordingFile.Valid())
        return;
    QXSerialisation::Serialiser s(m_recordingFile, true);
    s.Write(m_time);
    s.Write(static_cast<uint32_t>(size));
    if (size != 0 && !m_recordingFile.Write(bytes, size))
        throw std::runtime_error("IO Error. Failed on Write of a recorded packet");
}

void MultiplayerClient::WritePendingPacketFragments(QX::FileHandle& item, bool itemAlone)
{
    using PacketFormat::k_headSize;
    using PacketFormat::k_maxDatagram;
    if (m_state == Recording)
    {
        // A recorded item is whole, whatever its size.
        const size_t start = itemAlone ? 0 : k_headSize;
        if (item.GetSize() < start)
            return;
        AppendRecord(item.GetPointerConst() + start, item.GetSize() - start);
        return;
    }
    if (m_packetBuffer.size() != k_maxDatagram)
        return; // before Init there is no buffer to build in
    item.Seek(itemAlone ? 0 : k_headSize);
    uint32_t id = 0;
    if (!item.ReadUInt(id))
        return;
    if (m_currentLength == 0)
        StartDatagram(NewUDPPacketHeader(PT_UPDATE));
    std::memcpy(&m_packetBuffer[m_currentLength], &id, 4);
    m_currentLength += 4;
    const char* bytes = item.GetPointerConst();
    size_t position = item.Tell();
    const size_t end = item.GetSize();
    std::vector<Network::Packet> fragments;
    UDPPacketHeader header;
    std::memcpy(&header, &m_packetBuffer[PacketFormat::k_tagSize], sizeof(header));
    while (k_maxDatagram - m_currentLength < end - position)
    {
        const size_t room = k_maxDatagram - m_currentLength;
        std::memcpy(&m_packetBuffer[m_currentLength], bytes + position, room);
        position += room;
        fragments.emplace_back(m_packetBuffer.data(), static_cast<uint16_t>(k_maxDatagram));
        UDPPacketHeader next = NewUDPPacketHeader(PT_UPDATE);
        --m_localSequence; // every fragment carries the first one's number
        next.sequence = header.sequence;
        next.groupID = static_cast<uint16_t>(fragments.size());
        StartDatagram(next);
        std::memcpy(&m_packetBuffer[m_currentLength], &id, 4);
        m_currentLength += 4;
    }
    std::memcpy(&m_packetBuffer[m_currentLength], bytes + position, end - position);
    m_currentLength += end - position;
    fragments.emplace_back(m_packetBuffer.data(), static_cast<uint16_t>(m_currentLength));
    StartDatagram(NewUDPPacketHeader(PT_UPDATE));
    for (Network::Packet& packet : fragments)
    {
        if (fragments.size() > 1)
        {
            const uint16_t size = static_cast<uint16_t>(fragments.size());
            uint8_t* data = const_cast<uint8_t*>(packet.GetData());
            std::memcpy(data + PacketFormat::k_groupSizeOffset, &size, 2);
        }
        PushUpdatePacket(packet);
    }
}

std::string MultiplayerClient::ItemHead(IStateProcessor::Types id, bool user) const
{
    std::string bytes;
    Append(bytes, static_cast<uint32_t>(id));
    if (user)
        Append(bytes, SlotField());
    return bytes;
}

void MultiplayerClient::SendBytes(const std::string& item)
{
    if (item.size() > PacketFormat::k_maxInlineItem)
    {
        // Past one datagram's room: the bulk path splits it.
        SendBulk(item);
        return;
    }
    if (m_packetBuffer.size() != PacketFormat::k_maxDatagram)
        return;
    CheckUpdatePacketSize(item.size());
    std::memcpy(&m_packetBuffer[m_currentLength], item.data(), item.size());
    m_currentLength += item.size();
}

void MultiplayerClient::SendBulk(const std::string& item)
{
    if (m_packetBuffer.size() != PacketFormat::k_maxDatagram)
        return;
    CheckUpdatePacketSize(k_freshDatagram);
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    file.Write(reinterpret_cast<const char*>(m_packetBuffer.data()), m_currentLength);
    file.Write(item.data(), item.size());
    WritePendingPacketFragments(file, false);
}

template <typename T>
void MultiplayerClient::SendItem(IStateProcessor::Types id, bool user, const T& value)
{
    // Fixed-size items are written straight into the datagram: every frame
    // carries dozens of them.
    static_assert(sizeof(T) <= 128, "a fixed-size item");
    if (!Sending() || m_packetBuffer.size() != PacketFormat::k_maxDatagram)
        return;
    const size_t size = 4 + (user ? 4 : 0) + sizeof(T);
    CheckUpdatePacketSize(size);
    uint8_t* at = &m_packetBuffer[m_currentLength];
    const uint32_t head = static_cast<uint32_t>(id);
    std::memcpy(at, &head, 4);
    at += 4;
    if (user)
    {
        const uint32_t slot = SlotField();
        std::memcpy(at, &slot, 4);
        at += 4;
    }
    if constexpr (std::is_same<T, bool>::value)
        *at = value ? 1 : 0;
    else
        std::memcpy(at, &value, sizeof(T));
    m_currentLength += size;
}

template <typename T>
void MultiplayerClient::SetOwnEntry(int slot, const T& entry, const T& empty)
{
    std::vector<T> list;
    m_liveState->GetSlot(slot, list);
    const size_t own = static_cast<size_t>(OwnEntry());
    if (list.size() <= own)
        list.resize(std::max<size_t>(own + 1, StateSync::WorldState::k_userCount), empty);
    list[own] = entry;
    m_liveState->SetSlot(slot, list);
}

void MultiplayerClient::UpdateProjectTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ProjectTransformation = value;
    SendItem(IStateProcessor::ProjectTransformation, false, value);
}

void MultiplayerClient::UpdateAttachedProjectTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedProjectTransformation = value;
    SendItem(IStateProcessor::AttachedProjectTransformation, false, value);
}

void MultiplayerClient::UpdateHeadTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->HeadTransform[0] = value;
    SendItem(IStateProcessor::HeadTransform, true, value);
}

void MultiplayerClient::UpdateShaderVariant(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ShaderVariant = value;
    SendItem(IStateProcessor::ShaderVariant, false, value);
}

void MultiplayerClient::UpdateAttachedShaderVariant(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedShaderVariant = value;
    SendItem(IStateProcessor::AttachedShaderVariant, false, value);
}

void MultiplayerClient::UpdateShaderRenderID(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ShaderRenderID = value;
    SendItem(IStateProcessor::ShaderRenderID, false, value);
}

void MultiplayerClient::UpdateAttachedShaderRenderID(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedShaderRenderID = value;
    SendItem(IStateProcessor::AttachedShaderRenderID, false, value);
}

void MultiplayerClient::UpdateColorMatrix(const glm::ivec4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ColorMatrix = value;
    SendItem(IStateProcessor::ColorMatrix, false, value);
}

void MultiplayerClient::UpdateAttachedColorMatrix(const glm::ivec4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedColorMatrix = value;
    SendItem(IStateProcessor::AttachedColorMatrix, false, value);
}

void MultiplayerClient::UpdateColorPalette(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ColorPalette = value;
    SendItem(IStateProcessor::ColorPalette, false, value);
}

void MultiplayerClient::UpdateAttachedColorPalette(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedColorPalette = value;
    SendItem(IStateProcessor::AttachedColorPalette, false, value);
}

void MultiplayerClient::UpdateCountingPointUniqueID(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->CountingPointUniqueID = value;
    SendItem(IStateProcessor::CountingPointUniqueID, false, value);
}

void MultiplayerClient::UpdateMeshTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->MeshTransformation = value;
    SendItem(IStateProcessor::MeshTransformation, false, value);
}

void MultiplayerClient::UpdateAttachedMeshTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedMeshTransformation = value;
    SendItem(IStateProcessor::AttachedMeshTransformation, false, value);
}

void MultiplayerClient::UpdateUserColor(int value)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->UserColors[OwnEntry()] = value;
    SendItem(IStateProcessor::UserColors, true, value);
}

void MultiplayerClient::UpdateShouldClearWhiteboard(bool value)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ShouldClearWhiteboard = value;
    SendItem(IStateProcessor::ShouldClearWhiteboard, false, value);
}

void MultiplayerClient::UpdateSurfaceGlobalOpacity(float value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->SurfaceGlobalOpacity = value;
    SendItem(IStateProcessor::SurfaceGlobalOpacity, false, value);
}

void MultiplayerClient::UpdateAvatarEmotion(uint8_t value)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->UserEmotions[0] = value;
    SendItem(IStateProcessor::UserEmotions, true, value);
}

void MultiplayerClient::UpdateIsRoomOn(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsRoomOn = value;
    SendItem(IStateProcessor::IsRoomOn, false, value);
}

void MultiplayerClient::UpdateSkyboxID(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->SkyboxID = value;
    SendItem(IStateProcessor::SkyboxID, false, value);
}

void MultiplayerClient::UpdateNarrationState(uint8_t value)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->NarrationState = value;
    SendItem(IStateProcessor::NarrationState, false, value);
}

void MultiplayerClient::UpdatePartyMode(double value)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->PartyMode = value;
    SendItem(IStateProcessor::PartyMode, false, value);
}

void MultiplayerClient::UpdateNarrationMenuTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->NarrationMenuTransform = value;
    SendItem(IStateProcessor::NarrationMenuTransform, false, value);
}

void MultiplayerClient::UpdateNarrationViewerPosition(const glm::vec3& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->NarrationViewerPosition = value;
    SendItem(IStateProcessor::NarrationViewerPosition, false, value);
}

void MultiplayerClient::UpdateNarrationViewerLookDirection(const glm::vec3& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->NarrationViewerLookDirection = value;
    SendItem(IStateProcessor::NarrationViewerLookDirection, false, value);
}

void MultiplayerClient::UpdateRoomBrightnessValue(float value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->RoomBrightness = value;
    SendItem(IStateProcessor::RoomBrightness, false, value);
}

void MultiplayerClient::UpdateAutoBrightness(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->UseAutoBrightness = value;
    SendItem(IStateProcessor::UseAutoBrightness, false, value);
}

void MultiplayerClient::UpdateMVDTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->MVDTransformation = value;
    SendItem(IStateProcessor::MVDTransformation, false, value);
}

void MultiplayerClient::UpdateMVDAxisIndex(const glm::ivec4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->MVDAxisIndex = value;
    SendItem(IStateProcessor::MVDAxisIndex, false, value);
}

void MultiplayerClient::UpdateCutMeshes(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->CutMeshes = value;
    SendItem(IStateProcessor::CutMeshes, false, value);
}

void MultiplayerClient::UpdateMeshCutDistance(float value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->MeshCutDistance = value;
    SendItem(IStateProcessor::MeshCutDistance, false, value);
}

void MultiplayerClient::UpdateTimepointID(uint32_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->TimepointID = value;
    SendItem(IStateProcessor::TimepointID, false, value);
}

void MultiplayerClient::UpdateAttachedTimepointID(uint32_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedTimepointID = value;
    SendItem(IStateProcessor::AttachedTimepointID, false, value);
}

void MultiplayerClient::UpdateIsMoviePlaying(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsMoviePlaying = value;
    SendItem(IStateProcessor::IsMoviePlaying, false, value);
}

void MultiplayerClient::UpdateIsAttachedMoviePlaying(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsAttachedMoviePlaying = value;
    SendItem(IStateProcessor::IsAttachedMoviePlaying, false, value);
}

void MultiplayerClient::UpdateFrameHz(uint8_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->FrameHz = value;
    SendItem(IStateProcessor::FrameHz, false, value);
}

void MultiplayerClient::UpdateAttachedFrameHz(uint8_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AttachedFrameHz = value;
    SendItem(IStateProcessor::AttachedFrameHz, false, value);
}

void MultiplayerClient::UpdateConferenceTableID(uint8_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->FurnitureSettingID = value;
    SendItem(IStateProcessor::FurnitureSettingID, false, value);
}

void MultiplayerClient::UpdateChairCount(uint8_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->ChairCount = value;
    SendItem(IStateProcessor::ChairCount, false, value);
}

void MultiplayerClient::UpdateRayCasterTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->RayCasterTransform = value;
    SendItem(IStateProcessor::RayCasterTransform, false, value);
}

void MultiplayerClient::UpdateIsRayCasterSaved(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsRayCasterSaved = value;
    SendItem(IStateProcessor::IsRayCasterSaved, false, value);
}

void MultiplayerClient::UpdateDroneCameraTransform(const glm::mat4& value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->DroneCameraTransform = value;
    SendItem(IStateProcessor::DroneCameraTransform, false, value);
}

void MultiplayerClient::UpdateMVDSource(uint8_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->MVDSource = value;
    SendItem(IStateProcessor::MVDSource, false, value);
}

void MultiplayerClient::UpdateShowHideMasks(int value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsShowingMasks = value;
    SendItem(IStateProcessor::IsShowingMasks, false, value);
}

void MultiplayerClient::UpdateRightRadialSelection(uint8_t value)
{
    if (!Passes(Guard::None))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->RightRadialMenuSelection[OwnEntry()] = value;
    SendItem(IStateProcessor::RightRadialMenuSelection, true, value);
}

void MultiplayerClient::UpdateLeftRadialSelection(uint8_t value)
{
    if (!Passes(Guard::None))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->LeftRadialMenuSelection[OwnEntry()] = value;
    SendItem(IStateProcessor::LeftRadialMenuSelection, true, value);
}

void MultiplayerClient::UpdateIsMirrorModeEnabled(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsMirrorModeEnabled = value;
    SendItem(IStateProcessor::IsMirrorModeEnabled, false, value);
}

void MultiplayerClient::UpdateSpinData(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->SpinData = value;
    SendItem(IStateProcessor::SpinData, false, value);
}

void MultiplayerClient::UpdateCutplaneAngleOffset(float value)
{
    if (!Passes(Guard::None))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->CutplaneAngleOffset[OwnEntry()] = value;
    SendItem(IStateProcessor::CutplaneAngleOffset, true, value);
}

void MultiplayerClient::UpdateHardwareType(uint8_t value)
{
    if (!Passes(Guard::None))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->HardwareType[0] = value;
    SendItem(IStateProcessor::HardwareType, true, value);
}

void MultiplayerClient::UpdateUseHighestTagOpacity(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->UseHighestTagOpacity = value;
    SendItem(IStateProcessor::UseHighestTagOpacity, false, value);
}

void MultiplayerClient::UpdateMenuPanelVisibility(uint32_t value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->MenuPanelVisibility = value;
    SendItem(IStateProcessor::MenuPanelVisibility, false, value);
}

void MultiplayerClient::UpdateIsPassthroughModeEnabled(bool value)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->IsPassthroughModeEnabled = value;
    SendItem(IStateProcessor::IsPassthroughModeEnabled, false, value);
}

void MultiplayerClient::UpdateNarrationMenuState(uint16_t value)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            std::memcpy(r->NarrationMenuState, &value, 2);
    SendItem(IStateProcessor::NarrationMenuState, false, value);
}

void MultiplayerClient::UpdateConfetti(const std::pair<double, bool>& value)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
        {
            r->ConfettiBuffer[0].value = value.first;
            r->ConfettiBuffer[0].hand = value.second;
        }
    if (!Sending())
        return;
    std::string item = ItemHead(IStateProcessor::ConfettiBuffer, true);
    Append(item, value.first);
    Append(item, value.second);
    SendBytes(item);
}

void MultiplayerClient::UpdateAreRightRadialMenusOpen(bool open)
{
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AreRightRadialMenusOpen = open ? 1u : 0u;
    SendItem(IStateProcessor::AreRightRadialMenusOpen, true, open);
}

void MultiplayerClient::UpdateAreLeftRadialMenusOpen(bool open)
{
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AreLeftRadialMenusOpen = open ? 1u : 0u;
    SendItem(IStateProcessor::AreLeftRadialMenusOpen, true, open);
}

void MultiplayerClient::UpdateMultiTrackingHash(const std::string& hash)
{
    if (!Passes(Guard::Narration))
        return;
    // The field holds 64 characters and the zero.
    char field[65] = {};
    std::memcpy(field, hash.data(), std::min<size_t>(hash.size(), 64));
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            std::memcpy(r->MultiTrackingHash, field, sizeof(field));
    if (!Sending())
        return;
    std::string item = ItemHead(IStateProcessor::MultiTrackingHash, false);
    item.append(field, sizeof(field));
    SendBytes(item);
}

void MultiplayerClient::UpdateHandleTransforms(const glm::mat4& first, const glm::mat4& second)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
        {
            r->HandleTransforms[0][0] = first;
            r->HandleTransforms[1][0] = second;
        }
    if (!Sending())
        return;
    std::string item = ItemHead(IStateProcessor::HandleTransforms, true);
    Append(item, first);
    Append(item, second);
    SendBytes(item);
}

void MultiplayerClient::UpdateAreMenusOpen(uint32_t mask, bool open)
{
    if (!Passes(Guard::Live) || m_state == Disconnected || m_state == Paused)
        return;
    const uint32_t bit = 1u << OwnEntry();
    const uint32_t value = (mask & ~bit) | (open ? bit : 0u);
    if (m_state == Recording)
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->AreMenusOpen = value;
    SendItem(IStateProcessor::AreMenusOpen, false, value);
}

void MultiplayerClient::UpdateIsMuted()
{
    if (!Passes(Guard::Live) || GetUserId() < 0)
        return;
    SendItem(IStateProcessor::MutedUsers, true, m_muted);
}

void MultiplayerClient::UpdateROI(const glm::vec3& first, const glm::vec3& second, bool locked, bool overlap)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
        {
            r->ROI[0] = first;
            r->ROI[1] = second;
            r->RoiLocked = locked;
            r->OverlapMasks = overlap;
        }
    if (!Sending())
        return;
    std::string roi = ItemHead(IStateProcessor::ROI, false);
    Append(roi, first);
    Append(roi, second);
    SendBytes(roi);
    SendItem(IStateProcessor::RoiLocked, false, locked);
    SendItem(IStateProcessor::OverlapMasks, false, overlap);
}

void MultiplayerClient::UpdateCutplanes(std::vector<glm::vec4>& planes)
{
    constexpr size_t k_planes = 10;
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll())
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            for (size_t i = 0; i < std::min(planes.size(), k_planes); ++i)
                r->Cutplanes[i] = planes[i];
    if (!Sending())
        return;
    planes.resize(k_planes, glm::vec4(0.0f));
    std::string item = ItemHead(IStateProcessor::Cutplanes, false);
    Append(item, static_cast<int32_t>(k_planes));
    for (const glm::vec4& plane : planes)
        Append(item, plane);
    SendBytes(item);
}

void MultiplayerClient::UpdateRotationCount(int count)
{
    if (!Passes(Guard::Narration) || !LocalAll())
        return;
    if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
        r->RotationCount = count;
}

void MultiplayerClient::UpdateRotationDirection(const glm::vec3& direction)
{
    if (!Passes(Guard::Narration) || !LocalAll())
        return;
    if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
        r->RotationDirection = direction;
}

void MultiplayerClient::UpdateRotationPoint(const glm::vec3& point)
{
    if (!Passes(Guard::Narration) || !LocalAll())
        return;
    if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
        r->RotationPoint = point;
}

// Slot values: the value's slot-table encoding after the id (and the slot
// field of user items).
#define ORV_SLOT_SETTER(Setter, Type, Item, SlotIndex, Bulk)                              \
    void MultiplayerClient::Setter(const Type& value)                                     \
    {                                                                                     \
        if (!Passes(Guard::Narration))                                                    \
            return;                                                                       \
        if (LocalAll() && m_liveState)                                                    \
            m_liveState->SetSlot(SlotIndex, value);                                       \
        if (!Sending())                                                                   \
            return;                                                                       \
        const std::string item = ItemHead(IStateProcessor::Item, false) +                 \
                                 StateSync::SlotCodec::Encode(value);                     \
        if (Bulk)                                                                         \
            SendBulk(item);                                                               \
        else                                                                              \
            SendBytes(item);                                                              \
    }

using StringList = std::string;
using CountingPointList = std::vector<CountingPointManager::ColorPoint>;
using ArrowList = std::vector<DecoratorToolManager::Arrow>;
using BoxList = std::vector<DecoratorToolManager::Box>;
using AngleList = std::vector<MeasuringToolManager::AngleAnchor>;
using LengthList = std::vector<MeasuringToolManager::Measurement>;
using OpacityMap = std::map<std::string, float>;
using ColorPoints = std::vector<std::pair<float, glm::vec3>>;
using OpacityPoints = std::vector<std::pair<float, float>>;
using SeriesMap = std::map<int, OnionTrackingManager::OnionPointSeries>;
using TexelList = std::vector<std::pair<uint16_t, uint32_t>>;
using LeaderLabelList = std::vector<LabelManager::PlacedLeaderLabelInfo>;
using ColorMap = std::map<int, int>;

ORV_SLOT_SETTER(UpdateShaderUniforms, StringList, ShaderUniforms, StateSync::WorldState::ShaderUniforms, true)
ORV_SLOT_SETTER(UpdateAttachedShaderUniforms, StringList, AttachedShaderUniforms,
                StateSync::WorldState::AttachedShaderUniforms, true)
ORV_SLOT_SETTER(UpdateCountingPoints, CountingPointList, CountingPoints, StateSync::WorldState::CountingPoints, true)
ORV_SLOT_SETTER(UpdateCountingPointColorMap, ColorMap, CountingPointColorMap,
                StateSync::WorldState::CountingPointColorMap, false)
ORV_SLOT_SETTER(UpdateArrowDecorations, ArrowList, ArrowDecorations, StateSync::WorldState::ArrowDecorations, true)
ORV_SLOT_SETTER(UpdateBoxDecorations, BoxList, BoxDecorations, StateSync::WorldState::BoxDecorations, true)
ORV_SLOT_SETTER(UpdateAngleMeasurements, AngleList, AngleMeasurements, StateSync::WorldState::AngleMeasurements, true)
ORV_SLOT_SETTER(UpdateLengthMeasurements, LengthList, LengthMeasurements, StateSync::WorldState::LengthMeasurements,
                true)
ORV_SLOT_SETTER(UpdateSurfaceTagOpacities, OpacityMap, SurfaceTagOpacities,
                StateSync::WorldState::SurfaceTagOpacities, true)
ORV_SLOT_SETTER(UpdateTransferFunctionColors, ColorPoints, TransferFunctionColors,
                StateSync::WorldState::TransferFunctionColors, true)
ORV_SLOT_SETTER(UpdateTransferFunctionOpacity, OpacityPoints, TransferFunctionOpacity,
                StateSync::WorldState::TransferFunctionOpacity, true)
ORV_SLOT_SETTER(UpdateNewColorPalette, StringList, PaletteHash, StateSync::WorldState::PaletteHash, true)
ORV_SLOT_SETTER(UpdateNewAttachedColorPalette, StringList, AttachedPaletteHash,
                StateSync::WorldState::AttachedPaletteHash, true)
ORV_SLOT_SETTER(UpdateMultiTrackingSeries, SeriesMap, MultiTrackingSeries, StateSync::WorldState::MultiTrackingSeries,
                true)
ORV_SLOT_SETTER(UpdateMaskTexelByID, TexelList, MaskIdTexelPairs, StateSync::WorldState::MaskIdTexelPairs, false)
ORV_SLOT_SETTER(UpdateLabels, LeaderLabelList, LeaderLabels, StateSync::WorldState::LeaderLabels, true)
#undef ORV_SLOT_SETTER

void MultiplayerClient::UpdateRasterPalette(Raster palette)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll() && m_liveState)
        m_liveState->SetSlot(StateSync::WorldState::PaletteRaster, palette);
    if (Sending())
        SendBulk(ItemHead(IStateProcessor::PaletteRaster, false) + StateSync::SlotCodec::Encode(palette));
}

void MultiplayerClient::UpdateAttachedRasterPalette(Raster palette)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll() && m_liveState)
        m_liveState->SetSlot(StateSync::WorldState::AttachedPaletteRaster, palette);
    if (Sending())
        SendBulk(ItemHead(IStateProcessor::AttachedPaletteRaster, false) + StateSync::SlotCodec::Encode(palette));
}

void MultiplayerClient::UpdateOpenedProject(const std::string& name)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll() && m_liveState)
        m_liveState->SetSlot(StateSync::WorldState::OpenedProject, name);
    if (m_state == Recording && name != "\n")
        m_recordedProjects.insert(name);
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::OpenedProject, false) + StateSync::SlotCodec::Encode(name));
}

void MultiplayerClient::UpdateAttachedProject(const std::string& name)
{
    if (!Passes(Guard::Narration))
        return;
    if (LocalAll() && m_liveState)
        m_liveState->SetSlot(StateSync::WorldState::AttachedProject, name);
    if (m_state == Recording && name != "\n")
        m_recordedProjects.insert(name);
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::AttachedProject, false) + StateSync::SlotCodec::Encode(name));
}

void MultiplayerClient::UpdateToolNames(const std::string& first, const std::string& second)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll() && m_liveState)
    {
        // Locally the user is entry 0 and the only one.
        std::vector<std::string> names(StateSync::WorldState::k_userCount);
        names[0] = first;
        m_liveState->SetSlot(StateSync::WorldState::SecondaryToolNames, names);
        names[0] = second;
        m_liveState->SetSlot(StateSync::WorldState::PrimaryToolNames, names);
    }
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::ToolNames, true) + StateSync::SlotCodec::Encode(first) +
                  StateSync::SlotCodec::Encode(second));
}

void MultiplayerClient::UpdateUserGeometry(const std::string& geometry)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll() && m_liveState)
    {
        std::vector<std::string> list(StateSync::WorldState::k_userCount);
        list[0] = geometry;
        m_liveState->SetSlot(StateSync::WorldState::UserGeometry, list);
    }
    if (Sending())
        SendBulk(ItemHead(IStateProcessor::UserGeometry, true) + StateSync::SlotCodec::Encode(geometry));
}

void MultiplayerClient::UpdateUserName(const std::string& name)
{
    if (!Passes(Guard::Live) || !Sending())
        return;
    SendBytes(ItemHead(IStateProcessor::UserNames, true) + StateSync::SlotCodec::Encode(name));
}

void MultiplayerClient::UpdateUserAffiliation(const std::string& affiliation)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording && m_liveState)
        SetOwnEntry<std::string>(StateSync::WorldState::UserAffiliations, affiliation, std::string());
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::UserAffiliations, true) + StateSync::SlotCodec::Encode(affiliation));
}

void MultiplayerClient::UpdateWhiteboardStrokes(const WhiteboardStroke& stroke)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording && m_liveState)
    {
        std::vector<WhiteboardStroke> strokes;
        m_liveState->GetSlot(StateSync::WorldState::WhiteboardStrokes, strokes);
        strokes.push_back(stroke);
        m_liveState->SetSlot(StateSync::WorldState::WhiteboardStrokes, strokes);
    }
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::WhiteboardStrokes, false) + EncodeRecord(stroke));
}

void MultiplayerClient::UpdateRoiMask(const MaskStroke& stroke)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording && m_liveState)
    {
        std::vector<MaskStroke> strokes;
        m_liveState->GetSlot(StateSync::WorldState::MaskStrokes, strokes);
        strokes.push_back(stroke);
        m_liveState->SetSlot(StateSync::WorldState::MaskStrokes, strokes);
    }
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::MaskStrokes, false) + EncodeRecord(stroke));
}

void MultiplayerClient::UpdateMeshTransforms(const std::string& mesh, const glm::mat4& transform)
{
    if (!Passes(Guard::Live))
        return;
    if (LocalAll() && m_liveState)
    {
        std::map<std::string, glm::mat4> transforms;
        m_liveState->GetSlot(StateSync::WorldState::IndependentMeshTransforms, transforms);
        if (transform == glm::mat4(1.0f))
            transforms.erase(mesh);
        else
            transforms[mesh] = transform;
        m_liveState->SetSlot(StateSync::WorldState::IndependentMeshTransforms, transforms);
    }
    if (!Sending())
        return;
    std::string item = ItemHead(IStateProcessor::IndependentMeshTransforms, false) + StateSync::SlotCodec::Encode(mesh);
    Append(item, transform);
    SendBulk(item);
}

void MultiplayerClient::UpdateDrawingPoints(const DrawingManager::DrawingNode& node)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording && m_liveState)
        SetOwnEntry<DrawingManager::DrawingNode>(StateSync::WorldState::DrawingPoints, node,
                                                 DrawingManager::DrawingNode());
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::DrawingPoints, true) + EncodeRecord(node));
}

void MultiplayerClient::UpdateSelectedMesh(const std::string& mesh)
{
    if (!Passes(Guard::Narration))
        return;
    if (m_state == Recording && m_liveState)
        m_liveState->SetSlot(StateSync::WorldState::SelectedMesh, mesh);
    if (Sending())
        SendBytes(ItemHead(IStateProcessor::SelectedMesh, false) + StateSync::SlotCodec::Encode(mesh));
}

void MultiplayerClient::UpdateUserAvatarInfo(std::string url, uint8_t version, bool narrator)
{
    if (!Passes(Guard::Live))
        return;
    if (m_state == Recording && m_liveState)
    {
        SetOwnEntry<std::string>(StateSync::WorldState::UserAvatarURLs, url, std::string());
        if (StateSync::WorldState::GlobalRecord* r = LiveRecord())
            r->UserAvatarVersions[OwnEntry()] = version;
    }
    if (!Sending())
        return;
    // The narrator's avatar is slot 0's, whoever records.
    const uint32_t slot = narrator ? 0u : SlotField();
    std::string item;
    Append(item, static_cast<uint32_t>(IStateProcessor::UserAvatarURLs));
    Append(item, slot);
    SendBytes(item + StateSync::SlotCodec::Encode(url));
    item.clear();
    Append(item, static_cast<uint32_t>(IStateProcessor::UserAvatarVersions));
    Append(item, slot);
    Append(item, version);
    SendBytes(item);
}

void MultiplayerClient::UpdateSupplementalImage(const std::string& name, QX::FileHandle image)
{
    if (m_narrationPlaying)
        return;
    const bool withImage = m_state != Recording && image.Valid();
    if (LocalAll() && m_liveState)
        m_liveState->SetSupplementalImage(name, withImage ? image
                                                          : QX::FileHandle(new QX::MemoryFileAppenable(), ""));
    if (!Sending())
        return;
    const uint64_t imageSize = withImage ? image.GetSize() : 0;
    const uint64_t total = 8 + 4 + 4 + name.size() + 8 + imageSize;
    if (m_state != Recording && total > k_maxImageMessage)
    {
        // The server closes a link that carries more: the image would be
        // lost without a word, and the link with it.
        Print(PRINT_WARNING, "C: %s is too large to share (%llu bytes)\n", name.c_str(),
              static_cast<unsigned long long>(imageSize));
        m_refusedImage = name.empty() ? std::string("The image") : name;
        return;
    }
    QX::FileHandle message(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser s(message, true);
    s.Write(total);
    s.Write(static_cast<uint32_t>(IStateProcessor::SupplementalImage));
    s.Write(name);
    s.Write(imageSize);
    if (imageSize != 0)
    {
        std::string bytes(imageSize, '\0');
        const size_t position = image.Tell();
        image.Seek(0);
        const bool read = image.Read(&bytes[0], imageSize);
        image.Seek(position);
        if (!read || !message.Write(bytes.data(), bytes.size()))
            throw std::runtime_error("IO Error. Failed on Write of the supplemental image");
    }
    if (m_state == Recording)
    {
        if (m_packetBuffer.size() == PacketFormat::k_maxDatagram)
            CheckUpdatePacketSize(k_freshDatagram);
        AppendRecord(message.GetPointerConst() + 8, message.GetSize() - 8);
        return;
    }
    if (!m_tcp)
        return;
    // No keep-alive may fall between the pieces of one message; the hold
    // ends on every way out.
    struct Hold
    {
        TCPPacketManager& tcp;
        explicit Hold(TCPPacketManager& manager) : tcp(manager) { tcp.SetKeepAliveSuspended(true); }
        ~Hold() { tcp.SetKeepAliveSuspended(false); }
    } hold(*m_tcp);
    const char* bytes = message.GetPointerConst();
    for (size_t at = 0; at < message.GetSize(); at += k_tcpPieceSize)
    {
        const size_t piece = std::min(k_tcpPieceSize, message.GetSize() - at);
        m_tcp->Send(Network::Packet(bytes + at, static_cast<uint16_t>(piece)));
    }
}
