// The registration's writing against a fake elastix (arguments, parameter
// files, progress, each failure) and the real one on a small volume; every
// output read back by tifffile and checked with numpy.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"
#include "registrationfixtures.h"

namespace stdfs = std::filesystem;
using namespace RegTest;

namespace
{
// tifffile's "name dtype pages shape-ok min max" line of a full-range output.
std::string FullRange(const std::string& path)
{
    // The 24 pages are the 24 planes that Series lists, and 0 to 65535 means the samples were
    // stretched over all 16 bits. The line ends in a newline so that the lines of several files
    // can be joined and compared with one "range" output.
    return stdfs::path(path).filename().string() + " uint16 24 True 0 65535\n";
}

// Takes the name of a fixture array without folder or ending and returns the script's verdict,
// "equal True" with a newline when the file holds that array stretched.
std::string Stretched(const std::string& npy, const std::string& tiff)
{
    return Python({"stretch", Fixtures() + "/" + npy + ".npy", tiff}).output;
}

// Sorted because a directory iterator gives no fixed order; bare names keep the expected lists
// free of the scratch folder's path.
std::vector<std::string> Files(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(ElastixRegistration, FakeElastixGetsBothImagesAndTheDefaultParameterFiles)
{
    // Declared ahead of the registration so that it outlives it: its members hold the environment
    // entries that put the fake on the PATH and tell it its mode, its result and where to record.
    FakeElastix fake("result");
    OrvTest::LogCapture log;
    const std::string out = OrvTest::MakeScratchDir("args");
    const std::vector<std::string> targets = Targets(out, 3);
    {
        ElastixRegistration registration;
        EXPECT_FLOAT_EQ(registration.GetProgress(), 0.0f);
        // The order matters: the first series added is the fixed image and the later ones are
        // registered onto it. Series i goes to targets[i].
        for (const char* name : {"fixed_u16", "moving_rot", "moving_shift"})
            ASSERT_TRUE(registration.AddImageSeries(Series(name))) << log.Text();
        ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
        ASSERT_TRUE(WaitForEnd(registration, 60));
        EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
    }
    // Compares what the fake recorded with the fixtures, named in the order in which they were
    // added.
    EXPECT_EQ(Python({"calls", fake.Record(), Fixtures(), "fixed_u16", "moving_rot", "moving_shift"}).output, "ok\n");
    EXPECT_TRUE(LeftWorkFolders().empty());
    EXPECT_EQ(Python({"range", targets[0], targets[1], targets[2]}).output,
              FullRange(targets[0]) + FullRange(targets[1]) + FullRange(targets[2]));
    // The fixed series as read; the others as elastix gave them (floats).
    EXPECT_EQ(Stretched("fixed_u16", targets[0]), "equal True\n");
    // The fake is told by FAKE_ELASTIX_RESULT to use known.npy, so both moving outputs must match
    // that array and not their own input series.
    EXPECT_EQ(Stretched("known", targets[1]), "equal True\n");
    EXPECT_EQ(Stretched("known", targets[2]), "equal True\n");
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
}

TEST(ElastixRegistration, SignedFixedSeriesIsWrittenFlippedAndStretchedButHandedOnAsRead)
{
    FakeElastix fake("result");
    const std::string out = OrvTest::MakeScratchDir("signed");
    const std::vector<std::string> targets = Targets(out, 2);
    ElastixRegistration registration;
    ASSERT_TRUE(registration.AddImageSeries(Series("fixed_i16")));
    ASSERT_TRUE(registration.AddImageSeries(Series("moving_shift")));
    ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
    ASSERT_TRUE(WaitForEnd(registration, 60));
    EXPECT_EQ(Stretched("fixed_i16", targets[0]), "equal True\n");
    EXPECT_EQ(Python({"range", targets[0]}).output, FullRange(targets[0]));
    // elastix got the signed samples unchanged (MET_SHORT); a second run
    // writes the same fixed output, so the held image was not shifted.
    EXPECT_EQ(Python({"calls", fake.Record(), Fixtures(), "fixed_i16", "moving_shift"}).output, "ok\n");
    // The bytes of the first run are kept and the file is removed, so the comparison below can
    // only pass if the second run writes it anew. The second run adds no series: the object still
    // holds its images after a run.
    const std::string first = OrvTest::ReadFile(targets[0]);
    stdfs::remove(targets[0]);
    ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
    ASSERT_TRUE(WaitForEnd(registration, 60));
    EXPECT_EQ(OrvTest::ReadFile(targets[0]), first);
}

// Each case runs one fixed and one moving image. A failing elastix costs only the moving image's
// output: the run still counts as accepted, reaches progress 1 and removes its working folder.
TEST(ElastixRegistration, EachElastixFailureEndsItsImageWithAReasonAndTheRunAtOne)
{
    const struct
    {
        const char* mode;
        const char* program; // null: the fake on the PATH
        int limitSeconds;
        const char* reason;
    } cases[] = {
        {"missing", "/nonexistent/elastix", 60,
         "the elastix program \"/nonexistent/elastix\" could not be started: it was not found"},
        {"fail", nullptr, 60, "elastix ended with status 3 (ERROR: the fake elastix was told to fail)"},
        {"hang", nullptr, 1, "elastix did not finish within 1 s and was stopped"},
        {"noresult", nullptr, 60, "there is no result image"},
        {"cut", nullptr, 60, "are missing or cut short"},
    };
    // The "missing" case names an absolute path, so the fake on the PATH is passed over and never
    // started. "hang" has a limit of 1 s, far below the 60 s the test waits, so it is the
    // registration that ends the wait.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        FakeElastix fake(c.mode);
        // Has to follow the FakeElastix constructor, which itself calls UseElastix with the
        // defaults and would overwrite the program and the limit of the case.
        UseElastix(c.program ? c.program : "elastix", c.limitSeconds);
        OrvTest::LogCapture log;
        const std::string out = OrvTest::MakeScratchDir(std::string("failure-") + c.mode);
        const std::vector<std::string> targets = Targets(out, 2);
        ElastixRegistration registration;
        ASSERT_TRUE(registration.AddImageSeries(Series("fixed_u16")));
        ASSERT_TRUE(registration.AddImageSeries(Series("moving_rot")));
        ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
        ASSERT_TRUE(WaitForEnd(registration, 60));
        EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
        const std::string text = log.Text();
        // Images are counted from 0 with the fixed one first, so the only moving series is image
        // 1.
        EXPECT_NE(text.find("E: Image 1 was not registered onto the fixed image: "), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        // Stops before the number, so the check does not depend on which line reports the failure.
        EXPECT_NE(text.find("File:elastixregistration\nline:"), std::string::npos) << text;
        // The fixed output is written all the same; the failed one is absent.
        EXPECT_EQ(Files(out), std::vector<std::string>{"registered0.tif"});
        EXPECT_TRUE(LeftWorkFolders().empty());
    }
}

// Four images mean three elastix calls. The expected values start at 0.1 once the fixed image is
// done and split the remaining 0.9 evenly: 0.1, 0.4, 0.7, then 1 at the end.
TEST(ElastixRegistration, ProgressStepsThroughFourImagesAndEndsAtOneWithoutMovingImages)
{
    FakeElastix fake("wait");
    const std::string out = OrvTest::MakeScratchDir("progress");
    const std::vector<std::string> targets = Targets(out, 4);
    {
        ElastixRegistration registration;
        for (const char* name : {"fixed_u16", "moving_rot", "moving_shift", "fixed_i16"})
            ASSERT_TRUE(registration.AddImageSeries(Series(name)));
        ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
        // Each call waits for its release: the progress is read while it does.
        const float expected[] = {0.1f, 0.4f, 0.7f};
        for (int n = 1; n <= 3; ++n)
        {
            // The file shows that call n has begun. Since the fake then waits, the progress stays
            // put while it is read; without this the read would race with the run.
            ASSERT_TRUE(WaitForFile(fake.Call(n), 30)) << n;
            EXPECT_NEAR(registration.GetProgress(), expected[n - 1], 1e-5f) << n;
            // The fixed output is there before the first elastix call has ended.
            EXPECT_EQ(stdfs::exists(targets[0]), true);
            // Lets call n finish, and with it the next one start. A call left without its release
            // would hold up the run until WaitForEnd gives up.
            fake.Release(n);
        }
        ASSERT_TRUE(WaitForEnd(registration, 60));
        EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
        EXPECT_EQ(Python({"calls", fake.Record(), Fixtures(), "fixed_u16", "moving_rot", "moving_shift", "fixed_i16"})
                      .output,
                  "ok\n");
        EXPECT_EQ(Files(out), (std::vector<std::string>{"registered0.tif", "registered1.tif", "registered2.tif",
                                                         "registered3.tif"}));
    }
    {
        // A single series is accepted and its run ends at 1, but with nothing to register onto it
        // no file is written, not even the fixed output; the log gets a warning, not an error.
        OrvTest::LogCapture log;
        const std::string alone = OrvTest::MakeScratchDir("alone");
        ElastixRegistration registration;
        ASSERT_TRUE(registration.AddImageSeries(Series("fixed_u16")));
        ASSERT_TRUE(registration.WriteRegisteredFiles(Targets(alone, 1)));
        ASSERT_TRUE(WaitForEnd(registration, 30));
        EXPECT_TRUE(Files(alone).empty());
        EXPECT_NE(log.Text().find("W: Only one image series is held"), std::string::npos) << log.Text();
    }
    {
        // No images and no paths agree in number, so this is an accepted run that ends at once
        // with progress 1.
        ElastixRegistration registration;
        ASSERT_TRUE(registration.WriteRegisteredFiles({}));
        ASSERT_TRUE(WaitForEnd(registration, 30));
        EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
    }
    // Only the four-image run called elastix.
    EXPECT_FALSE(stdfs::exists(fake.Call(4)));
}

TEST(ElastixRegistration, RefusesAFifthSeriesMismatchedPathsAndNonTiffTargets)
{
    FakeElastix fake("result");
    OrvTest::LogCapture log;
    const std::string out = OrvTest::MakeScratchDir("refusals");
    ElastixRegistration registration;
    for (const char* name : {"fixed_i16", "moving_shift", "moving_rot", "fixed_u16"})
        ASSERT_TRUE(registration.AddImageSeries(Series(name)));
    // Four series are the most that can be held. The refused one must not replace one of them,
    // which the "calls" check further down confirms by their order.
    EXPECT_FALSE(registration.AddImageSeries(Series("moving_rot")));
    // The line number is part of the expected text here, unlike in the failure test, so this
    // message has to keep reporting 22, and the one about the path count 40.
    EXPECT_NE(log.Text().find("E: Cannot register more than four images.\nFile:elastixregistration\nline:22\n"),
              std::string::npos)
        << log.Text();

    // Emptied before each refusal so that the search can only find the message of the call just
    // made.
    log.Clear();
    EXPECT_FALSE(registration.WriteRegisteredFiles(Targets(out, 3)));
    EXPECT_NE(log.Text().find("E: Number of target paths given for registration must match number of images for "
                              "registration.\nFile:elastixregistration\nline:40\n"),
              std::string::npos)
        << log.Text();
    std::vector<std::string> targets = Targets(out, 4);
    // One bad ending among four paths is enough to refuse the whole call.
    targets[2] = out + "/registered2.png";
    log.Clear();
    EXPECT_FALSE(registration.WriteRegisteredFiles(targets));
    EXPECT_NE(log.Text().find("the target path " + targets[2] + " does not end in .tif or .tiff."), std::string::npos)
        << log.Text();
    // Gives a task that was queued by mistake the time to run, so that the checks for no progress,
    // no files and no elastix call mean something.
    TaskManager::GetInstance()->Wait();
    EXPECT_FLOAT_EQ(registration.GetProgress(), 0.0f);
    EXPECT_TRUE(Files(out).empty());
    EXPECT_FALSE(stdfs::exists(fake.Call(1)));

    // The four held images are the four first added, in order.
    targets[2] = out + "/registered2.TIFF";
    // The same object runs normally after its refusals, and the ending is accepted in capitals,
    // which are kept in the file name.
    ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
    ASSERT_TRUE(WaitForEnd(registration, 60));
    EXPECT_EQ(Python({"calls", fake.Record(), Fixtures(), "fixed_i16", "moving_shift", "moving_rot", "fixed_u16"})
                  .output,
              "ok\n");
    EXPECT_EQ(Files(out), (std::vector<std::string>{"registered0.tif", "registered1.tif", "registered2.TIFF",
                                                     "registered3.tif"}));
    // A refusal after a run leaves its progress.
    EXPECT_FALSE(registration.WriteRegisteredFiles(Targets(out, 2)));
    EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
}

TEST(ElastixRegistration, UnreadableSeriesAreRefusedWithAReasonAndNothingHeld)
{
    const std::string broken = OrvTest::MakeScratchDir("broken");
    // The fixture folder is shared by all tests of the process, so the damage is done to a copy.
    stdfs::copy(Fixtures() + "/fixed_u16", broken + "/cut");
    const std::string cutFile = broken + "/cut/plane_05.tif";
    // Half of the file remains: it exists and opens, but plane 5 is incomplete.
    stdfs::resize_file(cutFile, stdfs::file_size(cutFile) / 2);
    std::vector<std::string> missing = Series("fixed_u16");
    // Planes are counted from 0 in the messages, so index 7 must be reported as plane 7.
    missing[7] = broken + "/absent.tif";
    OrvTest::WriteFile(broken + "/notes.txt", "not an image\n");
    const struct
    {
        const char* name;
        std::vector<std::string> files;
        const char* reason;
    } cases[] = {
        {"cut", Series("cut", broken), "plane 5 could not be read"},
        {"missing", missing, "plane 7 could not be read"},
        {"empty", {}, "no file names were given"},
        {"text", {broken + "/notes.txt"}, "is not in an image format that can be registered"},
    };
    // Shared by all cases on purpose: a series wrongly kept from one of them would show in the
    // count checks after the loop.
    ElastixRegistration registration;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OrvTest::LogCapture log;
        EXPECT_FALSE(registration.AddImageSeries(c.files));
        EXPECT_NE(log.Text().find("E: The image series was not added for registration: "), std::string::npos)
            << log.Text();
        EXPECT_NE(log.Text().find(c.reason), std::string::npos) << log.Text();
    }
    // Nothing was held: no image means no path.
    EXPECT_FALSE(registration.WriteRegisteredFiles(Targets(broken, 1)));
    // An empty list of paths is accepted only if the number of held images is zero, which proves
    // that none of the refused series was kept.
    EXPECT_TRUE(registration.WriteRegisteredFiles({}));
    ASSERT_TRUE(WaitForEnd(registration, 30));
}

TEST(ElastixRegistration, UnwritableTargetsEndTheRunAtOneWithAReasonAndNoPartialFile)
{
    FakeElastix fake("result");
    {
        OrvTest::LogCapture log;
        // The folder is never made, and the run must not make it either. The fake gives a good
        // result here, so image 1 fails at its writing and not at its registration.
        const std::string absent = OrvTest::ScratchRoot() + "/no such folder";
        ElastixRegistration registration;
        ASSERT_TRUE(registration.AddImageSeries(Series("fixed_u16")));
        ASSERT_TRUE(registration.AddImageSeries(Series("moving_shift")));
        ASSERT_TRUE(registration.WriteRegisteredFiles(Targets(absent, 2)));
        ASSERT_TRUE(WaitForEnd(registration, 60));
        EXPECT_NE(log.Text().find("E: Image 0 of the registration could not be written to " + absent), std::string::npos)
            << log.Text();
        EXPECT_NE(log.Text().find("E: Image 1 of the registration could not be written to " + absent), std::string::npos)
            << log.Text();
        EXPECT_FALSE(stdfs::exists(absent));
    }
    {
        // Files may not grow past 40 kB: every write of the run (the outputs
        // of 92 kB, the working copies, elastix's result) fails part way.
        OrvTest::LogCapture log;
        const std::string out = OrvTest::MakeScratchDir("full");
        ElastixRegistration registration;
        ASSERT_TRUE(registration.AddImageSeries(Series("fixed_u16")));
        ASSERT_TRUE(registration.AddImageSeries(Series("moving_shift")));
        // The fixture files must be complete before the limit is set, since child processes
        // inherit it and would have their files cut as well.
        Fixtures();
        // By default SIGXFSZ ends the process when a file reaches the limit. Ignored, it turns the
        // write into an ordinary error that the registration can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Only the soft limit is lowered. The hard one keeps its value, since a process without
        // privileges could not raise it again afterwards.
        const rlimit limited{40000, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
        // The outcome is kept in booleans because a failing ASSERT would leave the test here, with
        // the limit and the ignored signal still in force for the tests that follow.
        const bool queued = registration.WriteRegisteredFiles(Targets(out, 2));
        const bool ended = queued && WaitForEnd(registration, 60);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        ASSERT_TRUE(ended);
        EXPECT_FLOAT_EQ(registration.GetProgress(), 1.0f);
        EXPECT_NE(log.Text().find("E: Image 0 of the registration could not be written to " + out), std::string::npos)
            << log.Text();
        // Image 1 already fails before its output is written, hence another message than with the
        // absent folder above.
        EXPECT_NE(log.Text().find("E: Image 1 was not registered onto the fixed image: "), std::string::npos)
            << log.Text();
        EXPECT_TRUE(Files(out).empty());
        EXPECT_TRUE(LeftWorkFolders().empty());
    }
}

TEST(ElastixRegistration, ObjectDestroyedDuringARunLetsTheRunFinish)
{
    FakeElastix fake("wait");
    const std::string out = OrvTest::MakeScratchDir("destroyed");
    const std::vector<std::string> targets = Targets(out, 2);
    auto registration = std::make_unique<ElastixRegistration>();
    ASSERT_TRUE(registration->AddImageSeries(Series("fixed_u16")));
    ASSERT_TRUE(registration->AddImageSeries(Series("moving_rot")));
    ASSERT_TRUE(registration->WriteRegisteredFiles(targets));
    // Waits until elastix has been called, so that the object is destroyed in the middle of the
    // run and not before it starts.
    ASSERT_TRUE(WaitForFile(fake.Call(1), 30));
    registration.reset();
    fake.Release(1);
    // With the object gone there is no progress to poll, so the test waits for the pool itself.
    // Both outputs must still be complete, which means the run may not depend on the destroyed
    // object.
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(Python({"range", targets[0], targets[1]}).output, FullRange(targets[0]) + FullRange(targets[1]));
    EXPECT_TRUE(LeftWorkFolders().empty());
}

// The real elastix on the rotated and shifted volume, its B-spline stage
// without the bending-energy penalty (light_elastix.py), which takes most of
// the time of a run with the default maps (that run is in
// test_registrationslow): the output lines up with the fixed one.
TEST(ElastixRegistrationWithElastix, RotatedAndShiftedSeriesLinesUpWithTheFixedOne)
{
    const std::string bin = OrvTest::MakeScratchDir("lightbin");
    stdfs::copy_file(std::string(ORV_TEST_SOURCE_DIR) + "/light_elastix.py", bin + "/elastix");
    stdfs::permissions(bin + "/elastix", stdfs::perms::owner_all);
    // Given by its full path, so the PATH is left alone and no fake is involved.
    UseElastix(bin + "/elastix");
    OrvTest::LogCapture log;
    const std::string out = OrvTest::MakeScratchDir("real");
    const std::vector<std::string> targets = Targets(out, 2);
    ElastixRegistration registration;
    ASSERT_TRUE(registration.AddImageSeries(Series("fixed_u16")));
    ASSERT_TRUE(registration.AddImageSeries(Series("moving_rot")));
    ASSERT_TRUE(registration.WriteRegisteredFiles(targets));
    ASSERT_TRUE(WaitForEnd(registration, 600));
    ASSERT_EQ(Python({"range", targets[0], targets[1]}).output, FullRange(targets[0]) + FullRange(targets[1]))
        << log.Text();
    const std::vector<std::string> ncc = OrvTest::Words(Python({"ncc", targets[0], Fixtures() + "/fixed_u16.npy",
                                                                 Fixtures() + "/moving_rot.npy", targets[1]})
                                                             .output);
    // Checked before the words are indexed; a script that failed would not give exactly two
    // numbers.
    ASSERT_EQ(ncc.size(), 2u);
    EXPECT_GE(std::stod(ncc[1]), 0.98);
    // The second number must also beat the first by more than 0.1: at 0.98 the first has to be
    // below 0.88. A high second number alone is not enough.
    EXPECT_GT(std::stod(ncc[1]), std::stod(ncc[0]) + 0.1);
}
