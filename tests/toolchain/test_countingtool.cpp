// The counting and coordinate tools in a running engine with the scripted
// headset (Xvfb) on a converted project: the trigger's rules as one table,
// the eraser's hold and a lost grip release, the questions about generated
// points, the menu's kernel, proofreading stride and argument checks, the
// two hands' menus, the controllers' screens against PIL, the coordinate
// read-out against numpy, and the store read back with plyvel and the
// exported table with python's csv.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../common/glfixture.h"
#include "configsettings/configmanager.h"
#include "engine/ovapplication.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "handsession.h"
#include "tabletscreen.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/crosshair.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/vrdevice.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "virtualdisplay/confirmationprompt.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
using HandTest::HAND_LEFT;
using HandTest::HAND_RIGHT;
using HandTest::RadialAccess;
using HandTest::RuntimeFromTracked;
using QX::VR::BUTTON_GRIP;
using QX::VR::BUTTON_TOUCHPAD;
using QX::VR::BUTTON_TRIGGER;

// Act passes one of these two values as the second argument of Dispatch, which decides whether the
// right or the left hand's tool menu gets the action.
constexpr uint64_t kRightToolMenu = 8;
constexpr uint64_t kLeftToolMenu = 16;
using ToolTest::ExpectScreen;

// Takes the device's button changes and tells no one: a release the tools
// never see.
struct DroppingListener : VRDeviceListener
{
    void OnButtonPress(const VRControllerPtr&, const VRControllerPtr&, int) override {}
    void OnButtonUnpress(const VRControllerPtr&, const VRControllerPtr&, int) override {}
    void OnButtonTouch(const VRControllerPtr&, const VRControllerPtr&, int) override {}
    void OnButtonUntouch(const VRControllerPtr&, const VRControllerPtr&, int) override {}
    void SetControllers(const VRControllerList&, const VRControllerPtr&, const VRControllerPtr&) override {}
};

using HandTest::Floats;

// Points as "colour@x,y,z" sorted, to one decimal in project units.
std::vector<std::string> Described(const std::vector<CountingPointManager::ColorPoint>& points)
{
    std::vector<std::string> out;
    for (const CountingPointManager::ColorPoint& p : points)
    {
        char text[96];
        // Rounding a small negative coordinate gives minus zero, which printf would write as
        // "-0.0". Adding 0.0 turns it into plus zero: -0.04 becomes -0.4, rounds to -0, and after
        // the addition prints as "0.0", so the expected strings need no second spelling.
        const glm::vec3 r = glm::round(p.position * 10.0f) / 10.0f + glm::vec3(0.0f);
        std::snprintf(text, sizeof text, "%d@%.1f,%.1f,%.1f", p.color, r.x, r.y, r.z);
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Proof points are bare positions, so they borrow the colour -2 here to go through the same
// formatter. The "-2@" in the expected lists comes from this function and says nothing about what
// the manager stores.
std::vector<std::string> DescribedTemp(const std::vector<glm::vec3>& points)
{
    std::vector<CountingPointManager::ColorPoint> list;
    for (const glm::vec3& p : points)
        list.push_back({p, -2, 0});
    return Described(list);
}

// Fixture with a sample project open and a tool in the right hand. The tests drive it on two
// levels: TipAt and Button go through the scripted controller and a frame, while Act sends a menu
// action straight to the event manager without any pointer or widget.
class CountingSession : public HandTest::HandSession
{
protected:
    // A fatal assertion inside a called function ends that function and not its caller.
    // HasFatalFailure is therefore asked after each call that later steps rely on, or SetUp would
    // go on to use a project that was not opened.
    void SetUp() override
    {
        HandTest::HandSession::SetUp();
        if (HasFatalFailure())
            return;
        OpenSampleProject("countingtool", m_orv);
        if (HasFatalFailure())
            return;
        m_project = m_core->GetCurrentProject();
        m_manager = m_project->GetCountingPointManager();
        ASSERT_NE(m_manager, nullptr);
        UseTool("CountingTool");
    }
    // The settings are reached through static calls and do not belong to the fixture, so the three
    // that the tests write directly are set to fixed values here, whatever they held before the
    // test.
    void TearDown() override
    {
        ConfigManager::SetBoolVariable("showLastCountResult", false);
        ConfigManager::SetFloatVariable("autoCountKernel", 10.0f);
        ConfigManager::SetIntVariable("autoCountChn", 0);
        HandTest::HandSession::TearDown();
    }
    // Switches the right hand to the named tool and refreshes the members that depend on it.
    // m_logic and m_scene are null for a tool without those components, so tests of another tool
    // must go through m_component, which the last assertion holds to be non-null.
    void UseTool(const char* name)
    {
        m_menus->SetTool(true, name);
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), name);
        m_logic = ActiveTool()->GetComponent<CountingToolLogic>();
        m_scene = ActiveTool()->GetComponent<CountingToolScene>();
        m_controller = std::dynamic_pointer_cast<ScriptedController>(m_vr->GetHand(HAND_RIGHT));
        ASSERT_NE(m_controller, nullptr);
        // Both kinds of tool can report the controller's tip, and that is what TipAt needs. The
        // cast gives the two branches the common base type; without it the conditional would have
        // two unrelated pointer types and not compile.
        ToolComponent* component = m_logic ? static_cast<ToolComponent*>(m_logic)
                                           : ActiveTool()->GetComponent<CoordinateReaderScene>();
        ASSERT_NE(component, nullptr);
        m_component = component;
        // The offset is a difference of positions taken at the controller's present orientation,
        // so it holds only while the hand keeps that orientation. TipAt and the other poses here
        // use FacingBack for this reason.
        m_tipOffset = component->GetControllerTip(m_controller) - m_controller->GetPosition();
    }
    void Frame() { Step(0.0305f); }
    glm::vec3 World(const glm::vec3& project) const { return m_project->GetTransformation()->ModelToWorld(project); }
    // The right hand's tip at a project point.
    void TipAt(const glm::vec3& project)
    {
        // The tip has to land on the point, not the controller's origin. The project point is
        // taken to the world, the tip offset is subtracted to get the controller's position, and
        // RuntimeFromTracked turns that into the coordinates Pose expects.
        const glm::vec3 world = World(project);
        Pose(HAND_RIGHT, RuntimeFromTracked(world - m_tipOffset), HandTest::FacingBack());
        Frame();
        // Catches an offset that no longer fits the orientation, or a moved project, before a test
        // draws conclusions from a wrong tip. The failure leaves this helper but not the test that
        // called it.
        ASSERT_LT(glm::distance(m_component->GetControllerTip(m_controller), world), 1e-4f);
    }
    // Each change gets a frame of its own, so a press and the release after it are seen in
    // different frames and not merged into one poll. Every call also moves the clock on by 0.0305
    // s, which matters where a hold is timed.
    void Button(int button, bool pressed)
    {
        Press(HAND_RIGHT, button, pressed);
        Frame();
    }
    // A GUI action of the right (or left) hand's tool menu.
    void Act(const std::string& action, const std::string& argument = "", bool checked = false, float value = 0.0f,
             bool right = true)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_isChecked = checked;
        event.m_value = value;
        event.m_isOngoing = false;
        m_core->GetEventManager()->Dispatch(event, right ? kRightToolMenu : kLeftToolMenu);
    }
    CountingToolMenuHandler* Menu(bool right = true) const
    {
        return m_tools->GetActiveTool(right)->GetComponent<CountingToolMenuHandler>();
    }
    std::string LabelText(const char* name, bool right = true) const
    {
        GUIElement* root = Menu(right)->GetMenuRoot();
        GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement(name)) : nullptr;
        return label ? label->m_text : "<none>";
    }
    std::string m_orv;
    VoxelProject* m_project = nullptr;
    CountingPointManager* m_manager = nullptr;
    CountingToolLogic* m_logic = nullptr;
    CountingToolScene* m_scene = nullptr;
    ToolComponent* m_component = nullptr;
    std::shared_ptr<ScriptedController> m_controller;
    glm::vec3 m_tipOffset = glm::vec3(0.0f);
};

// Reach: 0.02 / 0.005 = 4 project units.
TEST_F(CountingSession, TriggerRulesAsOneTable)
{
    // Distances against the reach of 4: near differs from p0 by one unit on each axis, about 1.73,
    // and is inside. The far point differs by 8, 6 and 4, about 10.8, and is outside.
    const glm::vec3 p0(3.0f, -2.0f, 1.0f);
    const glm::vec3 near(4.0f, -1.0f, 2.0f);
    const glm::vec3 far(-5.0f, 4.0f, -3.0f);
    enum Setup
    {
        NONE,
        RED_AT_P0,
        GREEN_AT_P0,
        TEMP_AT_P0,
    };
    // Each row is one trigger click: the stored point before it, the chosen colour, whether the
    // thumb rests on the touchpad, whether the grip is held, the mode, and the tip. The last two
    // columns are the saved and the proof points expected afterwards, in the form Described gives.
    const struct
    {
        const char* name;
        Setup setup;
        int colour;
        bool thumb;
        bool grip;
        bool proofreading;
        bool question;
        glm::vec3 tip;
        std::vector<std::string> saved;
        std::vector<std::string> temp;
    } rows[] = {
        {"nothing stored: placed", NONE, 2, false, false, false, false, p0, {"2@3.0,-2.0,1.0"}, {}},
        {"nothing stored, tip at the centre", NONE, 2, false, false, false, false, glm::vec3(0.0f),
         {"2@0.0,0.0,0.0"}, {}},
        {"same colour near: a second point", RED_AT_P0, 0, false, false, false, false, near,
         {"0@3.0,-2.0,1.0", "0@4.0,-1.0,2.0"}, {}},
        {"other colour near, thumb off: recoloured in place", GREEN_AT_P0, 0, false, false, false, false, near,
         {"0@3.0,-2.0,1.0"}, {}},
        {"other colour near, thumb resting: a new point beside", GREEN_AT_P0, 0, true, false, false, false, near,
         {"0@4.0,-1.0,2.0", "3@3.0,-2.0,1.0"}, {}},
        {"other colour far: a new point", GREEN_AT_P0, 0, false, false, false, false, far,
         {"0@-5.0,4.0,-3.0", "3@3.0,-2.0,1.0"}, {}},
        {"grip near: erased", GREEN_AT_P0, 0, false, true, false, false, near, {}, {}},
        {"grip far: nothing", GREEN_AT_P0, 0, false, true, false, false, far, {"3@3.0,-2.0,1.0"}, {}},
        {"proofreading near a saved point: it moves", GREEN_AT_P0, 0, false, false, true, false, near,
         {"3@4.0,-1.0,2.0"}, {}},
        {"proofreading near a proof point: it moves", TEMP_AT_P0, 0, false, false, true, false, near, {},
         {"-2@4.0,-1.0,2.0"}},
        {"proofreading, thumb: a proof point added", GREEN_AT_P0, 0, true, false, true, false, near,
         {"3@3.0,-2.0,1.0"}, {"-2@4.0,-1.0,2.0"}},
        {"proofreading, nothing at all, tip at the centre: added", NONE, 0, false, false, true, false,
         glm::vec3(0.0f), {}, {"-2@0.0,0.0,0.0"}},
        {"question open: nothing placed", RED_AT_P0, 0, false, false, false, true, far, {"0@3.0,-2.0,1.0"}, {}},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        // All rows share one manager, so state, points and both drawing flags are cleared first.
        // The frame that follows lets the tool see the cleared state before the row's own setup.
        m_manager->SetState(0);
        m_manager->EraseAllPoints();
        m_manager->ClearTempPoints(false);
        m_manager->ChooseTempPointsList(true);
        m_manager->SetDrawTempPoints(false);
        m_manager->SetDrawLastTempPoints(false);
        Frame();
        if (r.setup == RED_AT_P0 || r.setup == GREEN_AT_P0)
            m_manager->InsertPoint(p0, r.setup == RED_AT_P0 ? 0 : 3);
        if (r.setup == TEMP_AT_P0)
            m_manager->AddTempPoint(p0);
        if (r.question)
        {
            // The question is opened the way a user would meet it: generated points are stored,
            // drawing is switched on, and the next frame makes the logic ask.
            m_manager->InsertTempPoints({far}, m_project->GetTransformation()->GetBoundingBox());
            m_manager->SetDrawTempPoints(true);
            Frame();
            ASSERT_TRUE(m_logic->IsSaveQuestionShown());
            // The points of the question are not the table's.
            m_manager->ClearTempPoints(false);
            // Drawing is switched on again after the clearing, so that the row starts with it on
            // whatever the clearing did to the flag, and the question still stands when the
            // trigger is pressed.
            m_manager->SetDrawTempPoints(true);
        }
        // State 1 is proofreading and 0 is plain counting. It is set after the points are in, and
        // the tip, thumb and grip follow before the trigger, because the click is judged by how
        // all of these stand when it comes.
        m_manager->SetState(r.proofreading ? 1 : 0);
        m_scene->SetColor(r.colour);
        TipAt(r.tip);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, r.thumb);
        if (r.grip)
            Button(BUTTON_GRIP, true);
        Button(BUTTON_TRIGGER, true);
        Button(BUTTON_TRIGGER, false);
        if (r.grip)
            Button(BUTTON_GRIP, false);
        Touch(HAND_RIGHT, BUTTON_TOUCHPAD, false);
        EXPECT_EQ(Described(m_manager->GetCountPointList()), r.saved);
        EXPECT_EQ(DescribedTemp(m_manager->GetTempPoints()), r.temp);
        // Holding the grip replaces the chosen colour by the eraser, so for the grip rows this
        // checks that the release brought it back. For the others it checks that touching a point
        // of another colour does not change the choice.
        EXPECT_EQ(m_scene->GetColor(), r.colour);
    }
    m_manager->SetState(0);
    m_manager->SetDrawTempPoints(false);
}

TEST_F(CountingSession, TheEraserWaitsHalfASecondThenSweepsAndALostGripReleaseStillRestores)
{
    m_scene->SetColor(4);
    // The points are 6 units apart and the reach is 4, so with the tip on one of them its
    // neighbours stay out of reach and each erasing can lower the count by one at most. Their
    // colour differs from the chosen one, which the eraser has to ignore.
    const std::vector<glm::vec3> points = {glm::vec3(-6.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 0.0f),
                                           glm::vec3(6.0f, 0.0f, 0.0f)};
    for (const glm::vec3& p : points)
        m_manager->InsertPoint(p, 1);
    TipAt(points[0]);
    Button(BUTTON_GRIP, true);
    EXPECT_EQ(m_scene->GetColor(), CountingToolScene::kEraser);
    EXPECT_EQ(ActiveTool()->GetLabelState(), 1);
    // The press itself erases the point at the tip; the hold then waits.
    // Frames of 0.1 s: at most 0.4 s of hold after four of them; a fifth of
    // 0.15 s brings it to 0.55 s, so the sixth erases. (Each frame's time
    // also holds the wall time between setting the clock and the frame
    // reading it, which can shorten one frame as it lengthens another: no
    // check sits on the half second itself.)
    Press(HAND_RIGHT, BUTTON_TRIGGER, true);
    Step(0.1f);
    EXPECT_EQ(m_manager->GetTotalCount(), 2);
    // The hand is posed directly and not through TipAt, because TipAt would run a frame of its own
    // and add 0.0305 s to the hold that is being timed.
    Pose(HAND_RIGHT, RuntimeFromTracked(World(points[1]) - m_tipOffset), HandTest::FacingBack());
    for (int i = 0; i < 3; ++i)
    {
        Step(0.1f);
        EXPECT_EQ(m_manager->GetTotalCount(), 2) << i;
    }
    Step(0.15f);
    EXPECT_EQ(m_manager->GetTotalCount(), 2);
    Step(0.1f);
    EXPECT_EQ(m_manager->GetTotalCount(), 1);
    // The half second has to pass once per hold, not once per point. With the trigger still down,
    // a single frame at the third point is enough to erase it, although that frame is far shorter
    // than the first wait.
    Pose(HAND_RIGHT, RuntimeFromTracked(World(points[2]) - m_tipOffset), HandTest::FacingBack());
    Step(0.125f);
    EXPECT_EQ(m_manager->GetTotalCount(), 0);
    Button(BUTTON_TRIGGER, false);
    // The grip goes up and the tool never hears of it.
    Press(HAND_RIGHT, BUTTON_GRIP, false);
    DroppingListener dropped;
    // This poll uses up the release, so the poll of the next frame has no change left to report.
    // The tool can then learn that the grip is up only from the button's state, not from an event.
    m_vr->PollEvents(&dropped);
    Frame();
    EXPECT_EQ(m_scene->GetColor(), 4);
    EXPECT_EQ(ActiveTool()->GetLabelState(), 0);
    // The hold went past half a second above. If that time stayed, the next hold of the eraser
    // would begin with its wait already over and sweep at once.
    EXPECT_EQ(m_logic->GetEraserHoldTime(), 0.0f);
}

TEST_F(CountingSession, GeneratedPointsAreAskedAboutThenSavedOrReported)
{
    ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
    const auto box = m_project->GetTransformation()->GetBoundingBox();
    // A first result, cancelled: it becomes the earlier result.
    m_manager->InsertTempPoints({glm::vec3(1.0f, 1.0f, 1.0f)}, box);
    m_manager->SetDrawTempPoints(true);
    Frame();
    EXPECT_EQ(PromptTitle(), "Save the results?");
    // The prompt is open after the first frame; the frame text of the HUD is read one frame later,
    // here and for the colour question below.
    Frame();
    EXPECT_EQ(m_core->GetHUD()->GetFrameText(), "Would you like to save these points?");
    // For the save question the first option declines: drawing is switched off and nothing reaches
    // the store. The frame after it shows that the question is not asked again for the same
    // points.
    Answer("promptOption1");
    EXPECT_FALSE(m_manager->GetDrawTempPoints());
    EXPECT_EQ(m_manager->GetTotalCount(), 0);
    Frame();
    EXPECT_FALSE(m_logic->IsSaveQuestionShown());

    // A second result with the earlier one shown beside it, as the
    // automatic counter leaves them: first the colour question.
    ConfigManager::SetBoolVariable("showLastCountResult", true);
    m_manager->InsertTempPoints({glm::vec3(2.0f, 2.0f, 2.0f), glm::vec3(-2.0f, 1.0f, 0.0f)}, box);
    m_manager->SetDrawTempPoints(true);
    // The comparison needs two results. This makes sure the cancelled one was kept as the earlier
    // list; without it the colour question below would have nothing to compare.
    ASSERT_FALSE(m_manager->GetLastTempPoints().empty());
    m_manager->SetDrawLastTempPoints(true);
    Frame();
    EXPECT_TRUE(m_logic->IsColorQuestionShown());
    EXPECT_FALSE(m_logic->IsSaveQuestionShown());
    // The option texts are counted from 0 but the elements from 1. Text 1, "Magenta Points",
    // belongs to promptOption2, and in the save question text 1, "Save", belongs to promptOption2
    // as well.
    EXPECT_EQ(prompt->GetOptionText(1), "Magenta Points");
    EXPECT_EQ(prompt->GetOptionText(2), "Cyan Points");
    Frame();
    EXPECT_EQ(m_core->GetHUD()->GetFrameText(), "Which color looks better?");
    // A trigger press while asked places nothing.
    TipAt(glm::vec3(5.0f, 0.0f, 0.0f));
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    EXPECT_EQ(m_manager->GetTotalCount(), 0);
    // Magenta (the new result) kept; then the save question.
    Answer("promptOption2");
    Frame();
    EXPECT_FALSE(m_logic->IsColorQuestionShown());
    EXPECT_TRUE(m_logic->IsSaveQuestionShown());
    EXPECT_EQ(PromptTitle(), "Save the results?");
    EXPECT_EQ(prompt->GetOptionText(1), "Save");
    Answer("promptOption2");
    Frame();
    // Both points of the new result are in the store with colour 0, and the earlier result's point
    // at (1, 1, 1) is not, which shows that the colour answer picked the list that was saved.
    EXPECT_EQ(Described(m_manager->GetCountPointList()), (std::vector<std::string>{"0@-2.0,1.0,0.0", "0@2.0,2.0,2.0"}));
    EXPECT_FALSE(m_logic->IsSaveQuestionShown());
    EXPECT_EQ(m_core->GetHUD()->GetFrameText(), "");

    // A count that found nothing: still asked, and told why.
    ConfigManager::SetBoolVariable("showLastCountResult", false);
    // An empty result takes the same path as a full one, since drawing is switched on all the
    // same. The difference lies in the text on the HUD, which gives advice in place of the
    // question.
    m_manager->InsertTempPoints({}, box);
    m_manager->SetDrawTempPoints(true);
    Frame();
    EXPECT_TRUE(m_logic->IsSaveQuestionShown());
    GUILabel* hudText = dynamic_cast<GUILabel*>(m_core->GetHUD()->GetRoot()->FindElement("HudText"));
    ASSERT_NE(hudText, nullptr);
    EXPECT_EQ(hudText->m_text, "Please adjust shader settings and try again.");
    EXPECT_TRUE(m_core->GetHUD()->IsShowingText());
    Answer("promptOption2");
    // Accepting an empty result adds nothing and removes nothing: the 2 are the points saved by
    // the previous answer.
    EXPECT_EQ(m_manager->GetTotalCount(), 2);
}

TEST_F(CountingSession, MenuKernelStrideAndArguments)
{
    m_menus->SetIsMenuOpen(true, true);
    Steps(2);
    CountingToolMenuHandler* menu = Menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->GetMenuRoot(), nullptr);
    const glm::vec3 voxel = m_project->GetProjectFile().GetVoxelSize();
    const OrvTest::ProcessResult diagonal =
        OrvTest::RunPython("import sys, numpy as np\nprint('%.9g' % np.hypot(float(sys.argv[1]), float(sys.argv[2])))",
                           {std::to_string(voxel.x), std::to_string(voxel.y)});
    ASSERT_EQ(diagonal.exitCode, 0) << diagonal.output;
    // The kernel setting is measured against the diagonal of a voxel in x and y. numpy works it
    // out here, so the check does not lean on the engine's own arithmetic.
    const float d = std::stof(diagonal.output);
    // Stored and kept values are in voxel diagonals and limited to 1 to 60: 0 becomes 1, 100
    // becomes 60 and 12 stays. NaN needs its own row because every ordered comparison with it is
    // false, so a plain clamp would let it through; it has to end at 1.
    const struct
    {
        float stored;
        float kept;
        const char* shown;
    } kernels[] = {{0.0f, 1.0f, "1"}, {100.0f, 60.0f, "60"}, {12.0f, 12.0f, "12"}, {NAN, 1.0f, "1"}};
    for (const auto& k : kernels)
    {
        // The value goes straight into the settings, past any limit of the slider. Opening the tab
        // must then correct the setting itself and not just the label, so both are checked.
        ConfigManager::SetFloatVariable("autoCountKernel", k.stored * d);
        Act("automatedTab");
        EXPECT_NEAR(ConfigManager::GetFloatVariable("autoCountKernel"), k.kept * d, 1e-4f) << k.stored;
        EXPECT_EQ(LabelText("kernel_value"), k.shown) << k.stored;
    }

    // Arguments that are no colour change nothing.
    Act("manualTab");
    m_scene->SetColor(2);
    // The starting colour 2 is chosen so that a lenient parser would show. One that stops at the
    // first character it cannot use reads "3.5" as 3 and " 1" as 1, and may give 0 for "x" or the
    // empty text; 9 and -1 are whole numbers but no colours.
    for (const char* argument : {"x", "9", "-1", "", "3.5", " 1"})
    {
        Act("select_count_color", argument);
        EXPECT_EQ(m_scene->GetColor(), 2) << argument;
    }
    Act("select_count_color", "5");
    EXPECT_EQ(m_scene->GetColor(), 5);
    Act("automatedTab");
    ConfigManager::SetIntVariable("autoCountChn", 0);
    // "1e3" is the subtle one: a parser that stops at the letter would take it as channel 1.
    for (const char* argument : {"x", "-1", "1e3"})
        Act("select_count_chn", argument);
    EXPECT_EQ(ConfigManager::GetIntVariable("autoCountChn"), 0);
    // In another tab an action of the automated one does nothing.
    Act("manualTab");
    Act("select_count_chn", "1");
    EXPECT_EQ(ConfigManager::GetIntVariable("autoCountChn"), 0);

    // Proofreading over the eight sub-regions of 320 points, 40 in each
    // octant of the box (M = 6).
    const auto bounds = m_project->GetTransformation()->GetBoundingBox();
    for (int octant = 0; octant < 8; ++octant)
        for (int i = 0; i < 40; ++i)
        {
            // The three bits of the octant number pick the low or high quarter on x, y and z.
            // Octant 5, binary 101, gives 0.75, 0.25, 0.75 of the box.
            const glm::vec3 at(octant & 1 ? 0.75f : 0.25f, octant & 2 ? 0.75f : 0.25f, octant & 4 ? 0.75f : 0.25f);
            // The jitter reaches at most 0.06 and 0.04 of the box, so a point stays inside its
            // octant. The pattern repeats after 35 steps, which makes the last five points fall on
            // the first five; they still count, as the total of 320 further down shows.
            const glm::vec3 jitter(0.01f * static_cast<float>(i % 7), 0.01f * static_cast<float>(i % 5), 0.0f);
            m_manager->InsertPoint(glm::mix(bounds.first, bounds.second, at + jitter), 1);
        }
    CountProofreader* proofreader = m_project->GetCountProofreader();
    Act("proofreadTab");
    Act("setup_proofread");
    ASSERT_TRUE(proofreader->HasRegions());
    ASSERT_EQ(proofreader->GetMaxStride(), 6);
    GUISlider* slider = dynamic_cast<GUISlider*>(menu->GetMenuRoot()->FindElement("proofread_stride_slider"));
    ASSERT_NE(slider, nullptr);
    // The slider runs against the stride: stride is the maximum minus the slider's value. With a
    // maximum of 6, value 5 is stride 1 with all regions, value 2 is stride 4 and value 3 is
    // stride 3. A range of 0 to 5 thus covers strides 6 down to 1.
    EXPECT_EQ(slider->GetMin(), 0.0f);
    EXPECT_EQ(slider->GetMax(), 5.0f);
    EXPECT_EQ(slider->GetValue(), 5.0f);
    EXPECT_EQ(LabelText("proofread_stride_value"), "100.00");
    EXPECT_EQ(LabelText("region_count_Label"), "7 of 7 regions");
    Act("set_proofread_stride", "", false, 2.0f);
    EXPECT_EQ(proofreader->GetStride(), 4);
    // The expected counts are the whole part of 7 divided by the stride: 7 for stride 1, 7/4 gives
    // 1, and 7/3 gives 2.
    EXPECT_EQ(LabelText("region_count_Label"), "1 of 7 regions");
    char percent[32];
    // The label is held against the proofreader's own percentage, so this checks the formatting to
    // two decimals and that the label follows the stride, not the percentage itself.
    std::snprintf(percent, sizeof percent, "%0.2f", proofreader->GetStridePercent(4));
    EXPECT_EQ(LabelText("proofread_stride_value"), percent);
    Act("set_proofread_stride", "", false, 3.0f);
    EXPECT_EQ(proofreader->GetStride(), 3);
    EXPECT_EQ(LabelText("region_count_Label"), "2 of 7 regions");
    Act("start_proofread");
    EXPECT_EQ(m_manager->GetState(), 1);
    // While a pass is running the stride is fixed. Slider value 5 would mean stride 1, but it has
    // to stay at 3 until the session is saved.
    Act("set_proofread_stride", "", false, 5.0f);
    EXPECT_EQ(proofreader->GetStride(), 3);
    Act("save_session");
    EXPECT_EQ(m_manager->GetState(), 0);
    // The counts of the table with M = 5.
    EXPECT_EQ(CountingToolMenuHandler::RegionCountText(3, 5), "2 of 6 regions");
    // With a maximum of 1 the total is one region, not the maximum plus one as in the cases of 5
    // and 6.
    EXPECT_EQ(CountingToolMenuHandler::RegionCountText(1, 1), "1 of 1 regions");

    // Delete all: asked first, then the store is empty.
    Act("automatedTab");
    Act("delete_all_points");
    Frame();
    EXPECT_EQ(PromptTitle(), "Delete all counting points?");
    // The count is read while the prompt is still open, so a deletion that did not wait for the
    // answer would be caught here.
    EXPECT_EQ(m_manager->GetTotalCount(), 320);
    Answer("promptOption2");
    EXPECT_EQ(m_manager->GetTotalCount(), 0);

    // A region from points with no region shown takes the project's box.
    Act("manualTab");
    ROIManager* roi = m_project->GetROIManager();
    roi->SetShowRoi(false);
    roi->SetLocked(false);
    // The region is unlocked beforehand, so the lock seen afterwards is the work of this action.
    // The store was emptied just above, so the box cannot have come from points.
    Act("create_roi_with_points");
    const auto box = m_project->GetTransformation()->GetBoundingBox();
    EXPECT_TRUE(roi->GetLocked());
    EXPECT_LT(glm::distance(roi->GetMin(), box.first), 1e-4f);
    EXPECT_LT(glm::distance(roi->GetMax(), box.second), 1e-4f);
}

TEST_F(CountingSession, TheTouchpadFillsTheRadialMenuForTheState)
{
    RadialMenuBase* radial = ActiveTool()->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    // The labels are read while the touchpad is held, because the press is what fills the menu for
    // the present state. The strings come in the order of directions 0 to 3.
    const auto labels = [&] {
        Button(BUTTON_TOUCHPAD, true);
        std::vector<std::string> out;
        for (int direction = 0; direction < 4; ++direction)
            out.push_back(radial->GetLabel(direction));
        Button(BUTTON_TOUCHPAD, false);
        return out;
    };
    // Proofreading first: its "Next Region" must not outlive the pass.
    m_manager->SetState(1);
    // Proofreading uses directions 2 and 3, plain counting 0 and 2. Coming from here, an entry
    // left uncleared would show up in direction 3 of the next comparison, which expects an empty
    // string there.
    EXPECT_EQ(labels(), (std::vector<std::string>{"", "", "Previous Region", "Next Region"}));
    m_manager->SetState(0);
    // Each direction offers the opposite of what is shown now.
    ASSERT_TRUE(m_manager->GetShowCount());
    ASSERT_FALSE(m_manager->GetShowOutsideROI());
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Hide Counting Points", "", "Show Points Outside ROI", ""}));
    RadialAccess::Run(radial, 0);
    EXPECT_FALSE(m_manager->GetShowCount());
    // The change came from the radial menu, so the tool menus of both hands now show an outdated
    // check box. Both flags must be set for them to be refreshed.
    EXPECT_EQ(m_manager->GetAreMenusDirty(), std::make_pair(true, true));
    RadialAccess::Run(radial, 2);
    EXPECT_TRUE(m_manager->GetShowOutsideROI());
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Show Counting Points", "", "Hide Points Outside ROI", ""}));
}

// The GUI loader needs the engine's resources and templates: a running engine.
class CountingToolMenus : public MenuTest::MenuSession
{
};

TEST_F(CountingToolMenus, TheMenuFilesHoldTheirElements)
{
    // Elements are found by name at run time, as LabelText does, so a name changed in the XML
    // would get past the compiler and surface as a null element or a label that stays the same.
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "CountingToolMenu.xml",
                             {"manualTab", "automatedTab", "proofreadTab", "manualTabContent",
                              "automatedTabContent", "proofreadTabContent", "ManualLabel", "AutomatedLabel",
                              "ProofreadLabel", "count_color_radio_button", "show_counting_points_checkbox",
                              "show_outsideROI_checkbox", "show_outsideCutplanes_checkbox",
                              "auto_channel_radio_button", "auto_res_radio_button", "auto_count_vr_option",
                              "show_last_result_option", "kernel_value", "auto_count_kernel_slider",
                              "region_overlap_option", "all_proof_points_option", "show_proof_results_option",
                              "proofread_stride_slider", "proofread_stride_value", "region_count_Label",
                              "start_proofread", "calculate_subregions", "save_session"});
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "CoordinateToolMenu.xml",
                             {"CoordinateToolTitle", "CoordinateToolHelp"});
}

TEST_F(CountingSession, ACheckBoxOfTheRightMenuShowsInTheLeftOneNextFrame)
{
    m_menus->SetTool(false, "CountingTool");
    m_menus->SetIsMenuOpen(true, true);
    Steps(3);
    ASSERT_NE(Menu(false), nullptr);
    ASSERT_NE(Menu(false)->GetMenuRoot(), nullptr);
    ASSERT_TRUE(m_manager->GetShowCount());
    // The left menu's box is fetched and seen checked before the click, so that the last check
    // shows a real change. The pointer is used again after the click and relies on the menu not
    // being rebuilt in between.
    GUICheckBox* left =
        dynamic_cast<GUICheckBox*>(Menu(false)->GetMenuRoot()->FindElement("show_counting_points_checkbox"));
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->IsChecked());
    // The left hand clicks the right hand's check box.
    MenuTest::ControllerPointer pointer(m_driver.get(), m_vr, HAND_LEFT, glm::vec3(-0.3f, 1.2f, -0.2f));
    ASSERT_TRUE(pointer.Click(4, "show_counting_points_checkbox"));
    // The click reaches the manager at once, but the other hand's menu follows in a frame, which
    // is why one runs before the left box is read.
    EXPECT_FALSE(m_manager->GetShowCount());
    Frame();
    EXPECT_FALSE(left->IsChecked());
}

TEST_F(CountingSession, TheTabletShowsColourCountAndEraser)
{
    // The one stored point has colour 3 while red is chosen, so the count of 0 shows that the
    // display counts the chosen colour and not the whole store. Choosing colour 3 turns it into 1.
    m_manager->InsertPoint(glm::vec3(1.0f), 3);
    Frame();
    ExpectScreen(m_scene->m_display, "DejaVuSans.ttf", 14, {"Color: Red", "Count: 0"});
    m_scene->SetColor(3);
    Frame();
    ExpectScreen(m_scene->m_display, "DejaVuSans.ttf", 14, {"Color: Green", "Count: 1"});
    Button(BUTTON_GRIP, true);
    ExpectScreen(m_scene->m_display, "DejaVuSans.ttf", 14, {"ERASER MODE"});
    Button(BUTTON_GRIP, false);
    EXPECT_EQ(m_scene->GetColor(), 3);
}

TEST_F(CountingSession, TheCoordinateToolReadsTheTipAndMovesTheCrosshair)
{
    // Read-outs with few symmetric digits, so that a line upside down
    // reads differently.
    m_project->GetTransformation()->SetPosition(glm::vec3(-0.36f, 0.47f, 1.27f));
    // The tool is changed after the project was moved. The switch also measures the tip offset
    // anew, so that TipAt works with this tool's component.
    UseTool("CoordinateTool");
    CoordinateReaderScene* scene = ActiveTool()->GetComponent<CoordinateReaderScene>();
    ASSERT_NE(scene, nullptr);
    const glm::vec3 target(2.5f, -1.5f, 3.0f);
    TipAt(target);
    const glm::vec3 world = World(target);
    char line[96];
    std::snprintf(line, sizeof line, "%.2f|%.2f|%.2f", world.x, world.y, world.z);
    EXPECT_EQ(scene->m_frameName, "World");
    EXPECT_EQ(scene->m_unitLabel, "m");
    ExpectScreen(scene->m_display, "DejaVuSans.ttf", 11, {"CoordSys: World / m", std::string(line)});

    // The object frame: numpy's project point of the tip, in the unit.
    Button(BUTTON_TOUCHPAD, true);
    Button(BUTTON_TOUCHPAD, false);
    Frame();
    EXPECT_EQ(scene->m_frameName, "Object");
    // glm indexes by column first, so the flat list holds one column after another. numpy fills
    // rows, and the transpose in the script puts the matrix right again.
    const glm::mat4 m = m_project->GetTransformation()->GetCorrectedTransform();
    std::vector<float> matrix;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            matrix.push_back(m[c][r]);
    const glm::vec3 tip = scene->GetControllerTip(m_controller);
    // The matrix takes project points to the world, so the script solves for the point that lands
    // on the tip, with 1 as fourth component. It starts from the tip as measured, not from the
    // target, so the small error TipAt allows does not enter the comparison.
    const OrvTest::ProcessResult predicted = OrvTest::RunPython(R"(
import sys
import numpy as np
m = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
p = np.linalg.solve(m, np.r_[[float(v) for v in sys.argv[2].split(',')], 1.0])
print('%.2f|%.2f|%.2f' % tuple(p[:3]))
)",
                                                                {Floats(matrix), Floats({tip.x, tip.y, tip.z})});
    ASSERT_EQ(predicted.exitCode, 0) << predicted.output;
    const std::string expected = OrvTest::SplitLines(predicted.output).back();
    std::snprintf(line, sizeof line, "%.2f|%.2f|%.2f", scene->m_readout.x, scene->m_readout.y, scene->m_readout.z);
    EXPECT_EQ(std::string(line), expected);
    const std::string unit = m_project->GetProjectUnit();
    EXPECT_EQ(scene->m_unitLabel, unit);
    // With an empty unit the label is still compared above, but the screen is not, as this line of
    // text assumes a unit after the slash.
    if (!unit.empty())
        ExpectScreen(scene->m_display, "DejaVuSans.ttf", 11, {"CoordSys: Object / " + unit, expected});
    Button(BUTTON_TOUCHPAD, true);
    Button(BUTTON_TOUCHPAD, false);
    EXPECT_EQ(scene->m_frameName, "World");

    // A trigger release puts the crosshair at the tip.
    Button(BUTTON_TRIGGER, true);
    Button(BUTTON_TRIGGER, false);
    // The crosshair's position is in project coordinates, so it is compared with the target and
    // not with its world point. Moving it must not make it visible.
    EXPECT_LT(glm::distance(m_project->GetCrosshair()->GetPosition(), target), 1e-3f);
    EXPECT_FALSE(m_project->GetCrosshair()->GetVisible());
}

// Points placed from a JSON Lines script reach the store as voxels
// (plyvel and struct) and the exported table (python's csv).
TEST_F(CountingSession, ScriptedClicksReachTheStoreAndTheExportedTable)
{
    const std::vector<glm::vec3> targets = {glm::vec3(2.0f, 1.0f, -1.0f), glm::vec3(-4.0f, 3.0f, 2.0f)};
    std::string script;
    int frame = 1;
    const glm::quat q = HandTest::FacingBack();
    for (const glm::vec3& target : targets)
    {
        const glm::vec3 p = RuntimeFromTracked(World(target) - m_tipOffset);
        char line[320];
        // Each target takes a pose, a press two frames later and a release two frames after that.
        // The targets start at frames 1 and 7, so the presses fall on 3 and 9 and the releases on
        // 5 and 11. Nine significant digits carry a float through text unchanged, and the
        // orientation is written with w first.
        std::snprintf(line, sizeof line,
                      "{\"frame\": %d, \"right\": {\"position\": [%.9g, %.9g, %.9g], "
                      "\"orientation\": [%.9g, %.9g, %.9g, %.9g]}}\n"
                      "{\"frame\": %d, \"right\": {\"press\": [\"trigger\"]}}\n"
                      "{\"frame\": %d, \"right\": {\"release\": [\"trigger\"]}}\n",
                      frame, p.x, p.y, p.z, q.w, q.x, q.y, q.z, frame + 2, frame + 4);
        script += line;
        frame += 6;
    }
    const std::string path = OrvTest::MakeScratchDir("countingscript") + "/session.jsonl";
    char head[200];
    std::snprintf(head, sizeof head,
                  "{\"frame\": 0, \"head\": {\"position\": [%.9g, %.9g, %.9g], \"orientation\": [1, 0, 0, 0]}, "
                  "\"left\": {\"position\": [-0.3, 1.0, -0.2]}}\n",
                  m_head.x, m_head.y, m_head.z);
    OrvTest::WriteFile(path, head + script);
    // The selector builds its headset through this maker, so replacing it makes the switch below
    // create a device that plays the script. The path is captured by value because the maker is
    // kept and called later.
    VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, [path](Core*) { return std::make_shared<ScriptedVR>(path); });
    VRSelector* selector = m_core->GetVRSelector();
    // The running session is left first, so that entering the OpenVR state again creates a new
    // device. m_vr has to be fetched anew afterwards, since it still refers to the previous one.
    selector->TrySetState(0);
    ASSERT_TRUE(selector->TrySetState(VRSelector::VR_STATE_OPENVR));
    m_vr = std::dynamic_pointer_cast<ScriptedVR>(selector->GetVR());
    // Leaving the headset put the monitor's viewer back at the start; the
    // script's poses are in the runtime's room.
    m_core->GetVRWorldTransform()->SetAngle(0.0f);
    m_core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
    // After the loop above frame is 13, so 15 frames run and the last release, on frame 11, is
    // well behind when the points are counted.
    for (int i = 0; i < frame + 2; ++i)
        Frame();
    ASSERT_EQ(ActiveTool()->GetName(), "CountingTool");
    ASSERT_EQ(m_manager->GetTotalCount(), 2);
    const glm::vec3 voxel = m_project->GetProjectFile().GetVoxelSize();
    // The store lies beside the project file under the same stem with the extension .ovm. Path and
    // voxel size are read before the projects are closed, because m_project must not be used after
    // that.
    const std::string store = m_project->GetProjectFile().GetPathToOvkFile().parent_path().string() + "/" +
                              m_project->GetProjectFile().GetPathToOvkFile().stem().string() + ".ovm";
    m_core->CloseProjects();
    std::vector<float> expected;
    for (const glm::vec3& t : targets)
        for (int a = 0; a < 3; ++a)
            expected.push_back(t[a]);
    // The script unpacks the store and takes the LevelDB folder to be the one with a CURRENT file.
    // The experiment's name follows a four-byte length and falls back to "default" if the key is
    // absent. Targets are divided by the voxel size to get voxels, and both lists are ordered by
    // x, then y, then z, so the order of storing does not matter.
    const OrvTest::ProcessResult stored =
        OrvTest::RunPython(R"(
import os, struct, sys, tempfile, zipfile
import numpy as np
import plyvel
folder = tempfile.mkdtemp()
zipfile.ZipFile(sys.argv[1]).extractall(folder)
store = next(root for root, _, files in os.walk(folder) if "CURRENT" in files)
db = plyvel.DB(store, create_if_missing=False)
kv = dict(db.iterator())
db.close()
n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
prefix = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n] + b"::countingPoints::"
records = sorted(struct.unpack("<3fii", v) for k, v in kv.items() if k.startswith(prefix))
got = np.array([r[:3] for r in records])
want = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(-1, 3) / np.array(
    [float(v) for v in sys.argv[3].split(',')])
want = want[np.lexsort(want.T[::-1])]
ok = len(records) == 2 and np.allclose(got, want, atol=2e-3) and all(r[3] == 0 for r in records)
print('ok' if ok else 'records %r, expected %r' % (records, want.tolist()))
)",
                           {store, Floats(expected), Floats({voxel.x, voxel.y, voxel.z})});
    // The script's last line is "ok" or the records it found. A script that breaks off ends with
    // an error message instead, so that fails here too, and the whole output is shown.
    EXPECT_EQ(OrvTest::SplitLines(stored.output).back(), "ok") << stored.output;

    const std::string csvPath = OrvTest::MakeScratchDir("countingcsv") + "/counts.csv";
    // The export is a separate process that opens the project from its file, so it sees what was
    // written to disk and nothing held in this engine's memory. Its error output is joined to the
    // normal one so that a failure explains itself.
    const OrvTest::ProcessResult exported =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " annotations " + OrvTest::ShellQuote(m_orv) +
                            " export counts " + OrvTest::ShellQuote(csvPath) + " 2>&1");
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    // Lines may stand before the table, so reading starts at the header; if the header is missing
    // the script stops with an error. Colour 0 is expected under its name, Red, the same as on the
    // tablet.
    const OrvTest::ProcessResult table = OrvTest::RunPython(R"(
import csv, sys
lines = open(sys.argv[1]).read().splitlines()
rows = list(csv.DictReader(lines[lines.index('color,x,y,z'):]))
print(len(rows), sorted(r['color'] for r in rows))
)",
                                                            {csvPath});
    EXPECT_EQ(OrvTest::SplitLines(table.output).back(), "2 ['Red', 'Red']") << table.output;
}
} // namespace
