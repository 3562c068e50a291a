/*
 * Turns the menu's GUI actions into a stored weight, a tracker run or a confirmed deletion, and
 * keeps the controls in step with the stored values. The tracker holds a pair of refresh flags,
 * the first for the primary tool and the second for the other one. Changing the weight raises
 * both, and each tool's Update clears its own after refreshing. A run starts at once on a desktop,
 * while in a headset it waits out a countdown polled on the main thread. The scheduled flag and
 * the run counter are shared by all handlers.
 */
#include "toolchain/components/autotracking/autotrackingtoolmenuhandler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "hud/hud.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "toolchain/components/blockselector/mainthreadpoll.h"
#include "toolchain/components/blockselector/menuarguments.h"
#include "toolchain/tool.h"
#include "virtualdisplay/confirmationprompt.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kLambda = "AutoTrackerLambdaTTA";
std::atomic<bool> s_trackerScheduled{false};
std::atomic<int> s_runs{0};

template <typename T>
T* Find(GUIElement* root, const char* name)
{
    return root ? dynamic_cast<T*>(root->FindElement(name)) : nullptr;
}

float Clamped(float value)
{
    // NaN needs its own case: comparisons with it are false, so std::max and std::min would hand
    // it through unchanged.
    return std::isnan(value) ? 0.0f : std::min(std::max(value, 0.0f), 1.0f);
}

// Runs the tracker of the current project when it is still the project the
// run was asked for.
void RunTracker(Core* core, const std::string& path, int channel)
{
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    // Matters for the delayed run: another project may have been opened during the countdown, and
    // it must not be tracked by mistake.
    if (!project || project->GetProjectFile().GetPathToOrvFile().string() != path)
        return;
    if (const std::shared_ptr<AutoTracker> tracker = project->GetAutoTracker())
    {
        // Counted only when the project has a tracker, and before Run is entered.
        ++s_runs;
        tracker->Run(channel);
    }
}
} // namespace

AutoTrackingToolMenuHandler::AutoTrackingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool)
{
}

AutoTrackingToolMenuHandler::~AutoTrackingToolMenuHandler() = default;

bool AutoTrackingToolMenuHandler::IsTrackerScheduled()
{
    return s_trackerScheduled.load();
}

int AutoTrackingToolMenuHandler::GetRunCount()
{
    return s_runs.load();
}

std::string AutoTrackingToolMenuHandler::LambdaText(float value)
{
    char text[32];
    // Clamping first bounds the text to 0.00 .. 1.00, four characters, so it fits the buffer for
    // any input, NaN included.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(Clamped(value)));
    return text;
}

GUIElement* AutoTrackingToolMenuHandler::CreateMenu()
{
    // The root has to be stored before the refresh, which looks its controls up under it.
    m_menuRoot = GUILoader::GetInstance()->LoadDOC("AutoTrackingToolMenu.xml");
    RefreshControls();
    return m_menuRoot;
}

void AutoTrackingToolMenuHandler::RefreshControls()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    // Without a project the list is built for one channel, so the menu can be created before
    // anything is open.
    const std::vector<std::string> channels = InputChannelNames(project ? project->GetChannelCount() : 1);
    if (GUIRadioButton* radio = Find<GUIRadioButton>(m_menuRoot, "inference_channels_radio_button"))
        radio->SetItems(glm::ivec2(1, static_cast<int>(channels.size())), m_selectedChannel, channels,
                        glm::vec4(-1.0f));
    // Clamped for display only: the stored weight is not written back here.
    const float lambda = Clamped(ConfigManager::GetFloatVariable(kLambda));
    if (GUISlider* slider = Find<GUISlider>(m_menuRoot, "lambda_tta_slider"))
        slider->SetValue(lambda);
    if (GUILabel* label = Find<GUILabel>(m_menuRoot, "lambda_tta_value"))
        label->SetTextAndFlag(LambdaText(lambda), true);
}

void AutoTrackingToolMenuHandler::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    if (!project)
        return;
    const std::string& action = event.m_action;
    if (action == "select_inference_channel")
    {
        // Parsed into a local, so an argument that does not parse leaves the earlier choice in
        // place.
        int channel = 0;
        if (ParseDecimalArgument(event.m_argument, "channel", channel))
            m_selectedChannel = channel;
    }
    else if (action == "set_lambda_tta")
    {
        // NaN means the event carried no value; the weight then becomes 0.1.
        ConfigManager::SetFloatVariable(kLambda, std::isnan(event.m_value) ? 0.1f : event.m_value);
        // Both flags are raised so that the menus on both hands read the new weight again.
        if (const std::shared_ptr<AutoTracker> tracker = project->GetAutoTracker())
            tracker->SetMenuRefresh(true, true);
    }
    else if (action == "start_tracker")
        StartTracker();
    else if (action == "delete_all_tracks")
    {
        ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
        if (!prompt)
            return;
        prompt->SetTitleAndLabel("Are you sure you want to delete all tracking series?", "Delete Series?");
        prompt->SetOption1Text("Delete");
        // The project is looked up when the user confirms, not captured: the one current when the
        // prompt opened may be closed by then.
        prompt->SetOption1([core]() {
            VoxelProject* current = core->GetCurrentProject();
            if (OnionTrackingManager* tracks = current ? current->GetOnionTrackingManager() : nullptr)
                tracks->DeleteAllTracks();
        });
        prompt->SetOption2Text("Cancel");
        prompt->SetOption2([]() {});
        prompt->Show();
    }
}

// Relies on OnEvent having checked the tool, the core and the project; none of them is tested
// again here.
void AutoTrackingToolMenuHandler::StartTracker()
{
    Core* core = m_tool->GetCore();
    VoxelProject* project = core->GetCurrentProject();
    const std::string path = project->GetProjectFile().GetPathToOrvFile().string();
    const int channel = m_selectedChannel;
    VRSelector* vr = core->GetVRSelector();
    // No VR selector counts as a desktop, where the run starts inside this call.
    if (!(vr && vr->ShouldUseVirtualDisplay()))
    {
        RunTracker(core, path, channel);
        return;
    }
    if (HUD* hud = core->GetHUD())
        hud->ShowText("Auto Tracking will begin shortly, turning VR off.\nPlease remove the VR headset.", 5000, 0);
    s_trackerScheduled.store(true);
    // With the frame clock at 100 the run comes at the first poll from 105 on. The message above
    // is shown for the same five seconds.
    const double deadline = FrameClockSeconds() + kCountdownSeconds;
    // The poll captures plain values and the core, not this handler, so it does not depend on the
    // menu still existing. It returns false to be asked again and true to end.
    PollOnMainThread(m_tool->GetToolchain(), [core, path, channel, deadline]() {
        if (FrameClockSeconds() < deadline)
            return false;
        // Cleared before the run, so the flag covers the countdown alone.
        s_trackerScheduled.store(false);
        RunTracker(core, path, channel);
        return true;
    });
}

void AutoTrackingToolMenuHandler::Update(float)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
    const std::shared_ptr<AutoTracker> tracker = project ? project->GetAutoTracker() : nullptr;
    if (!tracker)
        return;
    // The other tool's flag is passed back as it was read; clearing both would leave the other
    // hand's menu showing old values.
    const std::pair<bool, bool> flags = tracker->GetMenuRefresh();
    if (m_tool->IsPrimary() && flags.first)
    {
        RefreshControls();
        tracker->SetMenuRefresh(false, flags.second);
    }
    else if (!m_tool->IsPrimary() && flags.second)
    {
        RefreshControls();
        tracker->SetMenuRefresh(flags.first, false);
    }
    // Asked for on each update with a tracker, whether or not a flag was set.
    tracker->RequestDraw(true);
}
