// The auto tracker in a running engine with a six-frame project: boxes and
// their records (read with plyvel and struct), the handles and their drags as
// the auto tracking tool drives them, the frame update and drawing, and the
// tracking run with the runner console.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include "common/menudriver.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "platform/console/runnerconsole.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "projecttestsupport.h"

namespace
{
std::string Vec(const glm::vec3& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

class AutoTrackerSession : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_project = OpenProject(ProjectTest::WriteSmallProjectFile("tracker", 1, 6));
        ASSERT_NE(m_project, nullptr);
        ASSERT_EQ(m_project->GetFrameCount(), 6);
        m_file = m_project->GetProjectFile();
        SetBounds(glm::vec3(-20.0f), glm::vec3(20.0f));
        Frames(1);
    }
    void TearDown() override
    {
        ConfigManager::ResetVariable("demoMode");
        MenuSession::TearDown();
    }
    AutoTracker& Tracker() { return *m_project->GetAutoTracker(); }
    void SetBounds(const glm::vec3& lo, const glm::vec3& hi)
    {
        m_project->GetTransformation()->SetBoundingBox(lo, hi);
    }
    // A fresh tracker of the same project, loaded from its store.
    std::shared_ptr<AutoTracker> Reloaded()
    {
        auto tracker = std::make_shared<AutoTracker>(m_core, false);
        tracker->InjectDB(m_file.GetDBAccessor());
        return tracker;
    }
    void ShowFrame(int frame)
    {
        m_project->LoadFrame(frame, false);
        for (int i = 0; i < 200 && m_project->GetCurrentFrameId() != frame; ++i)
            Frames(1);
        ASSERT_EQ(m_project->GetCurrentFrameId(), frame);
        // The frame's update sees the change.
        Frames(1);
    }

    VoxelProject* m_project = nullptr;
    ProjectIO::Project m_file;
};

TEST_F(AutoTrackerSession, BoxesAreStoredInVoxelsAndLoadBack)
{
    m_file.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
    ShowFrame(2);
    Tracker().AddBox(glm::vec3(2.0f, 3.0f, 8.0f), glm::vec3(1.0f, 1.0f, 4.0f));
    // Corners in either order: the smaller ones are the minimum.
    Tracker().AddBox(glm::vec3(5.0f, 1.0f, 1.0f), glm::vec3(3.0f, 2.0f, 0.0f));
    EXPECT_EQ(Vec(Tracker().GetBoxes().at(1).min), Vec(glm::vec3(3.0f, 1.0f, 0.0f)));
    EXPECT_EQ(Vec(Tracker().GetBoxes().at(1).max), Vec(glm::vec3(5.0f, 2.0f, 1.0f)));
    const std::string checked = ProjectTest::OnStore(m_file, R"(
expect("box 0", struct.unpack("<6fi", db.get(key("autoTracking::boxes::0"))), (2, 2, 2, 4, 6, 4, 2))
expect("box 1", struct.unpack("<6fi", db.get(key("autoTracking::boxes::1"))), (6, 2, 0, 10, 4, 0.5, 2))
expect("keys", sorted(k for k, v in db.iterator(prefix=key("autoTracking::"))),
       [key("autoTracking::boxes::0"), key("autoTracking::boxes::1")])
)");
    EXPECT_EQ(checked, "ok");
    auto loaded = Reloaded();
    ASSERT_EQ(loaded->GetBoxes().size(), 2u);
    EXPECT_EQ(Vec(loaded->GetBoxes().at(0).min), Vec(glm::vec3(1.0f, 1.0f, 4.0f)));
    EXPECT_EQ(Vec(loaded->GetBoxes().at(0).max), Vec(glm::vec3(2.0f, 3.0f, 8.0f)));
    EXPECT_EQ(loaded->GetBoxes().at(0).frame, 2);
    EXPECT_EQ(loaded->GetBoxes().at(1).corners.size(), 8u);
    EXPECT_EQ(loaded->GetBoxes().at(1).edges.size(), 12u);
}

TEST_F(AutoTrackerSession, IdsAreReusedAndRemovalsReachTheStore)
{
    // No "voxelSize": stored as they are.
    for (int i = 0; i < 3; ++i)
        Tracker().AddBox(glm::vec3(float(i)), glm::vec3(float(i) + 1.5f));
    Tracker().RemoveBox(0);
    Tracker().AddBox(glm::vec3(-3.0f), glm::vec3(-1.0f));
    EXPECT_EQ(Vec(Tracker().GetBoxes().at(0).min), Vec(glm::vec3(-3.0f)));
    Tracker().RemoveBox(2);
    const std::string checked = ProjectTest::OnStore(m_file, R"(
expect("box 0", struct.unpack("<6fi", db.get(key("autoTracking::boxes::0"))), (-3, -3, -3, -1, -1, -1, 0))
expect("box 1", struct.unpack("<6fi", db.get(key("autoTracking::boxes::1"))), (1, 1, 1, 2.5, 2.5, 2.5, 0))
expect("box 2", db.get(key("autoTracking::boxes::2")), None)
)");
    EXPECT_EQ(checked, "ok");

    // In demo mode nothing is written or deleted.
    ConfigManager::SetBoolVariable("demoMode", true);
    Tracker().AddBox(glm::vec3(4.0f), glm::vec3(5.0f));
    Tracker().RemoveBox(1);
    EXPECT_EQ(Tracker().GetBoxes().size(), 2u);
    ConfigManager::SetBoolVariable("demoMode", false);
    EXPECT_EQ(ProjectTest::OnStore(m_file, R"(
expect("keys", sorted(k for k, v in db.iterator(prefix=key("autoTracking::boxes::"))),
       [key("autoTracking::boxes::0"), key("autoTracking::boxes::1")])
)"),
              "ok");

    // An id that names no box is not saved.
    {
        OrvTest::LogCapture log;
        Tracker().SaveBox(7);
        EXPECT_NE(log.Text().find("box 7 does not exist"), std::string::npos);
    }
    EXPECT_EQ(ProjectTest::OnStore(m_file, R"(
expect("box 7", db.get(key("autoTracking::boxes::7")), None)
)"),
              "ok");
}

// Records another program or a damaged store left: another experiment's, a
// value cut short, keys that end in no id. They are skipped and the rest,
// and the project, open.
TEST_F(AutoTrackerSession, DamagedRecordsAreSkipped)
{
    Tracker().AddBox(glm::vec3(1.0f), glm::vec3(2.0f));
    EXPECT_EQ(ProjectTest::OnStore(m_file, R"(
good = struct.pack("<6fi", 3, 3, 3, 4, 4, 4, 1)
db.put(key("autoTracking::boxes::4"), good)
db.put(key("autoTracking::boxes::5"), good[:20])
db.put(key("autoTracking::boxes::x"), good)
db.put(key("autoTracking::boxes::99999999999"), good)
db.put(key("autoTracking::boxes::-3"), good)
db.put(b"other::autoTracking::boxes::6", good)
)"),
              "ok");
    OrvTest::LogCapture log;
    auto loaded = Reloaded();
    std::vector<int> ids;
    for (const auto& entry : loaded->GetBoxes())
        ids.push_back(entry.first);
    EXPECT_EQ(ids, (std::vector<int>{0, 4}));
    EXPECT_EQ(Vec(loaded->GetBoxes().at(4).max), Vec(glm::vec3(4.0f)));
    for (const char* skipped : {"::5\"", "::x\"", "::99999999999\"", "::-3\""})
        EXPECT_NE(log.Text().find(skipped), std::string::npos) << skipped;

    // The project itself opens with them.
    const std::string path = m_file.GetPathToOrvFile().string();
    m_core->CloseProjects();
    Frames(1);
    VoxelProject* again = OpenProject(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetAutoTracker()->GetBoxes().size(), 2u);
}

TEST_F(AutoTrackerSession, HandlesAndDrags)
{
    SetBounds(glm::vec3(0.0f), glm::vec3(10.0f));
    AutoTracker& t = Tracker();
    t.AddBox(glm::vec3(0.0f), glm::vec3(1.0f));
    const AutoTracker::TrackingBox& box = t.GetBoxes().at(0);
    EXPECT_EQ(Vec(box.corners[6]->m_position), Vec(glm::vec3(0.0f, 1.0f, 1.0f)));
    EXPECT_EQ(Vec(box.edges[9]->m_position), Vec(glm::vec3(0.5f, 1.0f, 0.0f)));
    // The scene finds the corner handle nearest the tip; hovering it makes
    // the hand's corner record and clears its edge record.
    InteractiveObjectPtr near = t.GetObjectScene()->GetClosestObject(glm::vec3(0.02f, 0.01f, 0.0f), 0.05f);
    ASSERT_EQ(near, box.corners[0]);
    t.SetActiveEdge(0, 3, true);
    near->m_onHoverEnter(true);
    near->m_hoveredPrimary = true;
    EXPECT_EQ(t.GetActiveCorner(true), AutoTracker::HandleRecord(0, 0));
    EXPECT_EQ(t.GetActiveEdge(true).first, -1);
    EXPECT_EQ(t.GetActiveCorner(false).first, -1);

    // Corner 0 pulled past the far side on x becomes corner 1.
    glm::vec3 point(2.0f, 0.5f, 0.5f);
    t.MoveCorner(point, true);
    EXPECT_EQ(Vec(box.min), Vec(glm::vec3(1.0f, 0.5f, 0.5f)));
    EXPECT_EQ(Vec(box.max), Vec(glm::vec3(2.0f, 1.0f, 1.0f)));
    EXPECT_EQ(t.GetActiveCorner(true), AutoTracker::HandleRecord(0, 1));
    EXPECT_TRUE(box.corners[1]->m_hoveredPrimary);
    EXPECT_FALSE(box.corners[0]->m_hoveredPrimary);
    EXPECT_EQ(Vec(box.corners[1]->m_position), Vec(glm::vec3(2.0f, 0.5f, 0.5f)));

    // Corner 7 outside the bounds stops at them.
    t.SetActiveCorner(0, 7, true);
    point = glm::vec3(12.0f, 5.0f, -4.0f);
    t.MoveCorner(point, true);
    EXPECT_EQ(Vec(point), Vec(glm::vec3(10.0f, 5.0f, 0.0f)));
    EXPECT_EQ(Vec(box.min), Vec(glm::vec3(1.0f, 0.5f, 0.0f)));
    EXPECT_EQ(Vec(box.max), Vec(glm::vec3(10.0f, 5.0f, 0.5f)));

    // The edge table's edge 0 of a 2 x 1 x 1 box dragged below the floor:
    // the handle stops at x 1, y 0; z is free.
    t.RemoveBox(0);
    t.AddBox(glm::vec3(3.0f, 3.0f, 3.0f), glm::vec3(5.0f, 4.0f, 4.0f));
    const AutoTracker::TrackingBox& moved = t.GetBoxes().at(0);
    t.SetActiveEdge(0, 0, false);
    point = glm::vec3(0.5f, -3.0f, 4.0f);
    t.MoveEdge(point, false);
    EXPECT_EQ(Vec(point), Vec(glm::vec3(1.0f, 0.0f, 4.0f)));
    EXPECT_EQ(Vec(moved.min), Vec(glm::vec3(0.0f, 0.0f, 4.0f)));
    EXPECT_EQ(Vec(moved.max), Vec(glm::vec3(2.0f, 1.0f, 5.0f)));
    EXPECT_EQ(Vec(moved.edges[0]->m_position), Vec(glm::vec3(1.0f, 0.0f, 4.0f)));

    // Without a record nothing changes; the corner drag still clamps.
    t.SetActiveCorner(-1, -1, true);
    t.SetActiveEdge(-1, -1, true);
    point = glm::vec3(-1.0f, 2.0f, 2.0f);
    t.MoveCorner(point, true);
    EXPECT_EQ(Vec(point), Vec(glm::vec3(0.0f, 2.0f, 2.0f)));
    point = glm::vec3(-1.0f, 2.0f, 2.0f);
    t.MoveEdge(point, true);
    EXPECT_EQ(Vec(point), Vec(glm::vec3(-1.0f, 2.0f, 2.0f)));
    EXPECT_EQ(Vec(moved.min), Vec(glm::vec3(0.0f, 0.0f, 4.0f)));

    // One hand holds a corner, the other removes the box: the drag stops
    // instead of making a new, empty box.
    t.SetActiveCorner(0, 2, true);
    t.SetActiveEdge(0, 5, false);
    t.SetBoxToSave(0);
    t.RemoveBox(0);
    EXPECT_EQ(t.GetActiveCorner(true).first, -1);
    EXPECT_EQ(t.GetActiveEdge(false).first, -1);
    point = glm::vec3(5.0f);
    t.MoveCorner(point, true);
    t.MoveEdge(point, false);
    t.Update(nullptr);
    EXPECT_TRUE(t.GetBoxes().empty());
    EXPECT_EQ(ProjectTest::OnStore(m_file, R"(
expect("keys", list(k for k, v in db.iterator(prefix=key("autoTracking::"))), [])
)"),
              "ok");
}

// The pending save is written by the next update; a frame change switches
// the handles of exactly the boxes of the two frames; drawing only on
// request, for that frame.
TEST_F(AutoTrackerSession, FrameUpdateAndDrawing)
{
    AutoTracker& t = Tracker();
    ShowFrame(3);
    t.AddBox(glm::vec3(0.0f), glm::vec3(1.0f));
    ShowFrame(4);
    t.AddBox(glm::vec3(2.0f), glm::vec3(3.0f));
    ShowFrame(5);
    t.AddBox(glm::vec3(4.0f), glm::vec3(5.0f));
    ShowFrame(3);
    const auto enabled = [&t](int id) {
        return t.GetObjectScene()->GetClosestObject(t.GetBoxes().at(id).corners[0]->m_position, 0.001f) != nullptr;
    };
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1));
    EXPECT_FALSE(enabled(2));
    ShowFrame(4);
    EXPECT_FALSE(enabled(0));
    EXPECT_TRUE(enabled(1));
    EXPECT_FALSE(enabled(2));

    // A drag's end: the box named is saved by the next update.
    AutoTracker::TrackingBox& box = const_cast<AutoTracker::TrackingBox&>(t.GetBoxes().at(1));
    t.SetActiveCorner(1, 7, true);
    glm::vec3 point(3.5f, 3.25f, 3.0f);
    t.MoveCorner(point, true);
    t.SetBoxToSave(1);
    Frames(1);
    EXPECT_EQ(ProjectTest::OnStore(m_file, R"(
expect("box 1", struct.unpack("<6fi", db.get(key("autoTracking::boxes::1"))), (2, 2, 2, 3.5, 3.25, 3, 4))
)"),
              "ok");

    GeometryRenderer renderer(0);
    t.Update(&renderer);
    EXPECT_TRUE(renderer.GetVertices().empty());
    t.SetDeleteArmed(true, false);
    t.SetActiveEdge(1, 4, false);
    t.RequestDraw(true);
    t.Update(&renderer);
    // In id order: box 0 of another frame (a wire box of 16 strip vertices
    // in alpha 50), the shown frame's box 1 (alpha 255) and its 20 spheres,
    // then box 2 of another frame.
    const auto& v = renderer.GetVertices();
    ASSERT_EQ(v.size(), 3u * 16u + 20u);
    const auto colour = [](const GeometryRenderer::Vertex& vertex) { return glm::ivec4(vertex.color); };
    EXPECT_EQ(colour(v[0]), glm::ivec4(10, 160, 10, 50));
    EXPECT_EQ(Vec(v[0].position), Vec(glm::vec3(0.0f)));
    EXPECT_EQ(colour(v[16]), glm::ivec4(10, 160, 10, 255));
    EXPECT_EQ(Vec(v[16].position), Vec(glm::vec3(2.0f)));
    EXPECT_EQ(colour(v[52]), glm::ivec4(10, 160, 10, 50));
    EXPECT_EQ(Vec(v[52].position), Vec(glm::vec3(4.0f)));
    EXPECT_FLOAT_EQ(v[16].size, 0.002f);
    EXPECT_EQ(renderer.GetSpheres().size(), 20u);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        const GeometryRenderer::Vertex& sphere = v[32 + i];
        const InteractiveObjectPtr& handle = i < 8 ? box.corners[i] : box.edges[i - 8];
        EXPECT_EQ(Vec(sphere.position), Vec(handle->m_position));
        if (i == 7)
        {
            EXPECT_EQ(colour(sphere), glm::ivec4(25, 235, 15, 255));
            EXPECT_FLOAT_EQ(sphere.size, 0.0075f);
        }
        else if (i == 8 + 4)
        {
            EXPECT_EQ(colour(sphere), glm::ivec4(160, 10, 10, 255));
            EXPECT_FLOAT_EQ(sphere.size, 0.0075f);
        }
        else
        {
            EXPECT_EQ(colour(sphere), glm::ivec4(158, 43, 17, 255));
            EXPECT_FLOAT_EQ(sphere.size, 0.005f);
        }
    }
    // The request does not carry over.
    renderer.Clear(false);
    t.Update(&renderer);
    EXPECT_TRUE(renderer.GetVertices().empty());
}

// What the host sees of a run: the window hidden while the boxes' lines are
// written, shown again after, playback stopped, both menus asked to refresh
// and the onion series read again from the store.
GLFWwindow* g_window = nullptr;
std::vector<std::string> g_lines;
void RecordLine(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_lines.push_back(std::string(text) + (glfwGetWindowAttrib(g_window, GLFW_VISIBLE) ? " [shown]" : " [hidden]"));
}

TEST_F(AutoTrackerSession, TheRunShowsTheConsoleAndReloadsTheSeries)
{
    AutoTracker& t = Tracker();
    t.AddBox(glm::vec3(0.0f), glm::vec3(1.0f));
    t.AddBox(glm::vec3(2.0f), glm::vec3(3.0f));
    t.SetMenuRefresh(false, false);
    m_project->SetPlayState(true, false);
    ASSERT_TRUE(m_project->GetPlayState());
    // A series a model would have written.
    EXPECT_EQ(ProjectTest::OnStore(m_file, R"(
db.put(key("multiTracking::3"), struct.pack("<3ii", 255, 0, 0, 1) + struct.pack("<i3f", 0, 1, 2, 3))
)"),
              "ok");
    OnionTrackingManager* onions = m_project->GetOnionTrackingManager();
    ASSERT_NE(onions, nullptr);
    EXPECT_EQ(onions->GetSeries().count(3), 0u);

    const std::vector<GLFWwindow*> windows = EnumerateProcessWindows();
    ASSERT_FALSE(windows.empty());
    g_window = windows.front();
    ASSERT_TRUE(glfwGetWindowAttrib(g_window, GLFW_VISIBLE));
    g_lines.clear();
    OrvTest::StdoutCapture out;
    const LoggingFuncType previous = LoggingFunc;
    LoggingFunc = RecordLine;
    t.Run(0);
    LoggingFunc = previous;
    const std::string text = out.Finish();
    PumpRunnerConsole();

    EXPECT_NE(text.find("The Auto Tracker is now working to track the bounding boxes."), std::string::npos);
    const size_t first = text.find("\nStarting tracking of box 1/2");
    const size_t second = text.find("\nStarting tracking of box 2/2");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    ASSERT_EQ(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[2], "\nStarting tracking of box 1/2 [hidden]");
    EXPECT_EQ(g_lines[3], "\nStarting tracking of box 2/2 [hidden]");
    EXPECT_TRUE(glfwGetWindowAttrib(g_window, GLFW_VISIBLE));
    EXPECT_FALSE(m_project->GetPlayState());
    EXPECT_EQ(t.GetMenuRefresh(), std::make_pair(true, true));
    EXPECT_EQ(onions->GetSeries().count(3), 1u);
    // The handles of the shown frame are back.
    EXPECT_NE(t.GetObjectScene()->GetClosestObject(glm::vec3(0.0f), 0.001f), nullptr);
}
} // namespace
