#include "multiplayer/multiplayerserver.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <json/value.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "multiplayer/bdelta.h"
#include "logging/logging.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "qxframework/qxcrypto/hmacsha256.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/istateprocessor.h"
#include "taskmanager/taskmanager.h"

namespace
{
constexpr int k_slotCount = 32;
constexpr auto k_tickPeriod = std::chrono::milliseconds(20);
constexpr auto k_challengeLifetime = std::chrono::seconds(30);
constexpr auto k_longestWait = std::chrono::seconds(60);
// A source that has not guessed wrong for this long starts afresh.
constexpr auto k_guessMemory = std::chrono::minutes(10);
constexpr auto k_guessWindow = std::chrono::minutes(1);
constexpr auto k_inactiveAfter = std::chrono::seconds(2);
constexpr auto k_lostAfter = std::chrono::seconds(10);
constexpr size_t k_keptSequences = 33;
constexpr size_t k_tokenSize = 32;
constexpr size_t k_secretSize = 32;
constexpr size_t k_challengeRandom = 8;
constexpr size_t k_challengeTag = 16;
static_assert(8 + k_challengeRandom + k_challengeTag == PacketFormat::k_challengeSize, "the challenge's layout");
constexpr size_t k_keptStates = 33;
constexpr uint32_t k_deltaReach = 32;
constexpr size_t k_slotGrowthForDelta = 5000;
// A slot's port keeps a few connections that have not proved the join yet,
// each a few seconds: the client's proof is its first message.
constexpr size_t k_unprovedPerSlot = 4;
constexpr auto k_proofDeadline = std::chrono::seconds(3);
// A link to which nothing could be written for this long is closed.
constexpr auto k_linkStall = std::chrono::seconds(5);
// What an image's link has queued at most; the rest waits its turn.
constexpr size_t k_linkWindow = 256u << 10;
constexpr size_t k_imagePiece = 32768;
// What one slot's stream brings per tick at most (25 MB/s).
constexpr size_t k_streamBytesPerTick = 512u << 10;

template <typename T>
void AppendValue(std::string& bytes, const T& value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The patch from one byte string to another; empty when it cannot be made.
std::string Delta(const std::string& from, const std::string& to)
{
    void* patch = nullptr;
    size_t size = 0;
    std::string bytes;
    if (bdelta_diff(from.data(), from.size(), to.data(), to.size(), &patch, &size) == 0 && patch)
        bytes.assign(static_cast<const char*>(patch), size);
    std::free(patch);
    return bytes;
}

std::string RandomBytes(size_t count)
{
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count)
    {
        const ssize_t n = getrandom(&bytes[got], count - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return bytes;
}

// Takes as long whatever the bytes, so that timing tells nothing of a proof.
bool SameBytes(const uint8_t* a, const std::string& b, size_t size)
{
    if (b.size() != size)
        return false;
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < size; ++i)
        difference = difference | static_cast<uint8_t>(a[i] ^ static_cast<uint8_t>(b[i]));
    return difference == 0;
}

std::string Dotted(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                  address & 255);
    return text;
}

void AppendString(std::vector<uint8_t>& buffer, size_t& at, const std::string& text)
{
    const int32_t length = static_cast<int32_t>(text.size());
    std::memcpy(buffer.data() + at, &length, 4);
    std::memcpy(buffer.data() + at + 4, text.data(), text.size());
    at += 4 + text.size();
}

std::string UserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "Orvane";
}
} // namespace

MultiplayerServer::MultiplayerServer() : m_clock([] { return Clock::now(); }) {}

MultiplayerServer::~MultiplayerServer() { Stop(); }

void MultiplayerServer::Run() { Run(UserName()); }

void MultiplayerServer::Run(const std::string& name)
{
    if (m_loop || m_udp)
        return;
    // Other machines reach the room only when the host opens it to them.
    const uint32_t bindAddress =
        ConfigManager::GetBoolVariable("multiplayerServerOnNetwork") ? INADDR_ANY : INADDR_LOOPBACK;
    const int udpPort = ConfigManager::GetIntVariable("serverUDP");
    const int tcpBase = ConfigManager::GetIntVariable("slotTCPBase");
    m_udp = std::make_shared<UDPPacketManager>(udpPort, bindAddress);
    if (m_udp->GetLocalPort() == 0)
    {
        Print(PRINT_WARNING, "S: Could not bind UDP port %d; the server stays down\n", udpPort);
        ReleaseManagers();
        return;
    }
    for (int i = 0; i < k_slotCount; ++i)
    {
        auto manager = std::make_shared<TCPPacketManager>(tcpBase + i, bindAddress);
        if (manager->GetLocalPort() == 0)
        {
            Print(PRINT_WARNING, "S: Could not bind TCP port %d; the server stays down\n", tcpBase + i);
            ReleaseManagers();
            return;
        }
        m_tcp.push_back(manager);
    }
    m_udp->Start();
    for (auto& manager : m_tcp)
    {
        // A free slot's port serves nobody: whatever is sent there is meant
        // for the slot's client alone.
        manager->ServeOnly(0);
        manager->LimitUnproved(k_unprovedPerSlot, k_proofDeadline);
        manager->SetStallLimit(k_linkStall);
        manager->Init();
        manager->Listen();
    }
    const std::string salt = SessionKeys::NewSalt();
    const SessionKeys keys = SessionKeys::Derive(GetAccessCode(), salt);
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_serverName = name;
        m_hostToken = RandomBytes(k_tokenSize);
        m_salt = salt;
        m_keys = keys;
    }
    m_secret = RandomBytes(k_secretSize);
    m_usedChallenges.clear();
    m_guesses.clear();
    m_wrongGuesses.clear();
    m_refusalLog = LogGate();
    m_strangers = SourceBudgets(k_strangerPerSecond, k_strangerBurst, k_strangersPerSecond, k_strangersBurst,
                                k_maxStrangerSources);
    m_strangerLog = LogGate();
    m_newVoice.clear();
    m_voiceNumbers.fill(0);
    m_provedLink.clear();
    m_linkProofs.clear();
    m_imagesOut.clear();
    m_imageWanted.clear();
    Print(PRINT_INFO, "Starting server: %s\n", name.c_str());
    m_packetBuffer.assign(PacketFormat::k_maxSealedDatagram, 0);
    m_snapshotCounter = 0;
    m_worldState.Reset();
    m_stopped = false;
    if (m_ownLoop)
        m_loop = std::make_unique<std::thread>(&MultiplayerServer::LoopThread, this);
}

void MultiplayerServer::Stop()
{
    m_stopped = true;
    if (m_loop && m_loop->joinable())
        m_loop->join();
    m_loop.reset();
    ReleaseManagers();
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_hostToken.clear();
}

void MultiplayerServer::ReleaseManagers()
{
    m_tcp.clear();
    m_udp.reset();
}

void MultiplayerServer::LoopThread()
{
    while (!m_stopped)
    {
        std::this_thread::sleep_for(k_tickPeriod);
        if (!m_stopped)
            Tick(std::chrono::duration<double>(k_tickPeriod).count());
    }
}

std::vector<MultiplayerServer::ClientInfo> MultiplayerServer::GetClientInfo() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    std::vector<ClientInfo> list;
    for (const auto& entry : m_clients)
    {
        ClientInfo info;
        info.ip = static_cast<uint32_t>(entry.first);
        info.port = static_cast<int32_t>((entry.first >> 32) & 0xFFFF);
        info.loss = static_cast<int32_t>(entry.second.loss);
        info.name = entry.second.name;
        list.push_back(info);
    }
    return list;
}

std::string MultiplayerServer::GetServerName() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_serverName;
}

std::string MultiplayerServer::GetAccessCode() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_accessCode;
}

void MultiplayerServer::SetAccessCode(const std::string& code)
{
    std::string salt;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_accessCode = code;
        salt = m_salt;
    }
    // Running: the new code's keys under the session's salt.
    if (salt.empty())
        return;
    const SessionKeys keys = SessionKeys::Derive(code, salt);
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if (m_accessCode == code)
        m_keys = keys;
}

std::string MultiplayerServer::GetHostToken() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_hostToken;
}

uint16_t MultiplayerServer::GetUDPPort() const { return m_udp ? m_udp->GetLocalPort() : 0; }

void MultiplayerServer::Tick(double seconds)
{
    if (m_reportStatus)
    {
        m_statusTimer += seconds;
        if (m_statusTimer > 10.0)
        {
            SendStatusReport();
            m_statusTimer = 0.0;
        }
    }
    const uint32_t previousSlots = m_clientSlots;
    StateSync::WorldState::GlobalRecord* global = m_worldState.GetGlobalRecord();
    // The narration menu is free again once its holder has left.
    if (global)
    {
        const uint8_t holder = global->NarrationMenuState[1];
        if (holder != 0 && !(m_clientSlots & (1u << (holder & 31))))
            global->NarrationMenuState[0] = global->NarrationMenuState[1] = 0;
    }
    if (m_udp)
    {
        const uint32_t count = m_udp->GetReceivedCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            if (m_stopped && m_loop)
                return;
            const Network::Packet packet = m_udp->Receive();
            if (!packet.GetData())
                break;
            HandleDatagram(packet);
        }
    }
    TakeStreamPieces();
    if (m_stopped && m_loop)
        return;
    DropLostClients();

    if (global && global->SpinData)
    {
        // Turns about the project's own position, which stays.
        glm::mat4& m = global->ProjectTransformation;
        const glm::vec3 position(m[3]);
        glm::mat4 unmoved = m;
        unmoved[3] = glm::vec4(0.0f, 0.0f, 0.0f, m[3][3]);
        m = glm::translate(glm::mat4(1.0f), position) *
            glm::rotate(glm::mat4(1.0f), static_cast<float>(seconds * -0.5), glm::vec3(0.0f, 0.0f, 1.0f)) * unmoved;
    }

    if (global)
    {
        global->SnapshotID = m_snapshotCounter;
        global->ClientCount = static_cast<uint32_t>(m_clients.size());
    }
    const std::string current = m_worldState.GetRawGlobalRecord();
    const std::string slots = m_worldState.GetRawSlotTable();
    SendSnapshots(current, slots);
    SendSupplementalImage(previousSlots);
    PumpImages();

    if (m_clientSlots != previousSlots && m_clientSlots == 0)
        ResetEmptyRoom();

    ++m_snapshotCounter;
    m_history.push_back({current, slots});
    while (m_history.size() > k_keptStates)
        m_history.pop_front();
    m_newVoice.clear();
    // Strokes and drawing points are news of one tick only.
    m_worldState.SetSlot(StateSync::WorldState::WhiteboardStrokes, std::vector<WhiteboardStroke>());
    m_worldState.SetSlot(StateSync::WorldState::DrawingPoints,
                         std::vector<DrawingManager::DrawingNode>(StateSync::WorldState::k_userCount));
    m_worldState.SetSlot(StateSync::WorldState::MaskStrokes, std::vector<MaskStroke>());
}

void MultiplayerServer::SendSnapshots(const std::string& current, const std::string& slots)
{
    // Each client's job is claimed once, by a pool worker or by this thread,
    // which takes whatever the pool has not started: a stopped or busy pool
    // never holds up the tick, and a task that runs late finds its job done.
    struct Job
    {
        uint64_t key = 0;
        ClientRecord* record = nullptr;
        std::atomic<bool> claimed{false};
    };
    struct Jobs
    {
        std::vector<Job> jobs;
        std::mutex mutex;
        std::condition_variable finished;
        size_t done = 0;
        explicit Jobs(size_t n) : jobs(n) {}
    };
    auto state = std::make_shared<Jobs>(m_clients.size());
    size_t n = 0;
    for (auto& entry : m_clients)
    {
        state->jobs[n].key = entry.first;
        state->jobs[n].record = &entry.second;
        ++n;
    }
    auto run = [this, &current, &slots](Job& job) {
        try
        {
            SendSnapshot(job.key, *job.record, current, slots);
            RelayVoice(job.key, *job.record);
        }
        catch (const std::exception& e)
        {
            Print(PRINT_WARNING, "S: No snapshot for slot %u this tick: %s\n", static_cast<unsigned>(job.record->slot),
                  e.what());
        }
    };
    std::function<void(Job&)> work = run;
    for (size_t i = 1; i < n; ++i)
        TaskManager::GetInstance()->AddTask(new TaskManager::Task([state, i, work](std::function<void()>&) {
            Job& job = state->jobs[i];
            if (job.claimed.exchange(true))
                return;
            work(job);
            std::lock_guard<std::mutex> lock(state->mutex);
            ++state->done;
            state->finished.notify_all();
        }));
    for (Job& job : state->jobs)
    {
        if (job.claimed.exchange(true))
            continue;
        run(job);
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->done;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done == n; });
}

void MultiplayerServer::TakeStreamPieces()
{
    for (int slot = 0; slot < static_cast<int>(m_tcp.size()); ++slot)
    {
        size_t taken = 0;
        while (taken < k_streamBytesPerTick)
        {
            if (m_stopped && m_loop)
                return;
            const Network::Packet packet = m_tcp[slot]->Receive();
            if (!packet.GetData())
                break;
            taken += packet.GetSize();
            HandleStreamPiece(packet, slot);
        }
    }
}

void MultiplayerServer::SendSupplementalImage(uint32_t previousSlots)
{
    const std::string name = m_worldState.GetSupplementalImageName();
    const bool changed = name != m_lastImageName;
    const bool joined = m_clientSlots != previousSlots && m_clientSlots != 0;
    m_lastImageName = name;
    std::vector<int> back;
    back.swap(m_imageWanted);
    if (!changed && !joined && back.empty())
        return;
    // A room without an image (an empty one included) sends nothing.
    QX::FileHandle image = m_worldState.GetSupplementalImage();
    if (!image.Valid() || image.GetSize() == 0 || m_tcp.empty())
        return;
    const uint64_t size = image.GetSize();
    std::string message;
    AppendValue(message, static_cast<uint64_t>(name.size() + size + 24));
    AppendValue(message, static_cast<uint32_t>(IStateProcessor::SupplementalImage));
    AppendValue(message, static_cast<int32_t>(name.size()));
    message += name;
    AppendValue(message, size);
    const size_t head = message.size();
    message.resize(head + size);
    const size_t at = image.Tell();
    image.Seek(0);
    size_t read = 0;
    const bool whole = image.Read(&message[head], size, &read) && read == size;
    image.Seek(at);
    if (!whole)
    {
        Print(PRINT_WARNING, "S: Could not read the supplemental image %s\n", name.c_str());
        return;
    }
    // One copy for every link that takes it.
    const auto shared = std::make_shared<const std::string>(std::move(message));
    for (const auto& entry : m_clients)
    {
        const int slot = entry.second.slot;
        const bool isBack = std::find(back.begin(), back.end(), slot) != back.end();
        if (!changed && (previousSlots & (1u << slot)) && !isBack)
            continue;
        if (slot < static_cast<int>(m_tcp.size()))
            QueueImage(slot, shared);
    }
}

void MultiplayerServer::QueueImage(int slot, const std::shared_ptr<const std::string>& message)
{
    ImageOut& out = m_imagesOut[slot];
    // A message begun on the link goes to its end, or the stream would lose
    // its framing; only the newest waits behind it.
    if (out.sending && out.offset > 0)
    {
        out.next = message;
        return;
    }
    out.sending = message;
    out.offset = 0;
    out.next.reset();
}

void MultiplayerServer::PumpImages()
{
    for (auto it = m_imagesOut.begin(); it != m_imagesOut.end();)
    {
        const int slot = it->first;
        ImageOut& out = it->second;
        const auto proved = m_provedLink.find(slot);
        if (!out.sending || slot >= static_cast<int>(m_tcp.size()))
        {
            it = m_imagesOut.erase(it);
            continue;
        }
        // Nothing goes out before the client's link has proved the join.
        if (proved == m_provedLink.end() || proved->second == 0)
        {
            ++it;
            continue;
        }
        TCPPacketManager& link = *m_tcp[slot];
        if (!link.HasConnectionFrom(proved->second))
        {
            // Closed (it took nothing for too long, or its peer left): the
            // client's next link gets the newest image from its start.
            m_provedLink.erase(proved);
            link.SendOnlyTo(0);
            if (out.next)
                out.sending = std::move(out.next);
            out.next.reset();
            out.offset = 0;
            ++it;
            continue;
        }
        while (out.sending && link.GetQueuedBytes() < k_linkWindow)
        {
            const std::string& message = *out.sending;
            const size_t length = std::min(k_imagePiece, message.size() - out.offset);
            Network::Packet piece(reinterpret_cast<const uint8_t*>(message.data() + out.offset),
                                  static_cast<uint16_t>(length));
            piece.SetEndpoint(proved->second, 0);
            link.Send(piece);
            out.offset += length;
            if (out.offset == message.size())
            {
                out.sending = std::move(out.next);
                out.next.reset();
                out.offset = 0;
            }
        }
        it = out.sending ? std::next(it) : m_imagesOut.erase(it);
    }
}

void MultiplayerServer::SendSnapshot(uint64_t key, ClientRecord& record, const std::string& current,
                                     const std::string& slots)
{
    const uint32_t acknowledged = record.acknowledgedSnapshot;
    const uint32_t distance = m_snapshotCounter - acknowledged;
    const HistoryEntry* base = nullptr;
    if (acknowledged != 0 && distance >= 1 && distance < k_deltaReach && distance <= m_history.size())
    {
        auto it = m_history.end();
        std::advance(it, -static_cast<long>(distance));
        uint32_t id = 0;
        if (it->record.size() >= sizeof(id))
            std::memcpy(&id, it->record.data(), sizeof(id));
        if (id == acknowledged)
            base = &*it;
    }
    std::string a = current, b = slots;
    uint32_t baseNumber = 0;
    if (base)
    {
        const size_t growth =
            slots.size() > base->slots.size() ? slots.size() - base->slots.size() : base->slots.size() - slots.size();
        if (growth <= k_slotGrowthForDelta)
        {
            a = Delta(base->record, current);
            b = Delta(base->slots, slots);
            baseNumber = acknowledged;
        }
    }
    std::string prefix;
    AppendValue(prefix, static_cast<uint32_t>(record.slot));
    AppendValue(prefix, m_snapshotCounter);
    std::string stream;
    AppendValue(stream, baseNumber);
    AppendValue(stream, static_cast<uint32_t>(a.size()));
    stream += a;
    const size_t lengthB = stream.size();
    AppendValue(stream, static_cast<uint32_t>(b.size()));
    stream += b;
    std::lock_guard<std::mutex> lock(m_bufferMutex);
    const uint32_t first = record.outgoingSequence;
    const uint32_t last = SendGroup(key, record, PT_SNAPSHOT, prefix, stream, true, lengthB);
    record.sentSnapshots.push_back({first, last, m_snapshotCounter});
    while (record.sentSnapshots.size() > k_keptStates)
        record.sentSnapshots.pop_front();
}

uint32_t MultiplayerServer::SendGroup(uint64_t key, ClientRecord& record, PacketType type, const std::string& prefix,
                                      const std::string& stream, bool counted, size_t whole)
{
    // Every datagram repeats the prefix after its head; the stream goes on
    // where the previous one stopped, but the 4 bytes at `whole` never
    // straddle two datagrams.
    const size_t room = PacketFormat::k_maxDatagram - PacketFormat::k_headSize - prefix.size();
    std::vector<std::pair<size_t, size_t>> pieces; // offset, length
    for (size_t at = 0; at < stream.size() || pieces.empty();)
    {
        size_t length = std::min(room, stream.size() - at);
        if (whole != std::string::npos && at <= whole && whole < at + length && whole + 4 > at + length)
            length = whole - at;
        pieces.emplace_back(at, length);
        at += length;
    }
    std::vector<Network::Packet> group;
    uint32_t sequence = record.outgoingSequence;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        UDPPacketHeader header = HeaderFor(type, record);
        header.groupID = static_cast<uint16_t>(i);
        header.groupSize = static_cast<uint16_t>(pieces.size());
        sequence = header.sequence;
        if (counted)
            ++record.outgoingSequence;
        size_t at = ConstructPacketBody(m_packetBuffer.data(), header);
        std::memcpy(m_packetBuffer.data() + at, prefix.data(), prefix.size());
        at += prefix.size();
        std::memcpy(m_packetBuffer.data() + at, stream.data() + pieces[i].first, pieces[i].second);
        at += pieces[i].second;
        at = record.link.Seal(m_packetBuffer.data(), at);
        Network::Packet packet(m_packetBuffer.data(), static_cast<uint16_t>(at));
        packet.SetEndpoint(static_cast<uint16_t>(key >> 32), static_cast<uint32_t>(key));
        group.push_back(packet);
    }
    if (m_udp && !m_stopped)
        for (const Network::Packet& packet : group)
            m_udp->Send(packet);
    return sequence;
}

void MultiplayerServer::RelayVoice(uint64_t key, ClientRecord& record)
{
    const StateSync::WorldState::GlobalRecord* global = m_worldState.GetGlobalRecord();
    const uint32_t muted = global ? global->MutedUsers : 0;
    for (const VoiceBlock& block : m_newVoice)
    {
        // The sender hears itself already, and a muted user is heard by
        // nobody.
        if (block.sender == record.slot || block.user == record.slot || (muted & (1u << (block.user & 31))))
            continue;
        constexpr size_t head = 8; // id and user, repeated in every piece
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        // Voice rides on the sequence number of the next counted datagram.
        SendGroup(key, record, PT_UPDATE, block.item.substr(0, head), block.item.substr(head), false);
    }
}

void MultiplayerServer::TakeAcknowledgements(uint64_t, ClientRecord& record, const UDPPacketHeader& header)
{
    // Every datagram acknowledges, keep-alives too; of the snapshots it
    // names, the newest becomes the base, and what is older is no use.
    auto newest = record.sentSnapshots.end();
    for (uint32_t i = 0; i <= 32; ++i)
    {
        if (i > 0 && !(header.ackBitfield & (1u << (i - 1))))
            continue;
        const uint32_t sequence = header.ack - i;
        for (auto it = record.sentSnapshots.begin(); it != record.sentSnapshots.end(); ++it)
            if (sequence - it->first <= it->last - it->first &&
                (newest == record.sentSnapshots.end() || static_cast<int32_t>(it->snapshot - newest->snapshot) > 0))
                newest = it;
    }
    if (newest == record.sentSnapshots.end())
        return;
    if (record.acknowledgedSnapshot == 0 ||
        static_cast<int32_t>(newest->snapshot - record.acknowledgedSnapshot) > 0)
        record.acknowledgedSnapshot = newest->snapshot;
    record.sentSnapshots.erase(record.sentSnapshots.begin(), std::next(newest));
}

void MultiplayerServer::DropLostClients()
{
    StateSync::WorldState::GlobalRecord* record = m_worldState.GetGlobalRecord();
    const Clock::time_point now = Now();
    std::lock_guard<std::mutex> lock(m_tableMutex);
    for (auto it = m_clients.begin(); it != m_clients.end();)
    {
        const auto silence = now - it->second.lastSeen;
        if (record)
            record->InactiveUsers[it->second.slot] = silence >= k_inactiveAfter;
        if (silence <= k_lostAfter)
        {
            ++it;
            continue;
        }
        const uint32_t address = static_cast<uint32_t>(it->first);
        Print(PRINT_INFO, "S: Lost connection with client: IP: %s Port: %d Slot: %u\n", Dotted(address).c_str(),
              static_cast<int>((it->first >> 32) & 0xFFFF), static_cast<unsigned>(it->second.slot));
        m_clientSlots &= ~(1u << it->second.slot);
        // What was queued for the departed client would reach the next one,
        // and so would a connection it left open.
        if (it->second.slot < m_tcp.size())
        {
            m_tcp[it->second.slot]->ServeOnly(0);
            m_tcp[it->second.slot]->ClearSendQueue();
        }
        ReleaseSlotLink(it->second.slot);
        m_streams.erase(it->second.slot);
        m_fragments.erase(it->first);
        it = m_clients.erase(it);
        Print(PRINT_INFO, "Bit field: %u\n", m_clientSlots);
    }
}

void MultiplayerServer::HandleDatagram(const Network::Packet& packet)
{
    const uint8_t* bytes = packet.GetData();
    const size_t received = packet.GetSize();
    if (!bytes || received < PacketFormat::k_headSize ||
        std::memcmp(bytes, PacketFormat::k_tag, PacketFormat::k_tagSize) != 0)
        return;
    const uint8_t type = bytes[PacketFormat::k_tagSize + 12];
    if (type == PT_DISCOVERY)
    {
        if (TakeStranger(packet))
            ReplyServerInfo(packet);
        return;
    }
    const uint64_t key = KeyOf(packet);
    bool known = false;
    size_t size = 0;
    {
        // Nothing of a datagram is read before its trailer proved it the
        // joined client's own, and new.
        std::lock_guard<std::mutex> lock(m_tableMutex);
        const auto found = m_clients.find(key);
        known = found != m_clients.end();
        if (known)
            size = found->second.link.Open(bytes, received);
    }
    // Only a keep-alive carries a proof; anything else from a stranger, or
    // not from the link of the endpoint's join, is dropped unanswered. A
    // proof from a known endpoint that its link does not open is a client
    // that came back from the old address (a restart, a fixed local port):
    // it starts afresh in its slot instead of inheriting the old sequences
    // and snapshot bases. None of it counts against the joined client's
    // budget, whose address anyone on the network can write.
    if (size == 0)
    {
        if (!TakeStranger(packet) || type != PT_KEEP_ALIVE || !Join(packet, known))
            return;
        size = received - PacketFormat::k_trailerSize;
    }
    if (size < PacketFormat::k_headSize)
        return;
    UDPPacketHeader header;
    std::memcpy(&header, bytes + PacketFormat::k_tagSize, sizeof(header));

    std::unique_lock<std::mutex> lock(m_tableMutex);
    ClientRecord& record = m_clients[key];
    // Its own datagrams, opened by its link: counted against its budget
    // before anything in them is read.
    if (!WithinBudget(record))
        return;
    record.lastSeen = Now();
    uint32_t bits = 0;
    for (uint32_t mask = header.ackBitfield; mask; mask &= mask - 1)
        ++bits;
    record.loss = (3200 - 100 * bits) / 32;
    if (header.sequence > record.remoteSequence)
        record.remoteSequence = header.sequence;
    record.receivedSequences.push_back(header.sequence);
    while (record.receivedSequences.size() > k_keptSequences)
        record.receivedSequences.pop_front();
    lock.unlock();

    TakeAcknowledgements(key, record, header);
    if (header.type == PT_KEEP_ALIVE)
        ReplyKeepAlive(key, record);
    else if (header.type == PT_UPDATE && header.groupSize <= 1)
    {
        // An update older than the newest applied, or that one again,
        // would put back what the user has changed since.
        if (record.updated && static_cast<int32_t>(header.sequence - record.newestUpdate) <= 0)
            return;
        record.updated = true;
        record.newestUpdate = header.sequence;
        ApplyItems(record, bytes, size, PacketFormat::k_headSize);
    }
    else if (header.type == PT_UPDATE)
        TakeFragment(key, record, header, bytes, size);
}

void MultiplayerServer::TakeFragment(uint64_t key, ClientRecord& record, const UDPPacketHeader& header,
                                     const uint8_t* bytes, size_t size)
{
    constexpr size_t itemStart = PacketFormat::k_headSize + 4;
    // Bounded before anything is kept: a piece fits a datagram, the group
    // holds no more than the largest item, and the id is one we know.
    constexpr size_t maxPieces = (8u << 20) / (PacketFormat::k_maxDatagram - itemStart) + 1;
    if (size <= itemStart || size > PacketFormat::k_maxDatagram || header.groupID >= header.groupSize ||
        header.groupSize > maxPieces)
        return;
    // Pieces of an update older than the newest applied are as stale as it.
    if (record.updated && static_cast<int32_t>(header.sequence - record.newestUpdate) <= 0)
        return;
    uint32_t id = 0;
    std::memcpy(&id, bytes + PacketFormat::k_headSize, sizeof(id));
    if (!StateProcessorRegister::GetProcessor(id))
        return;
    PendingGroup& group = m_fragments[key][id];
    if (group.pieces.empty() || group.sequence != header.sequence || group.size != header.groupSize)
    {
        group.pieces.clear();
        group.sequence = header.sequence;
        group.size = header.groupSize;
    }
    group.pieces[header.groupID].assign(reinterpret_cast<const char*>(bytes + itemStart), size - itemStart);
    if (group.pieces.size() < group.size)
    {
        // What one client may have pending, all its items together.
        size_t held = 0;
        for (const auto& item : m_fragments[key])
            for (const auto& piece : item.second.pieces)
                held += piece.second.size();
        if (held > (8u << 20))
            m_fragments.erase(key);
        return;
    }
    std::string item(reinterpret_cast<const char*>(&id), sizeof(id));
    for (const auto& piece : group.pieces)
        item += piece.second;
    m_fragments[key].erase(id);
    record.updated = true;
    record.newestUpdate = header.sequence;
    ApplyItems(record, reinterpret_cast<const uint8_t*>(item.data()), item.size(), 0);
}

MultiplayerServer::ItemCheck MultiplayerServer::CheckItem(const ClientRecord& sender, const uint8_t* item,
                                                          size_t size)
{
    using I = IStateProcessor;
    uint32_t id = 0;
    std::memcpy(&id, item, sizeof(id));
    StateSync::WorldState::GlobalRecord* global = m_worldState.GetGlobalRecord();
    const uint32_t own = sender.slot;
    if (id == I::InactiveUsers)
        return ItemCheck::Refuse; // the server's own judgement
    if (id == I::NarrationMenuState)
    {
        if (size < 6 || !global)
            return ItemCheck::Take; // cut short: the reader fails on it
        uint16_t value = 0;
        std::memcpy(&value, item + 4, sizeof(value));
        const uint32_t claimed = value >> 8;
        if (value == 0) // a release, only by the holder
            return global->NarrationMenuState[1] == own && own != 0 ? ItemCheck::Take : ItemCheck::Skip;
        if (claimed == 0)
            return sender.host ? ItemCheck::Take : ItemCheck::Refuse;
        return claimed == own ? ItemCheck::Take : ItemCheck::Refuse;
    }
    if (id == I::AreMenusOpen)
        return ItemCheck::OwnBit;
    IStateProcessor* processor = StateProcessorRegister::GetProcessor(id);
    const bool perUser = id == I::DrawingPoints || (processor && !processor->IsGlobalState() &&
                                                    id != I::AreMenusOpen && id != I::PartyMode);
    if (!perUser)
        return ItemCheck::Take;
    if (size < 8)
        return ItemCheck::Take; // cut short: the reader fails on it
    uint32_t slot = 0;
    std::memcpy(&slot, item + 4, sizeof(slot));
    // Slot 0 is the narrator's, which only the host speaks for.
    if (slot == own || (slot == 0 && sender.host))
        return ItemCheck::Take;
    return ItemCheck::Refuse;
}

void MultiplayerServer::ApplyItems(ClientRecord& sender, const uint8_t* bytes, size_t size, size_t at)
{
    StateSync::WorldState::GlobalRecord* global = m_worldState.GetGlobalRecord();
    QX::FileHandle file(new QX::MemoryFile(reinterpret_cast<const char*>(bytes), size), "");
    file.Seek(at);
    while (file.Tell() + 4 <= size)
    {
        const size_t start = file.Tell();
        uint32_t known = 0;
        std::memcpy(&known, bytes + start, sizeof(known));
        if (!StateProcessorRegister::GetProcessor(known))
        {
            // Nothing after an item of no known size can be read; said once
            // a second at most, whatever a client sends.
            uint64_t held = 0;
            if (sender.floodLog.Pass(Now(), held))
                Print(PRINT_WARNING, "S: Dropped the rest of a message from slot %u at item %u of no known type "
                                     "(%llu more held back)\n",
                      static_cast<unsigned>(sender.slot), known, static_cast<unsigned long long>(held));
            return;
        }
        const ItemCheck check = CheckItem(sender, bytes + start, size - start);
        if (check == ItemCheck::Refuse)
        {
            uint32_t id = 0;
            std::memcpy(&id, bytes + start, sizeof(id));
            if (!sender.refusalLogged)
                Print(PRINT_WARNING, "S: Refused item %u for another user from slot %u\n", id,
                      static_cast<unsigned>(sender.slot));
            sender.refusalLogged = true;
            // Read into a state nobody sees, only to find where the next
            // item starts: one refused item never costs the others.
            try
            {
                m_refused.Reset();
                if (!StateProcessorRegister::ProcessState(&m_refused, file, false))
                    return;
            }
            catch (...)
            {
                return;
            }
            continue;
        }
        const uint8_t holder = global ? global->NarrationMenuState[1] : 0;
        const bool toGlobal = holder != 0 && holder != sender.slot;
        try
        {
            if (check == ItemCheck::OwnBit && global && size - start >= 8)
            {
                // Only the sender's own bit of the mask moves.
                uint32_t mask = 0;
                std::memcpy(&mask, bytes + start + 4, sizeof(mask));
                const uint32_t bit = 1u << (sender.slot & 31);
                if (!toGlobal)
                    global->AreMenusOpen = (global->AreMenusOpen & ~bit) | (mask & bit);
                file.Seek(start + 8);
                continue;
            }
            if (check == ItemCheck::Skip)
            {
                // A release by someone else: passed over alone.
                file.Seek(start + 6);
                continue;
            }
            uint32_t id = 0;
            std::memcpy(&id, bytes + start, sizeof(id));
            if (id == IStateProcessor::UserAudioBuffer)
            {
                size_t used = 0;
                if (!TakeVoice(sender, bytes + start, size - start, toGlobal, used))
                    return;
                file.Seek(start + used);
                continue;
            }
            if (!StateProcessorRegister::ProcessState(&m_worldState, file, toGlobal))
                return;
        }
        catch (...)
        {
            // An item cut short ends its datagram, not the server.
            return;
        }
    }
}

bool MultiplayerServer::TakeVoice(ClientRecord& sender, const uint8_t* item, size_t size, bool toGlobal,
                                  size_t& used)
{
    // id, slot, time, n, then n bytes: the block's number and its samples.
    constexpr size_t head = 4 + 4 + 8 + 4;
    if (size < head)
        return false;
    uint32_t slot = 0, n = 0;
    double time = 0.0;
    std::memcpy(&slot, item + 4, sizeof(slot));
    std::memcpy(&time, item + 8, sizeof(time));
    std::memcpy(&n, item + 16, sizeof(n));
    if (n > size - head)
        return false;
    used = head + n;
    const size_t samples = n >= VoiceCipher::k_counterSize ? n - VoiceCipher::k_counterSize : 0;
    if (n < VoiceCipher::k_counterSize || samples > StateSync::WorldState::k_userAudioSampleBytes ||
        slot >= static_cast<uint32_t>(StateSync::WorldState::k_userCount))
        return true; // not a block this room holds: passed over
    std::string voiceKey;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        voiceKey = m_keys.voice;
    }
    uint32_t number = 0;
    std::memcpy(&number, item + head, sizeof(number));
    std::string plain(reinterpret_cast<const char*>(item) + head + VoiceCipher::k_counterSize, samples);
    if (!VoiceCipher::Apply(voiceKey, VoiceCipher::JoinPrefix(sender.joinNonce), slot, number,
                            reinterpret_cast<uint8_t*>(&plain[0]), plain.size()))
        return true;
    std::string clear;
    AppendValue(clear, static_cast<uint32_t>(IStateProcessor::UserAudioBuffer));
    AppendValue(clear, slot);
    AppendValue(clear, time);
    AppendValue(clear, static_cast<uint32_t>(samples));
    clear += plain;
    QX::FileHandle file(new QX::MemoryFile(clear.data(), clear.size()), "");
    if (!StateProcessorRegister::ProcessState(&m_worldState, file, toGlobal))
        return false;
    // The sender's last block again is a repeat (a narration played anew
    // may start its times over, so only the very last one counts).
    const auto last = sender.voiceTimes.find(slot);
    if (!(time == time) || (last != sender.voiceTimes.end() && time == last->second))
        return true;
    // A sender speaks a block every 30 ms or so: more in one tick is a flood
    // that each listener would get again.
    constexpr size_t k_voiceBlocksPerTick = 8;
    size_t taken = 0;
    for (const VoiceBlock& block : m_newVoice)
        taken += block.sender == sender.slot;
    if (taken >= k_voiceBlocksPerTick)
        return true;
    sender.voiceTimes[slot] = time;
    // Encrypted afresh under the slot's next number, once for every
    // listener: the relays never carry a keystream a client's own block
    // used, and no number serves two blocks.
    const uint32_t relayNumber = ++m_voiceNumbers[slot];
    std::string relayed;
    AppendValue(relayed, static_cast<uint32_t>(IStateProcessor::UserAudioBuffer));
    AppendValue(relayed, slot);
    AppendValue(relayed, time);
    AppendValue(relayed, static_cast<uint32_t>(VoiceCipher::k_counterSize + plain.size()));
    AppendValue(relayed, relayNumber);
    const size_t samplesAt = relayed.size();
    relayed += plain;
    VoiceCipher::Apply(voiceKey, VoiceCipher::RelayPrefix(), slot, relayNumber,
                       reinterpret_cast<uint8_t*>(&relayed[samplesAt]), plain.size());
    m_newVoice.push_back({sender.slot, slot, std::move(relayed)});
    return true;
}

void MultiplayerServer::ReplyServerInfo(const Network::Packet& packet)
{
    const uint64_t key = KeyOf(packet);
    // Nothing is kept per asker: the challenge proves itself when it comes
    // back, so no flood of discoveries fills a table.
    const uint64_t issued =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count());
    const std::string challenge = Challenge(key, issued, RandomBytes(k_challengeRandom));

    UDPPacketHeader header;
    header.type = PT_SERVER_INFO;
    header.groupSize = 0;
    size_t at = ConstructPacketBody(m_packetBuffer.data(), header);
    std::string name, salt;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        name = m_serverName;
        salt = m_salt;
    }
    const std::string hash = StateProcessorRegister::GetProcessorHash();
    const size_t size = at + 16 + name.size() + challenge.size() + hash.size() + salt.size();
    // Never more bytes than the discovery brought: a forged sender gets
    // nothing amplified aimed at someone else.
    if (size > m_packetBuffer.size() || size > packet.GetSize())
        return;
    AppendString(m_packetBuffer, at, name);
    AppendString(m_packetBuffer, at, challenge);
    AppendString(m_packetBuffer, at, hash);
    AppendString(m_packetBuffer, at, salt);
    Network::Packet reply(m_packetBuffer.data(), static_cast<uint16_t>(at));
    reply.SetEndpoint(packet.GetPort(), packet.GetAddress());
    if (m_udp)
        m_udp->Send(reply);
}

std::string MultiplayerServer::Challenge(uint64_t key, uint64_t issued, const std::string& random) const
{
    std::string challenge;
    AppendValue(challenge, issued);
    challenge += random;
    std::string message = "orvane challenge";
    AppendValue(message, key);
    message += challenge;
    return challenge + HmacSha256(m_secret, message).substr(0, k_challengeTag);
}

bool MultiplayerServer::ChallengeHolds(uint64_t key, const std::string& challenge) const
{
    if (challenge.size() != PacketFormat::k_challengeSize)
        return false;
    uint64_t issued = 0;
    std::memcpy(&issued, challenge.data(), sizeof(issued));
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count();
    const auto lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(k_challengeLifetime).count();
    if (static_cast<int64_t>(issued) > now || now - static_cast<int64_t>(issued) > lifetime)
        return false;
    const std::string want = Challenge(key, issued, challenge.substr(8, k_challengeRandom));
    return SameBytes(reinterpret_cast<const uint8_t*>(challenge.data()), want, want.size());
}

bool MultiplayerServer::Join(const Network::Packet& packet, bool known)
{
    using PacketFormat::k_headSize;
    const uint64_t key = KeyOf(packet);
    const uint8_t* bytes = packet.GetData();
    const size_t size = packet.GetSize();
    // A joined endpoint is never answered here: its client takes no
    // refusal, and its old link's late datagrams would reach the new one.
    const auto refuse = [&](const char* reason) {
        if (known)
            LogRefusal(packet, reason);
        else
            Refuse(packet, reason);
        return false;
    };
    if (size != k_headSize + PacketFormat::k_joinBodySize + PacketFormat::k_trailerSize)
        return known ? false : refuse(k_noProof);
    int slot = 0;
    for (int i = 1; i < k_slotCount && slot == 0 && !known; ++i)
        if (!(m_clientSlots & (1u << i)))
            slot = i;
    if (!known && slot == 0)
    {
        // Nothing is refused: the next keep-alive tries again.
        LogRefusal(packet, "all slots are full");
        return false;
    }
    const Clock::time_point now = Now();
    if (Throttled(packet.GetAddress(), now))
        return refuse(k_tooManyGuesses);
    const uint8_t* body = bytes + k_headSize;
    const std::string challenge(reinterpret_cast<const char*>(body), PacketFormat::k_challengeSize);
    const std::string nonce(reinterpret_cast<const char*>(body) + PacketFormat::k_challengeSize,
                            PacketFormat::k_clientNonceSize);
    const uint8_t* proof = body + PacketFormat::k_challengeSize + PacketFormat::k_clientNonceSize;
    // Each challenge admits once; an old one is no proof of anything.
    for (auto it = m_usedChallenges.begin(); it != m_usedChallenges.end();)
        it = now - it->second > k_challengeLifetime ? m_usedChallenges.erase(it) : std::next(it);
    if (!ChallengeHolds(key, challenge) || m_usedChallenges.count(challenge))
        return refuse(k_noProof);
    std::string proofKey, token;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        proofKey = m_keys.proof;
        token = m_hostToken;
    }
    const bool byCode = !proofKey.empty() &&
                        SameBytes(proof, SessionKeys::JoinProof(proofKey, challenge, nonce), PacketFormat::k_proofSize);
    const bool host = !token.empty() &&
                      SameBytes(proof, SessionKeys::JoinProof(token, challenge, nonce), PacketFormat::k_proofSize);
    if (!byCode && !host)
    {
        NoteWrongGuess(packet.GetAddress(), std::string(reinterpret_cast<const char*>(proof), PacketFormat::k_proofSize),
                       now);
        return refuse(k_wrongCode);
    }
    // The trailer must be the one this proof's link gives: a proof copied
    // into another datagram opens nothing.
    DatagramLink link(DatagramLink::End::Server, host ? token : proofKey, challenge, nonce);
    if (link.Open(bytes, size) == 0)
        return false;
    if (m_usedChallenges.size() >= k_maxUsedChallenges)
    {
        LogRefusal(packet, "too many joins at once");
        return false;
    }
    m_usedChallenges[challenge] = now;
    if (known)
        Rejoin(key, packet, host, challenge, link);
    else
        Admit(key, packet, slot, host, challenge, link);
    return true;
}

void MultiplayerServer::Admit(uint64_t key, const Network::Packet& packet, int slot, bool host,
                              const std::string& challenge, const DatagramLink& link)
{
    ClientRecord record;
    record.slot = static_cast<uint8_t>(slot);
    record.host = host;
    record.lastSeen = Now();
    record.joinNonce = challenge;
    record.link = link;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_clientSlots |= 1u << slot;
        m_clients[key] = record;
    }
    // Slot i's port takes only slot i's client, and sends to it once its
    // connection proved the join.
    ReleaseSlotLink(slot);
    if (slot < static_cast<int>(m_tcp.size()))
        m_tcp[slot]->ServeOnly(packet.GetAddress());
    Print(PRINT_INFO, "S: Connected client: IP: %s Port: %d Slot: %u\n", Dotted(packet.GetAddress()).c_str(),
          packet.GetPort(), static_cast<unsigned>(slot));
    Print(PRINT_INFO, "Bit field: %u\n", m_clientSlots);
}

void MultiplayerServer::Rejoin(uint64_t key, const Network::Packet& packet, bool host, const std::string& challenge,
                               const DatagramLink& link)
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    auto it = m_clients.find(key);
    if (it == m_clients.end())
        return;
    ClientRecord fresh;
    fresh.slot = it->second.slot;
    fresh.host = host;
    fresh.lastSeen = Now();
    fresh.joinNonce = challenge;
    fresh.link = link;
    it->second = fresh;
    m_fragments.erase(key);
    m_streams.erase(fresh.slot);
    if (fresh.slot < m_tcp.size())
        m_tcp[fresh.slot]->ClearSendQueue();
    ReleaseSlotLink(fresh.slot);
    // Its new engine holds nothing of the room's image.
    m_imageWanted.push_back(fresh.slot);
    Print(PRINT_INFO, "S: Client came back: IP: %s Port: %d Slot: %u\n", Dotted(packet.GetAddress()).c_str(),
          packet.GetPort(), static_cast<unsigned>(fresh.slot));
}

bool MultiplayerServer::Throttled(uint32_t address, Clock::time_point now)
{
    while (!m_wrongGuesses.empty() && now - m_wrongGuesses.front() > k_guessWindow)
        m_wrongGuesses.pop_front();
    auto it = m_guesses.find(address);
    if (it != m_guesses.end() && now - it->second.last > k_guessMemory && now >= it->second.until)
    {
        m_guesses.erase(it);
        it = m_guesses.end();
    }
    if (it != m_guesses.end() && now < it->second.until)
        return true;
    // Past the ceiling only addresses with a clean record are heard, so
    // that guesses spread over many addresses stay few and a joiner who
    // has the code still gets in.
    const bool marked = it != m_guesses.end() || m_guesses.size() >= k_maxGuessSources;
    return marked && m_wrongGuesses.size() >= k_guessCeiling;
}

void MultiplayerServer::NoteWrongGuess(uint32_t address, const std::string& attempt, Clock::time_point now)
{
    auto it = m_guesses.find(address);
    if (it == m_guesses.end())
    {
        for (auto old = m_guesses.begin(); old != m_guesses.end() && m_guesses.size() >= k_maxGuessSources;)
            old = now - old->second.last > k_guessMemory && now >= old->second.until ? m_guesses.erase(old)
                                                                                    : std::next(old);
        if (m_guesses.size() < k_maxGuessSources)
            it = m_guesses.emplace(address, Guesses()).first;
    }
    if (it != m_guesses.end())
    {
        // A client sends its proof with every frame until it hears back:
        // the same wrong proof again is the same guess.
        if (it->second.attempt == attempt)
            return;
        Guesses& guesses = it->second;
        guesses.attempt = attempt;
        guesses.last = now;
        if (++guesses.wrong > k_freeGuesses)
        {
            const int doublings = std::min(guesses.wrong - k_freeGuesses, 6);
            guesses.until = now + std::min<Clock::duration>(std::chrono::seconds(1 << doublings), k_longestWait);
        }
    }
    m_wrongGuesses.push_back(now);
    while (m_wrongGuesses.size() > 4 * k_guessCeiling)
        m_wrongGuesses.pop_front();
}

void MultiplayerServer::LogRefusal(const Network::Packet& packet, const std::string& reason)
{
    uint64_t held = 0;
    if (!m_refusalLog.Pass(Now(), held))
        return;
    std::string more;
    if (held > 0)
        more = " (" + std::to_string(held) + " more since the last line)";
    Print(PRINT_WARNING, "S: Refused a join from %s:%d: %s%s\n", Dotted(packet.GetAddress()).c_str(), packet.GetPort(),
          reason.c_str(), more.c_str());
}

bool MultiplayerServer::TakeStranger(const Network::Packet& packet)
{
    const Clock::time_point now = Now();
    if (m_strangers.Take(packet.GetAddress(), now))
        return true;
    uint64_t held = 0;
    if (m_strangerLog.Pass(now, held))
        Print(PRINT_WARNING,
              "S: Dropped %llu unauthenticated datagrams, the last from %s:%d, past %.0f a second from one "
              "address or %.0f from all\n",
              static_cast<unsigned long long>(m_strangers.TakeRefused()), Dotted(packet.GetAddress()).c_str(),
              packet.GetPort(), k_strangerPerSecond, k_strangersPerSecond);
    return false;
}

bool MultiplayerServer::WithinBudget(ClientRecord& record)
{
    const Clock::time_point now = Now();
    if (record.datagrams.Take(now))
        return true;
    uint64_t held = 0;
    if (record.budgetLog.Pass(now, held))
        Print(PRINT_WARNING, "S: Dropped %llu datagrams of slot %u, which sends more than %.0f a second\n",
              static_cast<unsigned long long>(record.datagrams.TakeRefused()), static_cast<unsigned>(record.slot),
              k_datagramsPerSecond);
    return false;
}

void MultiplayerServer::Refuse(const Network::Packet& packet, const std::string& reason)
{
    LogRefusal(packet, reason);
    // Never more bytes than came in, so a forged sender cannot use the
    // server as an amplifier.
    const size_t room = packet.GetSize();
    if (room < PacketFormat::k_headSize + 4)
        return;
    const size_t shown = std::min(reason.size(), room - PacketFormat::k_headSize - 4);
    UDPPacketHeader header;
    header.type = PT_REFUSAL;
    size_t at = ConstructPacketBody(m_packetBuffer.data(), header);
    AppendString(m_packetBuffer, at, reason.substr(0, shown));
    Network::Packet reply(m_packetBuffer.data(), static_cast<uint16_t>(at));
    reply.SetEndpoint(packet.GetPort(), packet.GetAddress());
    if (m_udp)
        m_udp->Send(reply);
}

UDPPacketHeader MultiplayerServer::HeaderFor(PacketType type, const ClientRecord& record) const
{
    UDPPacketHeader header;
    header.type = type;
    header.sequence = record.outgoingSequence;
    header.ack = record.remoteSequence;
    header.clientSlots = m_clientSlots;
    for (uint32_t k = 0; k < 32; ++k)
    {
        const uint32_t wanted = record.remoteSequence - k - 1;
        for (uint32_t seen : record.receivedSequences)
            if (seen == wanted)
            {
                header.ackBitfield |= 1u << k;
                break;
            }
    }
    return header;
}

void MultiplayerServer::ReplyKeepAlive(uint64_t key, ClientRecord& record)
{
    const size_t size = ConstructPacketBody(m_packetBuffer.data(), HeaderFor(PT_KEEP_ALIVE, record));
    ++record.outgoingSequence;
    SendSealed(key, record, size);
}

void MultiplayerServer::SendSealed(uint64_t key, ClientRecord& record, size_t size)
{
    Send(key, record.link.Seal(m_packetBuffer.data(), size));
}

void MultiplayerServer::Send(uint64_t key, size_t size)
{
    Network::Packet packet(m_packetBuffer.data(), static_cast<uint16_t>(size));
    packet.SetEndpoint(static_cast<uint16_t>(key >> 32), static_cast<uint32_t>(key));
    if (m_udp && !m_stopped)
        m_udp->Send(packet);
}

void MultiplayerServer::HandleStreamPiece(const Network::Packet& packet, int slot)
{
    // Slot i's port serves slot i's client only.
    ClientRecord* sender = nullptr;
    for (auto& entry : m_clients)
        if (entry.second.slot == slot && static_cast<uint32_t>(entry.first) == packet.GetAddress())
            sender = &entry.second;
    if (!packet.GetData())
        return;
    if (!sender)
    {
        // Someone else on this slot's port: the connection ends.
        if (slot >= 0 && slot < static_cast<int>(m_tcp.size()))
            m_tcp[slot]->CloseConnection(packet.GetAddress(), packet.GetPort());
        return;
    }
    // A connection is heard only once its first message proved the join.
    size_t at = 0;
    const auto proved = m_provedLink.find(slot);
    if (proved == m_provedLink.end() || proved->second != packet.GetPort())
    {
        if (!TakeSlotProof(packet, slot, *sender, at))
            return;
    }
    const uint8_t* bytes = packet.GetData();
    const size_t size = packet.GetSize();
    std::string& message = m_streams[slot];
    while (at < size)
    {
        // The length may itself arrive in pieces.
        if (message.size() < sizeof(TCPPacketHeader))
        {
            const size_t take = std::min(sizeof(TCPPacketHeader) - message.size(), size - at);
            message.append(reinterpret_cast<const char*>(bytes + at), take);
            at += take;
            if (message.size() < sizeof(TCPPacketHeader))
                break;
        }
        uint64_t length = 0;
        std::memcpy(&length, message.data(), sizeof(length));
        if (length == 0) // a keep-alive
        {
            message.clear();
            continue;
        }
        if (length < sizeof(TCPPacketHeader) + 4 || length > k_maxMessage)
        {
            // Nothing after a broken length can be framed again: the
            // connection ends, and the client's next one starts afresh.
            uint64_t held = 0;
            if (m_linkLog.Pass(Now(), held))
                Print(PRINT_WARNING, "S: Closed the TCP connection of slot %d: message length %llu\n", slot,
                      static_cast<unsigned long long>(length));
            message.clear();
            if (slot < static_cast<int>(m_tcp.size()))
                m_tcp[slot]->CloseConnection(packet.GetAddress(), packet.GetPort());
            m_provedLink.erase(slot);
            return;
        }
        const size_t take = std::min(static_cast<size_t>(length) - message.size(), size - at);
        message.append(reinterpret_cast<const char*>(bytes + at), take);
        at += take;
        if (message.size() == length)
        {
            const std::string whole = std::move(message);
            message.clear();
            ApplyItems(*sender, reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                       sizeof(TCPPacketHeader));
        }
    }
}

bool MultiplayerServer::TakeSlotProof(const Network::Packet& packet, int slot, const ClientRecord& sender,
                                      size_t& used)
{
    const auto key = std::make_pair(slot, packet.GetPort());
    if (!m_linkProofs.count(key) && slot < static_cast<int>(m_tcp.size()))
    {
        // The port keeps a few unproved connections only: what the closed
        // ones sent goes with them.
        size_t held = 0;
        for (auto it = m_linkProofs.lower_bound({slot, 0}); it != m_linkProofs.end() && it->first.first == slot;)
            if (++held > k_unprovedPerSlot && !m_tcp[slot]->HasConnectionFrom(it->first.second))
                it = m_linkProofs.erase(it);
            else
                ++it;
    }
    std::string& gathered = m_linkProofs[key];
    const size_t take = std::min(PacketFormat::k_slotProofSize - gathered.size(), static_cast<size_t>(packet.GetSize()));
    gathered.append(reinterpret_cast<const char*>(packet.GetData()), take);
    used = take;
    if (gathered.size() < PacketFormat::k_slotProofSize)
        return false;
    const std::string message = gathered;
    m_linkProofs.erase(key);
    uint64_t length = 0;
    uint32_t id = 0;
    std::memcpy(&length, message.data(), sizeof(length));
    std::memcpy(&id, message.data() + 8, sizeof(id));
    std::string proofKey;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        proofKey = sender.host ? m_hostToken : m_keys.proof;
    }
    const std::string want = SessionKeys::SlotProof(proofKey, sender.joinNonce, static_cast<uint32_t>(slot));
    if (length != PacketFormat::k_slotProofSize || id != PacketFormat::k_slotProofItem || proofKey.empty() ||
        !SameBytes(reinterpret_cast<const uint8_t*>(message.data()) + 12, want, want.size()))
    {
        uint64_t held = 0;
        if (m_linkLog.Pass(Now(), held))
            Print(PRINT_WARNING, "S: Closed a TCP connection to slot %d that did not prove the join (%llu more held back)\n",
                  slot, static_cast<unsigned long long>(held));
        if (slot < static_cast<int>(m_tcp.size()))
            m_tcp[slot]->CloseConnection(packet.GetAddress(), packet.GetPort());
        return false;
    }
    // The client's newest connection is its link; an older one of the same
    // address ends.
    const auto previous = m_provedLink.find(slot);
    if (previous != m_provedLink.end() && previous->second != 0 && slot < static_cast<int>(m_tcp.size()))
        m_tcp[slot]->CloseConnection(packet.GetAddress(), previous->second);
    m_provedLink[slot] = packet.GetPort();
    m_streams.erase(slot);
    if (slot < static_cast<int>(m_tcp.size()))
    {
        m_tcp[slot]->ClearSendQueue();
        m_tcp[slot]->SendOnlyTo(packet.GetPort());
    }
    // A new link reads from its start: the newest image goes whole.
    const auto out = m_imagesOut.find(slot);
    if (out != m_imagesOut.end())
    {
        if (out->second.next)
            out->second.sending = std::move(out->second.next);
        out->second.next.reset();
        out->second.offset = 0;
    }
    return true;
}

void MultiplayerServer::ReleaseSlotLink(int slot)
{
    m_provedLink.erase(slot);
    m_imagesOut.erase(slot);
    for (auto it = m_linkProofs.begin(); it != m_linkProofs.end();)
        it = it->first.first == slot ? m_linkProofs.erase(it) : std::next(it);
    m_streams.erase(slot);
    if (slot >= 0 && slot < static_cast<int>(m_tcp.size()))
        m_tcp[slot]->SendOnlyTo(0);
}

void MultiplayerServer::ResetEmptyRoom()
{
    // The next room starts without the last one's project, shading or image;
    // annotations, transforms and settings stay.
    for (int slot = 0; slot < 4; ++slot)
        m_worldState.SetSlot(slot, std::string());
    if (StateSync::WorldState::GlobalRecord* global = m_worldState.GetGlobalRecord())
    {
        global->ShaderVariant = global->AttachedShaderVariant = -1;
        global->ColorPalette = global->AttachedColorPalette = -1;
        global->ColorMatrix = global->AttachedColorMatrix = glm::ivec4(-1);
    }
    m_worldState.SetSupplementalImage(std::string(), QX::FileHandle());
}

void MultiplayerServer::SendStatusReport()
{
    // No rooms service is known unless the host names one.
    const std::string address = ConfigManager::GetStringVariable("serverStatusAddress");
    if (address.empty())
        return;
    Json::Value status(Json::objectValue);
    status["User count"] = static_cast<Json::Int>(m_clients.size());
    status["Processor hash"] = StateProcessorRegister::GetProcessorHash();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    WebUtils::UrlRequest request;
    request.SetUrl(address + "/serverApp/acceptServerStatus/");
    request.SetMethod(WebUtils::UrlRequest::POST);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kAnswer);
    request.SetData(Json::writeString(writer, status) + "\n");
    // The answer tells the server nothing; a failed report is sent again
    // ten seconds later.
    WebUtils::Service::GetInstance()->AddRequest(request);
}
