// Drawing with the engine's materials file and programs (from resources/) on
// the process's one context: a loaded cube through a render list under a
// known camera against numpy's projection of its corners, five instances of
// one mesh at numpy's projected places, what a render list collects and
// keeps, and the background: nothing, the green screen, and each face of a
// cube map looked at along its axis.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "materialmanager/materialfactory.h"
#include "modelfixtures.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/mesh.h"
#include "qxframework/qxscene/modelloader.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxscene/scenenode.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

using OrvTest::GLContext;
using QX::RenderList;
using QX::SceneNode;

namespace
{
// Draws through RenderList with the engine's own materials and reads the frame back to see whether
// objects and sky land where they should. DrawingTest prepares the search paths once, resets the
// shared context before every test, and builds the camera and the cube. Cube pictures go to a
// numpy script that projects the same corners on its own, so camera values and model matrices are
// passed to it as arguments. Other tests count collected proxies or look at the centre pixel. The
// materials must be loaded before the model, and the meshes uploaded before a draw.
constexpr float kFieldOfView = 50.0f;
// The eye lies off all axes, so the cube shows three faces and a swapped or mirrored axis would
// change the silhouette.
const glm::vec3 kEye(2.2f, -1.7f, 1.3f);
const glm::vec3 kTarget(0.1f, 0.0f, 0.0f);

// argv: NPY, W, H, eye xyz, target xyz, fov, then per object a 16-number
// model matrix (column by column) of a unit cube around the origin, then
// "--" and the expected colour of each object as RRGGBB. Projects each
// cube's corners with a look-at and a perspective of numpy's own and fills
// their convex hull (PIL): one blob per object at its place, in its colour,
// with a silhouette of IoU >= 0.9.
const char* const kSilhouetteScript = R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw
from scipy import ndimage
picture = np.load(sys.argv[1])[:, :, :3].astype(int)
w, h = int(sys.argv[2]), int(sys.argv[3])
eye, target = np.array(sys.argv[4:7], float), np.array(sys.argv[7:10], float)
fov = float(sys.argv[10])
rest = sys.argv[11:]
split = rest.index("--")
models = [np.array(rest[i:i + 16], float).reshape(4, 4).T for i in range(0, split, 16)]
colours = [np.array(list(bytes.fromhex(c)), int) for c in rest[split + 1:]]
f = -(target - eye) / np.linalg.norm(target - eye)   # camera's back axis
r = np.cross([0, 0, 1], f); r /= np.linalg.norm(r)
u = np.cross(f, r)
view = np.eye(4); view[:3, :3] = [r, u, f]; view[:3, 3] = -view[:3, :3] @ eye
t = np.tan(np.radians(fov) / 2); a = w / h; n, far = 0.1, 100.0
proj = np.array([[1 / (a * t), 0, 0, 0], [0, 1 / t, 0, 0],
                 [0, 0, -(far + n) / (far - n), -2 * far * n / (far - n)], [0, 0, -1, 0]])
corners = np.array([[x, y, z, 1] for x in (-.5, .5) for y in (-.5, .5) for z in (-.5, .5)]).T
def hull(points):
    points = sorted(map(tuple, points))
    def half(seq):
        out = []
        for p in seq:
            while len(out) >= 2 and np.cross(np.subtract(out[-1], out[-2]), np.subtract(p, out[-2])) <= 0:
                out.pop()
            out.append(p)
        return out
    return half(points)[:-1] + half(points[::-1])[:-1]
drawn = np.any(picture > 0, axis=2)
labels, count = ndimage.label(drawn)
problems = []
if count != len(models):
    problems.append("%d blobs, %d objects" % (count, len(models)))
union = np.zeros((h, w), bool)
for i, (model, colour) in enumerate(zip(models, colours)):
    clip = proj @ view @ model @ corners
    ndc = clip[:2] / clip[3]
    px = np.stack([(ndc[0] + 1) / 2 * w, (1 - ndc[1]) / 2 * h], axis=1)
    mask = Image.new("1", (w, h))
    ImageDraw.Draw(mask).polygon([tuple(p) for p in hull(px)], fill=1)
    mask = np.array(mask)
    union |= mask
    centre = (proj @ view @ model @ np.array([0, 0, 0, 1.0]))
    cx, cy = int((centre[0] / centre[3] + 1) / 2 * w), int((1 - centre[1] / centre[3]) / 2 * h)
    label = labels[cy, cx]
    if label == 0:
        problems.append("object %d: nothing drawn at its centre (%d, %d)" % (i, cx, cy))
        continue
    blob = labels == label
    iou = np.count_nonzero(blob & mask) / np.count_nonzero(blob | mask)
    inner = ndimage.binary_erosion(blob, iterations=2)
    seen = np.median(picture[inner], axis=0) if inner.any() else np.zeros(3)
    print("object %d at (%d, %d): IoU %.3f, colour %s (expected %s)" % (i, cx, cy, iou, seen, colour))
    if iou < 0.9:
        problems.append("object %d: IoU %.3f" % (i, iou))
    if np.abs(seen - colour).max() > 2:
        problems.append("object %d: colour %s, expected %s" % (i, seen, colour))
print("; ".join(problems) or "every object in place")
sys.exit(1 if problems else 0)
)PY";

// Derives from the plain GoogleTest class and uses the one shared context, so GL state left by
// other tests has to be reset in SetUp.
class DrawingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_FALSE(OrvTest::GetModelFixtures().root.empty());
        // GoogleTest runs the suite setup again when tests are repeated in one process; the flag
        // keeps the search path from being added a second time.
        static bool s_registered = false;
        if (s_registered)
            return;
        s_registered = true;
        // The engine's resources as a loose folder: Materials.xml, the
        // programs, the setting defaults; the fixtures' folder holds the
        // models and Textures/.
        QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
        // Comes after the search path, because the defaults of the settings are read from that
        // folder.
        ConfigManager::LoadConfig();
        const std::string textures = OrvTest::GetModelFixtures().root + "/Textures";
        // The folder must exist before the script writes into it; -p accepts one that is already
        // there.
        OrvTest::RunCommand("mkdir -p " + OrvTest::ShellQuote(textures));
        // The colours are given in the order of the cube faces +X, -X, +Y, -Y, +Z, -Z, which the
        // background test relies on. The 3 in the file name is the id it passes to DrawSkybox.
        OrvTest::RunCommand(std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(std::string(ORV_TEST_SOURCE_DIR) + "/makeskybox.py") +
                            " " + OrvTest::ShellQuote(textures + "/skybox_3.pvr") +
                            " ff0000 00ff00 0000ff ffff00 ff00ff 00ffff");
    }

    void SetUp() override
    {
        GLContext& context = OrvTest::SharedGLContext();
        ASSERT_TRUE(context.Valid());
        // The managers are single objects shared by the process, so their paths are set again for
        // each test in case another one changed them.
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
        QX::TextureManager::GetInstance()->SetPath("Textures/");
        // Forgets the program recorded by earlier tests, which may no longer be the one that GL
        // has current.
        QX::s_currentProgram = 0xFFFFFFFFu;
        glViewport(0, 0, context.Width(), context.Height());
        // Without the sRGB conversion, a colour of 0.5 is stored as about 128, and the bytes match
        // those computed from the template.
        glDisable(GL_FRAMEBUFFER_SRGB);
        // The background has to be black: the script takes any pixel with a channel above 0 as
        // drawn.
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // Fragments exactly at the cleared depth of 1.0 pass as well; with GL_LESS they would be
        // dropped.
        glDepthFunc(GL_LEQUAL);
        // glGetError returns one flag per call, so old errors are drained until none is left. What
        // TearDown finds then belongs to this test.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    void TearDown() override
    {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDisable(GL_DEPTH_TEST);
    }

    // Near, far, field of view and aspect must agree with the script, which has 0.1 and 100
    // written into it. A change here without one there shifts the expected silhouettes.
    QX::Camera Camera(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up = glm::vec3(0, 0, 1))
    {
        QX::Camera camera;
        camera.SetPosition(eye);
        camera.SetTarget(target);
        camera.SetUp(up);
        camera.SetNearFar(0.1f, 100.0f);
        camera.SetFieldOfView(kFieldOfView, static_cast<float>(GLContext::kWidth) / GLContext::kHeight);
        // The matrices are computed once all values are set; setters called later would need these
        // two calls again.
        camera.UpdateProjection();
        camera.UpdateViewMatrix();
        return camera;
    }

    std::unique_ptr<SceneNode> LoadCube()
    {
        // The factory is a member and not a local object, because the loader is given its bare
        // pointer and the materials are used after this method returns.
        m_factory.reset(new MaterialFactory());
        m_factory->LoadMaterialList();
        // Must come before Load, which asks the factory for the cube's material.
        m_loader.SetMaterialFactory(m_factory.get());
        std::unique_ptr<SceneNode> root(m_loader.Load("models/cube.bdae", true));
        // The meshes arrive as raw arrays and have no buffers until this call.
        root->UploadMeshes(true);
        return root;
    }

    // The template colour as RRGGBB of a frame buffer without sRGB.
    std::string TemplateColour(const glm::vec4& tint = glm::vec4(1.0f))
    {
        // Reads the colour from the template's default block instead of repeating it here, so an
        // edit of the materials file does not break the tests.
        const std::shared_ptr<QX::MaterialTemplate> litColor = m_factory->GetTemplate("LitColor");
        const QX::Parameter* diffuse = litColor->GetParameter("u_diffuseColor");
        float colour[4];
        // The block is raw bytes and the offset counts bytes, so the four floats are copied out
        // instead of read through a cast pointer.
        std::memcpy(colour, litColor->GetDefaults().data() + diffuse->offset, sizeof(colour));
        char text[8];
        // Adding 0.5 before the cut to int rounds to the nearest byte: 0.7 * 255 = 178.5 becomes
        // 179, printed as b3. Six digits and the terminator fit the 8 characters.
        std::snprintf(text, sizeof(text), "%02x%02x%02x", int(colour[0] * tint.r * 255 + 0.5f),
                      int(colour[1] * tint.g * 255 + 0.5f), int(colour[2] * tint.b * 255 + 0.5f));
        return text;
    }

    // The order of the arguments is the script's interface: size, eye, target, field of view,
    // matrices, separator, colours. The path of the picture is not in the list, as CheckPixels
    // supplies it.
    std::vector<std::string> SilhouetteArguments(const std::vector<glm::mat4>& models,
                                                 const std::vector<std::string>& colours)
    {
        std::vector<std::string> args = {std::to_string(GLContext::kWidth), std::to_string(GLContext::kHeight)};
        for (float v : {kEye.x, kEye.y, kEye.z, kTarget.x, kTarget.y, kTarget.z, kFieldOfView})
            args.push_back(std::to_string(v));
        // glm's first index is the column, so element 13 is model[3][1], the y of the translation.
        // The script reshapes the 16 numbers by rows and transposes them to get the same matrix.
        for (const glm::mat4& model : models)
            for (int i = 0; i < 16; ++i)
                args.push_back(std::to_string(model[i / 4][i % 4]));
        // The script finds the separator first and cuts what stands before it into groups of 16,
        // so the number of objects need not be passed.
        args.push_back("--");
        args.insert(args.end(), colours.begin(), colours.end());
        return args;
    }

    // Declared before the loader, so it is destroyed after it; the loader's pointer stays valid
    // for the loader's whole life.
    std::unique_ptr<MaterialFactory> m_factory;
    QX::ModelLoader m_loader;
};

// Red, green and blue of one pixel at the middle, where the camera's target is projected; alpha is
// dropped.
std::vector<uint8_t> CentrePixel()
{
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(GLContext::kWidth / 2, GLContext::kHeight / 2, 1, 1);
    return std::vector<uint8_t>(pixels.data.begin(), pixels.data.begin() + 3);
}
} // namespace

TEST_F(DrawingTest, ALoadedCubeLandsWhereNumpyProjectsIt)
{
    std::unique_ptr<SceneNode> root = LoadCube();
    SceneNode* cube = root->FindNode("Cube");
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(cube->m_renderProxies.size(), 1u);
    ASSERT_NE(cube->m_renderProxies[0].GetMaterial(), nullptr);
    EXPECT_EQ(cube->m_renderProxies[0].GetMaterial()->GetName(), "MaterialFactoryLitColor");
    // Shading would vary the colour across the faces, while the script expects a single one within
    // 2 steps per channel.
    cube->m_renderProxies[0].SetFullyLit(true);
    // The cube is turned by 0.35 radians, about 20 degrees, around its own centre and then moved.
    // The other order would swing the translation around as well.
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, -0.1f)) *
                            glm::rotate(glm::mat4(1.0f), 0.35f, glm::vec3(0, 0, 1));
    cube->m_localMatrices[0] = model;
    // The matrix was written directly into the vector, so the node has to be told before its world
    // matrix is asked for again.
    cube->MarkDirty();

    QX::Camera camera = Camera(kEye, kTarget);
    RenderList list;
    list.AddNode(root.get()).Draw(camera);
    // Drawing uses the list up: to draw the same nodes again, they must be added again.
    EXPECT_TRUE(list.GetProxies().empty());
    const OrvTest::ProcessResult check =
        OrvTest::CheckPixels(kSilhouetteScript, OrvTest::ReadRGBA(0, 0, GLContext::kWidth, GLContext::kHeight),
                             SilhouetteArguments({model}, {TemplateColour()}));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(DrawingTest, FiveInstanceMatricesGiveFiveBlobsWhereNumpyProjectsThem)
{
    std::unique_ptr<SceneNode> root = LoadCube();
    SceneNode* cube = root->FindNode("Cube");
    std::shared_ptr<QX::Mesh> mesh = std::static_pointer_cast<QX::Mesh>(cube->m_renderProxies[0].GetMesh());
    cube->m_renderProxies[0].SetFullyLit(true);
    // Five local matrices: the proxy copies get five world matrices and
    // leave the instances to the mesh's owner.
    cube->m_localMatrices.resize(5, glm::mat4(1.0f));
    std::vector<glm::mat4> instances;
    // Full or zero channels keep the products with the template colour simple: a tint of (1, 0, 0)
    // leaves its red byte and makes the others 00.
    const glm::vec4 tints[5] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
    std::vector<std::string> colours;
    for (int i = 0; i < 5; ++i)
    {
        // Across the view, apart on the screen.
        const glm::vec3 across = glm::vec3(0.63f, 0.78f, 0.0f) * (0.5f * (i - 2)) + glm::vec3(0, 0, 0.35f * (i % 2));
        // Each cube is scaled to a fifth and then moved. For i = 0 the move is (-0.63, -0.78, 0),
        // for i = 1 it is (-0.315, -0.39, 0.35): steps of about half a unit, every other one
        // raised. The blobs must not touch, as the script counts connected areas and wants five.
        instances.push_back(glm::translate(glm::mat4(1.0f), across) * glm::scale(glm::mat4(1.0f), glm::vec3(0.2f)));
        colours.push_back(TemplateColour(tints[i]));
    }
    // The count is set first; the two setters below get bare pointers without a length, so both
    // arrays must hold five elements.
    mesh->SetInstanceCount(5);
    mesh->SetInstanceMatrices(instances.data());
    mesh->SetInstanceColors(tints);
    // Setting the arrays and sending them to the GPU are separate steps; the draw reads what was
    // uploaded.
    mesh->UploadInstanceMatrices();
    mesh->UploadInstanceColors();

    QX::Camera camera = Camera(kEye, kTarget);
    RenderList list;
    list.AddNode(root.get());
    // Five matrices still make one proxy; the instances are not split into separate entries.
    ASSERT_EQ(list.GetProxies().size(), 1u);
    EXPECT_EQ(list.GetProxies()[0].GetWorldMatrices().size(), 5u);
    list.Draw(camera);
    const OrvTest::ProcessResult check =
        OrvTest::CheckPixels(kSilhouetteScript, OrvTest::ReadRGBA(0, 0, GLContext::kWidth, GLContext::kHeight),
                             SilhouetteArguments(instances, colours));
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(DrawingTest, ListsCollectEnabledSubtreesAndEmptyThemselvesWhenDrawn)
{
    std::unique_ptr<SceneNode> root = LoadCube();
    SceneNode* cube = root->FindNode("Cube");
    SceneNode* hidden = new SceneNode("hidden", root.get());
    cube->AddChild(hidden);
    // The added nodes get copies of the cube's proxy, so each collected node shows up as one entry
    // in the list.
    hidden->m_renderProxies.push_back(cube->m_renderProxies[0]);
    SceneNode* below = new SceneNode("below", root.get());
    hidden->AddChild(below);
    below->m_renderProxies.push_back(cube->m_renderProxies[0]);
    // Turning off this node must hide the one below it too, although that one is itself enabled.
    hidden->m_enabled = false;

    QX::Camera camera = Camera(kEye, kTarget);
    RenderList list;
    // Drawing an empty list is allowed and leaves it empty.
    list.Draw(camera);
    EXPECT_TRUE(list.GetProxies().empty());
    // Of the three nodes with a proxy only the cube counts: the walk stops at the disabled child
    // and does not reach its subtree.
    EXPECT_EQ(list.AddNode(root.get()).GetProxies().size(), 1u);
    list.Clear();
    // Given directly, a disabled node is collected; its children are not
    // disabled.
    EXPECT_EQ(list.AddNode(hidden).GetProxies().size(), 2u);
    list.Clear();

    // Three local matrices: three equal world matrices per copy.
    cube->m_localMatrices.resize(3, glm::translate(glm::mat4(1.0f), glm::vec3(9.0f)));
    list.AddNode(cube);
    ASSERT_EQ(list.GetProxies().size(), 1u);
    // resize keeps the first local matrix and puts the translation by 9 into the two new ones. All
    // three results still equal the node's world matrix, so the extra entries set the number of
    // copies and not their places.
    EXPECT_EQ(list.GetProxies()[0].GetWorldMatrices(), std::vector<glm::mat4>(3, cube->GetWorldMatrix()));
    list.Clear();
    // Back to one matrix, so that the draws below handle a single copy.
    cube->m_localMatrices.resize(1);

    // Another program, kept for a second pass.
    Shader* plain = QX::ShaderManager::GetInstance()->GetShader("skybox.fs", "skybox.vs", "");
    ASSERT_TRUE(plain->Use());
    // The last argument decides whether the list is emptied: false keeps the proxy for the next
    // pass, true clears it as Draw does.
    list.AddNode(cube).DrawWithShader(camera, plain, false);
    EXPECT_EQ(list.GetProxies().size(), 1u);
    list.DrawWithShader(camera, plain, true);
    EXPECT_TRUE(list.GetProxies().empty());

    // The first call sets the starting point, so the time spent before it does not count.
    list.UpdateTime();
    const float before = list.GetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    list.UpdateTime();
    // The sleep may last longer than asked on a busy machine, hence the wide margin of 0.15
    // seconds.
    EXPECT_NEAR(list.GetTime() - before, 0.5f, 0.15f);
}

TEST_F(DrawingTest, ProxiesWithoutMeshOrMaterialDrawNothing)
{
    std::unique_ptr<SceneNode> root = LoadCube();
    // A copy, so that taking parts away below leaves the node's own proxy whole.
    const QX::RenderProxy loaded = root->FindNode("Cube")->m_renderProxies[0];
    QX::Camera camera = Camera(kEye, kTarget);
    const glm::mat4 viewProjection = camera.GetProjectionMatrix() * camera.GetViewMatrix();
    QX::RenderProxy noMesh = loaded;
    noMesh.SetMesh(nullptr);
    noMesh.Draw(viewProjection, kEye);
    QX::RenderProxy noMaterial;
    noMaterial.SetMesh(loaded.GetMesh());
    noMaterial.Draw(viewProjection, kEye);
    // Neither draw may touch the black background, and TearDown also checks that no GL error was
    // raised.
    EXPECT_EQ(CentrePixel(), std::vector<uint8_t>({0, 0, 0}));
    // The same proxy with both draws.
    QX::RenderProxy whole = loaded;
    // The counter-check: the camera's target lies inside the cube, so a complete proxy does colour
    // the centre. The black pixel above is thus due to the missing parts and not to a wrong view.
    whole.Draw(viewProjection, kEye);
    EXPECT_NE(CentrePixel(), std::vector<uint8_t>({0, 0, 0}));
}

TEST_F(DrawingTest, TheBackgroundIsNothingTheGreenScreenOrTheSky)
{
    QX::Camera camera = Camera(glm::vec3(0.0f), glm::vec3(1, 0, 0));
    RenderList list;
    // Set up with id -1, the value for no background.
    list.SetupSkybox(true, -1);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    list.DrawSkybox(camera, -1);
    // The clear colour shows through unchanged: 0.2 * 255 = 51.
    EXPECT_EQ(CentrePixel(), std::vector<uint8_t>({51, 51, 51}));

    // Bytes 255, 0, 255, 0 from the top: the top byte is not used.
    ConfigManager::SetIntVariable("greenScreenColorARGB", static_cast<int>(0xFF00FF00u));
    list.DrawSkybox(camera, RenderList::kGreenScreen);
    const OrvTest::Pixels<uint8_t> frame = OrvTest::ReadRGBA(0, 0, GLContext::kWidth, GLContext::kHeight);
    // Counts the pixels that are exactly green; alpha is not looked at.
    size_t green = 0;
    for (size_t i = 0; i < frame.data.size(); i += 4)
        green += frame.data[i] == 0 && frame.data[i + 1] == 255 && frame.data[i + 2] == 0;
    // Four bytes make one pixel, so the whole frame must be filled, corners included.
    EXPECT_EQ(green, frame.data.size() / 4);
    EXPECT_EQ(list.GetSkyboxId(), RenderList::kGreenScreen);
    // Puts the conversion back to what SetUp chose before the cube map is drawn.
    glDisable(GL_FRAMEBUFFER_SRGB);

    // Each face of the cube map along its axis.
    const std::pair<glm::vec3, std::vector<uint8_t>> faces[] = {
        {{1, 0, 0}, {255, 0, 0}},   {{-1, 0, 0}, {0, 255, 0}}, {{0, 1, 0}, {0, 0, 255}},
        {{0, -1, 0}, {255, 255, 0}}, {{0, 0, 1}, {255, 0, 255}}, {{0, 0, -1}, {0, 255, 255}},
    };
    std::shared_ptr<QX::Texture> sky;
    for (const auto& face : faces)
    {
        // The up vector must not be parallel to the view direction, or the view matrix has no
        // defined sideways axis; so the two Z faces use Y as up and the others use Z.
        const glm::vec3 up = face.first.z != 0.0f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
        // Moving the camera moves the sky by 2.5 % only.
        QX::Camera looking = Camera(glm::vec3(3, -2, 1), glm::vec3(3, -2, 1) + face.first, up);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        list.DrawSkybox(looking, 3);
        EXPECT_EQ(CentrePixel(), face.second) << face.first.x << " " << face.first.y << " " << face.first.z;
        // Kept after the loop to check the texture's kind and to compare it with later draws.
        sky = list.GetSkyboxTexture();
    }
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->cube);
    // Starts as GL_FALSE, so the check passes only if the query really wrote GL_TRUE. With depth
    // writes left off, objects drawn after the sky would not hide each other properly, and a depth
    // clear would do nothing.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    GLint arrayEnabled = 1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &arrayEnabled);
    // The sky must not leave attribute 0 enabled, since a later draw could then read from a buffer
    // that has nothing to do with it.
    EXPECT_EQ(arrayEnabled, 0);

    // None and back: the cube map of 3 stays loaded.
    list.DrawSkybox(camera, -1);
    // Switching the background off does not drop the texture, and the same pointer after the last
    // draw shows that id 3 was not loaded anew.
    EXPECT_EQ(list.GetSkyboxTexture(), sky);
    list.DrawSkybox(camera, 3);
    EXPECT_EQ(list.GetSkyboxTexture(), sky);
}
