#pragma once

#include <functional>

#include <glm/mat4x4.hpp>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

namespace QX
{
class SceneNode;
}

// The mesh corrector's scene: the controller with its turning touchpad and
// the two-slot touchpad dial whose second slot sets the brush radius.
class ORV_API MeshCorrectorToolScene : public DefaultToolScene
{
public:
    static constexpr int kRadiusDetents = 50;
    static constexpr float kRadiusStep = 0.0008f;
    // How long the touchpad is touched before the dial follows the finger.
    static constexpr float kEngageSeconds = 0.3f;

    explicit MeshCorrectorToolScene(Tool* tool);
    ~MeshCorrectorToolScene() override;

    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    void Init(bool primary) override;
    void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                            const VRHandControllerPtr& controller) override;

    // World units: (slot 1's detent + 1) steps, 0.0008 to 0.04.
    float GetBrushRadius() const;
    // The dial as ReadParameters sets it up.
    static void SetUpDial(TwoAxisTouchpadDial& dial);

    TwoAxisTouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    // Seconds the touchpad has been touched before the dial engages.
    float m_touchTime = 0.0f;
    VRHandControllerPtr m_touchController;
    bool m_dialEngaged = false;
    QX::SceneNode* m_trackpadNode = nullptr;
    QX::SceneNode* m_arrowNode = nullptr;
    // The touchpad node's local matrix as loaded.
    glm::mat4 m_trackpadRest = glm::mat4(1.0f);
};
