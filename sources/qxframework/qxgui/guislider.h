#pragma once

#include <string>

#include "qxframework/qxgui/guicursorelement.h"

// What the single-value sliders share (the slider, its scrubbing variant and
// the seek bar): the range, the step, the per-hand cursor state, the wheel,
// and the GUIAction and GUIHover events they publish with the element's
// event mask. Values map linearly from min to max along the track; the
// first child is the handle, moved by rewriting its first constraint (the
// templates give it "left" in absolute units first).
class ORV_API GUIValueSlider : public GUIWheelElement
{
public:
    ~GUIValueSlider() override;

    // Stores them; nothing else changes until the next value or layout.
    void SetRange(float min, float max)
    {
        m_min = min;
        m_max = max;
    }
    // -1: continuous, the wheel then steps 1 % of the range.
    void SetIncrement(float step) { m_increment = step; }
    void SetAction(const std::string& action) { m_action = action; }
    void SetArgument(const std::string& argument) { m_argument = argument; }
    const std::string& GetAction() const { return m_action; }
    const std::string& GetArgument() const { return m_argument; }
    float GetMin() const { return m_min; }
    float GetMax() const { return m_max; }
    float GetIncrement() const { return m_increment; }

    // Sets the value without clamping; publishes nothing.
    virtual void SetValue(float value) = 0;
    float GetValue() const { return m_value; }
    // Owners leave a slider alone while the user drags it.
    bool IsDragging() const { return m_dragging; }
    // Clamped steps of the increment (1 % of the range when continuous).
    void StepUp();
    void StepDown();

    // The cursor's moves stay the base's (the subclasses follow them).
    using QX::EventReceiver<QX::GUICursorMove>::OnEvent;
    // The wheel steps the value from wherever it is, ends a drag and sends
    // the final value; the handle follows at the next layout.
    void OnEvent(const QX::GUICursorScroll& event) override;
    // A press by a hovering hand starts a drag; a release by a hovering hand
    // ends it and sends the final value.
    void OnEvent(const QX::GUICursorPress& event) override;

    bool IsHandHovering(int hand) const { return m_handHovered[hand & 1]; }
    float GetCursorOffset(int hand) const { return m_cursorOffset[hand & 1]; }

protected:
    GUIValueSlider() = default;
    GUIValueSlider(const GUIValueSlider& other);

    virtual void MoveToCursor(int hand) = 0;
    // At the press that starts a drag; nothing here.
    virtual void OnDragStart(int /*hand*/) {}
    // At the release by the dragging hand: the value follows its cursor.
    virtual void OnDragEnd(int hand) { MoveToCursor(hand); }

    // Over the track (and inside the clip rectangle); a hand that drags it
    // is always over it.
    bool IsOver(int hand, float x, float y) const;
    float Step() const { return m_increment == -1.0f ? (m_max - m_min) * 0.01f : m_increment; }
    // The fill fraction the shader reads.
    void SetFill(float fraction);
    void SendAction(float value, bool isOngoing, int32_t hand);
    void SendHover(bool hovered, float value, int32_t hand);

    std::string m_action;
    std::string m_argument;
    bool m_handHovered[2] = {false, false};
    float m_cursorOffset[2] = {0.0f, 0.0f};
    float m_value = 0.0f;
    float m_min = 0.0f;
    float m_max = 1.0f;
    float m_increment = -1.0f;
    bool m_dragging = false;
    int32_t m_dragHand = 0;
};

// A horizontal slider with a handle (XML class "Slider"). Hovering sends a
// GUIHover with the value under the cursor on every move; a press by a
// hovering hand starts a drag, moves send ongoing GUIActions, the release
// the final one. Dragging is continuous (no snapping to the increment).
class ORV_API GUISlider : public GUIValueSlider
{
public:
    GUISlider() = default;
    ~GUISlider() override;

    // Places the handle from the value and lays out again, in one pass.
    void Layout(const GUILayoutContext& context, float dt, bool recurse) override;
    GUIElement* Copy() const override;
    void SetValue(float value) override;

    void OnEvent(const QX::GUICursorMove& event) override;
    using GUIValueSlider::OnEvent;

protected:
    GUISlider(const GUISlider& other) = default;

    // The value under the hand's cursor, the cursor kept on the track.
    float ClampedHoverValue(int hand);

    void MoveToCursor(int hand) override;
    // The handle's half width; 0 without a handle.
    float HandleHalfWidth() const;
    // The handle's left edge from the track's left edge.
    void SetHandleLeft(float offset);
};

// A slider whose drag grows finer as the cursor moves away from the track
// vertically (XML class "ScrubbingSlider"): by a factor that falls from 1 by
// 1/16 per track height beyond the track down to 0.1. The handle narrows
// (its constAspect) as the precision grows and widens again at release.
class ORV_API GUIScrubbingSlider : public GUISlider
{
public:
    GUIScrubbingSlider() = default;
    ~GUIScrubbingSlider() override;

    GUIElement* Copy() const override;
    void OnEvent(const QX::GUICursorMove& event) override;
    using GUISlider::OnEvent;

    float GetScrubPosition(int hand) const { return m_scrubPosition[hand & 1]; }

protected:
    GUIScrubbingSlider(const GUIScrubbingSlider& other) = default;
    void MoveToCursor(int hand) override;
    void OnDragStart(int hand) override;
    // Also widens the handle again.
    void OnDragEnd(int hand) override;

    float m_scrubPosition[2] = {0.0f, 0.0f};
    float m_previousCursorOffset[2] = {0.0f, 0.0f};
    float m_verticalOffset[2] = {0.0f, 0.0f};
};

// A handle-less bar to scrub through a recording (XML class "SeekBar"):
// range 0..1 and step 0.001 until the owner sets others. A press jumps to
// the pressed place at once; values are not clamped, so a drag past either
// end reports values beyond the range.
class ORV_API GUISeekBar : public GUIValueSlider
{
public:
    GUISeekBar();
    ~GUISeekBar() override;

    GUIElement* Copy() const override;
    // Value and fill only.
    void SetValue(float value) override;

    void OnEvent(const QX::GUICursorMove& event) override;
    using GUIValueSlider::OnEvent;

protected:
    GUISeekBar(const GUISeekBar& other) = default;
    void MoveToCursor(int hand) override;
    void OnDragStart(int hand) override;
};

namespace GUISliderMath
{
// The precision of a scrubbing drag for a cursor that far above or below
// the track's centre line (track half height hh): 1 on the track, 1/16 less
// per track height beyond it, never below 0.1. distance gets d, the track
// heights beyond the track.
ORV_API float ScrubPrecision(float verticalOffset, float halfHeight, float* distance);
// A handle's left offset: the value of its first constraint (0 without one).
ORV_API float HandleLeft(const GUIElement& handle);
ORV_API void SetHandleLeft(GUIElement& handle, float offset);
// Publishes a slider's GUIAction through the manager, if any.
ORV_API void SendAction(QX::EventManager* manager, uint64_t mask, const std::string& action,
                        const std::string& argument, float value, float value2, bool isOngoing, int32_t hand);
} // namespace GUISliderMath
