// What the menu state machine's own panels do when pressed: the navigation
// bar, the tool bars and tool menus, the tool list, the prompt's buttons, the
// viewer podium and the grab bar.
#include <limits>

#include "audio/audioscene.h"
#include "audio/voiceprompt.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "learningmodules/learningmodulestate.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxgui/guiconstraint.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtexture/qxtexturemanager.h"
#include "taskmanager/taskmanager.h"
#include "interactiveobject/interactiveobject.h"
#include "toolchain/components/default/defaulttoolobjectmover.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using namespace PanelAccess;

// The seek bar's top and bottom insets: thin, and grown while hovered.
constexpr float kSeekBarInset = 15.0f;
constexpr float kSeekBarHoveredInset = 5.0f;
constexpr float kDefaultUnmutedGain = 0.1f;
// UpdateCurrentPresentationTime's "ask the player" time.
constexpr float kPlayerTime = -2147483648.0f;

// A narration was playing when the seek drag began: one for the process.
bool s_resumeAfterSeek = false;

void SetView(VirtualDisplay* display, int view, bool visible)
{
    if (display)
        display->SetViewVisible(view, visible);
}

void ToggleView(VirtualDisplay* display, int view)
{
    if (display)
        display->SetViewVisible(view, !display->IsViewVisible(view));
}

// "tool1_right" ... "tool3_dropdown_left": the slot (0 to 2), or -1.
int SlotOf(const std::string& action, const char* suffix)
{
    for (int slot = 0; slot < 3; ++slot)
        if (action == "tool" + std::to_string(slot + 1) + suffix)
            return slot;
    return -1;
}

void SetSeekBarInsets(GUIElement* podium, float inset)
{
    if (GUIElement* bar = Find(podium, "seek_bar"))
    {
        bar->SetConstraint(GUI_CONSTRAINT_TOP, GUI_UNIT_PT, inset);
        bar->SetConstraint(GUI_CONSTRAINT_BOTTOM, GUI_UNIT_PT, inset);
    }
}
} // namespace

void MenuStateMachine::OnEvent(const QX::BasicEvents::GUIAction& event)
{
    const auto found = m_actions.find(event.m_action);
    if (found != m_actions.end())
        found->second(event);
    else
        OnToolSlotAction(event);
}

void MenuStateMachine::OpenNavigationMenu(int type, const std::function<void()>& push)
{
    VirtualDisplay* coreDisplay = m_core ? m_core->GetVirtualDisplay() : nullptr;
    if (IsGivenState(type))
    {
        ToggleView(coreDisplay, VIEW_STATE);
        return;
    }
    SetView(coreDisplay, VIEW_STATE, true);
    PopToBase();
    push();
}

void MenuStateMachine::MoveMenuReleased(int hand)
{
    if (m_virtualDisplay)
        m_virtualDisplay->SetIsHandleObjectDragged(false);
    // The trigger's release went to the menu, not to the mover that the
    // press gave the handle to: the hand lets go here.
    const VRHandControllerPtr controller = !m_toolchain ? nullptr
                                           : hand == 0  ? m_toolchain->GetPrimaryController()
                                                        : m_toolchain->GetSecondaryController();
    const std::shared_ptr<Tool> tool = controller ? m_toolchain->GetActiveTool(controller) : nullptr;
    DefaultToolObjectMover* mover = tool ? tool->GetComponent<DefaultToolObjectMover>() : nullptr;
    const std::shared_ptr<InteractiveObject> handle =
        m_virtualDisplay ? std::shared_ptr<InteractiveObject>(m_virtualDisplay->GetHandleObject()) : nullptr;
    if (mover && handle && mover->m_grabbing && mover->m_hoveredObject.lock() == handle)
    {
        mover->m_grabbing = false;
        mover->m_objectMatrixAtGrab = glm::mat4(1.0f);
        mover->m_lastReleasedObject = handle;
    }
}

void MenuStateMachine::ExitProjectAction()
{
    if (!m_core || !m_core->GetCurrentProject())
        return;
    ShowPrompt("Annotations are saved automatically. You can also save changes\nto visualization settings before "
               "exiting the current project.",
               "Exit the project?", "Cancel", "Exit", "Save & Exit", [] {}, [this] { CloseProject(); },
               [this] { SaveAndExit(); });
}

bool MenuStateMachine::OnToolSlotAction(const QX::BasicEvents::GUIAction& event)
{
    const std::string& action = event.m_action;
    const int rightSlot = SlotOf(action, "_right");
    const int leftSlot = SlotOf(action, "_left");
    const int rightDropdown = SlotOf(action, "_dropdown_right");
    const int leftDropdown = SlotOf(action, "_dropdown_left");
    if (rightSlot >= 0 || leftSlot >= 0)
    {
        const bool primary = rightSlot >= 0;
        const int slot = primary ? rightSlot : leftSlot;
        if (!m_toolchain || !m_virtualDisplay)
            return true;
        const int current = primary ? m_toolchain->GetPrimarySlotIndex() : m_toolchain->GetSecondarySlotIndex();
        const int view = primary ? VIEW_TOOLMENU_RIGHT : VIEW_TOOLMENU_LEFT;
        const auto transition = [&](int state) {
            if (primary)
                m_virtualDisplay->TransitionRightToolMenu(state, slot);
            else
                m_virtualDisplay->TransitionLeftToolMenu(state, slot);
        };
        if (slot == current)
            transition(m_virtualDisplay->IsViewVisible(view) ? 0 : 1);
        else
        {
            if (!m_virtualDisplay->IsViewVisible(view))
                transition(1);
            m_toolchain->SelectSlot(primary, static_cast<uint64_t>(slot));
        }
        return true;
    }
    if (rightDropdown < 0 && leftDropdown < 0)
        return false;
    const bool primary = rightDropdown >= 0;
    const int slot = primary ? rightDropdown : leftDropdown;
    if (m_toolchain)
        m_toolchain->SelectSlot(primary, static_cast<uint64_t>(slot));
    if (m_setToolListHand)
        m_setToolListHand(primary);
    if (m_virtualDisplay)
        m_virtualDisplay->SetToolListPrimary(primary);
    SetView(m_virtualDisplay, VIEW_TOOL_LIST, true);
    if (GUIElement* button = Find(primary ? m_toolbarRight.get() : m_toolbarLeft.get(),
                                  "ToolListDropdownButton" + std::to_string(slot + 1)))
        button->m_selected = true;
    return true;
}

void MenuStateMachine::LockToolMenuAction(bool right)
{
    if (!m_virtualDisplay)
        return;
    const int view = right ? VIEW_TOOLMENU_RIGHT : VIEW_TOOLMENU_LEFT;
    const bool locked = m_virtualDisplay->IsViewLocked(view);
    m_virtualDisplay->SetViewLocked(view, !locked);
    GUIElement* icon =
        Find(Find(right ? m_toolMenuRight.get() : m_toolMenuLeft.get(), right ? "LockButtonRight" : "LockButtonLeft"),
             "Icon");
    const std::shared_ptr<QX::Material>& material = icon ? icon->GetRenderProxy().GetMaterial() : nullptr;
    if (material)
    {
        std::vector<std::shared_ptr<QX::Texture>>& textures = material->GetTextures();
        textures.clear();
        textures.push_back(
            QX::TextureManager::GetInstance()->GetTexture(locked ? "visible.pvr" : "lock_visible.pvr", true));
    }
}

void MenuStateMachine::PodiumVolumeAction()
{
    const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
    float newGain = 0.0f;
    if (gain != 0.0f)
        m_savedAudioGain = gain;
    else
    {
        if (m_savedAudioGain == 0.0f)
            m_savedAudioGain = kDefaultUnmutedGain;
        newGain = m_savedAudioGain;
    }
    if (AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr)
        audio->SetGlobalGain(newGain);
    if (NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr)
        narration->PerformVolumeCallback();
}

// --- the table ------------------------------------------------------------------

void MenuStateMachine::FillActionTable()
{
    using Event = const QX::BasicEvents::GUIAction&;
    const auto add = [this](std::initializer_list<const char*> names, const GuiAction& body) {
        for (const char* name : names)
            m_actions[name] = body;
    };
    const auto narration = [this] { return m_core ? m_core->GetNarrationPlayer() : nullptr; };
    const auto presentations = [this] { return m_core ? m_core->GetPresentationManager() : nullptr; };
    const auto modules = [this] { return m_core ? m_core->GetLearningModuleState() : nullptr; };

    // The tool bars, the tool list and the tool menus.
    add({"toolbuttom_action"}, [this](Event e) { SetTool(e.m_hand == 0, e.m_argument); });
    add({"move_menu"}, [this](Event e) { MoveMenuReleased(e.m_hand); });
    add({"tool_list_buttom_action_primary", "tool_list_buttom_action_secondary"}, [this](Event e) {
        const bool primary = e.m_action == "tool_list_buttom_action_primary";
        SetTool(primary, e.m_argument);
        SetView(m_virtualDisplay, VIEW_TOOL_LIST, false);
        if (e.m_argument == "None" && m_toolchain)
            m_toolchain->CycleTool(primary);
    });
    add({"right_tool_icon_action", "left_tool_icon_action"}, [](Event) {});
    add({"close_right_tool_menu", "close_left_tool_menu"}, [this](Event e) {
        if (!m_toolchain || !m_virtualDisplay)
            return;
        if (e.m_action == "close_right_tool_menu")
            m_virtualDisplay->TransitionRightToolMenu(0, m_toolchain->GetPrimarySlotIndex());
        else
            m_virtualDisplay->TransitionLeftToolMenu(0, m_toolchain->GetSecondarySlotIndex());
    });
    add({"close_tool_list"}, [this](Event) { SetView(m_virtualDisplay, VIEW_TOOL_LIST, false); });
    add({"lock_right_tool_menu", "lock_left_tool_menu"},
        [this](Event e) { LockToolMenuAction(e.m_action == "lock_right_tool_menu"); });

    // The navigation bar.
    add({"projects"}, [this](Event) { OpenNavigationMenu(IState::MAIN_MENU, [this] { PushState<MainMenuState>(); }); });
    add({"image_settings"}, [this](Event) {
        if (!m_core || !m_core->GetCurrentProject())
            return;
        VirtualDisplay* coreDisplay = m_core->GetVirtualDisplay();
        if (IsGivenState(IState::DENSE_VOXEL_ACTION))
        {
            ToggleView(coreDisplay, VIEW_STATE);
            return;
        }
        SetView(coreDisplay, VIEW_STATE, true);
        while (m_states.size() > 1 && !IsGivenState(IState::PROJECT_VIEWER))
            PopState();
        PushState<DenseVoxelActionMenuState>();
    });
    add({"exit_project"}, [this](Event) { ExitProjectAction(); });
    add({"tutorials"}, [this](Event) { OpenNavigationMenu(IState::HELP, [this] { PushState<HelpMenuState>(); }); });
    add({"settings"}, [this](Event) { OpenNavigationMenu(IState::CONFIG, [this] { PushState<ConfigMenuState>(); }); });
    add({"tools"}, [this](Event) {
        OpenNavigationMenu(IState::TOOL_SELECTION, [this] { PushState<ToolSelectionMenuState>(); });
    });
    add({"lock_menu_position"}, [this](Event) {
        VirtualDisplay* coreDisplay = m_core ? m_core->GetVirtualDisplay() : nullptr;
        if (!coreDisplay)
            return;
        const bool locked = coreDisplay->GetIsLocationLocked();
        coreDisplay->SetIsLocationLocked(!locked);
        SetColour(Find(m_navigationBar.get(), "PinIcon"),
                  GUILoader::GetInstance()->GetColorVariable(locked ? "OffWhite" : "Accent"));
    });

    // The prompt.
    add({"promptOption1", "promptOption2", "promptOption3"}, [this](Event e) {
        const std::function<void()>& callback = e.m_action == "promptOption1"   ? m_promptOption1Callback
                                                : e.m_action == "promptOption2" ? m_promptOption2Callback
                                                                                : m_promptOption3Callback;
        SetView(m_virtualDisplay, VIEW_PROMPT, false);
        // Runs after the event has returned: the callback may show the next
        // prompt, which replaces the tree that sent this event.
        if (callback)
            TaskManager::GetInstance()->AddCallback(new std::function<void()>(callback));
    });
    add({"promptRecord"}, [this](Event) {
        if (VoicePrompt* voice = m_core ? m_core->GetVoicePrompt() : nullptr)
            voice->StartRecording();
    });
    add({"prompt_remove_voice_text"}, [this](Event) {
        if (VoicePrompt* voice = m_core ? m_core->GetVoicePrompt() : nullptr)
            voice->ClearText();
    });
    add({"prompt_setter"}, [this](Event e) {
        if (m_setterPromptCallback)
            m_setterPromptCallback(e);
    });

    // The viewer podium.
    add({"viewer_podium_next"}, [=](Event) {
        if (Presenting(presentations()))
            presentations()->PlayNextPresentationItem();
        else if (Narrating(narration()))
            narration()->StopPlaying();
        else if (modules() && modules()->IsRunning())
            modules()->GoToNextExercise();
    });
    add({"viewer_podium_previous"}, [=](Event) {
        if (Presenting(presentations()))
            presentations()->PlayPreviousPresentationItem();
        else if (NarrationPlayer* player = narration(); Narrating(player))
        {
            // The played file itself, not the first of its name.
            const std::string path = player->GetPlayingNarrationPath();
            const std::string name = path.empty() ? player->GetPlayingNarrationName() : path;
            player->StopPlaying();
            player->Play(name);
        }
        else if (modules() && modules()->IsRunning())
            modules()->GoToPreviousExercise(false);
    });
    add({"viewer_podium_play_pause"}, [=](Event) {
        NarrationPlayer* player = narration();
        const int status = player ? player->GetState() : 0;
        if (status == 2)
            player->PausePlaying();
        else if (status == 3)
            player->ResumePlaying();
    });
    add({"viewer_podium_close"}, [=](Event) {
        SetView(m_virtualDisplay, VIEW_PODIUM, false);
        if (Narrating(narration()))
            narration()->StopPlaying();
        if (Presenting(presentations()))
            presentations()->StopPlaying(false);
    });
    add({"viewer_podium_volume_button"}, [this](Event) { PodiumVolumeAction(); });
    add({"viewer_podium_volume_slider_change"}, [=](Event e) {
        m_savedAudioGain = e.m_value;
        if (AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr)
            audio->SetGlobalGain(e.m_value);
        if (!e.m_isOngoing && narration())
            narration()->PerformVolumeCallback();
    });
    add({"viewer_podium_next_speed", "viewer_podium_previous_speed"}, [=](Event e) {
        if (narration())
            narration()->ChangePlaybackSpeed(e.m_action == "viewer_podium_next_speed");
    });
    add({"viewer_podium_seek"}, [this](Event e) { OnSeek(e); });
    add({"viewer_podium_back_10", "viewer_podium_forward_10"}, [=](Event e) {
        if (NarrationPlayer* player = narration())
            player->Seek(player->GetElapsedSeconds() + (e.m_action == "viewer_podium_back_10" ? -10.0f : 10.0f));
        UpdateCurrentPresentationTime(kPlayerTime, true, -1);
    });
}

void MenuStateMachine::OnSeek(const QX::BasicEvents::GUIAction& event)
{
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    // The bar reports values beyond its end on purpose; a seek takes [0, 1].
    const float position = event.m_value > 1.0f ? 1.0f : (event.m_value < 0.0f ? 0.0f : event.m_value);
    const std::pair<int, float> target = SeekPositionToTime(position);
    m_seekBarPosition = position;
    if (event.m_isOngoing)
    {
        if (narration && narration->GetState() == 2)
        {
            s_resumeAfterSeek = true;
            narration->PausePlaying();
        }
        UpdateCurrentPresentationTime(target.second, false, target.first);
        return;
    }
    bool playing = false;
    if (Presenting(presentations))
    {
        presentations->Seek(target.second, target.first);
        playing = presentations->GetState() != 0;
    }
    else if (narration)
    {
        narration->Seek(target.second);
        playing = narration->GetState() != 0;
    }
    m_isSeekBarHovered = false;
    SetSeekBarInsets(m_viewerPodium.get(), kSeekBarInset);
    if (playing)
    {
        UpdateCurrentPresentationTime(kPlayerTime, true, -1);
        if (s_resumeAfterSeek && narration)
            narration->ResumePlaying();
    }
    s_resumeAfterSeek = false;
}

void MenuStateMachine::SaveAndExit()
{
    if (m_core)
    {
        if (VoxelProject* project = dynamic_cast<VoxelProject*>(m_core->GetProject()))
            project->SaveSettings();
        if (VoxelProject* attached = m_core->GetAttachedProject())
            attached->SaveSettings();
        if (CaptureManager* capture = m_core->GetCaptureManager())
        {
            capture->SetReciever(nullptr);
            capture->SetIsThumbnailCapture(false);
        }
    }
    ShowPrompt("Settings saved", 1.0f);
    CloseProject();
}

void MenuStateMachine::OnEvent(const QX::BasicEvents::GUIPress& event)
{
    if (event.m_action != "move_menu" || !m_toolchain || !m_virtualDisplay)
        return;
    const VRHandControllerPtr controller =
        event.m_hand == 0 ? m_toolchain->GetPrimaryController() : m_toolchain->GetSecondaryController();
    const std::shared_ptr<Tool> tool = controller ? m_toolchain->GetActiveTool(controller) : nullptr;
    DefaultToolObjectMover* mover = tool ? tool->GetComponent<DefaultToolObjectMover>() : nullptr;
    const std::shared_ptr<InteractivePoint> handle = m_virtualDisplay->GetHandleObject();
    // A hand without a controller, tool or mover cannot carry the menu.
    if (!mover || !handle)
        return;
    mover->m_grabbing = true;
    mover->m_hoveredObject = handle;
    mover->m_lastReleasedObject.reset();
    mover->m_objectMatrixAtGrab = handle->GetModelMatrix();
    mover->m_targetMatrix = glm::mat4(1.0f);
    mover->m_handMatrixAtGrab = mover->ComputeHandMatrix(controller);
    mover->m_twoHandMidpoint = glm::vec3(0.0f);
    m_virtualDisplay->SetIsHandleObjectDragged(true);
}

void MenuStateMachine::OnEvent(const QX::BasicEvents::GUIHover& event)
{
    if (event.m_action != "viewer_podium_seek")
        return;
    if (!m_isSeekBarHovered)
    {
        m_seekBarHoverHand = event.m_hand;
        m_isSeekBarHovered = event.m_isHovered;
        m_seekBarPosition = event.m_value;
    }
    else if (event.m_hand == m_seekBarHoverHand)
    {
        m_isSeekBarHovered = event.m_isHovered;
        m_seekBarPosition = event.m_value;
    }
    SetSeekBarInsets(m_viewerPodium.get(), event.m_isHovered ? kSeekBarHoveredInset : kSeekBarInset);
}
