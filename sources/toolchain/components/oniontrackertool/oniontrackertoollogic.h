#pragma once

#include <memory>

#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class InteractiveObject;
class OnionTrackerToolScene;
class OnionTrackingManager;
class RadialMenuBase;
class VoxelProject;
namespace QX
{
class Texture;
}

// The onion tracker's input: the trigger places the current series' point
// in the current frame and drags it, erases a point or a whole series (grip
// held), picks a series (select mode) or recolours one (colour-series mode);
// the radial menu starts a new track, shows or hides the points and toggles
// select mode. Series belong to the bound project's onion manager. Main
// thread.
class ORV_API OnionTrackerToolLogic : public ToolComponent
{
public:
    explicit OnionTrackerToolLogic(Tool* tool);
    ~OnionTrackerToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override;

    void SetColorSeriesMode(bool on) { m_isColorSeriesMode = on; }
    bool GetColorSeriesMode() const { return m_isColorSeriesMode; }
    bool GetSelectMode() const { return m_isSelectMode; }
    bool IsDragging() const { return m_isDragging; }
    std::shared_ptr<InteractiveObject> GetHoveredHandle() const { return m_hoveredHandle; }

    // The radial menu's actions.
    void NewTrack();
    void ToggleSelectMode();
    void RefreshRadialMenu();

private:
    VoxelProject* Project() const;
    OnionTrackerToolScene* Scene() const;
    RadialMenuBase* RadialMenu() const;
    void TriggerPress(const VRHandControllerPtr& controller, VoxelProject* project);
    void TriggerRelease(const VRHandControllerPtr& controller);
    void Erase(const VRHandControllerPtr& controller, VoxelProject* project, int frame);
    void AdvanceFrame(VoxelProject* project, int frame) const;

    std::shared_ptr<InteractiveObject> m_hoveredHandle;
    glm::vec3 m_lastHapticPosition = glm::vec3(0.0f);
    bool m_isTriggerHeld = false;
    bool m_isDragging = false;
    bool m_isColorSeriesMode = false;
    bool m_isSelectMode = false;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_newIcon;
    std::shared_ptr<QX::Texture> m_colorPickerIcon;
    std::shared_ptr<QX::Texture> m_closeIcon;
};
