/*
 * Supplies the neutral behaviour a tool component inherits and the lookups it uses to reach its
 * surroundings. The event handlers, parameter reading and per-frame update do nothing until a
 * subclass overrides them. Sibling parts and the controller tip are reached through the owning
 * tool, and from there through its core, with each pointer tested on the way so that a component
 * without a tool still gets an answer.
 */
#include "toolchain/toolcomponent.h"

#include "engine/core.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/linepointercomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"

namespace
{
// How far ahead of the controller's origin its tip lies, along -z.
constexpr float kTipDistance = 0.07f;
} // namespace

ToolComponent::ToolComponent(Tool* tool) : m_tool(tool)
{
}

ToolComponent::~ToolComponent() = default;

bool ToolComponent::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    // False leaves a queued event unanswered, so it goes on to the next component in priority
    // order.
    return false;
}

bool ToolComponent::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool ToolComponent::OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool ToolComponent::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

void ToolComponent::ReadParameters(const pugi::xml_node&)
{
}

void ToolComponent::Update(float)
{
}

bool ToolComponent::IsHidden()
{
    return true;
}

bool ToolComponent::IsDisabled()
{
    return false;
}

DefaultToolScene* ToolComponent::GetScene() const
{
    return m_tool ? m_tool->GetComponent<DefaultToolScene>() : nullptr;
}

DefaultToolDevices* ToolComponent::GetDevices() const
{
    return m_tool ? m_tool->GetComponent<DefaultToolDevices>() : nullptr;
}

LinePointerComponent* ToolComponent::GetLinePointer() const
{
    return m_tool ? m_tool->GetComponent<LinePointerComponent>() : nullptr;
}

glm::vec3 ToolComponent::GetControllerTip(VRHandControllerPtr controller) const
{
    if (!controller)
        return glm::vec3(0.0f);
    const glm::mat4& pose = controller->GetOrientation();
    // With position (0, 1, 0) and an identity pose this gives (0, 1, -0.07).
    const glm::vec3 tip = controller->GetPosition() + glm::vec3(pose[3]) - kTipDistance * glm::vec3(pose[2]);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    QX::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
    // Without a core or a world transform the tip is returned untransformed, in the controller's
    // own space.
    return world ? world->LocalToWorld(tip) : tip;
}

glm::vec3 ToolComponent::GetControllerTipInProject(VRHandControllerPtr controller) const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation)
        return glm::vec3(0.0f);
    // An empty controller still gets its (0, 0, 0) mapped here, so the result need not be zero.
    return transformation->WorldToModel(GetControllerTip(controller));
}
