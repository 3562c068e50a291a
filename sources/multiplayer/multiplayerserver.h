#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/loggate.h"
#include "multiplayer/packetheaders.h"
#include "multiplayer/sessionkeys.h"
#include "multiplayer/sessionlink.h"
#include "network/packet.h"
#include "network/ratebudget.h"
#include "qxframework/qxexport.h"
#include "statesync/worldstate.h"

class UDPPacketManager;
class TCPPacketManager;

// The local multiplayer server: admits clients that prove the room's access
// code, keeps their slots and the room's world state, and answers them from
// its own loop thread. The host's thread calls the public members above the
// loop-thread section.
class ORV_API MultiplayerServer
{
public:
    using Clock = std::chrono::steady_clock;

    // A connected client as the server sees it.
    struct ClientInfo
    {
        uint32_t ip = 0; // most significant byte first in the dotted form
        int32_t port = 0;
        int32_t loss = 0; // per cent
        std::string name;
    };

    // A snapshot sent to one client and not yet acknowledged: its
    // datagrams' sequences, first to last.
    struct SentSnapshot
    {
        uint32_t first = 0;
        uint32_t last = 0;
        uint32_t snapshot = 0;
    };

    // Datagrams a joined client may send, counted once its link opened
    // them: the burst of one 8 MiB item in fragments, then a steady 2,000
    // a second.
    static constexpr double k_datagramBurst = 8192.0;
    static constexpr double k_datagramsPerSecond = 2000.0;
    // What no joined link opens (discoveries, joins, forgeries and replays
    // in a joined client's name) has budgets of its own: per source
    // address, and for all sources together.
    static constexpr double k_strangerBurst = 200.0;
    static constexpr double k_strangerPerSecond = 100.0;
    static constexpr double k_strangersBurst = 2000.0;
    static constexpr double k_strangersPerSecond = 1000.0;
    static constexpr size_t k_maxStrangerSources = 4096;

    struct ClientRecord
    {
        std::string name;
        Clock::time_point lastSeen;
        uint32_t outgoingSequence = 0;
        uint32_t remoteSequence = 0;
        std::list<uint32_t> receivedSequences; // the last 33, oldest first
        uint32_t acknowledgedSnapshot = 0;
        // This client's own, oldest first, at most 33: one list for all
        // clients lost every entry of a large room before its answer came.
        std::list<SentSnapshot> sentSnapshots;
        // The time of the last voice block relayed from it, per user slot.
        std::map<uint32_t, double> voiceTimes;
        // What its authenticated datagrams may cost (see k_datagramBurst).
        RateBudget datagrams{k_datagramsPerSecond, k_datagramBurst};
        uint32_t loss = 0;
        uint8_t slot = 0;
        bool host = false; // proved with the host token
        bool refusalLogged = false;
        // Lines about what it sends, and about its datagrams dropped over
        // its budget: one a second at most each.
        LogGate floodLog;
        LogGate budgetLog;
        // The challenge the join answered, which the slot's TCP link proves
        // again.
        std::string joinNonce;
        // The keys and numbers of its datagrams, from the join.
        DatagramLink link;
        // The newest update sequence applied: an older one, or the same
        // again, changes nothing.
        uint32_t newestUpdate = 0;
        bool updated = false;
    };

    // Refusal reasons, as the joining user reads them.
    static constexpr const char* k_wrongCode = "Wrong access code.";
    static constexpr const char* k_noProof = "No join proof: discover the server first.";
    static constexpr const char* k_tooManyGuesses = "Too many wrong access codes from this address: try again later.";
    // Wrong proofs: a few free per source address, then each waits twice
    // as long as the one before, up to a minute; past a ceiling for all
    // sources together, an address that failed before is not heard at all.
    static constexpr int k_freeGuesses = 3;
    static constexpr size_t k_guessCeiling = 30; // a minute
    static constexpr size_t k_maxGuessSources = 1024;
    static constexpr size_t k_maxUsedChallenges = 4096;

    MultiplayerServer();
    ~MultiplayerServer();
    MultiplayerServer(const MultiplayerServer&) = delete;
    MultiplayerServer& operator=(const MultiplayerServer&) = delete;

    // Runs under the name of the process's user.
    void Run();
    // Binds the sockets and starts the loop thread; stays down, logged, when
    // a port cannot be bound. Nothing while running.
    void Run(const std::string& name);
    void Stop();
    bool IsRunning() const { return !m_stopped; }

    // One record per connected client, in key order.
    std::vector<ClientInfo> GetClientInfo() const;
    std::string GetServerName() const;
    std::string GetAccessCode() const;
    void SetAccessCode(const std::string& code);
    // 32 bytes drawn at Run, for this engine's own client only; empty while
    // not running.
    std::string GetHostToken() const;
    // Reports the user count to the rooms service every 10 s of ticks
    // while set; the service's address is the setting
    // "serverStatusAddress", and an empty one sends nothing.
    void SetUpdateSecretary(bool report) { m_reportStatus = report; }
    // The bound UDP port, 0 while not running.
    uint16_t GetUDPPort() const;

    // Before Run: false starts no loop thread, and the caller ticks (a host
    // with a loop of its own, a test). True by default.
    void SetOwnLoop(bool ownLoop) { m_ownLoop = ownLoop; }
    // The steady clock by default; tests set their own before Run.
    void SetClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

    // Loop thread (or a test driving the server without it).
    void Tick(double seconds);
    void HandleDatagram(const Network::Packet& packet);
    // One piece of slot's TCP stream: messages of a uint64 length (its own
    // 8 bytes included; 0 a keep-alive) and one item, in any cut.
    void HandleStreamPiece(const Network::Packet& packet, int slot);
    // The largest TCP message taken in; a longer one ends its stream.
    static constexpr uint64_t k_maxMessage = (8u << 20) + 1024;
    StateSync::WorldState& GetWorldState() { return m_worldState; }
    uint32_t GetClientSlots() const { return m_clientSlots; }

private:
    enum class ItemCheck
    {
        Take,
        Skip,   // passed over alone
        Refuse, // passed over, logged once a client
        OwnBit, // only the sender's bit of a mask
    };
    // Whether the sender may write the item at `item` (id first).
    ItemCheck CheckItem(const ClientRecord& sender, const uint8_t* item, size_t size);
    // The items from `at` to the end: a refused one is passed over, a broken
    // one ends them.
    void ApplyItems(ClientRecord& sender, const uint8_t* bytes, size_t size, size_t at);

    // The raw record and slot table as one tick sent them.
    struct HistoryEntry
    {
        std::string record;
        std::string slots;
    };

    static uint64_t KeyOf(const Network::Packet& packet)
    {
        return (static_cast<uint64_t>(packet.GetPort()) << 32) | packet.GetAddress();
    }
    void LoopThread();
    void ReleaseManagers();
    Clock::time_point Now() const { return m_clock(); }
    void ReplyServerInfo(const Network::Packet& packet);
    // The challenge for the endpoint issued at that time (ms of the clock).
    std::string Challenge(uint64_t key, uint64_t issued, const std::string& random) const;
    // Whether the challenge is this server's for the endpoint and young.
    bool ChallengeHolds(uint64_t key, const std::string& challenge) const;
    // A keep-alive whose trailer no joined link opens: when it proves the
    // code (or the host token) for a fresh challenge and its trailer is the
    // link that proof gives, the endpoint joins (a stranger) or starts
    // afresh in its slot (a known one); false otherwise.
    bool Join(const Network::Packet& packet, bool known);
    void Admit(uint64_t key, const Network::Packet& packet, int slot, bool host, const std::string& challenge,
               const DatagramLink& link);
    // Wrong proofs per source address and for all of them (see above).
    bool Throttled(uint32_t address, Clock::time_point now);
    void NoteWrongGuess(uint32_t address, const std::string& attempt, Clock::time_point now);
    // Whether a datagram that no joined link opened may cost the server
    // anything more: the budgets of its source address and of all sources
    // (see k_strangerBurst); what is over is dropped, a log line a second
    // at most.
    bool TakeStranger(const Network::Packet& packet);
    // Whether an authenticated datagram of the client is within its own
    // budget; what is over is dropped, a log line a second at most.
    bool WithinBudget(ClientRecord& record);
    // Refusals and failed joins go to the log with their source, one line a
    // second at most; the next line counts those left out.
    void LogRefusal(const Network::Packet& packet, const std::string& reason);
    // Whether the first bytes of a connection to the slot's port prove the
    // slot's join; false ends the connection.
    bool TakeSlotProof(const Network::Packet& packet, int slot, const ClientRecord& sender, size_t& used);
    // The slot's TCP port serves nobody until a connection proves the join.
    void ReleaseSlotLink(int slot);
    void Rejoin(uint64_t key, const Network::Packet& packet, bool host, const std::string& challenge,
                const DatagramLink& link);
    void Refuse(const Network::Packet& packet, const std::string& reason);
    void ReplyKeepAlive(uint64_t key, ClientRecord& record);
    UDPPacketHeader HeaderFor(PacketType type, const ClientRecord& record) const;
    void Send(uint64_t key, size_t size);
    void DropLostClients();
    void SendStatusReport();
    void ResetEmptyRoom();
    void TakeAcknowledgements(uint64_t key, ClientRecord& record, const UDPPacketHeader& header);
    // This tick's snapshot and voice to every client, one pool task each;
    // returns when all are sent. A task the pool does not take runs here.
    void SendSnapshots(const std::string& current, const std::string& slots);
    // This tick's snapshot to one client: a delta against the snapshot it
    // holds when the history still has it, else whole.
    void SendSnapshot(uint64_t key, ClientRecord& record, const std::string& current, const std::string& slots);
    // The supplemental image over TCP: to everyone when it changed, else to
    // the clients that joined since the last tick or came back.
    void SendSupplementalImage(uint32_t previousSlots);
    // Puts the message behind the one a slot's link is writing, in place of
    // any that waits there: a link that reads slowly holds two at most.
    void QueueImage(int slot, const std::shared_ptr<const std::string>& message);
    // Hands each proved link the next pieces of its image while its queue
    // is short.
    void PumpImages();
    // The slot pieces of this tick, up to a budget per slot: the rest waits
    // in the manager, and TCP holds the sender back.
    void TakeStreamPieces();
    // The voice blocks taken this tick to one client: each once, none of
    // its own, none of a muted user.
    void RelayVoice(uint64_t key, ClientRecord& record);
    // A voice item (id first) as the sender's join encrypted it: into the
    // room's state in the clear and, unless it repeats the sender's last
    // block or is over its share of the tick, encrypted afresh under the
    // next number of its slot for this tick's relay. `used`: the item's
    // bytes; false when it is cut short.
    bool TakeVoice(ClientRecord& sender, const uint8_t* item, size_t size, bool toGlobal, size_t& used);
    // The datagram in the packet buffer, sealed for the client, queued.
    void SendSealed(uint64_t key, ClientRecord& record, size_t size);
    // Spreads the stream over datagrams of one group and queues them; the
    // sequence of the last one. The 4 bytes at `whole` stay in one datagram.
    uint32_t SendGroup(uint64_t key, ClientRecord& record, PacketType type, const std::string& prefix,
                       const std::string& stream, bool counted, size_t whole = std::string::npos);

    std::function<Clock::time_point()> m_clock;
    std::shared_ptr<UDPPacketManager> m_udp;
    std::vector<std::shared_ptr<TCPPacketManager>> m_tcp;

    // Guards the client table, the names and the code against the host's
    // thread.
    mutable std::mutex m_tableMutex;
    std::map<uint64_t, ClientRecord> m_clients;
    std::string m_serverName;
    std::string m_accessCode;
    std::string m_hostToken;
    // Drawn at Run; the keys of the code under it.
    std::string m_salt;
    SessionKeys m_keys;

    // The pieces of one item larger than a datagram.
    struct PendingGroup
    {
        uint32_t sequence = 0;
        uint16_t size = 0;
        std::map<uint16_t, std::string> pieces; // group id -> bytes after the item id
    };
    void TakeFragment(uint64_t key, ClientRecord& record, const UDPPacketHeader& header, const uint8_t* bytes,
                      size_t size);
    // Per client and item id: one group at a time.
    std::map<uint64_t, std::map<uint32_t, PendingGroup>> m_fragments;
    // Each slot's TCP message so far, its length bytes first.
    std::map<int, std::string> m_streams;
    // Keys the challenges; drawn at Run.
    std::string m_secret;
    // Challenges that admitted someone, until they are too old anyway.
    std::map<std::string, Clock::time_point> m_usedChallenges;
    struct Guesses
    {
        int wrong = 0;
        Clock::time_point last;
        Clock::time_point until; // heard again from then on
        std::string attempt;     // the last wrong proof, counted once
    };
    std::map<uint32_t, Guesses> m_guesses;
    std::list<Clock::time_point> m_wrongGuesses; // the last minute's, all sources
    LogGate m_refusalLog;
    SourceBudgets m_strangers{k_strangerPerSecond, k_strangerBurst, k_strangersPerSecond, k_strangersBurst,
                              k_maxStrangerSources};
    LogGate m_strangerLog;
    // Per slot: the number of the last block the relays carried.
    std::array<uint32_t, 32> m_voiceNumbers{};
    // Per slot: the peer port of the connection that proved the join (0
    // none), and what unproved connections sent so far.
    std::map<int, uint16_t> m_provedLink;
    std::map<std::pair<int, uint16_t>, std::string> m_linkProofs;
    struct ImageOut
    {
        std::shared_ptr<const std::string> sending; // from offset on
        size_t offset = 0;
        std::shared_ptr<const std::string> next;
    };
    std::map<int, ImageOut> m_imagesOut;
    // Slots whose client came back and needs the room's image again.
    std::vector<int> m_imageWanted;
    LogGate m_linkLog;
    uint32_t m_clientSlots = 0;
    uint32_t m_snapshotCounter = 0;
    std::list<HistoryEntry> m_history; // oldest first
    // A voice block to relay: its sender's slot, the user who speaks in it
    // and the item as the relays carry it (id, user, time, n, the relay's
    // number and the samples encrypted under it).
    struct VoiceBlock
    {
        uint32_t sender = 0;
        uint32_t user = 0;
        std::string item;
    };
    std::vector<VoiceBlock> m_newVoice; // this tick's, in arrival order
    StateSync::WorldState m_worldState;
    // Where refused items are read to be passed over.
    StateSync::WorldState m_refused;
    std::vector<uint8_t> m_packetBuffer;
    // Held by a snapshot task while it uses the packet buffer.
    std::mutex m_bufferMutex;
    std::string m_lastImageName;
    std::atomic<bool> m_reportStatus{false};
    bool m_ownLoop = true;
    double m_statusTimer = 0.0;
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<std::thread> m_loop;
};
