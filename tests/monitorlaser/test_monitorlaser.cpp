// The monitor's laser on a running engine (Xvfb): the ray under the cursor
// against numpy's un-projection for the mono view, the side-by-side mirror,
// red/cyan and the Oculus lens, and when the beam is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "../engine/enginetestsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "monitorlaser/monitorlaser.h"
#include "qxframework/qxvr/scripted/scriptedvr.h"
#include "qxframework/qxvr/vrdevicefactory.h"
#include "vrselector/vrselector.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
const QX::ScreenBufferSizes kSizes{kWidth, kHeight, kWidth, kHeight};

// A scripted headset that mirrors both eyes side by side when asked.
class SplitScriptedVR : public ScriptedVR
{
public:
    void SetSplitEyeDisplay(bool split) override { m_split = split; }
    bool IsSplitEyeDisplay() override { return m_split; }

private:
    bool m_split = false;
};

std::string Numbers(const glm::mat4& m)
{
    return OrvTest::MatrixText(m);
}

// numpy's ray for a window pixel: which eye's picture the pixel lies in and
// where in it, then that eye's inverse matrices at the near and far planes.
const char* const kOracle = R"(
import sys
import numpy as np
def mat(text):
    return np.array([float(v) for v in text.split(',')], np.float64).reshape(4, 4).T
mode, px, py, width, height = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
eyes = [(mat(sys.argv[6]), mat(sys.argv[7])), (mat(sys.argv[8]), mat(sys.argv[9]))]
# Pixel centre of the laser: x at the pixel's left edge, y half a pixel down.
x = 2 * px / width - 1
y = 1 - (2 * py + 1) / height
slot = 0
if mode == 'split':
    slot = 1 if x >= 0 else 0
    x = 2 * x - 1 if slot else 2 * x + 1
elif mode == 'anaglyph':
    slot = 1
elif mode in ('oculus', 'oculuscentre'):
    y *= 0.5
    c = np.array([-0.33 if slot else 0.33, 0.37])
    d = np.array([x, y]) - c
    r = np.linalg.norm(d)
    if r > 0:
        f = r / (1 + 0.55 * r * r - 0.25 * r ** 4)
        x, y = c + f * d / r
projection, view = eyes[slot]
inverse = np.linalg.inv(projection @ view)
near = inverse @ np.array([x, y, -1, 1.0])
far = inverse @ np.array([x, y, 1, 1.0])
d = far[:3] / far[3] - near[:3] / near[3]
d /= np.linalg.norm(d)
print(slot, '%.9f %.9f %.9f' % tuple(d))
)";

class Laser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_core = m_driver->GetApp()->GetCore();
        m_selector = m_core->GetVRSelector();
        m_laser = m_core->GetMonitorLaser();
        for (VRDeviceFamily family : {VR_FAMILY_OCULUS, VR_FAMILY_OPENVR})
            VRDeviceFactory::SetMaker(family, [](Core*) { return std::make_shared<SplitScriptedVR>(); });
        m_eyes[0] = {glm::vec3(-0.03f, 0.0f, 1.6f), glm::perspective(glm::radians(70.0f), 1.1f, 0.07f, 100.0f),
                     glm::lookAt(glm::vec3(-0.03f, 0.0f, 1.6f), glm::vec3(0.2f, 3.0f, 1.2f), glm::vec3(0, 0, 1))};
        m_eyes[1] = {glm::vec3(0.03f, 0.0f, 1.6f), glm::perspective(glm::radians(60.0f), 0.9f, 0.05f, 50.0f),
                     glm::lookAt(glm::vec3(0.03f, 0.0f, 1.6f), glm::vec3(-0.5f, 2.0f, 2.0f), glm::vec3(0, 0, 1))};
        for (int slot = 0; slot < 2; ++slot)
            m_laser->SetEyeView(slot, m_eyes[slot].position, m_eyes[slot].projection, m_eyes[slot].view);
    }
    void TearDown() override
    {
        VRDeviceFactory::SetMaker(VR_FAMILY_OPENVR, nullptr);
        VRDeviceFactory::SetMaker(VR_FAMILY_OCULUS, nullptr);
        if (m_selector)
            m_selector->TrySetState(0);
        m_driver.reset();
    }

    // The laser for a window pixel, checked against numpy.
    void ExpectRay(const std::string& mode, float px, float py, int expectedSlot)
    {
        const glm::vec2 cursor((2.0f * px - kWidth) / kHeight, 1.0f - 2.0f * py / kHeight);
        m_laser->UpdateFromCursor(cursor, kSizes);
        const OrvTest::ProcessResult run = OrvTest::RunPython(
            kOracle, {mode, std::to_string(px), std::to_string(py), std::to_string(kWidth), std::to_string(kHeight),
                      Numbers(m_eyes[0].projection), Numbers(m_eyes[0].view), Numbers(m_eyes[1].projection),
                      Numbers(m_eyes[1].view)});
        ASSERT_EQ(0, run.exitCode) << run.output;
        int slot = -1;
        glm::vec3 want(0.0f);
        ASSERT_EQ(4, std::sscanf(run.output.c_str(), "%d %f %f %f", &slot, &want.x, &want.y, &want.z)) << run.output;
        EXPECT_EQ(expectedSlot, slot) << mode;
        EXPECT_EQ(m_eyes[slot].position, m_laser->GetOrigin()) << mode;
        const glm::vec3 got = m_laser->GetDirection();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(want[i], got[i], 1e-5) << mode << " " << px << "," << py;
    }

    struct Eye
    {
        glm::vec3 position;
        glm::mat4 projection;
        glm::mat4 view;
    };
    std::unique_ptr<ExecutionDriver> m_driver;
    Core* m_core = nullptr;
    VRSelector* m_selector = nullptr;
    MonitorLaser* m_laser = nullptr;
    Eye m_eyes[2];
};
} // namespace

TEST(MonitorLaserView, SlotsAndLensCentres)
{
    struct Case
    {
        const char* what;
        glm::vec2 point;
        bool split, virtualDisplay;
        int state;
        int slot;
        glm::vec2 ndc;
    } cases[] = {
        {"mono", {0.3f, -0.2f}, false, false, 0, 0, {0.3f, -0.2f}},
        {"anaglyph", {0.3f, -0.2f}, false, false, 4, 1, {0.3f, -0.2f}},
        {"split, left quarter", {-0.5f, 0.1f}, true, false, 3, 0, {0.0f, 0.1f}},
        {"split, right quarter", {0.5f, 0.1f}, true, true, 3, 1, {0.0f, 0.1f}},
        {"split, left edge", {-1.0f, 0.0f}, true, false, 0, 0, {-1.0f, 0.0f}},
        {"headset, one eye", {0.4f, 0.6f}, false, true, 3, 0, {0.4f, 0.3f}},
        // The cursor on a lens centre stays there.
        {"oculus lens centre", {0.33f, 0.74f}, false, true, 2, 0, {0.33f, 0.37f}},
        {"oculus split right centre", {0.335f, 0.37f}, true, true, 2, 1, {-0.33f, 0.37f}},
    };
    for (const Case& c : cases)
    {
        const MonitorLaser::ViewPoint view = MonitorLaser::ChooseView(c.point, c.split, c.virtualDisplay, c.state);
        EXPECT_EQ(c.slot, view.slot) << c.what;
        EXPECT_NEAR(c.ndc.x, view.ndc.x, 1e-6) << c.what;
        EXPECT_NEAR(c.ndc.y, view.ndc.y, 1e-6) << c.what;
    }
    EXPECT_EQ(glm::vec2(0.33f, 0.37f), MonitorLaser::Undistort(glm::vec2(0.33f, 0.37f), 0));
    EXPECT_EQ(glm::vec2(-0.33f, 0.37f), MonitorLaser::Undistort(glm::vec2(-0.33f, 0.37f), 1));
}

TEST_F(Laser, RaysMatchNumpysUnprojection)
{
    // Mono: the window's centre looks along the camera's forward direction,
    // within half a pixel.
    ExpectRay("mono", 160, 120, 0);
    ExpectRay("mono", 17, 203, 0);
    const glm::vec3 forward = glm::normalize(glm::vec3(0.2f, 3.0f, 1.2f) - m_eyes[0].position);
    m_laser->UpdateFromCursor(glm::vec2(0.0f), kSizes);
    // Half a pixel of the 70 degree view, at its centre.
    const float halfPixel = std::atan(std::tan(glm::radians(35.0f)) / kHeight);
    EXPECT_LT(std::acos(std::min(1.0f, glm::dot(forward, m_laser->GetDirection()))), halfPixel * 1.01f);

    ASSERT_TRUE(m_selector->TrySetState(VRSelector::VR_STATE_ANAGLYPH));
    ExpectRay("anaglyph", 160, 120, 1);
    ExpectRay("anaglyph", 250, 40, 1);

    ASSERT_TRUE(m_selector->TrySetState(VRSelector::VR_STATE_OPENVR));
    m_selector->GetVR()->SetSplitEyeDisplay(true);
    // A quarter of the width: the left eye's centre.
    ExpectRay("split", 80, 120, 0);
    const glm::vec3 leftForward = glm::normalize(glm::vec3(0.2f, 3.0f, 1.2f) - m_eyes[0].position);
    EXPECT_GT(glm::dot(leftForward, m_laser->GetDirection()), std::cos(halfPixel * 2.0f));
    ExpectRay("split", 240, 120, 1);
    ExpectRay("split", 300, 30, 1);

    m_selector->TrySetState(0);
    ASSERT_TRUE(m_selector->TrySetState(VRSelector::VR_STATE_OCULUS));
    ExpectRay("oculus", 200, 100, 0);
    ExpectRay("oculus", 20, 220, 0);
    // Onto the lens centre: x = 0.33, y = 0.74 before halving.
    ExpectRay("oculuscentre", (0.33f + 1.0f) * kWidth / 2.0f, (1.0f - 0.74f) * kHeight / 2.0f - 0.5f, 0);
}

// A frame buffer without size (the drone camera's) keeps the ray.
TEST_F(Laser, AnEmptyFrameBufferKeepsTheRay)
{
    m_laser->UpdateFromCursor(glm::vec2(0.2f, 0.1f), kSizes);
    const glm::vec3 origin = m_laser->GetOrigin();
    const glm::vec3 direction = m_laser->GetDirection();
    m_laser->UpdateFromCursor(glm::vec2(-0.7f, 0.5f), QX::ScreenBufferSizes{0, 0, 0, 0});
    EXPECT_EQ(origin, m_laser->GetOrigin());
    EXPECT_EQ(direction, m_laser->GetDirection());
    EXPECT_TRUE(std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z));
}

// The beam is drawn only with a headset in use and the left button held.
TEST_F(Laser, TheBeamShowsInAHeadsetWhileTheLeftButtonIsHeld)
{
    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    m_laser->UpdateFromCursor(glm::vec2(0.0f), kSizes);
    struct Case
    {
        int state;
        bool pressed;
        bool drawn;
    } cases[] = {{0, false, false}, {0, true, false}, {4, true, false},
                 {VRSelector::VR_STATE_OPENVR, false, false}, {VRSelector::VR_STATE_OPENVR, true, true},
                 {VRSelector::VR_STATE_OCULUS, true, true}};
    for (const Case& c : cases)
    {
        m_selector->TrySetState(0);
        if (c.state)
        {
            ASSERT_TRUE(m_selector->TrySetState(c.state));
        }
        geometry->Clear(false);
        m_laser->SetPressed(c.pressed);
        m_laser->Update();
        ASSERT_EQ(c.drawn ? 1u : 0u, geometry->GetPoints().size()) << c.state << " " << c.pressed;
        // One beam: the pair of its ends.
        ASSERT_EQ(c.drawn ? 2u : 0u, geometry->GetGlowCylinders().size()) << c.state << " " << c.pressed;
        if (!c.drawn)
            continue;
        const std::vector<GeometryRenderer::Vertex>& vertices = geometry->GetVertices();
        ASSERT_EQ(3u, vertices.size());
        const glm::vec3 start = m_laser->GetOrigin() + 0.25f * m_laser->GetDirection() + glm::vec3(0, 0, -0.1f);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(start[i], vertices[0].position[i], 1e-5);
            EXPECT_NEAR(start[i] + 100.0f * m_laser->GetDirection()[i], vertices[2].position[i], 1e-4);
        }
    }
}
