#include "qxframework/qxgui/guilabel.h"

#include "qxframework/qxscene/drawfingerprint.h"
#include "qxframework/qxtextengine/textengine.h"

GUILabel::~GUILabel() = default;

GUIElement* GUILabel::Copy() const
{
    return new GUILabel(*this);
}

void GUILabel::SetTextAndFont(const std::string& text, int fontStyle, bool codePage)
{
    m_text = text;
    m_fontStyle = fontStyle;
    m_codePage = codePage;
}

void GUILabel::SetTextAndFlag(const std::string& text, bool codePage)
{
    m_text = text;
    m_codePage = codePage;
}

void GUILabel::Draw(const glm::mat4&, bool)
{
    if (!m_visible || m_text.empty())
        return;
    TextEngine* engine = TextEngine::GetInstance();
    // The element's rectangle in points, from the root area's top-left
    // corner down: the corner offset is its lower-left corner.
    const glm::vec2 toPoints = m_pointsPerPixel / m_unitsPerPixel;
    const float left = m_cornerOffset.x * toPoints.x;
    const float bottom = m_cornerOffset.y * toPoints.y;
    const glm::vec2 size = 2.0f * m_halfSize * toPoints;
    // The alignment places the text in the rectangle, not about its corner:
    // the text engine aligns about the point it is given, so that point is
    // the rectangle's edge or middle the alignment names. A left and bottom
    // label of one line keeps the corner itself.
    glm::vec2 position(left, bottom);
    if (m_alignment & TextEngine::ALIGN_RIGHT)
        position.x += size.x;
    else if (m_alignment & TextEngine::ALIGN_HCENTER)
        position.x += 0.5f * size.x;
    // Vertically the engine moves the lines by the depth D and the height S
    // of the lines above the last; the point is chosen so that the lines'
    // ascender meets the top edge (TOP), their block is centred (VCENTER),
    // or the last baseline stands on the bottom edge.
    const TextEngine::LineMetrics metrics = engine->GetLineMetrics(m_text, m_colour, m_fontStyle, m_codePage);
    const glm::ivec2 dpi = engine->GetDPI();
    const float toPointsY = dpi.y > 0 ? 72.0f / static_cast<float>(dpi.y) : 1.0f;
    const float S = metrics.linesAbove * toPointsY;
    const float A = metrics.ascender * toPointsY;
    const float D = metrics.depth * toPointsY;
    if (m_alignment & TextEngine::ALIGN_TOP)
        position.y = bottom - size.y + A - 0.5f * (D - S);
    else if (m_alignment & TextEngine::ALIGN_VCENTER)
        position.y = bottom - 0.5f * size.y + A - 0.75f * D;
    else
        position.y = bottom - S;
    engine->DrawText(m_text, m_colour, m_fontStyle, position, m_alignment, m_codePage);
}

void GUILabel::AddToFingerprint(QX::DrawFingerprint& fingerprint, bool)
{
    if (!m_visible || m_text.empty())
        return;
    fingerprint.AddText(m_text);
    fingerprint.AddValue(m_colour);
    fingerprint.AddValue(m_fontStyle);
    fingerprint.AddValue(m_codePage);
    fingerprint.AddValue(m_alignment);
    fingerprint.AddValue(m_cornerOffset);
    fingerprint.AddValue(m_halfSize);
    fingerprint.AddValue(m_pointsPerPixel);
    fingerprint.AddValue(m_unitsPerPixel);
}
