// The splash screen under Xvfb: decoded and brightened frames against PIL
// and numpy, the window's size and place as xwininfo reports them, a missing
// picture, no display, and a Hide that does not wait out a step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "common/testsupport.h"
#include "platform/splash/splashscreen.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Three frames with transparent corners, made by PIL; each covers the one
// before, so drawing it over what that one left gives the frame itself.
const char* const kMakeGif = R"(
import sys
from PIL import Image, ImageDraw
frames = []
for i, colour in enumerate([(200, 30, 40), (20, 180, 60), (90, 60, 250)]):
    frame = Image.new('RGBA', (37, 22), (0, 0, 0, 0))
    draw = ImageDraw.Draw(frame)
    draw.rectangle((3 - i, 2, 33 + i, 19), fill=colour + (255,))
    draw.ellipse((10, 5, 25, 16), fill=(250, 250, 240, 255))
    frames.append(frame)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=100, loop=0, disposal=1)
)";

// What step i must show: PIL's frame i mod n, b added to red, green and blue
// (clamped), premultiplied by alpha; ours arrives as 0xAARRGGBB words.
const char* const kCheckSteps = R"(
import sys
import numpy as np
from PIL import Image
picture = Image.open(sys.argv[1])
count = getattr(picture, 'n_frames', 1)
frames = []
for i in range(count):
    picture.seek(i)
    frames.append(np.asarray(picture.convert('RGBA')).astype(np.float64))
words = np.fromfile(sys.argv[2], dtype='<u4')
steps = int(sys.argv[3])
h, w = frames[0].shape[:2]
words = words.reshape(steps, h, w)
worst = 0
for step in range(steps):
    f = frames[step % count]
    b = 0.2 * (1 + np.sin(0.05 * step))
    alpha = f[..., 3] / 255
    want = np.stack([np.minimum(255, f[..., c] + b * 255) * alpha for c in range(3)] + [f[..., 3]], axis=-1)
    got = np.stack([(words[step] >> s) & 255 for s in (16, 8, 0, 24)], axis=-1).astype(np.float64)
    worst = max(worst, np.abs(want - got).max())
print('frames %d worst %.2f' % (count, worst))
sys.exit(0 if worst <= 1 else 1)
)";

// A loose resource folder: the splash reads its picture from the resources.
std::string Folder()
{
    static const std::string folder = [] {
        const std::string made = OrvTest::MakeScratchDir("splash");
        QX::FileSystem::AddResourcesSearchPath(made);
        return made;
    }();
    return folder;
}

void ExpectStepsMatchPil(const std::string& picture, int steps)
{
    std::vector<SplashScreen::Frame> frames;
    ASSERT_TRUE(SplashScreen::DecodeFrames(OrvTest::ReadFile(picture), frames)) << picture;
    std::string words;
    for (int step = 0; step < steps; ++step)
    {
        const std::vector<uint32_t> pixels = SplashScreen::ComposeStep(frames, step);
        words.append(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 4);
    }
    const std::string dump = picture + ".steps";
    OrvTest::WriteFile(dump, words);
    const OrvTest::ProcessResult check = OrvTest::RunPython(kCheckSteps, {picture, dump, std::to_string(steps)});
    EXPECT_EQ(0, check.exitCode) << picture << ": " << check.output;
}

std::string MakeGif()
{
    const std::string path = Folder() + "/three.gif";
    const OrvTest::ProcessResult made = OrvTest::RunPython(kMakeGif, {path});
    EXPECT_EQ(0, made.exitCode) << made.output;
    return path;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds)
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition())
    {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

TEST(SplashFrames, GifTiffAndPngStepsMatchPil)
{
    // Steps 0 to 6 cover the three frames twice and the pulse rising.
    ExpectStepsMatchPil(MakeGif(), 7);
    const std::string tiff = Folder() + "/pages.tif";
    const std::string png = Folder() + "/one.png";
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
from PIL import Image
pages = [Image.new('RGBA', (9, 5), (10 * i, 200 - 50 * i, 90, 255 - 60 * i)) for i in range(2)]
pages[0].save(sys.argv[1], save_all=True, append_images=pages[1:])
picture = Image.new('RGBA', (6, 4), (250, 20, 128, 128))
picture.putpixel((0, 0), (255, 255, 255, 0))
picture.save(sys.argv[2])
)",
                                                           {tiff, png});
    ASSERT_EQ(0, made.exitCode) << made.output;
    ExpectStepsMatchPil(tiff, 4);
    // One picture: it pulses and never changes.
    ExpectStepsMatchPil(png, 3);

    std::vector<SplashScreen::Frame> frames;
    EXPECT_FALSE(SplashScreen::DecodeFrames("GIF89a", frames));
    EXPECT_FALSE(SplashScreen::DecodeFrames(OrvTest::ReadFile(png).substr(0, 40), frames));
    EXPECT_FALSE(SplashScreen::DecodeFrames("plain text", frames));
    EXPECT_NEAR(0.2f, SplashScreen::Brightness(0), 1e-6f);
    EXPECT_NEAR(0.4f, SplashScreen::Brightness(31), 1e-3f);
}

TEST(SplashWindow, CentredAtThePicturesSize)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    MakeGif();
    OrvTest::LogCapture log;
    {
        SplashScreen splash("three.gif");
        EXPECT_TRUE(splash.IsHidden());
        splash.Show();
        EXPECT_FALSE(splash.IsHidden());
        ASSERT_TRUE(WaitFor([&] { return splash.GetStepsDrawn() >= 2; }, 5000));
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", splash.GetWindowId());
        const OrvTest::ProcessResult info = OrvTest::RunCommand(std::string("xwininfo -id ") + id);
        const OrvTest::ProcessResult root = OrvTest::RunCommand("xwininfo -root");
        const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import re, sys
def field(text, name):
    return int(re.search(name + r':\s+(-?\d+)', text).group(1))
window, root = sys.argv[1], sys.argv[2]
w, h = field(window, 'Width'), field(window, 'Height')
x, y = field(window, 'Absolute upper-left X'), field(window, 'Absolute upper-left Y')
W, H = field(root, 'Width'), field(root, 'Height')
print(w, h, x, y, W, H, 'IsViewable' in window)
assert (w, h) == (37, 22)
assert (x, y) == ((W - w) // 2, (H - h) // 2)
assert 'Map State: IsViewable' in window
)",
                                                                {info.output, root.output});
        EXPECT_EQ(0, check.exitCode) << check.output << info.output;
        splash.Hide();
        EXPECT_TRUE(splash.IsHidden());
        EXPECT_EQ(0ul, splash.GetWindowId());
    }
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("Show SplashScreen")) << text;
    EXPECT_NE(std::string::npos, text.find("Hide SplashScreen")) << text;
}

// Hide stops the thread between steps at once, without waiting out the
// 40 ms step.
TEST(SplashWindow, HideDoesNotWaitOutAStep)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    MakeGif();
    for (int round = 0; round < 3; ++round)
    {
        SplashScreen splash("three.gif");
        splash.Show();
        ASSERT_TRUE(WaitFor([&] { return splash.GetStepsDrawn() >= 1; }, 5000));
        const Clock::time_point start = Clock::now();
        splash.Hide();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Waiting out a step costs 100 ms; the bound leaves room for a busy
        // sanitizer run.
        EXPECT_LT(took, 70) << "round " << round;
        EXPECT_LE(splash.GetStepsDrawn(), 2);
    }
    // Never shown: deleting it does not wait for anything.
    const Clock::time_point start = Clock::now();
    {
        SplashScreen splash("three.gif");
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 70);
}

TEST(SplashWindow, NoPictureOrNoDisplayShowsNothing)
{
    {
        OrvTest::LogCapture log;
        SplashScreen splash("missing.gif");
        splash.Show();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(0ul, splash.GetWindowId());
        EXPECT_EQ(0, splash.GetStepsDrawn());
        splash.Hide();
        // No error and no warning: start-up just goes on.
        EXPECT_EQ(std::string::npos, log.Text().find("E: ")) << log.Text();
        EXPECT_EQ(std::string::npos, log.Text().find("W: ")) << log.Text();
    }
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    {
        OrvTest::LogCapture log;
        MakeGif();
        SplashScreen splash("three.gif");
        splash.Show();
        WaitFor([&] { return log.Text().find("No X display") != std::string::npos; }, 3000);
        splash.Hide();
        EXPECT_EQ(0, splash.GetStepsDrawn());
        EXPECT_NE(std::string::npos, log.Text().find("No X display")) << log.Text();
    }
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
}
