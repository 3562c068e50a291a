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
    // pending: projects/voxelproject
}

void VoxelProject::UpdateMaskMVD(uint16_t, const std::vector<float>&)
{
    // pending: projects/voxelproject
}

void VoxelProject::AllowMaskDilation(bool)
{
    // pending: projects/voxelproject
}

std::vector<std::string> VoxelProject::MaskStatisticsColumns(int channels)
{
    std::vector<std::string> columns = {"Mask ID", "Volume"};
    for (int i = 1; i <= channels; ++i)
        for (const char* measure :
             {" Min Intensity", " Max Intensity", " Sum Intensity", " Mean Intensity", " Standard Deviation"})
            columns.push_back("Ch. " + std::to_string(i) + measure);
    return columns;
}

void VoxelProject::AnnotatedMaskScatterplotPointSelected(size_t)
{
    // pending: projects/voxelproject
}

void VoxelProject::AnnotatedMaskScatterplotPointHovered(size_t)
{
    // pending: projects/voxelproject
}

std::vector<glm::vec4> VoxelProject::AnnotatedMaskScatterplotCustomizeColorsPointColors()
{
    // pending: projects/voxelproject
    return {};
}

void VoxelProject::MaskScatterplotPointSelected(size_t)
{
    // pending: projects/voxelproject
}

void VoxelProject::MaskScatterplotPointHovered(size_t)
{
    // pending: projects/voxelproject
}

std::vector<glm::vec4> VoxelProject::MaskScatterplotCustomizeColorsPointColors()
{
    // pending: projects/voxelproject
    return {};
}
