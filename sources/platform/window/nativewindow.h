#pragma once

struct GLFWwindow;

// The engine window as the windowing system (X11) knows it.
namespace Platform
{
// The property of the engine window in which a host that embeds the engine
// stores its own window (type WINDOW, format 32): the window that the engine
// window docks into when the user closes it.
constexpr const char* kHostWindowProperty = "_ORVANE_HOST_WINDOW";

// The X11 window id as an untyped handle; null for no window.
void* GetNativeWindow(GLFWwindow* window);

// Re-parents the window into the host window named by kHostWindowProperty, at
// (0, 0) and as large as the host window. False, with nothing changed, when
// no host window is named or the named one does not exist.
bool DockIntoHostWindow(GLFWwindow* window);

// Full screen for a docked window: remembers the window it is docked in
// under kHostWindowProperty (so DockIntoHostWindow docks it back there),
// re-parents it to the screen's root window and covers the screen. False
// when there is no window or the server refused.
bool UndockToScreen(GLFWwindow* window);

// Whether the window sits in the host window named by kHostWindowProperty.
bool IsDockedInHostWindow(GLFWwindow* window);
} // namespace Platform
