#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolchain/toolcomponent.h"

class Core;
class NarrationPlayer;
class RadialMenuComponent;
namespace QX
{
class Texture;
}

// The narrator tool's radial menu and what it draws at the tip: record,
// play, pause, stop and fast-forward narrations and step the slides, laid
// out by the narration player's state every frame; a five-bar microphone
// meter, a pulsing dot while recording and the elapsed/total time while a
// narration or presentation plays. The player is the truth: both hands read
// it each frame. Main thread.
class ORV_API NarratorToolLogic : public ToolComponent
{
public:
    // The meter's bar weights, from the bar at -2 to the bar at +2.
    static constexpr float kBarWeights[5] = {0.000005f, 0.00003f, 0.00005f, 0.00004f, 0.00001f};

    explicit NarratorToolLogic(Tool* tool);
    ~NarratorToolLogic() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }

    void ShowPlayPause(bool visible, bool showPlay);
    void ShowRecordStop(bool visible, bool showRecord);
    void ShowSlideButtons();
    void ShowFastForward();

    // A bar's length for the microphone level (raised to 1).
    static float BarLength(int32_t amplitude, int bar);
    // The read-out's text for whole seconds: grey elapsed, bold total.
    static std::string ReadoutText(uint32_t elapsed, uint32_t total);
    // The name a new recording takes: the teleprompter's script, the bound
    // project's name, else the time stamp; a name that is not a plain file
    // name is cleaned, and the time stamp stands in for what is left empty.
    static std::string RecordingName(Core* core);
    // Only the session's host plays narrations while connected.
    static bool IsSessionGuest(Core* core);

    // The text of the read-out drawn last; empty before the first.
    const std::string& GetReadoutText() const { return m_readout; }
    // How often entering the confirming state published the radial menu.
    uint64_t GetPublishCount() const { return m_publishes; }
    float GetBlinkTime() const { return m_blinkTime; }

private:
    NarrationPlayer* Player() const;
    RadialMenuComponent* Radial() const;
    // Sets a section's icon only when it changes: the menu rebuilds its
    // material and publishes itself on every icon.
    void SetSectionIcon(int section, const std::shared_ptr<QX::Texture>& icon);
    void Draw(float seconds, int state);
    void Play();
    void Record();
    void Stop();
    void FastForward();
    void StepSlide(bool next);

    float m_blinkTime = 0.0f;
    int m_previousState = 0;
    std::shared_ptr<QX::Texture> m_playIcon;
    std::shared_ptr<QX::Texture> m_pauseIcon;
    std::shared_ptr<QX::Texture> m_captureIcon;
    std::shared_ptr<QX::Texture> m_stopIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::function<void()> m_playAction;
    std::function<void()> m_pauseAction;
    std::function<void()> m_recordAction;
    std::function<void()> m_stopAction;
    std::function<void()> m_fastForwardAction;
    std::function<void()> m_nextSlideAction;
    std::function<void()> m_previousSlideAction;
    // What each of the four sections shows; set apart from the menu so that
    // an unchanged icon is not set again.
    std::shared_ptr<QX::Texture> m_shownIcons[4];
    bool m_iconsKnown[4] = {false, false, false, false};
    std::string m_readout;
    uint64_t m_publishes = 0;
};
