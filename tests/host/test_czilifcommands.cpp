// orvane with Zeiss CZI and Leica LIF files: converted into projects whose
// blocks equal numpy's, described by their readers, refused when they
// cannot be read whole.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"
#include "hostcommands.h"

namespace stdfs = std::filesystem;
using HostTest::CheckConverted;
using HostTest::Q;
using HostTest::RunHost;

namespace
{
// The reader fixtures of both formats, and NAME.npy (frames, z, y, x,
// channels) beside each file with an expected volume.
std::string MakeCziLifInputs()
{
    const std::string folder = OrvTest::MakeScratchDir("czilifcommands");
    for (const std::string format : {"czi", "lif"})
    {
        const std::string scripts = format == "czi" ? ORV_CZI_SCRIPTS : ORV_LIF_SCRIPTS;
        const std::string sub = folder + "/" + format;
        stdfs::create_directories(sub);
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            format == "czi"
                ? OrvTest::ReadFile(scripts + "/cziwriter.py") + "\n" + OrvTest::ReadFile(scripts + "/czireader_fixtures.py")
                : OrvTest::ReadFile(scripts + "/lifwriter.py") + "\n" + OrvTest::ReadFile(scripts + "/lif_fixtures.py"),
            {sub});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        const OrvTest::ProcessResult npy = OrvTest::RunPython(R"(
import json, os, sys, numpy as np
folder = sys.argv[1]
for case in json.load(open(os.path.join(folder, "cases.json")))["volumes"]:
    x, y, z = case["size"]
    dtype = {1: "<u1", 2: "<u2", 4: "<u4"}[case["sampleBytes"]]
    raw = np.fromfile(os.path.join(folder, case["expected"]), dtype=dtype)
    shape = (case["frames"], z, y, x, case["channels"])
    np.save(os.path.join(folder, case["file"][:-4] + ".npy"), raw.reshape(shape).astype(dtype[1:]))
)",
                                                              {sub});
        EXPECT_EQ(npy.exitCode, 0) << npy.output;
    }
    return folder;
}

const std::string& CziLifInputs()
{
    static const std::string folder = MakeCziLifInputs();
    return folder;
}

std::string Stem(const std::string& file)
{
    return file.substr(0, file.size() - 4);
}

// Each file converted; the lines printed before converting, by file.
std::string ConvertAndCheck(const std::vector<std::string>& files, std::map<std::string, std::string>& printed)
{
    const std::string& dir = CziLifInputs();
    std::string problems;
    for (const std::string& file : files)
    {
        const std::string orv = dir + "/out/" + Stem(file) + ".orv";
        const OrvTest::ProcessResult converted = RunHost("convert", Q(dir + "/" + file) + " -o " + Q(orv));
        printed[file] = converted.output;
        if (converted.exitCode != 0)
            problems += file + ": " + converted.output;
        else
        {
            const std::string check = CheckConverted(orv, dir + "/" + Stem(file) + ".npy");
            if (check != "ok\n")
                problems += file + ": " + check;
        }
    }
    return problems;
}
} // namespace

TEST(CziLifCommands, ConvertsCZIFilesIntoTheirVolumes)
{
    const std::string& dir = CziLifInputs();
    std::map<std::string, std::string> printed;
    EXPECT_EQ(ConvertAndCheck({"czi/mosaic.czi", "czi/edges.czi"}, printed), "");
    const std::string& mosaic = printed["czi/mosaic.czi"];
    EXPECT_NE(mosaic.find("Reference:   " + dir + "/czi/mosaic.czi (CZI)\n"), std::string::npos) << mosaic;
    EXPECT_NE(mosaic.find("1024 x 7 x 3 voxels, 16-Bit, 3 channels, 2 time points"), std::string::npos) << mosaic;
    // What is left out of a CZI file is said before converting.
    const std::string& edges = printed["czi/edges.czi"];
    EXPECT_NE(edges.find("Left out:    1 compressed sub-block, 1 sub-block of reduced pyramid levels\n"),
              std::string::npos)
        << edges;
}

// Versions 1 and 2, five channels (four converted), a test value of 113.
TEST(CziLifCommands, ConvertsLIFFilesIntoTheirVolumes)
{
    std::map<std::string, std::string> printed;
    EXPECT_EQ(ConvertAndCheck({"lif/v1.lif", "lif/five.lif", "lif/test113.lif"}, printed), "");
    EXPECT_NE(printed["lif/five.lif"].find("511 x 4 x 3 voxels, 16-Bit, 4 channels, 2 time points"),
              std::string::npos)
        << printed["lif/five.lif"];
}

TEST(CziLifCommands, InfoPrintsSizesChannelsAndVoxelSize)
{
    const std::string& dir = CziLifInputs();
    const OrvTest::ProcessResult czi = RunHost("info", Q(dir + "/czi/mosaic.czi"));
    ASSERT_EQ(czi.exitCode, 0) << czi.output;
    EXPECT_EQ(czi.output, "Reference:   " + dir + "/czi/mosaic.czi (CZI)\n"
                              "Size:        1024 x 7 x 3 voxels\n"
                              "Data type:   16-Bit\n"
                              "Channels:    3\n"
                              "  DAPI\n"
                              "  GFP\n"
                              "  mCherry\n"
                              "Time points: 2\n"
                              "Levels:      1\n"
                              "Voxel size:  0.15 x 0.25 x 1 \xC2\xB5m\n");
    const OrvTest::ProcessResult lif = RunHost("info", Q(dir + "/lif/five.lif"));
    ASSERT_EQ(lif.exitCode, 0) << lif.output;
    EXPECT_EQ(lif.output, "Reference:   " + dir + "/lif/five.lif (LIF)\n"
                              "Size:        511 x 4 x 3 voxels\n"
                              "Data type:   16-Bit\n"
                              "Channels:    4\n"
                              "  Channel 1\n"
                              "  Channel 2\n"
                              "  Channel 3\n"
                              "  Channel 4\n"
                              "Time points: 2\n"
                              "Levels:      1\n"
                              "Voxel size:  1e-06 x 1e-06 x 1e-06 m\n");
}

// Files the readers cannot read whole: one line, status 1, no project.
TEST(CziLifCommands, FilesThatCannotBeReadWholeFailInOneLine)
{
    const std::string& dir = CziLifInputs();
    std::string threeStamps;
    for (const char* file : {"czi/directoryfirst.czi", "czi/cut-header.czi", "czi/cut-metadata.czi",
                             "czi/cut-directory.czi", "czi/deep.czi", "lif/cut-header.lif", "lif/cut-xml.lif",
                             "lif/cut-data.lif", "lif/version3.lif", "lif/threestamps.lif"})
    {
        SCOPED_TRACE(file);
        const std::string orv = dir + "/bad/" + Stem(file) + ".orv";
        const OrvTest::ProcessResult converted = RunHost("convert", Q(dir + "/" + file) + " -o " + Q(orv));
        EXPECT_EQ(converted.exitCode, 1) << converted.output;
        EXPECT_EQ(HostTest::ErrorLines(converted.output).size(), 1u) << converted.output;
        EXPECT_FALSE(stdfs::exists(orv));
        if (std::string(file) == "lif/threestamps.lif")
            threeStamps = converted.output;
    }
    // The plane that cannot be read is named.
    EXPECT_NE(threeStamps.find("time point 2"), std::string::npos) << threeStamps;
}
