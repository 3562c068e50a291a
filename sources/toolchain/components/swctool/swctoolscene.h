#pragma once

#include <functional>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

namespace QX
{
class SceneNode;
}

// The skeleton tool's scene: the controller, and its touchpad as a dial of
// 50 radius steps (0.003 world units each) on its second axis, engaged after
// the pad has been touched for 0.3 s, with the radius shown beside the
// controller while the pad is touched. "lockRadiusR" / "lockRadiusL" lock
// the dial of that hand's tool.
class ORV_API SWCToolScene : public DefaultToolScene
{
public:
    static constexpr int kRadiusSteps = 50;
    static constexpr float kEngageSeconds = 0.3f;

    explicit SWCToolScene(Tool* tool);
    ~SWCToolScene() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    bool IsDisabled() override;
    void Init(bool primary) override;
    // The arrow and the pad turn with the dial, then the base moves the
    // model's parts.
    void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                            const VRHandControllerPtr& controller) override;

    // The radius step, 1 to 50: axis 1's detent plus one.
    int GetRadiusStep() const;
    // Turns axis 1 to the middle of detent n - 1 and makes it the current
    // detent at once.
    void SetRadiusStep(int step);
    // The read-out as drawn beside the controller; empty when none was drawn
    // this frame.
    const std::string& GetRadiusText() const { return m_radiusText; }
    // Where it was drawn (world).
    const glm::vec3& GetRadiusLabelPosition() const { return m_radiusLabelPosition; }

    TwoAxisTouchpadDial m_radiusDial;
    std::function<void()> m_dialCallback;
    // Seconds the touchpad has been touched before the dial engages.
    float m_touchTime = 0.0f;
    VRHandControllerPtr m_touchingController;
    bool m_dialEngaged = false;

private:
    bool LockedFor(const VRHandControllerPtr& controller) const;
    void CancelSwipe();
    void DrawRadiusLabel();

    QX::SceneNode* m_arrowNode = nullptr;
    QX::SceneNode* m_trackpadNode = nullptr;
    // The touchpad node's local matrix as loaded.
    glm::mat4 m_trackpadRest = glm::mat4(1.0f);
    std::string m_radiusText;
    glm::vec3 m_radiusLabelPosition = glm::vec3(0.0f);
};
