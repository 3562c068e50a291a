#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "statesync/worldstate.h"

// A shared-state item travels as a u32 item id, then its value (for the
// items of one user the user's u32 slot first). One processor per id turns
// the value back into a change of a world state. Processors are stateless
// and live for the whole process.
class ORV_API IStateProcessor
{
public:
    // The item ids. 2xx write a field of the global record, 400 a user's
    // sound block, 5xx a slot of the slot table, 700 the supplemental image.
    enum Types : uint32_t
    {
        ProjectTransformation = 201,
        AttachedProjectTransformation = 202,
        Cutplanes = 203,
        HeadTransform = 204,
        HandleTransforms = 205,
        ShaderVariant = 206,
        AttachedShaderVariant = 207,
        ShaderRenderID = 208,
        AttachedShaderRenderID = 209,
        ColorMatrix = 210,
        AttachedColorMatrix = 211,
        ColorPalette = 212,
        AttachedColorPalette = 213,
        CountingPointUniqueID = 214,
        ROI = 215,
        MeshTransformation = 216,
        AttachedMeshTransformation = 217,
        UserColors = 218,
        ShouldClearWhiteboard = 219,
        AreMenusOpen = 220,
        SurfaceGlobalOpacity = 221,
        UserEmotions = 222,
        ConfettiBuffer = 223,
        IsRoomOn = 224,
        SkyboxID = 225,
        NarrationState = 226,
        InactiveUsers = 227,
        MutedUsers = 228,
        PartyMode = 229,
        RoiLocked = 230,
        NarrationMenuState = 231,
        NarrationMenuTransform = 232,
        NarrationViewerPosition = 233,
        NarrationViewerLookDirection = 234,
        RoomBrightness = 235,
        UseAutoBrightness = 236,
        MVDTransformation = 237,
        MVDAxisIndex = 238,
        AreLeftRadialMenusOpen = 239,
        AreRightRadialMenusOpen = 240,
        OverlapMasks = 241,
        CutMeshes = 242,
        MeshCutDistance = 243,
        TimepointID = 244,
        AttachedTimepointID = 245,
        IsMoviePlaying = 246,
        IsAttachedMoviePlaying = 247,
        FrameHz = 248,
        AttachedFrameHz = 249,
        MultiTrackingHash = 250,
        FurnitureSettingID = 251,
        ChairCount = 252,
        UserAvatarVersions = 253,
        UserAudioBufferMeans = 254,
        RayCasterTransform = 255,
        IsRayCasterSaved = 256,
        DroneCameraTransform = 257,
        MVDSource = 258,
        IsShowingMasks = 259,
        RightRadialMenuSelection = 260,
        LeftRadialMenuSelection = 261,
        IsMirrorModeEnabled = 262,
        SpinData = 263,
        CutplaneAngleOffset = 264,
        HardwareType = 265,
        UseHighestTagOpacity = 266,
        MenuPanelVisibility = 267,
        IsPassthroughModeEnabled = 268,
        UserAudioBuffer = 400,
        OpenedProject = 500,
        AttachedProject = 501,
        ShaderUniforms = 502,
        AttachedShaderUniforms = 503,
        ToolNames = 504,
        UserGeometry = 505,
        CountingPoints = 506,
        CountingPointColorMap = 507,
        ArrowDecorations = 508,
        BoxDecorations = 509,
        UserNames = 510,
        UserAffiliations = 511,
        WhiteboardStrokes = 512,
        AngleMeasurements = 513,
        LengthMeasurements = 514,
        SurfaceTagOpacities = 515,
        MaskStrokes = 516,
        TransferFunctionColors = 517,
        TransferFunctionOpacity = 518,
        IndependentMeshTransforms = 519,
        PaletteRaster = 520,
        AttachedPaletteRaster = 521,
        PaletteHash = 522,
        AttachedPaletteHash = 523,
        MultiTrackingSeries = 524,
        UserAvatarURLs = 525,
        DrawingPoints = 526,
        Labels = 527,
        SelectedMesh = 528,
        MaskIdTexelPairs = 529,
        LeaderLabels = 530,
        SupplementalImage = 700,
    };

    virtual ~IStateProcessor() = default;
    // Reads the value from the packet's position (the id is read already)
    // and writes it into the state. The handle is a copy sharing the
    // caller's position, so the caller's stream moves on. A value cut short
    // throws the serialisation error; what it would have written is left as
    // it was.
    virtual void UpdateState(StateSync::WorldState& state, QX::FileHandle packet) = 0;
    // Room-wide (true) or one user's (false); a constant of the item.
    virtual bool IsGlobalState() const = 0;
};

class ORV_API IStateProcessorGlobal : public IStateProcessor
{
public:
    bool IsGlobalState() const override { return true; }
};

class ORV_API IStateProcessorUser : public IStateProcessor
{
public:
    bool IsGlobalState() const override { return false; }
};

// The registry of the 101 items. Filled while the library loads; read only
// afterwards. Its hash, the SHA-256 of the item names in registration order
// and the wire's version suffix, tells builds that can share a room.
class ORV_API StateProcessorRegister
{
public:
    // Registers every item again (a new processor each), rebuilds the names
    // and the hash, and resets the room-wide state.
    StateProcessorRegister();

    // 64 lower-case hexadecimal digits.
    static std::string GetProcessorHash();
    // The item names in registration order, then the version suffix.
    static std::string GetProcessorNames();
    // The processor of an id, null for an unknown one.
    static IStateProcessor* GetProcessor(uint32_t id);
    // Where room-wide items land when ProcessState is asked to.
    static StateSync::WorldState& GetGlobalState();

    // Applies the one item at the packet's position. With toGlobalState a
    // room-wide item goes into GetGlobalState() and the given state stays
    // as it was; otherwise the given state takes it and becomes dirty. An
    // unknown id, or fewer than 4 bytes left for one, is logged and ends
    // the packet: its position moves to the end and false is returned. A
    // value cut short throws the serialisation error.
    static bool ProcessState(StateSync::WorldState* state, QX::FileHandle packet, bool toGlobalState);
};
