#include "platform/splash/splashscreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
struct Rectangle
{
    int x, y, width, height;
};

// The primary monitor, else the first one, else the whole screen.
Rectangle PrimaryMonitor(Display* display, Window root)
{
    Rectangle rect{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return rect;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors)
        return rect;
    int chosen = -1;
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary && monitors[i].width > 0 && monitors[i].height > 0)
            chosen = i;
    if (chosen < 0 && count > 0 && monitors[0].width > 0 && monitors[0].height > 0)
        chosen = 0;
    if (chosen >= 0)
        rect = Rectangle{monitors[chosen].x, monitors[chosen].y, monitors[chosen].width, monitors[chosen].height};
    XRRFreeMonitors(monitors);
    return rect;
}
} // namespace

SplashScreen::SplashScreen(const std::string& resource)
{
    // Before any other thread of the process talks to the X server.
    XInitThreads();
    if (!m_isRunning)
    {
        m_isRunning = true;
        m_thread = std::thread(&SplashScreen::Animate, this, resource);
    }
    m_isInitialised = true;
}

SplashScreen::~SplashScreen()
{
    Hide();
    // Never shown: the thread still waits.
    if (m_thread.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_isRunning = false;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void SplashScreen::Show()
{
    if (!m_isInitialised || !m_isHidden)
        return;
    Print(PRINT_INFO, "Show SplashScreen");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_isShown = true;
    }
    m_wake.notify_all();
    m_isHidden = false;
}

void SplashScreen::Hide()
{
    if (!m_isInitialised || m_isHidden)
        return;
    if (m_isRunning)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_isRunning = false;
        }
        m_wake.notify_all();
        if (m_thread.get_id() == std::this_thread::get_id())
            Print(PRINT_ERROR, "The splash screen's thread cannot hide its own window");
        else if (m_thread.joinable())
            m_thread.join();
    }
    Print(PRINT_INFO, "Hide SplashScreen");
    m_isHidden = true;
}

bool SplashScreen::WaitStep()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(kStepMilliseconds), [this] { return !m_isRunning; });
    return m_isRunning;
}

void SplashScreen::Animate(std::string resource)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(resource);
    // No picture: no window, and start-up goes on.
    if (!file.Valid())
        return;
    std::string bytes(file.GetSize(), '\0');
    if (!file.Read(&bytes[0], bytes.size()))
        return;
    std::vector<Frame> frames;
    if (!DecodeFrames(bytes, frames) || frames.front().width <= 0 || frames.front().height <= 0)
    {
        Print(PRINT_WARNING, "%s could not be decoded: no splash screen", resource.c_str());
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_isShown || !m_isRunning; });
        if (!m_isRunning)
            return;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        Print(PRINT_INFO, "No X display: the splash screen is not shown");
        return;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = frames.front().width;
    const int height = frames.front().height;
    const Rectangle monitor = PrimaryMonitor(display, root);

    // Per-pixel transparency where the server offers a 32-bit visual.
    XVisualInfo info;
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    Colormap colormap = 0;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    unsigned long mask = CWOverrideRedirect | CWBorderPixel | CWBackPixel;
    if (XMatchVisualInfo(display, screen, 32, TrueColor, &info))
    {
        visual = info.visual;
        depth = 32;
        colormap = XCreateColormap(display, root, visual, AllocNone);
        attributes.colormap = colormap;
        mask |= CWColormap;
    }
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, root, monitor.x + (monitor.width - width) / 2,
                                        monitor.y + (monitor.height - height) / 2, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, depth, InputOutput, visual, mask, &attributes);
    XStoreName(display, window, "Orvane");
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    XImage* image =
        data ? XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 32, 0)
             : nullptr;
    if (!image || image->bits_per_pixel != 32)
    {
        Print(PRINT_WARNING, "The splash screen needs 32-bit pixels; not shown");
        if (image)
            XDestroyImage(image);
        else
            std::free(data);
        XDestroyWindow(display, window);
        if (colormap)
            XFreeColormap(display, colormap);
        XCloseDisplay(display);
        return;
    }
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XMapRaised(display, window);
    XSync(display, False);
    m_window = window;
    for (int step = 0; step < kSteps && m_isRunning; ++step)
    {
        const std::vector<uint32_t> pixels = ComposeStep(frames, step);
        for (int y = 0; y < height; ++y)
            std::memcpy(image->data + static_cast<size_t>(y) * image->bytes_per_line,
                        &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * 4);
        XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(display);
        ++m_steps;
        if (!WaitStep())
            break;
    }
    // The last picture stays until Hide.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_isRunning; });
    }
    m_window = 0;
    XFreeGC(display, gc);
    XDestroyImage(image);
    XDestroyWindow(display, window);
    if (colormap)
        XFreeColormap(display, colormap);
    XCloseDisplay(display);
}
