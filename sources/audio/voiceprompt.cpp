#include "audio/voiceprompt.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "engine/core.h"
#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "menustates/menustatemachine.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/qxguiloader.h"
#include "qxframework/qxtextengine/textengine.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/voicecontrol/voicecontrolcomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace fs = boost::filesystem;

namespace
{
// Written without ".wav": the writer appends it.
constexpr const char* kPromptRecording = "whisperInput/voicePrompt";
constexpr const char* kPromptRequest = "voicePrompt";
constexpr const char* kLineBreak = "<n>";
constexpr int kPromptWrapWidth = 733;
constexpr int kTextWrapWidth = 850;
// Points of the dialog: the record button at rest, the empty text box.
constexpr float kRecordSize = 87.0f;
constexpr float kRecordLeft = 66.0f;
constexpr float kEmptyTextBoxHeight = 87.0f;

int LineCount(const std::string& text)
{
    int lines = 1;
    for (size_t at = text.find(kLineBreak); at != std::string::npos; at = text.find(kLineBreak, at + 3))
        ++lines;
    return lines;
}

std::string Wrapped(const std::string& text, int width)
{
    TextEngine* engine = TextEngine::GetInstance();
    return engine ? engine->GetWordWrappedString(text, width, engine->GetFontStyleIndex("Large")) : text;
}

void SetPoints(GUIElement* element, int kind, float value)
{
    if (element)
        element->SetConstraint(kind, GUI_UNIT_PT, value);
}

void SetActiveAndShown(GUIElement* element, bool shown)
{
    if (!element)
        return;
    element->m_visible = shown;
    element->SetActive(shown);
}
} // namespace

float VoicePrompt::s_timeSinceRequest = 0.0f;

VoicePrompt::VoicePrompt(Core* core) : m_core(core)
{
    m_acceptCallback = Wrap(nullptr);
    m_cancelCallback = Wrap(nullptr);
}

VoicePrompt::~VoicePrompt()
{
    m_alive.reset();
}

std::function<void()> VoicePrompt::Wrap(std::function<void()> callback)
{
    return [this, callback = std::move(callback)]() {
        if (callback)
            callback();
        Reset();
    };
}

fs::path VoicePrompt::GetRecordingPath()
{
    return fs::path("whisperInput") / "voicePrompt.wav";
}

void VoicePrompt::SetPrompt(const std::string& text)
{
    if (TextEngine* engine = TextEngine::GetInstance())
        engine->SetDPI(72, 72);
    m_prompt = Wrapped(text, kPromptWrapWidth);
}

void VoicePrompt::SetCancelLabel(const std::string& text)
{
    m_cancelLabel = text;
}

void VoicePrompt::SetAcceptLabel(const std::string& text)
{
    m_acceptLabel = text;
}

void VoicePrompt::SetCancelCallback(std::function<void()> callback)
{
    m_cancelCallback = Wrap(std::move(callback));
}

void VoicePrompt::SetAcceptCallback(std::function<void()> callback)
{
    m_acceptCallback = Wrap(std::move(callback));
}

void VoicePrompt::SetTextFilter(std::function<std::string(std::string)> filter)
{
    m_filter = std::move(filter);
}

void VoicePrompt::SetTimeThreshold(float seconds)
{
    m_timeThreshold = seconds;
}

void VoicePrompt::Show()
{
    if (m_shown || VoiceControlComponent::s_isListening || !m_core)
        return;
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    // Another prompt on the view keeps it: this one is not shown, and no
    // other dialog is laid out as if it were this one.
    if (!menus || !menus->ShowVoicePrompt(m_prompt, m_cancelLabel, m_acceptLabel, m_cancelCallback, m_acceptCallback))
        return;
    m_shown = true;
    m_root = menus->GetPromptRoot();
    Layout();
}

GUIElement* VoicePrompt::Root() const
{
    // The menu machine owns the tree and replaces it for other prompts.
    MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
    return m_root && menus && menus->GetPromptRoot() == m_root ? m_root : nullptr;
}

std::string VoicePrompt::GetEnteredText() const
{
    GUIElement* root = Root();
    const GUILabel* label = root ? dynamic_cast<const GUILabel*>(root->FindElement("RenameText")) : nullptr;
    if (!label || label->m_text == k_placeholder)
        return std::string();
    std::string text = label->m_text;
    for (size_t at = text.find(kLineBreak); at != std::string::npos; at = text.find(kLineBreak, at + 1))
        text.replace(at, 3, " ");
    return text;
}

void VoicePrompt::SetEnteredText(const std::string& text)
{
    GUIElement* root = Root();
    GUILabel* label = root ? dynamic_cast<GUILabel*>(root->FindElement("RenameText")) : nullptr;
    if (!label)
        return;
    std::string wrapped = Wrapped(text, kTextWrapWidth);
    if (!wrapped.empty() && wrapped.back() == ' ')
        wrapped.pop_back();
    label->SetTextAndFlag(wrapped, true);
    Layout();
}

void VoicePrompt::Layout()
{
    GUIElement* root = Root();
    if (!root)
        return;
    const GUILabel* text = dynamic_cast<const GUILabel*>(root->FindElement("RenameText"));
    const int lt = LineCount(text ? text->m_text : std::string());
    const int lp = LineCount(m_prompt);
    SetPoints(root->FindElement("TextBox"), GUI_CONSTRAINT_HEIGHT, 45.0f * static_cast<float>(lt) + 42.0f);
    SetPoints(root->FindElement("promptLabel"), GUI_CONSTRAINT_TOP, 20.0f * static_cast<float>(lp) + 25.0f);
    m_textBoxTop = 45 * lp + 35;
    SetPoints(root->FindElement("TextBox"), GUI_CONSTRAINT_TOP, static_cast<float>(m_textBoxTop));
    SetPoints(root->FindElement("recordButton"), GUI_CONSTRAINT_TOP, static_cast<float>(m_textBoxTop));
    if (VirtualDisplay* display = m_core->GetVirtualDisplay())
        display->SetPromptHeight((0.8f + 0.1f * static_cast<float>(lt + lp - 2)) * 0.175f, false);
}

void VoicePrompt::StartRecording()
{
    GUIElement* root = Root();
    if (!root || m_recording)
        return;
    m_recording = true;
    m_silenceTime = 0.0f;
    if (GUIElement* record = root->FindElement("recordButton"))
        record->SetActive(false);
    ShowRemoveButton(false);
    const fs::path file = QX::FileSystem::GetAbsolutePath(kPromptRecording, QX::Location::ProgramData);
    boost::system::error_code error;
    if (!fs::is_directory(file.parent_path(), error))
        fs::create_directories(file.parent_path(), error);
    if (WaveWriter* writer = m_core->GetWaveWriter())
    {
        writer->Clear();
        writer->SetPath(kPromptRecording, QX::Location::ProgramData);
        writer->Start();
    }
}

void VoicePrompt::ClearText()
{
    GUIElement* root = Root();
    if (!root)
        return;
    SetPoints(root->FindElement("TextBox"), GUI_CONSTRAINT_HEIGHT, kEmptyTextBoxHeight);
    SetEnteredText(k_placeholder);
    if (GUIElement* record = root->FindElement("recordButton"))
        record->SetActive(true);
    ShowRemoveButton(false);
}

void VoicePrompt::ShowRemoveButton(bool shown)
{
    if (GUIElement* root = Root())
        SetActiveAndShown(root->FindElement("RemoveTextButton"), shown);
}

void VoicePrompt::Reset()
{
    // A dictation cut short leaves the shared writer collecting no more.
    if (m_recording && m_core)
        if (WaveWriter* writer = m_core->GetWaveWriter())
            writer->Stop();
    m_root = nullptr;
    m_shown = false;
    m_acceptCallback = Wrap(nullptr);
    m_cancelCallback = Wrap(nullptr);
    m_filter = nullptr;
    m_prompt.clear();
    m_cancelLabel.clear();
    m_acceptLabel.clear();
    m_recording = false;
    m_pending = 0;
    m_silenceTime = 0.0f;
    m_timeThreshold = 3.0f;
    m_transcriptionInterval = 0.3f;
    // Transcriptions of this dictation still under way belong to no dialog.
    ++m_generation;
}

void VoicePrompt::RequestTranscription()
{
    std::shared_ptr<WhisperRunner> runner = m_core->GetWhisperRunner();
    const std::weak_ptr<char> alive = m_alive;
    const uint64_t generation = m_generation;
    VoicePrompt* self = this;
    // Counted from the request on, so that the end of the dictation knows
    // of a transcription that no worker has taken yet.
    ++m_pending;
    TaskManager::GetInstance()->AddTask(
        new TaskManager::Task([runner, alive, generation, self](std::function<void()>& completion) {
            const std::string text = runner ? runner->Transcribe(kPromptRequest, false) : std::string();
            completion = [text, alive, generation, self]() {
                if (alive.expired())
                    return;
                self->ApplyTranscription(text, generation);
            };
        }));
}

void VoicePrompt::ApplyTranscription(const std::string& text, uint64_t generation)
{
    if (generation != m_generation)
        return;
    int pending = m_pending.load();
    while (pending > 0 && !m_pending.compare_exchange_weak(pending, pending - 1))
    {
    }
    if (!Root())
        return;
    const size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos)
    {
        std::string shown = text.substr(first);
        if (m_filter)
            shown = m_filter(shown);
        SetEnteredText(shown);
    }
    if (!m_recording)
        ShowRemoveButton(true);
}

void VoicePrompt::Update(float seconds)
{
    GUIElement* root = Root();
    if (!m_recording || !root)
        return;
    AudioScene* audio = m_core->GetAudioScene();
    GUIElement* record = root->FindElement("recordButton");
    const float amplitude = static_cast<float>(std::max(1, audio ? audio->GetCaptureAmplitude() : 1));
    const float b = std::min(0.1f, std::max(0.0f, amplitude * 0.0005f));
    const float top = static_cast<float>(m_textBoxTop);
    if (record)
    {
        record->GetRenderProxy().SetColor(GUILoader::GetInstance()->GetColorVariable("AccentDarker"));
        const float size = 174.0f * b + kRecordSize;
        SetPoints(record, GUI_CONSTRAINT_HEIGHT, size);
        SetPoints(record, GUI_CONSTRAINT_WIDTH, size);
        SetPoints(record, GUI_CONSTRAINT_LEFT, kRecordLeft - kRecordSize * b);
        SetPoints(record, GUI_CONSTRAINT_TOP, top - kRecordSize * b);
    }
    if (audio && audio->GetIsVoiceDetected())
        m_silenceTime = 0.0f;
    else
        m_silenceTime += seconds;
    if (m_silenceTime <= m_timeThreshold)
    {
        // Voice heard since the last request, and that request long enough
        // ago.
        if (s_timeSinceRequest > m_transcriptionInterval && m_silenceTime < s_timeSinceRequest)
        {
            s_timeSinceRequest = 0.0f;
            RequestTranscription();
        }
        else
            s_timeSinceRequest += seconds;
        return;
    }
    m_silenceTime = 0.0f;
    if (record)
    {
        record->GetRenderProxy().SetColor(GUILoader::GetInstance()->GetColorVariable("Accent"));
        SetPoints(record, GUI_CONSTRAINT_HEIGHT, kRecordSize);
        SetPoints(record, GUI_CONSTRAINT_WIDTH, kRecordSize);
        SetPoints(record, GUI_CONSTRAINT_LEFT, kRecordLeft);
        SetPoints(record, GUI_CONSTRAINT_TOP, top);
    }
    m_recording = false;
    if (WaveWriter* writer = m_core->GetWaveWriter())
        writer->Stop();
    s_timeSinceRequest = 0.0f;
    if (m_pending.load() == 0)
        ShowRemoveButton(true);
}
