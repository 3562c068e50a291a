#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

class Core;
class GUIElement;

// Asks the user in VR for a short text that they may dictate: the dialog
// "VoicePrompt.xml" on the virtual display's prompt view, with a prompt
// line, a text box that fills with the transcription while the user speaks,
// a record button, a button that clears the text and two options (cancel,
// accept) whose labels and actions the caller gives. While a dictation
// runs the shared wave writer collects the microphone into
// "whisperInput/voicePrompt.wav"; the whole recording is transcribed again
// and again on the task pool and each text replaces the box's. The
// dictation ends after a stretch of silence. Main thread, but for the
// transcriptions' work.
class ORV_API VoicePrompt
{
public:
    // What the text box shows while it holds no text.
    static constexpr const char* k_placeholder = "Press mic to start";

    explicit VoicePrompt(Core* core);
    ~VoicePrompt();
    VoicePrompt(const VoicePrompt&) = delete;
    VoicePrompt& operator=(const VoicePrompt&) = delete;

    // Word-wrapped to 733 points in the style "Large".
    void SetPrompt(const std::string& text);
    void SetCancelLabel(const std::string& text);
    void SetAcceptLabel(const std::string& text);
    // Each runs its function, then Reset.
    void SetCancelCallback(std::function<void()> callback);
    void SetAcceptCallback(std::function<void()> callback);
    // Applied to every transcription before it is shown.
    void SetTextFilter(std::function<std::string(std::string)> filter);
    // Seconds of silence that end a dictation (3 by default).
    void SetTimeThreshold(float seconds);

    // Opens the dialog; nothing while it is shown, while a voice command
    // records, or when the menus refuse the prompt (another prompt shows).
    void Show();
    // From Show until Reset.
    bool IsShown() const { return m_shown; }
    // The box's text with its line breaks as blanks; empty without the
    // dialog or while the placeholder shows.
    std::string GetEnteredText() const;
    // Word-wrapped to 850 points into the box, which grows with its lines.
    void SetEnteredText(const std::string& text);
    // The dialog's "promptRecord": starts a dictation.
    void StartRecording();
    // The dialog's "prompt_remove_voice_text": the placeholder again and the
    // record button back.
    void ClearText();
    // Sizes the dialog from the line counts of the prompt and the text.
    void Layout();
    // Back to the defaults; a dictation still running stops.
    void Reset();
    // Every frame.
    void Update(float seconds);

    // "whisperInput/voicePrompt.wav" in ProgramData: the last dictation.
    static boost::filesystem::path GetRecordingPath();
    bool IsRecording() const { return m_recording; }
    float GetTimeThreshold() const { return m_timeThreshold; }
    int GetPendingTranscriptions() const { return m_pending.load(); }

    // The time since the last transcription request, for every prompt.
    static float s_timeSinceRequest;

private:
    // The dialog while it is the menu machine's prompt tree, else null.
    GUIElement* Root() const;
    void RequestTranscription();
    // The completion of a transcription, on the main thread.
    void ApplyTranscription(const std::string& text, uint64_t generation);
    std::function<void()> Wrap(std::function<void()> callback);
    void ShowRemoveButton(bool shown);

    Core* m_core = nullptr;
    bool m_shown = false;
    std::function<void()> m_acceptCallback;
    std::function<void()> m_cancelCallback;
    std::string m_prompt;
    std::string m_cancelLabel;
    std::string m_acceptLabel;
    // Transcriptions requested and not yet applied.
    std::atomic<int> m_pending{0};
    // Counts the dialogs: a transcription of an earlier one is dropped.
    uint64_t m_generation = 0;
    bool m_recording = false;
    float m_silenceTime = 0.0f;
    float m_timeThreshold = 3.0f;
    float m_transcriptionInterval = 0.3f;
    std::function<std::string(std::string)> m_filter;
    // The menu machine's prompt tree while this dialog is shown.
    GUIElement* m_root = nullptr;
    int m_textBoxTop = 80;
    // Transcriptions that complete after the prompt went find this expired.
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
