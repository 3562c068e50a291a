#pragma once

#include <cstdint>
#include <string>

// The event values of the engine's event bus (eventmanager.h). Plain values:
// a host that owns its own window fills them and hands them to
// ovApplication's input handlers. Fields a publisher does not set keep the
// defaults given here.
namespace QX
{
namespace BasicEvents
{
// A widget (or engine code acting for one) was used.
struct GUIAction
{
    std::string m_action;
    std::string m_argument;
    // A check box's new state; engine-made actions use it as an on/off value.
    bool m_isChecked = false;
    // Slider value, drag x or seek position.
    float m_value = 0.0f;
    // Second slider value or drag y.
    float m_value2 = 0.0f;
    // True while a drag goes on; false for the final value.
    bool m_isOngoing = true;
    // The hand or cursor that acted; 0 for the mouse.
    int32_t m_hand = 0;
};

struct GUIPress
{
    std::string m_action;
    std::string m_argument;
    int32_t m_hand = 0;
};

struct GUIHover
{
    // A slider's action or a button's argument.
    std::string m_action;
    int32_t m_hand = 0;
    // True on enter, false on leave.
    bool m_isHovered = false;
    // Position under the cursor along a slider's range; 0 for buttons.
    float m_value = 0.0f;
};

struct OnKeyEvent
{
    // A QX::Key code (keys.h).
    int32_t m_key = 0;
    // The window system's own key code.
    int32_t m_rawKey = 0;
    // 1 press, 2 release, 4 repeat.
    int32_t m_action = 0;
};

struct OnCharEvent
{
    // Unicode code point of typed text.
    uint32_t m_codepoint = 0;
};

struct OnMouseButtonEvent
{
    // 0 left, 1 right, 2 middle, -1 any other.
    int32_t m_button = 0;
    // 1 press, 2 release, -1 other.
    int32_t m_action = 0;
};

struct OnMouseMoveEvent
{
    // Cursor position in window coordinates: origin top left, y down.
    float m_x = 0.0f;
    float m_y = 0.0f;
    // The window's size in the same units.
    int32_t m_width = 0;
    int32_t m_height = 0;
};

struct OnScrollEvent
{
    // Vertical wheel offset, positive away from the user.
    float m_delta = 0.0f;
    bool m_flag = true;
    // 0 for the mouse wheel, the controller's index for a VR thumbstick.
    int32_t m_hand = 0;
};

// Joystick deflections as the host supplies them.
struct OnJoystickMoveEvent
{
    float m_axis0 = 0.0f;
    float m_axis1 = 0.0f;
    float m_axis2 = 0.0f;
    float m_axis3 = 0.0f;
};
} // namespace BasicEvents

// Cursor events of one GUI surface, in the surface's own coordinates.
struct GUICursorMove
{
    // Both are the largest finite float once the cursor has left the surface.
    float m_x = 0.0f;
    float m_y = 0.0f;
    int32_t m_hand = 0;
};

struct GUICursorPress
{
    // True press, false release.
    bool m_isPressed = false;
    // A receiver that takes the press sets it, for those called after it.
    bool m_isConsumed = false;
    int32_t m_hand = 0;
};

struct GUICursorScroll
{
    float m_delta = 0.0f;
    bool m_flag = true;
    int32_t m_hand = 0;
};
} // namespace QX
