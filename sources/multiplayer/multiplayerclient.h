#pragma once

#include <utility>
#include <glm/vec3.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <glm/gtc/type_precision.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "foundation/voxels/raster/raster.h"
#include "interactiveobject/tablet/whiteboardstroke.h"
#include "statesync/worldstate.h"

// The multiplayer session client. Only what the engine calls so far.
class MultiplayerClient
{
public:
    // The shared state that changes are applied to while not connected.
    explicit MultiplayerClient(StateSync::WorldState* localState = nullptr) : m_localState(localState) {}

    enum State
    {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
        Recording = 3,
        Paused = 4,
    };

    State GetState() const
    {
        // pending: multiplayer
        return Disconnected;
    }
    // The shared names of the opened and of the attached project ("\n" for
    // none).
    void UpdateOpenedProject(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedProject(const std::string&)
    {
        // pending: multiplayer
    }
    // The user's microphone mute.
    bool GetIsMuted() const
    {
        // pending: multiplayer
        return false;
    }
    void SetIsMuted(bool)
    {
        // pending: multiplayer
    }
    // Sends a whiteboard stroke, or a request to clear the whiteboard, to
    // the other participants.
    void UpdateWhiteboardStrokes(const WhiteboardStroke&)
    {
        // pending: multiplayer
    }
    void UpdateShouldClearWhiteboard(bool)
    {
        // pending: multiplayer
    }
    // Shares the surfaces' cutting by the cut planes.
    void UpdateCutMeshes(bool)
    {
        // pending: multiplayer
    }
    // The measurement lists, shared as LengthMeasurements and
    // AngleMeasurements, or applied to the local world state outside a
    // session.
    void UpdateLengthMeasurements(const std::vector<MeasuringToolManager::Measurement>&)
    {
        // pending: multiplayer
    }
    void UpdateAngleMeasurements(const std::vector<MeasuringToolManager::AngleAnchor>&)
    {
        // pending: multiplayer
    }
    // Connected or recording.
    bool IsActiveState() const
    {
        // pending: multiplayer
        return false;
    }
    void UpdateSpinData(bool)
    {
        // pending: multiplayer
    }
    // The current render's values (JSON text) of the bound project, and of
    // the attached project.
    void UpdateShaderUniforms(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedShaderUniforms(const std::string&)
    {
        // pending: multiplayer
    }
    // The current render's active variant number.
    void UpdateShaderVariant(int)
    {
        // pending: multiplayer
    }
    void UpdateAttachedShaderVariant(int)
    {
        // pending: multiplayer
    }
    // The current render's index.
    void UpdateShaderRenderID(int)
    {
        // pending: multiplayer
    }
    void UpdateAttachedShaderRenderID(int)
    {
        // pending: multiplayer
    }
    // The four channel colour ids.
    void UpdateColorMatrix(const glm::ivec4&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedColorMatrix(const glm::ivec4&)
    {
        // pending: multiplayer
    }
    // The current palette id text, and the bound project's palette image.
    void UpdateNewColorPalette(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateNewAttachedColorPalette(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateRasterPalette(const Raster&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedRasterPalette(const Raster&)
    {
        // pending: multiplayer
    }
    // The mask view flags: 4 + 8 masked + 16 unmasked + 32 mask colours.
    void UpdateShowHideMasks(int)
    {
        // pending: multiplayer
    }
    // A project's placement; all zero when it closed.
    void UpdateProjectTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedProjectTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    // Ten planes; all zero is an empty slot.
    void UpdateCutplanes(const std::vector<glm::vec4>&)
    {
        // pending: multiplayer
    }
    void UpdateMeshTransforms(const std::string&, const glm::mat4&)
    {
        // pending: multiplayer
    }
    // The tag-opacity rule (true: the highest tag opacity wins).
    void UpdateUseHighestTagOpacity(bool)
    {
        // pending: multiplayer
    }
    // The selected mesh's name (empty: none).
    void UpdateSelectedMesh(const std::string&)
    {
        // pending: multiplayer
    }
    // The annotation items of a closing project, emptied. Their records
    // come with the annotation managers; until then only emptying is sent.
    void ClearCountingPoints()
    {
        // pending: multiplayer
    }
    void UpdateCountingPointColorMap(const std::map<int, int>&)
    {
        // pending: multiplayer
    }
    // The whole counting-point list, and the next free point id.
    void UpdateCountingPoints(const std::vector<CountingPointManager::ColorPoint>&)
    {
        // pending: multiplayer
    }
    void UpdateCountingPointUniqueID(int)
    {
        // pending: multiplayer
    }
    void ClearMultiTrackingSeries()
    {
        // pending: multiplayer
    }
    // The hash text of the onion series, and the whole series map
    // (encoded as stored, in memory units).
    void UpdateMultiTrackingHash(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateMultiTrackingSeries(const std::map<int, OnionTrackingManager::OnionPointSeries>&)
    {
        // pending: multiplayer
    }
    // The whole arrow list (world-state slot 9) and box list (slot 10).
    void UpdateArrowDecorations(const std::vector<DecoratorToolManager::Arrow>&)
    {
        // pending: multiplayer
    }
    void UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>&)
    {
        // pending: multiplayer
    }
    // One drawing node of the local user (world-state slot 27).
    void UpdateDrawingPoints(const DrawingManager::DrawingNode&)
    {
        // pending: multiplayer
    }
    // The whole placed-label list (world-state item "LeaderLabels").
    void UpdateLabels(const std::vector<LabelManager::PlacedLeaderLabelInfo>&)
    {
        // pending: multiplayer
    }
    void ClearDecorationsMeasurementsAndLabels()
    {
        // pending: multiplayer
    }
    void UpdateSurfaceTagOpacities(const std::map<std::string, float>&)
    {
        // pending: multiplayer
    }
    void UpdateRayCasterTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    void UpdateIsRayCasterSaved(bool)
    {
        // pending: multiplayer
    }
    // The multivariate-data plot's items: applied to the local state unless
    // connected (sending them is pending: multiplayer).
    void UpdateMVDSource(int source)
    {
        if (m_localState && GetState() != Connected)
            m_localState->SetMVDSource(source);
    }
    void UpdateMVDTransform(const glm::mat4& transformation)
    {
        if (m_localState && GetState() != Connected)
            m_localState->SetMVDTransformation(transformation);
    }
    void UpdateMVDAxisIndex(const glm::ivec4& axes)
    {
        if (m_localState && GetState() != Connected)
            m_localState->SetMVDAxisIndex(axes);
    }
    // A mask clear or id-pair merge for the other participants.
    void UpdateRoiMask(const MaskStroke&)
    {
        // pending: multiplayer
    }
    // Mask colours (id, packed colour) for the other participants.
    void UpdateMaskTexelByID(const std::vector<std::pair<uint16_t, uint32_t>>&)
    {
        // pending: multiplayer
    }
    // The region box (min, max), whether it is shown, and whether it is a
    // negative-id box.
    void UpdateROI(const glm::vec3&, const glm::vec3&, bool, bool)
    {
        // pending: multiplayer
    }
    // The local user's slot, -1 without a session.
    int GetUserId() const
    {
        // pending: multiplayer
        return -1;
    }
    // Bit i set while client slot i is in use.
    uint32_t GetClientSlots() const
    {
        // pending: multiplayer
        return 0;
    }
    // The local user's shared geometry text of this frame.
    void UpdateUserGeometry(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateTimepointID(int)
    {
        // pending: multiplayer
    }
    void UpdateAttachedTimepointID(int)
    {
        // pending: multiplayer
    }
    void UpdateIsMoviePlaying(bool)
    {
        // pending: multiplayer
    }
    void UpdateIsAttachedMoviePlaying(bool)
    {
        // pending: multiplayer
    }
    void UpdateFrameHz(uint8_t)
    {
        // pending: multiplayer
    }
    void UpdateAttachedFrameHz(uint8_t)
    {
        // pending: multiplayer
    }
    void UpdateHeadTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    // Applies what the network threads queued (main thread).
    void Update(float)
    {
        // pending: multiplayer
    }
    // Set when the TCP connection looks blocked.
    bool GetShowTCPWarning() const
    {
        // pending: multiplayer
        return false;
    }
    void SetShowTCPWarning(bool)
    {
        // pending: multiplayer
    }
    void UpdateHardwareType(uint8_t)
    {
        // pending: multiplayer
    }
    // The local user's active tools, secondary hand first (empty text for a
    // hand without one).
    void UpdateToolNames(const std::string&, const std::string&)
    {
        // pending: multiplayer
    }
    // The local hands' world matrices, secondary hand first.
    void UpdateHandleTransforms(const glm::mat4&, const glm::mat4&)
    {
        // pending: multiplayer
    }
    // The cut plane's angle offset in degrees ("cutplaneAngleOffset").
    void UpdateCutplaneAngleOffset(float)
    {
        // pending: multiplayer
    }
    void UpdateMeshTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedMeshTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    void UpdateSurfaceGlobalOpacity(float)
    {
        // pending: multiplayer
    }
    // The transfer function's colour and opacity points.
    void UpdateTransferFunctionColors(const std::vector<std::pair<float, glm::vec3>>&)
    {
        // pending: multiplayer
    }
    void UpdateTransferFunctionOpacity(const std::vector<std::pair<float, float>>&)
    {
        // pending: multiplayer
    }
    void UpdateNarrationMenuState(uint16_t)
    {
        // pending: multiplayer
    }
    void UpdateAreMenusOpen(uint32_t, bool)
    {
        // pending: multiplayer
    }
    void UpdateMenuPanelVisibility(uint32_t)
    {
        // pending: multiplayer
    }
    void UpdateNarrationMenuTransform(const glm::mat4&)
    {
        // pending: multiplayer
    }
    void UpdateColorPalette(int)
    {
        // pending: multiplayer
    }
    void UpdateAttachedColorPalette(int)
    {
        // pending: multiplayer
    }
    // The room settings the settings menu shares: the surfaces' cut offset,
    // the skybox (with the keep-TV-and-floor flag in bit 3), the room, its
    // brightness, table and chairs.
    void UpdateMeshCutDistance(float)
    {
        // pending: multiplayer
    }
    void UpdateSkyboxID(int)
    {
        // pending: multiplayer
    }
    void UpdateIsRoomOn(bool)
    {
        // pending: multiplayer
    }
    void UpdateAutoBrightness(bool)
    {
        // pending: multiplayer
    }
    void UpdateRoomBrightnessValue(float)
    {
        // pending: multiplayer
    }
    void UpdateConferenceTableID(uint8_t)
    {
        // pending: multiplayer
    }
    void UpdateChairCount(uint8_t)
    {
        // pending: multiplayer
    }
    // Whether the local user's primary (Right) or secondary (Left) radial
    // menu is open, and the direction selected on it.
    void UpdateAreRightRadialMenusOpen(bool)
    {
        // pending: multiplayer
    }
    void UpdateAreLeftRadialMenusOpen(bool)
    {
        // pending: multiplayer
    }
    void UpdateRightRadialSelection(uint8_t)
    {
        // pending: multiplayer
    }
    void UpdateLeftRadialSelection(uint8_t)
    {
        // pending: multiplayer
    }

private:
    StateSync::WorldState* m_localState = nullptr;
};
