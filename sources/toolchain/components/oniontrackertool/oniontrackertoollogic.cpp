/*
 * Turns controller buttons and per-frame updates into edits on the project's OnionTrackingManager.
 * Update picks m_hoveredHandle from the controller tip, and the next trigger press acts on it; a
 * press that places a point starts a drag, which Update continues and the release ends.
 * m_isTriggerHeld covers any trigger press, m_isDragging just the placing kind, so a press that
 * selects, erases or recolours has no grab to finish on release. The project, manager and scene
 * are looked up on each call instead of being stored, so a change of project is picked up by the
 * next one.
 */
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"

#include <algorithm>
#include <string>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "hud/hud.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/confirmationprompt.h"

namespace
{
constexpr float kPulse = 1.0f;
constexpr float kDragPulse = 0.5f;
// World units.
constexpr float kDragPulseSpacing = 0.025f;
// Widens the reach for picking a handle to four times GetOnionPointRadius(), so the tip need not
// hit a point exactly.
constexpr float kHoverFactor = 4.0f;
constexpr int kShowMessageMs = 2000;

float ScaleOf(VoxelProject* project)
{
    // The fallback of 1 lets callers divide by the result and keep their lengths unchanged when
    // there is no transformation.
    ITransformation* transformation = project->GetTransformation();
    return transformation ? transformation->GetScale() : 1.0f;
}

void Pulse(const VRHandControllerPtr& controller, float milliseconds)
{
    if (controller)
        controller->Vibrate(milliseconds, 0);
}

// The bound project's and, when a second one is bound, the attached one's.
void SetShowPoints(Core* core, bool show)
{
    // The core must not be null. A project without an onion manager is skipped, and the attached
    // one is still handled.
    VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject());
    if (OnionTrackingManager* manager = project ? project->GetOnionTrackingManager() : nullptr)
        manager->SetShowPoints(show);
    if (core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
            if (OnionTrackingManager* manager = attached->GetOnionTrackingManager())
                manager->SetShowPoints(show);
}
} // namespace

OnionTrackerToolLogic::OnionTrackerToolLogic(Tool* tool) : ToolComponent(tool)
{
}

OnionTrackerToolLogic::~OnionTrackerToolLogic() = default;

void OnionTrackerToolLogic::ReadParameters(const pugi::xml_node&)
{
    // Fetched once here, so RefreshRadialMenu can swap icons without a lookup on each touchpad
    // press.
    m_showIcon = ToolIcons::Get("show.pvr");
    m_hideIcon = ToolIcons::Get("hide.pvr");
    m_newIcon = ToolIcons::Get("new.pvr");
    m_colorPickerIcon = ToolIcons::Get("color_picker.pvr");
    m_closeIcon = ToolIcons::Get("x.pvr");
}

VoxelProject* OnionTrackerToolLogic::Project() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

OnionTrackerToolScene* OnionTrackerToolLogic::Scene() const
{
    return m_tool ? m_tool->GetComponent<OnionTrackerToolScene>() : nullptr;
}

RadialMenuBase* OnionTrackerToolLogic::RadialMenu() const
{
    // The tool may carry either kind of radial menu; RadialMenuComponent wins when both are
    // present.
    if (!m_tool)
        return nullptr;
    if (RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>())
        return menu;
    return m_tool->GetComponent<HexaRadialMenuComponent>();
}

bool OnionTrackerToolLogic::IsDisabled()
{
    VoxelProject* project = Project();
    // With exactly one frame there is no other frame to track into. Without a project the tool
    // does not count as disabled.
    return project && project->GetFrameCount() == 1;
}

void OnionTrackerToolLogic::NewTrack()
{
    VoxelProject* project = Project();
    if (OnionTrackingManager* manager = project ? project->GetOnionTrackingManager() : nullptr)
    {
        // This changes just the current id. If the map holds no series for it, the next placing
        // press in TriggerPress creates one.
        manager->SetCurrentSeriesID(manager->GetNextID());
        // If select mode stayed on, the next press would pick a handle instead of placing the new
        // track's point.
        m_isSelectMode = false;
    }
}

void OnionTrackerToolLogic::ToggleSelectMode()
{
    if (Project())
        m_isSelectMode = !m_isSelectMode;
}

void OnionTrackerToolLogic::RefreshRadialMenu()
{
    RadialMenuBase* menu = RadialMenu();
    if (!menu)
        return;
    VoxelProject* project = Project();
    OnionTrackingManager* manager = project ? project->GetOnionTrackingManager() : nullptr;
    if (!manager)
    {
        // The sections are emptied so that actions set up for an earlier project can no longer be
        // chosen.
        for (int direction : {RadialDirection::Up, RadialDirection::Left, RadialDirection::Right})
            menu->ClearSection(direction);
        return;
    }
    const int select = RadialEventKind::Select;
    menu->SetIcon(RadialDirection::Right, m_newIcon);
    menu->SetLabel(RadialDirection::Right, "New Track");
    menu->SetAction(RadialDirection::Right, select, [this] { NewTrack(); });
    // The value is taken now, the managers when the choice runs.
    const bool shown = manager->GetShowPoints();
    Core* core = m_tool->GetCore();
    menu->SetIcon(RadialDirection::Up, shown ? m_hideIcon : m_showIcon);
    menu->SetLabel(RadialDirection::Up, shown ? "Hide Tracking Points" : "Show Tracking Points");
    // If the points are shown now, the label offers to hide them and the action passes false,
    // which also reaches an attached project.
    menu->SetAction(RadialDirection::Up, select, [core, shown] { SetShowPoints(core, !shown); });
    if (m_isColorSeriesMode)
        return;
    menu->SetIcon(RadialDirection::Left, m_isSelectMode ? m_closeIcon : m_colorPickerIcon);
    menu->SetLabel(RadialDirection::Left, m_isSelectMode ? "Stop Selecting" : "Select Track");
    menu->SetAction(RadialDirection::Left, select, [this] { ToggleSelectMode(); });
}

bool OnionTrackerToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                          int button)
{
    VoxelProject* project = Project();
    switch (button)
    {
    case QX::VR::BUTTON_TRIGGER:
        // TriggerPress uses the project and its manager without checking them, so both are checked
        // here.
        if (!project || !project->GetOnionTrackingManager())
            return false;
        TriggerPress(controller, project);
        return true;
    case QX::VR::BUTTON_TOUCHPAD:
        // Refreshed on the press, so icons and labels match the current select mode and point
        // visibility.
        RefreshRadialMenu();
        return false;
    case QX::VR::BUTTON_GRIP:
        // SetColor remembers the colour in use, which the grip release or Update later brings
        // back.
        if (OnionTrackerToolScene* scene = project ? Scene() : nullptr)
            if (scene->GetColor() != OnionTrackerToolScene::kEraser)
                scene->SetColor(OnionTrackerToolScene::kEraser);
        return false;
    default:
        return false;
    }
}

void OnionTrackerToolLogic::TriggerPress(const VRHandControllerPtr& controller, VoxelProject* project)
{
    OnionTrackingManager* manager = project->GetOnionTrackingManager();
    Core* core = m_tool->GetCore();
    // Set ahead of the early returns below, so that Update withholds hover pulses for the whole
    // press, even one that just selects or erases.
    m_isTriggerHeld = true;
    // This comes before the modes are told apart, so a press in any of them brings hidden points
    // back.
    if (!manager->GetShowPoints())
    {
        SetShowPoints(core, true);
        if (HUD* hud = core->GetHUD())
            hud->ShowText("Showing tracking points", kShowMessageMs, 1);
    }
    const int frame = project->GetCurrentFrameId();
    const glm::vec3 tip = GetControllerTipInProject(controller);
    OnionTrackerToolScene* scene = Scene();
    const int colour = scene ? scene->GetColor() : 0;
    // The order of the modes matters: selecting wins over erasing, erasing over recolouring, and
    // placing comes last. When selecting or erasing, a press away from any handle ends without
    // placing a point; in colour-series mode such a press falls through and places one.
    if (m_isSelectMode)
    {
        // Select mode ends only on a hit, so after a miss the user can simply try again.
        if (m_hoveredHandle)
        {
            manager->SetCurrentSeriesID(m_hoveredHandle);
            Pulse(controller, kPulse);
            m_isSelectMode = false;
        }
        return;
    }
    if (colour == OnionTrackerToolScene::kEraser)
    {
        if (m_hoveredHandle)
            Erase(controller, project, frame);
        return;
    }
    if (m_isColorSeriesMode && m_hoveredHandle)
    {
        manager->ChangeSeriesColor(GetOnionColorValue(colour), m_hoveredHandle);
        return;
    }
    // An id that already has a series gets its point placed at the tip. An id without one, as can
    // follow NewTrack, starts a series in this frame with the chosen colour.
    if (manager->DoesMapContainID(manager->GetCurrentSeriesID()))
        manager->PlacePoint(tip);
    else
        manager->CreatePointSeries(frame, tip, GetOnionColorValue(colour));
    // The current series' handle takes over from whatever was hovered, so that TriggerRelease ends
    // the grab begun below. Update leaves it alone during a drag.
    m_hoveredHandle = manager->GetCurrentGrabHandle();
    m_isDragging = true;
    m_lastHapticPosition = tip;
    // Testing the flag first makes m_onGrab run once per grab; TriggerRelease pairs it with
    // m_onRelease.
    if (m_hoveredHandle && !m_hoveredHandle->m_isGrabbed)
    {
        if (m_hoveredHandle->m_onGrab)
            m_hoveredHandle->m_onGrab();
        m_hoveredHandle->m_isGrabbed = true;
    }
    manager->SetIsDragging(true, m_tool->IsPrimary());
    Pulse(controller, kPulse);
}

void OnionTrackerToolLogic::Erase(const VRHandControllerPtr& controller, VoxelProject* project, int frame)
{
    OnionTrackingManager* manager = project->GetOnionTrackingManager();
    Core* core = m_tool->GetCore();
    ConfirmationPrompt* prompt = core ? core->GetConfirmationPrompt() : nullptr;
    if (ConfigManager::GetBoolVariable("eraseEntireOnionSeries"))
    {
        if (!prompt)
            return;
        // Update may change m_hoveredHandle while the prompt waits, so the answer works on this
        // copy, which also keeps the object alive until then.
        const std::shared_ptr<InteractiveObject> handle = m_hoveredHandle;
        // The project may be closed before the answer: it is looked up then.
        prompt->SetTitleAndLabel("Are you sure you want to delete series " +
                                     std::to_string(manager->GetSeriesID(handle)) + "?",
                                 "Delete Series?");
        prompt->SetOption1([this, core, handle] {
            VoxelProject* current = BaseProject::ToVoxelProject(core->GetProject());
            if (OnionTrackingManager* m = current ? current->GetOnionTrackingManager() : nullptr)
                m->DeleteSeries(handle);
            m_isTriggerHeld = false;
        });
        prompt->SetOption1Text("Delete");
        // Cancelling clears the held flag just as deleting does, so hover feedback resumes after
        // either choice.
        prompt->SetOption2([this] { m_isTriggerHeld = false; });
        prompt->SetOption2Text("Cancel");
        prompt->Show();
        return;
    }
    // If nothing was removed, there is no pulse and the frame stays where it is.
    if (!manager->RemovePointFromSeries(frame, m_hoveredHandle))
        return;
    Pulse(controller, kPulse);
    OnionTrackerToolScene* scene = Scene();
    // Erasing steps backwards, where placing steps forwards, and stops at frame 0: with a skip of
    // 3, frame 5 leads to 2, and frame 1 gives -2, which is raised to 0.
    AdvanceFrame(project, std::max(frame - (scene ? scene->GetFrameSkip() : 1), 0));
}

void OnionTrackerToolLogic::AdvanceFrame(VoxelProject* project, int frame) const
{
    // Both placing and erasing change frame through here, so neither disturbs a project that is
    // playing.
    if (!project->IsPlaying() && ConfigManager::GetBoolVariable("advanceFrameOnRelease"))
        project->LoadFrame(frame, true);
}

bool OnionTrackerToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                            int button)
{
    if (button == QX::VR::BUTTON_GRIP)
    {
        // Update may have restored the colour already; setting the same one again changes nothing.
        if (OnionTrackerToolScene* scene = Scene())
            scene->SetColor(scene->GetPreviousColor());
        return false;
    }
    if (button != QX::VR::BUTTON_TRIGGER)
        return false;
    TriggerRelease(controller);
    return true;
}

void OnionTrackerToolLogic::TriggerRelease(const VRHandControllerPtr& controller)
{
    // Cleared before the drag test, because presses that select, erase or recolour set it too.
    m_isTriggerHeld = false;
    if (!m_isDragging)
        return;
    m_isDragging = false;
    VoxelProject* project = Project();
    OnionTrackingManager* manager = project ? project->GetOnionTrackingManager() : nullptr;
    // The grab is ended before the manager is checked, so the handle is not left grabbed when the
    // project went away during the drag.
    if (m_hoveredHandle && m_hoveredHandle->m_isGrabbed)
    {
        if (m_hoveredHandle->m_onRelease)
            m_hoveredHandle->m_onRelease();
        m_hoveredHandle->m_isGrabbed = false;
    }
    if (!manager)
        return;
    manager->SetIsDragging(false, m_tool->IsPrimary());
    manager->UpdateWorldState();
    Pulse(controller, kPulse);
    OnionTrackerToolScene* scene = Scene();
    // Placing moves forwards by the skip: frame 4 with a skip of 2 leads to 6.
    AdvanceFrame(project, project->GetCurrentFrameId() + (scene ? scene->GetFrameSkip() : 1));
}

void OnionTrackerToolLogic::Update(float)
{
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    OnionTrackerToolScene* scene = Scene();
    // The eraser lasts only while the grip is held.
    if (scene && controller && (controller->GetButton(QX::VR::BUTTON_GRIP) & QX::VR::k_buttonPressed) == 0 &&
        scene->GetColor() == OnionTrackerToolScene::kEraser)
        scene->SetColor(scene->GetPreviousColor());
    VoxelProject* project = Project();
    OnionTrackingManager* manager = project ? project->GetOnionTrackingManager() : nullptr;
    if (!manager || !controller)
        return;
    const glm::vec3 tip = GetControllerTipInProject(controller);
    const int colour = scene ? scene->GetColor() : 0;
    const float scale = ScaleOf(project);
    if (m_isDragging)
    {
        // The tip is in project units but the spacing is in world units, hence the division: at a
        // scale of 2, 0.025 becomes 0.0125.
        if (glm::distance(tip, m_lastHapticPosition) > kDragPulseSpacing / scale)
        {
            // The reference moves only when a pulse fires, so slow movement still adds up to the
            // next one.
            m_lastHapticPosition = tip;
            Pulse(controller, kDragPulse);
        }
        // Runs on each update of a drag, with or without a pulse, so the point keeps following the
        // tip.
        manager->PlacePoint(tip);
    }
    else
    {
        // When placing, the current series' handle counts as hovered wherever the tip is. The
        // picking modes replace it with the closest object in reach, or null.
        std::shared_ptr<InteractiveObject> candidate = manager->GetCurrentGrabHandle();
        if (m_isColorSeriesMode || m_isSelectMode || colour == OnionTrackerToolScene::kEraser)
        {
            const std::shared_ptr<ObjectScene> objects = manager->GetObjectScene();
            // Dividing by the scale keeps the reach constant in world units: at a scale of 2 it is
            // twice the point radius in project units.
            candidate = objects ? objects->GetClosestObject(tip, GetOnionPointRadius() / scale * kHoverFactor)
                                : nullptr;
        }
        // Both reaching and leaving a handle give a pulse, since a change to null counts as well.
        if (candidate != m_hoveredHandle && !m_isTriggerHeld)
            Pulse(controller, kPulse);
        m_hoveredHandle = candidate;
    }
    // The highlight is frozen while the trigger is held without a drag, as after a press that
    // erased or selected.
    if (!m_isTriggerHeld || m_isDragging)
        manager->SetHighlightedPoint(m_hoveredHandle);
}
