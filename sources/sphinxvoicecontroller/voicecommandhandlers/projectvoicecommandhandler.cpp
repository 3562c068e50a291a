#include "sphinxvoicecontroller/voicecommandhandlers/projectvoicecommandhandler.h"

#include <vector>

#include <glm/vec4.hpp>

#include "capture/capturemanager.h"
#include "engine/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"

namespace VoiceCmd
{
namespace
{
std::string Already(bool on, const char* what)
{
    return std::string("Already ") + (on ? "showing" : "hiding") + what;
}
} // namespace

ProjectVoiceCommandHandler::ProjectVoiceCommandHandler(Core* core) : VoiceCommandHandler(core)
{
    RegisterCommands({CMD_COUNTING_POINTS, CMD_SURFACES, CMD_TRACES, CMD_TRACKS, CMD_KEY_FRAMES, CMD_RESET_CUTS,
                      CMD_CLOSE_PROJECT});
    RegisterReceiver();
}

bool ProjectVoiceCommandHandler::IsProjectMissing() const
{
    if (m_project)
        return false;
    ShowMessage("Open a project to change a project feature");
    return true;
}

void ProjectVoiceCommandHandler::OnEvent(const VoiceCommandEvent& event)
{
    RunGuarded([this, &event] { Handle(event); });
}

void ProjectVoiceCommandHandler::Handle(const VoiceCommandEvent& event)
{
    m_project = m_core ? m_core->GetCurrentProject() : nullptr;
    const std::string& word = Argument(event, KW_SWITCH);
    switch (event.commandId)
    {
    case CMD_KEY_FRAMES:
        if (!IsProjectMissing())
            OnKeyFrames(word);
        break;
    case CMD_COUNTING_POINTS:
        if (!IsProjectMissing())
            OnCountingPoints(word);
        break;
    case CMD_TRACES:
        if (!IsProjectMissing())
            OnTraces(word);
        break;
    case CMD_SURFACES:
        if (!IsProjectMissing())
            OnSurfaces(word);
        break;
    case CMD_TRACKS:
        if (!IsProjectMissing())
            OnTracks(word);
        break;
    case CMD_RESET_CUTS:
        if (!IsProjectMissing())
            OnResetCuts();
        break;
    case CMD_CLOSE_PROJECT:
        OnCloseProject();
        break;
    default:
        break;
    }
}

void ProjectVoiceCommandHandler::OnKeyFrames(const std::string& word)
{
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    if (!keyFrames)
        return;
    bool on = false;
    switch (DecideSwitch(word, keyFrames->GetAreKeyFramesActive(), on))
    {
    case SWITCH_HINT:
        ShowTryToSay("Show key frames");
        return;
    case SWITCH_ALREADY:
        ShowMessage(Already(on, " key frames"));
        return;
    case SWITCH_APPLY:
        keyFrames->SetAreKeyFramesActive(on);
        ShowMessage(std::string("Key frames turned ") + OnOff(on));
        return;
    }
}

void ProjectVoiceCommandHandler::OnCountingPoints(const std::string& word)
{
    CountingPointManager* points = m_project->GetCountingPointManager();
    if (!points)
        return;
    bool on = false;
    switch (DecideSwitch(word, points->GetShowCount(), on))
    {
    case SWITCH_HINT:
        ShowTryToSay("Show counting points");
        return;
    case SWITCH_ALREADY:
        ShowMessage(Already(on, " counting points"));
        return;
    case SWITCH_APPLY:
        points->SetShowCount(on, {true, true});
        ShowMessage(std::string("Counting Points turned ") + OnOff(on));
        return;
    }
}

void ProjectVoiceCommandHandler::OnTraces(const std::string& word)
{
    SWCManager* traces = m_project->GetSWCManager();
    if (!traces)
        return;
    bool on = false;
    switch (DecideSwitch(word, traces->GetShowSWC(), on))
    {
    case SWITCH_HINT:
        ShowTryToSay("Show traces");
        return;
    case SWITCH_ALREADY:
        ShowMessage(Already(on, " traces"));
        return;
    case SWITCH_APPLY:
        traces->SetShowSWC(on);
        if (m_core->HasBoundProject())
            if (VoxelProject* attached = m_core->GetAttachedProject())
                if (SWCManager* other = attached->GetSWCManager())
                    other->SetShowSWC(on);
        ShowMessage(std::string("Traces turned ") + OnOff(on));
        return;
    }
}

void ProjectVoiceCommandHandler::OnTracks(const std::string& word)
{
    if (m_project->GetFrameCount() == 1)
    {
        ShowMessage("Tracks are not enabled for non-timeseries projects");
        return;
    }
    OnionTrackingManager* tracks = m_project->GetOnionTrackingManager();
    if (!tracks)
        return;
    bool on = false;
    switch (DecideSwitch(word, tracks->GetShowPoints(), on))
    {
    case SWITCH_HINT:
        ShowTryToSay("Show tracks");
        return;
    case SWITCH_ALREADY:
        ShowMessage(Already(on, " tracks"));
        return;
    case SWITCH_APPLY:
        tracks->SetShowPoints(on);
        if (m_core->HasBoundProject())
            if (VoxelProject* attached = m_core->GetAttachedProject())
                if (OnionTrackingManager* other = attached->GetOnionTrackingManager())
                    other->SetShowPoints(on);
        ShowMessage(std::string("Tracks turned ") + OnOff(on));
        return;
    }
}

void ProjectVoiceCommandHandler::OnSurfaces(const std::string& word)
{
    if (word.empty())
    {
        ShowTryToSay("Show Surfaces");
        return;
    }
    MeshManager* meshes = m_project->GetMeshManager();
    if (!meshes)
        return;
    const bool on = word == "toggle" ? !(meshes->GetSurfaceGlobalOpacity() > 0.0f) : IsSwitchOn(word);
    const float opacity = on ? 1.0f : 0.0f;
    meshes->SetSurfaceGlobalOpacity(opacity);
    for (const auto& tag : meshes->GetTagOpacities())
        meshes->SetTagOpacity(tag.first, opacity, true);
    if (const std::shared_ptr<MeshSet> set = m_project->GetMeshSetPtr())
        set->RefreshOpacities();
    meshes->SetAreMenusDirty(true, true);
    TouchKeyFrame(m_core);
    ShowMessage(std::string("Surfaces turned ") + OnOff(on));
}

void ProjectVoiceCommandHandler::OnResetCuts()
{
    VoxelProject* attached = m_core->HasBoundProject() ? m_core->GetAttachedProject() : nullptr;
    for (VoxelProject* project : {m_project, attached})
    {
        if (!project)
            continue;
        project->ResetCutPlaneObject();
        project->SetHasOnScreenCutPlaneConfig(false);
    }
    if (MultiplayerClient* client = m_core->GetMultiplayerClient())
    {
        std::vector<glm::vec4> planes(10, glm::vec4(0.0f));
        client->UpdateCutplanes(planes);
    }
    TouchKeyFrame(m_core);
    if (CutPlaneManager* cuts = m_project->GetCutPlaneManager())
        cuts->SetAreMenusDirty(0x0101);
    ShowMessage("Cutplanes reset");
}

void ProjectVoiceCommandHandler::OnCloseProject()
{
    if (!m_project)
    {
        ShowMessage("Open a project to close a project");
        return;
    }
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    if (!menus)
        return;
    Core* core = m_core;
    menus->ShowPrompt(
        "Your annotations are saved automatically, but if you want to<n>save changes to visualization settings, "
        "press <b>Save & Exit</b>.",
        "Exit the project?", "Cancel", "Exit", "Save & Exit", [] {}, [menus] { menus->CloseProject(); },
        [core, menus] {
            if (VoxelProject* current = core->GetCurrentProject())
                current->SaveSettings();
            if (VoxelProject* attached = core->GetAttachedProject())
                attached->SaveSettings();
            if (CaptureManager* capture = core->GetCaptureManager())
            {
                capture->SetReciever(nullptr);
                capture->SetIsThumbnailCapture(false);
            }
            menus->ShowPrompt("Settings saved", 1.0f);
            menus->CloseProject();
        });
}

} // namespace VoiceCmd
