// The window callbacks the execution driver installs on its real window
// (Xvfb), called with GLFW's own tokens; what reaches the engine's receivers
// is recorded on the engine's event bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "enginetestsupport.h"
#include "glfwcallbacks/glfwcallbacks.h"
#include "qxframework/qxgui/eventmanager.h"
#include "qxframework/qxgui/keys.h"

using namespace QX::BasicEvents;
using EngineTest::RecordingDialogs;
using OrvTest::LogCapture;

namespace
{
// Everything the window's input turns into, as the engine's receivers see it.
struct Seen : public QX::EventReceiver<OnKeyEvent>,
              public QX::EventReceiver<OnCharEvent>,
              public QX::EventReceiver<OnMouseButtonEvent>,
              public QX::EventReceiver<OnMouseMoveEvent>,
              public QX::EventReceiver<OnScrollEvent>
{
    // Events are stored by value, so a test can examine them after the callback has returned.
    void OnEvent(const OnKeyEvent& e) override { keys.push_back(e); }
    void OnEvent(const OnCharEvent& e) override { chars.push_back(e.m_codepoint); }
    void OnEvent(const OnMouseButtonEvent& e) override { buttons.push_back(e); }
    void OnEvent(const OnMouseMoveEvent& e) override { moves.push_back(e); }
    void OnEvent(const OnScrollEvent& e) override { scrolls.push_back(e); }
    // Drops what was recorded but leaves the registrations alone, so recording goes on. A list
    // added to this struct has to be cleared here too.
    void Clear()
    {
        keys.clear();
        chars.clear();
        buttons.clear();
        moves.clear();
        scrolls.clear();
    }

    // The lists keep the order of arrival, which lets the tests match them by index with the calls
    // they made.
    std::vector<OnKeyEvent> keys;
    std::vector<unsigned> chars;
    std::vector<OnMouseButtonEvent> buttons;
    std::vector<OnMouseMoveEvent> moves;
    std::vector<OnScrollEvent> scrolls;
};

// The callbacks as installed: each taken off and put back.
GLFWerrorfun InstalledErrorCallback()
{
    // GLFW has no getter for callbacks, but its setters return the previous one. The callback is
    // therefore swapped for null and put back at once; an error raised between the two calls would
    // go unreported.
    const GLFWerrorfun installed = glfwSetErrorCallback(nullptr);
    glfwSetErrorCallback(installed);
    return installed;
}

// The same swap for the callbacks that belong to a window. The callback type is deduced from the
// setter, so Peek(window, glfwSetKeyCallback) yields a function that can be called directly with
// made-up input.
template <typename Callback>
Callback Peek(GLFWwindow* window, Callback (*set)(GLFWwindow*, Callback))
{
    const Callback installed = set(window, nullptr);
    set(window, installed);
    return installed;
}

// Starts the engine with its window and registers the recorder for five event types. The driver
// owns the application, from which the event manager is reached, so the raw pointer in events must
// not be used once the driver is reset.
class Callbacks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = EngineTest::StartWithWindow();
        // Stops SetUp before the driver is dereferenced; events then stays null, which TearDown
        // checks.
        ASSERT_TRUE(driver);
        // Relies on the start leaving the engine window's context current on this thread.
        window = glfwGetCurrentContext();
        events = driver->GetApp()->GetCore()->GetEventManager();
        // Each event type needs its own registration; a type left out here would leave its list
        // empty whatever the callbacks do.
        events->Register<OnKeyEvent>(&seen, QX::k_allEventsMask);
        events->Register<OnCharEvent>(&seen, QX::k_allEventsMask);
        events->Register<OnMouseButtonEvent>(&seen, QX::k_allEventsMask);
        events->Register<OnMouseMoveEvent>(&seen, QX::k_allEventsMask);
        events->Register<OnScrollEvent>(&seen, QX::k_allEventsMask);
    }
    void TearDown() override
    {
        // The recorder must come off the bus before the driver goes. It is declared last and so
        // destroyed first among the members, which would leave the bus with dangling receivers if
        // the driver were still running.
        if (events)
            events->RemoveListenerFromAll(&seen);
        driver.reset();
    }

    std::unique_ptr<ExecutionDriver> driver;
    GLFWwindow* window = nullptr;
    QX::EventManager* events = nullptr;
    Seen seen;
};
} // namespace

TEST_F(Callbacks, EveryCallbackIsInstalled)
{
    EXPECT_EQ(Peek(window, glfwSetKeyCallback), &GLFWCallbacks::KeyCallback);
    EXPECT_EQ(Peek(window, glfwSetCharCallback), &GLFWCallbacks::CharCallback);
    EXPECT_EQ(Peek(window, glfwSetMouseButtonCallback), &GLFWCallbacks::MouseButtonCallback);
    EXPECT_EQ(Peek(window, glfwSetCursorPosCallback), &GLFWCallbacks::CursorPositionCallback);
    EXPECT_EQ(Peek(window, glfwSetScrollCallback), &GLFWCallbacks::ScrollCallback);
    EXPECT_EQ(Peek(window, glfwSetWindowIconifyCallback), &GLFWCallbacks::IconifyCallback);
    EXPECT_EQ(Peek(window, glfwSetDropCallback), &GLFWCallbacks::DropCallback);
    // The error callback is global to GLFW and not tied to a window, hence the separate helper.
    EXPECT_EQ(InstalledErrorCallback(), &GLFWCallbacks::ErrorCallback);
    // Dropped files are not taken; nothing happens.
    const char* paths[] = {"/tmp/a.tif"};
    Peek(window, glfwSetDropCallback)(window, 1, paths);
    EXPECT_TRUE(seen.keys.empty());
}

TEST_F(Callbacks, TheKeyTable)
{
    // GLFW key and engine code. The codes here run from 29 to 43; the loops below add 3 to 28 for
    // letters, 44 to 55 for F1 to F12 and 56 to 64 for keypad 1 to 9, so the 62 entries cover 3 to
    // 64 without a gap.
    std::vector<std::pair<int, int>> table = {
        {GLFW_KEY_BACKSPACE, 29},    {GLFW_KEY_LEFT_SHIFT, 30}, {GLFW_KEY_SPACE, 31},       {GLFW_KEY_LEFT, 32},
        {GLFW_KEY_RIGHT, 33},        {GLFW_KEY_UP, 34},         {GLFW_KEY_DOWN, 35},        {GLFW_KEY_LEFT_CONTROL, 36},
        {GLFW_KEY_RIGHT_CONTROL, 37}, {GLFW_KEY_ESCAPE, 38},    {GLFW_KEY_COMMA, 39},       {GLFW_KEY_PERIOD, 40},
        {GLFW_KEY_GRAVE_ACCENT, 41}, {GLFW_KEY_PAGE_UP, 42},    {GLFW_KEY_PAGE_DOWN, 43},
    };
    // The order of this string is the engine's numbering, not the alphabet: W is 3, A is 4, S is
    // 5, and M, the last, is 28. Moving a letter changes the expected codes.
    const std::string letters = "WASDQERTYUIOPFGHJKLZXCVBNM";
    // GLFW numbers its letter keys consecutively from A, so D becomes GLFW_KEY_A + 3, paired with
    // code 6.
    for (size_t i = 0; i < letters.size(); ++i)
        table.push_back({GLFW_KEY_A + (letters[i] - 'A'), 3 + static_cast<int>(i)});
    for (int i = 0; i < 12; ++i)
        table.push_back({GLFW_KEY_F1 + i, 44 + i});
    for (int i = 0; i < 9; ++i)
        table.push_back({GLFW_KEY_KP_1 + i, 56 + i});

    for (const auto& entry : table)
    {
        // Leaves exactly one event per key, so index 0 below is the key just pressed.
        seen.Clear();
        // The scancode 77 and the shift modifier must not affect the result: m_rawKey has to be
        // the GLFW key, not the scancode.
        Peek(window, glfwSetKeyCallback)(window, entry.first, 77, GLFW_PRESS, GLFW_MOD_SHIFT);
        ASSERT_EQ(seen.keys.size(), 1u) << "GLFW key " << entry.first;
        EXPECT_EQ(seen.keys[0].m_key, entry.second) << "GLFW key " << entry.first;
        EXPECT_EQ(seen.keys[0].m_rawKey, entry.first);
        EXPECT_EQ(seen.keys[0].m_action, 1);
    }

    // Keys the engine does not use produce no event at all.
    const int unmapped[] = {GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_ENTER, GLFW_KEY_TAB,  GLFW_KEY_DELETE, GLFW_KEY_KP_0,
                            GLFW_KEY_0,           GLFW_KEY_1,     GLFW_KEY_9,    GLFW_KEY_F13,    GLFW_KEY_UNKNOWN - 1};
    seen.Clear();
    for (int key : unmapped)
        Peek(window, glfwSetKeyCallback)(window, key, 0, GLFW_RELEASE, 0);
    EXPECT_TRUE(seen.keys.empty());

    // Press, repeats and release of a held letter.
    seen.Clear();
    // GLFW's press, repeat and release are 1, 2 and 0; the engine receives 1, 4 and 2. Passing
    // GLFW's numbers through would turn a repeat into a release.
    for (int action : {GLFW_PRESS, GLFW_REPEAT, GLFW_REPEAT, GLFW_RELEASE})
        Peek(window, glfwSetKeyCallback)(window, GLFW_KEY_T, 0, action, 0);
    ASSERT_EQ(seen.keys.size(), 4u);
    EXPECT_EQ(seen.keys[0].m_action, 1);
    EXPECT_EQ(seen.keys[1].m_action, 4);
    EXPECT_EQ(seen.keys[2].m_action, 4);
    EXPECT_EQ(seen.keys[3].m_action, 2);
}

TEST_F(Callbacks, HotKeyReachesTheApplicationAndNoReceiver)
{
    LogCapture log;
    // Key -1 is GLFW_KEY_UNKNOWN, so the scancode alone identifies the hot key: 100 opens the
    // profiler window, while 101 does nothing and logs nothing.
    Peek(window, glfwSetKeyCallback)(window, -1, 100, GLFW_PRESS, 0);
    EXPECT_TRUE(seen.keys.empty());
    EXPECT_NE(log.Text().find("I: Hot key Alt+P: opening the profiler window\n"), std::string::npos) << log.Text();
    // Without this the first call's message would still be there and the empty log expected below
    // would fail.
    log.Clear();
    Peek(window, glfwSetKeyCallback)(window, -1, 101, GLFW_PRESS, 0);
    EXPECT_TRUE(seen.keys.empty());
    EXPECT_EQ(log.Text(), "");
}

TEST_F(Callbacks, MouseButtonsScrollCursorAndCharacters)
{
    // Buttons past the middle one and actions other than press and release still produce an event,
    // with -1 in the field that has no engine value.
    const int buttons[][4] = {
        // GLFW button, GLFW action, engine button, engine action
        {GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, 1},    {GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, 2},
        {GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 1, 1},   {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, 2, 2},
        {GLFW_MOUSE_BUTTON_4, GLFW_PRESS, -1, 1},      {GLFW_MOUSE_BUTTON_8, GLFW_RELEASE, -1, 2},
        {GLFW_MOUSE_BUTTON_RIGHT, GLFW_REPEAT, 1, -1},
    };
    for (const auto& b : buttons)
        Peek(window, glfwSetMouseButtonCallback)(window, b[0], b[1], 0);
    // Fatal, because the loop below indexes seven events.
    ASSERT_EQ(seen.buttons.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(seen.buttons[i].m_button, buttons[i][2]) << i;
        EXPECT_EQ(seen.buttons[i].m_action, buttons[i][3]) << i;
    }

    Peek(window, glfwSetScrollCallback)(window, 0.0, 1.5);
    // Only the vertical offset is passed on. A purely horizontal scroll still sends an event, with
    // a delta of 0.
    Peek(window, glfwSetScrollCallback)(window, 2.0, 0.0);
    Peek(window, glfwSetScrollCallback)(window, 0.0, -0.25);
    ASSERT_EQ(seen.scrolls.size(), 3u);
    EXPECT_EQ(seen.scrolls[0].m_delta, 1.5f);
    EXPECT_EQ(seen.scrolls[1].m_delta, 0.0f) << "horizontal only";
    EXPECT_EQ(seen.scrolls[2].m_delta, -0.25f);
    for (const OnScrollEvent& s : seen.scrolls)
    {
        EXPECT_TRUE(s.m_flag);
        EXPECT_EQ(s.m_hand, 0);
    }

    int width = 0;
    int height = 0;
    // Asked from GLFW instead of assumed, since the move event must carry the window's actual
    // size.
    glfwGetWindowSize(window, &width, &height);
    Peek(window, glfwSetCursorPosCallback)(window, 10.75, 200.5);
    ASSERT_EQ(seen.moves.size(), 1u);
    // Exact comparison works because 10.75 and 200.5, like the scroll deltas, have exact binary
    // values and survive the step from double to float.
    EXPECT_EQ(seen.moves[0].m_x, 10.75f);
    EXPECT_EQ(seen.moves[0].m_y, 200.5f);
    EXPECT_EQ(seen.moves[0].m_width, width);
    EXPECT_EQ(seen.moves[0].m_height, height);
    // Rules out a pass in which both widths are merely zero.
    EXPECT_GT(width, 0);

    Peek(window, glfwSetCharCallback)(window, 0xE9);
    // A code point above 0xFFFF must arrive whole, not cut to 16 bits or split into surrogates.
    Peek(window, glfwSetCharCallback)(window, 0x1F600);
    EXPECT_EQ(seen.chars, (std::vector<unsigned>{0xE9, 0x1F600}));

    ovApplication* app = driver->GetApp();
    Peek(window, glfwSetWindowIconifyCallback)(window, GLFW_TRUE);
    EXPECT_TRUE(app->IsIconified());
    Peek(window, glfwSetWindowIconifyCallback)(window, GLFW_FALSE);
    EXPECT_FALSE(app->IsIconified());

    // A window without the engine behind it is ignored.
    glfwSetWindowUserPointer(window, nullptr);
    Peek(window, glfwSetKeyCallback)(window, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    Peek(window, glfwSetMouseButtonCallback)(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    // A null window has to be handled as well as a window whose user pointer is null.
    GLFWCallbacks::KeyCallback(nullptr, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    // Puts the driver back so that callbacks during teardown find it again.
    glfwSetWindowUserPointer(window, driver.get());
    EXPECT_EQ(seen.keys.size(), 0u);
    // Still the seven events from the start of the test: the press sent without a user pointer
    // added none.
    EXPECT_EQ(seen.buttons.size(), 7u);
}

TEST_F(Callbacks, ErrorsAreLoggedAndAnUnusableDriverIsShown)
{
    // Installed before the first error, so the message is recorded as a request that the test can
    // read.
    auto dialogs = RecordingDialogs::Install();
    LogCapture log;
    // 65542 is GLFW_API_UNAVAILABLE, one of the two codes that also bring up the message.
    InstalledErrorCallback()(65542, "WGL: The driver does not appear to support OpenGL");
    const std::string text = log.Text();
    EXPECT_NE(text.find("E: GLFW Error: 65542, WGL: The driver does not appear to support OpenGL\n"
                        "File:glfwcallbacks\nline:"),
              std::string::npos)
        << text;
    ASSERT_EQ(dialogs->Requests().size(), 1u);
    EXPECT_EQ(dialogs->Requests()[0].caption, "Notification");
    EXPECT_EQ(dialogs->Requests()[0].text,
              "Orvane rendering is not supported by your graphics drivers. Make sure your drivers are up-to-date "
              "and that you are using a compatible GPU.\n\nYou may still create and manage projects, but rendering "
              "and VR will be disabled.\n");

    // The version the engine asks for is missing: the same message.
    InstalledErrorCallback()(GLFW_VERSION_UNAVAILABLE, "GLX: Failed to create context");
    EXPECT_EQ(dialogs->Requests().size(), 2u);
    // Anything else is only logged.
    InstalledErrorCallback()(GLFW_INVALID_VALUE, nullptr);
    InstalledErrorCallback()(GLFW_PLATFORM_ERROR, "X11: bad thing");
    EXPECT_EQ(dialogs->Requests().size(), 2u);
    EXPECT_NE(log.Text().find("E: GLFW Error: 65540, \n"), std::string::npos);
    // The provider is set through a static call and would outlast this test, so it is taken off
    // before the recorder goes out of scope.
    Platform::SetDialogProvider(nullptr);
}
