#pragma once

#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"

class VoxelProject;
namespace QX
{
class SceneNode;
}

// The point tracer's scene: the selected trace colour (7 the eraser) and the
// one before the eraser; a frame dial on the touchpad whose 45 degree steps
// move the volume by one second of the series, coasting after a quick turn
// and springing back to the last step; and the controller's screen with the
// target frame and the colour. Loads are asked at most every 100 ms and
// only while the project is not busy. Main thread.
class ORV_API PointTracerToolScene : public DefaultToolScene
{
public:
    static constexpr int kEraser = 7;
    // One step of the dial, radians.
    static constexpr float kStepAngle = 0.7853982f;
    static constexpr int kCommitMs = 100;

    explicit PointTracerToolScene(Tool* tool);
    ~PointTracerToolScene() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Init(bool primary) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void Update(float seconds) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;
    void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                            const VRHandControllerPtr& controller) override;

    int GetColor() const { return m_color % 8; }
    std::string GetColorName() const;
    void SetColor(int id);
    void RestorePreviousColor();
    // Frames per step for a rate and a frame count.
    static int FrameStep(float rate, int frameCount);
    // The screen's two lines as drawn.
    std::string FrameLine() const;
    std::string ColorLine() const;

    float GetDialAngle() const { return m_dialAngle; }
    float GetStepAngle() const { return m_stepAngle; }
    float GetDialVelocity() const { return m_dialVelocity; }
    int GetTargetFrame() const { return m_targetFrame; }
    bool IsFramePending() const { return m_isFramePending; }
    bool IsTouchpadTouched() const { return m_isTouchpadTouched; }

    ControllerDisplay m_display;

private:
    VoxelProject* Project() const;
    void Turn(const VRHandControllerPtr& controller, float seconds);
    void Step(const VRHandControllerPtr& controller, VoxelProject* project);
    void Commit(VoxelProject* project);
    void RenderTablet();
    void SelectColorRadio();

    bool m_isTouchpadTouched = false;
    glm::vec2 m_lastTouchDirection = glm::vec2(0.0f);
    int32_t m_color = 0;
    int32_t m_previousColor = 0;
    QX::SceneNode* m_arrowNode = nullptr;
    QX::SceneNode* m_trackpadNode = nullptr;
    // The touchpad node's local matrix as loaded.
    glm::mat4 m_trackpadRest = glm::mat4(1.0f);
    float m_dialAngle = 0.0f;
    float m_stepAngle = 0.0f;
    float m_dialVelocity = 0.0f;
    int32_t m_targetFrame = 0;
    int32_t m_commitTimer = 0;
    bool m_isFramePending = false;
};
