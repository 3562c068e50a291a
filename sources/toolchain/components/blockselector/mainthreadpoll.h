#pragma once

#include <functional>
#include <memory>

class Toolchain;

// Asks check on the main thread at each of the task manager's updates (once a
// frame) until it answers true, and only while the tool chain lives: a
// countdown or a wait for a job never blocks a pool worker, and never reaches
// an engine that has gone.
void PollOnMainThread(const std::weak_ptr<Toolchain>& alive, const std::function<bool()>& check);

// The frame clock (the window system's, which frames are timed by), in
// seconds: countdowns go by the frames' time.
double FrameClockSeconds();
