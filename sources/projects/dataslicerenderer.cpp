/*
 * Collects slice vertices with their textures and draws them, three vertices to a patch, straight
 * from main memory through a program with a geometry stage. Vertices stay open until EndSlices
 * turns them into batch entries with the texture set at that moment; Render then draws the closed
 * ones, and ClearSlices starts over. The look follows the project's current render scheme.
 */
#include "projects/dataslicerenderer.h"

#include <cstddef>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "logging/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"

// Three floats of position, one of size and four colour bytes make 12 + 4 + 4, without padding.
static_assert(sizeof(DataSliceRenderer::Vertex) == 20, "the slice vertex is 20 bytes");

namespace
{
void SetInt(const Shader& program, const char* name, int value)
{
    // A negative location means the linked program does not use this uniform; it is then skipped.
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location >= 0)
        glUniform1i(uniform.location, value);
}

void SetMatrix(const Shader::UniformInfo& uniform, const glm::mat4& m)
{
    if (uniform.location >= 0)
        glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(m));
}

void EnableAttribute(int32_t location, GLint components, GLenum type, const void* pointer)
{
    if (location < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    // With no array buffer bound, the pointer is a real address inside the vertex vector, so the
    // vector must not change before the draw calls are done.
    glVertexAttribPointer(static_cast<GLuint>(location), components, type, GL_FALSE,
                          sizeof(DataSliceRenderer::Vertex), pointer);
}

void DisableAttribute(int32_t location)
{
    if (location >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
}
} // namespace

DataSliceRenderer::DataSliceRenderer() = default;
DataSliceRenderer::~DataSliceRenderer() = default;

void DataSliceRenderer::Init()
{
    m_program = QX::ShaderManager::GetInstance()->GetShader("Slice.fs", "GlowGeometry.vs", "GeometryPlane.gs");
}

void DataSliceRenderer::AddVertex(const glm::vec3& position, float size, const glm::ivec4& color)
{
    Vertex vertex;
    vertex.position = position;
    vertex.size = size;
    // The low byte is kept, with no clamping: 256 becomes 0 and -1 becomes 255.
    for (int i = 0; i < 4; ++i)
        vertex.color[i] = static_cast<uint8_t>(color[i] & 0xFF);
    m_vertices.push_back(vertex);
}

void DataSliceRenderer::SetSliceTexture(const std::shared_ptr<QX::Texture>& texture)
{
    m_texture = texture;
}

void DataSliceRenderer::EndSlices()
{
    // Makes one entry per vertex, not per patch: six open vertices give six entries, which Draw
    // reads as two patches. A second call without new vertices adds nothing.
    for (int32_t i = m_firstOpenVertex; i < static_cast<int32_t>(m_vertices.size()); ++i)
        m_batches.push_back(BatchEntry{i, m_texture});
    m_firstOpenVertex = static_cast<int32_t>(m_vertices.size());
}

void DataSliceRenderer::ClearSlices()
{
    m_vertices.clear();
    m_batches.clear();
    // Must go back together with the vertices, or the next EndSlices would start beyond the new
    // ones. The texture last set stays in place.
    m_firstOpenVertex = 0;
}

void DataSliceRenderer::Render(const QX::Camera& camera, VoxelProject* project)
{
    Draw(camera, glm::mat4(1.0f), project);
}

void DataSliceRenderer::SetProjectUniforms(VoxelProject* project)
{
    const Shader& program = *m_program;
    SetInt(program, "u_texture", 0);
    SetInt(program, "u_colormap", 5);
    // A program keeps its uniforms between draws, so the modes and the matrix are reset first;
    // otherwise the previous project's scheme would show through when this one has none.
    SetInt(program, "u_mapMode", 0);
    SetInt(program, "u_gradMode", 0);
    SetInt(program, "u_rgbaMode", 0);
    const Shader::UniformInfo colorMatrix = program.GetUniform("u_colorMatrix");
    SetMatrix(colorMatrix, glm::mat4(1.0f));
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!render)
        return;
    // COLORMAP wins over ZMAP, and with either the colour matrix remains the identity. The
    // octree's matrix applies when both are off.
    if (render->IsOptionEnabled("COLORMAP"))
        SetInt(program, "u_mapMode", 1);
    else if (render->IsOptionEnabled("ZMAP"))
        SetInt(program, "u_mapMode", 2);
    else
        SetMatrix(colorMatrix, project->GetOctree()->GetColorMatrix());
    if (render->IsOptionEnabled("GRAD"))
        SetInt(program, "u_gradMode", 1);
    if (render->IsOptionEnabled("COLORRGB"))
    {
        SetInt(program, "u_rgbaMode", 1);
        // Stays 0 if the scheme has no such parameter; a missing brightness likewise gives 0 for
        // red, green and blue.
        float alpha = 0.0f;
        for (const RenderSchemes::Render::FloatParameter& parameter : render->GetFloatVect())
            if (parameter.uniform == "u_intensity_alpha")
            {
                alpha = parameter.GetValue();
                break;
            }
        const RenderSchemes::Render::Vec3Parameter* brightness = render->GetVec3Parameter("Brightness");
        const glm::vec3 rgb = brightness ? brightness->GetValue() : glm::vec3(0.0f);
        const Shader::UniformInfo rgba = program.GetUniform("u_intensity_rgba");
        if (rgba.location >= 0)
            glUniform4f(rgba.location, rgb.r, rgb.g, rgb.b, alpha);
    }
    if (const RenderSchemes::Render::FloatParameter* brightness = render->FindFloatParameter("Brightness"))
    {
        const Shader::UniformInfo intensity = program.GetUniform("u_intensity");
        if (intensity.location >= 0)
            glUniform1f(intensity.location, brightness->GetValue());
    }
}

void DataSliceRenderer::Draw(const QX::Camera& camera, const glm::mat4& model, VoxelProject* project)
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    // Vertices and indices are passed as plain memory addresses. With a buffer still bound, OpenGL
    // would read them as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Slices are to be seen from both sides, whatever their winding.
    glDisable(GL_CULL_FACE);
    // The division drops an incomplete last patch: seven entries give two patches.
    const size_t patches = m_batches.size() / 3;
    if (patches > 0 && (!m_program || !m_program->IsLinked()))
    {
        // Logged once per renderer, as this would otherwise repeat with every draw.
        if (!m_missingProgramLogged)
            Print(PRINT_ERROR, "The data slices have no program; %zu patches are not drawn", patches);
        m_missingProgramLogged = true;
    }
    else if (patches > 0 && m_program->Use())
    {
        const Shader& program = *m_program;
        SetMatrix(program.u_WV, camera.GetViewMatrix() * model);
        SetMatrix(program.u_P, camera.GetProjectionMatrix());
        // A program without a slice texture gets none of the scheme's uniforms.
        if (program.GetUniform("u_texture").location >= 0)
            SetProjectUniforms(project);
        const Vertex* base = m_vertices.data();
        EnableAttribute(program.a_pos, 3, GL_FLOAT, &base->position);
        EnableAttribute(program.a_weight, 1, GL_FLOAT, &base->size);
        EnableAttribute(program.a_color, 4, GL_UNSIGNED_BYTE, &base->color);
        for (size_t p = 0; p < patches; ++p)
        {
            const uint32_t indices[3] = {static_cast<uint32_t>(m_batches[3 * p].vertex),
                                         static_cast<uint32_t>(m_batches[3 * p + 1].vertex),
                                         static_cast<uint32_t>(m_batches[3 * p + 2].vertex)};
            // The patch takes the texture of its first vertex. Without one, whatever is bound to
            // unit 0 stays in use.
            if (m_batches[3 * p].texture)
                m_batches[3 * p].texture->Bind(0);
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
            QX::FrameRateCounter::GetInstance()->AddDrawCall();
            // Two are counted though three indices go in, as a geometry stage can emit more than
            // it receives.
            QX::FrameRateCounter::GetInstance()->AddTriangles(2);
        }
        DisableAttribute(program.a_pos);
        DisableAttribute(program.a_weight);
        DisableAttribute(program.a_color);
    }
    // Culling is switched on again even when nothing was drawn; the depth, blend and sRGB states
    // stay as set above.
    glEnable(GL_CULL_FACE);
}
