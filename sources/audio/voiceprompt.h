#pragma once

#include <functional>
#include <string>

// Spoken prompts of the VR interface. Only what the engine calls so far.
class VoicePrompt
{
public:
    void Update(float)
    {
        // pending: audio
    }
    void ToggleRecording()
    {
        // pending: audio
    }
    void RemoveText()
    {
        // pending: audio
    }
    void SetAcceptText(const std::string&)
    {
        // pending: audio
    }
    void SetText(const std::string&)
    {
        // pending: audio
    }
    void SetPrompt(const std::string&)
    {
        // pending: audio
    }
    // Seconds without voice that end a recording.
    void SetTimeThreshold(float)
    {
        // pending: audio
    }
    // Runs when the accepting option is chosen.
    void SetAcceptCallback(const std::function<void()>&)
    {
        // pending: audio
    }
    // Filters each transcription before it enters the text box.
    void SetCloseCallback(const std::function<std::string(const std::string&)>&)
    {
        // pending: audio
    }
    void Show()
    {
        // pending: audio
    }
    std::string GetEnteredText() const
    {
        // pending: audio
        return std::string();
    }
    // From Show until the prompt closes.
    bool IsShown() const
    {
        // pending: audio
        return false;
    }
};
