/*
 * Drags handles along a horizontal track and turns their positions into values. The per-handle
 * vectors run parallel to the children, so one index reaches a handle's value, drag state and
 * element. A cursor move stores that hand's distance from the track's left edge and marks the
 * nearest handle; a press turns the mark into a drag, and later moves carry the handle along until
 * a release. Layout goes the other way and puts the elements where the values say. The scrubbing
 * variant reuses this flow but drives the handle from a position of its own, which can lag behind
 * the cursor.
 */
#include "qxframework/qxgui/guimultislider.h"

#include <algorithm>
#include <cmath>

#include "qxframework/qxgui/guislider.h"

GUIMultiSlider::~GUIMultiSlider() = default;

GUIElement* GUIMultiSlider::Copy() const
{
    return new GUIMultiSlider(*this);
}

float GUIMultiSlider::HandleHalfWidth(int index) const
{
    // A negative index turns into a huge size_t and so also ends in the 0 branch.
    return static_cast<size_t>(index) < m_children.size() ? m_children[static_cast<size_t>(index)]->m_halfSize.x
                                                          : 0.0f;
}

// Inverse of the placement in Layout. The handle's centre can travel only from hw to the track
// width less hw, so that span maps onto the range. With a track half width of 1, hw 0.1 and range
// 0 to 1, offset 0.1 gives 0, 1.0 gives 0.9 / 1.8 = 0.5 and 1.9 gives 1. Nothing is clamped here;
// the callers clamp the offset first.
float GUIMultiSlider::ValueAt(int index, float offset) const
{
    const float hw = HandleHalfWidth(index);
    return m_min + (m_max - m_min) * (offset - hw) / (2.0f * m_halfSize.x - 2.0f * hw);
}

void GUIMultiSlider::Layout(const GUILayoutContext& context, float dt, bool recurse)
{
    // The first pass settles the sizes of track and handles, which the placement below reads.
    GUIElement::Layout(context, dt, recurse);
    // The two counts differ while a removed handle's element is still a child.
    const size_t placed = std::min(static_cast<size_t>(m_handleCount), m_children.size());
    for (size_t i = 0; i < placed; ++i)
    {
        const float hw = m_children[i]->m_halfSize.x;
        // Range 0 to 10, value 5, track half width 1 and hw 0.1 give a left edge of 0.5 * 1.8 =
        // 0.9, so the centre sits at 1.0, mid-track.
        GUISliderMath::SetHandleLeft(*m_children[i],
                                     (m_values[i] - m_min) / (m_max - m_min) * (2.0f * m_halfSize.x - 2.0f * hw));
    }
    // The second pass applies the new left edges; its time step is 0 so that the frame's time is
    // not counted twice.
    GUIElement::Layout(context, 0.0f, recurse);
}

// Each per-handle vector grows together with the count, since loops up to m_handleCount index them
// unchecked. The value is stored as given, and the element moves to it at the next Layout.
void GUIMultiSlider::AddHandle(GUIElement* handle, float value)
{
    AddChild(handle);
    m_dragging.push_back(false);
    m_dragHand.push_back(0);
    m_nearest.push_back(HandPair());
    m_values.push_back(value);
    ++m_handleCount;
}

// Later handles move down one index in the vectors at once, but their elements do so only when the
// owner detaches the child. An index out of range is ignored.
void GUIMultiSlider::RemoveHandle(int index)
{
    if (index < 0 || index >= m_handleCount)
        return;
    // A drag under way would go on with another handle's index.
    m_pressedHandle[0] = m_pressedHandle[1] = -1;
    const size_t i = static_cast<size_t>(index);
    m_dragging.erase(m_dragging.begin() + static_cast<std::ptrdiff_t>(i));
    m_dragHand.erase(m_dragHand.begin() + static_cast<std::ptrdiff_t>(i));
    m_nearest.erase(m_nearest.begin() + static_cast<std::ptrdiff_t>(i));
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(i));
    --m_handleCount;
}

void GUIMultiSlider::MarkNearest(int hand)
{
    // With -1 the first handle is taken whatever its distance; after that only a strictly smaller
    // one replaces it.
    int nearest = -1;
    float best = 0.0f;
    for (int i = 0; i < m_handleCount; ++i)
    {
        m_nearest[static_cast<size_t>(i)].hand[hand] = false;
        const GUIElement* handle =
            static_cast<size_t>(i) < m_children.size() ? m_children[static_cast<size_t>(i)].get() : nullptr;
        const float left = handle ? GUISliderMath::HandleLeft(*handle) : 0.0f;
        // Measured from the handle's centre: centres at 0.4 and 1.2 with the cursor at 0.9 give
        // 0.5 and 0.3, so the second handle wins.
        const float distance = std::fabs(HandleHalfWidth(i) + left - m_cursorOffset[hand]);
        if (nearest < 0 || distance < best)
        {
            nearest = i;
            best = distance;
        }
    }
    if (nearest >= 0)
        m_nearest[static_cast<size_t>(nearest)].hand[hand] = true;
}

bool GUIMultiSlider::Holds(int index, int hand, float x, float y) const
{
    const size_t i = static_cast<size_t>(index);
    const bool dragged = m_dragging[i] && m_dragHand[i] == hand;
    // A drag lifts both limits, so a handle keeps following a cursor that has slipped off the
    // track. The edge itself counts as outside.
    return (std::fabs(m_center.x - x) < m_halfSize.x || dragged) && (std::fabs(m_center.y - y) < m_halfSize.y || dragged);
}

void GUIMultiSlider::OnEvent(const QX::GUICursorMove& event)
{
    if (!m_active)
        return;
    // The mask keeps the index within the two-element arrays.
    const int hand = event.m_hand & 1;
    m_cursorOffset[hand] = event.m_x - m_center.x + m_halfSize.x;
    // Cleared first, then set by any handle that holds the cursor; a slider without handles is
    // therefore not hovered and ignores presses.
    m_handHovered[hand] = false;
    MarkNearest(hand);
    for (int i = 0; i < m_handleCount; ++i)
    {
        if (!Holds(i, hand, event.m_x, event.m_y))
            continue;
        m_handHovered[hand] = true;
        // The hand alone is not enough: m_dragHand keeps its entry after a release, and only
        // m_dragging tells that the drag is still on.
        if (m_dragging[static_cast<size_t>(i)] && m_dragHand[static_cast<size_t>(i)] == hand)
            MoveHandleToCursor(i, hand);
    }
}

void GUIMultiSlider::OnEvent(const QX::GUICursorPress& event)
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
        m_pressedHandle[hand] = -1;
        for (int i = 0; i < m_handleCount; ++i)
            if (m_nearest[static_cast<size_t>(i)].hand[hand])
            {
                m_dragging[static_cast<size_t>(i)] = true;
                m_dragHand[static_cast<size_t>(i)] = hand;
                m_pressedHandle[hand] = i;
                // Earlier drags leave their hand behind in m_dragHand. Clearing it on the other
                // handles lets a hand own one handle at most; -1 matches no hand.
                for (int other = 0; other < m_handleCount; ++other)
                    if (other != i && m_dragHand[static_cast<size_t>(other)] == hand)
                        m_dragHand[static_cast<size_t>(other)] = -1;
                break;
            }
        return;
    }
    const bool pressed = m_pressed;
    // A last move brings the handle to the final cursor position before the closing event reads
    // its value.
    if (pressed)
        for (int i = 0; i < m_handleCount; ++i)
            if (m_nearest[static_cast<size_t>(i)].hand[hand] && m_dragHand[static_cast<size_t>(i)] == hand)
                MoveHandleToCursor(i, hand);
    std::fill(m_dragging.begin(), m_dragging.end(), false);
    m_pressed = false;
    const int released = m_pressedHandle[hand];
    m_pressedHandle[hand] = -1;
    // With the handle option a release that moved no handle says nothing.
    if (!m_reportsHandle || (pressed && released >= 0 && released < m_handleCount))
        SendHandleAction(released, false, event.m_hand);
}

// Without the handle option the index is not read, so a release that took no handle may pass -1.
void GUIMultiSlider::SendHandleAction(int index, bool isOngoing, int32_t hand) const
{
    if (m_reportsHandle)
        GUISliderMath::SendAction(m_eventManager, m_eventMask, m_action, std::to_string(index), ValueOr0(index), 0.0f,
                                  isOngoing, hand);
    else
        GUISliderMath::SendAction(m_eventManager, m_eventMask, m_action, m_argument, ValueOr0(0), ValueOr0(1),
                                  isOngoing, hand);
}

void GUIMultiSlider::MoveHandleToCursor(int index, int hand)
{
    const float hw = HandleHalfWidth(index);
    // The clamped offset is written back, so element and value come from the same number. The
    // track must be at least as wide as the handle, as std::clamp needs ordered bounds.
    m_cursorOffset[hand] = std::clamp(m_cursorOffset[hand], hw, 2.0f * m_halfSize.x - hw);
    if (static_cast<size_t>(index) < m_children.size())
        GUISliderMath::SetHandleLeft(*m_children[static_cast<size_t>(index)], m_cursorOffset[hand] - hw);
    m_values[static_cast<size_t>(index)] = ValueAt(index, m_cursorOffset[hand]);
    SendHandleAction(index, true, hand);
}

// --- scrubbing ---------------------------------------------------------------

GUIMultiScrubbingSlider::~GUIMultiScrubbingSlider() = default;

// The inherited Copy would create a plain multi slider and lose the scrubbing.
GUIElement* GUIMultiScrubbingSlider::Copy() const
{
    return new GUIMultiScrubbingSlider(*this);
}

void GUIMultiScrubbingSlider::OnEvent(const QX::GUICursorMove& event)
{
    if (!m_active || m_handleCount == 0)
        return;
    const int hand = event.m_hand & 1;
    // Must be saved before the base call, which overwrites m_cursorOffset and may run
    // MoveHandleToCursor, the reader of both values set here.
    m_previousCursorOffset[hand] = m_cursorOffset[hand];
    m_verticalOffset[hand] = event.m_y - m_center.y;
    GUIMultiSlider::OnEvent(event);
}

void GUIMultiScrubbingSlider::OnEvent(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (!m_handHovered[hand] || m_handleCount == 0)
    {
        m_pressed = false;
        return;
    }
    if (event.m_isPressed)
    {
        GUIMultiSlider::OnEvent(event);
        // A drag starts scrubbing from the cursor, not from where the last drag ended.
        m_scrubPosition[hand] = m_cursorOffset[hand];
        return;
    }
    int lastIndex = 0;
    if (m_pressed)
        for (int i = 0; i < m_handleCount; ++i)
        {
            const int owner = m_dragHand[static_cast<size_t>(i)];
            // A handle whose hand was taken by another drag has no cursor left.
            if (!m_dragging[static_cast<size_t>(i)] || owner < 0)
                continue;
            // Equal offsets make the cursor's step zero, so the release does not add the last
            // movement a second time.
            m_previousCursorOffset[owner] = m_cursorOffset[owner];
            MoveHandleToCursor(i, owner);
            if (static_cast<size_t>(i) < m_children.size())
                m_children[static_cast<size_t>(i)]->SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, 1.0f);
            // The closing event names the highest handle moved, or handle 0 if none was.
            lastIndex = i;
        }
    std::fill(m_dragging.begin(), m_dragging.end(), false);
    m_pressed = false;
    GUISliderMath::SendAction(m_eventManager, m_eventMask, m_action, std::to_string(lastIndex), ValueOr0(lastIndex),
                              0.0f, false, event.m_hand);
}

// While d is not zero, the handle advances from its own last position by p times the cursor's
// step: from 0.8, with p 0.5 and the cursor going from 1.0 to 1.2, it reaches 0.9. With d zero the
// cursor's offset is the starting point instead.
void GUIMultiScrubbingSlider::MoveHandleToCursor(int index, int hand)
{
    float d = 0.0f;
    const float p = GUISliderMath::ScrubPrecision(m_verticalOffset[hand], m_halfSize.y, &d);
    m_scrubPosition[hand] =
        (d != 0.0f ? m_scrubPosition[hand] : m_cursorOffset[hand]) + p * (m_cursorOffset[hand] - m_previousCursorOffset[hand]);
    const float hw = HandleHalfWidth(index);
    m_scrubPosition[hand] = std::clamp(m_scrubPosition[hand], hw, 2.0f * m_halfSize.x - hw);
    if (static_cast<size_t>(index) < m_children.size())
    {
        GUIElement& handle = *m_children[static_cast<size_t>(index)];
        // The precision also sets the handle's aspect during the drag; the release puts it back to
        // 1.
        handle.SetConstraint(GUI_CONSTRAINT_CONST_ASPECT, GUI_UNIT_ABS, p);
        GUISliderMath::SetHandleLeft(handle, m_scrubPosition[hand] - hw);
    }
    m_values[static_cast<size_t>(index)] = ValueAt(index, m_scrubPosition[hand]);
    GUISliderMath::SendAction(m_eventManager, m_eventMask, m_action, std::to_string(index),
                              m_values[static_cast<size_t>(index)], 0.0f, true, hand);
}
