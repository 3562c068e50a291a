/*
 * Moves the world by the hand's displacement since the trigger was pulled, added to the world's
 * position at that moment. Update decides whether dragging is allowed and moves the world; the
 * button handlers start, end or hand over the drag, going by the permission the last Update left.
 * The drag record is shared by both hands' components, while the grab position lives in the
 * component of the hand's active tool.
 */
#include "toolchain/components/locomotion/movementcomponent.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/locomotion/locomotionsupport.h"
#include "toolchain/components/radialmenu/radialmenuviews.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
// One drag for the whole process.
struct DragState
{
    // Written by Update and read by the button handlers, so a press before the first Update starts
    // nothing.
    bool allowed = false;
    bool dragging = false;
    bool hand = false;
    // In radians, as glm::rotate takes it.
    float yawAtGrab = 0.0f;
    glm::vec3 worldAtGrab = glm::vec3(0.0f);
};
DragState s_drag;

bool TriggerHeld(const VRHandControllerPtr& controller)
{
    return controller && (controller->GetButton(QX::VR::BUTTON_TRIGGER) & QX::VR::k_buttonPressed) != 0;
}
} // namespace

MovementComponent::MovementComponent(Tool* tool) : ToolComponent(tool)
{
}

MovementComponent::~MovementComponent() = default;

bool MovementComponent::IsDragging()
{
    return s_drag.dragging;
}

bool MovementComponent::GetDraggingHand()
{
    return s_drag.hand;
}

// The component that notes the position is found through the tool active on this controller and
// need not be this one: on a handover it belongs to the other hand, whose own Update then measures
// from it.
void MovementComponent::StartDrag(const VRHandControllerPtr& controller)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    const std::shared_ptr<Toolchain> toolchain = menus ? menus->GetToolchain() : nullptr;
    const std::shared_ptr<Tool> tool = toolchain ? toolchain->GetActiveTool(controller) : nullptr;
    MovementComponent* movement = tool ? tool->GetComponent<MovementComponent>() : nullptr;
    if (!movement || !controller)
        return;
    movement->m_grabPosition = controller->GetPosition();
    if (const QX::VRWorldTransform* world = Locomotion::GetWorld(core))
        s_drag.worldAtGrab = world->GetPosition();
}

bool MovementComponent::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&, int button)
{
    if (!s_drag.allowed || button != QX::VR::BUTTON_TRIGGER || !controller)
        return false;
    StartDrag(controller);
    if (const QX::VRWorldTransform* world = Locomotion::GetWorld(m_tool ? m_tool->GetCore() : nullptr))
        s_drag.yawAtGrab = world->GetAngle();
    s_drag.hand = controller->IsPrimary();
    s_drag.dragging = true;
    return true;
}

bool MovementComponent::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                        int button)
{
    if (!s_drag.allowed || (button != QX::VR::BUTTON_GRIP && button != QX::VR::BUTTON_TRIGGER) || !controller ||
        controller->IsPrimary() != s_drag.hand)
        return false;
    // Only a drag that is on passes to the other hand.
    const bool wasDragging = s_drag.dragging;
    s_drag.dragging = false;
    // Update calls this each frame while the trigger is up, so without wasDragging the other
    // hand's held trigger would start a drag after none was on.
    if (wasDragging && other && TriggerHeld(other))
    {
        s_drag.hand = other->IsPrimary();
        StartDrag(other);
        s_drag.dragging = true;
    }
    return true;
}

void MovementComponent::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    FlipMenu* flip = core ? core->GetFlipMenu() : nullptr;
    const bool locked = Locomotion::NavigationLocked(core);
    // The flip menu is reached only through the core, so once this is true the core can be used
    // below without a test.
    s_drag.allowed = flip && flip->GetIsGrabMoveEnabled() && !locked;
    const VRHandControllerPtr controller = m_tool->GetController();
    if (!s_drag.allowed || !controller)
        return;
    if (!TriggerHeld(controller))
    {
        MenuStateMachine* menus = core->GetMenuStateMachine();
        const std::shared_ptr<Toolchain> toolchain = menus ? menus->GetToolchain() : nullptr;
        const VRHandControllerPtr other =
            toolchain ? (controller->IsPrimary() ? toolchain->GetSecondaryController()
                                                 : toolchain->GetPrimaryController())
                      : nullptr;
        // Ends or hands over a drag whose release event hasn't done so. For the hand that isn't
        // dragging, the hand test in there refuses the call.
        OnButtonUnpress(controller, other, QX::VR::BUTTON_TRIGGER);
        return;
    }
    VirtualDisplay* display = core->GetVirtualDisplay();
    const bool radialOpen = display && display->IsViewVisible(controller->IsPrimary() ? RadialMenuViews::kPrimary
                                                                                      : RadialMenuViews::kSecondary);
    QX::VRWorldTransform* world = Locomotion::GetWorld(core);
    // Both hands' components get here, but only the dragging hand's may move the world. An open
    // radial menu holds the world still without ending the drag.
    if (radialOpen || !world || controller->IsPrimary() != s_drag.hand || !s_drag.dragging)
        return;
    // The offset runs against the hand: grabbed at x 0.2 and now at 0.5, the target lies 0.3 below
    // the world's x at the grab. Measuring from the grab and not from the last frame keeps errors
    // from adding up.
    m_targetPosition = m_grabPosition - controller->GetPosition() + s_drag.worldAtGrab;
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), s_drag.yawAtGrab, glm::vec3(0.0f, 0.0f, 1.0f));
    // Only the displacement is turned, from the hand's tracked axes to the world's; the position
    // at the grab is in world axes already.
    world->SetPosition(glm::vec3(turn * glm::vec4(m_targetPosition - s_drag.worldAtGrab, 0.0f)) + s_drag.worldAtGrab);
}
