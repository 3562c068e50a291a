#include "sphinxvoicecontroller/voicecommandhandlers/settingsvoicecommandhandler.h"

#include <boost/regex.hpp>

#include "configsettings/configmanager.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/roommanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/basicevents.h"
#include "statesync/worldstate.h"
#include "studio/podium.h"
#include "virtualdisplay/virtualdisplay.h"

namespace VoiceCmd
{
namespace
{
const char* EnabledDisabled(bool on)
{
    return on ? "enabled" : "disabled";
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool WholeMatch(const std::string& text, const char* pattern)
{
    return boost::regex_match(text, boost::regex(pattern, boost::regex::perl));
}

bool Found(const std::string& text, const char* pattern)
{
    return boost::regex_search(text, boost::regex(pattern, boost::regex::perl));
}

bool Connected(Core* core)
{
    MultiplayerClient* client = core->GetMultiplayerClient();
    return client && client->GetState() == MultiplayerClient::Connected;
}

void Dispatch(Core* core, const char* action, uint64_t mask)
{
    QX::BasicEvents::GUIAction event;
    event.m_action = action;
    if (QX::EventManager* events = core->GetEventManager())
        events->Dispatch(event, mask);
}
} // namespace

SettingsVoiceCommandHandler::SettingsVoiceCommandHandler(Core* core) : VoiceCommandHandler(core)
{
    RegisterCommands({CMD_RESET_ROOM, CMD_ROOM, CMD_TRACE_OPTION, CMD_MESH_CUTS, CMD_FEATURE, CMD_VOXEL_INTERPOLATION,
                      CMD_SHOW_COMMANDS, CMD_SCALE_BAR, CMD_PODIUM, CMD_CONFETTI, CMD_COLOR_BLIND});
    RegisterReceiver();
}

void SettingsVoiceCommandHandler::OnEvent(const VoiceCommandEvent& event)
{
    RunGuarded([this, &event] { Handle(event); });
}

void SettingsVoiceCommandHandler::Handle(const VoiceCommandEvent& event)
{
    if (!m_core)
        return;
    const std::string& word = Argument(event, KW_SWITCH);
    switch (event.commandId)
    {
    case CMD_FEATURE:
        OnFeature(word, Argument(event, KW_FEATURE));
        break;
    case CMD_TRACE_OPTION:
        OnTraceOption(word, Argument(event, KW_TRACE_OPTION));
        break;
    case CMD_MESH_CUTS:
        OnMeshCuts(word);
        break;
    case CMD_RESET_ROOM:
        OnResetRoom();
        break;
    case CMD_ROOM:
        OnRoom(word);
        break;
    case CMD_VOXEL_INTERPOLATION:
        OnVoxelInterpolation(word);
        break;
    case CMD_SCALE_BAR:
        OnScaleBar(word);
        break;
    case CMD_SHOW_COMMANDS:
        OnShowCommands();
        break;
    case CMD_CONFETTI:
        if (ConfettiManager* confetti = m_core->GetConfettiManager())
            confetti->ShootConfetti();
        break;
    case CMD_PODIUM:
        OnPodium(word);
        break;
    case CMD_COLOR_BLIND:
        OnColorBlind(word);
        break;
    default:
        break;
    }
    // Whatever the command: the settings menu in front shows the new values.
    if (MenuStateMachine* menus = m_core->GetMenuStateMachine())
        if (IState* front = menus->GetFrontState())
            if (front->GetType() == IState::CONFIG)
                static_cast<ConfigMenuState*>(front)->BuildTabs();
}

bool SettingsVoiceCommandHandler::SwitchSetting(const std::string& word, const char* variable,
                                                const std::string& name, const std::string& hint)
{
    bool on = false;
    switch (DecideSwitch(word, ConfigManager::GetBoolVariable(variable), on))
    {
    case SWITCH_HINT:
        ShowTryToSay(hint);
        return false;
    case SWITCH_ALREADY:
        ShowMessage(name + " already " + EnabledDisabled(on));
        return false;
    case SWITCH_APPLY:
        break;
    }
    ConfigManager::SetBoolVariable(variable, on);
    return true;
}

void SettingsVoiceCommandHandler::OnFeature(const std::string& word, const std::string& feature)
{
    if (word.empty())
    {
        ShowTryToSay("Turn off " + feature);
        return;
    }
    const char* variable = nullptr;
    const char* name = nullptr;
    if (Contains(feature, "subtitle"))
        variable = "enableSubtitles", name = "Subtitles";
    else if (Contains(feature, "label"))
    {
        variable = "showLabels", name = "Label Annotations";
        if (VoxelProject* project = m_core->GetCurrentProject())
            if (LabelManager* labels = project->GetLabelManager())
                labels->SetAreMenusDirty({true, true});
    }
    else if (Contains(feature, "bounding box"))
        variable = "showBoundingBox", name = "Project Bounding Box";
    else if (Contains(feature, "citation"))
        variable = "showCitation", name = "Citation Panel";
    else if (Contains(feature, "shiny surface"))
        variable = "shinySurfaces", name = "Shiny Surfaces";
    else if (WholeMatch(feature, "water ?tight roi"))
        variable = "watertight", name = "Watertight ROI";
    else if (WholeMatch(feature, "render(?:ing)? inside (?:of )(?:surfaces?|mesh(?:es)?)"))
        variable = "renderMeshBackFaces", name = "Render Inside of Surfaces";
    else if (WholeMatch(feature, "segmentation outside of cuts?"))
        variable = "cutplaneMaskInteraction", name = "Segmentation Outside of Cuts";
    else if (Contains(feature, "molecule interaction"))
        variable = "enablePDBInteraction", name = "Molecule Interaction";
    else if (WholeMatch(feature, "connected component molecule colors?"))
        variable = "pdbChainColoring", name = "Connected Component Molecule Colors";
    else if (WholeMatch(feature, "shading on textured surfaces?"))
        variable = "meshTexLuminanceOn", name = "Shading on Textured Surfaces";
    else if (WholeMatch(feature, "distance fade|distant data"))
        variable = "distanceFade", name = "Fade Distant Data";
    else if (Found(feature, "(tools?|menus?).*in captures?"))
        variable = "RenderToolsForScreenshot", name = "Tools/Menus in Captures";
    else if (Contains(feature, "demo mode"))
        variable = "demoMode", name = "Demo Mode";
    if (!variable)
        return;
    if (SwitchSetting(word, variable, name, "Turn off " + feature))
        ShowMessage(std::string(name) + " turned " + OnOff(ConfigManager::GetBoolVariable(variable)));
}

void SettingsVoiceCommandHandler::OnTraceOption(const std::string& word, const std::string& option)
{
    if (word.empty())
    {
        ShowTryToSay("Turn off " + option);
        return;
    }
    const char* variable = nullptr;
    const char* name = nullptr;
    if (Found(option, "cuts?|cutting"))
    {
        variable = "cutSWC", name = "Trace Cuts";
        MarkCutMenusDirty();
    }
    else if (Found(option, "connected component trac(?:ing|es?) colors?"))
        variable = "componentColoring", name = "Connected Component Tracing Colors";
    if (!variable)
        return;
    if (SwitchSetting(word, variable, name, "Turn off " + option))
        ShowMessage(std::string(name) + " turned " + OnOff(ConfigManager::GetBoolVariable(variable)));
}

void SettingsVoiceCommandHandler::OnMeshCuts(const std::string& word)
{
    if (!SwitchSetting(word, "cutMesh", "Mesh cuts", "Turn off mesh cuts"))
        return;
    const bool on = ConfigManager::GetBoolVariable("cutMesh");
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
        client->UpdateCutMeshes(on);
    ShowMessage(std::string("Mesh cuts turned ") + OnOff(on));
    MarkCutMenusDirty();
}

void SettingsVoiceCommandHandler::OnVoxelInterpolation(const std::string& word)
{
    if (!SwitchSetting(word, "interpolateVoxels", "Voxel Interpolation", "Turn off voxel interpolation"))
        return;
    // Blocks load again with the new setting.
    if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
        project->GetOctree()->ClearCache();
    if (VoxelProject* attached = m_core->GetAttachedProject())
        attached->GetOctree()->ClearCache();
    ShowMessage(std::string("Voxel Interpolation turned ") + OnOff(ConfigManager::GetBoolVariable("interpolateVoxels")));
}

void SettingsVoiceCommandHandler::OnScaleBar(const std::string& word)
{
    if (!SwitchSetting(word, "scaleBar", "Scale bar", "Turn off 3D scale bar"))
        return;
    const bool on = ConfigManager::GetBoolVariable("scaleBar");
    VoxelProject* project = m_core->GetCurrentProject();
    if (project && !Connected(m_core))
    {
        MeasuringToolManager* tools = project->GetMeasuringToolManager();
        ObjectScene* scene = m_core->GetObjectScene();
        if (tools && scene)
        {
            if (on)
            {
                tools->ResetScaleBar();
                if (tools->GetScaleBar())
                    scene->AddObject(tools->GetScaleBar(), "Default");
            }
            else if (tools->GetScaleBar())
                scene->RemoveObject(tools->GetScaleBar(), "Default");
        }
    }
    ShowMessage(std::string("3D Scale Bar turned ") + OnOff(on));
}

void SettingsVoiceCommandHandler::OnRoom(const std::string& word)
{
    RoomManager* room = m_core->GetRoom();
    if (!room)
        return;
    bool current = room->GetRoomVisibilityState();
    if (Connected(m_core))
        if (StateSync::WorldState* world = m_core->GetWorldState())
            if (const StateSync::WorldState::GlobalRecord* shared = world->GetGlobalRecord())
                current = shared->IsRoomOn;
    bool on = false;
    switch (DecideSwitch(word, current, on))
    {
    case SWITCH_HINT:
        ShowTryToSay("Turn off the room");
        return;
    case SWITCH_ALREADY:
        ShowMessage(std::string("Already ") + (on ? "showing" : "hiding") + " room");
        return;
    case SWITCH_APPLY:
        room->SetRoomVisibleState(on);
        if (MultiplayerClient* client = m_core->GetMultiplayerClient())
            client->UpdateIsRoomOn(on);
        return;
    }
}

void SettingsVoiceCommandHandler::OnResetRoom()
{
    if (BaseProject* project = m_core->GetProject())
        project->ResetPositionInRoom();
    if (VoxelProject* attached = m_core->GetAttachedProject())
        attached->ResetPositionInRoom();
    if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager())
        keyFrames->ResetCameraTransformation();
    ShowMessage("Room reset");
}

void SettingsVoiceCommandHandler::OnShowCommands()
{
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (!menus)
        return;
    if (!menus->IsMenuOpen())
        menus->OnMenuButton();
    IState* front = menus->GetFrontState();
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    if (!front || front->GetType() != IState::HELP || !display || !display->IsViewVisible(0))
        Dispatch(m_core, "tutorials", 2);
    Dispatch(m_core, "button_commandsTab", 1);
}

void SettingsVoiceCommandHandler::OnPodium(const std::string& word)
{
    Podium* podium = m_core->GetPodium();
    if (!podium)
        return;
    if (word.empty())
    {
        ShowMessage("Turn off podium");
        return;
    }
    const bool current = podium->GetIsEnabled();
    if (word == "toggle")
    {
        podium->SetIsEnabled(!current);
        return;
    }
    const bool on = IsSwitchOn(word);
    if (on == current)
        ShowMessage(std::string("Podium already ") + EnabledDisabled(on));
    else
        podium->SetIsEnabled(on);
}

void SettingsVoiceCommandHandler::OnColorBlind(const std::string& word)
{
    if (word.empty())
    {
        ShowMessage("Turn on color blind mode");
        return;
    }
    const bool on = word == "toggle" ? !ConfigManager::GetBoolVariable("useColorBlindMode") : IsSwitchOn(word);
    VoxelProject* project = m_core->GetCurrentProject();
    ConfigManager::SetBoolVariable("useColorBlindMode", on);
    if (!project || project->GetChannelCount() <= 1)
        return;
    static const int blind[4] = {VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue,
                                 VoxelProject::Blue};
    static const int plain[4] = {VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};
    for (unsigned channel = 0; channel < 4; ++channel)
        project->SetColorIdForChannel(channel, on ? blind[channel] : plain[channel]);
}

void SettingsVoiceCommandHandler::MarkCutMenusDirty() const
{
    if (VoxelProject* project = m_core->GetCurrentProject())
        if (CutPlaneManager* cuts = project->GetCutPlaneManager())
            cuts->SetAreMenusDirty(0x0101);
}
} // namespace VoiceCmd
