#pragma once

// The automatic counter of a volume project. Only what the engine calls so far.
class AutoCounter
{
public:
    // Progress from 0 to 1.
    float GetProgress() const
    {
        // pending: projects/voxelproject
        return 0.0f;
    }
};
