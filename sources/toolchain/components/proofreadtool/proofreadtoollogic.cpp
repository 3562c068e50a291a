/*
 * Turns trigger and touchpad input into steps through the skeleton. A press only starts a timer,
 * Update advances it and finds the node under the tip, and the release decides whether the press
 * was a click. The node found by Update is shared: the drawing reads it, and a later trigger
 * release visits it. Project and manager are looked up again on each call, so work stops early
 * while either is missing.
 */
#include "toolchain/components/proofreadtool/proofreadtoollogic.h"

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "engine/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/tool.h"

namespace
{
// The length a skeleton transform gives a unit diagonal.
float DiagonalScale(const glm::mat4& transform)
{
    // The zero w keeps the translation out. 0.57735 is about 1/sqrt(3), so the input has length 1
    // and a uniform scale of 2 gives about 2.
    return glm::length(glm::vec3(transform * glm::vec4(0.57735f, 0.57735f, 0.57735f, 0.0f)));
}
} // namespace

ProofreadToolLogic::ProofreadToolLogic(Tool* tool) : ToolComponent(tool)
{
}

ProofreadToolLogic::~ProofreadToolLogic() = default;

Core* ProofreadToolLogic::GetCore() const
{
    return m_tool ? m_tool->GetCore() : nullptr;
}

// Null without a tool, core or project, so callers must check the result.
BaseProject* ProofreadToolLogic::Bound() const
{
    Core* core = GetCore();
    return core ? core->GetProject() : nullptr;
}

SWCManager* ProofreadToolLogic::Manager() const
{
    BaseProject* bound = Bound();
    return bound ? bound->GetSWCManager() : nullptr;
}

bool ProofreadToolLogic::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        m_triggerHeld = true;
        m_triggerTime = 0.0f;
        return true;
    }
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        m_touchpadHeld = true;
        m_touchpadTime = 0.0f;
        return true;
    }
    return false;
}

void ProofreadToolLogic::TeleportToNextNode(BaseProject* bound)
{
    Core* core = GetCore();
    SWCManager* manager = bound ? bound->GetSWCManager() : nullptr;
    if (!core || !manager)
        return;
    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    manager->TeleportToNextNode(bound, core->GetCamera(), world ? world->GetAnchorInWorld() : glm::vec3(0.0f));
}

bool ProofreadToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    BaseProject* bound = Bound();
    SWCManager* manager = bound ? bound->GetSWCManager() : nullptr;
    if (!manager)
        return false;
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        // A release after 0.4 s on a hovered node visits it; one after 1.2 s, or with no node
        // hovered, only resets the timer. Both count as handled.
        if (m_triggerTime < kClickSeconds && m_hoveredNode != -1)
        {
            const int64_t visited = m_hoveredNode;
            manager->SetVisited(visited);
            manager->WriteJSON(bound);
            if (manager->IsLeaf(visited))
                TeleportToNextNode(bound);
        }
        m_triggerHeld = false;
        m_triggerTime = 0.0f;
        return true;
    }
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        // The flag keeps the release that ends an undo hold from also teleporting. Held for 1.6 s,
        // the touchpad undoes at about 0.75 s and 1.5 s and leaves the timer near 0.1 s, which
        // would pass as a click; the flag blocks it and is cleared for the next press.
        if (m_touchpadTime < kClickSeconds && !m_longPressDone)
            TeleportToNextNode(bound);
        else
            m_longPressDone = false;
        m_touchpadHeld = false;
        m_touchpadTime = 0.0f;
        return true;
    }
    return false;
}

void ProofreadToolLogic::Update(float seconds)
{
    if (m_triggerHeld)
        m_triggerTime += seconds;
    if (m_touchpadHeld)
        m_touchpadTime += seconds;
    BaseProject* bound = Bound();
    SWCManager* manager = bound ? bound->GetSWCManager() : nullptr;
    ITransformation* transformation = bound ? bound->GetTransformation() : nullptr;
    if (!manager || !transformation)
        return;

    const glm::vec3 tip = GetControllerTipInProject(m_tool ? m_tool->GetController() : nullptr);
    glm::vec3 query = tip;
    const std::pair<int64_t, glm::vec4> nearest = manager->GetNearestNode(query);
    m_hoveredNode = -1;
    if (nearest.first != -1)
    {
        // The node's vector holds the radius in x and the position in y, z and w. With the tip 0.5
        // from the centre and a radius of 0.3, outside is 0.2; at a scale of 0.04 that is 0.008
        // world units, so a ready node is hovered. Inside the node the value is negative and
        // passes too.
        const float outside = glm::distance(tip, glm::vec3(nearest.second.y, nearest.second.z, nearest.second.w)) -
                              nearest.second.x;
        if (outside * transformation->GetScale() < kHoverDistance && manager->IsReady(nearest.first))
            m_hoveredNode = nearest.first;
    }
    DrawHoveredNode();

    if (m_touchpadTime >= kUndoSeconds)
    {
        // Set even when there is nothing to undo, so a long hold never ends as a click. Restarting
        // the timer makes the undo repeat while the touchpad stays held.
        m_longPressDone = true;
        m_touchpadTime = 0.0f;
        if (manager->UndoLastVisit(bound))
            if (const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr)
                controller->Vibrate(kUndoPulse, 0);
    }
}

void ProofreadToolLogic::DrawHoveredNode()
{
    if (m_hoveredNode == -1)
        return;
    Core* core = GetCore();
    BaseProject* bound = Bound();
    SWCManager* manager = bound ? bound->GetSWCManager() : nullptr;
    ITransformation* transformation = bound ? bound->GetTransformation() : nullptr;
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!manager || !transformation || !renderer)
        return;
    const glm::vec4 vertex = manager->GetVertex(m_hoveredNode);
    const glm::vec3 world = transformation->ModelToWorld(glm::vec3(vertex.y, vertex.z, vertex.w));
    // A radius of 2 at project scale 0.01 and an unscaled skeleton transform gives 0.01 * 2 * 2.5
    // = 0.05.
    const float size = transformation->GetScale() * vertex.x * 2.5f * DiagonalScale(manager->GetTransform());
    renderer->AddVertex(world, size, glm::ivec4(90, 20, 255, 255));
    renderer->EndSpheres();
}
