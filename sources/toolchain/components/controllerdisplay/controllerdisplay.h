#pragma once

#include <memory>

#include <glm/vec2.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfbo.h"

class Shader;
namespace QX
{
class Material;
class SceneNode;
} // namespace QX

// The small screen of a controller model: a 150 x 75 picture that a tool
// scene redraws (text through the text engine) and that the model's
// "display" node shows through the tablet screen program. Main thread, with
// the OpenGL context current.
class ORV_API ControllerDisplay
{
public:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 75;
    // The text engine's dots per inch while drawing on the display.
    static constexpr int kDpi = 72;

    ControllerDisplay();
    ~ControllerDisplay();
    ControllerDisplay(const ControllerDisplay&) = delete;
    ControllerDisplay& operator=(const ControllerDisplay&) = delete;

    // Finds the model's "display" node and gives it the screen's material;
    // false (nothing drawn later) without such a node.
    bool Attach(QX::SceneNode* modelRoot);
    // Binds the picture as the target, sized for it, with the text engine
    // set to it, and clears it; the caller's target, viewport and text
    // screen come back with End.
    void Begin();
    void End();
    QX::SceneNode* GetNode() const { return m_node; }
    QX::FrameBuffer& GetFrameBuffer() { return m_frameBuffer; }

private:
    QX::FrameBuffer m_frameBuffer;
    QX::SceneNode* m_node = nullptr;
    std::shared_ptr<QX::Material> m_material;
    int m_savedFrameBuffer = 0;
    int m_savedViewport[4] = {0, 0, 0, 0};
    glm::ivec2 m_savedDpi = glm::ivec2(72);
    bool m_savedCulling = false;
};
