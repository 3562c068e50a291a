// The channel colour menu in a running engine with its window (Xvfb), on
// projects converted from tifffile stacks with one, two and three channels:
// the rows shown, end points dragged by cursor events of view 0 to points
// python computes from the laid-out blocks, the stored colour-blind setting
// as python's XML parser reads config.xml, the colour-blind box, a change of
// the current project, and the wires' curve parameters and pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "menustates/colorswitchmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxmaterials/qxparameter.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
using namespace VisFixture;

// A uint8 stack with that many channels (2 to 4).
std::string Channels(const std::string& name, int channels)
{
    // The channel count goes in front of the script as its first line, such as "c = 2", and the
    // line break that opens the raw string ends it. The array is ordered z, channel, y, x to match
    // the axes in the metadata. The formula gives each channel an offset of 60, so their contents
    // differ.
    return Convert(name, ".tif", "c = " + std::to_string(channels) + R"(
import sys
import numpy as np
import tifffile
z, ch, y, x = np.mgrid[0:4, 0:c, 0:9, 0:10]
data = ((x * 20 + y * 9 + ch * 60 + z * 5) % 256).astype(np.uint8)
tifffile.imwrite(sys.argv[1], data, imagej=True, metadata={'axes': 'ZCYX'})
)");
}

// "useColorBlindMode" as python's XML parser reads config.xml.
std::string StoredBlindMode()
{
    const std::string path = QX::FileSystem::GetAbsolutePath("config.xml", QX::Location::LocalAppData).string();
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys, xml.etree.ElementTree as ET
for element in ET.parse(sys.argv[1]).getroot():
    if element.get('name') == 'useColorBlindMode':
        print(element.get('value'))
        break
)",
                                                          {path});
    // The result keeps the line break that print adds, so callers compare with "True\n" or
    // "False\n". If the file has no such element the result is empty and matches neither.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// Layout rectangles as python takes them: centre x, centre y, half w, half h.
std::string Rect(const GUIElement* e)
{
    // The order matters to every script below: they split the text at commas and use index 2 for
    // the half width and 3 for the half height.
    const float values[4] = {e->m_center.x, e->m_center.y, e->m_halfSize.x, e->m_halfSize.y};
    return Numbers(values, 4);
}

// The three floats of the material's "u_splineParam".
glm::vec3 SplineParam(GUIElement* wire)
{
    // The wire must exist. Without a material or parameter the result is -1 in all components,
    // which lets the comparison in the caller fail instead of crashing here.
    const std::shared_ptr<QX::Material>& material = wire->GetRenderProxy().GetMaterial();
    if (!material)
        return glm::vec3(-1.0f);
    const QX::Parameter* parameter = material->GetTemplate()->GetParameter("u_splineParam");
    if (!parameter)
        return glm::vec3(-1.0f);
    glm::vec3 value;
    // The material keeps its values as untyped words, so the three floats are copied out from the
    // parameter's word offset. They are the height where the curve starts, the height where it
    // ends, and how far across the wire's rectangle it ends.
    std::memcpy(&value[0], material->values.data() + parameter->GetWordOffset(), sizeof value);
    return value;
}

// Drives the colour menu the way a user would: Open loads a project, Push shows the menu, and Act,
// Move and Press send events through the engine's event manager. Plan and ExpectSplineParams work
// out the expected layout in Python from the rectangles the menu really has, so they need a pushed
// and ticked menu.
class ColourSwitch : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuTest::MenuSession::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so without this check
        // m_core would be used even if the engine did not start.
        if (HasFatalFailure())
            return;
        m_menus = m_core->GetMenuStateMachine();
        m_display = m_core->GetVirtualDisplay();
    }
    VoxelProject* Open(const std::string& path, const std::string& attached = std::string())
    {
        // A failed open is reported but does not stop the test, so callers check the returned
        // project for null themselves. The two updates run before the current project is read.
        EXPECT_TRUE(m_app->OpenProjectByPath(path, attached));
        for (int i = 0; i < 2; ++i)
            m_driver->Update();
        return m_core->GetCurrentProject();
    }
    ColorSwitchMenuState* Push()
    {
        // The menu is opened and view 0 made visible before the state is pushed. The two ticks
        // come last, so that callers may read positions as soon as this returns.
        m_menus->SetIsMenuOpen(true, false);
        m_display->SetViewVisible(0, true);
        auto* state = m_menus->PushState<ColorSwitchMenuState>();
        Ticks(2);
        return state;
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            m_menus->OnTick(1.0f / 60.0f, nullptr);
    }
    GUIElement* Element(const std::string& name) const
    {
        // Null when view 0 has no root or when no element has that name; only some callers check
        // for it.
        GUIElement* root = m_menus->GetViewRoot(0);
        return root ? root->FindElement(name) : nullptr;
    }
    GUIDraggable* EndPoint(int row) const
    {
        // Rows count from 0 and the names in the menu file from 1, so row 0 is "EndPoint1". The
        // result is also null if the element is not draggable.
        return dynamic_cast<GUIDraggable*>(Element("EndPoint" + std::to_string(row + 1)));
    }
    // Sends the action a button would send. The handlers run inside Dispatch: the tests check
    // colours and the stored setting straight afterwards, without a tick.
    void Act(const std::string& action)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        m_core->GetEventManager()->Dispatch(event, 1);
    }
    void Move(const glm::vec2& at)
    {
        QX::GUICursorMove move;
        move.m_x = at.x;
        move.m_y = at.y;
        // The mask of view 0 addresses the event to the view that shows the menu; Press uses the
        // same one.
        m_core->GetEventManager()->Dispatch(move, VirtualDisplay::GetMask(0));
    }
    void Press(bool pressed)
    {
        QX::GUICursorPress press;
        press.m_isPressed = pressed;
        m_core->GetEventManager()->Dispatch(press, VirtualDisplay::GetMask(0));
    }
    // Grabs the end point where it rests and moves the cursor to the target
    // in short steps, a tick after each; released when release is set.
    void Drag(int row, const glm::vec2& target, bool release = true)
    {
        GUIDraggable* point = EndPoint(row);
        ASSERT_NE(point, nullptr);
        // The grab point is read before the first move, because the offset changes once the drag
        // is under way.
        const glm::vec2 from = point->GetOffset();
        Move(from);
        Press(true);
        Ticks(1);
        // Keeps each step below 0.01: a distance of 0.255 gives 26 steps of about 0.0098. The
        // added 1 also avoids a division by zero when the target is the starting point. The last
        // step has a factor of exactly 1 and so ends on the target.
        const int steps = 1 + static_cast<int>(glm::length(target - from) / 0.01f);
        for (int i = 1; i <= steps; ++i)
        {
            Move(from + (target - from) * (static_cast<float>(i) / static_cast<float>(steps)));
            Ticks(1);
        }
        // Leaves the button down so that the caller can look at the drag in progress; the caller
        // must then send the release itself.
        if (!release)
            return;
        Press(false);
        Ticks(1);
    }
    // Sets the stored value and the box together without going through the menu's action, so the
    // channels keep their colours. A later drop then has something to switch off.
    void BlindModeOn()
    {
        ConfigManager::SetBoolVariable("useColorBlindMode", true);
        if (auto* box = dynamic_cast<GUICheckBox*>(Element("colorblind_checkbox")))
            box->SetChecked(true);
    }
    bool BoxChecked() const
    {
        auto* box = dynamic_cast<GUICheckBox*>(Element("colorblind_checkbox"));
        return box && box->IsChecked();
    }
    // Python's rest positions, drop targets and colours from the layout.
    std::map<std::string, std::vector<float>> Plan()
    {
        // Slots lie 2 * s apart, a tenth of the block's height, and slot k belongs to colour k.
        // With a block of height 1 the step is 0.1, so a point 0.30 below slot 0 gives colour 3.
        // The colour is rounded to the nearest slot, halves away from zero, and clipped to 0 to 9,
        // so a drop a little below the block still counts as 9. The last two targets lie outside
        // the band where a drop is accepted.
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
import numpy as np
colors, channels, point = (np.array([float(v) for v in a.split(',')]) for a in sys.argv[1:4])
s = 0.05 * 2 * colors[3]
left, top, bottom = colors[0] - colors[2], colors[1] + colors[3], colors[1] - colors[3]
def rest(k):
    return np.array([left - point[2], channels[1] + colors[3] - s / 2 - 2 * k * s])
def colour(y):
    k = (channels[1] + colors[3] - s / 2 - y) / (2 * s)
    k = np.sign(k) * np.floor(np.abs(k) + 0.5)
    return int(np.clip(k, 0, 9))
targets = {
    'below0': rest(0) - [0, 0.30],
    'underBlock': np.array([rest(0)[0], bottom - 0.05]),
    'aboveBand': np.array([rest(0)[0], top + 0.13]),
    'leftOfBand': np.array([channels[0] + channels[2] + 0.05, rest(3)[1]]),
}
for name, t in targets.items():
    print(name, t[0], t[1], colour(t[1]))
for k in range(10):
    print('rest%d' % k, *rest(k), k)
print('height', 2 * colors[3], 0, 0)
)",
                                                             {Rect(Element("ColorsBlock")), Rect(Element("ChannelBlock")),
                                                              Rect(EndPoint(0))});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::map<std::string, std::vector<float>> plan;
        for (const std::string& line : OrvTest::SplitLines(run.output))
        {
            std::istringstream words(line);
            std::string name;
            float x = 0.0f, y = 0.0f, k = 0.0f;
            // Every line has a name and three numbers. The height line is padded with zeros so
            // that this one parse fits it too.
            words >> name >> x >> y >> k;
            plan[name] = {x, y, k};
        }
        return plan;
    }
    // Python's "u_splineParam" of every shown wire from the rectangles.
    void ExpectSplineParams(int channels)
    {
        // One rectangle serves for every wire, so the check also requires that all wires share the
        // place of the first. Each further argument holds six numbers: the label's rectangle, then
        // the end point's x and y, which the script reads as 4 and 5.
        std::vector<std::string> arguments = {Rect(Element("wire1"))};
        for (int i = 0; i < channels; ++i)
        {
            const glm::vec2 offset = EndPoint(i)->GetOffset();
            arguments.push_back(Rect(Element("Channel#" + std::to_string(i + 1))) + "," +
                                Numbers(&offset.x, 1) + "," + Numbers(&offset.y, 1));
        }
        // Heights are measured downwards from the top of the wire's rectangle: a label at the top
        // edge gives 0 and one halfway down gives 0.5. The third value is the end point's distance
        // from the left edge as a share of the width.
        const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
import numpy as np
r = np.array([float(v) for v in sys.argv[1].split(',')])
left, bottom, w, h = r[0] - r[2], r[1] - r[3], 2 * r[2], 2 * r[3]
for row in sys.argv[2:]:
    label = np.array([float(v) for v in row.split(',')])
    print('%.5f %.5f %.5f' % (1 - (label[1] - bottom) / h, 1 - (label[5] - bottom) / h, (label[4] - left) / w))
)",
                                                             arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        // Fatal, because the loop reads one line per channel.
        ASSERT_EQ(lines.size(), static_cast<size_t>(channels));
        for (int i = 0; i < channels; ++i)
        {
            std::istringstream words(lines[static_cast<size_t>(i)]);
            glm::vec3 expected;
            words >> expected.x >> expected.y >> expected.z;
            const glm::vec3 actual = SplineParam(Element("wire" + std::to_string(i + 1)));
            // Python prints five decimals, so the tolerance has to cover that rounding as well as
            // float arithmetic.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(actual[c], expected[c], 2e-4f) << "wire " << i + 1 << " component " << c;
        }
    }

    // Both pointers are fetched from m_core in SetUp and are null until then. The fixture uses
    // them but does not delete them.
    MenuStateMachine* m_menus = nullptr;
    VirtualDisplay* m_display = nullptr;
};

TEST_F(ColourSwitch, DropsCommitTheColourUnderThePointAndADragOutOfTheBandSnapsBack)
{
    VoxelProject* project = Open(Channels("twochannels", 2));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), 2);
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "ColorSwitchMenu.xml",
                             {"wire1", "Channel#1", "Channel#1Background", "EndPoint1", "wire4", "Channel#4",
                              "Channel#4Background", "EndPoint4", "ColorsBlock", "ChannelBlock",
                              "colorblind_checkbox"});
    ColorSwitchMenuState* state = Push();
    ASSERT_EQ(m_menus->GetFrontState(), state);
    ASSERT_NE(state->GetRoot(), nullptr);
    EXPECT_EQ(state->GetChannelCount(), 2);
    for (int row = 1; row <= 4; ++row)
    {
        // The menu has four rows whatever the project is. Rows beyond the channel count are
        // hidden, not removed, so all four must be found and only the first two be visible.
        const std::string n = std::to_string(row);
        for (const std::string& name : {"wire" + n, "Channel#" + n, "Channel#" + n + "Background", "EndPoint" + n})
        {
            ASSERT_NE(Element(name), nullptr) << name;
            EXPECT_EQ(Element(name)->m_visible, row <= 2) << name;
        }
    }

    std::map<std::string, std::vector<float>> plan = Plan();
    // The numbers in the cases below depend on this height: only with a step of 0.1 is a drop 0.30
    // lower exactly three colours further. If the layout changes, this stops the test before it
    // gives misleading failures.
    ASSERT_NEAR(plan["height"][0], 1.0f, 1e-4f);
    // At rest on the project's colours.
    for (int row = 0; row < 2; ++row)
    {
        // The project, the menu state and the resting place of the point must all agree on the
        // colour.
        const int colour = project->GetColorIdForChannel(static_cast<unsigned>(row));
        EXPECT_EQ(state->GetColorId(row), colour);
        const std::vector<float>& rest = plan["rest" + std::to_string(colour)];
        EXPECT_NEAR(EndPoint(row)->GetOffset().x, rest[0], 1e-4f);
        EXPECT_NEAR(EndPoint(row)->GetOffset().y, rest[1], 1e-4f);
    }
    ExpectSplineParams(2);

    // One drag: the target's name in the plan, the row that is dragged, and the colour it should
    // end on. The cases run in order on one project, so each starts from the colours the one
    // before left.
    struct Case
    {
        const char* target;
        int row;
        int expected; // -1: snaps back unchanged
    };
    // Row 1 leaves green first: two end points on one patch would both be
    // under the cursor.
    const Case cases[] = {{"underBlock", 1, 9}, {"below0", 0, 3}, {"aboveBand", 0, -1}, {"leftOfBand", 1, -1}};
    // Makes sure the colours written in the table are those Python computes for the same targets.
    EXPECT_EQ(static_cast<int>(plan["below0"][2]), 3);
    EXPECT_EQ(static_cast<int>(plan["underBlock"][2]), 9);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        const int before = project->GetColorIdForChannel(static_cast<unsigned>(c.row));
        // Switched on before each case, so that a committed drop must turn it off and a drag that
        // snaps back must leave it on.
        BlindModeOn();
        const std::vector<float>& target = plan[c.target];
        Drag(c.row, glm::vec2(target[0], target[1]), false);
        // While dragging the wire follows the point.
        if (c.expected >= 0)
        {
            EXPECT_TRUE(EndPoint(c.row)->IsDragging());
            // The tolerance is slightly more than one drag step, so the point may trail the cursor
            // by a step.
            EXPECT_NEAR(EndPoint(c.row)->GetOffset().y, target[1], 0.011f);
            ExpectSplineParams(2);
        }
        // The release sends the drop; the resting place is checked only after two more ticks.
        Press(false);
        Ticks(2);
        const int after = c.expected >= 0 ? c.expected : before;
        EXPECT_EQ(project->GetColorIdForChannel(static_cast<unsigned>(c.row)), after);
        EXPECT_EQ(state->GetColorId(c.row), after);
        const std::vector<float>& rest = plan["rest" + std::to_string(after)];
        EXPECT_NEAR(EndPoint(c.row)->GetOffset().x, rest[0], 1e-4f);
        EXPECT_NEAR(EndPoint(c.row)->GetOffset().y, rest[1], 1e-4f);
        EXPECT_EQ(StoredBlindMode(), c.expected >= 0 ? "False\n" : "True\n");
        EXPECT_EQ(BoxChecked(), c.expected < 0);
        ExpectSplineParams(2);
    }
    // A drop on the colour it had still ends colour-blind mode.
    BlindModeOn();
    // Row 0 ended the cases on colour 3. A drop 0.02 lower is a fifth of a step off and rounds
    // back to 3, so the colour stays and only the mode changes.
    Drag(0, glm::vec2(plan["rest3"][0], plan["rest3"][1] - 0.02f));
    EXPECT_EQ(project->GetColorIdForChannel(0), 3);
    EXPECT_EQ(StoredBlindMode(), "False\n");
    EXPECT_FALSE(BoxChecked());

    Act("colorSwitch_exit");
    // The state has been left by now, so its pointer is only compared here and not followed.
    EXPECT_NE(m_menus->GetFrontState(), state);
    Ticks(1);
}

TEST_F(ColourSwitch, TheBoxSwitchesBetweenTheNormalAndTheColourBlindSets)
{
    // The setting is stored in config.xml and outlives a test, so the starting value is set here
    // and not assumed.
    ConfigManager::SetBoolVariable("useColorBlindMode", false);
    VoxelProject* single = Open(EightBit("onechannel"));
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->GetChannelCount(), 1);
    ColorSwitchMenuState* state = Push();
    EXPECT_FALSE(BoxChecked());
    EXPECT_TRUE(Element("wire1")->m_visible);
    EXPECT_FALSE(Element("wire2")->m_visible);
    Act("color_blind");
    // White belongs to a single channel in both sets, so the colour stays the same both times and
    // only the stored setting shows the switch.
    EXPECT_EQ(single->GetColorIdForChannel(0), VoxelProject::White);
    EXPECT_EQ(state->GetColorId(0), VoxelProject::White);
    EXPECT_EQ(StoredBlindMode(), "True\n");
    Act("color_blind");
    EXPECT_EQ(single->GetColorIdForChannel(0), VoxelProject::White);
    EXPECT_EQ(StoredBlindMode(), "False\n");
    Act("colorSwitch_exit");
    Ticks(1);
}

TEST_F(ColourSwitch, ThreeChannelsTakeAllFourEntriesOfEachSet)
{
    ConfigManager::SetBoolVariable("useColorBlindMode", false);
    VoxelProject* project = Open(SixteenBitThreeChannels("threechannels"));
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetChannelCount(), 3);
    ColorSwitchMenuState* state = Push();
    Act("color_blind");
    // Each set has four entries while the project has three channels. The menu state holds all
    // four, and the project is checked for its first three only.
    const int blind[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};
    const int normal[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(state->GetColorId(i), blind[i]) << i;
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(project->GetColorIdForChannel(i), blind[i]) << i;
    EXPECT_EQ(StoredBlindMode(), "True\n");
    // End points move to their new slots on a tick, unlike the colours, which are already set when
    // Act returns.
    Ticks(1);
    const std::map<std::string, std::vector<float>> plan = Plan();
    // Slot 4 is where channel 2 belongs once it is light blue.
    EXPECT_NEAR(EndPoint(2)->GetOffset().y, plan.at("rest4")[1], 1e-4f);
    Act("color_blind");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(state->GetColorId(i), normal[i]) << i;
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(project->GetColorIdForChannel(i), normal[i]) << i;
    EXPECT_EQ(StoredBlindMode(), "False\n");
    Act("colorSwitch_exit");
    Ticks(1);
}

TEST_F(ColourSwitch, TheRowsFollowANewCurrentProject)
{
    VoxelProject* bound = Open(Channels("boundtwo", 2), SixteenBitThreeChannels("attachedthree"));
    ASSERT_NE(bound, nullptr);
    VoxelProject* attached = m_core->GetAttachedProject();
    ASSERT_NE(attached, nullptr);
    ASSERT_EQ(bound->GetChannelCount(), 2);
    ColorSwitchMenuState* state = Push();
    EXPECT_FALSE(Element("EndPoint3")->m_visible);
    // Set before the switch and different from the colours of both sets, so the third row can only
    // show orange if the menu reads it from the attached project.
    attached->SetColorIdForChannel(2, VoxelProject::Orange);
    // As the visualisation menu's thumbnails switch: the notice goes out on
    // the wrist menu's mask.
    bound->SetIsCurrent(false);
    attached->SetIsCurrent(true);
    // The setup has to hold before the notice is sent, since the menu is expected to read the
    // current project when the notice arrives.
    ASSERT_EQ(m_core->GetCurrentProject(), attached);
    QX::BasicEvents::GUIAction notice;
    notice.m_action = "wrist_selection_action";
    notice.m_argument = "1";
    m_core->GetEventManager()->Dispatch(notice, 32);
    // The count and the visible rows follow during Dispatch; the colour and the end point's
    // position are checked after the next tick.
    EXPECT_EQ(state->GetChannelCount(), 3);
    for (const char* name : {"wire3", "Channel#3", "Channel#3Background", "EndPoint3"})
        EXPECT_TRUE(Element(name)->m_visible) << name;
    EXPECT_FALSE(Element("EndPoint4")->m_visible);
    Ticks(1);
    EXPECT_EQ(state->GetColorId(2), VoxelProject::Orange);
    const std::map<std::string, std::vector<float>> plan = Plan();
    EXPECT_NEAR(EndPoint(2)->GetOffset().y, plan.at("rest1")[1], 1e-4f);
    Act("colorSwitch_exit");
    Ticks(1);
}

TEST_F(ColourSwitch, EachWireJoinsItsLabelToItsEndPointOnScreen)
{
    VoxelProject* project = Open(Channels("wires", 2));
    ASSERT_NE(project, nullptr);
    // Gives both wires known end slots before the menu is pushed, so the menu starts with these
    // colours.
    project->SetColorIdForChannel(0, VoxelProject::Grey);
    project->SetColorIdForChannel(1, VoxelProject::Orange);
    ColorSwitchMenuState* state = Push();
    ASSERT_NE(state->GetRoot(), nullptr);
    Ticks(1);
    // Drawing comes after the tick, so the picture and the wire parameters read below describe the
    // same layout.
    m_app->DrawAll();
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> pixels = ReadView(m_display, 0, width, height);
    ASSERT_GT(width, 0);
    // The view spans -1 to 1 in height and -aspect to aspect in width; the script needs this to
    // turn layout positions into pixel columns.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    GUIElement* r = Element("wire1");
    // Python rasterises each curve from the wire parameters and lists, per
    // pixel column across the band, the row the curve crosses.
    std::vector<std::string> arguments = {Rect(r), std::to_string(width), std::to_string(height),
                                          Numbers(&aspect, 1)};
    for (int row = 0; row < 2; ++row)
    {
        const glm::vec3 p = SplineParam(Element("wire" + std::to_string(row + 1)));
        arguments.push_back(Numbers(&p.x, 3));
    }
    // Each column is turned back into a position along the wire, and the height follows the smooth
    // step t * t * (3 - 2t), flat at both ends and halfway between them at t = 0.5. Rows count
    // upwards, with -1 at row 0. The first column and the last dozen are left out, so the samples
    // stop short of the end point.
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"(
import sys
import numpy as np
cx, cy, hx, hy = (float(v) for v in sys.argv[1].split(','))
width, height, aspect = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
for wire, text in enumerate(sys.argv[5:]):
    start, end_v, end_u = (float(v) for v in text.split(','))
    x0 = (cx - hx + aspect) / (2 * aspect) * width
    x1 = (cx - hx + 2 * hx * end_u + aspect) / (2 * aspect) * width
    for px in range(int(np.ceil(x0)) + 1, int(np.floor(x1)) - 12):
        u = ((px + 0.5) / width * 2 * aspect - aspect - (cx - hx)) / (2 * hx)
        t = np.clip(u / end_u, 0, 1)
        v = start + (end_v - start) * t * t * (3 - 2 * t)
        y = cy + hy - v * 2 * hy
        print(wire, px, int((y + 1) / 2 * height))
)",
                                                         arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<int, int> checked;
    std::map<int, std::vector<int>> rows;
    for (const std::string& line : OrvTest::SplitLines(run.output))
    {
        std::istringstream words(line);
        int wire = 0, px = 0, py = 0;
        words >> wire >> px >> py;
        bool lit = false;
        // The curve may lie up to two rows off, and one bright pixel within that range is enough.
        // Rows outside the picture are skipped, so the index below stays within the buffer.
        for (int dy = -2; dy <= 2 && !lit; ++dy)
        {
            const int y = py + dy;
            if (y < 0 || y >= height)
                continue;
            // Four bytes per pixel, row after row. Bright means that red, green and blue are all
            // above 150, so a strongly coloured patch does not pass for a wire.
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4];
            lit = p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
        EXPECT_TRUE(lit) << "wire " << wire + 1 << " column " << px << " row " << py;
        ++checked[wire];
        rows[wire].push_back(py);
    }
    for (int wire = 0; wire < 2; ++wire)
    {
        // Without this minimum, a script that printed few or no columns would let the pixel loop
        // pass with hardly anything checked.
        EXPECT_GT(checked[wire], 20) << wire;
        // The first column is at the label's height, the last near the end
        // point's.
        const int labelRow = static_cast<int>((Element("Channel#" + std::to_string(wire + 1))->m_center.y + 1.0f) / 2.0f *
                                              static_cast<float>(height));
        const int endRow =
            static_cast<int>((EndPoint(wire)->GetOffset().y + 1.0f) / 2.0f * static_cast<float>(height));
        // Fatal, because front and back must not be called on an empty vector.
        ASSERT_FALSE(rows[wire].empty());
        EXPECT_NEAR(rows[wire].front(), labelRow, 2) << wire;
        // One row more is allowed here than at the label, since the last sampled column lies a
        // dozen pixels before the end. The curve is nearly flat there, so the difference stays
        // small.
        EXPECT_NEAR(rows[wire].back(), endRow, 3) << wire;
    }
    Act("colorSwitch_exit");
    Ticks(1);
}
} // namespace
