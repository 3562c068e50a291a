/*
 * Turns cursor and wheel events into two values on one track and reports them as actions. A move
 * event records where the hand is relative to the handles, a press starts a drag from that record,
 * and later moves drive it through virtual move methods until a release finishes it. Positions run
 * from 0 at the track's left edge to its full width, and a handle's travel is that width less its
 * own. The scrubbing variant replaces the step from cursor to handle position, scaling movement by
 * a precision computed from the vertical offset.
 */
#include "qxframework/qxgui/guidoubleslider.h"

#include <algorithm>
#include <cmath>

#include "qxframework/qxgui/guislider.h"

GUIDoubleSlider::GUIDoubleSlider(const GUIDoubleSlider& other)
    : GUIWheelElement(other),
      m_action(other.m_action),
      m_argument(other.m_argument),
      m_handHovered{other.m_handHovered[0], other.m_handHovered[1]},
      m_onHandleA{other.m_onHandleA[0], other.m_onHandleA[1]},
      m_onHandleB{other.m_onHandleB[0], other.m_onHandleB[1]},
      m_betweenHandles{other.m_betweenHandles[0], other.m_betweenHandles[1]},
      m_cursorOffset{other.m_cursorOffset[0], other.m_cursorOffset[1]},
      m_previousCursorOffset{other.m_previousCursorOffset[0], other.m_previousCursorOffset[1]},
      m_valueA(other.m_valueA),
      m_valueB(other.m_valueB),
      m_min(other.m_min),
      m_max(other.m_max),
      m_minIncrement(other.m_minIncrement),
      m_minDecrement(other.m_minDecrement),
      m_maxIncrement(other.m_maxIncrement),
      m_maxDecrement(other.m_maxDecrement),
      m_draggingA(other.m_draggingA),
      m_draggingB(other.m_draggingB),
      m_draggingBoth(other.m_draggingBoth),
      m_dragHandA(other.m_dragHandA),
      m_dragHandB(other.m_dragHandB),
      m_dragHandBoth(other.m_dragHandBoth)
{
}

GUIDoubleSlider::~GUIDoubleSlider() = default;

GUIElement* GUIDoubleSlider::Copy() const
{
    return new GUIDoubleSlider(*this);
}

float GUIDoubleSlider::HandleHalfWidth(int index) const
{
    const GUIElement* handle = Handle(index);
    return handle ? handle->m_halfSize.x : 0.0f;
}

float GUIDoubleSlider::HandleLeftOffset(int index) const
{
    const GUIElement* handle = Handle(index);
    return handle ? GUISliderMath::HandleLeft(*handle) : 0.0f;
}

void GUIDoubleSlider::SetHandleLeftOffset(int index, float offset)
{
    if (GUIElement* handle = Handle(index))
        GUISliderMath::SetHandleLeft(*handle, offset);
}

void GUIDoubleSlider::PlaceHandles()
{
    // Inverse of MoveHandleTo. With a range of 0 to 10, a value of 2.5, a width of 200 and a half
    // width of 10, the left offset is 0.25 * 180 = 45. The range must not be empty, since it
    // divides.
    const float width = 2.0f * m_halfSize.x;
    SetHandleLeftOffset(0, (m_valueA - m_min) / (m_max - m_min) * (width - 2.0f * HandleHalfWidth(0)));
    SetHandleLeftOffset(1, (m_valueB - m_min) / (m_max - m_min) * (width - 2.0f * HandleHalfWidth(1)));
}

void GUIDoubleSlider::Layout(const GUILayoutContext& context, float dt, bool recurse)
{
    // The first pass gives the sizes PlaceHandles needs, the second applies the offsets it set.
    // The second passes a dt of 0 so that m_time advances once per layout.
    GUIElement::Layout(context, dt, recurse);
    PlaceHandles();
    GUIElement::Layout(context, 0.0f, recurse);
}

void GUIDoubleSlider::SetFillA(float fraction)
{
    SetMaterialFloat(m_renderProxy.GetMaterial().get(), "u_valueA", fraction);
}

void GUIDoubleSlider::SetFillB(float fraction)
{
    SetMaterialFloat(m_renderProxy.GetMaterial().get(), "u_valueB", fraction);
}

void GUIDoubleSlider::SetValueA(float value)
{
    m_valueA = value;
    SetFillA((value - m_min) / (m_max - m_min));
    PlaceHandles();
}

void GUIDoubleSlider::SetValueB(float value)
{
    m_valueB = value;
    SetFillB((value - m_min) / (m_max - m_min));
    PlaceHandles();
}

void GUIDoubleSlider::StepUpA()
{
    // Limited to the range only; unlike the wheel, a step may carry A past B.
    SetValueA(std::clamp(m_valueA + OrRange(m_minIncrement), m_min, m_max));
}

void GUIDoubleSlider::StepDownA()
{
    SetValueA(std::clamp(m_valueA - OrRange(m_minDecrement), m_min, m_max));
}

void GUIDoubleSlider::StepUpB()
{
    SetValueB(std::clamp(m_valueB + OrRange(m_maxIncrement), m_min, m_max));
}

void GUIDoubleSlider::StepDownB()
{
    SetValueB(std::clamp(m_valueB - OrRange(m_maxDecrement), m_min, m_max));
}

void GUIDoubleSlider::Send(bool isOngoing, int32_t hand)
{
    GUISliderMath::SendAction(GUICursorElement::m_eventManager, m_eventMask, m_action, m_argument, m_valueA, m_valueB, isOngoing, hand);
}

void GUIDoubleSlider::OnEvent(const QX::GUICursorMove& event)
{
    if (!m_active)
        return;
    const int hand = event.m_hand & 1;
    // Kept because dragging both handles, and scrubbing, work from the difference between two
    // moves.
    m_previousCursorOffset[hand] = m_cursorOffset[hand];
    m_cursorOffset[hand] = event.m_x - m_center.x + m_halfSize.x;
    const float relA = m_cursorOffset[hand] - HandleLeftOffset(0);
    const float relB = m_cursorOffset[hand] - HandleLeftOffset(1);
    m_onHandleA[hand] = m_onHandleB[hand] = m_betweenHandles[hand] = false;
    // Handle A wins where the two overlap. The last test takes either order, as the handles may
    // have crossed: with lefts 45 and 135, width 20 and the cursor at 100, relA is 55 and relB
    // -35, so the cursor is between.
    if (relA >= 0.0f && relA < 2.0f * HandleHalfWidth(0))
        m_onHandleA[hand] = true;
    else if (relB >= 0.0f && relB < 2.0f * HandleHalfWidth(1))
        m_onHandleB[hand] = true;
    else if ((relA > relB && relA > 0.0f && relB < 0.0f) || (relB > relA && relB > 0.0f && relA < 0.0f))
        m_betweenHandles[hand] = true;

    m_handHovered[hand] = false;
    // A dragging hand counts as hovering wherever its cursor is, or the press handler would turn
    // its release away.
    if (m_draggingA && m_dragHandA == hand)
    {
        m_handHovered[hand] = true;
        MoveHandleAToCursor(hand);
    }
    else if (m_draggingB && m_dragHandB == hand)
    {
        m_handHovered[hand] = true;
        MoveHandleBToCursor(hand);
    }
    else if (m_draggingBoth && m_dragHandBoth == hand)
    {
        m_handHovered[hand] = true;
        MoveBothWithCursor(hand);
    }
    if (!m_handHovered[hand] && std::fabs(m_center.x - event.m_x) < m_halfSize.x &&
        std::fabs(m_center.y - event.m_y) < m_halfSize.y)
        m_handHovered[hand] = true;
}

void GUIDoubleSlider::OnEvent(const QX::GUICursorPress& event)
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
        if (m_onHandleA[hand])
        {
            m_draggingA = true;
            m_dragHandA = hand;
        }
        else if (m_onHandleB[hand])
        {
            m_draggingB = true;
            m_dragHandB = hand;
        }
        else if (m_betweenHandles[hand])
        {
            m_draggingBoth = true;
            m_dragHandBoth = hand;
        }
        return;
    }
    if (m_pressed)
    {
        // Each drag ends with its own hand's last cursor, whoever released.
        if (m_dragHandA >= 0)
        {
            // Equal offsets make the difference zero, so the scrubbing override does not add the
            // last movement a second time.
            m_previousCursorOffset[m_dragHandA] = m_cursorOffset[m_dragHandA];
            MoveHandleAToCursor(m_dragHandA);
            m_dragHandA = -1;
            OnDragFinished(0);
        }
        if (m_dragHandB >= 0)
        {
            m_previousCursorOffset[m_dragHandB] = m_cursorOffset[m_dragHandB];
            MoveHandleBToCursor(m_dragHandB);
            m_dragHandB = -1;
            OnDragFinished(1);
        }
        if (m_dragHandBoth >= 0)
        {
            m_previousCursorOffset[m_dragHandBoth] = m_cursorOffset[m_dragHandBoth];
            MoveBothWithCursor(m_dragHandBoth);
            m_dragHandBoth = -1;
            OnDragFinished(2);
        }
    }
    m_draggingA = m_draggingB = m_draggingBoth = false;
    m_pressed = false;
    // Closes the sequence with an action that is not ongoing, also when no drag had started.
    Send(false, event.m_hand);
}

void GUIDoubleSlider::OnEvent(const QX::GUICursorScroll& event)
{
    const int hand = event.m_hand & 1;
    if (event.m_flag && !m_handHovered[hand])
        return;
    // Unlike the Step methods, an unset step takes m_minIncrement when that is set, for either
    // handle, and 1 % of the range otherwise.
    const float fallback = Fallback();
    const bool up = event.m_delta > 0.0f;
    // The centre lies at m_halfSize.x, so for a track 200 wide offsets below 95 step A, those
    // above 105 step B, and the band between changes neither value though an action is still sent.
    if (m_cursorOffset[hand] < 0.95f * m_halfSize.x)
    {
        const float step = up ? (m_minIncrement != -1.0f ? m_minIncrement : fallback)
                              : (m_minDecrement != -1.0f ? m_minDecrement : fallback);
        m_valueA += up ? step : -step;
        // The wheel keeps the order: A stops at B and at m_min. From 0.495 with B at 0.5, a step
        // of 0.01 gives 0.5.
        m_valueA = m_valueA > m_valueB ? m_valueB : std::max(m_valueA, m_min);
        // Only the fill changes now; the handle follows at the next Layout.
        SetFillA((m_valueA - m_min) / (m_max - m_min));
        m_draggingA = false;
    }
    else if (m_cursorOffset[hand] > 1.05f * m_halfSize.x)
    {
        const float step = up ? (m_maxIncrement != -1.0f ? m_maxIncrement : fallback)
                              : (m_maxDecrement != -1.0f ? m_maxDecrement : fallback);
        m_valueB += up ? step : -step;
        m_valueB = m_valueB > m_max ? m_max : std::max(m_valueB, m_valueA);
        SetFillB((m_valueB - m_min) / (m_max - m_min));
        m_draggingB = false;
    }
    m_pressed = false;
    Send(false, event.m_hand);
}

void GUIDoubleSlider::MoveHandleTo(int index, float offset, int hand)
{
    // The offset is the wanted handle centre and must already lie within its travel. At 55 on a
    // track 200 wide with a half width of 10, the left edge goes to 45 and the fraction is 45 /
    // 180 = 0.25.
    const float hw = HandleHalfWidth(index);
    const float width = 2.0f * m_halfSize.x;
    SetHandleLeftOffset(index, offset - hw);
    const float fraction = (offset - hw) / (width - 2.0f * hw);
    const float value = m_min + (m_max - m_min) * fraction;
    if (index == 0)
    {
        SetFillA(fraction);
        m_valueA = value;
    }
    else
    {
        SetFillB(fraction);
        m_valueB = value;
    }
    Send(true, hand);
}

void GUIDoubleSlider::MoveHandleAToCursor(int hand)
{
    // The clamped offset is stored back, so the next move measures its difference from the end of
    // the travel. The track must be at least as wide as the handle, or the bounds of std::clamp
    // cross.
    const float hw = HandleHalfWidth(0);
    m_cursorOffset[hand] = std::clamp(m_cursorOffset[hand], hw, 2.0f * m_halfSize.x - hw);
    MoveHandleTo(0, m_cursorOffset[hand], hand);
}

void GUIDoubleSlider::MoveHandleBToCursor(int hand)
{
    const float hw = HandleHalfWidth(1);
    m_cursorOffset[hand] = std::clamp(m_cursorOffset[hand], hw, 2.0f * m_halfSize.x - hw);
    MoveHandleTo(1, m_cursorOffset[hand], hand);
}

void GUIDoubleSlider::MoveBothBy(float delta, int hand)
{
    const float width = 2.0f * m_halfSize.x;
    const float hwA = HandleHalfWidth(0);
    const float hwB = HandleHalfWidth(1);
    float leftA = HandleLeftOffset(0);
    float leftB = HandleLeftOffset(1);
    // Both stop together when either would leave the track.
    delta = std::clamp(delta, -std::min(leftA, leftB), width - (std::max(leftA, leftB) + 2.0f * hwA));
    // With a width of 200, half widths of 10 and lefts at 45 and 135, a delta of 60 has been cut
    // to 45, which keeps the gap of 90: the fractions become 0.5 and 1.
    leftA += delta;
    leftB += delta;
    SetHandleLeftOffset(0, leftA);
    SetHandleLeftOffset(1, leftB);
    const float fractionA = leftA / (width - 2.0f * hwA);
    const float fractionB = leftB / (width - 2.0f * hwB);
    SetFillA(fractionA);
    SetFillB(fractionB);
    m_valueA = m_min + (m_max - m_min) * fractionA;
    m_valueB = m_min + (m_max - m_min) * fractionB;
    Send(true, hand);
}

void GUIDoubleSlider::MoveBothWithCursor(int hand)
{
    MoveBothBy(m_cursorOffset[hand] - m_previousCursorOffset[hand], hand);
}

// --- scrubbing ---------------------------------------------------------------

GUIDoubleScrubbingSlider::~GUIDoubleScrubbingSlider() = default;

GUIElement* GUIDoubleScrubbingSlider::Copy() const
{
    return new GUIDoubleScrubbingSlider(*this);
}

void GUIDoubleScrubbingSlider::OnEvent(const QX::GUICursorMove& event)
{
    // Stored before the base runs, which calls the move overrides that read it.
    if (m_active)
        m_verticalOffset[event.m_hand & 1] = event.m_y - m_center.y;
    GUIDoubleSlider::OnEvent(event);
}

void GUIDoubleScrubbingSlider::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    const bool starts = event.m_isPressed && m_handHovered[hand];
    GUIDoubleSlider::OnEvent(event);
    // Scrubbing starts from the cursor, and later moves add to this position.
    if (starts)
        m_scrubPosition[hand] = m_cursorOffset[hand];
}

void GUIDoubleScrubbingSlider::ScrubHandle(int index, int hand)
{
    float d = 0.0f;
    const float p = GUISliderMath::ScrubPrecision(m_verticalOffset[hand], m_halfSize.y, &d);
    // With d left at 0 the handle follows the cursor directly; otherwise movement is scaled, so at
    // a precision of 0.5 a move from 80 to 100 adds 10.
    if (d != 0.0f)
        m_scrubPosition[hand] += p * (m_cursorOffset[hand] - m_previousCursorOffset[hand]);
    else
        m_scrubPosition[hand] = m_cursorOffset[hand];
    if (GUIElement* handle = Handle(index))
        handle->SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, p);
    const float hw = HandleHalfWidth(index);
    m_scrubPosition[hand] = std::clamp(m_scrubPosition[hand], hw, 2.0f * m_halfSize.x - hw);
    MoveHandleTo(index, m_scrubPosition[hand], hand);
}

void GUIDoubleScrubbingSlider::MoveHandleAToCursor(int hand)
{
    ScrubHandle(0, hand);
}

void GUIDoubleScrubbingSlider::MoveHandleBToCursor(int hand)
{
    ScrubHandle(1, hand);
}

void GUIDoubleScrubbingSlider::MoveBothWithCursor(int hand)
{
    const float p = GUISliderMath::ScrubPrecision(m_verticalOffset[hand], m_halfSize.y, nullptr);
    for (int index : {0, 1})
        if (GUIElement* handle = Handle(index))
            handle->SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, p);
    MoveBothBy(p * (m_cursorOffset[hand] - m_previousCursorOffset[hand]), hand);
}

void GUIDoubleScrubbingSlider::OnDragFinished(int which)
{
    // Must run after the drag's last move, which sets the aspect to the precision once more.
    for (int index : {0, 1})
        if (which == index || which == 2)
            if (GUIElement* handle = Handle(index))
                handle->SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, 1.0f);
}
