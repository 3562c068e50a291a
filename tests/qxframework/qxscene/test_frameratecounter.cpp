/*
 * Feeds frame times and draw figures to the frame rate counter and checks what it publishes after
 * each step. The rate tests use counters of their own, while the draw test uses the shared
 * instance and so has to close any open frame first. In both, Update is the call that ends a
 * frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qxframework/qxscene/frameratecounter.h"

using QX::FrameRateCounter;

TEST(FrameRateCounter, PublishesAfterMoreThanASecond)
{
    struct Case
    {
        const char* name;
        std::vector<float> frames;
        std::vector<float> fps; // after each frame
    };
    const float sixtieth = 1.0f / 60.0f;
    std::vector<float> sixty(61, sixtieth);
    std::vector<float> sixtyFps(61, 0.0f);
    sixtyFps.back() = 60.0f;
    // In the slow case three frames reach 1.5 s, giving 3 / 1.5 = 2. The count then restarts: 0.4
    // s alone leaves the 2 standing, and with 0.7 s more it becomes 2 / 1.1.
    const std::vector<Case> cases = {
        {"60 frames per second", sixty, sixtyFps},
        {"exactly one second does not publish", {1.0f, 0.25f}, {0, 2 / 1.25f}},
        {"slow frames", {0.5f, 0.5f, 0.5f, 0.4f, 0.7f}, {0, 0, 2, 2, 2 / 1.1f}},
        {"one very long frame", {3.0f}, {1 / 3.0f}},
    };
    for (const Case& c : cases)
    {
        FrameRateCounter counter;
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            counter.Update(c.frames[i]);
            EXPECT_NEAR(counter.GetFPS(), c.fps[i], 1e-3f) << c.name << ", frame " << i;
        }
    }

    // The 61st frame of 1/60 s is the first past one second (float sums).
    FrameRateCounter counter;
    for (int i = 0; i < 60; ++i)
        counter.Update(sixtieth);
    EXPECT_EQ(counter.GetFPS(), 0.0f);
    counter.Update(sixtieth);
    EXPECT_GT(counter.GetFPS(), 59.9f);
    EXPECT_LT(counter.GetFPS(), 60.1f);
}

TEST(FrameRateCounter, DrawFiguresAreThoseOfTheLastClosedFrame)
{
    FrameRateCounter& counter = *FrameRateCounter::GetInstance();
    EXPECT_EQ(FrameRateCounter::GetInstance(), &counter);
    counter.Update(0.01f); // close whatever came before
    EXPECT_EQ(counter.GetDrawCalls(), 0);
    EXPECT_EQ(counter.GetTriangles(), 0);

    for (int i = 0; i < 3; ++i)
    {
        counter.AddDrawCall();
        counter.AddTriangles(100);
    }
    counter.AddTriangles(2);
    // Still the previous frame's until the frame is closed.
    EXPECT_EQ(counter.GetDrawCalls(), 0);
    counter.Update(0.01f);
    EXPECT_EQ(counter.GetDrawCalls(), 3);
    // Three times 100 plus the extra 2; closing a frame also restarts both counts, as the next
    // frame shows.
    EXPECT_EQ(counter.GetTriangles(), 302);
    counter.AddDrawCall();
    counter.Update(0.01f);
    EXPECT_EQ(counter.GetDrawCalls(), 1);
    EXPECT_EQ(counter.GetTriangles(), 0);
}
