#pragma once

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

class Core;

// The three-line marker a volume project owns, in the project's centred
// physical coordinates: at (0, 0, 0) and hidden when made.
class ORV_API Crosshair
{
public:
    explicit Crosshair(Core* core) : m_core(core) {}
    void SetVisible(bool visible) { m_visible = visible; }
    bool GetVisible() const { return m_visible; }
    void SetPosition(const glm::vec3& position) { m_position = position; }
    glm::vec3 GetPosition() const { return m_position; }
    // While visible, once a frame: three lines through the position mapped by
    // Core's current project into the world, along the world's x, y and z,
    // into Core's geometry renderer. Their length and width are world units,
    // so the marker keeps its size whatever the volume's scale.
    void Draw();

    // The marker's colour, half length and line width.
    static const glm::ivec4 k_color;
    static constexpr float k_halfLength = 0.025f;
    static constexpr float k_width = 0.003f;

private:
    Core* m_core = nullptr;
    glm::vec3 m_position = glm::vec3(0.0f);
    bool m_visible = false;
};
