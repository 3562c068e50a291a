// The mesh selector and mover: the label text and the mask request against
// numpy, and the tool in a running engine with the scripted headset (Xvfb)
// over two imported cubes: clicks select, keep and clear; the label's size;
// holding the trigger grabs after 0.2 s and the mesh follows the controller
// rigidly in a turned and scaled volume (numpy), its stored transform read
// by plyvel; radial actions; the tag list and its opacity actions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/roimanager/roimanager.h"
#include "menustates/menustatemachine.h"
#include "meshtoolsession.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxtextengine/textengine.h"
#include "toolchain/components/meshselector/meshmover.h"
#include "toolchain/components/meshselector/meshselectortoollogic.h"
#include "toolchain/components/meshselector/meshselectortoolmenuhandler.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/defaulttoolscene.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
using MeshToolTest::Floats;
using MeshToolTest::Mat;
using MeshToolTest::PythonNumbers;
using HandTest::HAND_RIGHT;

// Deriving from the component lets the member pointer to RunAction be formed in a class with
// derived access. The pointer's type belongs to the class that declares RunAction, so it can be
// applied to a plain RadialMenuBase pointer without a cast.
struct SelectorRadial : HexaRadialMenuComponent
{
    static void Run(RadialMenuBase* menu, int direction)
    {
        (menu->*(&SelectorRadial::RunAction))(direction, RadialEventKind::Select);
    }
};

TEST(MeshSelectorArithmetic, LabelTextHasTheBoldNameAndOneTagALine)
{
    // Each tag brings its own <n> in front of it, so a mesh without tags ends right after </b>
    // with no empty line. Tags keep the order they are given in.
    const struct
    {
        std::vector<std::string> tags;
        const char* text;
    } rows[] = {
        {{}, "<b>m.obj</b>"},
        {{"a"}, "<b>m.obj</b><n>a"},
        {{"a", "b", "c"}, "<b>m.obj</b><n>a<n>b<n>c"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MeshSelectorToolLogic::LabelText("m.obj", r.tags), r.text);
}

TEST(MeshSelectorArithmetic, TheMaskRequestIsClampedAndMapsTheGridAsNumpyDoes)
{
    // Applied to a point, this scales first, then turns, then moves. The turn is about a slanted
    // axis, so the box's extremes in the volume may come from any of its eight corners;
    // transforming just the minimum and maximum corners would give a wrong box.
    const glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, -1.0f, 0.5f)) *
                                glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.5f, 0.2f))) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(1.5f));
    const glm::vec3 meshMin(-3.0f, -2.0f, -1.0f);
    const glm::vec3 meshMax(4.0f, 1.0f, 2.0f);
    // The mesh reaches past the volume on several sides.
    const glm::vec3 boundsMin(-4.0f, -3.0f, -2.0f);
    const glm::vec3 boundsMax(5.0f, 3.0f, 2.0f);
    // The block is the divisor for the grid step on each axis: step = (upper - lower) / block. The
    // third component differs from the other two, so a mix-up between z and another axis shows in
    // the result.
    const glm::vec3 block(66.0f, 66.0f, 34.0f);
    const MeshSelectorToolLogic::MaskRequest request =
        MeshSelectorToolLogic::BuildMaskRequest(meshMin, meshMax, transform, boundsMin, boundsMax, block);
    // The script transforms all eight corners, takes their extremes and clips them to the bounds.
    // Its grid matrix sends index 0 to the lower corner and index block to the upper one, and the
    // inverse transform then brings that into the mesh's space. The matrix arrives in column
    // order, which is why it is reshaped and transposed.
    const std::vector<float> expected = PythonNumbers(R"(
import itertools
import sys
import numpy as np
k = np.array([float(v) for v in sys.argv[1].split(',')]).reshape(4, 4).T
lo, hi, bmin, bmax, block = np.array([float(v) for v in sys.argv[2].split(',')]).reshape(5, 3)
corners = np.array([[c[i] for i, c in zip(sel, ([lo[0], hi[0]], [lo[1], hi[1]], [lo[2], hi[2]]))]
                    for sel in itertools.product((0, 1), repeat=3)])
world = (k @ np.c_[corners, np.ones(8)].T).T[:, :3]
lower = np.clip(world.min(axis=0), bmin, bmax)
upper = np.clip(world.max(axis=0), bmin, bmax)
step = (upper - lower) / block
g = np.linalg.inv(k) @ np.array([[step[0], 0, 0, lower[0]], [0, step[1], 0, lower[1]],
                                  [0, 0, step[2], lower[2]], [0, 0, 0, 1]])
print(' '.join('%.7f' % v for v in list(lower) + list(upper) + list(g.T.ravel())))
)",
                                                      {Floats(Mat(transform)),
                                                       Floats({meshMin.x, meshMin.y, meshMin.z, meshMax.x, meshMax.y,
                                                               meshMax.z, boundsMin.x, boundsMin.y, boundsMin.z,
                                                               boundsMax.x, boundsMax.y, boundsMax.z, block.x,
                                                               block.y, block.z})});
    // Three lower values, three upper values and a 4x4 matrix make 3 + 3 + 16 = 22. The check is
    // fatal because the loops below index into the vector.
    ASSERT_EQ(expected.size(), 22u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(request.lower[i], expected[static_cast<size_t>(i)], 1e-4f) << i;
        EXPECT_NEAR(request.upper[i], expected[static_cast<size_t>(3 + i)], 1e-4f) << i;
        // No tolerance here: a clamped value is either the bound itself or inside it, so rounding
        // can't excuse a value outside.
        EXPECT_GE(request.lower[i], boundsMin[i]);
        EXPECT_LE(request.upper[i], boundsMax[i]);
    }
    // Mat gives the matrix column by column, the same order as the script's g.T.ravel(), so
    // entries compare one to one from offset 6.
    const std::vector<float> g = Mat(request.gridToMesh);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(g[i], expected[6 + i], 1e-4f) << i;
}

// Puts the mesh selector in the right-hand tool slot of a running session and keeps its three
// components at hand. The helpers turn aiming, clicking and menu actions into single calls; those
// that aim also run a frame, since the hovered mesh is only brought up to date by the tool's
// update.
class MeshSelectorSession : public MeshToolTest::MeshToolSession
{
protected:
    void SetUp() override
    {
        MeshToolTest::MeshToolSession::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on with a session that is only half built.
        if (HasFatalFailure())
            return;
        m_menus->SetTool(true, "MeshSelectorTool");
        // The tool change needs frames to take effect before the active tool is read.
        Steps(2);
        ASSERT_EQ(ActiveTool()->GetName(), "MeshSelectorTool");
        m_logic = ActiveTool()->GetComponent<MeshSelectorToolLogic>();
        m_mover = ActiveTool()->GetComponent<MeshMover>();
        m_menu = ActiveTool()->GetComponent<MeshSelectorToolMenuHandler>();
        // The tests use these pointers without checking them again, so a missing component has to
        // stop here.
        ASSERT_NE(m_logic, nullptr);
        ASSERT_NE(m_mover, nullptr);
        ASSERT_NE(m_menu, nullptr);
    }
    void TearDown() override
    {
        // The setting is global to the process and outlives the fixture. Resetting it here, not at
        // the end of the test that changes it, also covers a test which stops early at a failed
        // assertion.
        ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", false);
        MeshToolTest::MeshToolSession::TearDown();
    }
    // Points at a cube's centre from in front of the volume and clicks.
    void AimAtMesh(const std::string& name, float roll = 0.0f)
    {
        // The cubes are centred at x = -4 and x = 4 in their own coordinates. Any name other than
        // left.obj is taken as the right one.
        const float x = name == "left.obj" ? -4.0f : 4.0f;
        AimAt(m_grabHand, World(name, glm::vec3(x, 0.0f, 0.0f)), roll);
        Steps(1);
    }
    void AimAtNothing()
    {
        // x = 0 lies midway between the two cubes, and the further 1.5 along world z turns the ray
        // away from both.
        AimAt(m_grabHand, World("left.obj", glm::vec3(0.0f, 0.0f, 0.0f)) + glm::vec3(0.0f, 0.0f, 1.5f));
        Steps(1);
    }
    void Click()
    {
        // Both calls use Trigger's default frame time. Tests that need a hold pass their own time
        // as the second argument instead.
        Trigger(true);
        Trigger(false);
    }
    std::string Selected() const
    {
        // No selection reads as an empty string, so tests can compare names without handling null.
        return Meshes().GetSelectedMesh() ? Meshes().GetSelectedMesh()->GetName() : std::string();
    }
    void Send(const std::string& action, const std::string& argument, float value = 0.0f, bool ongoing = false)
    {
        // Stands in for a menu widget sending its action. For the opacity sliders the value is in
        // percent (40 becomes 0.4), and ongoing means the drag hasn't ended yet.
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        event.m_argument = argument;
        event.m_value = value;
        event.m_isOngoing = ongoing;
        m_core->GetEventManager()->Dispatch(event, 8);
    }
    GUIElement* MenuRoot()
    {
        // The menu is built only if the handler has no root yet. In that case the fixture owns the
        // new element through m_ownedMenu, while callers get a plain pointer they must not delete.
        if (!m_menu->GetMenuRoot())
            m_ownedMenu.reset(m_menu->CreateMenu());
        return m_menu->GetMenuRoot();
    }

    glm::vec3 m_grabHand = glm::vec3(0.25f, 1.15f, -0.35f);
    // Plain pointers into the active tool, which owns the components; they hold only as long as
    // that tool stays in place.
    MeshSelectorToolLogic* m_logic = nullptr;
    MeshMover* m_mover = nullptr;
    MeshSelectorToolMenuHandler* m_menu = nullptr;
    std::unique_ptr<GUIElement> m_ownedMenu;
};

TEST_F(MeshSelectorSession, AClickSelectsAndLabelsAnEmptyClickClearsASecondClickKeeps)
{
    EXPECT_FALSE(m_logic->IsDisabled());
    AimAtMesh("left.obj");
    // Checked before the click, so that a failure to aim isn't mistaken for a failure to select.
    ASSERT_EQ(Meshes().GetHoveredMesh(true), Mesh("left.obj"));
    Click();
    EXPECT_EQ(Selected(), "left.obj");
    EXPECT_TRUE(Meshes().GetSelectedMeshLabel() != nullptr);
    TextEngine* engine = TextEngine::GetInstance();
    const glm::ivec2 dpi = engine->GetDPI();
    // The expected size is measured at 72 dpi. The text engine is a shared instance, so its former
    // dpi is put back before the label is compared.
    engine->SetDPI(72, 72);
    const glm::ivec2 text =
        engine->GetTextSize("<b>left.obj</b><n>a<n>b", glm::ivec4(255), engine->GetFontStyleIndex("Large"));
    engine->SetDPI(dpi.x, dpi.y);
    // The label is the text's size plus 50 in each direction.
    EXPECT_EQ(Meshes().GetSelectedMeshLabelSize(), text + glm::ivec2(50, 50));
    // The label of three lines is taller than a one-line one.
    AimAtMesh("right.obj");
    // Clicking another mesh replaces the selection directly, with no clearing click in between.
    Click();
    EXPECT_EQ(Selected(), "right.obj");
    EXPECT_LT(Meshes().GetSelectedMeshLabelSize().y, text.y + 50);
    // The same mesh again keeps it.
    Click();
    EXPECT_EQ(Selected(), "right.obj");
    AimAtNothing();
    EXPECT_EQ(Meshes().GetHoveredMesh(true), nullptr);
    Click();
    EXPECT_EQ(Selected(), "");
}

TEST_F(MeshSelectorSession, ThePointerOnAnOpenMenuPicksNothing)
{
    // The manager forgets the hover every frame; the tool sets it again
    // unless its pointer is on an open menu.
    m_menus->SetIsMenuOpen(true, true);
    m_display->SetViewVisible(0, true);
    Steps(2);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, m_grabHand);
    // The front state may be null, so its root is fetched with a guard and asserted before its
    // name is used for aiming.
    GUIElement* front = m_menus->GetFrontState() ? m_menus->GetFrontState()->GetRoot() : nullptr;
    ASSERT_NE(front, nullptr);
    ASSERT_TRUE(hand.Aim(0, front->GetName()));
    Steps(2);
    ASSERT_TRUE(m_menus->IsMenuOpen());
    // A positive distance means the controller's ray really meets the display. Without this, the
    // null hover below could simply come from a missed aim.
    ASSERT_GT(m_display->GetIntersection(m_controller, true).distance, 0.0f);
    EXPECT_EQ(Meshes().GetHoveredMesh(true), nullptr);
    Click();
    EXPECT_EQ(Selected(), "");
    // The counter-check: with the menu closed, the same hand hovers the mesh again, so it was the
    // menu that blocked it.
    m_menus->SetIsMenuOpen(false, true);
    Steps(2);
    AimAtMesh("left.obj");
    EXPECT_EQ(Meshes().GetHoveredMesh(true), Mesh("left.obj"));
}

TEST_F(MeshSelectorSession, HoldingTheTriggerGrabsOnlyAfterAFifthOfASecond)
{
    AimAtMesh("left.obj");
    Click();
    ASSERT_EQ(Selected(), "left.obj");
    const glm::mat4 before = Mesh("left.obj")->GetTransform();
    // Held 0.15 s: the click selects, nothing moves. (The frame clock also
    // counts the wall time between setting it and the frame reading it, so
    // a loaded machine adds a little to each step.)
    Trigger(true, 0.075f);
    // The press already ran one frame of 0.075 s, so this second one brings the hold to 0.15 s,
    // still under the 0.2 s limit.
    Step(0.075f);
    EXPECT_EQ(m_mover->GetMode(), MeshMover::MODE_IDLE);
    EXPECT_NEAR(m_logic->GetTriggerHoldTime(), 0.15f, 0.03f);
    Trigger(false);
    // A release sets the hold time back to exactly zero, so short presses don't add up to a grab.
    EXPECT_EQ(m_logic->GetTriggerHoldTime(), 0.0f);
    EXPECT_EQ(Mesh("left.obj")->GetTransform(), before);
    // Held past 0.2 s (0.225 s, off the edge as above, where one frame's
    // wall time can shorten the next): one grab, the hold time stays put
    // afterwards.
    Trigger(true, 0.1f);
    // 0.1 s from the press and 0.125 s here make 0.225 s. The limit is crossed in this frame, not
    // in the one of the press.
    Step(0.125f);
    EXPECT_EQ(m_mover->GetMode(), MeshMover::MODE_CURRENT);
    // The time stops counting once the grab starts. If it ran on, or started over, the limit could
    // be crossed again and the grab repeated during one hold.
    const float held = m_logic->GetTriggerHoldTime();
    // The small margin allows for float rounding in the summed frame times.
    EXPECT_GE(held, 0.2f - 1e-6f);
    Steps(3);
    EXPECT_EQ(m_logic->GetTriggerHoldTime(), held);
    Trigger(false);
    EXPECT_EQ(m_mover->GetMode(), MeshMover::MODE_IDLE);
}

TEST_F(MeshSelectorSession, AGrabbedMeshFollowsTheControllerRigidlyAndIsStored)
{
    AimAtMesh("left.obj");
    Click();
    ASSERT_EQ(Selected(), "left.obj");
    // Takes the space in which mesh transforms are stored to the world: the mesh set's transform
    // first, then the volume's corrected one. It is read once, as only the mesh moves in this
    // test.
    const glm::mat4 project = m_project->GetTransformation()->GetCorrectedTransform() * Set().GetTransform();
    const glm::mat4 meshBefore = Mesh("left.obj")->GetTransform();
    // One frame of 0.25 s passes the limit by itself, so the grab happens at the pose the
    // controller has now and the matrix read below is the grab pose.
    Trigger(true, 0.25f);
    ASSERT_EQ(m_mover->GetMode(), MeshMover::MODE_CURRENT);
    const glm::mat4 grab = ControllerWorld();
    // A quarter turn about the controller's own pointing axis, and a move.
    const glm::vec3 moved = m_grabHand + glm::vec3(0.05f, -0.03f, 0.02f);
    // Multiplying on the right turns about the controller's own axis; on the left it would turn
    // about the world's z axis.
    Pose(HAND_RIGHT, moved, glm::normalize(m_orientation * glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1))));
    Step(0.0305f);
    const glm::mat4 now = ControllerWorld();
    const glm::mat4 meshAfter = Mesh("left.obj")->GetTransform();
    // In the world the mesh must undergo the controller's motion, now * inverse(grab). Since the
    // stored transform lies below project, that motion is wrapped as inverse(project) * now *
    // inverse(grab) * project * before. In a turned and scaled volume, leaving out the wrapping
    // would give a different result.
    const std::vector<float> expected = PythonNumbers(R"(
import sys
import numpy as np
def m(i):
    return np.array([float(v) for v in sys.argv[i].split(',')]).reshape(4, 4).T
p, before, c0, c1 = m(1), m(2), m(3), m(4)
after = np.linalg.inv(p) @ c1 @ np.linalg.inv(c0) @ p @ before
# The turn between the grab and now, in the controller's frame: 90 degrees
# about its z axis.
rel = np.linalg.inv(c0[:3, :3]) @ c1[:3, :3]
angle = np.degrees(np.arccos((np.trace(rel) - 1) / 2))
print(' '.join('%.7f' % v for v in list(after.T.ravel()) + [angle, abs(rel[2, 2])]))
)",
                                                      {Floats(Mat(project)), Floats(Mat(meshBefore)),
                                                       Floats(Mat(grab)), Floats(Mat(now))});
    // Sixteen matrix entries, then the angle of the turn and the size of its z-z entry.
    ASSERT_EQ(expected.size(), 18u);
    // These two check the test's own input: the controller really turned by 90 degrees, and about
    // its z axis, since that axis maps onto itself when the entry is 1.
    EXPECT_NEAR(expected[16], 90.0f, 0.1f);
    EXPECT_NEAR(expected[17], 1.0f, 1e-4f);
    const std::vector<float> got = Mat(meshAfter);
    // Entries 12 to 15 are the last column, which holds the translation. They get a tolerance of
    // 0.02 instead of 0.002.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], expected[i], 2e-3f * (i >= 12 ? 10.0f : 1.0f)) << i;
    // The mesh's transform stays a rigid motion: its columns keep length 1.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(glm::length(glm::vec3(meshAfter[c])), 1.0f, 1e-3f) << c;
    Trigger(false);
    EXPECT_EQ(m_mover->GetMode(), MeshMover::MODE_IDLE);
    // The script only echoes the stored string, so PythonNumbers turns it into floats. The entries
    // are stored in the same column order that Mat gives.
    const std::vector<float> stored = PythonNumbers(
        "import sys\nprint(sys.argv[1])\n", {StoreItem("meshTransform::left.obj")});
    ASSERT_EQ(stored.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(stored[i], got[i], 1e-5f) << i;
    // The other mesh was not stored.
    EXPECT_EQ(StoreItem("meshTransform::right.obj"), "missing");
}

TEST_F(MeshSelectorSession, AReleaseTheToolMissedEndsTheMoveWithAHeadset)
{
    AimAtMesh("left.obj");
    Click();
    Trigger(true, 0.25f);
    ASSERT_EQ(m_mover->GetMode(), MeshMover::MODE_CURRENT);
    // A precondition: the release is noticed by reading the controller, which this test covers for
    // the headset case only.
    ASSERT_TRUE(m_core->GetVRSelector()->ShouldUseVirtualDisplay());
    // The trigger goes up without the tool hearing it.
    m_mover->Update(0.0f);
    // An update with the trigger still down must leave the move running; otherwise the end of the
    // move below would prove nothing.
    ASSERT_EQ(m_mover->GetMode(), MeshMover::MODE_CURRENT);
    // Changes the button on the controller directly instead of going through Trigger. The mover is
    // then updated by hand with no frame in between, so it has to find the release itself.
    ASSERT_TRUE(m_controller->SetButtonBits(QX::VR::BUTTON_TRIGGER, 2, false));
    m_mover->Update(0.0f);
    EXPECT_EQ(m_mover->GetMode(), MeshMover::MODE_IDLE);
}

TEST_F(MeshSelectorSession, RadialActionsHideClearResetAndAskForAMask)
{
    RadialMenuComponent* radial = ActiveTool()->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->GetLabel(RadialDirection::Left), "Reset Meshes");
    EXPECT_EQ(radial->GetLabel(RadialDirection::Up), "Hide Selection");
    EXPECT_EQ(radial->GetLabel(RadialDirection::Right), "Clear Selection");
    EXPECT_EQ(radial->GetLabel(RadialDirection::Down), "Create Mask");
    AimAtMesh("left.obj");
    Click();
    ASSERT_EQ(Selected(), "left.obj");
    // Clearing drops the selection but leaves the mesh on view, unlike hiding, which does both.
    SelectorRadial::Run(radial, RadialDirection::Right);
    EXPECT_EQ(Selected(), "");
    EXPECT_TRUE(Mesh("left.obj")->IsVisible());
    // The controller hasn't moved since the last aim, so the click lands on the same mesh.
    Click();
    ASSERT_EQ(Selected(), "left.obj");
    SelectorRadial::Run(radial, RadialDirection::Up);
    EXPECT_EQ(Selected(), "");
    EXPECT_FALSE(Mesh("left.obj")->IsVisible());
    // Hidden, it is no longer hit.
    Steps(1);
    EXPECT_EQ(Meshes().GetHoveredMesh(true), nullptr);
    SelectorRadial::Run(radial, RadialDirection::Left);
    // The frames let the tool hover the mesh again now that it is visible.
    Steps(2);
    EXPECT_TRUE(Mesh("left.obj")->IsVisible());
    EXPECT_EQ(Meshes().GetHoveredMesh(true), Mesh("left.obj"));
    // Create Mask: the region manager takes the job.
    ROIManager* roi = m_project->GetROIManager();
    // The mask is made from the selected mesh, and hiding had cleared the selection, so it is
    // selected anew.
    Click();
    ASSERT_EQ(Selected(), "left.obj");
    SelectorRadial::Run(radial, RadialDirection::Down);
    // Checked before any frame runs: the action itself starts the job.
    EXPECT_TRUE(roi->GetHasRunningTasks());
    Steps(1);
    // A job still running now ran through that frame's update (it may end
    // that quickly on a fast machine).
    if (roi->GetHasRunningTasks())
    {
        EXPECT_TRUE(ActiveTool()->GetComponent<DefaultToolScene>()->IsIndicatorVisible());
    }
    // Waiting for the job to end makes the check below independent of its speed; the frames after
    // it let the tool take the indicator away.
    roi->WaitForTasks();
    Steps(2);
    EXPECT_FALSE(ActiveTool()->GetComponent<DefaultToolScene>()->IsIndicatorVisible());
}

TEST_F(MeshSelectorSession, TheTagListNumbersTheTagsUnderAllSurfaces)
{
    GUIElement* root = MenuRoot();
    ASSERT_NE(root, nullptr);
    GUIRadioButton* radio = dynamic_cast<GUIRadioButton*>(root->FindElement("mesh_opacity_radio_button"));
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->GetCount(), 2);
    EXPECT_EQ(radio->GetSelectedIndex(), 0);
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(root->FindElement("mesh_tags_scrollwindow"));
    ASSERT_NE(list, nullptr);
    std::vector<std::string> rows;
    for (const auto& item : list->GetChildren())
    {
        const GUILabel* number = dynamic_cast<GUILabel*>(item->FindElement("tag_number"));
        const GUILabel* name = dynamic_cast<GUILabel*>(item->FindElement("tag_name"));
        ASSERT_TRUE(number && name);
        // Each row is flattened to number, name and top offset, so one comparison covers text,
        // order and place. The first row has no number, which is why its string starts with a
        // space.
        std::string row = number->m_text + " " + name->m_text;
        for (const GUIConstraint& c : item->GetConstraints())
            if (c.kind == GUI_CONSTRAINT_TOP && c.unit == GUI_UNIT_PT)
                row += " @" + std::to_string(static_cast<int>(c.value));
        rows.push_back(row);
        // The value label carries the tag in its name, so a single row's readout can be found by
        // tag.
        EXPECT_NE(item->FindElement("opacity_value_" + name->m_text), nullptr) << row;
    }
    // Rows are 165 points apart: row 2 starts at 2 * 165 = 330. The total in the numbers equals
    // the count of rows, with the first one included.
    EXPECT_EQ(rows, (std::vector<std::string>{" <b>All Surfaces</b> @0", "(1/4) a @165", "(2/4) b @330",
                                              "(3/4) c @495"}));
    EXPECT_FLOAT_EQ(list->GetInternalLength(), 4.0f * 165.0f);
    // Snapping by one row height makes the list come to rest on whole rows.
    EXPECT_FLOAT_EQ(list->GetSnapSpacing(), 165.0f);
}

TEST_F(MeshSelectorSession, DraggingStoresNothingUntilTheRelease)
{
    ASSERT_NE(MenuRoot(), nullptr);
    // Clears the flags left by building the menu, so that those read later come from the actions
    // sent here.
    Meshes().SetAreMenusDirty(false, false);
    // While the drag goes on, the new value (40 percent, 0.4) is live in the mesh set, but nothing
    // is written to the store and no menu is marked for a rebuild.
    Send("mesh_tag_opacity", "c", 40.0f, true);
    EXPECT_FLOAT_EQ(Meshes().GetTagOpacities().at("c"), 0.4f);
    EXPECT_EQ(StoreItem("tagOpacities::c"), "missing");
    EXPECT_EQ(Meshes().GetAreMenusDirty(), 0);
    // Only the dragged entry stays on view, and the other views hide.
    for (const auto& item : dynamic_cast<GUIScrollWindow*>(MenuRoot()->FindElement("mesh_tags_scrollwindow"))
                                ->GetChildren())
    {
        const GUILabel* name = dynamic_cast<GUILabel*>(item->FindElement("tag_name"));
        EXPECT_EQ(item->m_visible, name->m_text == "c") << name->m_text;
    }
    EXPECT_FALSE(m_display->IsViewVisible(0));
    // The closing event writes the store, with the value it carries itself and not the last one of
    // the drag.
    Send("mesh_tag_opacity", "c", 30.0f, false);
    EXPECT_FLOAT_EQ(Meshes().GetTagOpacities().at("c"), 0.3f);
    EXPECT_NE(StoreItem("tagOpacities::c"), "missing");
    // The other hand's menu (the secondary's flag) is marked.
    EXPECT_EQ(Meshes().GetAreMenusDirty(), 0x100);
    // The mesh tagged c shows the global opacity against its tag's.
    Set().RefreshOpacities();
    EXPECT_FLOAT_EQ(Meshes().GetMeshOpacity(Mesh("right.obj")), 0.3f);
    // All surfaces: the global opacity, no tag key.
    const std::string before = StoreItem("tagOpacities::", true);
    Send("mesh_tag_opacity", MeshSelectorToolMenuHandler::kAllSurfaces, 50.0f, false);
    EXPECT_FLOAT_EQ(Meshes().GetSurfaceGlobalOpacity(), 0.5f);
    EXPECT_EQ(StoreItem("tagOpacities::", true), before);
    // The global opacity is now 0.5 and the tag's is still 0.3; the lower one wins, so this mesh
    // doesn't change.
    EXPECT_FLOAT_EQ(Meshes().GetMeshOpacity(Mesh("right.obj")), 0.3f);
}

TEST_F(MeshSelectorSession, OpacitiesAndThePrecedenceRule)
{
    ASSERT_NE(MenuRoot(), nullptr);
    // One action sets the global opacity and each tag together, and stores the tags at once.
    Send("opacities", "0");
    EXPECT_EQ(Meshes().GetSurfaceGlobalOpacity(), 0.0f);
    for (const char* tag : {"a", "b", "c"})
    {
        EXPECT_EQ(Meshes().GetTagOpacities().at(tag), 0.0f) << tag;
        EXPECT_EQ(StoreItem(std::string("tagOpacities::") + tag), "0") << tag;
    }
    // Nothing is hit at opacity 0.
    AimAtMesh("left.obj");
    // The ray passes through the cube's centre as before, so it is the opacity that keeps it from
    // being hit.
    EXPECT_EQ(Meshes().GetHoveredMesh(true), nullptr);
    Send("opacities", "1");
    EXPECT_EQ(Meshes().GetTagOpacities().at("a"), 1.0f);
    // The global 0.5 against tags 0.2 and 0.7: the lowest, then the highest.
    Send("mesh_tag_opacity", MeshSelectorToolMenuHandler::kAllSurfaces, 50.0f, false);
    Send("mesh_tag_opacity", "a", 20.0f, false);
    Send("mesh_tag_opacity", "b", 70.0f, false);
    // The tag and global values were changed by the menu; the refresh works out the meshes' own
    // opacities from them.
    Set().RefreshOpacities();
    // left.obj has the tags a and b, so the candidates are 0.5, 0.2 and 0.7: the lowest is 0.2,
    // and the highest, under the other rule, 0.7.
    EXPECT_FLOAT_EQ(Meshes().GetMeshOpacity(Mesh("left.obj")), 0.2f);
    Send("opacity_precedence", "1");
    EXPECT_TRUE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
    // No refresh is called here, so the change of rule has to take effect by itself.
    EXPECT_FLOAT_EQ(Meshes().GetMeshOpacity(Mesh("left.obj")), 0.7f);
    // Not a decimal number: logged and ignored.
    Send("opacity_precedence", "high");
    // The leading 0 is a number but the rest isn't. A parser that stopped at the x would switch
    // the flag off, which the next check would catch.
    Send("opacity_precedence", "0x");
    EXPECT_TRUE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
    Send("opacity_precedence", "0");
    EXPECT_FALSE(ConfigManager::GetBoolVariable("useHighestMeshTagOpacity"));
}
// The hand's laser clicked on a row's slider sets that row's tag (or the
// global opacity on the first row): each row keeps its own place in the list.
TEST_F(MeshSelectorSession, ALaserClickOnARowsSliderSetsThatRowsOpacity)
{
    // This test uses the menu the running tool already has, not one built by MenuRoot, because the
    // laser needs it on the display.
    ASSERT_NE(m_menu->GetMenuRoot(), nullptr);
    m_menus->OnMenuButton();
    m_display->SetViewVisible(0, false);
    // Hiding view 0 and showing view 4 leaves the view that the hand aims at below on display. The
    // frames after it let the menu settle before its elements are hit.
    m_display->SetViewVisible(4, true);
    Steps(12);
    GUIScrollWindow* list =
        dynamic_cast<GUIScrollWindow*>(m_menu->GetMenuRoot()->FindElement("mesh_tags_scrollwindow"));
    ASSERT_NE(list, nullptr);
    const auto opacities = [this] {
        // Global opacity first, then a, b and c: the same order as the rows, so a row's index is
        // also its place in this vector.
        std::vector<float> all{Meshes().GetSurfaceGlobalOpacity()};
        for (const char* tag : {"a", "b", "c"})
            all.push_back(Meshes().GetTagOpacities().at(tag));
        return all;
    };
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, HAND_RIGHT, m_hand);
    // Rows by their tag name (the first row's is in bold) and their index;
    // the list shows the first three whole.
    const std::pair<std::string, size_t> rows[] = {{"b", 2}, {"a", 1}, {"<b>All Surfaces</b>", 0}};
    for (const auto& row : rows)
    {
        // The slider's name is the template's in every row.
        const std::string sliderName = "slider_" + std::to_string(row.second);
        for (const auto& item : list->GetChildren())
        {
            const GUILabel* name = dynamic_cast<GUILabel*>(item->FindElement("tag_name"));
            GUIElement* slider = item->FindElement("mesh_tag_opacity_slider");
            // Aim finds its target by name, so the slider gets a name of its own with the row's
            // index. Otherwise the search would stop at the first slider of that name, whichever
            // row was meant.
            if (name && slider && name->m_text == row.first)
                slider->SetName(sliderName);
        }
        ASSERT_NE(list->FindElement(sliderName), nullptr) << row.first;
        const std::vector<float> before = opacities();
        // A quarter of the way in from its right end.
        ASSERT_TRUE(hand.Aim(4, sliderName, glm::vec2(0.5f, 0.0f))) << row.first;
        Steps(1);
        // Press and release are separated by a frame, so the slider sees the button go down before
        // it goes up.
        hand.Press();
        Steps(1);
        hand.Release();
        Steps(2);
        const std::vector<float> after = opacities();
        // The offset 0.5 is measured from the slider's centre, with its ends at -1 and 1, so the
        // click lies at (0.5 + 1) / 2 = 0.75 of its length. The other values must stay exactly as
        // they were, which shows that the click reached no other row.
        for (size_t i = 0; i < after.size(); ++i)
            if (i == row.second)
                EXPECT_NEAR(after[i], 0.75f, 0.08f) << row.first;
            else
                EXPECT_EQ(after[i], before[i]) << row.first << " row " << i;
    }
}
} // namespace
