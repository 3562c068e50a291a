#include "toolchain/components/narrator/narratortoollogic.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <glm/vec4.hpp>

#include "audio/audioscene.h"
#include "engine/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "preview/preview.h"
#include "projects/baseproject.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "studio/podium.h"
#include "teleprompter/teleprompter.h"
#include "toolchain/components/narrator/narratortoolmenuhandler.h"
#include "toolchain/components/radialmenu/radialdirection.h"
#include "toolchain/components/radialmenu/radialmenucomponent.h"
#include "toolchain/components/toolicons.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr int kNarratorPlaySection = 0;
constexpr int kNarratorRecordSection = 1;
constexpr int kNarratorPreviousSection = 2;
constexpr int kNarratorNextSection = 3;
// The radial menu views of the primary and the secondary hand.
constexpr int kNarratorPrimaryRadialView = 11;
constexpr int kNarratorSecondaryRadialView = 10;
const char* const kNarratorGuestMessage = "Only the session's host plays narrations while connected.";

bool NarratorConnected(const MultiplayerClient* client)
{
    return client &&
           (client->GetState() == MultiplayerClient::Connected || client->GetState() == MultiplayerClient::Paused);
}
} // namespace

constexpr float NarratorToolLogic::kBarWeights[5];

NarratorToolLogic::NarratorToolLogic(Tool* tool) : ToolComponent(tool)
{
}

NarratorToolLogic::~NarratorToolLogic() = default;

NarrationPlayer* NarratorToolLogic::Player() const
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    return core ? core->GetNarrationPlayer() : nullptr;
}

RadialMenuComponent* NarratorToolLogic::Radial() const
{
    return m_tool ? m_tool->GetComponent<RadialMenuComponent>() : nullptr;
}

float NarratorToolLogic::BarLength(int32_t amplitude, int bar)
{
    const float a = static_cast<float>(amplitude < 1 ? 1 : amplitude);
    return std::fmin(a * kBarWeights[bar] + 0.001f, 0.1f);
}

std::string NarratorToolLogic::ReadoutText(uint32_t elapsed, uint32_t total)
{
    char text[96];
    std::snprintf(text, sizeof(text), "<c#aaaaaaff>%u:%02u</c> <b>/ %u:%02u</b>", elapsed / 60, elapsed % 60,
                  total / 60, total % 60);
    return text;
}

bool NarratorToolLogic::IsSessionGuest(Core* core)
{
    MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
    return NarratorConnected(client) && !client->GetIsHost();
}

std::string NarratorToolLogic::RecordingName(Core* core)
{
    std::string name;
    Teleprompter* prompter = core ? core->GetTeleprompter() : nullptr;
    if (prompter && prompter->GetIsEnabled() && !prompter->GetScriptNames().empty())
        name = prompter->GetScriptName();
    else if (BaseProject* project = core ? core->GetProject() : nullptr)
        name = project->GetProjectName();
    // A script's or project's name becomes a file name: the characters a
    // dictated name loses go, and what is still no plain name is not used.
    name = NarratorToolMenuHandler::RemoveInvalidNameCharacters(name);
    if (name.empty() || !QX::SafePath::IsSafeFileName(name))
        return NarrationPlayer::GetTimeStampFilename();
    return name;
}

void NarratorToolLogic::SetSectionIcon(int section, const std::shared_ptr<QX::Texture>& icon)
{
    RadialMenuComponent* menu = Radial();
    if (!menu || (m_iconsKnown[section] && m_shownIcons[section] == icon))
        return;
    m_iconsKnown[section] = true;
    m_shownIcons[section] = icon;
    menu->SetIcon(section, icon);
}

void NarratorToolLogic::ReadParameters(const pugi::xml_node&)
{
    m_playIcon = ToolIcons::Get("playIcon.pvr");
    m_pauseIcon = ToolIcons::Get("pauseIcon.pvr");
    m_captureIcon = ToolIcons::Get("captureIcon.pvr");
    m_stopIcon = ToolIcons::Get("stopIcon.pvr");
    m_nextIcon = ToolIcons::Get("next_icon.pvr");
    m_previousIcon = ToolIcons::Get("previous_icon.pvr");
    m_playAction = [this] { Play(); };
    m_pauseAction = [this] {
        if (NarrationPlayer* player = Player())
            player->PausePlaying();
    };
    m_recordAction = [this] { Record(); };
    m_stopAction = [this] { Stop(); };
    m_fastForwardAction = [this] { FastForward(); };
    m_nextSlideAction = [this] { StepSlide(true); };
    m_previousSlideAction = [this] { StepSlide(false); };
    ShowSlideButtons();
}

void NarratorToolLogic::ShowPlayPause(bool visible, bool showPlay)
{
    RadialMenuComponent* menu = Radial();
    if (!menu)
        return;
    if (!visible)
    {
        SetSectionIcon(kNarratorPlaySection, nullptr);
        menu->SetAction(kNarratorPlaySection, RadialEventKind::Select, nullptr);
        menu->SetLabel(kNarratorPlaySection, "");
        return;
    }
    SetSectionIcon(kNarratorPlaySection, showPlay ? m_playIcon : m_pauseIcon);
    menu->SetAction(kNarratorPlaySection, RadialEventKind::Select, showPlay ? m_playAction : m_pauseAction);
    menu->SetLabel(kNarratorPlaySection, showPlay ? "Play" : "Pause");
}

void NarratorToolLogic::ShowRecordStop(bool visible, bool showRecord)
{
    RadialMenuComponent* menu = Radial();
    if (!menu)
        return;
    if (!visible)
    {
        SetSectionIcon(kNarratorRecordSection, nullptr);
        menu->SetAction(kNarratorRecordSection, RadialEventKind::Select, nullptr);
        menu->SetLabel(kNarratorRecordSection, "");
        return;
    }
    SetSectionIcon(kNarratorRecordSection, showRecord ? m_captureIcon : m_stopIcon);
    menu->SetAction(kNarratorRecordSection, RadialEventKind::Select, showRecord ? m_recordAction : m_stopAction);
    menu->SetLabel(kNarratorRecordSection, showRecord ? "Record" : "Stop");
}

void NarratorToolLogic::ShowSlideButtons()
{
    RadialMenuComponent* menu = Radial();
    if (!menu)
        return;
    SetSectionIcon(kNarratorPreviousSection, m_previousIcon);
    menu->SetAction(kNarratorPreviousSection, RadialEventKind::Select, m_previousSlideAction);
    menu->SetLabel(kNarratorPreviousSection, "Previous Slide");
    SetSectionIcon(kNarratorNextSection, m_nextIcon);
    menu->SetAction(kNarratorNextSection, RadialEventKind::Select, m_nextSlideAction);
    // No fast forward left behind once playback ended.
    menu->SetAction(kNarratorNextSection, RadialEventKind::Hover, nullptr);
    menu->SetLabel(kNarratorNextSection, "Next Slide");
}

void NarratorToolLogic::ShowFastForward()
{
    RadialMenuComponent* menu = Radial();
    if (!menu)
        return;
    SetSectionIcon(kNarratorPreviousSection, nullptr);
    menu->SetAction(kNarratorPreviousSection, RadialEventKind::Hover, nullptr);
    menu->SetLabel(kNarratorPreviousSection, "");
    SetSectionIcon(kNarratorNextSection, m_nextIcon);
    menu->SetAction(kNarratorNextSection, RadialEventKind::Hover, m_fastForwardAction);
    menu->SetLabel(kNarratorNextSection, "Fast Forward");
}

void NarratorToolLogic::Play()
{
    NarrationPlayer* player = Player();
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!player || !core)
        return;
    if (player->GetState() == NarrationPlayer::Paused)
    {
        player->ResumePlaying();
        return;
    }
    if (IsSessionGuest(core))
    {
        if (HUD* hud = core->GetHUD())
            hud->ShowTimedMessage(kNarratorGuestMessage, 5000);
        return;
    }
    const std::string name = player->GetNameHighlightedInToolMenus();
    if (NarratorToolMenuHandler::IsPresentationSelected())
    {
        if (PresentationManager* presentations = core->GetPresentationManager())
            presentations->PlayPresentation(name, 0);
    }
    else if (NarratorToolMenuHandler::IsLearningModuleSelected())
        NarratorToolMenuHandler::RunLearningModule(core, NarratorToolMenuHandler::HighlightedNarration(name));
    else
        player->Play(NarratorToolMenuHandler::HighlightedNarration(name));
}

void NarratorToolLogic::Record()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    NarrationPlayer* player = Player();
    if (!player || NarratorConnected(core->GetMultiplayerClient()))
        return;
    player->RecordWithCountdown(RecordingName(core));
}

void NarratorToolLogic::Stop()
{
    NarrationPlayer* player = Player();
    if (!player)
        return;
    const int state = player->GetState();
    if (state == NarrationPlayer::Recording)
        player->StopRecording();
    else if (state == NarrationPlayer::Playing || state == NarrationPlayer::Paused)
    {
        player->StopPlaying();
        PresentationManager* presentations = m_tool->GetCore()->GetPresentationManager();
        if (presentations && presentations->GetState() == 1)
            presentations->StopPlaying(false);
    }
}

void NarratorToolLogic::FastForward()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    NarrationPlayer* player = Player();
    KeyFrameManager* keys = core ? core->GetKeyFrameManager() : nullptr;
    if (!player || (keys && keys->GetIsCapturing()))
        return;
    player->SetNextTimeMultiplier(3.0f);
    player->SetFastForwardPressed(true);
}

void NarratorToolLogic::StepSlide(bool next)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    NarrationPlayer* player = Player();
    if (!core || !player || player->GetState() == NarrationPlayer::Playing)
        return;
    if (Podium* podium = core->GetPodium())
        if (podium->GetMode() != 1)
            podium->SetMode(1);
    if (Preview* preview = core->GetPreview())
    {
        if (next)
            preview->Next();
        else
            preview->Previous();
    }
}

void NarratorToolLogic::Draw(float seconds, int state)
{
    Core* core = m_tool->GetCore();
    const VRHandControllerPtr controller = m_tool->GetController();
    GeometryRenderer* geometry = core->GetGeometryRenderer();
    QX::VRWorldTransform* world = core->GetVRWorldTransform();
    KeyFrameManager* keys = core->GetKeyFrameManager();
    if (!controller || !geometry || !world || (keys && keys->GetIsCapturing()))
        return;
    const glm::vec3 tip = GetControllerTip(controller);
    glm::mat4 pose = controller->GetOrientation();
    pose[3] = glm::vec4(controller->GetPosition(), 1.0f);
    const glm::mat4 m = world->RotateToWorld(pose);
    const glm::vec3 x(m[0]), y(m[1]), z(m[2]);

    MultiplayerClient* client = core->GetMultiplayerClient();
    AudioScene* audio = core->GetAudioScene();
    if (!(client && client->GetIsMuted()))
    {
        const int32_t amplitude = audio ? audio->GetCaptureAmplitude() : 0;
        for (int i = 0; i < 5; ++i)
        {
            const glm::vec3 base = tip + 0.025f * static_cast<float>(i - 2) * x;
            geometry->AddVertex(base, 0.01f, glm::ivec4(200, 0, 0, 255));
            geometry->AddVertex(base - BarLength(amplitude, i) * z, 0.01f, glm::ivec4(0, 200, 0, 255));
            geometry->EndLineStrip();
        }
    }

    VRSelector* selector = core->GetVRSelector();
    VirtualDisplay* display = core->GetVirtualDisplay();
    const int view = m_tool->IsPrimary() ? kNarratorPrimaryRadialView : kNarratorSecondaryRadialView;
    if (selector && selector->ShouldUseVirtualDisplay() && display && display->IsViewVisible(view) &&
        (state == NarrationPlayer::Playing || state == NarrationPlayer::Paused))
    {
        NarrationPlayer* player = Player();
        PresentationManager* presentations = core->GetPresentationManager();
        double elapsed = player->GetElapsedSeconds();
        double total = player->GetPlayingNarrationDuration();
        if (presentations && presentations->GetState() == 1)
        {
            elapsed = presentations->GetElapsedSeconds();
            total = presentations->GetCurrentPlayingPresentationDuration();
        }
        const auto whole = [](double s) { return s > 0.0 && s < 4e9 ? static_cast<uint32_t>(s) : 0u; };
        m_readout = ReadoutText(whole(elapsed), whole(total));
        TextEngine* text = TextEngine::GetInstance();
        LabelTextureFactory* labels = core->GetLabelTextureFactory();
        if (text && labels)
        {
            const int style = text->GetFontStyleIndex("Large");
            const glm::ivec2 size = text->GetTextSize(m_readout, glm::ivec4(255), style);
            std::shared_ptr<QX::Texture> texture =
                labels->GetLabelTexture(m_readout, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, size,
                                        true);
            geometry->AddVertex(tip + 0.075f * y + 0.01f * z, 0.00025f, glm::ivec4(255));
            geometry->SetQuadTexture(texture, size, size / 2);
            geometry->EndBillboards();
        }
    }

    if (state == NarrationPlayer::Recording)
    {
        m_blinkTime += seconds;
        if (!(m_blinkTime < std::numeric_limits<float>::max()))
            m_blinkTime = 0.0f;
        const int red = static_cast<int>(std::fabs(std::sin(m_blinkTime)) * 255.0f);
        geometry->AddVertex(tip - 0.1f * x - 0.005f * z, 0.01f, glm::ivec4(red, 0, 0, 255));
        geometry->EndPoints();
    }
}

void NarratorToolLogic::Update(float seconds)
{
    NarrationPlayer* player = Player();
    if (!player || !m_tool)
        return;
    Core* core = m_tool->GetCore();
    const int state = player->GetState();
    Draw(seconds, state);

    ShowPlayPause(true, true);
    ShowRecordStop(true, true);

    if (m_tool->GetController())
    {
        const std::pair<bool, bool> hide = player->GetHidePrompt();
        const bool primary = m_tool->IsPrimary();
        if (primary ? hide.first : hide.second)
            if (VirtualDisplay* display = core->GetVirtualDisplay())
                display->SetViewVisible(primary ? kNarratorPrimaryRadialView : kNarratorSecondaryRadialView, false);
        player->SetHidePrompt(primary ? std::make_pair(false, hide.second) : std::make_pair(hide.first, false));
    }

    switch (state)
    {
    case NarrationPlayer::Idle:
        ShowRecordStop(true, true);
        // A guest of a session plays nothing to the room.
        ShowPlayPause(!player->GetNameHighlightedInToolMenus().empty() && !IsSessionGuest(core), true);
        ShowSlideButtons();
        break;
    case NarrationPlayer::Recording:
        ShowRecordStop(true, false);
        ShowPlayPause(false, false);
        ShowSlideButtons();
        break;
    case NarrationPlayer::Playing:
        ShowRecordStop(true, false);
        ShowPlayPause(true, false);
        ShowFastForward();
        break;
    case NarrationPlayer::Paused:
        ShowRecordStop(true, false);
        ShowPlayPause(true, true);
        ShowSlideButtons();
        break;
    case NarrationPlayer::AwaitingSave:
        if (m_previousState != NarrationPlayer::AwaitingSave)
            if (RadialMenuComponent* menu = Radial())
            {
                menu->PublishMenu(m_tool->IsPrimary());
                ++m_publishes;
            }
        break;
    default:
        Print(PRINT_ERROR, "Unhandled state in NarrationToolLogic::Update()");
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        break;
    }
    m_previousState = state;
}
