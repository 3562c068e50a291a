#pragma once

#include <cstdint>
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

namespace QX
{
class SceneNode;
}

// The decorator tool's scene: the previews of the arrow or box in progress,
// the tip and delete cursors, and the two-ring dial whose second ring sets
// the thickness of new decorations.
class ORV_API DecoratorToolScene : public DefaultToolScene
{
public:
    static constexpr int kColorCount = 7;
    static constexpr int kEraserColor = 7;
    static constexpr int kThicknessDetents = 50;
    static constexpr float kThicknessStep = 0.0004f;
    // A touch shorter than this turns nothing.
    static constexpr float kEngageSeconds = 0.3f;

    explicit DecoratorToolScene(Tool* tool);
    ~DecoratorToolScene() override;

    bool OnButtonTouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other, int button) override;
    bool OnButtonUntouch(const VRHandControllerPtr& controller, const VRHandControllerPtr& other,
                         int button) override;
    void ReadParameters(const pugi::xml_node& element) override;
    void Update(float seconds) override;
    void Init(bool primary) override;
    void AnimateMovingParts(ControllerModel& model, QX::RenderList& list,
                            const VRHandControllerPtr& controller) override;

    // Ring 0 with 4 coasting detents, ring 1 with 50 that stand still,
    // resting in the middle of detent 25; no wrapping.
    static void SetUpDial(TwoAxisTouchpadDial& dial);
    // The opaque colour of a palette index (0 to 6).
    static glm::ivec4 PaletteColor(int index);

    // World units: (detent of ring 1 + 1) x 0.0004.
    float GetThickness() const;
    // The preview starts at the tip; the other preview goes off.
    void StartArrowPreview(const VRHandControllerPtr& controller);
    void StartBoxPreview(const VRHandControllerPtr& controller);
    void SwitchToArrowPreview();
    void SwitchToBoxPreview();
    void PreviewsOff();
    // 0 to 6 take the colour; the eraser (7) and others change nothing.
    void SetColor(int index);

    TwoAxisTouchpadDial m_dial;
    std::function<void()> m_dialCallback;
    // Seconds the touchpad has been touched before the dial engages.
    float m_touchTime = 0.0f;
    VRHandControllerPtr m_touchingController;
    bool m_dialEngaged = false;
    bool m_arrowPreview = false;
    bool m_boxPreview = false;
    bool m_idleCursor = false;
    bool m_deleteCursor = false;
    // The project's scale when the decoration in progress began.
    float m_startScale = 1.0f;
    int32_t m_colorIndex = 0;
    glm::vec4 m_startPoint = glm::vec4(0.0f);
    glm::ivec4 m_color = glm::ivec4(240, 0, 15, 255);
    glm::ivec4 m_previewColor = glm::ivec4(240, 0, 15, 100);
    // Into the controller model; null when it has no such node.
    QX::SceneNode* m_trackpadNode = nullptr;
    QX::SceneNode* m_arrowNode = nullptr;
    // The touchpad node's local matrix as loaded.
    glm::mat4 m_trackpadRest = glm::mat4(1.0f);

private:
    void StartPreview(const VRHandControllerPtr& controller, bool box);
    void DrawPreviewAndCursors();
};
