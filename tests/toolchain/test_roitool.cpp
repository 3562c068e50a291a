// The region tool: its arithmetic as tables (hover colours, probe radius,
// the session's stroke record, brush steps, the octree block around a point
// against numpy), and the tool in a running engine with the scripted headset
// (Xvfb) on a converted project: the default region and a drawn box against
// numpy, corner and edge grabs, hover highlights, the other hand's drag, the
// radial sections per state, locking and painting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "handsession.h"
#include "meshworkergate.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "qxframework/qxgui/guilabel.h"
#include "taskmanager/taskmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolscene.h"
#include "virtualdisplay/virtualdisplay.h"

// The manager builds its corners in its frame step; the tests build them
// after every box change the way that step does.
struct ROIManagerTestAccess
{
    static void RebuildCorners(ROIManager& roi)
    {
        if (roi.GetIsRoiDrawn() || roi.GetShowRoi())
        {
            roi.RebuildCornersAndEdges();
            return;
        }
        roi.m_corners.clear();
        roi.m_edges.clear();
    }
};

namespace
{
// Runs a radial section's action as choosing it does.
struct RadialAccess : HexaRadialMenuComponent
{
    static void Run(RadialMenuBase* menu, int direction, int kind)
    {
        (menu->*(&RadialAccess::RunAction))(direction, kind);
    }
};

using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

using HandTest::Floats;
using HandTest::Mat;
using HandTest::PythonNumbers;

std::vector<float> Vec(const glm::vec3& v)
{
    return {v.x, v.y, v.z};
}

TEST(RoiToolArithmetic, HoverColourAndProbeRadius)
{
    const struct
    {
        float distance;
        glm::ivec4 colour;
    } colours[] = {
        {0.0f, {25, 235, 15, 255}},
        {0.0299f, {25, 235, 15, 255}},
        {0.03f, {255, 15, 15, 235}},
        // Half-way to 0.2: t = 0.5.
        {0.115f, {135, 15, 135, 235}},
        {0.1999f, {15, 15, 254, 235}},
    };
    for (const auto& c : colours)
    {
        const glm::ivec4 got = RoiToolLogic::HoverColour(c.distance);
        EXPECT_EQ(got, c.colour) << c.distance;
    }
    const struct
    {
        float scale;
        float radius;
    } radii[] = {
        {0.001f, 4.0f},
        {0.004f, 1.0f},
        // 4 mm is less than half a voxel: half a voxel.
        {0.008f, 0.5f},
        {0.5f, 0.5f},
    };
    for (const auto& r : radii)
        EXPECT_FLOAT_EQ(RoiToolLogic::ProbeRadius(r.scale), r.radius) << r.scale;
}

TEST(RoiToolArithmetic, DialDetentsGiveBrushSizesNeverZero)
{
    TouchpadDial dial;
    RoiToolScene::SetUpDial(dial);
    EXPECT_EQ(dial.detentCount[0], 16);
    EXPECT_FALSE(dial.coast[0]);
    EXPECT_FALSE(dial.wrap);
    EXPECT_NEAR(dial.angle[0], 6.086836f, 1e-5f);
    Tool tool(nullptr, "t");
    RoiToolLogic logic(&tool);
    for (int detent = 0; detent < 16; ++detent)
    {
        logic.SetBrushSizeSteps(RoiToolScene::BrushStepsForDetent(detent));
        EXPECT_NEAR(logic.GetBrushSize(), 0.004f * static_cast<float>(16 - detent), 1e-7f) << detent;
        EXPECT_GT(logic.GetBrushSize(), 0.0f);
    }
    logic.SetBrushSizeSteps(RoiToolScene::BrushStepsForDetent(15));
    EXPECT_FLOAT_EQ(logic.GetBrushSize(), 0.004f);
    logic.SetBrushSizeSteps(RoiToolScene::BrushStepsForDetent(0));
    EXPECT_FLOAT_EQ(logic.GetBrushSize(), 0.064f);
}

TEST(RoiToolArithmetic, TheSessionStrokeAsTable)
{
    glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
    const struct
    {
        const char* name;
        uint16_t id;
        bool erase;
        RoiToolLogic::StrokeOptions options;
        bool flat;
        int type;
        uint32_t flags;
    } rows[] = {
        {"plain sphere", 7, false, {}, false, 0, 7u},
        {"erase cube", 65535, true, {}, false, 1, 65535u + (1u << 17)},
        {"edit current", 3, false, {true, false, false, false}, false, 0, 3u + (1u << 16)},
        {"mask blank", 3, false, {false, true, false, false}, false, 0, 3u + (1u << 20)},
        {"cut planes", 3, false, {false, false, true, false}, false, 0, 3u + (1u << 21)},
        {"painted only", 3, false, {false, false, false, true}, false, 0, 3u + (1u << 22)},
        {"flat sphere", 1, false, {}, true, 0, 1u + (1u << 23)},
        {"everything", 0, true, {true, true, true, true}, true, 1, 0xF30000u},
    };
    for (const auto& r : rows)
    {
        const MaskStroke stroke = RoiToolLogic::BuildMaskStroke(glm::vec3(1.5f, 2.5f, -3.0f), 6.25f, r.id, r.erase,
                                                                r.options, r.flat, r.type, turned);
        EXPECT_EQ(stroke.flags, r.flags) << r.name;
        EXPECT_EQ(stroke.flags & ((1u << 18) | (1u << 19)), 0u) << r.name;
        EXPECT_EQ(stroke.position, glm::vec3(1.5f, 2.5f, -3.0f)) << r.name;
        EXPECT_EQ(stroke.radius, 6.25f) << r.name;
        glm::mat4 expected = turned;
        expected[3][3] = static_cast<float>(r.type);
        // The controller-oriented matrix even for a flat brush.
        EXPECT_EQ(stroke.inverseRotation, expected) << r.name;
    }
}

TEST(RoiToolArithmetic, TheBlockAroundAPointAgainstNumpy)
{
    const std::pair<glm::vec3, glm::vec3> box(glm::vec3(-10.0f, -6.0f, -4.0f), glm::vec3(10.0f, 6.0f, 4.0f));
    const std::vector<glm::vec3> points = {glm::vec3(0.0f), glm::vec3(3.3f, -5.9f, 3.99f),
                                           glm::vec3(-10.0f, 6.0f, -1.0f), glm::vec3(9.99f, 0.01f, -0.01f)};
    std::vector<float> got;
    std::vector<float> pointList;
    for (int height : {0, 1, 3})
        for (const glm::vec3& p : points)
        {
            const std::pair<glm::vec3, glm::vec3> block = RoiToolLogic::FitBlockAroundPoint(p, box, height);
            for (float v : Vec(block.first))
                got.push_back(v);
            for (float v : Vec(block.second))
                got.push_back(v);
        }
    for (const glm::vec3& p : points)
        for (float v : Vec(p))
            pointList.push_back(v);
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
points = np.array([float(v) for v in sys.argv[1].split(',')], dtype=np.float32).reshape(-1, 3)
lo0 = np.array([-10, -6, -4], dtype=np.float32)
hi0 = np.array([10, 6, 4], dtype=np.float32)
out = []
for h in (0, 1, 3):
    for p in points:
        # The octree block at depth h that holds p: cell index by floor, the
        # upper face belonging to the lower cell.
        size = (hi0 - lo0) / np.float32(2 ** h)
        cell = np.ceil((p - lo0) / size).astype(int) - 1
        cell = np.clip(cell, 0, 2 ** h - 1)
        lo = lo0 + cell * size
        out += list(lo) + list(lo + size)
print(' '.join('%.6f' % v for v in out))
)",
                                                      {Floats(pointList)});
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-4f) << i;
}

TEST(RoiToolArithmetic, TheCubeFollowsTheControllerInsideTheVolume)
{
    const glm::mat4 controller =
        glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 1.0f, 0.2f)) *
        glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 1.0f)) *
                            glm::rotate(glm::mat4(1.0f), -0.4f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    const glm::mat4 inverse = RoiToolLogic::BrushInverseRotation(controller, model);
    // A volume offset along the model's x axis, seen in the controller's axes.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
c = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
m = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(4, 4).T
def rot(a):
    r = a[:3, :3]
    return r / np.linalg.norm(r, axis=0)
out = []
for d in np.eye(3):
    world = rot(m) @ d
    out += list(np.linalg.solve(rot(c), world))
print(' '.join('%.7f' % v for v in out))
)",
                                                      {Floats(Mat(controller)), Floats(Mat(model))});
    ASSERT_EQ(expected.size(), 9u);
    for (int axis = 0; axis < 3; ++axis)
    {
        glm::vec4 d(0.0f);
        d[axis] = 1.0f;
        const glm::vec3 local = glm::vec3(inverse * d);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(local[k], expected[static_cast<size_t>(axis * 3 + k)], 1e-5f) << axis << " " << k;
    }
}

// ---------------------------------------------------------------- sessions

// A runtime position of the hand whose tip lands at a world point, for the
// hand's orientation (tip offset measured once).
using HandTest::RuntimeFromTracked;

const char kDeleteWarning[] = "This mode deletes entire masks; this cannot be undone.";

class RoiSession : public HandTest::HandSession
{
protected:
    std::string HudText() const
    {
        const GUILabel* label = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
        return label ? label->m_text : std::string();
    }
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        const std::string folder = OrvTest::MakeScratchDir("roitool");
        // The volume library knows projects by name: a name of this session's
        // own, or the open finds the last session's project and its masks.
        const std::string name = std::filesystem::path(folder).filename().string();
        const std::string input = folder + "/" + name + ".tif";
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:12, 0:14, 0:16]
tifffile.imwrite(sys.argv[1], (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
)",
                                                               {input});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = folder + "/out/" + name + ".orv";
        const OrvTest::ProcessResult converted =
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(input) +
                                " -o " + OrvTest::ShellQuote(orv) + " 2>&1");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ASSERT_EQ(m_project->GetProjectFile().GetPathToOvkFile().parent_path().string(), folder + "/out");
        m_roi = m_project->GetROIManager();
        m_renderer = m_project->GetDVR().lock();
        ASSERT_NE(m_roi, nullptr);
        ASSERT_NE(m_renderer, nullptr);
        // 5 mm voxels in front of the right hand.
        ITransformation* transformation = m_project->GetTransformation();
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        m_menus->SetTool(true, "RoiTool");
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "RoiTool");
        m_logic = ActiveTool()->GetComponent<RoiToolLogic>();
        ASSERT_NE(m_logic, nullptr);
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        m_tipOffset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
    }
    void TearDown() override
    {
        ConfigManager::SetIntVariable("ROIBrushType", 0);
        HandTest::HandSession::TearDown();
    }
    // One frame with the manager's corners up to date.
    void Frame()
    {
        ROIManagerTestAccess::RebuildCorners(*m_roi);
        Step(0.0305f);
        ROIManagerTestAccess::RebuildCorners(*m_roi);
    }
    // The right hand's tip at a world point.
    void TipAt(const glm::vec3& world)
    {
        Pose(HAND_RIGHT, RuntimeFromTracked(world - m_tipOffset), HandTest::FacingBack());
        Frame();
        ASSERT_LT(glm::distance(m_logic->GetControllerTip(m_controller), world), 1e-4f);
    }
    void Trigger(bool pressed)
    {
        Press(HAND_RIGHT, BUTTON_TRIGGER, pressed);
        Frame();
    }
    glm::vec3 World(const glm::vec3& volume) const
    {
        return glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() * glm::vec4(volume, 1.0f));
    }
    std::pair<glm::vec3, glm::vec3> Box() const { return m_project->GetTransformation()->GetBoundingBox(); }
    // numpy's volume point of world points through the model matrix,
    // clamped to the box, as min and max of the pair.
    std::vector<float> NumpyBox(const glm::vec3& a, const glm::vec3& b) const
    {
        const std::pair<glm::vec3, glm::vec3> box = Box();
        std::vector<float> args = Vec(a);
        for (float v : Vec(b))
            args.push_back(v);
        return PythonNumbers(R"(
import sys
import numpy as np
m = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
p = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(2, 3)
lo = np.array([float(v) for v in sys.argv[3].split(',')])
hi = np.array([float(v) for v in sys.argv[4].split(',')])
v = np.linalg.solve(m, np.c_[p, np.ones(2)].T).T[:, :3]
v = np.clip(v, lo, hi)
print(' '.join('%.6f' % x for x in list(v.min(axis=0)) + list(v.max(axis=0))))
)",
                             {Floats(Mat(m_project->GetTransformation()->GetCorrectedTransform())), Floats(args),
                              Floats(Vec(box.first)), Floats(Vec(box.second))});
    }
    // numpy's default region for a tip in the volume (or outside it) and an
    // octree of the given height.
    std::vector<float> NumpyDefaultRegion(const glm::vec3& tip, int height, bool outside) const
    {
        const std::pair<glm::vec3, glm::vec3> box = Box();
        std::vector<float> args = Vec(box.first);
        for (const glm::vec3& v : {box.second, tip})
            for (float x : Vec(v))
                args.push_back(x);
        return PythonNumbers(R"(
import sys
import numpy as np
lo, hi, p = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(3, 3)
h = int(sys.argv[2])
size = (hi - lo) / 2 ** h
if sys.argv[3] == 'outside':
    out = list(-size / 2) + list(size / 2)
else:
    cell = np.clip(np.ceil((p - lo) / size).astype(int) - 1, 0, 2 ** h - 1)
    out = list(lo + cell * size) + list(lo + (cell + 1) * size)
print(' '.join('%.6f' % v for v in out))
)",
                             {Floats(args), std::to_string(height), outside ? "outside" : "inside"});
    }
    void ExpectBox(const std::vector<float>& expected, float tolerance = 1e-3f) const
    {
        ASSERT_EQ(expected.size(), 6u);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(m_roi->GetMin()[axis], expected[static_cast<size_t>(axis)], tolerance) << axis;
            EXPECT_NEAR(m_roi->GetMax()[axis], expected[static_cast<size_t>(axis + 3)], tolerance) << axis;
        }
    }
    // Draws a box between two volume points with the trigger.
    // With the mask preview (resolution mode 0) the release finishes the
    // box; without it the release locks the region at once.
    void DrawBox(const glm::vec3& a, const glm::vec3& b, bool preview = true)
    {
        ASSERT_FALSE(m_roi->GetIsRoiDrawn());
        ASSERT_FALSE(m_roi->GetLocked());
        m_renderer->SetMasksEnabled(true);
        m_project->GetOctree()->SetResolutionMode(preview ? 0 : 1);
        ASSERT_EQ(m_project->GetOctree()->GetIsMaskPreviewEnabled(), preview);
        m_roi->HighlightCorner(-1, true);
        m_roi->HighlightEdge(-1, true);
        TipAt(World(a));
        Trigger(true);
        ASSERT_TRUE(m_logic->IsDrawingNewBox())
            << m_roi->GetLocked() << m_roi->GetIsRoiDrawn() << m_roi->GetEnableResizingForMaskOctree()
            << m_renderer->GetMasksEnabled() << " " << m_roi->GetHighlightedCornerIndex(true) << " "
            << m_roi->GetHighlightedEdgeIndex(true) << " " << m_logic->m_triggerHeld;
        TipAt(World(b));
        Trigger(false);
        ASSERT_FALSE(m_logic->IsDrawingNewBox());
        EXPECT_EQ(m_roi->GetIsRoiDrawn(), preview);
        EXPECT_EQ(m_roi->GetLocked(), !preview);
    }

    // A JSON Lines line placing the right hand so that its tip is at a world
    // point, facing back.
    std::string ScriptTip(int frame, const glm::vec3& world) const
    {
        const glm::vec3 p = RuntimeFromTracked(world - m_tipOffset);
        const glm::quat q = HandTest::FacingBack();
        char line[256];
        std::snprintf(line, sizeof line,
                      "{\"frame\": %d, \"right\": {\"position\": [%.9g, %.9g, %.9g], "
                      "\"orientation\": [%.9g, %.9g, %.9g, %.9g]}}\n",
                      frame, p.x, p.y, p.z, q.w, q.x, q.y, q.z);
        return line;
    }
    // Plays a JSON Lines script on a scripted headset that reads it (in
    // place of the one driven by calls), one frame per line's frame.
    void PlayScript(const std::string& lines, int frames)
    {
        const std::string path = OrvTest::MakeScratchDir("roiscript") + "/session.jsonl";
        char head[160];
        std::snprintf(head, sizeof head,
                      "{\"frame\": 0, \"head\": {\"position\": [%.9g, %.9g, %.9g], \"orientation\": [1, 0, 0, 0]}, "
                      "\"left\": {\"position\": [-0.3, 1.0, -0.2]}}\n",
                      m_head.x, m_head.y, m_head.z);
        OrvTest::WriteFile(path, head + lines);
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [path](Core*) { return std::make_shared<ScriptedVR>(path); });
        VRSelector* selector = m_core->GetVRSelector();
        selector->TrySetState(0);
        ASSERT_TRUE(selector->TrySetState(VRSelector::VR_STATE_OPENVR));
        m_vr = std::dynamic_pointer_cast<ScriptedVR>(selector->GetVR());
        ASSERT_NE(m_vr, nullptr);
        // Leaving the headset put the monitor's viewer back at the start; the
        // script's poses are in the runtime's room.
        m_world->SetAngle(0.0f);
        m_world->SetPosition(glm::vec3(0.0f));
        for (int i = 0; i < frames; ++i)
            Frame();
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
    }

    VoxelProject* m_project = nullptr;
    ROIManager* m_roi = nullptr;
    std::shared_ptr<DenseVoxelRenderer> m_renderer;
    RoiToolLogic* m_logic = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
};

TEST_F(RoiSession, ADrawnBoxHasTheTipsAsCorners)
{
    const std::pair<glm::vec3, glm::vec3> box = Box();
    const glm::vec3 a = glm::mix(box.first, box.second, glm::vec3(0.7f, 0.2f, 0.6f));
    const glm::vec3 b = glm::mix(box.first, box.second, glm::vec3(0.25f, 0.8f, 0.3f));
    // The drag from a script: press at a, move to b, release.
    m_renderer->SetMasksEnabled(true);
    m_project->GetOctree()->SetResolutionMode(0);
    PlayScript(ScriptTip(1, World(a)) + "{\"frame\": 3, \"right\": {\"press\": [\"trigger\"]}}\n" +
                   ScriptTip(5, World(b)) + "{\"frame\": 7, \"right\": {\"release\": [\"trigger\"]}}\n",
               9);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ActiveTool()->GetName(), "RoiTool");
    EXPECT_LT(glm::distance(m_logic->GetControllerTip(m_controller), World(b)), 1e-4f);
    EXPECT_FALSE(m_logic->IsDrawingNewBox());
    EXPECT_TRUE(m_roi->GetIsRoiDrawn());
    ExpectBox(NumpyBox(World(a), World(b)));
    // Past the volume the corner is clamped to it; without the preview the
    // release locks the box as the drag left it.
    m_roi->SetIsRoiDrawn(false);
    m_roi->SetShowRoi(false);
    const glm::vec3 outside = box.second + (box.second - box.first) * 0.5f;
    DrawBox(a, outside, false);
    ASSERT_FALSE(HasFatalFailure());
    ExpectBox(NumpyBox(World(a), World(outside)));
    EXPECT_EQ(m_renderer->GetCurrentMaskID(), m_roi->GetMaskID());
}

TEST_F(RoiSession, HoverHighlightsAndColoursByDistance)
{
    const std::pair<glm::vec3, glm::vec3> box = Box();
    DrawBox(glm::mix(box.first, box.second, glm::vec3(0.2f)), glm::mix(box.first, box.second, glm::vec3(0.8f)));
    ASSERT_FALSE(HasFatalFailure());
    // Resizable: the hint shows what a grab would do.
    m_roi->SetLocked(true);
    m_roi->SetEnableResizingForMaskOctree(true);
    Frame();
    const std::vector<glm::vec3> corners = m_roi->GetRoiCorners();
    ASSERT_EQ(corners.size(), 8u);
    const glm::vec3 corner = World(corners[5]);
    // Away from the box along a diagonal: 0.02 m highlights, 0.1 m only
    // colours, 0.25 m nothing.
    const glm::vec3 away = glm::normalize(World(corners[5]) - World((m_roi->GetMin() + m_roi->GetMax()) * 0.5f));
    TipAt(corner + 0.02f * away);
    EXPECT_EQ(m_roi->GetHighlightedCornerIndex(true), 5);
    EXPECT_EQ(m_logic->GetHintIcon(), 2);
    TipAt(corner + 0.1f * away);
    EXPECT_EQ(m_roi->GetHighlightedCornerIndex(true), -1);
    EXPECT_EQ(m_logic->GetHintIcon(), 0);
    EXPECT_TRUE(m_logic->m_highlighting);
    TipAt(corner + 0.25f * away);
    EXPECT_EQ(m_roi->GetHighlightedCornerIndex(true), -1);
    EXPECT_FALSE(m_logic->m_highlighting);
}

TEST_F(RoiSession, ACornerGrabResizesAndReordersAnEdgeGrabMoves)
{
    const std::pair<glm::vec3, glm::vec3> box = Box();
    const glm::vec3 low = glm::mix(box.first, box.second, glm::vec3(0.3f));
    const glm::vec3 high = glm::mix(box.first, box.second, glm::vec3(0.6f));
    DrawBox(low, high);
    ASSERT_FALSE(HasFatalFailure());
    // The corner at the box's maximum, grabbed and pulled past the minimum
    // on x.
    const std::vector<glm::vec3> corners = m_roi->GetRoiCorners();
    const int top = RoiToolLogic::FindNearestPoint(corners, m_roi->GetMax());
    TipAt(World(corners[static_cast<size_t>(top)]) + glm::vec3(0.0f, 0.0f, 0.005f));
    ASSERT_EQ(m_roi->GetHighlightedCornerIndex(true), top);
    Trigger(true);
    ASSERT_TRUE(m_logic->IsDraggingCorner());
    EXPECT_EQ(m_controller->GetVibrations().back().first, 2.0f);
    const glm::vec3 target = glm::mix(box.first, box.second, glm::vec3(0.1f, 0.8f, 0.7f));
    TipAt(World(target));
    Trigger(false);
    EXPECT_FALSE(m_logic->IsDraggingCorner());
    ExpectBox(NumpyBox(World(low), World(target)));

    // An edge: the whole box moves with the edge's midpoint, its size kept.
    m_roi->HighlightCorner(-1, true);
    const glm::vec3 size = m_roi->GetMax() - m_roi->GetMin();
    const glm::vec3 before = m_roi->GetMin();
    const std::vector<std::pair<glm::vec3, glm::vec3>> edges = m_roi->GetRoiEdges();
    const glm::vec3 middle = (edges[0].first + edges[0].second) * 0.5f;
    TipAt(World(middle));
    ASSERT_EQ(m_roi->GetHighlightedEdgeIndex(true), 0);
    Trigger(true);
    ASSERT_TRUE(m_logic->IsDraggingEdge());
    const glm::vec3 shift(0.5f, -0.5f, 0.5f);
    TipAt(World(middle + shift));
    Trigger(false);
    EXPECT_NEAR(glm::distance(m_roi->GetMax() - m_roi->GetMin(), size), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(m_roi->GetMin(), before + shift), 0.0f, 1e-3f);
}

TEST_F(RoiSession, AGrabIsIgnoredWhileTheOtherHandDrags)
{
    const std::pair<glm::vec3, glm::vec3> box = Box();
    DrawBox(glm::mix(box.first, box.second, glm::vec3(0.3f)), glm::mix(box.first, box.second, glm::vec3(0.6f)));
    ASSERT_FALSE(HasFatalFailure());
    m_menus->SetTool(false, "RoiTool");
    Frame();
    RoiToolLogic* other = ActiveTool(false)->GetComponent<RoiToolLogic>();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, m_logic);
    const std::vector<glm::vec3> corners = m_roi->GetRoiCorners();
    other->m_draggingCorner = true;
    TipAt(World(corners[0]));
    // The other hand's drag keeps this hand from highlighting and grabbing.
    m_roi->HighlightCorner(0, true);
    Trigger(true);
    EXPECT_FALSE(m_logic->IsDraggingCorner());
    Trigger(false);
    other->m_draggingCorner = false;
    other->m_drawingNewBox = true;
    Trigger(true);
    EXPECT_FALSE(m_logic->IsDraggingCorner());
    Trigger(false);
    other->m_drawingNewBox = false;
    Trigger(true);
    EXPECT_TRUE(m_logic->IsDraggingCorner());
    Trigger(false);
}

TEST_F(RoiSession, TheDefaultRegionOutsideAndInsideTheVolume)
{
    const std::pair<glm::vec3, glm::vec3> box = Box();
    const int height = m_project->GetProjectFile().GetPyramidHeight();
    ASSERT_FALSE(m_renderer->GetMasksEnabled());
    // Outside: the finest block's size centred on the origin.
    const glm::vec3 outside = box.second + glm::vec3(8.0f);
    TipAt(World(outside));
    Trigger(true);
    Trigger(false);
    EXPECT_TRUE(m_roi->GetIsRoiDrawn());
    EXPECT_TRUE(m_roi->GetLocked());
    EXPECT_TRUE(m_roi->GetEnableResizingForMaskOctree());
    EXPECT_TRUE(m_renderer->GetMasksEnabled());
    ExpectBox(NumpyDefaultRegion(m_logic->GetControllerTipInProject(m_controller), height, true));

    // Inside, after deactivating and unlocking: the finest block with the tip.
    m_roi->SetIsRoiDrawn(false);
    m_roi->SetLocked(false);
    m_roi->SetEnableResizingForMaskOctree(false);
    m_renderer->SetMasksEnabled(false);
    m_project->GetOctree()->SetResolutionMode(1);
    const glm::vec3 inside = glm::mix(box.first, box.second, glm::vec3(0.7f, 0.3f, 0.55f));
    TipAt(World(inside));
    ASSERT_FALSE(m_project->GetOctree()->GetIsMaskPreviewEnabled());
    Trigger(true);
    const glm::vec3 insideTip = m_logic->GetControllerTipInProject(m_controller);
    Trigger(false);
    ExpectBox(NumpyDefaultRegion(insideTip, height, false));
}

TEST_F(RoiSession, RadialSectionsAndHintsPerRegionState)
{
    HexaRadialMenuComponent* menu = ActiveTool()->GetComponent<HexaRadialMenuComponent>();
    ASSERT_NE(menu, nullptr);
    const auto labels = [&] {
        std::vector<std::string> out;
        for (int section : {2, 3, 4, 5, 6, 7})
            out.push_back(menu->GetLabel(section));
        return out;
    };
    const struct
    {
        const char* name;
        bool drawn;
        bool locked;
        bool resizing;
        std::vector<std::string> labels;
    } rows[] = {
        {"no region", false, false, false, {"", "", "", "", "", ""}},
        {"resizable", true, true, true, {"Deactivate ROI", "Lock ROI", "", "", "", ""}},
        {"locked",
         true,
         true,
         false,
         {"Merge Mode", "New Mask", "Select Mode", "Paint Mode", "Delete Mode", "Unlock ROI"}},
    };
    for (const auto& r : rows)
    {
        m_roi->SetIsRoiDrawn(r.drawn);
        m_roi->SetLocked(r.locked);
        m_roi->SetEnableResizingForMaskOctree(r.resizing);
        m_logic->UpdateRadialMenu();
        EXPECT_EQ(labels(), r.labels) << r.name;
    }
    // In 2-D segmentation the menu stays as it was.
    m_roi->SetIsRoiDrawn(true);
    m_roi->SetIs2DSegmentationMode(true);
    m_roi->SetEnableResizingForMaskOctree(true);
    m_logic->UpdateRadialMenu();
    EXPECT_EQ(labels(), rows[2].labels);
    m_roi->SetIs2DSegmentationMode(false);
    m_roi->SetEnableResizingForMaskOctree(false);
    m_logic->UpdateRadialMenu();

    // The mode sections set the edit mode; the delete warning comes once.
    const struct
    {
        int section;
        int mode;
        int hint;
    } modes[] = {{RadialDirection::UpLeft, 1, 6}, {RadialDirection::Left, 2, 5}, {RadialDirection::DownLeft, 3, 7},
                 {RadialDirection::UpRight, 0, 4}};
    for (const auto& m : modes)
    {
        RadialAccess::Run(menu, m.section, RadialEventKind::Select);
        EXPECT_EQ(m_roi->GetMaskEditMode(), m.mode) << m.section;
        Press(HAND_RIGHT, BUTTON_TRIGGER, true);
        Step(0.0305f);
        Step(0.0305f);
        EXPECT_EQ(m_logic->GetHintIcon(), m.hint) << m.section;
        Press(HAND_RIGHT, BUTTON_TRIGGER, false);
        Step(0.0305f);
        if (m.mode == RoiToolLogic::MODE_DELETE)
        {
            EXPECT_EQ(HudText(), kDeleteWarning);
        }
    }
    EXPECT_TRUE(m_logic->GetDeleteWarningShown());
    // Once per tool: choosing Delete again shows nothing new.
    m_core->GetHUD()->ShowText("other", 5000, 0);
    RadialAccess::Run(menu, RadialDirection::DownLeft, RadialEventKind::Select);
    EXPECT_EQ(m_roi->GetMaskEditMode(), RoiToolLogic::MODE_DELETE);
    EXPECT_EQ(HudText(), "other");

    // "New Mask" with every id in use keeps the current one and says so: the
    // root block holds ids 1 to 65535.
    m_project->SetMaskID(7, false);
    Raster full = Raster::ConstructEmpty(Raster::R16, glm::ivec3(256, 256, 1));
    ASSERT_NE(full.GetData(), nullptr);
    uint16_t* ids = reinterpret_cast<uint16_t*>(full.GetData());
    for (size_t i = 0; i < 65536; ++i)
        ids[i] = static_cast<uint16_t>(i);
    m_project->GetOctree()->SetMaskOctreeVoxelGrid(0, full);
    m_logic->NewMask();
    EXPECT_EQ(HudText(), "No unused masks found.");
    EXPECT_EQ(m_roi->GetMaskID(), 7);
    // With one id free, that one.
    ids[4242] = 0;
    m_project->GetOctree()->SetMaskOctreeVoxelGrid(0, full);
    m_logic->NewMask();
    EXPECT_EQ(m_roi->GetMaskID(), 4242);
}

TEST_F(RoiSession, LockingWhileSavingIsRefusedAndOneProjectDoesNotCrash)
{
    const std::pair<glm::vec3, glm::vec3> box = Box();
    DrawBox(glm::mix(box.first, box.second, glm::vec3(0.2f)), glm::mix(box.first, box.second, glm::vec3(0.7f)));
    ASSERT_FALSE(HasFatalFailure());
    // One project: drags and a new mask touch no attached project.
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
    const std::vector<glm::vec3> corners = m_roi->GetRoiCorners();
    TipAt(World(corners[3]));
    Trigger(true);
    TipAt(World(corners[3]) + glm::vec3(0.01f));
    Trigger(false);
    m_logic->NewMask();
    Frame();

    m_roi->SetLocked(true);
    m_roi->SetEnableResizingForMaskOctree(true);
    OctreeDriver* octree = m_project->GetOctree();
    octree->SetIsSavingMaskBlock(true);
    m_logic->SetRoiLocked(true);
    EXPECT_TRUE(m_roi->GetEnableResizingForMaskOctree());
    octree->SetIsSavingMaskBlock(false);
    m_logic->SetRoiLocked(true);
    EXPECT_FALSE(m_roi->GetEnableResizingForMaskOctree());
    m_logic->SetRoiLocked(false);
    EXPECT_TRUE(m_roi->GetEnableResizingForMaskOctree());
    EXPECT_EQ(octree->GetResolutionMode(), 1);
}

TEST_F(RoiSession, PaintingSendsOneStrokePerFrameAtTheTip)
{
    // A locked region in paint mode.
    const std::pair<glm::vec3, glm::vec3> box = Box();
    const glm::vec3 centre = (box.first + box.second) * 0.5f;
    // The click that places the default region, from a script.
    PlayScript(ScriptTip(1, World(centre)) + "{\"frame\": 3, \"right\": {\"press\": [\"trigger\"]}}\n" +
                   "{\"frame\": 5, \"right\": {\"release\": [\"trigger\"]}}\n",
               7);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_roi->GetIsRoiDrawn());
    m_logic->SetRoiLocked(true);
    ASSERT_TRUE(m_roi->GetLocked());
    ASSERT_FALSE(m_roi->GetEnableResizingForMaskOctree());
    ASSERT_EQ(m_roi->GetMaskEditMode(), 0);
    const float scale = m_project->GetTransformation()->GetScale();
    const struct
    {
        const char* name;
        int type;
        bool erase;
    } rows[] = {{"sphere", 0, false}, {"cube", 1, false}, {"erasing sphere", 0, true}};
    for (const auto& r : rows)
    {
        ConfigManager::SetIntVariable("ROIBrushType", r.type);
        if (r.erase)
        {
            Press(HAND_RIGHT, BUTTON_GRIP, true);
            Frame();
            EXPECT_TRUE(m_logic->IsEraseHeld()) << r.name;
        }
        Trigger(true);
        Frame();
        // The stroke is measured from the volume's minimum corner.
        const glm::vec3 tip = m_logic->GetControllerTipInProject(m_controller) - Box().first;
        const MaskStroke& stroke = m_logic->GetLastStroke();
        EXPECT_LT(glm::distance(stroke.position, tip), 1e-3f) << r.name;
        EXPECT_NEAR(stroke.radius, 0.02f / scale, 1e-3f) << r.name;
        EXPECT_EQ(stroke.flags & 0xFFFFu, m_roi->GetMaskID()) << r.name;
        EXPECT_EQ((stroke.flags >> 17) & 1u, r.erase ? 1u : 0u) << r.name;
        EXPECT_EQ(stroke.inverseRotation[3][3], static_cast<float>(r.type)) << r.name;
        EXPECT_EQ(m_renderer->GetBrushRotation()[3][3], static_cast<float>(r.type)) << r.name;
        EXPECT_EQ(m_logic->GetHintIcon(), r.erase ? 8 : 4) << r.name;
        if (r.erase)
        {
            // Letting go of the grip ends the stroke with the trigger down.
            Press(HAND_RIGHT, BUTTON_GRIP, false);
            Frame();
            EXPECT_FALSE(m_logic->m_triggerHeld);
        }
        Trigger(false);
    }
}
} // namespace

namespace
{
// The resident mask blocks the last frame drew, as python reads them: per
// block its box (six f32), the texture's size (three i32) and its 16-bit ids
// (x fastest).
std::string DumpResidentMasks(OctreeDriver* octree, const std::string& path)
{
    std::string bytes;
    for (const OctreeDriver::DrawnEntry& entry : octree->GetDrawnList())
    {
        VolumeTexture texture = octree->GetMaskOctreeVoxelGrid(entry.id);
        if (!texture.IsLoaded())
            continue;
        const glm::ivec3 size = texture.GetSize();
        std::vector<uint16_t> ids(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) *
                                  static_cast<size_t>(size.z));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GLint format = 0;
        glGetTextureLevelParameteriv(texture.GetTextureId(), 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        const GLenum layout = format == GL_R16UI ? GL_RED_INTEGER : GL_RED;
        glGetTextureImage(texture.GetTextureId(), 0, layout, GL_UNSIGNED_SHORT,
                          static_cast<GLsizei>(ids.size() * sizeof(uint16_t)), ids.data());
        const float box[6] = {entry.box.min.x, entry.box.min.y, entry.box.min.z,
                              entry.box.max.x, entry.box.max.y, entry.box.max.z};
        bytes.append(reinterpret_cast<const char*>(box), sizeof box);
        bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
        bytes.append(reinterpret_cast<const char*>(ids.data()), ids.size() * sizeof(uint16_t));
    }
    OrvTest::WriteFile(path, bytes);
    return path;
}

// numpy's check of the dumped blocks: every voxel of the brush (a sphere of
// radius r, a cube of half side r turned by the inverse rotation, or a flat
// disc of radius r one voxel thick) holds id, every voxel outside does not,
// nor any voxel within the erased radius (sys.argv[7], a sphere); voxels
// within half a voxel of a surface are left out. Prints the painted count
// and the mismatches.
const char kBrushCheck[] = R"(
import struct
import sys
import numpy as np
data = open(sys.argv[1], 'rb').read()
centre = np.array([float(v) for v in sys.argv[2].split(',')])
r = float(sys.argv[3])
kind = sys.argv[4]
# The cube's axes: the controller's in the world, seen from the volume.
def rot(a):
    r = np.array([float(v) for v in a.split(',')]).reshape(4, 4).T[:3, :3]
    return r / np.linalg.norm(r, axis=0)
controller, model = sys.argv[5].split(';')
inverse = rot(controller).T @ rot(model)
mask_id = int(sys.argv[6])
pos = 0
painted = 0
wrong = 0
while pos < len(data):
    box = np.array(struct.unpack_from('<6f', data, pos)); pos += 24
    size = np.array(struct.unpack_from('<3i', data, pos)); pos += 12
    n = int(np.prod(size))
    ids = np.frombuffer(data, dtype='<u2', count=n, offset=pos).reshape(size[2], size[1], size[0]); pos += 2 * n
    z, y, x = np.mgrid[0:size[2], 0:size[1], 0:size[0]]
    v = np.stack([x, y, z], axis=-1) + 0.5
    p = box[:3] + (box[3:] - box[:3]) * v / size
    step = np.max((box[3:] - box[:3]) / size)
    d = p - centre
    h = 0.5 * step * np.sqrt(3)
    if kind == 'sphere':
        dist = np.linalg.norm(d, axis=-1)
    elif kind == 'flat':
        # The tip is at a voxel centre: its slab alone.
        dist = np.where(np.abs(d[..., 2]) < 0.5 * step, np.linalg.norm(d[..., :2], axis=-1), np.inf)
    else:
        dist = np.max(np.abs(d @ inverse.T), axis=-1)
    inside = dist <= r - h
    outside = dist > r + h
    if len(sys.argv) > 7:
        erased = np.linalg.norm(d, axis=-1)
        inside &= erased > float(sys.argv[7]) + h
        outside |= erased <= float(sys.argv[7]) - h
    hit = ids == mask_id
    painted += int(hit.sum())
    wrong += int((inside & ~hit).sum() + (outside & hit).sum())
print(painted, wrong)
)";
} // namespace

TEST_F(RoiSession, PaintedVoxelsAreTheBrushAndUnlockingSavesThem)
{
    ConfigManager::SetBoolVariable("maskBlank", true);
    const std::pair<glm::vec3, glm::vec3> box = Box();
    const glm::vec3 centre = glm::mix(box.first, box.second, glm::vec3(0.45f, 0.55f, 0.5f));
    TipAt(World(centre));
    Trigger(true);
    Trigger(false);
    m_logic->SetRoiLocked(true);
    ASSERT_TRUE(m_roi->GetLocked());
    ASSERT_FALSE(m_roi->GetEnableResizingForMaskOctree());
    OctreeDriver* octree = m_project->GetOctree();
    const uint16_t id = m_roi->GetMaskID();
    m_renderer->SetCurrentMaskID(id);
    // 12 mm: 2.4 voxels of 5 mm.
    m_logic->SetBrushSizeSteps(3);
    const std::string folder = OrvTest::MakeScratchDir("roitoolpaint");
    const struct
    {
        const char* name;
        int type;
        bool flat;
        glm::quat orientation;
    } rows[] = {
        {"sphere", 0, false, HandTest::FacingBack()},
        {"flat sphere", 0, true, HandTest::FacingBack()},
        {"turned cube", 1, false, glm::angleAxis(0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)))},
    };
    const glm::vec3 voxelCentre = centre + glm::vec3(0.0f, 0.0f, 0.5f);
    for (const auto& r : rows)
    {
        ConfigManager::SetIntVariable("ROIBrushType", r.type);
        m_renderer->SetFlatStroke(r.flat);
        // The flat brush's slab is one voxel: its tip sits at a voxel centre.
        const glm::vec3 at = r.flat ? voxelCentre : centre;
        // The tip's offset from the hand in this orientation.
        Pose(HAND_RIGHT, RuntimeFromTracked(World(at) - m_tipOffset), r.orientation);
        Frame();
        const glm::vec3 offset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
        Pose(HAND_RIGHT, RuntimeFromTracked(World(at) - offset), r.orientation);
        Frame();
        ASSERT_LT(glm::distance(m_logic->GetControllerTip(m_controller), World(at)), 1e-4f) << r.name;
        const glm::vec3 tip = m_logic->GetControllerTipInProject(m_controller);
        const auto stroke = [&](bool erase) {
            if (erase)
            {
                Press(HAND_RIGHT, BUTTON_GRIP, true);
                Frame();
            }
            Trigger(true);
            Frame();
            Frame();
            const MaskStroke made = m_logic->GetLastStroke();
            Trigger(false);
            if (erase)
            {
                Press(HAND_RIGHT, BUTTON_GRIP, false);
                Frame();
            }
            return made;
        };
        const MaskStroke painted = stroke(false);
        EXPECT_EQ((painted.flags >> 23) & 1u, r.flat ? 1u : 0u) << r.name;
        const glm::mat4 hand =
            m_core->GetVRWorldTransform()->PlaceInWorld(m_controller->GetOrientation(), m_controller->GetPosition());
        const std::string axes =
            Floats(Mat(hand)) + ";" + Floats(Mat(m_project->GetTransformation()->GetCorrectedTransform()));
        const std::string kind = r.flat ? "flat" : r.type == 0 ? "sphere" : "cube";
        const auto check = [&](const std::string& name, const std::vector<std::string>& erased) {
            std::vector<std::string> args = {DumpResidentMasks(octree, folder + "/" + name + ".bin"),
                                             Floats(Vec(tip)),
                                             std::to_string(painted.radius),
                                             kind,
                                             axes,
                                             std::to_string(id)};
            args.insert(args.end(), erased.begin(), erased.end());
            const std::vector<float> result = PythonNumbers(kBrushCheck, args);
            ASSERT_EQ(result.size(), 2u) << name;
            EXPECT_GT(result[0], r.flat ? 8.0f : 20.0f) << name;
            EXPECT_EQ(result[1], 0.0f) << name;
        };
        check(r.name, {});
        if (r.type == 1)
            break;
        if (!r.flat)
        {
            // The grip erases a smaller sphere (8 mm) out of it.
            m_logic->SetBrushSizeSteps(2);
            ConfigManager::SetIntVariable("ROIBrushType", 0);
            const MaskStroke erased = stroke(true);
            EXPECT_EQ((erased.flags >> 17) & 1u, 1u);
            check(std::string(r.name) + " erased", {std::to_string(erased.radius)});
            m_logic->SetBrushSizeSteps(3);
        }
        // Erase the rest for the next row.
        stroke(true);
    }
    m_renderer->SetFlatStroke(false);
    ConfigManager::SetBoolVariable("maskBlank", false);

    // Unlocking saves the edited blocks: the mask file holds a record with
    // the painted id (the independent reader).
    ASSERT_TRUE(octree->HasMaskBlocksToSave());
    m_logic->SetRoiLocked(false);
    m_roi->WaitForTasks();
    Frame();
    EXPECT_FALSE(octree->HasMaskBlocksToSave());
    EXPECT_TRUE(m_roi->GetEnableResizingForMaskOctree());
    const std::string ovk = m_project->GetProjectFile().GetPathToOvkFile().string();
    const OrvTest::ProcessResult read = OrvTest::RunCommand(
        "/usr/bin/python3 " + OrvTest::ShellQuote(ORV_ORVREADER) + " " + OrvTest::ShellQuote(ovk) +
        " | /usr/bin/python3 -c \"import json,sys; d=json.load(sys.stdin); "
        "print(sum(" + std::to_string(id) + " in r['ids'] for r in d['records']), d['problems'])\" 2>&1");
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output.rfind("0 ", 0), std::string::npos) << read.output;
    EXPECT_NE(read.output.find(" []"), std::string::npos) << read.output;
}

namespace
{
// The ids the resident blocks hold, and how many voxels each.
const char kIdCount[] = R"(
import struct
import sys
import numpy as np
data = open(sys.argv[1], 'rb').read()
pos = 0
counts = {}
while pos < len(data):
    pos += 24
    size = struct.unpack_from('<3i', data, pos); pos += 12
    n = size[0] * size[1] * size[2]
    ids, c = np.unique(np.frombuffer(data, dtype='<u2', count=n, offset=pos), return_counts=True); pos += 2 * n
    for i, k in zip(ids, c):
        counts[int(i)] = counts.get(int(i), 0) + int(k)
print(' '.join('%d %d' % (i, counts[i]) for i in sorted(counts) if i != 0))
)";
} // namespace

TEST_F(RoiSession, ProbesSelectMergeAndDeleteMasks)
{
    ConfigManager::SetBoolVariable("maskBlank", true);
    const std::pair<glm::vec3, glm::vec3> box = Box();
    // Voxel centres (model units are voxels here): a probe of 0.8 voxels
    // reaches the voxel it is in; brushes of 2.4 voxels 4 voxels apart do
    // not touch.
    const glm::vec3 left(-3.5f, 0.5f, 0.5f);
    const glm::vec3 middle(0.5f, 0.5f, 0.5f);
    const glm::vec3 right(3.5f, 0.5f, 0.5f);
    ASSERT_EQ(box.second - box.first, glm::vec3(16.0f, 16.0f, 12.0f));
    TipAt(World(left));
    Trigger(true);
    Trigger(false);
    m_logic->SetRoiLocked(true);
    ASSERT_FALSE(m_roi->GetEnableResizingForMaskOctree());
    m_logic->SetBrushSizeSteps(3);
    OctreeDriver* octree = m_project->GetOctree();
    const std::string folder = OrvTest::MakeScratchDir("roitoolprobe");
    // Masks 1 on the left, 2 on the right, 3 in the middle.
    const glm::vec3 places[] = {left, right, middle};
    for (uint16_t id : {1, 2, 3})
    {
        m_project->SetMaskID(id, false);
        m_renderer->SetCurrentMaskID(id);
        TipAt(World(places[id - 1]));
        Trigger(true);
        Frame();
        Trigger(false);
    }
    int dumps = 0;
    // (id, voxel count) pairs of the resident blocks, read by numpy.
    const auto counts = [&]() {
        return PythonNumbers(kIdCount, {DumpResidentMasks(octree, folder + "/" + std::to_string(dumps++) + ".bin")});
    };
    const std::vector<float> painted = counts();
    ASSERT_EQ(painted.size(), 6u);
    EXPECT_EQ(painted[0], 1.0f);
    EXPECT_EQ(painted[2], 2.0f);
    EXPECT_EQ(painted[4], 3.0f);
    // The probe reaches 4 mm (0.8 voxels here).
    EXPECT_FLOAT_EQ(RoiToolLogic::ProbeRadius(m_project->GetTransformation()->GetScale()), 0.8f);

    // Select: the probed mask becomes current on release.
    m_roi->SetMaskEditMode(RoiToolLogic::MODE_SELECT);
    ASSERT_EQ(m_roi->GetMaskID(), 3);
    TipAt(World(left));
    Trigger(true);
    Frame();
    EXPECT_EQ(m_renderer->GetHoveredMaskID(), 1);
    Trigger(false);
    EXPECT_EQ(m_roi->GetMaskID(), 1);

    // Merge: held from the left mask into the middle one, the middle mask
    // takes the left one's id (the frame after the probe finds it), once.
    m_roi->SetMaskEditMode(RoiToolLogic::MODE_MERGE);
    TipAt(World(left));
    Trigger(true);
    TipAt(World(middle));
    Frame();
    Frame();
    const std::vector<float> merged = counts();
    Trigger(false);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0], 1.0f);
    EXPECT_EQ(merged[1], painted[1] + painted[5]);
    EXPECT_EQ(merged[2], 2.0f);
    EXPECT_EQ(merged[3], painted[3]);

    // Delete over the right mask: the press asks the next pass for a delete
    // pick at the tip, 4 mm wide, measured from the volume's minimum.
    m_roi->SetMaskEditMode(RoiToolLogic::MODE_DELETE);
    TipAt(World(right));
    Press(HAND_RIGHT, BUTTON_TRIGGER, true);
    m_vr->PollEvents(m_tools.get());
    EXPECT_TRUE(m_renderer->HasProbeRequest());
    EXPECT_FLOAT_EQ(m_renderer->GetBrushRadius(), 0.8f);
    EXPECT_LT(glm::distance(m_renderer->GetBrushPosition(), right - box.first), 1e-3f);
    // The frame that finds the mask and the next clear it from every block.
    Frame();
    Frame();
    const std::vector<float> deleted = counts();
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0], 1.0f);
    EXPECT_EQ(deleted[1], merged[1]);
    // Still held, the tip moves over the merged mask: it goes too.
    TipAt(World(left));
    Frame();
    Frame();
    EXPECT_TRUE(counts().empty());
    Trigger(false);
    ConfigManager::SetBoolVariable("maskBlank", false);
}

namespace
{
// The mesh names the closed project's store lists for its current
// experiment (plyvel, out of the archive).
const char kStoredMeshes[] = R"(
import os
import struct
import sys
import tempfile
import zipfile
import plyvel
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
store = next(root for root, _, files in os.walk(folder) if "CURRENT" in files)
db = plyvel.DB(store, create_if_missing=False)
kv = dict(db.iterator())
db.close()
n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
prefix = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n] + b"::meshMeta::"
print(' '.join(sorted(k[len(prefix):].decode() for k in kv if k.startswith(prefix))))
)";
} // namespace

TEST_F(RoiSession, SurfacesLightTheIndicatorThenSaveOrDiscard)
{
    ConfigManager::SetBoolVariable("maskBlank", true);
    const std::pair<glm::vec3, glm::vec3> box = Box();
    const glm::vec3 centre = glm::mix(box.first, box.second, glm::vec3(0.5f));
    TipAt(World(centre));
    Trigger(true);
    Trigger(false);
    m_logic->SetRoiLocked(true);
    const uint16_t id = m_roi->GetMaskID();
    m_renderer->SetCurrentMaskID(id);
    m_logic->SetBrushSizeSteps(4);
    Trigger(true);
    Frame();
    Trigger(false);
    ConfigManager::SetBoolVariable("maskBlank", false);
    m_logic->SetRoiLocked(false);
    m_roi->WaitForTasks();
    Frame();
    m_roi->SetRoiBB(box.first, box.second, true);
    m_project->GetOctree()->SetMaskedVolumeByID(id, 1.0f);
    MeshManager* meshes = m_project->GetMeshManager();
    meshes->SetMarchingCubesSmoothness(0);
    meshes->SetCreateByIntensity(false);
    meshes->SetMarchingCubesDepth(1);
    const std::shared_ptr<MeshSet> set = m_project->GetMeshSetPtr();
    DefaultToolScene* scene = ActiveTool()->GetComponent<RoiToolScene>();
    ASSERT_NE(scene, nullptr);
    const auto title = [&] {
        GUIElement* root = m_menus->GetPromptRoot();
        GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement("promptTitle")) : nullptr;
        return m_display->IsViewVisible(7) && label ? label->m_text : std::string("<no prompt>");
    };
    const auto answer = [&](const char* option) {
        QX::BasicEvents::GUIAction action;
        action.m_action = option;
        m_core->GetEventManager()->Dispatch(action, 128);
        TaskManager::GetInstance()->Update();
        Frame();
    };
    // Surfaces asked for: the indicator is lit while the mesh work runs,
    // then the prompt asks. The workers are held so the work cannot end
    // before a frame has seen it running.
    const auto create = [&]() -> bool
    {
        HandTest::MeshWorkerGate gate(meshes);
        m_logic->RequestSurfaces();
        m_project->CreateMesh();
        Frame();
        EXPECT_TRUE(meshes->GetHasRunningTasks());
        const bool lit = scene->IsIndicatorVisible();
        EXPECT_EQ(title(), "<no prompt>");
        gate.Open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (meshes->GetHasRunningTasks() && std::chrono::steady_clock::now() < deadline)
        {
            Frame();
            if (meshes->GetHasRunningTasks())
            {
                EXPECT_EQ(title(), "<no prompt>");
            }
        }
        Frame();
        EXPECT_FALSE(scene->IsIndicatorVisible());
        return lit;
    };
    EXPECT_TRUE(create());
    ASSERT_EQ(set->GetUnsavedCount(), 1u);
    const std::string name = set->GetMeshes().at(0)->GetName();
    EXPECT_EQ(title(), "Save surfaces?");
    answer("promptOption2");
    StepsWhile([&] {
        ROIManagerTestAccess::RebuildCorners(*m_roi);
        return meshes->GetHasRunningTasks() || set->GetUnsavedCount() != 0;
    });
    Frame();
    EXPECT_EQ(set->GetUnsavedCount(), 0u);
    EXPECT_FALSE(m_logic->IsPromptShown());

    // Again, discarded: the new mesh leaves the set, the saved one stays.
    EXPECT_TRUE(create());
    EXPECT_EQ(set->GetMeshes().size(), 2u);
    EXPECT_EQ(title(), "Save surfaces?");
    answer("promptOption1");
    EXPECT_EQ(set->GetUnsavedCount(), 0u);
    ASSERT_EQ(set->GetMeshes().size(), 1u);
    EXPECT_EQ(set->GetMeshes().at(0)->GetName(), name);

    const std::string store = m_project->GetProjectFile().GetPathToOvkFile().parent_path().string() + "/" +
                              m_project->GetProjectFile().GetPathToOvkFile().stem().string() + ".ovm";
    m_core->CloseProjects();
    const OrvTest::ProcessResult stored = OrvTest::RunPython(kStoredMeshes, {store});
    EXPECT_EQ(stored.output, name + "\n");
}
