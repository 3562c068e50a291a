/*
 * Draws one mesh with one material and a handful of per-draw values, and can also reduce the
 * inputs of such a draw to a fingerprint that a caller may compare between frames. SetMaterial
 * looks up uniform locations that Draw later writes, so the two depend on the same program. Draw
 * and DrawWithShader share SetUniforms for the matrices and per-proxy values; Draw adds the
 * material, the lighting constants and the instance data around it. AddToFingerprint follows
 * Draw's inputs, so a new input to Draw needs an entry there as well.
 */
#include "qxframework/qxscene/renderproxy.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "qxframework/qxassert.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/drawfingerprint.h"
#include "qxframework/qxscene/imesh.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace QX
{
namespace
{
// Approximates sRGB decoding with a plain power curve: 0.5 becomes about 0.218, while 0 and 1 stay
// as they are. Alpha is not gamma encoded and passes through unchanged.
glm::vec4 Linear(const glm::vec4& srgb)
{
    return glm::vec4(std::pow(srgb.r, 2.2f), std::pow(srgb.g, 2.2f), std::pow(srgb.b, 2.2f), srgb.a);
}

// A location of -1 marks a uniform the program does not have, so callers can set values without
// first asking which uniforms exist. The other setters here keep the same rule.
void SetInt(const Shader::UniformInfo& uniform, int value)
{
    if (uniform.location != -1)
        glUniform1i(uniform.location, value);
}

void SetFloat(const Shader::UniformInfo& uniform, float value)
{
    if (uniform.location != -1)
        glUniform1f(uniform.location, value);
}

void SetVec3(const Shader::UniformInfo& uniform, const glm::vec3& value)
{
    if (uniform.location != -1)
        glUniform3fv(uniform.location, 1, glm::value_ptr(value));
}

void SetVec2(const Shader::UniformInfo& uniform, const glm::vec2& value)
{
    if (uniform.location != -1)
        glUniform2fv(uniform.location, 1, glm::value_ptr(value));
}

void SetMat4(const Shader::UniformInfo& uniform, const glm::mat4& value)
{
    if (uniform.location != -1)
        glUniformMatrix4fv(uniform.location, 1, GL_FALSE, glm::value_ptr(value));
}
} // namespace

void RenderProxy::SetMaterial(const std::shared_ptr<Material>& material)
{
    m_material = material;
    // A null material is stored all the same. Draw then returns at its first test, so the
    // locations left over from the previous program are not written to.
    if (!material || !material->GetShader())
        return;
    const Shader* shader = material->GetShader();
    m_sunDirectionUniform = shader->GetUniform("u_sunDirection");
    m_sunLuminanceUniform = shader->GetUniform("u_sunLuminance");
    m_skyLuminanceUniform = shader->GetUniform("u_skyLuminance");
    // Looked up here, not per draw: a name lookup costs a string.
    m_fullyLitUniform = shader->GetUniform("u_fullyLit");
    m_colorBufferUniform = shader->GetUniform("u_color_tbo");
    m_matrixBufferUniform = shader->GetUniform("u_model_matrix_tbo");
}

void RenderProxy::SetColor(const glm::vec4& srgb)
{
    // Replaces the whole list, so colours appended earlier by AddColor are dropped.
    m_colors.assign(1, Linear(srgb));
}

void RenderProxy::AddColor(const glm::vec4& srgb)
{
    m_colors.push_back(Linear(srgb));
}

void RenderProxy::SetWorldMatrix(const glm::mat4& matrix)
{
    m_worldMatrix.assign(1, matrix);
}

void RenderProxy::SetWorldMatrixAt(const glm::mat4& matrix, int index)
{
    // With one matrix stored, index 0 replaces it, while index 1, 5 or -1 appends. An index beyond
    // the end leaves no gap: the matrix given for 5 lands at position 1.
    if (index >= 0 && static_cast<size_t>(index) < m_worldMatrix.size())
        m_worldMatrix[static_cast<size_t>(index)] = matrix;
    else
        m_worldMatrix.push_back(matrix);
}

bool RenderProxy::SetUniforms(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye)
{
    OVASSERT(!m_worldMatrix.empty(), " Attempt to draw Render Proxy Failed. World Matrix not present");
    // Tested again after the assertion, because front() on an empty vector is undefined should the
    // assertion let execution continue.
    if (m_worldMatrix.empty())
        return false;
    const glm::mat4& world = m_worldMatrix.front();
    // Vectors are columns, so the rightmost matrix acts first: a vertex goes to world space, then
    // through the view projection.
    const glm::mat4 wvp = viewProjection * world;
    SetMat4(shader->u_WVP, wvp);
    // A 4x4 inverse is costly, so it is computed just for programs that have the uniform.
    if (shader->u_IWVP.location != -1)
        SetMat4(shader->u_IWVP, glm::inverse(wvp));
    SetMat4(shader->u_VP, viewProjection);
    SetMat4(shader->u_W, world);
    SetVec3(shader->u_eyePosition, eye);
    SetFloat(shader->u_time, m_time);
    // Three colours for a uniform array of two send two; a reported size below 1 counts as 1. The
    // emptiness test also guards front().
    if (shader->u_color.location != -1 && !m_colors.empty())
    {
        // No more than the uniform holds: more would be refused by the GL.
        const GLsizei count = std::min<GLsizei>(static_cast<GLsizei>(m_colors.size()),
                                                std::max<GLsizei>(shader->u_color.size, 1));
        glUniform4fv(shader->u_color.location, count, glm::value_ptr(m_colors.front()));
    }
    SetFloat(shader->u_rimlight, m_rimLight);
    SetVec2(shader->u_uv0, m_uvOffset);
    SetVec2(shader->u_uvt, m_uvScale);
    SetFloat(shader->u_radius, m_radius);
    return true;
}

void RenderProxy::Draw(const glm::mat4& viewProjection, const glm::vec3& eye)
{
    if (!m_mesh || !m_material)
        return;
    OVASSERT(!m_worldMatrix.empty(), " Attempt to draw Render Proxy Failed. World Matrix not present");
    // glUniform calls write to the current program, so the uniforms below have to follow Apply.
    // When Apply fails, no uniform or instance data is touched.
    if (m_worldMatrix.empty() || !m_material->Apply())
        return;
    Shader* shader = m_material->GetShader();
    SetInt(shader->u_texture, 0);
    SetInt(shader->u_lightmap, 1);
    // The remainder runs from 0 to 65534, so the result lies from 0 to just below 1. It differs
    // from draw to draw, which is why AddToFingerprint treats a program with u_rand as volatile.
    SetFloat(shader->u_rand, static_cast<float>(std::rand() % 65535) * (1.0f / 65535.0f));
    SetVec3(m_sunDirectionUniform, glm::vec3(1.0f, 0.0f, 1.0f));
    SetVec3(m_sunLuminanceUniform, glm::vec3(0.8f));
    SetVec3(m_skyLuminanceUniform, glm::vec3(0.3f));
    SetFloat(m_fullyLitUniform, m_fullyLit ? 1.0f : 0.0f);
    SetInt(m_colorBufferUniform, 0);
    SetInt(m_matrixBufferUniform, 1);
    // Copies of a proxy share the mesh, so another proxy may have left its own matrix and colour
    // in instance 0; they are written again before each such draw. With several matrices, the mesh
    // keeps the instance count and data it already holds.
    if (m_worldMatrix.size() == 1)
    {
        m_mesh->SetInstanceCount(1);
        m_mesh->SetInstanceMatrices(m_worldMatrix.data());
        m_mesh->SetInstanceColors(m_colors.empty() ? nullptr : m_colors.data());
        m_mesh->UploadInstanceColors();
        m_mesh->UploadInstanceMatrices();
    }
    SetUniforms(shader, viewProjection, eye);
    m_mesh->Draw(shader);
    m_material->UnbindTextures();
}

void RenderProxy::DrawWithShader(Shader* shader, const glm::mat4& viewProjection, const glm::vec3& eye)
{
    if (!m_mesh || !shader || !SetUniforms(shader, viewProjection, eye))
        return;
    m_mesh->Draw(shader);
}

void RenderProxy::AddToFingerprint(DrawFingerprint& fingerprint, const glm::vec3& eye) const
{
    // What Draw skips adds nothing.
    Shader* shader = m_material ? m_material->GetShader() : nullptr;
    if (!m_mesh || !shader || !shader->IsLinked() || m_worldMatrix.empty())
        return;
    fingerprint.AddValue(shader);
    // The program name goes in beside the shader's address, so a Shader object that gets a
    // different program also gives a different fingerprint.
    fingerprint.AddValue(shader->GetProgram());
    if (const MaterialTemplate* materialTemplate = m_material->GetTemplate().get())
    {
        const uint32_t* globals = MaterialManager::GetInstance()->GetGlobalValues();
        for (const Parameter& parameter : materialTemplate->GetParameters())
        {
            // Location and type accompany the value, so equal bits meant for another uniform do
            // not look the same.
            fingerprint.AddValue(parameter.location);
            fingerprint.AddValue(parameter.type);
            // Global parameters take their words from the manager's shared array, not the
            // material's, so a changed global shows up here even when the material was not
            // touched.
            const uint32_t* words = parameter.IsGlobal() ? globals : m_material->values.data();
            if (words)
                fingerprint.Add(words + parameter.GetWordOffset(), parameter.GetWordCount() * sizeof(uint32_t));
        }
    }
    for (const std::shared_ptr<Texture>& texture : m_material->GetTextures())
    {
        // An empty slot adds a 0 instead of being passed over, so the list of slots stays
        // complete.
        fingerprint.AddValue(texture ? texture->GetSerial() : 0);
        if (!texture)
            continue;
        fingerprint.AddValue(texture->cube);
        if (!texture->fixedContent)
            fingerprint.MarkVolatile();
    }
    // Only the plain quad is known whole by its fields; other meshes change
    // their buffers in place.
    const IMesh& mesh = *m_mesh;
    // typeid matches the exact class. A type derived from Quad2D goes to the volatile branch,
    // where a dynamic_cast would have accepted it without knowing its extra state.
    if (typeid(mesh) == typeid(Quad2D))
    {
        const Quad2D& quad = static_cast<const Quad2D&>(mesh);
        fingerprint.AddValue(quad.GetRectRevision());
        fingerprint.AddValue(quad.m_textureTransform);
    }
    else
        fingerprint.MarkVolatile();
    if (shader->u_rand.location != -1 || shader->u_time.location != -1)
        fingerprint.MarkVolatile();
    // Each count precedes its data, which keeps the boundary between matrices and colours distinct
    // when their numbers change.
    fingerprint.AddValue(m_worldMatrix.size());
    fingerprint.Add(m_worldMatrix.data(), m_worldMatrix.size() * sizeof(glm::mat4));
    fingerprint.AddValue(m_colors.size());
    fingerprint.Add(m_colors.data(), m_colors.size() * sizeof(glm::vec4));
    fingerprint.AddValue(eye);
    fingerprint.AddValue(m_uvOffset);
    fingerprint.AddValue(m_uvScale);
    fingerprint.AddValue(m_rimLight);
    fingerprint.AddValue(m_radius);
    fingerprint.AddValue(m_fullyLit);
}
} // namespace QX
