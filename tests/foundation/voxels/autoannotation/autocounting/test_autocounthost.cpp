// A count as a host runs it: the engine with its window and a converted
// project, VoxelProject::TiledConvolution called between frames, the host's
// progress-bar callbacks set on the room, and frames until the climbers are
// done.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bindings/csharpcallback.h"
#include "common/menudriver.h"
#include "configsettings/configmanager.h"
#include "counttest.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "hud/hud.h"
#include "multiplayer/roommanager.h"
#include "projectfileio/project/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/voxels/renderschemes/renderschemes.h"

namespace
{
using CountTest::ExpectOnePointPerCentre;
using CountTest::ParsePoints;

// The host's side of the progress bar: every call as a line.
struct BarRecorder : public CSharpCallback
{
    explicit BarRecorder(std::vector<std::string>& log, const char* what) : m_log(log), m_what(what) {}
    void PerformVoidCallback() override { m_log.push_back(m_what); }
    void PerformVoidCallbackStringArg(std::string text) override { m_log.push_back(m_what + " " + text); }
    void PerformVoidCallbackFloatArg(float value) override { m_log.push_back(m_what + " " + std::to_string(value)); }
    void PerformVoidCallbackIntArg(int value) override { m_log.push_back(m_what + " " + std::to_string(value)); }

    std::vector<std::string>& m_log;
    std::string m_what;
};

class AutoCountHost : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        ConfigManager::SetFloatVariable("autoCountKernel", 3.0f);
        ConfigManager::SetBoolVariable("autoCountUseLowRes", false);
        ConfigManager::SetIntVariable("autoCountChn", 0);
        RoomManager* room = m_core->GetRoom();
        room->SetProgressBarCallback(&m_open);
        room->SetUpdateProgressBarCallback(&m_update);
        room->SetCloseProgressBarCallback(&m_close);
    }
    void TearDown() override
    {
        if (m_core)
        {
            RoomManager* room = m_core->GetRoom();
            room->SetProgressBarCallback(nullptr);
            room->SetUpdateProgressBarCallback(nullptr);
            room->SetCloseProgressBarCallback(nullptr);
        }
        for (const char* name : {"autoCountKernel", "autoCountUseLowRes", "autoCountChn"})
            ConfigManager::ResetVariable(name);
        MenuSession::TearDown();
    }

    // Writes the blobs (blobs.py with these arguments), converts them with
    // the orvane command, stores the voxel size the conversion leaves out
    // and opens the project as the current one, its root resident.
    VoxelProject* OpenBlobs(const std::vector<std::string>& arguments)
    {
        const std::string dir = OrvTest::MakeScratchDir("hostblobs");
        std::vector<std::string> args = {dir + "/blobs"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const OrvTest::ProcessResult made =
            OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/blobs.py"), args);
        EXPECT_EQ(made.exitCode, 0) << made.output;
        m_centres = ParsePoints(made.output);
        m_middles.clear();
        for (const std::string& line : OrvTest::SplitLines(made.output))
            if (line.rfind("M ", 0) == 0)
                m_middles.push_back(ParsePoints(line.substr(2)).at(0));
        const std::string orv = dir + "/out/blobs.orv";
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(dir + "/blobs.nrrd") + " -o " +
            OrvTest::ShellQuote(orv) + " 2>&1");
        EXPECT_EQ(converted.exitCode, 0) << converted.output;
        {
            ProjectIO::Project file = ProjectIO::OpenProject(orv);
            EXPECT_EQ(file.GetStatus(), ProjectIO::PS_VALID);
            file.SetVoxelSize(CountTest::k_voxel);
            file.Close();
        }
        VoxelProject* project = OpenProject(orv);
        if (!project)
            return nullptr;
        OctreeDriver* octree = project->GetOctree();
        for (int i = 0; i < 3000; ++i)
        {
            Frames(1);
            if (octree->GetNodeByID(0)->texture.IsLoaded())
                return project;
        }
        ADD_FAILURE() << "the root did not load: missing " << octree->GetCountOfMissingBlock();
        return nullptr;
    }

    // Sets the shown render's threshold so that channel 0's native
    // threshold is t.
    static void SetThreshold(VoxelProject* project, float t)
    {
        RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
        ASSERT_NE(render, nullptr);
        render->GetVec2Parameter("Threshold")->value = glm::vec2(std::log((1.0f - t) * 0.018315639f + t), 0.0f);
        ASSERT_NEAR(render->GetNativeThreshold(0, false).x, t, 1e-5f);
    }

    // Frames until the climbers are done; false when they never are.
    bool FramesUntilDone(VoxelProject* project)
    {
        for (int i = 0; i < 20000; ++i)
        {
            if (project->AreClimbersDone())
                return true;
            Frames(1);
        }
        return project->AreClimbersDone();
    }

    std::vector<glm::vec3> m_centres;
    // The middles of the wide volume's pairs.
    std::vector<glm::vec3> m_middles;
    std::vector<std::string> m_bar;
    BarRecorder m_open{m_bar, "open"};
    BarRecorder m_update{m_bar, "update"};
    BarRecorder m_close{m_bar, "close"};
};

TEST_F(AutoCountHost, OnePointPerBlobAndTheBarClosesOnTheHost)
{
    VoxelProject* project = OpenBlobs({"uint8", "7"});
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(m_centres.size(), 12u);
    SetThreshold(project, 0.2f);
    project->TiledConvolution();
    ASSERT_TRUE(project->GetAutoCounter());
    {
        // A second start while the first runs is refused.
        OrvTest::LogCapture log;
        const AutoCounter* first = project->GetAutoCounter().get();
        project->TiledConvolution();
        EXPECT_NE(log.Text().find("========== Auto counter running. =========="), std::string::npos);
        EXPECT_EQ(project->GetAutoCounter().get(), first);
    }
    bool barShown = false;
    for (int i = 0; i < 20000 && !project->AreClimbersDone(); ++i)
    {
        Frames(1);
        barShown = barShown || m_core->GetHUD()->IsProgressShown();
    }
    ASSERT_TRUE(project->AreClimbersDone());
    Frames(1);
    ExpectOnePointPerCentre(project->GetCountingPointManager()->GetTempPoints(), m_centres);

    // The host saw the bar open with its title, move forward in percent
    // below 100, and close; the head-up display's bar went with it.
    ASSERT_GE(m_bar.size(), 2u);
    EXPECT_EQ(m_bar.front(), "open Auto Counting");
    EXPECT_EQ(m_bar.back(), "close");
    float last = -1.0f;
    for (size_t i = 1; i + 1 < m_bar.size(); ++i)
    {
        ASSERT_EQ(m_bar[i].rfind("update ", 0), 0u) << m_bar[i];
        const float percent = std::stof(m_bar[i].substr(7));
        EXPECT_GE(percent, last);
        EXPECT_LT(percent, 100.0f);
        last = percent;
    }
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(m_core->GetRoom()->HasProgressBar());
    EXPECT_FALSE(m_core->GetHUD()->IsProgressShown());

    // Accepted, the points are the project's; after the reset a new count
    // runs and finds the blobs again.
    project->GetCountingPointManager()->ClearTempPoints(true);
    EXPECT_EQ(project->GetCountingPointManager()->GetCountPointList().size(), m_centres.size());
    project->ResetAutoCounter();
    m_bar.clear();
    project->TiledConvolution(false);
    ASSERT_TRUE(FramesUntilDone(project));
    ExpectOnePointPerCentre(project->GetCountingPointManager()->GetTempPoints(), m_centres);
    // A synchronous run is finished before the frame that would open a bar.
    EXPECT_TRUE(m_bar.empty());
}

// A volume of two levels: "autoCountUseLowRes" counts on the root even with
// the finest blocks resident, where pairs of small blobs 5 voxels apart are
// one object; without it the finest blocks tell them apart.
TEST_F(AutoCountHost, LowResolutionCountsReadTheRoot)
{
    VoxelProject* project = OpenBlobs({"wide"});
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(m_centres.size(), 18u);
    OctreeDriver* octree = project->GetOctree();
    ASSERT_EQ(project->GetProjectFile().GetPyramidHeight(), 1);
    // The finest level shown at a fixed resolution loads the eight leaves;
    // back to the adaptive view, the root loads beside them.
    octree->SetResolutionMode(1);
    octree->UpdateFixedLevel(1, true);
    const auto leavesLoaded = [octree] {
        bool all = true;
        for (int id = 1; id <= 8; ++id)
            all = all && octree->GetNodeByID(id)->texture.IsLoaded();
        return all;
    };
    for (int i = 0; i < 1500 && !leavesLoaded(); ++i)
        Frames(1);
    octree->SetResolutionMode(0);
    for (int i = 0; i < 1500 && !octree->GetNodeByID(0)->texture.IsLoaded(); ++i)
        Frames(1);
    ASSERT_TRUE(leavesLoaded());
    ASSERT_TRUE(octree->GetNodeByID(0)->texture.IsLoaded());
    SetThreshold(project, 0.2f);

    project->TiledConvolution();
    ASSERT_TRUE(FramesUntilDone(project));
    ExpectOnePointPerCentre(project->GetCountingPointManager()->GetTempPoints(), m_centres);

    // On the root the pairs are one object each; positions within two of
    // the root's voxels (twice the finest) of the large blobs and the
    // pairs' middles.
    std::vector<glm::vec3> coarse;
    for (const glm::vec3& c : m_centres)
    {
        bool inPair = false;
        for (const glm::vec3& m : m_middles)
            inPair = inPair || glm::length(c - m) < 4.0f;
        if (!inPair)
            coarse.push_back(c);
    }
    ASSERT_EQ(coarse.size(), 6u);
    coarse.insert(coarse.end(), m_middles.begin(), m_middles.end());
    ConfigManager::SetBoolVariable("autoCountUseLowRes", true);
    project->GetCountingPointManager()->ClearTempPoints(false);
    project->ResetAutoCounter();
    project->TiledConvolution();
    ASSERT_TRUE(FramesUntilDone(project));
    ExpectOnePointPerCentre(project->GetCountingPointManager()->GetTempPoints(), coarse, 2.0f,
                            2.0f * CountTest::k_voxel);
}

// A count left shown while a new one starts: the new count is not done
// until its own points have come, whatever the manager still shows.
TEST_F(AutoCountHost, ANewCountIsDoneOnlyOnceItsPointsCame)
{
    VoxelProject* project = OpenBlobs({"uint8", "7"});
    ASSERT_NE(project, nullptr);
    SetThreshold(project, 0.2f);
    CountingPointManager* manager = project->GetCountingPointManager();
    project->TiledConvolution();
    ASSERT_TRUE(FramesUntilDone(project));
    ASSERT_EQ(manager->GetTempPoints().size(), m_centres.size());
    ASSERT_TRUE(manager->GetDrawTempPoints());

    project->ResetAutoCounter();
    project->TiledConvolution();
    ASSERT_TRUE(project->GetAutoCounter());
    EXPECT_FALSE(project->AreClimbersDone());
    EXPECT_EQ(manager->GetTempPoints().size(), m_centres.size());
    ASSERT_TRUE(FramesUntilDone(project));
    // The new count's points beside the former ones.
    EXPECT_EQ(manager->GetTempPoints().size(), 2 * m_centres.size());
}

// Without the host's callbacks nothing shows, and the count still ends.
TEST_F(AutoCountHost, WithoutHostCallbacksNoBarShows)
{
    RoomManager* room = m_core->GetRoom();
    room->SetProgressBarCallback(nullptr);
    room->SetUpdateProgressBarCallback(nullptr);
    room->SetCloseProgressBarCallback(nullptr);
    VoxelProject* project = OpenBlobs({"uint8", "7"});
    ASSERT_NE(project, nullptr);
    SetThreshold(project, 0.2f);
    project->TiledConvolution();
    bool barShown = false;
    for (int i = 0; i < 20000 && !project->AreClimbersDone(); ++i)
    {
        Frames(1);
        barShown = barShown || m_core->GetHUD()->IsProgressShown() || room->HasProgressBar();
    }
    EXPECT_TRUE(project->AreClimbersDone());
    EXPECT_FALSE(barShown);
    EXPECT_TRUE(m_bar.empty());
    EXPECT_EQ(project->GetCountingPointManager()->GetTempPoints().size(), m_centres.size());
}
} // namespace
