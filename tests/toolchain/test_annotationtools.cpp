// The decorator and drawing tools in a running engine with the scripted
// headset (Xvfb) on a converted project: the decorator's state table as
// cases, its arrow and box records read back with plyvel against numpy, the
// grip's delete mode, the menu (colours, the eraser, bad values, clearing)
// and the thickness dial; the drawing tool's strokes thinned in space and
// stored as nodes, the grip eraser, the radial actions, the size dial and
// the brush cursors against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <epoxy/gl.h>

#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "handsession.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/drawingtool/drawingtoollogic.h"
#include "toolchain/components/drawingtool/drawingtoolmenuhandler.h"
#include "toolchain/components/meshcorrector/meshcorrectortoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using HandTest::HAND_RIGHT;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

using HandTest::Floats;
using HandTest::RadialAccess;

// The text is comma separated, so one form serves both uses: the numpy scripts split an argument
// on ',', and the records test puts it between JSON brackets.
std::string Numbers(const glm::vec3& v)
{
    return Floats({v.x, v.y, v.z});
}

// The matrix goes out column by column, as glm stores it. The scripts therefore read it with
// reshape(4, 4).T; dropping that transpose would put the translation in the bottom row.
std::string Numbers(const glm::mat4& m)
{
    return Floats(HandTest::Mat(m));
}

using HandTest::PythonNumbers;

// Builds the event that a menu control would send. Tests hand it straight to a handler's OnEvent,
// so no pointing or clicking in the scene is involved and the effect can be checked before the
// next frame.
QX::BasicEvents::GUIAction Action(const std::string& name, const std::string& argument)
{
    QX::BasicEvents::GUIAction action;
    action.m_action = name;
    action.m_argument = argument;
    return action;
}

// Counts the pulses of exactly this strength whose second value is 0. The list covers the whole
// session so far, so callers take a count before the action and compare the difference. The float
// comparison is exact, so pass the same constant that the tool uses.
int CountVibrations(const std::shared_ptr<ScriptedController>& controller, float strength)
{
    int count = 0;
    for (const std::pair<float, int>& v : controller->GetVibrations())
        count += v.first == strength && v.second == 0 ? 1 : 0;
    return count;
}

// A project in front of the right hand with one of the tools in that hand.
class AnnotationSession : public HandTest::HandSession
{
protected:
    // gtest runs this even when SetUp failed, so the scale bar setting is put back on that path
    // too. It is a setting of the whole process and would otherwise carry over into later tests.
    void TearDown() override
    {
        ConfigManager::SetBoolVariable("scaleBar", m_scaleBar);
        HandTest::HandSession::TearDown();
    }
    // Converts a small stack, opens it, places it and selects the tool. An ASSERT here leaves only
    // this function, so callers must look at HasFatalFailure() before they use m_project,
    // m_controller or m_radial.
    void OpenWithTool(const char* toolName)
    {
        // The scale bar stands beside the volume as it was placed at opening,
        // where these sessions then put their small volume and click.
        m_scaleBar = ConfigManager::GetBoolVariable("scaleBar");
        // This must come before the project is opened, since the bar is placed at opening.
        ConfigManager::SetBoolVariable("scaleBar", false);
        // The process id keeps test processes that run side by side apart, and the counter does so
        // for the tests within one process, as in "annot4711x2" for the second project of process
        // 4711.
        static int s_count = 0;
        // The volume library knows projects by name: one of this session's own.
        const std::string orv =
            ProjectTest::ConvertStack("annot" + std::to_string(getpid()) + "x" + std::to_string(++s_count), 16, 14, 12);
        ASSERT_FALSE(orv.empty());
        ASSERT_NO_FATAL_FAILURE(OpenInRuntimeRoom(orv, 2));
        m_project = m_core->GetCurrentProject();
        ASSERT_NE(m_project, nullptr);
        ITransformation* transformation = m_project->GetTransformation();
        // Expected values further down rest on this scale: sizes are stored in the model's units,
        // so a world size is divided by it. The starting arrow thickness of 26 * 0.0004 = 0.0104
        // is stored as 0.0104 / 0.005 = 2.08.
        transformation->SetScale(0.005f);
        transformation->SetRotation(glm::mat4(1.0f));
        transformation->SetPosition(glm::vec3(0.2f, 0.3f, 1.2f));
        m_menus->SetTool(true, toolName);
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), toolName);
        // The scripted type is needed for its vibration list, which the tests count. The cast
        // gives null if the hand holds another kind of controller.
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        m_radial = ActiveTool()->GetComponent<RadialMenuComponent>();
        ASSERT_NE(m_radial, nullptr);
    }
    // The dial tests count on this length: ten frames last 0.305 s, just past the 0.3 s that a
    // touch must be held before the decorator's dial turns.
    void Frame() { Step(0.0305f); }
    // Maps a fraction of the bounding box, (0,0,0) to (1,1,1), to a world point through the
    // transform of this moment. A point taken before SetScale or SetPosition no longer has that
    // fraction afterwards and must be asked for again.
    glm::vec3 World(const glm::vec3& fraction) const
    {
        const auto box = m_project->GetTransformation()->GetBoundingBox();
        const glm::vec3 model = glm::mix(box.first, box.second, fraction);
        return glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() * glm::vec4(model, 1.0f));
    }
    // The right hand's tip at a world point (facing back, the tip offset
    // measured on the component).
    void TipAt(const glm::vec3& world)
    {
        // The offset from the controller's origin to its tip turns with the hand, so it is right
        // only if the hand already faces back when it is measured. The assertion at the end
        // catches a hand that did not.
        const ToolComponent* any = ActiveTool()->GetComponent<DefaultToolScene>();
        const glm::vec3 offset = any->GetControllerTip(m_controller) - m_controller->GetPosition();
        const glm::vec3 tracked = world - offset;
        // Pose takes tracking space, where y is up, while world space here has z up. World (x, y,
        // z) becomes (x, z, -y), so (0.2, 0.3, 1.2) is posed as (0.2, 1.2, -0.3).
        Pose(HAND_RIGHT, glm::vec3(tracked.x, tracked.z, -tracked.y), HandTest::FacingBack());
        Frame();
        // A failure here ends only this helper and the calling test runs on, so later failures in
        // the same test may merely follow from a misplaced tip.
        ASSERT_LT(glm::distance(any->GetControllerTip(m_controller), world), 1e-4f);
    }
    // The frame lets the tool see this change by itself. Where several buttons must change within
    // one frame, tests call Press directly and step once.
    void Button(int button, bool pressed)
    {
        Press(HAND_RIGHT, button, pressed);
        Frame();
    }
    // A python check on the closed store: prints its problems or "ok".
    std::string CheckStore(const std::string& script, const std::vector<std::string>& args)
    {
        // The arguments reach the script from sys.argv[3] on. The scripts use db, key, expect,
        // problems, np, struct and sys without defining them, so OnStore has to supply those
        // names.
        ProjectIO::Project file = m_project->GetProjectFile();
        return ProjectTest::OnStore(file, script, args);
    }

    VoxelProject* m_project = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    // Belongs to the tool selected in OpenWithTool. A test that selects another tool later has to
    // fetch that tool's component itself.
    RadialMenuBase* m_radial = nullptr;

private:
    // Written back in TearDown. If setting up fails before the setting was read, this default is
    // what gets written.
    bool m_scaleBar = true;
};

// ---------------------------------------------------------------- decorator

class DecoratorSession : public AnnotationSession
{
protected:
    // An ASSERT in a called function does not stop the caller, hence the check after each of the
    // two steps. Without it the component lookups below would run on a project or tool that was
    // not set up.
    void SetUp() override
    {
        AnnotationSession::SetUp();
        if (HasFatalFailure())
            return;
        OpenWithTool("DecoratorTool");
        if (HasFatalFailure())
            return;
        m_logic = ActiveTool()->GetComponent<DecoratorToolLogic>();
        m_scene = ActiveTool()->GetComponent<DecoratorToolScene>();
        m_menu = ActiveTool()->GetComponent<DecoratorToolMenuHandler>();
        m_decorations = m_project->GetDecoratorToolManager();
        ASSERT_TRUE(m_logic && m_scene && m_menu && m_decorations);
    }
    // Two clicks from a to b.
    void TwoClicks(const glm::vec3& a, const glm::vec3& b)
    {
        TipAt(a);
        Button(BUTTON_TRIGGER, true);
        Button(BUTTON_TRIGGER, false);
        TipAt(b);
        Button(BUTTON_TRIGGER, true);
        Button(BUTTON_TRIGGER, false);
    }
    // Gives null if the menu has no root, or if the named element is absent or of another type.
    GUIRadioButton* Radio(const char* name) const
    {
        GUIElement* root = m_menu->GetMenuRoot();
        return root ? dynamic_cast<GUIRadioButton*>(root->FindElement(name)) : nullptr;
    }

    // These pointers are borrowed: the components belong to the active tool and the manager to the
    // project.
    DecoratorToolLogic* m_logic = nullptr;
    DecoratorToolScene* m_scene = nullptr;
    DecoratorToolMenuHandler* m_menu = nullptr;
    DecoratorToolManager* m_decorations = nullptr;
};

TEST_F(DecoratorSession, TheStateTableAsCases)
{
    const glm::vec3 a = World(glm::vec3(0.3f, 0.4f, 0.5f));
    const glm::vec3 b = World(glm::vec3(0.7f, 0.6f, 0.5f));
    // T/t trigger press/release, G/g grip, M the radial mode toggle, >
    // the tip to b, H a hold of 0.8 s; each step is a frame.
    const struct
    {
        const char* name;
        // One character is one action, run from left to right. In "Tt>THtT" the first click starts
        // an arrow at a, the tip moves to b, the second press is held until the arrow is dropped,
        // its release does nothing, and the last press starts a new arrow, which gives state 1 and
        // one drop.
        const char* steps;
        // The states as the rows show them: 0 arrow mode idle, 1 arrow started, 2 box mode idle, 3
        // box started, 4 delete mode entered from arrow mode, 5 delete mode entered from box mode.
        // The two delete states are what lets a grip release go back to the right mode.
        int state;
        size_t arrows;
        size_t boxes;
        // Drop pulses felt during this row alone. The grip also discards a started shape, but
        // without this pulse, so that row expects 0.
        int drops;
        bool arrowPreview;
        bool boxPreview;
    } rows[] = {
        {"a press starts an arrow", "T", 1, 0, 0, 0, true, false},
        {"the release of that press does nothing", "Tt", 1, 0, 0, 0, true, false},
        {"a second click makes it", "Tt>Tt", 0, 1, 0, 0, false, false},
        {"a second press held drops it", "Tt>TH", 0, 0, 0, 1, false, false},
        {"whose release then makes nothing", "Tt>THt", 0, 0, 0, 1, false, false},
        {"and the next click starts anew", "Tt>THtT", 1, 0, 0, 1, true, false},
        {"the toggle goes to box mode", "M", 2, 0, 0, 0, false, false},
        {"and back", "MM", 0, 0, 0, 0, false, false},
        {"a started arrow becomes a box", "TtM", 3, 0, 0, 0, false, true},
        {"two clicks in box mode make a box", "MTt>Tt", 2, 0, 1, 0, false, false},
        {"a started box becomes an arrow", "MTtM", 1, 0, 0, 0, true, false},
        {"the grip enters delete mode from arrow mode", "G", 4, 0, 0, 0, false, false},
        {"its release goes back", "Gg", 0, 0, 0, 0, false, false},
        {"the grip from box mode", "MG", 5, 0, 0, 0, false, false},
        {"its release goes back to box mode", "MGg", 2, 0, 0, 0, false, false},
        {"the grip drops a started arrow", "Tt>Gg", 0, 0, 0, 0, false, false},
        {"the toggle does nothing in delete mode", "GM", 4, 0, 0, 0, false, false},
        {"a trigger in delete mode with nothing marked", "GTt", 4, 0, 0, 0, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // An earlier row may have left the tip at b through '>', so the start point is set again
        // for each row.
        TipAt(a);
        // The controller keeps the pulses of earlier rows, so the row is judged by the difference
        // from this count.
        const int dropsBefore = CountVibrations(m_controller, DecoratorToolLogic::kDropPulse);
        for (const char* c = row.steps; *c; ++c)
        {
            switch (*c)
            {
            case 'T': Button(BUTTON_TRIGGER, true); break;
            case 't': Button(BUTTON_TRIGGER, false); break;
            case 'G': Button(BUTTON_GRIP, true); break;
            case 'g': Button(BUTTON_GRIP, false); break;
            case 'M':
                // Runs the action bound to the left direction without a touchpad gesture, so no
                // button state changes with it.
                RadialAccess::Run(m_radial, RadialDirection::Left);
                Frame();
                break;
            case '>': TipAt(b); break;
            // The hold has to outlast the drop time of a second press, whereas the one-frame
            // presses of 'T' followed by 't' have to stay under it.
            case 'H': Steps(26); break;
            // A letter that is not in the list ends the test at once, so a typing mistake in a row
            // cannot pass as a step that does nothing.
            default: FAIL() << *c;
            }
        }
        EXPECT_EQ(m_logic->GetState(), row.state);
        EXPECT_EQ(m_decorations->GetArrowContainer().size(), row.arrows);
        EXPECT_EQ(m_decorations->GetBoxContainer().size(), row.boxes);
        EXPECT_EQ(CountVibrations(m_controller, DecoratorToolLogic::kDropPulse) - dropsBefore, row.drops);
        EXPECT_EQ(m_scene->m_arrowPreview, row.arrowPreview);
        EXPECT_EQ(m_scene->m_boxPreview, row.boxPreview);
        // States 4 and 5 share the delete cursor and the second label set. The idle cursor belongs
        // to states 0 and 2 only, so while a shape is started its preview is shown in place of
        // either cursor.
        const bool deleting = row.state >= 4;
        EXPECT_EQ(m_scene->m_deleteCursor, deleting);
        EXPECT_EQ(m_scene->m_idleCursor, row.state == 0 || row.state == 2);
        EXPECT_EQ(ActiveTool()->GetLabelState(), deleting ? 1 : 0);
        // Everything let go, back to an empty arrow mode.
        Press(HAND_RIGHT, BUTTON_TRIGGER, false);
        // Rows may end with buttons still down, such as "T" or "MG", so both are released before
        // the mode is reset. After "MG" the grip's release leads from 5 to 2, and the menu event
        // then leads from 2 to 0.
        Press(HAND_RIGHT, BUTTON_GRIP, false);
        Frame();
        m_menu->OnEvent(Action("wrist_selection_action", ""));
        // The expected counts are absolute, so shapes made in this row have to be gone before the
        // next one starts.
        m_decorations->ClearArrows();
        m_decorations->ClearBoxes();
        Frame();
        // A row that could not be reset would spoil all later rows, so this stops the test and
        // does not just record a failure.
        ASSERT_EQ(m_logic->GetState(), 0);
    }
}

// Each click has to be converted with the transform valid at that click, while the thickness uses
// the scale at the end. The test therefore keeps a copy of the matrix for every click and lets
// numpy undo it, independently of the tool's own conversion.
TEST_F(DecoratorSession, RecordsHoldTheClicksInVoxelsAndTheThicknessAtRelease)
{
    ITransformation* transformation = m_project->GetTransformation();
    const glm::vec3 a = World(glm::vec3(0.25f, 0.4f, 0.6f));
    const glm::vec3 b = World(glm::vec3(0.75f, 0.5f, 0.3f));
    const glm::mat4 arrowModel = transformation->GetCorrectedTransform();
    TwoClicks(a, b);
    ASSERT_EQ(m_decorations->GetArrowContainer().size(), 1u);

    // Box mode from the radial: the menu's mode radio follows; then from the
    // menu back to arrows and again to boxes.
    ASSERT_NE(Radio("decorator_mode_radio_button"), nullptr);
    // The mode can be changed from the radial menu and from the wrist menu, and the logic's state
    // and the radio button must agree whichever was used. Index 0 stands for arrows and 1 for
    // boxes.
    RadialAccess::Run(m_radial, RadialDirection::Left);
    Frame();
    EXPECT_EQ(m_logic->GetState(), 2);
    EXPECT_EQ(Radio("decorator_mode_radio_button")->GetSelectedIndex(), 1);
    m_menu->OnEvent(Action("select_decorator_mode", "0"));
    // There is no frame between event and check: the menu handler changes the state and the radio
    // within OnEvent.
    EXPECT_EQ(m_logic->GetState(), 0);
    EXPECT_EQ(Radio("decorator_mode_radio_button")->GetSelectedIndex(), 0);
    m_menu->OnEvent(Action("select_decorator_mode", "1"));
    EXPECT_EQ(m_logic->GetState(), 2);
    EXPECT_EQ(Radio("decorator_mode_radio_button")->GetSelectedIndex(), 1);

    // A box in another colour; the scale changes between its clicks.
    m_menu->OnEvent(Action("select_decorator_color", "4"));
    // From c to d the x and z fractions fall while y rises. The stored minimum and maximum
    // therefore mix coordinates of both clicks, and a record that just kept the clicks in order
    // would fail.
    const glm::vec3 c = World(glm::vec3(0.6f, 0.2f, 0.7f));
    TipAt(c);
    // Taken before the scale changes. If the tool kept the first click in world space and
    // converted it only at the second, the stored corner would not match this matrix.
    const glm::mat4 startModel = transformation->GetCorrectedTransform();
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    // The stored edge thickness shows which scale was used: 0.0104 / 0.004 = 2.6 with the new one,
    // against 2.08 with the old one.
    transformation->SetScale(0.004f);
    // Asked for after the change of scale, so that the fraction refers to the volume as it is now
    // placed.
    const glm::vec3 d = World(glm::vec3(0.2f, 0.8f, 0.4f));
    const glm::mat4 endModel = transformation->GetCorrectedTransform();
    TipAt(d);
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    ASSERT_EQ(m_decorations->GetBoxContainer().size(), 1u);

    // The script solves the transform to take a world point back to model space, then divides by
    // the voxel size to get voxels; without a stored voxel size it uses 1. An arrow record is 22
    // four-byte values, 88 bytes, and a box record 18, 72 bytes. The layouts are spelled out here,
    // so a change of the stored struct must be repeated in these format strings.
    const std::string result = CheckStore(R"(
import json
w = json.loads(sys.argv[3])
vs = db.get(key('voxelSize'))
vs = np.array(struct.unpack('<3f', vs), dtype=np.float64) if vs is not None and len(vs) == 12 else np.ones(3)
def model(point, matrix):
    m = np.array(matrix, dtype=np.float64).reshape(4, 4).T
    return np.linalg.solve(m, np.r_[point, 1.0])[:3]
def close(what, got, want, tol):
    if not np.allclose(np.array(got, dtype=np.float64), np.array(want, dtype=np.float64), atol=tol):
        problems.append('%s: %r, expected %r' % (what, list(got), list(want)))
rec = db.get(key('arrowDecorations::0'))
expect('arrow record size', None if rec is None else len(rec), 88)
if rec is not None and len(rec) == 88:
    v = struct.unpack('<4f4f2f4i4i3fi', rec)
    tip = model(w['a'], w['arrowModel']) / vs
    end = model(w['b'], w['arrowModel']) / vs
    close('arrow tip (first click)', v[0:4], list(tip) + [1], 2e-3)
    close('arrow end', v[4:8], list(end) + [1], 2e-3)
    expect('arrow colour', v[10:14], (240, 0, 15, 255))
    close('arrow length', [v[18]], [np.linalg.norm(tip - end)], 2e-3)
    close('arrow thickness', [v[20]], [26 * 0.0004 / 0.005], 1e-5)
    expect('arrow id', v[21], 0)
rec = db.get(key('boxDecorations::0'))
expect('box record size', None if rec is None else len(rec), 72)
if rec is not None and len(rec) == 72:
    v = struct.unpack('<4f4f4i4ifi', rec)
    p = model(w['c'], w['startModel']) / vs
    q = model(w['d'], w['endModel']) / vs
    close('box min', v[0:3], np.minimum(p, q), 2e-3)
    close('box max', v[4:7], np.maximum(p, q), 2e-3)
    expect('box colour', v[8:12], (0, 255, 255, 255))
    close('box edge', [v[16]], [26 * 0.0004 / 0.004], 1e-5)
)",
                                          {"{\"a\": [" + Numbers(a) + "], \"b\": [" + Numbers(b) +
                                           "], \"c\": [" + Numbers(c) + "], \"d\": [" + Numbers(d) +
                                           "], \"arrowModel\": [" + Numbers(arrowModel) + "], \"startModel\": [" +
                                           Numbers(startModel) + "], \"endModel\": [" + Numbers(endModel) + "]}"});
    EXPECT_EQ(result, "ok");
}

// The arrow lies along x through the middle of the volume and the box fills a corner from 0.1 to
// 0.3, so a tip in the middle touches one of them only. Starting from box mode also shows that an
// arrow can be deleted there.
TEST_F(DecoratorSession, TheHeldGripMarksWhatTheTipTouchesAndTheTriggerDeletesIt)
{
    const glm::vec3 a = World(glm::vec3(0.2f, 0.5f, 0.5f));
    const glm::vec3 b = World(glm::vec3(0.8f, 0.5f, 0.5f));
    TwoClicks(a, b);
    RadialAccess::Run(m_radial, RadialDirection::Left);
    Frame();
    TwoClicks(World(glm::vec3(0.1f, 0.1f, 0.1f)), World(glm::vec3(0.3f, 0.3f, 0.3f)));
    ASSERT_EQ(m_decorations->GetArrowContainer().size(), 1u);
    ASSERT_EQ(m_decorations->GetBoxContainer().size(), 1u);
    ASSERT_EQ(m_logic->GetState(), 2);

    // On the arrow's shaft with the grip held: the arrow is marked, not the box.
    TipAt(glm::mix(a, b, 0.5f));
    // The press enters delete mode; the further frame gives the tool an update in that mode to
    // mark what the tip touches before the marks are read.
    Button(BUTTON_GRIP, true);
    Frame();
    EXPECT_EQ(m_logic->GetState(), 5);
    EXPECT_TRUE(m_decorations->GetArrowContainer().at(0).isSelected);
    EXPECT_FALSE(m_decorations->GetBoxContainer().at(0).isSelected);
    // Deletion comes with the press: the arrow is already gone here, before the trigger is
    // released.
    Button(BUTTON_TRIGGER, true);
    EXPECT_TRUE(m_decorations->GetArrowContainer().empty());
    EXPECT_EQ(m_decorations->GetBoxContainer().size(), 1u);
    Button(BUTTON_TRIGGER, false);
    Button(BUTTON_GRIP, false);
    // Box mode comes back because delete mode was entered as state 5, not 4.
    EXPECT_EQ(m_logic->GetState(), 2);
    EXPECT_EQ(ActiveTool()->GetLabelState(), 0);

    // A grip release the tool never saw is repaired at the next update.
    m_logic->ToggleDeleteMode();
    // Called directly, this enters delete mode while the scripted grip is up. It is the same
    // situation as a missed release, and the next update, finding no grip held, returns from 5 to
    // 2.
    EXPECT_EQ(m_logic->GetState(), 5);
    Frame();
    EXPECT_EQ(m_logic->GetState(), 2);
    EXPECT_FALSE(m_scene->m_deleteCursor);

    // Reads the store itself, since the checks above saw only the containers in memory: the
    // deleted arrow's record must be gone and the box's record must remain.
    const std::string result = CheckStore(R"(
expect('arrow records', [k for k, _ in db.iterator(prefix=key('arrowDecorations::'))], [])
expect('box records', len([k for k, _ in db.iterator(prefix=key('boxDecorations::'))]), 1)
)",
                                          {});
    EXPECT_EQ(result, "ok");
}

TEST_F(DecoratorSession, MenuColoursTheLastingEraserBadValuesAndClearing)
{
    m_menu->OnEvent(Action("select_decorator_color", "3"));
    EXPECT_EQ(m_scene->m_color, glm::ivec4(0, 240, 15, 255));
    // The preview uses the chosen colour with alpha 100, so it shows as translucent beside the
    // finished shape at 255.
    EXPECT_EQ(m_scene->m_previewColor, glm::ivec4(0, 240, 15, 100));
    // The eraser keeps the colour and holds delete mode over frames.
    m_menu->OnEvent(Action("select_decorator_color", "7"));
    // Delete mode from the menu must survive updates with no grip held, unlike delete mode left
    // over from a missed grip release, which the next update ends. Several frames are run to show
    // the difference.
    Steps(5);
    EXPECT_EQ(m_logic->GetState(), 4);
    // Index 7 is not taken over as a colour, so the scene still has index 3 and its colour.
    EXPECT_EQ(m_scene->m_colorIndex, 3);
    EXPECT_EQ(m_scene->m_color, glm::ivec4(0, 240, 15, 255));
    m_menu->OnEvent(Action("select_decorator_color", "2"));
    Frame();
    // Picking a colour is what ends the menu's delete mode.
    EXPECT_EQ(m_logic->GetState(), 0);
    EXPECT_EQ(m_scene->m_color, glm::ivec4(255, 240, 15, 255));

    // Values that are no integer in range change nothing.
    for (const char* bad : {"x", "2147483648", "9", "-1", "", "3.5", "1x"})
    {
        // The list holds text that is no number, a value one above the largest 32-bit int, values
        // outside the range, and text that begins like a number. A parser that stops at the first
        // odd character would take "1x" as 1 and "3.5" as 3, which the checks below would show.
        SCOPED_TRACE(bad);
        m_menu->OnEvent(Action("select_decorator_color", bad));
        m_menu->OnEvent(Action("select_decorator_mode", bad));
        Frame();
        // The menu handler and the scene hold an index each, so both are checked; the same goes
        // for the mode's state and its radio value in the logic.
        EXPECT_EQ(m_menu->m_colorIndex, 2);
        EXPECT_EQ(m_scene->m_colorIndex, 2);
        EXPECT_EQ(m_logic->GetState(), 0);
        EXPECT_EQ(m_logic->m_modeRadio, 0);
    }

    // Show or hide: the opposite of what the last touchpad press saw.
    ASSERT_TRUE(m_decorations->GetIsShowingDecorations());
    // The press is given straight to the logic, which notes whether decorations are showing and
    // sets the label to match. The radial action later uses that note.
    EXPECT_FALSE(m_logic->OnButtonPress(m_controller, nullptr, BUTTON_TOUCHPAD));
    EXPECT_EQ(m_radial->GetLabel(RadialDirection::Up), "Hide Decorations");
    RadialAccess::Run(m_radial, RadialDirection::Up);
    EXPECT_FALSE(m_decorations->GetIsShowingDecorations());
    // Run a second time with no new press, the action must hide again and not show: it sets the
    // opposite of what the press noted and does not toggle the current state. The next press notes
    // "hidden", and only then does the action show them.
    RadialAccess::Run(m_radial, RadialDirection::Up);
    EXPECT_FALSE(m_decorations->GetIsShowingDecorations());
    m_logic->OnButtonPress(m_controller, nullptr, BUTTON_TOUCHPAD);
    EXPECT_EQ(m_radial->GetLabel(RadialDirection::Up), "Show Decorations");
    RadialAccess::Run(m_radial, RadialDirection::Up);
    EXPECT_TRUE(m_decorations->GetIsShowingDecorations());

    // "arrows_clear" asks, and Delete empties the arrows only.
    TwoClicks(World(glm::vec3(0.2f)), World(glm::vec3(0.6f)));
    // No frame is needed here, since TwoClicks steps one as it moves the tip.
    RadialAccess::Run(m_radial, RadialDirection::Left);
    TwoClicks(World(glm::vec3(0.3f)), World(glm::vec3(0.7f)));
    // Both kinds must exist before the clearing, or the check that only arrows go would prove
    // nothing.
    ASSERT_EQ(m_decorations->GetArrowContainer().size(), 1u);
    ASSERT_EQ(m_decorations->GetBoxContainer().size(), 1u);
    m_menu->OnEvent(Action("arrows_clear", ""));
    // The prompt is looked up one frame after the event that asks for it.
    Frame();
    GUIElement* prompt = m_menus->GetPromptRoot();
    GUILabel* title = prompt ? dynamic_cast<GUILabel*>(prompt->FindElement("promptTitle")) : nullptr;
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(m_display->IsViewVisible(7));
    EXPECT_EQ(title->m_text, "Delete all arrows?");
    QX::BasicEvents::GUIAction answer;
    answer.m_action = "promptOption2";
    // The answer goes through the core's event manager, not to the menu handler, because it is the
    // prompt that has to receive it. The task manager's update and a frame follow before the
    // result is checked.
    m_core->GetEventManager()->Dispatch(answer, 128);
    TaskManager::GetInstance()->Update();
    Frame();
    EXPECT_TRUE(m_decorations->GetArrowContainer().empty());
    EXPECT_EQ(m_decorations->GetBoxContainer().size(), 1u);
    const std::string result = CheckStore(R"(
expect('arrow records', [k for k, _ in db.iterator(prefix=key('arrowDecorations::'))], [])
expect('box records', len([k for k, _ in db.iterator(prefix=key('boxDecorations::'))]), 1)
)",
                                          {});
    EXPECT_EQ(result, "ok");
}

TEST_F(DecoratorSession, TheDialTurnsTheThicknessByWholeDetentsAfterAHeldTouch)
{
    // The ring flip brings ring 1 forward on its own.
    Steps(20);
    // The scene must have turned to ring 1 before the finger moves, or the gesture would act on
    // the other ring. Detent 25 is where the 26 thickness steps in the other tests come from: the
    // thickness is (detent + 1) * 0.0004.
    ASSERT_EQ(m_scene->m_dial.activeSlot, 1);
    ASSERT_EQ(m_scene->m_dial.currentDetent[1], 25);
    // The dial gives one pulse of strength 0.5 per detent passed.
    const int pulsesBefore = CountVibrations(m_controller, 0.5f);
    // Finger angles: a short touch first, then a held one.
    const auto circle = [&](int frames, float from, float step, std::vector<float>& angles) {
        // The finger is placed before the touch begins, so the first touched frame already has the
        // starting angle and no jump from the centre is read as a turn. That frame's angle is not
        // recorded; the list starts with the one after it.
        Stick(HAND_RIGHT, 0.9f * std::cos(from), 0.9f * std::sin(from));
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Frame();
        for (int i = 1; i <= frames; ++i)
        {
            const float angle = from + step * static_cast<float>(i);
            angles.push_back(angle);
            Stick(HAND_RIGHT, 0.9f * std::cos(angle), 0.9f * std::sin(angle));
            Frame();
        }
        // Lifting the finger before the stick returns to the centre keeps that return from
        // counting as movement.
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Stick(HAND_RIGHT, 0.0f, 0.0f);
        Steps(3);
    };
    std::vector<float> ignored;
    // Eight touched frames of 0.0305 s last 0.244 s, below the 0.3 s limit, so neither the detent
    // nor the pulse count may change.
    circle(7, 0.0f, 0.12f, ignored);
    EXPECT_EQ(m_scene->m_dial.currentDetent[1], 25);
    EXPECT_EQ(CountVibrations(m_controller, 0.5f), pulsesBefore);

    std::vector<float> angles;
    // Of the 30 recorded angles the first ten only engage the dial and the other 20 turn it: 20 *
    // 0.4 * 0.12 = 0.96 rad. A detent is 2 pi / 50 = 0.1257 rad, so that is 7.64 detents. Starting
    // from the middle of detent 25 the position is 25.5 + 7.64 = 33.14, which gives detent 33 and
    // eight pulses.
    circle(30, 1.0f, 0.12f, angles);
    // numpy: from the frame after the touch has lasted over 0.3 s (frame
    // 10 of 0.0305 s engages), each frame turns ring 1 by 0.4 asin of the
    // cross product; the index is the floor in detents of 2 pi / 50.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
a = np.array([float(v) for v in sys.argv[1].split(',')], dtype=np.float32)
engaged = a[9:]
d = np.float32(0)
prev = engaged[0]
for x in engaged[1:]:
    cross = np.sin(np.float32(x) - np.float32(prev))
    d += np.float32(0.4) * np.arcsin(np.clip(cross, -1, 1))
    prev = x
h = 2 * np.pi / 50
print(int(np.floor((25.5 * h + d) / h)))
)",
                                                      {Floats(angles)});
    ASSERT_EQ(expected.size(), 1u);
    const int detent = static_cast<int>(expected[0]);
    // Makes sure that the gesture turned the ring at all; with an expected detent of 25 the two
    // checks below would pass on a dial that stands still.
    EXPECT_GT(detent, 25);
    EXPECT_EQ(m_scene->m_dial.currentDetent[1], detent);
    EXPECT_EQ(CountVibrations(m_controller, 0.5f) - pulsesBefore, detent - 25);

    // The touchpad drawn on the controller turns with the dial: in its
    // parent's frame it is its rest pose, flipped about x and turned back by
    // ring 1's angle of the frame about z (numpy's rotations).
    Frame();
    // Read after the frame that drew the pad, because the ring still moves a little by itself
    // between frames.
    const float turnedTo = m_scene->m_dial.angle[1];
    QX::SceneNode* pad = m_scene->m_trackpadNode;
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->GetParent(), nullptr);
    const MovingPart* part = nullptr;
    // Finds the model's entry for this node, which keeps the rest pose that the turn is applied
    // to.
    for (const MovingPart& p : m_scene->GetModel().movingParts)
        part = p.node == pad ? &p : part;
    ASSERT_NE(part, nullptr);
    // Taking out the parent's world matrix leaves the pad's local pose, so the position of the
    // hand does not matter.
    const glm::mat4 drawn = glm::inverse(pad->GetParent()->GetWorldMatrix()) * pad->GetWorldMatrix();
    // With column vectors, rest @ rx @ rz turns the pad about its own z first, then flips it, then
    // places it at rest. Another order would swing the pad about the wrong axis. The printed
    // matrix is transposed back to column order, to match drawn[column][row].
    const std::vector<float> turned = PythonNumbers(R"(
import sys
import numpy as np
rest = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
flip, phi = float(sys.argv[2]), -float(sys.argv[3])
rx = np.eye(4)
rx[1:3, 1:3] = [[np.cos(flip), -np.sin(flip)], [np.sin(flip), np.cos(flip)]]
rz = np.eye(4)
rz[0:2, 0:2] = [[np.cos(phi), -np.sin(phi)], [np.sin(phi), np.cos(phi)]]
print(' '.join(repr(v) for v in (rest @ rx @ rz).T.ravel()))
)",
                                                    {Numbers(part->restMatrix), Floats({m_scene->m_dial.flipAngle}),
                                                     Floats({turnedTo})});
    ASSERT_EQ(turned.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(drawn[i / 4][i % 4], turned[i], 1e-4f) << "element " << i;

    // The next arrow's thickness follows.
    TwoClicks(World(glm::vec3(0.3f)), World(glm::vec3(0.6f)));
    ASSERT_EQ(m_decorations->GetArrowContainer().size(), 1u);
    // With detent 33 this is 34 * 0.0004 / 0.005 = 2.72 in the stored units.
    EXPECT_NEAR(m_decorations->GetArrowContainer().at(0).bRadius, (detent + 1) * 0.0004f / 0.005f, 1e-5f);
}

// The other tools with a two-slot dial draw their touchpad turned too: in
// its parent's frame the touchpad is its rest pose, flipped about x by the
// dial's flip and turned back by ring 1's angle of the frame about z
// (numpy's rotations).
TEST_F(AnnotationSession, TheDialTurnsTheDrawnTouchpadOfEachDialTool)
{
    OpenWithTool("SWCTool");
    if (HasFatalFailure())
        return;
    const struct
    {
        const char* tool;
        // The two scenes name their dial member differently, so each row brings its own way to
        // reach it. The pointer is into the component and is good only for the tool it was asked
        // from.
        std::function<TwoAxisTouchpadDial*(Tool*)> dial;
    } tools[] = {
        {"SWCTool", [](Tool* t) { return &t->GetComponent<SWCToolScene>()->m_radiusDial; }},
        {"MeshCorrectorTool", [](Tool* t) { return &t->GetComponent<MeshCorrectorToolScene>()->m_dial; }},
    };
    for (const auto& c : tools)
    {
        m_menus->SetTool(true, c.tool);
        Steps(2);
        // Fetched anew on each pass, after the tool was selected, as are the dial, the model and
        // the pad taken from it.
        Tool* tool = ActiveTool().get();
        ASSERT_EQ(tool->GetName(), c.tool);
        TwoAxisTouchpadDial* dial = c.dial(tool);
        const ControllerModel& model = tool->GetComponent<DefaultToolScene>()->GetModel();
        // The pad is looked up by node name, so the check does not depend on a pointer that the
        // tool's scene keeps to it.
        QX::SceneNode* pad = model.root ? model.root->FindNode("trackpad") : nullptr;
        ASSERT_NE(pad, nullptr) << c.tool;
        ASSERT_NE(pad->GetParent(), nullptr) << c.tool;
        // Ring 1 active and a third of a turn along; the frame settles it
        // a little, so the drawn pose is checked against what it left.
        dial->activeSlot = 1;
        dial->angle[1] = 2.1f;
        Frame();
        // If the ring had settled back to about zero, a pad that was not turned would match the
        // expected pose as well. The limit makes sure there is still a turn to see.
        ASSERT_GT(std::abs(dial->angle[1]), 0.5f) << c.tool;
        const MovingPart* part = nullptr;
        for (const MovingPart& p : model.movingParts)
            part = p.node == pad ? &p : part;
        ASSERT_NE(part, nullptr) << c.tool;
        const glm::mat4 drawn = glm::inverse(pad->GetParent()->GetWorldMatrix()) * pad->GetWorldMatrix();
        const std::vector<float> turned = PythonNumbers(R"(
import sys
import numpy as np
rest = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
flip, phi = float(sys.argv[2]), -float(sys.argv[3])
rx = np.eye(4)
rx[1:3, 1:3] = [[np.cos(flip), -np.sin(flip)], [np.sin(flip), np.cos(flip)]]
rz = np.eye(4)
rz[0:2, 0:2] = [[np.cos(phi), -np.sin(phi)], [np.sin(phi), np.cos(phi)]]
print(' '.join(repr(v) for v in (rest @ rx @ rz).T.ravel()))
)",
                                                        {Numbers(part->restMatrix), Floats({dial->flipAngle}),
                                                         Floats({dial->angle[1]})});
        ASSERT_EQ(turned.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(drawn[i / 4][i % 4], turned[i], 1e-4f) << c.tool << " element " << i;
    }
}

// The scene's Update is called by hand after clearing the renderer, so the buffers hold the output
// of one update of this component alone. The time step of 0 keeps anything that depends on time
// from moving on.
TEST_F(DecoratorSession, ThePreviewsAndTheCursorAreAtTheTip)
{
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const glm::vec3 a = World(glm::vec3(0.3f, 0.4f, 0.5f));
    const glm::vec3 b = World(glm::vec3(0.7f, 0.6f, 0.4f));
    TipAt(a);
    // Idle: one point at the tip.
    renderer->Clear(false);
    m_scene->Update(0.0f);
    ASSERT_EQ(renderer->GetVertices().size(), 1u);
    EXPECT_LT(glm::distance(renderer->GetVertices()[0].position, a), 1e-4f);
    EXPECT_FLOAT_EQ(renderer->GetVertices()[0].size, 0.003f);
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    TipAt(b);
    renderer->Clear(false);
    m_scene->Update(0.0f);
    // numpy: the strip from the start (shaft end of the preview) to the tip,
    // collar a third of the way, sizes for 26 thickness steps at the start
    // scale.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
a = np.array([float(v) for v in sys.argv[1].split(',')])
b = np.array([float(v) for v in sys.argv[2].split(',')])
s = 0.005
r = 26 * 0.0004
m = a + 0.33 * (b - a)
rows = [(a, s * 0.001), (m, r * 1.75), (m, r), (b, r)]
print(' '.join('%.7f' % v for p, size in rows for v in list(p) + [size]))
)",
                                                      {Numbers(a), Numbers(b)});
    ASSERT_EQ(expected.size(), 16u);
    const std::vector<GeometryRenderer::Vertex>& vertices = renderer->GetVertices();
    ASSERT_GE(vertices.size(), 6u);
    for (size_t i = 0; i < 4; ++i)
    {
        // The strip is read as the last four vertices; those before it are not looked at.
        const GeometryRenderer::Vertex& v = vertices[vertices.size() - 4 + i];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v.position[k], expected[i * 4 + static_cast<size_t>(k)], 1e-4f) << i;
        EXPECT_NEAR(v.size, expected[i * 4 + 3], 1e-6f) << i;
        EXPECT_EQ(glm::ivec4(v.color), glm::ivec4(240, 0, 15, 100)) << i;
    }
    // The box preview spans the start and the tip.
    RadialAccess::Run(m_radial, RadialDirection::Left);
    // The toggle takes effect within the action: the started arrow has become a box that keeps a
    // as its start, while the tip is still at b.
    ASSERT_TRUE(m_scene->m_boxPreview);
    renderer->Clear(false);
    m_scene->Update(0.0f);
    ASSERT_FALSE(renderer->GetVertices().empty());
    // Starting from far outside values, the loop leaves the bounds of all vertices. Between a and
    // b the z fraction falls while x and y rise, so the bounds have to be built per axis.
    glm::vec3 low(1e9f);
    glm::vec3 high(-1e9f);
    for (const GeometryRenderer::Vertex& v : renderer->GetVertices())
    {
        low = glm::min(low, v.position);
        high = glm::max(high, v.position);
    }
    EXPECT_LT(glm::distance(low, glm::min(a, b)), 1e-4f);
    EXPECT_LT(glm::distance(high, glm::max(a, b)), 1e-4f);
    renderer->Clear(false);
}

// ---------------------------------------------------------------- drawing

class DrawingSession : public AnnotationSession
{
protected:
    // As in the decorator's fixture, a failure in either step must stop the component lookups that
    // follow.
    void SetUp() override
    {
        AnnotationSession::SetUp();
        if (HasFatalFailure())
            return;
        OpenWithTool("DrawingTool");
        if (HasFatalFailure())
            return;
        m_logic = ActiveTool()->GetComponent<DrawingToolLogic>();
        m_menu = ActiveTool()->GetComponent<DrawingToolMenuHandler>();
        m_drawings = m_project->GetDrawingManager();
        ASSERT_TRUE(m_logic && m_menu && m_drawings);
    }
    // A stroke from a along x in the given world steps, the trigger held.
    void Stroke(const glm::vec3& a, const std::vector<float>& steps, std::vector<glm::vec3>* tips = nullptr)
    {
        // The steps add up from a, one frame each, and which of these tips become nodes is up to
        // the tool: steps of 0.004 exceed the 0.0025 spacing, so each of them adds one. The hand
        // stays at the last tip.
        TipAt(a);
        Button(BUTTON_TRIGGER, true);
        glm::vec3 tip = a;
        if (tips)
            tips->push_back(tip);
        for (float step : steps)
        {
            tip.x += step;
            TipAt(tip);
            if (tips)
                tips->push_back(tip);
        }
        Button(BUTTON_TRIGGER, false);
    }
    size_t StrokeCount() { return m_drawings->GetCurrentUserDrawing().size(); }

    DrawingToolLogic* m_logic = nullptr;
    DrawingToolMenuHandler* m_menu = nullptr;
    DrawingManager* m_drawings = nullptr;
};

TEST_F(DrawingSession, NodesComeAfterMovesOverTheSpacingAndAreStoredAsRecords)
{
    // A colour other than the starting one is not needed for the spacing, but it ties the stored
    // colour to a known palette entry, which is read again below.
    m_drawings->SelectColor(3, true);
    // Of twelve tips, six become nodes: the start and those at 0.006, 0.011, 0.015, 0.018 and
    // 0.0225 along x. The three steps of 0.001 after 0.015 yield a node only together, at 0.003,
    // which shows that distance is measured from the last node and not from the last tip.
    const std::vector<float> steps = {0.001f, 0.001f, 0.004f, 0.001f, 0.004f, 0.004f, 0.001f, 0.001f, 0.001f,
                                      0.0005f, 0.004f};
    std::vector<glm::vec3> tips;
    const glm::vec3 a = World(glm::vec3(0.2f, 0.5f, 0.5f));
    TipAt(a);
    Button(BUTTON_TRIGGER, true);
    tips.push_back(a);
    glm::vec3 tip = a;
    for (float step : steps)
    {
        tip.x += step;
        TipAt(tip);
        tips.push_back(tip);
    }
    // Must be read before the release, which empties the current stroke.
    const size_t drawn = m_logic->GetCurrentStroke().size();
    Button(BUTTON_TRIGGER, false);
    EXPECT_TRUE(m_logic->GetCurrentStroke().empty());
    EXPECT_EQ(m_logic->m_strokeCounter, 1);
    ASSERT_EQ(StrokeCount(), 1u);
    // A press and release without moving stores nothing.
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    EXPECT_EQ(StrokeCount(), 1u);
    EXPECT_EQ(m_logic->m_strokeCounter, 1);

    std::vector<float> flat;
    for (const glm::vec3& t : tips)
        for (int k = 0; k < 3; ++k)
            flat.push_back(t[k]);
    const glm::mat4 model = m_project->GetTransformation()->GetCorrectedTransform();
    const glm::ivec3 colour = m_drawings->GetPalette().at(3);
    // The script thins the tips by its own loop and compares the result with the record: an int
    // for the strokes, an int for the nodes, then 50 packed bytes per node. Six nodes make 8 + 300
    // = 308 bytes. Positions are stored in model space and the node size is divided by the scale,
    // 0.02 / 0.005 = 4.
    const std::string result =
        CheckStore(R"(
tips = np.array([float(v) for v in sys.argv[3].split(',')], dtype=np.float64).reshape(-1, 3)
m = np.array([float(v) for v in sys.argv[4].split(',')], dtype=np.float64).reshape(4, 4).T
drawn = int(sys.argv[5])
# A node whenever the tip is over 0.0025 from the last node's (the first
# from the origin, where the tool starts).
kept, last = [], np.zeros(3)
for t in tips:
    if np.linalg.norm(t - last) > 0.0025:
        kept.append(t)
        last = t
expect('nodes while drawing', drawn, len(kept))
v = db.get(key('drawings'))
if v is None:
    problems.append('no drawings record')
else:
    strokes = struct.unpack_from('<i', v)[0]
    expect('strokes', strokes, 1)
    count = struct.unpack_from('<i', v, 4)[0]
    expect('nodes', count, len(kept))
    expect('bytes', len(v), 8 + 50 * count)
    for i in range(min(count, len(kept))):
        n = struct.unpack_from('<3f3f3ffHii', v, 8 + 50 * i)
        want = np.linalg.solve(m, np.r_[kept[i], 1.0])[:3]
        if not np.allclose(n[0:3], want, atol=1e-3):
            problems.append('node %d at %r, expected %r' % (i, n[0:3], list(want)))
        expect('node %d size' % i, round(n[9], 4), round(0.02 / 0.005, 4))
        expect('node %d stroke, action, brush' % i, n[10:13], (0, 1, 1))
        expect('node %d colour' % i, n[6:9], tuple(float(c) for c in sys.argv[6].split(',')))
)",
                   {Floats(flat), Numbers(model), std::to_string(drawn), Numbers(glm::vec3(colour))});
    EXPECT_EQ(result, "ok");
}

TEST_F(DrawingSession, TheGripEraserRemovesWholeStrokesAndALostReleaseFinishesOne)
{
    const glm::vec3 a = World(glm::vec3(0.2f, 0.3f, 0.5f));
    const glm::vec3 b = World(glm::vec3(0.2f, 0.8f, 0.5f));
    // Three steps give four nodes and the next line's two steps give three, so the size of the
    // remaining stroke tells later which one was erased.
    Stroke(a, {0.004f, 0.004f, 0.004f});
    Stroke(b, {0.004f, 0.004f});
    ASSERT_EQ(StrokeCount(), 2u);
    EXPECT_EQ(m_drawings->GetCurrentUserDrawing().at(1).at(0).strokeId, 1);
    m_drawings->SelectColor(2, true);
    // The eraser within 0.02 of the first stroke's last node only.
    TipAt(a + glm::vec3(0.012f + 0.015f, 0.0f, 0.0f));
    // While the grip is held the colour index is that of the eraser, 7; letting go must bring back
    // the 2 chosen before.
    Button(BUTTON_GRIP, true);
    EXPECT_EQ(m_drawings->GetColorIndex(true), 7);
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    // The first node of the erased stroke was 0.027 away from the tip, yet it went with the
    // others: a touched stroke is removed as a whole.
    ASSERT_EQ(StrokeCount(), 1u);
    EXPECT_EQ(m_drawings->GetCurrentUserDrawing().at(0).size(), 3u);
    Button(BUTTON_GRIP, false);
    EXPECT_EQ(m_drawings->GetColorIndex(true), 2);

    // A trigger press whose release the tool never sees: the node of that
    // frame makes a stroke the same update finishes.
    TipAt(World(glm::vec3(0.7f, 0.5f, 0.5f)));
    // The logic is told of a press while the scripted trigger stays up. The tip has just moved far
    // from the last node, so the next update still adds a node; finding the trigger up, it then
    // closes the stroke and stores it.
    m_logic->OnButtonPress(m_controller, nullptr, BUTTON_TRIGGER);
    Frame();
    EXPECT_FALSE(m_logic->m_triggerHeld);
    EXPECT_TRUE(m_logic->GetCurrentStroke().empty());
    EXPECT_EQ(StrokeCount(), 2u);
}

TEST_F(DrawingSession, RadialActionsBrushSwapAndTheSizeDial)
{
    Stroke(World(glm::vec3(0.2f, 0.3f, 0.5f)), {0.004f});
    Stroke(World(glm::vec3(0.2f, 0.6f, 0.5f)), {0.004f});
    ASSERT_EQ(StrokeCount(), 2u);
    EXPECT_EQ(m_radial->GetLabel(RadialDirection::Left), "Undo");
    EXPECT_EQ(m_radial->GetLabel(RadialDirection::Right), "Redo");
    EXPECT_EQ(m_radial->GetLabel(RadialDirection::Down), "Clear");
    RadialAccess::Run(m_radial, RadialDirection::Left);
    EXPECT_EQ(StrokeCount(), 1u);
    RadialAccess::Run(m_radial, RadialDirection::Right);
    EXPECT_EQ(StrokeCount(), 2u);
    RadialAccess::Run(m_radial, RadialDirection::Down);
    EXPECT_EQ(StrokeCount(), 0u);
    Frame();
    // Clearing leaves the record in place with a stroke count of 0. A missing record would be
    // reported as a mismatch too.
    const std::string result = CheckStore(R"(
v = db.get(key('drawings'))
expect('stroke count', None if v is None else struct.unpack_from('<i', v)[0], 0)
)",
                                          {});
    EXPECT_EQ(result, "ok");

    // Swap brush alternates; the radial's shown brush follows a frame later.
    EXPECT_EQ(m_drawings->GetBrushType(true), 1);
    EXPECT_EQ(m_logic->m_shownBrushType, 1);
    for (int expected : {0, 1, 0})
    {
        RadialAccess::Run(m_radial, RadialDirection::Up);
        EXPECT_EQ(m_drawings->GetBrushType(true), expected);
        // The action changes only the manager. The logic compares its own copy during Update, so
        // the shown brush must still be the old one here and the new one after the frame.
        EXPECT_NE(m_logic->m_shownBrushType, expected);
        Frame();
        EXPECT_EQ(m_logic->m_shownBrushType, expected);
    }

    // One detent of the size dial is 0.005: the finger turns the ring 0.4
    // times its own turn, a detent is 2 pi / 20.
    EXPECT_FLOAT_EQ(m_logic->m_nodeSize, 0.02f);
    // Moves the finger from one angle to the other in ten equal frames. The steps stay small, so
    // each frame's turn is clear, and the touch ends before the caller reads the dial.
    const auto turn = [&](float from, float to) {
        Stick(HAND_RIGHT, 0.9f * std::cos(from), 0.9f * std::sin(from));
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, true);
        Frame();
        for (int i = 1; i <= 10; ++i)
        {
            const float angle = from + (to - from) * static_cast<float>(i) / 10.0f;
            Stick(HAND_RIGHT, 0.9f * std::cos(angle), 0.9f * std::sin(angle));
            Frame();
        }
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        Frame();
    };
    // A finger turn of 1 rad moves the ring by 0.4 rad, a little over one detent of 0.314. The
    // second turn, 0.8 rad, moves it by 0.32, again just over one.
    turn(0.0f, 1.0f);
    ASSERT_EQ(m_logic->m_dial.currentDetent[0], 1);
    // The size comes from the detent and is not added to the starting 0.02: detent 1 gives 0.01
    // and detent 2 gives 0.015.
    EXPECT_FLOAT_EQ(m_logic->m_nodeSize, 0.01f);
    const float before = m_logic->m_nodeSize;
    turn(1.0f, 1.8f);
    ASSERT_EQ(m_logic->m_dial.currentDetent[0], 2);
    EXPECT_NEAR(m_logic->m_nodeSize - before, 0.005f, 1e-7f);
    EXPECT_FLOAT_EQ(m_logic->m_cursorSize, m_logic->m_nodeSize);
}

TEST_F(DrawingSession, BadMenuValuesChangeNothingAndTheMenuEraserLasts)
{
    const std::string menus = std::string(ORV_RESOURCES_SOURCE) + "/Menus";
    // The element names listed here are the ones that the code looks up by name, so renaming one
    // in the menu file has to be caught.
    MenuTest::ExpectMenuFile(menus, "DrawingToolMenu.xml", {"count_color_radio_button", "brush_radio_button"});
    MenuTest::ExpectMenuFile(menus, "DecoratorToolMenu.xml",
                             {"decorator_mode_radio_button", "decorator_color_radio_button", "arrows_clear_button",
                              "boxes_clear_button"});
    // The shown menu: seven colours and the eraser, plane and cube.
    GUIElement* root = m_menu->GetMenuRoot();
    ASSERT_NE(root, nullptr);
    const auto* colours = dynamic_cast<GUIRadioButton*>(root->FindElement("count_color_radio_button"));
    const auto* brushes = dynamic_cast<GUIRadioButton*>(root->FindElement("brush_radio_button"));
    ASSERT_TRUE(colours && brushes);
    EXPECT_EQ(colours->GetCount(), 8);
    EXPECT_EQ(brushes->GetCount(), 2);
    // The menu must open on the brush that the manager starts with, type 1.
    EXPECT_EQ(brushes->GetSelectedIndex(), 1);
    m_menu->OnEvent(Action("select_count_color", "4"));
    m_menu->OnEvent(Action("select_brush_type", "0"));
    for (const char* bad : {"x", "2147483648", "9", "-1", "", "2"})
    {
        SCOPED_TRACE(bad);
        // "2" is a colour, only no brush.
        if (std::string(bad) != "2")
            m_menu->OnEvent(Action("select_count_color", bad));
        // With two brushes the valid values are 0 and 1, so 2 is the first value out of range.
        m_menu->OnEvent(Action("select_brush_type", bad));
        Frame();
        EXPECT_EQ(m_drawings->GetColorIndex(true), 4);
        // The current and the saved index are held apart, and a bad value may change neither.
        EXPECT_EQ(m_drawings->GetSavedColorIndex(true), 4);
        EXPECT_EQ(m_drawings->GetBrushType(true), 0);
    }
    m_menu->OnEvent(Action("select_count_color", "7"));
    // Chosen from the menu, the eraser must stay on over updates although no grip is held.
    Steps(3);
    EXPECT_EQ(m_drawings->GetColorIndex(true), 7);
    // Stepping forward from 7 wraps to 0; backwards from 0 skips the eraser.
    m_logic->m_nextColor();
    EXPECT_EQ(m_drawings->GetColorIndex(true), 0);
    m_logic->m_previousColor();
    // The two directions differ on purpose in what they reach: forward goes from 7 to 0, while
    // backward goes from 0 to 6 and so cannot land on the eraser.
    EXPECT_EQ(m_drawings->GetColorIndex(true), 6);
}

TEST_F(DrawingSession, ThePlaneAndCubeCursorsLandWhereNumpyPutsThem)
{
    TipAt(World(glm::vec3(0.5f)));
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    const glm::vec3 tip = m_logic->GetControllerTip(m_controller);
    // The cursors turn with the hand, so the script needs the controller's rotation in world
    // space; the position comes from the tip instead.
    const glm::mat4 pose = m_world->PlaceInWorld(m_controller->GetOrientation(), m_controller->GetPosition());
    // With a size of 0.02 the plane is 0.04 wide and 0.02 high around the tip, given by three
    // corners with the fourth implied. The cube's matrix is the hand's rotation scaled by 0.02 *
    // 0.57735056 = 0.01155, with the tip as its translation. The script prints nine corner values
    // first, then the matrix column by column.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
t = np.array([float(v) for v in sys.argv[1].split(',')])
p = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(4, 4).T
r = p[:3, :3]
c = 0.02
corners = [t + r @ np.array(v) for v in ((-c, c / 2, 0), (c, c / 2, 0), (-c, -c / 2, 0))]
b = c * 0.57735056
box = np.eye(4)
box[:3, :3] = r * b
box[:3, 3] = t
print(' '.join('%.7f' % v for v in list(np.concatenate(corners)) + list(box.T.ravel())))
)",
                                                      {Numbers(tip), Numbers(pose)});
    ASSERT_EQ(expected.size(), 9u + 16u);
    for (int brush : {0, 1})
    {
        SCOPED_TRACE(brush);
        m_drawings->SetBrushType(true, brush);
        renderer->Clear(false);
        // Called directly after clearing, so the counts below see one cursor and nothing drawn by
        // other components.
        m_logic->Update(0.0f);
        if (brush == 0)
        {
            ASSERT_EQ(renderer->GetVertices().size(), 3u);
            // One parallelogram: an entry per corner, with the colour's swatch.
            ASSERT_EQ(renderer->GetPlanes().size(), 3u);
            EXPECT_EQ(renderer->GetPlanes()[0].texture, m_drawings->GetColorTexture(true));
            for (size_t i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(renderer->GetVertices()[i].position[k], expected[i * 3 + static_cast<size_t>(k)],
                                1e-5f);
            EXPECT_FLOAT_EQ(renderer->GetVertices()[0].size, 0.02f);
        }
        else
        {
            ASSERT_EQ(renderer->GetBoxes().size(), 1u);
            const glm::mat4& box = renderer->GetBoxes()[0].transform;
            // The matrix starts at index 9, behind the corners, and box[c][r] is column then row,
            // in the order that the script prints.
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    EXPECT_NEAR(box[c][r], expected[9 + static_cast<size_t>(c * 4 + r)], 1e-5f) << c << r;
            const glm::ivec3 colour = m_drawings->GetColor(true);
            EXPECT_EQ(glm::ivec3(renderer->GetBoxes()[0].color), colour);
        }
    }
    renderer->Clear(false);
}
} // namespace
