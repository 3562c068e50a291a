// The menus on the monitor as `orvane view PROJECT` shows them (Xvfb): Left
// Control brings the navigation bar and the tool bars up where numpy
// projects those panels with the frame's camera, and a second press puts
// them away again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include "common/matrixtext.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "enginetestsupport.h"
#include "menustates/menustatemachine.h"
#include "projecttestsupport.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgui/keys.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string ReadWindow()
{
    const std::vector<uint8_t> pixels = EngineTest::ReadWindow(kWidth, kHeight);
    return std::string(pixels.begin(), pixels.end());
}

// numpy: each panel's corners through the camera into window pixels, the
// pixels well inside each panel, and how many of them the menus changed.
const char* const kOracle = R"(
import sys
import numpy as np
w, h = int(sys.argv[1]), int(sys.argv[2])
closed = np.frombuffer(open(sys.argv[3], 'rb').read(), np.uint8).reshape(h, w, 4)[::-1, :, :3].astype(int)
shown = np.frombuffer(open(sys.argv[4], 'rb').read(), np.uint8).reshape(h, w, 4)[::-1, :, :3].astype(int)
pv = np.array([float(v) for v in sys.argv[5].split(',')]).reshape(4, 4).T
changed = np.abs(shown - closed).sum(axis=2) > 12
for arg in sys.argv[6:]:
    name, text = arg.split('=')
    corners = np.array([float(v) for v in text.split(',')]).reshape(4, 3)
    clip = (pv @ np.c_[corners, np.ones(4)].T).T
    ndc = clip[:, :2] / clip[:, 3:4]
    px = np.c_[(ndc[:, 0] + 1) / 2 * w, (1 - ndc[:, 1]) / 2 * h]
    # Corners in order: top left, top right, bottom right, bottom left.
    ys, xs = np.mgrid[0:h, 0:w] + 0.5
    inside = np.ones((h, w), bool)
    for i in range(4):
        a, b = px[i], px[(i + 1) % 4]
        inside &= (b[0] - a[0]) * (ys - a[1]) - (b[1] - a[1]) * (xs - a[0]) >= 0
    count = int(inside.sum())
    share = float(changed[inside].mean()) if count else 0.0
    print(name, count, '%.3f' % share)
)";

class MenuView : public MenuTest::MenuSession
{
protected:
    // Frames until the scene settles (the panels fade in over half a
    // second), then the window's picture.
    std::string Settle()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 6 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(700); ++i)
        {
            m_driver->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_app->DrawAll();
        return ReadWindow();
    }
    // The view's corners, 80 % of the way out, as numpy reads them.
    std::string Corners(int view) const
    {
        const VirtualDisplay* display = m_core->GetVirtualDisplay();
        std::ostringstream out;
        out.precision(9);
        const glm::vec2 corners[] = {{-0.8f, 0.8f}, {0.8f, 0.8f}, {0.8f, -0.8f}, {-0.8f, -0.8f}};
        for (int i = 0; i < 4; ++i)
        {
            const glm::vec3 p = display->GetViewPoint(view, corners[i]);
            out << (i ? "," : "") << p.x << "," << p.y << "," << p.z;
        }
        return out.str();
    }
};

TEST_F(MenuView, LeftControlShowsTheBarsWhereNumpyProjectsThem)
{
    ASSERT_NE(ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("menuview", 1)), nullptr);
    // The project's caption fades out with the clock: gone first, the
    // pictures of the closed menus differ only where the menus drew.
    m_driver->Update();
    glfwSetTime(glfwGetTime() + 3.0);
    const std::string closed = Settle();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    const bool openBefore = menus->IsMenuOpen();
    Tap(QX::KEY_LEFT_CONTROL);
    ASSERT_TRUE(menus->IsMenuOpen()) << "open before the tap: " << openBefore
                                     << ", button enabled: " << menus->IsMenuButtonEnabled()
                                     << ", front state: "
                                     << (menus->GetFrontState() ? static_cast<int>(menus->GetFrontState()->GetType()) : -1);
    const std::string shown = Settle();
    const QX::Camera* camera = m_core->GetCamera();
    const std::string folder = OrvTest::MakeScratchDir("menuview-pictures");
    OrvTest::WriteFile(folder + "/closed.rgba", closed);
    OrvTest::WriteFile(folder + "/shown.rgba", shown);
    const OrvTest::ProcessResult run = OrvTest::RunPython(
        kOracle, {std::to_string(kWidth), std::to_string(kHeight), folder + "/closed.rgba", folder + "/shown.rgba",
                  OrvTest::MatrixText(camera->GetProjectionMatrix() * camera->GetViewMatrix()),
                  "navigation=" + Corners(1), "right=" + Corners(2), "left=" + Corners(3)});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::istringstream lines(run.output);
    std::string name;
    int count = 0;
    double share = 0.0;
    int panels = 0;
    while (lines >> name >> count >> share)
    {
        ++panels;
        // Each bar lies in the window and the menus drew over nearly all of it.
        EXPECT_GT(count, 50) << name << "\n" << run.output;
        EXPECT_GT(share, 0.9) << name << "\n" << run.output;
    }
    EXPECT_EQ(panels, 3) << run.output;

    // A second press puts them away: the picture of the closed menus again.
    Tap(QX::KEY_LEFT_CONTROL);
    EXPECT_FALSE(m_core->GetMenuStateMachine()->IsMenuOpen());
    const std::string again = Settle();
    size_t differing = 0;
    for (size_t i = 0; i < again.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(uint8_t(again[i + c])) - int(uint8_t(closed[i + c]))) > 12)
            {
                ++differing;
                break;
            }
    EXPECT_LT(differing, again.size() / 4 / 200) << differing << " pixels differ";
}
} // namespace
