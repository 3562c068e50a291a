#pragma once

// Regions of interest and masks of a project. Only what the engine calls so
// far.
class ROIManager
{
public:
    // Writes the node's mask block into the mask file, on the task pool when
    // asynchronous.
    void SaveMaskBlock(int /*nodeId*/, bool /*asynchronous*/)
    {
        // pending: foundation/roimanager
    }
};
