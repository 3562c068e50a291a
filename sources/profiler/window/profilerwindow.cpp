/*
 * Runs the profiler window across two threads. The thread that polls window events creates and
 * destroys the window, and its callbacks put input into a queue; the window's own thread, in Run,
 * holds the OpenGL and ImGui contexts, empties the queue in ApplyInput and draws with DrawFrame.
 * The queue and the clipboard strings are shared under m_mutex, while m_stop, m_closeRequested and
 * m_finished signal between the two sides. Profiler::Open, Close and Update drive this from
 * outside, and Poll carries copied text back to the thread that may touch the system clipboard.
 */
#include "profiler/window/profilerwindow.h"

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "logging/logging.h"
#include "logging/profilerlog.h"
#include "misc/systeminfo.h"
#include "platform/console/runnerconsole.h"
#include "profiler/profiler.h"
#include "profiler/window/profilerview.h"
#include "qxframework/qxscene/frameratecounter.h"

namespace
{
constexpr const char* kProfilerWindowSourceName = "profiler/window/profilerwindow";
// Label column of the "Stats" window.
constexpr float kValueColumn = 280.0f;
// Memory-information query of NVIDIA drivers (kilobytes).
constexpr GLenum kTotalVideoMemoryNVX = 0x9048;
constexpr GLenum kAvailableVideoMemoryNVX = 0x9049;
// The graphs' labels and heights, in the order of the history's rings.
struct GraphStyle
{
    const char* label;
    float height;
};
const GraphStyle kGraphs[ProfilerView::kGraphCount] = {
    {"FPS", 80.0f},           {"Free VRAM", 80.0f},     {"Free Physical RAM", 120.0f},
    {"Used by current process RAM", 150.0f}, {"Reserved RAM", 150.0f}, {"Cache", 150.0f},
};

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two results mean anything.
double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The arguments reach ImGui::Text as printf-style variadics, and the format is a run-time
// parameter here, so each caller must match types by hand: %d needs an int, %f a double.
template <typename... Args>
void StatLine(const char* label, const char* format, Args... args)
{
    ImGui::TextUnformatted(label);
    ImGui::SameLine(kValueColumn);
    ImGui::Text(format, args...);
}

// Whole mebibytes, rounded down: 1572864 bytes (1.5 MB) give 1.
int Megabytes(uint64_t bytes)
{
    return static_cast<int>(bytes >> 20);
}
} // namespace

std::shared_ptr<ProfilerWindow> ProfilerWindow::Create()
{
    // Window hints are global to GLFW. Resetting them before keeps hints set for another window
    // out of this one, and resetting them after keeps these from reaching the next.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(kWidth, kHeight, kTitle, nullptr, nullptr);
    glfwDefaultWindowHints();
    if (!window)
    {
        Print(PRINT_WARNING, "The profiler window could not be opened");
        PrintFunc("File:%s\nline:%d\n", kProfilerWindowSourceName, __LINE__);
        return nullptr;
    }
    std::shared_ptr<ProfilerWindow> profiler(new ProfilerWindow(window));
    RegisterProcessWindow(window);
    // GLFW keeps a plain pointer that owns nothing; the destructor clears it before the window
    // goes. It is set before the callbacks because they find their object through it.
    glfwSetWindowUserPointer(window, profiler.get());
    glfwSetKeyCallback(window, KeyCallback);
    glfwSetCharCallback(window, CharCallback);
    glfwSetMouseButtonCallback(window, MouseButtonCallback);
    glfwSetScrollCallback(window, ScrollCallback);
    glfwSetCursorPosCallback(window, CursorPosCallback);
    glfwSetCursorEnterCallback(window, CursorEnterCallback);
    glfwSetWindowFocusCallback(window, FocusCallback);
    glfwSetWindowSizeCallback(window, WindowSizeCallback);
    glfwSetFramebufferSizeCallback(window, FramebufferSizeCallback);
    glfwSetWindowCloseCallback(window, CloseCallback);
    // GLFW reports sizes only when they change, so the starting sizes are queued by hand for the
    // first frame to have a display size.
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    profiler->Queue({InputEvent::WINDOW_SIZE, width, height});
    glfwGetFramebufferSize(window, &width, &height);
    profiler->Queue({InputEvent::FRAMEBUFFER_SIZE, width, height});
    // Started last, when the callbacks and the first sizes are in place. The thread gets a raw
    // pointer, which stays valid because the destructor joins the thread before the members go.
    profiler->m_thread = std::thread(&ProfilerWindow::Run, profiler.get());
    return profiler;
}

ProfilerWindow::ProfilerWindow(GLFWwindow* window) : m_window(window)
{
}

// The order matters: Run has to leave its loop and release the OpenGL context before the window is
// destroyed, since GLFW forbids destroying a window whose context is current on another thread.
// The join waits for the frame in progress, its sleep and the last saving of the layout.
ProfilerWindow::~ProfilerWindow()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    glfwSetWindowUserPointer(m_window, nullptr);
    UnregisterProcessWindow(m_window);
    glfwDestroyWindow(m_window);
}

bool ProfilerWindow::Poll()
{
    std::string text;
    bool copied = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is separate from the text so that copying an empty string still reaches the
        // clipboard.
        copied = m_clipboardOutPending;
        text.swap(m_clipboardOut);
        m_clipboardOutPending = false;
    }
    // Called after the lock is released, so a slow system clipboard does not hold up the drawing
    // thread or block on m_mutex.
    if (copied)
        glfwSetClipboardString(m_window, text.c_str());
    // m_finished covers a thread that ended by itself because drawing could not start; the owner
    // then removes the window just as after its close box.
    return !m_closeRequested && !m_finished;
}

// Only neighbouring moves merge: move, click, move stays three events, so the click still lands at
// the position it was made at.
void ProfilerWindow::Queue(const InputEvent& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A burst of cursor moves between two frames counts as its last one.
    if (event.kind == InputEvent::CURSOR && !m_input.empty() && m_input.back().kind == InputEvent::CURSOR)
        m_input.back() = event;
    else
        m_input.push_back(event);
}

// Null once the destructor has cleared the pointer, which is why the callbacks test the result.
ProfilerWindow* ProfilerWindow::Of(GLFWwindow* window)
{
    return static_cast<ProfilerWindow*>(glfwGetWindowUserPointer(window));
}

void ProfilerWindow::KeyCallback(GLFWwindow* window, int key, int, int action, int mods)
{
    ProfilerWindow* self = Of(window);
    // ApplyInput uses the key as an index into io.KeysDown, so GLFW_KEY_UNKNOWN (-1) and codes
    // from 512 up are dropped here.
    if (!self || key < 0 || key >= 512)
        return;
    // Ctrl+V pastes on the window's thread, which may not read the clipboard.
    if (key == GLFW_KEY_V && action == GLFW_PRESS && (mods & GLFW_MOD_CONTROL))
    {
        // The text is fetched before the key is queued, so the paste that the key sets off finds
        // it. The lock ends with this block because Queue takes the same mutex, which is not
        // recursive.
        const char* text = glfwGetClipboardString(window);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_clipboardIn = text ? text : "";
    }
    // A key repeat counts as held, like the press before it.
    self->Queue({InputEvent::KEY, key, action != GLFW_RELEASE ? 1 : 0});
}

void ProfilerWindow::CharCallback(GLFWwindow* window, unsigned int codepoint)
{
    if (ProfilerWindow* self = Of(window))
    {
        // Characters above 0xFFFF, such as emoji, are dropped, and so is 0.
        if (codepoint > 0 && codepoint <= 0xFFFF)
            self->Queue({InputEvent::CHARACTER, static_cast<int>(codepoint)});
    }
}

void ProfilerWindow::MouseButtonCallback(GLFWwindow* window, int button, int action, int)
{
    ProfilerWindow* self = Of(window);
    // The button number indexes five-element state in ApplyInput, so others are ignored.
    if (self && button >= 0 && button < 5)
        self->Queue({InputEvent::MOUSE_BUTTON, button, action == GLFW_PRESS ? 1 : 0});
}

void ProfilerWindow::ScrollCallback(GLFWwindow* window, double x, double y)
{
    if (ProfilerWindow* self = Of(window))
        self->Queue({InputEvent::SCROLL, 0, 0, x, y});
}

void ProfilerWindow::CursorPosCallback(GLFWwindow* window, double x, double y)
{
    if (ProfilerWindow* self = Of(window))
        self->Queue({InputEvent::CURSOR, 0, 0, x, y});
}

void ProfilerWindow::CursorEnterCallback(GLFWwindow* window, int entered)
{
    ProfilerWindow* self = Of(window);
    // -FLT_MAX is ImGui's mark for no mouse position; without it the last hovered item would stay
    // lit after the cursor has left.
    if (self && !entered)
        self->Queue({InputEvent::CURSOR, 0, 0, -FLT_MAX, -FLT_MAX});
}

void ProfilerWindow::FocusCallback(GLFWwindow* window, int focused)
{
    if (ProfilerWindow* self = Of(window))
        self->Queue({InputEvent::FOCUS, focused ? 1 : 0});
}

void ProfilerWindow::WindowSizeCallback(GLFWwindow* window, int width, int height)
{
    if (ProfilerWindow* self = Of(window))
        self->Queue({InputEvent::WINDOW_SIZE, width, height});
}

void ProfilerWindow::FramebufferSizeCallback(GLFWwindow* window, int width, int height)
{
    if (ProfilerWindow* self = Of(window))
        self->Queue({InputEvent::FRAMEBUFFER_SIZE, width, height});
}

void ProfilerWindow::CloseCallback(GLFWwindow* window)
{
    // Only a flag is set, because GLFW does not allow a window to be destroyed inside a callback.
    // Profiler::Update does that after Poll has returned false.
    if (ProfilerWindow* self = Of(window))
        self->m_closeRequested = true;
}

const char* ProfilerWindow::GetClipboardText(void* user)
{
    auto* self = static_cast<ProfilerWindow*>(user);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // KeyCallback may replace m_clipboardIn on the other thread as soon as the lock is gone. The
    // returned pointer therefore refers to a second string that only this function changes, and it
    // holds until the next call.
    self->m_clipboardInCopy = self->m_clipboardIn;
    return self->m_clipboardInCopy.c_str();
}

// Called by ImGui on the window's thread, which only leaves the text for Poll to collect. Of two
// copies made between two polls, the later one wins.
void ProfilerWindow::SetClipboardText(void* user, const char* text)
{
    auto* self = static_cast<ProfilerWindow*>(user);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_clipboardOut = text ? text : "";
    self->m_clipboardOutPending = true;
}

void ProfilerWindow::ApplyInput(ImGuiIO& io)
{
    std::vector<InputEvent> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the whole queue at once keeps the lock short; events that arrive during the loop
        // wait for the next frame.
        events.swap(m_input);
    }
    for (const InputEvent& event : events)
    {
        switch (event.kind)
        {
            case InputEvent::KEY: io.KeysDown[event.a] = event.b != 0; break;
            case InputEvent::CHARACTER: io.AddInputCharacter(static_cast<unsigned int>(event.a)); break;
            case InputEvent::MOUSE_BUTTON:
                m_mouseHeld[event.a] = event.b != 0;
                if (event.b)
                    m_mouseClicked[event.a] = true;
                break;
            case InputEvent::SCROLL:
                // Added up rather than assigned, so several scroll events in one frame all count.
                io.MouseWheelH += static_cast<float>(event.x);
                io.MouseWheel += static_cast<float>(event.y);
                break;
            case InputEvent::CURSOR: io.MousePos = ImVec2(static_cast<float>(event.x), static_cast<float>(event.y)); break;
            case InputEvent::FOCUS: io.AddFocusEvent(event.a != 0); break;
            case InputEvent::WINDOW_SIZE:
                m_windowWidth = event.a;
                m_windowHeight = event.b;
                break;
            case InputEvent::FRAMEBUFFER_SIZE:
                m_framebufferWidth = event.a;
                m_framebufferHeight = event.b;
                break;
        }
    }
    // The modifiers come from the key states just applied, so either the left or the right key is
    // enough.
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
    // A press and release between two frames still counts as a click.
    for (int button = 0; button < 5; ++button)
    {
        // For a press and release in the same batch, held is false but clicked is true, so this
        // frame reports the button down and the next one up.
        io.MouseDown[button] = m_mouseHeld[button] || m_mouseClicked[button];
        m_mouseClicked[button] = false;
    }
    io.DisplaySize = ImVec2(static_cast<float>(m_windowWidth), static_cast<float>(m_windowHeight));
    // A minimised window can report a size of 0, so the division is skipped and the old scale
    // stays. A framebuffer 1600 wide for a window 800 wide gives a scale of 2.
    if (m_windowWidth > 0 && m_windowHeight > 0)
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(m_framebufferWidth) / m_windowWidth,
                                            static_cast<float>(m_framebufferHeight) / m_windowHeight);
    const double now = Seconds();
    // The first frame has no predecessor and uses 1/60 second, as does a clock that has not
    // advanced, because ImGui needs a positive step.
    io.DeltaTime = m_lastFrame > 0.0 && now > m_lastFrame ? static_cast<float>(now - m_lastFrame) : 1.0f / 60.0f;
    m_lastFrame = now;
}

void ProfilerWindow::Run()
{
    // OpenGL calls work only on a thread with a current context, so this comes before the first
    // glGetString.
    glfwMakeContextCurrent(m_window);
    std::printf("OpenGL %s GLSL: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    std::fflush(stdout);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The layout is read and written here, never by the library itself.
    io.IniFilename = nullptr;
    io.BackendPlatformName = "orvane_profiler";
    io.GetClipboardTextFn = GetClipboardText;
    io.SetClipboardTextFn = SetClipboardText;
    // ImGui hands this pointer back as the user argument of the two clipboard functions.
    io.ClipboardUserData = this;
    // KeyMap tells ImGui which element of KeysDown stands for each key it knows. ApplyInput stores
    // keys under their GLFW codes, so those codes are the values here; the letters serve the text
    // shortcuts.
    const struct
    {
        ImGuiKey key;
        int glfwKey;
    } keyMap[] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},         {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},  {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
        {ImGuiKey_UpArrow, GLFW_KEY_UP},      {ImGuiKey_DownArrow, GLFW_KEY_DOWN},  {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
        {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},    {ImGuiKey_End, GLFW_KEY_END},
        {ImGuiKey_Insert, GLFW_KEY_INSERT},   {ImGuiKey_Delete, GLFW_KEY_DELETE},   {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Space, GLFW_KEY_SPACE},     {ImGuiKey_Enter, GLFW_KEY_ENTER},     {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
        {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER}, {ImGuiKey_A, GLFW_KEY_A},        {ImGuiKey_C, GLFW_KEY_C},
        {ImGuiKey_V, GLFW_KEY_V},             {ImGuiKey_X, GLFW_KEY_X},             {ImGuiKey_Y, GLFW_KEY_Y},
        {ImGuiKey_Z, GLFW_KEY_Z},
    };
    for (const auto& entry : keyMap)
        io.KeyMap[entry.key] = entry.glfwKey;

    // Defaults first, what the file held after them: saved places win.
    const std::string layout = ProfilerView::ComposeLayout(ProfilerView::ReadLayout());
    ProfilerView::WriteLayout(layout);
    ImGui::LoadIniSettingsFromMemory(layout.c_str(), layout.size());
    ProfilerView::ApplyTheme(ImGui::GetStyle());

    if (ImGui_ImplOpenGL3_Init("#version 130"))
    {
        glfwSwapInterval(1);
        const bool hasVideoMemoryQuery = epoxy_has_gl_extension("GL_NVX_gpu_memory_info");
        const auto frameTime = std::chrono::duration<double>(kMinFrameSeconds);
        while (!m_stop)
        {
            const auto start = std::chrono::steady_clock::now();
            ApplyInput(io);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            DrawFrame(hasVideoMemoryQuery);
            ImGui::Render();
            // The viewport is measured in framebuffer pixels, which differ from window units on a
            // scaled display.
            glViewport(0, 0, m_framebufferWidth, m_framebufferHeight);
            glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glfwSwapBuffers(m_window);
            // With no IniFilename set, ImGui only raises this flag and leaves saving to the
            // program. It must be cleared here, or the file would be written again in each frame.
            if (io.WantSaveIniSettings)
            {
                size_t size = 0;
                const char* text = ImGui::SaveIniSettingsToMemory(&size);
                ProfilerView::WriteLayout(std::string(text, size));
                io.WantSaveIniSettings = false;
            }
            // Caps the frame rate even where the driver ignores the swap interval. The time counts
            // from the start of the frame, so a frame that took longer does not sleep at all.
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(frameTime));
        }
        // ImGui raises its save flag some time after a change, so a window moved just before
        // closing is caught only by this last save, which needs the ImGui context still alive.
        size_t size = 0;
        const char* text = ImGui::SaveIniSettingsToMemory(&size);
        ProfilerView::WriteLayout(std::string(text, size));
        ImGui_ImplOpenGL3_Shutdown();
    }
    else
    {
        Print(PRINT_WARNING, "The profiler window cannot draw: its OpenGL context is too old");
        PrintFunc("File:%s\nline:%d\n", kProfilerWindowSourceName, __LINE__);
    }
    // Teardown runs in reverse: the renderer first, as it needs both contexts, then ImGui, then
    // the OpenGL context, which has to be free before the destructor destroys the window.
    ImGui::DestroyContext();
    glfwMakeContextCurrent(nullptr);
    m_finished = true;
}

void ProfilerWindow::DrawFrame(bool hasVideoMemoryQuery)
{
    Profiler* profiler = Profiler::GetInstance();
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    // Without the extension both stay 0, so the line in the statistics reads 0 / 0 and the curve
    // stays flat.
    GLint videoAvailableKB = 0;
    GLint videoTotalKB = 0;
    if (hasVideoMemoryQuery)
    {
        glGetIntegerv(kAvailableVideoMemoryNVX, &videoAvailableKB);
        glGetIntegerv(kTotalVideoMemoryNVX, &videoTotalKB);
    }
    const MemoryStatus memory = GetSystemMemoryStatus();
    const uint64_t workingSet = GetProcessWorkingSetSize();
    const uint64_t reserved = profiler->GetReservedRam();
    const uint64_t cache = profiler->GetCacheSize();

    ImGui::Begin("Stats");
    StatLine("Drawcall count", "%d", counter->GetDrawCalls());
    StatLine("Triangles", "%d", counter->GetTriangles());
    StatLine("FPS", "%f", static_cast<double>(counter->GetFPS()));
    StatLine("VRAM Free, MB", "%d / %d", videoAvailableKB / 1024, videoTotalKB / 1024);
    StatLine("RAM Physical Free, MB", "%d / %d", Megabytes(memory.availPhys), Megabytes(memory.totalPhys));
    StatLine("RAM used by current process , MB", "%d", Megabytes(workingSet));
    StatLine("RAM reserved, MB", "%d", Megabytes(reserved));
    StatLine("Cache size reserved, MB", "%d", Megabytes(cache));
    ImGui::End();

    ImGui::Begin("Graphs");
    ProfilerView::GraphHistory& history = ProfilerView::GraphHistory::GetInstance();
    const float samples[ProfilerView::kGraphCount] = {
        counter->GetFPS(),
        static_cast<float>(videoAvailableKB / 1024),
        static_cast<float>(Megabytes(memory.availPhys)),
        static_cast<float>(Megabytes(workingSet)),
        static_cast<float>(static_cast<double>(cache) / (1 << 20)),
        static_cast<float>(Megabytes(reserved)),
    };
    history.Sample(Seconds(), samples);
    const float totalPhysical = static_cast<float>(Megabytes(memory.totalPhys));
    const float maxima[ProfilerView::kGraphCount] = {
        90.0f, static_cast<float>(videoTotalKB / 1024), totalPhysical, totalPhysical, totalPhysical, totalPhysical,
    };
    // Read after Sample, so it points at the oldest value and the newest is drawn at the right
    // edge. An index of 3 plots slots 3 to 399, then 0 to 2.
    const int offset = history.GetWriteIndex();
    for (int graph = 0; graph < ProfilerView::kGraphCount; ++graph)
        ImGui::PlotLines(kGraphs[graph].label, history.GetValues(graph), ProfilerView::kGraphLength, offset, "", 0.0f,
                         maxima[graph], ImVec2(0.0f, kGraphs[graph].height), sizeof(float));
    ImGui::End();

    for (const auto& group : profiler->GetGroupThreadStates())
    {
        // The title is also ImGui's identity for the window, so it must equal the name in the
        // default layout, closing space included.
        const std::string title = "Threadpool " + group.first + " ";
        ImGui::Begin(title.c_str());
        const size_t count = group.second.size();
        for (size_t i = 0; i < count; ++i)
        {
            const ImVec4 color = ProfilerView::ThreadStateColor(group.second[i]);
            // ImGui derives a button's identity from its label, and many threads share a label
            // such as Waiting; the index keeps them apart.
            ImGui::PushID(static_cast<int>(i));
            // The same colour for all three button looks keeps hovering or clicking from passing
            // for a change of state. The pop below must match the three pushes.
            ImGui::PushStyleColor(ImGuiCol_Button, color);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color);
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, color);
            ImGui::Button(ProfilerView::ThreadStateName(group.second[i]), ImVec2(60.0f, 60.0f));
            ImGui::PopStyleColor(3);
            ImGui::PopID();
            if (!ProfilerView::EndsRow(i, count))
                ImGui::SameLine();
        }
        ImGui::End();
    }

    DrawLog();
}

void ProfilerWindow::DrawLog()
{
    // Applies only when the saved layout has no entry for this window.
    ImGui::SetNextWindowSize(ImVec2(500.0f, 400.0f), ImGuiCond_FirstUseEver);
    ImGui::Begin("Logs");
    const bool clear = ImGui::Button("Clear");
    ImGui::SameLine();
    const bool copy = ImGui::Button("Copy");
    ImGui::SameLine();
    const bool filterChanged = m_filter.Draw("Filter", -100.0f);
    ImGui::Separator();
    ImGui::BeginChild("scrolling", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
    if (clear)
        ProfilerClearLog();
    // ImGui records the text drawn from here to LogFinish, which passes it to SetClipboardText.
    // Starting after the button row keeps the button labels out of the copy.
    if (copy)
        ImGui::LogToClipboard();

    ProfilerLog& log = ProfilerLog::GetInstance();
    const bool textChanged = log.CopyIfChanged(m_logGeneration, m_logText, m_logOffsets);
    const char* text = m_logText.c_str();
    if (m_filter.IsActive())
    {
        // The stored ranges point into m_logText, so they are rebuilt whenever the text is
        // replaced. Text that changed while no filter was active is not missed, because entering a
        // filter sets filterChanged.
        if (textChanged || filterChanged)
            m_filteredLines = ProfilerView::FilterLines(m_logText, m_logOffsets, m_filter);
        const int lineCount = static_cast<int>(m_filteredLines.size());
        auto show = [&](int first, int last) {
            for (int line = first; line < last; ++line)
                ImGui::TextUnformatted(text + m_filteredLines[line].first, text + m_filteredLines[line].second);
        };
        if (copy)
        {
            // Copying takes every line, not only those in view.
            show(0, lineCount);
        }
        else
        {
            ImGuiListClipper clipper;
            // Submits only the lines in view, which keeps a long list cheap. The clipper relies on
            // equal line heights, which holds as each range is a single line.
            clipper.Begin(lineCount);
            while (clipper.Step())
                show(clipper.DisplayStart, clipper.DisplayEnd);
        }
    }
    else
    {
        ImGui::TextUnformatted(text, text + m_logText.size());
    }
    // Has to follow the text and precede EndChild: the position is then the end of the log, and
    // 1.0 puts it at the bottom of the scrolling area.
    if (log.TakeScrollToBottom())
        ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    if (copy)
        ImGui::LogFinish();
    ImGui::End();
}

void Profiler::Open()
{
    // Closing first joins the old drawing thread, so two windows never write the graph history or
    // the layout file at once.
    Close();
    m_window = ProfilerWindow::Create();
}

void Profiler::Close()
{
    if (!m_window)
        return;
    // The destructor joins the window's thread, and a thread cannot join itself. Testing here lets
    // the caller catch the error, whereas an exception leaving the destructor would end the
    // process.
    if (std::this_thread::get_id() == m_window->GetThreadId())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur), "Profiler::Close");
    m_window.reset();
}

void Profiler::Update()
{
    // Poll runs first, so text copied just before the close box was pressed still reaches the
    // clipboard. Dropping the pointer then stops the thread and destroys the window.
    if (m_window && !m_window->Poll())
        m_window.reset();
}
