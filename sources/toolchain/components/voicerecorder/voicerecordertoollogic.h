#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "toolchain/toolcomponent.h"

class AudioRecorder;
namespace QX
{
class Texture;
}

// The voice recorder tool's radial Record / Stop (section 0, set every frame
// from the audio recorder's state), its five-bar microphone meter at the tip
// and a pulsing light while recording. The recorder is the engine's one
// service: both hands show the same state. Main thread.
class ORV_API VoiceRecorderToolLogic : public ToolComponent
{
public:
    static constexpr float kBarWeights[5] = {0.000005f, 0.00003f, 0.00005f, 0.00004f, 0.00001f};

    explicit VoiceRecorderToolLogic(Tool* tool);
    ~VoiceRecorderToolLogic() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }

    // A bar's length for the microphone level (raised to 1) and the bar's
    // peak level: a higher level would stand in, less 0.001 per second.
    static float BarLength(int32_t amplitude, int bar, float level, float seconds);
    float GetBlinkPhase() const { return m_blinkPhase; }

private:
    AudioRecorder* Recorder() const;

    float m_blinkPhase = 0.0f;
    // Peaks stay zero: each bar shows the level of the frame.
    float m_levelBars[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::shared_ptr<QX::Texture> m_captureIcon;
    std::shared_ptr<QX::Texture> m_stopIcon;
    std::function<void()> m_recordAction;
    std::function<void()> m_stopAction;
    // The state section 0 shows; -1 before the first frame.
    int m_shownState = -1;
};
