/*
 * Lets a hand-held controller add, move and remove the auto tracker's boxes. Each frame Update
 * either moves the grabbed corner or edge to the controller tip or, with no drag running, looks
 * for the nearest object to hover. The button handlers act on the corner or edge the tracker holds
 * as active for this hand: the trigger grabs it, or adds a box if there is none, and with the grip
 * held it removes the box. Dragging and deleting exclude each other, as neither can begin during
 * the other.
 */
#include "toolchain/components/autotracking/autotrackingtoollogic.h"

#include <cmath>

#include "engine/core.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace
{
constexpr float kPulse = 2.0f;
} // namespace

AutoTrackingToolLogic::AutoTrackingToolLogic(Tool* tool) : ToolComponent(tool)
{
}

AutoTrackingToolLogic::~AutoTrackingToolLogic()
{
    m_hovered.reset();
}

// The square root of 0.000625 is 0.025, so this is 2.5% of the stack's diagonal. A size of (200,
// 200, 100) has a diagonal of 300 and gives 7.5, a box 15 wide.
float AutoTrackingToolLogic::NewBoxHalfSide(const glm::vec3& s)
{
    return std::sqrt((s.x * s.x + s.y * s.y + s.z * s.z) * 0.000625f);
}

// Looks for this same component in the other controller's active tool. The comparison with this
// keeps the hand's own drag from counting when both controllers lead to one tool. A missing
// toolchain, controller or tool counts as not busy.
bool AutoTrackingToolLogic::OtherHandBusy(const VRHandControllerPtr& other) const
{
    const std::shared_ptr<Toolchain> chain = m_tool ? m_tool->GetToolchain().lock() : nullptr;
    if (!chain || !other)
        return false;
    const std::shared_ptr<Tool> tool = chain->GetActiveTool(other);
    const AutoTrackingToolLogic* logic = tool ? tool->GetComponent<AutoTrackingToolLogic>() : nullptr;
    return logic && logic != this && (logic->m_draggingBox || logic->m_draggingCorner);
}

bool AutoTrackingToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                          int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return false;
    const std::shared_ptr<AutoTracker> tracker = project->GetAutoTracker();
    const bool primary = m_tool->IsPrimary();
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        const bool busy = OtherHandBusy(other);
        if (m_gripHeld)
        {
            if (tracker)
            {
                // The first number of the pair is the box id, negative when nothing is active. A
                // corner takes precedence over an edge, here and when grabbing.
                int id = tracker->GetActiveCorner(primary).first;
                if (id < 0)
                    id = tracker->GetActiveEdge(primary).first;
                if (id >= 0)
                    tracker->RemoveBox(id);
            }
        }
        else if (!busy && tracker)
        {
            const glm::vec3 tip = GetControllerTipInProject(controller);
            if (tracker->GetActiveCorner(primary).first >= 0)
            {
                // Only marks the drag; Update does the moving on the frames that follow.
                m_draggingCorner = true;
                if (controller)
                    controller->Vibrate(kPulse, 0);
            }
            else if (tracker->GetActiveEdge(primary).first >= 0)
            {
                m_draggingBox = true;
                if (controller)
                    controller->Vibrate(kPulse, 0);
            }
            else
            {
                // Nothing is within reach, so a new cube is centred on the tip, in project
                // coordinates.
                const float half = NewBoxHalfSide(project->GetStackSize());
                tracker->AddBox(tip - glm::vec3(half), tip + glm::vec3(half));
            }
        }
        return true;
    }
    if (button == QX::VR::BUTTON_GRIP)
    {
        // A grip pressed during a drag is ignored, so the box being moved cannot be armed for
        // deletion.
        if (!m_draggingBox && !m_draggingCorner)
        {
            m_gripHeld = true;
            if (tracker)
                tracker->SetDeleteArmed(true, primary);
        }
        return false;
    }
    return false;
}

bool AutoTrackingToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return false;
    const std::shared_ptr<AutoTracker> tracker = project->GetAutoTracker();
    const bool primary = m_tool->IsPrimary();
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        // The active id still names the grabbed box because Hover, which could clear it, does not
        // run during a drag. The flags are needed to choose between corner and edge, so they are
        // reset afterwards.
        if (tracker && m_draggingCorner)
            tracker->SetBoxToSave(tracker->GetActiveCorner(primary).first);
        else if (tracker && m_draggingBox)
            tracker->SetBoxToSave(tracker->GetActiveEdge(primary).first);
        m_draggingCorner = false;
        m_draggingBox = false;
    }
    else if (button == QX::VR::BUTTON_GRIP)
    {
        m_gripHeld = false;
        if (tracker)
            tracker->SetDeleteArmed(false, primary);
    }
    return false;
}

// True only for a project with exactly one frame. Without a project the tool counts as enabled,
// and the handlers return on their own checks.
bool AutoTrackingToolLogic::IsDisabled()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    return project && project->GetFrameCount() == 1;
}

// Each hand has its own flag on the object, so leaving with one hand does not end the other's
// hover. The flag also keeps the exit callback from running twice for one visit.
void AutoTrackingToolLogic::Unhover(InteractiveObject& object) const
{
    const bool primary = m_tool->IsPrimary();
    bool& flag = primary ? object.m_hoveredPrimary : object.m_hoveredSecondary;
    if (!flag)
        return;
    if (object.m_onHoverExit)
        object.m_onHoverExit(primary);
    flag = false;
}

// Relies on Update having checked the tool, core and project, and does not test them again.
void AutoTrackingToolLogic::Hover(AutoTracker& tracker)
{
    const bool primary = m_tool->IsPrimary();
    DefaultToolDevices* devices = GetDevices();
    const VRHandControllerPtr other =
        devices ? (primary ? devices->GetSecondaryController() : devices->GetPrimaryController()) : nullptr;
    const bool busy = OtherHandBusy(other);
    Core* core = m_tool->GetCore();
    VoxelProject* project = core->GetCurrentProject();
    ITransformation* transformation = project->GetTransformation();
    const float scale = transformation ? transformation->GetScale() : 1.0f;
    ObjectScene* scene = tracker.GetObjectScene().get();
    // The tip is in project units, so the reach is divided by the scale to stay the same in the
    // world: 0.02 at scale 1, 0.005 at scale 4. A scale of zero or less finds nothing, which also
    // avoids the division.
    const std::shared_ptr<InteractiveObject> candidate =
        scene && scale > 0.0f ? scene->GetClosestObject(GetControllerTipInProject(m_tool->GetController()),
                                                        0.02f / scale)
                              : nullptr;
    // While the other hand drags, this hand's hover and active corner or edge stay as they are.
    if (busy)
        return;
    if (candidate)
    {
        // The old object is left before the new one is entered, so its exit callback cannot undo
        // what the enter callback sets.
        if (m_hovered && m_hovered != candidate)
            Unhover(*m_hovered);
        bool& flag = primary ? candidate->m_hoveredPrimary : candidate->m_hoveredSecondary;
        // Enter runs once per visit, not on every frame the tip stays near.
        if (!flag)
        {
            if (candidate->m_onHoverEnter)
                candidate->m_onHoverEnter(primary);
            flag = true;
        }
        m_hovered = candidate;
        return;
    }
    if (m_hovered)
    {
        Unhover(*m_hovered);
        m_hovered.reset();
    }
    // With both cleared, the next trigger press adds a box instead of grabbing one.
    tracker.SetActiveCorner(-1, -1, primary);
    tracker.SetActiveEdge(-1, -1, primary);
}

void AutoTrackingToolLogic::Update(float)
{
    DefaultToolScene* scene = GetScene();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    // A preview capture hides the indicator and also suspends hovering and dragging.
    if (!project || (keyFrames && keyFrames->GetIsCapturingPreview()))
    {
        if (scene)
            scene->SetIndicatorVisible(false);
        return;
    }
    if (scene)
        scene->SetIndicatorVisible(true);
    const bool capturing = keyFrames && keyFrames->GetIsCapturing();
    // The project was reached through m_tool and core, so both are non-null from here on.
    const VRHandControllerPtr controller = m_tool->GetController();
    const glm::vec3 tipP = GetControllerTipInProject(controller);
    const glm::vec3 tipW = GetControllerTip(controller);
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    if (m_gripHeld && renderer)
    {
        // The delete cross, for the local user only.
        for (int axis = 0; axis < 3; ++axis)
        {
            glm::vec3 offset(0.0f);
            offset[axis] = 0.01f;
            renderer->AddVertex(tipW + offset, 0.001f, glm::ivec4(255, 0, 0, 255));
            renderer->AddVertex(tipW - offset, 0.001f, glm::ivec4(255, 0, 0, 255));
            // Ends the strip per axis; otherwise the three 0.02 long strokes would be joined by
            // extra lines.
            renderer->EndLineStrip();
        }
    }
    const std::shared_ptr<AutoTracker> tracker = project->GetAutoTracker();
    const bool primary = m_tool->IsPrimary();
    if (tracker)
    {
        glm::vec3 target = tipP;
        if (m_draggingCorner)
            tracker->MoveCorner(target, primary);
        else if (m_draggingBox)
            tracker->MoveEdge(target, primary);
        else
            Hover(*tracker);
    }
    // Capturing leaves out only this marker; boxes can still be hovered and moved.
    if (!capturing && renderer)
    {
        renderer->AddVertex(tipW, 0.003f, glm::ivec4(255, 0, 0, 127));
        if (UserGeometrySync* sync = core->GetUserGeometrySync())
            sync->AddSpheres();
        renderer->EndSpheres();
    }
}
