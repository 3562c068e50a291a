/*
 * Lets a hand controller move, turn and scale a main and an attached project, or their surface
 * meshes, and fits one object to another from placed point pairs. A press runs StartGrab, which
 * stores matrices and hand poses; Update derives new matrices from them, and a release runs
 * Recapture so that the other hand carries on without a jump. Start matrices, held flags and point
 * pairs are static, shared by both hands' tools, while grab mode and grab poses belong to one
 * tool. Mode 1 holds the main project, 2 the attached one, 3 both, 0 nothing.
 */
#include "toolchain/components/transformation/transformationtool.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "foundation/molecules/pdbmanager.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/collisionmesh.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"
#include "toolchain/toolchain.h"

namespace
{
constexpr int kButtonGrip = 2;
constexpr int kButtonTouchpad = 3;
constexpr int kButtonTrigger = 4;
// Compared with GetButton: equal counts as pressed, less as released, and more is what lets a
// registration point be dragged.
constexpr int kPressed = 2;
constexpr int kNarrationPlaying = 2;
// Distance from the controller's position to its tip along the hand's negative z axis, in world
// units.
constexpr float kTipDistance = 0.07f;
constexpr float kMeshReach = 0.05f;
// World distance the hand has to travel from the last pulse before the next vibration.
constexpr float kHapticStep = 0.05f;
// Hands closer than this at the grab give no usable scale reference.
constexpr float kMinGrabDistance = 1e-6f;
// The list ends in an open entry, so 100 entries stand for at most 99 complete pairs.
constexpr size_t kMaxPointEntries = 100;
// Serves both as the world radius in which the tip touches a registration point and as the length
// of the offset that lifts a label off its point.
constexpr float kPointReach = 0.015f;
constexpr int kSurfacesOnlyDirection = 3;
constexpr int kPointerDirection = 1;
constexpr const char* kSurfacesOnlyLabel = "Transform Surfaces Only";
constexpr const char* kAllObjectsLabel = "Transform All Objects";
const glm::ivec4 kHeldBoxColour(222, 180, 87, 255);
const glm::ivec4 kBoxColour(76, 157, 189, 100);

// The alpha byte is dropped: 0xFF4C9DBD gives (76, 157, 189).
glm::ivec3 ArgbColour(uint32_t c)
{
    return glm::ivec3(static_cast<int>((c >> 16) & 255u), static_cast<int>((c >> 8) & 255u),
                      static_cast<int>(c & 255u));
}

// A whole decimal int, nothing else.
bool ParseInt(const std::string& text, int& value)
{
    // Trailing text fails because the parse has to reach the end, but value may be changed even
    // then: "12a" stores 12 and returns false. A leading space or plus sign is refused by
    // from_chars itself.
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

glm::mat4 Translation(const glm::vec3& v)
{
    return glm::translate(glm::mat4(1.0f), v);
}

// How a project is held: its frame (the project moves in it) or, in mesh
// mode, its own coordinates (its meshes move in them).
struct PointMap
{
    const ITransformation* transformation = nullptr;
    bool mesh = false;

    // World point to the coordinates in which the held thing moves; without a transformation the
    // point stays in world coordinates.
    glm::vec3 Map(const glm::vec3& world) const
    {
        if (!transformation)
            return world;
        return mesh ? transformation->WorldToModel(world) : transformation->WorldToFrame(world);
    }
    // Has to match the space that Map chooses. GrabPoses uses the transpose as the inverse, which
    // holds only for a pure rotation without scale.
    glm::mat4 Rotation() const
    {
        if (!transformation)
            return glm::mat4(1.0f);
        return mesh ? transformation->GetWorldRotation() : transformation->GetFrameRotation();
    }
};

// A null project gives a map that leaves points and rotations as they are, so callers need no
// check of their own.
PointMap MapOf(const BaseProject* project)
{
    PointMap map;
    if (project)
    {
        map.transformation = project->GetTransformation();
        map.mesh = project->GetMoveMeshOnly();
    }
    return map;
}

// False for null, so the attached project can be passed without checking that there is one.
bool InMeshMode(const BaseProject* project)
{
    return project && project->GetMoveMeshOnly();
}

// Null for a null project, for one that is not a voxel project and for one without a mesh set;
// callers test the result instead of the project type.
std::shared_ptr<MeshSet> MeshSetOf(BaseProject* project)
{
    VoxelProject* voxel = project ? BaseProject::ToVoxelProject(project) : nullptr;
    return voxel ? voxel->GetMeshSetPtr() : nullptr;
}

// Says nothing about mesh mode: a mesh can be selected while the project itself is what moves, so
// callers combine this with InMeshMode where it matters.
bool HasSelectedMesh(const BaseProject* project)
{
    const MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
    return meshes && meshes->GetSelectedMesh();
}

// What the tool moves of a project: its local matrix, or in mesh mode its
// mesh set's transform, times the selected mesh's when one is selected.
glm::mat4 ObjectTransform(BaseProject* project)
{
    if (!project)
        return glm::mat4(1.0f);
    // The local matrix, not the full one, because Apply hands its target back through SetMatrix
    // and the two have to be in the same space.
    if (!project->GetMoveMeshOnly())
        return project->GetTransformation()->GetLocalMatrix();
    const std::shared_ptr<MeshSet> set = MeshSetOf(project);
    if (!set)
        return glm::mat4(1.0f);
    // The mesh's own transform acts first and the set's second. Apply takes the set's part off
    // again with its inverse before it writes to the mesh.
    if (HasSelectedMesh(project))
        if (const std::shared_ptr<SurfaceMesh> mesh = set->GetFirstSelectedMesh())
            return set->GetTransform() * mesh->GetTransform();
    return set->GetTransform();
}

// Leaves a selected mesh out of account, unlike ObjectTransform; used where the set moves as a
// whole.
glm::mat4 MeshSetTransform(BaseProject* project)
{
    const std::shared_ptr<MeshSet> set = MeshSetOf(project);
    return set ? set->GetTransform() : glm::mat4(1.0f);
}

bool NarrationPlaying(Core* core)
{
    NarrationPlayer* player = core ? core->GetNarrationPlayer() : nullptr;
    return player && player->GetState() == kNarrationPlaying;
}

// Both modes hold the same thing, or one holds both and the other one.
bool Compatible(int mine, int theirs)
{
    // An idle other hand fits every mode. Mode 3 fits 1 and 2 in both directions, but 1 against 2
    // does not fit, since those hands move different projects, and mode 0 fits only another 0.
    return theirs == 0 || theirs == mine || (theirs == 3 && (mine == 1 || mine == 2)) ||
           (mine == 3 && (theirs == 1 || theirs == 2));
}
} // namespace

// The held object's matrix when the grab was taken, with its inverse kept beside it. Both hands'
// tools work from this one copy, so whoever replaces it has to renew the other hand's grab pose
// too.
glm::mat4 TransformationTool::s_startMain{1.0f};
glm::mat4 TransformationTool::s_startMainInverse{1.0f};
glm::mat4 TransformationTool::s_startAttached{1.0f};
glm::mat4 TransformationTool::s_startAttachedInverse{1.0f};
// Hand vectors and midpoints are kept in the object's own coordinates at the grab, so
// TwoHandTarget can compare them with later hands brought through the same inverse.
glm::vec3 TransformationTool::s_startHandVectorMain{0.0f};
glm::vec3 TransformationTool::s_startMidpointMain{0.0f};
glm::vec3 TransformationTool::s_startHandVectorAttached{0.0f};
glm::vec3 TransformationTool::s_startMidpointAttached{0.0f};
// Set when a hand touched that project or mesh set at the grab. With neither set, a one-hand move
// carries both objects together.
bool TransformationTool::s_mainHeld = false;
bool TransformationTool::s_attachedHeld = false;
// Never left empty: the last entry is the open one being filled, and the entries before it are
// complete pairs.
std::vector<PointPair> TransformationTool::s_pointPairs{PointPair(glm::vec3(0.0f), glm::vec3(0.0f))};
bool TransformationTool::s_secondPointPending = false;
// While true, touching a project does not single it out, so a grab with two projects in project
// mode holds both.
bool TransformationTool::s_projectLock = false;
bool TransformationTool::s_menuRefresh[2] = {false, false};
bool TransformationTool::s_surfacesOnly = false;
// Last local matrix of each selected mesh moved since the last save, one entry per mesh;
// SaveCarriedMeshes writes them to their sets.
std::vector<TransformationTool::CarriedMesh> TransformationTool::s_carriedMeshes;

// The state reset here is shared, so creating a tool for one hand also clears the other hand's
// held flags and drops the points placed so far.
TransformationTool::TransformationTool(Tool* tool) : ToolComponent(tool)
{
    s_secondPointPending = false;
    s_mainHeld = false;
    s_attachedHeld = false;
    s_projectLock = false;
    s_surfacesOnly = false;
    s_menuRefresh[0] = false;
    s_menuRefresh[1] = false;
    s_pointPairs.assign(1, PointPair(glm::vec3(0.0f), glm::vec3(0.0f)));
}

// A tool that goes while a hand still holds a mesh leaves its place stored.
TransformationTool::~TransformationTool()
{
    SaveCarriedMeshes();
}

void TransformationTool::SaveCarriedMeshes()
{
    // The swap empties the shared list before anything is saved, so an entry is stored once even
    // if this runs again. Sets are held weakly, and those that no longer exist are skipped.
    std::vector<CarriedMesh> carried;
    carried.swap(s_carriedMeshes);
    for (const CarriedMesh& mesh : carried)
        if (const std::shared_ptr<MeshSet> set = mesh.set.lock())
            set->SaveMeshTransform(mesh.local, mesh.name);
}

// Chosen by role first: a primary hand gets the secondary one. For other hands the primary is
// returned unless it is this very controller.
VRHandControllerPtr TransformationTool::OtherController() const
{
    DefaultToolDevices* devices = GetDevices();
    if (!devices || !m_tool)
        return nullptr;
    const VRHandControllerPtr own = m_tool->GetController();
    const VRHandControllerPtr primary = devices->GetPrimaryController();
    if (own && own->IsPrimary())
        return devices->GetSecondaryController();
    return primary != own ? primary : devices->GetSecondaryController();
}

// The matching component in the tool active on the other hand, or null if that tool has none.
// Finding this component itself also counts as null; otherwise a tool would pair with itself and
// take one hand for two.
TransformationTool* TransformationTool::OtherTool(const VRHandControllerPtr& other) const
{
    const std::shared_ptr<Toolchain> toolchain = m_tool ? m_tool->GetToolchain().lock() : nullptr;
    if (!toolchain || !other)
        return nullptr;
    const std::shared_ptr<Tool> tool = toolchain->GetActiveTool(other);
    TransformationTool* found = tool ? tool->GetComponent<TransformationTool>() : nullptr;
    return found == this ? nullptr : found;
}

// The hand's pose in each project's moving space, main first and attached second.
// UpdateOneHandGrab and RecordGrab both measure through this, so the difference between two poses
// is purely the movement of the hand.
std::pair<glm::mat4, glm::mat4> TransformationTool::GrabPoses(const VRHandControllerPtr& controller) const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const glm::vec3 w = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    // The hand's turn only: the world's offset would turn the object about
    // the world's origin instead of the hand.
    const glm::mat4 wo = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    // The position goes through the project's map, and the orientation is taken out of the
    // project's rotation by the transpose. Without a project the pose stays in world coordinates.
    const auto pose = [&](const BaseProject* project) {
        if (!project)
            return Translation(w) * wo;
        const PointMap map = MapOf(project);
        return Translation(map.Map(w)) * glm::transpose(map.Rotation()) * wo;
    };
    return {pose(core ? core->GetProject() : nullptr), pose(core ? core->GetAttachedProject() : nullptr)};
}

// Measures with this tool's core but stores into record, which may be the other hand's tool;
// ReanchorOther depends on that.
void TransformationTool::RecordGrab(TransformationTool* record, const VRHandControllerPtr& controller) const
{
    if (!record || !controller)
        return;
    const std::pair<glm::mat4, glm::mat4> poses = GrabPoses(controller);
    record->m_grabPoseMain = poses.first;
    record->m_grabPoseAttached = poses.second;
}

// Both hand tips in the chosen project's coordinates, primary hand first whichever tool asks. The
// fixed order keeps the vector between the hands from flipping between the grab and later frames.
// With one controller both points are equal, the vector is zero and RotationBetweenVectors then
// gives no turn.
std::pair<glm::vec3, glm::vec3> TransformationTool::ComputeHandPoints(bool useAttached) const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    BaseProject* attached = core ? core->GetAttachedProject() : nullptr;
    BaseProject* project = useAttached ? attached : main;
    PointMap map;
    map.transformation = project ? project->GetTransformation() : nullptr;
    // Mesh coordinates are used as soon as either project is in mesh mode, whereas MapOf asks the
    // one project it is given.
    map.mesh = InMeshMode(main) || InMeshMode(attached);
    DefaultToolDevices* devices = GetDevices();
    VRHandControllerPtr first = devices ? devices->GetPrimaryController() : nullptr;
    VRHandControllerPtr second = devices ? devices->GetSecondaryController() : nullptr;
    if (!first)
        std::swap(first, second);
    // The tips, where the gizmo is drawn: a point fixed to the hand, so that
    // the object's own scale does not move it.
    const glm::vec3 h1 = map.Map(GetControllerTip(first));
    const glm::vec3 h2 = second ? map.Map(GetControllerTip(second)) : h1;
    return {h1, h2};
}

// Computes where the held objects should go but moves nothing; OneHandMove or the mixed case in
// Update applies the targets. False when this tool holds nothing or there is no main project.
bool TransformationTool::UpdateOneHandGrab(const VRHandControllerPtr& controller)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    if (!controller || !main || m_grabMode == 0)
        return false;
    BaseProject* attached = core->GetAttachedProject();
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::vec3 w = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    // Measured in a straight line from the place of the last pulse, not along the path, so a hand
    // trembling in place does not vibrate.
    if (glm::distance(w, m_lastHapticPosition) > kHapticStep)
    {
        m_lastHapticPosition = w;
        controller->Vibrate(0.5f, 0);
    }
    // The target is the hand's change since the grab applied to the start matrix. With the grab at
    // x = 1, the hand now at x = 1.1 and the object started at x = 5, it lands at 5.1. Working
    // from the start instead of the last frame keeps rounding errors from adding up.
    const std::pair<glm::mat4, glm::mat4> now = GrabPoses(controller);
    // Without an attached project its target follows the main one.
    m_targetMain = now.first * glm::inverse(m_grabPoseMain) * s_startMain;
    m_targetAttached = (attached ? now.second : now.first) * glm::inverse(m_grabPoseAttached) * s_startAttached;
    return true;
}

// Shortest rotation that turns u towards v, whatever their lengths.
glm::quat TransformationTool::RotationBetweenVectors(const glm::vec3& u, const glm::vec3& v)
{
    const float lu = glm::length(u);
    const float lv = glm::length(v);
    // Written as a negated comparison so that a NaN length is caught along with zero; both give no
    // rotation.
    if (!(lu > 0.0f) || !(lv > 0.0f))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 a = u / lu;
    const glm::vec3 b = v / lv;
    const glm::vec3 c = glm::cross(a, b);
    // The sum (1 + cos, sin times axis) points along the half-angle quaternion, so normalising it
    // gives the rotation without trigonometry. For u along x and v along y it is (1, 0, 0, 1)
    // before scaling, a quarter turn about z.
    glm::quat q(1.0f + glm::dot(a, b), c.x, c.y, c.z);
    const float length = glm::length(q);
    // Exactly opposite vectors give a zero quaternion, because the cross product names no axis; no
    // rotation is returned instead of a division by zero.
    if (!(length > 0.0f))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return q / length;
}

// Matrix for an object held by two hands. Read from the right, it brings the start midpoint to the
// origin, scales and turns about it, moves it to the present midpoint and then applies the start
// matrix, so the part of the object between the hands stays between them.
glm::mat4 TransformationTool::TwoHandTarget(bool attached, const std::pair<glm::vec3, glm::vec3>& hands, float scale)
{
    const glm::mat4& start = attached ? s_startAttached : s_startMain;
    const glm::mat4& inverseStart = attached ? s_startAttachedInverse : s_startMainInverse;
    const glm::vec3& startVector = attached ? s_startHandVectorAttached : s_startHandVectorMain;
    const glm::vec3& startMidpoint = attached ? s_startMidpointAttached : s_startMidpointMain;
    // The inverse start matrix puts the present midpoint in the same coordinates as the stored
    // one. With start midpoint (1, 0, 0), present (1.2, 0, 0), scale 1 and no turn, the object
    // shifts by 0.2 in its own coordinates.
    const glm::vec3 m = glm::vec3(inverseStart * glm::vec4(0.5f * (hands.first + hands.second), 1.0f));
    // The difference of two points is a direction, so just the 3x3 part applies; the translation
    // has to stay out of it.
    const glm::vec3 v = glm::mat3(inverseStart) * (hands.first - hands.second);
    // The w part before normalising is 1 plus a cosine and so not negative, which makes the mix
    // with the identity below take the short way: hands turned by 90 degrees turn the object by
    // 45.
    const glm::quat q = RotationBetweenVectors(startVector, v);
    // Half the turn of the hands, as the object mover does.
    const glm::quat r = glm::mix(q, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 0.5f);
    return start * Translation(m) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.0f), glm::vec3(scale)) *
           Translation(-startMidpoint);
}

// Tests a world point against the project's box in model coordinates. The comparisons are strict,
// so with no margin a point exactly on a face is outside.
bool TransformationTool::IsInsideProject(const glm::vec3& point, const ITransformation* transformation, float margin)
{
    if (!transformation)
        return false;
    const float scale = transformation->GetScale();
    const ITransformation::Box box = transformation->GetBoundingBox();
    const glm::vec3 q = transformation->WorldToModel(point);
    // The margin is given in world units and divided by the scale to suit the box: 0.1 at scale 2
    // becomes 0.05, and a box ending at 1 then accepts 1.04. A zero scale gives no margin.
    const float m = scale != 0.0f ? margin / scale : 0.0f;
    for (int k = 0; k < 3; ++k)
        if (!(box.first[k] < q[k] + m && box.second[k] > q[k] - m))
            return false;
    return true;
}

// Looks for a mesh that the tip touches or lies inside, and then takes hold of the whole set, not
// of that one mesh. The first match ends the search; without a match, mode, start and held flags
// stay as they were.
bool TransformationTool::PickMeshSet(bool attached, const VRHandControllerPtr& controller)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* project = core ? (attached ? core->GetAttachedProject() : core->GetProject()) : nullptr;
    const std::shared_ptr<MeshSet> set = MeshSetOf(project);
    if (!set)
        return false;
    const glm::vec3 tip = GetControllerTip(controller);
    for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
    {
        QX::CollisionMesh* collision = mesh ? mesh->GetCollisionMesh() : nullptr;
        if (!collision)
            continue;
        const glm::vec3 q = glm::vec3(glm::inverse(set->GetMeshModelMatrix(mesh)) * glm::vec4(tip, 1.0f));
        float distance = 0.0f;
        int hits = 0;
        // A ray from a point inside a closed surface crosses it an odd number of times, so an odd
        // hit count means inside. The sphere test adds points just outside, with its reach
        // measured in the mesh's own units.
        collision->RayCastTriangle(q, glm::vec3(1.0f, 0.0f, 0.0f), &distance, &hits);
        if (!collision->IntersectsSphere(q, kMeshReach) && hits % 2 == 0)
            continue;
        // Taken from the set's transform, since ApplyMeshSetTarget later writes the target back to
        // the set.
        SetStart(attached, set->GetTransform());
        m_grabMode = attached ? 2 : 1;
        (attached ? s_attachedHeld : s_mainHeld) = true;
        return true;
    }
    return false;
}

// The one place that changes a start matrix after initialisation, so the stored inverse cannot
// drift apart from it.
void TransformationTool::SetStart(bool attached, const glm::mat4& start)
{
    (attached ? s_startAttached : s_startMain) = start;
    (attached ? s_startAttachedInverse : s_startMainInverse) = glm::inverse(start);
}

// Has to run after the last SetStart of a grab, because it brings the hands through the stored
// inverses. One pair of hand points serves both objects, each seen in its own start coordinates.
void TransformationTool::WriteStartVectors(const std::pair<glm::vec3, glm::vec3>& hands)
{
    const glm::vec3 difference = hands.first - hands.second;
    const glm::vec4 midpoint(0.5f * (hands.first + hands.second), 1.0f);
    s_startHandVectorMain = glm::mat3(s_startMainInverse) * difference;
    s_startMidpointMain = glm::vec3(s_startMainInverse * midpoint);
    s_startHandVectorAttached = glm::mat3(s_startAttachedInverse) * difference;
    s_startMidpointAttached = glm::vec3(s_startAttachedInverse * midpoint);
}

// Measures the other hand's grab pose anew after the shared start matrix was replaced. With its
// old pose, the movement that is already part of the new start would be applied a second time and
// the object would jump. Hands holding different single projects do not share a start and are left
// alone.
void TransformationTool::ReanchorOther(const VRHandControllerPtr& other)
{
    TransformationTool* otherTool = OtherTool(other);
    if (otherTool && Compatible(m_grabMode, otherTool->m_grabMode))
        RecordGrab(otherTool, other);
}

// Moves the set as a whole, even when one of its meshes is selected. The changed flag is what
// ShareMovedTransforms checks before it sends the set's transform.
void TransformationTool::ApplyMeshSetTarget(bool attached)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* project = core ? (attached ? core->GetAttachedProject() : core->GetProject()) : nullptr;
    const std::shared_ptr<MeshSet> set = MeshSetOf(project);
    if (!set)
        return;
    set->SetTransform(attached ? m_targetAttached : m_targetMain);
    set->SetTransformsChanged(true);
}

// Writes a target to whatever ObjectTransform reads for the same project, so the start matrix has
// to come from the same kind of object: project, mesh set or selected mesh.
void TransformationTool::Apply(bool attached, const glm::mat4& target)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* project = core ? (attached ? core->GetAttachedProject() : core->GetProject()) : nullptr;
    if (!project)
        return;
    if (!project->GetMoveMeshOnly())
    {
        project->GetTransformation()->SetMatrix(target);
        // A move made while narration plays is not marked, so ShareMovedTransforms does not send
        // it on account of this change.
        if (!NarrationPlaying(core))
            project->SetIsTransformationDirty(true);
        return;
    }
    const std::shared_ptr<MeshSet> set = MeshSetOf(project);
    if (!set)
        return;
    const std::shared_ptr<SurfaceMesh> mesh = HasSelectedMesh(project) ? set->GetFirstSelectedMesh() : nullptr;
    if (!mesh)
    {
        set->SetTransform(target);
        set->SetTransformsChanged(true);
        return;
    }
    // The target is the product of set and mesh transform, so the set's inverse leaves the part
    // that belongs to the mesh.
    const glm::mat4 local = glm::inverse(set->GetTransform()) * target;
    mesh->SetTransform(local);
    set->SetTransformsChanged(true);
    // An entry is matched by set and mesh name together, since the main and the attached set may
    // hold meshes of the same name. A later step overwrites the entry, and the release stores just
    // the final place.
    const auto same = [&](const CarriedMesh& c) { return c.set.lock() == set && c.name == mesh->GetName(); };
    const auto found = std::find_if(s_carriedMeshes.begin(), s_carriedMeshes.end(), same);
    if (found != s_carriedMeshes.end())
        found->local = local;
    else
        s_carriedMeshes.push_back({set, mesh->GetName(), local});
    if (MultiplayerClient* client = core->GetMultiplayerClient())
        client->UpdateMeshTransforms(mesh->GetName(), mesh->GetTransform());
}

// Flags moved projects as changed, except while narration plays. With both false the attached
// project is left out.
void TransformationTool::MarkDirty(bool both)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || NarrationPlaying(core))
        return;
    if (BaseProject* main = core->GetProject())
        main->SetIsTransformationDirty(true);
    if (both)
        if (BaseProject* attached = core->GetAttachedProject())
            attached->SetIsTransformationDirty(true);
}

bool TransformationTool::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                       int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetProject() || !controller)
        return false;
    if (button == kButtonTouchpad)
    {
        // The result is false only if teleport is switched on for this hand, exhibit mode is off
        // and no key frame capture is running together with a playing narration.
        const bool teleport =
            ConfigManager::GetBoolVariable(controller->IsPrimary() ? "primaryTeleport" : "secondaryTeleport");
        ScreenSaver* saver = core->GetScreenSaver();
        KeyFrameManager* keyFrames = core->GetKeyFrameManager();
        const bool exhibit = saver && saver->GetIsExhibitMode();
        const bool capturing = keyFrames && keyFrames->GetIsCapturing() && NarrationPlaying(core);
        return !teleport || exhibit || capturing;
    }
    if (button == kButtonGrip)
    {
        // While points are being placed the grip does not grab; that press is reported as not
        // handled.
        if (m_registrationMode != 0)
            return false;
        StartGrab(controller, button);
        // Comes after StartGrab, since it compares the mode chosen there and renews the other
        // hand's pose for the start matrix stored there.
        ReanchorOther(other);
        return true;
    }
    if (button == kButtonTrigger)
    {
        if (m_registrationMode != 0)
        {
            // With the tip on an existing point the trigger is meant for dragging it, which
            // DrawRegistrationPoints does, so no new point is placed.
            if (!m_pointNearTip)
                PlaceRegistrationPoint(controller);
            return true;
        }
        StartGrab(controller, button);
        ReanchorOther(other);
        return true;
    }
    return false;
}

// Takes hold of the main project's selected mesh, or of its whole set when no project is attached.
// False means that nothing is selected and a second project exists, so the caller has to find out
// by touch which set is meant.
bool TransformationTool::HoldMainMeshes(bool selected, const BaseProject* attached)
{
    BaseProject* main = m_tool->GetCore()->GetProject();
    if (selected)
        SetStart(false, ObjectTransform(main));
    else if (!attached)
        SetStart(false, MeshSetTransform(main));
    else
        return false;
    m_grabMode = 1;
    return true;
}

// Chooses what this hand holds and stores the matrices it starts from. Selected meshes come first,
// then whatever the tip touches, and if nothing is touched both objects are held together. The
// caller has made sure of the core, the main project and the controller.
void TransformationTool::StartGrab(const VRHandControllerPtr& controller, int button)
{
    Core* core = m_tool->GetCore();
    BaseProject* main = core->GetProject();
    BaseProject* attached = core->GetAttachedProject();
    const bool mainMesh = InMeshMode(main);
    const bool mainSelected = mainMesh && HasSelectedMesh(main);
    std::pair<glm::vec3, glm::vec3> hands = ComputeHandPoints(false);
    // The hand points have to be in the coordinates of the object that will move: the attached one
    // if it alone is in mesh mode or has a selected mesh.
    const bool bothMesh = attached && InMeshMode(attached) && (!mainMesh || HasSelectedMesh(attached));
    if (bothMesh)
        hands = ComputeHandPoints(true);
    RecordGrab(this, controller);
    const glm::vec3 tip = GetControllerTip(controller);

    if (mainMesh)
    {
        // Touch decides only when neither project has a selected mesh.
        if (!HoldMainMeshes(mainSelected, attached) && !HasSelectedMesh(attached))
            PickMeshSet(false, controller);
    }
    else if (!attached)
    {
        SetStart(false, main->GetTransformation()->GetLocalMatrix());
        m_grabMode = 1;
    }

    if (attached && InMeshMode(attached))
    {
        // A selected mesh of the attached project sets the mode to 2 even if a main mesh was taken
        // just above; that main start matrix remains stored.
        if (HasSelectedMesh(attached))
        {
            SetStart(true, ObjectTransform(attached));
            m_grabMode = 2;
        }
        else if (mainMesh && !mainSelected)
        {
            PickMeshSet(true, controller);
            // With both sets held, maybe one by each hand, the picks already made stand. A tip
            // that touches both sets ends in mode 2, because the attached set is tried last.
            if (s_attachedHeld && s_mainHeld)
            {
            }
            else if (s_attachedHeld)
            {
                // The points were measured for the main project at the top, so they are taken
                // again in the attached project's coordinates.
                hands = ComputeHandPoints(true);
                SetStart(true, MeshSetTransform(attached));
                m_grabMode = 2;
            }
            else if (s_mainHeld)
            {
                SetStart(false, MeshSetTransform(main));
                m_grabMode = 1;
            }
            else
            {
                // The tip touches neither set, so both move together from their own starts.
                SetStart(false, MeshSetTransform(main));
                SetStart(true, MeshSetTransform(attached));
                m_grabMode = 3;
            }
        }
        else if (!mainMesh)
        {
            // With mesh mode on in the attached project alone, its meshes move and the main
            // project stays where it is.
            SetStart(true, MeshSetTransform(attached));
            m_grabMode = 2;
        }
    }
    else if (attached)
    {
        if (mainMesh && !mainSelected)
        {
            // Main project in mesh mode beside an attached one that is not: the main set moves. A
            // selected main mesh was already taken by HoldMainMeshes.
            SetStart(false, MeshSetTransform(main));
            m_grabMode = 1;
        }
        else if (!mainMesh)
        {
            // The main project is tested first, so where the two boxes overlap it is the one that
            // is grabbed.
            if (IsInsideProject(tip, main->GetTransformation(), 0.0f) && !s_projectLock)
            {
                SetStart(false, main->GetTransformation()->GetLocalMatrix());
                m_grabMode = 1;
                s_mainHeld = true;
            }
            else if (IsInsideProject(tip, attached->GetTransformation(), 0.0f) && !s_projectLock)
            {
                SetStart(true, attached->GetTransformation()->GetLocalMatrix());
                m_grabMode = 2;
                s_attachedHeld = true;
            }
            else
            {
                // Neither box is touched or the lock is on: both projects move as one, and no held
                // flag is set.
                SetStart(false, main->GetTransformation()->GetLocalMatrix());
                SetStart(true, attached->GetTransformation()->GetLocalMatrix());
                m_grabMode = 3;
            }
        }
    }
    // Placed after the branches above because it needs the final inverse start matrices.
    WriteStartVectors(hands);
    // Only the trigger pauses a running narration; a grip grab lets it play on.
    if (button == kButtonTrigger && NarrationPlaying(core))
        core->GetNarrationPlayer()->PausePlaying();
}

// One frame of a two-hand hold in which both tools are in the same mode. The result depends on the
// state at the grab and the present hands, not on the last frame, so a run from each hand's tool
// gives the same matrix for the same hand poses.
void TransformationTool::TwoHandStep(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                     TransformationTool* otherTool, bool meshMode)
{
    Core* core = m_tool->GetCore();
    BaseProject* main = core->GetProject();
    BaseProject* attached = core->GetAttachedProject();
    const bool useAttached = m_grabMode == 2;
    const std::pair<glm::vec3, glm::vec3> hands = ComputeHandPoints(useAttached);
    // The fourth column of a grab pose is the hand's position at the grab, in the held project's
    // coordinates. Mode 3 measures in the main project's.
    const glm::vec3 mine = glm::vec3((useAttached ? m_grabPoseAttached : m_grabPoseMain)[3]);
    const glm::vec3 theirs = glm::vec3((useAttached ? otherTool->m_grabPoseAttached : otherTool->m_grabPoseMain)[3]);
    const float d0 = glm::distance(mine, theirs);
    // Measured as the grab poses were: both hands' world points through the
    // held project's point map, so that neither the world transform nor the
    // project's scale changes the size at the grab.
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const auto toWorld = [world](const VRHandControllerPtr& hand) {
        return world ? world->LocalToWorld(hand->GetPosition()) : hand->GetPosition();
    };
    const PointMap map = MapOf(useAttached && attached ? attached : main);
    const float d1 = glm::distance(map.Map(toWorld(controller)), map.Map(toWorld(other)));
    // Hands 0.2 apart at the grab and 0.3 apart now give a scale of 1.5. Hands that started almost
    // together, or a distance that is not finite, keep the size at 1 so that no broken matrix is
    // written.
    const float scale = d0 > kMinGrabDistance && std::isfinite(d1) ? d1 / d0 : 1.0f;
    if (m_grabMode == 1 || m_grabMode == 2)
    {
        Apply(m_grabMode == 2, TwoHandTarget(m_grabMode == 2, hands, scale));
        return;
    }
    if (m_grabMode != 3)
        return;
    // Both objects take the same hands and scale but their own start matrices and start vectors.
    const glm::mat4 targetMain = TwoHandTarget(false, hands, scale);
    const glm::mat4 targetAttached = TwoHandTarget(true, hands, scale);
    if (meshMode)
    {
        // In mode 3 no mesh is selected, so whole sets are moved. A missing attached project
        // yields no set and is skipped.
        for (BaseProject* project : {main, attached})
            if (const std::shared_ptr<MeshSet> set = MeshSetOf(project))
            {
                set->SetTransform(project == main ? targetMain : targetAttached);
                set->SetTransformsChanged(true);
            }
        return;
    }
    main->GetTransformation()->SetMatrix(targetMain);
    if (attached)
        attached->GetTransformation()->SetMatrix(targetAttached);
    MarkDirty(true);
}

// Applies this hand's targets when no second hand takes part. The static held flags pick the
// object; if neither is set and nothing is selected, both move.
void TransformationTool::OneHandMove(bool meshMode)
{
    Core* core = m_tool->GetCore();
    BaseProject* main = core->GetProject();
    BaseProject* attached = core->GetAttachedProject();
    if (meshMode)
    {
        const bool mainSelected = HasSelectedMesh(main);
        // Goes through Apply and not ApplyMeshSetTarget, so that just the selected mesh moves and
        // its place is remembered for saving.
        if (mainSelected)
            Apply(false, m_targetMain);
        else if (!attached)
            ApplyMeshSetTarget(false);
        else if (s_mainHeld && !HasSelectedMesh(attached))
            ApplyMeshSetTarget(false);
        if (!attached)
            return;
        if (HasSelectedMesh(attached))
            Apply(true, m_targetAttached);
        else if (s_attachedHeld && !mainSelected)
            ApplyMeshSetTarget(true);
        else if (!s_mainHeld && !s_attachedHeld && !mainSelected)
        {
            // Nothing is selected and no set was touched, which is the mode 3 grab: the two sets
            // follow the hand together.
            ApplyMeshSetTarget(false);
            ApplyMeshSetTarget(true);
        }
        return;
    }
    if (!attached)
    {
        Apply(false, m_targetMain);
        return;
    }
    // The flags are tested one by one, so with both set this hand's targets go to both projects.
    if (s_mainHeld)
        Apply(false, m_targetMain);
    if (s_attachedHeld)
        Apply(true, m_targetAttached);
    if (!s_mainHeld && !s_attachedHeld)
    {
        Apply(false, m_targetMain);
        Apply(true, m_targetAttached);
    }
}

// Runs once a frame: it draws the pointer, computes this hand's targets, settles with the other
// hand's tool who moves what, and ends with the visible state. Without a main project there is
// nothing to grab and just the gizmo and pointer are drawn.
void TransformationTool::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    // Repeated until it succeeds, since the menu component may not exist yet when the parameters
    // are read.
    SetUpRadialMenu();
    if (m_laserPointerOn)
        DrawLaserPointer();
    const int userId = UpdateMirrorMode();
    BaseProject* main = core->GetProject();
    DefaultToolScene* scene = GetScene();
    if (!main)
    {
        DrawMoveGizmo(userId);
        if (scene)
            scene->SetIndicatorVisible(false);
        return;
    }
    BaseProject* attached = core->GetAttachedProject();
    // Projects mode aligns the attached project: without it the points
    // would land in the wrong project.
    if (m_registrationMode == 2 && !attached)
        DisablePointSetMode();
    const bool meshMode = InMeshMode(main) || InMeshMode(attached);
    if (scene)
        scene->SetIndicatorVisible(meshMode);
    const VRHandControllerPtr controller = m_tool->GetController();
    // Runs before the two hands are compared, because the mixed case below reads this tool's fresh
    // targets.
    const bool oneHand = UpdateOneHandGrab(controller);
    bool handled = false;
    const VRHandControllerPtr other = OtherController();
    TransformationTool* otherTool = m_tool->GetToolchain().lock() ? OtherTool(other) : nullptr;
    if (otherTool && controller)
    {
        const int d = m_grabMode;
        const int e = otherTool->m_grabMode;
        // Both hands hold the same thing, so they scale and turn it together instead of each
        // dragging it.
        if (d != 0 && d == e)
        {
            handled = true;
            if (controller->IsPrimary() || other->IsPrimary())
                TwoHandStep(controller, other, otherTool, meshMode);
        }
        else if ((d == 1 && e == 2) || (d == 2 && e == 1))
        {
            handled = true;
            TransformationTool* mainHolder = d == 1 ? this : otherTool;
            TransformationTool* attachedHolder = d == 1 ? otherTool : this;
            if (!meshMode)
            {
                main->GetTransformation()->SetMatrix(mainHolder->m_targetMain);
                if (attached)
                    attached->GetTransformation()->SetMatrix(attachedHolder->m_targetAttached);
            }
            else if (d == 1)
            {
                // In mesh mode a tool moves only its own side; the other side is moved by the
                // other hand's tool in its own update.
                if (HasSelectedMesh(main))
                    Apply(false, m_targetMain);
                else if (!attached)
                    ApplyMeshSetTarget(false);
                else if (s_mainHeld && !HasSelectedMesh(attached))
                    ApplyMeshSetTarget(false);
            }
            else
            {
                if (HasSelectedMesh(attached))
                    Apply(true, m_targetAttached);
                else if (s_attachedHeld && !HasSelectedMesh(main))
                    ApplyMeshSetTarget(true);
            }
            MarkDirty(true);
        }
        else if (d != 0 && e != 0)
        {
            handled = true;
            if (e != 3)
                m_grabMode = e;
        }
    }
    if (oneHand && !handled)
        OneHandMove(meshMode);
    if (controller)
        ShowGrabState(meshMode, controller->GetButton(kButtonTrigger) == kPressed);
    // With a virtual display, a trigger value below pressed ends the hold from here, so it does
    // not depend on a release being reported.
    VRSelector* selector = core->GetVRSelector();
    if (selector && selector->ShouldUseVirtualDisplay() && controller && m_grabMode != 0 &&
        controller->GetButton(kButtonTrigger) < kPressed)
        OnButtonUnpress(controller, other, kButtonTrigger);
    if (m_registrationMode != 0)
        DrawRegistrationPoints();
    DrawMoveGizmo(userId);
}

// Renews the shared start matrices from the present transforms when a hand lets go, so that the
// other hand carries on from where the object is now. The mode set here is temporary:
// ReanchorOther compares it, and OnButtonUnpress then sets it to 0.
void TransformationTool::Recapture(const VRHandControllerPtr& controller, const VRHandControllerPtr& other)
{
    Core* core = m_tool->GetCore();
    BaseProject* main = core->GetProject();
    BaseProject* attached = core->GetAttachedProject();
    const bool mainMesh = InMeshMode(main);
    const bool mainSelected = mainMesh && HasSelectedMesh(main);
    const glm::vec3 tip = GetControllerTip(controller);
    // The zero tip used when there is no second controller decides nothing, as the held flags are
    // kept only if otherTrigger is true as well.
    const glm::vec3 otherTip = other ? GetControllerTip(other) : glm::vec3(0.0f);
    const bool otherTrigger = other && other->GetButton(kButtonTrigger) == kPressed;
    if (mainMesh)
    {
        HoldMainMeshes(mainSelected, attached);
        if (!attached)
            return;
    }
    else if (!attached)
    {
        SetStart(false, main->GetTransformation()->GetLocalMatrix());
        m_grabMode = 1;
        return;
    }
    if (InMeshMode(attached))
    {
        if (HasSelectedMesh(attached))
        {
            SetStart(true, ObjectTransform(attached));
            m_grabMode = 2;
        }
        else if (mainMesh && !mainSelected)
        {
            // With two sets and nothing selected, the other hand's mode tells which set is still
            // held.
            TransformationTool* otherTool = OtherTool(other);
            if (!otherTool)
            {
                s_mainHeld = false;
                s_attachedHeld = false;
                return;
            }
            const int e = otherTool->m_grabMode;
            // The other hand still holds the main set with its trigger down: its flag stays and
            // the start is taken from that set.
            if (e == 1 && otherTrigger)
            {
                s_mainHeld = true;
                s_attachedHeld = false;
                SetStart(false, MeshSetTransform(main));
                m_grabMode = 1;
            }
            else if (e == 2 && otherTrigger)
            {
                s_attachedHeld = true;
                s_mainHeld = false;
                SetStart(true, MeshSetTransform(attached));
                m_grabMode = 2;
            }
            else
            {
                // The other hand holds neither set alone, so both are made ready to move together
                // again.
                s_mainHeld = false;
                s_attachedHeld = false;
                SetStart(false, MeshSetTransform(main));
                SetStart(true, MeshSetTransform(attached));
                m_grabMode = 3;
            }
        }
        else if (!mainMesh)
        {
            SetStart(true, MeshSetTransform(attached));
            m_grabMode = 2;
        }
        return;
    }
    if (mainMesh && !mainSelected)
    {
        SetStart(false, MeshSetTransform(main));
        m_grabMode = 1;
        return;
    }
    // Main mesh selected and the attached project not in mesh mode: HoldMainMeshes has already
    // stored the start.
    if (mainMesh)
        return;
    const ITransformation* mainT = main->GetTransformation();
    const ITransformation* attachedT = attached->GetTransformation();
    if (IsInsideProject(tip, mainT, 0.0f) && !s_projectLock)
    {
        SetStart(false, mainT->GetLocalMatrix());
        m_grabMode = 1;
        // The flag survives only if the other hand is inside the same project with its trigger
        // down. The attached project's flag is not touched here, so a hold on it by the other hand
        // goes on.
        if (!(IsInsideProject(otherTip, mainT, 0.0f) && otherTrigger))
            s_mainHeld = false;
    }
    else if (IsInsideProject(tip, attachedT, 0.0f) && !s_projectLock)
    {
        SetStart(true, attachedT->GetLocalMatrix());
        m_grabMode = 2;
        if (!(IsInsideProject(otherTip, attachedT, 0.0f) && otherTrigger))
            s_attachedHeld = false;
    }
    else
    {
        SetStart(false, mainT->GetLocalMatrix());
        SetStart(true, attachedT->GetLocalMatrix());
        m_grabMode = 3;
        // Released outside both boxes: the flags stay if the other hand is still pressing inside
        // either project, and otherwise both are cleared.
        const bool otherInside = IsInsideProject(otherTip, mainT, 0.0f) || IsInsideProject(otherTip, attachedT, 0.0f);
        if (!otherInside || !otherTrigger)
        {
            s_mainHeld = false;
            s_attachedHeld = false;
        }
    }
}

bool TransformationTool::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                         int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetProject() || !controller)
        return false;
    if (m_registrationMode != 0)
    {
        // Ends a drag. DrawRegistrationPoints works the flag out again when it next draws.
        m_pointNearTip = false;
        return true;
    }
    if (button != kButtonGrip && button != kButtonTrigger)
        return false;
    // The end of a gesture is when the final mesh places are stored, not each step of the drag.
    SaveCarriedMeshes();
    // The order matters: Recapture replaces the start, ReanchorOther then fits the other hand to
    // it using the mode Recapture left, and only after that is the mode cleared. At mode 0,
    // Compatible would refuse a hand that still holds something, and its object would jump.
    Recapture(controller, other);
    ReanchorOther(other);
    if (m_grabMode != 0)
        m_grabPoseMain = glm::mat4(1.0f);
    m_grabMode = 0;
    if (KeyFrameManager* keyFrames = core->GetKeyFrameManager())
    {
        const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
        // Two values of -1 mean that no key frame time is chosen. It is enough for one of them to
        // differ.
        if (keyFrames->GetAreKeyFramesActive() && (time.first != -1 || time.second != -1))
            if (const std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(1))
            {
                // Sent before the key frame is added, so the new transforms do not have to wait
                // for the frame's own sharing.
                ShareMovedTransforms();
                track->AddKeyFrame(time.first, time.second, false);
            }
    }
    ShowGrabState(InMeshMode(core->GetProject()) || InMeshMode(core->GetAttachedProject()),
                  controller->GetButton(kButtonTrigger) == kPressed);
    return true;
}

// Sends what is marked as changed: the matrices of both projects and the transforms of both mesh
// sets. Without a client it does nothing.
void TransformationTool::ShareMovedTransforms()
{
    Core* core = m_tool->GetCore();
    MultiplayerClient* client = core->GetMultiplayerClient();
    if (!client)
        return;
    BaseProject* main = core->GetProject();
    VoxelProject* attached = core->GetAttachedProject();
    // The flags stay: the frame's own sharing still sends them (the same
    // values), and without them it would take the shared ones back.
    if (main && main->GetIsTransformationDirty())
        client->UpdateProjectTransform(main->GetTransformation()->GetMatrix());
    if (attached && attached->GetIsTransformationDirty())
        client->UpdateAttachedProjectTransform(attached->GetTransformation()->GetMatrix());
    if (const std::shared_ptr<MeshSet> set = MeshSetOf(main))
        if (set->GetTransformsChanged())
            client->UpdateMeshTransform(set->GetTransform());
    if (const std::shared_ptr<MeshSet> set = MeshSetOf(attached))
        if (set->GetTransformsChanged())
            client->UpdateAttachedMeshTransform(set->GetTransform());
}

// Draws a three-axis cross at the controller's tip, thicker while something is held. It is hidden
// while points are registered, during a capture preview, and during a capture when userId is -1.
void TransformationTool::DrawMoveGizmo(int userId)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!controller || !renderer || m_registrationMode != 0)
        return;
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    if (keyFrames && ((keyFrames->GetIsCapturing() && userId == -1) || keyFrames->GetIsCapturingPreview()))
        return;
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::mat4 wo = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    const glm::vec3 tip = GetControllerTip(controller);
    const glm::vec3 c0(wo[0]);
    const glm::vec3 c1(wo[1]);
    const glm::vec3 c2(wo[2]);
    const float h = 0.70710677f;
    // The hand's x axis with its y and z axes turned by 45 degrees about it. The factor h is one
    // over the square root of two and keeps the diagonals at unit length.
    const glm::vec3 axes[3] = {-h * (c1 + c2), c0, h * (c1 - c2)};
    const float width = m_grabMode != 0 ? 0.002f : 0.001f;
    // While holding, an accent part of 0.9 becomes 0.9 * 255 * 1.25, about 286, which the limit
    // below cuts to 255.
    const float k = m_grabMode != 0 ? 1.25f : 1.0f;
    const glm::vec4 accent = GUILoader::GetInstance()->GetColorVariable("AccentSolid");
    // Brightened while holding, but within a byte: the renderer keeps only
    // the low 8 bits, and a wrapped blue would turn dark.
    glm::ivec3 colour = glm::min(glm::ivec3(static_cast<int>(accent.r * 255.0f * k),
                                            static_cast<int>(accent.g * 255.0f * k),
                                            static_cast<int>(accent.b * 255.0f * k)),
                                 glm::ivec3(255));
    const auto argbColour = [](uint32_t c) {
        return glm::ivec3(static_cast<int>((c >> 16) & 255u), static_cast<int>((c >> 8) & 255u),
                          static_cast<int>(c & 255u));
    };
    const uint32_t own = static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
    const MultiplayerClient* client = core->GetMultiplayerClient();
    NarrationPlayer* player = core->GetNarrationPlayer();
    const int narration = player ? player->GetState() : 0;
    const bool connected = client && client->GetState() == MultiplayerClient::Connected;
    // In a shared session, or a narration in state 2 or 3 with a user id, the colour comes from
    // the shared table so that it matches what belongs to that user. The id is checked against 0
    // to 31 before it is used as an index.
    if (connected || ((narration == 2 || narration == 3) && userId != -1))
    {
        const StateSync::WorldState::GlobalRecord* shared =
            core->GetWorldState() ? core->GetWorldState()->GetGlobalRecord() : nullptr;
        // No slot yet (id -1) while connected: the user's own colour.
        if (narration != 1 && shared && userId >= 0 && userId < 32)
            colour = argbColour(shared->UserColors[userId]);
        else
            colour = argbColour(own);
    }
    else if (narration == 1)
        colour = argbColour(own);
    // Each axis is a thin line through the middle, 0.02 to either side, with a cone on both ends
    // that narrows from 0.005 to a point at 0.05.
    for (const glm::vec3& a : axes)
    {
        renderer->AddOpaqueVertex(tip - 0.02f * a, width, colour);
        renderer->AddOpaqueVertex(tip + 0.02f * a, width, colour);
        renderer->EndLineStrip();
        renderer->AddOpaqueVertex(tip - 0.05f * a, 0.0f, colour);
        renderer->AddOpaqueVertex(tip - 0.02f * a, 0.005f, colour);
        renderer->EndCylinderStrip();
        renderer->AddOpaqueVertex(tip + 0.05f * a, 0.0f, colour);
        renderer->AddOpaqueVertex(tip + 0.02f * a, 0.005f, colour);
        renderer->EndCylinderStrip();
    }
}

// Mode 0 is off. In mode 1 both points of a pair are taken on the current project; in mode 2 the
// first is on the attached project and the second on the main one. The tool's label shows whether
// a mode is on, not which.
void TransformationTool::SetRegistrationMode(int mode)
{
    m_registrationMode = mode;
    if (m_tool)
        m_tool->SetLabelState(mode != 0 ? 1 : 0);
}

void TransformationTool::ClearPointSet()
{
    // One open entry has to remain, because PlaceRegistrationPoint writes to the last entry
    // without checking for an empty list.
    s_pointPairs.assign(1, PointPair(glm::vec3(0.0f), glm::vec3(0.0f)));
    s_secondPointPending = false;
}

// Stores the tip as the next half of a pair. From one open entry, the first press fills its first
// point; the second press fills its second point and opens a new entry, so the list then holds
// two. A full list or a missing project leaves everything unchanged.
void TransformationTool::PlaceRegistrationPoint(const VRHandControllerPtr& controller)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !controller || s_pointPairs.size() >= kMaxPointEntries)
        return;
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::vec3 w = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    const glm::mat4 wo = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    const glm::vec3 tip = w - kTipDistance * glm::vec3(wo[2]);
    BaseProject* project = nullptr;
    if (m_registrationMode == 1)
        project = core->GetCurrentProject();
    else if (m_registrationMode == 2)
        project = s_secondPointPending ? core->GetProject() : core->GetAttachedProject();
    if (!project)
        return;
    // Kept in model coordinates, so the point stays on the same spot of the project when the
    // project is moved afterwards.
    const glm::vec3 q = project->GetTransformation()->WorldToModel(tip);
    if (s_secondPointPending)
    {
        s_pointPairs.back().second = q;
        s_pointPairs.emplace_back(glm::vec3(0.0f), glm::vec3(0.0f));
    }
    else
        s_pointPairs.back().first = q;
    s_secondPointPending = !s_secondPointPending;
}

// Fits the placed pairs and gives the matrix that carries first points onto second ones. It fails
// if a project is missing in the projects case, or if EstimateSimilarityTransform finds no scale:
// a single complete pair has no spread and gives false.
bool TransformationTool::ComputeRegistration(const glm::mat4& meshSet, bool surfaces, glm::mat4& result)
{
    // Works on a copy without the open last entry, so a half-placed pair does not count and the
    // stored points stay as they are.
    std::vector<PointPair> pairs(s_pointPairs.begin(), s_pointPairs.end() - (s_pointPairs.empty() ? 0 : 1));
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (surfaces)
    {
        // Takes the set's present transform off the first points. The fit then runs from the set's
        // own coordinates to the model's, so the result replaces the set's transform and is not to
        // be multiplied onto it.
        const glm::mat4 inverse = glm::inverse(meshSet);
        for (PointPair& pair : pairs)
            pair.first = glm::vec3(inverse * glm::vec4(pair.first, 1.0f));
    }
    else
    {
        BaseProject* main = core ? core->GetProject() : nullptr;
        BaseProject* attached = core ? core->GetAttachedProject() : nullptr;
        if (!main || !attached)
            return false;
        // The two projects have separate model coordinates, so both sides go to world coordinates
        // first and the result is a movement in the world.
        for (PointPair& pair : pairs)
        {
            pair.first = attached->GetTransformation()->ModelToWorld(pair.first);
            pair.second = main->GetTransformation()->ModelToWorld(pair.second);
        }
    }
    return EstimateSimilarityTransform(pairs, result);
}

// Takes nothing from the node; it loads the icons and sets the actions. Without a texture manager
// the icons are null.
void TransformationTool::ReadParameters(const pugi::xml_node&)
{
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    const auto load = [textures](const char* file) {
        return textures ? textures->GetTexture(file, true) : std::shared_ptr<QX::Texture>();
    };
    m_teleportIcon = load("Transformation_Teleport.pvr");
    m_resetMeshIcon = load("Transformation_ResetMesh.pvr");
    m_laserPointerIcon = load("Transformation_LaserPointer.pvr");
    m_surfacesOnlyOnIcon = load("Transformation_SurfaceOnly_ON.pvr");
    m_surfacesOnlyOffIcon = load("Transformation_SurfaceOnly_OFF.pvr");
    m_rotateDataIcon = load("RotateData.pvr");
    // Has to be set before SetUpRadialMenu, which takes an empty reset action as a sign that the
    // tool is not ready.
    m_resetSurfacesAction = [this] { ResetSurfaces(); };
    m_transformSurfacesOnlyAction = [this] { ToggleSurfacesOnly(); };
    SetUpRadialMenu();
}

void TransformationTool::SetUpRadialMenu()
{
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    // Fills the menu once. Until both the menu component and the actions exist it returns without
    // marking itself done, so that Update can try again.
    if (m_radialReady || !menu || !m_resetSurfacesAction)
        return;
    m_radialReady = true;
    const std::function<void()> reset = m_resetSurfacesAction;
    const std::function<void()> surfacesOnly = m_transformSurfacesOnlyAction;
    menu->SetIcon(2, m_resetMeshIcon);
    menu->SetAction(2, RadialEventKind::Select, reset);
    menu->SetLabel(2, "Reset Surfaces");
    menu->SetIcon(kSurfacesOnlyDirection, m_surfacesOnlyOnIcon);
    menu->SetAction(kSurfacesOnlyDirection, RadialEventKind::Select, surfacesOnly);
    menu->SetLabel(kSurfacesOnlyDirection, kSurfacesOnlyLabel);
    menu->SetIcon(kPointerDirection, m_laserPointerIcon);
    // The actions hold a plain pointer to this component, so they may run only as long as it
    // exists.
    menu->SetAction(kPointerDirection, RadialEventKind::Select, [this] { ToggleLaserPointer(); });
    menu->SetLabel(kPointerDirection, m_laserPointerOn ? "Turn Off Pointer" : "Turn On Pointer");
    menu->SetIcon(0, m_rotateDataIcon);
    menu->SetAction(0, RadialEventKind::Select, [this] { ToggleRotateData(); });
    menu->SetLabel(0, "Rotate Data");
}

// The entry offers the next step, not the present state: while surfaces only is on it reads
// "Transform All Objects" and carries the OFF icon.
void TransformationTool::ShowSurfacesOnlyEntry(bool on)
{
    RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
    if (!menu)
        return;
    menu->SetIcon(kSurfacesOnlyDirection, on ? m_surfacesOnlyOffIcon : m_surfacesOnlyOnIcon);
    menu->SetLabel(kSurfacesOnlyDirection, on ? kAllObjectsLabel : kSurfacesOnlyLabel);
}

void TransformationTool::ToggleRotateData()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    if (!main)
        return;
    MultiplayerClient* client = core->GetMultiplayerClient();
    // Outside an active session the project is switched directly. Otherwise the flag goes through
    // the client below.
    if (!client || !client->IsActiveState())
        main->SetRotateZ(!main->GetRotateZ());
    if (!client)
        return;
    if (client->GetState() != MultiplayerClient::Recording)
    {
        const StateSync::WorldState* state = core->GetWorldState();
        const StateSync::WorldState::GlobalRecord* shared = state ? state->GetGlobalRecord() : nullptr;
        // The opposite of the shared flag is sent, not of the local one; without a shared record
        // the result is true.
        client->UpdateSpinData(!(shared && shared->SpinData));
        return;
    }
    // While recording, one value goes to both the client and the project, so the recorded and the
    // shown state agree.
    const bool spin = !main->GetRotateZ();
    client->UpdateSpinData(spin);
    main->SetRotateZ(spin);
}

void TransformationTool::ToggleLaserPointer()
{
    m_laserPointerOn = !m_laserPointerOn;
    if (RadialMenuComponent* menu = m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr)
        menu->SetLabel(kPointerDirection, m_laserPointerOn ? "Turn Off Pointer" : "Turn On Pointer");
}

// Puts the mesh sets of both projects, and the meshes in them, back to identity.
void TransformationTool::ResetSurfaces()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetProject())
        return;
    MultiplayerClient* client = core->GetMultiplayerClient();
    // The attached project may be null here; MeshSetOf then returns null and the round is skipped.
    for (BaseProject* project : {core->GetProject(), static_cast<BaseProject*>(core->GetAttachedProject())})
    {
        const std::shared_ptr<MeshSet> set = MeshSetOf(project);
        if (!set)
            continue;
        set->SetTransform(glm::mat4(1.0f));
        set->RefreshCutPlanes();
        set->SetTransformsChanged(true);
        for (const std::shared_ptr<SurfaceMesh>& mesh : set->GetMeshes())
        {
            mesh->SetTransform(glm::mat4(1.0f));
            // The stored place is reset as well, or one saved by an earlier drag would outlast the
            // reset.
            set->SaveMeshTransform(glm::mat4(1.0f), mesh->GetName());
            if (client)
                client->UpdateMeshTransforms(mesh->GetName(), mesh->GetTransform());
        }
    }
}

void TransformationTool::ToggleSurfacesOnly()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    if (!main)
        return;
    const auto hasContent = [](BaseProject* project) {
        const std::shared_ptr<MeshSet> set = MeshSetOf(project);
        const PDBManager* molecules = project->GetPDBManager();
        return (set && set->HasMeshes()) || (molecules && molecules->HasPDBs());
    };
    // A project with neither meshes nor molecules cannot enter mesh mode, so for it the switch
    // always results in off.
    const bool on = hasContent(main) && !main->GetMoveMeshOnly();
    main->SetMoveMeshOnly(on);
    const std::shared_ptr<MeshSet> set = MeshSetOf(main);
    if (set && set->HasMeshes())
    {
        // The attached project flips its own setting and needs content of its own, so the two
        // projects can end in different modes.
        if (BaseProject* attached = core->GetAttachedProject())
            attached->SetMoveMeshOnly(hasContent(attached) && !attached->GetMoveMeshOnly());
        if (TransformationTool* other = OtherTool(OtherController()))
        {
            // Both hands drop their grab: their poses and start matrices were taken in the
            // coordinates of the old mode and would throw the object off in the new one.
            other->m_grabMode = 0;
            other->ShowSurfacesOnlyEntry(on);
        }
        m_grabMode = 0;
        ShowSurfacesOnlyEntry(on);
        s_surfacesOnly = on;
        SetMenuRefresh(true, true);
        return;
    }
    if (!main->GetMoveMeshOnly())
        if (HUD* hud = core->GetHUD())
            hud->ShowText("Project doesn't contain Meshes", 1000, 1);
}

void TransformationTool::OnWristSelection(const std::string& argument)
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (!controller)
        return;
    // A trigger hold is ended first, so that no object stays attached to the hand while the menu
    // choice takes effect.
    OnButtonUnpress(controller, OtherController(), kButtonTrigger);
    int selection = 0;
    // Text that is not a whole number leaves the entry alone; numbers below 2 put it back to its
    // first label.
    if (ParseInt(argument, selection) && selection < 2)
        ShowSurfacesOnlyEntry(false);
}

void TransformationTool::DrawLaserPointer()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    LinePointerComponent* pointer = GetLinePointer();
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (!core || !pointer || !controller)
        return;
    const MultiplayerClient* client = core->GetMultiplayerClient();
    const int state = client ? client->GetState() : MultiplayerClient::Disconnected;
    glm::ivec3 colour;
    // In a session, live, recording or paused, the pointer has the user's avatar colour; otherwise
    // it takes the interface accent colour.
    if (state == MultiplayerClient::Connected || state == MultiplayerClient::Recording ||
        state == MultiplayerClient::Paused)
        colour = ArgbColour(static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB")));
    else
        colour = glm::ivec3(glm::vec3(GUILoader::GetInstance()->GetColorVariable("Accent")) * 255.0f);
    pointer->DrawLine(controller, 0.25f, 0.002f, colour, true);
}

// Returns the user's id while connected and -1 otherwise; Update passes it to the gizmo for its
// colour and its visibility during capture.
int TransformationTool::UpdateMirrorMode()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    if (!client || client->GetState() != MultiplayerClient::Connected)
        return -1;
    const StateSync::WorldState* state = core->GetWorldState();
    const bool mirror = state && state->IsMirrorModeEnabled();
    // Reacts only to the change from off to on, so a user who turns the pointer off during mirror
    // mode does not get it back in the next frame.
    if (mirror && !m_lastMirrorMode)
    {
        m_laserPointerOn = true;
        if (RadialMenuComponent* menu = m_tool->GetComponent<RadialMenuComponent>())
            menu->SetLabel(kPointerDirection, "Turn Off Pointer");
    }
    m_lastMirrorMode = mirror;
    return client->GetUserId();
}

// Shows a hold in one of two ways: by coloured bounding boxes if these are configured, or else by
// highlighting the tool and telling the object mover.
void TransformationTool::ShowGrabState(bool meshMode, bool pressed)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    BaseProject* main = core ? core->GetProject() : nullptr;
    if (!main)
        return;
    BaseProject* attached = core->GetAttachedProject();
    if (ConfigManager::GetBoolVariable("showBoundingBox"))
    {
        // Either hand aligning projects hides them: the other hand's tool
        // would otherwise show them again in its own update.
        const TransformationTool* other = OtherTool(OtherController());
        const bool aligning = m_registrationMode == 2 || (other && other->m_registrationMode == 2);
        const bool enabled = !meshMode && !aligning;
        main->SetBoundingBoxEnabled(enabled, s_mainHeld ? kHeldBoxColour : kBoxColour);
        if (attached)
            attached->SetBoundingBoxEnabled(enabled, s_attachedHeld ? kHeldBoxColour : kBoxColour);
        return;
    }
    const bool held = s_mainHeld || (attached && s_attachedHeld);
    // A press that holds nothing shows nothing, but a release always gets through, so the
    // highlight cannot stay on after the held flags are cleared.
    if (pressed && !held)
        return;
    if (DefaultToolScene* scene = GetScene())
        scene->SetHighlighted(pressed);
    if (DefaultToolObjectMover* mover = m_tool->GetComponent<DefaultToolObjectMover>())
        mover->m_grabbing = pressed;
}

// Drops the points along with the mode, so pairs placed in one mode are not read later as points
// of other projects.
void TransformationTool::DisablePointSetMode()
{
    ClearPointSet();
    SetRegistrationMode(0);
    ShowSurfacesOnlyEntry(false);
}

// Draws the placed points with their numbers and lets the tip drag one. It also sets
// m_pointNearTip, by which OnButtonPress decides whether the trigger places a new point.
void TransformationTool::DrawRegistrationPoints()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    GeometryRenderer* coreRenderer = core ? core->GetGeometryRenderer() : nullptr;
    UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
    if (!controller || !coreRenderer || !sync)
        return;
    BaseProject* first = nullptr;
    BaseProject* second = nullptr;
    if (m_registrationMode == 2)
    {
        first = core->GetAttachedProject();
        second = core->GetProject();
    }
    else if (m_registrationMode == 1)
        first = second = core->GetCurrentProject();
    if (!first || !second || !first->GetGrFront() || !second->GetGrFront())
        return;
    ITransformation* t1 = first->GetTransformation();
    ITransformation* t2 = second->GetTransformation();
    GeometryRenderer* g1 = first->GetGrFront();
    GeometryRenderer* g2 = second->GetGrFront();
    if (m_registrationMode == 2)
    {
        const ITransformation::Box box1 = t1->GetBoundingBox();
        // The attached project's box is red and the main one's blue, matching the colours of their
        // points. The main box is faint, alpha 25 instead of 255, unless that project is the
        // current one.
        g1->DrawWireBox(*sync, box1.first, box1.second, glm::mat4(1.0f), t1->GetLengthScale(0.1f), 0.005f,
                        glm::ivec4(127, 0, 0, 255));
        const ITransformation::Box box2 = t2->GetBoundingBox();
        VoxelProject* main = BaseProject::ToVoxelProject(second);
        const bool current = main && main->GetIsCurrent();
        g2->DrawWireBox(*sync, box2.first, box2.second, glm::mat4(1.0f), t2->GetLengthScale(0.1f), 0.005f,
                        glm::ivec4(0, 0, 127, current ? 255 : 25));
    }
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::vec3 w = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    const glm::mat4 wo = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    const glm::vec3 tip = w - kTipDistance * glm::vec3(wo[2]);
    const bool dragging = controller->GetButton(kButtonTrigger) > kPressed;
    // Shared by the whole pass: the first point in reach takes it, so two points close together
    // are not dragged at once.
    bool near = false;
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    TextEngine* text = TextEngine::GetInstance();
    const int style = text ? text->GetFontStyleIndex("ScaleBar") : 0;
    // With w at 0 the inverse acts on a direction and leaves its translation out, which makes this
    // an offset to add to points in model coordinates.
    const glm::vec3 o1(t1->GetInverseCorrectedTransform() * glm::vec4(0.0f, 0.0f, kPointReach, 0.0f));
    const glm::vec3 o2(t2->GetInverseCorrectedTransform() * glm::vec4(0.0f, 0.0f, kPointReach, 0.0f));
    const auto draw = [&](size_t index, glm::vec3& p, ITransformation* t, GeometryRenderer* g, const glm::vec3& offset,
                          const glm::ivec3& colour) {
        if (labels)
        {
            // A label texture is made on first use and kept by index. Both points of a pair share
            // it, and the number shown is the index plus one.
            if (m_pointLabels.size() <= index)
                m_pointLabels.resize(index + 1);
            if (!m_pointLabels[index])
                m_pointLabels[index] =
                    labels->GetLabelTexture(" " + std::to_string(index + 1) + " ", glm::vec4(255.0f),
                                            glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(15, 13), true);
            g->AddVertex(p + offset, 0.0012f, glm::ivec4(255));
            g->SetQuadTexture(m_pointLabels[index], glm::ivec2(15, 13), glm::ivec2(7, 6));
            g->EndBillboards();
        }
        const glm::vec3 wp = t->ModelToWorld(p);
        // The distance is taken in world coordinates, so the reach does not depend on the
        // project's scale.
        if (!near && glm::distance(tip, wp) < kPointReach)
        {
            coreRenderer->AddCross(*sync, wp, 0.01f, 0.001f, glm::ivec4(colour, 255));
            near = true;
            // Here p refers to the stored pair itself, so the drag changes the registration point
            // and not just its picture.
            if (dragging)
                p = t->WorldToModel(tip);
            // The touched point is shown by its cross alone; the sphere below is for the others.
            return;
        }
        g->AddOpaqueVertex(p, 0.0035f, colour);
        sync->AddSpheres();
        g->EndSpheres();
    };
    for (size_t i = 0; i < s_pointPairs.size(); ++i)
    {
        PointPair& pair = s_pointPairs[i];
        // A zero vector marks a half that has not been placed yet.
        if (pair.first != glm::vec3(0.0f))
            draw(i, pair.first, t1, g1, o1, glm::ivec3(255, 0, 0));
        // The second half of the entry still being filled is left out until its point has been
        // placed.
        const bool open = s_secondPointPending && i + 1 == s_pointPairs.size();
        if (pair.second != glm::vec3(0.0f) && !open)
            draw(i, pair.second, t2, g2, o2, glm::ivec3(0, 0, 255));
    }
    m_pointNearTip = near;
}
