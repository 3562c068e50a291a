#pragma once

struct GLFWwindow;

// Where the desktop window's input enters the engine. Each callback finds the
// execution driver through the window's user pointer, turns GLFW's values into
// one engine event and hands it to the application's matching handler.
// They run inside the frame's event polling, on the engine's main thread.
namespace GLFWCallbacks
{
// Logs the error; a driver that cannot render at all is also told to the user.
void ErrorCallback(int code, const char* description);
// Key token -1 is a system hot key, its id in the scan-code argument.
void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
void CharCallback(GLFWwindow* window, unsigned int codepoint);
void MouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
void CursorPositionCallback(GLFWwindow* window, double x, double y);
void ScrollCallback(GLFWwindow* window, double xOffset, double yOffset);
void IconifyCallback(GLFWwindow* window, int iconified);
// Dropped files are not taken.
void DropCallback(GLFWwindow* window, int count, const char** paths);

// Installs the mouse-button, cursor, scroll, key, character, iconify and
// file-drop callbacks, in that order.
void InstallInputCallbacks(GLFWwindow* window);

// The engine key code (QX::Key) of a GLFW key; false for keys the engine
// does not use.
bool MapKey(int glfwKey, int& code);
} // namespace GLFWCallbacks
