#include "qxframework/qxgui/guihistogram.h"

#include <algorithm>
#include <string>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/drawfingerprint.h"
#include "qxframework/qxshader/qxshader.h"

namespace
{
RenderSchemes* s_renderSchemes = nullptr;

constexpr const char* kBinsUniform = "u_histogram[0]";

// The value of the named parameter as the shader gets it, or the fallback
// when there is no render or it has no such parameter.
template <typename T, typename Find>
T ValueOr(const RenderSchemes::Render* render, Find find, const T& fallback)
{
    const auto* parameter = render ? find() : nullptr;
    return parameter ? parameter->GetValue() : fallback;
}

// Per channel: the high end narrowed by the global one, the low end by the
// global one and never above the high end.
void NarrowRange(const glm::vec2& global, const glm::vec4& low, const glm::vec4& high, glm::vec4& outLow,
                 glm::vec4& outHigh)
{
    for (int i = 0; i < 4; ++i)
    {
        outHigh[i] = std::min(global.y, high[i]);
        outLow[i] = std::min(std::max(global.x, low[i]), outHigh[i]);
    }
}
// The render's values as vec4 parameters of the material. Without a render
// (not asked for, or no render schemes), and for a parameter the render
// lacks, the neutral value goes: 1 for brightness and contrast, 0 and 1 for
// thresholds and windows.
void SetRenderSchemeValues(QX::Material* material, RenderSchemes::Render* render)
{
    const float brightness = ValueOr(render, [&] { return render->FindFloatParameter("Brightness"); }, 1.0f);
    const glm::vec3 channelBrightness =
        ValueOr(render, [&] { return render->GetVec3Parameter("Brightness"); }, glm::vec3(1.0f));
    const float alphaBrightness =
        ValueOr(render, [&] { return render->FindFloatParameter(RenderSchemes::k_fourthBrightness); }, 1.0f);
    const float contrast = ValueOr(render, [&] { return render->FindFloatParameter("Contrast"); }, 1.0f);
    const glm::vec4 channelContrast = ValueOr(render, [&] { return render->GetVec4Parameter("Contrast"); }, glm::vec4(1.0f));
    GUIElement::SetMaterialVec4(material, "u_intensity", brightness * glm::vec4(channelBrightness, alphaBrightness));
    GUIElement::SetMaterialVec4(material, "u_contrast", contrast * channelContrast);

    glm::vec4 low(0.0f);
    glm::vec4 high(1.0f);
    NarrowRange(ValueOr(render, [&] { return render->GetVec2Parameter("Threshold"); }, glm::vec2(0.0f, 1.0f)),
                ValueOr(render, [&] { return render->GetVec4Parameter("RGBA Threshold Low"); }, glm::vec4(0.0f)),
                ValueOr(render, [&] { return render->GetVec4Parameter("RGBA Threshold High"); }, glm::vec4(1.0f)), low,
                high);
    GUIElement::SetMaterialVec4(material, "u_thresholdLow", low);
    GUIElement::SetMaterialVec4(material, "u_thresholdHigh", high);
    NarrowRange(ValueOr(render, [&] { return render->GetVec2Parameter("Window"); }, glm::vec2(0.0f, 1.0f)),
                ValueOr(render, [&] { return render->GetVec4Parameter("RGBA Window Low"); }, glm::vec4(0.0f)),
                ValueOr(render, [&] { return render->GetVec4Parameter("RGBA Window High"); }, glm::vec4(1.0f)), low, high);
    GUIElement::SetMaterialVec4(material, "u_windowLow", low);
    GUIElement::SetMaterialVec4(material, "u_windowHigh", high);
}
} // namespace

GUIHistogram::GUIHistogram() = default;

GUIHistogram::~GUIHistogram()
{
    s_renderSchemes = nullptr;
}

void GUIHistogram::SetRenderSchemes(RenderSchemes* schemes)
{
    s_renderSchemes = schemes;
}

bool GUIHistogram::HasRenderSchemes()
{
    return s_renderSchemes != nullptr;
}

void GUIHistogram::SetXThresholds(const glm::vec2& thresholds)
{
    m_xThresholds = thresholds.y < thresholds.x ? glm::vec2(thresholds.y, thresholds.x) : thresholds;
}

void GUIHistogram::Draw(const glm::mat4& viewProjection, bool drawChildren)
{
    if (!m_visible)
        return;
    QX::Material* material = m_renderProxy.GetMaterial().get();
    Shader* program = material ? material->GetShader() : nullptr;
    if (program && program->Use())
    {
        const Shader::UniformInfo bins = program->GetUniform(kBinsUniform);
        if (bins.location != -1 && !m_bins.empty())
        {
            const GLsizei count = static_cast<GLsizei>(std::min<size_t>(m_bins.size(), static_cast<size_t>(bins.size)));
            glUniform4fv(bins.location, count, glm::value_ptr(m_bins[0]));
            // The material uploads its own copy of the array's first element
            // when it is applied: it must be the first bin, not a stale value.
            SetMaterialVec4(material, kBinsUniform, m_bins[0]);
        }
    }
    if (material && material->GetTemplate())
    {
        QX::MaterialTemplate* materialTemplate = material->GetTemplate().get();
        const int matrixIndex = materialTemplate->GetParameterIndex("u_colorMatrix");
        if (matrixIndex >= 0)
            materialTemplate->GetParameterByIndex(matrixIndex)->SetMat4(material->values.data(), m_colorMatrix);
        const int thresholdIndex = materialTemplate->GetParameterIndex("u_xThresholds");
        if (thresholdIndex >= 0)
            materialTemplate->GetParameterByIndex(thresholdIndex)->SetVec2(material->values.data(), m_xThresholds);
        // Menus show a single channel through the switch whether or not the
        // render's values are mirrored.
        SetMaterialVec4(material, "u_channelSwitch", m_channelSwitch);
        RenderSchemes::Render* render = m_useRenderScheme && s_renderSchemes
                                            ? s_renderSchemes->GetRender(s_renderSchemes->GetCurrentRenderID())
                                            : nullptr;
        SetRenderSchemeValues(material, render);
    }
    GUIElement::Draw(viewProjection, drawChildren);
}

void GUIHistogram::AddToFingerprint(QX::DrawFingerprint& fingerprint, bool)
{
    // The bins go straight to the program and the render's values and
    // palettes change with the render: drawn every time.
    if (m_visible)
        fingerprint.MarkVolatile();
}
