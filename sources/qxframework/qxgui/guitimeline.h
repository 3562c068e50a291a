#pragma once

#include <functional>

#include <glm/vec2.hpp>

#include "qxframework/qxgui/guicursorelement.h"

// A horizontal time axis for a recording (XML class "Timeline"), with tick
// marks and second labels as its own children ("<name>_tickMark_<s>" with a
// label "<name>_tickMark_<s>_label"), at an interval that grows as the
// timeline gets shorter per second. It sits in a scroll window, which tells
// it the visible strip; while a hand's cursor is over that strip it knows
// the time under the cursor, and a press and drag reports it to the seek
// callback.
class ORV_API GUITimeline : public GUICursorElement
{
public:
    GUITimeline() = default;
    ~GUITimeline() override;

    // Stores the visible strip.
    void OnClipRect(const glm::vec2& topLeft, const glm::vec2& bottomRight) override;
    GUIElement* Copy() const override;

    void OnEvent(const QX::GUICursorMove& event) override;
    void OnEvent(const QX::GUICursorPress& event) override;

    // A changed duration always rebuilds the ticks; 0 removes them.
    void SetDuration(int32_t milliseconds);
    int32_t GetDuration() const { return m_duration; }
    // The base width (the value of the width constraint as loaded).
    void SetWidth(float width);
    float GetWidth() const { return m_width; }
    // Scales the width constraint; the ticks follow when their interval
    // changes.
    void SetZoom(float zoom);
    float GetZoom() const { return m_zoom; }
    void SetSeekCallback(const std::function<void(int32_t)>& callback) { m_seekCallback = callback; }
    // Set whenever the ticks were rebuilt, until the owner clears it.
    bool GetTicksRebuilt() const { return m_ticksRebuilt; }
    void SetTicksRebuilt(bool rebuilt) { m_ticksRebuilt = rebuilt; }
    int32_t GetTickInterval() const { return m_tickInterval; }
    // Milliseconds under the hand's cursor, -1 when it is not over the
    // visible strip.
    int32_t GetCursorTime(int hand) const { return m_cursorTime[hand & 1]; }
    bool IsDragging() const { return m_dragging; }

protected:
    GUITimeline(const GUITimeline& other);

    void RebuildTicks(bool force);
    // Deletes the direct children whose names hold "tickMark".
    void RemoveTicks();
    GUIElement* CreateTick(int32_t seconds) const;

    int32_t m_duration = 0;
    int32_t m_tickInterval = 0;
    float m_width = 0.0f;
    float m_zoom = 1.0f;
    glm::vec2 m_clipTopLeft{0.0f};
    glm::vec2 m_clipBottomRight{0.0f};
    bool m_dragging = false;
    int32_t m_dragHand = 0;
    int32_t m_cursorTime[2] = {0, 0};
    std::function<void(int32_t)> m_seekCallback;
    bool m_ticksRebuilt = false;
};
