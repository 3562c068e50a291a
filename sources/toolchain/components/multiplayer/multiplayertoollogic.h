#pragma once

#include <memory>
#include <string>

#include "toolchain/toolcomponent.h"

class RadialMenuBase;
namespace QX
{
class Texture;
struct TransformNode;
} // namespace QX

// The multiplayer tool's radial menu and buttons: it steps the session's
// slides (asking before a card slide launches its project), fires confetti
// for everybody, mutes the user's microphone and sprays confetti from the
// controller while the trigger is held. It checks no role: whoever holds the
// tool may use all of it; the session server checks what is shared.
class ORV_API MultiplayerToolLogic : public ToolComponent
{
public:
    explicit MultiplayerToolLogic(Tool* tool);
    ~MultiplayerToolLogic() override;

    // Trigger: spray; grip: stop any spray (never consumed); touchpad: a
    // refresh, armed on a card slide not declined yet.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    // Only a connected session makes the tool usable.
    bool IsDisabled() override;

    // The radial actions and the launch question's answers.
    void OnPartyMode();
    void OnToggleMute();
    void OnNextSlide();
    void OnPreviousSlide();
    void OnLaunchDeclined();
    void OnLaunchAccepted();
    void RefreshRadialMenu();

    bool GetShowPartyAndMute() const { return m_showPartyAndMute; }
    bool GetNeedsRefresh() const { return m_needsRefresh; }
    const std::string& GetDeclinedCardPath() const { return m_declinedCardPath; }

private:
    RadialMenuBase* Radial() const;
    // Directions 2 and 3, once the radial menu exists.
    void BindSlideDirections();
    void SetMuteDirection(RadialMenuBase* menu);
    void StepSlide(bool forward);
    // The current slide's narrow path when it is a card, else empty.
    std::string CurrentCardPath() const;
    std::string CurrentSlidePath() const;
    bool OwnsSpray() const;
    void FollowController(const VRHandControllerPtr& controller);
    void ShareSprayStop();

    bool m_showPartyAndMute = true;
    bool m_needsRefresh = true;
    bool m_slidesBound = false;
    bool m_warnedNoRadial = false;
    std::string m_declinedCardPath;
    std::shared_ptr<QX::Texture> m_confettiIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::shared_ptr<QX::Texture> m_micOffIcon;
    std::shared_ptr<QX::Texture> m_micOnIcon;
    // The spray's source, set to the pointer's pose each frame it sprays.
    std::shared_ptr<QX::TransformNode> m_sprayNode;
    // Prompt answers may come after the tool is gone.
    std::shared_ptr<bool> m_alive;
};
