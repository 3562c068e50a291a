#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/toolcomponent.h"

namespace QX
{
class Texture;
}

class VoxelProject;

// The drawing tool's logic: while the trigger is held the tip paints a
// stroke of nodes, one each time it has moved more than kNodeSpacing; the
// held grip turns the brush into an eraser of whole strokes; the touchpad
// dial sets the brush size. Strokes go to the current project's drawing
// manager. Main thread only.
class ORV_API DrawingToolLogic : public ToolComponent
{
public:
    // World units the tip moves before the next node.
    static constexpr float kNodeSpacing = 0.0025f;
    static constexpr float kSizeStep = 0.005f;
    static constexpr int kSizeDetents = 20;
    static constexpr float kDefaultSize = 0.02f;
    // A cube's corners at the cursor size from its centre: 1 / sqrt(3).
    static constexpr float kCubeHalfDiagonal = 0.57735056f;

    explicit DrawingToolLogic(Tool* tool);
    ~DrawingToolLogic() override;

    bool OnButtonPress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUnpress(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    bool IsHidden() override;

    // A copy of the stroke being drawn.
    std::vector<DrawingManager::DrawingNode> GetCurrentStroke() const { return m_currentStroke; }
    // 20 detents at detent 0, no coasting, no wrap.
    static void SetUpDial(TouchpadDial& dial);

    glm::vec3 m_lastTip = glm::vec3(0.0f);
    std::vector<DrawingManager::DrawingNode> m_currentStroke;
    uint16_t m_strokeCounter = 0;
    TouchpadDial m_dial;
    int32_t m_sizeDetent = 0;
    float m_nodeSize = kDefaultSize;
    float m_cursorSize = kDefaultSize;
    // -1 until the first update shows one.
    int32_t m_shownBrushType = -1;
    std::shared_ptr<QX::Texture> m_previousIcon;
    std::shared_ptr<QX::Texture> m_nextIcon;
    std::shared_ptr<QX::Texture> m_clearIcon;
    std::shared_ptr<QX::Texture> m_planeIcon;
    std::shared_ptr<QX::Texture> m_cubeIcon;
    std::function<void()> m_undo;
    std::function<void()> m_redo;
    std::function<void()> m_clear;
    std::function<void()> m_swapBrush;
    std::function<void()> m_nextColor;
    std::function<void()> m_previousColor;
    bool m_triggerHeld = false;

private:
    VoxelProject* Project() const;
    DrawingManager* Drawings() const;
    bool Hand() const;
    // Shared (or recorded) while connected or recording a narration.
    bool Sharing() const;
    void SetRadialSections();
    // The stroke to the drawings; the counter moves on.
    void FinishStroke();
    void Paint(DrawingManager& drawings, const VRHandControllerPtr& controller, const glm::vec3& tip,
               const glm::vec3& normal, float scale);
    void DrawCursor(DrawingManager& drawings, const glm::vec3& tip, const glm::mat3& rotation);

    bool m_radialReady = false;
    int32_t m_shownStepping = -1;
};
