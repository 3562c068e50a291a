#include "cards/cardrestore.h"

#include <cmath>
#include <memory>

#include <boost/filesystem/path.hpp>
#include <glm/gtc/quaternion.hpp>
#include <json/value.h>

#include "bindings/csharpcallback.h"
#include "engine/core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/project/projectio.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/vrdevice.h"
#include "statesync/worldstate.h"
#include "vrselector/vrselector.h"

namespace CardRestore
{
namespace
{
// Render settings as a card keeps them: JSON text, parsed by the schemes.
void ApplySettings(VoxelProject& project, const std::string& settings)
{
    if (settings.empty() || !project.GetRenderSchemes())
        return;
    project.GetRenderSchemes()->Deserialize(Json::Value(settings));
    project.ShareProjectSettings();
}

// Turns the tracked space about the vertical so the viewer looks along the
// card's view, then moves it so the head lands on the card's position.
void MoveViewer(Core& core, const CardRecord& card)
{
    QX::VRWorldTransform* world = core.GetVRWorldTransform();
    const glm::vec3 c = glm::mat3_cast(card.m_user_rotation)[2];
    if (world)
    {
        const glm::vec4 f = world->GetRotatedDeviceMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
        const float a0 = std::atan2(f.y, f.x);
        const float a1 = std::atan2(-c.y, -c.x);
        world->SetAngle(world->GetAngle() + (a1 - a0));
        const glm::vec3 p = card.m_user_position - world->GetHeadInWorld() + world->GetPosition();
        world->SetPosition(p);
        world->AnimatePositionTo(p);
    }
    QX::Camera* camera = core.GetCamera();
    if (!camera)
        return;
    // On the monitor the eye is made from the camera's pitch and the world's
    // yaw (a quarter turn apart from the camera's heading), so the camera
    // takes the heading that puts the eye back along the card's view.
    const VRSelector* selector = core.GetVRSelector();
    const std::shared_ptr<VRDevice> device = selector ? selector->GetVR() : nullptr;
    if (world && device && device->GetViewCount() == 1)
    {
        const float h = std::sqrt(c.x * c.x + c.y * c.y);
        const float yaw = world->GetAngle();
        camera->SetDirection(glm::vec3(h * std::cos(yaw), h * std::sin(yaw), -c.z));
    }
    else
        camera->SetDirection(-c);
}

// What both restores do for a card with a pose: frame, settings, viewer and
// placement.
void ApplyPose(Core& core, BaseProject& project, const CardRecord& card, bool connected, bool resetInRoom)
{
    project.SetProjectName(card.m_projectName);
    VoxelProject* voxel = project.ToVoxelProject();
    if (voxel)
    {
        voxel->LoadFrame(card.m_currentFrame, true);
        ApplySettings(*voxel, card.m_shaderSettings);
    }
    if (!connected)
        MoveViewer(core, card);
    if (voxel)
        voxel->LoadFrame(card.m_currentFrame, true);
    project.FadeBoundingBox();
    project.SetProjectDefaultPosition(card.m_scene_position);
    project.SetProjectDefaultRotation(card.m_scene_rotation);
    project.SetProjectDefaultScale(card.m_scene_scale);
    project.SetFrustum(card.m_user_position, glm::mat4(glm::mat3_cast(card.m_user_rotation)));
    if (resetInRoom)
        project.ResetPositionInRoom();
    core.GetKeyFrameManager()->SetPlayIntroSequence(false);
}

// A narration putting its recorded state back gets the restored view
// shared.
void EndNarrationRestore(Core& core)
{
    NarrationPlayer* narration = core.GetNarrationPlayer();
    if (narration->GetIsRestoringState())
    {
        core.GetWorldState()->SetIsDirty(true);
        narration->SetIsRestoringState(false);
    }
}

// A new attached project in core, opened from the path and shared.
VoxelProject* OpenAttached(Core& core, const std::string& path)
{
    VoxelProject* attached = new VoxelProject(&core, true);
    attached->Init();
    attached->SetIsCurrent(false);
    attached->SetIsBound(true);
    core.SetAttachedProject(attached);
    attached->ResetFrameHz();
    attached->OpenProjectFile(path.c_str(), true, true);
    return attached;
}
} // namespace

Decision Decide(const CardRecord& card, bool isInitiator, bool fromSharedState, const Reading& reading)
{
    Decision decision;
    decision.publish = !fromSharedState && !reading.narrationPlaying &&
                       (reading.openedName != card.m_projectName || reading.attachedName != card.m_projectName_2);
    decision.queue = !(decision.publish && reading.connected && !isInitiator);
    return decision;
}

void ApplyCard(Core& core, const VolumeLibrary::LibraryEntry& mainEntry, const CardRecord& card,
               const Context& context, CSharpCallback* refreshInfo)
{
    BaseProject* project = core.GetProject();
    if (!project)
        return;
    VolumeLibrary& library = *core.GetVolumeLibrary();
    const bool takeSharedName = mainEntry.name != context.openedName && context.fromSharedState;
    VoxelProject* voxel = project->ToVoxelProject();
    // Placed in the room once its size is known, unless another user's
    // session shares the placement: a user on their own always is.
    const bool resetInRoom = !context.connected || context.isInitiator;
    if (voxel)
        voxel->OpenProjectFile(mainEntry.path.c_str(), false, resetInRoom);
    if (takeSharedName)
    {
        project->SetProjectName(context.openedName);
        library.DeleteEntry(mainEntry.name);
    }
    if (refreshInfo)
        refreshInfo->PerformVoidCallbackStringArg(library.GetEntry(card.m_projectName).dataType);

    if (card.m_has_2 && library.HasEntry(card.m_projectName_2))
    {
        const VolumeLibrary::LibraryEntry attachedEntry = library.GetEntry(card.m_projectName_2);
        if (ProjectIO::IsAProjectFile(boost::filesystem::path(attachedEntry.path)))
        {
            VoxelProject* attached = OpenAttached(core, attachedEntry.path);
            if (card.m_projectName_2 != context.attachedName && context.fromSharedState)
            {
                library.DeleteEntry(attachedEntry.name);
                attached->SetProjectName(context.attachedName);
            }
            else
                attached->SetProjectName(card.m_projectName_2);
            ApplySettings(*attached, card.m_shaderSettings_2);
            if (card.m_hasPose)
            {
                attached->SetProjectDefaultScale(card.m_scale_2);
                attached->SetProjectDefaultRotation(card.m_rotation_2);
                attached->SetProjectDefaultPosition(card.m_position_2);
            }
            if (resetInRoom)
                attached->ResetPositionInRoom();
            attached->LoadFirstFrame();
            attached->FadeBoundingBox();
        }
    }

    VoxelProject* current = core.GetCurrentProject();
    core.GetMenuStateMachine()->ReloadProjectDependentMenus(current ? current->GetChannelCount() : 0);

    if (card.m_hasPose)
        ApplyPose(core, *project, card, context.connected, resetInRoom);
    else
    {
        project->SetProjectName(takeSharedName ? context.openedName : card.m_projectName);
        if (voxel)
            voxel->LoadFirstFrame();
        project->FadeBoundingBox();
    }

    EndNarrationRestore(core);
}

void ApplyCardByName(Core& core, const VolumeLibrary::LibraryEntry& mainEntry, const CardRecord& card,
                     const std::string& attachedProjectName)
{
    BaseProject* project = core.GetProject();
    if (!project)
        return;
    VolumeLibrary& library = *core.GetVolumeLibrary();
    VoxelProject* voxel = project->ToVoxelProject();
    if (voxel)
        voxel->OpenProjectFile(mainEntry.path.c_str(), false, true);
    if (library.HasEntry(attachedProjectName))
    {
        VoxelProject* attached = OpenAttached(core, library.GetEntry(attachedProjectName).path);
        attached->ResetPositionInRoom();
        attached->LoadFirstFrame();
        attached->FadeBoundingBox();
    }
    VoxelProject* current = core.GetCurrentProject();
    core.GetMenuStateMachine()->ReloadProjectDependentMenus(current ? current->GetChannelCount() : 0);
    const bool connected = core.GetMultiplayerClient()->GetState() == MultiplayerClient::Connected;
    if (card.m_hasPose)
        ApplyPose(core, *project, card, connected, true);
    else
    {
        project->SetProjectName(card.m_projectName);
        if (voxel)
            voxel->LoadFirstFrame();
        project->FadeBoundingBox();
    }
    EndNarrationRestore(core);
}
} // namespace CardRestore
