#pragma once

#include <memory>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxassert.h"

// One compute stage of automatic counting over a tile; context thread only.
class ORV_API IFilter
{
public:
    virtual ~IFilter() = default;
    virtual std::shared_ptr<Raster> Process() = 0;
    virtual void ProcessAsync() { OVASSERT(false, "No async implemented"); }
    virtual bool IsAsyncDone() { OVASSERT(false, "No asyc implemented"); return false; }
    virtual void CancelAsync() { OVASSERT(false, "No async implemented"); }

    // voxelSize: the project's; threshold: a normalised intensity, 0 to 1.
    // Process returns null when the stage could not run (logged); the three
    // asynchronous operations are kept for a later use and have no filter.
    IFilter(const glm::vec3& voxelSize, float threshold) : voxelSize(voxelSize), threshold(threshold) {}

    glm::vec3 voxelSize{1.0f};
    float threshold = 0.0f;
};
