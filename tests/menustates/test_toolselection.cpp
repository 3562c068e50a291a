// The tool-selection menu in a running engine with its window and the
// scripted headset (Xvfb), over a fixture tool-chain file of ten tools and
// the tool selector: the grid as python reads the menu file's grid step,
// the hands' markers and the colours, and presses by either hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/toolchainclassregistry.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using MenuPanels::kMenuView;

// A component that says its tool cannot be used.
class UnusableComponent : public ToolComponent
{
public:
    using ToolComponent::ToolComponent;
    // A constant answer, so a tool whose XML lists this component counts as disabled for the whole
    // session, whichever hand holds it.
    bool IsDisabled() override { return true; }
};

// The fixture: the shipped tool selector and ten copies of it under other
// names (so that every tool points at menus), the last one unusable.
const char* const kFixtureScript = R"(
import sys
import xml.etree.ElementTree as ET
source, target = sys.argv[1], sys.argv[2]
selector = next(t for t in ET.parse(source).getroot() if t.get('name') == 'ToolSelector')
root = ET.Element('tools')
names = [('transformTool', 'Transform'), ('CutplaneTool', 'Cut Plane')]
names += [('Tool%d' % i, 'Tool %d' % i) for i in range(2, 9)] + [('BrokenTool', 'Broken Tool')]
for order, (name, shown) in enumerate(names, start=1):
    tool = ET.fromstring(ET.tostring(selector))
    tool.set('name', name)
    tool.set('displayName', shown)
    tool.set('order', str(order))
    if name == 'BrokenTool':
        ET.SubElement(tool, 'component', {'class': 'TestUnusableComponent'})
    root.append(tool)
root.insert(4, selector)
ET.ElementTree(root).write(target, encoding='utf-8', xml_declaration=True)
)";

// Each test gets its own session with the tool menu already open: SetUp writes and loads the
// ten-tool file, and m_menu then gives the tests direct access to the state whose buttons they
// check.
class ToolSelection : public MenuTest::ToolSession
{
protected:
    // The order matters. The component class is registered and the folder holding the generated
    // Toolchain.xml is on the search path before the base SetUp starts the session, so that the
    // session can find the file and build the component it names.
    void SetUp() override
    {
        ToolchainClassRegistry::Register<UnusableComponent>("TestUnusableComponent");
        m_folder = OrvTest::MakeScratchDir("toolselection");
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            kFixtureScript, {std::string(ORV_RESOURCES_SOURCE) + "/Toolchain.xml", m_folder + "/Toolchain.xml"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        QX::FileSystem::AddResourcesSearchPath(m_folder);
        MenuTest::ToolSession::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this test the
        // lines below would go on to use m_tools and m_menus from a session that failed to start.
        if (HasFatalFailure())
            return;
        // The file holds eleven tools: ten renamed copies and the selector itself, inserted at
        // index 4. Ten here shows that the fixture was read and that the list leaves the selector
        // out, even from the middle.
        ASSERT_EQ(m_tools->GetToolFactory()->GetToolList().size(), 10u);
        m_menus->OnMenuButton();
        m_display->SetViewVisible(kMenuView, true);
        QX::BasicEvents::GUIAction tools;
        tools.m_action = "tools";
        m_core->GetEventManager()->Dispatch(tools, 2);
        Frames(3);
        // The cast gives null if any other kind of state is in front after the three frames, so
        // the assertion below also proves that the "tools" action opened this menu.
        m_menu = dynamic_cast<ToolSelectionMenuState*>(m_menus->GetFrontState());
        ASSERT_NE(m_menu, nullptr);
    }
    void TearDown() override
    {
        // The session ends before its file is deleted. The folder stays on the search path, so it
        // is the missing file that lets a later lookup fall through to the shipped one.
        MenuTest::ToolSession::TearDown();
        // Later engines of this process read the shipped tools again.
        std::remove((m_folder + "/Toolchain.xml").c_str());
    }
    // Looks a button up by its argument, the tool's internal name such as "Tool6", not by the
    // shown "Tool 6". It gives null when no button matches, and every child of the list must be a
    // GUIButton because the cast is not checked.
    GUIElement* Button(const std::string& tool) const
    {
        for (const std::unique_ptr<GUIElement>& child : m_menu->GetToolList()->GetChildren())
            if (dynamic_cast<GUIButton*>(child.get())->GetArgument() == tool)
                return child.get();
        return nullptr;
    }

    std::string m_folder;
    // Borrowed from the menu state machine and never deleted here; usable only while that state
    // stays on the stack.
    ToolSelectionMenuState* m_menu = nullptr;
};

TEST_F(ToolSelection, TenToolsFillARowOfEightAndTwoBelowWithoutTheSelector)
{
    // The grid step as python reads the menu file: the template's first and
    // last position values.
    const OrvTest::ProcessResult step = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
t = next(e for e in ET.parse(sys.argv[1]).iter('element') if e.get('name') == 'ToolButtomTemplate')
values = list(t.find('position').attrib.values())
keys = list(t.find('position').attrib.keys())
print(float(values[0]) + float(values[-1]), keys[2].split('.')[0], keys[3].split('.')[0])
)",
                                                           {std::string(ORV_RESOURCES_SOURCE) + "/Menus/Toolbar.xml"});
    ASSERT_EQ(step.exitCode, 0) << step.output;
    const std::vector<std::string> words = OrvTest::Words(step.output);
    ASSERT_EQ(words.size(), 3u);
    // These two names tie the attribute order in the menu file to the constraint indices used
    // below: index 2 is the top offset and index 3 the left one.
    EXPECT_EQ(words[1], "top");
    EXPECT_EQ(words[2], "left");
    // The distance from one column to the next, which the script computes as the sum of the
    // template's first and last position values.
    const float s = std::stof(words[0]);

    const std::vector<std::unique_ptr<GUIElement>>& buttons = m_menu->GetToolList()->GetChildren();
    ASSERT_EQ(buttons.size(), 10u);
    const std::vector<ToolListEntry> list = m_tools->GetToolFactory()->GetToolList();
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        GUIButton* button = dynamic_cast<GUIButton*>(buttons[i].get());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetArgument(), list[i].name);
        EXPECT_NE(button->GetArgument(), "ToolSelector");
        EXPECT_EQ(button->GetAction(), "toolbuttom_action");
        EXPECT_EQ(dynamic_cast<GUILabel*>(button->FindElement("ToolButtomLabel"))->m_text, button->GetName());
        ASSERT_GE(button->GetConstraints().size(), 4u);
        // The column is i % 8 and the row i / 8 in whole numbers, with rows 1.2 steps apart.
        // Button 7 ends the first row at left 7s, top 0; button 9 sits at left s, top 1.2s.
        EXPECT_FLOAT_EQ(button->GetConstraints()[3].value, static_cast<float>(i % 8) * s) << i;
        EXPECT_FLOAT_EQ(button->GetConstraints()[2].value, static_cast<float>(i / 8) * 1.2f * s) << i;
        // Its material draws the icon.
        EXPECT_EQ(button->GetRenderProxy().GetMaterial()->GetTextures().size(), 1u) << i;
    }
    // The template served only as a pattern for the buttons and must not remain in the tree as an
    // extra one.
    EXPECT_EQ(m_menu->GetRoot()->FindElement("ToolButtomTemplate"), nullptr);
}

TEST_F(ToolSelection, MarkersAndColoursFollowTheHandsAndTheUnusableTools)
{
    // All three expected colours pass through the same StoredColour, because the comparison with
    // the render proxy's colour below is exact.
    const glm::vec4 held = MenuTest::StoredColour(GUILoader::GetInstance()->GetColorVariable("AccentBrightSolid"));
    const glm::vec4 free = MenuTest::StoredColour(glm::vec4(0.7f, 0.7f, 0.7f, 1.0f));
    const glm::vec4 unusable = MenuTest::StoredColour(glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
    // The disabled list carries display names, hence the space, while the rows below use internal
    // names.
    EXPECT_EQ(m_tools->GetDisabledToolNames(), std::vector<std::string>{"Broken Tool"});
    // Every row sets both hands, so none depends on the one before. The fifth fixes the
    // precedence: a tool that is both held and unusable takes the held colour.
    const struct
    {
        const char* primary;
        const char* secondary;
        const char* tool;
        bool right;
        bool left;
        glm::vec4 colour;
    } rows[] = {
        {"Tool2", "Tool3", "Tool2", true, false, held},       // held by the right hand
        {"Tool2", "Tool3", "Tool3", false, true, held},       // held by the left hand
        {"Tool2", "Tool3", "Tool4", false, false, free},      // nobody's
        {"Tool2", "Tool3", "BrokenTool", false, false, unusable},
        {"BrokenTool", "Tool3", "BrokenTool", true, false, held}, // held and unusable
        {"Tool5", "Tool5", "Tool5", true, true, held},        // in both hands
    };
    for (const auto& row : rows)
    {
        m_menus->SetTool(true, row.primary);
        m_menus->SetTool(false, row.secondary);
        // The menu needs a frame to carry the new holders over to its markers and colours.
        Frames(1);
        GUIElement* button = Button(row.tool);
        ASSERT_NE(button, nullptr) << row.tool;
        const std::string what = std::string(row.primary) + "/" + row.secondary + " " + row.tool;
        EXPECT_EQ(button->FindElement("RightToolLabel")->m_visible, row.right) << what;
        EXPECT_EQ(button->FindElement("LeftToolLabel")->m_visible, row.left) << what;
        EXPECT_EQ(button->GetRenderProxy().GetColor(), row.colour) << what;
        // This holds for BrokenTool too: an unusable tool is only tinted darker, and its button
        // stays active.
        EXPECT_TRUE(dynamic_cast<GUIButton*>(button)->IsActive()) << what;
    }
}

TEST_F(ToolSelection, EachHandsPressGivesThatHandTheTool)
{
    // The presses build on each other. The first leaves the left hand with transformTool, which it
    // held from the start; the second must leave Tool6 in the right hand. The button column is the
    // shown text, the last two are internal names.
    const struct
    {
        int hand;
        glm::vec3 position;
        const char* button;
        const char* primary;
        const char* secondary;
    } presses[] = {
        {VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f), "Tool 6", "Tool6", "transformTool"},
        {VRScript::HAND_LEFT, glm::vec3(-0.2f, 1.2f, -0.2f), "Tool 7", "Tool6", "Tool7"},
    };
    for (const auto& press : presses)
    {
        MenuTest::ControllerPointer hand(m_driver.get(), m_vr, press.hand, press.position);
        ASSERT_TRUE(hand.Click(kMenuView, press.button)) << press.button;
        EXPECT_EQ(m_tools->GetPrimaryToolName(), press.primary) << press.button;
        EXPECT_EQ(m_tools->GetSecondaryToolName(), press.secondary) << press.button;
        // The menu stays, showing the new holder.
        EXPECT_EQ(m_menus->GetFrontState(), m_menu);
        Frames(1);
        // Picks the tool and marker of the hand that just pressed: after the left hand's press,
        // Tool7's LeftToolLabel must be visible.
        EXPECT_EQ(Button(press.hand == VRScript::HAND_RIGHT ? press.primary : press.secondary)
                      ->FindElement(press.hand == VRScript::HAND_RIGHT ? "RightToolLabel" : "LeftToolLabel")
                      ->m_visible,
                  true);
    }
    // "close_menu" hides the view; the menu stays on the stack.
    QX::BasicEvents::GUIAction close;
    close.m_action = "close_menu";
    // No frame runs between this and the checks, so the view has to be hidden within the dispatch
    // itself.
    m_core->GetEventManager()->Dispatch(close, 1);
    EXPECT_FALSE(m_display->IsViewVisible(kMenuView));
    EXPECT_EQ(m_menus->GetFrontState(), m_menu);
}
} // namespace
