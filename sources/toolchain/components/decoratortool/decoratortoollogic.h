#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec4.hpp>

#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class DecoratorToolManager;
class DecoratorToolScene;
class VoxelProject;

// The decorator tool's logic: two trigger clicks make an arrow whose tip is
// the first click (or a box between the clicks); holding the second press
// drops it; the held grip deletes what the tip touches. The decorations
// belong to the current project's decorator manager. Main thread only.
class ORV_API DecoratorToolLogic : public ToolComponent
{
public:
    // The placing states.
    enum State
    {
        STATE_ARROW = 0,
        STATE_ARROW_STARTED = 1,
        STATE_BOX = 2,
        STATE_BOX_STARTED = 3,
        STATE_DELETE_FROM_ARROW = 4,
        STATE_DELETE_FROM_BOX = 5,
    };
    // Holding the finishing press this long drops the decoration.
    static constexpr float kDropSeconds = 0.75f;
    static constexpr float kDropPulse = 2.0f;

    explicit DecoratorToolLogic(Tool* tool);
    ~DecoratorToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;

    // Enters delete mode from a mode, or leaves it back to that mode.
    void ToggleDeleteMode();
    // Back to idle in the mode (delete mode stays), previews off.
    void Reset();
    int32_t GetState() const { return m_state; }

    // Arrow and box mode; set by ReadParameters.
    std::function<void()> m_modeToggle;
    uint8_t m_modeRadio = 0;
    int32_t m_state = STATE_ARROW;
    bool m_boxMode = false;
    bool m_holdTimerOn = false;
    bool m_pressUsed = false;
    float m_holdTime = 0.0f;
    glm::vec4 m_startPoint = glm::vec4(0.0f);
    std::shared_ptr<QX::Texture> m_showIcon;
    std::shared_ptr<QX::Texture> m_hideIcon;
    std::shared_ptr<QX::Texture> m_arrowIcon;
    std::shared_ptr<QX::Texture> m_boxIcon;

private:
    VoxelProject* Project() const;
    DecoratorToolManager* Decorations() const;
    DecoratorToolScene* Scene() const;
    bool Capturing() const;
    void ToggleMode();
    void RefreshRadialMenu();
    void TriggerPress(const VRHandControllerPtr& controller);
    void TriggerRelease(const VRHandControllerPtr& controller);
    // The world state as a key frame at the current time, when key frames
    // are on.
    void RecordKeyFrame();

    bool m_radialReady = false;
};
