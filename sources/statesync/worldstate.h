#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace StateSync
{
// What the users of a multiplayer session share, also stored in narrations,
// key-frame tracks and exercises. Three parts, each in a growable memory
// file: the fixed global record (read and written in place at fixed
// offsets), the users' last sound blocks, and 32 variable-length slots laid
// out back to back behind a table of start offsets. A supplemental image
// (name and bytes) completes it.
//
// Usable only after Reset. No lock: the live state is used on the main
// thread only.
class ORV_API WorldState
{
public:
#pragma pack(push, 1)
    // The global record: 8,210 bytes, packed and little-endian, as
    // snapshots carry it; every byte position is part of the protocol.
    // Arrays of 32 are indexed by the user's slot.
    struct GlobalRecord
    {
        // One user's confetti: the sender's time and the hand (true: the
        // primary one). 16 bytes; the last 7 are reserved.
        struct ConfettiValue
        {
            double value;
            bool hand;
            uint8_t reserved[7];
        };

        uint32_t SnapshotID; // written by the server
        // Unset: the identity with 1.2 in the bottom-right element.
        glm::mat4 ProjectTransformation;
        glm::mat4 AttachedProjectTransformation;
        uint32_t ClientCount; // written by the server
        glm::vec4 Cutplanes[10];
        glm::mat4 HeadTransform[32];
        // Per user the secondary hand (first array), then the primary one.
        glm::mat4 HandleTransforms[2][32];
        int32_t ShaderVariant;
        int32_t ShaderRenderID;
        glm::ivec4 ColorMatrix;
        int32_t ColorPalette;
        int32_t AttachedShaderVariant;
        int32_t AttachedShaderRenderID;
        glm::ivec4 AttachedColorMatrix;
        int32_t AttachedColorPalette;
        int32_t CountingPointUniqueID;
        // The shared region box, two corners.
        glm::vec3 ROI[2];
        // The server's turning of the project; set locally, never an item.
        int32_t RotationCount;
        glm::vec3 RotationDirection;
        glm::vec3 RotationPoint;
        // The stored form's version this record was read with (31 now).
        int32_t Version;
        glm::mat4 MeshTransformation;
        glm::mat4 AttachedMeshTransformation;
        uint32_t UserColors[32]; // ARGB
        bool ShouldClearWhiteboard;
        uint32_t AreMenusOpen; // bit n: user n has a menu open
        float SurfaceGlobalOpacity;
        uint8_t UserEmotions[32];
        ConfettiValue ConfettiBuffer[32];
        bool IsRoomOn;
        // The skybox id; XOR 8 while the floor and television are kept.
        int32_t SkyboxID;
        uint8_t NarrationState;
        bool InactiveUsers[32];
        uint32_t MutedUsers; // bit n: user n is muted
        double PartyMode;    // the sender's session time when it started
        bool RoiLocked;
        // One u16: the menu state, then the slot of the user who holds the
        // narration menu (0: nobody).
        uint8_t NarrationMenuState[2];
        glm::mat4 NarrationMenuTransform;
        // Where a recorded narration's viewer stands and looks.
        glm::vec3 NarrationViewerPosition;
        glm::vec3 NarrationViewerLookDirection;
        float RoomBrightness;
        bool UseAutoBrightness;
        // The multivariate-data plot: its source, its frame's placement and
        // its axes.
        uint8_t MVDSource;
        glm::mat4 MVDTransformation;
        glm::ivec4 MVDAxisIndex;
        // Bit n while user n has the secondary (Left) or primary (Right)
        // radial menu open.
        uint32_t AreLeftRadialMenusOpen;
        uint32_t AreRightRadialMenusOpen;
        bool OverlapMasks;
        // The mask display mode: 4 + 8 masked + 16 unmasked + 32 mask
        // colours (0 to 3 are the older modes).
        int32_t IsShowingMasks;
        float CutplaneAngleOffset[32]; // degrees
        bool CutMeshes;
        float MeshCutDistance; // the surfaces' cut offset
        uint32_t TimepointID;
        uint32_t AttachedTimepointID;
        bool IsMoviePlaying;
        bool IsAttachedMoviePlaying;
        uint8_t FrameHz;
        uint8_t AttachedFrameHz;
        // At most 64 characters; a zero ends a shorter text.
        char MultiTrackingHash[65];
        uint8_t FurnitureSettingID; // the table mode
        uint8_t ChairCount;
        uint8_t UserAvatarVersions[32];
        bool IsMirrorModeEnabled;
        int32_t UserAudioBufferMeans[32];
        // The shared ray box (identity: every site deleted) and whether the
        // shared cast is to be saved.
        glm::mat4 RayCasterTransform;
        bool IsRayCasterSaved;
        glm::mat4 DroneCameraTransform;
        uint8_t LeftRadialMenuSelection[32];
        uint8_t RightRadialMenuSelection[32];
        bool SpinData; // the server keeps turning the project
        uint8_t HardwareType[32];
        // Travels in snapshots only, never in the stored form.
        bool UseHighestTagOpacity;
        uint32_t MenuPanelVisibility;
        bool IsPassthroughModeEnabled;
    };
#pragma pack(pop)
    static constexpr size_t k_globalRecordSize = 8210;
    // The stored form's current version.
    static constexpr int32_t k_currentVersion = 31;
    static constexpr int k_slotCount = 32;
    static constexpr int k_userCount = 32;

    // The slots of the table. ToolNames (504) takes two.
    enum Slot
    {
        OpenedProject = 0,
        AttachedProject = 1,
        ShaderUniforms = 2,
        AttachedShaderUniforms = 3,
        // Per user slot: the active tool of the secondary and of the primary
        // hand.
        SecondaryToolNames = 4,
        PrimaryToolNames = 5,
        UserGeometry = 6,
        CountingPoints = 7,
        CountingPointColorMap = 8,
        ArrowDecorations = 9,
        BoxDecorations = 10,
        UserNames = 11,
        UserAffiliations = 12,
        WhiteboardStrokes = 13,
        AngleMeasurements = 14,
        LengthMeasurements = 15,
        SurfaceTagOpacities = 16,
        // The shared mask strokes (an int32 count and 84-byte strokes).
        MaskStrokes = 17,
        TransferFunctionColors = 18,
        TransferFunctionOpacity = 19,
        IndependentMeshTransforms = 20,
        PaletteHash = 21,
        PaletteRaster = 22,
        AttachedPaletteRaster = 23,
        AttachedPaletteHash = 24,
        MultiTrackingSeries = 25,
        UserAvatarURLs = 26,
        DrawingPoints = 27,
        // The placed labels: without (PlacedLabelInfo) and with a leader
        // line (PlacedLeaderLabelInfo), each an int32 count and the records.
        Labels = 28,
        SelectedMesh = 29,
        // The shared mask colours: an int32 count and (uint16 id, uint32
        // RGBA8) pairs.
        MaskIdTexelPairs = 30,
        LeaderLabels = 31,
    };

    // The users' last sound blocks: per user slot 2,712 bytes of samples
    // as received (scrambled), then the block's time; one int32 after the
    // 32 entries. Never stored or sent whole.
    static constexpr size_t k_userAudioSampleBytes = 2712;
    static constexpr size_t k_userAudioEntrySize = 2720;

    // Empty: no files yet, the default slot table, not dirty.
    WorldState();
    // Shares the global record, the user audio and the supplemental image
    // with the source (a record write through one is seen by the other);
    // the slot table is copied deeply.
    WorldState(const WorldState& other);
    WorldState& operator=(const WorldState& other);
    WorldState(WorldState&& other) noexcept = default;
    WorldState& operator=(WorldState&& other) noexcept = default;
    ~WorldState();

    // The deep copy kept by snapshots, narrations and key frames: the
    // record's bytes, the slot table and the image name copied; the image
    // file shared; the user audio zero and the dirty flag clear.
    WorldState Clone() const;
    // New files with the defaults; copies made before keep the old bytes.
    void Reset();
    // A new default slot table.
    void InitializeSlots();
    // The source's offsets and a new file with all of its slot bytes.
    void CopySlots(const WorldState& other);

    // The record in place, null before the first Reset. Growing the record
    // file never happens, so the pointer stays valid until the next Reset.
    GlobalRecord* GetGlobalRecord();
    const GlobalRecord* GetGlobalRecord() const;
    // The record's 8,210 bytes as they stand (the raw form); empty before
    // the first Reset.
    std::string GetRawGlobalRecord() const;
    // Takes exactly 8,210 bytes; bool fields become 0 or 1. False, and
    // nothing changes, for any other length or before the first Reset.
    bool SetRawGlobalRecord(const std::string& bytes);

    // A user's last sound block (k_userAudioEntrySize bytes), null for a
    // slot outside 0 to 31 or before the first Reset; and its overwriting.
    const char* GetUserAudioEntry(int user) const;
    bool SetUserAudioEntry(int user, const char* entry);
    // A received block: it becomes the user's entry and joins the user's
    // queue of blocks not yet played (the oldest go past
    // k_receivedVoiceBlocks), so that a frame longer than a block loses none.
    bool ReceiveUserAudioEntry(int user, const char* entry);
    // The user's oldest block not yet taken into `entry`; false when none.
    bool TakeReceivedUserAudio(int user, char* entry);
    static constexpr size_t k_receivedVoiceBlocks = 8;

    // Slot i writes: the value is encoded, the following slots move when
    // the encoded size changes, and the slot file never shrinks. Writing an
    // absent slot first gives every absent slot its default value. A slot
    // outside 0 to 31 is refused (false).
    bool SetSlot(int i, const std::string& value);
    bool SetSlot(int i, const std::vector<std::string>& value);
    bool SetSlot(int i, const std::map<std::string, float>& value);
    bool SetSlot(int i, const std::map<std::string, glm::mat4>& value);
    bool SetSlot(int i, const std::map<int32_t, int32_t>& value);
    bool SetSlot(int i, const std::map<int32_t, OnionTrackingManager::OnionPointSeries>& value);
    bool SetSlot(int i, const std::vector<CountingPointManager::ColorPoint>& value);
    bool SetSlot(int i, const std::vector<DecoratorToolManager::Arrow>& value);
    bool SetSlot(int i, const std::vector<DecoratorToolManager::Box>& value);
    bool SetSlot(int i, const std::vector<MeasuringToolManager::AngleAnchor>& value);
    bool SetSlot(int i, const std::vector<MeasuringToolManager::Measurement>& value);
    bool SetSlot(int i, const std::vector<WhiteboardStroke>& value);
    bool SetSlot(int i, const std::vector<MaskStroke>& value);
    bool SetSlot(int i, const std::vector<DrawingManager::DrawingNode>& value);
    bool SetSlot(int i, const std::vector<std::pair<float, glm::vec3>>& value);
    bool SetSlot(int i, const std::vector<std::pair<float, float>>& value);
    bool SetSlot(int i, const std::vector<std::pair<uint16_t, uint32_t>>& value);
    bool SetSlot(int i, const std::vector<LabelManager::PlacedLabelInfo>& value);
    bool SetSlot(int i, const std::vector<LabelManager::PlacedLeaderLabelInfo>& value);
    bool SetSlot(int i, const Raster& value);
    // Slot i := bytes already in the slot's encoding.
    bool SetSlotBytes(int i, const std::string& bytes);
    // Writes at slot 31's start without moving anything (the leader
    // labels' in-place write); false for another slot.
    bool OverwriteLastSlot(const std::string& bytes);

    // Slot i decoded as the type. False, the value unchanged, while the slot
    // is absent (its offset equals the previous slot's; slot 0: the file
    // ends at its offset) or its bytes do not decode as the type.
    bool GetSlot(int i, std::string& value) const;
    bool GetSlot(int i, std::vector<std::string>& value) const;
    bool GetSlot(int i, std::map<std::string, float>& value) const;
    bool GetSlot(int i, std::map<std::string, glm::mat4>& value) const;
    bool GetSlot(int i, std::map<int32_t, int32_t>& value) const;
    bool GetSlot(int i, std::map<int32_t, OnionTrackingManager::OnionPointSeries>& value) const;
    bool GetSlot(int i, std::vector<CountingPointManager::ColorPoint>& value) const;
    bool GetSlot(int i, std::vector<DecoratorToolManager::Arrow>& value) const;
    bool GetSlot(int i, std::vector<DecoratorToolManager::Box>& value) const;
    bool GetSlot(int i, std::vector<MeasuringToolManager::AngleAnchor>& value) const;
    bool GetSlot(int i, std::vector<MeasuringToolManager::Measurement>& value) const;
    bool GetSlot(int i, std::vector<WhiteboardStroke>& value) const;
    bool GetSlot(int i, std::vector<MaskStroke>& value) const;
    bool GetSlot(int i, std::vector<DrawingManager::DrawingNode>& value) const;
    bool GetSlot(int i, std::vector<std::pair<float, glm::vec3>>& value) const;
    bool GetSlot(int i, std::vector<std::pair<float, float>>& value) const;
    bool GetSlot(int i, std::vector<std::pair<uint16_t, uint32_t>>& value) const;
    bool GetSlot(int i, std::vector<LabelManager::PlacedLabelInfo>& value) const;
    bool GetSlot(int i, std::vector<LabelManager::PlacedLeaderLabelInfo>& value) const;
    bool GetSlot(int i, Raster& value) const;
    bool IsSlotPresent(int i) const;
    // The encoded value of a slot (a list slot: its int32 count, then the
    // records); false, leaving the bytes unchanged, while the slot is absent
    // or its value runs past the slot file.
    bool GetSlotBytes(int i, std::string& bytes) const;
    // Replaces a list slot's value by an empty list.
    void ClearListSlot(int i);
    // The table: 32 start offsets into the slot file, and the file's size.
    const uint64_t* GetSlotOffsets() const { return m_slotOffsets; }
    size_t GetSlotFileSize() const;

    // The slot table stored: u64 32, the 32 offsets as u64, u64 n, then the
    // slot file's n bytes. A write that fails throws the serialisation
    // error.
    void Write(QX::FileHandle file) const;
    // Reads a stored slot table over this one. A table this engine cannot
    // take (more than 32 offsets, offsets that decrease or pass its bytes,
    // more bytes than the stream holds) is logged and refused (false), the
    // table unchanged; a stream that ends early throws the serialisation
    // error. Offsets the table lacks take the last one given (those slots
    // are absent); with none given every slot is absent.
    bool Read(QX::FileHandle file);
    // The raw form of the slot table (as Write puts it), and taking one.
    std::string GetRawSlotTable() const;
    bool SetRawSlotTable(const std::string& bytes);

    // The supplemental image: its name and its file's bytes.
    const std::string& GetSupplementalImageName() const { return m_supplementalImageName; }
    QX::FileHandle GetSupplementalImage() const { return m_supplementalImage; }
    void SetSupplementalImage(const std::string& name, QX::FileHandle image);

    // Set when received items or a snapshot were applied, or a recorded
    // state was restored; cleared by Reset and at the end of every frame's
    // update.
    bool GetIsDirty() const { return m_isDirty; }
    void SetIsDirty(bool dirty) { m_isDirty = dirty; }

    // Reads of the record and the slots for the engine's consumers. Before
    // the first Reset there is nothing shared: ints read -1, lists, texts
    // and images empty, flags false.
    bool IsMirrorModeEnabled() const;
    // Teleport, turning and grab to move are blocked for this engine. No
    // item carries the lock, so it is this state's own and never stored.
    bool IsNavigationLocked() const { return m_isNavigationLocked; }
    void SetNavigationLocked(bool locked) { m_isNavigationLocked = locked; }
    // The shared view settings of the projects (Get<Item> for the bound
    // project, the attached flag for the attached one).
    std::vector<glm::vec4> GetCutplanes() const;
    int GetShaderVariant(bool attached) const;
    int GetShaderRenderID(bool attached) const;
    glm::ivec4 GetColorMatrix(bool attached) const;
    int GetColorPalette(bool attached) const;
    std::string GetShaderUniforms(bool attached) const;
    std::string GetPaletteHash(bool attached) const;
    Raster GetPaletteRaster(bool attached) const;
    std::vector<std::pair<float, glm::vec3>> GetTransferFunctionColors() const;
    std::vector<std::pair<float, float>> GetTransferFunctionOpacity() const;
    // The counting points' encoded list and colour counts (empty while
    // absent), and the shared next point id.
    std::string GetCountingPointBytes() const;
    std::string GetCountingPointColorMapBytes() const;
    int GetCountingPointUniqueID() const;
    // The shared onion series map as encoded (empty while absent), and the
    // hash text of it (at most 64 characters).
    std::string GetMultiTrackingSeriesBytes() const;
    std::string GetMultiTrackingHash() const;
    // The shared whiteboard: its strokes in drawing order, and whether it is
    // to be cleared.
    std::vector<WhiteboardStroke> GetWhiteboardStrokes() const;
    bool GetShouldClearWhiteboard() const;
    // The multivariate-data plot: its source, its frame's placement and its
    // axes (all zero when unset).
    int GetMVDSource() const;
    void SetMVDSource(int source);
    glm::mat4 GetMVDTransformation() const;
    void SetMVDTransformation(const glm::mat4& transformation);
    glm::ivec4 GetMVDAxisIndex() const;
    void SetMVDAxisIndex(const glm::ivec4& axes);
    // The shared surface items: the opacity of each tag, the global
    // opacity, the tag-opacity rule (1: the highest tag opacity), the
    // selected mesh's name, each mesh's transform and the surfaces' cut
    // offset; and the mesh-clipping switch.
    std::map<std::string, float> GetSurfaceTagOpacities() const;
    float GetSurfaceGlobalOpacity() const;
    uint8_t GetUseHighestTagOpacity() const;
    std::string GetSelectedMesh() const;
    std::map<std::string, glm::mat4> GetMeshTransforms() const;
    float GetSurfaceCutOffset() const;
    bool GetCutMeshes() const;
    // Shared playback of the bound or the attached project.
    bool GetIsMoviePlaying(bool attached) const;
    int GetFrameHz(bool attached) const;
    int GetTimepointID(bool attached) const;
    // The shared ray box and whether the shared cast is to be saved.
    glm::mat4 GetRayCasterTransform() const;
    bool GetIsRayCasterSaved() const;

private:
    // Every slot present: the table laid out again, absent slots with
    // their defaults.
    void FillAbsentSlots();
    // Where slot i's value ends in the slot file: the next offset when
    // that is further on, else found by decoding the value.
    bool SlotEnd(int i, size_t& end) const;
    // A read-only view of the slot file from slot i's offset on; an empty
    // handle while the slot is absent.
    QX::FileHandle SlotView(int i) const;
    template <typename T>
    bool SetEncoded(int i, const T& value);
    template <typename T>
    bool GetDecoded(int i, T& value) const;

    QX::FileHandle m_globalRecord;
    QX::FileHandle m_userAudio;
    // Per user slot, blocks received and not yet played; a copy starts
    // without them.
    std::vector<std::deque<std::string>> m_receivedVoice;
    std::string m_supplementalImageName;
    QX::FileHandle m_supplementalImage;
    uint64_t m_slotOffsets[k_slotCount] = {};
    QX::FileHandle m_slots;
    bool m_isDirty = false;
    bool m_isNavigationLocked = false;
};

static_assert(sizeof(WorldState::GlobalRecord) == WorldState::k_globalRecordSize, "the record is 8,210 bytes");
static_assert(sizeof(WorldState::GlobalRecord::ConfettiValue) == 16, "a confetti entry is 16 bytes");
// Every field at its place in the protocol.
#define ORV_RECORD_AT(field, offset) \
    static_assert(offsetof(WorldState::GlobalRecord, field) == (offset), #field " moved")
ORV_RECORD_AT(SnapshotID, 0);
ORV_RECORD_AT(ProjectTransformation, 4);
ORV_RECORD_AT(AttachedProjectTransformation, 68);
ORV_RECORD_AT(ClientCount, 132);
ORV_RECORD_AT(Cutplanes, 136);
ORV_RECORD_AT(HeadTransform, 296);
ORV_RECORD_AT(HandleTransforms, 2344);
ORV_RECORD_AT(ShaderVariant, 6440);
ORV_RECORD_AT(ShaderRenderID, 6444);
ORV_RECORD_AT(ColorMatrix, 6448);
ORV_RECORD_AT(ColorPalette, 6464);
ORV_RECORD_AT(AttachedShaderVariant, 6468);
ORV_RECORD_AT(AttachedShaderRenderID, 6472);
ORV_RECORD_AT(AttachedColorMatrix, 6476);
ORV_RECORD_AT(AttachedColorPalette, 6492);
ORV_RECORD_AT(CountingPointUniqueID, 6496);
ORV_RECORD_AT(ROI, 6500);
ORV_RECORD_AT(RotationCount, 6524);
ORV_RECORD_AT(RotationDirection, 6528);
ORV_RECORD_AT(RotationPoint, 6540);
ORV_RECORD_AT(Version, 6552);
ORV_RECORD_AT(MeshTransformation, 6556);
ORV_RECORD_AT(AttachedMeshTransformation, 6620);
ORV_RECORD_AT(UserColors, 6684);
ORV_RECORD_AT(ShouldClearWhiteboard, 6812);
ORV_RECORD_AT(AreMenusOpen, 6813);
ORV_RECORD_AT(SurfaceGlobalOpacity, 6817);
ORV_RECORD_AT(UserEmotions, 6821);
ORV_RECORD_AT(ConfettiBuffer, 6853);
ORV_RECORD_AT(IsRoomOn, 7365);
ORV_RECORD_AT(SkyboxID, 7366);
ORV_RECORD_AT(NarrationState, 7370);
ORV_RECORD_AT(InactiveUsers, 7371);
ORV_RECORD_AT(MutedUsers, 7403);
ORV_RECORD_AT(PartyMode, 7407);
ORV_RECORD_AT(RoiLocked, 7415);
ORV_RECORD_AT(NarrationMenuState, 7416);
ORV_RECORD_AT(NarrationMenuTransform, 7418);
ORV_RECORD_AT(NarrationViewerPosition, 7482);
ORV_RECORD_AT(NarrationViewerLookDirection, 7494);
ORV_RECORD_AT(RoomBrightness, 7506);
ORV_RECORD_AT(UseAutoBrightness, 7510);
ORV_RECORD_AT(MVDSource, 7511);
ORV_RECORD_AT(MVDTransformation, 7512);
ORV_RECORD_AT(MVDAxisIndex, 7576);
ORV_RECORD_AT(AreLeftRadialMenusOpen, 7592);
ORV_RECORD_AT(AreRightRadialMenusOpen, 7596);
ORV_RECORD_AT(OverlapMasks, 7600);
ORV_RECORD_AT(IsShowingMasks, 7601);
ORV_RECORD_AT(CutplaneAngleOffset, 7605);
ORV_RECORD_AT(CutMeshes, 7733);
ORV_RECORD_AT(MeshCutDistance, 7734);
ORV_RECORD_AT(TimepointID, 7738);
ORV_RECORD_AT(AttachedTimepointID, 7742);
ORV_RECORD_AT(IsMoviePlaying, 7746);
ORV_RECORD_AT(IsAttachedMoviePlaying, 7747);
ORV_RECORD_AT(FrameHz, 7748);
ORV_RECORD_AT(AttachedFrameHz, 7749);
ORV_RECORD_AT(MultiTrackingHash, 7750);
ORV_RECORD_AT(FurnitureSettingID, 7815);
ORV_RECORD_AT(ChairCount, 7816);
ORV_RECORD_AT(UserAvatarVersions, 7817);
ORV_RECORD_AT(IsMirrorModeEnabled, 7849);
ORV_RECORD_AT(UserAudioBufferMeans, 7850);
ORV_RECORD_AT(RayCasterTransform, 7978);
ORV_RECORD_AT(IsRayCasterSaved, 8042);
ORV_RECORD_AT(DroneCameraTransform, 8043);
ORV_RECORD_AT(LeftRadialMenuSelection, 8107);
ORV_RECORD_AT(RightRadialMenuSelection, 8139);
ORV_RECORD_AT(SpinData, 8171);
ORV_RECORD_AT(HardwareType, 8172);
ORV_RECORD_AT(UseHighestTagOpacity, 8204);
ORV_RECORD_AT(MenuPanelVisibility, 8205);
ORV_RECORD_AT(IsPassthroughModeEnabled, 8209);
static_assert(offsetof(WorldState::GlobalRecord, HandleTransforms[1]) == 4392, "the second hands moved");
#undef ORV_RECORD_AT
} // namespace StateSync

namespace QXSerialisation
{
// The global record field by field: every field in its own encoding, the
// fields of a later version only when the record's version (written or just
// read) has them. UseHighestTagOpacity is never in it. Reading keeps the
// stored version in the record, so a state read from an older file is
// written back in that form. Failures throw the serialisation error.
ORV_API void WriteGlobalState(QX::FileHandle file, const StateSync::WorldState::GlobalRecord& record);
ORV_API void ReadGlobalState(QX::FileHandle file, StateSync::WorldState::GlobalRecord& record);

// A whole state as narrations, key-frame tracks and exercises keep it: the
// record field by field, the slot table, then from version 31 on the
// supplemental image's name and bytes (u64 count). Reading resets the state
// first and returns false, having logged why, when the slot table is
// refused (the image is then not read).
ORV_API void WriteWorldState(QX::FileHandle file, const StateSync::WorldState& state);
ORV_API bool ReadWorldState(QX::FileHandle file, StateSync::WorldState& state);
} // namespace QXSerialisation
