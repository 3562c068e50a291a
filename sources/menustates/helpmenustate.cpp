#include "menustates/helpmenustate.h"

#include <cfloat>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "narration/narrationplayer.h"
#include "platform/browser/browser.h"
#include "presentations/presentationmanager.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

constexpr const char* kHelpMenuStateSourceName = "sources/menustates/helpmenustate";
// Where the unknown-event report says it comes from.
constexpr int kUnknownEventLine = 136;
constexpr float kRowHeight = 85.0f;
constexpr int32_t kBrowserMessageMs = 2000;

struct Tutorial
{
    const char* title;
    const char* file;
};
const Tutorial kTutorials[] = {
    {"Introduction", "Introduction.ovp"},
    {"Basic Controls", "Basic Controls.ovp"},
    {"Menu Management", "Menu Management.ovp"},
    {"Visualization Menu", "Visualization Menu.ovp"},
    {"Tools and Tool Menus", "Tools and Tool Menus.ovp"},
    {"Delete Mode", "Delete Mode.ovp"},
};

void SetTabLabel(GUIElement* root, const std::string& name, const std::string& text)
{
    if (GUILabel* label = dynamic_cast<GUILabel*>(Find(root, name)))
        label->SetTextAndFlag(text, true);
}

} // namespace

HelpMenuState::HelpMenuState(MenuStateMachine* machine)
    : ActionMenuState(machine, kHelpMenuStateSourceName, kUnknownEventLine)
{
    m_buttonTemplate.reset(GUILoader::GetInstance()->LoadDOC("HelpMenuButtonTemplate.xml"));
}

void HelpMenuState::OnEnter()
{
    ListenToAllActions();
    m_root.reset(GUILoader::GetInstance()->LoadDOC("HelpMenu.xml"));
    BuildTutorialList();
    if (GUIScrollWindow* commands = dynamic_cast<GUIScrollWindow*>(Find(m_root.get(), "CommandsScrollList")))
        commands->SetSnapSpacing(FLT_MIN);
    Show(Find(m_root.get(), "TutorialsTab"), true);
    Show(Find(m_root.get(), "CommandsTab"), false);
    if (GUIValueSlider* slider = dynamic_cast<GUIValueSlider*>(Find(m_root.get(), "ExampleSlider")))
        slider->SetValue(0.5f);

    m_actions["button_tutorialsTab"] = [this](const QX::BasicEvents::GUIAction&) { ShowTutorialsTab(); };
    m_actions["button_commandsTab"] = [this](const QX::BasicEvents::GUIAction&) { ShowCommandsTab(); };
    m_actions["help_menu_action"] = [this](const QX::BasicEvents::GUIAction& a) { PlayTutorial(a.m_argument); };
    m_actions["help_exit"] = [this](const QX::BasicEvents::GUIAction&) { m_machine->PopState(); };
    m_actions["close_menu"] = [this](const QX::BasicEvents::GUIAction&) {
        if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
            display->SetViewVisible(0, false);
    };
    m_actions["online_tutorials"] = [this](const QX::BasicEvents::GUIAction&) { AskOpenOnlineTutorials(); };
    m_actions["online_commands"] = [this](const QX::BasicEvents::GUIAction&) { AskOpenOnlineCommands(); };
}

void HelpMenuState::BuildTutorialList()
{
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find(m_root.get(), "TutorialsScrollList"));
    if (!list)
        return;
    list->DeleteChildren();
    float y = 0.0f;
    int rows = 0;
    if (m_buttonTemplate)
        for (const Tutorial& tutorial : kTutorials)
        {
            GUIElement* row = m_buttonTemplate->Clone();
            row->ClearConstraints();
            row->AddConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_ABS, 0.0f);
            row->AddConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, y);
            row->AddConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_ABS, 0.0f);
            if (GUILabel* label = dynamic_cast<GUILabel*>(row->FindElement("ButtonLabel")))
                label->SetTextAndFont(tutorial.title, 1, true);
            if (GUIButton* button = dynamic_cast<GUIButton*>(row->FindElement("Button")))
            {
                button->SetName(tutorial.title);
                button->SetArgument(std::string("training/") + tutorial.file);
            }
            list->AddChild(row);
            y += kRowHeight;
            ++rows;
        }
    list->SetInternalLength(kRowHeight * static_cast<float>(rows));
    list->SetSnapSpacing(kRowHeight);
    if (QX::EventManager* events = IState::GetEventManager())
        m_root->RegisterEvents(events, kFrontStateMask);
}

void HelpMenuState::ShowTutorialsTab()
{
    GUIElement* tutorials = Find(m_root.get(), "TutorialsTab");
    Show(tutorials, true);
    if (tutorials && IState::GetEventManager())
        tutorials->RegisterEvents(IState::GetEventManager(), kFrontStateMask);
    Show(Find(m_root.get(), "CommandsTab"), false);
    SetTabLabel(Find(m_root.get(), "button_commandsTab"), "CommandsLabel", "Commands");
}

void HelpMenuState::ShowCommandsTab()
{
    GUIElement* tutorials = Find(m_root.get(), "TutorialsTab");
    Show(tutorials, false);
    if (tutorials)
        tutorials->UnregisterEvents();
    Show(Find(m_root.get(), "CommandsTab"), true);
    SetTabLabel(Find(m_root.get(), "button_tutorialTab"), "TutorialsLabel", "Tutorials");
}

void HelpMenuState::OnTick(float)
{
    if (!m_root)
        return;
    GUIElement* tutorialsButton = Find(m_root.get(), "button_tutorialTab");
    GUIElement* commandsButton = Find(m_root.get(), "button_commandsTab");
    const glm::vec4 transparent = Colour("Transparent");
    SetColour(tutorialsButton, transparent);
    SetColour(commandsButton, transparent);
    const GUIElement* tutorials = Find(m_root.get(), "TutorialsTab");
    if (tutorials && tutorials->m_visible)
    {
        SetColour(tutorialsButton, Colour("Background"));
        SetTabLabel(tutorialsButton, "TutorialsLabel", "<b>Tutorials</b>");
    }
    else
    {
        SetColour(commandsButton, Colour("Background"));
        SetTabLabel(commandsButton, "CommandsLabel", "<b>Commands</b>");
    }
}

void HelpMenuState::PlayTutorial(const std::string& path)
{
    Core* core = GetCore();
    if (!core)
        return;
    PresentationManager* presentations = core->GetPresentationManager();
    if (presentations)
        presentations->StopPlaying(true);
    if (NarrationPlayer* narration = core->GetNarrationPlayer())
        narration->StopPlaying();
    if (presentations)
    {
        presentations->PlayPresentation(boost::filesystem::path(path));
        presentations->UpdatePresentationOverview();
    }
}

void HelpMenuState::AskOpenOnlineTutorials()
{
    AskOpenPage("Open online tutorials?", "helpTutorialsAddress");
}

void HelpMenuState::AskOpenOnlineCommands()
{
    AskOpenPage("Open online command list?", "helpCommandsAddress");
}

void HelpMenuState::AskOpenPage(const char* title, const char* addressVariable)
{
    Core* core = GetCore();
    m_machine->ShowPrompt("A browser window will be opened outside of VR.", title, "Cancel", "Open", "", [] {},
                          [core, addressVariable] {
                              // The address is read when the user agrees; the
                              // state may be gone by then.
                              const std::string address = ConfigManager::GetStringVariable(addressVariable);
                              if (address.empty())
                              {
                                  Print(PRINT_WARNING, "No page to open: the configuration variable \"%s\" is empty",
                                        addressVariable);
                                  PrintFunc("File:%s\nline:%d\n", kHelpMenuStateSourceName, __LINE__);
                                  return;
                              }
                              if (!Platform::OpenUrl(address))
                                  return;
                              if (HUD* hud = core ? core->GetHUD() : nullptr)
                                  hud->ShowText("Browser window opened", kBrowserMessageMs, 1);
                          },
                          nullptr);
}
