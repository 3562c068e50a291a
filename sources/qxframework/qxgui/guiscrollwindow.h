#pragma once

#include <glm/vec2.hpp>

#include "qxframework/qxgui/guicursorelement.h"

// A window onto a longer strip of children that scrolls along one axis (XML
// classes "ScrollWindow" and "ScrollWindowNoDrag"): by dragging the content,
// by the bar strip along its right (vertical) or bottom (horizontal) edge,
// or by the wheel. Released content keeps its momentum, slows down, springs
// back past either end and settles on multiples of the snap spacing when
// one is set. Children are laid out in the content rectangle and clipped to
// the window for drawing (scissor) and hit tests. The no-drag variant
// scrolls by the bar and the wheel only, so its children can be dragged.
// Its material draws the bar from u_offset, u_scrollingLength,
// u_scrollBarDirection and u_showBackground.
class ORV_API GUIScrollWindow : public GUICursorElement, public QX::EventReceiver<QX::GUICursorScroll>
{
public:
    explicit GUIScrollWindow(bool noDrag = false);
    ~GUIScrollWindow() override;

    // Advances the momentum by the time step (at most 0.1 s), then lays out
    // the window and its children.
    void Layout(const GUILayoutContext& context, float dt, bool recurse) override;
    // The children inside the window's scissor rectangle.
    void Draw(const glm::mat4& viewProjection, bool drawChildren) override;
    void AddToFingerprint(QX::DrawFingerprint& fingerprint, bool withChildren) override;
    // As the base, with the wheel receiver after the other two.
    void RegisterEvents(QX::EventManager* manager, uint64_t mask) override;
    // Also lets go of the content and unlocks the input.
    void UnregisterEvents() override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;
    void OnEvent(const QX::GUICursorScroll& event) override;

    void SetHorizontal() { m_vertical = false; }
    void SetVertical() { m_vertical = true; }
    bool IsVertical() const { return m_vertical; }
    bool IsNoDrag() const { return m_noDrag; }
    // The content's length along the axis, in points.
    void SetInternalLength(float points) { m_internalLength = points; }
    float GetInternalLength() const { return m_internalLength; }
    // Internal length times the units per pixel along the axis.
    float GetInternalLengthUnits() const;
    // GUI units; 0 shows the start of the content.
    void SetScrollOffset(float offset) { m_offset = offset; }
    float GetScrollOffset() const { return m_offset; }
    float GetVelocity() const { return m_velocity; }
    // Points between rest positions (a list row, say); 0 or less: none.
    void SetSnapSpacing(float points) { m_snapSpacing = points; }
    float GetSnapSpacing() const { return m_snapSpacing; }
    // A step a menu gives its window (0.1 unless set); drag and wheel
    // scroll by their own amounts and do not read it.
    void SetIncrement(float step) { m_increment = step; }
    float GetIncrement() const { return m_increment; }
    // A fraction of the half window length.
    void SetDragThreshold(float fraction) { m_dragThreshold = fraction; }
    void SetInputLocked(bool locked) { m_inputLocked = locked; }
    bool IsHeld() const { return m_held; }
    bool IsBarGrabbed() const { return m_barGrabbed; }
    bool AreChildrenSuspended() const { return m_childrenSuspended; }

private:
    float Axis(const glm::vec2& v) const { return m_vertical ? v.y : v.x; }
    // GUI units per point along the axis.
    float UnitsPerPoint() const;
    void MoveWithDrag(const QX::GUICursorMove& event);
    void MoveNoDrag(const QX::GUICursorMove& event);
    void PressWithDrag(const QX::GUICursorPress& event);
    void PressNoDrag(const QX::GUICursorPress& event);
    // A press over the bar grabs it, a release there lets go of it (and,
    // with releaseContent, of the content); false when the cursor is not on
    // the bar.
    bool PressOnBar(const QX::GUICursorPress& event, bool releaseContent);
    // Steps 3 to 5 of a move, shared by both variants: false when the cursor
    // is outside and nothing holds the window.
    bool TrackCursor(int hand, float x, float y, bool outsideExcused);
    // The bar's fraction under the cursor sets the offset.
    void FollowBar(float x, float y);
    void SetMaterialInt(const char* name, int32_t value);

    float m_increment = 0.1f;
    bool m_held = false;
    bool m_barGrabbed = false;
    int32_t m_grabHand = 0;
    bool m_inside[2] = {false, false};
    bool m_inputLocked = false;
    float m_internalLength = 1.0f;
    float m_wheelHoldTime = 0.0f;
    float m_offset = 0.0f;
    bool m_vertical = true;
    float m_dragThreshold = 0.1f;
    float m_cursor[2] = {0.0f, 0.0f};
    float m_previousCursor[2] = {0.0f, 0.0f};
    float m_dragStart[2] = {0.0f, 0.0f};
    float m_velocity = 0.0f;
    float m_lastSampleTime = 0.0f;
    float m_clock = 0.0f;
    float m_snapSpacing = -3.4028235e38f;
    bool m_childrenSuspended = false;
    bool m_noDrag = false;
};
