#pragma once

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"

// Supervoxel labels of a block over the voxels its mask marks (compactness
// and the wanted number of supervoxels as given). This system makes no
// supervoxels: the answer is the empty raster, which callers take as "no
// labels".
ORV_API Raster SLIC(const Raster& block, const Raster& mask, const glm::vec3& voxelSize, float compactness,
                    int count);
