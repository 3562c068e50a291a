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
    // Lays the display out for an off-screen picture instead of the window.
    void PrepareOffScreen()
    {
        // pending: hud
    }
};
