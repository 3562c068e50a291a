#pragma once

#include "qxframework/qxgui/guibutton.h"

// A window handle (XML class "DraggableWindow") that stays where its layout
// puts it and reports a dragging hand's cursor instead: one GUIAction
// (ongoing) with the position for every move inside, and exactly one
// closing GUIAction (not ongoing) with the last position inside, at the
// release or when the cursor leaves the rectangle. Both hands may drag at
// once.
class ORV_API GUIDraggableWindow : public GUIButton
{
public:
    GUIDraggableWindow() = default;

    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    bool IsDragging(int hand) const { return m_dragging[hand & 1]; }

protected:
    GUIDraggableWindow(const GUIDraggableWindow& other) = default;

    bool m_dragging[2] = {false, false};
    float m_cursorX[2] = {0.0f, 0.0f};
    float m_cursorY[2] = {0.0f, 0.0f};
};
