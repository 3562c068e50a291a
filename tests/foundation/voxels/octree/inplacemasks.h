#pragma once

// Painting a mask over a project opened in place (an Imaris file, an
// OME-Zarr store): the octree driver saves it into the project's mask file.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "octreetestsupport.h"

namespace OctreeTest
{
// Paints id with a brush in the single block (0) of a project of one
// 16^3 block, as a person does, and saves the mask.
inline void PaintInPlace(ProjectIO::Project& project, uint16_t id)
{
    const glm::ivec3 size = project.GetBlockSize();
    ASSERT_EQ(size, glm::ivec3(16));
    Raster empty = Raster::ConstructEmpty(Raster::R16, size);

    View view;
    DenseVoxelRenderer renderer;
    OctreeDriver driver;
    renderer.Init(10, 10);
    driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false);
    auto regions = std::make_unique<ROIManager>(nullptr, false);
    regions->InjectOctreeDriver(&driver);
    driver.SetMaskWriter(regions.get());
    ASSERT_FALSE(driver.GetMaskFileBroken());
    driver.SetMaskOctreeVoxelGrid(0, empty);
    driver.AppendMaskBlock(0, 0);
    regions->WaitForTasks();

    const OctreeDriver::Box volume{glm::vec3(0.0f), glm::vec3(16.0f)};
    renderer.SetPaintScale(volume.max - volume.min);
    renderer.SetCurrentMaskID(id);
    ASSERT_TRUE(renderer.SetBrushStroke(glm::vec3(0.5f), 0.3f, false, DenseVoxelRenderer::k_brushSphere));
    driver.ResetMaskRasterUpdated(false);
    driver.EditBlockMask(0, volume, volume, volume);
    driver.HandleUpdatedMaskBlocks(true);
    driver.SaveUpdatedMaskBlocks(false);
    regions->Update(nullptr, nullptr);
    EXPECT_FALSE(driver.HasMaskBlocksToSave());
}
} // namespace OctreeTest
