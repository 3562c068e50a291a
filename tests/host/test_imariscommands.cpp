// orvane with Imaris and TCF files: converted into projects whose blocks
// equal numpy's, described by their readers, opened in place.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
const std::string k_imsWriter = std::string(ORV_IMARIS_SCRIPTS) + "/imswriter.py";

// vol.ims (two 16-bit channels, two time points, two levels, spots) and
// vol.npy (frames, z, y, x, channels) of level 0; the TCF fixtures with
// ri.npy and fl.npy read from them by h5py.
std::string MakeImarisInputs()
{
    const std::string folder = OrvTest::MakeScratchDir("imscommands");
    const std::string script = OrvTest::ReadFile(k_imsWriter) + R"(
folder = sys.argv[1]
rng = np.random.default_rng(22)
size = (37, 29, 21)
data = [[pyramid(rng, size, 2, "uint16") for c in range(2)] for t in range(2)]
write_ims(os.path.join(folder, "vol.ims"), data, size, ext_max=(18.5, 29, 42), names=["DAPI", "GFP"],
          spots=[[[1, 2, 3, 1], [4, 5, 6, 1]], [[7, 8, 9, 1]]])
np.save(os.path.join(folder, "vol.npy"), np.stack([np.stack([data[t][c][0] for c in range(2)], axis=-1)
                                                     for t in range(2)]))
whole = open(os.path.join(folder, "vol.ims"), "rb").read()
open(os.path.join(folder, "cut.ims"), "wb").write(whole[: len(whole) // 3])
open(os.path.join(folder, "text.ims"), "w").write("not an Imaris file\n")
)";
    const OrvTest::ProcessResult ims = OrvTest::RunPython(script, {folder});
    EXPECT_EQ(ims.exitCode, 0) << ims.output;
    const OrvTest::ProcessResult tcf =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TCF_SCRIPTS) + "/maketcf.py"), {folder});
    EXPECT_EQ(tcf.exitCode, 0) << tcf.output;
    const OrvTest::ProcessResult npy = OrvTest::RunPython(R"(
import os, sys, h5py, numpy as np
folder = sys.argv[1]
with h5py.File(os.path.join(folder, "both.tcf"), "r") as f:
    fl = f["Data/3DFL"]
    frames = int(fl.attrs["DataCount"])
    np.save(os.path.join(folder, "fl.npy"), np.stack([np.stack([fl["CH%d/%06d" % (c, t)][...] for c in range(2)],
                                                               axis=-1) for t in range(frames)]))
with h5py.File(os.path.join(folder, "ri.tcf"), "r") as f:
    ri = f["Data/3D"]
    np.save(os.path.join(folder, "ri.npy"), np.stack([ri["%06d" % t][...][..., None] for t in range(3)]))
)",
                                                          {folder});
    EXPECT_EQ(npy.exitCode, 0) << npy.output;
    return folder;
}

const std::string& ImarisInputs()
{
    static const std::string folder = MakeImarisInputs();
    return folder;
}
} // namespace

TEST(ImarisCommands, ConvertsAnImarisFileAndTheImagesOfTCFFiles)
{
    const std::string& dir = ImarisInputs();
    const OrvTest::ProcessResult ims = RunHost("convert", Q(dir + "/vol.ims") + " -o " + Q(dir + "/ims/vol.orv"));
    ASSERT_EQ(ims.exitCode, 0) << ims.output;
    EXPECT_NE(ims.output.find("Reference:   " + dir + "/vol.ims (Imaris)"), std::string::npos) << ims.output;
    EXPECT_NE(ims.output.find("37 x 29 x 21 voxels, 16-Bit, 2 channels, 2 time points"), std::string::npos)
        << ims.output;
    EXPECT_EQ(CheckConverted(dir + "/ims/vol.orv", dir + "/vol.npy"), "ok\n");
    // The file's spots come along, as the file shows them opened in place.
    const OrvTest::ProcessResult spots = RunHost("info", Q(dir + "/ims/vol.orv") + " --annotations");
    EXPECT_NE(spots.output.find("Counting points:     3\n"), std::string::npos) << spots.output;

    const OrvTest::ProcessResult ri = RunHost("convert", Q(dir + "/ri.tcf") + " -o " + Q(dir + "/ri/ri.orv"));
    ASSERT_EQ(ri.exitCode, 0) << ri.output;
    EXPECT_EQ(CheckConverted(dir + "/ri/ri.orv", dir + "/ri.npy"), "ok\n");

    const OrvTest::ProcessResult fl =
        RunHost("convert", Q(dir + "/both.tcf") + " --image fl -o " + Q(dir + "/fl/fl.orv"));
    ASSERT_EQ(fl.exitCode, 0) << fl.output;
    EXPECT_EQ(CheckConverted(dir + "/fl/fl.orv", dir + "/fl.npy"), "ok\n");
}

TEST(ImarisCommands, ATCFFileWithBothImagesNeedsTheImageOption)
{
    const std::string& dir = ImarisInputs();
    const OrvTest::ProcessResult asked = RunHost("convert", Q(dir + "/both.tcf") + " -o " + Q(dir + "/x/x.orv"));
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.output.rfind("orvane: " + dir +
                                     "/both.tcf holds a refractive-index and a fluorescence image: choose one with "
                                     "--image ri or --image fl",
                                 0),
              0u)
        << asked.output;
    EXPECT_EQ(OrvTest::SplitLines(asked.output).size(), 1u) << asked.output;
    EXPECT_FALSE(stdfs::exists(dir + "/x/x.orv"));
    EXPECT_EQ(RunHost("convert", Q(dir + "/both.tcf") + " --image xy -o " + Q(dir + "/x/x.orv")).exitCode, 2);
    const OrvTest::ProcessResult missing =
        RunHost("convert", Q(dir + "/ri.tcf") + " --image fl -o " + Q(dir + "/x/x.orv"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(HostTest::ErrorLines(missing.output).size(), 1u) << missing.output;
    const OrvTest::ProcessResult notTcf =
        RunHost("convert", Q(dir + "/vol.ims") + " --image ri -o " + Q(dir + "/x/x.orv"));
    EXPECT_EQ(notTcf.exitCode, 1);
    EXPECT_NE(notTcf.output.find("--image chooses the image of a TCF file"), std::string::npos) << notTcf.output;
}

TEST(ImarisCommands, InfoOfAnInputPrintsWhatItsReaderReports)
{
    const std::string& dir = ImarisInputs();
    const OrvTest::ProcessResult fl = RunHost("info", Q(dir + "/both.tcf") + " --image fl");
    ASSERT_EQ(fl.exitCode, 0) << fl.output;
    EXPECT_EQ(fl.output, "Reference:   " + dir + "/both.tcf (TCF)\n"
                             "Size:        23 x 17 x 9 voxels\n"
                             "Data type:   8-Bit\n"
                             "Channels:    2\n"
                             "  Channel 1\n"
                             "  Channel 2\n"
                             "Time points: 2\n"
                             "Levels:      1\n"
                             "Voxel size:  0.1 x 0.2 x 0.3 \xC2\xB5m\n");
    const OrvTest::ProcessResult asked = RunHost("info", Q(dir + "/both.tcf"));
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(OrvTest::SplitLines(asked.output).size(), 1u) << asked.output;
}

TEST(ImarisCommands, InfoOpensAnImarisFileInPlaceWithItsSpots)
{
    const std::string& dir = ImarisInputs();
    const std::string folder = OrvTest::MakeScratchDir("imsinplace");
    stdfs::copy_file(dir + "/vol.ims", folder + "/vol.ims");
    const OrvTest::ProcessResult info = RunHost("info", Q(folder + "/vol.ims") + " --annotations");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Size:        37 x 29 x 21 voxels\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channels:    2\nTime points: 2\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Counting points:     3\n"), std::string::npos) << info.output;
    // The store is archived beside the file.
    EXPECT_TRUE(stdfs::is_regular_file(folder + "/vol.ovm"));
}

TEST(ImarisCommands, FilesThatAreNoImarisFilesAreOneLine)
{
    const std::string& dir = ImarisInputs();
    for (const char* name : {"cut.ims", "text.ims", "missing.ims"})
    {
        SCOPED_TRACE(name);
        const OrvTest::ProcessResult info = RunHost("info", Q(dir + "/" + name));
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_EQ(OrvTest::SplitLines(info.output).size(), 1u) << info.output;
        const OrvTest::ProcessResult convert =
            RunHost("convert", Q(dir + "/" + name) + " -o " + Q(dir + "/bad/" + name + ".orv"));
        EXPECT_EQ(convert.exitCode, 1);
        EXPECT_EQ(OrvTest::SplitLines(convert.output).size(), 1u) << convert.output;
        EXPECT_FALSE(stdfs::exists(dir + "/bad/" + name + ".orv"));
    }
}
