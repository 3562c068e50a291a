#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>

struct GLFWwindow;

// The profiler's window. GLFW makes, destroys and polls windows only on the
// thread that initialised it (the engine's frame thread), so that thread
// creates the window and receives its input, which it queues; a thread of
// the window's own makes the window's OpenGL context current, draws with
// Dear ImGui and swaps. Text copied in the window goes back to the frame
// thread for the clipboard.
class ProfilerWindow
{
public:
    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;
    static constexpr const char* kTitle = "Orvane profiler";
    // A frame lasts at least this long, so that no core spins where swaps do
    // not wait for the display.
    static constexpr double kMinFrameSeconds = 1.0 / 60.0;

    // Frame thread: makes the window and starts its thread. Null (logged)
    // when no window can be made.
    static std::shared_ptr<ProfilerWindow> Create();
    // Frame thread: ends the window's thread, then destroys the window.
    ~ProfilerWindow();
    ProfilerWindow(const ProfilerWindow&) = delete;
    ProfilerWindow& operator=(const ProfilerWindow&) = delete;

    // Frame thread, after window events were polled: hands copied text to
    // the clipboard. False once the window was asked to close or its thread
    // ended.
    bool Poll();
    std::thread::id GetThreadId() const { return m_thread.get_id(); }

private:
    // Input as the window's callbacks received it.
    struct InputEvent
    {
        enum Kind
        {
            KEY,
            CHARACTER,
            MOUSE_BUTTON,
            SCROLL,
            CURSOR,
            FOCUS,
            WINDOW_SIZE,
            FRAMEBUFFER_SIZE,
        };
        Kind kind;
        int a = 0;
        int b = 0;
        double x = 0.0;
        double y = 0.0;
    };

    explicit ProfilerWindow(GLFWwindow* window);
    void Queue(const InputEvent& event);
    static ProfilerWindow* Of(GLFWwindow* window);
    static void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void CharCallback(GLFWwindow* window, unsigned int codepoint);
    static void MouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
    static void ScrollCallback(GLFWwindow* window, double x, double y);
    static void CursorPosCallback(GLFWwindow* window, double x, double y);
    static void CursorEnterCallback(GLFWwindow* window, int entered);
    static void FocusCallback(GLFWwindow* window, int focused);
    static void WindowSizeCallback(GLFWwindow* window, int width, int height);
    static void FramebufferSizeCallback(GLFWwindow* window, int width, int height);
    static void CloseCallback(GLFWwindow* window);
    static const char* GetClipboardText(void* user);
    static void SetClipboardText(void* user, const char* text);

    // The window's thread.
    void Run();
    void ApplyInput(ImGuiIO& io);
    void DrawFrame(bool hasVideoMemoryQuery);
    void DrawLog();

    GLFWwindow* m_window;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closeRequested{false};
    std::atomic<bool> m_finished{false};

    // Between the two threads.
    std::mutex m_mutex;
    std::vector<InputEvent> m_input;
    std::string m_clipboardIn;
    std::string m_clipboardOut;
    bool m_clipboardOutPending = false;

    // The window's thread only.
    std::string m_clipboardInCopy;
    int m_windowWidth = kWidth;
    int m_windowHeight = kHeight;
    int m_framebufferWidth = kWidth;
    int m_framebufferHeight = kHeight;
    bool m_mouseHeld[5] = {};
    bool m_mouseClicked[5] = {};
    double m_lastFrame = 0.0;
    ImGuiTextFilter m_filter;
    uint64_t m_logGeneration = 0;
    std::string m_logText;
    std::vector<int> m_logOffsets;
    std::vector<std::pair<int, int>> m_filteredLines;
};
