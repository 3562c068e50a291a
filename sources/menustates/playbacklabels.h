#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qxframework/qxexport.h"

// The viewer podium's seek bar and its time and speed texts, as pure
// functions of what the players report, so the bar can be laid out and read
// without a player.

// One span of the seek bar, fractions 0..1 of its length.
struct ORV_API SeekSegment
{
    float start = 0.0f;
    float end = 0.0f;
};

// A tick drawn on the seek bar, in points from its left end: a learning
// module's scene (width w, named after the scene) or a separator (3 points).
struct ORV_API SeekTick
{
    float left = 0.0f;
    // 0 for a separator, which keeps its own width.
    float width = 0.0f;
    // The scene of a learning module's tick; -1 for a separator.
    int scene = -1;
};

struct ORV_API SeekBarLayout
{
    std::vector<SeekSegment> segments;
    std::vector<SeekTick> ticks;
};

namespace PlaybackLabels
{
constexpr float kSeparatorWidth = 3.0f;
constexpr float kModuleTickWidth = 30.0f;

// The segments and ticks of a presentation on a bar of length points.
// order: one int per scene (0 narration, 1 learning module, other values
// left as an empty span); durations: one per narration scene, in order;
// total: their sum as the presentation manager reports it; items: the number
// of scenes the manager counts. An empty bar (length <= 0) gets empty spans.
ORV_API SeekBarLayout LayOutSeekBar(float length, const std::vector<int>& order, const std::vector<float>& durations,
                                    float total, int items);

// (scene index, time) for a bar position while a presentation plays:
// flags, one per scene (non-zero: the scene has no narration time);
// durations of the scenes without the flag, in order.
ORV_API std::pair<int, float> PresentationPositionToTime(float x, const std::vector<SeekSegment>& segments,
                                                         const std::vector<int>& flags,
                                                         const std::vector<float>& durations);
// The same while a narration of that duration plays.
ORV_API std::pair<int, float> NarrationPositionToTime(float x, float duration);
// The bar position of a presentation's time; 0.99 past its last scene.
ORV_API float PresentationTimeToPosition(float t, const std::vector<SeekSegment>& segments,
                                         const std::vector<int>& flags, const std::vector<float>& durations);
// The bar position of a narration's time.
ORV_API float NarrationTimeToPosition(float t, float duration);

// "m:ss" of the time truncated to whole seconds (the current time).
ORV_API std::string ElapsedText(float seconds);
// "m:ss" of the duration rounded to the nearest second (the end time).
ORV_API std::string DurationText(float seconds);
// The playback multiplier with two decimals ("1.50").
ORV_API std::string SpeedText(float multiplier);
} // namespace PlaybackLabels
