#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/screenbuffersizes.h"
#include "qxframework/qxexport.h"

class Core;

// The desktop mouse's pointer into the scene: a ray from the eye of the view
// under the cursor, whichever picture the monitor shows (the mono view, a
// headset's two eyes side by side, or red/cyan). While a headset is worn and
// the left button is held, the ray is drawn so the wearer sees where the
// monitor user points. Frame thread only.
class ORV_API MonitorLaser
{
public:
    explicit MonitorLaser(Core* core);

    // The camera of the view just drawn into slot 0 or 1.
    void SetEyeView(int slot, const glm::vec3& eyePosition, const glm::mat4& projection, const glm::mat4& view);
    // cursor: the application's coordinates, ((2x - width) / height,
    // 1 - 2y / height). A frame buffer without size (the drone camera's)
    // keeps the previous ray.
    void UpdateFromCursor(const glm::vec2& cursor, const QX::ScreenBufferSizes& sizes);
    glm::vec3 GetOrigin() const { return m_origin; }
    glm::vec3 GetDirection() const { return m_direction; }
    void SetPressed(bool pressed) { m_isPressed = pressed; }
    bool GetIsPressed() const { return m_isPressed; }
    // Draws the ray with a glowing start while a headset is in use, the
    // left button is held, no menu is open and the drone camera is off.
    void Update();

    // The view slot and its normalised device coordinates for a cursor in
    // the laser's normalised coordinates, given what the monitor shows.
    struct ViewPoint
    {
        int slot = 0;
        glm::vec2 ndc{0.0f};
    };
    static ViewPoint ChooseView(glm::vec2 point, bool splitMirror, bool virtualDisplay, int selectorState);
    // The cursor in the laser's normalised coordinates.
    static glm::vec2 Normalise(const glm::vec2& cursor, const QX::ScreenBufferSizes& sizes);
    // Undoes the Oculus lens distortion about the lens centre of the slot.
    static glm::vec2 Undistort(glm::vec2 point, int slot);

private:
    glm::vec3 m_origin{0.0f};
    glm::vec3 m_direction{0.0f};
    glm::ivec3 m_color{0, 225, 255};
    glm::vec3 m_eyePosition[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
    glm::mat4 m_projection[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
    glm::mat4 m_view[2] = {glm::mat4(1.0f), glm::mat4(1.0f)};
    float m_width = 0.002f;
    bool m_isPressed = false;
    Core* m_core;
};
