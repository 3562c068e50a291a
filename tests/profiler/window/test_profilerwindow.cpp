// The profiler window as Alt+P opens it on a running engine, on an X server
// of its own (so that no other test's window covers it): its size and title,
// its pixels, its layout file, a second opening and the close box.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "profiler/profiler.h"
#include "profiler/window/profilerview.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
// Xvfb on a display number it picks itself, 1920 x 1080, made the process's
// display.
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        m_server = OrvTest::SpawnChild({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24",
                                        "-nolisten", "tcp"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_server.pid > 0 && m_server.unread.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
        {
            struct pollfd request = {m_server.output, POLLIN, 0};
            if (poll(&request, 1, 500) <= 0)
                continue;
            char buffer[64];
            const ssize_t got = read(m_server.output, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            m_server.unread.append(buffer, static_cast<size_t>(got));
        }
        const size_t end = m_server.unread.find('\n');
        if (end == std::string::npos)
            return;
        m_name = ":" + m_server.unread.substr(0, end);
        setenv("DISPLAY", m_name.c_str(), 1);
    }
    ~PrivateDisplay()
    {
        if (m_server.pid > 0)
            OrvTest::ReapChild(m_server, true);
    }
    const std::string& Name() const { return m_name; }

private:
    OrvTest::ChildProcess m_server;
    std::string m_name;
};

struct WindowInfo
{
    unsigned long id = 0;
    int width = 0;
    int height = 0;
};

// What xwininfo says of the window titled "Orvane profiler"; id 0 when
// there is none.
WindowInfo FindProfilerWindow()
{
    WindowInfo info;
    const OrvTest::ProcessResult result = OrvTest::RunCommand("xwininfo -name 'Orvane profiler' 2>/dev/null");
    // The number after a label, in the base the label's value is written in.
    auto valueAfter = [&](const char* label, int base) -> unsigned long {
        const size_t at = result.output.find(label);
        if (at == std::string::npos)
            return 0;
        return std::strtoul(result.output.c_str() + at + std::strlen(label), nullptr, base);
    };
    if (result.exitCode != 0)
        return info;
    info.id = valueAfter("Window id: ", 16);
    info.width = static_cast<int>(valueAfter("Width: ", 10));
    info.height = static_cast<int>(valueAfter("Height: ", 10));
    return info;
}

// Runs engine frames until the condition holds (true) or 20 s passed.
template <typename Condition>
bool FramesUntil(ExecutionDriver& driver, Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        driver.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What a window manager sends when the close box is pressed.
void PressCloseBox(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}
} // namespace

TEST(ProfilerWindow, AltPOpensTheWindowAgainAndTheCloseBoxEndsIt)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_TRUE(driver);
    ovApplication* app = driver->GetApp();
    const std::string layout =
        (QX::FileSystem::GetLocationRoot(QX::Location::LocalAppData) / "imgui.ini").string();
    ASSERT_FALSE(QX::FileSystem::IsFile(layout, QX::Location::WorkingDir));

    app->OnHotKey(100);
    WindowInfo first;
    ASSERT_TRUE(FramesUntil(*driver, [&] { return (first = FindProfilerWindow()).id != 0; }));
    EXPECT_EQ(first.width, 1800);
    EXPECT_EQ(first.height, 950);

    // A fresh layout file holds the six defaults, then the (empty) old one.
    ASSERT_TRUE(FramesUntil(*driver, [&] { return QX::FileSystem::IsFile(layout, QX::Location::WorkingDir); }));
    EXPECT_EQ(OrvTest::ReadFile(layout), "\n"
                                         "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n"
                                         "[Window][Stats]\nPos=25,34\nSize=650,227\nCollapsed=0\n\n"
                                         "[Window][Graphs]\nPos=699,35\nSize=1084,803\nCollapsed=0\n\n"
                                         "[Window][Threadpool LZ4 Compression ]\nPos=27,278\nSize=297,298\nCollapsed=0\n\n"
                                         "[Window][Threadpool Project IO ]\nPos=343,277\nSize=183,96\nCollapsed=0\n\n"
                                         "[Window][Threadpool ConversionDriver ]\nPos=25,594\nSize=300,298\nCollapsed=0\n\n"
                                         "\n");

    // Let a few graph samples go by, then look at the picture: grey where no
    // window is, the theme's background inside "Stats" (its right part,
    // which no text reaches and the log window does not cover).
    ProfilerView::GraphHistory& history = ProfilerView::GraphHistory::GetInstance();
    ASSERT_TRUE(FramesUntil(*driver, [&] { return history.GetWriteIndex() >= 3; }));
    const std::string shot = OrvTest::MakeScratchDir("shot") + "/profiler.png";
    ASSERT_EQ(OrvTest::RunCommand("import -window " + std::to_string(first.id) + " png:" + OrvTest::ShellQuote(shot))
                  .exitCode,
              0);
    const OrvTest::ProcessResult pixels = OrvTest::RunPython(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert('RGB')
print(image.size[0], image.size[1])
for x, y in ((10, 10), (1790, 940), (687, 500), (640, 200), (660, 120)):
    print(*image.getpixel((x, y)))
)",
                                                             {shot});
    ASSERT_EQ(pixels.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(pixels.output);
    ASSERT_EQ(lines.size(), 6u) << pixels.output;
    EXPECT_EQ(lines[0], "1800 950");
    auto expectColor = [](const std::string& line, int r, int g, int b) {
        int got[3] = {-1, -1, -1};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &got[0], &got[1], &got[2]), 3);
        EXPECT_NEAR(got[0], r, 2) << line;
        EXPECT_NEAR(got[1], g, 2) << line;
        EXPECT_NEAR(got[2], b, 2) << line;
    };
    for (int i = 1; i <= 3; ++i)
        expectColor(lines[i], 128, 128, 128);
    // WindowBg (0.05, 0.05, 0.06).
    expectColor(lines[4], 13, 13, 15);
    expectColor(lines[5], 13, 13, 15);

    // Alt+P again: a fresh window; the graphs go on where they were.
    const int index = history.GetWriteIndex();
    app->OnHotKey(100);
    WindowInfo second = FindProfilerWindow();
    EXPECT_NE(second.id, 0u);
    EXPECT_NE(second.id, first.id);
    EXPECT_GE(history.GetWriteIndex(), index);
    ASSERT_TRUE(FramesUntil(*driver, [&] { return history.GetWriteIndex() > index; }));

    // The close box: gone by the next frame.
    PressCloseBox(second.id);
    // The server hands the message on once it has answered us; give its
    // delivery a moment. Only frames remove the window; on a busy machine
    // the message may need more than the first of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(FindProfilerWindow().id, 0u) << "nothing but a frame removes it";
    EXPECT_TRUE(FramesUntil(*driver, [&] { return FindProfilerWindow().id == 0u; }));
}

// A host without a window of the engine's: the hot key only says it could
// not open the window.
TEST(ProfilerWindow, WithoutTheWindowLibraryTheHotKeyOnlyLogs)
{
    OrvTest::LogCapture log;
    ovApplication app;
    app.OnHotKey(100);
    app.OnHotKey(7);
    Profiler::GetInstance()->Update();
    Profiler::GetInstance()->Close();
    EXPECT_NE(log.Text().find("W: The profiler window could not be opened\n"), std::string::npos) << log.Text();
}
