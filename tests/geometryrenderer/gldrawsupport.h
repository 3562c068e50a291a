#pragma once

// Drawing tests of the geometry renderer: the resource archive's programs
// and textures, an sRGB target with depth like the engine's scene target, a
// camera given by eye, target and field of view, and the same camera built by
// numpy for the checks.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "orvbuildsettings.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace GeometryTest
{
// A camera looking from eye to target with z up.
struct View
{
    glm::vec3 eye;
    glm::vec3 target;
    float fov = 40.0f;
    int width = OrvTest::GLContext::kWidth;
    int height = OrvTest::GLContext::kHeight;
    float nearDistance = 0.1f;
    float farDistance = 50.0f;

    QX::Camera Camera() const
    {
        QX::Camera camera;
        camera.SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
        camera.SetPosition(eye);
        camera.SetTarget(target);
        camera.SetNearFar(nearDistance, farDistance);
        camera.SetFieldOfView(fov, static_cast<float>(width) / static_cast<float>(height));
        camera.UpdateProjection();
        return camera;
    }

    // The arguments numpy's camera() of kProjection reads.
    std::string Arg() const
    {
        std::ostringstream out;
        out.precision(9);
        out << eye.x << ',' << eye.y << ',' << eye.z << ',' << target.x << ',' << target.y << ',' << target.z << ','
            << fov << ',' << width << ',' << height << ',' << nearDistance << ',' << farDistance;
        return out.str();
    }
};

inline std::string Arg(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << ',' << v.y << ',' << v.z;
    return out.str();
}

// The python side: camera(arg) -> (V, P, W, H) from View::Arg; project(points,
// camera) -> (x, y, depth) per point, x and y in pixels from the left and the
// top (pixel (c, r) covers [c, c + 1) x [r, r + 1)); ink(picture) -> a mask of
// pixels whose colour differs from the corner's background; vec(arg) -> a
// float array; focal(camera) -> pixels per unit at unit depth.
constexpr const char* kProjection = R"(
import sys
import numpy as np
def vec(arg):
    return np.array([float(v) for v in arg.split(',')])
def camera(arg):
    a = vec(arg)
    eye, target, fov, W, H, near, far = a[0:3], a[3:6], a[6], int(a[7]), int(a[8]), a[9], a[10]
    back = eye - target; back /= np.linalg.norm(back)
    right = np.cross([0.0, 0.0, 1.0], back); right /= np.linalg.norm(right)
    up = np.cross(back, right)
    V = np.eye(4); V[0, :3] = right; V[1, :3] = up; V[2, :3] = back; V[:3, 3] = -V[:3, :3] @ eye
    t = np.tan(np.radians(fov) / 2); aspect = W / H
    P = np.zeros((4, 4)); P[0, 0] = 1 / (t * aspect); P[1, 1] = 1 / t
    P[2, 2] = (near + far) / (near - far); P[2, 3] = 2 * far * near / (near - far); P[3, 2] = -1
    return V, P, W, H
def project(points, cam):
    V, P, W, H = cam
    points = np.atleast_2d(np.asarray(points, dtype=np.float64))
    view = (V @ np.c_[points, np.ones(len(points))].T).T
    clip = (P @ view.T).T
    ndc = clip[:, :3] / clip[:, 3:4]
    return (ndc[:, 0] + 1) / 2 * W, (1 - ndc[:, 1]) / 2 * H, -view[:, 2]
def focal(cam):
    V, P, W, H = cam
    return P[1, 1] * H / 2
def ink(picture, threshold=12):
    background = picture[0, 0, :3].astype(int)
    return np.abs(picture[:, :, :3].astype(int) - background).max(axis=2) > threshold
def check(problems, summary):
    print('; '.join(problems) or summary)
    sys.exit(1 if problems else 0)
)";

// Makes target a colour target with depth of that size (sRGB storage or
// not), binds it and clears it to black and far depth, written as given.
inline void BlackTarget(QX::FrameBuffer& target, int width, int height, bool sRGB)
{
    EXPECT_EQ(target.Create(width, height, true, false, true, sRGB), 0);
    target.Bind();
    glViewport(0, 0, width, height);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The programs and textures of the resource archive, on the process's one
// context; an sRGB target with depth to draw into.
class DrawTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
            QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        QX::TextureManager::GetInstance()->SetPath("Textures/");
    }

    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        QX::s_currentProgram = 0xFFFFFFFFu;
        CheckGLError(false);
    }
    void TearDown() override { EXPECT_FALSE(CheckGLError(true)); }

    // A target of that size, bound, cleared to the colour (bytes as stored)
    // and far depth.
    void Target(int width, int height, const glm::ivec3& background = glm::ivec3(0))
    {
        m_target.reset(new QX::FrameBuffer());
        ASSERT_EQ(m_target->Create(width, height, true, false, true, true), 0);
        m_width = width;
        m_height = height;
        Clear(background);
    }
    void Clear(const glm::ivec3& background)
    {
        m_target->Bind();
        glViewport(0, 0, m_width, m_height);
        // Written as given: no conversion of the clear colour.
        glDisable(GL_FRAMEBUFFER_SRGB);
        glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1.0f);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    OrvTest::Pixels<uint8_t> Read()
    {
        m_target->Bind();
        return OrvTest::ReadRGBA(0, 0, m_width, m_height);
    }
    void Check(const std::string& script, const OrvTest::Pixels<uint8_t>& picture, const std::vector<std::string>& args)
    {
        const OrvTest::ProcessResult checked = OrvTest::CheckPixels(std::string(kProjection) + script, picture, args);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }

    std::unique_ptr<QX::FrameBuffer> m_target;
    int m_width = 0;
    int m_height = 0;
};
} // namespace GeometryTest
