#include "hud/hudscalebar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxtextengine/textengine.h"

HUDScaleBar::Label HUDScaleBar::ComposeLabel(float longest, bool inVoxels)
{
    Label label;
    if (!(longest > 0.0f) || !std::isfinite(longest))
        return label;
    // A hair over: a float power of ten may be stored just below it.
    const double x = static_cast<double>(longest) * (1.0 + 1e-6);
    int power = static_cast<int>(std::floor(std::log10(x)));
    if (std::pow(10.0, power + 1) <= x)
        ++power;
    const double decade = std::pow(10.0, power);
    int mantissa = 1;
    for (int m : {5, 2})
        if (m * decade <= x)
        {
            mantissa = m;
            break;
        }
    int unitPower = 0;
    const char* unit = "";
    if (inVoxels)
        unit = "voxels";
    else if (power <= -7)
    {
        unitPower = -9;
        unit = "nm";
    }
    else if (power <= -4)
    {
        unitPower = -6;
        unit = "\xCE\xBCm";
    }
    else if (power == -3)
    {
        unitPower = -3;
        unit = "mm";
    }
    else if (power < 0)
    {
        unitPower = -2;
        unit = "cm";
    }
    const int shown = power - unitPower;
    char number[48];
    std::snprintf(number, sizeof(number), "%.*f", shown < 0 ? -shown : 0, mantissa * std::pow(10.0, shown));
    label.text = std::string(number) + " " + unit;
    label.ratio = static_cast<float>(mantissa * decade / static_cast<double>(longest));
    return label;
}

HUDScaleBar::HUDScaleBar() : m_renderer(new GeometryRenderer(0))
{
    m_renderer->LoadShaders();
    m_labelFactory.Init();
}

HUDScaleBar::~HUDScaleBar() = default;

void HUDScaleBar::SetLength(float length, bool inVoxels)
{
    m_length = length;
    m_inVoxels = inVoxels;
    m_hasLength = true;
}

void HUDScaleBar::Clear()
{
    m_hasLength = false;
}

void HUDScaleBar::MakeLabel(const std::string& text, int height)
{
    if (m_labelTexture && text == m_labelText && height == m_labelHeight)
        return;
    TextEngine* engine = TextEngine::GetInstance();
    if (!engine)
        return;
    const glm::ivec2 dotsBefore = engine->GetDPI();
    const int style = engine->GetFontStyleIndex("ScaleBar");
    const glm::ivec4 white(255, 255, 255, 255);
    // Rendered at the size it is shown, not scaled up: the dots per inch
    // that give the style's line that height.
    engine->SetDPI(72, 72);
    const int at72 = engine->GetTextSize(text, white, style).y;
    const int dots = std::clamp(at72 > 0 ? (72 * height + at72 / 2) / at72 : 72, 1, 255);
    engine->SetDPI(dots, dots);
    m_labelSize = engine->GetTextSize(text, white, style);
    m_labelTexture =
        m_labelFactory.RenderLabel(text, glm::vec4(white), glm::vec4(0.0f), style, m_labelSize, false, dots);
    engine->SetDPI(dotsBefore.x, dotsBefore.y);
    m_labelText = text;
    m_labelHeight = height;
}

void HUDScaleBar::Draw(const QX::Camera& camera, const glm::ivec2& picture)
{
    if (!m_hasLength || picture.x < 1 || picture.y < 1)
        return;
    const glm::vec2 size(picture);
    // The plane the bar lies on, and one pixel's length there across and up,
    // from the camera's own projection.
    const float f = camera.GetNear() + 0.01f;
    const glm::mat4& projection = camera.GetProjectionMatrix();
    const float halfY = projection[1][1] > 0.0f ? f / projection[1][1] : f * 0.5773502691896258f;
    const float halfX = projection[0][0] > 0.0f ? f / projection[0][0] : halfY * size.x / size.y;
    const glm::vec2 perPixel(2.0f * halfX / size.x, 2.0f * halfY / size.y);
    // The line at most a fifth of the width: the round length below that is
    // at least two fifths of it.
    const float longest = 0.2f * size.x;
    const Label label = ComposeLabel(m_length * perPixel.x * longest, m_inVoxels);
    if (label.text.empty())
        return;
    m_ratio = label.ratio;
    MakeLabel(label.text, static_cast<int>(std::max(16.0f, std::round(0.045f * size.y))));
    if (!m_labelTexture || m_labelSize.x < 1 || m_labelSize.y < 1)
        return;
    const float margin = std::max(4.0f, std::round(0.03f * std::min(size.x, size.y)));
    const float thickness = std::max(3.0f, std::round(0.006f * size.y));
    const float radius = 0.5f * thickness;
    const float length = longest * label.ratio;
    // The label pixel for pixel, unless it was rendered smaller than asked
    // (at most 255 dots per inch); no wider than the picture's half.
    glm::vec2 labelSize(m_labelSize);
    if (m_labelSize.y < m_labelHeight * 9 / 10)
        labelSize *= static_cast<float>(m_labelHeight) / m_labelSize.y;
    const float room = 0.5f * size.x - margin;
    if (labelSize.x > room && room > 0.0f)
        labelSize *= room / labelSize.x;

    // In pixels from the picture's lower-left corner: the line's round caps
    // end at the margins, the label stands on the line.
    const bool right = ConfigManager::GetBoolVariable("scaleBarRightEdge");
    const float y = margin + radius;
    const float start = right ? size.x - margin - radius - length : margin + radius;
    const glm::vec2 labelCorner(right ? size.x - margin - labelSize.x : margin, margin + thickness + 1.0f);
    // The camera's axes in the world: the view rotation's rows.
    const glm::mat3 axes = glm::transpose(glm::mat3(camera.GetViewMatrix()));
    // The picture's centre on the plane, off the axis for an off-centre view.
    const glm::vec3 centre =
        camera.GetPosition() - f * axes[2] + projection[2][0] * halfX * axes[0] + projection[2][1] * halfY * axes[1];
    const glm::vec3 across = axes[0] * perPixel.x;
    const glm::vec3 up = axes[1] * perPixel.y;
    const auto at = [&](float x, float yy)
    { return centre + (x - 0.5f * size.x) * across + (yy - 0.5f * size.y) * up; };

    const glm::ivec4 colour = m_contrast ? glm::ivec4(0, 0, 0, 255) : glm::ivec4(220, 220, 220, 255);
    m_renderer->AddVertex(at(start, y), thickness * perPixel.y, colour);
    m_renderer->AddVertex(at(start + length, y), thickness * perPixel.y, colour);
    m_renderer->EndLineStrip();
    // Label textures hold their bottom row first, so the plane's first
    // corner (the texture's first row) is the label's lower-left one.
    const glm::vec3 lowerLeft = at(labelCorner.x, labelCorner.y);
    m_renderer->AddVertex(lowerLeft, 0.0f, colour);
    m_renderer->AddVertex(lowerLeft + labelSize.x * across, 0.0f, colour);
    m_renderer->AddVertex(lowerLeft + labelSize.y * up, 0.0f, colour);
    m_renderer->SetQuadTexture(m_labelTexture, m_labelSize, m_labelSize / 2);
    m_renderer->EndPlanes();
    m_renderer->Draw(camera);
    m_renderer->Clear(false);
}
