#include "toolchain/components/narrator/narratortoolmenuhandler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "audio/audioscene.h"
#include "audio/voiceprompt.h"
#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"
#include "engine/core.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "learningmodules/learningmodulestate.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "online/login/userauthenticator.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/narrator/narratortoollogic.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"

namespace fs = boost::filesystem;

namespace
{
constexpr uint64_t kNarratorMenuPrimaryMask = 8;
constexpr uint64_t kNarratorMenuSecondaryMask = 16;
const char* const kNarratorMenuRoot = "narration";
const char* const kNarratorMenuNarrationExtension = ".ovn";
const char* const kNarratorMenuLearningModuleExtension = ".ova";
const char* const kNarratorMenuButtons[] = {"pause_play_button",          "restore_state_button",
                                "record_video_button",        "recording_capture_button",
                                "delete_current_recording_button", "trim_remaining_button"};

std::string NarratorMenuLower(const std::string& text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool NarratorMenuSameFolder(const fs::path& a, const fs::path& b)
{
    return NarratorMenuLower(a.generic_string()) == NarratorMenuLower(b.generic_string());
}

void NarratorMenuRemoveElement(GUIElement* row, const char* name)
{
    delete row->DetachElementByName(name);
}

void NarratorMenuTint(GUIElement* element, const char* colour)
{
    if (element)
        element->GetRenderProxy().SetColor(GUILoader::GetInstance()->GetColorVariable(colour));
}

void NarratorMenuSetButton(GUIElement* element, bool enabled)
{
    if (!element)
        return;
    element->SetActive(enabled);
    NarratorMenuTint(element, enabled ? "Accent" : "InactiveLightGray");
}

void NarratorMenuSetLabelText(GUIElement* element, const std::string& text)
{
    GUILabel* label = dynamic_cast<GUILabel*>(element);
    if (label && label->m_text != text)
        label->SetTextAndFlag(text, true);
}

void NarratorMenuSetAction(GUIElement* element, const std::string& action, const std::string& argument)
{
    if (GUIButton* button = dynamic_cast<GUIButton*>(element))
    {
        button->SetAction(action);
        button->SetArgument(argument);
    }
}

bool NarratorMenuConnected(const MultiplayerClient* client)
{
    return client &&
           (client->GetState() == MultiplayerClient::Connected || client->GetState() == MultiplayerClient::Paused);
}

std::string NarratorMenuProjectName(BaseProject* project)
{
    return project ? project->GetProjectName() : std::string();
}
} // namespace

bool NarratorToolMenuHandler::s_filterOpenedProjects = false;
bool NarratorToolMenuHandler::s_isPresentationSelected = false;
bool NarratorToolMenuHandler::s_isLearningModuleSelected = false;
std::string NarratorToolMenuHandler::s_highlightedPath;
constexpr float NarratorToolMenuHandler::kRowPitch;

NarratorToolMenuHandler::NarratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
    m_buttonTemplate.reset(GUILoader::GetInstance()->LoadDOC("NarratorToolButtonTemplate.xml"));
    if (m_buttonTemplate)
        GUILoader::KeepOwnPosition(m_buttonTemplate.get());
    else
        Print(PRINT_WARNING, "NarratorToolButtonTemplate.xml did not load: the narrator's list stays empty.");
}

NarratorToolMenuHandler::~NarratorToolMenuHandler() = default;

void NarratorToolMenuHandler::ResetSharedState()
{
    s_filterOpenedProjects = false;
    s_isPresentationSelected = false;
    s_isLearningModuleSelected = false;
    s_highlightedPath.clear();
}

std::string NarratorToolMenuHandler::RemoveInvalidNameCharacters(std::string name)
{
    static const std::string invalid = "\\/:*?\"<>|.";
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) { return invalid.find(c) != std::string::npos; }),
               name.end());
    return name;
}

const char* NarratorToolMenuHandler::StateDescription(int state)
{
    switch (state)
    {
    case NarrationPlayer::Idle:
        return "<b><c#FFFFFF88>IDLE</c></b>";
    case NarrationPlayer::Recording:
        return "<b><c#FFFFFF88>RECORDING</c></b>";
    case NarrationPlayer::Playing:
        return "<b><c#FFFFFF88>PLAYING</c></b>";
    case NarrationPlayer::Paused:
        return "<b><c#FFFFFF88>PAUSED</c></b>";
    case NarrationPlayer::AwaitingSave:
        return "<b><c#FFFFFF88>CONFIRM</c></b>";
    default:
        return "";
    }
}

void NarratorToolMenuHandler::RunLearningModule(Core* core, const std::string& nameOrPath)
{
    if (LearningModuleState* modules = core ? core->GetLearningModuleState() : nullptr)
        modules->RunLearningModule(nameOrPath);
}

std::string NarratorToolMenuHandler::HighlightedNarration(const std::string& highlightedName)
{
    if (!s_highlightedPath.empty() && fs::path(s_highlightedPath).stem().string() == highlightedName)
        return s_highlightedPath;
    return highlightedName;
}

bool NarratorToolMenuHandler::LessIgnoringCase(const std::string& a, const std::string& b)
{
    return NarratorMenuLower(a) < NarratorMenuLower(b);
}

NarrationPlayer* NarratorToolMenuHandler::Player() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetNarrationPlayer() : nullptr;
}

GUIElement* NarratorToolMenuHandler::Find(const char* name) const
{
    return m_menuRoot ? m_menuRoot->FindElement(name) : nullptr;
}

bool NarratorToolMenuHandler::IsOwnHandDirty() const
{
    NarrationPlayer* player = Player();
    if (!player)
        return false;
    const std::pair<bool, bool> dirty = player->GetAreMenusDirty();
    return m_tool->IsPrimary() ? dirty.first : dirty.second;
}

void NarratorToolMenuHandler::ClearOwnHandDirty()
{
    if (NarrationPlayer* player = Player())
    {
        const std::pair<bool, bool> dirty = player->GetAreMenusDirty();
        player->SetAreMenusDirty(m_tool->IsPrimary() ? std::make_pair(false, dirty.second)
                                                     : std::make_pair(dirty.first, false));
    }
}

void NarratorToolMenuHandler::MarkDirty() const
{
    if (NarrationPlayer* player = Player())
        player->SetAreMenusDirty({true, true});
}

void NarratorToolMenuHandler::Highlight(const std::string& name, const std::string& libraryPath)
{
    if (NarrationPlayer* player = Player())
        player->SetNameHighlightedInToolMenus(name);
    s_highlightedPath = libraryPath;
}

void NarratorToolMenuHandler::ReadParameters(const pugi::xml_node&)
{
}

void NarratorToolMenuHandler::ShowVolume(float gain)
{
    if (GUISlider* slider = dynamic_cast<GUISlider*>(Find("volume_slider")))
    {
        slider->SetRange(0.0f, 4.0f);
        slider->SetValue(gain);
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.1fx", gain);
    NarratorMenuSetLabelText(Find("volume_value"), text);
}

GUIElement* NarratorToolMenuHandler::CreateMenu()
{
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("NarratorToolMenu.xml");
    if (!m_menuRoot)
        return nullptr;
    Core* core = m_tool->GetCore();
    if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(Find("filter_opened_projects_checkbox")))
        box->SetChecked(s_filterOpenedProjects);
    const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
    if (AudioScene* audio = core ? core->GetAudioScene() : nullptr)
        audio->SetGlobalGain(gain);
    ShowVolume(gain);
    MarkDirty();
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    if (!(selector && selector->ShouldUseVirtualDisplay()))
    {
        for (const char* name : kNarratorMenuButtons)
            NarratorMenuSetButton(Find(name), false);
        ShowBackButton(false);
    }
    return m_menuRoot;
}

void NarratorToolMenuHandler::SetButtons(bool canPlay, bool playing, bool capture, bool remove, bool trim)
{
    NarrationPlayer* player = Player();
    const int state = player ? player->GetState() : 0;
    const bool named = player && !player->GetNameHighlightedInToolMenus().empty();
    NarratorMenuSetButton(Find("pause_play_button"), canPlay);
    NarratorMenuSetButton(Find("restore_state_button"),
              canPlay && !playing && !s_isPresentationSelected && !s_isLearningModuleSelected);
    NarratorMenuSetButton(Find("record_video_button"), canPlay && !playing && !s_isLearningModuleSelected && named);
    NarratorMenuSetLabelText(Find("pause_play_label"), state == NarrationPlayer::Playing ? "Pause" : "Play");
    NarratorMenuSetButton(Find("recording_capture_button"), capture);
    NarratorMenuSetLabelText(Find("capture_label"), state == NarrationPlayer::Idle ? "Record" : "Stop");
    NarratorMenuSetButton(Find("delete_current_recording_button"), remove && !s_isPresentationSelected);
    NarratorMenuSetButton(Find("trim_remaining_button"), trim);
}

void NarratorToolMenuHandler::SetStateText(int state)
{
    NarratorMenuSetLabelText(Find("state_description"), StateDescription(state));
}

void NarratorToolMenuHandler::ShowBackButton(bool shown)
{
    if (GUIElement* back = Find("BackButton"))
        back->m_visible = shown;
}

void NarratorToolMenuHandler::ScrollToTop()
{
    if (GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find("recordings_scrollwindow")))
        list->SetScrollOffset(0.0f);
}

void NarratorToolMenuHandler::Update(float)
{
    NarrationPlayer* player = Player();
    if (!player || !m_menuRoot)
        return;
    Core* core = m_tool->GetCore();
    const bool primary = m_tool->IsPrimary();
    const bool hasProject = core->GetProject() != nullptr;
    GUIElement* list = Find("recordings_scrollwindow");
    if (m_hadProject && !hasProject)
    {
        m_hadProject = false;
        MarkDirty();
    }
    else if (IsOwnHandDirty() && player->GetState() != NarrationPlayer::Idle && list && list->GetChildren().empty())
        ClearOwnHandDirty();
    m_hadProject = hasProject;

    const int state = player->GetState();
    const bool named = !player->GetNameHighlightedInToolMenus().empty();
    const bool guest = NarratorToolLogic::IsSessionGuest(core);
    if (guest && !m_wasGuest)
        if (HUD* hud = core->GetHUD())
            hud->ShowTimedMessage("Only the session's host plays narrations while connected.", 5000);
    m_wasGuest = guest;
    switch (state)
    {
    case NarrationPlayer::Idle:
        SetButtons(named && !guest, false, !NarratorMenuConnected(core->GetMultiplayerClient()), named, false);
        if (m_previousState == NarrationPlayer::Recording)
            MarkDirty();
        break;
    case NarrationPlayer::Recording:
        s_isPresentationSelected = false;
        s_isLearningModuleSelected = false;
        SetButtons(false, false, true, false, false);
        break;
    case NarrationPlayer::Playing:
        SetButtons(true, true, true, false, false);
        if (m_previousState != NarrationPlayer::Playing)
            MarkDirty();
        break;
    case NarrationPlayer::Paused:
    {
        PresentationManager* presentations = core->GetPresentationManager();
        SetButtons(true, false, true, false, !(presentations && presentations->GetState() == 1));
        if (m_previousState != NarrationPlayer::Paused)
            MarkDirty();
        break;
    }
    case NarrationPlayer::AwaitingSave:
        SetButtons(false, false, false, false, false);
        break;
    default:
        Print(PRINT_ERROR, "Unhandled state in NarratorToolMenuHandler::Update()");
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        break;
    }
    SetStateText(state);
    m_previousState = state;

    ShowBackButton(!(NarratorMenuLower(m_narrationFolder.generic_string()) == kNarratorMenuRoot && m_presentationFolder.empty()));

    const std::pair<bool, bool> volume = player->GetShouldUpdateVolumeSlider();
    if (volume.first || volume.second)
    {
        ShowVolume(ConfigManager::GetFloatVariable("globalAudioGain"));
        player->SetShouldUpdateVolumeSlider(primary ? std::make_pair(false, volume.second)
                                                    : std::make_pair(volume.first, false));
    }

    if (IsOwnHandDirty())
    {
        if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(Find("filter_opened_projects_checkbox")))
            if (box->IsChecked() != s_filterOpenedProjects)
                box->SetChecked(s_filterOpenedProjects);
        RebuildRecordingList();
        ClearOwnHandDirty();
    }
}

GUIElement* NarratorToolMenuHandler::NewRow(const std::string& name, float y) const
{
    GUIElement* row = m_buttonTemplate->Clone();
    row->SetName(name);
    row->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, y);
    // The row's parts are named after it too, so that FindElement reaches
    // each row's own button.
    if (GUIElement* button = row->FindElement("Button"))
        button->SetName(name + " Button");
    return row;
}

void NarratorToolMenuHandler::AddNarrationRows(float& y)
{
    Core* core = m_tool->GetCore();
    NarrationLibrary* library = core->GetNarrationLibrary();
    NarrationPlayer* player = Player();
    GUIElement* list = Find("recordings_scrollwindow");

    GUIElement* header = NewRow("narration_header", 0.0f);
    NarratorMenuRemoveElement(header, "RenameButton");
    GUIElement* button = header->FindElement("narration_header Button");
    button->SetConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, 10.0f);
    const std::string folderName = m_narrationFolder.filename().string();
    GUIElement* label = header->FindElement("ButtonLabel");
    NarratorMenuSetLabelText(label, NarratorMenuLower(m_narrationFolder.generic_string()) == kNarratorMenuRoot ? "Scenes" : folderName);
    label->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 15.0f);
    NarratorMenuRemoveElement(header, m_narrationRootExpanded ? "ButtonIconClosed" : "ButtonIconOpen");
    NarratorMenuSetAction(button, "narration_rootfolder", m_narrationFolder.generic_string());
    button->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 0.0f);
    list->AddChild(header);
    y = kRowPitch;
    if (!m_narrationRootExpanded || !library)
        return;

    struct Entry
    {
        bool folder;
        fs::path path;
    };
    std::map<int, std::vector<Entry>> entries;
    for (const fs::path& folder : library->GetFolders())
        if (NarratorMenuSameFolder(folder.parent_path(), m_narrationFolder))
            entries[library->GetIndexByPath(folder)].push_back({true, folder});
    for (const fs::path& file : library->GetFiles())
    {
        const std::string extension = NarratorMenuLower(file.extension().string());
        if ((extension == kNarratorMenuNarrationExtension || extension == kNarratorMenuLearningModuleExtension) &&
            NarratorMenuSameFolder(file.parent_path(), m_narrationFolder))
            entries[library->GetIndexByPath(file)].push_back({false, file});
    }

    const std::string current = NarratorMenuProjectName(core->GetCurrentProject());
    const std::string attached = NarratorMenuProjectName(core->GetAttachedProject());
    for (const auto& slot : entries)
        for (const Entry& entry : slot.second)
        {
            const std::string path = entry.path.generic_string();
            if (entry.folder)
            {
                GUIElement* row = NewRow(path, y);
                NarratorMenuRemoveElement(row, "RenameButton");
                GUIElement* rowButton = row->FindElement(path + " Button");
                rowButton->SetConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, 10.0f);
                GUIElement* rowLabel = row->FindElement("ButtonLabel");
                NarratorMenuSetLabelText(rowLabel, entry.path.filename().string());
                rowLabel->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 15.0f);
                NarratorMenuRemoveElement(row, "ButtonIconOpen");
                NarratorMenuSetAction(rowButton, "narration_subfolder", path);
                rowButton->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 3.0f);
                list->AddChild(row);
                y += kRowPitch;
                continue;
            }
            const std::string file = entry.path.filename().string();
            const std::string base = entry.path.stem().string();
            const bool module = NarratorMenuLower(entry.path.extension().string()) == kNarratorMenuLearningModuleExtension;
            if (s_filterOpenedProjects)
            {
                // The row's own file: a name alone is the first file of that
                // name, and a module's are its exercises' projects.
                const std::vector<std::string> required =
                    module ? LearningModuleState::LoadFromOVA(core, path).GetProjectNames()
                           : player->GetRecordingRequiredProjects(path);
                const bool uses = std::any_of(required.begin(), required.end(), [&](const std::string& name) {
                    return (!current.empty() && name == current) || (!attached.empty() && name == attached);
                });
                if (!uses)
                    continue;
                if (player->GetNameHighlightedInToolMenus().empty())
                {
                    Highlight(base, path);
                    s_isPresentationSelected = false;
                    s_isLearningModuleSelected = module;
                }
            }
            GUIElement* row = NewRow(path, y);
            NarratorMenuRemoveElement(row, "ButtonIconOpen");
            NarratorMenuRemoveElement(row, "ButtonIconClosed");
            GUIElement* rowButton = row->FindElement(path + " Button");
            if (core->GetTorchMode())
            {
                GUIElement* rename = row->FindElement("RenameButton");
                rename->SetName(path + " RenameButton");
                NarratorMenuSetAction(rename, "rename_narration", path);
            }
            else
            {
                NarratorMenuRemoveElement(row, "RenameButton");
                rowButton->SetConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, 10.0f);
            }
            NarratorMenuSetAction(rowButton, module ? "selected_learningModule" : "selected_recording", path);
            NarratorMenuSetLabelText(row->FindElement("ButtonLabel"), file);
            const std::string highlighted = player->GetNameHighlightedInToolMenus();
            const bool isHighlighted =
                !s_isPresentationSelected && highlighted == base && (s_highlightedPath.empty() || s_highlightedPath == path);
            if (isHighlighted)
                NarratorMenuTint(rowButton, "Background");
            list->AddChild(row);
            y += kRowPitch;
        }
}

void NarratorToolMenuHandler::AddPresentationRows(float& y)
{
    Core* core = m_tool->GetCore();
    PresentationLibrary* library = core->GetPresentationLibrary();
    NarrationPlayer* player = Player();
    GUIElement* list = Find("recordings_scrollwindow");

    GUIElement* header = NewRow("presentation_header", y);
    NarratorMenuRemoveElement(header, "RenameButton");
    GUIElement* button = header->FindElement("presentation_header Button");
    button->SetConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, 10.0f);
    GUIElement* label = header->FindElement("ButtonLabel");
    NarratorMenuSetLabelText(label, m_presentationFolder.empty() ? "Narrations" : m_presentationFolder.filename().string());
    label->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 15.0f);
    NarratorMenuRemoveElement(header, m_presentationRootExpanded ? "ButtonIconClosed" : "ButtonIconOpen");
    NarratorMenuSetAction(button, "presentation_rootfolder", "");
    button->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_PT, 0.0f);
    list->AddChild(header);
    y += kRowPitch;
    if (!m_presentationRootExpanded || !library)
        return;

    std::vector<std::string> folders;
    for (const fs::path& folder : library->GetFolders())
        if (NarratorMenuSameFolder(folder.parent_path(), m_presentationFolder))
            folders.push_back(folder.filename().string());
    std::vector<std::string> files;
    for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries())
        if (NarratorMenuSameFolder(entry.parentPath, m_presentationFolder))
            files.push_back(entry.fileName);
    std::sort(folders.begin(), folders.end(), LessIgnoringCase);
    std::sort(files.begin(), files.end(), LessIgnoringCase);
    std::vector<std::pair<bool, std::string>> items; // (is a file, name)
    for (const std::string& folder : folders)
        items.emplace_back(false, folder);
    for (const std::string& file : files)
        items.emplace_back(true, file);

    for (const auto& item : items)
    {
        const bool isFile = item.first && NarratorMenuLower(fs::path(item.second).extension().string()) == ".ovp";
        if (player->GetNameHighlightedInToolMenus().empty())
        {
            const std::pair<bool, std::string>& last = items.back();
            Highlight(last.first ? fs::path(last.second).stem().string() : last.second);
            s_isPresentationSelected = true;
            s_isLearningModuleSelected = false;
        }
        const std::string stem = isFile ? fs::path(item.second).stem().string() : item.second;
        const std::string name = "presentation:" + (m_presentationFolder / item.second).generic_string();
        GUIElement* row = NewRow(name, y);
        NarratorMenuRemoveElement(row, "RenameButton");
        NarratorMenuRemoveElement(row, "ButtonIconOpen");
        GUIElement* rowButton = row->FindElement(name + " Button");
        rowButton->SetConstraint(GUI_CONSTRAINT_RIGHT, GUI_UNIT_REL, 10.0f);
        GUIElement* rowLabel = row->FindElement("ButtonLabel");
        NarratorMenuSetLabelText(rowLabel, stem);
        if (isFile)
        {
            NarratorMenuRemoveElement(row, "ButtonIconClosed");
            NarratorMenuSetAction(rowButton, "selected_presentation", stem);
            if (s_isPresentationSelected && player->GetNameHighlightedInToolMenus() == stem)
                NarratorMenuTint(rowButton, "Background");
        }
        else
        {
            NarratorMenuSetAction(rowButton, "presentation_subfolder", stem);
            rowLabel->SetConstraint(GUI_CONSTRAINT_LEFT, GUI_UNIT_REL, 15.0f);
        }
        list->AddChild(row);
        y += kRowPitch;
    }
}

void NarratorToolMenuHandler::RebuildRecordingList()
{
    GUIScrollWindow* list = dynamic_cast<GUIScrollWindow*>(Find("recordings_scrollwindow"));
    if (!list || !m_buttonTemplate)
    {
        Print(PRINT_WARNING, "The narrator's menu lacks its list or its row template: no list.");
        return;
    }
    ++m_rebuilds;
    list->UnregisterEvents();
    list->DeleteChildren();
    float y = 0.0f;
    if (m_presentationFolder.empty())
        AddNarrationRows(y);
    if (m_narrationFolder.generic_string() == kNarratorMenuRoot)
        AddPresentationRows(y);
    list->SetInternalLength(y - 30.0f);
    list->SetSnapSpacing(75.0f);
    Core* core = m_tool->GetCore();
    MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
    if (QX::EventManager* events = menus ? menus->GetEventManager() : nullptr)
        list->RegisterEvents(events, m_tool->IsPrimary() ? kNarratorMenuPrimaryMask : kNarratorMenuSecondaryMask);
}

void NarratorToolMenuHandler::RenameRecording(const std::string& libraryPath)
{
    Core* core = m_tool->GetCore();
    VoicePrompt* prompt = core ? core->GetVoicePrompt() : nullptr;
    NarrationPlayer* player = Player();
    NarrationLibrary* library = core ? core->GetNarrationLibrary() : nullptr;
    if (!prompt || !player || !library)
        return;
    // Typed text does not pass the prompt's filter: it is filtered here too.
    const std::string name = RemoveInvalidNameCharacters(prompt->GetEnteredText());
    if (name.empty())
        return;
    if (!QX::SafePath::IsSafeFileName(name))
    {
        Print(PRINT_WARNING, "The narrator: \"%s\" is no file name; nothing is renamed.", name.c_str());
        return;
    }
    const std::vector<std::string> names = player->GetRecordingNames();
    if (std::find(names.begin(), names.end(), name) != names.end())
    {
        if (HUD* hud = core->GetHUD())
            hud->ShowTimedMessage("A file named " + name + "<n>already exists in your library.", 5000);
        return;
    }
    const fs::path old(libraryPath);
    const fs::path renamed = old.parent_path() / (name + old.extension().string());
    if (library->RenameFile(old, renamed) != 0)
        Print(PRINT_WARNING, "The narrator: \"%s\" could not be renamed.", libraryPath.c_str());
    else if (s_highlightedPath == libraryPath)
        Highlight(name, renamed.generic_string());
    MarkDirty();
}

void NarratorToolMenuHandler::DeleteHighlighted()
{
    Core* core = m_tool->GetCore();
    NarrationPlayer* player = Player();
    NarrationLibrary* library = core ? core->GetNarrationLibrary() : nullptr;
    if (!player || !library)
        return;
    const std::string name = player->GetNameHighlightedInToolMenus();
    bool removed = false;
    if (!s_highlightedPath.empty() && fs::path(s_highlightedPath).stem().string() == name)
        removed = library->RemoveFile(s_highlightedPath);
    else
    {
        const fs::path narration = library->GetPathFromFilename(name + kNarratorMenuNarrationExtension);
        const fs::path module = library->GetPathFromFilename(name + kNarratorMenuLearningModuleExtension);
        removed = (!narration.empty() && library->RemoveFile(narration)) ||
                  (!module.empty() && library->RemoveFile(module));
    }
    if (!removed)
        return;
    MarkDirty();
    Highlight("");
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (QX::EventManager* events = menus ? menus->GetEventManager() : nullptr)
    {
        QX::BasicEvents::GUIAction deleted;
        deleted.m_action = "recording_deleted";
        deleted.m_value = 0.0f;
        deleted.m_isOngoing = true;
        events->Dispatch(deleted, m_tool->IsPrimary() ? kNarratorMenuSecondaryMask : kNarratorMenuPrimaryMask);
    }
    library->NarrationDeletedFromVR();
}

void NarratorToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    NarrationPlayer* player = Player();
    if (!core || !player)
        return;
    const std::string& action = event.m_action;
    const int state = player->GetState();
    const std::string highlighted = player->GetNameHighlightedInToolMenus();
    PresentationManager* presentations = core->GetPresentationManager();
    MenuStateMachine* menus = core->GetMenuStateMachine();

    if (action == "recording_pause_play")
    {
        if (state == NarrationPlayer::Playing)
            player->PausePlaying();
        else if (state == NarrationPlayer::Paused)
            player->ResumePlaying();
        else if (state == NarrationPlayer::Idle && !highlighted.empty())
        {
            if (s_isPresentationSelected)
            {
                if (presentations)
                    presentations->PlayPresentation(highlighted, 0);
            }
            else if (s_isLearningModuleSelected)
                RunLearningModule(core, HighlightedNarration(highlighted));
            else
                player->Play(HighlightedNarration(highlighted));
        }
    }
    else if (action == "recording_capture")
    {
        if (state == NarrationPlayer::Idle)
            player->RecordWithCountdown(NarratorToolLogic::RecordingName(core));
        else if (state == NarrationPlayer::Recording)
        {
            player->StopRecording();
            MarkDirty();
        }
        else if (state == NarrationPlayer::Playing || state == NarrationPlayer::Paused)
        {
            player->StopPlaying();
            if (presentations && presentations->GetState() == 1)
                presentations->StopPlaying(false);
            KeyFrameManager* keys = core->GetKeyFrameManager();
            if (state == NarrationPlayer::Playing && keys && keys->GetIsCapturing())
            {
                CaptureManager* capture = core->GetCaptureManager();
                if (std::shared_ptr<CaptureReciever> receiver = capture ? capture->GetCaptureReceiver() : nullptr)
                    receiver->SetEndTime(0);
                if (SupplementalFileManager* files = core->GetSupplementalFileManager())
                    files->SetDisplayImage(std::string());
            }
        }
    }
    else if (action == "trim_remaining")
    {
        if (menus)
            menus->ShowPrompt("All parts of the scene after the current pause point will be<n>permanently deleted.",
                              "Cut at paused time?", "Cancel", "Cut", "", [] {},
                              [this] {
                                  NarrationPlayer* cut = Player();
                                  if (cut && !s_isPresentationSelected && !s_isLearningModuleSelected)
                                      cut->TrimRemaining();
                              },
                              nullptr);
    }
    else if (action == "recording_delete_current")
    {
        if (menus)
            menus->ShowPrompt("This will permanently delete the currently selected scene.",
                              "Delete the selected scene?", "Cancel", "Delete", "", [] {},
                              [this] { DeleteHighlighted(); }, nullptr);
    }
    else if (action == "selected_recording" || action == "selected_learningModule")
    {
        // A row's argument is its library path; a bare name is taken as it is.
        const fs::path given(event.m_argument);
        const bool isPath = event.m_argument.find('/') != std::string::npos;
        Highlight(isPath ? given.stem().string() : event.m_argument, isPath ? event.m_argument : std::string());
        s_isLearningModuleSelected = action == "selected_learningModule";
        MarkDirty();
        s_isPresentationSelected = false;
    }
    else if (action == "selected_presentation")
    {
        Highlight(event.m_argument);
        s_isPresentationSelected = true;
        s_isLearningModuleSelected = false;
        MarkDirty();
        if (presentations)
            presentations->CheckProjects(event.m_argument + ".ovp");
    }
    else if (action == "recording_deleted")
        MarkDirty();
    else if (action == "record_video")
    {
        if (highlighted.empty())
            return;
        UserAuthenticator* user = core->GetUserAuthenticator();
        CloudXRConcierge* cloud = core->GetCloudXRConcierge();
        VRSelector* selector = core->GetVRSelector();
        if (user && user->IsLoggedIn() &&
            ((cloud && cloud->GetHasJoinedClass()) || (selector && selector->GetAutoBindSteamVR())))
            ConfigManager::ResetVariable("useHighDataQuality");
        if (s_isPresentationSelected)
        {
            if (presentations && presentations->PlayPresentation(highlighted, 0))
                presentations->RecordVideo(highlighted);
        }
        else if (player->Play(HighlightedNarration(highlighted)))
            player->RecordVideo();
    }
    else if (action == "restore_state")
    {
        if (!highlighted.empty() && !s_isPresentationSelected && !s_isLearningModuleSelected)
            player->RestoreState(HighlightedNarration(highlighted));
    }
    else if (action == "rename_narration")
    {
        VoicePrompt* prompt = core->GetVoicePrompt();
        if (!prompt)
            return;
        const std::string path = event.m_argument;
        prompt->SetAcceptLabel("Save");
        prompt->SetCancelLabel("Cancel");
        prompt->SetPrompt("Dictate new name:");
        prompt->SetAcceptCallback([this, path] { RenameRecording(path); });
        prompt->SetTextFilter(RemoveInvalidNameCharacters);
        prompt->SetTimeThreshold(2.0f);
        prompt->Show();
    }
    else if (action == "narration_rootfolder")
    {
        m_narrationRootExpanded = !m_narrationRootExpanded;
        MarkDirty();
    }
    else if (action == "narration_subfolder")
    {
        // Only folders of the narration library are shown.
        const fs::path folder(event.m_argument);
        NarrationLibrary* library = core->GetNarrationLibrary();
        const std::vector<fs::path> folders = library ? library->GetFolders() : std::vector<fs::path>();
        if (!QX::SafePath::IsSafeRelativePath(folder.generic_string()) ||
            std::find(folders.begin(), folders.end(), folder) == folders.end())
        {
            Print(PRINT_WARNING, "The narrator: \"%s\" is no narration folder.", event.m_argument.c_str());
            return;
        }
        m_narrationFolder = folder;
        ShowBackButton(true);
        ScrollToTop();
        MarkDirty();
    }
    else if (action == "presentation_rootfolder")
    {
        m_presentationRootExpanded = !m_presentationRootExpanded;
        MarkDirty();
    }
    else if (action == "presentation_subfolder")
    {
        if (!QX::SafePath::IsSafeFileName(event.m_argument))
        {
            Print(PRINT_WARNING, "The narrator: \"%s\" is no folder name.", event.m_argument.c_str());
            return;
        }
        m_presentationFolder /= event.m_argument;
        ShowBackButton(true);
        ScrollToTop();
        MarkDirty();
    }
    else if (action == "previous_dir")
    {
        if (m_narrationFolder.generic_string() != kNarratorMenuRoot)
        {
            m_narrationFolder = m_narrationFolder.parent_path();
            MarkDirty();
            if (m_narrationFolder.generic_string() == kNarratorMenuRoot)
                ShowBackButton(false);
            ScrollToTop();
        }
        else if (!m_presentationFolder.empty())
        {
            m_presentationFolder = m_presentationFolder.parent_path();
            MarkDirty();
            if (m_presentationFolder.empty())
                ShowBackButton(false);
            ScrollToTop();
        }
    }
    else if (action == "filter_opened_projects")
    {
        if (GUICheckBox* box = dynamic_cast<GUICheckBox*>(Find("filter_opened_projects_checkbox")))
            s_filterOpenedProjects = box->IsChecked();
        else
            s_filterOpenedProjects = event.m_isChecked;
        MarkDirty();
        s_isPresentationSelected = false;
        Highlight("");
    }
    else if (action == "change_volume")
    {
        if (AudioScene* audio = core->GetAudioScene())
            audio->SetGlobalGain(event.m_value);
        if (!event.m_isOngoing)
            player->PerformVolumeCallback();
    }
}
