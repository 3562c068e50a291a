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
#include "inplacemasks.h"
#include "projectfileio/project/projectio.h"

namespace
{
using ZarrMaskTest = OctreeTest::SharedGLTest;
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
        EXPECT_TRUE(project.GetAllMaskIDs("").empty());
        OctreeTest::PaintInPlace(project, 5);
        project.Close();
    }
    ProjectIO::Project again = ProjectIO::OpenProject(store);
    ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(again.GetPathToOvkFile().string(), store + "/.Orvane/cells.ovk");
    EXPECT_EQ(again.GetAllMaskIDs(""), (std::vector<uint16_t>{5}));
}
