#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "qxframework/qxvr/vrcontroller.h"

// A dial that circular finger movement on a controller's touchpad turns, with
// a number of detents per turn, in one or two angle slots. Tool scenes own
// one by value, feed it the touchpad's touch and untouch events and update it
// every frame; a fresh one coasts and wraps around, everything else zero.
template <int N>
struct BasicTouchpadDial
{
    static constexpr int kSlots = N;
    // Finger radii on the pad: above kTurnRadius the finger turns the dial,
    // above kTrackRadius it is only followed.
    static constexpr float kTurnRadius = 0.3f;
    static constexpr float kTrackRadius = 0.01f;
    static constexpr float kTurnGain = 0.4f;
    static constexpr float kDetentPulse = 0.5f;
    static constexpr float kFlipStep = 0.1f;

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

    // The owner's touch of the touchpad at position (x, y): the finger's
    // direction is kept when it is off the centre.
    void Touch(const glm::vec2& position)
    {
        touching = true;
        const float r = glm::length(position);
        if (r > 0.001f)
            lastDirection = position / r;
    }
    void Untouch() { touching = false; }

    // One frame of dt seconds with the controller whose touchpad (axis 0)
    // drives the dial; a detent change pulses it.
    void Update(const std::shared_ptr<QX::VR::IHandController>& controller, float dt)
    {
        delta = 0.0f;
        drivenThisFrame = false;
        const int slot = activeSlot >= 0 && activeSlot < N ? activeSlot : 0;
        if (touching && controller)
        {
            const std::pair<float, float> axis = controller->GetAxis(0);
            const glm::vec2 p(axis.first, axis.second);
            const float r = glm::length(p);
            if (r > kTurnRadius)
            {
                const glm::vec2 d = p / r;
                const float cross = d.y * lastDirection.x - d.x * lastDirection.y;
                delta += kTurnGain * std::asin(std::max(-1.0f, std::min(1.0f, cross)));
                lastDirection = d;
                drivenThisFrame = true;
            }
            else if (r > kTrackRadius)
            {
                lastDirection = p / r;
                velocity[slot] *= 0.9f;
            }
        }
        angle[slot] += delta;
        if (drivenThisFrame)
        {
            if (dt > 0.0f)
                velocity[slot] = 0.3f * delta / dt + 0.7f * velocity[slot];
        }
        else if (coast[slot])
        {
            velocity[slot] *= 0.99f;
            angle[slot] += dt * velocity[slot];
        }
        for (int i = 0; i < N; ++i)
            SettleSlot(i, controller, dt);
        Flip();
    }

private:
    void SettleSlot(int i, const std::shared_ptr<QX::VR::IHandController>& controller, float dt)
    {
        const int n = detentCount[i];
        if (n <= 0)
            return;
        const float step = 6.28318531f / static_cast<float>(n);
        const float count = static_cast<float>(n);
        float t = angle[i] / step;
        if (wrap)
            t = (t + count) - count * std::floor((t + count) / count);
        else
            t = std::min(std::max(t, 0.0f), count - 1.0f);
        angle[i] = t * step;
        const float k = std::floor(t);
        const float f = t - k;
        if (!touching)
        {
            // Eased towards the middle, never past it: a long frame would
            // otherwise carry the dial on into other detents by itself.
            const float middle = (k + 0.5f) * step;
            if (f < 0.49f)
                angle[i] = std::min(angle[i] + 2.0f * dt, middle);
            else if (f > 0.51f)
                angle[i] = std::max(angle[i] - 2.0f * dt, middle);
        }
        const int32_t detent = static_cast<int32_t>(k);
        if (detent != currentDetent[i])
        {
            currentDetent[i] = detent;
            if (controller)
                controller->Vibrate(kDetentPulse, 0);
            if (onDetentChanged)
                onDetentChanged();
        }
    }

    void Flip()
    {
        const float before = flipAngle;
        const float target = (requestedSlot % 2) != 0 ? 3.14159265f : 0.0f;
        if (flipAngle < target)
            flipAngle = std::min(flipAngle + kFlipStep, target);
        else if (flipAngle > target)
            flipAngle = std::max(flipAngle - kFlipStep, target);
        const float half = 1.57079633f;
        if ((before < half) != (flipAngle < half) && requestedSlot >= 0 && requestedSlot < N)
            activeSlot = requestedSlot;
    }
};

typedef BasicTouchpadDial<1> TouchpadDial;
typedef BasicTouchpadDial<2> TwoAxisTouchpadDial;
