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

void VoxelProject::EstimateTotalGrayValue()
{
    m_projectFile.EstimateTotalGrayLevel();
}

void VoxelProject::UpdateMaskMVD(uint16_t, const std::vector<float>&)
{
    // pending: projects/voxelproject
}

void VoxelProject::AllowMaskDilation(bool)
{
    // pending: projects/voxelproject
}
