// A mask painted over an OME-Zarr store opened in place: the octree driver
// saves it into the mask file of the store's ".Orvane" folder, and the
// project opened again finds its id there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "octreetestsupport.h"
#include "projectfileio/project/projectio.h"

namespace
{
using ZarrMaskTest = OctreeTest::SharedGLTest;

Raster Filled(const glm::ivec3& size, uint16_t value)
{
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    std::fill_n(reinterpret_cast<uint16_t*>(raster.GetData()), raster.GetDataSize() / 2, value);
    return raster;
}
} // namespace

TEST_F(ZarrMaskTest, AMaskPaintedInPlaceIsThereAfterReopening)
{
    const std::string store = OrvTest::MakeScratchDir("zarrmask") + "/cells.ome.zarr";
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, numpy as np, zarr
group = zarr.open_group(sys.argv[1], mode='w')
group.create_dataset('0', data=np.random.default_rng(9).integers(0, 255, (16, 16, 16), dtype=np.uint8), chunks=(8, 8, 8))
group.attrs['multiscales'] = [{'axes': [{'name': n, 'type': 'space'} for n in 'zyx'], 'datasets': [{'path': '0'}]}]
)",
                                                           {store});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    {
        ProjectIO::Project project = ProjectIO::OpenProject(store);
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        ASSERT_EQ(project.GetPyramidHeight(), 0);
        const glm::ivec3 size = project.GetBlockSize();
        ASSERT_EQ(size, glm::ivec3(16));
        EXPECT_TRUE(project.GetAllMaskIDs("").empty());

        OctreeTest::View view;
        DenseVoxelRenderer renderer;
        OctreeDriver driver;
        renderer.Init(10, 10);
        driver.Init(project, &view.transformation, nullptr, &renderer, nullptr, false);
        auto regions = std::make_unique<ROIManager>(nullptr, false);
        regions->InjectOctreeDriver(&driver);
        driver.SetMaskWriter(regions.get());
        ASSERT_FALSE(driver.GetMaskFileBroken());
        driver.SetMaskOctreeVoxelGrid(0, Filled(size, 0));
        driver.AppendMaskBlock(0, 0);
        regions->WaitForTasks();

        const OctreeDriver::Box volume{glm::vec3(0.0f), glm::vec3(16.0f)};
        renderer.SetPaintScale(volume.max - volume.min);
        renderer.SetCurrentMaskID(5);
        ASSERT_TRUE(renderer.SetBrushStroke(glm::vec3(0.5f), 0.3f, false, DenseVoxelRenderer::k_brushSphere));
        driver.ResetMaskRasterUpdated(false);
        driver.EditBlockMask(0, volume, volume, volume);
        driver.HandleUpdatedMaskBlocks(true);
        driver.SaveUpdatedMaskBlocks(false);
        regions->Update(nullptr, nullptr);
        EXPECT_FALSE(driver.HasMaskBlocksToSave());
        regions.reset();
        project.Close();
    }
    ProjectIO::Project again = ProjectIO::OpenProject(store);
    ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(again.GetPathToOvkFile().string(), store + "/.Orvane/cells.ovk");
    EXPECT_EQ(again.GetAllMaskIDs(""), (std::vector<uint16_t>{5}));
}
