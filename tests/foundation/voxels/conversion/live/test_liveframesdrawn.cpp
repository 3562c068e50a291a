// A tile pushed into a project that a driver is showing: once the tile is
// written, the driver forgets its blocks on the main thread's pool update,
// not before, and the project reads the tile back as numpy has it.

#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/blockaddressing.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/live/liveprojectbuilder.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/octree/volumedrawsupport.h"
#include "foundation/voxels/readers/openreaders.h"
#include "taskmanager/taskmanager.h"

namespace
{
// Converts a small seeded stack into a project file, streams it through a driver until the root
// node's texture is loaded, then writes one tile into the same project with the live builder. Wait
// and Drain are called separately so the texture can be checked between them: still loaded after
// the first, gone after the second. Finally the tile's box is read back and compared, as hex text,
// with what numpy printed.
const std::string k_conversion = std::string(ORV_TEST_SOURCE_DIR) + "/..";

// Two digits per byte, high half first, so 0xA5 gives "a5". The whole buffer is dumped, row
// padding included, and a raster without data gives an empty text, which cannot match the tile's
// output.
std::string Hex(const Raster& raster)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint64_t i = 0; raster.GetData() && i < raster.GetDataSize(); ++i)
    {
        text += digits[raster.GetData()[i] >> 4];
        text += digits[raster.GetData()[i] & 15];
    }
    return text;
}
} // namespace

TEST(LiveFramesDrawn, DriverForgetsItsBlocksOnTheMainThread)
{
    const std::string dir = OrvTest::MakeScratchDir("liveframesdrawn");
    const OrvTest::ProcessResult made = OrvTest::RunPython(OrvTest::ReadFile(k_conversion + "/makestack.py"),
                                                           {dir + "/source", "16", "12", "8", "uint8", "3", "4",
                                                            "multipage"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string orv = dir + "/shown.orv";
    {
        ProjectIO::Project project;
        std::string error;
        ASSERT_TRUE(CreateProjectFile(orv, project, error)) << error;
        ConversionDriver driver;
        driver.SetInput(OpenTIFF(dir + "/source.tif"));
        driver.SetOutput(project);
        driver.Start();
        ASSERT_EQ(driver.GetError(), "");
        // Closed before the rig opens the same path below.
        project.Close();
    }
    // The tile, 5 x 3 x 2 samples for channel 2, and the box it makes.
    const OrvTest::ProcessResult tile = OrvTest::RunPython(R"PY(
import sys
import numpy as np
t = (np.arange(30, dtype=np.uint32) * 7919 + 13).astype(np.uint8).reshape(2, 3, 5)
box = np.zeros((2, 3, 5, 3), np.uint8)
box[..., 2] = t
open(sys.argv[1] + '/tile.raw', 'wb').write(t.tobytes())
rows = box.reshape(6, 15)
out = np.zeros((6, 16), np.uint8)
out[:, :15] = rows
sys.stdout.write(out.tobytes().hex())
)PY",
                                                           {dir});
    // Each row is 5 samples x 3 channels = 15 bytes, padded with a zero to 16, so the 6 rows print
    // as 192 digits. Channels 0 and 1 are expected to be zero.
    ASSERT_EQ(tile.exitCode, 0) << tile.output;
    const std::string bytes = OrvTest::ReadFile(dir + "/tile.raw");

    VolumeDrawTest::Rig rig(orv);
    const QX::Camera camera = VolumeDrawTest::AxisCamera(rig.placement, 2);
    ASSERT_TRUE(rig.Stream(camera));
    ASSERT_TRUE(rig.driver.GetNodeByID(0)->texture.IsLoaded());

    LiveProjectBuilder builder(rig.project, &rig.driver);
    LiveProjectBuilder::DataFrame frame;
    // The frame only points into bytes, which therefore has to outlive the write.
    frame.data = reinterpret_cast<const uint8_t*>(bytes.data());
    frame.dataSize = glm::ivec3(5, 3, 2);
    frame.channels = {2};
    // Puts the tile at x 9 to 13, y 2 to 4 and z 1 to 2, inside the 16 x 12 x 8 volume.
    frame.transformation = glm::translate(glm::mat4(1.0f), glm::vec3(9, 2, 1));
    bool copied = false;
    builder.AddDataFrame(frame, &copied);
    TaskManager::GetInstance()->Wait();
    EXPECT_TRUE(__atomic_load_n(&copied, __ATOMIC_ACQUIRE));
    // Written, but the driver is only touched on the main thread's update.
    EXPECT_TRUE(rig.driver.GetNodeByID(0)->texture.IsLoaded());
    TaskManager::GetInstance()->Drain();
    EXPECT_FALSE(rig.driver.GetNodeByID(0)->texture.IsLoaded());

    const Raster box = GetCustomBlock(rig.project, 0, rig.project.GetPyramidHeight(), glm::vec3(9, 2, 1),
                                      glm::vec3(5, 3, 2), true);
    EXPECT_EQ(Hex(box), tile.output);
}
