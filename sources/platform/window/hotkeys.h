#pragma once

#include <functional>
#include <memory>
#include <string>

// System-wide hot keys: key combinations that reach the engine wherever the
// keyboard focus is. Each is a passive grab on the X server's root window,
// made over a connection of its own so that its events never mix with the
// window library's.
namespace Platform
{
enum HotKeyModifier : unsigned
{
    HOTKEY_ALT = 1,
    HOTKEY_CONTROL = 2,
    HOTKEY_SHIFT = 4,
    HOTKEY_SUPER = 8,
};

class HotKeys
{
public:
    // Connects to the display of that name (null: $DISPLAY). Without a
    // display nothing can be registered.
    explicit HotKeys(const char* displayName = nullptr);
    // Releases every grab and the connection.
    ~HotKeys();
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    bool IsConnected() const;
    // Grabs modifiers + key ('A' to 'Z' or '0' to '9') under the id, whatever
    // the state of Caps Lock and Num Lock. False when the display cannot be
    // reached, the key does not exist on the keyboard, or another program
    // holds the combination.
    bool Register(int id, unsigned modifiers, char key);
    // Calls pressed(id) once for each hot key pressed since the last call,
    // in order. Holding a hot key down counts as one press.
    void Poll(const std::function<void(int id)>& pressed);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
} // namespace Platform
