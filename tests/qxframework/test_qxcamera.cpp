// The camera's projection and view matrices against numpy's own
// perspective, frustum and look-at matrices, and its handling of eyes,
// targets and up hints that give no direction.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "numpyvalues.h"
#include "qxframework/qxcamera.h"

using CameraTest::Arg;
using CameraTest::ExpectNear;
using CameraTest::RunNumpy;
using QX::Camera;

namespace
{
// The usual OpenGL matrices, written from their textbook definitions.
const char* const k_matrices = R"(
import sys
def out(name, m):
    print(name, *np.asarray(m, dtype=np.float64).T.reshape(-1))
def frustum(l, r, b, t, n, f):
    return np.array([[2*n/(r-l), 0, (r+l)/(r-l), 0],
                     [0, 2*n/(t-b), (t+b)/(t-b), 0],
                     [0, 0, -(f+n)/(f-n), -2*f*n/(f-n)],
                     [0, 0, -1, 0]])
def perspective(fovy, aspect, n, f):
    g = 1/np.tan(np.radians(fovy)/2)
    return np.array([[g/aspect, 0, 0, 0], [0, g, 0, 0],
                     [0, 0, (f+n)/(n-f), 2*f*n/(n-f)], [0, 0, -1, 0]])
def look_at(eye, center, up):
    f = center - eye; f = f/np.linalg.norm(f)
    s = np.cross(f, up); s = s/np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.identity(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m
vec = lambda text: np.array([float(x) for x in text.split(',')])
n, f = 0.07, 100.0
out('perspective', perspective(60, 2, n, f))
out('square', frustum(-n, n, -n, n, n, f))
out('asymmetric', frustum(-0.8*n, 1.2*n, -1.1*n, 0.9*n, n, f))
eye, center, up = vec(sys.argv[1]), vec(sys.argv[2]), vec(sys.argv[3])
view = look_at(eye, center, up)
out('view', view)
out('cameraTransform', np.linalg.inv(view))
)";
} // namespace

TEST(Camera, ProjectionsMatchTheTextbookMatrices)
{
    const glm::vec3 eye(1.5f, -2.0f, 0.75f);
    const glm::vec3 target(-0.5f, 3.0f, 1.25f);
    const glm::vec3 up(0.1f, 0.2f, 2.0f); // not unit, not orthogonal to the view
    CameraTest::Values numpy = RunNumpy(k_matrices, {Arg(eye), Arg(target), Arg(up)});

    Camera camera;
    camera.SetNearFar(0.07f, 100.0f);
    camera.SetPosition(eye);
    camera.SetTarget(target);
    camera.SetUp(up);

    EXPECT_NEAR(camera.SetFieldOfView(60.0f, 2.0f), 1.1547f, 1e-4f);
    camera.UpdateProjection();
    const glm::mat4& p = camera.GetProjectionMatrix();
    EXPECT_NEAR(p[0][0], 0.866f, 1e-3f);
    EXPECT_NEAR(p[1][1], 1.732f, 1e-3f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
    ExpectNear(p, numpy["perspective"], 1e-5, "60 degrees, aspect 2");

    camera.SetFrustum(1.0f, 1.0f, 1.0f, 1.0f);
    camera.UpdateProjection();
    EXPECT_EQ(camera.GetProjectionMatrix()[2][0], 0.0f);
    EXPECT_EQ(camera.GetProjectionMatrix()[2][1], 0.0f);
    ExpectNear(camera.GetProjectionMatrix(), numpy["square"], 1e-5, "90-degree frustum");

    // A headset eye: the extents are tangents, as if the near plane were at 1.
    camera.SetFrustum(0.8f, 1.2f, 0.9f, 1.1f);
    camera.UpdateProjection();
    ExpectNear(camera.GetProjectionMatrix(), numpy["asymmetric"], 1e-5, "asymmetric frustum");

    // UpdateProjection rebuilt the view matrices too.
    ExpectNear(camera.GetViewMatrix(), numpy["view"], 1e-5, "view");
    ExpectNear(camera.GetCameraTransform(), numpy["cameraTransform"], 1e-5, "camera transform");
    EXPECT_EQ(glm::vec3(camera.GetCameraTransform()[3]), eye);
    EXPECT_EQ(camera.GetUp(), up) << "the hint is kept as given";

    // Clip distances alone change nothing until the projection is rebuilt.
    const glm::mat4 before = camera.GetProjectionMatrix();
    camera.SetNearFar(1.0f, 2.0f);
    EXPECT_EQ(camera.GetProjectionMatrix(), before);
    EXPECT_EQ(camera.GetFar(), 2.0f);
}

TEST(Camera, DirectionTargetAndTargetLock)
{
    Camera camera;
    camera.SetPosition(glm::vec3(1.0f, 1.0f, 1.0f));
    camera.SetDirection(glm::vec3(0.0f, 5.0f, 0.0f));
    EXPECT_EQ(camera.GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));

    // Without the lock the eye moves and the view keeps its direction.
    camera.SetPosition(glm::vec3(1.0f, 1.0f, 4.0f));
    EXPECT_EQ(camera.GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));

    // With it the camera turns to the target, which the length-5 direction
    // put 5 units in front of the first eye: (1, 6, 1).
    camera.SetTargetLock(true);
    camera.SetPosition(glm::vec3(1.0f, 6.0f, 4.0f));
    const glm::vec3 down = camera.GetDirection();
    EXPECT_NEAR(down.x, 0.0f, 1e-6f);
    EXPECT_NEAR(down.y, 0.0f, 1e-6f);
    EXPECT_NEAR(down.z, -1.0f, 1e-6f);
    camera.SetPosition(glm::vec3(4.0f, 2.0f, 1.0f));
    const glm::vec3 towards = camera.GetDirection();
    EXPECT_NEAR(towards.x, -0.6f, 1e-6f);
    EXPECT_NEAR(towards.y, 0.8f, 1e-6f);
    EXPECT_NEAR(towards.z, 0.0f, 1e-6f);

    camera.SetPixelsPerRadian(512.0f);
    camera.SetCapturing(true);
    EXPECT_EQ(camera.GetPixelsPerRadian(), 512.0f);
    EXPECT_TRUE(camera.IsCapturing());
}

TEST(Camera, DirectionlessInputKeepsAFiniteBasis)
{
    auto finite = [](const glm::mat4& m) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (!std::isfinite(m[c][r]))
                    return false;
        return true;
    };
    Camera camera;
    camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    camera.SetPosition(glm::vec3(0.0f, -2.0f, 1.0f));
    camera.SetDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.UpdateViewMatrix();
    const glm::mat4 level = camera.GetCameraTransform();

    // A zero direction and a target on the eye leave the view as it was.
    camera.SetDirection(glm::vec3(0.0f));
    camera.SetTarget(camera.GetPosition());
    camera.SetTargetLock(true);
    camera.SetPosition(camera.GetPosition());
    camera.UpdateViewMatrix();
    EXPECT_EQ(camera.GetDirection(), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(camera.GetCameraTransform(), level);
    camera.SetTargetLock(false);

    // Straight down, along the up hint: the side axis stays the last one.
    camera.SetDirection(glm::vec3(0.0f, 0.0f, -3.0f));
    camera.UpdateViewMatrix();
    const glm::mat4 down = camera.GetCameraTransform();
    ASSERT_TRUE(finite(down));
    EXPECT_EQ(glm::vec3(down[0]), glm::vec3(level[0])) << "right";
    EXPECT_EQ(glm::vec3(down[2]), glm::vec3(0.0f, 0.0f, 1.0f)) << "back";
    EXPECT_NEAR(glm::dot(glm::vec3(down[1]), glm::vec3(0.0f, 1.0f, 0.0f)), 1.0f, 1e-6f) << "up is the old forward";

    // Then along the last side axis with a zero hint: the last up axis
    // gives the side.
    camera.SetUp(glm::vec3(0.0f));
    camera.SetDirection(glm::vec3(-1.0f, 0.0f, 0.0f));
    camera.UpdateViewMatrix();
    ASSERT_TRUE(finite(camera.GetViewMatrix()));
    const glm::mat4 side = camera.GetCameraTransform();
    EXPECT_EQ(glm::vec3(side[1]), glm::vec3(down[1])) << "the last up axis stays";
    EXPECT_EQ(glm::vec3(side[2]), glm::vec3(1.0f, 0.0f, 0.0f));
    // Still a rotation: orthonormal and right-handed.
    EXPECT_NEAR(glm::dot(glm::cross(glm::vec3(side[0]), glm::vec3(side[1])), glm::vec3(side[2])), 1.0f, 1e-6f);
}
