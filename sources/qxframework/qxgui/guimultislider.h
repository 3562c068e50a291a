#pragma once

#include <string>
#include <vector>

#include "qxframework/qxgui/guicursorelement.h"

// Any number of handles on one track (XML class "MultiSlider"), added by
// the owner at run time: handle i is the i-th child. A press drags the
// handle nearest to the cursor; events carry the first two values (0 for a
// handle that does not exist), or, with the XML option reportHandle="true",
// the dragged handle's index (decimal) as argument and its value, for
// owners with more than two handles. No wheel input.
class ORV_API GUIMultiSlider : public GUICursorElement
{
public:
    GUIMultiSlider() = default;
    ~GUIMultiSlider() override;

    // Places every handle from its value and lays out again.
    void Layout(const GUILayoutContext& context, float dt, bool recurse) override;
    GUIElement* Copy() const override;

    // The slider owns the element, appended as the next child.
    void AddHandle(GUIElement* handle, float value);
    // Drops the handle's state; the element stays a child for the owner to
    // detach. Owners remove from the highest index down.
    void RemoveHandle(int index);
    int32_t GetHandleCount() const { return m_handleCount; }
    float GetValue(int index) const { return m_values[static_cast<size_t>(index)]; }
    bool IsNearest(int index, int hand) const { return m_nearest[static_cast<size_t>(index)].hand[hand & 1]; }
    bool IsDragging(int index) const { return m_dragging[static_cast<size_t>(index)]; }

    void SetRange(float min, float max)
    {
        m_min = min;
        m_max = max;
    }
    void SetIncrement(float step) { m_increment = step; }
    float GetIncrement() const { return m_increment; }
    void SetAction(const std::string& action) { m_action = action; }
    void SetArgument(const std::string& argument) { m_argument = argument; }
    const std::string& GetAction() const { return m_action; }
    const std::string& GetArgument() const { return m_argument; }
    void SetReportsHandle(bool reports) { m_reportsHandle = reports; }
    bool GetReportsHandle() const { return m_reportsHandle; }

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

protected:
    struct HandPair
    {
        bool hand[2] = {false, false};
    };

    GUIMultiSlider(const GUIMultiSlider& other) = default;

    virtual void MoveHandleToCursor(int index, int hand);
    // Marks the handle nearest to the hand's cursor, the first on ties.
    void MarkNearest(int hand);
    // Over the track, or dragging that handle with that hand.
    bool Holds(int index, int hand, float x, float y) const;
    // An event about the handle: its index and value with the handle option,
    // else the slider's argument and the first two values.
    void SendHandleAction(int index, bool isOngoing, int32_t hand) const;
    float HandleHalfWidth(int index) const;
    float ValueOr0(int index) const
    {
        return index >= 0 && index < m_handleCount ? m_values[static_cast<size_t>(index)] : 0.0f;
    }
    float ValueAt(int index, float offset) const;

    std::string m_action;
    std::string m_argument;
    bool m_handHovered[2] = {false, false};
    int32_t m_handleCount = 0;
    std::vector<HandPair> m_nearest;
    float m_cursorOffset[2] = {0.0f, 0.0f};
    std::vector<float> m_values;
    float m_min = 0.0f;
    float m_max = 1.0f;
    float m_increment = -1.0f;
    std::vector<bool> m_dragging;
    std::vector<int32_t> m_dragHand;
    bool m_reportsHandle = false;
    // The handle each hand's press took, -1 for none.
    int32_t m_pressedHandle[2] = {-1, -1};
};

// The multi slider whose drags grow finer away from the track (XML class
// "MultiScrubbingSlider"). Its events name the handle in the argument text
// and carry that handle's value.
class ORV_API GUIMultiScrubbingSlider : public GUIMultiSlider
{
public:
    GUIMultiScrubbingSlider() = default;
    ~GUIMultiScrubbingSlider() override;

    GUIElement* Copy() const override;
    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

protected:
    GUIMultiScrubbingSlider(const GUIMultiScrubbingSlider& other) = default;
    void MoveHandleToCursor(int index, int hand) override;

    float m_scrubPosition[2] = {0.0f, 0.0f};
    float m_previousCursorOffset[2] = {0.0f, 0.0f};
    float m_verticalOffset[2] = {0.0f, 0.0f};
};
