#pragma once

#include <functional>
#include <string>
#include <utility>

// Spoken prompts of the VR interface. Only what the engine calls so far:
// the prompt keeps what it was given; recording and transcribing are still
// to come.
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
        m_enteredText.clear();
    }
    // From Show until the prompt closes.
    bool IsShown() const
    {
        // pending: audio
        return false;
    }
    void SetPrompt(const std::string& text) { m_prompt = text; }
    const std::string& GetPrompt() const { return m_prompt; }
    void SetOptionTexts(const std::string& first, const std::string& second)
    {
        m_options = {first, second};
    }
    // The two options one by one: the first (closing) and the accepting one.
    void SetText(const std::string& first) { m_options.first = first; }
    void SetAcceptText(const std::string& second) { m_options.second = second; }
    const std::pair<std::string, std::string>& GetOptionTexts() const { return m_options; }
    // Seconds of silence that end a dictation.
    void SetTimeThreshold(float seconds) { m_timeThreshold = seconds; }
    // Runs when the second option accepts the entered text.
    void SetAcceptCallback(const std::function<void()>& accept) { m_accept = accept; }
    // Applied to every transcribed text before it is kept.
    void SetTextFilter(const std::function<std::string(const std::string&)>& filter) { m_filter = filter; }
    void SetCloseCallback(const std::function<std::string(const std::string&)>& filter) { m_filter = filter; }
    void Show(bool = false)
    {
        // pending: audio
        m_enteredText.clear();
    }
    // What the transcriber hands over, through the filter.
    void SetEnteredText(const std::string& text) { m_enteredText = m_filter ? m_filter(text) : text; }
    const std::string& GetEnteredText() const { return m_enteredText; }
    // The second option.
    void Accept()
    {
        if (m_accept)
            m_accept();
    }

private:
    std::string m_prompt;
    std::pair<std::string, std::string> m_options;
    float m_timeThreshold = 0.0f;
    std::function<void()> m_accept;
    std::function<std::string(const std::string&)> m_filter;
    std::string m_enteredText;
};
