/*
 * Turns the controller's pointer pose into a two-point line strip for the geometry renderer. The
 * pose is used as the controller gives it unless the core has a world transform, which then moves
 * both origin and orientation; with no controller or renderer nothing is queued.
 */
#include "toolchain/components/default/linepointercomponent.h"

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/tool.h"

LinePointerComponent::LinePointerComponent(Tool* tool) : ToolComponent(tool)
{
}

LinePointerComponent::~LinePointerComponent() = default;

void LinePointerComponent::DrawLine(const VRHandControllerPtr& controller, float length, float width,
                                    const glm::ivec3& colour, bool share)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
    if (!controller || !renderer)
        return;
    glm::vec3 origin = controller->GetPointerOrigin();
    glm::mat4 orientation = controller->GetPointerOrientation();
    if (const QX::VRWorldTransform* world = core->GetVRWorldTransform())
    {
        origin = world->LocalToWorld(origin);
        orientation = world->RotateToWorld(orientation);
    }
    const glm::vec3 direction = -glm::vec3(orientation[2]);
    // Written as a negated test so that NaN takes the default too.
    if (!(length > 0.0f))
        length = k_defaultLength;
    // Both offsets count from the origin: length 2 draws from 0.05 to 2, so 1.95 is visible.
    renderer->AddOpaqueVertex(origin + k_startOffset * direction, width, colour);
    renderer->AddOpaqueVertex(origin + length * direction, width, colour);
    if (share)
        if (UserGeometrySync* sync = core->GetUserGeometrySync())
            sync->AddLineStrip();
    renderer->EndLineStrip();
}
