/*
 * Drives four ways of editing a mesh (split, merge, delete and brush) as one state machine fed by
 * trigger releases, menu actions and a per-frame Update. A pick puts meshes into m_selection;
 * starting work on them sets BUSY, queues the geometry work and leaves a completion to choose the
 * next state. Split and merge first show unsaved previews, and their sources are deleted only
 * after the results have been stored. A reset or cancel arriving during BUSY is kept as a flag and
 * carried out by ApplyDeferred at the end of Update. The manager's pending task count is raised
 * when a job starts and lowered where its chain of completions ends, so each new exit path must
 * lower it too.
 */
#include "toolchain/components/meshcorrector/meshcorrectortoollogic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/core.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TRIGGER;

// Has no full stop because its log call adds one with "%s."; the text below brings its own and is
// logged with "%s".
const char kSignedText[] = "Cannot change surfaces in a signed project";
const char kSaveFailedText[] = "The corrected meshes could not be saved; the original is kept.";

// Accepts a null controller, which Cancel passes when there is no tool.
void Pulse(const VRHandControllerPtr& controller)
{
    if (controller)
        controller->Vibrate(1.0f, 0);
}

// The view borrows the mesh's arrays without copying them, so it is valid only while the mesh
// keeps its CPU geometry. Free that geometry after the operation has returned, not before.
MeshCorrection::MeshView ViewOf(const SurfaceMesh& mesh)
{
    MeshCorrection::MeshView view;
    view.vertices = mesh.GetVertices();
    view.vertexCount = mesh.GetVertexCount();
    view.floatsPerVertex = mesh.GetFloatsPerVertex();
    view.indices16 = mesh.GetIndices16();
    // The 16-bit array wins when a mesh offers both, which keeps the view's rule that only one
    // index pointer is set.
    view.indices32 = view.indices16 ? nullptr : mesh.GetIndices32();
    // A mesh lacking vertex or index data reports zero indices whatever its own count says, so
    // there is no triangle to read through a null pointer.
    view.indexCount = (view.indices16 || view.indices32) && view.vertices ? mesh.GetIndexCount() : 0;
    return view;
}

// Hands a result's arrays to its mesh with the index width it needs.
void Fill(SurfaceMesh& mesh, MeshCorrection::MeshArrays& arrays, const glm::mat4& transform)
{
    // Narrowing loses nothing here: shortIndices promises that the indices fit 16 bits.
    if (arrays.shortIndices)
    {
        std::vector<uint16_t> narrow(arrays.indices.begin(), arrays.indices.end());
        mesh.SetIndices16(narrow);
    }
    else
        mesh.SetIndices32(arrays.indices);
    // Swapping with an empty vector gives the memory back at once, where clear() would keep the
    // capacity while the vertices are handed over.
    std::vector<uint32_t>().swap(arrays.indices);
    mesh.SetVertices(arrays.vertices, arrays.floatsPerVertex);
    mesh.SetBoundingBox(arrays.boxMin, arrays.boxMax);
    mesh.SetTransform(transform);
}

// The states in which Update casts the picking ray. SPLIT_READY and BRUSH_PAINT already have their
// mesh and draw a preview at the controller instead.
bool InPickState(MeshCorrectorState state)
{
    return state == SPLIT_PICK || state == MERGE_PICK_FIRST || state == MERGE_PICK_SECOND || state == DELETE_PICK ||
           state == BRUSH_PICK;
}

glm::ivec3 LaserColour(MeshCorrectorState state)
{
    switch (state)
    {
    case SPLIT_PICK:
        return glm::ivec3(120, 10, 10);
    case MERGE_PICK_FIRST:
    case MERGE_PICK_SECOND:
        return glm::ivec3(10, 10, 120);
    case DELETE_PICK:
        return glm::ivec3(120, 120, 10);
    default:
        // In practice the colour of BRUSH_PICK: UpdateHover asks only in pick states, and the
        // other four have their own cases above.
        return glm::ivec3(10, 120, 10);
    }
}
} // namespace

// EnterSplitMode returns early without a project and would leave the state unset, so the first
// state is assigned directly. With a project it finds one of its own states and only fills the
// menu.
MeshCorrectorToolLogic::MeshCorrectorToolLogic(Tool* tool) : ToolComponent(tool)
{
    m_state = SPLIT_PICK;
    EnterSplitMode();
    if (m_tool)
        m_tool->SetLabelState(0);
}

MeshCorrectorToolLogic::~MeshCorrectorToolLogic() = default;

// ---------------------------------------------------------------- geometry

void MeshCorrectorToolLogic::SplitMeshByPlane(SurfaceMesh& input, const CuttingPlane& plane, SurfaceMesh& positive,
                                              SurfaceMesh& negative)
{
    MeshCorrection::MeshArrays p;
    MeshCorrection::MeshArrays q;
    MeshCorrection::SplitMeshByPlane(ViewOf(input), plane, p, q);
    // The cut runs in the mesh's own frame, so both halves keep the input's transform and stay
    // where the whole mesh was.
    Fill(positive, p, input.GetTransform());
    Fill(negative, q, input.GetTransform());
}

void MeshCorrectorToolLogic::MergeMeshes(SurfaceMesh& merged, SurfaceMesh& a, const glm::mat4& aBake, SurfaceMesh& b,
                                         const glm::mat4& bBake)
{
    MeshCorrection::MeshArrays out;
    MeshCorrection::MergeMeshes(ViewOf(a), aBake, ViewOf(b), bBake, out);
    // The identity, because both inputs' transforms are already baked into the vertices; setting
    // either one here would apply it twice.
    Fill(merged, out, glm::mat4(1.0f));
    merged.BuildCollisionMesh();
}

void MeshCorrectorToolLogic::PartitionMesh(SurfaceMesh& input, std::shared_ptr<SurfaceMesh> (&outputs)[8])
{
    MeshCorrection::MeshArrays parts[MeshCorrection::kPartitionCount];
    // The marks are cleared in the input's own copy as well.
    float* vertices = const_cast<float*>(input.GetVertices());
    const bool hasIndices = input.GetIndices16() || input.GetIndices32();
    // Without vertices or indices the counts passed are zero, no partition gets a triangle, and
    // the loop below resets the outputs.
    MeshCorrection::PartitionMesh(vertices, vertices ? input.GetVertexCount() : 0, input.GetFloatsPerVertex(),
                                  input.GetIndices16(), input.GetIndices16() ? nullptr : input.GetIndices32(),
                                  vertices && hasIndices ? input.GetIndexCount() : 0, parts);
    for (int k = 0; k < MeshCorrection::kPartitionCount; ++k)
    {
        // A slot the caller left empty is not wanted and stays empty.
        if (!outputs[k])
            continue;
        outputs[k]->SetBoundingBox(parts[k].boxMin, parts[k].boxMax);
        if (parts[k].indices.size() < 3)
        {
            // The null pointer is the sign for an empty partition; QueuePartition skips such slots
            // when it pushes the parts.
            outputs[k].reset();
            continue;
        }
        Fill(*outputs[k], parts[k], input.GetTransform());
        outputs[k]->BuildCollisionMesh();
    }
}

// ---------------------------------------------------------------- access

Core* MeshCorrectorToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

// Null travels along this chain: no tool means no core, then no project, no manager and no set.
// The lookup is made anew on every call, so a caller tests the result and keeps it in a local.
VoxelProject* MeshCorrectorToolLogic::Project() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

MeshManager* MeshCorrectorToolLogic::Manager() const
{
    VoxelProject* project = Project();
    return project ? project->GetMeshManager() : nullptr;
}

std::shared_ptr<MeshSet> MeshCorrectorToolLogic::Set() const
{
    VoxelProject* project = Project();
    return project ? project->GetMeshSetPtr() : nullptr;
}

MeshCorrectorToolScene* MeshCorrectorToolLogic::OwnScene() const
{
    return m_tool ? m_tool->GetComponent<MeshCorrectorToolScene>() : nullptr;
}

// The pose as a world matrix whose columns the callers read directly: the fourth is the position,
// the negated third the pointing direction, and the second the normal of a cut.
glm::mat4 MeshCorrectorToolLogic::ControllerWorld(const VRHandControllerPtr& controller) const
{
    // A null controller gives the identity, that is, a pose at the world origin. UpdateHover and
    // DrawPreview test the controller first and do not rely on this.
    if (!controller)
        return glm::mat4(1.0f);
    Core* core = GetCore();
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    // Without a world transform the tracked pose itself serves as the world pose, rotation first
    // and then the translation.
    return world ? world->PlaceInWorld(controller->GetOrientation(), controller->GetPosition())
                 : glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
}

// Having no manager counts as idle.
bool MeshCorrectorToolLogic::TasksRunning() const
{
    MeshManager* manager = Manager();
    return manager && manager->GetHasRunningTasks();
}

void MeshCorrectorToolLogic::ShowText(const char* text) const
{
    Core* core = GetCore();
    if (HUD* hud = core ? core->GetHUD() : nullptr)
        hud->ShowText(text, kMessageMs, 0);
}

// Zero means either that nothing is picked or that the pick is on partition 0; the caller cannot
// tell the two apart.
int MeshCorrectorToolLogic::GetPartition() const
{
    return m_selection.empty() ? 0 : m_selection.front()->GetPartition();
}

// Disabled means that a project is there but has nothing to correct: no loaded mesh, none pending
// and no running task that might still bring one. Without a project, manager or set the answer is
// false.
bool MeshCorrectorToolLogic::IsDisabled()
{
    VoxelProject* project = Project();
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    if (!project || !manager || !set)
        return false;
    return set->GetPendingNames().empty() && set->GetMeshes().empty() && !manager->GetHasRunningTasks();
}

// ---------------------------------------------------------------- menu and modes

void MeshCorrectorToolLogic::ReadParameters(const pugi::xml_node&)
{
    // The icons are loaded before the entries below, since SetEntry hands over the pointer as it
    // is at that moment.
    m_splitIcon = ToolIcons::Get("splitMesh.pvr");
    m_mergeIcon = ToolIcons::Get("mergeMesh.pvr");
    m_deleteIcon = ToolIcons::Get("erase.pvr");
    m_brushIcon = ToolIcons::Get("eraseVertices.pvr");
    m_resetIcon = ToolIcons::Get("Transformation_ResetMesh.pvr");
    m_saveIcon = ToolIcons::Get("checkMark.pvr");
    m_previousIcon = ToolIcons::Get("previous_icon.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    // Only directions 1 to 3 are set here. Direction 0 gets its Reset entry from the split, merge
    // and brush modes when they are entered.
    SetEntry(1, "Erase Mode", m_brushIcon, &MeshCorrectorToolLogic::EnterBrushMode);
    SetEntry(2, "Delete Mode", m_deleteIcon, &MeshCorrectorToolLogic::EnterDeleteMode);
    SetEntry(3, "Merge Mode", m_mergeIcon, &MeshCorrectorToolLogic::EnterMergeMode);
}

void MeshCorrectorToolLogic::SetEntry(int direction, const char* label, const std::shared_ptr<QX::Texture>& icon,
                                      void (MeshCorrectorToolLogic::*action)())
{
    // A tool without the radial menu has no entries to fill; the state machine runs on without
    // them.
    HexaRadialMenuComponent* menu = m_tool ? m_tool->GetComponent<HexaRadialMenuComponent>() : nullptr;
    if (!menu)
        return;
    menu->SetLabel(direction, label);
    menu->SetIcon(direction, icon);
    // Replaces the direction's former action. The lambda holds a plain this, so the menu must not
    // fire it after this component is gone.
    menu->SetAction(direction, RadialEventKind::Select, [this, action] { (this->*action)(); });
}

// Drops the unsaved previews from the set together with the pointers held here. It refuses while
// tasks run, since a preview may still be on its way into the set. Callers that change the state
// first must therefore test TasksRunning before they do, or the state would say pick while the
// previews are still shown.
bool MeshCorrectorToolLogic::Discard()
{
    if (TasksRunning())
        return false;
    if (const std::shared_ptr<MeshSet> set = Set())
        set->DiscardUnsavedMeshes();
    m_splitPositive.reset();
    m_splitNegative.reset();
    m_mergedPreview.reset();
    return true;
}

// The result tells the calling Enter method whether to write its menu entries, not whether the
// state changed. For example, EnterMergeMode in SPLIT_READY clears the pick, moves to
// MERGE_PICK_FIRST and gets true, while in SPLIT_PREVIEW with tasks running it gets false and
// nothing has changed.
bool MeshCorrectorToolLogic::ChangeMode(MeshCorrectorState pick, std::initializer_list<MeshCorrectorState> own,
                                        bool fillWhileBusy)
{
    if (!Project())
        return false;
    const MeshCorrectorState state = GetState();
    // A running job keeps its state, because its completion sets the next one. Delete and brush
    // mode still rewrite their menu entries meanwhile; split and merge do not.
    if (state == BUSY)
        return fillWhileBusy;
    // Entering the mode one is already in keeps its progress: EnterSplitMode in SPLIT_PREVIEW
    // rewrites the menu and leaves the preview standing.
    if (std::find(own.begin(), own.end(), state) != own.end())
        return true;
    switch (state)
    {
    case SPLIT_READY:
    case MERGE_PICK_SECOND:
    case DELETE_CONFIRM:
    case BRUSH_PAINT:
        // Cleared before the state changes: a brush pick's marks go.
        ClearSelection();
        break;
    case SPLIT_PREVIEW:
    case MERGE_PREVIEW:
        // Tested before the state is touched, because Discard below would refuse for the same
        // reason and its result is not looked at.
        if (TasksRunning())
            return false;
        SetState(pick);
        Discard();
        ClearSelection();
        return true;
    // What remains are the first pick states, which have no pick to undo.
    default:
        break;
    }
    SetState(pick);
    return true;
}

void MeshCorrectorToolLogic::EnterSplitMode()
{
    if (!ChangeMode(SPLIT_PICK, {SPLIT_PICK, SPLIT_READY, SPLIT_PREVIEW}, false))
        return;
    SetEntry(0, "Reset", m_resetIcon, &MeshCorrectorToolLogic::Reset);
    SetEntry(1, "Brush Mode", m_brushIcon, &MeshCorrectorToolLogic::EnterBrushMode);
    SetEntry(2, "Delete Mode", m_deleteIcon, &MeshCorrectorToolLogic::EnterDeleteMode);
    SetEntry(3, "Merge Mode", m_mergeIcon, &MeshCorrectorToolLogic::EnterMergeMode);
}

void MeshCorrectorToolLogic::EnterMergeMode()
{
    if (!ChangeMode(MERGE_PICK_FIRST, {MERGE_PICK_FIRST, MERGE_PICK_SECOND, MERGE_PREVIEW}, false))
        return;
    SetEntry(0, "Reset", m_resetIcon, &MeshCorrectorToolLogic::Reset);
    SetEntry(1, "Brush Mode", m_brushIcon, &MeshCorrectorToolLogic::EnterBrushMode);
    SetEntry(2, "Split Mode", m_splitIcon, &MeshCorrectorToolLogic::EnterSplitMode);
    SetEntry(3, "Delete Mode", m_deleteIcon, &MeshCorrectorToolLogic::EnterDeleteMode);
}

void MeshCorrectorToolLogic::EnterDeleteMode()
{
    if (!ChangeMode(DELETE_PICK, {DELETE_PICK, DELETE_CONFIRM}, true))
        return;
    // Direction 0 is not written, so it keeps the entry an earlier mode put there.
    SetEntry(1, "Brush Mode", m_brushIcon, &MeshCorrectorToolLogic::EnterBrushMode);
    SetEntry(2, "Merge Mode", m_mergeIcon, &MeshCorrectorToolLogic::EnterMergeMode);
    SetEntry(3, "Split Mode", m_splitIcon, &MeshCorrectorToolLogic::EnterSplitMode);
}

void MeshCorrectorToolLogic::EnterBrushMode()
{
    if (!ChangeMode(BRUSH_PICK, {BRUSH_PICK, BRUSH_PAINT}, true))
        return;
    // Picking a mesh replaces entries 2 and 3 by the partition steps. Reset and FinishPartition
    // call this method again to bring the two modes back.
    SetEntry(0, "Reset", m_resetIcon, &MeshCorrectorToolLogic::Reset);
    SetEntry(1, "Save Changes", m_saveIcon, &MeshCorrectorToolLogic::SaveChanges);
    SetEntry(2, "Merge Mode", m_mergeIcon, &MeshCorrectorToolLogic::EnterMergeMode);
    SetEntry(3, "Split Mode", m_splitIcon, &MeshCorrectorToolLogic::EnterSplitMode);
}

// Undoes what picking and previewing did to the meshes: highlight, hiding and partition. The state
// at the moment of the call decides about the brush marks: in BRUSH_PICK or BRUSH_PAINT they are
// reset, in any other state they stay. SaveChanges relies on this and sets BUSY first, so that the
// marks survive for the partition job.
void MeshCorrectorToolLogic::ClearSelection()
{
    const MeshCorrectorState state = GetState();
    const std::shared_ptr<MeshSet> set = Set();
    for (const std::shared_ptr<SurfaceMesh>& mesh : m_selection)
    {
        mesh->SetHighlighted(false);
        // The split and partition completions hide their source mesh; this shows it again.
        mesh->SetVisible(true);
        mesh->SetPartition(0);
        if (set && (state == BRUSH_PICK || state == BRUSH_PAINT))
            set->ResetBrushEdit(mesh);
    }
    m_selection.clear();
}

// Steps back to the first pick of the current mode; it is also the "No" answer of the accept
// prompt. Unlike Cancel it sets no flag: during BUSY, or while previews are still arriving, the
// request is simply dropped.
void MeshCorrectorToolLogic::Reset()
{
    if (!Project())
        return;
    switch (GetState())
    {
    case SPLIT_READY:
        SetState(SPLIT_PICK);
        ClearSelection();
        break;
    case SPLIT_PREVIEW:
        // Leaves before anything changes, so state, previews and selection still belong together.
        if (TasksRunning())
            return;
        SetState(SPLIT_PICK);
        Discard();
        ClearSelection();
        EnterSplitMode();
        break;
    case MERGE_PICK_SECOND:
        ClearSelection();
        SetState(MERGE_PICK_FIRST);
        break;
    case MERGE_PREVIEW:
        if (TasksRunning())
            return;
        SetState(MERGE_PICK_FIRST);
        Discard();
        ClearSelection();
        EnterMergeMode();
        break;
    case DELETE_CONFIRM:
        ClearSelection();
        SetState(DELETE_PICK);
        EnterDeleteMode();
        break;
    // The selection is cleared while the state is still a brush state, which makes ClearSelection
    // reset the marks.
    case BRUSH_PAINT:
        ClearSelection();
        SetState(BRUSH_PICK);
        EnterBrushMode();
        break;
    default:
        break;
    }
}

void MeshCorrectorToolLogic::Cancel()
{
    if (GetState() == BUSY)
    {
        // Never waited for here: the job's completion applies it.
        m_cancelPending = true;
        return;
    }
    // Pulses only for a cancel that is not put off by BUSY, and does so even without a project.
    Pulse(m_tool ? m_tool->GetController() : nullptr);
    if (!Project())
        return;
    switch (GetState())
    {
    case SPLIT_READY:
        SetState(SPLIT_PICK);
        ClearSelection();
        break;
    case SPLIT_PREVIEW:
    case MERGE_PREVIEW:
        if (TasksRunning())
        {
            // The previews are still on their way; the cancel waits for them.
            m_cancelPending = true;
            return;
        }
        // The argument is evaluated before SetState runs, so it still sees which of the two
        // previews is being left.
        SetState(GetState() == SPLIT_PREVIEW ? SPLIT_PICK : MERGE_PICK_FIRST);
        Discard();
        ClearSelection();
        break;
    case MERGE_PICK_SECOND:
        ClearSelection();
        SetState(MERGE_PICK_FIRST);
        break;
    case BRUSH_PAINT:
        ClearSelection();
        SetState(BRUSH_PICK);
        break;
    default:
        break;
    }
    // Reached when the cancel was carried out or had nothing to undo. Left set, the flag would
    // make ApplyDeferred cancel again on the next frame, taking back a fresh pick.
    m_cancelPending = false;
}

void MeshCorrectorToolLogic::ResetState()
{
    if (GetState() == BUSY)
    {
        // The job's completion still uses the members cleared below, so the reset waits until the
        // state has left BUSY.
        m_resetPending = true;
        return;
    }
    m_resetPending = false;
    // Comes before EnterSplitMode, which then meets one of its own states and only refills the
    // menu instead of undoing the old mode.
    SetState(SPLIT_PICK);
    EnterSplitMode();
    if (m_tool)
        m_tool->SetLabelState(0);
    // The next split or merge numbers its previews from 0 again.
    m_previewCounter = 0;
    m_planes.clear();
    m_selection.clear();
}

// The reset goes first. A cancel pending beside it then meets SPLIT_PICK, where it has nothing to
// undo and just clears its flag.
void MeshCorrectorToolLogic::ApplyDeferred()
{
    if (GetState() == BUSY)
        return;
    if (m_resetPending)
        ResetState();
    // Testing the tasks here, instead of letting Cancel put itself off again, avoids a controller
    // pulse on each frame of the wait.
    if (m_cancelPending && !TasksRunning())
        Cancel();
}

void MeshCorrectorToolLogic::IncrementPartition()
{
    if (GetState() != BRUSH_PAINT || m_selection.empty())
        return;
    // Wraps around at the top: partition 7 gives (7 + 1) % 8 = 0.
    m_selection.front()->SetPartition(static_cast<uint8_t>((m_selection.front()->GetPartition() + 1) % 8));
}

void MeshCorrectorToolLogic::DecrementPartition()
{
    if (GetState() != BRUSH_PAINT || m_selection.empty())
        return;
    // Adding 7 steps down by one without going negative: 3 gives 10 % 8 = 2, and 0 gives 7. With
    // -1 instead, 0 would give -1, which the cast turns into 255.
    m_selection.front()->SetPartition(static_cast<uint8_t>((m_selection.front()->GetPartition() + 7) % 8));
}

// ---------------------------------------------------------------- input

bool MeshCorrectorToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // Presses matter only while painting, where DrawPreview reads the held flags each frame. The
    // other states act on the release.
    if (!Project() || GetState() != BRUSH_PAINT)
        return false;
    if (button == BUTTON_GRIP)
    {
        m_gripHeld = true;
        return true;
    }
    if (button == BUTTON_TRIGGER)
    {
        m_triggerHeld = true;
        return true;
    }
    return false;
}

bool MeshCorrectorToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                             int button)
{
    if (!Project())
        return false;
    Pulse(controller);
    if (button == BUTTON_TRIGGER)
    {
        // A trigger release counts as handled whatever the state, even when no mesh was hovered.
        TriggerRelease(controller);
        return true;
    }
    if (button == BUTTON_GRIP && GetState() == BRUSH_PAINT)
    {
        m_gripHeld = false;
        Pulse(controller);
        // Letting go of the grip also ends a stroke, since TriggerRelease clears m_triggerHeld.
        // Painting goes on only after the trigger is pressed anew, so a stroke does not change its
        // kind midway.
        TriggerRelease(controller);
        return true;
    }
    return false;
}

void MeshCorrectorToolLogic::TriggerRelease(const VRHandControllerPtr& controller)
{
    MeshManager* manager = Manager();
    if (!manager)
        return;
    // The hovered mesh is kept per hand. UpdateHover stores it under the tool's own hand, so it
    // must be read back under the same one.
    const bool hand = m_tool ? m_tool->IsPrimary() : true;
    const std::shared_ptr<SurfaceMesh> hovered = manager->GetHoveredMesh(hand);
    switch (GetState())
    {
    case SPLIT_PICK:
        if (!hovered)
            return;
        m_selection.push_back(hovered);
        // The release that picks does not cut: the next one finds SPLIT_READY and starts the
        // split, which leaves time to aim the plane.
        SetState(SPLIT_READY);
        break;
    case MERGE_PICK_FIRST:
        if (!hovered)
            return;
        m_selection.push_back(hovered);
        SetState(MERGE_PICK_SECOND);
        break;
    case SPLIT_READY:
        if (!manager->GetHasRunningTasks())
            StartSplit(controller);
        break;
    case MERGE_PICK_SECOND:
        // The names must differ, so a second release on the first mesh does not merge it with
        // itself.
        if (!manager->GetHasRunningTasks() && hovered && !m_selection.empty() &&
            hovered->GetName() != m_selection.front()->GetName())
            StartMerge(hovered);
        break;
    case DELETE_PICK:
        if (!hovered)
            return;
        m_selection.push_back(hovered);
        // One release is enough here, because the prompt asks before anything is deleted.
        SetState(DELETE_CONFIRM);
        ShowAcceptPrompt();
        break;
    case BRUSH_PICK:
        if (!hovered)
            return;
        SetState(BRUSH_PAINT);
        m_selection.push_back(hovered);
        // These take the places of Merge Mode and Split Mode for as long as a mesh is being
        // painted.
        SetEntry(2, "Decrement Partition", m_previousIcon, &MeshCorrectorToolLogic::DecrementPartition);
        SetEntry(3, "Increment Partition", m_nextIcon, &MeshCorrectorToolLogic::IncrementPartition);
        break;
    case BRUSH_PAINT:
        // The mesh stays picked and the state stays BRUSH_PAINT, so a mesh can be painted in many
        // strokes.
        m_triggerHeld = false;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- per frame

void MeshCorrectorToolLogic::Update(float)
{
    if (!Project())
    {
        // The halves belong to a running job until it ends.
        if (GetState() != BUSY && m_splitPositive && m_splitNegative)
        {
            m_splitPositive.reset();
            m_splitNegative.reset();
        }
        return;
    }
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    const MeshCorrectorState state = GetState();
    if (InPickState(state))
        UpdateHover(controller);
    else if (state == BRUSH_PAINT && controller)
    {
        Core* core = GetCore();
        MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
        VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
        // With the beam on the open menu both flags are dropped, so that pressing buttons there
        // does not paint on the mesh behind it.
        if (menus && menus->IsMenuOpen() && display && display->GetIntersection(controller, true).distance > 0.0f)
        {
            m_gripHeld = false;
            m_triggerHeld = false;
        }
    }
    // The highlight is set again on each frame of these states, and ClearSelection takes it off.
    // BUSY is not among them, so a mesh keeps what it had when the job began.
    const bool firstLit = state == SPLIT_READY || state == SPLIT_PREVIEW || state == MERGE_PICK_SECOND ||
                          state == MERGE_PREVIEW || state == DELETE_CONFIRM || state == BRUSH_PAINT;
    if (firstLit && !m_selection.empty())
        m_selection.front()->SetHighlighted(true);
    if (state == MERGE_PREVIEW && m_selection.size() > 1)
        m_selection[1]->SetHighlighted(true);
    if (state == SPLIT_READY || state == BRUSH_PAINT)
        DrawPreview(controller);
    if (state == BUSY && !m_awaitingPushes.empty())
    {
        // The partition's meshes are saved once every push is in the set.
        const std::shared_ptr<MeshSet> set = Set();
        const bool arrived = set && std::all_of(m_awaitingPushes.begin(), m_awaitingPushes.end(),
                                                [&set](const std::shared_ptr<SurfaceMesh>& mesh) {
                                                    // The pointers are compared, not just the names: an
                                                    // older mesh of the same name in the set does not
                                                    // count as arrived.
                                                    return set->GetMeshByName(mesh->GetName()) == mesh;
                                                });
        // This happens once per partition, because QueueSavePartition empties the awaited list.
        if (arrived)
            QueueSavePartition();
    }
    // Runs last, so a job that ended since the previous frame has its waiting reset or cancel
    // applied in this one. Without a project Update returns earlier and the flags wait.
    ApplyDeferred();
}

void MeshCorrectorToolLogic::UpdateHover(const VRHandControllerPtr& controller)
{
    Core* core = GetCore();
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    if (!controller || !core || !manager || !set)
        return;
    if (VirtualDisplay* display = core->GetVirtualDisplay())
    {
        MenuStateMachine* menus = core->GetMenuStateMachine();
        // The beam rests on the display: no ray is cast, and the hovered mesh stays the one stored
        // last.
        if (display->GetIntersection(controller, menus && menus->IsMenuOpen()).distance >= 0.0f)
            return;
    }
    const glm::mat4 world = ControllerWorld(controller);
    const glm::vec3 origin(world[3]);
    glm::vec3 direction = -glm::vec3(world[2]);
    const float length = glm::length(direction);
    // Takes out any scale in the world matrix; the test avoids dividing by zero for a degenerate
    // matrix.
    if (length > 0.0f)
        direction /= length;
    const std::pair<float, std::shared_ptr<SurfaceMesh>> hit = set->RayCast(origin, direction);
    // Cutting the distance at kMaxLaser keeps the drawn beam finite however far away the reported
    // hit is.
    if (LinePointerComponent* laser = GetLinePointer())
        laser->DrawLine(controller, std::min(hit.first, kMaxLaser), kLaserWidth, LaserColour(GetState()), false);
    manager->SetHoveredMesh(hit.second, m_tool->IsPrimary());
}

void MeshCorrectorToolLogic::DrawPreview(const VRHandControllerPtr& controller)
{
    Core* core = GetCore();
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!controller || !renderer)
        return;
    const glm::vec3 tip = GetControllerTip(controller);
    MeshCorrectorToolScene* scene = OwnScene();
    // The fallback radius serves a tool that has no scene component.
    const float r = scene ? scene->GetBrushRadius() : 0.0208f;
    const glm::mat4 world = ControllerWorld(controller);
    if (GetState() == SPLIT_READY)
    {
        // With w = 0 the translation drops out and only the controller's y axis is left, the same
        // axis StartSplit takes as the plane's normal. The shape drawn is a very flat cone around
        // it, r wide at the tip and 0.001 wide just 0.001 further on, which shows how the cut will
        // be tilted.
        const glm::vec3 up = glm::vec3(world * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
        const glm::ivec4 colour(50, 0, 0, 255);
        renderer->AddVertex(tip, r, colour);
        renderer->AddVertex(tip + 0.001f * up, 0.001f, colour);
        renderer->EndCylinderStrip();
        return;
    }
    const std::shared_ptr<SurfaceMesh> pick = m_selection.empty() ? nullptr : m_selection.front();
    if (m_triggerHeld && pick)
    {
        pick->SetBrushEditPending(true);
        // The sign of the radius tells the two kinds of stroke apart: with r = 0.0208 the brush
        // gets 0.0208 while the grip is held and -0.0208 otherwise.
        if (const std::shared_ptr<MeshSet> set = Set())
            set->SetBrush(glm::vec4(tip, m_gripHeld ? r : -r));
    }
    glm::ivec3 colour(10, 120, 10);
    if (pick)
    {
        // The sphere takes the colour the part will have after saving, as QueuePartition uses the
        // same rule: the mesh's own colour for 0, GetiVec3Color for the rest.
        const int k = pick->GetPartition();
        if (k != 0)
            colour = GetiVec3Color(k);
        else
        {
            colour = glm::ivec3(pick->GetColor() * 255.0f);
            if (!m_gripHeld)
            {
                const glm::vec3 z = glm::vec3(world * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
                // The controller points along its negative z axis, so plus z puts the icon 0.05
                // behind the tip, clear of the sphere in front.
                renderer->AddOpaqueVertex(tip + 0.05f * z, 0.002f, glm::ivec3(255));
                renderer->SetQuadTexture(m_resetIcon, glm::ivec2(10, 10), glm::ivec2(5, 5));
                renderer->EndBillboards();
            }
        }
    }
    // The grip darkens the brush to a third, in whole numbers: (10, 120, 10) becomes (3, 40, 3).
    if (m_gripHeld)
        colour /= 3;
    renderer->AddOpaqueVertex(tip, r, colour);
    renderer->EndSpheres();
}

void MeshCorrectorToolLogic::ShowAcceptPrompt()
{
    Core* core = GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (!Project() || !menus)
        return;
    // "No" runs Reset and "Yes" SaveChanges. Both look at the state again, so an answer that comes
    // after the tool has gone back to a first pick changes nothing.
    menus->ShowPrompt("Would you like to save the changes made to the mesh?", "Accept changes?", "No", "Yes", "",
                      [this] { Reset(); }, [this] { SaveChanges(); }, std::function<void()>());
}

// ---------------------------------------------------------------- jobs

void MeshCorrectorToolLogic::QueueJob(std::function<void()> work, std::function<void()> done)
{
    MeshManager* manager = Manager();
    if (!manager)
        return;
    // A weak pointer to m_life lets the completion find out whether this object still exists,
    // without keeping it alive.
    const std::weak_ptr<int> life = m_life;
    manager->QueueTask([work, done, life, manager](std::function<void()>& completion) {
        if (work)
            work();
        // Handed over only after the work has run, so done can rely on its results. done must see
        // to it that the caller's pending count is lowered again; if the tool is gone, the other
        // branch does that in its place.
        completion = [done, life, manager]() {
            if (!life.expired())
                done();
            else
                manager->AddPendingTasks(-1);
        };
    });
}

void MeshCorrectorToolLogic::StartSplit(const VRHandControllerPtr& controller)
{
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    if (!manager || !set || m_selection.empty())
        return;
    // Set before anything is queued: from here on menu actions and trigger releases leave the
    // selection alone until the completion.
    SetState(BUSY);
    const std::shared_ptr<SurfaceMesh> mesh = m_selection.back();
    const glm::mat4 world = ControllerWorld(controller);
    const glm::vec3 point(world[3]);
    const glm::vec3 normal(world * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    const glm::mat4 model = set->GetMeshModelMatrix(mesh);
    // The plane has to be in the mesh's own frame. Example for the normal: a model scaled by 2
    // along x and a world normal (1, 1, 0) give (2, 1, 0). The mesh point (1, -2, 0) lies at (2,
    // -2, 0) in the world, and both products are 0, so it is on the plane in either frame. The
    // length may change, as only the sign counts.
    CuttingPlane plane;
    plane.point = glm::vec3(glm::inverse(model) * glm::vec4(point, 1.0f));
    // Planes take the transpose: the inverse would tilt the cut under an
    // unevenly scaled model matrix.
    plane.normal = glm::transpose(glm::mat3(model)) * normal;
    m_planes.push_back(plane);
    // A stored mesh has its geometry fetched for the job and freed again by it; an unsaved one
    // keeps its own arrays. The two tests must stay alike, or an unsaved mesh could lose its data.
    if (!mesh->IsUnsaved())
        mesh->DownloadGeometry(false);
    manager->AddPendingTasks(1);
    // The halves are numbered base and base + 1, and the counter moves on only if the cut
    // succeeds: from 4 the halves get 4 and 5 and the counter becomes 6.
    const int32_t base = m_previewCounter;
    const auto positive = std::make_shared<SurfaceMesh>(MeshCorrection::DerivedName(mesh->GetName(), "_p"));
    const auto negative = std::make_shared<SurfaceMesh>(MeshCorrection::DerivedName(mesh->GetName(), "_n"));
    // Shared because the work and the completion are separate lambdas with their own copies; a
    // plain bool captured by value would not carry the result across.
    const auto made = std::make_shared<bool>(false);
    const std::weak_ptr<MeshSet> weakSet = set;
    QueueJob(
        [mesh, plane, positive, negative, made, manager, weakSet, base]() {
            SplitMeshByPlane(*mesh, plane, *positive, *negative);
            if (!mesh->IsUnsaved())
                mesh->FreeCpuGeometry();
            // The plane left one side without a triangle. Nothing is pushed and the flag stays
            // false, so the completion returns to SPLIT_READY with the same pick, ready for
            // another try.
            if (positive->GetIndexCount() < 3 || negative->GetIndexCount() < 3)
                return;
            // Built before the halves are pushed, while they are still known to this job alone.
            positive->BuildCollisionMesh();
            negative->BuildCollisionMesh();
            *made = true;
            const std::shared_ptr<MeshSet> target = weakSet.lock();
            // One count for each push, raised before either is made and in addition to the job's
            // own.
            manager->AddPendingTasks(2);
            manager->PushNewComponentMesh(target, positive->GetName(), positive, base);
            manager->PushNewComponentMesh(target, negative->GetName(), negative, base + 1);
        },
        [this, mesh, positive, negative, made, manager, base]() {
            m_planes.clear();
            if (*made)
            {
                m_previewCounter = base + 2;
                m_splitPositive = positive;
                m_splitNegative = negative;
                // The source would cover its halves. It stays in the selection, and ClearSelection
                // shows it again if the preview is given up.
                mesh->SetVisible(false);
                SetState(SPLIT_PREVIEW);
            }
            else
                SetState(SPLIT_READY);
            manager->AddPendingTasks(-1);
            // With a cancel waiting no question is asked, as ApplyDeferred will take the preview
            // back once the tasks are done.
            if (*made && !m_cancelPending)
                ShowAcceptPrompt();
            Print(PRINT_INFO, "mesh splitting tasks done.");
        });
    Print(PRINT_INFO, "2 mesh splitting tasks have been pushed to queue.");
}

void MeshCorrectorToolLogic::StartMerge(const std::shared_ptr<SurfaceMesh>& second)
{
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    if (!manager || !set || m_selection.empty())
        return;
    // The selection now holds both sources in pick order, which Update uses for the highlights and
    // SaveMerge for retiring and deleting them.
    m_selection.push_back(second);
    SetState(BUSY);
    const std::shared_ptr<SurfaceMesh> first = m_selection.front();
    // The result is named after the first pick even when the inputs are swapped below: cell.obj
    // gives cell_m.obj.
    const std::string name = MeshCorrection::DerivedName(first->GetName(), "_m");
    for (const std::shared_ptr<SurfaceMesh>& mesh : {first, second})
        if (!mesh->IsUnsaved())
            mesh->DownloadGeometry(true);
    // A first pick with 16-bit indices goes second: its vertices follow the other mesh's and its
    // indices are the ones shifted. A first pick with 32-bit indices stays in front.
    const bool firstShort = first->HasShortIndices();
    const std::shared_ptr<SurfaceMesh> a = firstShort ? second : first;
    const std::shared_ptr<SurfaceMesh> b = firstShort ? first : second;
    // Each input's own transform within the set goes into its vertices.
    const glm::mat4 project = set->GetProjectMatrix();
    // A baked vertex is inverse(P) * T * P * v, so applying P to it gives T * P * v, the place the
    // input's own transform gave it. If P scales by 2 and T moves by 4 along x, then x = 1 goes to
    // 2, 6 and back to 3, and P turns 3 into 6 again.
    const glm::mat4 toSet = glm::inverse(project);
    const glm::mat4 aBake = toSet * a->GetTransform() * project;
    const glm::mat4 bBake = toSet * b->GetTransform() * project;
    manager->AddPendingTasks(1);
    const int32_t base = m_previewCounter;
    const auto merged = std::make_shared<SurfaceMesh>(name);
    const std::weak_ptr<MeshSet> weakSet = set;
    QueueJob(
        [a, b, aBake, bBake, merged, manager, weakSet, base]() {
            MergeMeshes(*merged, *a, aBake, *b, bBake);
            // Both inputs have been read by now; only stored meshes are freed, matching the
            // download above.
            for (const std::shared_ptr<SurfaceMesh>& mesh : {a, b})
                if (!mesh->IsUnsaved())
                    mesh->FreeCpuGeometry();
            manager->AddPendingTasks(1);
            manager->PushNewComponentMesh(weakSet.lock(), merged->GetName(), merged, base);
        },
        [this, merged, manager, base]() {
            m_previewCounter = base + 1;
            m_mergedPreview = merged;
            SetState(MERGE_PREVIEW);
            manager->AddPendingTasks(-1);
            if (!m_cancelPending)
                ShowAcceptPrompt();
        });
    Print(PRINT_INFO, "1 mesh merging task has been pushed to queue.");
}

// Takes an unsaved source off the unsaved meshes, count included, before its replacement is
// stored, and remembers it so that Unretire can restore both. A null or already stored mesh is
// left alone, so calling it twice does not lower the count twice.
bool MeshCorrectorToolLogic::Retire(const std::shared_ptr<SurfaceMesh>& mesh)
{
    if (!mesh || !mesh->IsUnsaved())
        return false;
    mesh->SetUnsaved(false);
    if (const std::shared_ptr<MeshSet> set = Set())
        set->DecrementUnsavedCount();
    m_retired.push_back(mesh);
    return true;
}

// The exact reverse of Retire for the remembered meshes. Emptying the list at the end keeps a
// second failure from raising the count again.
void MeshCorrectorToolLogic::Unretire()
{
    const std::shared_ptr<MeshSet> set = Set();
    for (const std::shared_ptr<SurfaceMesh>& mesh : m_retired)
    {
        mesh->SetUnsaved(true);
        if (set)
            set->SetUnsavedCount(set->GetUnsavedCount() + 1);
    }
    m_retired.clear();
}

void MeshCorrectorToolLogic::SaveThen(const std::vector<std::shared_ptr<SurfaceMesh>>& meshes,
                                      std::function<void(bool)> done)
{
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    if (!manager || !set)
        return;
    const std::weak_ptr<int> life = m_life;
    // done gets true only if the batch succeeded and each mesh asked for has lost its unsaved
    // mark; one half still unsaved makes the whole split count as failed. If the tool is gone by
    // then, only the caller's pending count is taken back.
    manager->SaveNewMeshes(set, [meshes, done, life, manager](bool saved) {
        // Each of ours must be stored, whatever else the batch held.
        for (const std::shared_ptr<SurfaceMesh>& mesh : meshes)
            saved = saved && !mesh->IsUnsaved();
        if (!life.expired())
            done(saved);
        else
            manager->AddPendingTasks(-1);
    });
}

void MeshCorrectorToolLogic::DeleteThen(const std::vector<std::string>& names,
                                        const std::vector<std::string>& materialTargets, std::function<void()> done)
{
    MeshManager* manager = Manager();
    QueueJob(
        [manager, names, materialTargets]() {
            // The materials are copied from the first name, so this has to happen before the loop
            // below deletes that mesh. Only a split with texture coordinates passes targets.
            if (!materialTargets.empty() && !names.empty())
            {
                manager->CopyMaterials(names.front(), materialTargets);
                Print(PRINT_INFO, "New materials saved.");
            }
            for (const std::string& name : names)
                manager->DeleteMeshByName(name);
        },
        std::move(done));
}

void MeshCorrectorToolLogic::SaveFailed(MeshCorrectorState previewState)
{
    // The sources count as unsaved again before the preview state returns, so Discard or another
    // save finds them as they were before the attempt.
    Unretire();
    SetState(previewState);
    if (MeshManager* manager = Manager())
        manager->AddPendingTasks(-1);
    ShowText(kSaveFailedText);
    Print(PRINT_WARNING, "%s", kSaveFailedText);
    // A failed partition has dropped its parts and has nothing left to accept. The other previews
    // still stand, so the question is asked again unless a cancel is waiting.
    if (previewState != BRUSH_PICK && !m_cancelPending)
        ShowAcceptPrompt();
}

void MeshCorrectorToolLogic::SaveChanges()
{
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    // Running tasks may still be bringing the previews into the set, so a save has to wait for
    // them; the user can ask again later.
    if (!Project() || !manager || !set || manager->GetHasRunningTasks())
        return;
    const MeshCorrectorState state = GetState();
    if (state != SPLIT_PREVIEW && state != MERGE_PREVIEW && state != DELETE_CONFIRM && state != BRUSH_PAINT)
        return;
    if (manager->GetStorage().IsSigned())
    {
        // Nothing would be stored: the previews stay until Reset.
        ShowText(kSignedText);
        Print(PRINT_WARNING, "%s.", kSignedText);
        return;
    }
    if (m_selection.empty())
        return;
    switch (state)
    {
    case SPLIT_PREVIEW:
        SaveSplit();
        break;
    case MERGE_PREVIEW:
        SaveMerge();
        break;
    case DELETE_CONFIRM:
        SaveDelete();
        break;
    // Only BRUSH_PAINT gets here, as the states other than these four were turned away above.
    default:
    {
        const std::shared_ptr<SurfaceMesh> pick = m_selection.front();
        const int32_t hidden = pick->GetHiddenCount();
        // BUSY comes before ClearSelection on purpose: in a brush state that call would reset the
        // marks the partition is about to read. The local pointer keeps the mesh at hand after the
        // selection is emptied.
        SetState(BUSY);
        ClearSelection();
        // With a hidden count of 0 no partition is made; the tool goes back to picking with its
        // usual menu.
        if (hidden == 0)
        {
            SetState(BRUSH_PICK);
            EnterBrushMode();
            return;
        }
        manager->AddPendingTasks(1);
        // PartitionMesh reads the marks from the vertex array, so the geometry is fetched here
        // whether or not the mesh has been saved.
        pick->DownloadGeometry(false);
        QueuePartition(pick);
        break;
    }
    }
}

void MeshCorrectorToolLogic::SaveSplit()
{
    MeshManager* manager = Manager();
    const std::shared_ptr<SurfaceMesh> pick = m_selection.back();
    const std::shared_ptr<SurfaceMesh> positive = m_splitPositive;
    const std::shared_ptr<SurfaceMesh> negative = m_splitNegative;
    if (!positive || !negative)
        return;
    SetState(BUSY);
    manager->AddPendingTasks(1);
    // Starts from an empty list, so that a failure brings back only the meshes retired by this
    // save.
    m_retired.clear();
    Retire(pick);
    if (pick->HasTextureCoordinates() || pick->HasVertexColors())
    {
        positive->ShareMaterial(pick);
        negative->ShareMaterial(pick);
    }
    // The members are given up while the save runs; the lambda holds both halves and puts them
    // back if it fails.
    m_splitPositive.reset();
    m_splitNegative.reset();
    const std::string name = pick->GetName();
    std::vector<std::string> targets;
    // Vertex colours need only the shared material; stored materials are copied just for a mesh
    // with texture coordinates.
    if (pick->HasTextureCoordinates())
        targets = {positive->GetName(), negative->GetName()};
    // The order protects the source: the halves are stored first, then the source leaves the set,
    // and its stored data is deleted last. A failed save therefore still finds the original in
    // place.
    SaveThen({positive, negative}, [this, name, targets, positive, negative, manager](bool saved) {
        if (!saved)
        {
            m_splitPositive = positive;
            m_splitNegative = negative;
            SaveFailed(SPLIT_PREVIEW);
            return;
        }
        m_retired.clear();
        if (const std::shared_ptr<MeshSet> set = Set())
            set->RemoveMesh(name);
        DeleteThen({name}, targets, [this, manager]() {
            ClearSelection();
            // Has to come before EnterSplitMode, which returns without filling the menu as long as
            // the state is BUSY.
            SetState(SPLIT_PICK);
            manager->AddPendingTasks(-1);
            EnterSplitMode();
        });
    });
}

void MeshCorrectorToolLogic::SaveMerge()
{
    MeshManager* manager = Manager();
    const std::shared_ptr<SurfaceMesh> merged = m_mergedPreview;
    if (!merged)
        return;
    SetState(BUSY);
    manager->AddPendingTasks(1);
    m_retired.clear();
    std::vector<std::string> names;
    // The names are collected now because the removal and the deletion both go by name after the
    // save.
    for (const std::shared_ptr<SurfaceMesh>& pick : m_selection)
    {
        Retire(pick);
        names.push_back(pick->GetName());
    }
    // m_mergedPreview is kept until the save succeeds, so on failure the preview is still there
    // and needs no restoring.
    SaveThen({merged}, [this, names, manager](bool saved) {
        if (!saved)
        {
            SaveFailed(MERGE_PREVIEW);
            return;
        }
        m_retired.clear();
        m_mergedPreview.reset();
        if (const std::shared_ptr<MeshSet> set = Set())
            for (const std::string& name : names)
                set->RemoveMesh(name);
        // No material targets: a merged mesh has four floats per vertex and so carries neither
        // colours nor texture coordinates.
        DeleteThen(names, {}, [this, manager]() {
            ClearSelection();
            SetState(MERGE_PICK_FIRST);
            manager->AddPendingTasks(-1);
            EnterMergeMode();
        });
    });
}

void MeshCorrectorToolLogic::SaveDelete()
{
    MeshManager* manager = Manager();
    const std::shared_ptr<SurfaceMesh> pick = m_selection.back();
    SetState(BUSY);
    manager->AddPendingTasks(1);
    m_retired.clear();
    Retire(pick);
    // The list is emptied at once because a delete has no save that could fail and call for
    // Unretire; Retire is used here just to correct the unsaved count.
    m_retired.clear();
    if (const std::shared_ptr<MeshSet> set = Set())
        set->RemoveMesh(pick->GetName());
    DeleteThen({pick->GetName()}, {}, [this, manager]() {
        ClearSelection();
        SetState(DELETE_PICK);
        manager->AddPendingTasks(-1);
        EnterDeleteMode();
    });
}

void MeshCorrectorToolLogic::QueuePartition(const std::shared_ptr<SurfaceMesh>& pick)
{
    MeshManager* manager = Manager();
    // Holds the array in one shared object, so that the slots PartitionMesh resets in the work are
    // seen as null by the completion.
    struct Parts
    {
        std::shared_ptr<SurfaceMesh> meshes[MeshCorrection::kPartitionCount];
    };
    const auto parts = std::make_shared<Parts>();
    // The parts are named by partition: cell.obj gives cell_0.obj up to cell_7.obj.
    for (int k = 0; k < MeshCorrection::kPartitionCount; ++k)
        parts->meshes[k] =
            std::make_shared<SurfaceMesh>(MeshCorrection::DerivedName(pick->GetName(), "_" + std::to_string(k)));
    QueueJob(
        [pick, parts]() {
            PartitionMesh(*pick, parts->meshes);
            if (!pick->IsUnsaved())
                pick->FreeCpuGeometry();
        },
        [this, pick, parts, manager]() {
            const std::shared_ptr<MeshSet> set = Set();
            // The selection was emptied when the save began, so this member is what remembers the
            // brushed mesh until FinishPartition.
            m_partitionSource = pick;
            pick->SetVisible(false);
            m_awaitingPushes.clear();
            for (int k = 0; k < MeshCorrection::kPartitionCount; ++k)
            {
                const std::shared_ptr<SurfaceMesh>& mesh = parts->meshes[k];
                // Skips partitions that got no triangle. If the set is gone, every part is
                // skipped.
                if (!set || !mesh || mesh->GetIndexCount() < 3)
                    continue;
                const glm::vec3 colour = k == 0 ? pick->GetColor() * 255.0f : glm::vec3(GetiVec3Color(k));
                manager->AddPendingTasks(1);
                manager->PushNewMesh(set, mesh->GetName(), mesh, colour);
                // The state stays BUSY after this completion; Update watches the list and starts
                // the save once the set holds each mesh in it.
                m_awaitingPushes.push_back(mesh);
            }
            // Without a mesh left the brushed one simply goes.
            if (m_awaitingPushes.empty())
                FinishPartition(true);
        });
}

void MeshCorrectorToolLogic::QueueSavePartition()
{
    const std::vector<std::shared_ptr<SurfaceMesh>> pushed = std::move(m_awaitingPushes);
    // A moved-from vector is not promised to be empty, and Update would queue the save again if it
    // found anything left.
    m_awaitingPushes.clear();
    SaveThen(pushed, [this](bool saved) { FinishPartition(saved); });
}

void MeshCorrectorToolLogic::FinishPartition(bool saved)
{
    MeshManager* manager = Manager();
    const std::shared_ptr<MeshSet> set = Set();
    // Taken out of the member, so a second call would find no source and return.
    const std::shared_ptr<SurfaceMesh> pick = std::move(m_partitionSource);
    m_partitionSource.reset();
    if (!manager || !pick)
        return;
    if (!saved)
    {
        // The brushed mesh stays as it is stored; the parts are dropped.
        if (set)
        {
            set->DiscardUnsavedMeshes();
            // Brings the brushed mesh back without its marks, so the edit has to be painted again.
            set->ResetBrushEdit(pick);
        }
        pick->SetVisible(true);
        SaveFailed(BRUSH_PICK);
        EnterBrushMode();
        return;
    }
    const std::string name = pick->GetName();
    if (set)
        set->RemoveMesh(name);
    // Ends the chain that SaveChanges began: the count raised there has been held through
    // partition, pushes and save, and is lowered only after the brushed mesh is deleted.
    DeleteThen({name}, {}, [this, manager]() {
        SetState(BRUSH_PICK);
        manager->AddPendingTasks(-1);
        EnterBrushMode();
    });
}
