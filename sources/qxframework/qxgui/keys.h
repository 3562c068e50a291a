#pragma once

#include <cstdint>

namespace QX
{
// The engine's input codes: mouse buttons, keyboard keys and the mouse wheel
// share one space. The window produces 0 to 64 (and -1 for other mouse
// buttons) and 79 for wheel steps; hosts that inject input may use others.
enum Key : int32_t
{
    KEY_MOUSE_OTHER = -1,
    KEY_MOUSE_LEFT = 0,
    KEY_MOUSE_RIGHT = 1,
    KEY_MOUSE_MIDDLE = 2,
    KEY_W = 3,
    KEY_A = 4,
    KEY_S = 5,
    KEY_D = 6,
    KEY_Q = 7,
    KEY_E = 8,
    KEY_R = 9,
    KEY_T = 10,
    KEY_Y = 11,
    KEY_U = 12,
    KEY_I = 13,
    KEY_O = 14,
    KEY_P = 15,
    KEY_F = 16,
    KEY_G = 17,
    KEY_H = 18,
    KEY_J = 19,
    KEY_K = 20,
    KEY_L = 21,
    KEY_Z = 22,
    KEY_X = 23,
    KEY_C = 24,
    KEY_V = 25,
    KEY_B = 26,
    KEY_N = 27,
    KEY_M = 28,
    KEY_BACKSPACE = 29,
    KEY_LEFT_SHIFT = 30,
    KEY_SPACE = 31,
    KEY_LEFT = 32,
    KEY_RIGHT = 33,
    KEY_UP = 34,
    KEY_DOWN = 35,
    KEY_LEFT_CONTROL = 36,
    KEY_RIGHT_CONTROL = 37,
    KEY_ESCAPE = 38,
    KEY_COMMA = 39,
    KEY_PERIOD = 40,
    KEY_GRAVE_ACCENT = 41,
    KEY_PAGE_UP = 42,
    KEY_PAGE_DOWN = 43,
    KEY_F1 = 44,
    KEY_F2 = 45,
    KEY_F3 = 46,
    KEY_F4 = 47,
    KEY_F5 = 48,
    KEY_F6 = 49,
    KEY_F7 = 50,
    KEY_F8 = 51,
    KEY_F9 = 52,
    KEY_F10 = 53,
    KEY_F11 = 54,
    KEY_F12 = 55,
    KEY_KP_1 = 56,
    KEY_KP_2 = 57,
    KEY_KP_3 = 58,
    KEY_KP_4 = 59,
    KEY_KP_5 = 60,
    KEY_KP_6 = 61,
    KEY_KP_7 = 62,
    KEY_KP_8 = 63,
    KEY_KP_9 = 64,
    // Up and down for the free-flight camera; only hosts send them.
    KEY_ASCEND = 69,
    KEY_DESCEND = 70,
    KEY_MOUSE_WHEEL = 79,
};

// What happened to a key or button, as a bit so that a binding can react to
// several. Wheel steps only ever happen on KEY_MOUSE_WHEEL.
enum KeyAction : int32_t
{
    KEY_ACTION_OTHER = -1,
    KEY_ACTION_PRESS = 1,
    KEY_ACTION_RELEASE = 2,
    KEY_ACTION_REPEAT = 4,
    KEY_ACTION_WHEEL_UP = 8,
    KEY_ACTION_WHEEL_DOWN = 16,
};
} // namespace QX
