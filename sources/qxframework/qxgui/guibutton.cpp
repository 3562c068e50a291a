/*
 * Turns cursor moves and presses into hover, press and action events. A move records for the hand
 * whether it is over the button, and the press handler relies on that record instead of testing
 * the position again.
 */
#include "qxframework/qxgui/guibutton.h"

GUIButton::GUIButton(const GUIButton& other)
    : GUICursorElement(other), m_action(other.m_action), m_argument(other.m_argument)
{
}

GUIButton::~GUIButton() = default;

GUIElement* GUIButton::Copy() const
{
    return new GUIButton(*this);
}

void GUIButton::PublishAction(bool isChecked, float value, float value2, bool isOngoing, int32_t hand)
{
    if (!m_eventManager)
        return;
    QX::BasicEvents::GUIAction action;
    action.m_action = m_action;
    action.m_argument = m_argument;
    action.m_isChecked = isChecked;
    action.m_value = value;
    action.m_value2 = value2;
    action.m_isOngoing = isOngoing;
    action.m_hand = hand;
    m_eventManager->Dispatch(action, m_eventMask);
}

void GUIButton::OnEvent(const QX::GUICursorMove& event)
{
    // The low bit picks the slot, so hand 2 would share slot 0; the event still carries the
    // original number.
    const int hand = event.m_hand & 1;
    const bool over = m_active && HitTest(event.m_x, event.m_y);
    // Only a change is published. An inactive button counts as not hovered, so the first move
    // after deactivation publishes the leave.
    if (over != m_hovered[hand] && m_eventManager)
    {
        QX::BasicEvents::GUIHover hover;
        hover.m_action = m_argument;
        hover.m_hand = event.m_hand;
        hover.m_isHovered = over;
        hover.m_value = 0.0f;
        m_eventManager->Dispatch(hover, m_eventMask);
    }
    m_hovered[hand] = over;
}

void GUIButton::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    // A release off the button drops the pending click, so pressing here and letting go elsewhere
    // publishes no action.
    if (!m_hovered[hand] || !m_active)
    {
        m_pressed = false;
        return;
    }
    if (event.m_isPressed)
    {
        m_pressed = true;
        if (m_eventManager)
        {
            QX::BasicEvents::GUIPress press;
            press.m_action = m_action;
            press.m_argument = m_argument;
            press.m_hand = event.m_hand;
            m_eventManager->Dispatch(press, m_eventMask);
        }
        return;
    }
    if (m_pressed)
        PublishAction(false, 0.0f, 0.0f, true, event.m_hand);
    m_pressed = false;
}
