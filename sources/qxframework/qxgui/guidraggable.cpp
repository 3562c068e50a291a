/*
 * Keeps a handle's place in m_position, which a hovered, dragging move sets to the cursor and
 * which Layout then copies over the centre its constraints gave. A press needs the hover that an
 * earlier move recorded.
 */
#include "qxframework/qxgui/guidraggable.h"

GUIElement* GUIDraggable::Copy() const
{
    return new GUIDraggable(*this);
}

void GUIDraggable::Layout(const GUILayoutContext& context, float dt, bool)
{
    GUIElement::Layout(context, dt, false);
    m_center = m_position;
}

void GUIDraggable::OnEvent(const QX::GUICursorMove& event)
{
    const int hand = event.m_hand & 1;
    if (!m_active)
    {
        m_hovered[hand] = false;
        return;
    }
    m_lastCursor = glm::vec2(event.m_x, event.m_y);
    m_hovered[hand] = HitTestAround(m_position, event.m_x, event.m_y);
    // A move that lands outside the handle leaves it in place with m_dragging still set, so the
    // drag resumes once a cursor is over it again.
    if (m_hovered[hand] && m_dragging)
        m_position = m_lastCursor;
}

void GUIDraggable::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (!m_hovered[hand] || !m_active || event.m_isConsumed)
    {
        m_pressed = false;
        return;
    }
    if (event.m_isPressed)
    {
        m_pressed = true;
        m_dragging = true;
        // The bus hands every receiver the same event, one after another.
        const_cast<QX::GUICursorPress&>(event).m_isConsumed = true;
        return;
    }
    if (m_pressed)
        PublishAction(false, 0.0f, 0.0f, true, event.m_hand);
    m_pressed = false;
    m_dragging = false;
}
