#pragma once

#include <string>

#include "qxframework/qxgui/guicursorelement.h"

// A range on one track (XML class "DoubleSlider"): handle A (the first
// child) holds the lower value, handle B (the second) the upper one. A
// press on a handle drags it, a press between them drags both; the wheel
// over the left or right part of the track steps A or B. Every event
// carries both values. The handles are not kept in order while dragged.
class ORV_API GUIDoubleSlider : public GUIWheelElement
{
public:
    GUIDoubleSlider() = default;
    ~GUIDoubleSlider() override;

    // Places both handles from their values and lays out again.
    void Layout(const GUILayoutContext& context, float dt, bool recurse) override;
    GUIElement* Copy() const override;

    void SetRange(float min, float max)
    {
        m_min = min;
        m_max = max;
    }
    // -1: not set (the wheel and the steps then fall back to 1 % of the range).
    void SetMinIncrement(float step) { m_minIncrement = step; }
    void SetMinDecrement(float step) { m_minDecrement = step; }
    void SetMaxIncrement(float step) { m_maxIncrement = step; }
    void SetMaxDecrement(float step) { m_maxDecrement = step; }
    float GetMinIncrement() const { return m_minIncrement; }
    float GetMinDecrement() const { return m_minDecrement; }
    float GetMaxIncrement() const { return m_maxIncrement; }
    float GetMaxDecrement() const { return m_maxDecrement; }
    void SetAction(const std::string& action) { m_action = action; }
    void SetArgument(const std::string& argument) { m_argument = argument; }
    const std::string& GetAction() const { return m_action; }
    const std::string& GetArgument() const { return m_argument; }

    // Without clamping or ordering; both handles are placed; nothing sent.
    virtual void SetValueA(float value);
    virtual void SetValueB(float value);
    float GetValueA() const { return m_valueA; }
    float GetValueB() const { return m_valueB; }
    void StepUpA();
    void StepDownA();
    void StepUpB();
    void StepDownB();
    bool IsDragging() const { return m_draggingA || m_draggingB || m_draggingBoth; }

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;
    void OnEvent(const QX::GUICursorScroll& event) override;

protected:
    GUIDoubleSlider(const GUIDoubleSlider& other);

    virtual void MoveHandleAToCursor(int hand);
    virtual void MoveHandleBToCursor(int hand);
    virtual void MoveBothWithCursor(int hand);
    // Called at a release for each drag it finishes (0 A, 1 B, 2 both).
    virtual void OnDragFinished(int /*which*/) {}

    GUIElement* Handle(int index) const
    {
        return m_children.size() > static_cast<size_t>(index) ? m_children[static_cast<size_t>(index)].get()
                                                              : nullptr;
    }
    float HandleHalfWidth(int index) const;
    float HandleLeftOffset(int index) const;
    void SetHandleLeftOffset(int index, float offset);
    void PlaceHandles();
    float Fallback() const { return m_minIncrement == -1.0f ? (m_max - m_min) * 0.01f : m_minIncrement; }
    float OrRange(float step) const { return step == -1.0f ? (m_max - m_min) * 0.01f : step; }
    void SetFillA(float fraction);
    void SetFillB(float fraction);
    // One handle to the cursor offset (or scrub position) of a hand.
    void MoveHandleTo(int index, float offset, int hand);
    // Both handles by delta, kept on the track together.
    void MoveBothBy(float delta, int hand);
    void Send(bool isOngoing, int32_t hand);

    std::string m_action;
    std::string m_argument;
    bool m_handHovered[2] = {false, false};
    bool m_onHandleA[2] = {false, false};
    bool m_onHandleB[2] = {false, false};
    bool m_betweenHandles[2] = {false, false};
    float m_cursorOffset[2] = {0.0f, 0.0f};
    float m_previousCursorOffset[2] = {0.0f, 0.0f};
    float m_valueA = 0.0f;
    float m_valueB = 1.0f;
    float m_min = 0.0f;
    float m_max = 1.0f;
    float m_minIncrement = -1.0f;
    float m_minDecrement = -1.0f;
    float m_maxIncrement = -1.0f;
    float m_maxDecrement = -1.0f;
    bool m_draggingA = false;
    bool m_draggingB = false;
    bool m_draggingBoth = false;
    int32_t m_dragHandA = -1;
    int32_t m_dragHandB = -1;
    int32_t m_dragHandBoth = -1;
};

// The double slider whose drags grow finer away from the track (XML class
// "DoubleScrubbingSlider"), with the precision of the scrubbing slider.
class ORV_API GUIDoubleScrubbingSlider : public GUIDoubleSlider
{
public:
    GUIDoubleScrubbingSlider() = default;
    ~GUIDoubleScrubbingSlider() override;

    GUIElement* Copy() const override;
    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;
    using GUIDoubleSlider::OnEvent;

protected:
    GUIDoubleScrubbingSlider(const GUIDoubleScrubbingSlider& other) = default;

    void MoveHandleAToCursor(int hand) override;
    void MoveHandleBToCursor(int hand) override;
    void MoveBothWithCursor(int hand) override;
    void OnDragFinished(int which) override;
    void ScrubHandle(int index, int hand);

    float m_scrubPosition[2] = {0.0f, 0.0f};
    float m_verticalOffset[2] = {0.0f, 0.0f};
};
