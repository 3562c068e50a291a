// The mesh review tool in a running engine with the scripted headset (Xvfb)
// over two imported cubes tagged with labels: beginning a review waits for
// loading meshes; markers along a sweep every 2.5 cm of the world at two
// volume scales; the laser's markers where numpy's ray meets the cube; the
// eraser; undo by strokes; grading; the tablet's texts and the dial.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "menustates/meshreviewmenustate.h"
#include "menustates/menustatemachine.h"
#include "meshtoolsession.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "toolchain/components/meshreview/meshreviewtoollogic.h"
#include "toolchain/components/meshreview/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreview/meshreviewtoolscene.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"

namespace
{
using HandTest::HAND_RIGHT;
using MeshToolTest::Floats;
using MeshToolTest::Mat;
using MeshToolTest::PythonNumbers;

struct ReviewRadial : HexaRadialMenuComponent
{
    static void Run(RadialMenuBase* menu, int direction)
    {
        (menu->*(&ReviewRadial::RunAction))(direction, RadialEventKind::Select);
    }
};

TEST(MeshReviewScene, TabletLinesAndTheColourModulo)
{
    const struct
    {
        int colour;
        const char* line;
    } rows[] = {
        {0, "Color: <c#a0a010ff>Red</c>"},
        {3, "Color: <c#a0a010ff>Green</c>"},
        {6, "Color: <c#a0a010ff>Violet</c>"},
        {7, "<c#aa2222ff>ERASER MODE</c>"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MeshReviewToolScene::ColorLine(r.colour), r.line) << r.colour;
    EXPECT_EQ(MeshReviewToolScene::ActionLine(0), "Action: <c#a0a010ff>Count</c>");
    Tool tool(nullptr, "t");
    MeshReviewToolScene scene(&tool);
    for (const auto& c : {std::make_pair(9, 1), std::make_pair(15, 7), std::make_pair(-3, -3), std::make_pair(-9, -1)})
    {
        scene.SetReviewColor(c.first);
        EXPECT_EQ(scene.GetReviewColor(), c.second) << c.first;
    }
}

TEST(MeshReviewScene, TheDialTurnsWithTheThumbAndTicksEveryEighthTurn)
{
    Tool tool(nullptr, "t");
    MeshReviewToolScene scene(&tool);
    // A touch inside the small circle only sets the direction.
    EXPECT_EQ(scene.StepDial(true, glm::vec2(0.2f, 0.0f), 0.01f), 0);
    EXPECT_EQ(scene.m_dialAngle, 0.0f);
    // A quarter turn counter-clockwise in steps of 10 degrees.
    int ticks = 0;
    for (int i = 1; i <= 9; ++i)
    {
        const float a = glm::radians(10.0f * static_cast<float>(i));
        ticks += scene.StepDial(true, 0.9f * glm::vec2(std::cos(a), std::sin(a)), 0.01f);
    }
    EXPECT_NEAR(scene.m_dialAngle, glm::radians(90.0f), 1e-4f);
    // Past 45 degrees one tick; 90 exceeds 2 x 45 only by rounding, so one or two.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 2);
    EXPECT_GT(scene.m_dialVelocity, 0.0f);
    // Let go: the velocity decays to zero and the remainder drifts back.
    for (int i = 0; i < 400; ++i)
        scene.StepDial(false, glm::vec2(0.0f), 0.011f);
    EXPECT_EQ(scene.m_dialVelocity, 0.0f);
    EXPECT_LE(std::fabs(scene.m_dialAccumulator), 0.01f * 0.7853982f + 1e-6f);
}

class MeshReviewSession : public MeshToolTest::MeshToolSession
{
protected:
    void SetUp() override
    {
        MeshToolTest::MeshToolSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus->SetTool(true, "MeshReviewTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "MeshReviewTool");
        m_logic = ActiveTool()->GetComponent<MeshReviewToolLogic>();
        m_scene = ActiveTool()->GetComponent<MeshReviewToolScene>();
        ASSERT_NE(m_logic, nullptr);
        ASSERT_NE(m_scene, nullptr);
        m_points = m_project->GetMeshReviewPointManager();
        m_tipOffset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
    }
    void Send(const std::string& action, const std::string& argument, bool checked = false)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_isChecked = checked;
        event.m_isOngoing = false;
        m_core->GetEventManager()->Dispatch(event, 8);
    }
    void Begin()
    {
        Send("begin_mesh_review", "");
        Steps(1);
        ASSERT_TRUE(Set().GetReviewMode());
        ASSERT_NE(Set().GetCurrentReviewMesh(), nullptr);
    }
    std::vector<MeshReviewPointManager::Marker> Markers() const
    {
        return m_points->GetMarkers(Set().GetCurrentReviewMesh());
    }
    // The right hand facing back with its tip at a world point.
    void TipAt(const glm::vec3& world)
    {
        const glm::vec3 hand = world - m_tipOffset;
        Pose(HAND_RIGHT, glm::vec3(hand.x, hand.z, -hand.y), HandTest::FacingBack());
        Step(0.0305f);
    }
    // The tip's mesh-set point.
    glm::vec3 SetPoint() const
    {
        return glm::vec3(glm::inverse(Set().GetWorldMatrix()) *
                         glm::vec4(m_logic->GetControllerTip(m_controller), 1.0f));
    }
    // A 10 cm sweep along the world x axis in 5 mm steps with the trigger
    // held: the markers it placed.
    std::vector<MeshReviewPointManager::Marker> Sweep(const glm::vec3& start)
    {
        const size_t before = Markers().size();
        TipAt(start);
        Trigger(true);
        for (int i = 1; i <= 20; ++i)
            TipAt(start + glm::vec3(0.005f * static_cast<float>(i), 0.0f, 0.0f));
        Trigger(false);
        const std::vector<MeshReviewPointManager::Marker> all = Markers();
        return std::vector<MeshReviewPointManager::Marker>(all.begin() + static_cast<long>(before), all.end());
    }

    MeshReviewToolLogic* m_logic = nullptr;
    MeshReviewToolScene* m_scene = nullptr;
    MeshReviewPointManager* m_points = nullptr;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
};

TEST_F(MeshReviewSession, BeginningWaitsForLoadingMeshes)
{
    EXPECT_FALSE(m_logic->IsDisabled());
    Set().AddPendingName("still-loading.obj");
    Send("begin_mesh_review", "");
    Steps(1);
    EXPECT_FALSE(Set().GetReviewMode());
    Set().OnMeshLoaded("still-loading.obj", false);
    Send("begin_mesh_review", "");
    Steps(1);
    EXPECT_TRUE(Set().GetReviewMode());
    EXPECT_NE(dynamic_cast<MeshReviewMenuState*>(m_menus->GetFrontState()), nullptr);
    EXPECT_NE(Set().GetCurrentReviewMesh(), nullptr);
}

TEST_F(MeshReviewSession, ASweepPlacesAMarkerEveryTwoAndAHalfCentimetres)
{
    for (const float scale : {1.0f, 2.0f})
    {
        Place(scale, 0.0f, glm::vec3(0.25f, 0.45f, 1.25f));
        Begin();
        const std::vector<MeshReviewPointManager::Marker> placed = Sweep(glm::vec3(0.1f, 0.2f, 1.2f));
        // 10 cm: three or four markers, each 2.5 cm of the world (and one
        // step at most) after the last, in volume units.
        EXPECT_GE(placed.size(), 3u) << scale;
        EXPECT_LE(placed.size(), 4u) << scale;
        for (size_t i = 1; i < placed.size(); ++i)
        {
            const float gap = glm::distance(placed[i].position, placed[i - 1].position) * scale;
            EXPECT_GT(gap, 0.025f) << scale << " " << i;
            EXPECT_LE(gap, 0.0301f) << scale << " " << i;
            EXPECT_EQ(placed[i].color, 0);
            EXPECT_EQ(placed[i].direction, glm::vec3(0.0f));
        }
        // The last marker lies where the tip was then.
        ASSERT_FALSE(placed.empty());
        EXPECT_LT(glm::distance(placed.back().position, SetPoint()), 0.031f / scale) << scale;
    }
}

TEST_F(MeshReviewSession, UndoRemovesWholeStrokesAndTheEraserOneNearMarker)
{
    Begin();
    const std::vector<MeshReviewPointManager::Marker> first = Sweep(glm::vec3(0.1f, 0.2f, 1.2f));
    const std::vector<MeshReviewPointManager::Marker> second = Sweep(glm::vec3(0.1f, 0.25f, 1.2f));
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(Markers().size(), first.size() + second.size());
    RadialMenuComponent* radial = ActiveTool()->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->GetLabel(RadialDirection::Down), "Undo");
    ReviewRadial::Run(radial, RadialDirection::Down);
    EXPECT_EQ(Markers().size(), first.size());
    // The eraser: the tablet says so, a click far from every marker erases
    // nothing, a click 1 cm from one erases that one only.
    Send("select_review_color", "7");
    Steps(1);
    EXPECT_EQ(m_scene->GetShownColorLine(), "<c#aa2222ff>ERASER MODE</c>");
    const glm::mat4 toWorld = Set().GetWorldMatrix();
    const glm::vec3 marker(toWorld * glm::vec4(first.front().position, 1.0f));
    TipAt(marker + glm::vec3(0.0f, 0.0f, 0.05f));
    Trigger(true);
    Trigger(false);
    EXPECT_EQ(Markers().size(), first.size());
    TipAt(marker + glm::vec3(0.0f, 0.0f, 0.01f));
    Trigger(true);
    Step(0.0305f);
    Trigger(false);
    ASSERT_EQ(Markers().size(), first.size() - 1);
    for (const auto& m : Markers())
        EXPECT_NE(m.id, first.front().id);
    // Not a decimal number: the colour stays.
    Send("select_review_color", "3x");
    EXPECT_EQ(m_scene->GetReviewColor(), 7);
    Send("select_review_color", "3");
    Steps(1);
    EXPECT_EQ(m_scene->GetShownColorLine(), "Color: <c#a0a010ff>Green</c>");
    EXPECT_EQ(m_scene->GetShownActionLine(), "Action: <c#a0a010ff>Count</c>");
    ReviewRadial::Run(radial, RadialDirection::Down);
    EXPECT_TRUE(Markers().empty());
}

TEST_F(MeshReviewSession, TheLaserPlacesMarkersWhereTheRayMeetsTheMesh)
{
    Begin();
    // Review the label of the left cube.
    std::shared_ptr<MeshLabelRecord> record = Set().GetCurrentReviewMesh();
    for (int i = 0; i < 3 && record->label == "c"; ++i)
    {
        Set().ReviewNextMesh();
        record = Set().GetCurrentReviewMesh();
    }
    ASSERT_NE(record->label, "c");
    Send("laser_mode", "", true);
    ASSERT_TRUE(m_logic->GetLaserMode());
    AimAt(glm::vec3(0.25f, 1.15f, -0.35f), World("left.obj", glm::vec3(-3.6f, 0.4f, -0.3f)));
    Steps(2);
    const glm::mat4 toWorld = Set().GetWorldMatrix();
    const glm::vec3 origin = m_core->GetVRWorldTransform()->LocalToWorld(m_controller->GetPosition());
    const glm::vec3 direction =
        -glm::vec3(m_core->GetVRWorldTransform()->RotateToWorld(m_controller->GetOrientation())[2]);
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
m = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
o, d = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(2, 3)
inv = np.linalg.inv(m)
o = (inv @ np.r_[o, 1])[:3]
d = inv[:3, :3] @ d
lo, hi = np.array([-5.5, -1.5, -1.5]), np.array([-2.5, 1.5, 1.5])
t1, t2 = (lo - o) / d, (hi - o) / d
t = np.max(np.minimum(t1, t2))
assert t <= np.min(np.maximum(t1, t2))
p = o + t * d
print(' '.join('%.7f' % v for v in list(p) + list(d / np.linalg.norm(d))))
)",
                                                      {Floats(Mat(toWorld)),
                                                       Floats({origin.x, origin.y, origin.z, direction.x, direction.y,
                                                               direction.z})});
    ASSERT_EQ(expected.size(), 6u);
    const glm::vec3 hit(expected[0], expected[1], expected[2]);
    EXPECT_LT(glm::distance(m_logic->m_laserHit, hit), 2e-3f);
    Trigger(true);
    Trigger(false);
    const std::vector<MeshReviewPointManager::Marker> placed = Markers();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_LT(glm::distance(placed[0].position, hit), 2e-3f);
    EXPECT_LT(glm::distance(placed[0].direction, glm::vec3(expected[3], expected[4], expected[5])), 1e-4f);
    // Pointing at no mesh: no hit, no marker.
    AimAt(glm::vec3(0.25f, 1.15f, -0.35f), World("left.obj", glm::vec3(-4.0f, 0.0f, 0.0f)) + glm::vec3(0, 0, 1.5f));
    Steps(1);
    EXPECT_EQ(m_logic->m_laserHit, glm::vec3(0.0f));
    Trigger(true);
    Steps(2);
    Trigger(false);
    EXPECT_EQ(Markers().size(), 1u);
}

// An undo and a grade in the frame the review is left are not written by
// that frame; beginning again keeps them, and writes them, rather than
// reloading the review as it was stored before.
TEST_F(MeshReviewSession, BeginningAgainKeepsWhatTheLastReviewHadNotWritten)
{
    Begin();
    const std::shared_ptr<MeshLabelRecord> graded = Set().GetCurrentReviewMesh();
    ASSERT_FALSE(Sweep(glm::vec3(0.1f, 0.2f, 1.2f)).empty());
    Steps(1);
    ASSERT_FALSE(m_points->GetChanged());
    RadialMenuComponent* radial = ActiveTool()->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    ReviewRadial::Run(radial, RadialDirection::Down);
    ASSERT_TRUE(m_points->GetMarkers(graded).empty());
    ReviewRadial::Run(radial, RadialDirection::Left);
    Send("meshReview_return", "");
    ASSERT_FALSE(Set().GetReviewMode());
    Steps(1);
    Begin();
    EXPECT_EQ(graded->grade, 2);
    EXPECT_TRUE(m_points->GetMarkers(graded).empty());
    // The store holds them too (read from a copy: the store is open).
    const std::string path =
        std::filesystem::path(m_project->GetProjectFile().GetDBAccessor().GetPath()).string();
    const OrvTest::ProcessResult stored = OrvTest::RunPython(R"(
import json, os, shutil, struct, sys, tempfile
import plyvel
copy = os.path.join(tempfile.mkdtemp(), "db")
shutil.copytree(sys.argv[1], copy)
os.remove(os.path.join(copy, "LOCK"))
db = plyvel.DB(copy, create_if_missing=False)
kv = dict(db.iterator())
db.close()
n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
value = kv[kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n] + b"::meshReview"]
document = json.loads(value[4:4 + struct.unpack_from("<i", value)[0]])
for element in document["meshReview"]:
    if element["label"] == sys.argv[2]:
        print(element["grade"], len(element["pointMarkers"] or []))
)",
                                                             {path, graded->label});
    EXPECT_EQ(stored.output, "Bad 0\n");
}

TEST_F(MeshReviewSession, GradesMoveToTheNextLabel)
{
    Begin();
    RadialMenuComponent* radial = ActiveTool()->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->GetLabel(RadialDirection::Right), "Good");
    EXPECT_EQ(radial->GetLabel(RadialDirection::Left), "Bad");
    EXPECT_EQ(radial->GetLabel(RadialDirection::Up), "Skip");
    const std::shared_ptr<MeshLabelRecord> first = Set().GetCurrentReviewMesh();
    ReviewRadial::Run(radial, RadialDirection::Right);
    EXPECT_EQ(first->grade, 1);
    const std::shared_ptr<MeshLabelRecord> second = Set().GetCurrentReviewMesh();
    ASSERT_NE(second, first);
    ReviewRadial::Run(radial, RadialDirection::Up);
    EXPECT_EQ(second->grade, 0);
    const std::shared_ptr<MeshLabelRecord> third = Set().GetCurrentReviewMesh();
    ASSERT_NE(third, second);
    ReviewRadial::Run(radial, RadialDirection::Left);
    EXPECT_EQ(third->grade, 2);
    EXPECT_TRUE(m_points->GetChanged());
    // The second label is the only ungraded one left; grading it keeps it.
    ASSERT_EQ(Set().GetCurrentReviewMesh(), second);
    ReviewRadial::Run(radial, RadialDirection::Right);
    EXPECT_EQ(second->grade, 1);
    EXPECT_EQ(Set().GetCurrentReviewMesh(), second);
}
} // namespace
