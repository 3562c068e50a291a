#pragma once

#include <glm/vec2.hpp>

#include "qxframework/qxgui/guibutton.h"

// A handle that moves itself (XML class "Draggable"): its constraints give
// its size, its position gives its place, and while a hand drags it the
// position follows that cursor. The release over it publishes one GUIAction
// (ongoing, empty argument). A press it takes is marked consumed, so a
// handle under it does not start too.
class ORV_API GUIDraggable : public GUIButton
{
public:
    GUIDraggable() = default;

    // Never lays out children; the centre is the position.
    void Layout(const GUILayoutContext& context, float dt, bool recurse) override;
    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    const glm::vec2& GetOffset() const { return m_position; }
    // The element jumps there at the next layout.
    void SetOffset(const glm::vec2& position) { m_position = position; }
    bool IsDragging() const { return m_dragging; }
    void StopDragging() { m_dragging = false; }
    const glm::vec2& GetLastCursor() const { return m_lastCursor; }

protected:
    GUIDraggable(const GUIDraggable& other) = default;

    bool m_dragging = false;
    glm::vec2 m_position{0.0f};
    glm::vec2 m_lastCursor{0.0f};
};
