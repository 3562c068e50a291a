#pragma once

#include <memory>
#include <string>

#include "toolchain/toolcomponent.h"

// The transcript as the command table reads it: lower case (byte by byte),
// without the characters \ / : * ? " < > | and commas; spaces and full stops
// stay.
ORV_API std::string CleanVoiceTranscript(const std::string& text);

// Records a spoken command while a button is held: the extra menu button
// (code 5) of the Oculus runtime, or a long hold of the Menu button under
// OpenVR. On release the recording goes to the speech transcriber on the
// task pool, and its text, cleaned, to the voice command manager on the main
// thread. Only in torch mode; otherwise the presses are taken and nothing
// records.
class ORV_API VoiceControlComponent : public ToolComponent
{
public:
    // A recording runs (one for all tools and hands); the HUD shows it.
    static bool s_isListening;
    // Speech was heard at some frame of the current recording.
    static bool s_voiceHeard;

    explicit VoiceControlComponent(Tool* tool);
    ~VoiceControlComponent() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;

    void StartListening();
    void StopListening();
    // Main thread: the transcriber's text, cleaned, to the command manager.
    void HandleTranscript(const std::string& text);

    float GetHoldTime() const { return m_holdTime; }
    bool IsHolding() const { return m_holding; }

private:
    bool OpenVRMenu(int button) const;

    float m_holdTime = 0.0f;
    bool m_holding = false;
    // A transcription finishing after the component went finds this expired.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
};
