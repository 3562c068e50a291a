/*
 * Translates GLFW window input into engine events and hands them to the application behind the
 * window. InstallInputCallbacks registers the handlers; GLFW then calls them with the window, and
 * AppOf follows its user pointer to the execution driver and from there to the application. Input
 * for a window that leads to no application is dropped. Keys also pass through MapKey, so a key it
 * does not know ends there. ErrorCallback stands apart: it has no window to go by, and
 * InstallInputCallbacks does not register it.
 */
#include "glfwcallbacks/glfwcallbacks.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/keys.h"

namespace GLFWCallbacks
{
namespace
{
constexpr const char* kGlfwCallbacksSourceName = "glfwcallbacks";

// The cast from the untyped user pointer is unchecked, so the window must store an ExecutionDriver
// pointer and nothing else. Null at any step gives null, which covers input that arrives before
// the pointer is set.
ovApplication* AppOf(GLFWwindow* window)
{
    if (!window)
        return nullptr;
    auto* driver = static_cast<ExecutionDriver*>(glfwGetWindowUserPointer(window));
    return driver ? driver->GetApp() : nullptr;
}

int KeyAction(int glfwAction)
{
    switch (glfwAction)
    {
        case GLFW_PRESS:
            return QX::KEY_ACTION_PRESS;
        case GLFW_RELEASE:
            return QX::KEY_ACTION_RELEASE;
        case GLFW_REPEAT:
            return QX::KEY_ACTION_REPEAT;
        default:
            return QX::KEY_ACTION_OTHER;
    }
}

// One pair of the table below, for keys that are looked up one by one and not by their distance
// from a first key.
struct KeyEntry
{
    int glfwKey;
    int code;
};

// Searched from the top by MapKey. A key that is neither here nor in MapKey's two ranges, such as
// Tab or the right Shift, never reaches the application as a key event.
const KeyEntry k_keys[] = {
    {GLFW_KEY_W, QX::KEY_W},
    {GLFW_KEY_A, QX::KEY_A},
    {GLFW_KEY_S, QX::KEY_S},
    {GLFW_KEY_D, QX::KEY_D},
    {GLFW_KEY_Q, QX::KEY_Q},
    {GLFW_KEY_E, QX::KEY_E},
    {GLFW_KEY_R, QX::KEY_R},
    {GLFW_KEY_T, QX::KEY_T},
    {GLFW_KEY_Y, QX::KEY_Y},
    {GLFW_KEY_U, QX::KEY_U},
    {GLFW_KEY_I, QX::KEY_I},
    {GLFW_KEY_O, QX::KEY_O},
    {GLFW_KEY_P, QX::KEY_P},
    {GLFW_KEY_F, QX::KEY_F},
    {GLFW_KEY_G, QX::KEY_G},
    {GLFW_KEY_H, QX::KEY_H},
    {GLFW_KEY_J, QX::KEY_J},
    {GLFW_KEY_K, QX::KEY_K},
    {GLFW_KEY_L, QX::KEY_L},
    {GLFW_KEY_Z, QX::KEY_Z},
    {GLFW_KEY_X, QX::KEY_X},
    {GLFW_KEY_C, QX::KEY_C},
    {GLFW_KEY_V, QX::KEY_V},
    {GLFW_KEY_B, QX::KEY_B},
    {GLFW_KEY_N, QX::KEY_N},
    {GLFW_KEY_M, QX::KEY_M},
    {GLFW_KEY_BACKSPACE, QX::KEY_BACKSPACE},
    {GLFW_KEY_LEFT_SHIFT, QX::KEY_LEFT_SHIFT},
    {GLFW_KEY_SPACE, QX::KEY_SPACE},
    {GLFW_KEY_LEFT, QX::KEY_LEFT},
    {GLFW_KEY_RIGHT, QX::KEY_RIGHT},
    {GLFW_KEY_UP, QX::KEY_UP},
    {GLFW_KEY_DOWN, QX::KEY_DOWN},
    {GLFW_KEY_LEFT_CONTROL, QX::KEY_LEFT_CONTROL},
    {GLFW_KEY_RIGHT_CONTROL, QX::KEY_RIGHT_CONTROL},
    {GLFW_KEY_ESCAPE, QX::KEY_ESCAPE},
    {GLFW_KEY_COMMA, QX::KEY_COMMA},
    {GLFW_KEY_PERIOD, QX::KEY_PERIOD},
    {GLFW_KEY_GRAVE_ACCENT, QX::KEY_GRAVE_ACCENT},
    {GLFW_KEY_PAGE_UP, QX::KEY_PAGE_UP},
    {GLFW_KEY_PAGE_DOWN, QX::KEY_PAGE_DOWN},
};
} // namespace

bool MapKey(int glfwKey, int& code)
{
    // The offset carries over only while both enumerations number F1 to F12 without gaps: F5 lies
    // 4 after F1, so it becomes QX::KEY_F1 + 4.
    if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12)
    {
        code = QX::KEY_F1 + (glfwKey - GLFW_KEY_F1);
        return true;
    }
    // The same offset rule holds for keypad 1 to 9. Keypad 0 lies outside the range and is not
    // mapped.
    if (glfwKey >= GLFW_KEY_KP_1 && glfwKey <= GLFW_KEY_KP_9)
    {
        code = QX::KEY_KP_1 + (glfwKey - GLFW_KEY_KP_1);
        return true;
    }
    for (const KeyEntry& entry : k_keys)
    {
        if (entry.glfwKey == glfwKey)
        {
            code = entry.code;
            return true;
        }
    }
    // The output argument is left untouched here, so callers must test the result before they read
    // it.
    return false;
}

void ErrorCallback(int code, const char* description)
{
    // GLFW's text may not be null in the format call, as "%s" needs a valid string.
    Print(PRINT_ERROR, "GLFW Error: %d, %s", code, description ? description : "");
    PrintFunc("File:%s\nline:%d\n", kGlfwCallbacksSourceName, __LINE__);
    // No OpenGL at all (GLFW_API_UNAVAILABLE) or not the version asked for
    // (GLFW_VERSION_UNAVAILABLE): either way this driver cannot render.
    if (code == GLFW_API_UNAVAILABLE || code == GLFW_VERSION_UNAVAILABLE)
        NotificationMessage("%s%s",
                            "Orvane rendering is not supported by your graphics drivers. Make sure your drivers are "
                            "up-to-date and that you are using a compatible GPU.",
                            "\n\nYou may still create and manage projects, but rendering and VR will be disabled.");
}

void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    (void)mods;
    ovApplication* app = AppOf(window);
    if (!app)
        return;
    // Tested before MapKey, which has no entry for -1 and would drop the hot key.
    if (key == -1)
    {
        app->OnHotKey(scancode);
        return;
    }
    QX::BasicEvents::OnKeyEvent event;
    if (!MapKey(key, event.m_key))
        return;
    // The GLFW value travels beside the engine code, so a handler can still tell which physical
    // token was sent.
    event.m_rawKey = key;
    event.m_action = KeyAction(action);
    app->OnKeyPressed(event);
}

void CharCallback(GLFWwindow* window, unsigned int codepoint)
{
    ovApplication* app = AppOf(window);
    if (!app)
        return;
    QX::BasicEvents::OnCharEvent event;
    event.m_codepoint = codepoint;
    app->OnCharEvent(event);
}

void MouseButtonCallback(GLFWwindow* window, int button, int action, int mods)
{
    (void)mods;
    ovApplication* app = AppOf(window);
    if (!app)
        return;
    QX::BasicEvents::OnMouseButtonEvent event;
    // Buttons beyond these three share one code, so handlers cannot tell them apart.
    switch (button)
    {
        case GLFW_MOUSE_BUTTON_LEFT:
            event.m_button = QX::KEY_MOUSE_LEFT;
            break;
        case GLFW_MOUSE_BUTTON_RIGHT:
            event.m_button = QX::KEY_MOUSE_RIGHT;
            break;
        case GLFW_MOUSE_BUTTON_MIDDLE:
            event.m_button = QX::KEY_MOUSE_MIDDLE;
            break;
        default:
            event.m_button = QX::KEY_MOUSE_OTHER;
            break;
    }
    event.m_action = action == GLFW_RELEASE ? QX::KEY_ACTION_RELEASE
                     : action == GLFW_PRESS ? QX::KEY_ACTION_PRESS
                                            : QX::KEY_ACTION_OTHER;
    app->OnMousePressed(event);
}

void CursorPositionCallback(GLFWwindow* window, double x, double y)
{
    ovApplication* app = AppOf(window);
    if (!app)
        return;
    QX::BasicEvents::OnMouseMoveEvent event;
    event.m_x = static_cast<float>(x);
    event.m_y = static_cast<float>(y);
    // The size is in screen coordinates, the unit of the cursor position. The framebuffer size can
    // differ on high-density displays and would put the pointer in the wrong place.
    glfwGetWindowSize(window, &event.m_width, &event.m_height);
    app->OnMouseMove(event);
}

void ScrollCallback(GLFWwindow* window, double xOffset, double yOffset)
{
    (void)xOffset;
    ovApplication* app = AppOf(window);
    if (!app)
        return;
    QX::BasicEvents::OnScrollEvent event;
    event.m_delta = static_cast<float>(yOffset);
    event.m_flag = true;
    event.m_hand = 0;
    app->OnScrollEvent(event);
}

void IconifyCallback(GLFWwindow* window, int iconified)
{
    if (ovApplication* app = AppOf(window))
        app->OnIconifyEvent(iconified == GLFW_TRUE);
}

// GLFW owns the path strings and they end with the callback, so a handler that kept them would
// have to copy them.
void DropCallback(GLFWwindow* window, int count, const char** paths)
{
    (void)window;
    (void)count;
    (void)paths;
}

// The user pointer is not set here; until the window has one, the handlers return early. A second
// call just registers the same functions again.
void InstallInputCallbacks(GLFWwindow* window)
{
    if (!window)
        return;
    glfwSetMouseButtonCallback(window, MouseButtonCallback);
    glfwSetCursorPosCallback(window, CursorPositionCallback);
    glfwSetScrollCallback(window, ScrollCallback);
    glfwSetKeyCallback(window, KeyCallback);
    glfwSetCharCallback(window, CharCallback);
    glfwSetWindowIconifyCallback(window, IconifyCallback);
    glfwSetDropCallback(window, DropCallback);
}
} // namespace GLFWCallbacks
