// The image displays drawn in a running engine with the scripted headset
// (Xvfb): each visible display of an active kind becomes one textured plane
// and, when highlighted, an orange outline, its grab box fitted to it; the
// planes drawn through the geometry renderer cover the quads numpy projects.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/menudriver.h"
#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "studio/imagedisplay.h"
#include "studio/imagerender.h"
#include "vrselector/vrselector.h"

namespace
{
std::string Arg(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << ',' << v.y << ',' << v.z;
    return out.str();
}

std::shared_ptr<QX::Texture> SolidTexture(const glm::u8vec4& colour)
{
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    texture->Bind(0);
    const std::vector<glm::u8vec4> texels(16, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    texture->Unbind();
    return texture;
}

class ImageRenderSession : public MenuTest::ToolSession
{
};

TEST_F(ImageRenderSession, VisibleDisplaysOfActiveKindsBecomePlanes)
{
    ASSERT_TRUE(m_core->GetVRSelector()->ShouldUseVirtualDisplay());
    ImageRender* render = m_core->GetImageRender();
    // The studio camera's mirror is there from the start.
    ASSERT_EQ(render->GetDisplaysOfKind(2).size(), 1u);
    const std::shared_ptr<QX::Texture> texture = SolidTexture(glm::u8vec4(230, 40, 20, 255));
    ImageDisplayPtr slide = std::make_shared<ImageDisplay>();
    slide->SetKind(0);
    slide->SetTexture(texture, glm::vec2(1920, 1080));
    slide->CreateInteractiveObject(true);
    slide->SetPosition(glm::vec3(0.2f, 1.0f, 1.2f));
    // Facing the camera below: the picture's depth runs up the screen.
    glm::mat4 rotation(1.0f);
    rotation[1] = glm::vec4(0, -1, 0, 0);
    rotation[2] = glm::vec4(0, 0, 1, 0);
    rotation[0] = glm::vec4(1, 0, 0, 0);
    slide->SetRotation(rotation);
    slide->SetScale(3.0f);
    ImageDisplayPtr hidden = std::make_shared<ImageDisplay>(*slide);
    hidden->SetKind(1);
    render->AddDisplay(slide);
    render->AddDisplay(hidden);

    GeometryRenderer* geometry = m_core->GetGeometryRenderer();
    const auto ours = [&] {
        size_t count = 0;
        for (const GeometryRenderer::Billboard& plane : geometry->GetPlanes())
            count += plane.texture == texture ? 1 : 0;
        return count;
    };
    // Kind 0 not active yet: nothing of ours.
    geometry->Clear(false);
    render->Update(0.0f);
    EXPECT_EQ(ours(), 0u);
    render->SetKindActive(0, true);
    geometry->Clear(false);
    render->Update(0.0f);
    ASSERT_EQ(ours(), 3u);
    const ImageDisplayQuad quad = ComputeImageDisplayQuad(*slide);
    size_t first = 0;
    while (geometry->GetPlanes()[first].texture != texture)
        ++first;
    for (size_t k = 0; k < 3; ++k)
    {
        const GeometryRenderer::Vertex& v =
            geometry->GetVertices()[static_cast<size_t>(geometry->GetPlanes()[first + k].vertexIndex)];
        EXPECT_NEAR(glm::distance(v.position, quad.corners[k]), 0.0f, 1e-6f) << k;
        EXPECT_EQ(v.color, glm::u8vec4(255));
    }
    // The grab box: the picture's shape, at corner 0, turned with it.
    const std::shared_ptr<InteractiveCuboid>& box = slide->GetInteractiveObject();
    EXPECT_NEAR(glm::distance(box->GetSize(), glm::vec3(0.1f, -0.02375f, 0.1f)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(box->m_position, quad.corners[0]), 0.0f, 1e-6f);
    EXPECT_EQ(box->m_rotation, rotation);

    // Highlighted: four orange segments along the edges (two ends each).
    slide->SetHighlighted(true);
    geometry->Clear(false);
    render->Update(0.0f);
    ASSERT_EQ(geometry->GetGlowLines().size(), 8u);
    for (int32_t end : geometry->GetGlowLines())
        EXPECT_EQ(geometry->GetVertices()[static_cast<size_t>(end)].color, glm::u8vec4(255, 153, 5, 255));

    // Drawn with a camera straight in front: the plane covers the quad
    // numpy projects (IoU), in the texture's colour.
    const glm::vec3 centre = 0.25f * (quad.corners[0] + quad.corners[1] + quad.corners[2] + quad.corners[3]);
    const glm::vec3 eye = centre + glm::vec3(0.0f, -1.0f, 0.0f);
    QX::Camera camera;
    camera.SetUp(glm::vec3(0, 0, 1));
    camera.SetPosition(eye);
    camera.SetTarget(centre);
    camera.SetNearFar(0.1f, 50.0f);
    camera.SetFieldOfView(40.0f, 320.0f / 240.0f);
    camera.UpdateProjection();
    slide->SetHighlighted(false);
    geometry->Clear(false);
    render->SetKindActive(3, true);
    slide->SetVisible(true);
    render->Update(0.0f);
    QX::FrameBuffer target;
    // A linear target: the texture's bytes arrive as they are.
    ASSERT_EQ(target.Create(320, 240, true, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, 320, 240);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    geometry->Draw(camera);
    target.Bind();
    const OrvTest::Pixels<uint8_t> picture = OrvTest::ReadRGBA(0, 0, 320, 240);
    target.Unbind();
    const OrvTest::ProcessResult checked = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw
def vec(a):
    return np.array([float(v) for v in a.split(',')])
eye, target = vec(sys.argv[2]), vec(sys.argv[3])
corners = [vec(a) for a in sys.argv[4:8]]
W, H, fov, near, far = 320, 240, 40.0, 0.1, 50.0
back = eye - target; back /= np.linalg.norm(back)
right = np.cross([0.0, 0.0, 1.0], back); right /= np.linalg.norm(right)
up = np.cross(back, right)
V = np.eye(4); V[0, :3] = right; V[1, :3] = up; V[2, :3] = back; V[:3, 3] = -V[:3, :3] @ eye
t = np.tan(np.radians(fov) / 2)
P = np.zeros((4, 4)); P[0, 0] = 1 / (t * W / H); P[1, 1] = 1 / t
P[2, 2] = (near + far) / (near - far); P[2, 3] = 2 * far * near / (near - far); P[3, 2] = -1
def project(p):
    c = P @ V @ np.append(p, 1.0)
    n = c[:3] / c[3]
    return (n[0] + 1) / 2 * W - 0.5, (1 - n[1]) / 2 * H - 0.5
a, b, c, d = corners
image = Image.new('L', (W, H), 0)
ImageDraw.Draw(image).polygon([project(p) for p in (a, b, d, c)], fill=1)
expected = np.array(image, bool)
picture = np.load(sys.argv[1])
drawn = np.abs(picture[:, :, :3].astype(int) - [230, 40, 20]).max(axis=2) < 40
iou = np.count_nonzero(expected & drawn) / max(1, np.count_nonzero(expected | drawn))
print('IoU %.3f, %d pixels, colours %s' % (iou, np.count_nonzero(drawn), np.unique(picture[:, :, :3].reshape(-1, 3), axis=0)[:6].tolist()))
sys.exit(0 if iou >= 0.9 and np.count_nonzero(expected) > 500 else 1)
)PY",
                                                             picture,
                                                             {Arg(eye), Arg(centre), Arg(quad.corners[0]),
                                                              Arg(quad.corners[1]), Arg(quad.corners[2]),
                                                              Arg(quad.corners[3])});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    render->RemoveDisplay(slide);
    render->RemoveDisplay(hidden);
}
} // namespace
