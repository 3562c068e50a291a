/*
 * Turns a held button into a recorded voice command. Presses start a recording directly or start a
 * hold timer that Update runs, and the release stops it. While the recording runs, Update notes
 * whether a voice was detected; StopListening uses this to choose between a transcription task and
 * a hint about the microphone. The task's completion brings the text back to HandleTranscript. The
 * listening and voice flags are static, so all components share one recording, while the hold
 * timer belongs to each component.
 */
#include "toolchain/components/voicecontrol/voicecontrolcomponent.h"

#include <cctype>

#include <glm/vec2.hpp>

#include "audio/audioscene.h"
#include "audio/voiceprompt.h"
#include "audio/wavewriter.h"
#include "engine/core.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "hud/hud.h"
#include "logging/logging.h"
#include "qxframework/qxtextengine/textengine.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/tool.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr const char* kVoiceControlComponentSourceName =
    "sources/toolchain/components/voicecontrol/voicecontrolcomponent";
// Compared with summed frame times: at a steady 90 frames per second the limit is passed on the
// 32nd frame, at about 0.356 seconds.
constexpr float kHoldSeconds = 0.35f;
constexpr int kPromptOpenMs = 4000;
constexpr int kQuietMs = 5000;
constexpr int kWrapWidth = 1200;
// Written by the recorder: the writer appends ".wav".
constexpr const char* kRecording = "whisperInput/voiceCommand";
constexpr const char* kRequestName = "voiceCommand";
constexpr QX::Location::Type kWriteMode = QX::Location::ProgramData;
constexpr const char* kRemoved = "\\/:*?\"<>|,";

// Does nothing without a HUD; without a text engine the text is shown unwrapped.
void ShowWrapped(Core* core, const std::string& text, int durationMs)
{
    HUD* hud = core ? core->GetHUD() : nullptr;
    if (!hud)
        return;
    TextEngine* engine = TextEngine::GetInstance();
    const std::string wrapped =
        engine ? engine->GetWordWrappedString(text, kWrapWidth, engine->GetFontStyleIndex("Heading1")) : text;
    hud->ShowText(wrapped, durationMs, 1);
}

// Blocking: on a pool thread.
std::string Transcribe(Core* core, const std::string& request)
{
    // Without a core or a runner the result is an empty string, which then takes the same way as
    // any transcript.
    const std::shared_ptr<WhisperRunner> runner = core ? core->GetWhisperRunner() : nullptr;
    return runner ? runner->Transcribe(request, true) : std::string();
}
} // namespace

bool VoiceControlComponent::s_isListening = false;
bool VoiceControlComponent::s_voiceHeard = false;

// For example, "Next, Slice?" becomes "next slice": the comma and question mark go, the space
// stays.
std::string CleanVoiceTranscript(const std::string& text)
{
    std::string cleaned;
    cleaned.reserve(text.size());
    const std::string removed(kRemoved);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char c : text)
        if (removed.find(c) == std::string::npos)
            cleaned += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return cleaned;
}

VoiceControlComponent::VoiceControlComponent(Tool* tool) : ToolComponent(tool)
{
}

VoiceControlComponent::~VoiceControlComponent() = default;

// True only for the Menu button while the selector's current state is OpenVR, so under other
// runtimes this component leaves that button alone.
bool VoiceControlComponent::OpenVRMenu(int button) const
{
    if (button != QX::VR::BUTTON_MENU)
        return false;
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    VRSelector* selector = core ? core->GetVRSelector() : nullptr;
    return selector && selector->GetCurrentState() == VRSelector::VR_STATE_OPENVR;
}

// The Enter button starts recording at once. The Menu button only starts the hold timer here, and
// Update begins the recording later.
bool VoiceControlComponent::OnButtonPress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_ENTER)
    {
        if (s_isListening)
            return false;
        StartListening();
        return true;
    }
    if (!OpenVRMenu(button))
        return false;
    m_holdTime = 0.0f;
    m_holding = true;
    return true;
}

// An Enter release gives false even when it stops a recording. A Menu release gives true only if
// it ended one, so a short tap gives false.
bool VoiceControlComponent::OnButtonUnpress(const VRHandControllerPtr&, const VRHandControllerPtr&, int button)
{
    if (button == QX::VR::BUTTON_ENTER)
    {
        if (s_isListening)
            StopListening();
        return false;
    }
    if (!OpenVRMenu(button))
        return false;
    // Cleared before the listening test, so a tap shorter than the hold limit cannot start a
    // recording after the release.
    m_holdTime = 0.0f;
    m_holding = false;
    if (!s_isListening)
        return false;
    StopListening();
    return true;
}

bool VoiceControlComponent::OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

bool VoiceControlComponent::OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int)
{
    return false;
}

void VoiceControlComponent::Update(float seconds)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // The flag only gathers: one frame with a detected voice is enough, and later silence does not
    // take it back.
    if (s_isListening)
        if (AudioScene* audio = core ? core->GetAudioScene() : nullptr)
            s_voiceHeard |= audio->GetIsVoiceDetected();
    if (!m_holding)
        return;
    m_holdTime += seconds;
    // If StartListening returns early, the listening flag stays false and the call is repeated
    // each frame while the button is held.
    if (m_holdTime > kHoldSeconds && !s_isListening)
        StartListening();
}

void VoiceControlComponent::StartListening()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetTorchMode())
        return;
    // An open voice prompt blocks the recording; the user gets a message and no state changes.
    if (VoicePrompt* prompt = core->GetVoicePrompt())
        if (prompt->IsShown())
        {
            ShowWrapped(core, "To use voice commands, close the prompt window", kPromptOpenMs);
            return;
        }
    // Set before the recorder starts; from now on Update collects voice detection for this
    // recording.
    s_isListening = true;
    s_voiceHeard = false;
    if (HUD* hud = core->GetHUD())
        hud->SetVoiceListening(true);
    if (AudioScene* audio = core->GetAudioScene())
        audio->QueueCommandTone();
    if (WaveWriter* writer = core->GetWaveWriter())
    {
        writer->Clear();
        writer->Start();
        writer->SetPath(kRecording, kWriteMode);
    }
}

void VoiceControlComponent::StopListening()
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    if (!core || !core->GetTorchMode())
        return;
    s_isListening = false;
    if (HUD* hud = core->GetHUD())
        hud->SetVoiceListening(false);
    // Stopped before the task is queued, because the task transcribes this recording.
    if (WaveWriter* writer = core->GetWaveWriter())
        writer->Stop();
    if (s_voiceHeard)
    {
        if (HUD* hud = core->GetHUD())
            hud->ShowText(std::string(), 0, 1);
        // The component may go (its tool chain with it) before the
        // transcription ends: the completion then finds the handle expired.
        const std::weak_ptr<VoiceControlComponent> self(std::shared_ptr<VoiceControlComponent>(m_lifetime, this));
        // The handle shares ownership with m_lifetime but points at this component, and the
        // temporary shared pointer is gone by now. Locking therefore works only while m_lifetime
        // exists, and it does not by itself keep the component alive. The pool thread uses just
        // the core and the request name; the component is first touched in the completion.
        TaskManager::GetInstance()->AddTask(new TaskManager::Task([core, self](std::function<void()>& completion) {
            std::string text = Transcribe(core, kRequestName);
            completion = [self, text] {
                if (const std::shared_ptr<VoiceControlComponent> component = self.lock())
                    component->HandleTranscript(text);
            };
        }));
    }
    else
    {
        ShowWrapped(core,
                    "Are you speaking? Your audio is very quiet.\n\nCheck mic settings and make sure a headset mic "
                    "is selected.",
                    kQuietMs);
        Print(PRINT_WARNING, "No voice detected. Skipping voice command transcribe step.");
        PrintFunc("File:%s\nline:%d\n", kVoiceControlComponentSourceName, __LINE__);
    }
    s_voiceHeard = false;
}

void VoiceControlComponent::HandleTranscript(const std::string& text)
{
    Core* core = m_tool ? m_tool->GetCore() : nullptr;
    // The text is only matched against the command table; it never becomes a
    // path or a command line.
    const std::string cleaned = CleanVoiceTranscript(text);
    // Without a core or command manager the text is only logged.
    if (VoiceCmd::VoiceCommandManager* commands = core ? core->GetVoiceCommandManager() : nullptr)
        commands->ProcessTranscription(core->GetEventManager(), cleaned);
    // The log gets the transcript as it came, before cleaning.
    Print(PRINT_INFO, "Transcribed: %s", text.c_str());
}
