#include "toolchain/components/default/defaulttoolobjectmover.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "interactiveobject/flipmenu/flipmenu.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "studio/imagearc.h"
#include "studio/podium.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"

namespace
{
constexpr float kHoverPulse = 1.0f;
constexpr float kGrabPulse = 0.25f;
// Hands closer than this at the grab give no usable scale reference.
constexpr float kMinGrabDistance = 1e-6f;

bool ObjectMoverDisabled()
{
    return Tutorial::GetInstance()->GetVar("NoObjectMover");
}

void TellTutorial(const char* event)
{
    Tutorial* tutorial = Tutorial::GetInstance();
    if (tutorial->IsActive())
        tutorial->OnEvent(event);
}

glm::vec3 ToObject(const glm::mat4& inverseObject, const glm::vec3& point)
{
    return glm::vec3(inverseObject * glm::vec4(point, 1.0f));
}

// Half of the turn normalise(r x v, r . v + 1) as a quaternion.
glm::quat HalfTurn(const glm::vec3& r, const glm::vec3& v)
{
    const glm::vec3 axis = glm::cross(r, v);
    glm::quat q(glm::dot(r, v) + 1.0f, axis.x, axis.y, axis.z);
    const float length = glm::length(q);
    if (!(length > 0.0f))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    q = q / length;
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    if (q.w > 0.9999999f)
        return glm::normalize(glm::lerp(identity, q, 0.5f));
    return glm::slerp(identity, q, 0.5f);
}

bool IsOnWristHand(const VRHandControllerPtr& controller)
{
    return controller->IsPrimary() != ConfigManager::GetBoolVariable("isPrimaryWristHand");
}
} // namespace

DefaultToolObjectMover::DefaultToolObjectMover(Tool* tool) : ToolComponent(tool)
{
}

DefaultToolObjectMover::~DefaultToolObjectMover() = default;

glm::mat4 DefaultToolObjectMover::ComputeHandMatrix(const VRHandControllerPtr& controller) const
{
    if (!controller)
        return glm::mat4(1.0f);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    const glm::vec3 position = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    const glm::mat4 rotation = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    return glm::translate(glm::mat4(1.0f), position) * rotation;
}

VRHandControllerPtr DefaultToolObjectMover::GetOtherController() const
{
    DefaultToolDevices* devices = GetDevices();
    if (!devices || !m_tool)
        return nullptr;
    const VRHandControllerPtr primary = devices->GetPrimaryController();
    return primary != m_tool->GetController() ? primary : devices->GetSecondaryController();
}

std::pair<glm::vec3, glm::vec3> DefaultToolObjectMover::GetTipPositions() const
{
    const glm::vec3 tip = GetControllerTip(m_tool ? m_tool->GetController() : nullptr);
    const VRHandControllerPtr other = GetOtherController();
    return {tip, other ? GetControllerTip(other) : tip};
}

DefaultToolObjectMover* DefaultToolObjectMover::OtherMover(const VRHandControllerPtr& other) const
{
    const std::shared_ptr<Toolchain> toolchain = m_tool ? m_tool->GetToolchain().lock() : nullptr;
    if (!toolchain || !other)
        return nullptr;
    const std::shared_ptr<Tool> tool = toolchain->GetActiveTool(other);
    DefaultToolObjectMover* mover = tool ? tool->GetComponent<DefaultToolObjectMover>() : nullptr;
    return mover == this ? nullptr : mover;
}

void DefaultToolObjectMover::UpdateHover(const VRHandControllerPtr& controller, Core* core, DefaultToolScene* scene)
{
    if (ObjectMoverDisabled())
        return;
    if (!controller)
    {
        if (scene && scene->IsHighlighted())
            scene->SetHighlighted(false);
        return;
    }
    const std::shared_ptr<InteractiveObject> previous = m_hoveredObject.lock();
    const glm::vec3 tip = GetControllerTip(controller);
    const bool primary = controller->IsPrimary();
    if (!m_grabbing)
    {
        if (scene)
            scene->SetHighlighted(false);
        ObjectScene* objects = core ? core->GetObjectScene() : nullptr;
        const std::shared_ptr<InteractiveObject> candidate = objects ? objects->GetClosestObject(tip, 0.0f) : nullptr;
        if (previous && previous != candidate)
        {
            bool& hovered = primary ? previous->m_hoveredPrimary : previous->m_hoveredSecondary;
            if (hovered)
            {
                if (previous->m_onHoverExit)
                    previous->m_onHoverExit(primary);
                hovered = false;
            }
        }
        if (candidate && candidate->m_enabled)
        {
            if (scene)
                scene->SetHighlighted(true);
            if (candidate != previous && candidate->m_hapticFeedback)
                controller->Vibrate(kHoverPulse, 0);
            bool& hovered = primary ? candidate->m_hoveredPrimary : candidate->m_hoveredSecondary;
            if (!hovered)
            {
                if (candidate->m_onHoverEnter)
                    candidate->m_onHoverEnter(primary);
                hovered = true;
            }
        }
        m_hoveredObject = candidate;
    }
    if (previous && previous->m_enabled && m_grabbing)
    {
        if (scene)
            scene->SetHighlighted(true);
        m_targetMatrix = ComputeHandMatrix(controller) * glm::inverse(m_handMatrixAtGrab) * m_objectMatrixAtGrab;
    }
}

bool DefaultToolObjectMover::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                           int button)
{
    if (button != QX::VR::BUTTON_TRIGGER || !controller || ObjectMoverDisabled())
        return false;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    ImageArc* arc = core ? core->GetImageArc() : nullptr;
    if (arc && controller->GetButton(QX::VR::BUTTON_TRIGGER) == (QX::VR::k_buttonTouched | QX::VR::k_buttonPressed))
    {
        arc->SetGrabHand(controller->IsPrimary() ? 1 : 0);
        arc->BeginDrag(world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition());
    }
    const std::shared_ptr<InteractiveObject> object = m_hoveredObject.lock();
    if (!object || m_grabbing)
    {
        FlipMenu* flip = core ? core->GetFlipMenu() : nullptr;
        if (flip && IsOnWristHand(controller))
            flip->SetEnabled(false);
        return false;
    }
    TellTutorial("MenuMoveStep");
    if (object->m_hapticFeedback)
        controller->Vibrate(kGrabPulse, 0);
    m_handMatrixAtGrab = ComputeHandMatrix(controller);
    const std::pair<glm::vec3, glm::vec3> tips = GetTipPositions();
    m_objectMatrixAtGrab = object->GetModelMatrix();
    const VRHandControllerPtr other = GetOtherController();
    DefaultToolObjectMover* otherMover = OtherMover(other);
    if (otherMover && otherMover->m_hoveredObject.lock() == object && object->IsScalable())
    {
        otherMover->m_handMatrixAtGrab = otherMover->ComputeHandMatrix(other);
        const bool primary = controller->IsPrimary();
        const glm::mat4 inverseObject = glm::inverse(m_objectMatrixAtGrab);
        const glm::vec3 p = ToObject(inverseObject, primary ? tips.first : tips.second);
        const glm::vec3 s = ToObject(inverseObject, primary ? tips.second : tips.first);
        DefaultToolObjectMover* primaryMover = primary ? this : otherMover;
        primaryMover->m_twoHandVector = p - s;
        primaryMover->m_twoHandMidpoint = 0.5f * (p + s);
        if (!primary)
            primaryMover->m_objectMatrixAtGrab = m_objectMatrixAtGrab;
    }
    m_grabbing = true;
    if (!object->m_isGrabbed && object->m_onGrab)
        object->m_onGrab();
    object->m_isGrabbed = true;
    object->m_moved = true;
    return true;
}

bool DefaultToolObjectMover::OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                             int button)
{
    if (button != QX::VR::BUTTON_TRIGGER || !controller || ObjectMoverDisabled())
        return false;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    FlipMenu* flip = core ? core->GetFlipMenu() : nullptr;
    if (flip && IsOnWristHand(controller))
        flip->SetEnabled(true);
    const std::shared_ptr<InteractiveObject> object = m_hoveredObject.lock();
    const std::shared_ptr<InteractiveObject> released = m_lastReleasedObject.lock();
    if (released && released != object && released->m_onDeselect)
        released->m_onDeselect();
    if (!m_grabbing || !object)
        return false;
    m_objectMatrixAtGrab = object->GetModelMatrix();
    const VRHandControllerPtr other = GetOtherController();
    DefaultToolObjectMover* otherMover = OtherMover(other);
    if (otherMover && otherMover->m_hoveredObject.lock() == object)
    {
        // The other hand goes on holding the object from where it is now.
        otherMover->m_handMatrixAtGrab = otherMover->ComputeHandMatrix(other);
        otherMover->m_objectMatrixAtGrab = m_objectMatrixAtGrab;
    }
    TellTutorial("MenuMoveStep");
    if (object->m_isGrabbed && object->m_onRelease)
        object->m_onRelease();
    object->m_isGrabbed = false;
    m_objectMatrixAtGrab = glm::mat4(1.0f);
    m_lastReleasedObject = object;
    m_grabbing = false;
    return true;
}

void DefaultToolObjectMover::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    UpdateHover(controller, core, GetScene());
    if (!core || !controller)
        return;
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    const glm::vec3 position = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    const glm::mat4 rotation = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    Podium* podium = core->GetPodium();
    ImageArc* arc = core->GetImageArc();
    if (controller->IsPrimary())
    {
        if (podium)
        {
            podium->SetHandPosition(position);
            podium->SetHandRotation(rotation);
        }
        if (arc)
            arc->SetOtherHandPosition(position);
    }
    else
    {
        if (arc)
            arc->SetHandPosition(position);
        if (podium)
        {
            podium->SetOtherHandPosition(position);
            podium->SetOtherHandRotation(rotation);
        }
    }

    const std::shared_ptr<InteractiveObject> object = m_hoveredObject.lock();
    if (!m_tool->GetToolchain().lock() || !object || !m_grabbing)
        return;
    const VRHandControllerPtr other = GetOtherController();
    DefaultToolObjectMover* otherMover = OtherMover(other);
    const bool twoHanded = object->IsScalable() && otherMover && otherMover->m_grabbing &&
                           otherMover->m_hoveredObject.lock() == object;
    const bool primary = controller->IsPrimary();
    if (twoHanded && primary)
    {
        const float atGrab = glm::distance(glm::vec3(m_handMatrixAtGrab[3]),
                                           glm::vec3(otherMover->m_handMatrixAtGrab[3]));
        const glm::vec3 otherPosition = world ? world->LocalToWorld(other->GetPosition()) : other->GetPosition();
        const float now = glm::distance(position, otherPosition);
        // Two hands grabbing at one point give no reference: keep the size.
        const float scale = atGrab > kMinGrabDistance ? now / atGrab : 1.0f;
        const std::pair<glm::vec3, glm::vec3> tips = GetTipPositions();
        const glm::mat4 inverseObject = glm::inverse(m_objectMatrixAtGrab);
        const glm::vec3 p = ToObject(inverseObject, tips.first);
        const glm::vec3 s = ToObject(inverseObject, tips.second);
        const glm::vec3 midpoint = 0.5f * (p + s);
        const glm::quat turn = HalfTurn(m_twoHandVector, p - s);
        m_targetMatrix = m_objectMatrixAtGrab * glm::translate(glm::mat4(1.0f), midpoint) * glm::mat4_cast(turn) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(scale)) *
                         glm::translate(glm::mat4(1.0f), -m_twoHandMidpoint);
    }
    if (object->IsMovable() && (!twoHanded || primary))
        object->SetModelMatrix(m_targetMatrix);
}
