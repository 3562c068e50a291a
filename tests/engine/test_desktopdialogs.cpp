// The desktop message boxes with the real zenity under Xvfb, set up as
// `orvane view` sets them up: a window, and the desktop provider over it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "engine/executiondriver.h"
#include "enginetestsupport.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxassert.h"
#include "taskmanager/taskmanager.h"

namespace
{
// The ids of the windows of that caption, one a line; "" when none came
// within the wait.
std::string WindowsNamed(const std::string& pattern, double waitSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    for (;;)
    {
        const std::vector<std::string> ids = OrvTest::SearchWindows("--name " + OrvTest::ShellQuote(pattern));
        if (!ids.empty() || std::chrono::steady_clock::now() > deadline)
        {
            std::string lines;
            for (const std::string& id : ids)
                lines += (lines.empty() ? "" : "\n") + id;
            return lines;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
} // namespace

// An error raised in a frame shows a box captioned "Error" over the engine's
// window; closing it ends the frame, and the next one runs.
TEST(DesktopDialogsOnScreen, AnErrorBoxShowsAndClosingItLetsTheFramesGoOn)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_EQ(0, OrvTest::RunCommand("command -v zenity >/dev/null").exitCode)
        << "zenity is missing: scripts/install-deps.sh installs it";
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    const unsigned long window = reinterpret_cast<unsigned long>(driver->GetHWND());
    ASSERT_NE(0ul, window);
    // Far longer than the test may take: an answer must come from the person.
    Platform::SetDialogProvider(std::make_shared<Platform::DesktopDialogProvider>(window, 60000));
    driver->Update();

    // The person: finds the box by its caption and presses Escape on it.
    std::string box;
    std::string owner;
    std::atomic<bool> returned{false};
    std::thread person([&] {
        box = WindowsNamed("^Error$", 30);
        box = box.substr(0, box.find('\n'));
        if (box.empty())
            return;
        owner = OrvTest::RunCommand("xprop -id " + box + " WM_TRANSIENT_FOR").output;
        // A key that comes before the box takes input is lost (on a busy
        // machine the window is mapped well before that): the person presses
        // again while the box is still up.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do
        {
            OrvTest::RunCommand("xdotool windowfocus --sync " + box + " key Escape");
            for (int i = 0; i < 20 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Gone, and the frame not back yet: no key for whatever has the
            // focus now.
            if (OrvTest::RunCommand("xwininfo -id " + box + " >/dev/null 2>&1").exitCode != 0)
                break;
        } while (!returned && std::chrono::steady_clock::now() < giveUp);
    });
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([&returned] {
        ErrorMessage("The volume %s could not be read.", "brain.tif");
        returned = true;
    }));
    OrvTest::LogCapture log;
    OrvTest::StdoutCapture out;
    const auto start = std::chrono::steady_clock::now();
    driver->Update();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    person.join();
    out.Finish();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(box.empty()) << "no window captioned Error appeared";
    // The box belongs to the engine's window.
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);
    EXPECT_NE(std::string::npos, owner.find(id)) << owner;
    EXPECT_LT(seconds, 40.0);
    EXPECT_EQ(std::string::npos, log.Text().find("zenity")) << log.Text();

    bool next = false;
    TaskManager::GetInstance()->AddCallback(new std::function<void()>([&next] { next = true; }));
    driver->Update();
    EXPECT_TRUE(next);
    EXPECT_EQ("", WindowsNamed("^Error$", 0));
    Platform::SetDialogProvider(nullptr);
}
