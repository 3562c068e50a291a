#include "menustates/playbacklabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace PlaybackLabels
{
namespace
{
std::string MinutesSeconds(long long n)
{
    if (n < 0)
        n = 0;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", n / 60, n % 60);
    return text;
}

// The duration of the i-th unflagged scene; 0 past the list (a manager that
// reports fewer durations than scenes).
float DurationAt(const std::vector<float>& durations, size_t i)
{
    return i < durations.size() ? durations[i] : 0.0f;
}
} // namespace

SeekBarLayout LayOutSeekBar(float length, const std::vector<int>& order, const std::vector<float>& durations,
                            float total, int items)
{
    SeekBarLayout layout;
    layout.segments.resize(order.size());
    if (order.empty() || !(length > 0.0f))
        return layout;
    const bool hasNarration = std::find(order.begin(), order.end(), 0) != order.end();
    const int modules = static_cast<int>(std::count(order.begin(), order.end(), 1));
    float w = kModuleTickWidth;
    if (!hasNarration)
        w = modules > 0 ? static_cast<float>(static_cast<int>((length - kSeparatorWidth * (modules - 1)) / modules))
                        : 0.0f;
    const float timed = length - static_cast<float>(modules) * w - kSeparatorWidth * static_cast<float>(items - 1);
    float s = 0.0f;
    size_t i = 0;
    for (size_t j = 0; j < order.size(); ++j)
    {
        SeekSegment& segment = layout.segments[j];
        if (order[j] == 0)
        {
            segment.start = s / length;
            // A presentation without time (D = 0) gives its narrations no
            // length rather than dividing by zero.
            if (total > 0.0f)
                s += timed * DurationAt(durations, i) / total;
            ++i;
            segment.end = s / length;
        }
        else if (order[j] == 1)
        {
            layout.ticks.push_back(SeekTick{s, w, static_cast<int>(j)});
            segment.start = s / length;
            s += w;
            segment.end = s / length;
        }
        if (j + 1 < order.size())
        {
            layout.ticks.push_back(SeekTick{s, 0.0f, -1});
            s += kSeparatorWidth;
        }
    }
    return layout;
}

std::pair<int, float> PresentationPositionToTime(float x, const std::vector<SeekSegment>& segments,
                                                 const std::vector<int>& flags, const std::vector<float>& durations)
{
    if (x > 1.0f)
        return {-1, std::numeric_limits<float>::max()};
    x = std::max(x, 0.0f);
    float sum = 0.0f;
    size_t i = 0;
    const size_t scenes = std::min(segments.size(), flags.size());
    for (size_t j = 0; j < scenes; ++j)
    {
        const SeekSegment& segment = segments[j];
        const bool flagged = flags[j] != 0;
        if (x < segment.end)
        {
            if (flagged)
                return {static_cast<int>(j), sum};
            const float span = segment.end - segment.start;
            const float part = span > 0.0f ? (x - segment.start) / span : 0.0f;
            return {static_cast<int>(j), sum + part * DurationAt(durations, i)};
        }
        if (!flagged)
        {
            sum += DurationAt(durations, i);
            ++i;
        }
    }
    return {static_cast<int>(flags.size()) - 1, sum};
}

std::pair<int, float> NarrationPositionToTime(float x, float duration)
{
    if (x > 1.0f)
        return {-1, std::numeric_limits<float>::max()};
    return {0, std::max(x, 0.0f) * duration};
}

float PresentationTimeToPosition(float t, const std::vector<SeekSegment>& segments, const std::vector<int>& flags,
                                 const std::vector<float>& durations)
{
    if (segments.empty())
        return 0.0f;
    float b = 0.0f;
    size_t i = 0;
    const size_t scenes = std::min(segments.size(), flags.size());
    for (size_t j = 0; j < scenes; ++j)
    {
        const SeekSegment& segment = segments[j];
        if (flags[j] != 0)
        {
            if (t == b)
                return segment.start;
            continue;
        }
        const float d = DurationAt(durations, i++);
        if (t < b + d)
            return segment.start + (t - b) / d * (segment.end - segment.start);
        b += d;
    }
    return 0.99f;
}

float NarrationTimeToPosition(float t, float duration)
{
    if (!(duration > 0.0f))
        return 0.0f;
    return std::min(std::max(t, 0.0f), duration) / duration;
}

std::string ElapsedText(float seconds)
{
    return MinutesSeconds(static_cast<long long>(seconds));
}

std::string DurationText(float seconds)
{
    return MinutesSeconds(std::llround(seconds));
}

std::string SpeedText(float multiplier)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", multiplier);
    return text;
}
} // namespace PlaybackLabels
