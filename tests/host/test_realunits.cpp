// Projects keep their source's real units: a ball of radius 8 mm scanned with
// 0.5 mm pixels and 2 mm slices, written by nibabel, tifffile, pydicom,
// mrcfile and a small NRRD writer (ballscans.py), converted with `orvane
// convert`; the store read back with plyvel against what those libraries say
// of each file, and the ball drawn round from the front and the left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"

namespace
{
using HostTest::Q;

class RealUnits : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = OrvTest::MakeScratchDir("realunits");
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/ballscans.py"), {s_folder});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(HostTest::TurnTheSkyOff(), "");
    }

    static std::string Info(const std::string& project)
    {
        const OrvTest::ProcessResult info = HostTest::RunHost("info", Q(project));
        EXPECT_EQ(info.exitCode, 0) << info.output;
        return info.output;
    }

    static std::string s_folder;
};
std::string RealUnits::s_folder;
} // namespace

TEST_F(RealUnits, EveryFormatKeepsItsVoxelSizeAndTheBallIsRound)
{
    struct Case
    {
        const char* source;
        const char* said; // what convert and info print
        bool oriented;
    } cases[] = {
        {"ball.nii", "0.5 x 0.5 x 2 mm", true},
        {"ball.tif", "0.5 x 0.5 x 2 mm", false},
        {"ball.nrrd", "0.5 x 0.5 x 2 mm", false},
        {"ball.mrc", "500 x 500 x 2000 \xC2\xB5m", false},
        {"dicom", "0.5 x 0.5 x 2 mm", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        const std::string name = std::string(c.source).substr(0, std::string(c.source).find('.'));
        const std::string project = s_folder + "/" + name + "_" + std::to_string(&c - cases) + ".orv";
        const OrvTest::ProcessResult converted =
            HostTest::RunHost("convert", Q(s_folder + "/" + c.source) + " -o " + Q(project));
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        EXPECT_NE(converted.output.find(std::string("Voxel size:  ") + c.said + "\n"), std::string::npos)
            << converted.output;
        std::vector<std::string> shots;
        for (const char* side : {"front", "left"})
        {
            shots.push_back(project + "." + side + ".png");
            const OrvTest::ProcessResult shot = HostTest::RunHost(
                "render", Q(project) + " -o " + Q(shots.back()) + " --size 240x240 --view " + side);
            ASSERT_EQ(shot.exitCode, 0) << shot.output;
        }
        std::vector<std::string> arguments = {s_folder, c.source, project.substr(0, project.size() - 4) + ".ovm"};
        arguments.insert(arguments.end(), shots.begin(), shots.end());
        const OrvTest::ProcessResult check =
            OrvTest::RunPythonFile(std::string(ORV_TEST_SOURCE_DIR) + "/realunits.py", arguments);
        EXPECT_EQ(OrvTest::SplitLines(check.output).back(), "ok") << check.output;
        const std::string info = Info(project);
        EXPECT_NE(info.find(std::string("Levels:      1\nVoxel size:  ") + c.said + "\nOrientation: " +
                            (c.oriented ? "stored" : "not stored") + "\n"),
                  std::string::npos)
            << info;
    }
}

// A source that gives no size says so and stores none; the size can be set
// afterwards, and projects of other voxel sizes are not combined.
TEST_F(RealUnits, ASizeNoSourceGaveIsSetByHandAndUnlikeVoxelsAreNotCombined)
{
    const std::string planes = OrvTest::MakeScratchDir("realunits-png");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
for k in range(4):
    Image.fromarray(np.full((20, 30), 40 * k, np.uint8)).save('%s/plane_%d.png' % (sys.argv[1], k))
)",
                                                           {planes});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string project = s_folder + "/planes.orv";
    const OrvTest::ProcessResult converted = HostTest::RunHost("convert", Q(planes) + " -o " + Q(project));
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    EXPECT_NE(converted.output.find("Voxel size:  none given by the source; 1 x 1 x 1 (no unit)\n"), std::string::npos)
        << converted.output;
    EXPECT_NE(Info(project).find("Voxel size:  not stored\nOrientation: not stored\n"), std::string::npos);

    struct Case
    {
        const char* arguments;
        int status;
        const char* said;
    } cases[] = {
        {" 0.5,0.5", 2, "three sizes above 0"},
        {" 0.5,0,2", 2, "three sizes above 0"},
        {" 0.5,0.5,2x", 2, "three sizes above 0"},
        {" 0.5,0.5,2 furlong", 2, "the unit must be one of"},
        {" 0.25,0.25,1 um", 0, "Voxel size:  0.25 x 0.25 x 1 \xC2\xB5m\n"},
        // The unit stays when only the size is given.
        {" 0.5,0.5,2", 0, "Voxel size:  0.5 x 0.5 x 2 \xC2\xB5m\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const OrvTest::ProcessResult set = HostTest::RunHost("voxel-size", Q(project) + c.arguments);
        EXPECT_EQ(set.exitCode, c.status) << set.output;
        EXPECT_NE(set.output.find(c.said), std::string::npos) << set.output;
    }
    EXPECT_NE(Info(project).find("Voxel size:  0.5 x 0.5 x 2 \xC2\xB5m\n"), std::string::npos);

    // The same planes converted again keep no size: their voxels are unlike.
    const std::string other = s_folder + "/planes2.orv";
    ASSERT_EQ(HostTest::RunHost("convert", Q(planes) + " -o " + Q(other)).exitCode, 0);
    const OrvTest::ProcessResult combined =
        HostTest::RunHost("combine", Q(project) + " " + Q(other) + " -o " + Q(s_folder + "/both.orv"));
    EXPECT_EQ(combined.exitCode, 1) << combined.output;
    EXPECT_NE(combined.output.find("voxels differ in size (0.5 x 0.5 x 2 \xC2\xB5m and 1 x 1 x 1 (no unit))"),
              std::string::npos)
        << combined.output;
    EXPECT_FALSE(std::filesystem::exists(s_folder + "/both.orv"));
}
