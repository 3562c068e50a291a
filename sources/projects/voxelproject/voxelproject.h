#pragma once

#include "projects/baseproject.h"

// A volume project. Only what the engine calls so far.
class VoxelProject : public BaseProject
{
public:
    VoxelProject* ToVoxelProject() override { return this; }

    // Recomputes the histograms of the drawn blocks.
    void CreateHistogram()
    {
        // pending: projects/voxelproject
    }
    // Recomputes the colocalisation of the drawn blocks.
    void CalculateColoc()
    {
        // pending: projects/voxelproject
    }
};
