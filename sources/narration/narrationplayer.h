#pragma once

// Records and plays narrations. Only what the engine calls so far.
class NarrationPlayer
{
public:
    // 0 idle, 1 recording, 2 playing, 3 paused.
    int GetState() const
    {
        // pending: narration
        return 0;
    }
};
