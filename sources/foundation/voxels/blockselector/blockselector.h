#pragma once

class Core;
class VoxelProject;

// Picks blocks of a volume project by hand. Only what the engine calls so far.
class BlockSelector
{
public:
    BlockSelector(VoxelProject*, Core*)
    {
        // pending: foundation/voxels/blockselector
    }
    void Update(float)
    {
        // pending: foundation/voxels/blockselector
    }
};
