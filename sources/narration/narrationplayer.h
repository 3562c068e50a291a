#pragma once

// Plays recorded narrations. Only what the engine calls so far.
class NarrationPlayer
{
public:
    // 0 idle, 1 recording, 2 playing, 3 paused, 4 stopped after recording.
    int GetState() const
    {
        // pending: narration
        return 0;
    }
    // True while a recorded state is being put back.
    bool GetIsRestoringState() const
    {
        // pending: narration
        return false;
    }
};
