#pragma once

#include <cstdint>
#include <functional>

#include <glm/vec2.hpp>

// A dial that circular finger movement on a controller's touchpad turns, with
// a number of detents per turn, in one or two angle slots. Tool scenes own
// one by value; a fresh one coasts and wraps around, everything else zero.
template <int N>
struct BasicTouchpadDial
{
    static constexpr int kSlots = N;

    BasicTouchpadDial()
    {
        for (int i = 0; i < N; ++i)
            coast[i] = true;
    }

    // Per slot: radians, radians per second, detents per turn, the detent at
    // the last update, keep turning after release.
    float angle[N] = {};
    float velocity[N] = {};
    int32_t detentCount[N] = {};
    int32_t currentDetent[N] = {};
    bool coast[N];
    // Angles wrap around a full turn; otherwise they are clamped.
    bool wrap = true;
    bool drivenThisFrame = false;
    float delta = 0.0f;
    bool touching = false;
    glm::vec2 lastDirection = glm::vec2(0.0f);
    int32_t activeSlot = 0;
    int32_t requestedSlot = 0;
    // 0 to pi while the active slot flips.
    float flipAngle = 0.0f;
    std::function<void()> onDetentChanged;
};

typedef BasicTouchpadDial<1> TouchpadDial;
typedef BasicTouchpadDial<2> TwoAxisTouchpadDial;
