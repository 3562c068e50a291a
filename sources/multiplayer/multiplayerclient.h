#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "foundation/voxels/raster/raster.h"
#include "interactiveobject/tablet/whiteboardstroke.h"
#include "multiplayer/packetheaders.h"
#include "multiplayer/sessionkeys.h"
#include "multiplayer/sessionlink.h"
#include "network/packet.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

class UDPPacketManager;
class TCPPacketManager;

// A server as a client knows it.
struct ServerInfo
{
    uint32_t address = 0; // IPv4, first dotted number in the highest byte
    std::string accessCode; // never carried by a server description
    std::string name;
    std::string region; // from the rooms service
    std::string procHash;
    // The server's fresh challenge from its description; the join proof is
    // HMAC-SHA256 of it and the client's own nonce keyed by the proof key of
    // the room's access code (SessionKeys) under the session's salt, which
    // the description carries.
    std::string nonce;
    std::string salt;
    int32_t userCount = 0;
    double pingTime = 0.0;
};

// The engine's end of a multiplayer session. Alone (Disconnected, Paused)
// the setters write the live shared state; joined they put their items into
// update datagrams; Recording does both and records instead of sending.
// Main thread only; the packet managers' threads never see its members.
class ORV_API MultiplayerClient
{
public:
    enum State
    {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
        Recording = 3,
        Paused = 4,
    };

    explicit MultiplayerClient(StateSync::WorldState* liveState = nullptr);
    virtual ~MultiplayerClient();
    MultiplayerClient(const MultiplayerClient&) = delete;
    MultiplayerClient& operator=(const MultiplayerClient&) = delete;

    // Opens the sockets; acts once until Deinit. Without sockets (a
    // recording made alone, which sends nothing) nothing is bound.
    void Init(bool sockets = true);
    // Releases the packet managers; the state stays.
    void Deinit();
    // Joins the server when its processor hash is ours; the proof for the
    // access code goes with the first keep-alives. The client joins muted.
    void Connect(ServerInfo server, const std::string& accessCode);
    void Disconnect();
    // Asks the local network for servers (the dotted address given, else the
    // setting "discoveryAddress" and this machine); replies arrive with the
    // updates.
    void DiscoverLocalServers(const std::string& address = std::string());
    // In increasing order of address.
    std::vector<ServerInfo> GetLocalServerList() const;
    // A discovery that could not be sent: where to (host order) and errno.
    struct SendFailure
    {
        uint32_t address = 0;
        int error = 0; // 0: every discovery went out
    };
    // Init, a discovery, and the servers that answer within wait (the
    // answers read as they come), for a caller that runs no frames meanwhile.
    std::vector<ServerInfo> DiscoverAndList(const std::string& address, std::chrono::milliseconds wait,
                                            SendFailure* failure = nullptr);
    // A server description taken in by the receive path. While joining,
    // the current server's fresh challenge completes a proof that waited
    // for it; once joined a description changes nothing of the join.
    void AddServerInfo(const ServerInfo& server);
    // The own slot as the server named it: the TCP connection goes to the
    // slot's port; a failure sets the TCP warning.
    void JoinSlot(int slot);

    // Once per frame on the main thread: takes in what the network
    // delivered, sends what the local user changed (or records it), keeps
    // the link alive and notices a lost server.
    virtual void Update(float frameTime);
    // One block of the local user's sound: sent encrypted under the
    // session's voice key while joined (nothing of it while muted), kept in
    // the live state while alone.
    virtual void UpdateAudioBuffer(const short* samples, size_t byteCount, double timeStamp);

    // The lost-server check's clock; the steady clock by default.
    using Clock = std::chrono::steady_clock;
    void SetClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }
    // The host's own client proves the join with the server's host token
    // instead of the room's code.
    void SetHostToken(const std::string& token) { m_hostToken = token; }
    bool GetIsHost() const { return !m_hostToken.empty(); }
    // Why the last server refused the join; empty while none did.
    const std::string& GetLastRefusal() const { return m_lastRefusal; }

    State GetState() const { return m_state; }
    // Connected or recording.
    bool IsActiveState() const { return m_state == Connected || m_state == Recording; }
    void Pause() { m_state = Paused; }
    virtual void Unpause() { m_state = Connected; }
    // Writes the outgoing items to the file instead of sending them.
    void Record(QX::FileHandle file);

    // Bit i set while client slot i is in use.
    uint32_t GetClientSlots() const { return m_clientSlots; }
    // The own slot: -1 without one, 0 while recording.
    int GetUserId() const { return m_state == Recording ? 0 : m_ownSlot; }
    bool GetIsMuted() const { return m_muted; }
    void SetIsMuted(bool muted) { m_muted = muted; }
    std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
    void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
    // Set when the TCP connection to the slot port failed, until a later
    // attempt connects: one is made 1 s after a failure, then after twice
    // the wait before, up to 30 s, while the slot is held.
    bool GetShowTCPWarning() const { return m_showTCPWarning; }
    void SetShowTCPWarning(bool show) { m_showTCPWarning = show; }
    std::set<std::string> GetRecordedProjects() const { return m_recordedProjects; }
    // Seconds: the frame times since the last Init.
    double GetTime() const { return m_time; }
    void SetIsNarrationPlaying(bool playing) { m_narrationPlaying = playing; }
    static TCPPacketHeader NewTCPPacketHeader(uint64_t size);
    // HMAC-SHA256 of the server's challenge and the client's nonce keyed by
    // the code's proof key (or the host token); empty until the challenge
    // and the key are known. The key is derived off the frame loop: the
    // updates after Connect bring it.
    const std::string& GetJoinProof() const { return m_joinProof; }
    // The servers a list holds at most.
    static constexpr size_t k_maxListed = 64;
    const ServerInfo& GetCurrentServer() const { return m_currentServer; }

    // Addresses the packet to the server and queues it.
    void PushUpdatePacket(Network::Packet& packet);
    // Sends one item as a datagram or a group of fragments, or records it.
    // itemAlone: the handle holds the item only, else a datagram head first.
    void WritePendingPacketFragments(QX::FileHandle& item, bool itemAlone);

    // Setters of one record field.
    void UpdateProjectTransform(const glm::mat4& value);
    void UpdateAttachedProjectTransform(const glm::mat4& value);
    void UpdateHeadTransform(const glm::mat4& value);
    void UpdateShaderVariant(int value);
    void UpdateAttachedShaderVariant(int value);
    void UpdateShaderRenderID(int value);
    void UpdateAttachedShaderRenderID(int value);
    void UpdateColorMatrix(const glm::ivec4& value);
    void UpdateAttachedColorMatrix(const glm::ivec4& value);
    void UpdateColorPalette(int value);
    void UpdateAttachedColorPalette(int value);
    void UpdateCountingPointUniqueID(int value);
    void UpdateMeshTransform(const glm::mat4& value);
    void UpdateAttachedMeshTransform(const glm::mat4& value);
    void UpdateUserColor(int value);
    void UpdateShouldClearWhiteboard(bool value);
    void UpdateSurfaceGlobalOpacity(float value);
    void UpdateAvatarEmotion(uint8_t value);
    void UpdateIsRoomOn(bool value);
    void UpdateSkyboxID(int value);
    void UpdateNarrationState(uint8_t value);
    void UpdatePartyMode(double value);
    void UpdateNarrationMenuTransform(const glm::mat4& value);
    void UpdateNarrationViewerPosition(const glm::vec3& value);
    void UpdateNarrationViewerLookDirection(const glm::vec3& value);
    void UpdateRoomBrightnessValue(float value);
    void UpdateAutoBrightness(bool value);
    void UpdateMVDTransform(const glm::mat4& value);
    void UpdateMVDAxisIndex(const glm::ivec4& value);
    void UpdateCutMeshes(bool value);
    void UpdateMeshCutDistance(float value);
    void UpdateTimepointID(uint32_t value);
    void UpdateAttachedTimepointID(uint32_t value);
    void UpdateIsMoviePlaying(bool value);
    void UpdateIsAttachedMoviePlaying(bool value);
    void UpdateFrameHz(uint8_t value);
    void UpdateAttachedFrameHz(uint8_t value);
    void UpdateConferenceTableID(uint8_t value);
    void UpdateChairCount(uint8_t value);
    void UpdateRayCasterTransform(const glm::mat4& value);
    void UpdateIsRayCasterSaved(bool value);
    void UpdateDroneCameraTransform(const glm::mat4& value);
    void UpdateMVDSource(uint8_t value);
    void UpdateShowHideMasks(int value);
    void UpdateRightRadialSelection(uint8_t value);
    void UpdateLeftRadialSelection(uint8_t value);
    void UpdateIsMirrorModeEnabled(bool value);
    void UpdateSpinData(bool value);
    void UpdateCutplaneAngleOffset(float value);
    void UpdateHardwareType(uint8_t value);
    void UpdateUseHighestTagOpacity(bool value);
    void UpdateMenuPanelVisibility(uint32_t value);
    void UpdateIsPassthroughModeEnabled(bool value);
    void UpdateNarrationMenuState(uint16_t value);

    // Setters with rules of their own.
    void UpdateConfetti(const std::pair<double, bool>& value);
    void UpdateAreRightRadialMenusOpen(bool open);
    void UpdateAreLeftRadialMenusOpen(bool open);
    void UpdateMultiTrackingHash(const std::string& hash);
    void UpdateHandleTransforms(const glm::mat4& first, const glm::mat4& second);
    void UpdateAreMenusOpen(uint32_t mask, bool open);
    void UpdateIsMuted();
    // The region box (min, max), whether it is locked, and whether masks
    // overlap.
    void UpdateROI(const glm::vec3& first, const glm::vec3& second, bool locked, bool overlap);
    // Ten planes, all zero an empty one; the list is left at ten when sent.
    void UpdateCutplanes(std::vector<glm::vec4>& planes);
    // The spin's record fields; never sent.
    void UpdateRotationCount(int count);
    void UpdateRotationDirection(const glm::vec3& direction);
    void UpdateRotationPoint(const glm::vec3& point);

    // Setters of slot values ("\n" names no project).
    void UpdateOpenedProject(const std::string& name);
    void UpdateAttachedProject(const std::string& name);
    void UpdateShaderUniforms(const std::string& uniforms);
    void UpdateAttachedShaderUniforms(const std::string& uniforms);
    // The local user's active tools, secondary hand first.
    void UpdateToolNames(const std::string& first, const std::string& second);
    void UpdateUserGeometry(const std::string& geometry);
    void UpdateCountingPoints(const std::vector<CountingPointManager::ColorPoint>& points);
    void UpdateCountingPointColorMap(const std::map<int, int>& colors);
    void UpdateArrowDecorations(const std::vector<DecoratorToolManager::Arrow>& arrows);
    void UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>& boxes);
    void UpdateUserName(const std::string& name);
    void UpdateUserAffiliation(const std::string& affiliation);
    void UpdateWhiteboardStrokes(const WhiteboardStroke& stroke);
    void UpdateAngleMeasurements(const std::vector<MeasuringToolManager::AngleAnchor>& angles);
    void UpdateLengthMeasurements(const std::vector<MeasuringToolManager::Measurement>& lengths);
    void UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities);
    void UpdateRoiMask(const MaskStroke& stroke);
    void UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>& colors);
    void UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>& opacity);
    // The identity removes the mesh's own transform.
    void UpdateMeshTransforms(const std::string& mesh, const glm::mat4& transform);
    void UpdateRasterPalette(Raster palette);
    void UpdateAttachedRasterPalette(Raster palette);
    void UpdateNewColorPalette(const std::string& hash);
    void UpdateNewAttachedColorPalette(const std::string& hash);
    void UpdateMultiTrackingSeries(const std::map<int, OnionTrackingManager::OnionPointSeries>& series);
    void UpdateDrawingPoints(const DrawingManager::DrawingNode& node);
    void UpdateSelectedMesh(const std::string& mesh);
    void UpdateMaskTexelByID(const std::vector<std::pair<uint16_t, uint32_t>>& texels);
    void UpdateLabels(const std::vector<LabelManager::PlacedLeaderLabelInfo>& labels);
    // The narrator's avatar (slot field 0) or the local user's.
    void UpdateUserAvatarInfo(std::string url, uint8_t version, bool narrator);
    // Over TCP in pieces of at most 32,768 bytes. An image the server would
    // not take (a message above 8 MiB) is not sent: TakeRefusedImage names it.
    void UpdateSupplementalImage(const std::string& name, QX::FileHandle image);
    // The image last refused as too large to share, once; empty when none.
    std::string TakeRefusedImage() { return std::exchange(m_refusedImage, std::string()); }

private:
    friend struct MultiplayerClientProbe;

    enum class Guard
    {
        None,
        Narration, // nothing while a narration plays
        Live,      // while a narration plays, only joined (live presence)
    };
    bool Passes(Guard guard) const;
    bool LocalAll() const { return m_state == Disconnected || m_state == Recording || m_state == Paused; }
    bool Sending() const { return m_state == Connecting || m_state == Connected || m_state == Recording; }
    StateSync::WorldState::GlobalRecord* LiveRecord();
    // The local user's entry of per-user arrays: the own slot, or entry 0
    // (the local user's alone) while there is none.
    int OwnEntry() const;
    uint32_t SlotField() const { return static_cast<uint32_t>(GetUserId()); }

    void SetTime(double time) { m_time = time; }
    // A datagram as it came from the socket: false drops it unread (a
    // sealed one whose trailer is not the joined server's, or seen before);
    // true leaves it without its trailer.
    bool Authenticate(Network::Packet& packet);
    // The datagram in the buffer as the wire carries it: sealed unless it is
    // a discovery, addressed to the server.
    Network::Packet Sealed(const uint8_t* bytes, size_t size);
    // A discovery datagram, padded (PacketFormat::k_discoverySize).
    Network::Packet Discovery();
    // The relayed voice item at the file's position, decrypted into the
    // live state; false when it cannot be read.
    bool ApplyVoice(QX::FileHandle& file);
    // Each reads one datagram or TCP piece; input that breaks the format is
    // dropped there, never past them.
    void ProcessUDPPacket(Network::Packet packet);
    void ProcessTCPPacket(Network::Packet packet);
    void ReadUDPPacket(const Network::Packet& packet, bool& recorded);
    void ReadSnapshot(QX::FileHandle& file, const UDPPacketHeader& header);
    // The snapshot's body from its base id on; false when it is dropped
    // unacknowledged.
    bool ApplySnapshot(QX::FileHandle& file, uint32_t snapshot);
    void ReadUpdateFragment(QX::FileHandle& file, const UDPPacketHeader& header, const Network::Packet& packet);
    // Held fragments of unfinished groups, counted in bytes: before a piece
    // of `bytes` joins a group, the oldest other groups go until all of them
    // fit in k_heldFragmentLimit.
    void MakeRoomForFragment(size_t bytes, bool snapshot, uint32_t id, uint32_t sub);
    void ForgetSnapshotFragments(uint32_t snapshot);
    void ForgetUpdateFragments(const std::pair<uint32_t, uint32_t>& key);
    void ApplyItem(QX::FileHandle& file);
    void SendKeepAlive();
    void SendOutgoing();
    void ReapplySentItems();
    bool Joining() const { return m_ownSlot < 0; }
    // Starts deriving the code's keys for the current server's salt, once
    // per salt; takes them in when done, and then makes the proof.
    void DeriveKeys();
    void TakeKeys();
    std::string ProofKey() const { return m_hostToken.empty() ? m_keys.proof : m_hostToken; }
    UDPPacketHeader NewUDPPacketHeader(PacketType type);
    // Starts a datagram of the header in the packet buffer.
    void StartDatagram(const UDPPacketHeader& header);
    void CheckUpdatePacketSize(size_t size);
    void PushUpdatePacket();
    // The item's bytes (id first) inline, or by the bulk path when they
    // exceed one datagram.
    void SendBytes(const std::string& item);
    void SendBulk(const std::string& item);
    template <typename T>
    void SendItem(IStateProcessor::Types id, bool user, const T& value);
    std::string ItemHead(IStateProcessor::Types id, bool user) const;
    void AppendRecord(const char* bytes, size_t size);
    template <typename T>
    void SetOwnEntry(int slot, const T& entry, const T& empty);

    bool m_narrationPlaying = false;
    double m_time = 0.0;
    std::map<uint32_t, ServerInfo> m_discoveredServers;
    bool m_firstDatagram = false;
    std::unique_ptr<UDPPacketManager> m_udp;
    std::unique_ptr<TCPPacketManager> m_tcp;
    State m_state = Disconnected;
    int64_t m_lastReceiveTime = 0;
    uint32_t m_localSequence = 0;
    uint32_t m_remoteSequence = 0;
    std::list<uint32_t> m_received;
    StateSync::WorldState* m_liveState = nullptr;
    std::vector<uint8_t> m_mergeBuffer;
    QX::FileHandle m_recordingFile;
    int m_ownSlot = -1;
    uint32_t m_clientSlots = 0;
    std::vector<uint8_t> m_packetBuffer;
    // Bytes of the current update datagram so far; 0: none started.
    size_t m_currentLength = 0;
    std::list<Network::Packet> m_outgoing;
    std::list<Network::Packet> m_sentHistory;
    ServerInfo m_currentServer;
    std::string m_accessCode;
    std::string m_joinProof;
    // The nonce the proof answers, which the slot's TCP link proves again.
    std::string m_provedNonce;
    // The client's own nonce of that proof, and the link they give.
    std::string m_clientNonce;
    DatagramLink m_link;
    // The number of the next voice block under this join.
    uint32_t m_voiceNumber = 0;
    SessionKeys m_keys;
    std::string m_keysSalt; // the salt m_keys (or the derivation running) is for
    std::future<SessionKeys> m_deriving;
    // Server descriptions are taken only as answers to a discovery, until
    // this time, or from the joined server.
    Clock::time_point m_discoveryUntil;
    uint32_t m_tcpConnections = 0;
    uint32_t m_lastAppliedSnapshot = 0;
    std::set<std::string> m_recordedProjects;
    std::pair<bool, bool> m_menusDirty{false, false};
    bool m_muted = false;
    bool m_showTCPWarning = false;
    // The slot's TCP connect runs on its own thread, so that a port that
    // drops SYNs never holds a frame; Update reads its outcome.
    void StartSlotConnect(uint32_t address, uint16_t port);
    void StopSlotConnect();
    void CheckSlotConnect();
    // The next attempt at the slot's link: a second after the first
    // failure, then twice the wait before, up to 30 s.
    void ScheduleSlotRetry();
    uint16_t SlotPort(int slot) const;
    Clock::time_point m_slotRetryAt;
    std::chrono::milliseconds m_slotRetryWait{0};
    std::thread m_slotConnect;
    std::atomic<bool> m_slotConnectCancel{false};
    enum SlotConnect
    {
        NoSlotConnect,
        SlotConnecting,
        SlotConnected,
        SlotConnectFailed,
    };
    std::atomic<int> m_slotConnectState{NoSlotConnect};

    std::function<Clock::time_point()> m_clock;
    Clock::time_point m_lastReceive;
    std::string m_hostToken;
    std::string m_lastRefusal;
    bool m_warnedNoAudioKey = false;
    // Snapshot fragments by snapshot id and group id, and each snapshot's
    // group size.
    std::map<uint32_t, std::map<uint16_t, std::vector<uint8_t>>> m_snapshotFragments;
    std::map<uint32_t, uint16_t> m_snapshotGroupSizes;
    // A snapshot's record and table exactly as the server sent them: the
    // bytes its deltas patch.
    struct SnapshotBytes
    {
        uint32_t id = 0;
        std::string record;
        std::string table;
    };
    SnapshotBytes m_base;
    // Where a snapshot is read and checked before the live state takes it.
    std::unique_ptr<StateSync::WorldState> m_checked;
    // The earlier bases that deltas may name, oldest first.
    std::list<SnapshotBytes> m_snapshotHistory;
    // Update fragments by (item id, sub id): the group's sequence and its
    // pieces by group id.
    struct UpdateGroup
    {
        uint32_t sequence = 0;
        uint64_t started = 0; // of m_fragmentClock
        std::map<uint16_t, std::string> pieces;
    };
    std::map<std::pair<uint32_t, uint32_t>, UpdateGroup> m_updateFragments;
    // When each snapshot group began, the bytes all held fragments take, and
    // the count that orders the groups by age.
    std::map<uint32_t, uint64_t> m_snapshotStarted;
    size_t m_heldFragmentBytes = 0;
    uint64_t m_fragmentClock = 0;
    // The TCP message gathered so far, its length bytes first.
    std::string m_tcpMessage;
    std::string m_refusedImage;
};
