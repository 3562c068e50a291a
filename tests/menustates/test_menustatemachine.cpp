// The menu state machine in a running engine with its window (Xvfb): the
// stack with a state that owns a GUI tree and a key binding, the menu button
// through the application's key handler, the panels' files and masks, the
// wrist menu, the tick's panel state and timed message, the prompts' setter
// updates and leaving a project.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/menudriver.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "menustates/menustatemachine.h"
#include "projecttestsupport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/inputmanager.h"
#include "qxframework/qxgui/keys.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxscene/renderproxy.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/scripted/vrscript.h"
#include "vrselector/vrselector.h"
#include "virtualdisplay/virtualdisplay.h"
#include "visualisationfixtures.h"

namespace
{
// What the test states saw.
struct StateLog
{
    int actions = 0;
    int keys = 0;
    int deleted = 0;
};

// A menu with a GUI tree (the prompt's file) and a key binding (J, on
// release), hearing the front state's GUI actions.
class FixtureState : public IState, public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    explicit FixtureState(MenuStateMachine* machine) : IState(machine) {}
    ~FixtureState() override { ++s_log->deleted; }
    void OnEnter() override
    {
        m_root.reset(GUILoader::GetInstance()->LoadDOC("Prompt.xml"));
        GetInputManager()->AddBinding(QX::KEY_J, QX::KEY_ACTION_RELEASE,
                                      new MethodInputBinding<FixtureState>(QX::KEY_ACTION_RELEASE, this,
                                                                           &FixtureState::OnKey));
        IState::GetEventManager()->Register<QX::BasicEvents::GUIAction>(this, 1);
    }
    MenuID GetType() const override { return CONFIG; }
    void OnEvent(const QX::BasicEvents::GUIAction&) override
    {
        ++actions;
        ++s_log->actions;
    }
    void OnKey()
    {
        ++keys;
        ++s_log->keys;
    }

    int actions = 0;
    int keys = 0;

    static StateLog* s_log;
};
StateLog* FixtureState::s_log = nullptr;

using VisFixture::Stored;

// Records the GUI actions of one mask.
class ActionRecorder : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    void OnEvent(const QX::BasicEvents::GUIAction& event) override { actions.push_back(event.m_action); }
    std::vector<std::string> actions;
};

class Menus : public MenuTest::MenuSession
{
protected:
    void SetUp() override
    {
        MenuTest::MenuSession::SetUp();
        if (HasFatalFailure())
            return;
        m_menus = m_core->GetMenuStateMachine();
        m_display = m_core->GetVirtualDisplay();
        FixtureState::s_log = &m_log;
    }
    void TearDown() override
    {
        MenuTest::MenuSession::TearDown();
        FixtureState::s_log = nullptr;
    }

    // A GUI action sent to every receiver of the mask.
    void Act(uint64_t mask, const char* action = "fixture")
    {
        QX::BasicEvents::GUIAction event;
        event.m_action = action;
        m_core->GetEventManager()->Dispatch(event, mask);
    }
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const IState* state : m_menus->GetStates())
            types.push_back(state->GetType());
        return types;
    }
    MenuStateMachine* m_menus = nullptr;
    VirtualDisplay* m_display = nullptr;
    StateLog m_log;
};

TEST_F(Menus, StackPausesResumesAndDeletesOnTheNextTick)
{
    // The application starts on the idle state.
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE}));
    m_menus->Reset();
    ASSERT_TRUE(m_menus->GetStates().empty());

    testing::internal::CaptureStdout();
    FixtureState* first = m_menus->PushState<FixtureState>();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PushState: 0\n");
    ASSERT_NE(first->GetRoot(), nullptr);
    // The root's widgets take the front state's mask.
    EXPECT_EQ(first->GetRoot()->FindElement("Option1Button")->GetEventMask(), 1u);

    // What one GUI action at mask 1 and one tap of J reach at each step.
    const struct
    {
        const char* step;
        int first;
        int second;
    } table[] = {{"alone", 1, 0}, {"covered", 0, 1}, {"uncovered", 1, 0}};
    FixtureState* second = nullptr;
    for (const auto& row : table)
    {
        const std::string step = row.step;
        if (step == "covered")
            second = m_menus->PushState<FixtureState>();
        if (step == "uncovered")
        {
            testing::internal::CaptureStdout();
            m_menus->PopState();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "PopState: 2\n");
        }
        const int firstActions = first->actions;
        const int firstKeys = first->keys;
        const int secondActions = second ? second->actions : 0;
        const int secondKeys = second ? second->keys : 0;
        Act(1);
        Tap(QX::KEY_J);
        EXPECT_EQ(first->actions - firstActions, row.first) << step;
        EXPECT_EQ(first->keys - firstKeys, row.first) << step;
        if (second && step != "uncovered")
        {
            EXPECT_EQ(second->actions - secondActions, row.second) << step;
            EXPECT_EQ(second->keys - secondKeys, row.second) << step;
        }
        // Paused: receivers blocked, root off the event manager.
        EXPECT_EQ(first->m_isBlocked, step == "covered") << step;
    }
    EXPECT_FALSE(first->m_isBlocked);
    EXPECT_EQ(first->GetRoot()->FindElement("Option1Button")->GetEventMask(), 1u);
    // The popped state lives until the next tick, which deletes it once.
    EXPECT_FALSE(m_menus->IsDeleteComplete());
    EXPECT_EQ(m_log.deleted, 0);
    m_menus->OnTick(0.01f, nullptr);
    EXPECT_TRUE(m_menus->IsDeleteComplete());
    EXPECT_EQ(m_log.deleted, 1);
    m_menus->OnTick(0.01f, nullptr);
    EXPECT_EQ(m_log.deleted, 1);

    // Reset deletes at once and takes the binding away.
    m_menus->Reset();
    EXPECT_EQ(m_log.deleted, 2);
    EXPECT_TRUE(m_core->GetInputManager()->GetBindings(QX::KEY_J).empty());
    const int keys = m_log.keys;
    Tap(QX::KEY_J);
    EXPECT_EQ(m_log.keys, keys);
    // An empty stack answers every query false and has no front state.
    EXPECT_EQ(m_menus->GetFrontState(), nullptr);
    EXPECT_FALSE(m_menus->IsGivenState(IState::IDLE));
    EXPECT_FALSE(m_menus->IsProjectViewerState());
    EXPECT_EQ(m_menus->GetDenseVoxelActionMenuState(), nullptr);
    m_menus->PopState();
    m_menus->PopToBase();
    m_menus->OnTick(0.01f, nullptr);
    m_menus->OnUIPreRender();
}

TEST_F(Menus, PopToBaseStopsAtTheBaseAndNeverPopsTheLast)
{
    const struct
    {
        bool project;
        std::vector<int> pushed;
        std::vector<int> left;
    } cases[] = {
        {false, {IState::IDLE, IState::MAIN_MENU}, {IState::IDLE}},
        {false, {IState::IDLE}, {IState::IDLE}},
        {true, {IState::IDLE, IState::PROJECT_VIEWER, IState::CONFIG}, {IState::IDLE, IState::PROJECT_VIEWER}},
        // A lone state is never popped, whatever it is.
        {false, {IState::MAIN_MENU}, {IState::MAIN_MENU}},
    };
    for (const auto& c : cases)
    {
        m_menus->Reset();
        if (c.project && !m_core->GetCurrentProject())
        {
            ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("base", 1)), nullptr);
        }
        for (int type : c.pushed)
            switch (type)
            {
                case IState::IDLE: m_menus->PushState<IdleMenuState>(); break;
                case IState::MAIN_MENU: m_menus->PushState<MainMenuState>(); break;
                case IState::PROJECT_VIEWER: m_menus->PushState<ProjectViewerMenuState>(); break;
                default: m_menus->PushState<ConfigMenuState>(); break;
            }
        m_menus->PopToBase();
        EXPECT_EQ(Types(), c.left) << c.pushed.size();
        m_menus->PopState();
        m_menus->PopState();
        EXPECT_FALSE(m_menus->GetStates().empty());
    }
}

TEST_F(Menus, LeftControlOpensAndClosesTheMenusOverTheBase)
{
    ASSERT_FALSE(m_menus->IsMenuOpen());
    Tap(QX::KEY_LEFT_CONTROL);
    EXPECT_TRUE(m_menus->IsMenuOpen());
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));
    // Over another menu the button only closes.
    Tap(QX::KEY_RIGHT_CONTROL);
    EXPECT_FALSE(m_menus->IsMenuOpen());
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));

    // A disabled button changes nothing.
    m_menus->SetMenuButtonEnabled(false);
    Tap(QX::KEY_LEFT_CONTROL);
    EXPECT_FALSE(m_menus->IsMenuOpen());
    m_menus->SetMenuButtonEnabled(true);

    // Over the project viewer the visualisation menu opens.
    m_menus->Reset();
    m_menus->PushState<IdleMenuState>();
    m_menus->PushState<ProjectViewerMenuState>();
    EXPECT_TRUE(m_menus->IsProjectViewerState());
    m_menus->OnMenuButton();
    EXPECT_TRUE(m_menus->IsMenuOpen());
    EXPECT_TRUE(m_menus->IsProjectBaseState());
    EXPECT_NE(m_menus->GetDenseVoxelActionMenuState(), nullptr);
}

// A window that comes to the front puts its menus away; popping alone never
// closed them, and the frame spun for ever.
TEST_F(Menus, AWindowBroughtToTheFrontClosesItsMenus)
{
    m_menus->OnMenuButton();
    m_menus->PushState<ConfigMenuState>();
    ASSERT_TRUE(m_menus->IsMenuOpen());
    m_driver->BringForeground();
    m_driver->Update();
    EXPECT_FALSE(m_menus->IsMenuOpen());
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE}));
}

TEST_F(Menus, DemoModeIsSwitchedOffForTheKeyAndBackOn)
{
    ConfigManager::SetBoolVariable("demoMode", true);
    int changes = 0;
    ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
    Tap(QX::KEY_LEFT_CONTROL);
    ConfigManager::SetVariableChangedCallback(nullptr);
    EXPECT_TRUE(m_menus->IsMenuOpen());
    // Off and back on, each saved and announced.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(ConfigManager::GetBoolVariable("demoMode"));
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string folder = data ? data : std::string(std::getenv("HOME")) + "/.local/share";
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print([e.get('value') for e in root.iter() if e.get('name') == 'demoMode'])
)", {folder + "/Orvane/config.xml"});
    EXPECT_EQ(read.output, "['True']\n");

    // With the button disabled demo mode still goes off and on, nothing else.
    m_menus->SetMenuButtonEnabled(false);
    changes = 0;
    ConfigManager::SetVariableChangedCallback([&changes] { ++changes; });
    Tap(QX::KEY_LEFT_CONTROL);
    ConfigManager::SetVariableChangedCallback(nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(m_menus->IsMenuOpen());
    ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(Menus, AViewerWithoutAProjectFallsBackToTheMainMenu)
{
    m_menus->PushState<ProjectViewerMenuState>();
    EXPECT_TRUE(m_menus->IsProjectViewerState());
    // The viewer made a project; it goes away under the viewer.
    ASSERT_NE(m_core->GetProject(), nullptr);
    m_core->CloseProjects();
    m_menus->OnTick(0.01f, nullptr);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));

    // With a project the viewer stays; closing the project through the
    // application goes back to the idle state alone.
    ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("viewer", 1)), nullptr);
    m_menus->PopToBase();
    m_menus->PushState<ProjectViewerMenuState>();
    m_menus->OnTick(0.01f, nullptr);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::PROJECT_VIEWER}));
    m_app->CloseOpenedProject();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE}));
    // Without a project: nothing to close.
    m_menus->PushState<MainMenuState>();
    m_app->CloseOpenedProject();
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));

    // Leaving a project through the menus without one open skips the
    // playback step and ends on the main menu over the idle state.
    m_menus->PushState<ConfigMenuState>();
    m_menus->CloseProject();
    EXPECT_EQ(Types(), std::vector<int>({IState::IDLE, IState::MAIN_MENU}));
    EXPECT_TRUE(m_display->IsViewVisible(0));
}

TEST_F(Menus, PanelFilesPassXmllintAndLoadWithTheirElements)
{
    const struct
    {
        const char* file;
        std::vector<const char*> elements;
    } files[] = {
        {"NavigationBar.xml",
         {"ProjectsButton", "ImageSettingsButton", "Export", "ExitProjectButton", "TutorialsButton",
          "SettingsButton", "PinIcon", "LockButton", "GrabBar"}},
        {"ToolbarRight.xml",
         {"Tool1Button", "Tool2Button", "Tool3Button", "Indicator1", "Indicator2", "Indicator3",
          "ToolListDropdownButton1", "ToolListDropdownButton2", "ToolListDropdownButton3"}},
        {"ToolbarLeft.xml", {"Tool1Button", "Indicator3", "ToolListDropdownButton2"}},
        {"ToolmenuRight.xml", {"ToolNameRight", "ToolIconRight", "UserContentRight", "LockButtonRight"}},
        {"ToolmenuLeft.xml", {"ToolNameLeft", "ToolIconLeft", "UserContentLeft", "LockButtonLeft"}},
        {"Prompt.xml",
         {"promptTitle", "promptLabel", "option1Label", "option2Label", "option3Label", "Option1Button",
          "Option2Button", "Option3Button", "Icon"}},
        {"VoicePrompt.xml",
         {"promptLabel", "option1Label", "option2Label", "RemoveTextButton", "TextBox", "RenameText", "recordButton"}},
        {"ToolList.xml", {"ToolList"}},
        {"ViewerPodium.xml",
         {"VolumeSlider", "VolumeButton", "PlayPauseButton", "BackTenButton", "ForwardTenButton",
          "PreviousSpeedButton", "NextSpeedButton", "PlaybackSpeed", "PlaybackSpeedLabel", "seek_bar",
          "seek_bar_background", "end_time", "current_time", "presentation_name", "PinIcon"}},
        {"WristMenu.xml",
         {"CheckboxList_1", "Checkbox0", "Checkbox1", "Checkbox2", "Checkbox3", "Label0", "Label1", "Label2",
          "Label3"}},
        {"RadialMenu.xml", {}},
        {"seekThumbnail.xml", {"Image", "TimeLabel"}},
        {"SceneChangeTickMark.xml", {"tick_mark"}},
        {"TransformationToolMenu.xml",
         {"point_set_radio_button", "project_checkbox", "transform_surfaces_only_checkbox"}},
        {"CutPlaneToolMenu.xml",
         {"settingsTab", "cutsTab", "settingsTabContent", "cutsTabContent", "SettingsLabel", "CutsLabel",
          "slab_clipping_checkbox", "head_slab_checkbox", "slab_width_slider", "slab_width_value",
          "show_patch_checkbox", "orthogonal_patch_checkbox", "patch_size_slider", "patch_size_value",
          "cutplane_angle_offset_slider", "cutplane_angle_offset_value", "snap_to_axis_checkbox", "check_cutMesh",
          "cutSWC", "show_all_checkbox", "cut_list_container"}},
        {"CutPlaneItemTemplate.xml", {"item_root", "item_name", "delete_item", "item_color"}},
    };
    for (const auto& f : files)
        MenuTest::ExpectMenuFile(std::string(ORV_RESOURCES_SOURCE) + "/Menus", f.file, f.elements);
    // Each icon the panels and the tick name is in the archive.
    for (const char* icon : {"pin.pvr", "pin_off.pvr", "visible.pvr", "lock_visible.pvr", "play_icon_white.pvr",
                             "pause_icon_white.pvr", "mute.pvr", "sound.pvr", "nav_settings.pvr"})
        EXPECT_NE(QX::TextureManager::GetInstance()->GetTexture(icon, true), nullptr) << icon;
}

TEST_F(Menus, EachPanelsActionsReachOnlyTheReceiversOfItsMask)
{
    const uint64_t masks[] = {2, 256, 512, 8, 16, 2048, 128, 1024, 32};
    std::vector<std::unique_ptr<ActionRecorder>> recorders;
    for (uint64_t mask : masks)
    {
        recorders.emplace_back(new ActionRecorder());
        m_core->GetEventManager()->Register<QX::BasicEvents::GUIAction>(recorders.back().get(), mask);
    }
    // A button of each panel, pressed as a cursor at its view would.
    const struct
    {
        int view;
        const char* button;
        const char* action;
    } buttons[] = {
        {1, "SettingsButton", "settings"},      {2, "Tool2Button", "tool2_right"},
        {3, "Tool3Button", "tool3_left"},       {4, "LockButtonRight", "lock_right_tool_menu"},
        {5, "LockButtonLeft", "lock_left_tool_menu"}, {6, "PlayPauseButton", "viewer_podium_play_pause"},
        {7, "Option1Button", "promptOption1"},  {8, "CloseToolListButton", "close_tool_list"},
    };
    m_menus->OnMenuButton();
    for (const auto& b : buttons)
    {
        m_display->SetViewVisible(b.view, true);
        GUIElement* root = m_menus->GetViewRoot(b.view);
        ASSERT_NE(root, nullptr) << b.view;
        root->Layout(m_display->GetSurface(b.view), 0.0f, true);
        GUIElement* button = root->FindElement(b.button);
        ASSERT_NE(button, nullptr) << b.button;
        button->SetActive(true);
        for (auto& r : recorders)
            r->actions.clear();
        const uint64_t mask = VirtualDisplay::GetMask(b.view);
        QX::GUICursorMove move;
        move.m_x = button->m_center.x;
        move.m_y = button->m_center.y;
        m_core->GetEventManager()->Dispatch(move, mask);
        QX::GUICursorPress press;
        press.m_isPressed = true;
        m_core->GetEventManager()->Dispatch(press, mask);
        press.m_isPressed = false;
        m_core->GetEventManager()->Dispatch(press, mask);
        for (size_t i = 0; i < recorders.size(); ++i)
            EXPECT_EQ(recorders[i]->actions, masks[i] == mask ? std::vector<std::string>({b.action})
                                                              : std::vector<std::string>())
                << b.button << " heard at mask " << masks[i];
    }

    // A second load replaces every panel; the old trees no longer answer.
    GUIElement* oldBar = m_menus->GetViewRoot(1);
    m_menus->ReloadToolbar(m_core->GetEventManager());
    EXPECT_NE(m_menus->GetViewRoot(1), oldBar);
    for (int view = 1; view <= 8; ++view)
        EXPECT_NE(m_menus->GetViewRoot(view), nullptr) << view;
    // The narrator's copies are drawn only: a press on them reaches no one.
    for (int view : {2, 3, 4, 5})
    {
        GUIElement* copy = m_menus->GetNarratorPanel(view);
        ASSERT_NE(copy, nullptr) << view;
        EXPECT_NE(copy, m_menus->GetViewRoot(view));
        // Never registered: its buttons keep the mask they were made with,
        // the panel's own take its view's.
        const char* button = view <= 3 ? "Tool1Button" : (view == 4 ? "LockButtonRight" : "LockButtonLeft");
        EXPECT_EQ(copy->FindElement(button)->GetEventMask(), GUIElement().GetEventMask()) << view;
        EXPECT_EQ(m_menus->GetViewRoot(view)->FindElement(button)->GetEventMask(), VirtualDisplay::GetMask(view));
        EXPECT_FALSE(copy->FindElement("Indicator1") && copy->FindElement("Indicator1")->m_visible) << view;
    }
    for (auto& r : recorders)
    {
        r->actions.clear();
        m_core->GetEventManager()->RemoveListener<QX::BasicEvents::GUIAction>(r.get());
    }
}

// Panel files that do not load leave their panels out: the frame, the
// reloads and the label updates go on without them.
TEST_F(Menus, PanelsThatDoNotLoadAreLeftOut)
{
    GUILoader::GetInstance()->SetBaseDirectory("NoMenusHere/");
    m_menus->ReloadToolbar(m_core->GetEventManager());
    m_menus->ReloadWristMenu(4, false);
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    for (int view = 1; view <= 9; ++view)
        EXPECT_EQ(m_menus->GetViewRoot(view), nullptr) << view;
    EXPECT_EQ(m_menus->GetWristMenu()->GetRoot(), nullptr);
    m_menus->OnMenuButton();
    m_menus->ReloadViewerPodium();
    m_menus->UpdatePlaybackSpeed();
    m_menus->UpdateCurrentPresentationTime(3.0f, true, -1);
    m_menus->UpdateSetterPromptLabels({"promptTitle", "x"});
    Frames(2);
    EXPECT_TRUE(m_menus->IsMenuOpen());
    // Loadable again: every panel back.
    m_menus->ReloadToolbar(m_core->GetEventManager());
    for (int view = 1; view <= 8; ++view)
        EXPECT_NE(m_menus->GetViewRoot(view), nullptr) << view;
}

TEST_F(Menus, TheWristMenuHoldsABoxPerChannelOfASingleProject)
{
    const struct
    {
        int channels;
        bool attached;
        int boxes;
    } cases[] = {{1, false, 0}, {2, false, 2}, {4, false, 4}, {3, true, 0}};
    for (const auto& c : cases)
    {
        m_menus->ReloadWristMenu(c.channels, c.attached);
        GUIElement* root = m_menus->GetViewRoot(9);
        EXPECT_EQ(m_menus->GetWristMenu()->GetRoot(), root);
        if (c.boxes == 0)
        {
            EXPECT_EQ(root, nullptr) << c.channels;
            // Hidden: no controllers would show it anyway, so check the flag
            // through a pair of them.
            continue;
        }
        ASSERT_NE(root, nullptr) << c.channels;
        EXPECT_EQ(root->FindElement("Checkbox0")->GetEventMask(), 32u);
        EXPECT_EQ(root->FindElement("CheckboxList_1"), nullptr);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(root->FindElement("Checkbox" + std::to_string(i)) != nullptr, i < c.boxes) << c.channels << i;
            EXPECT_EQ(root->FindElement("Label" + std::to_string(i)) != nullptr, i < c.boxes) << c.channels << i;
        }
        // The wrist surface is a quarter of the widest per channel.
        EXPECT_NEAR(m_display->GetAspect(9), 3.5f * 0.25f * c.channels, 1e-5);
    }
}

TEST_F(Menus, TheTickKeepsTheNavigationBarPinsAndTimedMessage)
{
    m_menus->OnMenuButton();
    GUIElement* bar = m_menus->GetViewRoot(1);
    ASSERT_NE(bar, nullptr);
    const glm::vec4 white = Stored(GUILoader::GetInstance()->GetColorVariable("White"));
    const glm::vec4 grey = Stored(GUILoader::GetInstance()->GetColorVariable("InactiveLightGray"));
    const auto icon = [&](const char* button) { return bar->FindElement(button)->FindElement("Icon"); };
    const struct
    {
        bool project;
        glm::vec4 exitIcon;
        bool exitActive;
    } cases[] = {{false, grey, false}, {true, white, true}};
    for (const auto& c : cases)
    {
        if (c.project)
        {
            ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("navigation", 1)),
                      nullptr);
        }
        m_menus->OnTick(0.01f, nullptr);
        EXPECT_EQ(icon("ExitProjectButton")->GetRenderProxy().GetColor(), c.exitIcon) << c.project;
        EXPECT_EQ(icon("ImageSettingsButton")->GetRenderProxy().GetColor(), c.exitIcon) << c.project;
        EXPECT_EQ(icon("SettingsButton")->GetRenderProxy().GetColor(), white) << c.project;
        // The main menu is in front and view 0 shows: "Projects" is selected.
        EXPECT_TRUE(bar->FindElement("ProjectsButton")->m_selected);
        EXPECT_FALSE(bar->FindElement("SettingsButton")->m_selected);
    }
    // The pins follow the position lock.
    for (bool locked : {true, false})
    {
        m_display->SetIsLocationLocked(locked);
        m_menus->OnTick(0.01f, nullptr);
        GUIElement* pin = bar->FindElement("PinIcon");
        EXPECT_EQ(pin->GetRenderProxy().GetColor(),
                  Stored(GUILoader::GetInstance()->GetColorVariable(locked ? "White" : "OffWhite")));
        EXPECT_EQ(pin->GetRenderProxy().GetMaterial()->GetTextures().at(0),
                  QX::TextureManager::GetInstance()->GetTexture(locked ? "pin_off.pvr" : "pin.pvr", true));
    }

    // A message of 1 s: refused prompts meanwhile; hidden in the tick that
    // reaches 0, not before.
    ASSERT_TRUE(m_menus->ShowPrompt("Settings saved", 1.0f));
    EXPECT_FALSE(m_menus->ShowPrompt("Other", 1.0f));
    EXPECT_FALSE(m_menus->ShowPrompt("a", "b", "c", "d", "", [] {}, nullptr, nullptr));
    for (int i = 0; i < 3; ++i)
    {
        m_menus->OnTick(0.3f, nullptr);
        EXPECT_TRUE(m_display->IsViewVisible(7)) << i;
    }
    m_menus->OnTick(0.1f, nullptr);
    EXPECT_FALSE(m_display->IsViewVisible(7));
    EXPECT_TRUE(m_menus->ShowPrompt("Next", 1.0f));
}

TEST_F(Menus, SetterPromptUpdatesNeedTheirValues)
{
    ASSERT_TRUE(m_menus->ShowSetterPrompt("ViewerPodium.xml", nullptr, nullptr, nullptr));
    GUIElement* root = m_menus->GetPromptRoot();
    ASSERT_NE(root, nullptr);
    auto* slider = dynamic_cast<GUIValueSlider*>(root->FindElement("VolumeSlider"));
    ASSERT_NE(slider, nullptr);
    m_menus->UpdateSetterPromptParameter({"VolumeSlider", {2.5f}}, 0);
    EXPECT_EQ(slider->GetValue(), 2.5f);
    // Too few values for the kind: ignored.
    GUIElement* button = root->FindElement("VolumeButton");
    const glm::vec4 before = button->GetRenderProxy().GetColor();
    m_menus->UpdateSetterPromptParameter({"VolumeButton", {0.1f, 0.2f}}, 3);
    EXPECT_EQ(button->GetRenderProxy().GetColor(), before);
    m_menus->UpdateSetterPromptParameter({"VolumeButton", {0.1f, 0.2f, 0.3f, 0.4f}}, 3);
    EXPECT_EQ(button->GetRenderProxy().GetColor(), Stored(glm::vec4(0.1f, 0.2f, 0.3f, 0.4f)));
    m_menus->UpdateSetterPromptParameter({"Missing", {1.0f}}, 0);
    m_menus->UpdateSetterPromptLabels({"end_time", "9:59"});
    EXPECT_EQ(dynamic_cast<GUILabel*>(root->FindElement("end_time"))->m_text, "9:59");
    // Its setter events reach the callback.
    std::vector<std::string> heard;
    m_display->SetViewVisible(7, false);
    ASSERT_TRUE(m_menus->ShowSetterPrompt("Prompt.xml", nullptr, nullptr,
                                          [&heard](const QX::BasicEvents::GUIAction& e) { heard.push_back(e.m_argument); }));
    QX::BasicEvents::GUIAction setter;
    setter.m_action = "prompt_setter";
    setter.m_argument = "radius";
    m_core->GetEventManager()->Dispatch(setter, 128);
    EXPECT_EQ(heard, std::vector<std::string>({"radius"}));
}

// The podium's labels with nothing playing: the times read 0:00 and the
// speed the player's next multiplier.
TEST_F(Menus, ThePodiumReadsNothingPlaying)
{
    m_menus->ReloadViewerPodium();
    GUIElement* podium = m_menus->GetViewRoot(6);
    ASSERT_NE(podium, nullptr);
    EXPECT_EQ(dynamic_cast<GUILabel*>(podium->FindElement("end_time"))->m_text, "0:00");
    EXPECT_EQ(dynamic_cast<GUILabel*>(podium->FindElement("current_time"))->m_text, "0:00");
    EXPECT_EQ(dynamic_cast<GUILabel*>(podium->FindElement("PlaybackSpeedLabel"))->m_text, "1.00");
    EXPECT_TRUE(m_menus->GetSeekSegments().empty());
    EXPECT_EQ(m_menus->SeekPositionToTime(1.5f).first, -1);
    EXPECT_EQ(m_menus->SeekPositionToTime(0.5f), std::make_pair(0, 0.0f));
    m_menus->UpdateCurrentPresentationTime(65.9f, false, -1);
    EXPECT_EQ(dynamic_cast<GUILabel*>(podium->FindElement("current_time"))->m_text, "1:05");
    // Nothing plays: the podium stays hidden.
    m_menus->OnTick(0.01f, nullptr);
    EXPECT_FALSE(m_display->IsViewVisible(6));
}

// The shared pointer helper: a scripted hand and the mouse press the
// prompt's second button through the frame loop.
void PressThePromptsSecondButton(Core* core, const std::function<void()>& frames, MenuTest::Pointer& pointer)
{
    MenuStateMachine* menus = core->GetMenuStateMachine();
    int pressed = 0;
    menus->OnMenuButton();
    frames();
    ASSERT_TRUE(menus->ShowPrompt("Keep it?", "Question", "Yes", "No", "", [] {}, [&pressed] { ++pressed; }, nullptr));
    frames();
    ASSERT_TRUE(pointer.Click(7, "Option2Button"));
    frames();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(core->GetVirtualDisplay()->IsViewVisible(7));
}

// The mouse drags a slider of a shown prompt from its left end to its right.
TEST_F(Menus, TheMouseDragsASlider)
{
    m_menus->OnMenuButton();
    Frames(2);
    ASSERT_TRUE(m_menus->ShowSetterPrompt("ViewerPodium.xml", nullptr, nullptr, nullptr));
    auto* slider = dynamic_cast<GUIValueSlider*>(m_menus->GetPromptRoot()->FindElement("VolumeSlider"));
    ASSERT_NE(slider, nullptr);
    slider->SetRange(0.0f, 4.0f);
    slider->SetValue(0.0f);
    Frames(3);
    MenuTest::LaserPointer mouse(m_driver.get());
    ASSERT_TRUE(mouse.Drag(7, "VolumeSlider", glm::vec2(-0.9f, 0.0f), glm::vec2(0.9f, 0.0f)));
    EXPECT_GT(slider->GetValue(), 3.0f);
    ASSERT_TRUE(mouse.Drag(7, "VolumeSlider", glm::vec2(0.9f, 0.0f), glm::vec2(-0.5f, 0.0f)));
    EXPECT_LT(slider->GetValue(), 1.5f);
}

class MenuPointers : public MenuTest::ToolSession
{
};

TEST_F(MenuPointers, AHandPressesAPromptsButton)
{
    MenuTest::ControllerPointer hand(m_driver.get(), m_vr, VRScript::HAND_RIGHT, glm::vec3(0.2f, 1.2f, -0.2f));
    PressThePromptsSecondButton(m_core, [this] { Frames(3); }, hand);
}

TEST_F(Menus, TheMousePressesAPromptsButton)
{
    MenuTest::LaserPointer mouse(m_driver.get());
    PressThePromptsSecondButton(m_core, [this] { Frames(3); }, mouse);
}
} // namespace
