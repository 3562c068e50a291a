#pragma once

#include <utility>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include "foundation/voxels/raster/raster.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "interactiveobject/tablet/whiteboardstroke.h"

namespace StateSync
{
// The state the users of a multiplayer session share. Only what the engine
// calls so far.
class WorldState
{
public:
    // The fixed record of room-wide and per-user items. Only the fields read
    // so far; its byte layout comes with the shared state itself.
    struct GlobalRecord
    {
        glm::mat4 HandleTransforms[2][32];
        struct ConfettiValue
        {
            double value;
            bool hand;
        } ConfettiBuffer[32];
        double PartyMode;
        // Shared placements; an unset project placement is the identity
        // with 1.2 in its bottom-right element, an unset attached or mesh
        // placement all zero.
        glm::mat4 ProjectTransformation;
        glm::mat4 AttachedProjectTransformation;
        glm::mat4 MeshTransformation;
        glm::mat4 AttachedMeshTransformation;
        glm::mat4 HeadTransform[32];
        uint32_t UserColors[32]; // ARGB
        uint8_t HardwareType[32];
        // Degrees, per user slot.
        float CutplaneAngleOffset[32];
        // Open flag, then the slot of the user who holds the narration menu.
        uint8_t NarrationMenuState[2];
        bool IsPassthroughModeEnabled;
        glm::mat4 DroneCameraTransform;
        bool IsRoomOn;
        int32_t SkyboxID;
        // The room's brightness (automatic or the value), table mode and
        // chair count.
        bool UseAutoBrightness;
        float RoomBrightness;
        uint8_t FurnitureSettingID;
        uint8_t ChairCount;
        // Where a recorded narration's viewer stands and looks.
        glm::vec3 NarrationViewerPosition;
        glm::vec3 NarrationViewerLookDirection;
        // Per user slot: inactive, the avatar's emotion; bit masks of the
        // users with a menu open and of the muted users.
        bool InactiveUsers[32];
        uint8_t UserEmotions[32];
        uint32_t AreMenusOpen;
        uint32_t MutedUsers;
        // The presenter's shown menu panels (bits of the menu machine's
        // panel visibility).
        uint32_t MenuPanelVisibility;
        // Blocks teleport, turning and grab to move for everyone.
        bool IsNavigationLocked;
        // Bit n set while user n has the secondary (Left) or primary (Right)
        // radial menu open; each user's selected direction.
        uint32_t AreLeftRadialMenusOpen;
        uint32_t AreRightRadialMenusOpen;
        uint8_t LeftRadialMenuSelection[32];
        uint8_t RightRadialMenuSelection[32];
        // Where the narrating user holds the menu panels.
        glm::mat4 NarrationMenuTransform;
        // The record's format version.
        uint32_t RecordVersion;
        // The shared region box (two corners), whether the sender's box is a
        // committed region, and the mask display mode (4 + 8 masked + 16
        // unmasked + 32 mask colours; 0 to 3 are the older modes).
        glm::vec3 ROI[2];
        bool RoiLocked;
        bool OverlapMasks;
        int32_t IsShowingMasks;
    };
    // Slots of the 32-slot record.
    enum Slot
    {
        OpenedProject = 0,
        AttachedProject = 1,
        // Per user slot: the active tool of the secondary and of the primary
        // hand.
        SecondaryToolNames = 4,
        PrimaryToolNames = 5,
        CountingPoints = 7,
        CountingPointColorMap = 8,
        UserNames = 11,
        UserAffiliations = 12,
        // The measurement lists (pending: statesync).
        AngleMeasurements = 14,
        LengthMeasurements = 15,
        // The shared mask strokes (an int32 count and 84-byte strokes).
        MaskStrokes = 17,
        // The placed labels: without (PlacedLabelInfo) and with a leader
        // line (PlacedLeaderLabelInfo), each an int32 count and the records.
        Labels = 28,
        // The shared mask colours: an int32 count and (uint16 id, uint32
        // RGBA8) pairs.
        MaskIdTexelPairs = 30,
        LeaderLabels = 31,
    };

    void Reset()
    {
        // pending: statesync
        m_mvdSource = 0;
        m_mvdTransformation = glm::mat4(0.0f);
        m_mvdAxisIndex = glm::ivec4(0);
    }
    // Null while there is no record.
    GlobalRecord* GetGlobalRecord()
    {
        // pending: statesync
        return nullptr;
    }
    // The navigation lock of the record; unlocked while there is none.
    bool IsNavigationLocked()
    {
        const GlobalRecord* record = GetGlobalRecord();
        return record && record->IsNavigationLocked;
    }
    // Leaves the value unchanged while the slot holds none.
    void GetSlot(int, std::vector<std::string>&) const
    {
        // pending: statesync
    }
    // The encoded bytes of the counting-point list and colour-count slots
    // (empty while absent), and the shared next point id (-1 when absent).
    std::string GetCountingPointBytes() const
    {
        // pending: statesync
        return std::string();
    }
    std::string GetCountingPointColorMapBytes() const
    {
        // pending: statesync
        return std::string();
    }
    int GetCountingPointUniqueID() const
    {
        // pending: statesync
        return -1;
    }
    // The shared onion series map (slot 25) as encoded, empty while absent,
    // and the shared hash text of it.
    std::string GetMultiTrackingSeriesBytes() const
    {
        // pending: statesync
        return std::string();
    }
    std::string GetMultiTrackingHash() const
    {
        // pending: statesync
        return std::string();
    }
    // The serialised value of a slot (a list slot: its int32 count, then
    // the records); false, leaving the bytes unchanged, while the slot holds
    // none.
    bool GetSlotBytes(int, std::string&) const
    {
        // pending: statesync
        return false;
    }
    // Replaces a list slot's value by an empty list.
    void ClearListSlot(int)
    {
        // pending: statesync
    }
    // The shared whiteboard: its strokes in drawing order, and whether it is
    // to be cleared.
    const std::vector<WhiteboardStroke>& GetWhiteboardStrokes() const
    {
        // pending: statesync
        static const std::vector<WhiteboardStroke> none;
        return none;
    }
    bool GetShouldClearWhiteboard() const
    {
        // pending: statesync
        return false;
    }
    // Set when shared items arrive or are applied; cleared at the end of
    // every frame's update.
    // The shared mirror-mode flag.
    bool IsMirrorModeEnabled() const
    {
        // pending: statesync
        return false;
    }
    bool GetIsDirty() const
    {
        // pending: statesync
        return false;
    }
    void SetIsDirty(bool)
    {
        // pending: statesync
    }
    // The shared view settings of the projects (Get<Item> for the bound
    // project, GetAttached<Item> for the attached one). An absent int reads
    // as -1, as the items define it; lists, texts and images as empty.
    std::vector<glm::vec4> GetCutplanes() const
    {
        // pending: statesync
        return {};
    }
    int GetShaderVariant(bool /*attached*/) const
    {
        // pending: statesync
        return -1;
    }
    int GetShaderRenderID(bool /*attached*/) const
    {
        // pending: statesync
        return -1;
    }
    glm::ivec4 GetColorMatrix(bool /*attached*/) const
    {
        // pending: statesync
        return glm::ivec4(-1);
    }
    int GetColorPalette(bool /*attached*/) const
    {
        // pending: statesync
        return -1;
    }
    std::string GetShaderUniforms(bool /*attached*/) const
    {
        // pending: statesync
        return std::string();
    }
    std::string GetPaletteHash(bool /*attached*/) const
    {
        // pending: statesync
        return std::string();
    }
    Raster GetPaletteRaster(bool /*attached*/) const
    {
        // pending: statesync
        return Raster();
    }
    std::vector<std::pair<float, glm::vec3>> GetTransferFunctionColors() const
    {
        // pending: statesync
        return {};
    }
    std::vector<std::pair<float, float>> GetTransferFunctionOpacity() const
    {
        // pending: statesync
        return {};
    }
    // The multivariate-data plot: its source (0 when absent), its frame's
    // placement and its axes (all zero when unset).
    int GetMVDSource() const { return m_mvdSource; }
    void SetMVDSource(int source) { m_mvdSource = source; }
    glm::mat4 GetMVDTransformation() const { return m_mvdTransformation; }
    void SetMVDTransformation(const glm::mat4& transformation) { m_mvdTransformation = transformation; }
    glm::ivec4 GetMVDAxisIndex() const { return m_mvdAxisIndex; }
    void SetMVDAxisIndex(const glm::ivec4& axes) { m_mvdAxisIndex = axes; }
    // The shared surface items: the opacity of each tag, the global
    // opacity, the tag-opacity rule (1: the highest tag opacity), the
    // selected mesh's name, each mesh's transform (item 20) and the surfaces'
    // cut offset.
    std::map<std::string, float> GetSurfaceTagOpacities() const
    {
        // pending: statesync
        return {};
    }
    float GetSurfaceGlobalOpacity() const
    {
        // pending: statesync
        return 0.0f;
    }
    uint8_t GetUseHighestTagOpacity() const
    {
        // pending: statesync
        return 0;
    }
    std::string GetSelectedMesh() const
    {
        // pending: statesync
        return std::string();
    }
    std::map<std::string, glm::mat4> GetMeshTransforms() const
    {
        // pending: statesync
        return {};
    }
    float GetSurfaceCutOffset() const
    {
        // pending: statesync
        return 0.0f;
    }
    // The shared mesh-clipping switch.
    bool GetCutMeshes() const
    {
        // pending: statesync
        return false;
    }
    // Shared playback of the bound or the attached project. An absent frame
    // rate or time point reads as -1.
    bool GetIsMoviePlaying(bool /*attached*/) const
    {
        // pending: statesync
        return false;
    }
    int GetFrameHz(bool /*attached*/) const
    {
        // pending: statesync
        return -1;
    }
    int GetTimepointID(bool /*attached*/) const
    {
        // pending: statesync
        return -1;
    }

private:
    int m_mvdSource = 0;
    glm::mat4 m_mvdTransformation = glm::mat4(0.0f);
    glm::ivec4 m_mvdAxisIndex = glm::ivec4(0);
};
} // namespace StateSync
