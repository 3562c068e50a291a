#include "menustates/configmenustate.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/guitrianglemesh.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
using namespace PanelAccess;
using Event = QX::BasicEvents::GUIAction;

constexpr const char* kConfigMenuStateSourceName = "sources/menustates/configmenustate";
constexpr int kValueFont = 4;
constexpr float kDevicePollSeconds = 0.2f;
constexpr float kDeviceRowPoints = 80.0f;
constexpr float kDeviceListPoints = 90.0f;
constexpr int kMicrophoneNameWidth = 425;

enum Tab
{
    kGeneral = 0,
    kRendering = 1,
    kVideo = 2,
    kAudio = 3,
    kController = 4,
};

// Files of the tabs, by index.
const char* const kTabFiles[5] = {"ConfigMenu_General.xml", "ConfigMenu_Octree.xml", "ConfigMenu_VideoCapture.xml",
                                  "ConfigMenu_Audio.xml", "ConfigMenu_Controller.xml"};

struct TabButton
{
    const char* button;
    const char* caption;
    const char* plain;
    const char* bold;
};
const TabButton kTabButtons[5] = {
    {"button_generalTab", "GeneralLabel", "General", "<b>General</b>"},
    {"button_octreeTab", "OctreeLabel", "Rendering", "<b>Rendering</b>"},
    {"button_captureTab", "VideoLabel", "Video", "<b>Video</b>"},
    {"button_audioTab", "AudioLabel", "Audio", "<b>Audio</b>"},
    {"button_controllerTab", "ControllerLabel", "Controller", "<b>Controller</b>"},
};

const char* const s_tabButtonNames[5] = {"button_octreeTab", "button_captureTab", "button_audioTab",
                                         "button_generalTab", "button_controllerTab"};
const float s_inputLevelWeights[5] = {0.0003f, 0.0006f, 0.0009f, 0.0006f, 0.0003f};
const char* const s_skyboxNames[10] = {"Nebulae", "Sunny", "Sunset",    "Airport", "Studio",
                                       "Beach",   "Field", "Courtroom", "None",    "Green Screen"};
const char* const s_captureModes[5] = {"Normal", "Stereo 360", "Stereo 180", "Mono 360", "Anaglyph"};
const int s_captureFrameRates[4] = {24, 30, 45, 60};
const std::vector<CaptureResolution> s_flatResolutions = {{"1280 x 720", 1280, 720},
                                                          {"1920 x 1080", 1920, 1080},
                                                          {"2560 x 1440", 2560, 1440},
                                                          {"3840 x 2160", 3840, 2160}};
const std::vector<CaptureResolution> s_mono360Resolutions = {
    {"4096 x 2048", 4096, 2048}, {"5120 x 2560", 5120, 2560}, {"5760 x 2880", 5760, 2880}};
const std::vector<CaptureResolution> s_stereo360Resolutions = {
    {"4096 x 4096", 4096, 4096}, {"5120 x 5120", 5120, 5120}, {"5760 x 5760", 5760, 5760}};
const std::vector<CaptureResolution> s_stereo180Resolutions = {{"3600 x 7200", 3600, 7200}};

// The reset groups, each in the order the defaults are restored.
const std::vector<const char*> kRenderingGroup = {
    "blockStop",  "maxLevel",       "showSubBoundBoxs", "forceIsotropicity",        "skyboxID",
    "FXAA",       "MSAA",           "useAutoRoomBrightness", "skyboxBrightness",    "roomBrightness",
    "voxel_render_target_size", "interpolateVoxels", "renderMeshBackFaces", "meshTexLuminanceOn", "shinySurfaces"};
const std::vector<const char*> kVideoGroup = {"captureBitRateMbps", "cameraSmoothing",     "useHighDataQuality",
                                              "renderScaleBar",     "captureFrameRate",    "videoCaptureMode",
                                              "videoCaptureResolution", "scaleBarRightEdge"};
const std::vector<const char*> kControllerGroup = {
    "controllerSmoothing", "isPrimaryWristHand", "showButtonLabels",  "primarySwipeToRotate",
    "secondarySwipeToRotate", "primaryTeleport", "secondaryTeleport", "primaryFreeFly",
    "secondaryFreeFly",    "primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"};
const std::vector<const char*> kGeneralGroup = {
    "surfaceCutOffset",  "componentColoring", "scaleBar",          "distanceFade",     "RenderToolsForScreenshot",
    "demoMode",          "showBoundingBox",   "showCitation",      "watertight",       "useColorBlindMode",
    "pdbChainColoring",  "enablePDBInteraction", "cutplaneMaskInteraction", "radiusMultiplier", "menuBrightness",
    "headClippingRadius", "tool_0_primary",   "tool_1_primary",    "tool_2_primary",   "tool_0_secondary",
    "tool_1_secondary",  "tool_2_secondary"};

// Plain check boxes per tab: element, action, variable.
struct PlainBox
{
    const char* element;
    const char* action;
    const char* variable;
};
const PlainBox kGeneralBoxes[] = {
    {"check_component_color", "single_color_swc", "componentColoring"},
    {"distanceFade", "distanceFade", "distanceFade"},
    {"RenderToolsForScreenshot", "RenderToolsForScreenshot", "RenderToolsForScreenshot"},
    {"check_showBoundingBox", "showBoundingBox", "showBoundingBox"},
    {"check_showCitation", "showCitation", "showCitation"},
    {"check_watertight", "watertightROI", "watertight"},
    {"check_pdbChainColoring", "pdbChainColoring", "pdbChainColoring"},
    {"check_enablePDBInteraction", "enablePDBInteraction", "enablePDBInteraction"},
    {"check_cutplaneMaskInteraction", "cutplaneMaskInteraction", "cutplaneMaskInteraction"},
    {"check_enableSubtitles", "enableSubtitles", "enableSubtitles"},
};
const PlainBox kRenderingBoxes[] = {
    {"check_showSubBoundingBoxes", "showSubBoundingBoxes", "showSubBoundBoxs"},
    {"check_forceIsotropicity", "forceIsotropicity", "forceIsotropicity"},
    {"check_enable_fxaa", "enableFXAA", "FXAA"},
    {"check_enable_msaa", "enableMSAA", "MSAA"},
    {"check_renderInsideOfMeshes", "renderInsideOfMeshes", "renderMeshBackFaces"},
    {"check_enableTexMeshShading", "enableTexMeshShading", "meshTexLuminanceOn"},
    {"check_enableShinySurfaces", "shinySurfaces", "shinySurfaces"},
};
const PlainBox kVideoBoxes[] = {
    {"check_msaa", "useMSAA", "useMSAA"},
    {"scaleBar", "scaleBar", "renderScaleBar"},
};
const PlainBox kAudioBoxes[] = {
    {"check_useSpatialAudio", "useSpatialAudio", "useSpatialAudio"},
};
const PlainBox kControllerBoxes[] = {
    {"check_showButtonLabels", "showButtonLabels", "showButtonLabels"},
    {"check_primarySwipeToRotate", "primarySwipeToRotate", "primarySwipeToRotate"},
    {"check_secondarySwipeToRotate", "secondarySwipeToRotate", "secondarySwipeToRotate"},
    {"check_primaryTeleport", "primaryTeleport", "primaryTeleport"},
    {"check_secondaryTeleport", "secondaryTeleport", "secondaryTeleport"},
    {"check_primaryFreeFly", "primaryFreeFly", "primaryFreeFly"},
    {"check_secondaryFreeFly", "secondaryFreeFly", "secondaryFreeFly"},
    {"check_primaryRadialMenuTouchpadMode", "primaryRadialMenuTouchpadMode", "primaryRadialMenuTouchpadMode"},
    {"check_secondaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"},
};

std::string Format(const char* format, ...) ORV_PRINTF(1, 2);
std::string Format(const char* format, ...)
{
    char text[64];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0)
        return std::string();
    if (static_cast<size_t>(length) < sizeof(text))
        return std::string(text, static_cast<size_t>(length));
    std::string longer(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&longer[0], longer.size(), format, args);
    va_end(args);
    longer.resize(static_cast<size_t>(length));
    return longer;
}

// The element of root whose children hold the named element; null when
// root has no such descendant.
GUIElement* ParentOf(GUIElement* root, const std::string& name)
{
    if (!root)
        return nullptr;
    for (const std::unique_ptr<GUIElement>& child : root->GetChildren())
    {
        if (child->GetName() == name)
            return root;
        if (GUIElement* found = ParentOf(child.get(), name))
            return found;
    }
    return nullptr;
}

// A decimal integer that fills the whole text and fits an int.
bool ParseWholeNumber(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool Capturing(Core* core)
{
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    return keyFrames && keyFrames->GetIsCapturing();
}

StateSync::WorldState::GlobalRecord* SharedRecord(Core* core)
{
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    return world ? world->GetGlobalRecord() : nullptr;
}

// The volume projects the rendering handlers act on: the bound one (when
// it is a volume project) and the attached one.
std::vector<VoxelProject*> VolumeProjects(Core* core)
{
    std::vector<VoxelProject*> projects;
    if (!core)
        return projects;
    if (VoxelProject* bound = BaseProject::ToVoxelProject(core->GetProject()))
        projects.push_back(bound);
    if (VoxelProject* attached = core->GetAttachedProject())
        projects.push_back(attached);
    return projects;
}

// How far a UTF-8 text's last character starts from its end.
size_t LastCharacterLength(const std::string& text)
{
    size_t length = 1;
    while (length < text.size() && length < 4 &&
           (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80)
        ++length;
    return length;
}
} // namespace

std::string FormatInteger(int value)
{
    return Format("%d", value);
}

std::string FormatWorkingSetSize(float value)
{
    return Format("%.3f ", static_cast<double>(value));
}

// --- value rules ----------------------------------------------------------------

int ConfigMenuState::SanitisedSkybox(int id)
{
    return id < -2 || id > 7 ? -1 : id;
}

std::string ConfigMenuState::SkyboxName(int id)
{
    id = SanitisedSkybox(id);
    return s_skyboxNames[id >= 0 ? id : 7 - id];
}

int ConfigMenuState::NextSkybox(int id)
{
    id = SanitisedSkybox(id);
    const int next = (id + 1) % 9;
    return next == 8 ? -1 : next;
}

int ConfigMenuState::PreviousSkybox(int id)
{
    id = SanitisedSkybox(id);
    return id == -1 ? 7 : id - 1;
}

int ConfigMenuState::EncodeSharedSkybox(int id, bool keep)
{
    return id ^ (keep ? 8 : 0);
}

void ConfigMenuState::DecodeSharedSkybox(int shared, int& id, bool& keep)
{
    // Truncating division keeps negative ids negative.
    id = SanitisedSkybox(shared % 8);
    keep = shared / 8 != 0;
}

uint8_t ConfigMenuState::StepTableMode(uint8_t mode, bool next)
{
    if (next)
        return mode + 1 >= 4 ? 0 : static_cast<uint8_t>(mode + 1);
    return mode == 0 ? 3 : static_cast<uint8_t>(mode - 1);
}

int ConfigMenuState::ChairsForMode(uint8_t mode, int count)
{
    switch (mode)
    {
        case 0: return 0;
        case 1: return std::min(count, 10);
        case 2: return std::min(count, 12);
        case 3: return 2;
        default: return count;
    }
}

std::string ConfigMenuState::TableModeName(uint8_t mode)
{
    switch (mode)
    {
        case 0: return "OFF";
        case 1: return "Conference";
        case 2: return "Round Table";
        case 3: return "Interview";
        default: return std::string();
    }
}

std::string ConfigMenuState::DeviceDisplayName(const std::string& name, bool output)
{
    // The first opening parenthesis that starts a match: the match runs to
    // the end of its line, or (output) to the line's last closing one.
    size_t open = name.find('(');
    while (open != std::string::npos)
    {
        const size_t lineEnd = std::min(name.find('\n', open), name.size());
        std::string match = name.substr(open, lineEnd - open);
        if (output)
        {
            const size_t close = match.rfind(')');
            if (close != std::string::npos && close > 0)
                match.resize(close + 1);
            else
                match.clear();
        }
        if (!match.empty())
        {
            match.erase(0, 1);
            if (!match.empty() && match.back() == ')')
                match.pop_back();
            return match;
        }
        open = name.find('(', open + 1);
    }
    return std::string();
}

std::string ConfigMenuState::ShortenToWidth(const std::string& text,
                                            const std::function<int(const std::string&)>& measure, int limit)
{
    std::string shown = text;
    bool shortened = false;
    while (!shown.empty() && measure(shown) > limit)
    {
        shown.resize(shown.size() - LastCharacterLength(shown));
        shortened = true;
    }
    return shortened ? shown + "..." : shown;
}

std::vector<CaptureResolution> ConfigMenuState::ResolutionsForMode(const std::string& mode)
{
    if (mode == "Stereo 360")
        return s_stereo360Resolutions;
    if (mode == "Stereo 180")
        return s_stereo180Resolutions;
    if (mode == "Mono 360")
        return s_mono360Resolutions;
    return s_flatResolutions;
}

std::string ConfigMenuState::TargetSizeName(int size)
{
    if (size == 512)
        return "Low";
    return size < 1024 ? "Mid" : "High";
}

// --- the state -------------------------------------------------------------------

ConfigMenuState::ConfigMenuState(MenuStateMachine* machine) : IState(machine) {}

ConfigMenuState::~ConfigMenuState()
{
    m_inputItemTemplate.reset();
    m_outputItemTemplate.reset();
    m_actions.clear();
    m_resolutions.clear();
    if (QX::EventManager* events = IState::GetEventManager())
        events->RemoveListener<QX::BasicEvents::GUIAction>(this);
    // The shown list goes home to its tab file first, so that the frame and
    // the tab file each delete only what they own.
    if (m_shownList && m_root)
    {
        if (GUIElement* list = m_root->DetachElement(m_shownList))
        {
            if (m_shownListHome)
                m_shownListHome->AddChild(list);
            else
                delete list;
        }
    }
    m_shownList = nullptr;
}

GUIElement* ConfigMenuState::GetTabRoot(int tab) const
{
    return tab >= 0 && tab < 5 ? m_tabs[tab].get() : nullptr;
}

GUIElement* ConfigMenuState::FindShown(const std::string& name) const
{
    return Find(m_root.get(), name);
}

void ConfigMenuState::OnEnter()
{
    if (QX::EventManager* events = IState::GetEventManager())
        events->Register<QX::BasicEvents::GUIAction>(this, QX::k_allEventsMask);
    m_root = Load("ConfigMenu.xml");
    for (int tab = 0; tab < 5; ++tab)
        m_tabs[tab] = Load(kTabFiles[tab]);
    for (bool output : {false, true})
    {
        std::unique_ptr<GUIElement> file = Load(output ? "AudioOutputListItem.xml" : "AudioInputListItem.xml");
        // The row is the file's first element, placed by its own top.
        std::unique_ptr<GUIElement> row;
        if (file && !file->GetChildren().empty())
            row.reset(file->DetachElement(file->GetChildren().front().get()));
        (output ? m_outputItemTemplate : m_inputItemTemplate) = std::move(row);
    }
    if (!m_root)
        return;
    ResetTabButtons(true);
    SetColour(Find(m_root.get(), "button_generalTab"), Colour("Background"));
    SetLabel("GeneralLabel", "<b>General</b>");
    BuildTabs();
}

void ConfigMenuState::ResetTabButtons(bool resetCaptions)
{
    const glm::vec4 transparent = Colour("Transparent");
    for (const char* name : s_tabButtonNames)
        SetColour(Find(m_root.get(), name), transparent);
    if (resetCaptions)
        for (const TabButton& tab : kTabButtons)
            SetLabel(tab.caption, tab.plain);
}

void ConfigMenuState::ShowTab(int tab)
{
    ResetTabButtons(true);
    GUIElement* button = Find(m_root.get(), kTabButtons[tab].button);
    SetColour(button, Colour("Background"));
    if (GUILabel* caption = FindAs<GUILabel>(button, kTabButtons[tab].caption))
        caption->SetTextAndFlag(kTabButtons[tab].bold, true);
    m_currentTab = tab;
    BuildTabs();
}

void ConfigMenuState::BuildTabs()
{
    m_actions.clear();
    GUIElement* content = Find(m_root.get(), "TabContent");
    if (!content)
        return;
    content->UnregisterEvents();
    if (m_shownList)
    {
        if (GUIElement* list = content->DetachElement(m_shownList))
        {
            if (m_shownListHome)
                m_shownListHome->AddChild(list);
            else
                delete list;
        }
        m_shownList = nullptr;
        m_shownListHome = nullptr;
    }
    GUIElement* tabRoot = m_tabs[m_currentTab].get();
    if (GUIElement* home = ParentOf(tabRoot, "ScrollingList"))
        if (GUIElement* list = home->DetachElementByName("ScrollingList"))
        {
            m_shownList = content->AddChild(list);
            m_shownListHome = home;
        }
    if (m_currentTab == kGeneral)
        BuildGeneralDisplay();
    if (m_currentTab == kAudio)
    {
        m_inputListDirty = true;
        m_outputListDirty = true;
    }
    if (QX::EventManager* events = IState::GetEventManager())
        content->RegisterEvents(events, kFrontStateMask);
    // Any rest position will do: the list stops wherever it is let go.
    if (GUIScrollWindow* list = FindAs<GUIScrollWindow>(m_root.get(), "ScrollingList"))
        list->SetSnapSpacing(FLT_MIN);

    BindFrameActions();
    switch (m_currentTab)
    {
        case kGeneral: BindGeneralTab(); break;
        case kRendering: BindRenderingTab(); break;
        case kVideo: BindVideoTab(); break;
        case kAudio: BindAudioTab(); break;
        case kController: BindControllerTab(); break;
        default: break;
    }
}

void ConfigMenuState::OnEvent(const QX::BasicEvents::GUIAction& action)
{
    const auto entry = m_actions.find(action.m_action);
    if (entry == m_actions.end())
    {
        Print(PRINT_WARNING, "Unknown event: %s", action.m_action.c_str());
        PrintFunc("File:%s\nline:%d\n", kConfigMenuStateSourceName, __LINE__);
        return;
    }
    // A tab button rebuilds the table that holds its handler.
    const Action handler = entry->second;
    handler(action);
}

// --- helpers ---------------------------------------------------------------------

void ConfigMenuState::SetChecked(const std::string& name, bool checked) const
{
    if (GUICheckBox* box = FindAs<GUICheckBox>(m_root.get(), name))
        box->SetChecked(checked);
}

void ConfigMenuState::SetLabel(const std::string& name, const std::string& text) const
{
    if (GUILabel* label = FindAs<GUILabel>(m_root.get(), name))
        label->SetTextAndFlag(text, true);
}

void ConfigMenuState::SetValueLabel(const std::string& name, const std::string& text) const
{
    if (GUILabel* label = FindAs<GUILabel>(m_root.get(), name))
        label->SetTextAndFont(text, kValueFont, true);
}

void ConfigMenuState::SetSliderValue(const std::string& name, float value) const
{
    if (GUIValueSlider* slider = FindAs<GUIValueSlider>(m_root.get(), name))
        slider->SetValue(value);
}

bool ConfigMenuState::IsConnected() const
{
    Core* core = GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client && client->GetState() == MultiplayerClient::Connected;
}

bool ConfigMenuState::IsSessionActive() const
{
    Core* core = GetCore();
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return client && client->IsActiveState();
}

void ConfigMenuState::CurrentSkybox(int& id, bool& keep) const
{
    Core* core = GetCore();
    StateSync::WorldState::GlobalRecord* shared = SharedRecord(core);
    if (IsConnected() && shared)
    {
        DecodeSharedSkybox(shared->SkyboxID, id, keep);
        return;
    }
    id = SanitisedSkybox(ConfigManager::GetIntVariable("skyboxID"));
    RoomManager* room = core ? core->GetRoom() : nullptr;
    keep = room && room->GetKeepTVandFloor();
}

void ConfigMenuState::BindCheckBox(const char* element, const char* action, const char* variable)
{
    SetChecked(element, ConfigManager::GetBoolVariable(variable));
    m_actions[action] = [variable](const Event& event) { ConfigManager::SetBoolVariable(variable, event.m_isChecked); };
}

void ConfigMenuState::BindSlider(const char* action, const char* variable, const char* label, const char* slider,
                                 const char* format, float labelScale, std::function<void(float)> extra)
{
    const float stored = ConfigManager::GetFloatVariable(variable);
    SetSliderValue(slider, stored);
    SetValueLabel(label, Format(format, static_cast<double>(stored * labelScale)));
    m_actions[action] = [this, variable, label, slider, format, labelScale, extra](const Event& event) {
        if (!event.m_isOngoing)
        {
            ConfigManager::SetFloatVariable(variable, event.m_value);
            if (extra)
                extra(event.m_value);
        }
        SetValueLabel(label, Format(format, static_cast<double>(event.m_value * labelScale)));
        SetSliderValue(slider, event.m_value);
    };
}

void ConfigMenuState::BindReset(const char* action, const std::string& group, const std::vector<const char*>& variables)
{
    m_actions[action] = [this, group, variables](const Event&) {
        const bool general = group == "General";
        m_machine->ShowPrompt(
            "This will change all <b>" + group + "</b> settings back to their defaults.", "Reset to defaults?",
            "Cancel", "Reset", "", [] {},
            [this, group, variables, general] {
                Core* core = GetCore();
                if (general && core && ConfigManager::GetBoolVariable("scaleBar") && !IsConnected())
                    if (VoxelProject* project = core->GetCurrentProject())
                        if (MeasuringToolManager* measuring = project->GetMeasuringToolManager())
                            if (ObjectScene* scene = core->GetObjectScene())
                                scene->RemoveObject(measuring->GetScaleBar(), "Default");
                for (const char* variable : variables)
                    ConfigManager::ResetVariable(variable);
                BuildTabs();
                m_machine->ShowPrompt("<b>" + group + "</b> settings restored to defaults.", 1.0f);
            },
            nullptr);
    };
}

// --- the frame ---------------------------------------------------------------------

void ConfigMenuState::BindFrameActions()
{
    m_actions["close_menu"] = [this](const Event&) {
        if (Core* core = GetCore())
            if (VirtualDisplay* display = core->GetVirtualDisplay())
                display->SetViewVisible(0, false);
    };
    for (int tab = 0; tab < 5; ++tab)
        m_actions[kTabButtons[tab].button] = [this, tab](const Event& event) {
            if (tab == kRendering && event.m_argument == "refresh" && m_currentTab != kRendering)
                return;
            ShowTab(tab);
        };
}

// --- General -----------------------------------------------------------------------

void ConfigMenuState::BuildGeneralDisplay()
{
    Core* core = GetCore();
    const int argb = ConfigManager::GetIntVariable("avatarColorARGB");
    const int red = (argb >> 16) & 0xFF;
    const int green = (argb >> 8) & 0xFF;
    const int blue = argb & 0xFF;
    AudioScene* audio = core ? core->GetAudioScene() : nullptr;
    if (GUITriangleMesh* mirror = FindAs<GUITriangleMesh>(m_root.get(), "AvatarInMirror"))
    {
        mirror->SetColor(red, green, blue);
        mirror->m_amplitudeSource = audio ? audio->GetCaptureAmplitudePtr() : nullptr;
        // The element keeps the first renderer of a layer; a new one each
        // build would only be lost.
        if (!mirror->GetRenderer(0))
            mirror->AddRenderer(new GeometryRenderer(0), 0);
        AvatarManager* avatars = core ? core->GetAvatarManager() : nullptr;
        if (avatars && avatars->HasUserAvatar(-1))
            mirror->AddRenderer(avatars, 1);
        QX::Camera* camera = core ? core->GetCamera() : nullptr;
        for (int layer : {0, 1})
            if (QX::SceneRenderer* renderer = mirror->GetRenderer(layer))
                renderer->SetViewSource(camera);
    }
    SetLabel("AvatarName", ConfigManager::GetStringVariable("avatarName"));
    const std::string affiliation = ConfigManager::GetStringVariable("avatarAffiliation");
    if (!affiliation.empty())
        SetLabel("AvatarAffiliation", "<c#ffffff99>" + affiliation + "</c>");
    SetColour(Find(m_root.get(), "AvatarColor"),
              glm::vec4(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                        static_cast<float>(blue) / 255.0f, 1.0f));

    AudioDeviceSelector* devices = core ? core->GetAudioDeviceSelector() : nullptr;
    const std::string device = devices ? devices->GetCurrentInputDeviceName() : std::string();
    std::string name = DeviceDisplayName(device, false);
    if (device.find('(') == std::string::npos)
        name = device;
    TextEngine* text = TextEngine::GetInstance();
    const int style = text->GetFontStyleIndex("Large");
    name = ShortenToWidth(
        name, [text, style](const std::string& shown) { return text->GetTextSize(shown, glm::ivec4(255), style).x; },
        kMicrophoneNameWidth);
    SetLabel("MicrophoneName", "<c#186484ff>" + name + "</c>");
}

void ConfigMenuState::BindGeneralTab()
{
    Core* core = GetCore();
    for (const PlainBox& box : kGeneralBoxes)
        BindCheckBox(box.element, box.action, box.variable);

    SetChecked("showScaleBar", ConfigManager::GetBoolVariable("scaleBar"));
    m_actions["showScaleBar"] = [this](const Event& event) {
        ConfigManager::SetBoolVariable("scaleBar", event.m_isChecked);
        Core* core = GetCore();
        VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
        MeasuringToolManager* measuring = project ? project->GetMeasuringToolManager() : nullptr;
        ObjectScene* scene = core ? core->GetObjectScene() : nullptr;
        if (!measuring || !scene || IsConnected())
            return;
        if (event.m_isChecked)
        {
            measuring->ResetScaleBar();
            scene->AddObject(measuring->GetScaleBar(), "Default");
        }
        else
            scene->RemoveObject(measuring->GetScaleBar(), "Default");
    };

    SetChecked("demoMode", ConfigManager::GetBoolVariable("demoMode"));
    m_actions["demoMode"] = [this](const Event& event) {
        ConfigManager::SetBoolVariable("demoMode", event.m_isChecked);
        if (!event.m_isChecked)
            return;
        if (HUD* hud = GetCore() ? GetCore()->GetHUD() : nullptr)
            hud->ShowText("Demo mode activated. Press the O key on your keyboard to exit.", 3000, true);
    };

    SetChecked("check_colorBlind", ConfigManager::GetBoolVariable("useColorBlindMode"));
    m_actions["colorBlind"] = [this](const Event& event) {
        ConfigManager::SetBoolVariable("useColorBlindMode", event.m_isChecked);
        VoxelProject* project = GetCurrentProject();
        if (!project || project->GetChannelCount() < 2)
            return;
        const int on[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};
        const int off[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
        for (unsigned channel = 0; channel < 4; ++channel)
            project->SetColorIdForChannel(channel, event.m_isChecked ? on[channel] : off[channel]);
    };

    ScreenSaver* saver = core ? core->GetScreenSaver() : nullptr;
    SetChecked("button_startExhibitMode", saver && saver->GetIsExhibitMode());
    m_actions["button_startExhibitMode"] = [this](const Event&) {
        Core* core = GetCore();
        ScreenSaver* saver = core ? core->GetScreenSaver() : nullptr;
        if (!saver)
            return;
        if (saver->GetIsExhibitMode())
        {
            if (HUD* hud = core->GetHUD())
                hud->ShowText("Please restart Orvane to stop exhibit mode.", 2000, true);
            SetChecked("button_startExhibitMode", true);
            return;
        }
        saver->SetIsExhibitMode(true);
        MenuStateMachine* machine = m_machine;
        // This state leaves the stack here; nothing of it is touched after.
        machine->PopState();
        machine->PushState<MainMenuState>();
    };

    BindSlider("radiusMultiplier", "radiusMultiplier", "radius_multiplier_value", "RadiusSizeSlider", "%.1fx", 1.0f);
    BindSlider("menuBrightness", "menuBrightness", "menuBrightnessValue", "menuBrightnessSlider", "%.0f%%", 100.0f);
    BindSlider("headClippingRadius", "headClippingRadius", "headClippingRadiusValue", "headClippingRadiusSlider",
               "%.1fx", 1.0f);
    BindSlider("surfaceCutOffset", "surfaceCutOffset", "surfaceCutOffset_label", "CutSurfaceOffsetSlider", "%.1f", 1.0f,
               [this](float value) {
                   if (MultiplayerClient* client = GetCore() ? GetCore()->GetMultiplayerClient() : nullptr)
                       client->UpdateMeshCutDistance(value);
               });
    // While a session or a narration shares it, the cut offset is the
    // shared one.
    NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
    StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
    if (world && (IsConnected() || (narration && narration->GetState() == 2)))
    {
        const float shared = world->GetSurfaceCutOffset();
        SetSliderValue("CutSurfaceOffsetSlider", shared);
        SetValueLabel("surfaceCutOffset_label", Format("%.1f", static_cast<double>(shared)));
    }

    // The difference shader needs a current render without colour channels;
    // otherwise its box goes for the life of the state.
    VoxelProject* project = GetCurrentProject();
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
    if (!render || render->IsOptionEnabled("COLORRGB"))
    {
        if (GUIElement* box = Find(m_root.get(), "check_useDifferenceShader"))
        {
            box->UnregisterEvents();
            m_machine->DeleteLater(m_root->DetachElement(box));
        }
        Show(Find(m_root.get(), "useDifferenceShaderLabel"), false);
    }
    else
        SetChecked("check_useDifferenceShader", render->IsOptionEnabled("DIFF"));
    m_actions["useDifferenceShader"] = [this](const Event& event) {
        VoxelProject* project = GetCurrentProject();
        RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
        if (RenderSchemes::Render* render = schemes ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr)
            render->EnableOption("DIFF", event.m_isChecked, true);
    };

    m_actions["general_saveLoadout"] = [this](const Event&) {
        m_machine->ShowPrompt("This will change the left and right tool configuration on startup.",
                              "Save tool loadout?", "Cancel", "Save", "", [] {},
                              [this] {
                                  if (m_toolchain)
                                      m_toolchain->SaveToolSlots();
                                  m_machine->ShowPrompt("Tool loadout saved.", 1.0f);
                              },
                              nullptr);
    };
    BindReset("general_resetDefaults", "General", kGeneralGroup);
}

// --- Rendering ---------------------------------------------------------------------

void ConfigMenuState::BindRenderingTab()
{
    for (const PlainBox& box : kRenderingBoxes)
        BindCheckBox(box.element, box.action, box.variable);
    BindWorkingSetAndDepth();
    BindRoomAndSky();
    BindRoomBrightness();
    BindFoveation();
    BindVoxelDetail();
    BindFurniture();
    BindReset("octree_resetDefaults", "Rendering", kRenderingGroup);
}

void ConfigMenuState::BindWorkingSetAndDepth()
{
    SetLabel("label_workingset_size", FormatWorkingSetSize(ConfigManager::GetFloatVariable("blockStop")));
    const auto depthText = [] {
        const std::string text = FormatInteger(ConfigManager::GetIntVariable("maxLevel"));
        return text == "0" ? std::string("None") : text;
    };
    SetLabel("label_maxdepth", depthText());
    const auto stepWorkingSet = [this](bool up) {
        float x = ConfigManager::GetFloatVariable("blockStop");
        if (up)
        {
            x = x + 0.1f;
            if (x > 2.0f)
                x = 0.1f;
        }
        else
        {
            x = x - 0.1f;
            if (x < 0.1f)
                x = 2.0f;
        }
        ConfigManager::SetFloatVariable("blockStop", x);
        SetLabel("label_workingset_size", FormatWorkingSetSize(ConfigManager::GetFloatVariable("blockStop")));
    };
    m_actions["volaction_inc_workingset"] = [stepWorkingSet](const Event&) { stepWorkingSet(true); };
    m_actions["volaction_dec_workingset"] = [stepWorkingSet](const Event&) { stepWorkingSet(false); };
    const auto stepDepth = [this, depthText](int step) {
        const long level = static_cast<long>(ConfigManager::GetIntVariable("maxLevel")) + step;
        ConfigManager::SetIntVariable("maxLevel", static_cast<int>(std::min(std::max(level, 0L), 10L)));
        SetLabel("label_maxdepth", depthText());
    };
    m_actions["volaction_inc_maxdepth"] = [stepDepth](const Event&) { stepDepth(1); };
    m_actions["volaction_dec_maxdepth"] = [stepDepth](const Event&) { stepDepth(-1); };
}

void ConfigMenuState::BindRoomAndSky()
{
    Core* core = GetCore();
    RoomManager* room = core ? core->GetRoom() : nullptr;
    StateSync::WorldState::GlobalRecord* shared = SharedRecord(core);
    const bool connected = IsConnected() && shared;
    int skybox = -1;
    bool keep = false;
    CurrentSkybox(skybox, keep);
    const bool roomShown = connected ? shared->IsRoomOn : room && room->GetRoomVisibilityState();
    const bool autoBrightness =
        connected ? shared->UseAutoBrightness : ConfigManager::GetBoolVariable("useAutoRoomBrightness");
    SetChecked("check_enable_greenscreen", skybox == -2);
    SetChecked("check_keepTVandFloor", keep);
    SetChecked("check_showRoom", roomShown);
    SetLabel("label_skybox_name", SkyboxName(skybox));
    SetChecked("check_manual_brightness", autoBrightness);

    const auto sendSkybox = [this](int id, bool keepFlag) {
        Core* core = GetCore();
        MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
        if (client && client->IsActiveState())
            client->UpdateSkyboxID(EncodeSharedSkybox(id, keepFlag));
    };
    // The keep flag to send: the shared one while connected, else the room's.
    const auto keepFlag = [this]() {
        int id = -1;
        bool keep = false;
        CurrentSkybox(id, keep);
        return keep;
    };
    const auto stepSkybox = [this, sendSkybox, keepFlag](bool next) {
        int id = -1;
        bool keep = false;
        CurrentSkybox(id, keep);
        if (id == -2)
            return;
        const int n = next ? NextSkybox(id) : PreviousSkybox(id);
        ConfigManager::SetIntVariable("skyboxID", n);
        SetLabel("label_skybox_name", SkyboxName(n));
        if (RoomManager* room = GetCore() ? GetCore()->GetRoom() : nullptr)
            room->HideWindows(n < 0);
        sendSkybox(n, keepFlag());
    };
    m_actions["skybox_next"] = [stepSkybox](const Event&) { stepSkybox(true); };
    m_actions["skybox_prev"] = [stepSkybox](const Event&) { stepSkybox(false); };
    m_actions["showRoom"] = [this](const Event& event) {
        Core* core = GetCore();
        if (RoomManager* room = core ? core->GetRoom() : nullptr)
            room->SetRoomVisibleState(event.m_isChecked);
        if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
            client->UpdateIsRoomOn(event.m_isChecked);
    };
    m_actions["keepTVandFloor"] = [this, sendSkybox](const Event& event) {
        int id = -1;
        bool keep = false;
        CurrentSkybox(id, keep);
        if (RoomManager* room = GetCore() ? GetCore()->GetRoom() : nullptr)
            room->KeepFloorAndTV(event.m_isChecked);
        sendSkybox(id, event.m_isChecked);
    };
    m_actions["enableGreenScreen"] = [this, sendSkybox, keepFlag](const Event& event) {
        const int n = event.m_isChecked ? -2 : -1;
        ConfigManager::SetIntVariable("skyboxID", n);
        const bool keep = keepFlag();
        sendSkybox(n, keep);
        if (RoomManager* room = GetCore() ? GetCore()->GetRoom() : nullptr)
            room->KeepFloorAndTV(keep);
        SetLabel("label_skybox_name", SkyboxName(n));
    };
    m_actions["autoBrightness"] = [this](const Event& event) {
        ConfigManager::SetBoolVariable("useAutoRoomBrightness", event.m_isChecked);
        if (IsSessionActive())
            GetCore()->GetMultiplayerClient()->UpdateAutoBrightness(event.m_isChecked);
        SetChecked("check_manual_brightness", event.m_isChecked);
    };
}

void ConfigMenuState::BindRoomBrightness()
{
    // Brightness sliders; the room's value is the session's while
    // connected.
    StateSync::WorldState::GlobalRecord* shared = SharedRecord(GetCore());
    const bool connected = IsConnected() && shared;
    const float roomBrightness = connected ? shared->RoomBrightness : ConfigManager::GetFloatVariable("roomBrightness");
    BindSlider("skyboxBrightness", "skyboxBrightness", "skyboxBrightnessValue", "skyboxBrightnessSlider", "%.0f%%",
               100.0f);
    BindSlider("roomBrightness", "roomBrightness", "roomBrightnessValue", "roomBrightnessSlider", "%.0f%%", 100.0f,
               [this](float value) {
                   ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
                   if (IsSessionActive())
                   {
                       MultiplayerClient* client = GetCore()->GetMultiplayerClient();
                       client->UpdateAutoBrightness(false);
                       client->UpdateRoomBrightnessValue(value);
                   }
                   SetChecked("check_manual_brightness", false);
               });
    SetSliderValue("roomBrightnessSlider", roomBrightness);
    SetValueLabel("roomBrightnessValue", Format("%.0f%%", static_cast<double>(roomBrightness * 100.0f)));
}

void ConfigMenuState::BindFoveation()
{
    SetLabel("label_foveation_quality", TargetSizeName(ConfigManager::GetIntVariable("voxel_render_target_size")));
    SetLabel("label_foveation_option", ConfigManager::GetStringVariable("foveatedRendering"));
    const auto stepFoveation = [this](bool next) {
        const std::string mode = ConfigManager::GetStringVariable("foveatedRendering");
        std::string stepped = "Auto";
        if (mode == "Auto")
            stepped = next ? "Off" : "On";
        else if (mode == "On")
            stepped = next ? "Auto" : "Off";
        else if (mode == "Off")
            stepped = next ? "On" : "Auto";
        ConfigManager::SetStringVariable("foveatedRendering", stepped);
        SetLabel("label_foveation_option", stepped);
        Core* core = GetCore();
        bool foveated = stepped == "On";
        if (stepped == "Auto")
        {
            VRSelector* selector = core ? core->GetVRSelector() : nullptr;
            foveated = selector && selector->ShouldUseVirtualDisplay();
        }
        for (VoxelProject* project : VolumeProjects(core))
            project->SetFoveated(foveated);
    };
    m_actions["foveation_prev"] = [stepFoveation](const Event&) { stepFoveation(false); };
    m_actions["foveation_next"] = [stepFoveation](const Event&) { stepFoveation(true); };
    const auto stepQuality = [this](bool next) {
        const int size = ConfigManager::GetIntVariable("voxel_render_target_size");
        int stepped = 0;
        if (next)
            stepped = size == 512 ? 720 : size == 720 ? 1080 : 512;
        else
            stepped = size == 512 ? 1080 : size == 720 ? 512 : 720;
        ConfigManager::SetIntVariable("voxel_render_target_size", stepped);
        SetLabel("label_foveation_quality", TargetSizeName(stepped));
    };
    m_actions["foveation_quality_prev"] = [stepQuality](const Event&) { stepQuality(false); };
    m_actions["foveation_quality_next"] = [stepQuality](const Event&) { stepQuality(true); };
}

void ConfigMenuState::BindVoxelDetail()
{
    SetChecked("check_interpolateVoxels", ConfigManager::GetBoolVariable("interpolateVoxels"));
    m_actions["interpolateVoxels"] = [this](const Event& event) {
        for (VoxelProject* project : VolumeProjects(GetCore()))
            project->GetOctree()->ClearCache();
        ConfigManager::SetBoolVariable("interpolateVoxels", event.m_isChecked);
    };

    // The depth hint names the opened projects' pyramid heights.
    std::string hint;
    Core* core = GetCore();
    VoxelProject* bound = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
    VoxelProject* attached = core ? core->GetAttachedProject() : nullptr;
    if (bound && attached)
        hint = "<c#ffffff99>The opened projects have max depths of " +
               FormatInteger(bound->GetProjectFile().GetPyramidHeight() + 1) + " and " +
               FormatInteger(attached->GetProjectFile().GetPyramidHeight() + 1) + ".</c>";
    else if (bound || attached)
        hint = "<c#ffffff99>The opened project has a max depth of " +
               FormatInteger((bound ? bound : attached)->GetProjectFile().GetPyramidHeight() + 1) + ".</c>";
    SetLabel("MaxDepthHint", hint);
}

void ConfigMenuState::BindFurniture()
{
    if (RoomManager* room = GetCore() ? GetCore()->GetRoom() : nullptr)
    {
        // The conference and round tables show the count as it is; no table
        // and the interview set theirs.
        const uint8_t mode = room->GetTableMode();
        if (mode <= 3)
        {
            if (mode == 0 || mode == 3)
                room->SetChairCount(ChairsForMode(mode, 0));
            SetLabel("label_table", TableModeName(mode));
            SetLabel("chair_label", FormatInteger(room->GetChairCount()));
        }
    }
    const auto mirrored = [this](const char* message) {
        Core* core = GetCore();
        StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
        if (!world || !world->IsMirrorModeEnabled())
            return false;
        if (HUD* hud = core->GetHUD())
            hud->ShowTimedMessage(message, 2000);
        return true;
    };
    const auto stepTable = [this, mirrored](bool next) {
        if (mirrored("Cannot Adjust Table in Mirror Mode"))
            return;
        Core* core = GetCore();
        RoomManager* room = core ? core->GetRoom() : nullptr;
        if (!room)
            return;
        StateSync::WorldState::GlobalRecord* shared = SharedRecord(core);
        const uint8_t mode = IsConnected() && shared ? shared->FurnitureSettingID : room->GetTableMode();
        const uint8_t m = StepTableMode(mode, next);
        room->SetTableSeating(m);
        const int chairs = room->GetChairCount();
        SetLabel("label_table", TableModeName(m));
        if (m != 1)
        {
            const int allowed = ChairsForMode(m, chairs);
            SetLabel("chair_label", FormatInteger(allowed));
            room->SetChairCount(allowed);
        }
        if (IsSessionActive())
        {
            MultiplayerClient* client = core->GetMultiplayerClient();
            client->UpdateConferenceTableID(m);
            client->UpdateChairCount(static_cast<uint8_t>(room->GetChairCount()));
        }
    };
    m_actions["table_next"] = [stepTable](const Event&) { stepTable(true); };
    m_actions["table_prev"] = [stepTable](const Event&) { stepTable(false); };
    const auto stepChairs = [this, mirrored](bool add) {
        if (mirrored("Cannot Adjust Chairs in Mirror Mode"))
            return;
        Core* core = GetCore();
        RoomManager* room = core ? core->GetRoom() : nullptr;
        if (!room)
            return;
        StateSync::WorldState::GlobalRecord* shared = SharedRecord(core);
        const uint8_t count =
            IsConnected() && shared ? shared->ChairCount : static_cast<uint8_t>(room->GetChairCount());
        uint8_t c = static_cast<uint8_t>(count + (add ? 1 : -1));
        if (add && c >= 32)
            c = 0;
        if (add)
            room->SetChairCount(c);
        const uint8_t mode = room->GetTableMode();
        if (mode <= 3)
        {
            const int allowed = ChairsForMode(mode, c);
            SetLabel("chair_label", FormatInteger(allowed));
            room->SetChairCount(allowed);
        }
        if (IsSessionActive())
            core->GetMultiplayerClient()->UpdateChairCount(static_cast<uint8_t>(room->GetChairCount()));
    };
    m_actions["add_chair"] = [stepChairs](const Event&) { stepChairs(true); };
    m_actions["remove_chair"] = [stepChairs](const Event&) { stepChairs(false); };
}

// --- Video -------------------------------------------------------------------------

void ConfigMenuState::RefreshCaptureLabels()
{
    const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
    m_resolutions = ResolutionsForMode(mode);
    SetLabel("label_current_capture_mode", mode);
    const int height = ConfigManager::GetIntVariable("videoCaptureResolution");
    const CaptureResolution* shown = &m_resolutions.front();
    for (const CaptureResolution& entry : m_resolutions)
        if (entry.height == height)
        {
            shown = &entry;
            break;
        }
    SetLabel("label_current_resolution", shown->label);
    // A stored rate outside the table shows as stored; the steps bring it
    // into the table.
    SetLabel("label_current_framerate", FormatInteger(ConfigManager::GetIntVariable("captureFrameRate")));
}

void ConfigMenuState::BindVideoTab()
{
    for (const PlainBox& box : kVideoBoxes)
        BindCheckBox(box.element, box.action, box.variable);
    BindSlider("captureCameraSmoothing", "cameraSmoothing", "camera_smoothing_value", "CameraSmoothingSlider", "%.1f",
               1.0f);
    BindSlider("captureBitRate", "captureBitRateMbps", "capture_bitRate_value", "BitRateSlider", "%.1f Mbps", 1.0f);
    {
        // The capture lock comes first: while capturing the knob goes back.
        const Action slide = m_actions["captureBitRate"];
        m_actions["captureBitRate"] = [this, slide](const Event& event) {
            if (Capturing(GetCore()))
            {
                SetSliderValue("BitRateSlider", ConfigManager::GetFloatVariable("captureBitRateMbps"));
                return;
            }
            slide(event);
        };
    }
    SetChecked("check_dataQuality", ConfigManager::GetBoolVariable("useHighDataQuality"));
    m_actions["captureDataQuality"] = [this](const Event& event) {
        if (Capturing(GetCore()))
        {
            SetChecked("check_dataQuality", !event.m_isChecked);
            return;
        }
        ConfigManager::SetBoolVariable("useHighDataQuality", event.m_isChecked);
    };

    SetLabel("scale_bar_placement_label",
             ConfigManager::GetBoolVariable("scaleBarRightEdge") ? "Bottom-Right" : "Bottom-Left");
    m_actions["scale_bar_switch_placement"] = [this](const Event&) {
        const bool right = !ConfigManager::GetBoolVariable("scaleBarRightEdge");
        ConfigManager::SetBoolVariable("scaleBarRightEdge", right);
        SetLabel("scale_bar_placement_label", right ? "Bottom-Right" : "Bottom-Left");
    };

    RefreshCaptureLabels();
    for (const char* variable : {"stereoResolution", "captureResolution"})
        m_actions[variable] = [this, variable](const Event& event) {
            int value = 0;
            // Only whole numbers: anything else is not a resolution.
            if (Capturing(GetCore()) || !ParseWholeNumber(event.m_argument, value))
                return;
            ConfigManager::SetIntVariable(variable, value);
            RefreshCaptureLabels();
        };
    const auto stepRate = [this](bool up) {
        if (Capturing(GetCore()))
            return;
        const int rate = ConfigManager::GetIntVariable("captureFrameRate");
        int i = 4;
        for (int k = 0; k < 4; ++k)
            if (s_captureFrameRates[k] == rate)
            {
                i = k;
                break;
            }
        const int stepped = s_captureFrameRates[up ? (i + 1) % 4 : (i + 4 - 1) % 4];
        SetLabel("label_current_framerate", FormatInteger(stepped));
        ConfigManager::SetIntVariable("captureFrameRate", stepped);
    };
    m_actions["vidcapture_increase_framerate"] = [stepRate](const Event&) { stepRate(true); };
    m_actions["vidcapture_decrease_framerate"] = [stepRate](const Event&) { stepRate(false); };
    const auto stepResolution = [this](bool up) {
        if (Capturing(GetCore()) || m_resolutions.empty())
            return;
        const int height = ConfigManager::GetIntVariable("videoCaptureResolution");
        const size_t n = m_resolutions.size();
        size_t i = 0;
        for (size_t k = 0; k < n; ++k)
            if (m_resolutions[k].height == height)
            {
                i = k;
                break;
            }
        const size_t stepped = up ? (i + 1) % n : (i + n - 1) % n;
        ConfigManager::SetIntVariable("videoCaptureResolution", m_resolutions[stepped].height);
        RefreshCaptureLabels();
    };
    m_actions["vidcapture_increase_resolution"] = [stepResolution](const Event&) { stepResolution(true); };
    m_actions["vidcapture_decrease_resolution"] = [stepResolution](const Event&) { stepResolution(false); };
    const auto stepMode = [this](bool up) {
        if (Capturing(GetCore()))
            return;
        const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
        int i = 5;
        for (int k = 0; k < 5; ++k)
            if (mode == s_captureModes[k])
            {
                i = k;
                break;
            }
        ConfigManager::SetStringVariable("videoCaptureMode", s_captureModes[up ? (i + 1) % 5 : (i + 5 - 1) % 5]);
        RefreshCaptureLabels();
        ConfigManager::SetIntVariable("videoCaptureResolution", m_resolutions.front().height);
        RefreshCaptureLabels();
    };
    m_actions["vidcapture_increase_state"] = [stepMode](const Event&) { stepMode(true); };
    m_actions["vidcapture_decrease_state"] = [stepMode](const Event&) { stepMode(false); };

    BindReset("video_resetDefaults", "Video", kVideoGroup);
}

// --- Audio -------------------------------------------------------------------------

void ConfigMenuState::BindAudioTab()
{
    for (const PlainBox& box : kAudioBoxes)
        BindCheckBox(box.element, box.action, box.variable);
    if (GUIValueSlider* volume = FindAs<GUIValueSlider>(m_root.get(), "global_volume_slider"))
    {
        volume->SetRange(0.0f, 4.0f);
        volume->SetValue(ConfigManager::GetFloatVariable("globalAudioGain"));
    }
    for (bool output : {false, true})
        m_actions[output ? "select_audio_output" : "select_audio_input"] = [this, output](const Event& event) {
            AudioDeviceSelector* devices = GetCore() ? GetCore()->GetAudioDeviceSelector() : nullptr;
            if (!devices)
                return;
            if (!(output ? devices->SetOutputDevice(event.m_argument) : devices->SetInputDevice(event.m_argument)))
                return;
            (output ? m_outputListDirty : m_inputListDirty) = true;
            ConfigManager::SetStringVariable(output ? "defaultAudioOutput" : "defaultAudioInput", event.m_argument);
        };
    m_actions["button_audioOutputTest"] = [this](const Event&) {
        if (AudioScene* audio = GetCore() ? GetCore()->GetAudioScene() : nullptr)
            audio->QueueTone(true);
    };
    m_actions["global_volume"] = [this](const Event& event) {
        Core* core = GetCore();
        if (AudioScene* audio = core ? core->GetAudioScene() : nullptr)
            audio->SetGlobalGain(event.m_value);
        if (!event.m_isOngoing)
            if (NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr)
                narration->PerformVolumeCallback();
    };
}

void ConfigMenuState::RebuildInputDeviceList()
{
    RebuildDeviceList(false);
}

void ConfigMenuState::RebuildOutputDeviceList()
{
    RebuildDeviceList(true);
}

void ConfigMenuState::RebuildDeviceList(bool output)
{
    if (m_currentTab != kAudio)
        return;
    Core* core = GetCore();
    AudioDeviceSelector* devices = core ? core->GetAudioDeviceSelector() : nullptr;
    const std::string current = !devices                ? std::string()
                                : output ? devices->GetCurrentOutputDeviceName()
                                         : devices->GetCurrentInputDeviceName();
    const std::vector<std::string> names = !devices ? std::vector<std::string>()
                                           : output ? devices->GetAvailableOutputDeviceNames()
                                                    : devices->GetAvailableInputDeviceNames();
    GUIScrollWindow* container = FindAs<GUIScrollWindow>(
        m_root.get(), output ? "audio_output_list_container" : "audio_input_list_container");
    (output ? m_outputDeviceCount : m_inputDeviceCount) = static_cast<int>(names.size());
    (output ? m_currentOutputDevice : m_currentInputDevice) = current;
    if (!container)
        return;
    container->ForEachChild([](GUIElement* child) { child->UnregisterEvents(); });
    container->DeleteChildren();
    const GUIElement* row = (output ? m_outputItemTemplate : m_inputItemTemplate).get();
    QX::EventManager* events = IState::GetEventManager();
    for (size_t i = 0; row && i < names.size(); ++i)
    {
        const std::string& name = names[i];
        GUIElement* copy = row->Clone();
        copy->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, kDeviceRowPoints * static_cast<float>(i));
        GUIElement* button = Find(copy, "item_root");
        if (GUIButton* acting = dynamic_cast<GUIButton*>(button))
            acting->SetArgument(name);
        if (GUILabel* label = FindAs<GUILabel>(copy, "item_name"))
            label->SetTextAndFlag(DeviceDisplayName(name, output), true);
        if (name == current)
            SetColour(button, Colour("Button"));
        if (button)
            button->SetName("item_root_" + name);
        if (events)
            copy->RegisterEvents(events, kFrontStateMask);
        container->AddChild(copy);
    }
    container->SetInternalLength(kDeviceListPoints * static_cast<float>(names.size()));
    container->SetSnapSpacing(kDeviceListPoints);
}

void ConfigMenuState::UpdateInputLevelBars()
{
    Core* core = GetCore();
    AudioScene* audio = core ? core->GetAudioScene() : nullptr;
    const float level = static_cast<float>(std::max(audio ? audio->GetCaptureAmplitude() : 0, 1));
    GUIElement* tab = m_currentTab == kAudio ? m_root.get() : m_tabs[kAudio].get();
    for (int i = 0; i < 5; ++i)
        if (GUIElement* bar = Find(tab, "input" + std::to_string(i + 1)))
            bar->SetConstraint(GUI_CONSTRAINT_HEIGHT, GUI_UNIT_REL,
                               std::min(level * s_inputLevelWeights[i] + 0.05f, 1.0f) * 100.0f);
}

// --- Controller --------------------------------------------------------------------

void ConfigMenuState::BindControllerTab()
{
    for (const PlainBox& box : kControllerBoxes)
        BindCheckBox(box.element, box.action, box.variable);
    const float smoothing = ConfigManager::GetFloatVariable("controllerSmoothing");
    SetSliderValue("controllerSmoothingSlider", smoothing);
    SetValueLabel("controllerSmoothingValue", Format("%.1f", static_cast<double>(smoothing)));
    m_actions["controllerSmoothingSlider"] = [this](const Event& event) {
        if (!event.m_isOngoing)
            ConfigManager::SetFloatVariable("controllerSmoothing", event.m_value);
        SetSliderValue("controllerSmoothingSlider", event.m_value);
        SetValueLabel("controllerSmoothingValue", Format("%.1f", static_cast<double>(event.m_value)));
    };
    SetLabel("option_label_hand", ConfigManager::GetBoolVariable("isPrimaryWristHand") ? "Left" : "Right");
    m_actions["switch_hand"] = [this](const Event&) {
        ConfigManager::SetBoolVariable("isPrimaryWristHand", !ConfigManager::GetBoolVariable("isPrimaryWristHand"));
        SetLabel("option_label_hand", ConfigManager::GetBoolVariable("isPrimaryWristHand") ? "Left" : "Right");
    };
    BindReset("controller_resetDefaults", "Controller", kControllerGroup);
}

// --- every frame -------------------------------------------------------------------

void ConfigMenuState::OnTick(float dt)
{
    if (!m_root)
        return;
    ResetTabButtons(false);
    SetColour(Find(m_root.get(), kTabButtons[m_currentTab].button), Colour("Background"));
    Core* core = GetCore();
    AudioScene* audio = core ? core->GetAudioScene() : nullptr;
    if (m_currentTab == kGeneral)
    {
        NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
        StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
        if (world && (IsConnected() || (narration && narration->GetState() == 2)) && world->GetIsDirty())
        {
            const float shared = world->GetSurfaceCutOffset();
            SetValueLabel("surfaceCutOffset_label", Format("%.1f", static_cast<double>(shared)));
            SetSliderValue("CutSurfaceOffsetSlider", shared);
        }
        const float level = static_cast<float>(std::max(audio ? audio->GetCaptureAmplitude() : 0, 1));
        for (int i = 0; i < 5; ++i)
            Show(Find(m_root.get(), "MicrophoneFill" + std::to_string(i + 1)),
                 level < 200.0f * static_cast<float>(i + 1));
    }
    else if (m_currentTab == kAudio)
    {
        m_devicePollTime += dt;
        if (m_devicePollTime < kDevicePollSeconds)
            return;
        m_devicePollTime = 0.0f;
        AudioDeviceSelector* devices = core ? core->GetAudioDeviceSelector() : nullptr;
        if (m_inputListDirty)
        {
            RebuildInputDeviceList();
            m_inputListDirty = false;
        }
        else if (devices && (static_cast<int>(devices->GetAvailableInputDeviceNames().size()) != m_inputDeviceCount ||
                             devices->GetCurrentInputDeviceName() != m_currentInputDevice))
            RebuildInputDeviceList();
        if (m_outputListDirty)
        {
            RebuildOutputDeviceList();
            m_outputListDirty = false;
        }
        else if (devices &&
                 (static_cast<int>(devices->GetAvailableOutputDeviceNames().size()) != m_outputDeviceCount ||
                  devices->GetCurrentOutputDeviceName() != m_currentOutputDevice))
            RebuildOutputDeviceList();
        UpdateInputLevelBars();
    }
}
