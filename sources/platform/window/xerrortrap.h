#pragma once

#include <mutex>

#include <X11/Xlib.h>

namespace Platform
{
// Records X errors of the requests made while it lives instead of letting
// Xlib's default handler end the process. One trap at a time per process.
class XErrorTrap
{
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Whether any request so far has failed (waits for the server's answers).
    bool Failed();

private:
    Display* m_display;
    std::lock_guard<std::mutex> m_lock;
    XErrorHandler m_previous = nullptr;
};
} // namespace Platform
