// The main menu's state: entry, tick and exit, the action table, folders,
// the view switches, relocating a project file, and opening one or two
// projects. The list itself is built in mainmenulist.cpp.
#include "menustates/mainmenustate.h"

#include <boost/filesystem/operations.hpp>

#include "capture/capturemanager.h"
#include "cards/cardmanager.h"
#include "configsettings/configmanager.h"
#include "datalibraries/volumelibrary/volumelibrary.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/filedialog/filedialog.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "screensaver/screensaver.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;
using Event = QX::BasicEvents::GUIAction;

constexpr const char* kMainMenuStateSourceName = "sources/menustates/mainmenustate";
// Where the unknown-event report says it comes from.
constexpr int kUnknownEventLine = 162;
constexpr const char* kPromptTitle = "Save visualization settings?";
constexpr const char* kPromptLabel = "Annotations are saved automatically. Before switching projects,<n>you can also "
                                     "save changes to visualization settings.";

void SetLabel(GUIElement* root, const char* name, const std::string& text)
{
    if (GUILabel* label = FindAs<GUILabel>(root, name))
        label->SetTextAndFlag(text, true);
}

void SetChecked(GUIElement* root, const char* name, bool checked)
{
    if (GUICheckBox* box = FindAs<GUICheckBox>(root, name))
        box->SetChecked(checked);
}

void SetVisibleByName(GUIElement* root, const char* name, bool visible)
{
    if (GUIElement* element = Find(root, name))
        element->m_visible = visible;
}

// The first texture of the element's material; null without one.
std::shared_ptr<QX::Texture> FirstTexture(GUIElement* element)
{
    if (!element)
        return nullptr;
    const std::shared_ptr<QX::Material>& material = element->GetRenderProxy().GetMaterial();
    if (!material || material->GetTextures().empty())
        return nullptr;
    return material->GetTextures().front();
}

void SetFirstTexture(GUIElement* element, const std::shared_ptr<QX::Texture>& texture)
{
    if (!element || !texture)
        return;
    const std::shared_ptr<QX::Material>& material = element->GetRenderProxy().GetMaterial();
    if (!material)
        return;
    std::vector<std::shared_ptr<QX::Texture>>& textures = material->GetTextures();
    if (textures.empty())
        textures.push_back(texture);
    else
        textures.front() = texture;
}
} // namespace

uint64_t MainMenuState::s_menuItemGenerationID = 0;
uint64_t MainMenuState::s_droppedThumbnails = 0;

MainMenuState::MainMenuState(MenuStateMachine* machine)
    : ActionMenuState(machine, kMainMenuStateSourceName, kUnknownEventLine)
{
}

MainMenuState::~MainMenuState()
{
    // A completion still queued must not reach the items that go with it.
    NextGeneration();
    m_itemTemplate.reset();
    m_alphabetTemplate.reset();
    m_actions.clear();
    m_firstProject.clear();
    m_secondProject.clear();
    m_letterPositions.clear();
}

// --- entry, tick, exit ---------------------------------------------------------------

void MainMenuState::OnEnter()
{
    QX::TextureManager* textures = QX::TextureManager::GetInstance();
    // Cached now, so that the first rebuild finds them loaded.
    textures->GetTexture("defaultProjectThumbnail.pvr", true);
    textures->GetTexture("folderClosed.pvr", true);

    GUILoader* loader = GUILoader::GetInstance();
    m_root.reset(loader->LoadDOC("MainMenu.xml"));
    if (QX::EventManager* events = IState::GetEventManager())
        events->Register<QX::BasicEvents::GUIAction>(this, VirtualDisplay::GetMask(0));
    m_refreshRequested = true;
    m_projectsFolder.clear();
    m_presentationsFolder.clear();
    m_itemTemplate.reset(loader->LoadDOC("MainMenuButtonTemplate.xml"));
    m_alphabetTemplate.reset(loader->LoadDOC("AlphabetButtonTemplate.xml"));
    GUIElement* root = m_root.get();
    for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
        SetVisibleByName(root, name, false);
    LoadFilterButtons();
    m_sortDescending = 0;

    const bool grid = ConfigManager::GetBoolVariable("useProjectGridView");
    SetChecked(root, "ButtonIconCheckBox", grid);
    SetLabel(root, "ViewLabel", grid ? "List view" : "Grid view");
    const bool presentations = ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
    SetChecked(root, "ViewPresentationsSwitchCheckBox", presentations);
    SetLabel(root, "ProjectsPresentationsLabel", presentations ? "Projects" : "Narrations");
    if (GUIElement* twoVolumes = Find(root, "TwoVolumeSelectionCheckbox"))
        twoVolumes->SetActive(!presentations);
    if (presentations)
    {
        const glm::vec4 inactive = Colour("InactiveLightGray");
        SetColour(Find(root, "TwoVolumeSelectionCheckbox"), inactive);
        SetColour(Find(root, "ButtonSelectMultiple"), inactive);
    }
    BindActions();
}

void MainMenuState::LoadFilterButtons()
{
    GUIElement* background = Find(m_root.get(), "Background");
    GUIElement* sorting = background ? background->FindElement("SortingButtons") : nullptr;
    GUIElement* container = sorting ? sorting->FindElement("filterContainer") : nullptr;
    std::unique_ptr<GUIElement> filters(GUILoader::GetInstance()->LoadDOC("FilterCheckBoxTemplate.xml"));
    if (!container || !filters)
        return;
    container->DeleteChildren();
    if (QX::EventManager* events = IState::GetEventManager())
        filters->RegisterEvents(events, kFrontStateMask);
    container->AddChild(filters.release());
}

void MainMenuState::BindActions()
{
    m_actions.clear();
    m_actions["close_menu"] = [this](const Event&) {
        if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
            display->SetViewVisible(0, false);
    };
    m_actions["mm_config"] = [this](const Event&) {
        const ScreenSaver* saver = GetCore() ? GetCore()->GetScreenSaver() : nullptr;
        if (!(saver && saver->GetIsExhibitMode()))
            m_machine->PushState<ConfigMenuState>();
    };
    m_actions["mm_help"] = [this](const Event&) {
        const ScreenSaver* saver = GetCore() ? GetCore()->GetScreenSaver() : nullptr;
        if (!(saver && saver->GetIsExhibitMode()))
            m_machine->PushState<HelpMenuState>();
    };
    m_actions["presentation_action"] = [this](const Event& a) {
        if (PresentationManager* presentations = GetCore() ? GetCore()->GetPresentationManager() : nullptr)
            presentations->PlayPresentation(a.m_argument, 0);
    };
    m_actions["dense_voxel_action"] = [this](const Event& a) { OnProjectAction(a); };
    m_actions["folder_action"] = [this](const Event& a) { OnFolderAction(a); };
    m_actions["mm_refresh_scroll_items"] = [this](const Event&) { m_refreshRequested = true; };
    m_actions["previous_dir"] = [this](const Event&) { OnPreviousDir(); };
    m_actions["bad_dense_voxel_path"] = [this](const Event& a) { OnRelocateProject(a); };
    m_actions["sort_name"] = [this](const Event&) {
        m_sortDescending = m_sortDescending == 0 ? 1 : 0;
        m_refreshRequested = true;
    };
    m_actions["icon_view"] = [this](const Event&) { OnToggleGridView(); };
    m_actions["projects_presentations_switch"] = [this](const Event&) { OnTogglePresentations(); };
    m_actions["select_multiple"] = [this](const Event&) { OnToggleSelectMultiple(); };
    m_actions["first_project"] = [this](const Event&) {
        m_selectingFirst = true;
        m_selectingSecond = false;
    };
    m_actions["second_project"] = [this](const Event&) {
        m_selectingFirst = false;
        m_selectingSecond = true;
    };
    m_actions["confirm_selection"] = [this](const Event&) { OnConfirmSelection(); };
    m_actions["letter"] = [this](const Event& a) { ScrollToLetter(a); };
}

void MainMenuState::OnTick(float)
{
    if (ConfigManager::GetBoolVariable("useProjectGridView"))
        if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
        {
            const GUILayoutContext surface = display->GetSurface(0);
            const float width = static_cast<float>(surface.widthPixels) * surface.pointsPerPixelX;
            if (width != m_gridSurfaceWidth)
            {
                m_gridSurfaceWidth = width;
                m_refreshRequested = true;
            }
        }
    if (m_refreshRequested)
    {
        RefreshScrollItems();
        m_refreshRequested = false;
    }
    UpdateAlphabetHighlight();
}

void MainMenuState::OnExit()
{
    NextGeneration();
}

// --- folders and views -------------------------------------------------------------------

std::string& MainMenuState::CurrentFolder()
{
    return ConfigManager::GetBoolVariable("showPresentationsInMainMenu") ? m_presentationsFolder : m_projectsFolder;
}

const std::string& MainMenuState::GetCurrentFolder() const
{
    return ConfigManager::GetBoolVariable("showPresentationsInMainMenu") ? m_presentationsFolder : m_projectsFolder;
}

void MainMenuState::OnFolderAction(const Event& action)
{
    std::string& folder = CurrentFolder();
    // Library folders are '\'-separated names.
    folder = folder.empty() ? action.m_argument : folder + "\\" + action.m_argument;
    m_refreshRequested = true;
}

void MainMenuState::OnPreviousDir()
{
    std::string& folder = CurrentFolder();
    const size_t last = folder.rfind('\\');
    folder = last == std::string::npos ? std::string() : folder.substr(0, last);
    m_refreshRequested = true;
}

void MainMenuState::OnToggleGridView()
{
    const bool grid = !ConfigManager::GetBoolVariable("useProjectGridView");
    ConfigManager::SetBoolVariable("useProjectGridView", grid);
    SetLabel(m_root.get(), "ViewLabel", grid ? "List view" : "Grid view");
    m_refreshRequested = true;
}

void MainMenuState::OnTogglePresentations()
{
    const bool presentations = !ConfigManager::GetBoolVariable("showPresentationsInMainMenu");
    ConfigManager::SetBoolVariable("showPresentationsInMainMenu", presentations);
    m_refreshRequested = true;
    GUIElement* root = m_root.get();
    if (presentations)
    {
        m_twoVolumeMode = false;
        SetChecked(root, "TwoVolumeSelectionCheckbox", false);
        SetLabel(root, "TwoVolumeLabel", "Open two projects");
        const glm::vec4 inactive = Colour("InactiveLightGray");
        SetColour(Find(root, "TwoVolumeSelectionCheckbox"), inactive);
        SetColour(Find(root, "ButtonSelectMultiple"), inactive);
        for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
            SetVisibleByName(root, name, false);
    }
    else
    {
        SetColour(Find(root, "TwoVolumeSelectionCheckbox"), Colour("White"));
        SetColour(Find(root, "ButtonSelectMultiple"), Colour("Button"));
    }
    SetLabel(root, "ProjectsPresentationsLabel", presentations ? "Projects" : "Narrations");
}

void MainMenuState::OnRelocateProject(const Event& action)
{
    VolumeLibrary* library = GetCore() ? GetCore()->GetVolumeLibrary() : nullptr;
    if (!library || !library->HasEntry(action.m_argument))
        return;
    VolumeLibrary::LibraryEntry entry = library->GetEntry(action.m_argument);
    boost::system::error_code error;
    const boost::filesystem::path workingDirectory = boost::filesystem::current_path(error);
    std::string path;
    const bool chosen = FileDialog::OpenProjectFile(path);
    // The dialog may have moved the process elsewhere; relative paths of
    // everything else still mean what they meant.
    if (!workingDirectory.empty())
    {
        boost::system::error_code back;
        boost::filesystem::current_path(workingDirectory, back);
        if (back)
            Print(PRINT_WARNING, "The working directory could not be set back to %s: %s", workingDirectory.c_str(),
                  back.message().c_str());
    }
    if (!chosen || path.empty())
        return;
    entry.path = path;
    library->PutEntry(entry, std::string(), true);
    m_refreshRequested = true;
}

// --- two projects ------------------------------------------------------------------------

void MainMenuState::OnToggleSelectMultiple()
{
    if (ConfigManager::GetBoolVariable("showPresentationsInMainMenu"))
        return;
    m_twoVolumeMode = !m_twoVolumeMode;
    m_refreshRequested = true;
    GUIElement* root = m_root.get();
    for (const char* name : {"ConfirmButton", "FirstProjectButton", "SecondProjectButton"})
        SetVisibleByName(root, name, m_twoVolumeMode);
    SetChecked(root, "TwoVolumeSelectionCheckbox", m_twoVolumeMode);
    SetLabel(root, "TwoVolumeLabel", m_twoVolumeMode ? "Open one project" : "Open two projects");
}

GUIElement* MainMenuState::FindItemButton(const std::string& name) const
{
    return name.empty() ? nullptr : Find(m_root.get(), name);
}

void MainMenuState::UnmarkItem(const std::string& name)
{
    GUIElement* button = FindItemButton(name);
    if (!button)
        return;
    SetColour(button->FindElement("thumbnailContainer"), Colour("TransparentGray"));
    SetVisibleByName(button, "Number", false);
}

void MainMenuState::MarkItem(GUIElement* button, int slot)
{
    SetColour(button->FindElement("thumbnailContainer"), Colour("Accent"));
    GUILabel* number = dynamic_cast<GUILabel*>(button->FindElement("Number"));
    const char* text = slot == 1 ? "1" : "2";
    if (number)
    {
        number->m_visible = true;
        if (ConfigManager::GetBoolVariable("useProjectGridView"))
            number->SetTextAndFont(text, TextEngine::GetInstance()->GetFontStyleIndex("Heading2"), true);
        else
            number->SetTextAndFlag(text, true);
    }
    SetFirstTexture(Find(m_root.get(), slot == 1 ? "FirstProjectIcon" : "SecondProjectIcon"),
                    FirstTexture(button->FindElement("thumbnail")));
}

void MainMenuState::ExchangeSlots(GUIElement* button, GUIElement* firstButton)
{
    GUILabel* pressed = dynamic_cast<GUILabel*>(button->FindElement("Number"));
    GUILabel* first = dynamic_cast<GUILabel*>(firstButton->FindElement("Number"));
    if (pressed && first)
    {
        const std::string text = pressed->m_text;
        pressed->SetTextAndFlag(first->m_text, true);
        first->SetTextAndFlag(text, true);
    }
    std::swap(m_firstProject, m_secondProject);
    GUIElement* firstIcon = Find(m_root.get(), "FirstProjectIcon");
    GUIElement* secondIcon = Find(m_root.get(), "SecondProjectIcon");
    const std::shared_ptr<QX::Texture> a = FirstTexture(firstIcon);
    const std::shared_ptr<QX::Texture> b = FirstTexture(secondIcon);
    SetFirstTexture(firstIcon, b);
    SetFirstTexture(secondIcon, a);
}

void MainMenuState::OnProjectAction(const Event& action)
{
    const std::string name = action.m_argument;
    if (!m_twoVolumeMode)
    {
        VolumeLibrary* library = GetCore() ? GetCore()->GetVolumeLibrary() : nullptr;
        if (!library || !library->HasEntry(name))
            return;
        if (!GetCore()->GetCurrentProject())
        {
            OpenProject(name, std::string());
            return;
        }
        AskBeforeLeaving([name](MainMenuState* menu) { menu->OpenProject(name, std::string()); },
                         [name](MainMenuState* menu) { menu->SaveSettingsAndOpen(name); });
        return;
    }

    bool placed = false;
    if (m_firstProject.empty() || m_selectingFirst)
    {
        GUIElement* firstButton = FindItemButton(m_firstProject);
        if (name != m_secondProject)
        {
            if (!m_firstProject.empty() && firstButton)
                UnmarkItem(m_firstProject);
            m_firstProject = name;
            m_selectingFirst = false;
            m_selectingSecond = true;
            placed = true;
        }
        else if (m_selectingFirst && firstButton)
        {
            if (GUIElement* button = FindItemButton(name))
                ExchangeSlots(button, firstButton);
            else
                std::swap(m_firstProject, m_secondProject);
            m_selectingFirst = false;
            m_selectingSecond = true;
            placed = true;
        }
    }
    if (!placed && (m_secondProject.empty() || m_selectingSecond))
    {
        GUIElement* secondButton = FindItemButton(m_secondProject);
        if (name != m_firstProject)
        {
            if (!m_secondProject.empty() && secondButton)
                UnmarkItem(m_secondProject);
            m_secondProject = name;
            m_selectingSecond = false;
            m_selectingFirst = true;
        }
        else if (m_selectingSecond && secondButton)
        {
            if (GUIElement* button = FindItemButton(name))
                ExchangeSlots(button, secondButton);
            else
                std::swap(m_firstProject, m_secondProject);
            m_selectingSecond = false;
            m_selectingFirst = true;
        }
    }
    GUIElement* button = FindItemButton(name);
    if (button && (button->GetName() == m_firstProject || button->GetName() == m_secondProject))
        MarkItem(button, button->GetName() == m_firstProject ? 1 : 2);
}

void MainMenuState::OnConfirmSelection()
{
    if (m_firstProject.empty() || m_secondProject.empty())
        return;
    if (!GetCore() || !GetCore()->GetCurrentProject())
    {
        OpenProject(m_firstProject, m_secondProject);
        return;
    }
    // The slots are read when the option is chosen.
    AskBeforeLeaving([](MainMenuState* menu) { menu->OpenProject(menu->m_firstProject, menu->m_secondProject); },
                     [](MainMenuState* menu) {
                         if (!menu->SaveOpenProjects())
                             return;
                         menu->m_machine->ShowPrompt("Settings Saved", 2.0f);
                         menu->OpenProject(menu->m_firstProject, menu->m_secondProject);
                     });
}

void MainMenuState::AskBeforeLeaving(std::function<void(MainMenuState*)> leave,
                                     std::function<void(MainMenuState*)> saveAndLeave)
{
    MenuStateMachine* machine = m_machine;
    // The options run later, from the prompt; by then this menu may be gone.
    const auto onStack = [machine, this](const std::function<void(MainMenuState*)>& run) {
        return [machine, this, run] {
            for (IState* state : machine->GetStates())
                if (state == this)
                {
                    run(this);
                    return;
                }
        };
    };
    machine->ShowPrompt(kPromptLabel, kPromptTitle, "Cancel", "Exit", "Save & Exit", [] {}, onStack(leave),
                        onStack(saveAndLeave));
}

bool MainMenuState::SaveOpenProjects()
{
    Core* core = GetCore();
    bool saved = true;
    if (VoxelProject* current = core->GetCurrentProject())
        saved = current->SaveSettings() && saved;
    if (VoxelProject* attached = core->GetAttachedProject())
        saved = attached->SaveSettings() && saved;
    // Leaving now would lose the settings the user asked to keep.
    if (!saved)
        m_machine->ShowPrompt("Settings could not be saved", 2.0f);
    return saved;
}

void MainMenuState::SaveSettingsAndOpen(std::string name)
{
    if (!SaveOpenProjects())
        return;
    if (CaptureManager* capture = GetCore()->GetCaptureManager())
    {
        capture->SetReciever(nullptr);
        capture->SetIsThumbnailCapture(false);
    }
    m_machine->ShowPrompt("Settings saved", 1.0f);
    OpenProject(std::move(name), std::string());
}

void MainMenuState::OpenProject(std::string name, std::string attached)
{
    Core* core = GetCore();
    if (!core)
        return;
    if (CardManager* cards = core->GetCardManager())
        cards->SetIsRestoringSharedCard(true);
    MultiplayerClient* client = core->GetMultiplayerClient();
    if (client)
    {
        client->UpdateOpenedProject(name);
        if (!attached.empty())
            client->UpdateAttachedProject(attached);
        if (client->GetState() == MultiplayerClient::Connected)
            return;
    }
    MenuStateMachine* machine = m_machine;
    machine->PushState<ProjectViewerMenuState>();
    if (!machine->IsProjectViewerState())
        return;
    VolumeLibrary* library = core->GetVolumeLibrary();
    const VolumeLibrary::LibraryEntry entry = library->GetEntry(name);
    BaseProject* base = core->GetProject();
    VoxelProject* project = base ? base->ToVoxelProject() : nullptr;
    if (!project)
        return;
    project->SetProjectName(name);
    project->OpenProjectFile(entry.path.c_str(), false, true);
    if (!project->IsOpen())
    {
        // Leaving the viewer closes the empty project; this menu stays.
        machine->PopState();
        machine->ShowPrompt(name + " could not be opened", 3.0f);
        return;
    }
    project->ShareProjectSettings();
    machine->ReloadProjectDependentMenus(project->GetChannelCount());
    project->LoadFirstFrame();
    project->FadeBoundingBox();

    if (!attached.empty())
    {
        const VolumeLibrary::LibraryEntry second = library->GetEntry(attached);
        VoxelProject* other = new VoxelProject(core, true);
        other->Init();
        other->SetIsCurrent(false);
        other->SetIsBound(true);
        core->SetAttachedProject(other);
        other->ResetFrameHz();
        other->SetProjectName(attached);
        other->OpenProjectFile(second.path.c_str(), true, true);
        if (other->IsOpen())
        {
            other->ShareProjectSettings();
            machine->ReloadProjectDependentMenus(project->GetChannelCount());
            other->ResetPositionInRoom();
            other->LoadFirstFrame();
            other->FadeBoundingBox();
        }
        else
        {
            // The bound project stays open alone.
            core->SetAttachedProject(nullptr);
            if (client)
                client->UpdateAttachedProject("\n");
            machine->ShowPrompt(attached + " could not be opened", 3.0f);
        }
    }

    machine->PushState<DenseVoxelActionMenuState>();
    if (VirtualDisplay* display = core->GetVirtualDisplay())
    {
        display->SetViewVisible(0, false);
        display->ResetPosition(true, false);
    }
}
