// The audio scene's rules that need no devices: the route of a slot's pass,
// the tones and the loudness of a chunk.
#include <cmath>
#include <cstdlib>

#include "audio/audioscene.h"

AudioScene::SlotRoute AudioScene::RouteSlot(const SlotInputs& in)
{
    const uint32_t bit = 1u << in.slot;
    const bool changed = ((in.currentSlots ^ in.previousSlots) & bit) != 0;
    const bool empty = !in.narrationActive && !(in.currentSlots & bit);
    // Outside a session only the narrator's slot 0 plays.
    const bool narrationSkipped = !in.connected && in.narrationActive && in.slot != 0;
    const bool own = in.slot == in.ownSlot;

    SlotRoute route;
    bool listenOnly = false;
    if (empty)
    {
        route.leaveTone = changed;
        listenOnly = true;
    }
    else if (own || narrationSkipped)
        listenOnly = true;
    if (listenOnly && !in.studioCamera)
        return route;
    route.play = true;
    route.silent = listenOnly;
    route.joinTone = changed && !(in.previousSlots & bit);
    return route;
}

void AudioScene::MakeJoinLeaveTone(bool leaving, int16_t* samples)
{
    const float k = leaving ? 2.0f * 0.00026179940f : 0.00026179940f;
    int16_t amplitude = 8192;
    float x = 600.0f;
    for (int n = 0; n < k_toneSamples; ++n)
    {
        samples[n] = static_cast<int16_t>(std::sin(k * x * static_cast<float>(n)) * amplitude);
        amplitude = static_cast<int16_t>(amplitude + (leaving ? -1 : 1));
        x += leaving ? -0.05f : 0.05f;
    }
}

void AudioScene::MakeCommandTone(int16_t* samples)
{
    int16_t* out = samples;
    for (int length : {1500, 3000})
        for (int n = 0; n < length; ++n)
        {
            const double e = std::exp(-0.0016438698483418558 * n);
            const float f = static_cast<float>(n);
            const float p1 = std::sin(0.27397832f * f) * 750.0f;
            const float p2 = std::sin(0.54795665f * f) * 375.0f;
            const float p3 = std::sin(1.0959133f * f) * 187.0f;
            const int16_t a = static_cast<int16_t>(static_cast<double>(p1) * e);
            const int16_t b = static_cast<int16_t>(a + static_cast<double>(p2) * e);
            *out++ = static_cast<int16_t>(b + static_cast<double>(p3) * e);
        }
}

int32_t AudioScene::MeanAmplitude(const int16_t* samples)
{
    int64_t sum = 0;
    for (int i = 0; i < k_audioBufferSamples; ++i)
        sum += std::abs(static_cast<int32_t>(samples[i]));
    return static_cast<int32_t>(sum / k_audioBufferSamples);
}
