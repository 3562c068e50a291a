#include "qxframework/qxgui/guislider.h"

#include <algorithm>
#include <cmath>

namespace GUISliderMath
{
float ScrubPrecision(float verticalOffset, float halfHeight, float* distance)
{
    const float d = std::max(std::fabs(verticalOffset) * 0.5f / halfHeight - 0.5f, 0.0f);
    if (distance)
        *distance = d;
    return 1.0f - std::min(0.0625f * d, 0.9f);
}

float HandleLeft(const GUIElement& handle)
{
    const std::vector<GUIConstraint>& constraints = handle.GetConstraints();
    return constraints.empty() ? 0.0f : constraints.front().value;
}

void SetHandleLeft(GUIElement& handle, float offset)
{
    const std::vector<GUIConstraint>& constraints = handle.GetConstraints();
    if (!constraints.empty())
        handle.SetConstraint(constraints.front().kind, constraints.front().unit, offset);
}

void SendAction(QX::EventManager* manager, uint64_t mask, const std::string& action, const std::string& argument,
                float value, float value2, bool isOngoing, int32_t hand)
{
    if (!manager)
        return;
    QX::BasicEvents::GUIAction event;
    event.m_action = action;
    event.m_argument = argument;
    event.m_isChecked = false;
    event.m_value = value;
    event.m_value2 = value2;
    event.m_isOngoing = isOngoing;
    event.m_hand = hand;
    manager->Dispatch(event, mask);
}
} // namespace GUISliderMath

// --- the shared part -------------------------------------------------------

GUIValueSlider::GUIValueSlider(const GUIValueSlider& other)
    : GUIWheelElement(other),
      m_action(other.m_action),
      m_argument(other.m_argument),
      m_handHovered{other.m_handHovered[0], other.m_handHovered[1]},
      m_cursorOffset{other.m_cursorOffset[0], other.m_cursorOffset[1]},
      m_value(other.m_value),
      m_min(other.m_min),
      m_max(other.m_max),
      m_increment(other.m_increment),
      m_dragging(other.m_dragging),
      m_dragHand(other.m_dragHand)
{
}

GUIValueSlider::~GUIValueSlider() = default;

void GUIValueSlider::StepUp()
{
    SetValue(std::clamp(m_value + Step(), m_min, m_max));
}

void GUIValueSlider::StepDown()
{
    SetValue(std::clamp(m_value - Step(), m_min, m_max));
}

bool GUIValueSlider::IsOver(int hand, float x, float y) const
{
    if (m_dragging && m_dragHand == hand)
        return true;
    return HitTest(x, y);
}

void GUIValueSlider::SetFill(float fraction)
{
    SetMaterialFloat(m_renderProxy.GetMaterial().get(), "u_value", fraction);
}

void GUIValueSlider::SendAction(float value, bool isOngoing, int32_t hand)
{
    GUISliderMath::SendAction(GUICursorElement::m_eventManager, m_eventMask, m_action, m_argument, value, 0.0f, isOngoing, hand);
}

void GUIValueSlider::SendHover(bool hovered, float value, int32_t hand)
{
    if (!GUICursorElement::m_eventManager)
        return;
    QX::BasicEvents::GUIHover event;
    event.m_action = m_action;
    event.m_hand = hand;
    event.m_isHovered = hovered;
    event.m_value = value;
    GUICursorElement::m_eventManager->Dispatch(event, m_eventMask);
}

void GUIValueSlider::OnEvent(const QX::GUICursorScroll& event)
{
    const int hand = event.m_hand & 1;
    if (event.m_flag && !m_handHovered[hand])
        return;
    m_value += event.m_delta > 0.0f ? Step() : -Step();
    m_value = std::clamp(m_value, m_min, m_max);
    SetFill((m_value - m_min) / (m_max - m_min));
    m_dragging = false;
    m_pressed = false;
    SendAction(m_value, false, event.m_hand);
}

void GUIValueSlider::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (!m_handHovered[hand])
    {
        m_pressed = false;
        return;
    }
    if (event.m_isPressed)
    {
        m_pressed = true;
        m_dragging = true;
        m_dragHand = hand;
        OnDragStart(hand);
        return;
    }
    // A release by the other hand ends the drag too, without the last move.
    if (m_pressed && m_dragHand == hand)
        OnDragEnd(hand);
    m_dragging = false;
    m_pressed = false;
    SendAction(m_value, false, event.m_hand);
}

// --- slider ------------------------------------------------------------------

GUISlider::~GUISlider() = default;

GUIElement* GUISlider::Copy() const
{
    return new GUISlider(*this);
}

float GUISlider::HandleHalfWidth() const
{
    return m_children.empty() ? 0.0f : m_children.front()->m_halfSize.x;
}

void GUISlider::SetHandleLeft(float offset)
{
    if (!m_children.empty())
        GUISliderMath::SetHandleLeft(*m_children.front(), offset);
}

void GUISlider::SetValue(float value)
{
    m_value = value;
    const float fraction = (value - m_min) / (m_max - m_min);
    SetFill(fraction);
    SetHandleLeft(fraction * (2.0f * m_halfSize.x - 2.0f * HandleHalfWidth()));
}

void GUISlider::Layout(const GUILayoutContext& context, float dt, bool recurse)
{
    GUIElement::Layout(context, dt, recurse);
    SetHandleLeft((m_value - m_min) / (m_max - m_min) * (2.0f * m_halfSize.x - 2.0f * HandleHalfWidth()));
    // The second pass must not advance the clock again.
    GUIElement::Layout(context, 0.0f, recurse);
}

void GUISlider::OnEvent(const QX::GUICursorMove& event)
{
    if (!m_active)
        return;
    const int hand = event.m_hand & 1;
    m_cursorOffset[hand] = event.m_x - m_center.x + m_halfSize.x;
    if (IsOver(hand, event.m_x, event.m_y))
    {
        m_handHovered[hand] = true;
        if (m_dragging && m_dragHand == hand)
        {
            MoveToCursor(hand);
            return;
        }
        SendHover(true, ClampedHoverValue(hand), event.m_hand);
        return;
    }
    if (m_handHovered[hand])
        SendHover(false, ClampedHoverValue(hand), event.m_hand);
    m_handHovered[hand] = false;
}

float GUISlider::ClampedHoverValue(int hand)
{
    const float hwH = HandleHalfWidth();
    const float width = 2.0f * m_halfSize.x;
    m_cursorOffset[hand] = std::clamp(m_cursorOffset[hand], hwH, width - hwH);
    return m_min + (m_max - m_min) * (m_cursorOffset[hand] - hwH) / (width - 2.0f * hwH);
}

void GUISlider::MoveToCursor(int hand)
{
    const float hwH = HandleHalfWidth();
    const float width = 2.0f * m_halfSize.x;
    m_cursorOffset[hand] = std::clamp(m_cursorOffset[hand], hwH, width - hwH);
    SetHandleLeft(m_cursorOffset[hand] - hwH);
    const float fraction = (m_cursorOffset[hand] - hwH) / (width - 2.0f * hwH);
    SetFill(fraction);
    m_value = m_min + (m_max - m_min) * fraction;
    SendAction(m_value, true, hand);
}

// --- scrubbing slider -------------------------------------------------------

GUIScrubbingSlider::~GUIScrubbingSlider() = default;

GUIElement* GUIScrubbingSlider::Copy() const
{
    return new GUIScrubbingSlider(*this);
}

void GUIScrubbingSlider::OnEvent(const QX::GUICursorMove& event)
{
    if (!m_active)
        return;
    const int hand = event.m_hand & 1;
    m_previousCursorOffset[hand] = m_cursorOffset[hand];
    m_cursorOffset[hand] = event.m_x - m_center.x + m_halfSize.x;
    m_verticalOffset[hand] = event.m_y - m_center.y;
    m_handHovered[hand] = false;
    if (!IsOver(hand, event.m_x, event.m_y))
        return;
    m_handHovered[hand] = true;
    if (m_dragging && m_dragHand == hand)
        MoveToCursor(hand);
}

void GUIScrubbingSlider::OnDragStart(int hand)
{
    m_scrubPosition[hand] = m_cursorOffset[hand];
}

void GUIScrubbingSlider::OnDragEnd(int hand)
{
    // The last move has been applied already.
    m_previousCursorOffset[hand] = m_cursorOffset[hand];
    MoveToCursor(hand);
    if (!m_children.empty())
        m_children.front()->SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, 1.0f);
}

void GUIScrubbingSlider::MoveToCursor(int hand)
{
    float d = 0.0f;
    const float p = GUISliderMath::ScrubPrecision(m_verticalOffset[hand], m_halfSize.y, &d);
    if (d != 0.0f)
        m_scrubPosition[hand] += p * (m_cursorOffset[hand] - m_previousCursorOffset[hand]);
    else
        m_scrubPosition[hand] = m_cursorOffset[hand];
    if (!m_children.empty())
        m_children.front()->SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, p);
    const float hwH = HandleHalfWidth();
    const float width = 2.0f * m_halfSize.x;
    m_scrubPosition[hand] = std::clamp(m_scrubPosition[hand], hwH, width - hwH);
    SetHandleLeft(m_scrubPosition[hand] - hwH);
    const float fraction = (m_scrubPosition[hand] - hwH) / (width - 2.0f * hwH);
    SetFill(fraction);
    m_value = m_min + (m_max - m_min) * fraction;
    SendAction(m_value, true, hand);
}

// --- seek bar ----------------------------------------------------------------

GUISeekBar::GUISeekBar()
{
    m_min = 0.0f;
    m_max = 1.0f;
    m_increment = 0.001f;
}

GUISeekBar::~GUISeekBar() = default;

GUIElement* GUISeekBar::Copy() const
{
    return new GUISeekBar(*this);
}

void GUISeekBar::SetValue(float value)
{
    m_value = value;
    SetFill((value - m_min) / (m_max - m_min));
}

void GUISeekBar::OnEvent(const QX::GUICursorMove& event)
{
    if (!m_active)
        return;
    const int hand = event.m_hand & 1;
    m_cursorOffset[hand] = event.m_x - m_center.x + m_halfSize.x;
    const float under = m_min + (m_max - m_min) * m_cursorOffset[hand] / (2.0f * m_halfSize.x);
    if (IsOver(hand, event.m_x, event.m_y))
    {
        m_handHovered[hand] = true;
        if (m_dragging && m_dragHand == hand)
        {
            MoveToCursor(hand);
            return;
        }
        SendHover(true, under, event.m_hand);
        return;
    }
    if (m_handHovered[hand])
        SendHover(false, under, event.m_hand);
    m_handHovered[hand] = false;
}

void GUISeekBar::OnDragStart(int hand)
{
    // The bar jumps to the pressed place at once.
    MoveToCursor(hand);
}

void GUISeekBar::MoveToCursor(int hand)
{
    const float fraction = m_cursorOffset[hand] / (2.0f * m_halfSize.x);
    SetFill(fraction);
    m_value = m_min + (m_max - m_min) * fraction;
    SendAction(m_value, true, hand);
}
