#pragma once

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

// Where a ray meets the menus' screen.
struct MenuViewIntersection
{
    // Ray parameter of the hit; the lowest float when the screen was missed.
    float distance = -3.4028235e38f;
    // The hit point, -1 to 1 across the panel.
    glm::vec2 normalizedPosition = glm::vec2(0.0f);
    int32_t view = 0;
    // The hand.
    int32_t id = 0;
};

// The screen that carries the menus. Only what the engine calls so far.
class VirtualDisplay
{
public:
    MenuViewIntersection GetIntersection(const glm::vec3&, const glm::vec3&, int32_t /*hand*/, bool /*menuOpen*/,
                                         bool /*sidePanels*/) const
    {
        // pending: virtualdisplay
        return MenuViewIntersection();
    }
    void CursorMove(const MenuViewIntersection&)
    {
        // pending: virtualdisplay
    }
    void CursorDown(const MenuViewIntersection&)
    {
        // pending: virtualdisplay
    }
    void CursorUp(const MenuViewIntersection&)
    {
        // pending: virtualdisplay
    }
    void CursorScroll(const MenuViewIntersection&, float)
    {
        // pending: virtualdisplay
    }
};
