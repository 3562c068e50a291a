/*
 * Reports dragging through actions and leaves its own place alone. A move records hover and the
 * last inside position for each hand, a press starts that hand's drag, and later moves, a release
 * or leaving the rectangle publish from that record.
 */
#include "qxframework/qxgui/guidraggablewindow.h"

#include <cmath>

GUIElement* GUIDraggableWindow::Copy() const
{
    return new GUIDraggableWindow(*this);
}

void GUIDraggableWindow::OnEvent(const QX::GUICursorMove& event)
{
    const int hand = event.m_hand & 1;
    if (!m_active)
    {
        m_hovered[hand] = false;
        return;
    }
    const bool outside = std::fabs(event.m_x - m_center.x) >= m_halfSize.x ||
                         std::fabs(event.m_y - m_center.y) >= m_halfSize.y;
    if (outside)
    {
        if (m_dragging[hand])
        {
            // m_hovered is cleared along with the drag, so a release out here is turned away by
            // the press handler and no second closing action follows.
            m_dragging[hand] = false;
            PublishAction(false, m_cursorX[hand], m_cursorY[hand], false, event.m_hand);
        }
        m_hovered[hand] = false;
        return;
    }
    if (!HitTest(event.m_x, event.m_y))
    {
        // Outside the clip rectangle: a drag under way goes on.
        m_hovered[hand] = false;
        return;
    }
    m_cursorX[hand] = event.m_x;
    m_cursorY[hand] = event.m_y;
    m_hovered[hand] = true;
    if (m_dragging[hand])
        PublishAction(false, event.m_x, event.m_y, true, event.m_hand);
}

void GUIDraggableWindow::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (!m_hovered[hand] || !m_active)
    {
        m_pressed = false;
        return;
    }
    if (event.m_isPressed)
    {
        m_pressed = true;
        m_dragging[hand] = true;
        // Later receivers of the same event see this mark.
        const_cast<QX::GUICursorPress&>(event).m_isConsumed = true;
        return;
    }
    if (m_pressed)
        PublishAction(false, m_cursorX[hand], m_cursorY[hand], false, event.m_hand);
    m_pressed = false;
    m_dragging[hand] = false;
}
