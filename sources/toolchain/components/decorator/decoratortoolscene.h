#pragma once

#include <cstdint>
#include <functional>
#include <glm/vec4.hpp>

#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"

// The decorator tool's scene.
class ORV_API DecoratorToolScene : public DefaultToolScene
{
public:
    explicit DecoratorToolScene(Tool* tool);
    ~DecoratorToolScene() override;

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
};
