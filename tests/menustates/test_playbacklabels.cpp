// The viewer podium's seek bar and texts as pure functions: a presentation's
// spans and ticks, positions to times and back, the time and speed texts.
#include <gtest/gtest.h>

#include <limits>

#include "menustates/playbacklabels.h"

using namespace PlaybackLabels;

namespace
{
// Three scenes: a 10 s narration, a learning module and a 30 s narration.
const std::vector<int> kOrder = {0, 1, 0};
const std::vector<float> kDurations = {10.0f, 30.0f};
} // namespace

TEST(SeekBar, PresentationSpansAndTicksInPoints)
{
    // 300 points: w = 30, T = 300 - 30 - 6 = 264; 66 + 3 + 30 + 3 + 198.
    const SeekBarLayout layout = LayOutSeekBar(300.0f, kOrder, kDurations, 40.0f, 3);
    ASSERT_EQ(layout.segments.size(), 3u);
    const float expected[3][2] = {{0.0f, 66.0f}, {69.0f, 99.0f}, {102.0f, 300.0f}};
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR(layout.segments[j].start * 300.0f, expected[j][0], 1e-3) << j;
        EXPECT_NEAR(layout.segments[j].end * 300.0f, expected[j][1], 1e-3) << j;
    }
    // A separator after each scene but the last, the module's own tick.
    ASSERT_EQ(layout.ticks.size(), 3u);
    EXPECT_FLOAT_EQ(layout.ticks[0].left, 66.0f);
    EXPECT_EQ(layout.ticks[0].scene, -1);
    EXPECT_FLOAT_EQ(layout.ticks[1].left, 69.0f);
    EXPECT_FLOAT_EQ(layout.ticks[1].width, 30.0f);
    EXPECT_EQ(layout.ticks[1].scene, 1);
    EXPECT_FLOAT_EQ(layout.ticks[2].left, 99.0f);

    // Modules only: they share the bar, (300 - 3) / 2 truncated = 148.
    const SeekBarLayout modules = LayOutSeekBar(300.0f, {1, 1}, {}, 0.0f, 2);
    EXPECT_NEAR(modules.segments[0].end * 300.0f, 148.0f, 1e-3);
    EXPECT_NEAR(modules.segments[1].start * 300.0f, 151.0f, 1e-3);
    // No scenes, or a bar not laid out yet: nothing to divide.
    EXPECT_TRUE(LayOutSeekBar(300.0f, {}, {}, 0.0f, 0).segments.empty());
    const SeekBarLayout flat = LayOutSeekBar(0.0f, kOrder, kDurations, 40.0f, 3);
    ASSERT_EQ(flat.segments.size(), 3u);
    EXPECT_EQ(flat.segments[2].end, 0.0f);
}

TEST(SeekBar, PositionsAndTimesBothWays)
{
    const std::vector<SeekSegment> segments = LayOutSeekBar(300.0f, kOrder, kDurations, 40.0f, 3).segments;
    const struct
    {
        float position;
        int scene;
        float time;
    } cases[] = {
        {0.0f, 0, 0.0f},      {0.11f, 0, 5.0f},   // half the first narration
        {0.25f, 1, 10.0f},                        // inside the module: its start time
        {0.67f, 2, 25.0f},                        // half the second narration
        {-0.5f, 0, 0.0f},                         // clamped below
    };
    for (const auto& c : cases)
    {
        const std::pair<int, float> got = PresentationPositionToTime(c.position, segments, kOrder, kDurations);
        EXPECT_EQ(got.first, c.scene) << c.position;
        EXPECT_NEAR(got.second, c.time, 1e-3) << c.position;
    }
    // Past the bar: the largest float; at its very end: the last scene.
    EXPECT_EQ(PresentationPositionToTime(1.5f, segments, kOrder, kDurations),
              std::make_pair(-1, std::numeric_limits<float>::max()));
    EXPECT_EQ(PresentationPositionToTime(1.0f, segments, kOrder, kDurations), std::make_pair(2, 40.0f));
    // Back again; a module's time gives its start, past the end 0.99.
    EXPECT_NEAR(PresentationTimeToPosition(5.0f, segments, kOrder, kDurations), 0.11f, 1e-5);
    EXPECT_NEAR(PresentationTimeToPosition(25.0f, segments, kOrder, kDurations), 0.67f, 1e-5);
    EXPECT_NEAR(PresentationTimeToPosition(10.0f, segments, kOrder, kDurations), 0.23f, 1e-5);
    EXPECT_FLOAT_EQ(PresentationTimeToPosition(41.0f, segments, kOrder, kDurations), 0.99f);
    EXPECT_EQ(PresentationTimeToPosition(3.0f, {}, kOrder, kDurations), 0.0f);
    // Inside the narrations' spans a position survives the way there and
    // back.
    for (float x : {0.0f, 0.05f, 0.2f, 0.35f, 0.5f, 0.8f, 0.99f})
    {
        const std::pair<int, float> there = PresentationPositionToTime(x, segments, kOrder, kDurations);
        EXPECT_NEAR(PresentationTimeToPosition(there.second, segments, kOrder, kDurations), x, 1e-4f) << x;
    }

    EXPECT_EQ(NarrationPositionToTime(0.25f, 120.0f), std::make_pair(0, 30.0f));
    EXPECT_EQ(NarrationPositionToTime(1.5f, 120.0f).first, -1);
    EXPECT_FLOAT_EQ(NarrationTimeToPosition(30.0f, 120.0f), 0.25f);
    EXPECT_FLOAT_EQ(NarrationTimeToPosition(500.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(NarrationTimeToPosition(-3.0f, 120.0f), 0.0f);
    EXPECT_FLOAT_EQ(NarrationTimeToPosition(3.0f, 0.0f), 0.0f);
}

TEST(SeekBar, TimeAndSpeedTexts)
{
    // The end time rounds, the current time truncates.
    const struct
    {
        float seconds;
        const char* end;
        const char* current;
    } cases[] = {
        {125.4f, "2:05", "2:05"}, {125.6f, "2:06", "2:05"}, {65.9f, "1:06", "1:05"},
        {0.0f, "0:00", "0:00"},   {59.5f, "1:00", "0:59"},  {3600.0f, "60:00", "60:00"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DurationText(c.seconds), c.end) << c.seconds;
        EXPECT_EQ(ElapsedText(c.seconds), c.current) << c.seconds;
    }
    EXPECT_EQ(SpeedText(1.5f), "1.50");
    EXPECT_EQ(SpeedText(2.0f), "2.00");
    EXPECT_EQ(SpeedText(0.75f), "0.75");
}
