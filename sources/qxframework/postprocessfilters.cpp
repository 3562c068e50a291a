/*
 * Keeps a list of shader and filter-id pairs and draws one shared quad for each pair whose flag is
 * on. Init fills the list and builds the quad, UpdateFromConfig sets the flags, and
 * SetFilterTextureSize stores the size that Apply turns into texel steps. Apply relies on all
 * three having run first.
 */
#include "qxframework/postprocessfilters.h"

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
// FXAA's tuning: the longest search span in texels, and the floor and scale
// of the reduction of the edge direction.
constexpr float kSpanMax = 16.0f;
constexpr float kReduceMin = 1.0f / 12.0f;
constexpr float kReduceMul = 1.0f / 16.0f;

void SetInt(const Shader& program, const char* name, int value)
{
    // A location of -1 means the program has no active uniform of that name, so the value is
    // skipped.
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location != -1)
        glUniform1i(uniform.location, value);
}

void SetFloat(const Shader& program, const char* name, float value)
{
    const Shader::UniformInfo uniform = program.GetUniform(name);
    if (uniform.location != -1)
        glUniform1f(uniform.location, value);
}
} // namespace

// Defined here, where Quad2D is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
PostProcessFilters::PostProcessFilters() = default;
PostProcessFilters::~PostProcessFilters() = default;

void PostProcessFilters::Init()
{
    m_quad.reset();
    m_passes.emplace_back(QX::ShaderManager::GetInstance()->GetShader("FxaaFilter.fs", "FxaaFilter.vs", ""), kFXAA);
    m_quad.reset(new QX::Quad2D());
    m_quad->m_transform = glm::mat3(1.0f);
    m_quad->SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
}

void PostProcessFilters::UpdateFromConfig()
{
    m_enabled[kFXAA] = ConfigManager::GetBoolVariable("FXAA");
}

bool PostProcessFilters::IsAnyEnabled() const
{
    for (const auto& flag : m_enabled)
        if (flag.second)
            return true;
    return false;
}

void PostProcessFilters::SetFilterTextureSize(const glm::vec2& size)
{
    m_textureWidth = size.x;
    m_textureHeight = size.y;
}

void PostProcessFilters::Apply()
{
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    for (const std::pair<Shader*, int>& pass : m_passes)
    {
        // A flag never set reads as false, because operator[] inserts it so. Use comes last, so a
        // disabled pass leaves the current program alone, and the uniform calls below need the
        // program current.
        if (!m_enabled[pass.second] || !m_quad || !pass.first->Use())
            continue;
        const Shader& program = *pass.first;
        if (pass.second == kFXAA)
        {
            glEnable(GL_FRAMEBUFFER_SRGB);
            glDepthMask(GL_FALSE);
            SetInt(program, "u_filterTexture", 0);
            // The size of one texel in texture coordinates: 1920 x 1080 gives about 0.00052 and
            // 0.00093. The stored size starts at 0, so it must be set before this.
            const Shader::UniformInfo inverseSize = program.GetUniform("u_inverseFilterTextureSize");
            if (inverseSize.location != -1)
                glUniform3f(inverseSize.location, 1.0f / m_textureWidth, 1.0f / m_textureHeight, 0.0f);
            SetFloat(program, "u_fxaaSpanMax", kSpanMax);
            SetFloat(program, "u_fxaaReduceMin", kReduceMin);
            SetFloat(program, "u_fxaaReduceMul", kReduceMul);
        }
        m_quad->Draw(pass.first);
        // Turned back on only if writes were on at entry.
        if (depthWrites)
            glDepthMask(GL_TRUE);
    }
}
