#pragma once

#include <atomic>

#include "qxframework/qxexport.h"

namespace QX
{
// Frames per second, draw calls and triangles. Renderers report each draw
// call; the frame loop closes each frame with Update. Written on the main
// thread; the published figures may be read from any thread.
class ORV_API FrameRateCounter
{
public:
    static FrameRateCounter* GetInstance();

    void AddDrawCall();
    void AddTriangles(int count);
    // Closes a frame that took the given time.
    void Update(float seconds);

    // Published about once a second, averaged over at least one second; 0 before.
    float GetFPS() const;
    // Of the last closed frame.
    int GetDrawCalls() const;
    int GetTriangles() const;

private:
    int frames = 0;
    float seconds = 0.0f;
    std::atomic<float> fps{0.0f};
    int drawCalls = 0;
    int triangles = 0;
    std::atomic<int> lastDrawCalls{0};
    std::atomic<int> lastTriangles{0};
};
} // namespace QX
