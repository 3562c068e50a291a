// Thin cuts of the raw data: a slice through any view into the renderer's
// offscreen target, and the three orthogonal patches through one point.
#include <memory>
#include <set>

#include <epoxy/gl.h>
#include <glm/matrix.hpp>

#include "engine/core.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/octreedriverstate.h"
#include "foundation/voxels/octree/uniforms.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/dataslicerenderer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxshader/qxshader.h"

namespace
{
// The current render's value of a parameter, or the neutral one where the
// render has none of that name and type.
float FloatValue(RenderSchemes::Render& render, const char* name, float neutral)
{
    const RenderSchemes::Render::FloatParameter* parameter = render.FindFloatParameter(name);
    return parameter ? parameter->GetValue() : neutral;
}

glm::vec2 Vec2Value(RenderSchemes::Render& render, const char* name, const glm::vec2& neutral)
{
    const RenderSchemes::Render::Vec2Parameter* parameter = render.GetVec2Parameter(name);
    return parameter ? parameter->GetValue() : neutral;
}

glm::vec3 Vec3Value(RenderSchemes::Render& render, const char* name, const glm::vec3& neutral)
{
    const RenderSchemes::Render::Vec3Parameter* parameter = render.GetVec3Parameter(name);
    return parameter ? parameter->GetValue() : neutral;
}

glm::vec4 Vec4Value(RenderSchemes::Render& render, const char* name, const glm::vec4& neutral)
{
    const RenderSchemes::Render::Vec4Parameter* parameter = render.GetVec4Parameter(name);
    return parameter ? parameter->GetValue() : neutral;
}

// The slice program's values from the current render.
void SetSliceValues(Shader* program, RenderSchemes::Render& current, bool rgb, bool useBrightness)
{
    if (rgb)
    {
        const glm::vec4 brightness =
            useBrightness ? glm::vec4(Vec3Value(current, "Brightness", glm::vec3(1.0f)),
                                      FloatValue(current, RenderSchemes::k_fourthBrightness, 1.0f))
                          : glm::vec4(1.0f);
        VolumeUniforms::Set(program, "u_intensity_rgba", brightness);
        VolumeUniforms::Set(program, "u_channelThresholdsLow",
                            Vec4Value(current, "RGBA Threshold Low", glm::vec4(0.0f)));
        VolumeUniforms::Set(program, "u_channelThresholdsHigh",
                            Vec4Value(current, "RGBA Threshold High", glm::vec4(1.0f)));
        VolumeUniforms::Set(program, "u_channelWindowsLow", Vec4Value(current, "RGBA Window Low", glm::vec4(0.0f)));
        VolumeUniforms::Set(program, "u_channelWindowsHigh",
                            Vec4Value(current, "RGBA Window High", glm::vec4(1.0f)));
    }
    else
        VolumeUniforms::Set(program, "u_useZMap", current.IsOptionEnabled("ZMAP") ? 1u : 0u);
    VolumeUniforms::Set(program, "u_contrast", FloatValue(current, "Contrast", 1.0f));
    // The program scales channel 0's contrast by its first too.
    VolumeUniforms::Set(program, "u_channelContrasts", Vec4Value(current, "Contrast", glm::vec4(1.0f)));
    VolumeUniforms::Set(program, "u_intensity", useBrightness ? FloatValue(current, "Brightness", 1.0f) : 1.0f);
    VolumeUniforms::Set(program, "u_select", Vec2Value(current, "Window", glm::vec2(0.0f, 1.0f)));
    VolumeUniforms::Set(program, "u_threshold", Vec2Value(current, "Threshold", glm::vec2(0.0f, 1.0f)));
}

// The point carried to the world by the object-to-world matrix.
glm::vec3 ToWorld(const glm::mat4& objectToWorld, const glm::vec3& p)
{
    return glm::vec3(objectToWorld * glm::vec4(p, 1.0f));
}
} // namespace

QX::FrameBuffer* OctreeDriver::RenderSlice(const glm::mat4& view, const glm::mat4& projection, bool useBrightness)
{
    RenderSchemes::Render* current = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
    RenderSchemes::Render* slice = m_renderSchemes ? m_renderSchemes->GetSliceRender() : nullptr;
    if (!m_renderer || !m_transformation || !current || !slice)
        return nullptr;
    // 1.
    m_renderer->SetVolumeBlendMode(0);
    // 2: the camera carries the whole view in its projection, since a slice
    // view need not be a rigid one.
    QX::Camera camera;
    camera.SetProjectionMatrix(projection * view * glm::inverse(camera.GetViewMatrix()));
    // 3.
    const bool foveated = m_renderer->GetIsFoveated();
    m_renderer->SetFoveated(false);
    // 4.
    const bool rgb = current->IsOptionEnabled("COLORRGB");
    slice->EnableOption("COLORRGB", rgb, false);
    Shader* program = slice->GetShader();
    const bool usable = program && program->IsLinked() && program->Use();
    if (usable)
        SetSliceValues(program, *current, rgb, useBrightness);
    // 5.
    m_renderer->BeginOffscreenPass(camera, nullptr, glm::ivec2(512, 512));
    // 6.
    {
        std::lock_guard<std::mutex> lock(m_shared->drawnLock);
        m_shared->drawn.clear();
    }
    const ITransformation::Box bounds = m_transformation->GetBoundingBox();
    const Box volumeBox{bounds.first, bounds.second};
    const glm::vec3 head = m_useFakeHeadPosition ? m_fakeHeadPosition : HeadInWorld();
    m_eyePoint = glm::vec3(m_transformation->GetInverseCorrectedTransform() * glm::vec4(head, 1.0f));
    // 7.
    if (m_view.resolutionMode != 0)
    {
        std::set<uint64_t> ids;
        CollectFixedLevelNodes(0, volumeBox, ids);
    }
    else if (m_nodeCount > 0 && m_nodes[0].texture.IsLoaded())
        CollectDrawableNodes(0, volumeBox);
    // 8: culled by the slice's own view, the drawing frustum kept for the
    // volume pass.
    if (usable)
    {
        const QX::Frustum drawFrustum = m_drawFrustum;
        m_drawFrustum = QX::Frustum::FromMatrix(projection * view * m_transformation->GetCorrectedTransform());
        for (const DrawnEntry& entry : GetDrawnList())
        {
            program->Use();
            VolumeUniforms::Set(program, "u_bbMin", (entry.box.min - volumeBox.min) / (volumeBox.max - volumeBox.min));
            VolumeUniforms::Set(program, "u_bbMax", (entry.box.max - volumeBox.min) / (volumeBox.max - volumeBox.min));
            DrawBlock(camera, entry.id, entry.box, program);
        }
        m_drawFrustum = drawFrustum;
    }
    // 9.
    m_renderer->EndOffscreenPass();
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_renderer->SetFoveated(foveated);
    return m_renderer->GetVolumeTarget();
}

glm::mat4 OctreeDriver::PatchRotation(int patch)
{
    switch (patch)
    {
    case 1:
        return glm::mat4(glm::vec4(0.0f, 1.0f, 0.0f, 0.0f), glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f),
                         glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    case 2:
        return glm::mat4(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 1.0f, 0.0f),
                         glm::vec4(0.0f, -1.0f, 0.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    default:
        return glm::mat4(1.0f);
    }
}

glm::mat4 OctreeDriver::PatchSliceView(const glm::mat4& objectToWorld, const glm::vec3& centre,
                                       const glm::mat4& rotation, float size)
{
    const glm::vec3 c0(rotation[0]), c1(rotation[1]), c2(rotation[2]);
    const glm::vec3 origin = ToWorld(objectToWorld, centre);
    const glm::mat4 patch(glm::vec4(ToWorld(objectToWorld, centre + 0.5f * size * c0) - origin, 0.0f),
                          glm::vec4(ToWorld(objectToWorld, centre - 0.5f * size * c2) - origin, 0.0f),
                          glm::vec4(ToWorld(objectToWorld, centre + 0.01f * size * c1) - origin, 0.0f),
                          glm::vec4(origin, 1.0f));
    return glm::inverse(patch);
}

void OctreeDriver::RenderOrthogonalPatches()
{
    // 1.
    if (!m_orthogonalPatchesEnabled || !m_core || !m_transformation)
        return;
    // 4: the driver's own project.
    VoxelProject* project = m_attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject();
    const std::shared_ptr<DataSliceRenderer> slices = project ? project->GetDataSliceRenderer() : nullptr;
    if (!slices || m_patchFrameBuffers.size() < 3)
        return;
    // 3.
    GLint drawBinding = 0, readBinding = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    const glm::mat4 objectToWorld = m_transformation->GetCorrectedTransform();
    const float s = m_patchSize;
    const glm::vec3& p = m_patchCentre;
    // 5.
    for (int k = 0; k < 3; ++k)
    {
        const glm::mat4 rotation = m_patchOrientation * PatchRotation(k);
        const glm::vec3 c0(rotation[0]), c2(rotation[2]);
        for (const glm::vec3& corner : {p + 0.5f * s * (c2 - c0), p + 0.5f * s * (c0 + c2), p - 0.5f * s * (c0 + c2)})
            slices->AddVertex(ToWorld(objectToWorld, corner), 0.0f, glm::ivec4(0));
        QX::FrameBuffer* target =
            project->GetOctree()->RenderSlice(PatchSliceView(objectToWorld, p, rotation, s), glm::mat4(1.0f), false);
        QX::FrameBuffer& patch = *m_patchFrameBuffers[static_cast<size_t>(k)];
        if (target)
        {
            target->BindForRead();
            patch.BindForDraw();
            glBlitFramebuffer(0, 0, 512, 512, 0, 0, 512, 512, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        slices->SetSliceTexture(patch.GetColorTexture());
        slices->EndSlices();
    }
    // 6.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawBinding));
}
