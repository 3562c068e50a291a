// The actors and their registration while the library loads, and the
// colour variables: fixture files read back by python's xml.etree, a bad
// entry left out with a log line, unknown names, and the shipped file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <glm/gtc/epsilon.hpp>

#include "common/testsupport.h"
#include "guitestsupport.h"
#include "logging/profilerlog.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guidefaultactor.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"

namespace
{
// Writes "<name>Menus/_ColorVariables.xml" in a new scratch folder, makes
// the folder a resource folder and sets the base directory "<name>Menus/"
// (a name of its own, so that no other test's file shadows it): the
// variables are loaded. The file's path.
std::string LoadColorFile(const std::string& name, const std::string& xml)
{
    const std::string folder = OrvTest::MakeScratchDir(name);
    std::filesystem::create_directories(folder + "/" + name + "Menus");
    const std::string path = folder + "/" + name + "Menus/_ColorVariables.xml";
    OrvTest::WriteFile(path, xml);
    QX::FileSystem::AddResourcesSearchPath(folder);
    GUILoader::GetInstance()->SetBaseDirectory(name + "Menus/");
    return path;
}

// The variables python's xml.etree finds: the root's first child element,
// then its siblings named "color"; four components read as floats, divided
// by 255; a later name replaces an earlier one; entries whose components do
// not all read as finite floats, or that have fewer than four, are left out.
const char* const kColorVariablesExpected = R"PY(
import math, sys
import xml.etree.ElementTree as ET
children = list(ET.parse(sys.argv[1]).getroot())
entries = children[:1] + [c for c in children[1:] if c.tag == 'color']
found = {}
for entry in entries:
    parts = entry.get('value', '').split(',')
    if parts and parts[-1] == '':
        parts.pop()
    try:
        values = [float(p.strip()) for p in parts[:4]]
    except ValueError:
        continue
    if len(values) < 4 or not all(math.isfinite(v) and abs(v) <= 3.4028234663852886e38 for v in values):
        continue
    found[entry.get('name', '')] = values
for name, values in found.items():
    print(name, *[repr(v / 255) for v in values])
)PY";

const char* const kFixture = R"XML(<?xml version="1.0"?>
<palette>
  <!-- a comment before the first child -->
  <first name="Lead" value="255, 0, 0, 255" />
  <color name="Button" value="100, 150, 200, 160" />
  <color name="Transparent" value="0,0,0,0" />
  <color name="Fraction" value=" 127.6 ,0, 0.5 , 255" />
  <color name="Extra" value="1, 2, 3, 4, 5" />
  <skipped name="NotAColour" value="9, 9, 9, 9" />
  <color name="Twice" value="10, 20, 30, 40" />
  <color name="Twice" value="50, 60, 70, 80" />
  <color name="Word" value="12, x, 3, 4" />
  <color name="Short" value="1, 2, 3" />
  <color name="Huge" value="1e40, 0, 0, 255" />
  <color name="Hole" value="1, , 3, 4" />
  <color name="Tail" value="1, 2, 3, 4," />
</palette>
)XML";

bool Near(const glm::vec4& a, const glm::vec4& b)
{
    return glm::all(glm::epsilonEqual(a, b, 1e-5f));
}
} // namespace

TEST(GUIActors, TheFiveAreRegisteredWhileTheLibraryLoads)
{
    // Logged before main, so the default log (the profiler's) holds them.
    const std::string log = ProfilerLog::GetInstance().GetText();
    size_t position = 0;
    for (const char* name :
         {"SlidingButton", "HighlightGrowButton", "VRSelectorButtom", "NavBarButton", "TransparentBackgroundButton"})
    {
        const std::string line = std::string("I: Registered GUI actor ") + name + " class\n";
        const size_t found = log.find(line, position);
        ASSERT_NE(found, std::string::npos) << line << " not (in order) in:\n" << log;
        position = found + line.size();
    }
    EXPECT_EQ(GUILoader::GetInstance()->GetActorPrototypes().size(), 5u);
    EXPECT_EQ(GUILoader::GetInstance()->CreateActor("VRSelectorButton"), nullptr);

    // An unknown name builds an element with the default actor.
    GUIElement element;
    element.SetNameAndActor("e", GUILoader::GetInstance()->CreateActor("NoSuchActor"));
    EXPECT_NE(dynamic_cast<GUIDefaultActor*>(element.GetActor()), nullptr);
}

TEST(GUIActors, EachActorShapesAndColoursItsElement)
{
    LoadColorFile("actors", kFixture);
    const glm::vec4 start(0.2f, 0.3f, 0.4f, 1.0f);
    const glm::vec4 button = glm::vec4(100, 150, 200, 160) / 255.0f;
    const glm::vec4 bright = GuiTest::Linear(button * 1.25f);
    struct Case
    {
        const char* actor;
        bool hovered;
        bool enabled;
        bool selected;
        glm::vec2 halfSize;
        glm::vec2 center;
        glm::vec4 colour; // linear
    };
    const glm::vec2 h(0.5f, 0.25f), c(1.0f, -1.0f), grown = h * 1.03f;
    const Case cases[] = {
        {"SlidingButton", true, true, false, h, c + glm::vec2(0.15f, 0.0f), GuiTest::Linear(start)},
        {"SlidingButton", false, true, false, h, c, GuiTest::Linear(start)},
        {"SlidingButton", true, false, false, h, c, GuiTest::Linear(start)},
        {"HighlightGrowButton", true, true, false, grown, c, GuiTest::Linear(start)},
        {"HighlightGrowButton", true, false, false, h, c, GuiTest::Linear(start)},
        {"VRSelectorButtom", true, true, false, grown, c, GuiTest::Linear(start)},
        {"VRSelectorButtom", false, true, true, h, c, GuiTest::Linear(start)},
        {"NavBarButton", true, true, false, grown, c, bright},
        {"NavBarButton", false, true, true, h, c, GuiTest::Linear(start)},
        {"NavBarButton", true, false, false, h, c, GuiTest::Linear(start)},
        {"TransparentBackgroundButton", true, true, false, grown, c, bright},
        {"TransparentBackgroundButton", true, false, true, h, c, GuiTest::Linear(start)},
        {"TransparentBackgroundButton", false, true, false, h, c, glm::vec4(0.0f)},
        {"TransparentBackgroundButton", false, false, false, h, c, glm::vec4(0.0f)},
        {"TransparentBackgroundButton", false, true, true, h, c, GuiTest::Linear(button)},
        {"TransparentBackgroundButton", false, false, true, h, c, GuiTest::Linear(button)},
    };
    for (const Case& test : cases)
    {
        const std::string what = std::string(test.actor) + (test.hovered ? " hovered" : "") +
                                 (test.enabled ? "" : " disabled") + (test.selected ? " selected" : "");
        std::unique_ptr<GUIActor> actor(GUILoader::GetInstance()->CreateActor(test.actor));
        ASSERT_NE(actor, nullptr) << what;
        EXPECT_TRUE(actor->IsEnabled());
        actor->SetEnabled(test.enabled);
        EXPECT_EQ(actor->IsEnabled(), test.enabled);
        QX::RenderProxy proxy;
        proxy.SetColor(start);
        glm::vec2 halfSize = h, center = c;
        actor->Apply(0.016f, proxy, halfSize, center, test.hovered, false, test.selected);
        EXPECT_TRUE(glm::all(glm::epsilonEqual(halfSize, test.halfSize, 1e-6f))) << what;
        EXPECT_TRUE(glm::all(glm::epsilonEqual(center, test.center, 1e-6f))) << what;
        EXPECT_TRUE(Near(proxy.GetColor(), test.colour)) << what;
        // A clone is a new, enabled actor of the same class.
        std::unique_ptr<GUIActor> clone(actor->Clone());
        EXPECT_TRUE(clone->IsEnabled());
        const GUIActor& cloned = *clone;
        const GUIActor& original = *actor;
        EXPECT_EQ(typeid(cloned), typeid(original));
    }

    // The navigation-bar colour stays after the hover, through the layout.
    GUIElement element;
    element.SetNameAndActor("nav", GUILoader::GetInstance()->CreateActor("NavBarButton"));
    element.AddConstraint(GUI_CONSTRAINT_WIDTH, GUI_UNIT_ABS, 1.0f);
    element.AddConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_ABS, 0.5f);
    element.GetRenderProxy().SetColor(start);
    GUILayoutContext context;
    context.widthPixels = context.heightPixels = 100;
    element.m_hovered[1] = true;
    element.Layout(context, 0.0f, true);
    EXPECT_TRUE(Near(element.GetRenderProxy().GetColor(), bright));
    EXPECT_FLOAT_EQ(element.m_halfSize.x, 0.5f * 1.03f);
    element.m_hovered[1] = false;
    element.Layout(context, 0.0f, true);
    EXPECT_TRUE(Near(element.GetRenderProxy().GetColor(), bright));
    EXPECT_FLOAT_EQ(element.m_halfSize.x, 0.5f);
}

TEST(GUIActors, ColourVariablesAreWhatXmlEtreeReads)
{
    OrvTest::LogCapture log;
    const std::string path = LoadColorFile("colours", kFixture);
    const OrvTest::ProcessResult expected = OrvTest::RunPython(kColorVariablesExpected, {path});
    ASSERT_EQ(expected.exitCode, 0);
    std::map<std::string, glm::vec4> reference;
    std::istringstream lines(expected.output);
    std::string name;
    glm::vec4 value;
    while (lines >> name >> value.r >> value.g >> value.b >> value.a)
        reference[name] = value;
    // Lead, Button, Transparent, Fraction, Extra, Twice and Tail.
    ASSERT_EQ(reference.size(), 7u) << expected.output;
    EXPECT_TRUE(Near(reference["Twice"], glm::vec4(50, 60, 70, 80) / 255.0f));

    GUILoader* loader = GUILoader::GetInstance();
    for (const auto& entry : reference)
        EXPECT_TRUE(Near(loader->GetColorVariable(entry.first), entry.second)) << entry.first;
    std::string text;
    ASSERT_TRUE(loader->GetColorVariableText("Fraction", text));
    EXPECT_EQ(text, " 127.6 ,0, 0.5 , 255");
    ASSERT_TRUE(loader->GetColorVariableText("Twice", text));
    EXPECT_EQ(text, "50, 60, 70, 80");

    // Each bad entry is named in the log and left out; loading went on.
    for (const char* bad : {"Word", "Short", "Huge", "Hole"})
    {
        EXPECT_NE(log.Text().find(std::string("Color variable ") + bad + " has the value"), std::string::npos)
            << bad;
        EXPECT_FALSE(loader->GetColorVariableText(bad, text)) << bad;
    }
    EXPECT_EQ(log.Text().find("NotAColour"), std::string::npos);

    log.Clear();
    EXPECT_EQ(loader->GetColorVariable("NotAColour"), glm::vec4(0.0f));
    const std::string expectedStart = "E: Unknown color variable NotAColour requested.\n"
                                      "File:sources/qxframework/qxgui/qxguiloader\nline:";
    EXPECT_EQ(log.Text().compare(0, expectedStart.size(), expectedStart), 0) << log.Text();

    // A base directory without the file: no variables at all.
    loader->SetBaseDirectory("Nowhere/");
    EXPECT_EQ(loader->GetColorVariable("Button"), glm::vec4(0.0f));
}

TEST(GUIActors, TheShippedFileDefinesEveryColourTheCodeAsksFor)
{
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    OrvTest::LogCapture log;
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    const OrvTest::ProcessResult expected =
        OrvTest::RunPython(kColorVariablesExpected, {std::string(ORV_RESOURCES_SOURCE) + "/Menus/_ColorVariables.xml"});
    ASSERT_EQ(expected.exitCode, 0);
    for (const char* name :
         {"Background", "Accent", "AccentSolid", "AccentDark", "AccentDarker", "AccentDarkerSolid",
          "AccentBrightSolid", "ContrastAccent", "White", "OffWhite", "Button", "InactiveButton", "InactiveGray",
          "InactiveLightGray", "Transparent", "TransparentGray", "FaintBackground", "DarkBackground", "Line", "None",
          "GreenTeleport", "RedSolid", "LightRedSolid", "Malibu", "Cerise", "YellowSea"})
    {
        EXPECT_NE(expected.output.find(std::string(name) + " "), std::string::npos) << name;
        std::string text;
        EXPECT_TRUE(GUILoader::GetInstance()->GetColorVariableText(name, text)) << name;
    }
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
}
