// A mask painted over an Imaris file opened in place: the octree driver
// saves it into the mask file beside the file, and the project opened again
// finds its id there.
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
using ImarisMaskTest = OctreeTest::SharedGLTest;

Raster Filled(const glm::ivec3& size, uint16_t value)
{
    Raster raster = Raster::ConstructEmpty(Raster::R16, size);
    std::fill_n(reinterpret_cast<uint16_t*>(raster.GetData()), raster.GetDataSize() / 2, value);
    return raster;
}
} // namespace

TEST_F(ImarisMaskTest, AMaskPaintedInPlaceIsThereAfterReopening)
{
    const std::string dir = OrvTest::MakeScratchDir("imarismask");
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_IMARIS_SCRIPTS) + "/imswriter.py") + R"(
rng = np.random.default_rng(9)
write_ims(sys.argv[1], [[pyramid(rng, (16, 16, 16), 1, "uint8")]], (16, 16, 16))
)",
        {dir + "/cells.ims"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    {
        ProjectIO::Project project = ProjectIO::OpenProject(dir + "/cells.ims");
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
    ProjectIO::Project again = ProjectIO::OpenProject(dir + "/cells.ims");
    ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(again.GetPathToOvkFile().string(), dir + "/cells.ovk");
    EXPECT_EQ(again.GetAllMaskIDs(""), (std::vector<uint16_t>{5}));
}
