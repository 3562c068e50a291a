// Scroll windows stepped with fixed time steps and driven through real
// cursor events: short content, momentum and its decay, snapping, the
// springs at both ends, taps on children, the bar, the wheel, the no-drag
// variant, the step cap, and inputs that must not bring NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "guitestsupport.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"

namespace
{
constexpr uint64_t kScrollSurface = 16;
constexpr float kStep = 0.02f;

// A vertical window at (-1, 0.5) to (0, -0.5) of the wide root (H 0.5, 0.02
// units per point), content 200 points (L 4 units), a button at the
// content's top; laid out once so that its size is known.
class ScrollTest : public ::testing::Test
{
protected:
    explicit ScrollTest(bool noDrag = false) : recorder(manager, kScrollSurface)
    {
        GuiTest::Fill(root);
        window = GuiTest::Place(root, new GUIScrollWindow(noDrag), 1.0f, 0.5f, 1.0f, 1.0f);
        window->SetInternalLength(200.0f);
        button = GuiTest::Place(*window, new GUIButton(), 0.25f, 0.1f, 0.5f, 0.2f);
        button->SetAction("tap");
        root.RegisterEvents(&manager, kScrollSurface);
        Step(0.0f);
    }

    void Step(float dt = kStep) { root.Layout(GuiTest::WideContext(), dt, true); }
    void Move(float x, float y, int hand = 0) { manager.Dispatch(QX::GUICursorMove{x, y, hand}, kScrollSurface); }
    void Button(bool pressed, int hand = 0)
    {
        QX::GUICursorPress press;
        press.m_isPressed = pressed;
        press.m_hand = hand;
        manager.Dispatch(press, kScrollSurface);
    }
    void Wheel(float delta, bool flag = true)
    {
        QX::GUICursorScroll scroll;
        scroll.m_delta = delta;
        scroll.m_flag = flag;
        manager.Dispatch(scroll, kScrollSurface);
    }
    // A drag from y 0 up by 0.2 units in one step: offset 0.2, velocity
    // 0.2 / kStep.
    void Fling()
    {
        Move(-0.5f, 0.0f);
        Button(true);
        Step();
        Move(-0.5f, 0.2f);
        Button(false);
    }

    QX::EventManager manager;
    GuiTest::Recorder recorder;
    GUIElement root;
    GUIScrollWindow* window = nullptr;
    GUIButton* button = nullptr;
};

class NoDragTest : public ScrollTest
{
protected:
    NoDragTest() : ScrollTest(true) {}
};
} // namespace

TEST_F(ScrollTest, ShortContentDoesNotScroll)
{
    window->SetInternalLength(20.0f);
    window->SetScrollOffset(0.3f);
    Step();
    EXPECT_EQ(window->GetScrollOffset(), 0.0f);
    Fling();
    Step();
    EXPECT_EQ(window->GetScrollOffset(), 0.0f);
}

TEST_F(ScrollTest, ReleasedContentDecaysByOneMinusFiveD)
{
    Fling();
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.2f);
    EXPECT_FLOAT_EQ(window->GetVelocity(), 0.2f / kStep);
    // Children were suspended by the drag and come back with the first
    // momentum step.
    EXPECT_TRUE(window->AreChildrenSuspended());
    EXPECT_FALSE(button->IsActive());
    float offset = 0.2f;
    float velocity = 0.2f / kStep;
    for (int step = 0; step < 10; ++step)
    {
        Step();
        velocity *= 1.0f - 5.0f * kStep;
        offset += velocity * kStep;
        EXPECT_NEAR(window->GetVelocity(), velocity, 1e-4f) << step;
        EXPECT_NEAR(window->GetScrollOffset(), offset, 1e-4f) << step;
    }
    EXPECT_TRUE(button->IsActive());
    EXPECT_FALSE(window->AreChildrenSuspended());
    // Content laid out by the offset: the button moved up with it.
    EXPECT_NEAR(button->m_center.y, 0.5f - 0.1f - 0.1f + offset, 1e-4f);
}

TEST_F(ScrollTest, SnappingSettlesOnMultiplesOfTheSpacing)
{
    window->SetSnapSpacing(90.0f); // 1.8 units
    window->SetScrollOffset(1.81f);
    Step();
    // Near a rest position and slow: friction 20 instead of 5.
    const float v = -200.0f * 0.01f * kStep * (1.0f - 20.0f * kStep);
    EXPECT_NEAR(window->GetVelocity(), v, 1e-5f);
    EXPECT_NEAR(window->GetScrollOffset(), 1.81f + v * kStep, 1e-5f);

    window->SetScrollOffset(1.3f);
    for (int step = 0; step < 500; ++step)
        Step();
    EXPECT_NEAR(window->GetScrollOffset(), 1.8f, 1e-3f);
}

TEST_F(ScrollTest, SpringsPullBackPastEitherEnd)
{
    // Dragged past the start while held: negative and kept there.
    Move(-0.5f, 0.0f);
    Button(true);
    Step();
    Move(-0.5f, -0.3f);
    Step();
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), -0.3f);
    EXPECT_TRUE(window->IsHeld());
    Button(false);

    window->SetScrollOffset(-0.5f);
    const float velocity = window->GetVelocity();
    Step();
    float v = velocity + 0.5f * 60.0f * kStep;
    v -= v * kStep * 10.0f;
    EXPECT_NEAR(window->GetVelocity(), v, 1e-4f);
    EXPECT_NEAR(window->GetScrollOffset(), -0.5f + v * kStep, 1e-4f);
    for (int step = 0; step < 300; ++step)
        Step();
    EXPECT_GE(window->GetScrollOffset(), -1e-3f);
    EXPECT_NEAR(window->GetVelocity(), 0.0f, 1e-3f);

    // The end limit is L - M: 4 units with no snapping (M 0).
    window->SetScrollOffset(3.9f);
    Step();
    EXPECT_NEAR(window->GetScrollOffset(), 3.9f, 1e-3f);
    window->SetScrollOffset(4.5f);
    for (int step = 0; step < 300; ++step)
        Step();
    EXPECT_LE(window->GetScrollOffset(), 4.0f + 1e-3f);
    EXPECT_GT(window->GetScrollOffset(), 3.0f);
}

TEST_F(ScrollTest, ATapUnderTheThresholdPressesTheChild)
{
    // The button's centre is (-0.5, 0.3); 0.04 is under 0.1 x H.
    Move(-0.5f, 0.3f);
    recorder.Take();
    Button(true);
    Step();
    Move(-0.5f, 0.34f);
    Button(false);
    EXPECT_EQ(window->GetScrollOffset(), 0.0f);
    EXPECT_FALSE(window->AreChildrenSuspended());
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"press tap  hand 0", "action tap '' hand 0 ongoing 0 0"}));

    // Two moves in one step: only the first moves the content.
    Move(-0.5f, 0.0f);
    Button(true);
    Step();
    Move(-0.5f, 0.1f);
    Move(-0.5f, 0.3f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.1f);
    Step();
    Move(-0.5f, 0.4f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.2f);
    Button(false);
}

TEST_F(ScrollTest, TheBarSetsTheOffsetByItsFraction)
{
    // Within 0.1 of the right edge (x 0): the bar.
    Move(-0.05f, 0.4f);
    EXPECT_TRUE(window->m_hovered[0]);
    Button(true);
    EXPECT_TRUE(window->IsBarGrabbed());
    Move(-0.05f, 0.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 2.0f);
    // Past the ends the fraction is clamped, even outside the window.
    Move(-0.05f, -3.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 4.0f);
    Move(-0.05f, 0.5f);
    Button(false);
    EXPECT_FALSE(window->IsBarGrabbed());
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.0f);
}

TEST_F(ScrollTest, WheelStepsAreScaledClampedAndStopAtTheEnds)
{
    Move(-0.5f, 0.0f);
    Step();
    Wheel(-1.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.15f);
    EXPECT_TRUE(window->IsHeld());
    Wheel(-10.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.35f);
    // The hold ends after 0.075 s.
    Step(0.05f);
    EXPECT_TRUE(window->IsHeld());
    Step(0.05f);
    EXPECT_FALSE(window->IsHeld());

    window->SetScrollOffset(-0.1f);
    Wheel(1.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), -0.1f);
    window->SetScrollOffset(3.8f);
    Wheel(-1.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 3.8f);
    // A flagged step outside the window is not its own.
    window->SetScrollOffset(1.0f);
    Move(1.5f, 0.0f);
    Wheel(-1.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 1.0f);
    Wheel(-1.0f, false);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 1.15f);
}

TEST_F(ScrollTest, ZeroWheelStepsInOneTickLeaveTheOffsetFinite)
{
    Move(-0.5f, 0.0f);
    Wheel(0.0f);
    Wheel(0.0f);
    for (int step = 0; step < 5; ++step)
        Step();
    EXPECT_TRUE(std::isfinite(window->GetVelocity()));
    EXPECT_TRUE(std::isfinite(window->GetScrollOffset()));
    EXPECT_EQ(window->GetScrollOffset(), 0.0f);

    // A cursor that leaves the surface during a drag does not throw the
    // content away.
    Move(-0.5f, 0.0f);
    Button(true);
    Step();
    Move(-0.5f, 0.2f);
    Step();
    Move(FLT_MAX, FLT_MAX);
    Step();
    Button(false);
    EXPECT_FALSE(window->IsHeld());
    for (int step = 0; step < 5; ++step)
        Step();
    EXPECT_TRUE(std::isfinite(window->GetScrollOffset()));
    EXPECT_GT(window->GetScrollOffset(), 0.2f);
    EXPECT_LT(window->GetScrollOffset(), 4.0f);
}

// Steps of a thirtieth of a second or less are taken whole.
TEST_F(ScrollTest, ALongStepActsAsATenthOfASecondInThirds)
{
    Fling();
    float velocity = window->GetVelocity();
    Step(1.0f);
    float offset = 0.2f;
    for (int step = 0; step < 3; ++step)
    {
        velocity *= 1.0f - 5.0f * 0.1f / 3.0f;
        offset += velocity * 0.1f / 3.0f;
    }
    EXPECT_NEAR(window->GetVelocity(), velocity, 1e-3f);
    EXPECT_NEAR(window->GetScrollOffset(), offset, 1e-4f);
}

TEST_F(ScrollTest, ANegativeStepMovesNothing)
{
    Fling();
    const float velocity = window->GetVelocity();
    Step(-1.5f);
    EXPECT_FLOAT_EQ(window->GetVelocity(), velocity);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 0.2f);
}

// Slow frames (a tenth of a second each, as under a heavy scene) settle a
// snapping list on its rest position as fast frames do; one long step of the
// pull and the settling friction would swing it further each frame.
TEST_F(ScrollTest, SlowFramesSettleOnTheRestPosition)
{
    window->SetSnapSpacing(90.0f); // 1.8 units
    for (float start : {1.81f, 1.3f, 2.2f})
    {
        window->SetScrollOffset(start);
        float largest = 0.0f;
        for (int frame = 0; frame < 100; ++frame)
        {
            Step(0.1f);
            largest = std::max(largest, std::fabs(window->GetScrollOffset() - 1.8f));
        }
        EXPECT_NEAR(window->GetScrollOffset(), 1.8f, 1e-3f) << start;
        EXPECT_LE(largest, std::fabs(start - 1.8f) + 0.05f) << start;
    }
}

TEST_F(NoDragTest, DragsInsideNeverMoveTheContent)
{
    Move(-0.5f, 0.0f);
    Button(true);
    Step();
    Move(-0.5f, 0.4f);
    Step();
    Button(false);
    Step();
    EXPECT_EQ(window->GetScrollOffset(), 0.0f);
    EXPECT_FALSE(window->IsHeld());

    // The bar and the wheel still scroll.
    Move(-0.05f, 0.4f);
    Button(true);
    Move(-0.05f, 0.0f);
    Button(false);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 2.0f);
    Move(-0.5f, 0.0f);
    Wheel(-1.0f);
    EXPECT_FLOAT_EQ(window->GetScrollOffset(), 2.15f);
}
