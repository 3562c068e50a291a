// The plain window and anaglyph devices on a real context, driven in the
// application's order: what reaches the window, multisampling switched on
// while running, the view tangents, the anaglyph's colour masks,
// orientations (against numpy) and camera, and the controllers they hand out.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/vrworldtransform.h"
#include "qxframework/qxvr/anaglyphvr.h"
#include "qxframework/qxvr/nullvr.h"
#include "vrtestsupport.h"

using OrvTest::LogCapture;
using OrvTest::Pixels;
using VRTest::kHeight;
using VRTest::kWidth;

namespace
{
// Runs the desktop devices with "MSAA" set to false at the start of each test, so a test that
// wants multisampling turns it on itself.
class DesktopVRTest : public OrvTest::GLTest
{
protected:
    static void SetUpTestSuite() { VRTest::MountResources(); }
    void SetUp() override
    {
        OrvTest::GLTest::SetUp();
        ConfigManager::SetBoolVariable("MSAA", false);
    }
    void TearDown() override
    {
        // The configuration is shared between tests, so a value set by one test must not reach the
        // next.
        ConfigManager::ResetVariable("MSAA");
        EXPECT_FALSE(CheckGLError(true));
    }
    // Window and framebuffer get the same size, so one pixel drawn is one pixel in the window.
    static QX::ScreenBufferSizes Sizes(int width, int height) { return QX::ScreenBufferSizes{width, height, width, height}; }
};

// A rectangle of one flat colour; patches later in the list are painted over earlier ones.
struct Patch
{
    // The lower left corner and the extent in GL window coordinates, as glScissor takes them.
    int x, y, width, height;
    uint8_t rgba[4];
};

// Quadrants of unlike colours, mid values among them, and a lone pixel that
// shows any shift.
const Patch kPattern[] = {
    {0, 0, kWidth / 2, kHeight / 2, {10, 200, 30, 255}},
    {kWidth / 2, 0, kWidth / 2, kHeight / 2, {255, 128, 0, 255}},
    {0, kHeight / 2, kWidth / 2, kHeight / 2, {0, 64, 255, 255}},
    {kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2, {90, 91, 92, 255}},
    {5, 7, 1, 1, {1, 2, 3, 255}},
};

// Paints the patches with scissored clears, which need no shader, vertex data or depth state and
// cover exactly the rectangles given.
void DrawPattern()
{
    glViewport(0, 0, kWidth, kHeight);
    // A clear ignores the viewport but obeys the scissor box. Without the test enabled each clear
    // would fill the whole target and only the last patch would be left.
    glEnable(GL_SCISSOR_TEST);
    for (const Patch& patch : kPattern)
    {
        glScissor(patch.x, patch.y, patch.width, patch.height);
        // Dividing by 255 lets the clear store the same byte again: 128 becomes 0.50196 and is
        // written as 128, provided that no sRGB encoding is applied on the way.
        glClearColor(patch.rgba[0] / 255.0f, patch.rgba[1] / 255.0f, patch.rgba[2] / 255.0f, patch.rgba[3] / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Left enabled, the last one-pixel box would also clip later clears and blits into a
    // framebuffer.
    glDisable(GL_SCISSOR_TEST);
}

// The pattern's colour at a pixel (GL's window coordinates).
const uint8_t* PatternAt(int x, int y)
{
    // Stays null for a pixel outside the patches. DifferencesFromPattern reads through the result
    // unchecked, so the picture it gets must be no larger than kWidth x kHeight.
    const uint8_t* colour = nullptr;
    // The search goes on after a hit because the last match is the visible one: pixel (5, 7) lies
    // in the first quadrant and in the lone patch, and the answer is {1, 2, 3, 255}.
    for (const Patch& patch : kPattern)
        if (x >= patch.x && x < patch.x + patch.width && y >= patch.y && y < patch.y + patch.height)
            colour = patch.rgba;
    return colour;
}

// The window's pixels against the pattern; the count of pixels that differ.
int DifferencesFromPattern(const Pixels<uint8_t>& window)
{
    int differences = 0;
    for (int row = 0; row < window.height; ++row)
        for (int x = 0; x < window.width; ++x)
        {
            // Rows read back run from the top while the pattern counts from the bottom, so row 0
            // is looked up at y = height - 1.
            const int y = window.height - 1 - row;
            const uint8_t* expected = PatternAt(x, y);
            // Red, green and blue are compared; alpha is left out.
            for (int c = 0; c < 3; ++c)
                if (window.At(x, row, c) != expected[c])
                {
                    ++differences;
                    // Leaving at the first unequal channel counts a pixel once, however many of
                    // its channels differ.
                    break;
                }
        }
    return differences;
}

// One frame of the application's draw loop over a device, with draw as the
// scene; returns the views it was given.
template <typename Draw>
std::vector<EyeView> DrawFrame(VRDevice& device, const QX::ScreenBufferSizes& sizes, Draw draw)
{
    // The views are collected in eye order, so views[eye] belongs to the eye passed to draw.
    std::vector<EyeView> views;
    device.Resize(sizes);
    for (int eye = 0; eye < device.GetViewCount(); ++eye)
    {
        EyeView view;
        device.BeginEye(eye, view);
        // Comes before the target is bound, so that a changed "MSAA" setting takes effect in this
        // very frame.
        device.RefreshMSAA();
        EXPECT_NE(device.GetEyeDepthTexture(eye), 0u);
        // The scene draws into whatever is bound, so the device's target is bound directly before
        // draw runs.
        device.BindDrawTarget();
        draw(eye);
        // The setting chooses how an eye is finished: a multisampled one has to be resolved, with
        // 16 as the requested sample count, before its picture can be used.
        if (ConfigManager::GetBoolVariable("MSAA"))
            device.EndEyeMultisampled(eye, 16);
        else
            device.EndEye(eye);
        views.push_back(view);
    }
    // One submission follows the last eye, not one per eye; for the anaglyph both eyes have been
    // drawn by then.
    device.Submit(sizes);
    return views;
}

// Asks about the framebuffer bound at the moment, so callers bind the device's target first. A
// single-sampled target answers 0; -1 would mean that the query wrote nothing.
GLint BoundSamples()
{
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    return samples;
}

// A white triangle over black with the fixed-function pipeline: its slanted
// edge shows whether samples were resolved.
void DrawTriangle()
{
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The fixed-function pipeline runs only while no program is in use.
    glUseProgram(0);
    // With the depth test off, the result does not depend on what the depth buffer held or on the
    // vertices' depth.
    glDisable(GL_DEPTH_TEST);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(-0.9f, -0.9f);
    glVertex2f(0.9f, -0.8f);
    glVertex2f(-0.7f, 0.9f);
    glEnd();
}

// Pixels neither black nor white.
int Intermediate(const Pixels<uint8_t>& pixels)
{
    // Looks at red alone, which is enough for a white triangle on black. Values up to 8 and from
    // 247 count as black and white, so slight rounding is not taken for a smoothed edge.
    int count = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.At(x, y, 0) > 8 && pixels.At(x, y, 0) < 247)
                ++count;
    return count;
}
} // namespace

TEST_F(DesktopVRTest, NullVRPutsExactlyThePictureDrawnInTheWindow)
{
    // Lives outside the inner block so that it records both the creation and the destruction of
    // the device.
    LogCapture log;
    {
        NullVR device;
        ASSERT_TRUE(device.Init(0, 0));
        EXPECT_TRUE(device.IsAvailable());
        // The device was started with size 0 x 0; the Resize inside DrawFrame gives it its real
        // size.
        const std::vector<EyeView> views = DrawFrame(device, Sizes(kWidth, kHeight), [](int) { DrawPattern(); });
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].width, kWidth);
        EXPECT_EQ(views[0].height, kHeight);
        // The plain window adds no camera movement of its own: identity orientation and zero
        // offset.
        EXPECT_EQ(views[0].orientation, glm::mat4(1.0f));
        EXPECT_EQ(views[0].position, glm::vec3(0.0f));
        EXPECT_FALSE(device.IsMultisampled());
        EXPECT_FALSE(device.UsesMultisampling());

        // The finished frame must leave the window's framebuffer bound, which the pixel read that
        // follows relies on.
        GLint binding = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
        EXPECT_EQ(binding, 0);
        // Exact equality also shows that no gamma conversion slipped in on the way to the window:
        // an extra sRGB encoding would turn the pattern's 128 into 188.
        EXPECT_EQ(DifferencesFromPattern(OrvTest::ReadRGBA(0, 0, kWidth, kHeight)), 0);
        // The device's own target is sRGB with a packed depth-stencil.
        device.BindDrawTarget();
        GLint encoding = 0, stencil = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
        // Asking for the combined attachment point is valid only if depth and stencil are the same
        // object, so the query checks the packing as well as the 8 bits.
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(encoding, GL_SRGB);
        EXPECT_EQ(stencil, 8);
    }
    // Read after the block has closed, since the exit message is expected from the device's end of
    // life.
    const std::string text = log.Text();
    EXPECT_NE(text.find("I: Creating NullVR"), std::string::npos);
    EXPECT_NE(text.find("I: Exiting NullVR"), std::string::npos);
}

TEST_F(DesktopVRTest, MSAASwitchedOnMakesTheNextFrameMultisampled)
{
    NullVR device;
    ASSERT_TRUE(device.Init(0, 0));
    DrawFrame(device, Sizes(kWidth, kHeight), [](int) { DrawTriangle(); });
    const Pixels<uint8_t> single = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    // One sample per pixel is either covered or not, so the edge has no greys; this is the
    // baseline for the smoothed picture below.
    EXPECT_EQ(Intermediate(single), 0);
    device.BindDrawTarget();
    EXPECT_EQ(BoundSamples(), 0);

    ConfigManager::SetBoolVariable("MSAA", true);
    // The wish for multisampling follows the setting at once. IsMultisampled is checked after the
    // next frame, when the target itself has changed.
    EXPECT_TRUE(device.UsesMultisampling());
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // With a limit of one sample the smoothed and the plain picture could not be told apart.
    ASSERT_GT(most, 1);
    DrawFrame(device, Sizes(kWidth, kHeight), [](int) { DrawTriangle(); });
    EXPECT_TRUE(device.IsMultisampled());
    device.BindDrawTarget();
    // The 16 samples asked for are limited by the driver: where GL_MAX_SAMPLES is 8, the target
    // has 8.
    EXPECT_EQ(BoundSamples(), std::min(16, most));
    // The sample query left the device's target bound, and the next read has to come from the
    // window.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The resolved picture: the same triangle, its edge smoothed.
    const Pixels<uint8_t> resolved = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    // The slanted edges cross many pixels, so a real resolve yields well over a handful of greys.
    EXPECT_GT(Intermediate(resolved), 50);
    int changed = 0;
    // Steps four bytes at a time to compare red values. Smoothing shifts an edge pixel by about
    // half the range at most, so a larger jump means that the shape itself moved; a few such
    // pixels are tolerated.
    for (size_t i = 0; i < single.data.size(); i += 4)
        if (std::abs(int(single.data[i]) - int(resolved.data[i])) > 128)
            ++changed;
    EXPECT_LT(changed, 40) << "the resolved triangle is not where it was drawn";
    // Inside and outside stay exact.
    EXPECT_EQ(resolved.At(kWidth / 4, kHeight / 2, 0), 255);
    // Near the top right corner, well clear of the triangle, while the probe before it lies
    // inside.
    EXPECT_EQ(resolved.At(kWidth - 5, 5, 0), 0);

    // And back: single-sampled again, the pattern exact.
    ConfigManager::SetBoolVariable("MSAA", false);
    // The pattern replaces the triangle here because it checks the exact bytes of the whole
    // window, not just the edges.
    DrawFrame(device, Sizes(kWidth, kHeight), [](int) { DrawPattern(); });
    EXPECT_FALSE(device.IsMultisampled());
    EXPECT_EQ(DifferencesFromPattern(OrvTest::ReadRGBA(0, 0, kWidth, kHeight)), 0);
}

TEST_F(DesktopVRTest, TangentsAndMinimisedWindows)
{
    NullVR plain;
    ASSERT_TRUE(plain.Init(1920, 1080));
    EyeView view;
    plain.BeginEye(0, view);
    EXPECT_EQ(view.tangentUp, 0.83849674f);
    EXPECT_EQ(view.tangentDown, 0.83849674f);
    // The horizontal tangent is the vertical one times the aspect ratio: 1920 / 1080 x 0.83849674
    // = 1.4906609.
    EXPECT_NEAR(view.tangentLeft, 1.4906609f, 1e-6f);
    EXPECT_NEAR(view.tangentRight, 1.4906609f, 1e-6f);

    AnaglyphVR anaglyph(nullptr);
    ASSERT_TRUE(anaglyph.Init(1920, 1080));
    anaglyph.BeginEye(0, view);
    EXPECT_EQ(view.tangentUp, 0.57699645f);
    EXPECT_EQ(view.tangentDown, 0.57699645f);
    EXPECT_NEAR(view.tangentLeft, 1920.0f / 1080.0f * 0.57699645f, 1e-6f);
    anaglyph.Submit(Sizes(1920, 1080));

    // The selector's Init(0, 0) before the first Resize, and a minimised
    // window later: finite tangents, and the frame buffer keeps its size.
    NullVR minimised;
    ASSERT_TRUE(minimised.Init(0, 0));
    minimised.BeginEye(0, view);
    // A size of 0 x 0 has no aspect ratio; the device must use 1, so left equals up instead of 0 /
    // 0 giving NaN.
    EXPECT_EQ(view.tangentLeft, 0.83849674f);
    EXPECT_EQ(view.tangentUp, 0.83849674f);
    minimised.EndEye(0);
    minimised.Resize(Sizes(kWidth, kHeight));
    // A minimised window reports zeros. The window size follows them while the framebuffer size
    // stays, as the next three checks show.
    minimised.Resize(QX::ScreenBufferSizes{0, 0, 0, 0});
    EXPECT_EQ(minimised.GetSizes().m_framebufferWidth, kWidth);
    EXPECT_EQ(minimised.GetSizes().m_framebufferHeight, kHeight);
    EXPECT_EQ(minimised.GetSizes().m_windowWidth, 0);
    minimised.BeginEye(0, view);
    // The aspect ratio comes from the kept framebuffer size, which is 4:3, so the tangent is the
    // same as before the window was minimised.
    EXPECT_NEAR(view.tangentLeft, 4.0f / 3.0f * 0.83849674f, 1e-6f);
    minimised.EndEye(0);
}

TEST_F(DesktopVRTest, AnaglyphEyesWriteTheirOwnChannels)
{
    AnaglyphVR device(nullptr);
    ASSERT_TRUE(device.Init(0, 0));
    device.Resize(Sizes(kWidth, kHeight));
    device.GetEyeDepthTexture(0);
    device.BindDrawTarget();
    // Alpha is cleared to 0 too, so a channel that an eye's mask blocks still reads 0 afterwards.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // Eye 0 whitens x < 200, eye 1 x >= 120; the device does not clear
    // between them.
    Pixels<uint8_t> afterLeft;
    DrawFrame(device, Sizes(kWidth, kHeight), [&](int eye) {
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_SCISSOR_TEST);
        // Eye 0 covers x 0 to 199 and eye 1 x 120 to the right edge, which leaves 120 to 199
        // painted by both.
        glScissor(eye == 0 ? 0 : 120, 0, eye == 0 ? 200 : kWidth - 120, kHeight);
        // Both eyes clear to the same white, and glClear obeys the colour mask, so any difference
        // in the result comes from the masks alone.
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        if (eye == 0)
            afterLeft = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    });
    struct Expect
    {
        int x;
        uint8_t rgba[4];
    };
    // Eye 0 writes red and alpha. The probe at 250 lies outside its box and keeps the zeros of the
    // first clear.
    for (const Expect& e : {Expect{10, {255, 0, 0, 255}}, Expect{150, {255, 0, 0, 255}}, Expect{250, {0, 0, 0, 0}}})
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(afterLeft.At(e.x, 100, c), e.rgba[c]) << "eye 0, x " << e.x << " channel " << c;

    // The window shows both.
    const Pixels<uint8_t> window = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
    // Red comes from eye 0 and green and blue from eye 1: x 10 is red, the overlap at 150 is white
    // and 250 is cyan.
    for (const Expect& e :
         {Expect{10, {255, 0, 0, 255}}, Expect{150, {255, 255, 255, 255}}, Expect{250, {0, 255, 255, 255}}})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(window.At(e.x, 100, c), e.rgba[c]) << "window, x " << e.x << " channel " << c;
    // Starts out all false so that the check passes only if the query really returned a fully open
    // mask; a mask left narrowed would tint whatever is drawn next.
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    EXPECT_EQ(device.GetViewCount(), 2);
    // Submit does not reset the eye: it stays at the last one drawn.
    EXPECT_EQ(device.GetCurrentEye(), 1);
    // No project: the first separation stays.
    EXPECT_EQ(device.GetEyeSeparation(), 0.032f);
}

// Rz(1.570796) x C x Ry(-+0.017453279) in numpy, for every direction the
// file lists, against the device's orientations.
const char* const k_orientationCheck = R"PY(
import sys
import numpy as np

def rot(axis, angle):
    c, s = np.cos(angle), np.sin(angle)
    x, y, z = axis
    m = np.eye(4)
    m[:3, :3] = [[c + x*x*(1-c), x*y*(1-c) - z*s, x*z*(1-c) + y*s],
                 [y*x*(1-c) + z*s, c + y*y*(1-c), y*z*(1-c) - x*s],
                 [z*x*(1-c) - y*s, z*y*(1-c) + x*s, c + z*z*(1-c)]]
    return m

worst = 0.0
for row in np.loadtxt(sys.argv[1], ndmin=2):
    d = row[0:3] / np.linalg.norm(row[0:3])
    eye = int(row[3])
    got = row[4:20].reshape(4, 4, order="F")
    h = np.hypot(d[0], d[1])
    C = np.array([[0, -1, 0, 0], [-d[2], 0, h, 0], [-h, 0, -d[2], 0], [0, 0, 0, 1]], dtype=float).T
    R = rot((0, 1, 0), -0.017453279 if eye == 0 else 0.017453279)
    expected = rot((0, 0, 1), 1.570796) @ C @ R
    worst = max(worst, np.abs(got - expected).max())
print("largest difference", worst)
sys.exit(0 if worst < 1e-5 else 1)
)PY";

// Draws frames while the scene moves the camera, then compares the camera with its state before
// the frame and the eye orientations with numpy.
TEST_F(DesktopVRTest, AnaglyphFollowsTheCameraAndPutsItBack)
{
    VRTest::MountResources();
    Core core(glm::ivec2(96, 96), true);
    QX::Camera* camera = core.GetCamera();
    ASSERT_NE(camera, nullptr);
    AnaglyphVR device(&core);
    ASSERT_TRUE(device.Init(0, 0));

    // Level, rising and falling directions, mostly not of unit length. The reference depends on
    // the pitch alone: (0, 1, 0) and (1, 0, 0) both have d[2] = 0 and h = 1 and expect the same
    // matrices.
    const glm::vec3 directions[] = {{0.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 0.0f},   {0.3f, 0.8f, -0.5f},
                                    {-0.6f, -0.2f, 0.7f}, {0.0f, -1.0f, 0.2f}, {0.5f, 0.5f, 0.0f}};
    std::ostringstream rows;
    // Nine significant digits carry a float through text without loss.
    rows.precision(9);
    for (const glm::vec3& direction : directions)
    {
        camera->SetPosition(glm::vec3(0.5f, -1.5f, 1.5f));
        camera->SetDirection(direction);
        camera->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        camera->UpdateViewMatrix();
        // Read back from the camera instead of reusing the values set, so the exact comparisons
        // after the frame hold even if a setter adjusts its input.
        const glm::vec3 position = camera->GetPosition();
        const glm::vec3 forward = camera->GetDirection();
        const glm::vec3 up = camera->GetUp();
        const glm::mat4 viewMatrix = camera->GetViewMatrix();

        const std::vector<EyeView> views = DrawFrame(device, Sizes(kWidth, kHeight), [&](int eye) {
            // The application moves the camera for each eye.
            camera->SetPosition(position + glm::vec3(eye == 0 ? -0.3f : 0.4f, 0.1f, 2.0f));
            // Direction and up are changed too, so that each part of the camera's state has to be
            // put back, not just the position.
            camera->SetDirection(glm::vec3(0.2f, 0.0f, -1.0f));
            camera->SetUp(glm::vec3(1.0f, 0.0f, 0.0f));
            camera->UpdateViewMatrix();
        });
        ASSERT_EQ(views.size(), 2u);
        // Compared without tolerance: the device has to return the very values, and the view
        // matrix with them.
        EXPECT_EQ(camera->GetPosition(), position);
        EXPECT_EQ(camera->GetDirection(), forward);
        EXPECT_EQ(camera->GetUp(), up);
        EXPECT_EQ(camera->GetViewMatrix(), viewMatrix);
        for (int eye = 0; eye < 2; ++eye)
        {
            // Half the separation of 0.032 to either side. The shifts of -0.3 and 0.4 made by the
            // scene must not show up here.
            EXPECT_EQ(views[eye].position, glm::vec3(eye == 0 ? -0.016f : 0.016f, 0.0f, 0.0f));
            // A row holds 20 numbers: three for the direction, one for the eye and 16 for the
            // matrix in column order, which the script reads back with order="F".
            VRTest::AppendRow(rows, forward);
            rows << ' ' << eye;
            VRTest::AppendRow(rows, views[eye].orientation, 4);
            rows << '\n';
        }
    }
    // All twelve rows, six directions with two eyes each, are judged in a single Python run.
    VRTest::ExpectPythonAccepts(k_orientationCheck, rows.str(), "anaglyph");
}

TEST_F(DesktopVRTest, AnaglyphSeparationGrowsWithTheProjectsDistance)
{
    UserCoordinateFrameTransformation transformation;
    QX::VRWorldTransform world;
    world.SetPosition(glm::vec3(1.0f, 2.0f, 0.0f));
    world.SetAnchor(glm::vec3(0.0f, 0.0f, 0.5f));
    // The pivot in the world: (1, 2, 0.5); the project 10 units from it.
    transformation.SetPosition(glm::vec3(1.0f, 2.0f + 6.0f, 0.5f + 8.0f));
    const float separation = AnaglyphVR::SeparationFor(transformation, world);
    // The project is (0, 6, 8) away from the pivot, a distance of 10. The result fits 2 x 10 x
    // tan(0.017453279), the angle by which the orientation check turns each eye, so both lines of
    // sight meet at that distance.
    EXPECT_NEAR(separation, 0.3491011f, 1e-6f);
    EXPECT_NEAR(-separation / 2.0f, -0.1745505f, 1e-6f);
}

TEST_F(DesktopVRTest, DesktopDevicesHandOutTheirControllersOnce)
{
    NullVR plain;
    AnaglyphVR anaglyph(nullptr);
    // The casts give the list a single element type, so both devices go through the same checks by
    // way of their base.
    for (DesktopVRDevice* device : {static_cast<DesktopVRDevice*>(&plain), static_cast<DesktopVRDevice*>(&anaglyph)})
    {
        ASSERT_TRUE(device->Init(0, 0));
        // A poll without a listener must neither crash nor use up the hand-out, which is still
        // expected further down.
        device->PollEvents(nullptr);
        VRTest::RecordingListener listener;
        device->Update(0.016f);
        device->PollEvents(&listener);
        ASSERT_EQ(listener.calls,
                  std::vector<std::string>{"SetControllers devices 0 secondary right_controller#1 primary left_controller#0"});
        EXPECT_EQ(listener.lastSecondary->GetDeviceKind(), QX::VR::DEVICE_HAND);
        EXPECT_EQ(listener.lastPrimary->GetDeviceKind(), QX::VR::DEVICE_HAND);
        // The second poll adds no call: the controllers are announced once per Init, not once per
        // poll.
        device->PollEvents(&listener);
        EXPECT_EQ(listener.calls.size(), 1u);
        // The two hands are handed out as controllers but are not listed as tracked devices, hence
        // "devices 0" in the call above.
        EXPECT_TRUE(device->GetDevices().empty());
        EXPECT_EQ(device->GetHardwareType(), 5);
        EXPECT_EQ(device->GetTrackingSpace(), 1);
        EXPECT_EQ(device->GetHeadPosition(), glm::vec3(0.0f));
        EXPECT_TRUE(device->HasAButton());
        EXPECT_FALSE(device->IsHeadsetMounted());
        EXPECT_EQ(device->GetControllerModel(true), "");
        // Stand-still controllers copy poses and have no buttons.
        auto hand = std::static_pointer_cast<QX::VR::IHandController>(listener.lastPrimary);
        // With smoothing in effect, the second position would end up between x = 1 and x = 2;
        // reading exactly 2 shows that the setting is ignored.
        ConfigManager::SetFloatVariable("controllerSmoothing", 4.0f);
        hand->SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
        hand->SetPosition(glm::vec3(2.0f, 2.0f, 3.0f));
        ConfigManager::ResetVariable("controllerSmoothing");
        EXPECT_EQ(hand->GetPosition(), glm::vec3(2.0f, 2.0f, 3.0f));
        EXPECT_TRUE(hand->GetButtons().empty());
        EXPECT_TRUE(hand->GetAxes().empty());
        // Init starts over.
        ASSERT_TRUE(device->Init(0, 0));
        device->PollEvents(&listener);
        // A fresh Init announces the controllers again, which makes two calls in total.
        EXPECT_EQ(listener.calls.size(), 2u);
    }
    EXPECT_EQ(plain.GetEyeSeparation(), 0.032f);
}
