// Pointing at the menus and grabbing things with the scripted headset, in a
// running engine with its window (Xvfb): presses reach the menu aimed at,
// the laser runs where numpy puts it in the colour the colour file gives,
// the stick scrolls the menu pointed at, one and two hands move, turn and
// scale an object as numpy predicts, and the grab bar carries the menus.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "common/matrixtext.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/scripted/scriptedcontroller.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "toolchain/components/default/defaulttooldevices.h"
#include "toolchain/components/default/defaulttoolmenuaction.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/components/locomotion/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using VRScript::HAND_LEFT;
using VRScript::HAND_RIGHT;

// Both vectors are in the runtime's room, where y points up. The laser, menu and grab tests start
// the right hand here, so a pose set from this value puts the hand back at its starting place.
const glm::vec3 kRightHand(0.2f, 1.2f, -0.2f);
// Turned to face behind the user: its pointer meets no panel.
const glm::quat kFacingBack = glm::angleAxis(3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f));
// The index serves both to aim at the view's elements by name and, through
// VirtualDisplay::GetMask, to pick out the events sent to it.
constexpr int kNavigationView = 1;

using OrvTest::NumbersText;
using OrvTest::VectorText;

// Column by column, as glm keeps it.
std::string MatrixJson(const glm::mat4& m)
{
    // Sixteen numbers in one flat list. The Python scripts reshape them into rows of four and then
    // transpose, because numpy fills row by row; without the transpose they would see the rotation
    // inverted and the position in the bottom row.
    return "[" + OrvTest::MatrixText(m) + "]";
}

// The scrolls of one mask.
class ScrollRecorder : public QX::EventReceiver<QX::GUICursorScroll>
{
public:
    // Keeps a copy of each event in order of arrival, so a test can check both the count and the
    // values after several frames. The event manager is given the recorder's address, so a
    // recorder has to be unregistered before it goes out of scope.
    void OnEvent(const QX::GUICursorScroll& event) override { scrolls.push_back(event); }
    std::vector<QX::GUICursorScroll> scrolls;
};

TEST(ToolDevices, TheRightHandIsPrimaryAndAMissingHandComesFromTheTrackedDevices)
{
    // The device choice needs no engine here, so the tool gets a null pointer for it and the test
    // runs without a session.
    Tool tool(nullptr, "t");
    DefaultToolDevices devices(&tool);
    const auto left = std::make_shared<ScriptedController>("left_controller", 1);
    const auto right = std::make_shared<ScriptedController>("right_controller", 2);
    const auto third = std::make_shared<ScriptedController>("third_controller", 3);
    // A plain IController and not a ScriptedController, placed first in each list below. Picking
    // simply the first entry of the list would return it and fail the expectations.
    const auto head = std::make_shared<QX::VR::IController>("head", 0);
    devices.SetControllers({head, left, right}, left, right);
    EXPECT_EQ(devices.GetPrimaryController(), right);
    EXPECT_EQ(devices.GetSecondaryController(), left);
    EXPECT_EQ(devices.GetLeftController(), left);
    EXPECT_EQ(devices.GetRightController(), right);
    EXPECT_TRUE(devices.HasSecondaryController());
    // Only a right hand given: the first other hand controller of the list
    // (the headset is no hand) becomes the secondary one, and stands in as
    // the left controller.
    devices.SetControllers({head, right, third}, nullptr, right);
    EXPECT_EQ(devices.GetPrimaryController(), right);
    EXPECT_EQ(devices.GetSecondaryController(), third);
    EXPECT_EQ(devices.GetLeftController(), third);
    // No hands given: both come from the list, in order.
    devices.SetControllers({head, third, left}, nullptr, nullptr);
    EXPECT_EQ(devices.GetPrimaryController(), third);
    EXPECT_EQ(devices.GetSecondaryController(), left);
    EXPECT_EQ(devices.GetRightController(), third);
    // With the headset alone there is nothing to fall back on: the primary controller becomes
    // null, and the hands of the previous call must not linger.
    devices.SetControllers({head}, nullptr, nullptr);
    EXPECT_FALSE(devices.HasSecondaryController());
    EXPECT_EQ(devices.GetPrimaryController(), nullptr);
}

// Runs a session with the menus closed, the right hand as the primary one and the left hand turned
// away. The helpers change the scripted headset and then run frames, because the tools only react
// while a frame runs.
class Pointing : public MenuTest::ToolSession
{
protected:
    // An ASSERT inside the base SetUp leaves only that function, so the failure has to be asked
    // for before m_vr and m_core are used.
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        // The left hand looks away, so that only the right one points.
        ASSERT_TRUE(m_vr->SetHandPose(HAND_LEFT, glm::vec3(-0.2f, 1.2f, -0.2f), kFacingBack));
        // These frames have to come before the transform is reset, since the headset's first frame
        // would overwrite an angle and position set earlier.
        Frames(3);
        // The headset's first frame puts the viewer back; the hands' poses
        // are in the runtime's room.
        m_core->GetVRWorldTransform()->SetAngle(0.0f);
        // Angle and offset are now zero, but the axes still differ between the two spaces: the
        // runtime's vertical y is the world's z, which the turning test relies on.
        m_core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
        // The helpers below take "primary" to mean the right hand, so a swapped assignment has to
        // stop the test here.
        ASSERT_EQ(m_tools->GetPrimaryController(), m_vr->GetHand(HAND_RIGHT));
    }
    // The button keeps its state until the next call, and the frame lets the tools notice the
    // change. Splitting press and release into two calls lets a test look at the state in between.
    void Set(int hand, int button, bool pressed)
    {
        m_vr->SetPressed(hand, button, pressed);
        Frames(1);
    }
    // Runs two frames, one with the button down and one with it up. Setting both states before a
    // single frame would leave no frame in which the button is down.
    void Click(int hand, int button)
    {
        Set(hand, button, true);
        Set(hand, button, false);
    }
    // Moves one hand and runs a frame at once. A test that must move both hands together sets the
    // poses itself, as HoldApart does, or there would be a frame with only one of them moved.
    void Pose(int hand, const glm::vec3& position, const glm::quat& orientation)
    {
        ASSERT_TRUE(m_vr->SetHandPose(hand, position, orientation));
        Frames(1);
    }
    // Gives -1 when no state is in front, so the expectations can compare types without touching a
    // null state.
    int FrontType() const { return m_menus->GetFrontState() ? m_menus->GetFrontState()->GetType() : -1; }
    std::shared_ptr<Tool> ActiveTool(bool primary) const { return m_tools->GetActiveTool(primary); }
    // The bare pointer does not keep the tool alive, so it is used at once and asked for again
    // after frames have run. It is null when that hand has no active tool or the tool has no such
    // component.
    DefaultToolObjectMover* Mover(bool primary) const
    {
        const std::shared_ptr<Tool> tool = ActiveTool(primary);
        return tool ? tool->GetComponent<DefaultToolObjectMover>() : nullptr;
    }
    // Turns the hand into the primary flag, which holds because SetUp has checked that the right
    // hand is primary. That hand must have an active tool with an object mover, since the result
    // of Mover is used directly.
    glm::vec3 Tip(int hand) const
    {
        return Mover(hand == HAND_RIGHT)->GetControllerTip(m_vr->GetHand(hand));
    }
    // Builds the hand's pose as one matrix, the rotation with the position as fourth column, so
    // that a point p in the hand's frame lands at R * p + P. The grab script multiplies the
    // present matrix by the inverse of the one at the grab to get the hand's motion.
    glm::mat4 HandMatrix(int hand) const
    {
        const std::shared_ptr<ScriptedController> controller = m_vr->GetHand(hand);
        glm::mat4 m = controller->GetOrientation();
        m[3] = glm::vec4(controller->GetPosition(), 1.0f);
        return m;
    }
    void OpenMenus()
    {
        // The same button also closes open menus, so this helper needs them closed when it is
        // called.
        Click(HAND_RIGHT, QX::VR::BUTTON_MENU);
        // A failure here returns from the helper only, which is why its callers check
        // HasFatalFailure straight afterwards.
        ASSERT_TRUE(m_menus->IsMenuOpen());
        Frames(2);
    }

};

TEST_F(Pointing, TheMenuAimedAtAnswersThePressAndAMissGrabsInstead)
{
    OpenMenus();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(FrontType(), IState::MAIN_MENU);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, kRightHand);
    // The click changes the state in front but leaves view 0 visible. The next click therefore
    // only brings the main menu back to the front, and only the one after that finds it in front
    // already and hides the view.
    ASSERT_TRUE(hand.Click(kNavigationView, "SettingsButton"));
    EXPECT_EQ(FrontType(), IState::CONFIG);
    EXPECT_TRUE(m_display->IsViewVisible(0));
    ASSERT_TRUE(hand.Click(kNavigationView, "ProjectsButton"));
    EXPECT_EQ(FrontType(), IState::MAIN_MENU);
    EXPECT_TRUE(m_display->IsViewVisible(0));
    // The main menu in front: the same button toggles its view.
    ASSERT_TRUE(hand.Click(kNavigationView, "ProjectsButton"));
    EXPECT_EQ(FrontType(), IState::MAIN_MENU);
    EXPECT_FALSE(m_display->IsViewVisible(0));
    // The menu button's press does nothing, its release closes the menus.
    Set(HAND_RIGHT, QX::VR::BUTTON_MENU, true);
    // Looking between press and release pins down which of the two closes the menus; a full Click
    // could not tell them apart.
    EXPECT_TRUE(m_menus->IsMenuOpen());
    Set(HAND_RIGHT, QX::VR::BUTTON_MENU, false);
    EXPECT_FALSE(m_menus->IsMenuOpen());

    // Pointing at nothing, the trigger reaches the object mover: the object
    // at the hand's tip is grabbed.
    Pose(HAND_RIGHT, kRightHand, kFacingBack);
    const std::shared_ptr<InteractivePoint> object = std::make_shared<InteractivePoint>();
    object->SetRadius(0.05f);
    // The tip is read after the hand has been turned, so the object sits exactly at the point the
    // mover tests; a tip read before the turn would lie elsewhere.
    object->m_position = Tip(HAND_RIGHT);
    int grabs = 0;
    // The callback refers to a local counter, so the object is removed from the scene before the
    // test ends.
    object->m_onGrab = [&grabs] { ++grabs; };
    m_core->GetObjectScene()->AddObject(object, "PointingTest");
    // A frame with the trigger still up lets the hand hover over the object first; the grab below
    // acts on what is hovered.
    Frames(1);
    EXPECT_TRUE(object->m_hoveredPrimary);
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    EXPECT_TRUE(object->m_isGrabbed);
    EXPECT_TRUE(object->m_moved); // its owner clears it once it has shared the placement
    EXPECT_EQ(grabs, 1);
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    EXPECT_FALSE(object->m_isGrabbed);
    m_core->GetObjectScene()->ClearGroup("PointingTest");
}

TEST_F(Pointing, TheNearerSurfaceTakesThePointerAndTiesGoToTheDisplay)
{
    // The values are distances along the pointer, with two special cases. A tablet value of 0
    // loses to any display value in the table, and a display value of -3.0e38 loses to a tablet at
    // 1.0 although it is the smaller number, so a plain comparison would not give these results.
    const struct
    {
        float tablet;
        float display;
        bool tabletTakes;
    } cases[] = {
        {0.5f, 1.0f, true},   {1.0f, 0.5f, false}, {1.0f, 1.0f, false},
        {1.0f, -3.0e38f, true}, {0.0f, 1.0f, false}, {0.0f, -3.0e38f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultToolMenuAction::TabletTakesPointer(c.tablet, c.display), c.tabletTakes)
            << c.tablet << " " << c.display;
}

// The laser's two points against the pointer numpy derives from the
// controller's pose (tilt -30 degrees about x, the pointer's offset), its
// colour against the colour file read by python.
const char* const kLaserScript = R"PY(
import json, sys, xml.etree.ElementTree as ET
import numpy as np
d = json.loads(sys.argv[1])
colours = {c.get("name"): [int(x) for x in c.get("value").split(",")]
           for c in ET.parse(sys.argv[2]).getroot().iter("color")}
R = np.array(d["rotation"], float).reshape(4, 4).T[:3, :3]
P = np.array(d["position"], float)
c, s = np.cos(np.radians(-30)), np.sin(np.radians(-30))
tilt = np.array([[1, 0, 0], [0, c, -s], [0, s, c]])
origin = P + R @ tilt @ np.array([0.0, -0.03804136, 0.07037652])
ray = -(R @ tilt)[:, 2]
start, end = np.array(d["start"]), np.array(d["end"])
ok = True
if np.linalg.norm(start - (origin + 0.05 * ray)) > 1e-4: print("start", start, origin + 0.05 * ray); ok = False
if d["target"] is not None:
    # On the pointer's ray, at the element aimed at (the panel's own
    # rectangle may sit a little off the element's layout point).
    off_ray = np.linalg.norm(np.cross(end - origin, ray))
    if off_ray > 1e-4 or np.linalg.norm(end - np.array(d["target"])) > 5e-3:
        print("end", end, d["target"], off_ray); ok = False
else:
    if np.linalg.norm(end - (origin + 1000 * ray)) > 1e-2: print("end", end, origin + 1000 * ray); ok = False
f = np.float32
want = [int(f(f(v) / f(255)) * f(255)) for v in colours[d["colour"]][:3]] + [255]
if d["rgba"] != want: print("colour", d["rgba"], want); ok = False
if abs(d["size"] - d["width"]) > 1e-9: print("size", d["size"]); ok = False
sys.exit(0 if ok else 1)
)PY";

TEST_F(Pointing, TheLaserRunsFromNearTheHandToTheHitOrFarInRed)
{
    OpenMenus();
    ASSERT_FALSE(HasFatalFailure());
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, kRightHand);
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    // Checks one laser line, with a null target meaning that the pointer meets nothing. The tools
    // are updated directly and not through a frame, so the geometry they append can be read from
    // the renderer right afterwards.
    const auto checkLaser = [&](const char* colour, float width, const glm::vec3* target) {
        // The right hand updates first; the left may draw its own line after.
        const size_t lines = renderer->GetGlowLines().size();
        m_tools->Update(0.0f);
        ASSERT_GE(renderer->GetGlowLines().size(), lines + 2) << colour;
        // The glow lines hold indices into the vertices, two for each line, so the old size is the
        // position of the new line's first end. The references stay good because nothing more is
        // drawn until the text is built.
        const GeometryRenderer::Vertex& start = renderer->GetVertices()[renderer->GetGlowLines()[lines]];
        const GeometryRenderer::Vertex& end = renderer->GetVertices()[renderer->GetGlowLines()[lines + 1]];
        const std::shared_ptr<ScriptedController> controller = m_vr->GetHand(HAND_RIGHT);
        // A missing target is written as null, and the script then expects the end 1000 units
        // along the ray instead of at an element. Colour and size are taken from the end vertex
        // only.
        const std::string json = "{\"rotation\":" + MatrixJson(controller->GetOrientation()) +
                                 ",\"position\":" + VectorText(controller->GetPosition()) +
                                 ",\"start\":" + VectorText(start.position) + ",\"end\":" + VectorText(end.position) +
                                 ",\"target\":" + (target ? VectorText(*target) : std::string("null")) +
                                 ",\"colour\":\"" + colour + "\",\"rgba\":[" + std::to_string(end.color.r) + "," +
                                 std::to_string(end.color.g) + "," + std::to_string(end.color.b) + "," +
                                 std::to_string(end.color.a) + "],\"size\":" + NumbersText(&end.size, 1) +
                                 ",\"width\":" + NumbersText(&width, 1) + "}";
        // The script takes the colour through a float and back to eight bits in single precision,
        // as truncating may land one below the value in the file.
        const OrvTest::ProcessResult result = OrvTest::RunPython(
            kLaserScript, {json, std::string(ORV_RESOURCES_SOURCE) + "/Menus/_ColorVariables.xml"});
        EXPECT_EQ(result.exitCode, 0) << colour << "\n" << result.output;
    };
    glm::vec3 target;
    ASSERT_TRUE(MenuTest::ElementPoint(m_core, kNavigationView, "SettingsButton", target));
    ASSERT_TRUE(hand.Aim(kNavigationView, "SettingsButton"));
    Frames(1);
    checkLaser("Accent", 0.001f, &target);

    // Pointing at nothing: no line, until the prompt shows. The button
    // labels' leaders are lines too: they are hidden meanwhile.
    Pose(HAND_RIGHT, kRightHand, kFacingBack);
    // Only EXPECT checks stand between here and the line that switches the labels on again, so the
    // setting is restored even when the count is wrong. It is a static setting and would otherwise
    // carry over to later tests in the process.
    ConfigManager::SetBoolVariable("showButtonLabels", false);
    // The list holds two indices per line, so two hands with three axes each add 2 * 3 * 2 = 12
    // entries; a laser would add two more.
    const size_t lines = renderer->GetGlowLines().size();
    m_tools->Update(0.0f);
    // Only the two hands' move gizmos: three axes each.
    EXPECT_EQ(renderer->GetGlowLines().size(), lines + 2 * 3 * 2);
    ConfigManager::SetBoolVariable("showButtonLabels", true);
    ASSERT_TRUE(m_menus->ShowPrompt("Pointing", 10.0f));
    Frames(1);
    ASSERT_TRUE(m_display->IsViewVisible(7));
    // With the prompt up, the hand that still points at nothing gets a line five times thinner
    // than the one on the menu, 0.0002 against 0.001, in the red colour.
    checkLaser("RedSolid", 0.0002f, nullptr);
}

// The hint's leader line from the point in the controller's frame, turned
// towards the head, as numpy places it; its label a billboard at the end.
const char* const kHintScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
R = np.array(d["rotation"], float).reshape(4, 4).T[:3, :3]
P, H = np.array(d["position"], float), np.array(d["head"], float)
A = P + R @ np.array(d["point"], float)
u = (H - P) / np.linalg.norm(H - P)
side = np.array([-u[1], u[0], 0.0]); side /= np.linalg.norm(side)
L = 0.07 * side + 0.05 * u + np.array([0, 0, 0.05])
ok = np.allclose(d["start"], A, atol=1e-5) and np.allclose(d["end"], A + L, atol=1e-5)
ok = ok and np.allclose(d["label"], A + L, atol=1e-5)
print(d["start"], d["end"], A, A + L)
sys.exit(0 if ok else 1)
)PY";

TEST_F(Pointing, AButtonHintPointsFromTheControllerTowardsTheHead)
{
    // The hand is turned about a slanted axis so that the hint's point really has to go through
    // the rotation; with an untouched orientation a forgotten rotation would go unnoticed.
    Pose(HAND_RIGHT, kRightHand, glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f))));
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    // The counts before the call give the places of the new entries. No frame runs between the
    // drawing and the reading, so they are still there.
    const size_t lines = renderer->GetGlowLines().size();
    const size_t billboards = renderer->GetBillboards().size();
    const glm::vec3 point(0.0f, -0.045f, 0.05f);
    const std::shared_ptr<ScriptedController> controller = m_vr->GetHand(HAND_RIGHT);
    DefaultToolMenuAction::DrawButtonHint(m_core, controller, point, glm::ivec2(350, 70), "Trigger button",
                                          glm::ivec4(80, 80, 80, 255));
    ASSERT_EQ(renderer->GetGlowLines().size(), lines + 2);
    ASSERT_EQ(renderer->GetBillboards().size(), billboards + 1);
    const GeometryRenderer::Vertex& start = renderer->GetVertices()[renderer->GetGlowLines()[lines]];
    const GeometryRenderer::Vertex& end = renderer->GetVertices()[renderer->GetGlowLines()[lines + 1]];
    const GeometryRenderer::Billboard& label = renderer->GetBillboards()[billboards];
    ASSERT_NE(label.texture, nullptr);
    EXPECT_EQ(start.color, glm::u8vec4(80, 80, 80, 255));
    // The script derives the line's direction from the controller and the head. It needs the head
    // not to be straight above or below the controller, because the sideways vector would then
    // have no length.
    const std::string json = "{\"rotation\":" + MatrixJson(controller->GetOrientation()) +
                             ",\"position\":" + VectorText(controller->GetPosition()) +
                             ",\"head\":" + VectorText(m_core->GetVRWorldTransform()->GetHeadInWorld()) +
                             ",\"point\":" + VectorText(point) + ",\"start\":" + VectorText(start.position) +
                             ",\"end\":" + VectorText(end.position) +
                             ",\"label\":" + VectorText(renderer->GetVertices()[label.vertexIndex].position) + "}";
    const OrvTest::ProcessResult result = OrvTest::RunPython(kHintScript, {json});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST_F(Pointing, TheStickScrollsTheMenuPointedAt)
{
    OpenMenus();
    ASSERT_FALSE(HasFatalFailure());
    // Controllers with a stick: the stick scheme.
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_OCULUS));
    Frames(1);
    // The numbers below belong to the stick scheme, so the test stops here if the change of
    // hardware has not taken effect.
    ASSERT_TRUE(ActiveTool(true)->GetComponent<SwipeControlComponent>()->UsesThumbstick());
    ScrollRecorder navigation;
    ScrollRecorder others;
    m_core->GetEventManager()->Register<QX::GUICursorScroll>(&navigation, VirtualDisplay::GetMask(kNavigationView));
    // The two masks complement each other: a scroll sent to a view other than the navigation view
    // ends up in the second recorder, which must stay empty to the end.
    m_core->GetEventManager()->Register<QX::GUICursorScroll>(&others, ~VirtualDisplay::GetMask(kNavigationView));
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Aim(kNavigationView, "SettingsButton"));
    // The stick counts as touched but not pressed, which is the state that scrolls; the last part
    // of the test presses it and expects silence.
    m_vr->SetTouched(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    m_vr->SetAxis(HAND_RIGHT, 0, 0.0f, 0.8f);
    Frames(3);
    // A stick held upwards scrolls in each frame, so three frames give three events. Each carries
    // a fifth of the deflection: 0.8 * 0.2 = 0.16.
    ASSERT_EQ(navigation.scrolls.size(), 3u);
    for (const QX::GUICursorScroll& scroll : navigation.scrolls)
    {
        EXPECT_NEAR(scroll.m_delta, 0.16f, 1e-6f);
        EXPECT_TRUE(scroll.m_flag);
        EXPECT_EQ(scroll.m_hand, 0);
    }
    // Sideways: once per push, again only after the stick came back.
    navigation.scrolls.clear();
    // Takes the stick back near its centre first, so the sideways push starts from rest. This
    // frame must not scroll either, as the count below covers it too.
    m_vr->SetAxis(HAND_RIGHT, 0, 0.1f, 0.0f);
    Frames(1);
    m_vr->SetAxis(HAND_RIGHT, 0, 0.8f, 0.0f);
    Frames(3);
    ASSERT_EQ(navigation.scrolls.size(), 1u);
    // A sideways push passes on the full deflection, 0.8, without the factor used for scrolling up
    // and down.
    EXPECT_FLOAT_EQ(navigation.scrolls[0].m_delta, 0.8f);
    // At 0.3 the stick does not yet count as returned, so the push to the other side in the next
    // frame is ignored. Only after x has gone to 0 does -0.8 give a second event.
    m_vr->SetAxis(HAND_RIGHT, 0, 0.3f, 0.0f);
    Frames(1);
    m_vr->SetAxis(HAND_RIGHT, 0, -0.8f, 0.0f);
    Frames(1);
    EXPECT_EQ(navigation.scrolls.size(), 1u);
    m_vr->SetAxis(HAND_RIGHT, 0, 0.0f, 0.1f);
    Frames(1);
    m_vr->SetAxis(HAND_RIGHT, 0, -0.8f, 0.0f);
    Frames(1);
    ASSERT_EQ(navigation.scrolls.size(), 2u);
    EXPECT_FLOAT_EQ(navigation.scrolls[1].m_delta, -0.8f);
    // Pressed (not only touched), nothing scrolls.
    m_vr->SetPressed(HAND_RIGHT, QX::VR::BUTTON_TOUCHPAD, true);
    m_vr->SetAxis(HAND_RIGHT, 0, 0.0f, 0.8f);
    Frames(2);
    EXPECT_EQ(navigation.scrolls.size(), 2u);
    EXPECT_TRUE(others.scrolls.empty());
    // The recorders are locals registered by address, so they have to leave the event manager
    // before the test returns.
    m_core->GetEventManager()->RemoveListenerFromAll(&navigation);
    m_core->GetEventManager()->RemoveListenerFromAll(&others);
}

// One hand: the object keeps its pose relative to the hand. Two hands:
// properties numpy checks on the matrices before and after (scale, the
// fixed midpoint, the turn's angle and axis).
const char* const kGrabScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
M = lambda k: np.array(d[k], float).reshape(4, 4).T
ok = True
def check(name, got, want, tol):
    global ok
    if np.max(np.abs(np.asarray(got) - np.asarray(want))) > tol:
        print(name, got, want); ok = False
mode = d["mode"]
before, after = M("before"), M("after")
if mode == "rigid":
    check("pose", after, M("handNow") @ np.linalg.inv(M("handGrab")) @ before, 1e-4)
elif mode == "scale":
    check("scale", np.linalg.norm(after[:3, :3], axis=0) / np.linalg.norm(before[:3, :3], axis=0), [2, 2, 2], 1e-4)
    mid_grab, mid_now = np.array(d["midGrab"] + [1.0]), np.array(d["midNow"] + [1.0])
    check("midpoint", after @ np.linalg.inv(before) @ mid_grab, mid_now, 1e-4)
elif mode == "turn":
    rel = after[:3, :3] @ before[:3, :3].T
    angle = np.degrees(np.arccos(np.clip((np.trace(rel) - 1) / 2, -1, 1)))
    check("angle", angle, 45.0, 1e-2)
    axis = np.array([rel[2, 1] - rel[1, 2], rel[0, 2] - rel[2, 0], rel[1, 0] - rel[0, 1]])
    check("axis", axis / np.linalg.norm(axis), np.array(d["axis"], float), 1e-3)
    check("scale", np.linalg.norm(after[:3, :3], axis=0), np.linalg.norm(before[:3, :3], axis=0), 1e-4)
elif mode == "still":
    check("pose", after, before, 1e-5)
sys.exit(0 if ok else 1)
)PY";

// Adds a box large enough for both hands to hold at once. The tests read its matrix before and
// after moving the hands and leave the judgement to the grab script.
class Grabbing : public Pointing
{
protected:
    void SetUp() override
    {
        Pointing::SetUp();
        if (HasFatalFailure())
            return;
        m_box = std::make_shared<InteractiveCuboid>();
        m_box->SetSize(glm::vec3(2.0f));
        m_box->m_position = glm::vec3(-1.0f, -1.0f, 0.2f);
        // No frame runs here: the first Pose or HoldApart of a test runs the one in which the
        // hands find the box.
        m_core->GetObjectScene()->AddObject(m_box, "GrabTest");
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, so the core may be null. The box has to go while
        // the core still exists, before the base class tears the session down.
        if (m_core)
            m_core->GetObjectScene()->ClearGroup("GrabTest");
        Pointing::TearDown();
    }
    // Compares the given matrix with the box's matrix at the moment of the call. The extra text is
    // put inside the JSON object as it stands, so it must start with a comma or be empty.
    void Check(const std::string& mode, const glm::mat4& before, const std::string& extra)
    {
        const std::string json = "{\"mode\":\"" + mode + "\",\"before\":" + MatrixJson(before) +
                                 ",\"after\":" + MatrixJson(m_box->GetModelMatrix()) + extra + "}";
        const OrvTest::ProcessResult result = OrvTest::RunPython(kGrabScript, {json});
        EXPECT_EQ(result.exitCode, 0) << mode << "\n" << result.output;
    }
    // Both hands face backwards, a little apart along the runtime's x.
    void HoldApart(float halfDistance, const glm::quat& turn = glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
    {
        const glm::vec3 centre(0.0f, 1.2f, -0.2f);
        // The turn moves the hands around the centre but not their own orientation, so each tip
        // keeps its offset from its hand. A half distance of 0.25 puts the hands at x = 0.25 and x
        // = -0.25, half a unit apart.
        const glm::vec3 offset = turn * glm::vec3(halfDistance, 0.0f, 0.0f);
        ASSERT_TRUE(m_vr->SetHandPose(HAND_RIGHT, centre + offset, kFacingBack));
        ASSERT_TRUE(m_vr->SetHandPose(HAND_LEFT, centre - offset, kFacingBack));
        // One frame serves both hands, so the movers see the pair in its new place and never with
        // one hand moved and the other still waiting.
        Frames(1);
    }
    glm::vec3 TipMidpoint() const { return 0.5f * (Tip(HAND_RIGHT) + Tip(HAND_LEFT)); }

    std::shared_ptr<InteractiveCuboid> m_box;
};

TEST_F(Grabbing, OneHandCarriesTheObjectRigidly)
{
    Pose(HAND_RIGHT, kRightHand, kFacingBack);
    ASSERT_TRUE(m_box->m_hoveredPrimary);
    const glm::mat4 before = m_box->GetModelMatrix();
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    ASSERT_TRUE(m_box->m_isGrabbed);
    const glm::mat4 handGrab = HandMatrix(HAND_RIGHT);
    // Moves and turns the hand in one step, so the check covers an object swung around the hand as
    // well as one carried along.
    Pose(HAND_RIGHT, kRightHand + glm::vec3(0.1f, -0.05f, 0.2f),
         glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.2f, 1.0f, 0.4f))) * kFacingBack);
    Check("rigid", before,
          ",\"handGrab\":" + MatrixJson(handGrab) + ",\"handNow\":" + MatrixJson(HandMatrix(HAND_RIGHT)));
    // Let go: the object stays where it is.
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    const glm::mat4 released = m_box->GetModelMatrix();
    // The hand goes back to where it took hold; a box that still followed it would return with it
    // and fail the check.
    Pose(HAND_RIGHT, kRightHand, kFacingBack);
    Check("still", released, "");
    EXPECT_FALSE(m_box->m_isGrabbed);
}

TEST_F(Grabbing, TwoHandsScaleAboutTheirMidpointAndOneLettingGoLeavesTheOtherHolding)
{
    HoldApart(0.25f);
    const glm::mat4 before = m_box->GetModelMatrix();
    const glm::vec3 midGrab = TipMidpoint();
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Set(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    ASSERT_TRUE(Mover(true)->m_grabbing && Mover(false)->m_grabbing);
    // The distance between the hands doubles from 0.5 to 1.0, which is the factor of 2 the script
    // expects along each axis of the box. The point of the box that was midway between the tips
    // must be midway between them again.
    HoldApart(0.5f);
    Check("scale", before, ",\"midGrab\":" + VectorText(midGrab) + ",\"midNow\":" + VectorText(TipMidpoint()));

    // One hand lets go: the other holds on without a jump, then carries it.
    Set(HAND_LEFT, QX::VR::BUTTON_TRIGGER, false);
    // Taken after the frame in which the left hand let go. With the right hand at rest, the next
    // frame must leave the box alone, or the change from two hands to one would show as a jump.
    const glm::mat4 released = m_box->GetModelMatrix();
    Frames(1);
    Check("still", released, "");
    // From here the carrying is measured against the right hand's present pose and the scaled box,
    // not against the first grab.
    const glm::mat4 handGrab = HandMatrix(HAND_RIGHT);
    Pose(HAND_RIGHT, glm::vec3(0.55f, 1.25f, -0.1f), kFacingBack);
    Check("rigid", released,
          ",\"handGrab\":" + MatrixJson(handGrab) + ",\"handNow\":" + MatrixJson(HandMatrix(HAND_RIGHT)));
}

TEST_F(Grabbing, TipsOneUnitApartTurnedAQuarterTurnTheObjectAnEighth)
{
    // About the runtime's vertical, the world's z.
    HoldApart(0.5f);
    const glm::mat4 unturned = m_box->GetModelMatrix();
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Set(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    // A quarter turn takes the right hand from +x to -z around the centre. The script expects 45
    // degrees from these 90, about the world's z, and an unchanged scale.
    HoldApart(0.5f, glm::angleAxis(1.5707963f, glm::vec3(0.0f, 1.0f, 0.0f)));
    Check("turn", unturned, ",\"axis\":[0,0,1]");
}

TEST_F(Grabbing, HandsGrabbingAtOnePointKeepTheSize)
{
    // Both tips start at the same point, so the distance at the grab is zero and gives no usable
    // ratio to scale by.
    HoldApart(0.0f);
    const glm::mat4 before = m_box->GetModelMatrix();
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    Set(HAND_LEFT, QX::VR::BUTTON_TRIGGER, true);
    HoldApart(0.3f);
    const glm::mat4 after = m_box->GetModelMatrix();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(glm::length(glm::vec3(after[c])), glm::length(glm::vec3(before[c])), 1e-5f) << c;
    // The column lengths above leave out the position, so each entry is also checked to be a
    // finite number.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(std::isfinite(after[c][r]));
}

TEST_F(Pointing, TheGrabBarCarriesTheMenusUntilReleased)
{
    OpenMenus();
    ASSERT_FALSE(HasFatalFailure());
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, kRightHand);
    ASSERT_TRUE(hand.Aim(kNavigationView, "GrabBar"));
    Frames(1);
    const std::shared_ptr<InteractivePoint> handle = m_display->GetHandleObject();
    ASSERT_NE(handle, nullptr);
    // Both matrices are taken before the trigger goes down and so describe the bar and the hand at
    // the moment of the grab.
    const glm::mat4 before = handle->GetModelMatrix();
    const glm::mat4 handGrab = HandMatrix(HAND_RIGHT);
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, true);
    EXPECT_TRUE(handle->m_isGrabbed);
    ASSERT_TRUE(Mover(true)->m_grabbing);
    // The hand moves without turning, a little each frame as a hand does:
    // the menus move with it and stay under its pointer.
    for (int step = 1; step <= 10; ++step)
    {
        // Each step adds (0.01, 0.005, 0), which makes (0.1, 0.05, 0) after ten steps, a path of
        // about 0.11.
        ASSERT_TRUE(hand.MoveTo(kRightHand + 0.1f * step * glm::vec3(0.1f, 0.05f, 0.0f)));
        Frames(1);
    }
    Frames(1);
    const glm::mat4 moved = handle->GetModelMatrix();
    // The same form as Grabbing::Check writes, but for the display's handle in place of the box.
    const std::string json = "{\"mode\":\"rigid\",\"before\":" + MatrixJson(before) +
                             ",\"after\":" + MatrixJson(moved) + ",\"handGrab\":" + MatrixJson(handGrab) +
                             ",\"handNow\":" + MatrixJson(HandMatrix(HAND_RIGHT)) + "}";
    const OrvTest::ProcessResult result = OrvTest::RunPython(kGrabScript, {json});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The rigid check would also pass if neither hand nor menus had moved, so the handle must have
    // travelled a real distance, well below the 0.11 of the hand's path.
    EXPECT_GT(glm::distance(glm::vec3(moved[3]), glm::vec3(before[3])), 0.05f);
    // The release over the bar ends the drag: the hand moves on alone.
    Set(HAND_RIGHT, QX::VR::BUTTON_TRIGGER, false);
    EXPECT_FALSE(handle->m_isGrabbed);
    EXPECT_FALSE(Mover(true)->m_grabbing);
    // The hand returns the whole way without the trigger; a handle still attached would go back
    // with it and differ from the matrix kept above.
    ASSERT_TRUE(hand.MoveTo(kRightHand));
    Frames(2);
    const glm::mat4 after = handle->GetModelMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(after[c][r], moved[c][r], 1e-6f);
}
} // namespace
