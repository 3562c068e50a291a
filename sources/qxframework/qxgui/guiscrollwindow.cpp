/*
 * Scrolls content along one axis by drag, scroll bar or wheel, with momentum, springy ends and
 * optional rest positions. The input handlers change m_offset and m_velocity and say whether the
 * content is held; Layout moves it on its own only while it is neither held nor grabbed by the
 * bar. Layout then shifts the rectangle the children are laid out in, and Draw cuts them to the
 * window. Handlers take their time from m_clock, which only Layout advances, so speeds are
 * measured between layouts. Without dragging, only the bar and the wheel move the content.
 */
#include "qxframework/qxgui/guiscrollwindow.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <epoxy/gl.h>

#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/drawfingerprint.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
// Pull per unit beyond an end, and the damping that keeps it from bouncing for long.
constexpr float kSpring = 60.0f;
constexpr float kDamping = 10.0f;
// Pull towards the nearest rest position, and the friction on freely moving content.
constexpr float kSnapPull = 200.0f;
constexpr float kFriction = 5.0f;
constexpr float kSettleFactor = 4.0f;
// Share of half the window's length by which the scroll range stops short of the content's end.
constexpr float kEndMargin = 0.7f;
// Longest time one Layout moves the content for; after a longer pause the rest is dropped.
constexpr float kMaxStep = 0.1f;
// Frames slower than this are integrated in parts of at most this length.
constexpr float kStableStep = 1.0f / 30.0f;
// Width in GUI units of the strip along the window's edge that takes hold of the bar.
constexpr float kBarWidth = 0.1f;
// Negative, so a positive wheel delta scrolls back towards the start.
constexpr float kWheelScale = -0.15f;
constexpr float kWheelStepLimit = 0.2f;
constexpr float kWheelHoldTime = 0.075f;
constexpr float kWheelVelocityLimit = 15.0f;
} // namespace

GUIScrollWindow::GUIScrollWindow(bool noDrag) : m_noDrag(noDrag)
{
}

GUIScrollWindow::~GUIScrollWindow() = default;

// With 0.002 units per pixel and 0.5 points per pixel, a point measures 0.004 units.
float GUIScrollWindow::UnitsPerPoint() const
{
    return Axis(m_unitsPerPixel) / Axis(m_pointsPerPixel);
}

float GUIScrollWindow::GetInternalLengthUnits() const
{
    return m_internalLength * Axis(m_unitsPerPixel);
}

// Does nothing when the material, its template or the parameter is absent.
void GUIScrollWindow::SetMaterialInt(const char* name, int32_t value)
{
    QX::Material* material = m_renderProxy.GetMaterial().get();
    if (!material || !material->GetTemplate())
        return;
    if (const QX::Parameter* parameter = material->GetTemplate()->GetParameter(name))
        parameter->SetInt(material->values.data(), value);
}

void GUIScrollWindow::Layout(const GUILayoutContext& context, float dt, bool recurse)
{
    m_clock += dt;
    // Only a wheel step sets this timer, to let go of the content by itself. A press zeroes it, so
    // a drag lasts until its release.
    if (m_held && m_wheelHoldTime > 0.0f)
    {
        m_wheelHoldTime -= dt;
        if (m_wheelHoldTime <= 0.0f)
            m_held = false;
    }
    // Time never runs backwards here: a negative step would integrate the
    // momentum in reverse and throw the content off.
    const float d = std::min(std::max(dt, 0.0f), kMaxStep);

    const float unitsPerPoint = UnitsPerPoint();
    const float halfLength = Axis(m_halfSize);
    float length = m_internalLength * unitsPerPoint;
    const float snap = m_snapSpacing * unitsPerPoint;
    // A spacing of zero or less (the default) means no rest positions.
    const bool snapping = snap > 0.0f && std::isfinite(snap);
    // Short content does not scroll: no momentum carries it off 0 either.
    if (length < 2.0f * halfLength)
    {
        // Raising the length to the window's own makes the extra length below zero, so the content
        // fills the window exactly.
        length = 2.0f * halfLength;
        m_offset = 0.0f;
        m_velocity = 0.0f;
    }

    if (!m_held && !m_barGrabbed)
    {
        // The margin is rounded down to whole spacings, so that the end lies a whole number of
        // them before the content's end: half length 1 and spacing 0.3 give 0.7 - 0.1 = 0.6.
        const float margin = snapping ? kEndMargin * halfLength - std::fmod(kEndMargin * halfLength, snap) : 0.0f;
        // The pull and friction are integrated in short steps: one step of a
        // slow frame (a tenth of a second) overshoots and swings the list
        // further each frame.
        const int steps = d > 0.0f ? std::max(1, static_cast<int>(std::ceil(d / kStableStep - 1e-3f))) : 1;
        // A frame of 0.1 s gives 3 parts of 1/30 s; the small amount subtracted before rounding up
        // keeps float error from making it 4. Without elapsed time there is one part of length 0,
        // which changes nothing.
        const float h = d / static_cast<float>(steps);
        for (int step = 0; step < steps; ++step)
        {
            float v = m_velocity;
            if (m_offset < 0.0f)
            {
                // Before the start the offset is negative, so subtracting it pushes forward. At
                // -0.1 and a step of 1/30 s the speed gains 0.2, which the damping below cuts to
                // about 0.13.
                v -= m_offset * kSpring * h;
                v -= v * h * kDamping;
            }
            else if (m_offset > length - margin)
            {
                v += (length - margin - m_offset) * kSpring * h;
                v -= v * h * kDamping;
            }
            else
            {
                // Signed distance to the nearest multiple of the spacing. With spacing 0.4, offset
                // 0.5 gives 0.1 and is drawn back to 0.4, while 0.7 gives -0.1 and is drawn on to
                // 0.8.
                const float x = snapping ? std::fmod(snap * 0.5f + m_offset, snap) - snap * 0.5f : 0.0f;
                v -= kSnapPull * x * h;
                // Close to a rest position and slow, friction is four times as strong, so the
                // content stops there instead of swinging around it.
                const bool settling = snapping && std::fabs(x) < 0.3f * snap && std::fabs(v) < 0.1f;
                v -= v * h * (settling ? kFriction * kSettleFactor : kFriction);
            }
            m_velocity = v;
            // The speed just updated moves the offset; using the old one would feed energy into
            // the spring.
            m_offset += v * h;
        }
        // Children silenced by a drag come back once the content is let go.
        if (m_childrenSuspended)
        {
            m_childrenSuspended = false;
            SetActive(true);
        }
    }

    // Only the window itself is laid out here: the children need the content rectangle, which
    // depends on the new centre and size.
    GUIElement::Layout(context, d, false);

    const glm::vec2 windowTopLeft(m_center.x - m_halfSize.x, m_center.y + m_halfSize.y);
    const glm::vec2 windowBottomRight(m_center.x + m_halfSize.x, m_center.y - m_halfSize.y);
    const float extra = length - 2.0f * halfLength;
    glm::vec4 content(windowTopLeft.x, windowTopLeft.y, windowBottomRight.x, windowBottomRight.y);
    if (m_vertical)
    {
        // Up is positive, so a growing offset lifts the content. A window from 1 to -1 with length
        // 3 and offset 0.5 gives a top of 1.5 and a bottom of -1.5, which is 3 high.
        content.y += m_offset;
        content.w += m_offset - extra;
    }
    else
    {
        content.x -= m_offset;
        content.z += extra - m_offset;
    }
    if (recurse)
        for (const std::unique_ptr<GUIElement>& child : m_children)
        {
            // Must precede the child's Layout, which works from this rectangle. The clip rectangle
            // is the window's, not the content's.
            child->m_parentRect = content;
            child->OnClipRect(windowTopLeft, windowBottomRight);
            child->Layout(context, d, true);
        }
    SetClipRect(windowTopLeft, windowBottomRight);

    SetMaterialFloat(m_renderProxy.GetMaterial().get(), "u_offset", m_offset);
    SetMaterialFloat(m_renderProxy.GetMaterial().get(), "u_scrollingLength", m_internalLength * unitsPerPoint);
    SetMaterialInt("u_scrollBarDirection", m_vertical ? 1 : 0);
    // m_hovered means over the bar strip, not over the window, which is m_inside.
    SetMaterialInt("u_showBackground", m_hovered[0] || m_hovered[1] ? 1 : 0);
}

void GUIScrollWindow::Draw(const glm::mat4& viewProjection, bool drawChildren)
{
    if (!m_visible)
        return;
    const float left = m_center.x - m_halfSize.x;
    const float bottom = m_center.y - m_halfSize.y;
    // Pixels, cut to whole ones; a window never laid out has none.
    const auto pixels = [](float value) {
        // Limited before the cast, since converting a float beyond the integer's range is
        // undefined.
        return std::isfinite(value) ? static_cast<GLint>(std::min(std::max(value, -1e9f), 1e9f)) : 0;
    };
    // For a centred orthographic projection, 1 / viewProjection[0][0] is half the visible width,
    // so adding it counts from the left edge. Vertically that half is 1: a bottom of -0.5 at 0.002
    // units per pixel gives row 250.
    const GLint x = pixels((left + 1.0f / viewProjection[0][0]) / m_unitsPerPixel.x);
    const GLint y = pixels((bottom + 1.0f) / m_unitsPerPixel.y);
    const GLsizei width = pixels(2.0f * m_halfSize.x / m_unitsPerPixel.x);
    const GLsizei height = pixels(2.0f * m_halfSize.y / m_unitsPerPixel.y);
    // Text queued before belongs outside the scissor, the children's inside.
    TextEngine::GetInstance()->Flush();
    glEnable(GL_SCISSOR_TEST);
    // OpenGL rejects a negative width or height.
    glScissor(x, y, std::max(width, 0), std::max(height, 0));
    GUIElement::Draw(viewProjection, drawChildren);
    // The children's queued text has to be drawn while the scissor is still on.
    TextEngine::GetInstance()->Flush();
    glDisable(GL_SCISSOR_TEST);
}

void GUIScrollWindow::AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren)
{
    if (!m_visible)
        return;
    // The scissor's rectangle; the view's projection is the caller's.
    fingerprint.AddValue(m_center);
    fingerprint.AddValue(m_halfSize);
    fingerprint.AddValue(m_unitsPerPixel);
    GUIElement::AddToFingerprint(fingerprint, withChildren);
}

void GUIScrollWindow::RegisterEvents(QX::EventManager* manager, uint64_t mask)
{
    GUICursorElement::RegisterEvents(manager, mask);
    if (manager)
        manager->Register<QX::GUICursorScroll>(this, mask);
}

void GUIScrollWindow::UnregisterEvents()
{
    GUICursorElement::UnregisterEvents();
    if (GUICursorElement::m_eventManager)
        GUICursorElement::m_eventManager->RemoveListener<QX::GUICursorScroll>(this);
    // The release that would end the hold can no longer arrive.
    m_held = false;
    m_inputLocked = false;
}

// Sets whether the hand is inside the window and whether it is on the bar strip. A false result
// means outside with both flags cleared. A caller with a hold or grab under way passes
// outsideExcused, so the cursor may leave the window and still count as inside.
bool GUIScrollWindow::TrackCursor(int hand, float x, float y, bool outsideExcused)
{
    m_inside[hand] = false;
    m_hovered[hand] = false;
    const bool outside =
        std::fabs(m_center.x - x) >= m_halfSize.x || std::fabs(m_center.y - y) >= m_halfSize.y;
    if (outside && !outsideExcused)
        return false;
    // A vertical window has its strip at the right edge, a horizontal one at the bottom. With half
    // width 1 around 0, any x above 0.9 is on the bar.
    m_hovered[hand] = m_vertical ? m_halfSize.x - (x - m_center.x) < kBarWidth
                                 : m_halfSize.y - (y - m_center.y) > 2.0f * m_halfSize.y - kBarWidth;
    m_inside[hand] = true;
    return true;
}

// Jumps to the cursor's share of the track, counted from the top or the left. With a window from 1
// to -1, y = 0.5 gives 0.25 and so a quarter of the content's length. The share is limited to 0 to
// 1, as the grab goes on outside the window.
void GUIScrollWindow::FollowBar(float x, float y)
{
    const float fraction = m_vertical ? 1.0f - (y - m_center.y + m_halfSize.y) / (2.0f * m_halfSize.y)
                                      : (x - m_center.x + m_halfSize.x) / (2.0f * m_halfSize.x);
    m_offset = std::min(std::max(fraction, 0.0f), 1.0f) * m_internalLength * UnitsPerPoint();
}

void GUIScrollWindow::OnEvent(const QX::GUICursorMove& event)
{
    if (m_inputLocked)
        return;
    if (m_noDrag)
        MoveNoDrag(event);
    else
        MoveWithDrag(event);
}

void GUIScrollWindow::MoveWithDrag(const QX::GUICursorMove& event)
{
    const int hand = event.m_hand & 1;
    // A cursor that left the surface (the largest float) is no position to
    // drag to: it would throw the content to infinity. The hand that holds
    // keeps holding until it lets go.
    if (event.m_x == FLT_MAX || event.m_y == FLT_MAX)
    {
        m_hovered[hand] = false;
        m_inside[hand] = (m_held || m_barGrabbed) && m_grabHand == hand;
        return;
    }
    m_previousCursor[hand] = m_cursor[hand];
    // Measured so that the value grows as the offset should: upwards in a vertical window, to the
    // left in a horizontal one.
    m_cursor[hand] = m_vertical ? event.m_y - (m_center.y + m_halfSize.y) : (m_center.x + m_halfSize.x) - event.m_x;
    if (!TrackCursor(hand, event.m_x, event.m_y, m_held || m_barGrabbed))
        return;
    // The clock must have moved since the last sample, as the speed below divides by that time.
    if (m_held && m_grabHand == hand && m_clock > m_lastSampleTime)
    {
        const float delta = m_cursor[hand] - m_previousCursor[hand];
        // Once a drag has passed the threshold, the suspended children mark it as under way, so
        // coming back near the starting point does not stall it.
        if (std::fabs(m_dragStart[hand] - m_cursor[hand]) > m_dragThreshold * Axis(m_halfSize) ||
            m_childrenSuspended)
        {
            // Buttons under the finger must not fire once the content moves.
            if (!m_childrenSuspended)
            {
                m_childrenSuspended = true;
                SetActive(false);
            }
            m_offset += delta;
            // Kept for the release, when Layout carries the content on at the finger's last speed.
            m_velocity = delta / (m_clock - m_lastSampleTime);
            m_lastSampleTime = m_clock;
        }
    }
    else if (m_barGrabbed && m_grabHand == hand)
        FollowBar(event.m_x, event.m_y);
}

void GUIScrollWindow::MoveNoDrag(const QX::GUICursorMove& event)
{
    const int hand = event.m_hand & 1;
    if (!TrackCursor(hand, event.m_x, event.m_y, m_barGrabbed))
        return;
    if (m_barGrabbed && m_grabHand == hand)
        FollowBar(event.m_x, event.m_y);
}

void GUIScrollWindow::OnEvent(const QX::GUICursorPress& event)
{
    if (m_noDrag)
        PressNoDrag(event);
    else
        PressWithDrag(event);
}

// Handles a press or release over the bar strip and returns true if it did, so the caller stops
// there. With releaseContent, a content drag that ends over the strip lets go as well; without it
// a wheel hold is left to its timer.
bool GUIScrollWindow::PressOnBar(const QX::GUICursorPress& event, bool releaseContent)
{
    const int hand = event.m_hand & 1;
    if (!m_hovered[hand])
        return false;
    if (event.m_isPressed)
    {
        m_barGrabbed = true;
        m_grabHand = hand;
        return true;
    }
    if (releaseContent)
        m_held = false;
    m_barGrabbed = false;
    m_pressed = false;
    return true;
}

void GUIScrollWindow::PressWithDrag(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (PressOnBar(event, true))
        return;
    if (m_inside[hand])
    {
        // Otherwise the timer of an earlier wheel step would end the new drag.
        m_wheelHoldTime = 0.0f;
        if (event.m_isPressed)
        {
            // The last drag may have left the children silenced; they are switched on again until
            // this one passes its threshold.
            m_childrenSuspended = false;
            SetActive(true);
            m_pressed = true;
            m_held = true;
            m_grabHand = hand;
            // Catching moving content stops it. The samples below restart at the press point, so
            // the first speed does not reach back to an older position.
            m_velocity = 0.0f;
            m_previousCursor[hand] = m_cursor[hand];
            m_dragStart[hand] = m_cursor[hand];
            m_lastSampleTime = m_clock;
            return;
        }
        m_held = false;
        m_barGrabbed = false;
    }
    m_pressed = false;
}

// A press on the content takes no hold here; a release inside ends a wheel hold at once instead of
// waiting for its timer.
void GUIScrollWindow::PressNoDrag(const QX::GUICursorPress& event)
{
    const int hand = event.m_hand & 1;
    if (PressOnBar(event, false))
        return;
    if (m_inside[hand])
    {
        m_wheelHoldTime = 0.0f;
        if (event.m_isPressed)
            return;
        m_held = false;
        m_barGrabbed = false;
    }
    m_pressed = false;
}

void GUIScrollWindow::OnEvent(const QX::GUICursorScroll& event)
{
    const int hand = event.m_hand & 1;
    // With the flag set, the wheel works only under a cursor inside the window; otherwise its
    // place does not matter.
    if (event.m_flag && !m_inside[hand])
        return;
    // A delta of 1 moves by -0.15; a delta of 2 would be -0.3 and is cut to -0.2.
    const float step = std::min(std::max(event.m_delta * kWheelScale, -kWheelStepLimit), kWheelStepLimit);
    // Not-a-number passes through min and max unchanged and would then stay in the offset.
    if (std::isnan(step))
        return;
    const float length = m_internalLength * UnitsPerPoint();
    // Beyond an end only steps leading further out are refused; steps back go through.
    if ((m_offset < 0.0f && step < 0.0f) || (m_offset > length - kEndMargin * Axis(m_halfSize) && step > 0.0f))
        return;
    // Held for a moment as in a drag, so that springs and friction do not work against a turning
    // wheel. When the timer runs out, the speed set below carries on.
    m_held = true;
    m_wheelHoldTime = kWheelHoldTime;
    m_offset += step;
    // A second step in the same tick (a sideways wheel has delta 0) keeps
    // the velocity rather than divide by no time.
    const float elapsed = m_clock - m_lastSampleTime;
    // A step of 0.15 after 1/60 s gives 9 units per second; 0.2 after 0.01 s would give 20 and is
    // cut to 15.
    if (elapsed > 0.0f)
        m_velocity = std::min(std::max(step / elapsed, -kWheelVelocityLimit), kWheelVelocityLimit);
    m_lastSampleTime = m_clock;
}
