// The controllers' button labels in a running engine with the scripted
// headset (Xvfb): the tables read from a fixture file against python's
// reading of the same file, the shipped file against Toolchain.xml, labels
// placed where numpy puts them, panels rendered once per hand and kind, and
// the configuration that hides them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/testsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "screensaver/screensaver.h"
#include "toolchain/controllerlabelmanager.h"
#include "toolchain/handsession.h"

namespace
{
using namespace HandTest;

// Wraps text as a JSON string for json.loads. Only the quote and the backslash are escaped, so a"b
// becomes "a\"b"; a control character such as a newline would pass through unchanged, and python's
// strict parser would reject it.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The manager's tables as JSON: vectors as four numbers, texts, panels as
// [action, description], icons.
std::string TablesJson(const ControllerLabelManager& labels)
{
    std::string out = "{\"vectors\":{";
    bool first = true;
    for (const auto& entry : labels.GetVectors())
    {
        // The comma goes in front of each entry but the first, so an empty table gives {} and
        // there is never a trailing comma, which JSON forbids. NumbersText gets the address of x
        // and a count of 4, relying on the vector's components lying next to each other in memory.
        out += (first ? "" : ",") + Quoted(entry.first) + ":[" + NumbersText(&entry.second.x, 4) + "]";
        first = false;
    }
    out += "},\"texts\":{";
    // The flag starts over for each table; left false, the next object would open with a comma.
    first = true;
    for (const auto& entry : labels.GetLabelTexts())
    {
        out += (first ? "" : ",") + Quoted(entry.first) + ":" + Quoted(entry.second);
        first = false;
    }
    out += "},\"panels\":{";
    first = true;
    for (const auto& entry : labels.GetPanels())
    {
        out += (first ? "" : ",") + Quoted(entry.first) + ":[" + Quoted(entry.second.first) + "," +
               Quoted(entry.second.second) + "]";
        first = false;
    }
    out += "},\"icons\":{";
    first = true;
    for (const auto& entry : labels.GetIcons())
    {
        out += (first ? "" : ",") + Quoted(entry.first) + ":" + Quoted(entry.second);
        first = false;
    }
    return out + "}}";
}

// Each odd entry exercises one rule. The repeated _r_dial_offset must end as 0.5 four times, since
// the later one wins, and "1 2" is filled up to 1 2 0 0. An empty state counts as 0, giving
// T_dial_str0. Panels with an empty or absent action are dropped. T_menu_str_00 and T_face_str0
// are given here but must be overwritten by the fixed panels, and tool U, which has no strings at
// all, must still receive those five.
const char* const kFixture = R"XML(<?xml version="1.0"?>
<constants>
  <colors>
    <vec4 name="font_color" value="250 200 100 255"/>
    <vec4 name="bg_color" value="0 0 0.5 1"/>
  </colors>
  <offsets>
    <device name="oculus">
      <vec4 name="_r_dial_offset" value="0.1 -0.2 3e-2 0.4"/>
      <vec4 name="_r_dial_offset" value="0.5 0.5 0.5 0.5"/>
    </device>
    <component name="radialMenu">
      <vec4 name="_up_offset" value="1 2"/>
    </component>
  </offsets>
  <strings>
    <tool name="T">
      <string name="_trigger_str" value="Go"/>
      <string name="_trigger_str" state="2" value="Two"/>
      <string name="_dial_str" state="" value="Empty state"/>
      <string name="_grip_str" state="1"/>
    </tool>
  </strings>
  <newStrings>
    <tool name="T">
      <string name="_trigger_str_0" state="1" action="Press" description="Fire"/>
      <string name="_dial_str_0" action="" description="No action"/>
      <string name="_dial_str_1" description="No action either"/>
      <string name="_menu_str_0" state="0" action="X" description="Y"/>
      <string name="_face_str" action="Tap" description="Old"/>
    </tool>
    <tool name="U"/>
  </newStrings>
  <icons>
    <icon name="menu_icon" value="a.pvr"/>
  </icons>
</constants>
)XML";

// The tables as the file's rules make them, read with xml.etree.
const char* const kTablesScript = R"PY(
import json, sys
import xml.etree.ElementTree as ET
root = ET.fromstring(open(sys.argv[1]).read())
got = json.loads(sys.argv[2])
def vec(text):
    parts = [float(p) for p in text.split()][:4]
    return parts + [0.0] * (4 - len(parts))
want = {"vectors": {}, "texts": {}, "panels": {}, "icons": {}}
for v in root.find("colors"):
    want["vectors"][v.get("name", "")] = vec(v.get("value", ""))
for group in root.find("offsets"):
    for v in group:
        want["vectors"][group.get("name", "") + v.get("name", "")] = vec(v.get("value", ""))
for tool in root.find("strings"):
    for s in tool:
        want["texts"][tool.get("name") + s.get("name", "") + (s.get("state") or "0")] = s.get("value", "")
fixed = [("_menu_str_00", "Press", "Menu"), ("_face_str0", "Press", "Switch Tool"),
         ("_grip_str_00", "Press", "Switch Tool"), ("_mic_str0", "Hold", "Voice Command"),
         ("_menu_str_10", "Hold", "Voice Command")]
for tool in root.find("newStrings"):
    t = tool.get("name")
    for s in tool:
        if s.get("action"):
            key = t + s.get("name", "") + (s.get("state") or "0")
            want["panels"][key] = [s.get("action"), s.get("description", "")]
    for key, action, description in fixed:
        want["panels"][t + key] = [action, description]
for i in root.find("icons"):
    want["icons"][i.get("name")] = i.get("value")
ok = True
for table in want:
    if set(want[table]) != set(got[table]):
        print(table, "keys differ:", sorted(set(want[table]) ^ set(got[table]))); ok = False
        continue
    for key in want[table]:
        a, b = want[table][key], got[table][key]
        same = all(abs(x - y) < 1e-6 for x, y in zip(a, b)) if table == "vectors" else a == b
        if not same:
            print(table, key, "want", a, "got", b); ok = False
sys.exit(0 if ok else 1)
)PY";

// Every tool of Toolchain.xml has trigger and dial texts in both tables.
const char* const kEveryToolScript = R"PY(
import sys
import xml.etree.ElementTree as ET
tools = [t.get("name") for t in ET.parse(sys.argv[1]).getroot().iter("tool")]
root = ET.parse(sys.argv[2]).getroot()
texts = {}
for tool in root.find("strings"):
    for s in tool:
        texts[tool.get("name") + s.get("name") + (s.get("state") or "0")] = s.get("value", "")
panels = {}
for tool in root.find("newStrings"):
    for s in tool:
        if s.get("action"):
            panels[tool.get("name") + s.get("name") + (s.get("state") or "0")] = s.get("description", "")
missing = []
for t in tools:
    for key in ("_trigger_str0", "_dial_str0"):
        if not texts.get(t + key):
            missing.append(t + key)
    for key in ("_trigger_str_00", "_trigger_str_10", "_dial_str_00", "_dial_str_10"):
        if not panels.get(t + key):
            missing.append(t + key)
print(len(tools), "tools;", "missing:", missing)
sys.exit(0 if tools and not missing else 1)
)PY";

// Works on the resource files alone, without an engine session, hence TEST and not TEST_F. A key
// is tool, name and state joined, with 0 for an absent state: "_trigger_str_1" without a state is
// found as "_trigger_str_10". The script also fails when Toolchain.xml yields no tools, so an
// empty list can't pass.
TEST(ControllerConstantsFile, EveryToolOfTheToolchainHasTriggerAndDialTexts)
{
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(kEveryToolScript, {std::string(ORV_RESOURCES_SOURCE) + "/Toolchain.xml",
                                              std::string(ORV_RESOURCES_SOURCE) + "/ControllerConstants.xml"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // ElementTree has already parsed the file above; xmllint is a second parser's verdict on its
    // form, given through the exit code alone because --noout suppresses the document.
    const OrvTest::ProcessResult lint = OrvTest::RunCommand(
        "xmllint --noout " + OrvTest::ShellQuote(std::string(ORV_RESOURCES_SOURCE) + "/ControllerConstants.xml"));
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

// Session for the label tests. SetUp borrows the label manager and the geometry renderer from the
// running engine; tests then either step the engine, which fills the panel caches, or call
// DrawHand to look at the output of a single update. TearDown puts the settings back before the
// session ends.
class ButtonLabels : public HandSession
{
protected:
    void SetUp() override
    {
        HandSession::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on to use a session that was not fully set up.
        if (HasFatalFailure())
            return;
        m_labels = m_tools->GetLabelManager();
        ASSERT_NE(m_labels, nullptr);
        m_geometry = m_core->GetGeometryRenderer();
        // The shipped dial hints of the default tools teleport.
        ConfigManager::SetBoolVariable("primaryTeleport", true);
    }
    void TearDown() override
    {
        // Settings are changed through static calls and not through a member of this fixture, so
        // each one a test may have touched is set back here rather than left to the next test.
        for (const char* name : {"secondaryTeleport", "demoMode"})
            ConfigManager::SetBoolVariable(name, false);
        ConfigManager::SetBoolVariable("showButtonLabels", true);
        // TearDown also runs after a failed SetUp, when there may be no core to ask for its screen
        // saver.
        if (m_core)
            m_core->GetScreenSaver()->SetIsExhibitMode(false);
        HandSession::TearDown();
    }
    // Replaces the manager's tables with those of the given text, in memory and without a file.
    // The length is passed along, so the end of the text comes from its size.
    void Read(const std::string& text) { m_labels->ReadConstants(text.data(), text.size()); }
    // One hand's hints alone in an emptied renderer.
    void DrawHand(bool primary)
    {
        // Without the clear, labels from an earlier call or from the engine's own steps would be
        // counted too, and the exact sizes the tests expect would not hold.
        m_geometry->Clear(false);
        m_labels->Update(primary ? m_tools->GetPrimaryController() : m_tools->GetSecondaryController(),
                         m_tools->GetActiveTool(primary));
    }
    // Collects the kinds of panel cached for one hand, without their textures, so that tests can
    // ask for single kinds with count() and for their number with size().
    std::set<std::string> CacheKeys(bool primary) const
    {
        std::set<std::string> keys;
        for (const auto& entry : m_labels->GetPanelCache(primary))
            keys.insert(entry.first);
        return keys;
    }

    ControllerLabelManager* m_labels = nullptr;
    GeometryRenderer* m_geometry = nullptr;
};

TEST_F(ButtonLabels, TheShippedFileIsLoadedAndAFixtureFormsKeysAsPythonReadsIt)
{
    MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", "buttonLabelTemplate.xml",
                             {"Action", "Description"});
    // The engine loaded the shipped file at start.
    const std::string tool = ActiveTool()->GetName();
    // at() throws for a missing key, which gtest reports as a failure, so an absent entry can't be
    // mistaken for an empty text.
    EXPECT_FALSE(m_labels->GetLabelTexts().at(tool + "_trigger_str0").empty());
    EXPECT_GT(m_labels->GetLabelSizes().at(tool + "_trigger_str0").x, 0);
    EXPECT_EQ(m_labels->GetPanels().at(tool + "_mic_str0"), ControllerLabelManager::PanelText("Hold", "Voice Command"));

    const std::string path = OrvTest::MakeScratchDir("buttonlabels") + "/constants.xml";
    OrvTest::WriteFile(path, kFixture);
    // The manager and python get the same characters, one from memory and the other from the
    // scratch file, so a difference between the tables comes from the reading.
    Read(kFixture);
    const OrvTest::ProcessResult result = OrvTest::RunPython(kTablesScript, {path, TablesJson(*m_labels)});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Sizes are measured once per text, in the same style: equal texts,
    // equal sizes; nothing for an empty text.
    const auto& sizes = m_labels->GetLabelSizes();
    EXPECT_GT(sizes.at("T_trigger_str0").x, 0);
    // "Empty state" against "Go": in one style the longer text has to measure wider.
    EXPECT_GT(sizes.at("T_dial_str0").x, sizes.at("T_trigger_str0").x);
    // The fixture's _grip_str has a state but no value, so its text is empty and its size must be
    // zero in both directions.
    EXPECT_EQ(sizes.at("T_grip_str1"), glm::ivec2(0));

    // A file that does not parse leaves every table empty.
    Read(std::string(kFixture).substr(0, 300));
    EXPECT_TRUE(m_labels->GetVectors().empty());
    EXPECT_TRUE(m_labels->GetLabelTexts().empty());
    EXPECT_TRUE(m_labels->GetPanels().empty());
}

// numpy's placement: the world point of p + R x offset, where the world is
// the tracked space turned about z and moved.
const char* const kPlacementScript = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
p = np.array(d["p"]); R = np.array(d["R"]).reshape(4, 4).T[:3, :3]
a = d["angle"]
Rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
world = lambda local: Rz @ local + np.array(d["position"])
ok = True
for offset, got in zip(d["offsets"], d["points"]):
    want = world(p + R @ np.array(offset))
    if np.abs(want - np.array(got)).max() > 1e-5:
        print("offset", offset, "want", want, "got", got); ok = False
sys.exit(0 if ok else 1)
)PY";

TEST_F(ButtonLabels, LabelsAndLeadersSitWhereNumpyPutsThem)
{
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_HTC));
    // A position off the origin and a turn about a slanted axis make all coordinates differ, so
    // swapped axes or a transposed rotation would show in the result.
    Pose(HAND_RIGHT, glm::vec3(0.25f, 1.1f, -0.3f), glm::angleAxis(0.6f, glm::normalize(glm::vec3(1, 2, 3))));
    Steps(2);
    // The world is turned and moved after the last step; DrawHand then calls Update itself, so the
    // points carry this angle and position.
    m_world->SetAngle(0.7f);
    m_world->SetPosition(glm::vec3(1.0f, -2.0f, 0.5f));
    DrawHand(true);
    const auto& vertices = m_geometry->GetVertices();
    const auto& billboards = m_geometry->GetBillboards();
    // Menu, grip, trigger and dial (no face button on a Vive), each with its
    // leader from the label to the button.
    ASSERT_EQ(billboards.size(), 4u);
    // Two vertex indices a line: four leaders make eight. Both size checks are fatal because the
    // loop below indexes into these lists.
    ASSERT_EQ(m_geometry->GetGlowLines().size(), 8u);
    const char* const suffixes[] = {"_menu", "_grip", "_trigger", "_dial"};
    std::string offsets;
    std::string points;
    for (size_t i = 0; i < 4; ++i)
    {
        // Vector keys join the device name and the entry name: "vive_menu_offset" is where the
        // label sits, "vive_menu_ref_offset" the button its leader points to.
        const glm::vec4 label = m_labels->GetVectors().at(std::string("vive") + suffixes[i] + "_offset");
        const glm::vec4 button = m_labels->GetVectors().at(std::string("vive") + suffixes[i] + "_ref_offset");
        const glm::vec3& at = vertices[billboards[i].vertexIndex].position;
        // Leader i owns indices 2i and 2i + 1, the label end first. For the trigger, i = 2, the
        // leader runs from index 4 to index 5.
        const glm::vec3& end = vertices[m_geometry->GetGlowLines()[2 * i + 1]].position;
        // Label and button alternate in both lists in the same order, because the script pairs
        // offsets with points by position.
        offsets += std::string(i ? "," : "") + "[" + NumbersText(&label.x, 3) + "],[" + NumbersText(&button.x, 3) + "]";
        points += std::string(i ? "," : "") + "[" + NumbersText(&at.x, 3) + "],[" + NumbersText(&end.x, 3) + "]";
        EXPECT_EQ(vertices[m_geometry->GetGlowLines()[2 * i]].position, at);
        EXPECT_EQ(vertices[billboards[i].vertexIndex].size, 0.00065f);
        // The quad is the measured label, hung from its centre.
        const glm::ivec2 size =
            m_labels->GetLabelSizes().at(ActiveTool()->GetName() + suffixes[i] + "_str0");
        // Width and height, then half of each: a label of 120 by 41 gives (120, 41, 60, 20), as
        // integer division drops the remainder.
        EXPECT_EQ(billboards[i].textureParameters, glm::ivec4(size, size / 2));
    }
    const VRHandControllerPtr hand = m_tools->GetPrimaryController();
    const glm::vec3 p = hand->GetPosition();
    // glm stores matrices column by column, and the sixteen numbers are passed in that order; the
    // script therefore transposes after its reshape and keeps only the 3 by 3 rotation.
    const glm::mat4 r = hand->GetOrientation();
    const glm::vec3 position = m_world->GetPosition();
    // Hand position and rotation are given in tracked space, and the script applies the world's
    // turn and move itself. The angle is written out again here and has to stay equal to the one
    // given to SetAngle above.
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        kPlacementScript, {"{\"p\":[" + NumbersText(&p.x, 3) + "],\"R\":[" + NumbersText(&r[0][0], 16) +
                               "],\"angle\":0.7,\"position\":[" + NumbersText(&position.x, 3) + "],\"offsets\":[" +
                               offsets + "],\"points\":[" + points + "]}"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST_F(ButtonLabels, OculusWithoutAButtonPutsTwoPanelsOnTheGrip)
{
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_OCULUS));
    for (bool aButton : {true, false})
    {
        m_vr->SetHasAButton(aButton);
        // A new tool empties the caches.
        m_menus->SetTool(true, aButton ? "CountingTool" : "MeasuringTool");
        // The steps let the engine render the new tool's panels into the emptied cache, which is
        // read next.
        Steps(2);
        const std::set<std::string> keys = CacheKeys(true);
        // The grip's second panel is there in both rounds. The first one moves: with an A button
        // it is the face button's, without one it joins the grip, so the number of kinds stays the
        // same.
        EXPECT_EQ(keys.count("_grip01"), 1u);
        EXPECT_EQ(keys.count("_face00"), aButton ? 1u : 0u);
        EXPECT_EQ(keys.count("_grip00"), aButton ? 0u : 1u);
        // OpenVR: the held menu button's panel; the microphone is Oculus's.
        EXPECT_EQ(keys.count("_menu01"), 1u);
        EXPECT_EQ(keys.count("_mic00"), 0u);
        for (const char* kind : {"_menu00", "_trigger00", "_trigger01", "_dial00", "_dial01"})
            EXPECT_EQ(keys.count(kind), 1u) << kind;
        DrawHand(true);
        // Three corners a panel.
        EXPECT_EQ(m_geometry->GetRoundedPlanes().size(), 3 * keys.size());
        // On this hardware the hints are panels only; billboards belong to the Vive labels of the
        // other tests.
        EXPECT_TRUE(m_geometry->GetBillboards().empty());
    }
}

TEST_F(ButtonLabels, PanelsAreRenderedOncePerHandAndKindUntilTheHandChangesTools)
{
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_OCULUS));
    // The counter runs on from engine start, so the checks below compare differences and not
    // totals.
    const size_t before = m_labels->GetPanelRenderCount();
    Steps(300);
    const size_t primaryPanels = CacheKeys(true).size();
    const size_t secondaryPanels = CacheKeys(false).size();
    ASSERT_EQ(primaryPanels, 8u);
    ASSERT_EQ(secondaryPanels, 8u);
    // Eight kinds for each of two hands make 16 renders over 300 steps; rendering again on every
    // step would run into the thousands.
    EXPECT_EQ(m_labels->GetPanelRenderCount() - before, primaryPanels + secondaryPanels);
    // A copy, not a reference. It also holds on to the shared textures, so none can be freed and
    // have its address reused by a new one, which keeps the pointer comparison further down
    // meaningful.
    const auto secondary = m_labels->GetPanelCache(false);
    // Another label state of the same tool adds only its trigger and dial
    // panels.
    const std::string tool = ActiveTool()->GetName();
    // The key is the name "_trigger_str_0" followed by state 1. Not every tool need have texts for
    // that state, so the expected number of extra renders depends on the table.
    const bool hasState1 = m_labels->GetPanels().count(tool + "_trigger_str_01") != 0;
    ActiveTool()->SetLabelState(1);
    Steps(10);
    ActiveTool()->SetLabelState(0);
    const size_t afterState = m_labels->GetPanelRenderCount();
    EXPECT_EQ(afterState - before, primaryPanels + secondaryPanels + (hasState1 ? 2u : 0u));
    // The primary hand's new tool: its panels are rendered again, the
    // secondary hand keeps its own textures.
    m_menus->SetTool(true, tool == "CountingTool" ? "MeasuringTool" : "CountingTool");
    Steps(100);
    EXPECT_EQ(m_labels->GetPanelRenderCount() - afterState, primaryPanels);
    // Equal maps mean the same keys and the same texture objects, not merely textures that look
    // alike.
    EXPECT_EQ(m_labels->GetPanelCache(false), secondary);
    // The panel texture holds the rendered text: some opaque light pixels.
    const std::shared_ptr<QX::Texture> panel = m_labels->GetPanelCache(true).at("_trigger00");
    // Four bytes a pixel, 140800 in all. glGetTexImage writes the whole level without knowing the
    // buffer's length, so this must not be smaller than the panel texture.
    std::vector<unsigned char> pixels(400 * 88 * 4);
    panel->Bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    panel->Unbind();
    size_t light = 0;
    // Moves one pixel at a time and tests red and alpha, so transparent pixels don't count
    // whatever their colour.
    for (size_t i = 0; i < pixels.size(); i += 4)
        light += pixels[i] > 180 && pixels[i + 3] > 180;
    EXPECT_GT(light, 50u);
}

TEST_F(ButtonLabels, HiddenLabelsLeaveTheMenuIcon)
{
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_HTC));
    ConfigManager::SetBoolVariable("showButtonLabels", false);
    for (bool primary : {true, false})
    {
        DrawHand(primary);
        EXPECT_TRUE(m_geometry->GetBillboards().empty());
        EXPECT_TRUE(m_geometry->GetRoundedPlanes().empty());
        // One icon: three corners.
        ASSERT_EQ(m_geometry->GetAlphaPlanes().size(), 3u);
        const std::shared_ptr<QX::Texture> icon = m_geometry->GetAlphaPlanes()[0].texture;
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->width, 96u);
        EXPECT_EQ(m_geometry->GetAlphaPlanes()[2].texture, icon);
    }
    // Showing the labels again takes effect at the next update, with no reload of the tables.
    ConfigManager::SetBoolVariable("showButtonLabels", true);
    DrawHand(true);
    EXPECT_EQ(m_geometry->GetBillboards().size(), 4u);
}

TEST_F(ButtonLabels, ATeleportHintShowsOnlyWhereTheHandCanTeleport)
{
    ASSERT_TRUE(m_vr->SetHardwareType(VR_HARDWARE_HTC));
    const std::string tool = m_tools->GetActiveTool(false)->GetName();
    // This small file replaces the shipped tables, leaving texts for the trigger and the dial
    // alone. At most two labels can appear, and a count of one means the dial's teleport hint was
    // held back.
    Read("<constants><offsets><device name=\"vive\"><vec4 name=\"_dial_offset\" value=\"0 0.05 0 0\"/></device>"
         "</offsets><strings><tool name=\"" + tool + "\"><string name=\"_dial_str\" value=\"Teleport / Turn\"/>"
         "<string name=\"_trigger_str\" value=\"Point\"/></tool></strings></constants>");
    // Of these cases only teleport on, with neither demo nor exhibit mode, gives two labels;
    // either mode hides the hint even though teleport is on.
    const struct
    {
        bool teleport;
        bool demo;
        bool exhibit;
        size_t labels;
    } cases[] = {
        {false, false, false, 1}, {true, false, false, 2}, {true, true, false, 1}, {true, false, true, 1},
    };
    for (const auto& c : cases)
    {
        ConfigManager::SetBoolVariable("secondaryTeleport", c.teleport);
        ConfigManager::SetBoolVariable("demoMode", c.demo);
        m_core->GetScreenSaver()->SetIsExhibitMode(c.exhibit);
        DrawHand(false);
        EXPECT_EQ(m_geometry->GetBillboards().size(), c.labels) << c.teleport << c.demo << c.exhibit;
    }
    // The primary hand follows its own setting.
    ConfigManager::SetBoolVariable("demoMode", false);
    m_core->GetScreenSaver()->SetIsExhibitMode(false);
    // The tables now hold texts for this tool only, so the primary hand must take it before its
    // labels can be counted.
    m_menus->SetTool(true, tool);
    Steps(1);
    ASSERT_EQ(ActiveTool()->GetName(), tool);
    for (bool teleport : {false, true})
    {
        // secondaryTeleport is still true from the last case above, so the single label in the
        // first round shows that the primary hand does not look at the other hand's setting.
        ConfigManager::SetBoolVariable("primaryTeleport", teleport);
        DrawHand(true);
        EXPECT_EQ(m_geometry->GetBillboards().size(), teleport ? 2u : 1u);
    }
}
} // namespace
