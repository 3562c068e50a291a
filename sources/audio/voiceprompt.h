#pragma once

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
    // From Show until the prompt closes.
    bool IsShown() const
    {
        // pending: audio
        return false;
    }
};
