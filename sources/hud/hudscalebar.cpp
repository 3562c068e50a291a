#include "hud/hudscalebar.h"

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxtextengine/textengine.h"

HUDScaleBar::Label HUDScaleBar::ComposeLabel(float length, bool inVoxels)
{
    float x = length * 0.015f;
    const char* unit = "";
    if (inVoxels)
        unit = "voxels";
    else if (x < 1e-6f)
    {
        x *= 1e9f;
        unit = "nm";
    }
    else if (x < 0.001f)
    {
        x *= 1e6f;
        unit = "\xCE\xBCm";
    }
    else if (x < 0.01f)
    {
        x *= 1000.0f;
        unit = "mm";
    }
    else if (x < 1.0f)
    {
        x *= 100.0f;
        unit = "cm";
    }
    // To the nearest ten from 100, the nearest five from 10, else as it is.
    const int n = static_cast<int>(x + 0.5f);
    const int whole = static_cast<int>(x);
    float d = x;
    if (whole >= 100)
        d = static_cast<float>((n + 5) / 10 * 10);
    else if (whole >= 10)
        d = static_cast<float>((n + 2) / 5 * 5);
    const int value = static_cast<int>(d + 0.5f);
    Label label;
    label.text = std::to_string(value) + " " + unit;
    label.ratio = static_cast<float>(value) / x;
    return label;
}

HUDScaleBar::HUDScaleBar(GeometryRenderer* renderer) : m_renderer(renderer)
{
    m_labelFactory.Init();
}

HUDScaleBar::~HUDScaleBar() = default;

void HUDScaleBar::SetLength(float length, bool inVoxels)
{
    if (m_hasCachedLength && length == m_cachedLength)
        return;
    m_hasCachedLength = true;
    m_cachedLength = length;
    TextEngine* text = TextEngine::GetInstance();
    text->SetDPI(96, 96);
    const int style = text->GetFontStyleIndex("ScaleBar");
    const Label label = ComposeLabel(length, inVoxels);
    m_labelText = label.text;
    m_ratio = label.ratio;
    const glm::ivec4 white(255, 255, 255, 255);
    m_labelSize = text->GetTextSize(label.text, white, style);
    m_labelTexture = m_labelFactory.GetLabelTexture(label.text, glm::vec4(white), glm::vec4(0.0f), style,
                                                    m_labelSize, false);
}

void HUDScaleBar::Draw(const glm::mat4& M)
{
    if (!m_labelTexture || !m_renderer)
        return;
    const float a = m_ratio * 0.015f;
    const float c = ConfigManager::GetBoolVariable("scaleBarRightEdge") ? -a : a;
    const glm::ivec4 colour = m_contrast ? glm::ivec4(0, 0, 0, 255) : glm::ivec4(220, 220, 220, 255);
    const glm::vec3 start(M[3]);
    const glm::vec3 end = start + c * glm::vec3(M[0]);
    m_renderer->AddVertex(start, 0.0005f, colour);
    m_renderer->AddVertex(end, 0.0005f, colour);
    m_renderer->EndLineStrip();
    // The label a little along the bar and a little above it, facing the
    // camera (M's columns are the view's axes). Label textures hold their
    // bottom row first, so the plane's first corner (the texture's first
    // row) is the label's lower-left one.
    const glm::vec3 along = glm::normalize(end - start);
    const glm::vec3 up = glm::normalize(glm::vec3(M[1]));
    const glm::vec3 across = glm::normalize(glm::vec3(M[0]));
    const glm::vec3 centre = start + 0.0075f * along + 0.003f * up;
    const glm::vec2 half = glm::vec2(m_labelSize) * (0.5f * 0.000175f);
    const glm::vec3 lowerLeft = centre - half.x * across - half.y * up;
    m_renderer->AddVertex(lowerLeft, 0.0f, colour);
    m_renderer->AddVertex(lowerLeft + 2.0f * half.x * across, 0.0f, colour);
    m_renderer->AddVertex(lowerLeft + 2.0f * half.y * up, 0.0f, colour);
    m_renderer->SetQuadTexture(m_labelTexture, m_labelSize, m_labelSize / 2);
    m_renderer->EndPlanes();
}
