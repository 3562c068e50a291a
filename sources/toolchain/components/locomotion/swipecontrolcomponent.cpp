/*
 * Turns stick or touchpad input into view turns, flying and teleport aiming. SwipeControlComponent
 * picks one of two schemes by the headset's hardware type and forwards button events and updates
 * to it; the scheme reads the controller and calls back into its owner for RotateView, FlyStep and
 * DrawFlyLine. Aiming itself lives in the tool's TeleportComponent, which the schemes start, stop
 * or cancel so that it gives way when flying begins. Until the first Update with a headset in use
 * no scheme is active, and button events return false.
 */
#include "toolchain/components/locomotion/swipecontrolcomponent.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/vrdevice.h"
#include "toolchain/components/locomotion/animateddashedline.h"
#include "toolchain/components/locomotion/locomotionsupport.h"
#include "toolchain/components/locomotion/teleportcomponent.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
// A stick counts as pushed above 0.85 and as let go only below 0.2, so values in between keep the
// current state and a trembling stick doesn't switch it on and off.
constexpr float kPushed = 0.85f;
constexpr float kCentred = 0.2f;
// Applies to the stick's distance from the centre, not to one axis; lying well under 0.85, it
// makes a turn need a clear return.
constexpr float kTurnRelease = 0.6f;
constexpr float kPointingUpDegrees = 20.0f;
// Both time limits are exclusive: a touch of exactly 0.35 seconds is no swipe, which Update uses
// to rule out presses.
constexpr float kSwipeMinSeconds = 0.05f;
constexpr float kSwipeMaxSeconds = 0.35f;
constexpr float kSwipeLength = 0.4f;
// The cosine of 30 degrees.
constexpr float kSwipeAxis = 0.866f;
constexpr float kFlyLineLength = 0.5f;
constexpr float kFlyLineSize = 0.005f;

bool GripHeld(const VRHandControllerPtr& controller)
{
    return controller && (controller->GetButton(QX::VR::BUTTON_GRIP) & QX::VR::k_buttonPressed) != 0;
}

// Without a controller the stick reads as centred.
glm::vec2 Stick(const VRHandControllerPtr& controller)
{
    const std::pair<float, float> axis = controller ? controller->GetAxis(0) : std::make_pair(0.0f, 0.0f);
    return glm::vec2(axis.first, axis.second);
}

bool PointsUp(Core* core, const VRHandControllerPtr& controller)
{
    return Locomotion::AngleFromUp(Locomotion::GetWorldPointer(core, controller).direction) < kPointingUpDegrees;
}

// The swipe from its start to now as up, down, left or right: the
// direction within 30 degrees of an axis and longer than 0.4.
int SwipeOf(const glm::vec2& start, const glm::vec2& current)
{
    const glm::vec2 swipe = current - start;
    const float length = glm::length(swipe);
    if (!(length > kSwipeLength))
        return LocomotionScheme::SWIPE_NONE;
    const glm::vec2 unit = swipe / length;
    // A swipe of (0.7, 0.2) has length 0.73 and unit x 0.96, so it goes right. A diagonal (0.5,
    // 0.5) has 0.707 on both axes and is none. Two components of a unit vector can't both exceed
    // 0.866, so the order of the two tests doesn't matter.
    if (std::fabs(unit.x) > kSwipeAxis)
        return unit.x > 0.0f ? LocomotionScheme::SWIPE_RIGHT : LocomotionScheme::SWIPE_LEFT;
    if (std::fabs(unit.y) > kSwipeAxis)
        return unit.y > 0.0f ? LocomotionScheme::SWIPE_UP : LocomotionScheme::SWIPE_DOWN;
    return LocomotionScheme::SWIPE_NONE;
}
} // namespace

// --- the schemes -------------------------------------------------------------------

LocomotionScheme::LocomotionScheme(Tool* tool, SwipeControlComponent* owner) : ToolComponent(tool), m_owner(owner)
{
}

LocomotionScheme::~LocomotionScheme() = default;

TeleportComponent* LocomotionScheme::GetTeleport() const
{
    return m_tool ? m_tool->GetComponent<TeleportComponent>() : nullptr;
}

// Does nothing when the tool has no teleport component, so callers needn't test for one.
void LocomotionScheme::CancelTeleport() const
{
    if (TeleportComponent* teleport = GetTeleport())
        teleport->Cancel();
}

// Any button breaks off aiming or flying, as the button argument is ignored. With the grip held
// the press is left alone, because grip and stick together are what start both.
bool ThumbstickLocomotion::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int)
{
    TeleportComponent* teleport = GetTeleport();
    if (GripHeld(controller) || !((teleport && teleport->IsAiming()) || m_flying))
        return false;
    CancelTeleport();
    m_flying = false;
    return true;
}

// Locks the stick until Update sees both axes within 0.2 of the centre, so a stick still pushed at
// this moment can't start a turn, an aim or a flight. A turn waiting for the stick's return is
// dropped as well.
void ThumbstickLocomotion::CancelSwipe()
{
    CancelTeleport();
    m_stickLocked = true;
    m_turnLeftPending = false;
    m_turnRightPending = false;
}

// The x axis is tested first, so a push past the limit on both axes counts as sideways.
int ThumbstickLocomotion::GetSwipeDirection() const
{
    const glm::vec2 stick = Stick(m_tool ? m_tool->GetController() : nullptr);
    if (stick.x > kPushed)
        return SWIPE_RIGHT;
    if (stick.x < -kPushed)
        return SWIPE_LEFT;
    if (stick.y > kPushed)
        return SWIPE_UP;
    if (stick.y < -kPushed)
        return SWIPE_DOWN;
    return SWIPE_NONE;
}

void ThumbstickLocomotion::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // The core comes from the tool, so passing this test also means m_tool is set; it is used
    // without a test from here on.
    if (!Locomotion::HeadsetInUse(core))
        return;
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!controller)
    {
        CancelTeleport();
        return;
    }
    const glm::vec2 stick = Stick(controller);
    const bool grip = GripHeld(controller);
    const bool up = PointsUp(core, controller);
    const bool primary = controller->IsPrimary();
    const bool teleportEnabled = Locomotion::HandSetting(primary, "Teleport");
    const bool flyEnabled = Locomotion::HandSetting(primary, "FreeFly");
    TeleportComponent* teleport = GetTeleport();
    // Read once, before anything below cancels the aim. It also implies that teleport is not null,
    // which the StopAiming branch depends on.
    const bool aiming = teleport && teleport->IsAiming();

    // A turn happens when the stick comes back, once per push.
    if (m_turnLeftPending || m_turnRightPending)
    {
        // A push to x 0.9 only marks the turn; it is made once the stick is back at, say, 0.5.
        // Until then the return below keeps flying and aiming from starting.
        if (glm::length(stick) < kTurnRelease)
        {
            m_owner->RotateView(m_turnRightPending);
            m_turnLeftPending = false;
            m_turnRightPending = false;
        }
        return;
    }
    // Pointing up is needed only to start. Once flying, the hand may point anywhere and let go of
    // the grip; the flight lasts until the stick's y falls below 0.2, and that also resets the
    // ramp so the next flight starts slowly.
    if ((grip || aiming) && flyEnabled && stick.y > kPushed && up && !m_stickLocked)
    {
        CancelTeleport();
        m_flying = true;
    }
    else if (stick.y < kCentred)
    {
        m_flying = false;
        m_flyRamp = 0.0f;
    }

    // The order of this chain matters: flying comes first, so that no aim or turn can begin during
    // a flight.
    if (m_flying)
    {
        m_owner->DrawFlyLine(seconds);
        m_owner->FlyStep(seconds);
    }
    else if (grip && stick.y > kPushed && !up)
    {
        // Reached again in each frame the stick stays pushed, so StartAiming is also called while
        // aiming is already on.
        if (teleportEnabled && !m_stickLocked && teleport)
            teleport->StartAiming();
    }
    else if (stick.y < kCentred && teleportEnabled && aiming)
        teleport->StopAiming();
    else if (stick.x > kPushed && !m_stickLocked)
    {
        m_turnRightPending = true;
        CancelTeleport();
    }
    else if (stick.x < -kPushed && !m_stickLocked)
    {
        // A marked turn replaces an aim, so that letting the stick return doesn't end that aim
        // through StopAiming.
        m_turnLeftPending = true;
        CancelTeleport();
    }
    else if (m_stickLocked && std::fabs(stick.x) < kCentred && std::fabs(stick.y) < kCentred)
        m_stickLocked = false;
}

// A teleport component is found only through the tool, so m_tool may be used once teleport is
// known to exist.
bool TouchpadLocomotion::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    TeleportComponent* teleport = GetTeleport();
    if (!teleport || button != QX::VR::BUTTON_TOUCHPAD || !GripHeld(controller) ||
        !Locomotion::HandSetting(m_tool->IsPrimary(), "Teleport"))
        return false;
    teleport->StartAiming();
    return true;
}

bool TouchpadLocomotion::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    // The release of any button ends a flight; only the touchpad's release ends an aim.
    m_flying = false;
    TeleportComponent* teleport = GetTeleport();
    if (!teleport || !teleport->IsAiming() || button != QX::VR::BUTTON_TOUCHPAD)
        return false;
    teleport->StopAiming();
    return true;
}

bool TouchpadLocomotion::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int)
{
    // Start and current position are set together, so the swipe has no length until Update records
    // a movement.
    m_touchStart = m_touchCurrent = Stick(controller);
    m_swipeCancelled = false;
    return false;
}

// Judges the finished touch: it turns the view if the touch was short, not cancelled, and went
// left or right while this hand's radial menu was closed. A swipe of (0.7, 0.2) over 0.2 seconds
// turns right; up and down do nothing here.
bool TouchpadLocomotion::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
    const bool menuOpen = display && display->IsViewVisible(m_tool->IsPrimary() ? RadialMenuViews::kPrimary
                                                                                : RadialMenuViews::kSecondary);
    if (!menuOpen && !m_swipeCancelled && m_touchTime > kSwipeMinSeconds && m_touchTime < kSwipeMaxSeconds)
    {
        m_flyingHand = controller && controller->IsPrimary();
        // The swipe has to be read before the start point is reset below.
        const int swipe = SwipeOf(m_touchStart, m_touchCurrent);
        if (swipe == SWIPE_LEFT || swipe == SWIPE_RIGHT)
            m_owner->RotateView(swipe == SWIPE_RIGHT);
    }
    m_touchTime = 0.0f;
    m_touchStart = glm::vec2(0.0f);
    return false;
}

// Measures the movement alone; the time limits of OnButtonUntouch are not applied.
int TouchpadLocomotion::GetSwipeDirection() const
{
    return SwipeOf(m_touchStart, m_touchCurrent);
}

void TouchpadLocomotion::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    const int touchpad = controller ? controller->GetButton(QX::VR::BUTTON_TOUCHPAD) : 0;
    const bool pressed = (touchpad & QX::VR::k_buttonPressed) != 0;
    TeleportComponent* teleport = GetTeleport();
    // Stands before the headset test so that an aim also ends when the controller is gone, which
    // reads as not pressed. While aiming, the release event has to reach OnButtonUnpress before
    // this line does, or the aim is cancelled and not stopped.
    if (teleport && teleport->IsAiming() && !pressed)
        teleport->Cancel();
    if (!Locomotion::HeadsetInUse(core) || !controller)
    {
        m_touchTime = 0.0f;
        m_touchStart = glm::vec2(0.0f);
        return;
    }
    if (pressed)
        m_touchTime = kSwipeMaxSeconds; // a press is never a swipe
    else if (touchpad & QX::VR::k_buttonTouched)
    {
        // Seconds add up only while the pad is touched without being pressed; after a press they
        // go on from 0.35, so the rest of that touch can't become a swipe either.
        m_touchTime += seconds;
        m_touchCurrent = Stick(controller);
    }
    const bool primary = controller->IsPrimary();
    // A flight grows out of an aim on the primary hand: raising the pointer to within 20 degrees
    // of straight up cancels the aim and starts flying.
    if (m_flyingHand && primary && teleport && teleport->IsAiming() && Locomotion::HandSetting(true, "FreeFly") &&
        PointsUp(core, controller) && !m_flying)
    {
        CancelTeleport();
        m_flying = true;
        m_flyingHand = primary;
    }
    if (m_flying && primary == m_flyingHand)
    {
        m_owner->FlyStep(seconds);
        m_owner->DrawFlyLine(seconds);
    }
    else
        m_flyRamp = 0.0f;
}

// --- the component -----------------------------------------------------------------

SwipeControlComponent::SwipeControlComponent(Tool* tool)
    : ToolComponent(tool), m_thumbstick(std::make_shared<ThumbstickLocomotion>(tool, this)),
      m_touchpad(std::make_shared<TouchpadLocomotion>(tool, this))
{
}

SwipeControlComponent::~SwipeControlComponent() = default;

bool SwipeControlComponent::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                          int button)
{
    return m_activeScheme && m_activeScheme->OnButtonPress(controller, other, button);
}

bool SwipeControlComponent::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                            int button)
{
    return m_activeScheme && m_activeScheme->OnButtonUnpress(controller, other, button);
}

bool SwipeControlComponent::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                          int button)
{
    return m_activeScheme && m_activeScheme->OnButtonTouch(controller, other, button);
}

bool SwipeControlComponent::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                            int button)
{
    return m_activeScheme && m_activeScheme->OnButtonUntouch(controller, other, button);
}

// Chooses the scheme on the first run and again whenever the hardware type changes, then runs it.
// Both schemes are built in the constructor and held by the component, so the raw pointer used for
// forwarding stays valid across a switch.
void SwipeControlComponent::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!Locomotion::HeadsetInUse(core))
        return;
    // HeadsetInUse has already shown that the core and the selector exist; only the device can
    // still be null, and it then counts as no hardware, which gets the touchpad scheme.
    const std::shared_ptr<VRDevice> device = core->GetVRSelector()->GetVR();
    const int type = device ? device->GetHardwareType() : VR_HARDWARE_NONE;
    if (type != m_lastHardwareType || !m_activeScheme)
    {
        m_lastHardwareType = type;
        if (type == VR_HARDWARE_OCULUS || type == VR_HARDWARE_WMR_MOTION_CONTROLLERS)
            m_activeSchemeRef = m_thumbstick;
        else
            m_activeSchemeRef = m_touchpad;
        m_activeScheme = m_activeSchemeRef.get();
    }
    m_activeScheme->Update(seconds);
}

bool SwipeControlComponent::UsesThumbstick()
{
    return m_activeScheme && m_activeScheme->UsesThumbstick();
}

void SwipeControlComponent::CancelSwipe()
{
    if (m_activeScheme)
        m_activeScheme->CancelSwipe();
}

// Turns the world by one fixed step about the user's head. Turning alone would swing the head to
// another place, so the position is animated too, by the distance the head would have moved.
// Without a controller, the tool's own hand decides which setting applies.
void SwipeControlComponent::RotateView(bool right)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    QX::VRWorldTransform* world = Locomotion::GetWorld(core);
    const bool primary = controller ? controller->IsPrimary() : m_tool && m_tool->IsPrimary();
    if (!world || !Locomotion::HandSetting(primary, "SwipeToRotate") || Locomotion::DemoMode() ||
        Locomotion::NavigationLocked(core))
        return;
    const glm::vec3 headBefore = world->GetHeadInWorld();
    const float yaw = world->GetAngle();
    // Turning right lowers the yaw.
    const float turned = right ? yaw - k_turnRadians : yaw + k_turnRadians;
    // Where the head would be after the turn alone.
    world->SetAngle(turned);
    // With the head at (2, 0) before and (1.5, 0.3) after the turn, the world's position has to
    // change by (0.5, -0.3) to bring the head back.
    const glm::vec3 headAfter = world->GetHeadInWorld();
    // The old yaw is put back so that the animation starts from it and the trial turn isn't left
    // standing.
    world->SetAngle(yaw);
    world->AnimateAngleTo(turned);
    world->AnimatePositionTo(world->GetPosition() + headBefore - headAfter);
}

// Moves the world's position along the pointer, faster the further the hand is from the head and
// the longer the flight has lasted.
void SwipeControlComponent::FlyStep(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    QX::VRWorldTransform* world = Locomotion::GetWorld(core);
    if (!world || !controller || !m_activeScheme)
        return;
    // A reference, so the growth is stored in the active scheme, which sets it back to 0 when its
    // flight is over.
    float& ramp = m_activeScheme->m_flyRamp;
    ramp = std::min(LocomotionScheme::k_maxRamp, ramp + seconds);
    const glm::vec3 forward = Locomotion::GetWorldPointer(core, controller).direction;
    const float reach = glm::distance(world->GetHeadInWorld(), world->LocalToWorld(controller->GetPosition()));
    // The direction has unit length, so the speed is reach x ramp x 0.5: a reach of 0.6 and a ramp
    // of 0.5 give 0.15 units per second, whatever the frame rate.
    world->SetPosition(world->GetPosition() + forward * seconds * reach * ramp * 0.5f);
}

void SwipeControlComponent::DrawFlyLine(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    if (!core || !controller)
        return;
    const Locomotion::WorldPointer pointer = Locomotion::GetWorldPointer(core, controller);
    // The speed comes to 0.1 of phase per second, so one such line drawn per frame repeats its
    // pattern about every 0.6 seconds. At length 0.5 the fading gives an alpha of 63 at the hand
    // and 0 at the far end.
    AnimatedDashedLine::Draw(core->GetGeometryRenderer(), pointer.origin,
                             pointer.origin + kFlyLineLength * pointer.direction, kFlyLineSize,
                             glm::ivec4(0, 255, 0, 255), seconds * 10.0f, true);
}
