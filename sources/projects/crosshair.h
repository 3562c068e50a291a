#pragma once

#include <glm/vec3.hpp>

class Core;

// The three-line marker a volume project owns, in the project's centred
// physical coordinates: at (0, 0, 0) and hidden when made.
class Crosshair
{
public:
    explicit Crosshair(Core* core) : m_core(core) {}
    void SetVisible(bool visible) { m_visible = visible; }
    bool GetVisible() const { return m_visible; }
    void SetPosition(const glm::vec3& position) { m_position = position; }
    glm::vec3 GetPosition() const { return m_position; }
    // Draws the marker for this frame while visible.
    void Draw()
    {
        // pending: projects
    }

private:
    Core* m_core = nullptr;
    glm::vec3 m_position = glm::vec3(0.0f);
    bool m_visible = false;
};
