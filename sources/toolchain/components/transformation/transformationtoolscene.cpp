/*
 * Adds the point-set marker to the default tool scene. Draw lets the base class draw first, then
 * reads the controller's pose and the tool's registration state and hands one small sphere to the
 * geometry renderer.
 */
#include "toolchain/components/transformation/transformationtoolscene.h"

#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "toolchain/components/transformation/transformationtool.h"
#include "toolchain/tool.h"

TransformationToolScene::TransformationToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

TransformationToolScene::~TransformationToolScene() = default;

void TransformationToolScene::Draw(QX::RenderList& list, QX::Camera& camera)
{
    DefaultToolScene::Draw(list, camera);
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    const VRHandControllerPtr controller = m_tool ? m_tool->GetController() : nullptr;
    const TransformationTool* logic = m_tool ? m_tool->GetComponent<TransformationTool>() : nullptr;
    // The base drawing is already done, so the returns from here on drop only the marker.
    if (!core || !controller || !core->GetProject() || !logic || logic->GetRegistrationMode() == 0)
        return;
    const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    if ((keyFrames && keyFrames->GetIsCapturing()) || !renderer)
        return;
    const QX::VRWorldTransform* world = core->GetVRWorldTransform();
    // Without a world transform the controller's own pose is used unchanged.
    const glm::vec3 w = world ? world->LocalToWorld(controller->GetPosition()) : controller->GetPosition();
    const glm::mat4 wo = world ? world->RotateToWorld(controller->GetOrientation()) : controller->GetOrientation();
    const glm::ivec3 colour =
        TransformationTool::IsSecondPointPending() ? glm::ivec3(0, 0, 255) : glm::ivec3(255, 0, 0);
    // The negated third column of the orientation points forward, so the marker sits 0.07 ahead of
    // the controller's position.
    renderer->AddOpaqueVertex(w - 0.07f * glm::vec3(wo[2]), 0.0035f, colour);
    if (UserGeometrySync* sync = core->GetUserGeometrySync())
        sync->AddSpheres();
    // Ends the spheres, so it has to follow both the marker and the synced ones.
    renderer->EndSpheres();
}
