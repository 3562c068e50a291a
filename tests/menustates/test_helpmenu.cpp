// The help menu in a running engine with its window and the scripted
// headset (Xvfb): the tutorial list and the tabs pressed by a hand, unknown
// actions, the browser prompt with a recorded browser and the HUD's word,
// and the host's OpenHelpMenu over the stack.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "hud/hud.h"
#include "menupanels.h"
#include "menustates/menustatemachine.h"
#include "platform/browser/browser.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using MenuPanels::kMenuView;
using MenuPanels::kPromptView;
using MenuPanels::Named;
using MenuPanels::Text;

// The GUI actions of the front state's mask, with their arguments.
class ActionArgumentRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    // Joining the action and its argument with a bar lets one string comparison check both, so a
    // press that sends the right action with the wrong file still fails.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override
    {
        actions.push_back(event.m_action + "|" + event.m_argument);
    }
    std::vector<std::string> actions;
};

// Every test here starts with the help menu in front and with the opening of web pages redirected
// into m_opened, so no real browser is started by a press.
class HelpMenu : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        // A fatal assertion in the base set-up returns from that function alone. Without this
        // check the code below would go on to use an engine that did not come up.
        if (HasFatalFailure())
            return;
        // The handler stands in for the browser: it notes the address and answers true, as if the
        // page had opened. It captures this fixture, which is why TearDown takes it out again.
        Platform::SetOpenUrlHandler([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        m_app->OpenHelpMenu();
        Frames(3);
        // A plain pointer to the state that is in front at this moment. Element and ExpectTab look
        // through it, so a test that replaces the stack has to work with Types instead.
        m_help = dynamic_cast<HelpMenuState*>(m_menus->GetFrontState());
        ASSERT_NE(m_help, nullptr);
    }
    void TearDown() override
    {
        // Taken out before the base tears the session down, so that no call can reach m_opened
        // once the fixture is gone.
        Platform::SetOpenUrlHandler(nullptr);
        MenuTest::ToolSession::TearDown();
    }
    GUIElement* Element(const std::string& name) const { return m_help->GetRoot()->FindElement(name); }
    // The types run from the bottom of the stack to the front. Comparing the whole vector checks
    // the order and the depth together, so a state left over in the middle is noticed.
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const IState* state : m_menus->GetStates())
            types.push_back(state->GetType());
        return types;
    }
    // Sends the action directly, without a hand or a button. The mask 1 is the one the recorder
    // registers with, so both see the front menu's actions.
    void Act(const char* action)
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        m_core->GetEventManager()->Dispatch(event, 1);
    }
    // The tab shown, its button highlighted with the bold label, the other
    // button transparent with the plain one.
    void ExpectTab(bool tutorials)
    {
        // Both flags are checked, so two tabs shown at once fail as much as none shown. The
        // colours and labels follow in the menu's tick, so a frame has to run between a press and
        // this call.
        EXPECT_EQ(Element("TutorialsTab")->m_visible, tutorials);
        EXPECT_EQ(Element("CommandsTab")->m_visible, !tutorials);
        GUIElement* shown = Element(tutorials ? "button_tutorialTab" : "button_commandsTab");
        GUIElement* other = Element(tutorials ? "button_commandsTab" : "button_tutorialTab");
        EXPECT_EQ(shown->GetRenderProxy().GetColor(), Named("Background"));
        EXPECT_EQ(other->GetRenderProxy().GetColor(), Named("Transparent"));
        EXPECT_EQ(Text(Element(tutorials ? "TutorialsLabel" : "CommandsLabel")),
                  tutorials ? "<b>Tutorials</b>" : "<b>Commands</b>");
        EXPECT_EQ(Text(Element(tutorials ? "CommandsLabel" : "TutorialsLabel")),
                  tutorials ? "Commands" : "Tutorials");
    }

    HelpMenuState* m_help = nullptr;
    std::vector<std::string> m_opened;
};

class MenuFiles : public MenuTest::MenuSession
{
};

TEST_F(MenuFiles, TheHelpToolAndQuestionMenusPassXmllintAndLoadWithTheirElements)
{
    // Each row names a menu file and the elements it has to hold. The menu code finds its elements
    // by these names, so renaming one in the XML without the code breaks the lookup.
    const struct
    {
        const char* file;
        std::vector<const char*> elements;
    } files[] = {
        {"HelpMenu.xml",
         {"TutorialsTab", "CommandsTab", "TutorialsScrollList", "CommandsScrollList", "ExampleSlider",
          "button_tutorialTab", "TutorialsLabel", "button_commandsTab", "CommandsLabel"}},
        {"HelpMenuButtonTemplate.xml", {"ButtonLabel", "Button"}},
        {"Toolbar.xml", {"ToolButtomTemplate", "ToolList", "ToolButtomLabel", "RightToolLabel", "LeftToolLabel"}},
        {"MultipleChoiceMenu.xml", {"ScrollList", "SubmitButton"}},
        {"MultipleChoiceItemTemplate.xml",
         {"MultipleChoiceItem", "ButtonLabel", "Gray", "ThumbnailContainer", "ThumbnailText"}},
        {"MultipleChoiceQuestionItemTemplate.xml", {"QuestionItem", "QuestionLabel", "Gray"}},
        {"SurveyMenu.xml", {"PromptLabel", "Questions", "SubmitButton"}},
        {"SurveyQuestionTemplate.xml", {"Question", "Label", "RadioButton"}},
    };
    for (const auto& f : files)
        MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", f.file, f.elements);
    // The buttons send what the menus expect of them.
    std::unique_ptr<GUIElement> item(GUILoader::GetInstance()->LoadDOC("MultipleChoiceItemTemplate.xml"));
    EXPECT_EQ(dynamic_cast<GUIButton*>(item->FindElement("MultipleChoiceItem"))->GetAction(), "multiple_choice_action");
    std::unique_ptr<GUIElement> button(GUILoader::GetInstance()->LoadDOC("HelpMenuButtonTemplate.xml"));
    EXPECT_EQ(dynamic_cast<GUIButton*>(button->FindElement("Button"))->GetAction(), "help_menu_action");
    for (const char* file : {"MultipleChoiceMenu.xml", "SurveyMenu.xml"})
    {
        std::unique_ptr<GUIElement> menu(GUILoader::GetInstance()->LoadDOC(file));
        EXPECT_EQ(dynamic_cast<GUIButton*>(menu->FindElement("SubmitButton"))->GetAction(), "submit_action") << file;
    }
    // The Commands tab lists the desktop's shortcuts.
    const OrvTest::ProcessResult keys = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
tab = next(e for e in ET.parse(sys.argv[1]).iter('element') if e.get('name') == 'CommandsScrollList')
print('|'.join(e.get('text') for e in tab.iter('element') if (e.get('name') or '').startswith('CommandKey')))
)",
                                                           {std::string(ORV_RESOURCES_SOURCE) + "/Menus/HelpMenu.xml"});
    ASSERT_EQ(keys.exitCode, 0) << keys.output;
    // The last character cut off is the newline of print, and bars are put around the rest. A key
    // is then searched as "|V|", which matches a whole entry and not a letter inside a longer one.
    for (const char* key : {"Backspace", "Escape", "V", "O", "F6, F7, F8", "F9", "Space", "R", "Alt+P", "Comma",
                            "Full stop", "Keypad 4, 6", "Keypad 2, 8", "Keypad 1, 7"})
        EXPECT_NE(("|" + keys.output.substr(0, keys.output.size() - 1) + "|").find(std::string("|") + key + "|"),
                  std::string::npos)
            << key;
}

TEST_F(HelpMenu, EntryListsSixTutorials85PointsApartOnTheTutorialsTab)
{
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::HELP}));
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Element("TutorialsScrollList"));
    ASSERT_NE(list, nullptr);
    const char* titles[] = {"Introduction",       "Basic Controls",       "Menu Management",
                            "Visualization Menu", "Tools and Tool Menus", "Delete Mode"};
    ASSERT_EQ(list->GetChildren().size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        GUIElement* row = list->GetChildren()[i].get();
        // The order of the three constraints is fixed as well as their values: left, top, right.
        // The tops step by 85 points, so the fourth row, i = 3, starts at 255.
        const std::vector<GUIConstraint>& c = row->GetConstraints();
        ASSERT_EQ(c.size(), 3u) << i;
        EXPECT_EQ(c[0].kind, GUI_CONSTRAINT_LEFT);
        EXPECT_EQ(c[1].kind, GUI_CONSTRAINT_TOP);
        EXPECT_EQ(c[1].unit, GUI_UNIT_PT);
        EXPECT_EQ(c[1].value, 85.0f * static_cast<float>(i)) << i;
        EXPECT_EQ(c[2].kind, GUI_CONSTRAINT_RIGHT);
        EXPECT_EQ(Text(row->FindElement("ButtonLabel")), titles[i]);
        // The row's button carries the tutorial's title as its element name. The click further
        // down relies on that, as it finds the button by the same title.
        GUIButton* button = dynamic_cast<GUIButton*>(row->FindElement(titles[i]));
        ASSERT_NE(button, nullptr) << titles[i];
        EXPECT_EQ(button->GetAction(), "help_menu_action");
        EXPECT_EQ(button->GetArgument(), std::string("training/") + titles[i] + ".ovp");
    }
    // Six rows of 85 points make 510, the length the list can scroll over.
    EXPECT_EQ(list->GetInternalLength(), 510.0f);
    EXPECT_EQ(dynamic_cast<GUIValueSlider*>(Element("ExampleSlider"))->GetValue(), 0.5f);
    ExpectTab(true);

    // A hand presses the fourth tutorial: its file goes out with the action.
    ActionArgumentRecorder recorder;
    // The recorder is a local object, so it has to be removed from the event manager before the
    // test ends, as the last line does.
    m_core->GetEventManager()->Register<QX::BasicEvents::GUIAction>(&recorder, 1);
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    ASSERT_TRUE(hand.Click(kMenuView, "Visualization Menu"));
    // The whole vector is compared, so a press that sent its action twice would fail too.
    EXPECT_EQ(recorder.actions, std::vector<std::string>{"help_menu_action|training/Visualization Menu.ovp"});
    m_core->GetEventManager()->RemoveListener<QX::BasicEvents::GUIAction>(&recorder);
}

TEST_F(HelpMenu, TheTabButtonsSwitchTabsAndTheTickHighlightsTheShownOne)
{
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    ASSERT_TRUE(hand.Click(kMenuView, "button_commandsTab"));
    // The press switches the tab, but the highlight is set by the tick, so one frame has to pass
    // before ExpectTab looks at the colours.
    Frames(1);
    ExpectTab(false);
    // The hidden tab takes no presses.
    EXPECT_FALSE(dynamic_cast<GUIButton*>(Element("Visualization Menu"))->IsRegistered());
    ASSERT_TRUE(hand.Click(kMenuView, "button_tutorialTab"));
    Frames(1);
    ExpectTab(true);
    // The same button that was unregistered while its tab was hidden takes presses again, so
    // hiding a tab can be undone.
    EXPECT_TRUE(dynamic_cast<GUIButton*>(Element("Visualization Menu"))->IsRegistered());
}

TEST_F(HelpMenu, AnUnknownActionIsReportedWithTheMenusPlaceAndChangesNothing)
{
    // The capture has to exist before the action is sent, since the warning is written while the
    // action is handled.
    OrvTest::LogCapture log;
    Act("no_such_help_action");
    EXPECT_NE(log.Text().find("W: Unknown event: no_such_help_action"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("File:sources/menustates/helpmenustate\nline:136\n"), std::string::npos) << log.Text();
    Frames(1);
    ExpectTab(true);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::HELP}));
}

TEST_F(HelpMenu, TheBrowserOpensOnlyAfterTheUserAgrees)
{
    HUD* hud = m_core->GetHUD();
    // The HUD keeps the clock to its end: it owns the time.
    const std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(1000);
    // The time now moves only where the test adds to it, so the end of the HUD's text can be
    // checked to the exact step instead of waiting for real time.
    hud->SetClock([now] { return *now; });
    // Cancel, then Open, for the tutorials; Open for the command list.
    const struct
    {
        const char* button;
        const char* variable;
        const char* title;
        const char* option;
    } rounds[] = {
        {"OnlineTutorialsButton", "helpTutorialsAddress", "Open online tutorials?", "Option1Button"},
        {"OnlineTutorialsButton", "helpTutorialsAddress", "Open online tutorials?", "Option2Button"},
        {"OnlineCommandsButton", "helpCommandsAddress", "Open online command list?", "Option2Button"},
    };
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    // Every round sets its address again and clears the recorded pages and the HUD's text.
    // Otherwise a result left by the round before could pass for the result of this one.
    for (const auto& round : rounds)
    {
        // Shell words in the address stay its own text.
        const std::string address = std::string("https://example.org/") + round.variable + "?a=1&b=$(id);x";
        // The address contains the name of its variable, so a menu that read the tutorials'
        // address for the command list would open a visibly different page.
        ConfigManager::SetStringVariable(round.variable, address);
        m_opened.clear();
        hud->ShowText("", 0, 1);
        const std::string what = std::string(round.button) + " " + round.option;
        ASSERT_TRUE(hand.Click(kMenuView, round.button)) << what;
        Frames(1);
        ASSERT_TRUE(m_display->IsViewVisible(kPromptView)) << what;
        GUIElement* prompt = m_menus->GetPromptRoot();
        EXPECT_EQ(Text(prompt->FindElement("promptTitle")), round.title);
        EXPECT_EQ(Text(prompt->FindElement("promptLabel")), "A browser window will be opened outside of VR.");
        EXPECT_EQ(Text(prompt->FindElement("option1Label")), "Cancel");
        EXPECT_EQ(Text(prompt->FindElement("option2Label")), "Open");
        // This prompt offers two choices, so the third button of the shared prompt has to be
        // hidden.
        EXPECT_FALSE(prompt->FindElement("Option3Button")->m_visible);
        ASSERT_TRUE(hand.Click(kPromptView, round.option)) << what;
        Frames(1);
        EXPECT_FALSE(m_display->IsViewVisible(kPromptView));
        const bool open = std::string(round.option) == "Option2Button";
        // One exact entry is expected: the page opens once, and characters such as the ampersand
        // and the dollar sign arrive unchanged. After Cancel the vector stays empty.
        EXPECT_EQ(m_opened, open ? std::vector<std::string>{address} : std::vector<std::string>{}) << what;
        EXPECT_EQ(Text(hud->GetRoot()->FindElement("HudText")), open ? "Browser window opened" : "") << what;
        // The text lasts 2000 steps of the clock. In the first round that opens a page it starts
        // at 1000, still shows at 2999 and is gone at 3000.
        if (open)
        {
            *now += 1999;
            EXPECT_TRUE(hud->IsShowingText());
            *now += 1;
            EXPECT_FALSE(hud->IsShowingText());
        }
    }
    // No page configured: nothing opens, a warning says why.
    ConfigManager::SetStringVariable("helpTutorialsAddress", "");
    m_opened.clear();
    OrvTest::LogCapture log;
    ASSERT_TRUE(hand.Click(kMenuView, "OnlineTutorialsButton"));
    Frames(1);
    // The user agrees here as well, so it is the empty address, not a refusal, that keeps the page
    // from opening.
    ASSERT_TRUE(hand.Click(kPromptView, "Option2Button"));
    Frames(1);
    EXPECT_TRUE(m_opened.empty());
    EXPECT_NE(log.Text().find("\"helpTutorialsAddress\" is empty"), std::string::npos) << log.Text();
}

TEST_F(HelpMenu, OpenHelpMenuPopsToTheBaseAndOpensTheMenus)
{
    // With a project: the viewer stays under the help.
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();
    m_menus->PushState<ProjectViewerMenuState>();
    ASSERT_NE(m_core->GetCurrentProject(), nullptr);
    // With the viewer in front the menu button adds the project's action menu. The transfer
    // function menu then goes on top, which gives two states above the viewer to be popped.
    m_menus->OnMenuButton();
    m_menus->PushState<TransferFunctionMenuState>();
    ASSERT_EQ(Types(), std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER, IState::DENSE_VOXEL_ACTION,
                                         IState::TRANSFER_FUNCTION}));
    // The flag and the view are both switched off first, so that finding them on afterwards shows
    // that OpenHelpMenu did it.
    m_menus->SetIsMenuOpen(false, false);
    m_display->SetViewVisible(kMenuView, false);
    m_app->OpenHelpMenu();
    // The two menus above the viewer are gone and the help sits directly on the viewer, which
    // keeps its place over the idle state.
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER, IState::HELP}));
    EXPECT_TRUE(m_menus->IsMenuOpen());
    EXPECT_TRUE(m_display->IsViewVisible(kMenuView));
    Frames(2);

    // Without one: over the idle state.
    m_menus->Reset();
    // The stack is reset before the projects are closed, so no viewer state stands over a project
    // that is going away.
    m_core->CloseProjects();
    m_menus->PushState<IdleMenuState>();
    m_menus->PushState<MainMenuState>();
    m_menus->SetIsMenuOpen(false, false);
    m_app->OpenHelpMenu();
    // Without a project the main menu is popped as well, so the help lies straight on the idle
    // state.
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::HELP}));
    EXPECT_TRUE(m_menus->IsMenuOpen());
    Frames(2);
}
} // namespace
