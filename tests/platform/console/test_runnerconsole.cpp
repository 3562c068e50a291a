// The runner console over real GLFW windows under Xvfb: which windows the
// opening hides and the closing brings back, openings from another thread,
// and the console print.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "platform/console/runnerconsole.h"

namespace
{
bool Visible(GLFWwindow* window)
{
    return glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
}

// GLFW with two registered windows of the engine: one shown, one hidden.
class RunnerConsole : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        ASSERT_TRUE(glfwInit());
        m_shown = Make(true);
        m_hidden = Make(false);
        ASSERT_TRUE(m_shown && m_hidden);
        RegisterProcessWindow(m_shown);
        RegisterProcessWindow(m_hidden);
        ASSERT_TRUE(Visible(m_shown));
        ASSERT_FALSE(Visible(m_hidden));
    }
    void TearDown() override
    {
        CloseRunnerConsole();
        for (GLFWwindow* window : {m_shown, m_hidden, m_extra})
            if (window)
            {
                UnregisterProcessWindow(window);
                glfwDestroyWindow(window);
            }
        glfwTerminate();
    }
    static GLFWwindow* Make(bool visible)
    {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, visible ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        return glfwCreateWindow(64, 48, "runner console test", nullptr, nullptr);
    }

    GLFWwindow* m_shown = nullptr;
    GLFWwindow* m_hidden = nullptr;
    GLFWwindow* m_extra = nullptr;
};
} // namespace

TEST_F(RunnerConsole, HidesTheShownWindowsAndShowsOnlyThoseAgain)
{
    EXPECT_EQ(EnumerateProcessWindows(), (std::vector<GLFWwindow*>{m_shown, m_hidden}));
    ASSERT_TRUE(OpenRunnerConsole());
    EXPECT_TRUE(IsRunnerConsoleOpen());
    EXPECT_FALSE(Visible(m_shown));
    EXPECT_FALSE(Visible(m_hidden));

    // A window the engine shows while the console is open is not the
    // closing's business.
    m_extra = Make(true);
    ASSERT_NE(m_extra, nullptr);
    RegisterProcessWindow(m_extra);

    CloseRunnerConsole();
    EXPECT_FALSE(IsRunnerConsoleOpen());
    EXPECT_TRUE(Visible(m_shown));
    EXPECT_FALSE(Visible(m_hidden)) << "hidden before the opening, so it stays hidden";
    EXPECT_TRUE(Visible(m_extra));

    // A closing without an opening changes nothing.
    glfwHideWindow(m_extra);
    CloseRunnerConsole();
    EXPECT_TRUE(Visible(m_shown));
    EXPECT_FALSE(Visible(m_extra));
}

// A nested opening would take the console for the engine's only window and
// lose the windows to bring back: it is refused, and the first opening's
// closing still brings them back.
TEST_F(RunnerConsole, ASecondOpeningIsRefused)
{
    ASSERT_TRUE(OpenRunnerConsole());
    OrvTest::LogCapture log;
    EXPECT_FALSE(OpenRunnerConsole());
    EXPECT_NE(log.Text().find("W: The runner console is open already"), std::string::npos) << log.Text();
    CloseRunnerConsole();
    EXPECT_TRUE(Visible(m_shown));
    EXPECT_FALSE(Visible(m_hidden));
    // Closed, it opens again.
    ASSERT_TRUE(OpenRunnerConsole());
    EXPECT_FALSE(Visible(m_shown));
}

// GLFW's windows change only on its main thread: a worker's opening and
// closing wait there for the next frame's pump, in order.
TEST_F(RunnerConsole, AWorkersOpeningAndClosingRunInTheMainThreadsFrames)
{
    bool opened = false;
    std::thread([&] { opened = OpenRunnerConsole(); }).join();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(Visible(m_shown)) << "not before the main thread's frame";
    PumpRunnerConsole();
    EXPECT_FALSE(Visible(m_shown));

    std::thread([&] { CloseRunnerConsole(); }).join();
    EXPECT_FALSE(Visible(m_shown));
    PumpRunnerConsole();
    EXPECT_TRUE(Visible(m_shown));
    EXPECT_FALSE(Visible(m_hidden));

    // Opened and closed again before a frame: both steps run, in order.
    std::thread([&] {
        OpenRunnerConsole();
        CloseRunnerConsole();
    }).join();
    PumpRunnerConsole();
    EXPECT_TRUE(Visible(m_shown));
}

// A window destroyed while the console is open is forgotten, so the closing
// never touches it.
TEST_F(RunnerConsole, AWindowDestroyedWhileOpenIsForgotten)
{
    ASSERT_TRUE(OpenRunnerConsole());
    UnregisterProcessWindow(m_shown);
    glfwDestroyWindow(m_shown);
    m_shown = nullptr;
    EXPECT_EQ(EnumerateProcessWindows(), (std::vector<GLFWwindow*>{m_hidden}));
    CloseRunnerConsole();
    EXPECT_FALSE(Visible(m_hidden));
}

TEST(RunnerConsolePrint, ReachesStandardOutputAndBothHostCallbacks)
{
    OrvTest::LogCapture log;
    OrvTest::StdoutCapture out;
    PrintFuncConsole("\n");
    PrintFuncConsole("%d of %s", 3, "ten");
    EXPECT_EQ(out.Finish(), "\n3 of ten");
    EXPECT_EQ(log.Pieces(), (std::vector<std::string>{"\n", "3 of ten"}));
    EXPECT_EQ(log.PythonPieces(), (std::vector<std::string>{"\n", "3 of ten"}));
}
