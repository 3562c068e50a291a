// "orvane convert" as a user runs it: inputs, output, exit status, progress,
// and what is left on disk when it fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "common/testsupport.h"

namespace
{
namespace stdfs = std::filesystem;
const std::string k_scripts = ORV_CONVERSION_SCRIPTS;

struct CommandRun
{
    int status;
    std::string output; // standard output and standard error
};

CommandRun Orvane(const std::string& arguments, const std::string& prefix = std::string())
{
    const OrvTest::ProcessResult r =
        OrvTest::RunCommand(prefix + OrvTest::ShellQuote(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
    return {r.exitCode, r.output};
}

// A seeded stack: OUT.tif (or the folder OUT of planes) and OUT.npy.
std::string MakeStack(const std::string& out, glm::ivec3 size, const std::string& dtype, int channels, int seed,
                      bool planes = false)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        OrvTest::ReadFile(k_scripts + "/makestack.py"),
        {out, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), dtype,
         std::to_string(channels), std::to_string(seed), planes ? "planes" : "multipage"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return planes ? out : out + ".tif";
}

std::string Check(const std::string& orv, const std::string& npy, glm::ivec3 block, int height)
{
    return OrvTest::RunPython(OrvTest::ReadFile(k_scripts + "/checkproject.py"),
                              {orv, npy, std::to_string(block.x), std::to_string(block.y), std::to_string(block.z),
                               std::to_string(height)})
        .output;
}

std::string Q(const std::string& word)
{
    return OrvTest::ShellQuote(word);
}

// Nothing of a project at orv: no block file, no archive.
void ExpectNoProject(const std::string& orv)
{
    EXPECT_FALSE(stdfs::exists(orv)) << orv;
    EXPECT_FALSE(stdfs::exists(stdfs::path(orv).replace_extension(".ovm"))) << orv;
}
} // namespace

TEST(ConvertCommand, ConvertsAMultiPageStackWithProgress)
{
    const std::string dir = OrvTest::MakeScratchDir("multipage");
    const std::string tiff = MakeStack(dir + "/cells", {300, 200, 70}, "uint16", 1, 21);
    const CommandRun run = Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/out/cells.orv"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Wrote " + dir + "/out/cells.orv: 300 x 200 x 70 voxels"), std::string::npos)
        << run.output;
    // Not a terminal: plain progress lines, ending at 100 %.
    EXPECT_NE(run.output.find("Converting: 100%"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\033["), std::string::npos);
    EXPECT_EQ(Check(dir + "/out/cells.orv", dir + "/cells.npy", {300, 200, 72}, 0), "ok\n");
    EXPECT_TRUE(stdfs::is_regular_file(dir + "/out/cells.ovm"));
}

TEST(ConvertCommand, ConvertsAFolderOfPlanesInNumericOrder)
{
    const std::string dir = OrvTest::MakeScratchDir("folder");
    const std::string folder = MakeStack(dir + "/planes", {64, 48, 12}, "uint8", 3, 22, true);
    const CommandRun run = Orvane("convert " + Q(folder) + " -o " + Q(dir + "/rgb.orv"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Check(dir + "/rgb.orv", dir + "/planes.npy", {64, 48, 12}, 0), "ok\n");

    // Files named one by one are taken in the order given.
    std::string files;
    for (int z = 1; z <= 12; ++z)
        files += " " + Q(folder + "/z_" + std::to_string(z) + ".tif");
    const CommandRun listed = Orvane("convert" + files + " -o " + Q(dir + "/listed.orv"));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(Check(dir + "/listed.orv", dir + "/planes.npy", {64, 48, 12}, 0), "ok\n");
}

TEST(ConvertCommand, InputsThatCannotBeConverted)
{
    const std::string dir = OrvTest::MakeScratchDir("inputs");
    OrvTest::WriteFile(dir + "/broken.tif", "this is not a TIFF file");
    OrvTest::WriteFile(dir + "/notes.txt", "text");
    stdfs::create_directories(dir + "/empty");
    struct Case
    {
        std::string input, message;
    } cases[] = {
        {dir + "/broken.tif", "cannot read " + dir + "/broken.tif"},
        {dir + "/missing.tif", "does not exist"},
        {dir + "/notes.txt", "only TIFF stacks"},
        {dir + "/empty", "holds no TIFF files"},
    };
    for (const Case& c : cases)
    {
        const CommandRun run = Orvane("convert " + Q(c.input) + " -o " + Q(dir + "/out.orv"));
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        ExpectNoProject(dir + "/out.orv");
    }
    // Usage errors.
    EXPECT_EQ(Orvane("convert " + Q(dir + "/broken.tif")).status, 2);
    EXPECT_EQ(Orvane("convert -o " + Q(dir + "/out.orv")).status, 2);
    EXPECT_EQ(Orvane("convert x.tif -o y.orv --ram-limit lots").status, 2);
    EXPECT_EQ(Orvane("convert x.tif -o y.orv --frobnicate").status, 2);
}

TEST(ConvertCommand, OutputsThatCannotBeWritten)
{
    const std::string dir = OrvTest::MakeScratchDir("outputs");
    const std::string tiff = MakeStack(dir + "/small", {40, 30, 8}, "uint8", 1, 23);
    // An existing project is left as it is.
    OrvTest::WriteFile(dir + "/taken.orv", "someone's project");
    CommandRun run = Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/taken.orv"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("already exists"), std::string::npos) << run.output;
    EXPECT_EQ(OrvTest::ReadFile(dir + "/taken.orv"), "someone's project");
    // A folder that cannot be made.
    OrvTest::WriteFile(dir + "/file", "x");
    run = Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/file/out.orv"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot write the project"), std::string::npos) << run.output;
    // Not a project file name.
    run = Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/out.tif"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("must end in .orv"), std::string::npos) << run.output;
}

TEST(ConvertCommand, AFullDiskFailsTheConversionAndLeavesNoProject)
{
    const std::string dir = OrvTest::MakeScratchDir("full");
    const std::string tiff = MakeStack(dir + "/big", {300, 200, 70}, "uint16", 1, 24);
    // Files may not grow beyond 256 KiB: writes fail as on a full disk.
    const CommandRun run =
        Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/out/big.orv"), "trap '' XFSZ; ulimit -f 256; ");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the conversion failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Wrote"), std::string::npos) << run.output;
    ExpectNoProject(dir + "/out/big.orv");
}

TEST(ConvertCommand, ATightMemoryLimitReadsOneBlockRowAtATime)
{
    // Block (1028, 8, 8), three levels; 2.5 MB leave no room for more than
    // one row of blocks in the slab.
    const std::string dir = OrvTest::MakeScratchDir("tight");
    const std::string tiff = MakeStack(dir + "/wide", {4100, 30, 20}, "uint16", 1, 25);
    const CommandRun run = Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/wide.orv") + " --ram-limit 2500000");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("converting one block row at a time"), std::string::npos) << run.output;
    EXPECT_EQ(Check(dir + "/wide.orv", dir + "/wide.npy", {1028, 8, 8}, 2), "ok\n");

    // A limit that no block task fits in is refused, leaving nothing.
    const CommandRun tiny = Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/tiny.orv") + " --ram-limit 100000");
    EXPECT_EQ(tiny.status, 1);
    EXPECT_NE(tiny.output.find("too small"), std::string::npos) << tiny.output;
    ExpectNoProject(dir + "/tiny.orv");
}

TEST(ConvertCommand, InfoDescribesAProject)
{
    const std::string dir = OrvTest::MakeScratchDir("info");
    const std::string tiff = MakeStack(dir + "/cells", {2100, 21, 13}, "uint8", 3, 26);
    ASSERT_EQ(Orvane("convert " + Q(tiff) + " -o " + Q(dir + "/p/cells.orv")).status, 0);
    for (const std::string& path : {dir + "/p/cells.orv", dir + "/p"})
    {
        const OrvTest::ProcessResult info =
            OrvTest::RunCommand(Q(ORV_HOST_PATH) + " info " + Q(path) + " 2>/dev/null");
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(info.output, "Project:     " + path +
                                   "\n"
                                   "Size:        2100 x 21 x 13 voxels\n"
                                   "Data type:   8-Bit\n"
                                   "Channels:    3\n"
                                   "Time points: 1\n"
                                   "Block size:  1052 x 12 x 8 voxels\n"
                                   "Levels:      2\n"
                                   "Status:      valid\n");
    }
    // A project whose conversion never finished, and paths that are none.
    std::string bytes = OrvTest::ReadFile(dir + "/p/cells.orv");
    stdfs::create_directories(dir + "/cut");
    OrvTest::WriteFile(dir + "/cut/cells.orv", bytes.substr(0, bytes.size() / 2));
    CommandRun cut = Orvane("info " + Q(dir + "/cut/cells.orv"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.output.find("Status:      incomplete"), std::string::npos) << cut.output;
    EXPECT_EQ(Orvane("info " + Q(tiff)).status, 1);
    EXPECT_EQ(Orvane("info " + Q(dir + "/missing.orv")).status, 1);
}
