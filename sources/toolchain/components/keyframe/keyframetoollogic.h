#pragma once

#include <memory>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/toolcomponent.h"

class KeyFrameManager;
class RadialMenuBase;
namespace QX
{
class Texture;
class VRWorldTransform;
} // namespace QX

// The key frame tool's logic: the trigger places a key frame of the shared
// world state at the clock's time (the head's pose, or the controller's with
// "placeFramesWithControllerTransform"), the radial menu turns key frames on
// and off, copies the previous key frame's camera and runs the clock while
// Left or Right is highlighted. Main thread.
class ORV_API KeyFrameToolLogic : public ToolComponent
{
public:
    static constexpr int kStepMs = 100;
    static constexpr float kStepSeconds = 0.05f;

    explicit KeyFrameToolLogic(Tool* tool);
    ~KeyFrameToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override { return false; }
    bool OnButtonUntouch(const VRHandControllerPtr&, const VRHandControllerPtr&, int) override { return false; }
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsDisabled() override { return false; }

    bool GetMoveKeyFrame() const { return m_moveKeyFrame; }
    void SetMoveKeyFrame(bool move) { m_moveKeyFrame = move; }
    bool GetTriggerHeld() const { return m_triggerHeld; }
    float GetScrollAccumulator() const { return m_scrollAccumulator; }

    void PlaceKeyFrame(const VRHandControllerPtr& controller);
    void CopyPreviousKeyFrame();
    void ToggleKeyFrames();

    // The accumulator's step: whole 50 ms of accumulated time in steps of
    // 100 ms, forward or backward; the accumulator keeps the rest.
    static int ScrollStep(float& accumulator, bool forward, bool backward);
    // The controller's placement pose in the world: the head transform a
    // placed key frame takes, position and orientation of the preview.
    static glm::mat4 ControllerPlacement(const QX::VRWorldTransform& world, const glm::mat4& pose);

private:
    KeyFrameManager* Manager() const;
    RadialMenuBase* Radial() const;
    void FillRadialMenu();
    void ShowToggleState(bool active);
    void RefreshMenu();
    // Steps 1 to 3 of a placement: key frames on, settings shared, spin off.
    bool PreparePlacement();
    bool Accepts() const;
    bool PreviewPose(const VRHandControllerPtr& controller, glm::vec3& position, glm::quat& orientation) const;

    bool m_moveKeyFrame = false;
    bool m_scrollForward = false;
    bool m_scrollBackward = false;
    bool m_keyFramesActive = false;
    bool m_triggerHeld = false;
    float m_scrollAccumulator = 0.0f;
    bool m_radialFilled = false;
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::shared_ptr<QX::Texture> m_captureIcon;
};
