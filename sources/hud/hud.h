#pragma once

#include <cstdint>
#include <string>

// The head-up display. Only what the engine calls so far.
class HUD
{
public:
    // Shows the text for durationMs; returns the time it started.
    int64_t ShowText(const std::string&, int /*durationMs*/, int /*labelFlag*/)
    {
        // pending: hud
        return 0;
    }
    void Update(float)
    {
        // pending: hud
    }
    // Shows the message for durationMs.
    void ShowTimedMessage(const std::string&, int /*durationMs*/)
    {
        // pending: hud
    }
    // Before the frame's views are drawn.
    void PrepareFrame()
    {
        // pending: hud
    }
    // Draws its panels into their textures.
    void PreRender()
    {
        // pending: hud
    }
    // The capture progress bar (0 to 1).
    void SetProgress(float)
    {
        // pending: hud
    }
    void DrawScaleBar()
    {
        // pending: hud
    }
    // Lays the display out for an off-screen picture instead of the window.
    void PrepareOffScreen()
    {
        // pending: hud
    }
};
