#pragma once

#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "toolchain/components/controllerdisplay/controllerdisplay.h"
#include "toolchain/components/defaulttoolscene.h"

// The mesh review tool's scene: the controller with a small display that
// names the action and the marker colour (or the eraser), and a trackpad
// that turns with the thumb and ticks every eighth of a turn.
class ORV_API MeshReviewToolScene : public DefaultToolScene
{
public:
    static constexpr int kEraser = 7;

    explicit MeshReviewToolScene(Tool* tool);
    ~MeshReviewToolScene() override;

    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;
    void Init(bool primary) override;
    void Draw(QX::RenderList& list, QX::Camera& camera) override;
    void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                            const VRHandControllerPtr& controller) override;

    // The colour id modulo 8, with the dividend's sign.
    int GetReviewColor() const { return m_reviewColor % 8; }
    void SetReviewColor(int color) { m_reviewColor = color; }

    // The display's two lines as last drawn.
    static std::string ActionLine(int actionIndex);
    static std::string ColorLine(int color);
    const std::string& GetShownActionLine() const { return m_shownActionLine; }
    const std::string& GetShownColorLine() const { return m_shownColorLine; }

    // One frame of the dial: the thumb at touchpad position axis (touched or
    // not) for dt seconds; the haptic ticks it gives.
    int StepDial(bool touched, const glm::vec2& axis, float dt);

    int m_reviewColor = 0;
    int m_actionIndex = 0;
    float m_dialAngle = 0.0f;
    float m_dialAccumulator = 0.0f;
    float m_dialVelocity = 0.0f;
    glm::vec2 m_lastTouchDirection = glm::vec2(0.0f);
    ControllerDisplay m_display;

private:
    void RedrawDisplay();

    QX::SceneNode* m_trackpad = nullptr;
    glm::mat4 m_trackpadRest = glm::mat4(1.0f);
    std::string m_shownActionLine;
    std::string m_shownColorLine;
};
