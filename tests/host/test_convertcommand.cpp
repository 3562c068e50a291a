// "orvane convert" as a user runs it: inputs, output, exit status, progress,
// and what is left on disk when it fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "commandscripts.h"
#include "common/testsupport.h"

using HostTest::CommandRun;
using HostTest::k_conversionScripts;
using HostTest::Q;

namespace
{
namespace stdfs = std::filesystem;

CommandRun OrvaneRun(const std::string& arguments, const std::string& prefix = std::string())
{
    const OrvTest::ProcessResult r =
        OrvTest::RunCommand(prefix + OrvTest::ShellQuote(ORV_HOST_PATH) + " " + arguments + " 2>&1 </dev/null");
    return {r.exitCode, r.output};
}

// A seeded stack: OUT.tif (or the folder OUT of planes) and OUT.npy.
std::string MakeStack(const std::string& out, glm::ivec3 size, const std::string& dtype, int channels, int seed,
                      bool planes = false)
{
    const OrvTest::ProcessResult r =
        OrvTest::RunPython(OrvTest::ReadFile(k_conversionScripts + "/makestack.py"),
                           {out, std::to_string(size.x), std::to_string(size.y), std::to_string(size.z), dtype,
                            std::to_string(channels), std::to_string(seed), planes ? "planes" : "multipage"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return planes ? out : out + ".tif";
}

std::string Check(const std::string& orv, const std::string& npy, glm::ivec3 block, int height)
{
    return OrvTest::RunPython(OrvTest::ReadFile(k_conversionScripts + "/checkproject.py"),
                              {orv, npy, std::to_string(block.x), std::to_string(block.y), std::to_string(block.z),
                               std::to_string(height)})
        .output;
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
    const CommandRun run = OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/out/cells.orv"));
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
    const CommandRun run = OrvaneRun("convert " + Q(folder) + " -o " + Q(dir + "/rgb.orv"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Check(dir + "/rgb.orv", dir + "/planes.npy", {64, 48, 12}, 0), "ok\n");

    // Files named one by one are taken in the order given.
    std::string files;
    for (int z = 1; z <= 12; ++z)
        files += " " + Q(folder + "/z_" + std::to_string(z) + ".tif");
    const CommandRun listed = OrvaneRun("convert" + files + " -o " + Q(dir + "/listed.orv"));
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
        {dir + "/notes.txt", "is not an image file of a kind that can be converted"},
        {dir + "/empty", "holds no image files that can be converted"},
    };
    for (const Case& c : cases)
    {
        const CommandRun run = OrvaneRun("convert " + Q(c.input) + " -o " + Q(dir + "/out.orv"));
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        ExpectNoProject(dir + "/out.orv");
    }
    // Usage errors.
    EXPECT_EQ(OrvaneRun("convert " + Q(dir + "/broken.tif")).status, 2);
    EXPECT_EQ(OrvaneRun("convert -o " + Q(dir + "/out.orv")).status, 2);
    EXPECT_EQ(OrvaneRun("convert x.tif -o y.orv --ram-limit lots").status, 2);
    EXPECT_EQ(OrvaneRun("convert x.tif -o y.orv --frobnicate").status, 2);
    EXPECT_EQ(OrvaneRun("convert x.tif -o y.orv --series -3").status, 2);
    EXPECT_EQ(OrvaneRun("convert x.tif -o y.orv --channel-key").status, 2);
    EXPECT_EQ(OrvaneRun("convert x.tif -o y.orv --channels 1,,2").status, 2);
}

TEST(ConvertCommand, OutputsThatCannotBeWritten)
{
    const std::string dir = OrvTest::MakeScratchDir("outputs");
    const std::string tiff = MakeStack(dir + "/small", {40, 30, 8}, "uint8", 1, 23);
    // An existing project is left as it is.
    OrvTest::WriteFile(dir + "/taken.orv", "someone's project");
    CommandRun run = OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/taken.orv"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("already exists"), std::string::npos) << run.output;
    EXPECT_EQ(OrvTest::ReadFile(dir + "/taken.orv"), "someone's project");
    // A folder that cannot be made.
    OrvTest::WriteFile(dir + "/file", "x");
    run = OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/file/out.orv"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot write the project"), std::string::npos) << run.output;
    // Not a project file name.
    run = OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/out.tif"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("must end in .orv"), std::string::npos) << run.output;
}

TEST(ConvertCommand, AFullDiskFailsTheConversionAndLeavesNoProject)
{
    const std::string dir = OrvTest::MakeScratchDir("full");
    const std::string tiff = MakeStack(dir + "/big", {300, 200, 70}, "uint16", 1, 24);
    // Files may not grow beyond 256 KiB: writes fail as on a full disk.
    const CommandRun run =
        OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/out/big.orv"), "trap '' XFSZ; ulimit -f 256; ");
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
    const CommandRun run = OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/wide.orv") + " --ram-limit 2500000");
    ASSERT_EQ(run.status, 0) << run.output;
    // The engine's messages go to the log beside the project.
    EXPECT_NE(OrvTest::ReadFile(dir + "/wide.log").find("converting one block row at a time"), std::string::npos);
    EXPECT_EQ(Check(dir + "/wide.orv", dir + "/wide.npy", {1028, 8, 8}, 2), "ok\n");

    // A limit that no block task fits in is refused, leaving nothing.
    const CommandRun tiny = OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/tiny.orv") + " --ram-limit 100000");
    EXPECT_EQ(tiny.status, 1);
    EXPECT_NE(tiny.output.find("too small"), std::string::npos) << tiny.output;
    ExpectNoProject(dir + "/tiny.orv");
}

TEST(ConvertCommand, InfoDescribesAProject)
{
    const std::string dir = OrvTest::MakeScratchDir("info");
    const std::string tiff = MakeStack(dir + "/cells", {2100, 21, 13}, "uint8", 3, 26);
    ASSERT_EQ(OrvaneRun("convert " + Q(tiff) + " -o " + Q(dir + "/p/cells.orv")).status, 0);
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
                                   "Voxel size:  not stored\n"
                                   "Orientation: not stored\n"
                                   "Status:      valid\n");
    }
    // A project whose conversion never finished, and paths that are none.
    std::string bytes = OrvTest::ReadFile(dir + "/p/cells.orv");
    stdfs::create_directories(dir + "/cut");
    OrvTest::WriteFile(dir + "/cut/cells.orv", bytes.substr(0, bytes.size() / 2));
    CommandRun cut = OrvaneRun("info " + Q(dir + "/cut/cells.orv"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.output.find("Status:      incomplete"), std::string::npos) << cut.output;
    EXPECT_EQ(OrvaneRun("info " + Q(dir + "/missing.orv")).status, 1);
    // An image that is no project: what its reader reports.
    const CommandRun input = OrvaneRun("info " + Q(tiff));
    EXPECT_EQ(input.status, 0) << input.output;
    EXPECT_NE(input.output.find("Reference:   " + tiff + " (TIFF)\nSize:        2100 x 21 x 13 voxels\n"
                                "Data type:   8-Bit\nChannels:    3\n"),
              std::string::npos)
        << input.output;
}

TEST(ConvertCommand, InfoDescribesAMouselightFolderInPlace)
{
    const std::string dir = OrvTest::MakeScratchDir("mlinfo");
    const std::string config = R"({"folder": ")" + dir + R"(/tree", "name": "tree", "levels": 2, "block": [5, 6, 3],
        "dtype": "uint16", "nodes": [0, 1, 2]})";
    OrvTest::WriteFile(dir + "/config.json", config);
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_MOUSELIGHT_SCRIPTS) + "/makemouselight.py"), {dir + "/config.json"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string path = dir + "/tree/tree.json";
    const OrvTest::ProcessResult info = OrvTest::RunCommand(Q(ORV_HOST_PATH) + " info " + Q(path) + " 2>/dev/null");
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.output, "Project:     " + path +
                               "\n"
                               "Size:        20 x 24 x 12 voxels (whole blocks)\n"
                               "Data type:   16-Bit\n"
                               "Channels:    1\n"
                               "Time points: 1\n"
                               "Block size:  5 x 6 x 3 voxels\n"
                               "Levels:      3\n"
                               "Voxel size:  0.25 x 0.5 x 1.5 \xC2\xB5m\n"
                               "Orientation: not stored\n"
                               "Status:      valid\n");
    // Its metadata went back into the archive beside the data.
    EXPECT_TRUE(stdfs::is_regular_file(dir + "/tree/tree.ovm"));
    EXPECT_FALSE(stdfs::exists(dir + "/tree/.tree_meta"));

    OrvTest::WriteFile(dir + "/tree/broken.json", "{\"levels\": 2}");
    const CommandRun broken = OrvaneRun("info " + Q(dir + "/tree/broken.json"));
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.output.find("Status:      invalid"), std::string::npos) << broken.output;
    EXPECT_NE(broken.output.find("is not a MouseLight description"), std::string::npos) << broken.output;
}

namespace
{
// The import folders and the arrays pydicom, nibabel, PIL and tifffile give
// for them, made once per test process.
const std::string& ImportFixtures()
{
    static const std::string s_root = [] {
        const std::string root = OrvTest::MakeScratchDir("import");
        const OrvTest::ProcessResult r =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/import_fixtures.py"), {root});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return root;
    }();
    return s_root;
}

// Blocks of a one-block project: each side rounded up to a multiple of 4.
glm::ivec3 OneBlock(glm::ivec3 size)
{
    return (size + 3) & ~3;
}
} // namespace

// One file or a folder of each kind of import, converted and compared with
// what the independent reader of that format gives; the command first says
// what it found.
TEST(ConvertCommand, ImportsEveryKindOfSeries)
{
    const std::string root = ImportFixtures();
    const std::string out = OrvTest::MakeScratchDir("imports");
    struct Case
    {
        std::string name;
        std::string arguments;
        std::string expected; // the reader's array
        glm::ivec3 size;
        std::vector<std::string> found;
    } cases[] = {
        {"dicom folder",
         Q(root + "/dicom"),
         "dicom7.npy",
         {40, 30, 10},
         {"Reference:   " + root + "/dicom/img_100.dcm (DICOM)",
          "Series:      7 \"Axial\" (10 files) [converted], 8 \"Coronal\" (6 files)",
          "Files:       10 files of series 7 in " + root + "/dicom",
          "Volume:      40 x 30 x 10 voxels, 16-Bit, 1 channel, 1 time point"}},
        {"dicom series chosen",
         Q(root + "/dicom/img_100.dcm") + " --series 8",
         "dicom8.npy",
         {40, 30, 6},
         {"Series:      7 \"Axial\" (10 files), 8 \"Coronal\" (6 files) [converted]",
          "Files:       6 files of series 8 in " + root + "/dicom"}},
        // A series turned part-way is a volume for each orientation: the
        // picked file's.
        {"dicom turned, axial part",
         Q(root + "/turned/t_2.dcm"),
         "turned_axial.npy",
         {40, 30, 4},
         {"Series:      4 \"Turned\" (4 files) [converted]",
          "Left out:    t_5.dcm: rows along (1, 0, 0), columns along (0, 0, -1), unlike the picked file's rows "
          "along (1, 0, 0), columns along (0, 1, 0)",
          "Files:       4 files of series 4 in " + root + "/turned"}},
        {"dicom turned, coronal part",
         Q(root + "/turned/t_6.dcm"),
         "turned_coronal.npy",
         {40, 30, 3},
         {"Series:      4 \"Turned\" (3 files) [converted]",
          "Left out:    t_1.dcm: rows along (1, 0, 0), columns along (0, 1, 0), unlike the picked file's rows "
          "along (1, 0, 0), columns along (0, 0, -1)",
          "Files:       3 files of series 4 in " + root + "/turned"}},
        {"nifti file",
         Q(root + "/nifti/brain.nii.gz"),
         "nifti.npy",
         {50, 40, 20},
         {"Reference:   " + root + "/nifti/brain.nii.gz (NIfTI)",
          "Volume:      50 x 40 x 20 voxels, 16-Bit, 1 channel, 1 time point"}},
        {"png folder",
         Q(root + "/png"),
         "png.npy",
         {50, 30, 12},
         {"Reference:   " + root + "/png/slice_1.png (PNG)",
          "Files:       12 files named slice_<0>.png, ordered by 1 counter"}},
        {"png plane",
         Q(root + "/png/slice_7.png"),
         "png.npy",
         {50, 30, 12},
         {"Reference:   " + root + "/png/slice_7.png (PNG)"}},
        {"channels merged",
         Q(root + "/channels") + " --channel-key 0",
         "channels.npy",
         {40, 30, 6},
         {"Channels:    2 channels by counter 0 of ch_c<0>_z<1>.tif",
          "  0: ch_c0_z0.tif (6 files, template ch_c0_z<0>.tif)",
          "  1: ch_c1_z0.tif (6 files, template ch_c1_z<0>.tif)",
          "Volume:      40 x 30 x 6 voxels, 16-Bit, 2 channels, 1 time point"}},
        {"one channel of two",
         Q(root + "/channels/ch_c1_z3.tif") + " --channel-key 0 --channels 1",
         "channel1.npy",
         {40, 30, 6},
         // The channels' references take the other counters of the file.
         {"  0: ch_c0_z3.tif (6 files, template ch_c0_z<0>.tif) [left out]",
          "  1: ch_c1_z3.tif (6 files, template ch_c1_z<0>.tif)",
          "Volume:      40 x 30 x 6 voxels, 16-Bit, 1 channel, 1 time point"}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string orv = out + "/p" + std::to_string(index++) + ".orv";
        const CommandRun run = OrvaneRun("convert " + c.arguments + " -o " + Q(orv));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        for (const std::string& line : c.found)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.output;
        // What was found is printed before the conversion starts.
        EXPECT_LT(run.output.find(c.found.front()), run.output.find("Converting:"));
        EXPECT_EQ(Check(orv, root + "/" + c.expected, OneBlock(c.size), 0), "ok\n");
    }
}

TEST(ConvertCommand, ImportChoicesThatCannotBeMet)
{
    const std::string root = ImportFixtures();
    const std::string dir = OrvTest::MakeScratchDir("choices");
    OrvTest::WriteFile(dir + "/scan.nd2", "not really");
    OrvTest::WriteFile(dir + "/volume.oir", "not really");
    struct Case
    {
        std::string arguments, message;
    } cases[] = {
        {Q(root + "/dicom") + " --series 9", "has no DICOM series 9; its series: 7 \"Axial\" (10 files)"},
        {Q(root + "/png") + " --series 1", "--series chooses a DICOM series"},
        {Q(root + "/channels") + " --channel-key 2", "counter 2 of the names does not number channels"},
        {Q(root + "/channels") + " --channel-key 0 --channels 0,5", "there is no channel 5"},
        {Q(root + "/channels") + " --channels 1", "--channels needs --channel-key"},
        {Q(root + "/dicom") + " --channel-key 0", "--channel-key applies to series of files numbered by channel"},
        {Q(root + "/nifti/brain.nii.gz") + " --channel-key 0", "not to NIfTI"},
        {Q(root + "/png") + " --channel-key 0", "a project holds at most 4 channels"},
        {Q(root + "/nifti/brain.nii.gz") + " " + Q(root + "/png/slice_1.png"), "only the planes of a TIFF"},
        {Q(dir + "/scan.nd2"), "scan.nd2 is not an image file of a kind that can be converted"},
        {Q(dir + "/volume.oir"), "set \"olympusSdkLibrary\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = OrvaneRun("convert " + c.arguments + " -o " + Q(dir + "/out.orv"));
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        ExpectNoProject(dir + "/out.orv");
    }
    // The ND2 reader says why it cannot open the file, in the log.
    EXPECT_NE(OrvTest::ReadFile(dir + "/out.log").find("set \"nd2SdkLibrary\""), std::string::npos);
}

// A folder of several studies that all number their series 1: the picked
// file's volume takes only the files of its own study and series, and a file
// of that series whose image differs is left out and named.
TEST(ConvertCommand, ADicomImportTakesOnlyThePickedFilesStudyAndSeries)
{
    const std::string root = ImportFixtures();
    const std::string out = OrvTest::MakeScratchDir("studies");
    const std::string leftOut = "Left out:    ct_small.dcm: 64 x 64, 1 sample of 16 bits (16 stored, signed), unlike "
                                "the picked file's 128 x 128, 1 sample of 16 bits (16 stored, signed)";
    int index = 0;
    for (const std::string& choice : {std::string(), std::string(" --series 1")})
    {
        SCOPED_TRACE(choice);
        const std::string orv = out + "/p" + std::to_string(index++) + ".orv";
        const CommandRun run = OrvaneRun("convert " + Q(root + "/studies/ct_1.dcm") + choice + " -o " + Q(orv));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        for (const std::string& line : {std::string("Series:      1 \"\" (2 files) [converted]"), leftOut,
                                        "Files:       2 files of series 1 in " + root + "/studies"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.output;
        EXPECT_EQ(Check(orv, root + "/studies.npy", {128, 128, 4}, 0), "ok\n");
    }
}

// Runs a conversion that must fail: exit status 1, one line that says every
// text of said and where the details are, no project, and none of the
// readers' or libraries' own messages.
namespace
{
void ExpectFailsWithOneLine(const std::string& arguments, const std::string& orv,
                            const std::vector<std::string>& said)
{
    const CommandRun run = OrvaneRun("convert " + arguments + " -o " + Q(orv));
    EXPECT_EQ(run.status, 1) << run.output;
    std::vector<std::string> failures;
    for (const std::string& line : OrvTest::SplitLines(run.output))
    {
        if (line.rfind("orvane: ", 0) == 0)
            failures.push_back(line);
        else
            // What was found and the progress; nothing else.
            EXPECT_TRUE(line.find(":  ") != std::string::npos || line.rfind("Converting: ", 0) == 0) << line;
    }
    ASSERT_EQ(failures.size(), 1u) << run.output;
    for (const std::string& text : said)
        EXPECT_NE(failures[0].find(text), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find("(details in " + stdfs::path(orv).replace_extension(".log").string() + ")"),
              std::string::npos)
        << failures[0];
    ExpectNoProject(orv);
}
} // namespace

// Input that cannot be read whole fails the conversion with one line that
// names the file, and the plane where the volume was opened.
TEST(ConvertCommand, DamagedInputFailsWithOneLineAndLeavesNoProject)
{
    const std::string root = ImportFixtures() + "/damaged";
    const std::string out = OrvTest::MakeScratchDir("damaged");
    struct Case
    {
        std::string input;
        std::vector<std::string> said;
    } cases[] = {
        {"stack.tif", {"plane 0 of time point 0 could not be read", root + "/stack.tif is damaged or cut short"}},
        {"series", {"plane 2 of time point 0 could not be read", root + "/series/s_3.dcm is damaged or cut short"}},
        {"cut.nii", {"cannot read " + root + "/cut.nii", "its data is damaged or cut short"}},
        {"volume.nhdr", {"cannot read " + root + "/volume.nhdr", root + "/volume.raw is smaller than its data"}},
        {"seven.nii", {"cannot read " + root + "/seven.nii", "holds no valid NIfTI header"}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        ExpectFailsWithOneLine(Q(root + "/" + c.input), out + "/p" + std::to_string(index++) + ".orv", c.said);
    }
}

// A TIFF whose directory chain ends in the void or loops fails with one line
// that names the file and the last directory read.
TEST(ConvertCommand, ATiffWhoseDirectoryChainIsCutShortOrLoopsFails)
{
    const std::string root = ImportFixtures() + "/chain";
    const std::string out = OrvTest::MakeScratchDir("chains");
    const auto cutAfter = [&](const std::string& file, int directory) {
        return std::vector<std::string>{"cannot read " + root + "/" + file,
                                        root + "/" + file + " is damaged or cut short: directory " +
                                            std::to_string(directory) +
                                            ", the last one read, points to a next directory at byte "};
    };
    struct Case
    {
        std::string input;
        std::vector<std::string> said;
    } cases[] = {
        {"cut_two_thirds.tif", cutAfter("cut_two_thirds.tif", 0)},
        {"cut_early.tif", cutAfter("cut_early.tif", 1)},
        {"cut_late.tif", cutAfter("cut_late.tif", 38)},
        {"cut_in_dir.tif", cutAfter("cut_in_dir.tif", 19)},
        {"loop.tif",
         {root + "/loop.tif is damaged or cut short: its directory chain loops: directory 9, the last one read, "
                 "points back to directory 3"}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        ExpectFailsWithOneLine(Q(root + "/" + c.input), out + "/p" + std::to_string(index++) + ".orv", c.said);
    }
}

// A TIFF whose directory chain ends with offset 0 is whole, whatever bytes
// follow its last directory, and whatever number of planes its description
// states.
TEST(ConvertCommand, AWholeTiffChainConvertsWhateverFollowsIt)
{
    const std::string root = ImportFixtures() + "/chain";
    const std::string out = OrvTest::MakeScratchDir("chain");
    for (const std::string name : {"whole", "padded"})
    {
        SCOPED_TRACE(name);
        const std::string orv = out + "/" + name + ".orv";
        const CommandRun run = OrvaneRun("convert " + Q(root + "/" + name + ".tif") + " -o " + Q(orv));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Check(orv, ImportFixtures() + "/chain.npy", OneBlock({88, 96, 40}), 0), "ok\n");
    }
    // A whole chain of fewer pages than its description states: its pages,
    // as tifffile reads them, and the log says what is missing.
    const std::string orv = out + "/short.orv";
    const CommandRun run = OrvaneRun("convert " + Q(root + "/short.tif") + " -o " + Q(orv));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Check(orv, ImportFixtures() + "/short.npy", OneBlock({88, 96, 30}), 0), "ok\n");
    EXPECT_NE(OrvTest::ReadFile(out + "/short.log").find("its description states 40 planes, its directory chain "
                                                          "holds 30; the 30 are read"),
              std::string::npos);
}

// Files with one SOP Instance UID hold one image: one plane stands for it,
// the picked file for its own image, else the first copy that decodes whole;
// the others are left out and counted.
TEST(ConvertCommand, CopiesOfOneDicomImageCountOnce)
{
    const std::string root = ImportFixtures();
    const std::string out = OrvTest::MakeScratchDir("copies");
    const std::string uid = OrvTest::ReadFile(root + "/copies_uid.txt");
    const auto copyOf = [&](const std::string& file, bool damaged) {
        return "Left out:    " + file + ": a " + (damaged ? "damaged " : "") +
               "copy of the image in b_explicit.dcm (SOP instance " + uid + ")";
    };
    const std::string files = "Files:       2 files of series 5 in " + root + "/copies, 3 copies left out";
    struct Case
    {
        std::string arguments;
        std::vector<std::string> found;
    } cases[] = {
        // The cut copy comes first by name: tried, and passed over. The
        // planes are compared once: every case keeps the same two files.
        {Q(root + "/copies/e_second.dcm"),
         {copyOf("a_cut.dcm", true), copyOf("c_implicit.dcm", false), copyOf("d_big.dcm", false), files}},
        {Q(root + "/copies/e_second.dcm") + " --series 5",
         {copyOf("a_cut.dcm", true), copyOf("c_implicit.dcm", false), copyOf("d_big.dcm", false), files}},
        // The picked copy stands; the others are not tried.
        {Q(root + "/copies/b_explicit.dcm"),
         {copyOf("a_cut.dcm", false), copyOf("c_implicit.dcm", false), copyOf("d_big.dcm", false), files}},
        // A folder picks no file: the first copy that decodes is its reference.
        {Q(root + "/copies"),
         {"Reference:   " + root + "/copies/b_explicit.dcm (DICOM)", "Series:      5 \"Copies\" (2 files) [converted]",
          files}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const std::string orv = out + "/p" + std::to_string(index++) + ".orv";
        const CommandRun run = OrvaneRun("convert " + c.arguments + " -o " + Q(orv));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        for (const std::string& line : c.found)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << run.output;
        if (index == 1)
        {
            EXPECT_EQ(Check(orv, root + "/copies.npy", OneBlock({40, 30, 2}), 0), "ok\n");
        }
    }

    // pydicom's MR_small.dcm beside the eight files that repeat its image in
    // other transfer syntaxes, padded and cut: RLE is no syntax the reader
    // knows, the seven others are copies.
    const CommandRun run = OrvaneRun("convert " + Q(root + "/pydicom_mr/MR_small.dcm") + " -o " + Q(out + "/mr.orv"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
    const std::string mrFiles = "Files:       1 file of series 1 in " + root + "/pydicom_mr, 7 copies left out";
    EXPECT_NE(std::find(lines.begin(), lines.end(), mrFiles), lines.end()) << run.output;
    EXPECT_NE(run.output.find("Left out:    MR_truncated.dcm: a copy of the image in MR_small.dcm"), std::string::npos)
        << run.output;
    EXPECT_EQ(Check(out + "/mr.orv", root + "/mr.npy", OneBlock({64, 64, 1}), 0), "ok\n");
}

// A picked file stands for its image even where a copy of it would decode;
// an image whose every copy is damaged fails the conversion, named.
TEST(ConvertCommand, CopiesOfOneDicomImageThatCannotStandFail)
{
    const std::string root = ImportFixtures();
    const std::string out = OrvTest::MakeScratchDir("damaged_copies");
    const std::string damaged = "every copy of DICOM image " + OrvTest::ReadFile(root + "/copies_uid.txt") +
                                " (instance number 1; copies a_cut1.dcm, a_cut2.dcm) is damaged";
    struct Case
    {
        std::string arguments;
        std::string said;
    } cases[] = {
        {Q(root + "/copies/a_cut.dcm"), root + "/copies/a_cut.dcm is damaged or cut short"},
        {Q(root + "/copies_cut/b_second.dcm"), damaged},
        {Q(root + "/copies_cut/b_second.dcm") + " --series 5", damaged},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        ExpectFailsWithOneLine(c.arguments, out + "/p" + std::to_string(index++) + ".orv", {c.said});
    }
}
