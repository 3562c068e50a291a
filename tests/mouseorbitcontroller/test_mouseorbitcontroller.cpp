// The desktop mouse's orbit controller on a running engine (Xvfb): the
// arcball mapping, a drag's rotation against numpy, the wheel, the
// on-screen cut plane and the cases that used to give NaN.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <epoxy/gl.h>

#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/matrixtext.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "engine/ovapplication.h"
#include "../engine/enginetestsupport.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "mouseorbitcontroller/mouseorbitcontroller.h"
#include "projects/itransformation.h"
#include "projects/projecttestsupport.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "taskmanager/taskmanager.h"
#include "qxframework/qxgui/keys.h"

namespace
{
using namespace QX::BasicEvents;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string Numbers(const glm::mat4& m)
{
    return OrvTest::MatrixText(m);
}

std::string Numbers(const glm::vec4& v)
{
    char text[128];
    std::snprintf(text, sizeof text, "%.9g,%.9g,%.9g,%.9g", v.x, v.y, v.z, v.w);
    return text;
}

bool Finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

class MouseOrbit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = EngineTest::StartWithWindow();
        ASSERT_NE(m_driver, nullptr);
        m_app = m_driver->GetApp();
        m_core = m_app->GetCore();
        m_app->SetScreenViewportSize(QX::ScreenBufferSizes{kWidth, kHeight, kWidth, kHeight});
        m_project = ProjectTest::OpenCurrentProject(m_core, ProjectTest::WriteSmallProjectFile("orbit", 1));
        ASSERT_TRUE(m_project->IsOpen());
        QX::Camera* camera = m_core->GetCamera();
        camera->SetPosition(glm::vec3(0.2f, -0.3f, 1.5f));
        camera->SetDirection(glm::normalize(glm::vec3(0.1f, 1.0f, -0.2f)));
        camera->SetFieldOfView(60.0f, static_cast<float>(kWidth) / kHeight);
        m_orbit.reset(new MouseOrbitController(m_core, camera));
    }
    void TearDown() override
    {
        m_orbit.reset();
        m_driver.reset();
    }

    void Button(int button, int action)
    {
        OnMouseButtonEvent event;
        event.m_button = button;
        event.m_action = action;
        m_orbit->OnEvent(event);
    }
    void Move(float x, float y, int width = kWidth, int height = kHeight)
    {
        OnMouseMoveEvent event;
        event.m_x = x;
        event.m_y = y;
        event.m_width = width;
        event.m_height = height;
        m_orbit->OnEvent(event);
    }
    void Key(int key, int action)
    {
        OnKeyEvent event;
        event.m_key = key;
        event.m_action = action;
        m_orbit->OnEvent(event);
    }
    void Scroll(float delta)
    {
        OnScrollEvent event;
        event.m_delta = delta;
        m_orbit->OnEvent(event);
    }
    glm::mat4 Matrix() const { return m_project->GetTransformation()->GetMatrix(); }

    std::unique_ptr<ExecutionDriver> m_driver;
    ovApplication* m_app = nullptr;
    Core* m_core = nullptr;
    VoxelProject* m_project = nullptr;
    std::unique_ptr<MouseOrbitController> m_orbit;
};
} // namespace

TEST(MouseOrbitArcball, CursorOntoTheBall)
{
    struct Case
    {
        float x, y;
        int width, height;
        glm::vec4 expected;
    } cases[] = {
        // Centre: the ball's front.
        {160, 120, 320, 240, {0, 0, -1, 1}},
        // Wider than tall: the circle spans the height, so a quarter of the
        // width from the left is already past the rim.
        {40, 120, 320, 240, {-1, 0, 0, 1}},
        {160, 0, 320, 240, {0, 1, 0, 1}},
        // Taller than wide: the circle spans the width.
        {120, 60, 240, 320, {0, 0.8333333f, -0.5527708f, 1}},
        {0, 160, 240, 320, {-1, 0, 0, 1}},
        // A corner: clamped, then onto the rim at 45 degrees.
        {320, 240, 320, 240, {0.70710678f, -0.70710678f, 0, 1}},
        // Half-way inside.
        {200, 120, 320, 240, {0.3333333f, 0, -0.9428090f, 1}},
    };
    for (const Case& c : cases)
    {
        const glm::vec4 p = MouseOrbitController::ArcballPoint(c.x, c.y, c.width, c.height);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.expected[i], p[i], 1e-6) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
    }
}

// Directions that give no axis, or a projection without an inverse, turn
// nothing; the result is always finite.
TEST(MouseOrbitArcball, DegenerateCasesGiveTheIdentity)
{
    const glm::mat4 projection = glm::perspective(1.0f, 4.0f / 3.0f, 0.07f, 100.0f);
    const glm::mat4 identity(1.0f);
    const glm::vec4 front(0, 0, -1, 1);
    struct Case
    {
        const char* what;
        glm::vec4 a, p;
        glm::mat4 projection, viewModel;
    } cases[] = {
        {"same point", front, front, projection, identity},
        {"opposite rim points", {1, 0, 0, 1}, {-1, 0, 0, 1}, glm::ortho(-1.f, 1.f, -1.f, 1.f, -1.f, 1.f), identity},
        {"zero projection", front, {0.5f, 0, -0.8660254f, 1}, glm::mat4(0.0f), identity},
        {"zero model", front, {0.5f, 0, -0.8660254f, 1}, projection, glm::mat4(0.0f)},
        {"nearly equal", front, {1e-9f, 0, -1, 1}, projection, identity},
    };
    for (const Case& c : cases)
    {
        const glm::mat4 r = MouseOrbitController::ArcballRotation(c.a, c.p, c.projection, c.viewModel);
        EXPECT_TRUE(Finite(r)) << c.what;
        EXPECT_EQ(identity, r) << c.what;
    }
}

// A drag's rotation against numpy: the points through numpy's inverse
// matrices, the turn by Rodrigues' formula, applied as rotation x R.
TEST_F(MouseOrbit, ADragTurnsTheProjectAsNumpyDoes)
{
    QX::Camera* camera = m_core->GetCamera();
    ITransformation* transformation = m_project->GetTransformation();
    transformation->SetRotation(glm::rotate(glm::mat4(1.0f), 0.4f, glm::normalize(glm::vec3(1, 2, 3))));
    const glm::mat4 model = Matrix();
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    EXPECT_TRUE(m_orbit->IsDragging());
    Move(150, 110);
    // The first point only starts the drag.
    EXPECT_EQ(model, Matrix());
    // The same point again: nothing turns.
    Move(150, 110);
    EXPECT_EQ(model, Matrix());
    Move(215, 70);
    const glm::mat4 turned = Matrix();
    EXPECT_NE(model, turned);
    EXPECT_TRUE(m_project->GetIsTransformationDirty());

    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
def mat(text):
    return np.array([float(v) for v in text.split(',')], np.float64).reshape(4, 4).T
def vec(text):
    return np.array([float(v) for v in text.split(',')], np.float64)
projection, view, model, turned = (mat(t) for t in sys.argv[1:5])
a, p = vec(sys.argv[5]), vec(sys.argv[6])
def direction(point):
    eye = np.linalg.inv(projection) @ point
    eye = eye / eye[3]
    d = np.linalg.inv(view @ model)[:3, :3] @ eye[:3]
    return d / np.linalg.norm(d)
da, dp = direction(a), direction(p)
angle = np.arccos(min(1.0, float(da @ dp)))
k = np.cross(da, dp)
k = k / np.linalg.norm(k)
K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
R = np.eye(4)
R[:3, :3] = np.eye(3) + np.sin(angle) * K + (1 - np.cos(angle)) * K @ K
want = model @ R
error = np.abs(want - turned).max()
print('angle %.6f error %.3g' % (angle, error))
sys.exit(0 if error < 1e-5 and angle > 0.05 else 1)
)",
                                                            {Numbers(camera->GetProjectionMatrix()),
                                                             Numbers(camera->GetViewMatrix()), Numbers(model),
                                                             Numbers(turned),
                                                             Numbers(MouseOrbitController::ArcballPoint(150, 110, kWidth, kHeight)),
                                                             Numbers(MouseOrbitController::ArcballPoint(215, 70, kWidth, kHeight))});
    EXPECT_EQ(0, check.exitCode) << check.output;

    // Release ends the drag: the next press starts afresh.
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_RELEASE);
    EXPECT_FALSE(m_orbit->IsDragging());
    Move(10, 10);
    EXPECT_EQ(turned, Matrix());
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    Move(100, 100);
    EXPECT_EQ(turned, Matrix());
    // Other buttons do not drag.
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_RELEASE);
    Button(QX::KEY_MOUSE_LEFT, QX::KEY_ACTION_PRESS);
    EXPECT_FALSE(m_orbit->IsDragging());
}

TEST_F(MouseOrbit, TheWheelZoomsOneStepPerWholeOffset)
{
    ITransformation* transformation = m_project->GetTransformation();
    const float scale = transformation->GetScale();
    Scroll(0.5f);
    EXPECT_FALSE(m_orbit->IsZoomPending());
    Scroll(0.6f);
    EXPECT_TRUE(m_orbit->IsZoomPending());
    EXPECT_EQ(0.0f, m_orbit->GetScrollAccumulator());
    // Applied at the next frame, once.
    EXPECT_FLOAT_EQ(scale, transformation->GetScale());
    m_orbit->Update();
    EXPECT_FLOAT_EQ(scale * 1.02f, transformation->GetScale());
    m_orbit->Update();
    EXPECT_FLOAT_EQ(scale * 1.02f, transformation->GetScale());
    Scroll(-1.0f);
    m_orbit->Update();
    EXPECT_FLOAT_EQ(scale * 1.02f * 0.98f, transformation->GetScale());

    // With a menu open the wheel is the menu's, unless the middle button is
    // held.
    m_orbit->SetMenuOpen(true);
    Scroll(2.0f);
    EXPECT_FALSE(m_orbit->IsZoomPending());
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    Scroll(2.0f);
    EXPECT_TRUE(m_orbit->IsZoomPending());
}

TEST_F(MouseOrbit, LeftShiftShowsACutPlaneThatTheWheelMovesAndSpaceFlips)
{
    OctreeDriver* octree = m_project->GetOctree();
    const ITransformation::Box box = m_project->GetTransformation()->GetBoundingBox();
    const glm::vec3 extent = (box.second - box.first) * 0.5f;
    const float reach = std::max(extent.x, std::max(extent.y, extent.z)) * 1.733f;

    // Auto-repeat does not toggle.
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_REPEAT);
    EXPECT_FALSE(m_orbit->IsCutPlaneMode());
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_PRESS);
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_REPEAT);
    EXPECT_TRUE(m_orbit->IsCutPlaneMode());
    m_orbit->Update();
    EXPECT_TRUE(m_project->HasOnScreenCutPlaneConfig());
    EXPECT_FLOAT_EQ(reach, m_orbit->GetCutPlaneReach());
    ASSERT_FALSE(octree->GetCutPlaneList().empty());
    EXPECT_EQ(glm::vec4(-1, 0, 0, 0.6f * reach), octree->GetCutPlaneList()[0]);

    // The wheel moves it by 0.02 of the reach, never past 1, and no zoom.
    Scroll(1.0f);
    EXPECT_FALSE(m_orbit->IsZoomPending());
    EXPECT_FLOAT_EQ(0.62f, m_orbit->GetCutPlaneFraction());
    for (int i = 0; i < 30; ++i)
        Scroll(1.0f);
    EXPECT_FLOAT_EQ(1.0f, m_orbit->GetCutPlaneFraction());
    Scroll(-1.0f);
    EXPECT_FLOAT_EQ(0.98f, m_orbit->GetCutPlaneFraction());
    // Space flips it.
    Key(QX::KEY_SPACE, QX::KEY_ACTION_PRESS);
    EXPECT_EQ(glm::vec3(1, 0, 0), m_orbit->GetCutPlaneNormal());
    EXPECT_FLOAT_EQ(-0.98f, m_orbit->GetCutPlaneFraction());
    m_orbit->Update();
    EXPECT_EQ(glm::vec4(1, 0, 0, -0.98f * reach), octree->GetCutPlaneList()[0]);

    // A drag tilts the plane, not the volume.
    const glm::mat4 model = Matrix();
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    Move(160, 120);
    Move(200, 90);
    EXPECT_EQ(model, Matrix());
    EXPECT_NE(glm::vec3(1, 0, 0), m_orbit->GetCutPlaneNormal());
    EXPECT_NEAR(1.0f, glm::length(m_orbit->GetCutPlaneNormal()), 1e-5f);

    // Releasing Left Shift hides it: no further updates of the plane.
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_RELEASE);
    EXPECT_FALSE(m_orbit->IsCutPlaneMode());
    const glm::vec4 last = octree->GetCutPlaneList()[0];
    Scroll(1.0f);
    m_orbit->Update();
    EXPECT_EQ(last, octree->GetCutPlaneList()[0]);
}

// A headset in use or no project: all input is ignored and cut-plane mode
// ends.
TEST_F(MouseOrbit, DisabledOrWithoutAProjectNothingHappens)
{
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_PRESS);
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    m_orbit->SetDisabled(true);
    EXPECT_FALSE(m_orbit->IsCutPlaneMode());
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_PRESS);
    EXPECT_FALSE(m_orbit->IsCutPlaneMode());
    Scroll(5.0f);
    EXPECT_FALSE(m_orbit->IsZoomPending());
    const glm::mat4 model = Matrix();
    Move(100, 100);
    Move(200, 50);
    EXPECT_EQ(model, Matrix());
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    EXPECT_FALSE(m_orbit->IsDragging());

    m_orbit->SetDisabled(false);
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_PRESS);
    EXPECT_TRUE(m_orbit->IsCutPlaneMode());
    m_core->SetProject(nullptr);
    Key(QX::KEY_SPACE, QX::KEY_ACTION_PRESS);
    EXPECT_FALSE(m_orbit->IsCutPlaneMode());
    Button(QX::KEY_MOUSE_MIDDLE, QX::KEY_ACTION_PRESS);
    EXPECT_FALSE(m_orbit->IsDragging());
    m_orbit->Update();
}

// A project without extent and without a mesh set (its meshes still to
// come) keeps the reach; the plane stays finite.
TEST_F(MouseOrbit, ACutPlaneWithoutExtentOrMeshesKeepsTheReach)
{
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_PRESS);
    m_orbit->Update();
    const float reach = m_orbit->GetCutPlaneReach();
    ASSERT_GT(reach, 0.0f);
    // A project that has not opened its file yet has no mesh set.
    VoxelProject* bare = new VoxelProject(m_core, false);
    bare->Init();
    bare->SetIsCurrent(true);
    m_core->SetProject(bare);
    m_project = bare;
    ASSERT_NE(nullptr, bare->GetTransformation());
    bare->GetTransformation()->SetBoundingBox(glm::vec3(0.0f), glm::vec3(0.0f));
    ASSERT_EQ(nullptr, bare->GetMeshSetPtr());
    ASSERT_FALSE(bare->HasOnScreenCutPlaneConfig());
    m_orbit->Update();
    EXPECT_EQ(reach, m_orbit->GetCutPlaneReach());
    EXPECT_TRUE(bare->HasOnScreenCutPlaneConfig());
    const std::vector<glm::vec4> planes = bare->GetOctree()->GetCutPlaneList();
    ASSERT_FALSE(planes.empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(planes[0][i]));
    EXPECT_EQ(glm::vec4(-1, 0, 0, 0.6f * reach), planes[0]);
}

// The application creates, registers and drives its own controller.
TEST_F(MouseOrbit, TheApplicationRoutesTheMouseToIt)
{
    const glm::mat4 model = Matrix();
    OnMouseButtonEvent press;
    press.m_button = QX::KEY_MOUSE_MIDDLE;
    press.m_action = QX::KEY_ACTION_PRESS;
    m_app->OnMousePressed(press);
    for (float x : {160.0f, 220.0f})
    {
        OnMouseMoveEvent move;
        move.m_x = x;
        move.m_y = 120.0f;
        move.m_width = kWidth;
        move.m_height = kHeight;
        m_app->OnMouseMove(move);
    }
    EXPECT_NE(model, Matrix());
    const float scale = m_project->GetTransformation()->GetScale();
    OnScrollEvent wheel;
    wheel.m_delta = -1.0f;
    m_app->OnScrollEvent(wheel);
    m_app->Update(0.016f);
    EXPECT_FLOAT_EQ(scale * 0.98f, m_project->GetTransformation()->GetScale());
}

// Drawn (Xvfb, llvmpipe): a converted 64^3 volume with a bright box in each
// x half; after Left Shift and the wheel bring the plane to the centre, one
// update leaves the picture of numpy's maximum over the kept half only.
TEST_F(MouseOrbit, TheCutPlaneKeepsHalfTheVolumeAsNumpyProjectsIt)
{
    const std::string folder = OrvTest::MakeScratchDir("cutcube");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
v = np.zeros((64, 64, 64), np.uint8)
v[20:44, 8:30, 6:26] = 255    # z, y, x: low x
v[12:50, 36:58, 38:60] = 255  # high x
tifffile.imwrite(sys.argv[1], v)
np.save(sys.argv[2], v)
)PY",
                                                           {folder + "/cube.tif", folder + "/cube.npy"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = OrvTest::RunCommand(
        OrvTest::ShellQuote(ORV_HOST_PATH) + " convert " + OrvTest::ShellQuote(folder + "/cube.tif") + " -o " +
        OrvTest::ShellQuote(folder + "/out/cube.orv") + " 2>&1");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    m_project = ProjectTest::OpenCurrentProject(m_core, folder + "/out/cube.orv");
    ASSERT_TRUE(m_project->IsOpen());
    m_project->LoadFirstFrame();
    // The maximum-intensity model (the emission models do without planes).
    ASSERT_NE(nullptr, m_project->GetRenderSchemes());
    RenderSchemes::Render* render = m_project->GetRenderSchemes()->GetCurrentRender();
    ASSERT_NE(nullptr, render);
    render->EnableOption("MAXPROJECTION", true, true);

    // Left Shift: the first update places the plane at 0.6 of its reach;
    // then 30 steps down bring it to the centre and one update sets it.
    Key(QX::KEY_LEFT_SHIFT, QX::KEY_ACTION_PRESS);
    m_orbit->Update();
    for (int i = 0; i < 30; ++i)
        Scroll(-1.0f);
    EXPECT_NEAR(0.0f, m_orbit->GetCutPlaneFraction(), 1e-5f);
    m_orbit->Update();

    // An orthographic camera on the model's z axis, half a voxel a pixel.
    const ITransformation& placement = *m_project->GetTransformation();
    const glm::mat4 m = placement.GetCorrectedTransform();
    const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
    QX::Camera camera;
    camera.SetUp(glm::normalize(glm::vec3(m[1])));
    camera.SetPosition(centre + 3.0f * glm::normalize(glm::vec3(m[2])));
    camera.SetTarget(centre);
    camera.SetNearFar(0.1f, 10.0f);
    camera.SetPixelsPerRadian(200.0f);
    camera.UpdateProjection();
    const float unit = glm::length(glm::vec3(m[0])) * 0.5f;
    camera.SetProjectionMatrix(glm::ortho(-0.5f * kWidth * unit, 0.5f * kWidth * unit, -0.5f * kHeight * unit,
                                          0.5f * kHeight * unit, 0.1f, 10.0f));
    QX::FrameBuffer frame;
    frame.Create(kWidth, kHeight, true, false, true, false);
    OrvTest::Pixels<uint8_t> pixels;
    bool complete = false;
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60);)
    {
        // The application's frame: the controller, then the project.
        m_orbit->Update();
        m_project->Update(0.016f);
        TaskManager::GetInstance()->Update();
        frame.Bind();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_project->OnNonUIRender(frame.GetDepthTexture()->name, false, &camera);
        frame.BindForRead();
        pixels = OrvTest::ReadRGBA(0, 0, kWidth, kHeight);
        if (!m_project->IsBusy())
        {
            complete = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(complete) << "the volume did not finish loading";
    EXPECT_TRUE(render->IsOptionEnabled("CUT_PLANE"));
    EXPECT_TRUE(render->IsOptionEnabled("MAXPROJECTION"));
    EXPECT_EQ(1, m_project->GetOctree()->GetCutPlaneCount());
    const glm::vec4 plane = m_project->GetOctree()->GetCutPlaneList()[0];
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(np.float64)[..., :3].max(axis=2)
vol = np.load(sys.argv[2]).astype(np.float64)
inv = np.array([float(x) for x in sys.argv[3].split(",")]).reshape(4, 4).T
normal = np.array([float(x) for x in sys.argv[4].split(",")])[:3]
h, w = img.shape
ys, xs = np.mgrid[0:h, 0:w]
ndc = np.stack([(xs + 0.5) / w * 2 - 1, 1 - (ys + 0.5) / h * 2, np.zeros_like(xs, float), np.ones_like(xs, float)], -1)
p = ndc @ inv.T
p = p[..., :3] / p[..., 3:]
i = np.floor(p[..., 0] + 32).astype(int)
j = np.floor(p[..., 1] + 32).astype(int)
inside = (i >= 0) & (i < 64) & (j >= 0) & (j < 64)
def seen(volume):
    mip = volume.max(axis=0)  # [y, x]
    out = np.zeros((h, w))
    out[inside] = mip[j[inside], i[inside]]
    return out
# The half the normal points into is kept (x below the centre for -x): the
# plane starts outside the box's face and the wheel moves it in.
x = np.arange(64) + 0.5 - 32
low, high = vol.copy(), vol.copy()
low[:, :, x > 0] = 0
high[:, :, x < 0] = 0
def corr(a, b):
    return np.corrcoef(a.ravel(), b.ravel())[0, 1]
c_low, c_high, c_all = corr(img, seen(low)), corr(img, seen(high)), corr(img, seen(vol))
kept = 'low' if normal[0] < 0 else 'high'
print('normal %s: correlation with the low half %.3f, the high half %.3f, the whole %.3f' %
      (normal, c_low, c_high, c_all))
c_kept = c_low if kept == 'low' else c_high
sys.exit(0 if c_kept >= 0.95 and c_all < 0.8 else 1)
)PY",
                                                              pixels,
                                                              {folder + "/cube.npy",
                                                               OrvTest::MatrixText(glm::inverse(
                                                                   camera.GetProjectionMatrix() *
                                                                   camera.GetViewMatrix() * m)),
                                                               OrvTest::MatrixText(glm::mat4(plane, plane, plane, plane))});
    EXPECT_EQ(0, check.exitCode) << check.output;
    std::printf("%s", check.output.c_str());
}
