#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

#include "keyframes/keyframeblend.h"

// The timing model both tracks share, over a map from start (ms) to a key
// with a hold. A key shows from its start to start + hold; after its hold the
// track blends to the next key unless the gap is a cut (100 ms or less).
namespace KeyFrameTimeline
{
// Start + hold in 64 bits: a key near the end of the int32 range must not wrap.
inline int64_t End(int32_t start, int32_t hold)
{
    return static_cast<int64_t>(start) + hold;
}

// The key that shows at time: time == start or inside its hold.
template <typename Map>
typename Map::iterator FindShowing(Map& keys, int32_t time)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (time == it->first || (it->first < time && time < End(it->first, it->second.hold)))
            return it;
    return keys.end();
}

template <typename Map>
std::pair<int32_t, int32_t> KeyFrameTime(const Map& keys, int32_t time)
{
    for (const auto& entry : keys)
        if (time == entry.first || (entry.first < time && time < End(entry.first, entry.second.hold)))
            return {entry.first, entry.second.hold};
    return {-1, -1};
}

// Where a new key at time with hold goes: a key whose hold holds the new
// span is updated (keeping its hold), else the key at time is made or taken.
// The second value is true when the found key keeps its own hold.
template <typename Map>
std::pair<typename Map::iterator, bool> AddTarget(Map& keys, int32_t time, int32_t hold)
{
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if (time == it->first || (it->first < time && End(time, hold) < End(it->first, it->second.hold)))
            return {it, true};
    return {keys.emplace(time, typename Map::mapped_type()).first, false};
}

template <typename Map>
bool Move(Map& keys, int32_t oldTime, int32_t newTime, int32_t hold)
{
    if (newTime < 0)
        return false;
    auto it = FindShowing(keys, oldTime);
    if (it == keys.end())
        return false;
    if (it != keys.begin())
    {
        const auto p = std::prev(it);
        if (newTime < End(p->first, p->second.hold) || newTime == p->first)
            return false;
    }
    const auto q = std::next(it);
    if (q != keys.end() && (q->first < End(newTime, hold) || q->first == newTime))
        return false;
    if (newTime == it->first)
    {
        it->second.hold = hold;
        return true;
    }
    auto moved = std::move(it->second);
    keys.erase(it);
    moved.hold = hold;
    keys[newTime] = std::move(moved);
    return true;
}

template <typename Map>
int32_t EndTime(const Map& keys)
{
    if (keys.empty())
        return 0;
    const auto last = std::prev(keys.end());
    const int64_t end = End(last->first, last->second.hold);
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(end, 0), INT32_MAX));
}

// The first key's start; -1 when there is none.
template <typename Map>
int32_t FirstStart(const Map& keys)
{
    return keys.empty() ? -1 : keys.begin()->first;
}

// The key starting at start counted from 1 in time order; 0 when none does.
template <typename Map>
int Number(const Map& keys, int32_t start)
{
    const auto key = keys.find(start);
    return key == keys.end() ? 0 : static_cast<int>(std::distance(keys.begin(), key)) + 1;
}

template <typename Map>
std::map<int32_t, int32_t> KeyFrames(const Map& keys)
{
    std::map<int32_t, int32_t> out;
    for (const auto& entry : keys)
        out[entry.first] = entry.second.hold;
    return out;
}

// Where the value at time comes from: one key (k, no blend), or the blend
// from k to r at u with the neighbours p0 and p3 (k and r when absent).
template <typename Map>
struct Segment
{
    typename Map::const_iterator p0, k, r, p3;
    bool blend = false;
    float u = 0.0f;
};

// keys must not be empty.
template <typename Map>
Segment<Map> Locate(const Map& keys, int32_t time)
{
    Segment<Map> seg;
    const auto r = keys.upper_bound(time);
    if (r == keys.end())
    {
        seg.k = std::prev(r);
        return seg;
    }
    if (r == keys.begin())
    {
        seg.k = r;
        return seg;
    }
    const auto k = std::prev(r);
    seg.k = k;
    const int64_t e = End(k->first, k->second.hold);
    if (e == r->first || time < e || e + KeyFrameBlend::k_cutGap >= r->first)
        return seg;
    seg.blend = true;
    seg.r = r;
    seg.p0 = k == keys.begin() ? k : std::prev(k);
    seg.p3 = std::next(r) == keys.end() ? r : std::next(r);
    seg.u = static_cast<float>(time - e) / static_cast<float>(r->first - e);
    return seg;
}
} // namespace KeyFrameTimeline
