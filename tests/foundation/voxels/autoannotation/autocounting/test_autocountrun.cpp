// Whole counts of converted volumes of Gaussian blobs (blobs.py) on
// llvmpipe: the counter reads the driver's resident blocks, climbs on the
// pool's workers and delivers one temporary point per blob near scipy's
// centre of mass.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../marchingcubesgl/gpupasses.h"
#include "counttest.h"
#include "../../octree/octreeview.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "projectfileio/project/projectio.h"
#include "taskmanager/taskmanager.h"

namespace
{
using CountTest::ExpectOnePointPerCentre;
using CountTest::k_voxel;
using CountTest::ParsePoints;
using CountTest::VoxelDistance;

// Fixture for whole counts: Open prepares a project with its blocks loaded, Counter builds a count
// over a region, and Frames drives an asynchronous one until it delivers.
class AutoCountRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GpuPasses::UseEngineShaders());
        // The settings are fixed here so the results don't depend on the configured defaults. They
        // are set before a counter exists.
        ConfigManager::SetFloatVariable("autoCountKernel", 3.0f);
        ConfigManager::SetBoolVariable("autoCountUseLowRes", false);
        ConfigManager::SetIntVariable("autoCountChn", 0);
    }
    // The variables belong to the process, not the fixture, so a value left behind would reach the
    // tests that run afterwards.
    void TearDown() override
    {
        for (const char* name : {"autoCountKernel", "autoCountUseLowRes", "autoCountChn"})
            ConfigManager::ResetVariable(name);
    }

    // Converts the blobs, binds a driver and loads every finest block.
    bool Open(const std::string& kind)
    {
        // Each voxel type gets its own directory, so the second pass of a test doesn't pick up the
        // first one's files.
        const std::string dir = OrvTest::MakeScratchDir("blobs_" + kind);
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/blobs.py"), {dir + "/blobs", kind, "7"});
        // EXPECT is used throughout because the function returns a bool, which rules out ASSERT. A
        // failed step is recorded and the function carries on.
        EXPECT_EQ(made.exitCode, 0) << made.output;
        // The script prints the blob centres, and these are the truth the counts are measured
        // against.
        m_centres = ParsePoints(made.output);
        EXPECT_EQ(m_centres.size(), 12u);
        const OrvTest::ProcessResult converted =
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " +
                                OrvTest::ShellQuote(dir + "/blobs.nrrd") + " -o " +
                                OrvTest::ShellQuote(dir + "/out/blobs.orv") + " 2>&1");
        EXPECT_EQ(converted.exitCode, 0) << converted.output;
        m_orv = dir + "/out/blobs.orv";
        m_project = ProjectIO::OpenProject(m_orv);
        EXPECT_EQ(m_project.GetStatus(), ProjectIO::PS_VALID);
        // The conversion keeps no voxel size; the project's setting gives it.
        m_project.SetVoxelSize(k_voxel);
        // Fixes the centred extent at -32..32, -32..32 and -64..64, which the region test relies
        // on for its corners.
        EXPECT_EQ(m_project.GetProjectDimensions(), glm::vec3(64.0f, 64.0f, 128.0f));
        m_driver = std::make_unique<OctreeDriver>();
        m_driver->Init(m_project, &m_view.transformation, nullptr, &m_renderer, nullptr, false);
        const int h = m_project.GetPyramidHeight();
        const int k = m_project.GetTreeK();
        int first = 0;
        int count = 1;
        // Nodes are numbered level by level from the root, so the finest level starts after all
        // coarser ones. With k = 8 and h = 2, first is 1 + 8 = 9 and count 64, ids 9 to 72; with h
        // = 0 it is the root alone.
        for (int level = 0; level < h; ++level)
        {
            first += count;
            count *= k;
        }
        // Loading is spread over many updates, so this plays frames until all the finest nodes are
        // resident. It gives up after 4000 rounds, at least 20 seconds of sleeping.
        for (int i = 0; i < 4000; ++i)
        {
            m_view.Look(*m_driver, glm::vec3(0.0f, 0.0f, -3.0f), glm::vec3(0.0f), 5000.0f);
            m_driver->Update();
            TaskManager::GetInstance()->Update();
            bool all = true;
            for (int id = first; id < first + count; ++id)
                all = all && m_driver->GetNodeByID(id)->texture.IsLoaded();
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Reports the state of the cache with the failure, since a timeout alone wouldn't tell a
        // missing root from a few missing blocks.
        ADD_FAILURE() << "the finest blocks did not load: height " << h << ", tree " << k << ", root "
                      << m_driver->GetNodeByID(0)->texture.IsLoaded() << ", missing "
                      << m_driver->GetCountOfMissingBlock() << ", cache " << m_driver->GetMaxCachedBlockCount();
        return false;
    }

    // Two zero corners count the whole volume. The counter gets raw pointers to the driver, the
    // points and the pool, so the points must outlive it; the tests declare them first.
    std::shared_ptr<AutoCounterDisField> Counter(CountingPointManager& points, const glm::vec3& lo,
                                                 const glm::vec3& hi, bool async)
    {
        return std::make_shared<AutoCounterDisField>(m_driver.get(), m_project, lo, hi, &points, &m_pool, 0.2f,
                                                     async);
    }

    // Frames until the points are delivered; progress never falls.
    bool Frames(AutoCounterDisField& counter, CountingPointManager& points)
    {
        float last = 0.0f;
        // The delivery of temporary points is the end signal. The round limit turns a count that
        // never delivers into a false return instead of a hang.
        for (int i = 0; i < 20000 && !points.GetDrawTempPoints(); ++i)
        {
            // The pool is advanced from this thread once per round, as a frame loop would do it,
            // and the sleep below leaves the workers time to run.
            m_pool.Update();
            const float progress = counter.GetProgress();
            EXPECT_GE(progress, last);
            last = progress;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return points.GetDrawTempPoints();
    }

    std::vector<glm::vec3> m_centres;
    std::string m_orv;
    ProjectIO::Project m_project;
    OctreeTest::View m_view;
    DenseVoxelRenderer m_renderer;
    // Holds pointers to the view's transformation and to the renderer, so it is declared after
    // them and thereby destroyed before them.
    std::unique_ptr<OctreeDriver> m_driver;
    // Declared last, so the pool goes first at destruction, while the driver still exists.
    PacedTaskManager m_pool;
};

TEST_F(AutoCountRun, OnePointPerBlobInBothRuns)
{
    for (const char* kind : {"uint8", "uint16"})
    {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(Open(kind));
        CountingPointManager asyncPoints;
        auto counter = Counter(asyncPoints, glm::vec3(0.0f), glm::vec3(0.0f), true);
        counter->Run();
        // An asynchronous Run must return without having delivered; the points arrive during
        // Frames.
        EXPECT_FALSE(asyncPoints.GetDrawTempPoints());
        ASSERT_TRUE(Frames(*counter, asyncPoints));
        EXPECT_EQ(counter->GetProgress(), 1.0f);
        const std::vector<glm::vec3> found = asyncPoints.GetTempPoints();
        ExpectOnePointPerCentre(found, m_centres);

        // The synchronous run on the card's climbers finds the same blobs.
        CountingPointManager syncPoints;
        // The last argument selects the synchronous run, which has delivered by the time Run
        // returns, so no frames are played.
        auto once = Counter(syncPoints, glm::vec3(0.0f), glm::vec3(0.0f), false);
        once->Run();
        EXPECT_TRUE(syncPoints.GetDrawTempPoints());
        EXPECT_EQ(once->GetProgress(), 1.0f);
        const std::vector<glm::vec3> again = syncPoints.GetTempPoints();
        // Equal counts, together with a partner within one voxel for each point below, tie the two
        // runs together without requiring the same order or identical positions.
        ASSERT_EQ(again.size(), found.size());
        for (const glm::vec3& p : again)
        {
            float best = 1e9f;
            for (const glm::vec3& q : found)
                best = std::min(best, VoxelDistance(p, q));
            EXPECT_LE(best, 1.0f);
        }
    }
}

TEST_F(AutoCountRun, RegionCountsOnlyItsBlobs)
{
    ASSERT_TRUE(Open("uint8"));
    // The plane, on the axis that has one, farthest from every blob centre
    // (in voxels), with blobs on either side.
    int axis = 0;
    float plane = 0.0f;
    float gap = 0.0f;
    for (int a = 0; a < 3; ++a)
    {
        std::vector<float> cs;
        for (const glm::vec3& c : m_centres)
            cs.push_back(c[a]);
        std::sort(cs.begin(), cs.end());
        // Gaps are divided by the voxel size so that the axes compete in voxels; otherwise an axis
        // with longer voxels would win with the same number of them.
        for (size_t i = 1; i < cs.size(); ++i)
            if ((cs[i] - cs[i - 1]) / k_voxel[a] > gap)
            {
                gap = (cs[i] - cs[i - 1]) / k_voxel[a];
                // Rounding down moves the plane off the midpoint by less than one unit: centres at
                // 10 and 21 give 15, not 15.5.
                plane = std::floor((cs[i] + cs[i - 1]) / 2.0f);
                axis = a;
            }
    }
    // More than 8 voxels between neighbours puts both over 4 from the midpoint, so the cut doesn't
    // run through the middle of a blob.
    ASSERT_GT(gap, 8.0f);
    std::vector<glm::vec3> inside;
    for (const glm::vec3& c : m_centres)
        if (c[axis] < plane)
            inside.push_back(c);
    ASSERT_FALSE(inside.empty());
    // With all the blobs inside, a counter that ignored its region would pass too.
    ASSERT_LT(inside.size(), m_centres.size());
    // Starts as the volume's far corner; only the chosen axis is pulled in to the plane, so the
    // region keeps the side below it.
    glm::vec3 hi(32.0f, 32.0f, 64.0f);
    hi[axis] = plane;
    CountingPointManager points;
    auto counter = Counter(points, glm::vec3(-32.0f, -32.0f, -64.0f), hi, true);
    counter->Run();
    ASSERT_TRUE(Frames(*counter, points));
    ExpectOnePointPerCentre(points.GetTempPoints(), inside);
}

// With nothing resident (the cache emptied, as before a first frame or
// under a fixed level) a count reads the root first and finds the blobs on
// it, on the low-resolution setting as shipped and without it, in both
// runs.
TEST_F(AutoCountRun, CountsReadTheRootWhenNothingIsResident)
{
    ASSERT_TRUE(Open("uint8"));
    // At height 0 the root is also the finest level, so reading only the root loses no detail and
    // all the blobs can be expected.
    ASSERT_EQ(m_project.GetPyramidHeight(), 0);
    for (bool lowRes : {true, false})
        for (bool async : {true, false})
        {
            SCOPED_TRACE(std::string(lowRes ? "low resolution, " : "resident blocks, ") +
                         (async ? "asynchronous" : "synchronous"));
            ConfigManager::SetBoolVariable("autoCountUseLowRes", lowRes);
            // Open has just loaded the blocks, and the previous pass loaded the root again, so the
            // cache is emptied before each count.
            m_driver->ClearCache();
            ASSERT_FALSE(m_driver->GetNodeByID(0)->texture.IsLoaded());
            CountingPointManager points;
            auto counter = Counter(points, glm::vec3(0.0f), glm::vec3(0.0f), async);
            counter->Run();
            // The root is already loaded when Run returns, in the asynchronous case too, before
            // any frame has been played.
            EXPECT_TRUE(m_driver->GetNodeByID(0)->texture.IsLoaded());
            // Only the asynchronous run needs frames to deliver; the synchronous one must have
            // done so inside Run.
            ASSERT_TRUE(async ? Frames(*counter, points) : points.GetDrawTempPoints());
            ExpectOnePointPerCentre(points.GetTempPoints(), m_centres);
        }
}

// A region without a voxel on one axis delivers nothing at once and reports
// the count finished.
TEST_F(AutoCountRun, EmptyRegionDeliversAtOnce)
{
    ASSERT_TRUE(Open("uint8"));
    for (bool async : {true, false})
    {
        CountingPointManager points;
        // The corners share x = 1, so the region has no thickness there. Corners that are zero on
        // all axes mean the whole volume instead, so those wouldn't test this.
        auto counter = Counter(points, glm::vec3(1.0f, -8.0f, -8.0f), glm::vec3(1.0f, 8.0f, 8.0f), async);
        counter->Run();
        // No frames are played in either mode: with nothing to climb, even the asynchronous run
        // has to deliver within Run.
        EXPECT_TRUE(points.GetDrawTempPoints()) << async;
        EXPECT_TRUE(points.GetTempPoints().empty());
        EXPECT_EQ(counter->GetProgress(), 1.0f);
    }
}
// Accepted points are stored; the command's export writes them.
TEST_F(AutoCountRun, AcceptedPointsAreExported)
{
    ASSERT_TRUE(Open("uint8"));
    const std::string orv = m_orv;
    {
        CountingPointManager points;
        // Ties the points to the project's store before the count, so that accepting them below
        // writes records the export can find.
        points.InjectDB(m_project.GetDBAccessor());
        auto counter = Counter(points, glm::vec3(0.0f), glm::vec3(0.0f), true);
        counter->Run();
        ASSERT_TRUE(Frames(*counter, points));
        // Passing true accepts the temporary points into the stored list, which must then hold one
        // entry per blob.
        points.ClearTempPoints(true);
        EXPECT_EQ(points.GetCountPointList().size(), m_centres.size());
    }
    // The export runs in another process on the same project, so this one lets go first: the
    // driver, which was set up with the project, and then the project itself.
    m_driver.reset();
    m_project.Close();
    const std::string csv = OrvTest::ScratchRoot() + "/counts.csv";
    const OrvTest::ProcessResult exported = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(orv) + " export counts " +
        OrvTest::ShellQuote(csv) + " 2>&1");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    // The centres travel as one argument, "x y z;" for each. The trailing separator leaves an
    // empty piece at the end, which the script drops.
    std::string centres;
    for (const glm::vec3& c : m_centres)
        centres += std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) + ";";
    // Every row's position (the last three numbers) within 1.5 voxels of
    // exactly one centre, one row per centre.
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"(
import csv
import sys
import numpy as np
rows = list(csv.reader(open(sys.argv[1])))
points = []
for row in rows:
    try:
        points.append([float(v) for v in row[-3:]])
    except ValueError:
        pass
points = np.array(points)
centres = np.array([[float(v) for v in c.split()] for c in sys.argv[2].split(";") if c])
vox = np.array([1.0, 1.0, 2.0])
assert len(points) == len(centres), (len(points), len(centres))
for c in centres:
    near = np.sum(np.linalg.norm((points - c) / vox, axis=1) <= 1.5)
    assert near == 1, (c, near)
print("ok")
)",
                                                              {csv, centres});
    // Tests that the output begins with "ok". The script prints it only after its last assertion,
    // so a failed one leaves a traceback here instead, shown with the failure.
    EXPECT_EQ(checked.output.rfind("ok", 0), 0u) << checked.output;
}
} // namespace
