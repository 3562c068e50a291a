/*
 * Runs a touchpad dial for slab clipping and draws the volume's slice on a square patch. Touch
 * events start and stop the dial, and each update advances it and records its detent beside the
 * one before, so a reader can see a step. The patch goes from project space through the project's
 * corrected transform, is rendered by the octree into a frame buffer, copied into the scene's own
 * buffer and handed to the data slice renderer as a texture. ReadParameters must run first, since
 * it sets up both the dial and that buffer.
 */
#include "toolchain/components/cutplane/cutplanetoolscene.h"

// First: it brings GL.
#include <epoxy/gl.h>

#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "projects/dataslicerenderer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/tool.h"

namespace
{
constexpr int kCutPatchSide = 512;

glm::vec3 PatchPoint(const glm::mat4& m, const glm::vec3& p)
{
    return glm::vec3(m * glm::vec4(p, 1.0f));
}
} // namespace

CutPlaneToolScene::CutPlaneToolScene(Tool* tool) : DefaultToolScene(tool)
{
}

CutPlaneToolScene::~CutPlaneToolScene() = default;

void CutPlaneToolScene::ReadParameters(const pugi::xml_node& element)
{
    DefaultToolScene::ReadParameters(element);
    m_dial.detentCount[0] = kDialDetents;
    m_dial.velocity[0] = 0.0f;
    m_dial.coast[0] = false;
    m_dial.wrap = true;
    // Both detents start equal, so the first reader sees no step.
    m_currentDetent = m_dial.currentDetent[0];
    m_previousDetent = m_currentDetent;
    // Made at its first use: display instances and hands that never show a
    // patch cost nothing.
    m_patchFrameBuffer.CreateOnFirstUse(kCutPatchSide, kCutPatchSide, false, true, true, false);
}

bool CutPlaneToolScene::SlabClipping(const VRHandControllerPtr& controller) const
{
    // Without a controller the tool's own hand decides, and with neither the left hand's setting
    // is read.
    const bool primary = controller ? controller->IsPrimary() : (m_tool && m_tool->IsPrimary());
    return ConfigManager::GetBoolVariable(primary ? "useSlabClippingR" : "useSlabClippingL");
}

bool CutPlaneToolScene::OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                      int button)
{
    // The base class's answer is dropped: slab clipping alone decides whether the touch is taken.
    DefaultToolScene::OnButtonTouch(controller, other, button);
    if (!SlabClipping(controller))
        return false;
    if (button == QX::VR::BUTTON_TOUCHPAD && controller)
    {
        const std::pair<float, float> axis = controller->GetAxis(0);
        m_dial.Touch(glm::vec2(axis.first, axis.second));
    }
    return true;
}

bool CutPlaneToolScene::OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                                        int button)
{
    // The dial is let go even with clipping off, so a touch begun before the setting changed still
    // ends.
    DefaultToolScene::OnButtonUntouch(controller, other, button);
    if (button == QX::VR::BUTTON_TOUCHPAD)
        m_dial.Untouch();
    return SlabClipping(controller);
}

void CutPlaneToolScene::Update(float seconds)
{
    m_dial.Update(m_tool ? m_tool->GetController() : nullptr, seconds);
    // The old value is saved first, so a step shows for one update: going from 4 to 5 gives 4 and
    // 5, then 5 and 5.
    m_previousDetent = m_currentDetent;
    m_currentDetent = m_dial.currentDetent[0];
}

void CutPlaneToolScene::RenderDataPatch(const glm::vec3& centre, const glm::mat4& patchMatrix, float size)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::shared_ptr<DataSliceRenderer> slices = project ? project->GetDataSliceRenderer() : nullptr;
    if (!slices)
        return;
    const glm::mat4 model = project->GetTransformation()->GetCorrectedTransform();
    const glm::mat3 q(patchMatrix);
    // Maps an offset in patch units, where the sides lie at 0.5 from the centre, to a transformed
    // point.
    const auto at = [&](const glm::vec3& d) { return PatchPoint(model, centre + size * (q * d)); };
    for (const glm::vec3& d : {glm::vec3(-0.5f, 0.0f, 0.5f), glm::vec3(0.5f, 0.0f, 0.5f), glm::vec3(-0.5f, 0.0f, -0.5f)})
        slices->AddVertex(at(d), 0.0f, glm::ivec4(0));
    const glm::vec3 origin = PatchPoint(model, centre);
    // The columns are half the width, half the height and a thin step along the normal, so the
    // inverse takes the patch to -1..1. With size 2, no rotation and an identity model, the corner
    // (-0.5, 0, 0.5) lands on (-1, -1, 0). Subtracting the origin removes the translation from the
    // three directions.
    const glm::mat4 frame(glm::vec4(at(glm::vec3(0.5f, 0.0f, 0.0f)) - origin, 0.0f),
                          glm::vec4(at(glm::vec3(0.0f, 0.0f, -0.5f)) - origin, 0.0f),
                          glm::vec4(at(glm::vec3(0.0f, 0.01f, 0.0f)) - origin, 0.0f), glm::vec4(origin, 1.0f));
    // The slice pass and the copy change the bindings, so the caller's are kept here and put back
    // afterwards.
    GLint drawBinding = 0, readBinding = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    QX::FrameBuffer* slice = project->GetOctree()->RenderSlice(glm::inverse(frame), glm::mat4(1.0f), false);
    if (slice)
    {
        slice->BindForRead();
        m_patchFrameBuffer.BindForDraw();
        glBlitFramebuffer(0, 0, kCutPatchSide, kCutPatchSide, 0, 0, kCutPatchSide, kCutPatchSide, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    slices->SetSliceTexture(m_patchFrameBuffer.GetColorTexture());
    slices->EndSlices();
}
