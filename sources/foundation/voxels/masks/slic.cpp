#include "foundation/voxels/masks/slic.h"

Raster SLIC(const Raster&, const Raster&, const glm::vec3&, float, int)
{
    return Raster();
}
