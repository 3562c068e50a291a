/*
 * Turns controller buttons and radial menu choices into slide steps, mute, confetti and project
 * launches for a shared session. Most handlers only set m_needsRefresh and m_showPartyAndMute;
 * Update then calls RefreshRadialMenu, which either asks the launch question or fills the party
 * and mute directions. The prompt's answers set the same flags, so control returns to Update after
 * each of them. The spray runs beside this: the trigger hands m_sprayNode to the confetti manager,
 * and Update moves the node while this tool still owns the source.
 */
#include "toolchain/components/multiplayer/multiplayertoollogic.h"

#include "capture/supplementalfiles/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "engine/confettimanager.h"
#include "engine/core.h"
#include "logging/logging.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "preview/preview.h"
#include "qxframework/qxscene/transformnode.h"
#include "qxframework/qxvr/vrcontroller.h"
#include "studio/podium.h"
#include "toolchain/components/radialmenu/hexaradialmenucomponent.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"

// Named: the unity build puts several tools in one translation unit.
namespace mplogic
{
constexpr int kParty = RadialDirection::Up;
constexpr int kMute = RadialDirection::Down;
constexpr int kPrevious = RadialDirection::Left;
constexpr int kNext = RadialDirection::Right;
// Compared with the narration player's state in OnPartyMode.
constexpr int kRecordingNarration = 1;

// A missing controller counts as not held, so Update ends a spray whose controller has gone.
bool Held(const VRHandControllerPtr& controller, int button)
{
    return controller && (controller->GetButton(button) & QX::VR::k_buttonPressed) != 0;
}
} // namespace mplogic

// m_alive is the token the launch prompt's callbacks check before touching this object. Binding
// the slides here may find no radial menu yet; Update tries again each frame until it succeeds.
MultiplayerToolLogic::MultiplayerToolLogic(Tool* tool) : ToolComponent(tool), m_alive(std::make_shared<bool>(true))
{
    m_confettiIcon = ToolIcons::Get("confetti.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    m_previousIcon = ToolIcons::Get("previous_icon.pvr");
    m_micOffIcon = ToolIcons::Get("micOff.pvr");
    m_micOnIcon = ToolIcons::Get("micOn.pvr");
    BindSlideDirections();
}

// A spray of this tool ends with its node: the confetti manager does not
// keep the node alive, and the core may be gone before the tool.
MultiplayerToolLogic::~MultiplayerToolLogic() = default;

// Looked up on each call, since the component may appear later. The plain radial menu wins over
// the hexagonal one, and null means that neither exists, so callers must check.
RadialMenuBase* MultiplayerToolLogic::Radial() const
{
    if (!m_tool)
        return nullptr;
    RadialMenuBase* menu = m_tool->GetComponent<RadialMenuComponent>();
    return menu ? menu : m_tool->GetComponent<HexaRadialMenuComponent>();
}

// Does its work once: m_slidesBound is set only when a menu was found, so earlier calls leave it
// open for a later try.
void MultiplayerToolLogic::BindSlideDirections()
{
    // The radial menu may come after this component in the tool's file.
    RadialMenuBase* menu = Radial();
    if (m_slidesBound || !menu)
        return;
    m_slidesBound = true;
    menu->SetIcon(mplogic::kNext, m_nextIcon);
    menu->SetAction(mplogic::kNext, RadialEventKind::Select, [this] { OnNextSlide(); });
    menu->SetLabel(mplogic::kNext, "Next Slide");
    menu->SetIcon(mplogic::kPrevious, m_previousIcon);
    menu->SetAction(mplogic::kPrevious, RadialEventKind::Select, [this] { OnPreviousSlide(); });
    menu->SetLabel(mplogic::kPrevious, "Previous Slide");
}

// Label and icon name what a press will do, not the present state: a muted user sees "Unmute" with
// the mic-on icon. Without a client the user counts as not muted. The caller passes a menu that is
// not null.
void MultiplayerToolLogic::SetMuteDirection(RadialMenuBase* menu)
{
    MultiplayerClient* client = m_tool ? m_tool->GetCore()->GetMultiplayerClient() : nullptr;
    const bool muted = client && client->GetIsMuted();
    menu->SetLabel(mplogic::kMute, muted ? "Unmute" : "Mute");
    menu->SetIcon(mplogic::kMute, muted ? m_micOnIcon : m_micOffIcon);
}

// The confetti manager has one source at a time, and something else may have replaced this tool's.
// Comparing the node pointers keeps the tool from moving or ending a spray it did not start.
bool MultiplayerToolLogic::OwnsSpray() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    ConfettiManager* confetti = core ? core->GetConfettiManager() : nullptr;
    return confetti && m_sprayNode && confetti->GetSource() == m_sprayNode;
}

// Without a controller the node keeps its last pose.
void MultiplayerToolLogic::FollowController(const VRHandControllerPtr& controller)
{
    if (!controller || !m_sprayNode)
        return;
    m_sprayNode->localMatrix = controller->GetPointerOrientation();
    m_sprayNode->localPosition = controller->GetPointerOrigin();
}

// The time 0.0 marks the stop, and the flag tells which hand it belongs to. It is sent whether or
// not this tool was spraying. Callers must have checked m_tool.
void MultiplayerToolLogic::ShareSprayStop()
{
    MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
    if (client && client->IsActiveState())
        client->UpdateConfetti(std::make_pair(0.0, m_tool->IsPrimary()));
}

// Each failure gives an empty string, so callers need one test only. With 3 slides the indexes 0
// to 2 give a path, while -1 and 3 give an empty one.
std::string MultiplayerToolLogic::CurrentSlidePath() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    SupplementalLibrary* library = core ? core->GetSupplementalLibrary() : nullptr;
    SupplementalFileManager* files = core ? core->GetSupplementalFileManager() : nullptr;
    if (!library || !files)
        return std::string();
    const SupplementalLibrary::PathList slides = library->GetActiveFilesList();
    const int index = files->GetSlideIndex();
    if (index < 0 || index >= static_cast<int>(slides.size()))
        return std::string();
    return slides[static_cast<size_t>(index)].string();
}

// A path that is not empty also proves that the tool, the core and the supplemental file manager
// exist; OnLaunchAccepted relies on that.
std::string MultiplayerToolLogic::CurrentCardPath() const
{
    const std::string path = CurrentSlidePath();
    if (path.empty() || SupplementalLibrary::GetFileFormat(path) != SupplementalLibrary::OVC)
        return std::string();
    return path;
}

bool MultiplayerToolLogic::OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr&,
                                         int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return false;
    ConfettiManager* confetti = core->GetConfettiManager();
    switch (button)
    {
    case QX::VR::BUTTON_TRIGGER:
        // Created at the first press and reused, so OwnsSpray can compare the same pointer later.
        if (!m_sprayNode)
            m_sprayNode = std::make_shared<QX::TransformNode>();
        // The pose is set before the node becomes the source, so the spray does not begin at a
        // stale or default place.
        FollowController(controller);
        if (confetti)
            confetti->SetSource(m_sprayNode);
        return true;
    // Clears the source whoever set it, unlike the trigger's release, which first checks
    // OwnsSpray.
    case QX::VR::BUTTON_GRIP:
        if (confetti)
            confetti->SetSource(nullptr);
        ShareSprayStop();
        return false;
    case QX::VR::BUTTON_TOUCHPAD:
    {
        const std::string card = CurrentCardPath();
        // Dropping m_showPartyAndMute is what makes the next refresh ask the launch question. A
        // card that was declined is left out, so touching the pad again on the same slide does not
        // repeat it.
        if (!card.empty() && card != m_declinedCardPath)
        {
            m_showPartyAndMute = false;
            m_declinedCardPath.clear();
        }
        m_needsRefresh = true;
        return true;
    }
    default:
        return false;
    }
}

bool MultiplayerToolLogic::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return false;
    if (button == QX::VR::BUTTON_TOUCHPAD)
    {
        // While the flag is down the party and mute directions are not settled, so the release is
        // not consumed. Otherwise the mute label is renewed, as the mute state may have changed
        // since the last refresh.
        if (!m_showPartyAndMute)
            return false;
        if (RadialMenuBase* menu = Radial())
            SetMuteDirection(menu);
        return true;
    }
    if (button == QX::VR::BUTTON_TRIGGER)
    {
        // Only the tool's own source is cleared, but the stop is shared in either case.
        if (OwnsSpray())
            core->GetConfettiManager()->SetSource(nullptr);
        ShareSprayStop();
        return true;
    }
    return false;
}

// The slides are bound before the refresh, and the refresh comes last so that flags set by buttons
// or actions since the last frame are handled in one pass.
void MultiplayerToolLogic::Update(float)
{
    BindSlideDirections();
    // Every component exists by the first frame.
    if (!m_slidesBound && !m_warnedNoRadial)
    {
        Print(PRINT_WARNING, "The multiplayer tool has no radial menu; its directions stay empty.");
        m_warnedNoRadial = true;
    }
    if (OwnsSpray())
    {
        const VRHandControllerPtr& controller = m_tool->GetController();
        // A release the tool chain did not pass on ends the spray here,
        // without sharing anything.
        if (!mplogic::Held(controller, QX::VR::BUTTON_TRIGGER))
            m_tool->GetCore()->GetConfettiManager()->SetSource(nullptr);
        else
            FollowController(controller);
    }
    if (m_needsRefresh)
        RefreshRadialMenu();
}

bool MultiplayerToolLogic::IsDisabled()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return !client || client->GetState() != MultiplayerClient::Connected;
}

void MultiplayerToolLogic::RefreshRadialMenu()
{
    // Lowered before the work, because the path without a radial menu raises it again to retry
    // next frame.
    m_needsRefresh = false;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    // A slide index outside the list counts as the no-slide position.
    if (!m_showPartyAndMute)
    {
        const std::string card = CurrentCardPath();
        if (!card.empty())
        {
            MenuStateMachine* menus = core->GetMenuStateMachine();
            // The callbacks hold a weak reference, so a waiting prompt does not keep the token
            // alive and an answer after the tool's end does nothing.
            const std::weak_ptr<bool> alive = m_alive;
            // Refused while another prompt shows: the next marked refresh
            // asks again.
            if (menus)
                menus->ShowPrompt(
                    "Are you sure you want to launch the project associated with this card?", "Launch project?",
                    "Cancel", "Launch", "",
                    [this, alive] {
                        if (alive.lock())
                            OnLaunchDeclined();
                    },
                    [this, alive] {
                        if (alive.lock())
                            OnLaunchAccepted();
                    },
                    nullptr);
            // Leaves m_showPartyAndMute down until an answer comes. As m_needsRefresh is already
            // down, the prompt is not requested again each frame.
            return;
        }
    }
    RadialMenuBase* menu = Radial();
    if (!menu)
    {
        // Filled once the radial menu exists.
        m_needsRefresh = true;
        return;
    }
    menu->SetAction(mplogic::kParty, RadialEventKind::Select, [this] { OnPartyMode(); });
    menu->SetIcon(mplogic::kParty, m_confettiIcon);
    menu->SetLabel(mplogic::kParty, "Party Mode");
    menu->SetAction(mplogic::kMute, RadialEventKind::Select, [this] { OnToggleMute(); });
    SetMuteDirection(menu);
    m_showPartyAndMute = true;
}

// Brings the podium to recorder mode before stepping. Forgetting the declined path means that
// coming back to a declined card asks again, and the lowered m_showPartyAndMute lets the next
// refresh test whether the new slide is a card.
void MultiplayerToolLogic::StepSlide(bool forward)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    Podium* podium = core->GetPodium();
    if (podium && podium->GetMode() != Podium::k_recorderMode)
        podium->SetMode(Podium::k_recorderMode);
    // The podium's slide preview steps round the N slides and the no-slide
    // position and shows the new one.
    if (Preview* preview = core->GetPreview())
    {
        if (forward)
            preview->Next();
        else
            preview->Previous();
    }
    m_declinedCardPath.clear();
    m_needsRefresh = true;
    m_showPartyAndMute = false;
}

void MultiplayerToolLogic::OnNextSlide()
{
    StepSlide(true);
}

void MultiplayerToolLogic::OnPreviousSlide()
{
    StepSlide(false);
}

// Marks both hands' menus, since each shows the mute state. The radial label follows at the next
// refresh or touchpad release.
void MultiplayerToolLogic::OnToggleMute()
{
    MultiplayerClient* client = m_tool ? m_tool->GetCore()->GetMultiplayerClient() : nullptr;
    if (!client)
        return;
    client->SetIsMuted(!client->GetIsMuted());
    client->SetAreMenusDirty(std::make_pair(true, true));
}

void MultiplayerToolLogic::OnPartyMode()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core)
        return;
    MultiplayerClient* client = core->GetMultiplayerClient();
    if (client && client->IsActiveState())
    {
        // Each firing carries the client clock: a new value, a burst on
        // every copy of the session.
        client->UpdatePartyMode(client->GetTime());
        // In an active session the shared value brings the burst, so the local shot below is
        // skipped unless a narration is being recorded. Outside a session the shot is always
        // local.
        NarrationPlayer* player = core->GetNarrationPlayer();
        if (!player || player->GetState() != mplogic::kRecordingNarration)
            return;
    }
    if (ConfettiManager* confetti = core->GetConfettiManager())
        confetti->ShootConfetti();
}

// With m_showPartyAndMute raised, the next refresh skips the question and fills the radial menu.
// The stored path then keeps a touchpad press on this slide from asking again.
void MultiplayerToolLogic::OnLaunchDeclined()
{
    m_needsRefresh = true;
    m_showPartyAndMute = true;
    m_declinedCardPath = CurrentSlidePath();
}

void MultiplayerToolLogic::OnLaunchAccepted()
{
    m_needsRefresh = true;
    m_declinedCardPath.clear();
    // Read again because the slide may have changed while the prompt was open; if it is no longer
    // a card, nothing is launched.
    const std::string card = CurrentCardPath();
    if (card.empty())
        return;
    m_tool->GetCore()->GetSupplementalFileManager()->LaunchOVC(card);
    m_showPartyAndMute = false;
}
