// Analysis over a volume project's drawn blocks: histograms,
// colocalisation and mask dilation.
#include "projects/voxelproject/voxelproject.h"

void VoxelProject::CreateHistogram()
{
    // pending: projects/voxelproject
}

void VoxelProject::CalculateColoc()
{
    // pending: projects/voxelproject
}

void VoxelProject::DilateMasks(bool)
{
    // pending: projects/voxelproject
}
