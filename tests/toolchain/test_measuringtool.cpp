// The measuring tool in a running engine with the scripted headset (Xvfb) on
// a converted project: polylines, line segments, finishing and hiding;
// angles and switching modes; cut planes; deleting with the grip; dragging
// points (with the other hand editing meanwhile); the tablet against PIL; the
// menu's actions and the two hands' check boxes. The tips are predicted by
// numpy from the controller poses and the project's placement, the store is
// read back with plyvel and struct, the exported table with python's csv and
// the configuration with xml.etree.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "clientprobe.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "handsession.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "tabletscreen.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/measuringtool/measuringtoollogic.h"
#include "toolchain/components/measuringtool/measuringtoolmenuhandler.h"
#include "toolchain/components/measuringtool/measuringtoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TRIGGER;
using ToolTest::ExpectScreen;

// The two values are separate bits, 8 and 16. Act passes one of them to Dispatch to choose which
// hand's menu receives the event.
constexpr uint64_t kRightToolMenu = 8;
constexpr uint64_t kLeftToolMenu = 16;

// Turns the tracked axes into the ones Pose takes: y and z swap and the new z changes sign, so (1,
// 2, 3) becomes (1, 3, -2). It is a pure rotation, so distances between points stay the same.
glm::vec3 RuntimeFromTracked(const glm::vec3& tracked)
{
    return glm::vec3(tracked.x, tracked.z, -tracked.y);
}

// Joins the values with commas for a python argument, which the scripts split and pass to float().
// An empty vector gives an empty string.
std::string Numbers(const std::vector<float>& values)
{
    std::ostringstream out;
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    // The stream's default of six would add rounding error to the comparisons.
    out.precision(9);
    for (size_t i = 0; i < values.size(); ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// Runs a radial direction's action as choosing it does.
struct RadialAccess : RadialMenuComponent
{
    // The member pointer is named through the derived struct, which gives access to RunAction even
    // where it is protected, and is then applied to the real menu. No RadialAccess object is made.
    static void Run(RadialMenuBase* menu, int direction)
    {
        (menu->*(&RadialAccess::RunAction))(direction, RadialEventKind::Select);
    }
};

// The python side of the store checks: the project's store as a dict of
// its current experiment's items, the tips in project units through the
// placement (numpy), and the float records.
constexpr const char* kStoreReading = R"(
import os, struct, sys, tempfile, zipfile
import numpy as np
import plyvel
def items(ovm):
    folder = tempfile.mkdtemp()
    zipfile.ZipFile(ovm).extractall(folder)
    store = next(root for root, _, files in os.walk(folder) if 'CURRENT' in files)
    db = plyvel.DB(store, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    n = struct.unpack_from('<i', kv.get(b'currentExp', struct.pack('<i', 7) + b'default'))[0]
    prefix = kv.get(b'currentExp', struct.pack('<i', 7) + b'default')[4:4 + n] + b'::'
    return dict((k[len(prefix):].decode(), v) for k, v in kv.items() if k.startswith(prefix))
def floats(kv, key, count):
    assert len(kv[key]) == 4 * count, (key, len(kv[key]))
    return np.array(struct.unpack('<%df' % count, kv[key]), dtype=float)
def count(kv, key):
    return struct.unpack('<i', kv[key])[0] if key in kv else 0
def project(matrix, worlds):
    m = np.array([float(v) for v in matrix.split(',')]).reshape(4, 4).T
    w = np.array([float(v) for v in worlds.split(',')]).reshape(-1, 3)
    return np.array([np.linalg.solve(m, np.r_[p, 1.0])[:3] for p in w]), m
def label_offset(m):
    return np.linalg.solve(m, np.array([0.0, 0.0, -0.012, 0.0]))[:3]
def angle(ref1, vertex, ref2):
    a = (ref1 - vertex) / np.linalg.norm(ref1 - vertex)
    b = (ref2 - vertex) / np.linalg.norm(ref2 - vertex)
    return np.arccos(np.clip(np.dot(a, b), -1, 1)) * 57.295784
problems = []
def near(what, got, want, tol=2e-3):
    if not np.allclose(got, want, atol=tol, rtol=1e-4):
        problems.append('%s: got %r, want %r' % (what, np.round(got, 5).tolist(), np.round(want, 5).tolist()))
)";

// Drives the tool through controller poses and buttons and keeps the real tip of each click. A
// test then turns those tips into project units in python and compares them with what was stored.
// SetUp leaves the right hand holding the tool, both measuring options off and a project open.
class MeasuringSession : public HandTest::HandSession
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in a called function leaves that function and not its caller.
        // HasFatalFailure is therefore asked after each stage, or the code below would run on null
        // pointers.
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        // Virtual, so a derived fixture can bring its own project. It must also fill m_orv, which
        // the export checks pass to the command line.
        OpenProject();
        if (HasFatalFailure())
            return;
        m_project = m_core->GetCurrentProject();
        m_manager = m_project->GetMeasuringToolManager();
        ASSERT_NE(m_manager, nullptr);
        // The options are kept in config.xml and so outlive a test. Each test starts from both
        // being off, whatever an earlier one left behind.
        ConfigManager::SetBoolVariable("measureLineSegments", false);
        ConfigManager::SetBoolVariable("measureWithinCutplanes", false);
        m_menus->SetTool(true, "MeasuringTool");
        // The tool change needs frames to take effect before the active tool and its components
        // can be looked up.
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "MeasuringTool");
        m_logic = ActiveTool()->GetComponent<MeasuringToolLogic>();
        m_scene = ActiveTool()->GetComponent<MeasuringToolScene>();
        ASSERT_NE(m_logic, nullptr);
        ASSERT_NE(m_scene, nullptr);
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        // The distance from the controller's origin to the tool's tip, in world space. It holds
        // for one orientation, which is why TipAt gives each pose the same facing and then checks
        // where the tip really landed.
        m_tipOffset = m_logic->GetControllerTip(m_controller) - m_controller->GetPosition();
        const std::string ovk = m_project->GetProjectFile().GetPathToOvkFile().string();
        // Swaps the extension of the project's file for .ovm: a path ending in "scan.ovk" gives
        // one ending in "scan.ovm". That file is the zip archive which the python side unpacks to
        // reach the store.
        m_store = ovk.substr(0, ovk.size() - std::filesystem::path(ovk).extension().string().size()) + ".ovm";
    }
    void TearDown() override
    {
        // Put back before the base class tears the engine down, so that options a test switched on
        // do not reach the next one.
        ConfigManager::SetBoolVariable("measureLineSegments", false);
        ConfigManager::SetBoolVariable("measureWithinCutplanes", false);
        HandTest::HandSession::TearDown();
    }
    virtual void OpenProject() { OpenSampleProject("measuringtool", m_orv); }
    // One frame of 0.0305 s. A single frame stays under the 0.05 s send interval of a drag and two
    // frames, 0.061 s, pass it; the session test counts on this.
    void Frame() { Step(0.0305f); }
    glm::vec3 World(const glm::vec3& project) const { return m_project->GetTransformation()->ModelToWorld(project); }
    // A hand's tip at a project point (the right hand's by default).
    void TipAt(const glm::vec3& project, int hand = HAND_RIGHT)
    {
        const bool right = hand == HAND_RIGHT;
        const glm::vec3 offset = right ? m_tipOffset : m_leftTipOffset;
        // Works backwards from the wanted tip: project point to world, minus the tip offset, then
        // into the axes Pose expects. The pose takes effect with the frame that follows.
        Pose(hand, RuntimeFromTracked(World(project) - offset), HandTest::FacingBack());
        Frame();
        const VRHandControllerPtr controller = m_vr->GetHand(hand);
        // Confirms that the offset still fits this pose. Without it, a changed tip or orientation
        // would show up later as a puzzling wrong measurement.
        ASSERT_LT(glm::distance(m_logic->GetControllerTip(controller), World(project)), 1e-4f);
    }
    void Button(int button, bool pressed, int hand = HAND_RIGHT)
    {
        // The frame after each change lets the tool see a press and its release as two separate
        // states. Setting both within one frame would hide the click.
        Press(hand, button, pressed);
        Frame();
    }
    // A trigger press and release at a project point; the world tip is kept
    // for numpy.
    void ClickAt(const glm::vec3& project, int hand = HAND_RIGHT)
    {
        TipAt(project, hand);
        // Records the tip the tool itself reports and not the requested point, so small pose
        // errors do not count against the stored values.
        const glm::vec3 tip = m_logic->GetControllerTip(m_vr->GetHand(hand));
        // Three floats per click. Every ClickAt is recorded, also one that is refused, deletes
        // something or is dropped later, so the indexes passed to Clicks must count those too.
        m_clicks.insert(m_clicks.end(), {tip.x, tip.y, tip.z});
        Button(BUTTON_TRIGGER, true, hand);
        Button(BUTTON_TRIGGER, false, hand);
    }
    // The world tips of the clicks from first to last (counting from 0).
    std::string Clicks(size_t first, size_t last) const
    {
        // Both ends are included. Clicks(3, 4) copies floats 9 to 14, which are the six
        // coordinates of the fourth and fifth click. Both clicks must already have been made.
        return Numbers(std::vector<float>(m_clicks.begin() + static_cast<std::ptrdiff_t>(first * 3),
                                          m_clicks.begin() + static_cast<std::ptrdiff_t>(last * 3 + 3)));
    }
    RadialMenuBase* Radial(bool right = true) const
    {
        return m_tools->GetActiveTool(right)->GetComponent<RadialMenuComponent>();
    }
    void Choose(int direction, bool right = true)
    {
        // Runs the action directly, without moving a thumb over the menu, and gives the tool one
        // frame to react.
        RadialAccess::Run(Radial(right), direction);
        Frame();
    }
    std::string ModelMatrix() const
    {
        // glm stores matrices by column, so the sixteen numbers go out column after column. The
        // python side reshapes them to 4 by 4 and transposes to get the usual row layout.
        const glm::mat4 m = m_project->GetTransformation()->GetCorrectedTransform();
        std::vector<float> values;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                values.push_back(m[c][r]);
        return Numbers(values);
    }
    std::string VoxelSize() const
    {
        const glm::vec3 v = m_project->GetProjectFile().GetVoxelSize();
        return Numbers({v.x, v.y, v.z});
    }
    // The raw value of a store item of the current experiment.
    std::string Stored(const std::string& item) const
    {
        // Reads the open project's store without unpacking any file. The tests take an empty
        // result to mean that the item does not exist.
        ProjectIO::DBAccessor db = m_project->GetProjectFile().GetDBAccessor();
        std::string bytes;
        db.GetRaw(db.ScopedKey(item), &bytes);
        return bytes;
    }
    // Closes the project and runs the check against its store: argv[1] the
    // store, argv[2] the model matrix, argv[3] the voxel size, then extra.
    void ExpectStore(const std::string& check, const std::vector<std::string>& extra)
    {
        // The arguments are built before the project closes, because ModelMatrix and VoxelSize
        // both read m_project. The caller's extra values start at sys.argv[4].
        std::vector<std::string> args = {m_store, ModelMatrix(), VoxelSize()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The check runs on the closed project's file. Afterwards m_project is null, so helpers
        // such as TipAt, Stored or ModelMatrix can no longer be used in that test.
        m_core->CloseProjects();
        m_project = nullptr;
        const OrvTest::ProcessResult result = OrvTest::RunPython(
            std::string(kStoreReading) + "kv = items(sys.argv[1])\nv = np.array([float(x) for x in "
                                         "sys.argv[3].split(',')])\n" +
                check + "\nprint('; '.join(problems) or 'ok')\n",
            args);
        // The script prints "ok" or its list of problems last. Comparing just the last line lets
        // warnings printed earlier pass, while a python error still fails the test and shows the
        // whole output.
        EXPECT_EQ(OrvTest::SplitLines(result.output).back(), "ok") << result.output;
    }
    void Act(const std::string& action, bool checked = false, bool right = true)
    {
        // Sends the event a menu element would send, without clicking the element. No frame is
        // run, so a test can look at the state between the action and the next update.
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_isChecked = checked;
        event.m_isOngoing = false;
        m_core->GetEventManager()->Dispatch(event, right ? kRightToolMenu : kLeftToolMenu);
    }
    GUICheckBox* Box(const char* name, bool right) const
    {
        // Gives null when the menu component, its root or the named element is missing, or when
        // the element is not a check box. Callers that need the box assert on it first.
        MeasuringToolMenuHandler* menu = m_tools->GetActiveTool(right)->GetComponent<MeasuringToolMenuHandler>();
        GUIElement* root = menu ? menu->GetMenuRoot() : nullptr;
        return root ? dynamic_cast<GUICheckBox*>(root->FindElement(name)) : nullptr;
    }
    size_t Vibrations() const { return m_controller->GetVibrations().size(); }
    // A polyline through the points, stored with its label as the tool
    // would store it.
    void StorePolyline(const std::vector<glm::vec3>& points)
    {
        // There is one length per point, each measured from the point before, so the first is 0.
        // The points (-6,-4,0), (-2,-4,0), (-2,0,0) give 0, 4, 4. At least one point is needed,
        // because the label takes the last one.
        std::vector<float> lengths = {0.0f};
        for (size_t i = 1; i < points.size(); ++i)
            lengths.push_back(glm::distance(points[i], points[i - 1]));
        m_manager->AddDistanceMeasurement(points, lengths);
        m_manager->AddDistanceMeasurementLabel(points.back());
    }

    std::string m_orv;
    std::string m_store;
    // Must be set to null whenever a test closes the projects. m_manager comes from the project
    // and is not used after that point, while m_scene belongs to the tool and can still be drawn.
    VoxelProject* m_project = nullptr;
    MeasuringToolManager* m_manager = nullptr;
    MeasuringToolLogic* m_logic = nullptr;
    MeasuringToolScene* m_scene = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
    // Stays zero until a test gives the left hand the tool and measures its offset. TipAt for the
    // left hand needs that done first.
    glm::vec3 m_leftTipOffset = glm::vec3(0.0f);
    // World positions of the clicks as a flat list of x, y, z triples, in click order.
    std::vector<float> m_clicks;
};

// Clicks 0-2 one polyline finished on the radial menu; 3-4 a measurement
// of one segment each in line-segment mode; 5 starts the next one; 6-7
// stored by hiding; 8 dropped by hiding.
TEST_F(MeasuringSession, PolylinesSegmentsFinishingAndHidingReachTheStoreAndTheTable)
{
    ClickAt(glm::vec3(-7.0f, -5.0f, 3.0f));
    ClickAt(glm::vec3(-1.0f, -5.5f, 3.5f));
    ClickAt(glm::vec3(-1.5f, 2.0f, 4.0f));
    // The points are held by the tool while the polyline is being built. The manager's list grows
    // when the polyline is finished, so it is still empty here.
    EXPECT_EQ(m_logic->GetAnchorCount(), 3);
    EXPECT_TRUE(m_manager->GetLengthMeasurements().empty());
    Choose(RadialDirection::Right);
    ASSERT_EQ(m_manager->GetLengthMeasurements().size(), 1u);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);

    // With this option on, the second click ends the measurement by itself and the next click
    // starts a new one. No finish on the radial menu is needed.
    ConfigManager::SetBoolVariable("measureLineSegments", true);
    ClickAt(glm::vec3(5.0f, 5.0f, -3.0f));
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 1u);
    ClickAt(glm::vec3(7.0f, 1.0f, -4.0f));
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 2u);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    ClickAt(glm::vec3(3.0f, -6.0f, -5.0f));
    EXPECT_EQ(m_logic->GetAnchorCount(), 1);
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 2u);
    // A finish with one point stores nothing.
    ConfigManager::SetBoolVariable("measureLineSegments", false);
    Choose(RadialDirection::Right);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 2u);

    // Hiding stores a polyline of two points and drops one of one.
    ClickAt(glm::vec3(-6.0f, 6.0f, -1.0f));
    ClickAt(glm::vec3(-3.0f, 6.5f, -2.0f));
    Choose(RadialDirection::Up);
    EXPECT_FALSE(m_manager->GetShowMeasurements());
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Up), "Show Measurements");
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 3u);
    ClickAt(glm::vec3(6.0f, -2.0f, 1.0f));
    // The trigger shows the measurements again.
    EXPECT_TRUE(m_manager->GetShowMeasurements());
    Choose(RadialDirection::Up);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 3u);
    EXPECT_EQ(m_manager->GetDistanceLabels().size(), 3u);

    // Clicks 5 and 8 are left out, because each was a lone point that was dropped. The three
    // groups stand in the order in which they were stored.
    const std::vector<std::string> groups = {Clicks(0, 2), Clicks(3, 4), Clicks(6, 7)};
    // Taken now because ExpectStore closes the project, and the check of the exported table
    // further down needs the same matrix.
    const std::string matrix = ModelMatrix();
    const std::string csvPath = OrvTest::MakeScratchDir("measuringcsv") + "/measurements.csv";
    // An anchor record is five floats: the position in voxels, the length of the segment ending
    // there and the running total. For clicks 0 to 2 the segments are about 0, 6.04 and 7.53 and
    // the totals 0, 6.04 and 13.57. The label sits midway between the last two points, moved by a
    // small world offset that is converted without the placement's translation.
    ExpectStore(R"(
groups = [project(sys.argv[2], g) for g in sys.argv[4:7]]
if count(kv, 'numberOfMeasurements') != 3:
    problems.append('count %d' % count(kv, 'numberOfMeasurements'))
for i, (points, m) in enumerate(groups, 1):
    segments = np.r_[0.0, np.linalg.norm(np.diff(points, axis=0), axis=1)]
    for j, p in enumerate(points, 1):
        record = floats(kv, 'distanceMeasurements::%d::%d' % (i, j), 5)
        near('anchor %d.%d' % (i, j), record, np.r_[p / v, segments[j - 1], np.cumsum(segments)[j - 1]])
    if 'distanceMeasurements::%d::%d' % (i, len(points) + 1) in kv:
        problems.append('measurement %d has more anchors' % i)
    label = (points[-1] + points[-2]) / 2 + label_offset(m)
    near('label %d' % i, floats(kv, 'measurementsLabelPos::%d' % i, 3), label / v)
if 'distanceMeasurements::4::1' in kv:
    problems.append('a fourth measurement')
)",
                groups);
    // The command line reads the project file after ExpectStore has closed it. Error output is
    // merged in so that a failure message can show it.
    const OrvTest::ProcessResult exported =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(m_orv) +
                            " export measurements " + OrvTest::ShellQuote(csvPath) + " 2>&1");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    // Blank rows and the header are dropped, then each row's numbers must equal the points in
    // project units, not divided by the voxel size. zip stops at the shorter list, so the number
    // of rows is checked separately.
    const OrvTest::ProcessResult table = OrvTest::RunPython(std::string(kStoreReading) + R"(
import csv
rows = [r for r in csv.reader(open(sys.argv[1])) if r][1:]
for i, (row, g) in enumerate(zip(rows, sys.argv[3:6])):
    values = np.array([float(x) for x in row if x.strip()])
    near('row %d' % i, values, project(sys.argv[2], g)[0].ravel())
if len(rows) != 3:
    problems.append('%d rows' % len(rows))
print('; '.join(problems) or 'ok')
)",
                                                            {csvPath, matrix, groups[0], groups[1],
                                                             groups[2]});
    EXPECT_EQ(OrvTest::SplitLines(table.output).back(), "ok") << table.output;
}
// Clicks: 0 a half-built polyline; 1-3 an angle; 4 a half-built angle kept
// through two switches; 5-6 finish it.
TEST_F(MeasuringSession, AnglesAndSwitchingModesKeepHalfBuiltMeasurements)
{
    // This single point has to survive everything that follows in angle mode. The anchor count is
    // checked again after the second angle is done.
    ClickAt(glm::vec3(-6.0f, -6.0f, -4.0f));
    Choose(RadialDirection::Left);
    EXPECT_TRUE(m_manager->GetIsAngleMode());
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Left), "Distance Mode");
    EXPECT_EQ(m_scene->TabletLines().front(), "Angle Mode");
    ClickAt(glm::vec3(-4.0f, 3.0f, 2.0f));
    ClickAt(glm::vec3(1.0f, -1.0f, 1.5f));
    EXPECT_EQ(m_logic->GetAngleClickCount(), 2);
    // The live angle at the tip reaches the tablet.
    const glm::vec3 third(6.0f, 2.0f, -2.0f);
    // Moves the tip without pressing, so the angle shown comes from the two placed points and the
    // hovering tip.
    TipAt(third);
    // Both arms start at the second click, which is the vertex. With a = (-5, 4, 0.5) and b = (5,
    // 3, -3.5) before normalizing, the angle is about 109.7 degrees.
    const glm::vec3 a = glm::normalize(glm::vec3(-4.0f, 3.0f, 2.0f) - glm::vec3(1.0f, -1.0f, 1.5f));
    const glm::vec3 b = glm::normalize(third - glm::vec3(1.0f, -1.0f, 1.5f));
    EXPECT_NEAR(m_scene->GetAngle(), std::acos(glm::dot(a, b)) * 57.2957795f, 0.05f);
    ClickAt(third);
    EXPECT_EQ(m_logic->GetAngleClickCount(), 0);
    ASSERT_EQ(m_manager->GetAngleMeasurements().size(), 1u);

    ClickAt(glm::vec3(5.0f, 6.0f, 4.0f));
    Choose(RadialDirection::Left);
    EXPECT_FALSE(m_manager->GetIsAngleMode());
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Left), "Angle Mode");
    // Each mode keeps its own unfinished points: one anchor waits for the polyline and one click
    // for the angle, and switching clears neither.
    EXPECT_EQ(m_logic->GetAnchorCount(), 1);
    EXPECT_EQ(m_logic->GetAngleClickCount(), 1);
    Choose(RadialDirection::Left);
    EXPECT_EQ(m_logic->GetAngleClickCount(), 1);
    ClickAt(glm::vec3(7.0f, -3.0f, 4.5f));
    ClickAt(glm::vec3(-2.0f, -6.0f, 3.0f));
    ASSERT_EQ(m_manager->GetAngleMeasurements().size(), 2u);
    EXPECT_EQ(m_logic->GetAnchorCount(), 1);
    EXPECT_TRUE(m_manager->GetLengthMeasurements().empty());

    // The clicks come as first arm, vertex, second arm, but the ten stored floats put the vertex
    // first, then both arm ends, then the angle in degrees. The angle's label is expected near the
    // vertex, shifted a little.
    ExpectStore(R"(
if count(kv, 'numberOfAngles') != 2:
    problems.append('count %d' % count(kv, 'numberOfAngles'))
for i, g in enumerate(sys.argv[4:6], 1):
    (ref1, vertex, ref2), m = project(sys.argv[2], g)
    d1, dv, d2 = ref1 / v, vertex / v, ref2 / v
    near('angle %d' % i, floats(kv, 'angleMeasurements::%d' % i, 10), np.r_[dv, d1, d2, angle(d1, dv, d2)])
    label = vertex + np.array([0.0, 0.0, -0.012]) + label_offset(m)
    near('label %d' % i, floats(kv, 'angleMeasurementsLabelPos::%d' % i, 3), label / v)
)",
                {Clicks(1, 3), Clicks(4, 6)});
}

TEST_F(MeasuringSession, ACutAwayPointIsRefusedWithAPulse)
{
    // The plane x = 0 with its normal along +x. The test point at x = -3 lies on the side that is
    // cut away, the one at x = 3 on the side that stays.
    m_project->SetCutPlaneObject(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), false);
    const glm::vec3 cutAway(-3.0f, 1.0f, 0.0f);
    const glm::vec3 kept(3.0f, 1.0f, 0.0f);
    // Without the option the cut planes do not matter.
    ClickAt(cutAway);
    EXPECT_EQ(m_logic->GetAnchorCount(), 1);
    // Finishing with one point clears it and stores nothing, so the next part starts from zero
    // anchors.
    Choose(RadialDirection::Right);
    EXPECT_TRUE(m_manager->GetLengthMeasurements().empty());
    ConfigManager::SetBoolVariable("measureWithinCutplanes", true);
    size_t before = Vibrations();
    ClickAt(cutAway);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    // This has to stop the test on failure, because the next line reads the last pulse and needs
    // one to exist.
    ASSERT_EQ(Vibrations(), before + 1);
    EXPECT_EQ(m_controller->GetVibrations().back().first, 2.0f);
    before = Vibrations();
    ClickAt(kept);
    EXPECT_EQ(m_logic->GetAnchorCount(), 1);
    // A placed point gives one pulse as well, so the count alone does not tell a refusal from a
    // success. The refusal above is also checked by its pulse value.
    EXPECT_EQ(Vibrations(), before + 1);
}

TEST_F(MeasuringSession, TheGripDeletesTheMeasurementUnderTheTipOrOnlyTheConstruction)
{
    // The first polyline has three points and the second two. This difference later shows which of
    // them was deleted.
    StorePolyline({glm::vec3(-6.0f, -4.0f, 0.0f), glm::vec3(-2.0f, -4.0f, 0.0f), glm::vec3(-2.0f, 0.0f, 0.0f)});
    StorePolyline({glm::vec3(4.0f, 4.0f, 3.0f), glm::vec3(6.0f, 0.0f, 3.0f)});
    m_manager->AddAngleMeasurement(glm::vec3(0.0f, 6.0f, -4.0f), glm::vec3(3.0f, 6.0f, -4.0f),
                                   glm::vec3(3.0f, 3.0f, -4.0f));
    m_manager->AddAngleMeasurementLabel(glm::vec3(3.0f, 6.0f, -4.0f));
    // Nothing under the tip: only the polyline being built goes.
    ClickAt(glm::vec3(6.0f, -6.0f, -4.0f));
    ASSERT_EQ(m_logic->GetAnchorCount(), 1);
    // The grip stays held through the next three clicks, which turns each trigger press into a
    // delete. It is released before the store is read.
    Button(BUTTON_GRIP, true);
    ClickAt(glm::vec3(0.0f, -6.0f, 4.0f));
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 2u);
    // Over the first polyline's middle point: that polyline and its label.
    ClickAt(glm::vec3(-2.0f, -4.0f, 0.0f));
    ASSERT_EQ(m_manager->GetLengthMeasurements().size(), 1u);
    EXPECT_EQ(m_manager->GetLengthMeasurements()[0].size(), 2u);
    EXPECT_EQ(m_manager->GetDistanceLabels().size(), 1u);
    // A click that deletes must not also start a new polyline at the same place.
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    // Over an angle's arm end: the angle.
    ClickAt(glm::vec3(3.0f, 3.0f, -4.0f));
    EXPECT_TRUE(m_manager->GetAngleMeasurements().empty());
    EXPECT_TRUE(m_manager->GetAngleLabels().empty());
    Button(BUTTON_GRIP, false);
    // Deleting the first polyline moves the second one to number 1. Its old items under number 2
    // must be gone, and both its points must be found under number 1.
    EXPECT_EQ(Stored("distanceMeasurements::2::1"), "");
    EXPECT_NE(Stored("distanceMeasurements::1::2"), "");
}

TEST_F(MeasuringSession, ADragFollowsOnTheTabletAndIsStoredOnceOnRelease)
{
    const glm::vec3 a(-6.0f, -4.0f, 0.0f), b(-2.0f, -4.0f, 0.0f), c(-2.0f, 0.0f, 0.0f);
    StorePolyline({a, b, c});
    // The raw bytes of the dragged point and of the one after it. The later point's record holds
    // the segment length between them, so a drag affects both.
    const std::string storedB = Stored("distanceMeasurements::1::2");
    const std::string storedC = Stored("distanceMeasurements::1::3");
    // Five floats of four bytes each. It also shows that the item exists, since comparing two
    // empty strings later would prove nothing.
    ASSERT_EQ(storedB.size(), 20u);
    TipAt(b);
    size_t before = Vibrations();
    // Pressing over an existing point picks it up instead of placing a new anchor.
    Button(BUTTON_TRIGGER, true);
    ASSERT_TRUE(m_logic->IsDragging());
    EXPECT_EQ(Vibrations(), before + 1);
    const std::vector<glm::vec3> path = {glm::vec3(-2.5f, -5.0f, 0.5f), glm::vec3(-3.0f, -6.0f, 1.0f),
                                         glm::vec3(-3.5f, -6.5f, 1.5f)};
    glm::vec3 lastTip(0.0f);
    for (const glm::vec3& to : path)
    {
        TipAt(to);
        lastTip = m_logic->GetControllerTip(m_controller);
        SCOPED_TRACE(::testing::Message() << to.x << "," << to.y << "," << to.z);
        // The dragged point is the second one, so the segment before it and the total up to it are
        // the same length. For the first stop that is the distance from (-6,-4,0) to
        // (-2.5,-5,0.5), about 3.67. The segment to the third point is not counted.
        EXPECT_NEAR(m_scene->GetLocalLength(), glm::distance(a, to), 0.05f);
        EXPECT_NEAR(m_scene->GetTotalLength(), glm::distance(a, to), 0.05f);
        // During the drag the store must stay as it was; the new position is written on release.
        EXPECT_EQ(Stored("distanceMeasurements::1::2"), storedB);
        EXPECT_EQ(Stored("distanceMeasurements::1::3"), storedC);
    }
    Button(BUTTON_TRIGGER, false);
    EXPECT_FALSE(m_logic->IsDragging());
    EXPECT_TRUE(m_manager->GetFollowWorldState());
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 1u);
    EXPECT_EQ(m_scene->GetTotalLength(), 0.0f);
    EXPECT_NE(Stored("distanceMeasurements::1::2"), storedB);

    // An angle's arm end.
    const glm::vec3 ref1(2.0f, 5.0f, -3.0f), vertex(5.0f, 5.0f, -3.0f), ref2(5.0f, 2.0f, -3.0f);
    m_manager->AddAngleMeasurement(ref1, vertex, ref2);
    TipAt(ref2);
    Button(BUTTON_TRIGGER, true);
    ASSERT_TRUE(m_logic->IsDragging());
    EXPECT_EQ(m_scene->GetIsAngleMode(), 1);
    // The arms from the vertex are (-3, 0, 0) and (0, -3, 0), so the drag starts at 90 degrees.
    EXPECT_NEAR(m_scene->GetAngle(), 90.0f, 0.01f);
    // The second arm becomes (3, -3, 0). Its cosine with the first is -0.707, which gives 135
    // degrees.
    const glm::vec3 to(8.0f, 2.0f, -3.0f);
    TipAt(to);
    EXPECT_NEAR(m_scene->GetAngle(), 135.0f, 0.5f);
    const std::string storedAngle = Stored("angleMeasurements::1");
    Button(BUTTON_TRIGGER, false);
    EXPECT_NE(Stored("angleMeasurements::1"), storedAngle);
    EXPECT_EQ(m_logic->GetAngleClickCount(), 0);

    // A trigger held while finishing places nothing on release.
    TipAt(glm::vec3(0.0f, -6.0f, 4.0f));
    // The press is over empty space, so no drag starts. Finishing ends the action while the
    // trigger is still down, and the release that follows must find nothing to place.
    Button(BUTTON_TRIGGER, true);
    Choose(RadialDirection::Right);
    Button(BUTTON_TRIGGER, false);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);

    // One point is passed, so the projection is unpacked as a single row. Just the three position
    // floats are compared, with the tip of the last drag step and not with the requested point.
    ExpectStore(R"(
(p,), m = project(sys.argv[2], sys.argv[4])
record = floats(kv, 'distanceMeasurements::1::2', 5)
near('moved anchor', record[:3], p / v)
)",
                {Numbers({lastTip.x, lastTip.y, lastTip.z})});
}

// In a session a drag publishes the whole length list at most once per
// 0.05 s of frame time (frames here are 0.0305 s: every second frame).
TEST_F(MeasuringSession, ADragInASessionSendsTheListEverySecondFrame)
{
    const glm::vec3 a(-6.0f, -4.0f, 0.0f), b(-2.0f, -4.0f, 0.0f);
    StorePolyline({a, b});
    TipAt(b);
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Connected, 1, false);
    // The result is thrown away to clear datagrams queued before the drag. The loop below relies
    // on each call returning what has been sent since the previous one.
    MultiplayerClientProbe::Datagrams(*client);
    Button(BUTTON_TRIGGER, true);
    ASSERT_TRUE(m_logic->IsDragging());
    // The press frame puts 0.0305 s on the clock, too little to send. Frame 0 brings it to 0.061 s
    // and sends, frame 1 is again too early and frame 2 sends, which gives 0, 2, 4, 6.
    std::vector<int> sentAt;
    for (int frame = 0; frame < 8; ++frame)
    {
        TipAt(b + glm::vec3(-0.25f * static_cast<float>(frame + 1), 0.0f, 0.0f));
        // A datagram counts as the length list when bytes 34 and 35 hold 514, low byte first, so
        // both are 2. The size test comes first and keeps those reads inside the datagram.
        for (const std::string& d : MultiplayerClientProbe::Datagrams(*client))
            if (d.size() >= 38 && static_cast<uint8_t>(d[34]) == 514 % 256 && static_cast<uint8_t>(d[35]) == 514 / 256)
                sentAt.push_back(frame);
    }
    Button(BUTTON_TRIGGER, false);
    // Leaves the session before the fixture closes the project.
    MultiplayerClientProbe::Enter(*client, MultiplayerClient::Disconnected, -1, false);
    // The press's own frame is the first of the drag.
    EXPECT_EQ(sentAt, (std::vector<int>{0, 2, 4, 6}));
}

// The right hand drags a point of the second polyline while the left hand
// adds a measurement and then deletes the first: the dragged point moves
// in the list, and the drag ends without reading what is gone.
TEST_F(MeasuringSession, TheOtherHandsEditsEndADragCleanly)
{
    m_menus->SetTool(false, "MeasuringTool");
    Steps(2);
    ASSERT_EQ(m_tools->GetActiveTool(false)->GetName(), "MeasuringTool");
    const VRHandControllerPtr left = m_vr->GetHand(HAND_LEFT);
    // The right hand's logic can compute the tip of either controller, since it takes the
    // controller as an argument. TipAt uses it for both hands in the same way.
    m_leftTipOffset = m_logic->GetControllerTip(left) - left->GetPosition();
    StorePolyline({glm::vec3(-6.0f, -4.0f, 0.0f), glm::vec3(-2.0f, -4.0f, 0.0f)});
    StorePolyline({glm::vec3(4.0f, 4.0f, 3.0f), glm::vec3(6.0f, 0.0f, 3.0f)});
    TipAt(glm::vec3(6.0f, 0.0f, 3.0f));
    Button(BUTTON_TRIGGER, true);
    ASSERT_TRUE(m_logic->IsDragging());
    TipAt(glm::vec3(6.5f, 0.5f, 3.0f));
    // The left hand's new measurement: the drag goes on.
    ConfigManager::SetBoolVariable("measureLineSegments", true);
    // These two clicks make a complete measurement because line segments were just switched on. It
    // is added behind the others, so the dragged point keeps its place in the list.
    ClickAt(glm::vec3(-6.0f, 6.0f, -4.0f), HAND_LEFT);
    ClickAt(glm::vec3(-2.0f, 6.0f, -4.0f), HAND_LEFT);
    ASSERT_EQ(m_manager->GetLengthMeasurements().size(), 3u);
    TipAt(glm::vec3(7.0f, 1.0f, 3.0f));
    EXPECT_TRUE(m_logic->IsDragging());
    // The second point of the second polyline follows the right hand although the list has grown
    // meanwhile.
    EXPECT_LT(glm::distance(m_manager->GetLengthMeasurements()[1][1].position, glm::vec3(7.0f, 1.0f, 3.0f)), 0.05f);
    // The left hand deletes the first polyline.
    Button(BUTTON_GRIP, true, HAND_LEFT);
    ClickAt(glm::vec3(-2.0f, -4.0f, 0.0f), HAND_LEFT);
    Button(BUTTON_GRIP, false, HAND_LEFT);
    ASSERT_EQ(m_manager->GetLengthMeasurements().size(), 2u);
    // After the deletion the second place in the list belongs to the left hand's segment. Carrying
    // on the drag by position would move that segment's point, so the drag has to end on this
    // move.
    TipAt(glm::vec3(7.5f, 1.5f, 3.0f));
    EXPECT_FALSE(m_logic->IsDragging());
    EXPECT_TRUE(m_manager->GetFollowWorldState());
    // What the left hand left stays where it was.
    const std::vector<MeasuringToolManager::Measurement> lists = m_manager->GetLengthMeasurements();
    EXPECT_LT(glm::distance(lists[1][0].position, glm::vec3(-6.0f, 6.0f, -4.0f)), 0.05f);
    // The drag is already over when the trigger comes up. This late release must not place an
    // anchor.
    Button(BUTTON_TRIGGER, false);
    EXPECT_EQ(m_logic->GetAnchorCount(), 0);
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 2u);
}

TEST_F(MeasuringSession, TheTabletReadsAsPILDrawsIt)
{
    Frame();
    m_scene->SetLocalLength(3.0f);
    m_scene->SetTotalLength(12.5f);
    Frame();
    // Compares the display with the same lines drawn by PIL in this font and size. The last
    // argument has one character for each line.
    ExpectScreen(m_scene->m_display, "DejaVuSans.ttf", 14, {"Distance Mode", "Local: 3.00", "Total: 12.50"}, "g..");
    m_scene->SetIsAngleMode(1);
    m_scene->SetAngle(47.25f);
    Frame();
    ExpectScreen(m_scene->m_display, "DejaVuSans.ttf", 14, {"Angle Mode", "Angle: 47.25"}, "g.");
    // With no project open the tablet drops its values and shows one line asking for a project.
    // The frame that follows lets it redraw.
    m_core->CloseProjects();
    m_project = nullptr;
    Frame();
    ExpectScreen(m_scene->m_display, "DejaVuSans.ttf", 14, {"Load Project"}, "r");
}

TEST_F(MeasuringSession, TheMenuDeletesSwitchesAndKeepsBothHandsInStep)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "MeasuringToolMenu.xml",
                             {"measuring_undo_button", "measuring_clear_button", "angle_undo_button",
                              "angle_clear_button", "angle_tool_checkbox", "measure_line_segments_checkbox",
                              "measure_within_cutplanes_checkbox"});
    m_menus->SetTool(false, "MeasuringTool");
    // Opens the menu, and the steps after it let both hands' menus exist before their check boxes
    // are looked up.
    m_menus->SetIsMenuOpen(true, true);
    Steps(3);
    GUICheckBox* right = Box("measure_line_segments_checkbox", true);
    GUICheckBox* left = Box("measure_line_segments_checkbox", false);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->IsChecked());
    // The left hand clicks the right (primary) hand's check box.
    MenuTest::ControllerPointer pointer(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.3f, 1.2f, -0.2f));
    // A real click with the other hand's pointer, unlike Act, so it also changes the box itself.
    ASSERT_TRUE(pointer.Click(4, "measure_line_segments_checkbox"));
    EXPECT_TRUE(right->IsChecked());
    EXPECT_TRUE(left->IsChecked());
    const std::string config =
        QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult onDisk = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
print([e.get('value') for e in ET.parse(sys.argv[1]).getroot().iter('bool')
       if e.get('name') == 'measureLineSegments'])
)",
                                                             {config});
    // The whole list is compared, so a missing entry or a second one with the same name fails as
    // well as a wrong value.
    EXPECT_EQ(OrvTest::SplitLines(onDisk.output).back(), "['True']") << onDisk.output;
    // The primary menu's action marks only the secondary menu, which reads
    // the configuration on its next frame.
    Act("measure_within_cutplanes", true);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("measureWithinCutplanes"));
    // One flag for each hand's menu, primary first. (false, true) means that the secondary menu
    // still has to reread the configuration.
    EXPECT_EQ(m_manager->GetToolFlags(), std::make_pair(false, true));
    EXPECT_FALSE(Box("measure_within_cutplanes_checkbox", false)->IsChecked());
    Frame();
    EXPECT_TRUE(Box("measure_within_cutplanes_checkbox", false)->IsChecked());
    // Act sent just the event and the primary box was not clicked, so it keeps its old state. The
    // secondary one was updated from the configuration.
    EXPECT_FALSE(Box("measure_within_cutplanes_checkbox", true)->IsChecked());
    // The flag is cleared once the menu has read the configuration, so the boxes are not refreshed
    // again without a new change.
    EXPECT_EQ(m_manager->GetToolFlags(), std::make_pair(false, false));

    // The angle box: the mode and the tablet's title, not the radial entry.
    Act("angle_tool");
    EXPECT_TRUE(m_manager->GetIsAngleMode());
    EXPECT_EQ(m_scene->TabletLines().front(), "Angle Mode");
    EXPECT_EQ(Radial()->GetLabel(RadialDirection::Left), "Angle Mode");
    Act("angle_tool");
    EXPECT_FALSE(m_manager->GetIsAngleMode());

    StorePolyline({glm::vec3(-6.0f, -4.0f, 0.0f), glm::vec3(-2.0f, -4.0f, 0.0f)});
    StorePolyline({glm::vec3(4.0f, 4.0f, 3.0f), glm::vec3(6.0f, 0.0f, 3.0f)});
    m_manager->AddAngleMeasurement(glm::vec3(0.0f, 6.0f, -4.0f), glm::vec3(3.0f, 6.0f, -4.0f),
                                   glm::vec3(3.0f, 3.0f, -4.0f));
    // Lengths other than zero are set on purpose, so that the tablet going back to 0.00 after the
    // deletion can be seen.
    m_scene->SetLocalLength(3.0f);
    m_scene->SetTotalLength(7.0f);
    Act("measuring_undo");
    Frame();
    EXPECT_EQ(PromptTitle(), "Delete the last measurement?");
    // The action just opens the question. Nothing may leave the store until the first option is
    // chosen.
    EXPECT_NE(Stored("distanceMeasurements::2::1"), "");
    Answer("promptOption1");
    EXPECT_EQ(Stored("distanceMeasurements::2::1"), "");
    EXPECT_NE(Stored("distanceMeasurements::1::1"), "");
    EXPECT_EQ(m_manager->GetLengthMeasurements().size(), 1u);
    EXPECT_EQ(m_scene->TabletLines(), (std::vector<std::string>{"Distance Mode", "Local: <c#a0a010ff>0.00</c>",
                                                                 "Total: <c#a0a010ff>0.00</c>"}));
    Act("angle_clear");
    Frame();
    EXPECT_EQ(PromptTitle(), "Delete all angles?");
    // The second option declines, so the angle must stay both in the list and in the store.
    Answer("promptOption2");
    EXPECT_EQ(m_manager->GetAngleMeasurements().size(), 1u);
    EXPECT_NE(Stored("angleMeasurements::1"), "");

    // Without a project the check boxes change no configuration.
    m_core->CloseProjects();
    m_project = nullptr;
    Frame();
    Act("measure_line_segments", false);
    Act("measure_within_cutplanes", false);
    // Both options were switched on earlier in this test, so still reading true shows that the two
    // actions were ignored.
    EXPECT_TRUE(ConfigManager::GetBoolVariable("measureLineSegments"));
    EXPECT_TRUE(ConfigManager::GetBoolVariable("measureWithinCutplanes"));
}

// A ball of radius 8 mm scanned with 0.5 mm pixels and 2 mm slices (NIfTI,
// nibabel), converted by `orvane convert`: numpy names the first and last
// voxel the ball fills along x and along z through its middle.
class MeasuringBall : public MeasuringSession
{
protected:
    // Runs inside SetUp before m_project is set, so it may not use the project. It sets m_orv
    // itself and fills the voxel edges the test needs.
    void OpenProject() override
    {
        const std::string folder = OrvTest::MakeScratchDir("measuringball");
        // The voxel centres lie at odd multiples of 0.25 mm along x and at odd millimetres along
        // z. Along x the ball reaches from -7.75 to 7.75, voxels 12 to 43; along z from -7 to 7,
        // slices 3 to 10. The array is built as z, y, x and turned round before saving, because
        // NIfTI wants x first.
        const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import nibabel as nib
import numpy as np
z, y, x = np.meshgrid((np.arange(14) - 6.5) * 2.0, (np.arange(56) - 27.5) * 0.5, (np.arange(56) - 27.5) * 0.5,
                      indexing='ij')
ball = np.where(x * x + y * y + z * z <= 64.0, 200, 0).astype(np.uint8)
image = nib.Nifti1Image(ball.transpose(2, 1, 0), np.diag([0.5, 0.5, 2.0, 1.0]))
image.header.set_xyzt_units('mm')
nib.save(image, sys.argv[1] + '/ball.nii')
across_x = np.nonzero(ball[7, 28, :])[0]
across_z = np.nonzero(ball[:, 28, 28])[0]
print(across_x[0], across_x[-1], across_z[0], across_z[-1])
)",
                                                               {folder});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        std::istringstream edges(OrvTest::SplitLines(made.output).back());
        edges >> m_firstX >> m_lastX >> m_firstZ >> m_lastZ;
        // The stream turns false when fewer than four whole numbers could be read, so the test
        // stops here instead of measuring between zeros.
        ASSERT_TRUE(edges) << made.output;
        m_orv = folder + "/out/ball.orv";
        OpenConverted(folder + "/ball.nii", m_orv);
    }
    // The project point of a voxel corner, the voxels counted from the
    // volume's corner along each axis, with the size the project keeps.
    glm::vec3 Corner(const glm::vec3& voxels) const
    {
        // The project's origin is the middle of the volume. Corner (28, 28, 7) is therefore (0, 0,
        // 0), and corner (12, 28, 7) lies 16 voxels to the negative side along x.
        const glm::vec3 size(56.0f, 56.0f, 14.0f);
        return (voxels - size / 2.0f) * m_project->GetProjectFile().GetVoxelSize();
    }

    // Indexes of the first and last filled voxel, both included. The far face of the last voxel is
    // therefore at index + 1.
    int m_firstX = 0, m_lastX = 0, m_firstZ = 0, m_lastZ = 0;
};

// Across the ball along x and along z, from the first filled voxel's outer
// face to the last one's: 16 mm each in the exported measurements (a voxel
// either way), where sizes in voxels would read 32 and 8.
TEST_F(MeasuringBall, TheBallsDiameterMeasuresSixteenMillimetresAlongEveryAxis)
{
    // From corner 12 to corner 44 there are 32 voxels of 0.5 mm, which makes 16 mm.
    ClickAt(Corner(glm::vec3(m_firstX, 28.0f, 7.0f)));
    ClickAt(Corner(glm::vec3(m_lastX + 1, 28.0f, 7.0f)));
    Choose(RadialDirection::Right);
    // From corner 3 to corner 11 there are 8 slices of 2 mm, again 16 mm. The two directions agree
    // only when each axis is scaled by its own voxel size.
    ClickAt(Corner(glm::vec3(28.0f, 28.0f, m_firstZ)));
    ClickAt(Corner(glm::vec3(28.0f, 28.0f, m_lastZ + 1)));
    Choose(RadialDirection::Right);
    ASSERT_EQ(m_manager->GetLengthMeasurements().size(), 2u);
    // Closed first, because the export runs as a separate command on the project file.
    m_core->CloseProjects();
    m_project = nullptr;

    const std::string json = OrvTest::MakeScratchDir("measuringball-export") + "/measurements.json";
    const OrvTest::ProcessResult exported =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(m_orv) +
                            " export measurements " + OrvTest::ShellQuote(json) + " 2>&1");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const OrvTest::ProcessResult lengths = OrvTest::RunPython(R"(
import json, sys
print(' '.join('%.3f' % m['length'] for m in json.load(open(sys.argv[1]))['measurements']))
)",
                                                              {json});
    std::istringstream read(OrvTest::SplitLines(lengths.output).back());
    float alongX = 0.0f, alongZ = 0.0f;
    read >> alongX >> alongZ;
    // Fails when the export gave fewer than two lengths. They are read in the order they were
    // measured, x first.
    ASSERT_TRUE(read) << lengths.output;
    // The tolerance is one voxel of the axis in question: 0.5 mm along x and 2 mm along z.
    EXPECT_NEAR(alongX, 16.0f, 0.5f);
    EXPECT_NEAR(alongZ, 16.0f, 2.0f);
}

} // namespace
