#pragma once

#include <memory>

#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class RadialMenuBase;
namespace QX
{
class Texture;
}

// The drone director tool's logic: a selfie stick out of the controller
// whose end carries the studio camera (or, with the grip held, the
// teleprompter) while the trigger is held; the radial menu turns the camera
// on and off, swaps its focus and lengthens or shortens the stick. The
// tool's radial menu must come before this component in the tool's file.
class ORV_API DroneDirectorToolLogic : public ToolComponent
{
public:
    static constexpr float k_extraLength = 0.07f;
    static constexpr float k_placementLift = 0.05f;
    static constexpr float k_rate = 0.5f;
    static constexpr float k_shortest = 0.1f;
    static constexpr float k_longest = 10.0f;
    static constexpr float k_tickSeconds = 0.125f;

    explicit DroneDirectorToolLogic(Tool* tool);
    ~DroneDirectorToolLogic() override;

    // The trigger only; every other button is not handled.
    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    // Loads the icons and fills the radial menu's four sections.
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;

    void ToggleStudioCamera();
    void SwapFocusMode();
    void StopStickChange();

    // The stick's start and end in the world for the controller.
    glm::vec3 StickStart(const VRHandControllerPtr& controller) const;
    glm::vec3 StickEnd(const VRHandControllerPtr& controller) const;

    float GetStickLength() const { return m_stickLength; }
    void SetStickLength(float length) { m_stickLength = length; }
    bool GetIsPositioning() const { return m_isPositioning; }

private:
    RadialMenuBase* Radial() const;
    bool RadialVisible(const VRHandControllerPtr& controller) const;
    void Pulse(const VRHandControllerPtr& controller);
    void MarkBothMenus();

    float m_stickLength = 1.0f;
    float m_pulseTimer = 0.0f;
    bool m_isPositioning = false;
    bool m_isExtending = false;
    bool m_isShortening = false;
    std::shared_ptr<QX::Texture> m_cameraOnIcon;
    std::shared_ptr<QX::Texture> m_cameraOffIcon;
    std::shared_ptr<QX::Texture> m_focusUserIcon;
    std::shared_ptr<QX::Texture> m_focusDataIcon;
    std::shared_ptr<QX::Texture> m_extendIcon;
    std::shared_ptr<QX::Texture> m_shortenIcon;
};
