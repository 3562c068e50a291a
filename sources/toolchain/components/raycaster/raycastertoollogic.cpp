/*
 * Turns the controller's pose into a box-shaped ray in the volume's space, previews it and casts
 * it when the trigger is released. Update rebuilds m_rayFrame and m_rayBox from the pose, the lock
 * mode and the sizes; OnButtonUnpress casts the box that the last Update left. The radial menu
 * sets hold flags that Update turns into length steps, or runs Reset and SaveActiveSite. In a
 * Connected session the changes go to the multiplayer client instead of the local ray caster,
 * while Recording does both.
 */
#include "toolchain/components/raycaster/raycastertoollogic.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/tool.h"

namespace
{
constexpr float kPulse = 2.0f;
// Both tables are indexed by the section number used in SetUpRadialMenu, so an entry must keep its
// place beside its action: 0 lengthens, 1 shortens, 2 resets and 3 saves.
const char* const kIcons[] = {"Drone_SelfieStickUP.pvr", "Drone_SelfieStickDOWN.pvr", "Cutplane_ResetCut.pvr",
                              "roiButton.pvr"};
const char* const kLabels[] = {"Increase Max Distance", "Decrease Max Distance", "Reset Ray Caster",
                               "Save Active Site"};

glm::mat4 ControllerWorld(Core* core, const VRHandControllerPtr& controller)
{
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    return world ? world->PlaceInWorld(controller->GetOrientation(), controller->GetPosition())
                 : glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
}

// The volume's axes in the world: the model matrix's columns made unit.
glm::mat4 VolumeRotation(const glm::mat4& model)
{
    glm::mat4 r(1.0f);
    for (int c = 0; c < 3; ++c)
    {
        const glm::vec3 axis(model[c]);
        const float length = glm::length(axis);
        r[c] = glm::vec4(length > 0.0f ? axis / length : axis, 0.0f);
    }
    return r;
}

// The world length of the volume's largest side.
float LargestWorldSide(const ITransformation& transformation)
{
    const ITransformation::Box box = transformation.GetBoundingBox();
    const glm::mat4 model = transformation.GetCorrectedTransform();
    float largest = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
        largest = std::max(largest, glm::length(glm::vec3(model[axis])) * (box.second[axis] - box.first[axis]));
    return largest;
}

// No core or no client counts as Disconnected, so callers that test for Connected take the local
// path when there is no session.
MultiplayerClient::State SessionState(Core* core)
{
    const MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client ? client->GetState() : MultiplayerClient::Disconnected;
}
} // namespace

RayCasterToolLogic::RayCasterToolLogic(Tool* tool) : ToolComponent(tool)
{
}

RayCasterToolLogic::~RayCasterToolLogic() = default;

Core* RayCasterToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

bool RayCasterToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool RayCasterToolLogic::OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool RayCasterToolLogic::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool RayCasterToolLogic::IsHidden()
{
    return false;
}

bool RayCasterToolLogic::IsDisabled()
{
    return false;
}

void RayCasterToolLogic::ReadParameters(const pugi::xml_node&)
{
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    for (int i = 0; i < 4; ++i)
        m_textures[i] = textures ? textures->GetTexture(kIcons[i], true) : nullptr;
    SetUpRadialMenu();
}

void RayCasterToolLogic::SetUpRadialMenu()
{
    // The radial menu comes after this component in the tool's file: it may
    // not exist yet when the parameters are read.
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (m_radialReady || !menu)
        return;
    m_radialReady = true;
    for (int direction = 0; direction < 4; ++direction)
    {
        menu->SetIcon(direction, m_textures[direction]);
        menu->SetLabel(direction, kLabels[direction]);
    }
    const auto stop = [this] {
        m_increasing = false;
        m_decreasing = false;
    };
    // Entering one section clears the other's flag, so the two are not held together. The length
    // itself changes in Update, one step per frame, until Leave or Select clears both.
    menu->SetAction(0, RadialEventKind::Enter, [this] {
        m_increasing = true;
        m_decreasing = false;
    });
    menu->SetAction(1, RadialEventKind::Enter, [this] {
        m_increasing = false;
        m_decreasing = true;
    });
    for (int direction = 0; direction < 2; ++direction)
    {
        menu->SetAction(direction, RadialEventKind::Leave, stop);
        menu->SetAction(direction, RadialEventKind::Select, stop);
    }
    menu->SetAction(2, RadialEventKind::Select, [this] { Reset(); });
    menu->SetAction(3, RadialEventKind::Select, [this] { SaveActiveSite(); });
}

float RayCasterToolLogic::SnapWidth(float width, double v)
{
    // The negated test catches NaN along with zero and negative sizes.
    if (!(v > 0.0) || !std::isfinite(v))
        return width;
    if (static_cast<double>(width) < v)
        return static_cast<float>(v);
    // Adding half a voxel and cutting off the remainder rounds to the nearest multiple. With width
    // 0.015 and v 0.004, w is 0.017, the remainder 0.001 and the result 0.016, four voxels.
    const double w = static_cast<double>(width) + v / 2.0;
    return static_cast<float>(w - std::fmod(w, v));
}

double RayCasterToolLogic::VoxelFraction() const
{
    Core* core = GetCore();
    BaseProject* base = core ? core->GetProject() : nullptr;
    VoxelProject* project = base ? base->ToVoxelProject() : nullptr;
    if (!project)
        return 0.0;
    // A project without a volume (only surfaces) has no voxels to snap to.
    const double stack = project->GetStackSize().x;
    const double voxel = project->GetProjectFile().GetVoxelSize().x;
    if (!(stack > 0.0) || !(voxel > 0.0))
        return 0.0;
    // The quotient is the number of voxels along x: a side of 10 with voxels of 0.05 has 200, so
    // one voxel is 0.005 of the side.
    return 1.0 / (stack / voxel);
}

void RayCasterToolLogic::SetBoxWidth(float width)
{
    Core* core = GetCore();
    if (!core || !core->GetProject())
        return;
    m_width = SnapWidth(width, VoxelFraction());
    m_depth = m_width;
}

void RayCasterToolLogic::SetLockMode(int mode)
{
    if (mode >= LOCK_NONE && mode <= LOCK_CORONAL)
        m_lockMode = mode;
}

// Increasing wins if both flags are set. The clamp holds the length between one step and
// kMaxLength: a held section takes 0.08 to 0.0825 in one frame and stops at 0.5, and shrinking
// can't reach zero.
float RayCasterToolLogic::NextLength(float length, bool increasing, bool decreasing)
{
    if (increasing)
        length += kLengthStep;
    else if (decreasing)
        length -= kLengthStep;
    return std::min(std::max(length, kLengthStep), kMaxLength);
}

glm::mat4 RayCasterToolLogic::BoxShape(float s, float width, float length, float depth)
{
    // The shift is applied before the scale, so it grows with the sizes: with s 2, length 0.08 and
    // depth 0.015 the point (0, 0, 0) lands at (0, -0.16, -0.03).
    return glm::scale(glm::mat4(1.0f), glm::vec3(s * width, s * length, s * depth)) *
           glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, -1.0f));
}

glm::mat4 RayCasterToolLogic::LockedFrame(int mode, const glm::mat4& worldToVolume, const glm::mat4& volumeRotation,
                                          const glm::vec3& position, const glm::vec3& pointing, bool& flipped)
{
    // The ray runs along the frame's negative y, so axes[1] is the opposite of the volume
    // direction the ray takes: negative z for axial, positive x for sagittal and, with the
    // identity, negative y for any other mode. The reference is that same direction in the world.
    glm::mat4 axes(1.0f);
    glm::vec3 reference(0.0f);
    if (mode == LOCK_AXIAL)
    {
        axes[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
        axes[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
        reference = -glm::vec3(volumeRotation[2]);
    }
    else if (mode == LOCK_SAGITTAL)
    {
        axes[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
        axes[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
        reference = glm::vec3(volumeRotation[0]);
    }
    else
        reference = -glm::vec3(volumeRotation[1]);
    // A controller pointing against the reference turns the ray round on its axis. On an unrotated
    // volume in axial lock, pointing (0, 0, 1) against (0, 0, -1) gives -1 and flips; exactly
    // perpendicular pointing doesn't.
    flipped = glm::dot(reference, pointing) < 0.0f;
    // For a model matrix of rotation and scale, volumeRotation cancels the rotation in
    // worldToVolume and leaves the inverse scale. The product's translation is not the ray's
    // origin, so the next line replaces it.
    glm::mat4 frame = (axes * worldToVolume) * volumeRotation;
    frame[3] = glm::vec4(position, 1.0f);
    // The factor is a half turn about x: negating y and z together avoids mirroring the frame and
    // leaves the position column alone.
    if (flipped)
        frame = frame * glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, -1, 0),
                                  glm::vec4(0, 0, 0, 1));
    return frame;
}

void RayCasterToolLogic::Update(float)
{
    SetUpRadialMenu();
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    // Snapped again every frame because the voxel fraction depends on the project that is loaded
    // now.
    if (core->GetProject())
    {
        m_width = SnapWidth(m_width, VoxelFraction());
        m_depth = m_width;
    }
    RayCaster* caster = project->GetRayCaster();
    const VRHandControllerPtr controller = m_tool->GetController();
    ITransformation* transformation = project->GetTransformation();
    // On this return the length, frame and box keep their last values, even with a radial section
    // held.
    if (!caster || !controller || !transformation || project->GetOctree()->GetGetIntenVsDis())
        return;
    m_length = NextLength(m_length, m_increasing, m_decreasing);
    // The sizes are fractions of the volume's largest world side; worldToVolume inside the frame
    // brings these world lengths into volume space.
    const glm::mat4 box = BoxShape(LargestWorldSide(*transformation), m_width, m_length, m_depth);
    const glm::mat4 worldToVolume = transformation->GetInverseCorrectedTransform();
    const glm::mat4 pose = ControllerWorld(core, controller);
    const glm::vec3 p = glm::vec3(worldToVolume * glm::vec4(glm::vec3(pose[3]), 1.0f));
    if (m_lockMode == LOCK_NONE)
    {
        m_rayFrame = worldToVolume * pose;
        m_rayFrame[3] = glm::vec4(p, 1.0f);
        m_flipped = false;
    }
    else
    {
        const glm::vec3 pointing = glm::vec3(pose * glm::vec4(0.0f, -1.0f, 0.0f, 0.0f));
        m_rayFrame = LockedFrame(m_lockMode, worldToVolume, VolumeRotation(transformation->GetCorrectedTransform()),
                                 p, pointing, m_flipped);
    }
    // The box is shaped in the ray's own space first, then placed by the frame; the reverse order
    // would scale the position as well.
    m_rayBox = m_rayFrame * box;
    const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    const bool capturing = keyFrames && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
    // Only the drawing is held back during a capture or an export; m_rayBox is already up to date
    // for a trigger release.
    if (!capturing && !caster->GetExportRequested())
        caster->DrawPreview(m_rayBox, core->GetUserGeometrySync());
}

bool RayCasterToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    RayCaster* caster = project ? project->GetRayCaster() : nullptr;
    if (button != QX::VR::BUTTON_TRIGGER || !caster || !m_tool->GetController() ||
        project->GetOctree()->GetGetIntenVsDis())
        return false;
    MultiplayerClient* client = core->GetMultiplayerClient();
    const MultiplayerClient::State state = SessionState(core);
    const bool skipPreview = caster->GetAutoSave() != 0;
    if (client && (state == MultiplayerClient::Connected || state == MultiplayerClient::Recording))
    {
        // The saved flag is lowered before the new transform goes out, and raised after it only
        // when Connected with auto-save on.
        client->UpdateIsRayCasterSaved(false);
        client->UpdateRayCasterTransform(m_rayBox);
        if (state == MultiplayerClient::Connected && skipPreview)
            client->UpdateIsRayCasterSaved(true);
    }
    // Recording runs this block as well as the one above; Connected sends and leaves the casting
    // here undone.
    if (state != MultiplayerClient::Connected)
    {
        caster->SetRayTransform(m_rayBox);
        // SaveActiveSite checks this mark and does nothing without it.
        caster->SetPendingSave(1);
        project->CastRays();
        // There is one flag for each hand's menu, which clears its own and refreshes in its
        // Update.
        caster->SetRefreshFlags(1, 1);
    }
    // With auto-save on there is no separate save step to wait for, so these become the sizes
    // Reset returns to.
    if (skipPreview)
    {
        m_savedWidth = m_width;
        m_savedLength = m_length;
        m_savedDepth = m_depth;
    }
    return true;
}

void RayCasterToolLogic::Reset()
{
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (RayCaster* caster = project ? project->GetRayCaster() : nullptr)
    {
        MultiplayerClient* client = core->GetMultiplayerClient();
        const MultiplayerClient::State state = SessionState(core);
        if (client && (state == MultiplayerClient::Connected || state == MultiplayerClient::Recording))
            client->UpdateRayCasterTransform(glm::mat4(1.0f));
        if (state != MultiplayerClient::Connected)
        {
            // The active ray goes, and with it the site it would save.
            caster->ResetCast();
            caster->SetPendingSave(0);
            caster->SetRefreshFlags(1, 1);
        }
    }
    if (const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr)
        controller->Vibrate(kPulse, 0);
    // This part runs without a project too: the sizes go back to those last remembered, or to the
    // initial ones if none were.
    m_width = m_savedWidth;
    m_length = m_savedLength;
    m_depth = m_savedDepth;
    m_increasing = false;
    m_decreasing = false;
}

void RayCasterToolLogic::SaveActiveSite()
{
    Core* core = GetCore();
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    RayCaster* caster = project ? project->GetRayCaster() : nullptr;
    if (!caster || !caster->GetPendingSave())
        return;
    MultiplayerClient* client = core->GetMultiplayerClient();
    const MultiplayerClient::State state = SessionState(core);
    if (client && (state == MultiplayerClient::Connected || state == MultiplayerClient::Recording))
        client->UpdateIsRayCasterSaved(true);
    if (state != MultiplayerClient::Connected)
    {
        // The label goes where the site was cast, not where the controller
        // points now.
        const glm::mat4 cast = caster->GetRayTransform();
        // Saving comes before ResetCast, which drops the active ray; the label works from the copy
        // taken above.
        caster->SaveSite();
        caster->CreateSiteLabel(cast);
        caster->ResetCast();
        caster->SetRefreshFlags(1, 1);
    }
    m_savedWidth = m_width;
    m_savedLength = m_length;
    m_savedDepth = m_depth;
}
