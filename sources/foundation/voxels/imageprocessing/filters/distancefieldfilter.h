#pragma once

#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/imageprocessing/filters/ifilter.h"

class VolumeTexture;

// Turns a smoothed 8-bit box into an 8-bit distance field in place, by jump
// flooding between two seed textures ("ProcessDF.cs", "DistanceField.cs"):
// background voxels become 0, voxels inside cells 128 and more, growing with
// the anisotropic distance to the background.
class ORV_API DistanceFieldFilter : public IFilter
{
public:
    using IFilter::IFilter;

    // Per box: the smoothed data as a texture and as a raster of one byte a
    // voxel; both receive the field.
    void SetTexture(std::shared_ptr<VolumeTexture> texture) { m_texture = std::move(texture); }
    void SetRaster(std::shared_ptr<Raster> raster) { m_raster = std::move(raster); }
    // The very raster given, now holding the field; null (logged) when the
    // filter cannot run, the raster and texture left as they were.
    std::shared_ptr<Raster> Process() override;
    void Release();

    // The flooding strides of a box: each axis halves (rounding up) until the
    // strides add up to 3.
    static std::vector<glm::ivec3> Strides(const glm::ivec3& size);

private:
    std::shared_ptr<VolumeTexture> m_texture;
    std::shared_ptr<Raster> m_raster;
};
