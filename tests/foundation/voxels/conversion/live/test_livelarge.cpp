// A first live volume beyond the largest block, converted and read back:
// slow, as it converts 100 MB.

#include "livetestsupport.h"

using namespace LiveTest;

// A first volume beyond the largest block is halved once: 1024 x 1024 x 100
// gets blocks of 512 x 512 x 52 and a pyramid of height 1.
TEST(LiveProjectBuilder, LargeFirstVolumeIsHalved)
{
    const Acquisition acquisition = MakeAcquisition("livelarge");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
z, y, x = np.ogrid[0:100, 0:1024, 0:1024]
stack = ((x + 3 * y + 7 * z) % 251).astype(np.uint8)
tifffile.imwrite(sys.argv[1] + '/big.tif', stack, photometric='minisblack')
np.save(sys.argv[2] + '/big.npy', stack.reshape(100, 1024, 1024, 1))
)PY",
                                                           {acquisition.folder, acquisition.sources});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = acquisition.dir + "/live.orv";
    ProjectIO::Project project = MakeLiveProject(orv, acquisition.folder, 1);
    auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);
    ASSERT_TRUE(PollUntil(*builder, [&] { return project.GetFrameCount() == 1; }, 120000));
    Finish(builder, project);
    EXPECT_EQ(Header(orv), "512 512 52 1 1 1 0\n");
    const std::string npy = acquisition.dir + "/expected.npy";
    EXPECT_EQ(Expect(orv, npy, {acquisition.sources + "/big.npy"}), "repeats: \n");
    EXPECT_EQ(Check(orv, npy, {512, 512, 52}, 1), "ok\n");
}
