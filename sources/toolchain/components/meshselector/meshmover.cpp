#include "toolchain/components/meshselector/meshmover.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/toolkeyframes.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"

glm::mat4 MeshMover::s_grabPlacementCurrent = glm::mat4(1.0f);
glm::mat4 MeshMover::s_grabPlacementAttached = glm::mat4(1.0f);
glm::mat4 MeshMover::s_grabPlacementCurrentInverse = glm::mat4(1.0f);
glm::mat4 MeshMover::s_grabPlacementAttachedInverse = glm::mat4(1.0f);

namespace
{
constexpr int kNarrationPlaying = 2;

bool HasSelection(VoxelProject* project)
{
    MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    return meshes && meshes->GetSelectedMesh() && project->GetMeshSetPtr();
}

// The selected mesh. The set's first highlighted mesh would do only without a
// hover: a hovered mesh is highlighted too, and the hand's ray may sweep over
// another mesh during the move.
std::shared_ptr<SurfaceMesh> Selected(VoxelProject* project)
{
    return project->GetMeshManager()->GetSelectedMesh();
}

glm::mat4 Placement(VoxelProject* project)
{
    const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
    return set->GetTransform() * Selected(project)->GetTransform();
}
} // namespace

void MeshMover::RecaptureKeyFrame(Core* core)
{
    KeyFrameManager* frames = core ? core->GetKeyFrameManager() : nullptr;
    if (!frames || !frames->GetAreKeyFramesActive())
        return;
    const std::pair<int, int> time = frames->GetKeyFrameTime(ToolKeyFrames::kWorldStateTrack);
    if (time == std::make_pair(-1, -1))
        return;
    if (std::shared_ptr<ITrack> track = frames->GetKeyFrameTrack(ToolKeyFrames::kWorldStateTrack))
        track->AddKeyFrame(time.first, time.second, false);
}

MeshMover::MeshMover(Tool* tool) : ToolComponent(tool)
{
}

MeshMover::~MeshMover() = default;

bool MeshMover::IsHidden()
{
    return false;
}

glm::mat4 MeshMover::PoseInProject(const ITransformation& transformation, const glm::vec3& worldPosition,
                                   const glm::mat4& worldOrientation)
{
    const glm::vec3 p = transformation.WorldToModel(worldPosition);
    // The inverse of the project's rotation: the transposed world rotation.
    // Its model matrix would bring its scale and translation along.
    const glm::mat3 rotation = glm::transpose(glm::mat3(transformation.GetWorldRotation())) *
                               glm::mat3(worldOrientation);
    glm::mat4 pose(rotation);
    pose[3] = glm::vec4(p, 1.0f);
    return pose;
}

glm::mat4 MeshMover::Pose(const VRHandControllerPtr& controller, ITransformation* transformation) const
{
    if (!controller || !transformation)
        return glm::mat4(1.0f);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const glm::mat4 orientation = controller->GetOrientation();
    const glm::vec3 position = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    return PoseInProject(*transformation, position, world ? world->RotateToWorld(orientation) : orientation);
}

void MeshMover::BeginMove(const VRHandControllerPtr& controller)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    VoxelProject* attached = core->GetAttachedProject();
    m_grabPoseCurrent = Pose(controller, project->GetTransformation());
    if (attached)
        m_grabPoseAttached = Pose(controller, attached->GetTransformation());
    if (HasSelection(project))
    {
        s_grabPlacementCurrent = Placement(project);
        s_grabPlacementCurrentInverse = glm::inverse(s_grabPlacementCurrent);
        m_mode = MODE_CURRENT;
    }
    else if (attached && HasSelection(attached))
    {
        s_grabPlacementAttached = Placement(attached);
        s_grabPlacementAttachedInverse = glm::inverse(s_grabPlacementAttached);
        m_mode = MODE_ATTACHED;
    }
    NarrationPlayer* narration = core->GetNarrationPlayer();
    if (narration && narration->GetState() == kNarrationPlaying)
        narration->PausePlaying();
}

void MeshMover::EndMove(const VRHandControllerPtr&)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetCurrentProject())
        return;
    m_mode = MODE_IDLE;
    RecaptureKeyFrame(core);
}

void MeshMover::Track(const VRHandControllerPtr& controller)
{
    Core* core = m_tool->GetCore();
    VoxelProject* project = core->GetCurrentProject();
    VoxelProject* attached = core->GetAttachedProject();
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::vec3 hand = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    if (glm::distance(hand, m_lastPulsePosition) > kTickDistance)
    {
        m_lastPulsePosition = hand;
        controller->Vibrate(0.5f, 0);
    }
    const glm::mat4 poseCurrent = Pose(controller, project->GetTransformation());
    const glm::mat4 poseAttached =
        Pose(controller, attached ? attached->GetTransformation() : project->GetTransformation());
    m_targetCurrent = poseCurrent * glm::inverse(m_grabPoseCurrent) * s_grabPlacementCurrent;
    m_targetAttached = poseAttached * glm::inverse(m_grabPoseAttached) * s_grabPlacementAttached;
}

void MeshMover::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const VRHandControllerPtr& controller = m_tool ? m_tool->GetController() : VRHandControllerPtr();
    if (!project || !controller)
        return;
    if (m_mode == MODE_IDLE)
        return;
    Track(controller);
    VoxelProject* attached = core->GetAttachedProject();
    VoxelProject* owner = nullptr;
    glm::mat4 target(1.0f);
    if (HasSelection(project))
    {
        owner = project;
        target = m_targetCurrent;
    }
    else if (attached && HasSelection(attached))
    {
        owner = attached;
        target = m_targetAttached;
    }
    if (owner)
    {
        const std::shared_ptr<MeshSet> set = owner->GetMeshSetPtr();
        const std::shared_ptr<SurfaceMesh> mesh = Selected(owner);
        if (mesh)
        {
            const glm::mat4 transform = glm::inverse(set->GetTransform()) * target;
            mesh->SetTransform(transform);
            set->SetTransformsChanged(true);
            set->SaveMeshTransform(transform, mesh->GetName());
            if (MultiplayerClient* session = core->GetMultiplayerClient())
                session->UpdateMeshTransforms(mesh->GetName(), mesh->GetTransform());
        }
    }
    VRSelector* selector = core->GetVRSelector();
    const bool released = controller->GetButton(QX::VR::BUTTON_TRIGGER) < QX::VR::k_buttonPressed;
    if (selector && selector->ShouldUseVirtualDisplay() && released)
        EndMove(controller);
}
