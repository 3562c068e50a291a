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
#include "inplacemasks.h"
#include "projectfileio/project/projectio.h"

namespace
{
using ImarisMaskTest = OctreeTest::SharedGLTest;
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
        EXPECT_TRUE(project.GetAllMaskIDs("").empty());
        OctreeTest::PaintInPlace(project, 5);
        project.Close();
    }
    ProjectIO::Project again = ProjectIO::OpenProject(dir + "/cells.ims");
    ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(again.GetPathToOvkFile().string(), dir + "/cells.ovk");
    EXPECT_EQ(again.GetAllMaskIDs(""), (std::vector<uint16_t>{5}));
}
