// The mask octree raster extractor without a context: boxes at every level
// against numpy's pyramid (octree and quadtree), and the TIFF export and the
// mask-file copy through `orvane masks ... export-tiff` and the jobs
// themselves, read back by tifffile.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../conversion/memoryproject.h"
#include "maskfixtures.h"
#include "common/testsupport.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/octree/maskoctreefile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/maskfile.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

namespace stdfs = std::filesystem;
using namespace MaskTest;

namespace
{
// A quadtree project in memory whose mask file lies in a folder.
class QuadProject : public ConversionTest::MemoryProject
{
public:
    explicit QuadProject(std::string orv) : MemoryProject(4), m_orv(std::move(orv)) {}
    boost::filesystem::path GetPathToOrvFile() override { return m_orv; }
    std::string GetCurrentExperiment() override { return "default"; }
    // A quadtree does not split z.
    glm::vec3 GetProjectDimensions(glm::vec3 voxel) override
    {
        const float f = static_cast<float>(1 << GetPyramidHeight());
        const glm::vec3 b(GetBlockSize());
        return glm::vec3(b.x * f, b.y * f, b.z) * voxel;
    }

private:
    std::string m_orv;
};

// Each query of the time point read through a core-less extractor equals
// numpy's voxels.
void ExpectQueries(ProjectIO::Project project, const std::vector<Query>& queries,
                   const std::vector<std::string>& expected, int frame = 0)
{
    MaskOctreeRasterExtractor extractor(nullptr);
    for (size_t i = 0; i < queries.size(); ++i)
    {
        const Query& q = queries[i];
        const Raster r = extractor.GetCustomBlock(project, frame, q.level, glm::vec3(q.offset), glm::vec3(q.size));
        const glm::ivec3 scale(glm::round(MaskOctreeRasterExtractor::LevelScale(project, q.level)));
        EXPECT_EQ(r.GetSize(), q.size / scale) << i;
        EXPECT_EQ(r.GetDataType(), Raster::R16);
        EXPECT_TRUE(Bytes(r) == expected[i]) << "time point " << frame << ", query " << i;
    }
}

std::string Host()
{
    return OrvTest::ShellQuote(ORV_HOST_PATH);
}

// The command copied into the folder with the libraries it loads from
// outside the system's folders (the build tree's, beside it): the build tree
// may lie where another user cannot go (a checkout under /root), the copy
// wherever the caller lets that user in. The masks commands read no
// resource archive. The copy's path, quoted.
std::string HostCopiedInto(const std::string& folder)
{
    const stdfs::path host(ORV_HOST_PATH);
    stdfs::create_directories(folder);
    stdfs::copy_file(host, folder / host.filename());
    const OrvTest::ProcessResult listed = OrvTest::RunCommand("ldd " + OrvTest::ShellQuote(host.string()) + " 2>&1");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    int copied = 0;
    for (const std::string& line : OrvTest::SplitLines(listed.output))
    {
        const size_t arrow = line.find("=> /");
        if (arrow == std::string::npos)
            continue;
        const std::string path = line.substr(arrow + 3, line.rfind(" (") - arrow - 3);
        if (path.rfind("/usr/", 0) == 0 || path.rfind("/lib", 0) == 0)
            continue;
        stdfs::copy_file(path, folder / stdfs::path(path).filename());
        ++copied;
    }
    // At least the engine's own library.
    EXPECT_GE(copied, 1) << listed.output;
    return OrvTest::ShellQuote((folder / host.filename()).string());
}

std::string Fixtures()
{
    return "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/exportfixtures.py");
}

// Labels converted into the project's mask file by the mask conversion.
void ConvertLabels(DataProvider labels, const std::string& folder, const std::string& stem)
{
    ProjectIO::Project mask = ProjectIO::CreateProject(folder, stem + ".ovk", true);
    ConversionDriver driver(true);
    driver.SetInput(labels);
    driver.SetOutput(mask);
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    mask.Close();
}

// The numpy fixtures once per run, converted: two.orv (2 channels) with its
// labels, rgb.orv, and series.orv (4 time points) with its labels.
const std::string& ExportFixtures()
{
    static const std::string folder = [] {
        const std::string d = OrvTest::MakeScratchDir("exportfixtures");
        EXPECT_EQ(OrvTest::RunCommand(Fixtures() + " make " + d).exitCode, 0);
        for (const char* name : {"two", "rgb"})
        {
            const OrvTest::ProcessResult converted = OrvTest::RunCommand(
                Host() + " convert " + d + "/" + name + ".tif -o " + d + "/" + name + ".orv 2>&1");
            EXPECT_EQ(converted.exitCode, 0) << converted.output;
        }
        ConvertLabels(OpenTIFF(d + "/labels.tif"), d, "two");
        // The command converts planes, not time points: the series in here.
        std::vector<std::string> frames, labels;
        for (int t = 0; t < 4; ++t)
        {
            frames.push_back(d + "/series_" + std::to_string(t) + ".tif");
            labels.push_back(d + "/serieslabels_" + std::to_string(t) + ".tif");
        }
        ProjectIO::Project series;
        std::string error;
        EXPECT_TRUE(CreateProjectFile(d + "/series.orv", series, error)) << error;
        ConversionDriver driver;
        driver.SetInput(OpenTIFFs(frames, true));
        driver.SetOutput(series);
        driver.Start();
        EXPECT_EQ(driver.GetError(), "");
        series.Close();
        ConvertLabels(OpenTIFFs(labels, true), d, "series");
        return d;
    }();
    return folder;
}

// `orvane masks PROJECT export-tiff ARGS` with everything it prints.
OrvTest::ProcessResult Export(const std::string& project, const std::string& args)
{
    return OrvTest::RunCommand(Host() + " masks " + OrvTest::ShellQuote(ExportFixtures() + "/" + project) +
                               " export-tiff " + args + " 2>&1");
}

std::string Check(const std::string& folder, const std::string& prefix, const std::string& npy,
                  const std::string& box, bool series, const std::string& more = "")
{
    return OrvTest::RunCommand(Fixtures() + " check " + folder + " " + prefix + " " + ExportFixtures() + "/" + npy +
                               " " + box + (series ? " 1 " : " 0 ") + more)
        .output;
}

// "PREFIX_Z-00000.tiff ..." for n files.
std::string FileNames(const std::string& prefix, int n)
{
    std::string names;
    char number[16];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(number, sizeof(number), "%05d", i);
        names += (i ? " " : "") + prefix + "_Z-" + number + ".tiff";
    }
    return names;
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (stdfs::is_directory(folder))
        for (const auto& entry : stdfs::recursive_directory_iterator(folder))
            names.push_back(stdfs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(MaskExtractor, BoxesAtEveryLevelEqualNumpysPyramid)
{
    const std::string parent = OrvTest::MakeScratchDir("pyramid");
    ProjectIO::Project project = ProjectIO::OpenProject(WriteVolume(parent, "scan"));
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    // Level 2: 10 and 11 come from their parent 1, 25 to 32 but 29 from the
    // root (their parent 3 is stale too); level 1: 2 from the root.
    const std::set<int> stale = {10, 11, 2, 3, 25, 26, 27, 28, 30, 31, 32};
    const std::vector<Query> queries = {
        {2, {0, 0, 0}, {24, 20, 12}}, // the whole volume
        {2, {1, 2, 1}, {13, 11, 7}},  // starting inside a block
        {2, {3, 4, 5}, {17, 9, 1}},   // one plane
        {2, {7, 6, 4}, {1, 1, 1}},    // one voxel
        {1, {0, 0, 0}, {24, 20, 12}},
        {1, {1, 3, 1}, {21, 15, 9}},  // between the level's voxels
        {1, {2, 2, 4}, {16, 12, 2}},  // one plane of the level
        {0, {5, 5, 5}, {16, 12, 4}},
    };
    std::vector<std::string> expected;
    const std::string records = MakePyramid(parent, 8, stale, queries, expected);
    WriteMaskFile(parent + "/scan/scan.ovk", 8, records, stale);
    ExpectQueries(project, queries, expected);
    project.Close();
}

TEST(MaskExtractor, QuadtreeLevelsKeepTheirDepth)
{
    const std::string folder = OrvTest::MakeScratchDir("quad");
    auto impl = std::make_shared<QuadProject>(folder + "/quad.orv");
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->Describe(ProjectIO::UINT8, ProjectIO::SingleChannel, k_block, 1, k_height);
    ProjectIO::Project project(impl);
    ASSERT_EQ(project.GetProjectDimensionsInUnitVoxels(), glm::ivec3(24, 20, 3));
    const std::set<int> stale = {1, 5, 7, 8, 14};
    const std::vector<Query> queries = {
        {2, {0, 0, 0}, {24, 20, 3}},
        {1, {1, 3, 0}, {21, 15, 3}},
        {0, {0, 0, 1}, {24, 20, 1}},
    };
    std::vector<std::string> expected;
    const std::string records = MakePyramid(folder, 4, stale, queries, expected);
    WriteMaskFile(folder + "/quad.ovk", 4, records, stale);
    ExpectQueries(project, queries, expected);
}

// Each time point of a quadtree has labels of its own: the second one's
// blocks come after the first one's 21, not after an octree's 73.
TEST(MaskExtractor, QuadtreeTimePointsReadTheirOwnBlocks)
{
    const std::string folder = OrvTest::MakeScratchDir("quadseries");
    auto impl = std::make_shared<QuadProject>(folder + "/quad.orv");
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->Describe(ProjectIO::UINT8, ProjectIO::SingleChannel, k_block, 2, k_height);
    ProjectIO::Project project(impl);
    const std::set<int> stale = {2, 6, 13};
    const std::vector<Query> queries = {
        {2, {0, 0, 0}, {24, 20, 3}},
        {1, {0, 0, 0}, {24, 20, 3}},
        {0, {0, 0, 0}, {24, 20, 3}},
    };
    std::vector<std::string> records;
    std::vector<std::vector<std::string>> expected(2);
    for (int t = 0; t < 2; ++t)
    {
        const std::string made = OrvTest::MakeScratchDir("quadframe" + std::to_string(t));
        records.push_back(MakePyramid(made, 4, stale, queries, expected[static_cast<size_t>(t)], 20 + t));
    }
    ASSERT_NE(expected[0], expected[1]);
    WriteMaskFrames(folder + "/quad.ovk", 4, records, stale);
    for (int t = 0; t < 2; ++t)
        ExpectQueries(project, queries, expected[static_cast<size_t>(t)], t);
}

TEST(MaskExport, MasksAndChannelsAsNumpyHasThem)
{
    const std::string out = OrvTest::MakeScratchDir("exporttwo");
    const OrvTest::ProcessResult run = Export("two.orv", "-o " + out + " --channels 0,1 --box 1,2,10,30,15,3");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Wrote 6 TIFF files to " + out + "."), std::string::npos) << run.output;
    // A box of depth 3 at z = 10: slices 10 to 12 as 00000 to 00002.
    EXPECT_EQ(Check(out + "/Mask", "two_C-0", "labels.npy", "1,2,10,30,15,3", false),
              "two_C-0_Z-00000.tiff two_C-0_Z-00001.tiff two_C-0_Z-00002.tiff\nequal\n");
    EXPECT_EQ(Check(out + "/Image", "two_C-1", "two.npy", "1,2,10,30,15,3", false),
              FileNames("two_C-1", 3) + "\nequal\n");
    EXPECT_EQ(Names(out).size(), 8u);

    // No box: the whole image; one channel of two goes through the subset.
    const std::string whole = OrvTest::MakeScratchDir("exportwhole");
    ASSERT_EQ(Export("two.orv", "-o " + whole + " --channels 1").exitCode, 0);
    EXPECT_EQ(Check(whole + "/Image", "two_C-1", "two.npy", "0,0,0,37,21,13", false, "1"),
              FileNames("two_C-1", 13) + "\nequal\n");
    EXPECT_EQ(Check(whole + "/Mask", "two_C-0", "labels.npy", "0,0,0,37,21,13", false),
              FileNames("two_C-0", 13) + "\nequal\n");
}

TEST(MaskExport, StereologyLeavesOutMasksOnTheLowerFaces)
{
    const std::string out = OrvTest::MakeScratchDir("exportstereo");
    const OrvTest::ProcessResult run = Export("two.orv", "-o " + out + " --stereology --box 2,3,4,20,12,5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Check(out + "/Mask", "two_C-0", "labels.npy", "2,3,4,20,12,5", false,
                    "--stereology " + ExportFixtures() + "/labels.npy"),
              FileNames("two_C-0", 5) + "\nequal\n");
    EXPECT_FALSE(stdfs::exists(out + "/Image"));
}

TEST(MaskExport, ChosenChannelsOfRGBAndNothingAskedFor)
{
    const std::string out = OrvTest::MakeScratchDir("exportrgb");
    ASSERT_EQ(Export("rgb.orv", "-o " + out + " --channels 0,2 --no-masks").exitCode, 0);
    EXPECT_EQ(Check(out + "/Image", "rgb_C-1", "rgb.npy", "0,0,0,9,11,5", false, "0,2"),
              FileNames("rgb_C-1", 5) + "\nequal\n");
    EXPECT_FALSE(stdfs::exists(out + "/Mask"));

    const std::string none = OrvTest::MakeScratchDir("exportnone");
    const OrvTest::ProcessResult run = Export("rgb.orv", "-o " + none + " --no-masks");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Nothing to export"), std::string::npos) << run.output;
    EXPECT_TRUE(Names(none).empty());
}

// Channels of signed sources come out as the source's values in a signed
// type (the conversion keeps them in offset binary, a CT shifted by its
// smallest value and 12-bit samples widened to 16); unsigned ones as they are.
TEST(MaskExport, ChannelsComeOutWithTheSourcesValues)
{
    const std::string d = OrvTest::MakeScratchDir("sourcevalues");
    const std::string script =
        "/usr/bin/python3 " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/sourcevalues.py");
    const OrvTest::ProcessResult made = OrvTest::RunCommand(script + " make " + d + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* name : {"int16.nii", "int8.nii", "uint16.nii", "int16.mrc", "ct12", "ct16"})
    {
        SCOPED_TRACE(name);
        const std::string orv = d + "/" + std::string(name) + ".orv";
        const OrvTest::ProcessResult converted =
            OrvTest::RunCommand(Host() + " convert " + d + "/" + name + " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        const std::string out = d + "/" + name + "-out";
        stdfs::create_directories(out);
        const OrvTest::ProcessResult run = OrvTest::RunCommand(Host() + " masks " + OrvTest::ShellQuote(orv) +
                                                               " export-tiff -o " + out +
                                                               " --channels 0 --no-masks 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(OrvTest::RunCommand(script + " check " + d + " " + name + " " + out + "/Image 2>&1").output, "ok\n");
    }
}

TEST(MaskExport, ATimeSeriesGivesAFilePerTimePoint)
{
    const std::string out = OrvTest::MakeScratchDir("exportseries");
    const OrvTest::ProcessResult run = Export("series.orv", "-o " + out + " --channels 0 --box 1,2,1,5,7,4");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Check(out + "/Mask", "series_C-0", "serieslabels.npy", "1,2,1,5,7,4", true),
              FileNames("series_C-0", 4) + "\nequal\n");
    EXPECT_EQ(Check(out + "/Image", "series_C-1", "series.npy", "1,2,1,5,7,4", true),
              FileNames("series_C-1", 4) + "\nequal\n");
}

TEST(MaskExport, RequestsThatCannotRunSayWhyInOneLine)
{
    const std::string out = OrvTest::MakeScratchDir("exportrefused");
    const struct
    {
        std::string project, args, says;
    } cases[] = {
        {"missing.orv", "-o " + out, "does not exist"},
        {"two.orv", "-o " + out + "/nowhere", "does not exist"},
        {"two.orv", "-o " + out + " --box 30,0,0,8,1,1", "is not inside the volume"},
        {"two.orv", "-o " + out + " --box 0,0,-1,8,1,1", "is not inside the volume"},
        {"two.orv", "-o " + out + " --channels 0,2", "channel 2 is not one of the project's 2 channels"},
    };
    for (const auto& c : cases)
    {
        const OrvTest::ProcessResult run = Export(c.project, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_EQ(OrvTest::SplitLines(run.output).size(), 1u) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
    EXPECT_TRUE(Names(out).empty());
}

// Root writes anywhere: the command then runs as nobody, a copy of it on a
// copy of the project, both of which nobody owns.
TEST(MaskExport, FoldersThatCannotBeWrittenLeaveNoFile)
{
    const bool root = geteuid() == 0;
    const std::string home = OrvTest::MakeScratchDir("exportclosed");
    for (const char* file : {"two.orv", "two.ovm", "two.ovk"})
        stdfs::copy_file(ExportFixtures() + "/" + file, home + "/" + file);
    const std::string host = root ? HostCopiedInto(home + "/bin") : Host();
    const std::string out = home + "/out";
    const std::string closed = home + "/closed";
    stdfs::create_directories(out + "/Mask");
    stdfs::create_directory(closed);
    const stdfs::perms readOnly = stdfs::perms::owner_read | stdfs::perms::owner_exec | stdfs::perms::group_read |
                                  stdfs::perms::group_exec | stdfs::perms::others_read | stdfs::perms::others_exec;
    std::string as;
    if (root)
    {
        // Nobody must reach the folder through the scratch root.
        for (stdfs::path p = home; p.has_parent_path() && p != p.parent_path(); p = p.parent_path())
            if (p.string().rfind(OrvTest::ScratchRoot(), 0) == 0)
                stdfs::permissions(p, stdfs::perms::others_exec, stdfs::perm_options::add);
        ASSERT_EQ(OrvTest::RunCommand("chown -R 65534:65534 " + OrvTest::ShellQuote(home)).exitCode, 0);
        const std::string h = OrvTest::ShellQuote(home);
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=" + h + " XDG_DATA_HOME=" + h +
             " XDG_CONFIG_HOME=" + h + " TMPDIR=" + h + " ";
    }
    stdfs::permissions(out + "/Mask", readOnly);
    stdfs::permissions(closed, readOnly);
    auto run = [&](const std::string& folder) {
        return OrvTest::RunCommand(as + host + " masks " + OrvTest::ShellQuote(home + "/two.orv") +
                                   " export-tiff -o " + OrvTest::ShellQuote(folder) + " --box 0,0,0,8,8,2 2>&1");
    };
    const OrvTest::ProcessResult unwritable = run(closed);
    EXPECT_EQ(unwritable.exitCode, 1) << unwritable.output;
    EXPECT_EQ(OrvTest::SplitLines(unwritable.output).size(), 1u) << unwritable.output;
    EXPECT_NE(unwritable.output.find("is not writable"), std::string::npos) << unwritable.output;
    EXPECT_TRUE(Names(closed).empty());

    const OrvTest::ProcessResult readOnlyMask = run(out);
    EXPECT_EQ(readOnlyMask.exitCode, 1) << readOnlyMask.output;
    EXPECT_NE(readOnlyMask.output.find("2 of 2 TIFF files could not be written"), std::string::npos)
        << readOnlyMask.output;
    EXPECT_EQ(Names(out), std::vector<std::string>{"Mask"});
    // Nothing else was refused: the same request writes where it may.
    const OrvTest::ProcessResult writable = run(home);
    EXPECT_EQ(writable.exitCode, 0) << writable.output;
}

TEST(MaskExport, DuplicateCopiesWholeFilesOnlyOntoFreePaths)
{
    const std::string folder = OrvTest::MakeScratchDir("duplicate");
    MaskOctreeRasterExtractor extractor(nullptr);
    const std::string source = ExportFixtures() + "/two.ovk";
    const std::string copy = folder + "/copy.ovk";
    ASSERT_TRUE(extractor.DuplicateOvkFile(source, copy).get());
    EXPECT_EQ(OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(source) + " " + OrvTest::ShellQuote(copy)).exitCode, 0);

    // Onto an existing path: both stay as they were.
    OrvTest::WriteFile(folder + "/taken.ovk", "mine");
    EXPECT_FALSE(extractor.DuplicateOvkFile(source, folder + "/taken.ovk").get());
    EXPECT_EQ(OrvTest::ReadFile(folder + "/taken.ovk"), "mine");
    EXPECT_EQ(OrvTest::RunCommand("cmp " + OrvTest::ShellQuote(source) + " " + OrvTest::ShellQuote(copy)).exitCode, 0);
    EXPECT_FALSE(extractor.DuplicateOvkFile(folder + "/missing.ovk", folder + "/other.ovk").get());

    // Cancelled before the first of many chunks: nothing is left.
    const std::string big = folder + "/big.ovk";
    OrvTest::WriteFile(big, std::string(size_t(64) << 20, 'm'));
    std::shared_future<bool> cancelled = extractor.DuplicateOvkFile(big, folder + "/cancelled.ovk");
    extractor.SetShouldCancel(true);
    EXPECT_FALSE(cancelled.get());
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"big.ovk", "copy.ovk", "taken.ovk"}));
}

TEST(MaskExport, TheJobsResultCountsFilesAndCancels)
{
    const std::string out = OrvTest::MakeScratchDir("exportjob");
    ProjectIO::Project project = ProjectIO::OpenProject(ExportFixtures() + "/two.orv");
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    MaskOctreeRasterExtractor extractor(nullptr);
    MaskExportResult done = extractor.ExportTiffFile(project, out, {0}, true, {0, 0, 2}, {5, 6, 3}).get();
    EXPECT_TRUE(done.Succeeded());
    EXPECT_EQ(done.written, 6);
    EXPECT_EQ(extractor.GetJobProgress(), 1.0f);

    // Refused before anything is written.
    done = extractor.ExportTiffFile(project, out + "/none", {}, true).get();
    EXPECT_NE(done.refused.find("does not exist"), std::string::npos);
    EXPECT_FALSE(done.Succeeded());

    // A cancel that comes before the job's first file: nothing written. The
    // pool's one worker is held while the job is queued and cancelled, so
    // the cancel is first whatever the machine's speed.
    const std::string stopped = OrvTest::MakeScratchDir("exportstopped");
    TaskManager* pool = TaskManager::GetInstance();
    pool->SetThreadCount(1);
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool->AddTask(new TaskManager::Task([&holding, released](std::function<void()>&) {
        holding.set_value();
        released.wait();
    }));
    holding.get_future().wait();
    std::shared_future<MaskExportResult> job = extractor.ExportTiffFile(project, stopped, {}, true);
    extractor.SetShouldCancel(true);
    release.set_value();
    done = job.get();
    pool->SetThreadCount(TaskManager::DefaultThreadCount(std::thread::hardware_concurrency()));
    EXPECT_TRUE(done.cancelled);
    EXPECT_EQ(done.written, 0);
    EXPECT_EQ(Names(stopped), std::vector<std::string>{"Mask"});
    project.Close();
}
