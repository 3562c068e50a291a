// The touchpad dial on its own, driven by a scripted controller: wrapping and
// clamping, the dead zone at the pad's centre, the drift to the detent
// centre, the slot flip and the pulse per detent.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kDt = 0.02f;

std::shared_ptr<ScriptedController> Pad(float x, float y)
{
    auto controller = std::make_shared<ScriptedController>("hand", 1);
    EXPECT_TRUE(controller->SetAxis(0, x, y));
    return controller;
}

TouchpadDial Dial(int detents, bool wrap, float angle)
{
    TouchpadDial dial;
    dial.detentCount[0] = detents;
    dial.coast[0] = false;
    dial.wrap = wrap;
    dial.angle[0] = angle;
    return dial;
}

struct DialCase
{
    std::string name;
    int detents;
    bool wrap;
    bool touching;
    float startAngle;
    glm::vec2 lastDirection;
    glm::vec2 pad;
    float expectedAngle;
    int expectedDetent;
    bool driven;
};

TEST(TouchpadDial, OneUpdateAsTable)
{
    const float step8 = 2.0f * kPi / 8.0f;
    // Finger at 90 degrees from the last direction on the rim: asin(1) x 0.4.
    const float quarterTurn = 0.4f * kPi * 0.5f;
    const std::vector<DialCase> cases = {
        {"wraps below zero", 8, true, true, -0.1f, {1, 0}, {0, 0}, 2.0f * kPi - 0.1f, 7, false},
        {"wraps past a turn", 8, true, true, 2.0f * kPi + 0.1f, {1, 0}, {0, 0}, 0.1f, 0, false},
        {"clamped at zero", 8, false, true, -0.1f, {1, 0}, {0, 0}, 0.0f, 0, false},
        {"clamped at the last detent", 8, false, true, 7.5f * step8, {1, 0}, {0, 0}, 7.0f * step8, 7, false},
        {"rim turn", 8, true, true, 0.5f * step8, {1, 0}, {0, 1}, 0.5f * step8 + quarterTurn, 1, true},
        {"rim turn back", 8, true, true, 0.5f * step8, {0, 1}, {1, 0}, 0.5f * step8 - quarterTurn + 2.0f * kPi, 7,
         true},
        {"inside the turn radius", 8, true, true, 0.5f * step8, {1, 0}, {0, 0.3f}, 0.5f * step8, 0, false},
        {"at the centre", 8, true, true, 0.5f * step8, {1, 0}, {0, 0.01f}, 0.5f * step8, 0, false},
        {"rests below the centre drift up", 8, true, false, 0.2f * step8, {1, 0}, {0, 0}, 0.2f * step8 + 2 * kDt,
         0, false},
        {"rests above the centre drift down", 8, true, false, 0.8f * step8, {1, 0}, {0, 0},
         0.8f * step8 - 2 * kDt, 0, false},
        {"half-way rest stays", 8, true, false, 0.5f * step8, {1, 0}, {0, 0}, 0.5f * step8, 0, false},
        // Unwrapped, the last detent's centre is clamped to its start.
        {"16 detents unwrapped, centre of 15", 16, false, true, 31.0f * kPi / 16.0f, {1, 0}, {0, 0},
         30.0f * kPi / 16.0f, 15, false},
    };
    for (const DialCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TouchpadDial dial = Dial(c.detents, c.wrap, c.startAngle);
        dial.touching = c.touching;
        dial.lastDirection = c.lastDirection;
        auto controller = Pad(c.pad.x, c.pad.y);
        dial.Update(controller, kDt);
        EXPECT_NEAR(dial.angle[0], c.expectedAngle, 1e-4f);
        EXPECT_EQ(dial.currentDetent[0], c.expectedDetent);
        EXPECT_EQ(dial.drivenThisFrame, c.driven);
    }
}

// At rest the dial eases to its detent's middle and stops there, whatever
// the frame's length: a long frame never moves it on by itself.
TEST(TouchpadDial, ALongRestFrameStopsAtTheMiddle)
{
    const float step = 2.0f * kPi / 25.0f;
    const struct
    {
        float start;
        float seconds;
        int detent;
    } cases[] = {{0.0f, 0.5f, 0}, {0.2f * step, 3.0f, 0}, {3.9f * step, 1.0f, 3}, {24.05f * step, 2.0f, 24}};
    for (const auto& c : cases)
    {
        TouchpadDial dial = Dial(25, true, c.start);
        int calls = 0;
        dial.onDetentChanged = [&calls] { ++calls; };
        dial.currentDetent[0] = c.detent;
        dial.Update(Pad(0.0f, 0.0f), c.seconds);
        EXPECT_NEAR(dial.angle[0], (c.detent + 0.5f) * step, 1e-5f) << c.start;
        EXPECT_EQ(dial.currentDetent[0], c.detent) << c.start;
        EXPECT_EQ(calls, 0) << c.start;
    }
}

TEST(TouchpadDial, TheCentreOfThePadOnlyTracksOrDoesNothing)
{
    TouchpadDial dial = Dial(8, true, 0.5f * kPi / 4.0f);
    dial.coast[0] = true;
    dial.velocity[0] = 1.0f;
    dial.touching = true;
    dial.lastDirection = glm::vec2(1.0f, 0.0f);
    // Between 0.01 and 0.3: the direction follows, the velocity slows.
    dial.Update(Pad(0.0f, -0.2f), kDt);
    EXPECT_NEAR(dial.lastDirection.x, 0.0f, 1e-6f);
    EXPECT_NEAR(dial.lastDirection.y, -1.0f, 1e-6f);
    EXPECT_NEAR(dial.velocity[0], 0.9f * 0.99f, 1e-6f);
    EXPECT_FALSE(dial.drivenThisFrame);
    // At 0.01 or less nothing is touched but the coasting.
    const glm::vec2 kept = dial.lastDirection;
    const float velocity = dial.velocity[0];
    dial.Update(Pad(0.005f, 0.005f), kDt);
    EXPECT_EQ(dial.lastDirection, kept);
    EXPECT_NEAR(dial.velocity[0], velocity * 0.99f, 1e-6f);
}

TEST(TouchpadDial, EachDetentPulsesOnceAndCalls)
{
    TouchpadDial dial = Dial(8, true, 0.5f * kPi / 4.0f);
    int calls = 0;
    dial.onDetentChanged = [&] { ++calls; };
    dial.touching = true;
    dial.lastDirection = glm::vec2(1.0f, 0.0f);
    auto controller = Pad(1.0f, 0.0f);
    // A quarter turn of the finger in small steps: 0.4 x pi/2 of dial, from
    // the middle of detent 0 (pi/8) to 0.2 pi + pi/8 = detent 1.
    for (int i = 1; i <= 10; ++i)
    {
        const float a = 0.5f * kPi * static_cast<float>(i) / 10.0f;
        ASSERT_TRUE(controller->SetAxis(0, std::cos(a), std::sin(a)));
        dial.Update(controller, kDt);
    }
    EXPECT_EQ(dial.currentDetent[0], 1);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(controller->GetVibrations().size(), 1u);
    EXPECT_EQ(controller->GetVibrations()[0].first, 0.5f);
    EXPECT_EQ(controller->GetVibrations()[0].second, 0);
}

TEST(TouchpadDial, TheFlipSwitchesSlotHalfWay)
{
    TwoAxisTouchpadDial dial;
    dial.detentCount[0] = dial.detentCount[1] = 8;
    dial.requestedSlot = 1;
    auto controller = Pad(0.0f, 0.0f);
    int updates = 0;
    while (dial.activeSlot == 0 && updates < 100)
    {
        dial.Update(controller, kDt);
        ++updates;
    }
    // 0.1 per update: pi/2 is crossed on the 16th.
    EXPECT_EQ(updates, 16);
    EXPECT_NEAR(dial.flipAngle, 1.6f, 1e-5f);
    for (int i = 0; i < 20; ++i)
        dial.Update(controller, kDt);
    EXPECT_NEAR(dial.flipAngle, kPi, 1e-6f);
    dial.requestedSlot = 0;
    updates = 0;
    while (dial.activeSlot == 1 && updates < 100)
    {
        dial.Update(controller, kDt);
        ++updates;
    }
    EXPECT_EQ(updates, 16);
    // The finger drives the active slot only.
    dial.touching = true;
    dial.lastDirection = glm::vec2(1.0f, 0.0f);
    const float before = dial.angle[0];
    const float other = dial.angle[1];
    ASSERT_TRUE(controller->SetAxis(0, 0.0f, 1.0f));
    dial.Update(controller, kDt);
    EXPECT_NEAR(dial.angle[0], before + 0.4f * kPi * 0.5f, 1e-4f);
    EXPECT_NEAR(dial.angle[1], other, 1e-5f);
}

TEST(TouchpadDial, TouchKeepsTheDirectionOffTheCentre)
{
    TouchpadDial dial;
    dial.Touch(glm::vec2(0.0f, -0.5f));
    EXPECT_TRUE(dial.touching);
    EXPECT_EQ(dial.lastDirection, glm::vec2(0.0f, -1.0f));
    dial.Touch(glm::vec2(0.0005f, 0.0f));
    EXPECT_EQ(dial.lastDirection, glm::vec2(0.0f, -1.0f));
    dial.Untouch();
    EXPECT_FALSE(dial.touching);
}
} // namespace
