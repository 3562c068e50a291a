/*
 * Sums draw calls and triangles during a frame; Update publishes the sums through atomics and
 * starts the next frame from zero.
 */
#include "qxframework/qxscene/frameratecounter.h"

namespace QX
{
FrameRateCounter* FrameRateCounter::GetInstance()
{
    static FrameRateCounter s_instance;
    return &s_instance;
}

void FrameRateCounter::AddDrawCall()
{
    ++drawCalls;
}

void FrameRateCounter::AddTriangles(int count)
{
    triangles += count;
}

void FrameRateCounter::Update(float frameSeconds)
{
    ++frames;
    seconds += frameSeconds;
    // Exactly one second is not enough: with frames of 0.25 s the fifth one publishes, as 5 / 1.25
    // = 4 frames per second.
    if (seconds > 1.0f)
    {
        fps.store(static_cast<float>(frames) / seconds);
        frames = 0;
        seconds = 0.0f;
    }
    lastDrawCalls.store(drawCalls, std::memory_order_relaxed);
    lastTriangles.store(triangles, std::memory_order_relaxed);
    drawCalls = 0;
    triangles = 0;
}

float FrameRateCounter::GetFPS() const
{
    return fps.load();
}

int FrameRateCounter::GetDrawCalls() const
{
    return lastDrawCalls.load(std::memory_order_relaxed);
}

int FrameRateCounter::GetTriangles() const
{
    return lastTriangles.load(std::memory_order_relaxed);
}
} // namespace QX
