#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxframework/qxexport.h"

// A borderless, per-pixel transparent window in the middle of the primary
// monitor that plays the resource picture with a slow brightness pulse
// while the engine starts. Its own thread animates it on its own X11
// connection, so the animation goes on while the main thread is busy.
// Without a display, or without the picture, nothing is shown.
class ORV_API SplashScreen
{
public:
    // One picture, straight (not premultiplied) RGBA, rows top first.
    struct Frame
    {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgba;
    };

    static constexpr int kSteps = 990;
    static constexpr int kStepMilliseconds = 40;

    // Starts the animation thread on the resource of that name.
    explicit SplashScreen(const std::string& resource = "SplashScreen.gif");
    // Hide; the thread is joined.
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    void Show();
    // Stops the thread (at most one step's wait) and removes the window.
    void Hide();
    bool IsHidden() const { return m_isHidden; }
    // The splash window's X11 id once it is mapped; 0 before and without one.
    unsigned long GetWindowId() const { return m_window.load(); }
    // The number of steps drawn so far.
    int GetStepsDrawn() const { return m_steps.load(); }

    // Decodes a GIF (every frame composed whole), a TIFF (every page) or a
    // PNG (one picture); false for anything else or a damaged file.
    static bool DecodeFrames(const std::string& bytes, std::vector<Frame>& frames);
    // The brightness added at a step: 0.2 (1 + sin(0.05 step)).
    static float Brightness(int step);
    // What step i shows, at the first frame's size: frame (i mod count)
    // with the brightness added to red, green and blue, premultiplied, as
    // 32-bit pixels 0xAARRGGBB.
    static std::vector<uint32_t> ComposeStep(const std::vector<Frame>& frames, int step);

private:
    void Animate(std::string resource);
    // Waits a step, or less when woken; true while the animation may go on.
    bool WaitStep();

    std::thread m_thread;
    std::atomic<bool> m_isRunning{false};
    bool m_isInitialised = false;
    bool m_isHidden = true;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_isShown = false;
    std::atomic<unsigned long> m_window{0};
    std::atomic<int> m_steps{0};
};
