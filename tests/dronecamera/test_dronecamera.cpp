// The studio camera in a running engine with its window and the scripted
// headset (Xvfb): the deferred enable, the frame the engine camera takes
// (numpy), the viewer near it, the capture size, the mirror's picture and
// place, and the teleprompter carried along.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <sstream>
#include <string>

#include "capture/capturemanager.h"
#include "capture/capturereceiver.h"
#include "common/glfixture.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "dronecamera/dronecamera.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "studio/imagedisplay.h"
#include "teleprompter/teleprompter.h"

namespace
{
class StudioCamera : public MenuTest::ToolSession
{
protected:
    void SetUp() override
    {
        MenuTest::ToolSession::SetUp();
        if (HasFatalFailure())
            return;
        m_drone = m_core->GetDroneCamera();
        ASSERT_NE(m_drone, nullptr);
        ASSERT_NE(m_drone->GetNode(), nullptr);
        ASSERT_NE(m_drone->GetMirror(), nullptr);
    }
    glm::vec3 Head() const { return m_core->GetVRWorldTransform()->GetHeadInWorld(); }
    void Enable()
    {
        m_drone->SetShouldEnableDrone();
        m_drone->Update();
        ASSERT_TRUE(m_drone->GetIsDroneEnabled());
    }

    DroneCamera* m_drone = nullptr;
};

std::string Numbers(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << ' ' << v.y << ' ' << v.z;
    return out.str();
}

TEST_F(StudioCamera, AnEnableRequestTakesOneUpdateAndNothingElse)
{
    EXPECT_FALSE(m_drone->GetIsDroneEnabled());
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    m_drone->SetDronePosition(Head() + glm::vec3(0.5f, -2.0f, 0.2f));
    m_drone->SetCaptureSize(QX::ScreenBufferSizes{640, 480, 640, 480});
    QX::Camera* camera = m_core->GetCamera();
    const glm::vec3 before = camera->GetPosition();
    Enable();
    const std::shared_ptr<CaptureReciever> receiver = m_drone->GetCaptureReceiver();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), receiver);
    EXPECT_NE(dynamic_cast<StudioCameraReceiver*>(receiver.get()), nullptr);
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(640, 480));
    EXPECT_TRUE(receiver->IsOffscreen());
    EXPECT_EQ(receiver->GetFOV(), 75.0f);
    // That update did nothing else: the camera and the model stay.
    EXPECT_EQ(camera->GetPosition(), before);
    EXPECT_EQ(m_drone->GetNode()->m_localMatrices[0], glm::mat4(1.0f));

    // The next one looks at the head: the engine camera along the frame.
    m_drone->Update();
    const glm::mat4 frame = m_drone->GetTransform();
    EXPECT_EQ(m_drone->GetNode()->m_localMatrices[0], frame);
    EXPECT_NEAR(glm::distance(camera->GetPosition(), m_drone->GetDronePosition()), 0.0f, 1e-6f);
    const OrvTest::ProcessResult oracle = OrvTest::RunPython(R"PY(
import sys
import numpy as np
p = np.array([float(v) for v in sys.argv[1].split()]); h = np.array([float(v) for v in sys.argv[2].split()])
f = (h - p) / np.linalg.norm(h - p)
left = np.array([-f[1], f[0], 0.0]); left /= np.linalg.norm(left)
up = np.cross(f, left); up /= np.linalg.norm(up)
print(' '.join('%.7f' % v for v in np.concatenate([left, up, f])))
)PY",
                                                             {Numbers(m_drone->GetDronePosition()), Numbers(Head())});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.output;
    const std::vector<std::string> words = OrvTest::Words(oracle.output);
    ASSERT_EQ(words.size(), 9u);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(frame[c][r], std::stof(words[static_cast<size_t>(3 * c + r)]), 1e-5f) << c << r;
    const glm::vec3 direction = glm::normalize(camera->GetDirection());
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(direction[r], std::stof(words[static_cast<size_t>(6 + r)]), 1e-5f) << r;

    // Off: the capture manager lets the receiver go, the camera keeps it.
    m_drone->SetDroneEnabled(false);
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    EXPECT_EQ(m_drone->GetCaptureReceiver(), receiver);
}

TEST_F(StudioCamera, AViewerCloserThanFortyCentimetresHidesModelAndMirror)
{
    Enable();
    struct Case
    {
        float distance;
        bool shown;
    };
    for (const Case& c : {Case{0.39f, false}, Case{0.4f, true}, Case{0.2f, false}, Case{1.5f, true}})
    {
        m_drone->SetDronePosition(Head() + glm::vec3(0.0f, c.distance, 0.0f));
        m_drone->Update();
        m_drone->Update();
        EXPECT_EQ(m_drone->GetIsViewerNear(), !c.shown) << c.distance;
        EXPECT_EQ(m_drone->GetNode()->IsVisible(), c.shown) << c.distance;
        EXPECT_EQ(m_drone->GetMirror()->GetVisible(), c.shown) << c.distance;
    }
}

TEST_F(StudioCamera, ACaptureSizeWithoutAFrameBufferBecomesTheDefault)
{
    Enable();
    struct Case
    {
        QX::ScreenBufferSizes given;
        QX::ScreenBufferSizes kept;
    };
    for (const Case& c : {Case{{0, 546, 1200, 800}, {870, 546, 870, 546}}, Case{{640, 0, 0, 0}, {870, 546, 870, 546}},
                          Case{{640, 480, 800, 600}, {640, 480, 800, 600}}})
    {
        m_drone->SetCaptureSize(c.given);
        m_drone->Update();
        const QX::ScreenBufferSizes& kept = m_drone->GetCaptureSize();
        EXPECT_EQ(kept.m_framebufferWidth, c.kept.m_framebufferWidth);
        EXPECT_EQ(kept.m_framebufferHeight, c.kept.m_framebufferHeight);
        EXPECT_EQ(kept.m_windowWidth, c.kept.m_windowWidth);
        EXPECT_EQ(kept.m_windowHeight, c.kept.m_windowHeight);
        EXPECT_EQ(m_drone->GetCaptureReceiver()->GetSize(),
                  glm::ivec2(c.kept.m_framebufferWidth, c.kept.m_framebufferHeight));
    }
}

TEST_F(StudioCamera, TheMirrorShowsTheLastPictureBehindTheCamera)
{
    Enable();
    m_drone->SetDronePosition(Head() + glm::vec3(1.0f, 1.5f, -0.3f));
    // The capture manager films through the receiver: the mirror takes its
    // pictures at the receiver's size.
    Frames(4);
    const std::shared_ptr<ImageDisplay> mirror = m_drone->GetMirror();
    EXPECT_EQ(mirror->GetSize(), glm::vec2(m_drone->GetCaptureReceiver()->GetSize()));
    EXPECT_TRUE(m_core->GetCaptureManager()->GetLastRaster().Valid());

    // A grey fixture: the R8 rows come back in all three channels.
    const glm::ivec3 size(5, 3, 1);
    Raster fixture = Raster::ConstructEmpty(Raster::R8, size);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            fixture.GetScanLinePtr(y, 0)[x] = static_cast<unsigned char>(17 * (5 * y + x));
    m_drone->SetMirrorPicture(fixture);
    EXPECT_EQ(mirror->GetSize(), glm::vec2(5, 3));
    mirror->GetTexture()->Bind(0);
    OrvTest::Pixels<uint8_t> picture = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    mirror->GetTexture()->Unbind();
    const OrvTest::ProcessResult grey = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
p = np.load(sys.argv[1])
want = (17 * np.arange(15)).reshape(3, 5)
ok = p.shape[:2] == (3, 5) and all((p[:, :, c] == want).all() for c in range(3))
print(p[:, :, :3].tolist())
sys.exit(0 if ok else 1)
)PY",
                                                             picture);
    EXPECT_EQ(grey.exitCode, 0) << grey.output;

    // Placed by the next update: 0.075 behind the camera's centre, facing
    // along its view, its lower edge 0.01 above it.
    m_drone->Update();
    const glm::mat4 frame = m_drone->GetTransform();
    const glm::vec3 forward(frame[2]), up(frame[1]);
    const glm::vec3 offset = mirror->GetPosition() - m_drone->GetDronePosition();
    EXPECT_NEAR(glm::dot(offset, forward), -0.075f, 1e-5f);
    EXPECT_NEAR(glm::length(offset - glm::dot(offset, forward) * forward - glm::dot(offset, up) * up), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(offset, up), 0.01f - mirror->GetHalfHeightVector().z, 1e-5f);
    EXPECT_NEAR(glm::distance(glm::vec3(mirror->GetRotation()[1]), forward), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(glm::vec3(mirror->GetRotation()[2]), up), 0.0f, 1e-6f);
}

TEST_F(StudioCamera, TheTeleprompterMovesWithTheCamera)
{
    Teleprompter* teleprompter = m_core->GetTeleprompter();
    m_drone->SetFocusPoint(glm::vec3(0.0f, 0.0f, 1.6f));
    m_drone->SetDronePosition(glm::vec3(0.0f, -2.0f, 1.5f));
    teleprompter->SetPosition(glm::vec3(0.4f, -1.2f, 1.7f));
    const auto inView = [&] {
        const glm::mat4 frame = m_drone->GetTransform();
        return glm::vec3(glm::inverse(frame) * glm::vec4(teleprompter->GetPosition(), 1.0f));
    };
    const glm::vec3 before = inView();
    for (const glm::vec3& place : {glm::vec3(1.5f, -1.0f, 1.2f), glm::vec3(-2.0f, 0.5f, 2.4f)})
    {
        m_drone->SetDronePosition(place);
        const glm::vec3 after = inView();
        EXPECT_NEAR(glm::distance(before, after), 0.0f, 1e-4f) << place.x;
    }
}
} // namespace
