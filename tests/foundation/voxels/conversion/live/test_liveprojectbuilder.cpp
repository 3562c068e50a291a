// The live project builder: time points taken from a folder that an
// acquisition writes into, and tiles pushed by a host, checked against numpy
// by an independent reader of the block file (checkproject.py).

#include "livetestsupport.h"

using namespace LiveTest;

TEST(LiveProjectBuilder, FirstVolumeChoosesTheBlockLayout)
{
    struct Case
    {
        glm::ivec3 size, block;
        int height;
    } cases[] = {
        {{1024, 1024, 100}, {512, 512, 52}, 1},
        {{300, 200, 1}, {300, 200, 4}, 0},
        {{7, 5, 3}, {8, 8, 4}, 0},
        {{1, 1, 1}, {4, 4, 4}, 0},
        {{4097, 4096, 8}, {2052, 2048, 4}, 1},
    };
    for (const Case& c : cases)
    {
        glm::ivec3 block(0);
        int height = -1;
        LiveProjectBuilder::ChooseLayout(c.size, 67108864, block, height);
        EXPECT_EQ(block, c.block) << c.size.x << " " << c.size.y << " " << c.size.z;
        EXPECT_EQ(height, c.height);
    }
}

// Two files per time point: the sorted names a0 a1 b0 b1 c0 give two time
// points, a0 and b0 the first channel; c0 waits for its partner. Upper-case
// extensions count, other files and links do not.
TEST(LiveProjectBuilder, FolderGroupsBecomeTimePointsInOrder)
{
    const Acquisition acquisition = MakeAcquisition("livegroups");
    const std::string& dir = acquisition.dir;
    const std::string& folder = acquisition.folder;
    const std::string& sources = acquisition.sources;
    const char* names[] = {"a0", "a1", "b0", "b1", "c0"};
    for (int i = 0; i < 5; ++i)
        MakeStack(sources + "/" + names[i], {7, 5, 3}, "uint16", 1, 40 + i);
    for (int i = 0; i < 5; ++i)
        stdfs::copy_file(sources + "/" + names[i] + ".tif",
                         folder + "/" + names[i] + (i == 3 ? ".TIFF" : ".tif"));
    OrvTest::WriteFile(folder + "/notes.png", "not an image of this acquisition");
    // A link beside c0 would complete its group; it is not followed.
    stdfs::create_symlink(sources + "/a0.tif", folder + "/c1.tif");

    const std::string orv = dir + "/live.orv";
    ProjectIO::Project project = MakeLiveProject(orv, folder, 2);
    auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);
    EXPECT_EQ(builder->GetLastFrameSeconds(), -1.0f);

    // Files seen for the first time are not yet known to be finished.
    builder->Update();
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(project.GetFrameCount(), 0);
    ASSERT_TRUE(PollUntil(*builder, [&] { return project.GetFrameCount() == 2; }));
    EXPECT_GE(builder->GetLastFrameSeconds(), 0.0f);
    PollUntil(*builder, [] { return false; }, 600);
    EXPECT_EQ(project.GetFrameCount(), 2);
    EXPECT_EQ(builder->GetDroppedFramesCount(), 0);
    Finish(builder, project);

    EXPECT_EQ(Header(orv), "8 8 4 2 0 2 1\n");
    const std::string npy = dir + "/expected.npy";
    EXPECT_EQ(Expect(orv, npy, {sources + "/a0.npy+" + sources + "/a1.npy", sources + "/b0.npy+" + sources + "/b1.npy"}),
              "repeats: \n");
    EXPECT_EQ(Check(orv, npy, {8, 8, 4}, 0), "ok\n");
}

// With one file per time point, one converted and six files present, a
// single poll fills time points 1 to 4 with copies of time point 0 and the
// newest file becomes time point 5.
TEST(LiveProjectBuilder, SkippedTimePointsRepeatThePreviousOne)
{
    const Acquisition acquisition = MakeAcquisition("liveskips");
    const std::string& dir = acquisition.dir;
    const std::string& folder = acquisition.folder;
    const std::string& sources = acquisition.sources;
    for (int i = 0; i < 6; ++i)
        MakeStack(sources + "/t" + std::to_string(i), {300, 200, 1}, "uint8", 1, 60 + i);
    stdfs::copy_file(sources + "/t0.tif", folder + "/t0.tif");

    const std::string orv = dir + "/live.orv";
    ProjectIO::Project project = MakeLiveProject(orv, folder, 1);
    auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);
    ASSERT_TRUE(PollUntil(*builder, [&] { return project.GetFrameCount() == 1; }));
    // The time point's task ends a little after its root block is written.
    TaskManager::GetInstance()->Wait();
    for (int i = 1; i < 6; ++i)
        stdfs::copy_file(sources + "/t" + std::to_string(i) + ".tif", folder + "/t" + std::to_string(i) + ".tif");

    OrvTest::LogCapture log;
    builder->Update();
    EXPECT_EQ(builder->GetDroppedFramesCount(), 4);
    EXPECT_EQ(project.GetFrameCount(), 5);
    EXPECT_NE(log.Text().find("Offset for block 4 set to"), std::string::npos) << log.Text();
    ASSERT_TRUE(PollUntil(*builder, [&] { return project.GetFrameCount() == 6; }));
    EXPECT_EQ(builder->GetDroppedFramesCount(), 4);
    Finish(builder, project);

    EXPECT_EQ(Header(orv), "300 200 4 6 0 1 0\n");
    std::vector<std::string> npys;
    for (int i = 0; i < 6; ++i)
        npys.push_back(sources + "/t" + std::to_string(i) + ".npy");
    const std::string npy = dir + "/expected.npy";
    EXPECT_EQ(Expect(orv, npy, npys), "repeats: 1 2 3 4\n");
    EXPECT_EQ(Check(orv, npy, {300, 200, 4}, 0), "ok\n");
}

// An acquisition writes its files in slow chunks while the engine polls: no
// file is read before it is finished, and whatever time points were skipped
// repeat the one before.
TEST(LiveProjectBuilder, FilesStillBeingWrittenAreNeverTaken)
{
    const Acquisition acquisition = MakeAcquisition("livewriter");
    const std::string& dir = acquisition.dir;
    const std::string& folder = acquisition.folder;
    const std::string& sources = acquisition.sources;
    const std::string orv = dir + "/live.orv";
    ProjectIO::Project project = MakeLiveProject(orv, folder, 1);
    auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);

    const int count = 5;
    OrvTest::LogCapture log;
    OrvTest::ProcessResult written;
    std::thread writer([&] {
        written = OrvTest::RunPython(OrvTest::ReadFile(k_here + "/livewriter.py"),
                                     {folder, sources, std::to_string(count), "33", "20", "6", "uint16", "7", "8",
                                      "60", "40"});
    });
    const bool done = PollUntil(*builder, [&] { return project.GetFrameCount() == count; }, 60000);
    writer.join();
    ASSERT_EQ(written.output, "done\n");
    ASSERT_TRUE(done);
    Finish(builder, project);
    EXPECT_EQ(log.Text().find("was not added"), std::string::npos) << log.Text();

    std::vector<std::string> npys;
    for (int i = 0; i < count; ++i)
        npys.push_back(sources + "/" + std::to_string(i) + ".npy");
    const std::string npy = dir + "/expected.npy";
    const std::string repeats = Expect(orv, npy, npys);
    EXPECT_EQ(repeats.rfind("repeats:", 0), 0u) << repeats;
    EXPECT_EQ(Check(orv, npy, {36, 20, 8}, 0), "ok\n");
}

// A file that is not a readable TIFF is reported and not counted; once it
// is replaced by a good one, that one is taken.
TEST(LiveProjectBuilder, UnreadableFileIsNotCounted)
{
    const std::string dir = OrvTest::MakeScratchDir("liveunreadable");
    const std::string folder = dir + "/acquisition";
    stdfs::create_directories(folder);
    MakeStack(dir + "/good", {9, 6, 2}, "uint8", 1, 3);
    OrvTest::WriteFile(folder + "/x.tif", "II*\0 this is not the rest of a TIFF file");

    const std::string orv = dir + "/live.orv";
    ProjectIO::Project project = MakeLiveProject(orv, folder, 1);
    auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);
    OrvTest::LogCapture log;
    ASSERT_TRUE(PollUntil(*builder, [&] { return log.Text().find("was not added") != std::string::npos; }));
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(project.GetFrameCount(), 0);
    EXPECT_EQ(builder->GetLastFrameSeconds(), -1.0f);

    stdfs::copy_file(dir + "/good.tif", folder + "/x.tif.part");
    stdfs::rename(folder + "/x.tif.part", folder + "/x.tif");
    ASSERT_TRUE(PollUntil(*builder, [&] { return project.GetFrameCount() == 1; }));
    Finish(builder, project);
    EXPECT_EQ(Check(orv, dir + "/good.npy", {12, 8, 4}, 0), "ok\n");
}

// Settings the folder feed cannot follow leave it idle, told once.
TEST(LiveProjectBuilder, UnusableSettingsLeaveTheFeedIdle)
{
    const std::string dir = OrvTest::MakeScratchDir("livesettings");
    const std::string folder = dir + "/acquisition";
    stdfs::create_directories(folder);
    MakeStack(folder + "/t0", {9, 6, 2}, "uint8", 1, 3);
    struct Case
    {
        std::string name, folder;
        int filesPerImage;
        std::string told;
    } cases[] = {
        {"relative", "acquisition", 1, "not an absolute path"},
        {"absent", folder + "/absent", 1, "not an absolute path"},
        {"nofiles", folder, 0, "must have 1 to 4 files, not 0"},
        {"fivefiles", folder, 5, "must have 1 to 4 files, not 5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string orv = dir + "/" + c.name + ".orv";
        ProjectIO::Project project = MakeLiveProject(orv, c.folder, c.filesPerImage);
        auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);
        OrvTest::LogCapture log;
        PollUntil(*builder, [] { return false; }, 500);
        TaskManager::GetInstance()->Wait();
        EXPECT_EQ(project.GetFrameCount(), 0);
        const std::string text = log.Text();
        const size_t first = text.find(c.told);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(c.told, first + 1), std::string::npos) << text;
        Finish(builder, project);
    }
}

// A pushed tile whose channels name the third project channel fills only
// that channel of its box; the others become 0. A tile naming a channel the
// project lacks is refused.
TEST(LiveProjectBuilder, PushedFramesGoToTheNamedChannels)
{
    for (const std::string dtype : {"uint8", "uint16"})
    {
        SCOPED_TRACE(dtype);
        const std::string dir = OrvTest::MakeScratchDir("liveframes" + dtype);
        MakeStack(dir + "/source", {16, 12, 5}, dtype, 3, 9);
        const std::string orv = dir + "/frames.orv";
        {
            ProjectIO::Project made;
            std::string error;
            ASSERT_TRUE(CreateProjectFile(orv, made, error)) << error;
            ConversionDriver driver;
            driver.SetInput(OpenTIFF(dir + "/source.tif"));
            driver.SetOutput(made);
            driver.Start();
            ASSERT_EQ(driver.GetError(), "");
            made.Close();
        }
        // The tile: 5 x 3 x 2 samples of one channel, packed.
        const OrvTest::ProcessResult tile = OrvTest::RunPython(R"PY(
import sys
import numpy as np
dtype = np.dtype(sys.argv[2])
t = (np.arange(30, dtype=np.uint32) * 7919 + 13).astype(dtype).reshape(2, 3, 5)
frag = np.zeros((2, 3, 5, 3), dtype)
frag[..., 2] = t
np.save(sys.argv[1] + '/fragment.npy', frag)
open(sys.argv[1] + '/tile.raw', 'wb').write(t.tobytes())
# Every channel in order: laid out as a raster, rows padded to four bytes.
whole = (np.arange(36, dtype=np.uint32) * 4099 + 5).astype(dtype).reshape(2, 2, 3, 3)
np.save(sys.argv[1] + '/whole.npy', whole)
rows = whole.reshape(4, -1).view(np.uint8)
padded = np.zeros((4, (rows.shape[1] + 3) // 4 * 4), np.uint8)
padded[:, :rows.shape[1]] = rows
open(sys.argv[1] + '/whole.raw', 'wb').write(padded.tobytes())
)PY",
                                                               {dir, dtype});
        ASSERT_EQ(tile.exitCode, 0) << tile.output;
        const std::string bytes = OrvTest::ReadFile(dir + "/tile.raw");

        ProjectIO::Project project = ProjectIO::OpenProject(orv);
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        auto builder = std::make_unique<LiveProjectBuilder>(project, nullptr);
        const glm::mat4 place = glm::translate(glm::mat4(1.0f), glm::vec3(9, 2, 1));
        LiveProjectBuilder::DataFrame frame;
        frame.data = reinterpret_cast<const uint8_t*>(bytes.data());
        frame.dataSize = glm::ivec3(5, 3, 2);
        frame.timepointIndex = 0;
        frame.channels = {2};
        frame.transformation = place;
        bool copied = true;
        builder->AddDataFrame(frame, &copied);
        TaskManager::GetInstance()->Wait();
        EXPECT_TRUE(__atomic_load_n(&copied, __ATOMIC_ACQUIRE));
        EXPECT_GE(builder->GetLastFrameSeconds(), 0.0f);

        // A tile of every channel in order is taken as it is laid out.
        const std::string wholeBytes = OrvTest::ReadFile(dir + "/whole.raw");
        const glm::mat4 wholePlace = glm::translate(glm::mat4(1.0f), glm::vec3(1, 6, 2));
        LiveProjectBuilder::DataFrame whole = frame;
        whole.data = reinterpret_cast<const uint8_t*>(wholeBytes.data());
        whole.dataSize = glm::ivec3(3, 2, 2);
        whole.channels = {0, 1, 2};
        whole.transformation = wholePlace;
        bool wholeCopied = false;
        builder->AddDataFrame(whole, &wholeCopied);
        TaskManager::GetInstance()->Wait();
        EXPECT_TRUE(__atomic_load_n(&wholeCopied, __ATOMIC_ACQUIRE));

        OrvTest::LogCapture log;
        LiveProjectBuilder::DataFrame stray = frame;
        stray.channels = {3};
        bool strayCopied = false;
        builder->AddDataFrame(stray, &strayCopied);
        TaskManager::GetInstance()->Wait();
        EXPECT_TRUE(__atomic_load_n(&strayCopied, __ATOMIC_ACQUIRE));
        EXPECT_NE(log.Text().find("names channel 3 of a project of 3 channels"), std::string::npos) << log.Text();
        Finish(builder, project);

        std::vector<std::string> paste{"fragment", "0", dir + "/fragment.npy"};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                paste.push_back(std::to_string(place[c][r]));
        paste.insert(paste.end(), {"fragment", "0", dir + "/whole.npy"});
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                paste.push_back(std::to_string(wholePlace[c][r]));
        EXPECT_EQ(Check(orv, dir + "/source.npy", {16, 12, 8}, 0, paste), "ok\n");
    }
}
