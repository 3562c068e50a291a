#include "qxframework/qxgui/guilabel.h"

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
    if (!m_visible)
        return;
    const glm::vec2 position(m_cornerOffset.x / m_unitsPerPixel.x * m_pointsPerPixel.x,
                             m_cornerOffset.y / m_unitsPerPixel.y * m_pointsPerPixel.y);
    TextEngine::GetInstance()->DrawText(m_text, m_colour, m_fontStyle, position, m_alignment, m_codePage);
}
