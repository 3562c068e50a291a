#include "platform/window/nativewindow.h"

#include <cstdint>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/window/xerrortrap.h"

// GLFW's X11 access, as glfw3native.h declares it (that header also wants the
// RandR headers, which nothing here needs).
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
}

namespace Platform
{
namespace
{
Window HostWindow(Display* display, Window window)
{
    const Atom property = XInternAtom(display, kHostWindowProperty, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Window host = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        host = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return host;
}

Window Parent(Display* display, Window window, Window* root)
{
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, root, &parent, &children, &count))
        parent = 0;
    if (children)
        XFree(children);
    return parent;
}

// Makes own a child of parent that covers (0, 0, width, height).
void PlaceIn(Display* display, Window own, Window parent, int width, int height)
{
    XReparentWindow(display, own, parent, 0, 0);
    XMoveResizeWindow(display, own, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
}
} // namespace

void* GetNativeWindow(GLFWwindow* window)
{
    if (!window)
        return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(glfwGetX11Window(window)));
}

bool DockIntoHostWindow(GLFWwindow* window)
{
    Display* display = window ? glfwGetX11Display() : nullptr;
    if (!display)
        return false;
    const Window own = glfwGetX11Window(window);
    // A host window that has gone away only makes the docking fail.
    XErrorTrap trap(display);
    const Window host = HostWindow(display, own);
    if (!host)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, host, &attributes) || trap.Failed())
        return false;
    PlaceIn(display, own, host, attributes.width, attributes.height);
    return !trap.Failed();
}

bool UndockToScreen(GLFWwindow* window)
{
    Display* display = window ? glfwGetX11Display() : nullptr;
    if (!display)
        return false;
    const Window own = glfwGetX11Window(window);
    XErrorTrap trap(display);
    Window root = 0;
    const Window parent = Parent(display, own, &root);
    if (!parent || trap.Failed())
        return false;
    if (parent != root)
    {
        const Atom property = XInternAtom(display, kHostWindowProperty, False);
        XChangeProperty(display, own, property, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&parent), 1);
    }
    Screen* screen = DefaultScreenOfDisplay(display);
    PlaceIn(display, own, root, WidthOfScreen(screen), HeightOfScreen(screen));
    XSync(display, False);
    return !trap.Failed();
}

bool IsDockedInHostWindow(GLFWwindow* window)
{
    Display* display = window ? glfwGetX11Display() : nullptr;
    if (!display)
        return false;
    const Window own = glfwGetX11Window(window);
    XErrorTrap trap(display);
    const Window host = HostWindow(display, own);
    Window root = 0;
    const Window parent = host ? Parent(display, own, &root) : 0;
    return !trap.Failed() && host != 0 && parent == host;
}
} // namespace Platform
