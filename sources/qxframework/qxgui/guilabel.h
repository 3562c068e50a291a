#pragma once

#include <string>

#include <glm/vec4.hpp>

#include "qxframework/qxgui/guielement.h"

// One text drawn by the text engine in the element's rectangle (XML class
// "Label"), placed there by its alignment: left, centred or right, and top,
// centred or bottom (the last baseline on the bottom edge). A label without
// extent is a point: its text is aligned about its corner offset. Draw only
// queues the text; the host flushes the text engine after the tree. Neither
// a render proxy nor children are drawn.
class ORV_API GUILabel : public GUIElement
{
public:
    GUILabel() = default;
    ~GUILabel() override;

    void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
    void AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren) override;
    GUIElement* Copy() const override;

    void SetTextAndFont(const std::string& text, int fontStyle, bool codePage);
    void SetTextAndFlag(const std::string& text, bool codePage);

    // May hold the text engine's markup.
    std::string m_text;
    // A style index of the text engine.
    int32_t m_fontStyle = -1;
    // The text is in the process's multibyte encoding (UTF-8 here) and is
    // converted before layout.
    bool m_codePage = true;
    // 0 to 255 per channel.
    glm::ivec4 m_colour{255, 255, 255, 255};
    // The text engine's alignment bits (TextEngine::Align).
    int32_t m_alignment = 0;

protected:
    GUILabel(const GUILabel& other) = default;
};
