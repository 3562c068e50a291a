/*
 * Places the drone camera, or the teleprompter while the grip is held, at the far end of a stick
 * that reaches out from the controller. The radial sections only set flags or switch the drone's
 * modes; Update turns the flags into a longer or shorter stick. A trigger press begins
 * positioning, Update moves the target along each frame, and the release sets the final place and
 * shares the drone's. StickStart and StickEnd give the drawing and the placement the same world
 * positions.
 */
#include "toolchain/components/dronedirector/dronedirectortoollogic.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

// Named: the unity build puts several tools in one translation unit.
namespace dronelogic
{
constexpr int kExtend = RadialDirection::Up;
constexpr int kShorten = RadialDirection::Down;
constexpr int kFocus = RadialDirection::Left;
constexpr int kCamera = RadialDirection::Right;
// The drone's focus modes, as SwapFocusMode reads and sets them.
constexpr int kFocusUser = 0;
constexpr int kFocusData = 1;
constexpr float kPulseMilliseconds = 2.0f;
constexpr float kStickVertexSize = 0.005f;
const glm::ivec4 kStickColour(5, 5, 5, 255);

bool Held(const VRHandControllerPtr& controller, int button)
{
    // A null controller holds nothing.
    return controller && (controller->GetButton(button) & QX::VR::k_buttonPressed) != 0;
}
} // namespace dronelogic

DroneDirectorToolLogic::DroneDirectorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

DroneDirectorToolLogic::~DroneDirectorToolLogic() = default;

RadialMenuBase* DroneDirectorToolLogic::Radial() const
{
    if (!m_tool)
        return nullptr;
    // The tool may carry either kind of radial menu; the plain one is taken first, and null means
    // it has neither.
    RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>();
    return menu ? menu : m_tool->GetComponent<HexaRadialMenuComponent>();
}

void DroneDirectorToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_cameraOnIcon = ToolIcons::Get("Drone_CameraON.pvr");
    m_cameraOffIcon = ToolIcons::Get("Drone_CameraOFF.pvr");
    m_focusUserIcon = ToolIcons::Get("Drone_FocusUSER.pvr");
    m_focusDataIcon = ToolIcons::Get("Drone_FocusDATA.pvr");
    m_extendIcon = ToolIcons::Get("Drone_SelfieStickUP.pvr");
    m_shortenIcon = ToolIcons::Get("Drone_SelfieStickDOWN.pvr");
    RadialMenuBase* menu = Radial();
    // The sections are filled only here, so the radial menu has to exist by the time this
    // component reads its parameters.
    if (!menu)
    {
        Print(PRINT_WARNING, "The drone director tool has no radial menu before its logic; its sections stay empty.");
        return;
    }
    menu->SetIcon(dronelogic::kExtend, m_extendIcon);
    // Hovering only raises a flag, and Update changes the length for as long as it stands. Leaving
    // and selecting both clear it, so the stick stops whichever way the hover ends.
    menu->SetAction(dronelogic::kExtend, RadialEventKind::Hover, [this] { m_isExtending = true; });
    menu->SetAction(dronelogic::kExtend, RadialEventKind::Leave, [this] { StopStickChange(); });
    menu->SetAction(dronelogic::kExtend, RadialEventKind::Select, [this] { StopStickChange(); });
    menu->SetLabel(dronelogic::kExtend, "Extend Selfie Stick");
    menu->SetIcon(dronelogic::kShorten, m_shortenIcon);
    menu->SetAction(dronelogic::kShorten, RadialEventKind::Hover, [this] { m_isShortening = true; });
    menu->SetAction(dronelogic::kShorten, RadialEventKind::Leave, [this] { StopStickChange(); });
    menu->SetAction(dronelogic::kShorten, RadialEventKind::Select, [this] { StopStickChange(); });
    menu->SetLabel(dronelogic::kShorten, "Shorten Selfie Stick");
    // The first icon and label fit a drone that focuses on the user: the section names the mode a
    // select leads to. The camera section likewise starts as for a camera that is on.
    menu->SetIcon(dronelogic::kFocus, m_focusDataIcon);
    menu->SetAction(dronelogic::kFocus, RadialEventKind::Select, [this] { SwapFocusMode(); });
    menu->SetLabel(dronelogic::kFocus, "Focus On Data");
    menu->SetIcon(dronelogic::kCamera, m_cameraOffIcon);
    menu->SetAction(dronelogic::kCamera, RadialEventKind::Select, [this] { ToggleStudioCamera(); });
    menu->SetLabel(dronelogic::kCamera, "Turn Studio Camera Off");
}

void DroneDirectorToolLogic::StopStickChange()
{
    // Both flags are cleared, whichever section was hovered, and the timer restarts so that the
    // next change waits a full tick before its first pulse.
    m_isExtending = false;
    m_isShortening = false;
    m_pulseTimer = 0.0f;
}

void DroneDirectorToolLogic::MarkBothMenus()
{
    if (!m_tool || !m_tool->GetCore())
        return;
    if (DroneCamera* drone = m_tool->GetCore()->GetDroneCamera())
        drone->SetAreMenusDirty(std::make_pair(true, true));
}

void DroneDirectorToolLogic::ToggleStudioCamera()
{
    DroneCamera* drone = m_tool && m_tool->GetCore() ? m_tool->GetCore()->GetDroneCamera() : nullptr;
    if (!drone)
        return;
    // The state after the switch. The section then offers the opposite, so a camera just turned on
    // shows the off icon and label.
    const bool on = !drone->GetIsDroneEnabled();
    drone->SetDroneEnabled(on);
    if (RadialMenuBase* menu = Radial())
    {
        menu->SetIcon(dronelogic::kCamera, on ? m_cameraOffIcon : m_cameraOnIcon);
        menu->SetLabel(dronelogic::kCamera, on ? "Turn Studio Camera Off" : "Turn Studio Camera On");
    }
}

void DroneDirectorToolLogic::SwapFocusMode()
{
    DroneCamera* drone = m_tool && m_tool->GetCore() ? m_tool->GetCore()->GetDroneCamera() : nullptr;
    if (!drone)
        return;
    // May be null; the focus mode still changes, only the section's icon and label are left out.
    RadialMenuBase* menu = Radial();
    // The section offers the mode a further select switches to.
    if (drone->GetFocusMode() == dronelogic::kFocusData)
    {
        drone->SetFocusMode(dronelogic::kFocusUser);
        if (menu)
        {
            menu->SetIcon(dronelogic::kFocus, m_focusDataIcon);
            menu->SetLabel(dronelogic::kFocus, "Focus On Data");
        }
    }
    else
    {
        drone->SetFocusMode(dronelogic::kFocusData);
        if (menu)
        {
            menu->SetIcon(dronelogic::kFocus, m_focusUserIcon);
            menu->SetLabel(dronelogic::kFocus, "Focus On User");
        }
    }
    MarkBothMenus();
}

glm::vec3 DroneDirectorToolLogic::StickStart(const VRHandControllerPtr& controller) const
{
    if (!controller)
        return glm::vec3(0.0f);
    // The controller's position is in tracking space and goes through the world transform when
    // there is one.
    const QX::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
    return world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
}

glm::vec3 DroneDirectorToolLogic::StickEnd(const VRHandControllerPtr& controller) const
{
    if (!controller)
        return glm::vec3(0.0f);
    // The controller points along its negative z, so the stick runs that way for its length plus
    // k_extraLength. The end is worked out in tracking space and converted to the world as a
    // whole, so the world transform acts on the stick's length too.
    const glm::vec4 ahead =
        controller->GetOrientation() * glm::vec4(0.0f, 0.0f, -(m_stickLength + k_extraLength), 1.0f);
    const glm::vec3 end = controller->GetPosition() + glm::vec3(ahead);
    const QX::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
    return world ? world->LocalToWorld(end) : end;
}

bool DroneDirectorToolLogic::RadialVisible(const VRHandControllerPtr& controller) const
{
    VirtualDisplay* display = m_tool->GetCore()->GetVirtualDisplay();
    // The hand comes from the controller when there is one, otherwise from the tool. Without a
    // display the radial counts as not visible.
    const bool primary = controller ? controller->IsPrimary() : m_tool->IsPrimary();
    return display && display->IsViewVisible(primary ? RadialMenuViews::kPrimary : RadialMenuViews::kSecondary);
}

void DroneDirectorToolLogic::Pulse(const VRHandControllerPtr& controller)
{
    if (controller)
        controller->Vibrate(dronelogic::kPulseMilliseconds, 0);
}

bool DroneDirectorToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                           int button)
{
    // Without an engine (a tool chain read on its own) there is nothing to move.
    if (button != QX::VR::BUTTON_TRIGGER || !m_tool || !m_tool->GetCore())
        return false;
    // Set even while the radial is visible; in that case only the enabling below is left out.
    m_isPositioning = true;
    if (!RadialVisible(controller))
    {
        Core* core = m_tool->GetCore();
        // The grip picks the target here, and the update and the release test it again. Letting go
        // of the grip in mid-drag therefore moves the drone from then on and leaves the
        // teleprompter where it was.
        if (dronelogic::Held(controller, QX::VR::BUTTON_GRIP))
        {
            if (Teleprompter* teleprompter = core->GetTeleprompter())
                teleprompter->SetIsEnabled(true);
        }
        else if (DroneCamera* drone = core->GetDroneCamera())
            drone->SetShouldEnableDrone();
        MarkBothMenus();
    }
    return true;
}

bool DroneDirectorToolLogic::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                             int button)
{
    // Without an engine (a tool chain read on its own) there is nothing to move.
    if (button != QX::VR::BUTTON_TRIGGER || !m_tool || !m_tool->GetCore())
        return false;
    Core* core = m_tool->GetCore();
    // The lift is added along the world's z, after the conversion, so it does not turn with the
    // controller.
    const glm::vec3 place = StickEnd(controller) + glm::vec3(0.0f, 0.0f, k_placementLift);
    if (dronelogic::Held(controller, QX::VR::BUTTON_GRIP))
    {
        if (Teleprompter* teleprompter = core->GetTeleprompter())
            teleprompter->SetPosition(place);
    }
    else if (DroneCamera* drone = core->GetDroneCamera())
    {
        drone->SetDronePosition(place);
        // Shared once, at the release; never while dragging.
        if (MultiplayerClient* client = core->GetMultiplayerClient())
            client->UpdateDroneCameraTransform(drone->GetTransform());
    }
    MarkBothMenus();
    if (RadialMenuBase* menu = Radial())
        menu->SetIcon(dronelogic::kCamera, m_cameraOffIcon);
    // Cleared last, once the target has its final place; Update then stops moving it.
    m_isPositioning = false;
    return true;
}

void DroneDirectorToolLogic::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    const VRHandControllerPtr& controller = m_tool->GetController();
    KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    // During a capture the stick is neither drawn nor changed, and the target stays put.
    if (keyFrames && keyFrames->GetIsCapturing())
        return;
    MenuStateMachine* menus = core->GetMenuStateMachine();
    VirtualDisplay* display = core->GetVirtualDisplay();
    // While a menu is open and the controller points at a display view, the whole update is
    // skipped, so using the menu does not drag the target along. A distance above 0 means a hit.
    if (menus && menus->IsMenuOpen() && display && controller &&
        display->GetIntersection(controller, true).distance > 0.0f)
        return;

    if (m_isShortening || m_isExtending)
    {
        m_pulseTimer += seconds;
        // The bound is tested before the step: the length ends just past it.
        const bool within = m_isShortening ? m_stickLength >= k_shortest : m_stickLength <= k_longest;
        // Inside the range the hand feels one pulse for each k_tickSeconds of change. Past the end
        // the length stands still and the pulse comes on every frame, which tells the user the
        // limit is reached.
        if (within)
        {
            // Scaled by the frame time, so the stick changes at the same speed at any frame rate.
            m_stickLength += (m_isShortening ? -k_rate : k_rate) * seconds;
            if (m_pulseTimer > k_tickSeconds)
            {
                Pulse(controller);
                m_pulseTimer = 0.0f;
            }
        }
        else
            Pulse(controller);
    }

    // Taken after the length has changed, so the stick drawn and the place set below use this
    // frame's length.
    const glm::vec3 start = StickStart(controller);
    const glm::vec3 end = StickEnd(controller);
    // Covers a trigger release that never arrived as an event. The target keeps its last place,
    // and nothing is shared in this case.
    if (m_isPositioning && !dronelogic::Held(controller, QX::VR::BUTTON_TRIGGER))
        m_isPositioning = false;
    // The stick shows while positioning and also while the radial is visible, so a change of
    // length can be seen as it is made.
    if (!m_isPositioning && !RadialVisible(controller))
        return;
    if (GeometryRenderer* renderer = core->GetGeometryRenderer())
    {
        // Two vertices, the hand and the far end, make up the strip; both are added before the
        // sync and the renderer are told that it is complete.
        renderer->AddVertex(start, dronelogic::kStickVertexSize, dronelogic::kStickColour);
        renderer->AddVertex(end, dronelogic::kStickVertexSize, dronelogic::kStickColour);
        if (UserGeometrySync* sync = core->GetUserGeometrySync())
            sync->AddCylinderStrip();
        renderer->EndCylinderStrip();
    }
    // With only the radial visible the stick is drawn but moves nothing.
    if (!m_isPositioning)
        return;
    // The same lift as at the release, so the target does not jump when the trigger is let go.
    const glm::vec3 place = end + glm::vec3(0.0f, 0.0f, k_placementLift);
    if (dronelogic::Held(controller, QX::VR::BUTTON_GRIP))
    {
        if (Teleprompter* teleprompter = core->GetTeleprompter())
            teleprompter->SetPosition(place);
    }
    else if (DroneCamera* drone = core->GetDroneCamera())
        drone->SetDronePosition(place);
}
