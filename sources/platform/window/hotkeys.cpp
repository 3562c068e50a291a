#include "platform/window/hotkeys.h"

#include <cctype>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/window/xerrortrap.h"

namespace Platform
{
namespace
{
// Caps Lock and Num Lock change nothing: each combination is grabbed with
// every state of them.
const unsigned k_lockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned XModifiers(unsigned modifiers)
{
    unsigned mask = 0;
    if (modifiers & HOTKEY_ALT)
        mask |= Mod1Mask;
    if (modifiers & HOTKEY_CONTROL)
        mask |= ControlMask;
    if (modifiers & HOTKEY_SHIFT)
        mask |= ShiftMask;
    if (modifiers & HOTKEY_SUPER)
        mask |= Mod4Mask;
    return mask;
}
} // namespace

struct HotKeys::Impl
{
    struct Grab
    {
        int id;
        KeyCode keycode;
        unsigned modifiers;
        bool down;
    };

    Display* display = nullptr;
    Window root = 0;
    std::vector<Grab> grabs;

    void Ungrab(const Grab& grab)
    {
        for (unsigned lock : k_lockMasks)
            XUngrabKey(display, grab.keycode, grab.modifiers | lock, root);
    }
};

HotKeys::HotKeys(const char* displayName) : m_impl(new Impl())
{
    m_impl->display = XOpenDisplay(displayName);
    if (!m_impl->display)
        return;
    m_impl->root = DefaultRootWindow(m_impl->display);
    // A key held down then repeats as presses alone, which Poll folds into one.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_impl->display, True, &supported);
}

HotKeys::~HotKeys()
{
    if (!m_impl->display)
        return;
    for (const Impl::Grab& grab : m_impl->grabs)
        m_impl->Ungrab(grab);
    XCloseDisplay(m_impl->display);
}

bool HotKeys::IsConnected() const
{
    return m_impl->display != nullptr;
}

bool HotKeys::Register(int id, unsigned modifiers, char key)
{
    Display* display = m_impl->display;
    if (!display || !std::isalnum(static_cast<unsigned char>(key)))
        return false;
    const char name[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(key))), '\0'};
    const KeySym symbol = XStringToKeysym(name);
    const KeyCode keycode = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (keycode == 0)
        return false;

    const Impl::Grab grab{id, keycode, XModifiers(modifiers), false};
    bool failed = false;
    {
        // Another client's grab of the same combination answers BadAccess.
        XErrorTrap trap(display);
        for (unsigned lock : k_lockMasks)
            XGrabKey(display, keycode, grab.modifiers | lock, m_impl->root, False, GrabModeAsync, GrabModeAsync);
        failed = trap.Failed();
        if (failed)
            m_impl->Ungrab(grab);
    }
    if (failed)
        return false;
    m_impl->grabs.push_back(grab);
    return true;
}

void HotKeys::Poll(const std::function<void(int id)>& pressed)
{
    Display* display = m_impl->display;
    if (!display)
        return;
    const unsigned modifierMask = Mod1Mask | ControlMask | ShiftMask | Mod4Mask;
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease)
            continue;
        for (Impl::Grab& grab : m_impl->grabs)
        {
            if (event.xkey.keycode != grab.keycode)
                continue;
            if (event.type == KeyRelease)
            {
                grab.down = false;
            }
            else if ((event.xkey.state & modifierMask) == grab.modifiers && !grab.down)
            {
                grab.down = true;
                pressed(grab.id);
            }
        }
    }
}
} // namespace Platform
