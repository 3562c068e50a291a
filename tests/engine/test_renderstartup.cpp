// What start-up prepares for drawing, with the driver's real window: the
// shader and texture folders, the render schemes, the application's frame
// buffers and the anti-aliasing pass, what it leaves to the first use (the
// render variants' programs, the menus', HUD's and tablet's targets), the
// reset of the current program after each frame, the material factory with
// the global sun and sky, the main render list's sky, and the cloud layer
// that start-up starts last and shutdown stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "engine/ovapplication.h"
#include "hud/hud.h"
#include "interactiveobject/tablet/tablet.h"
#include "qxframework/qxfbo.h"
#include "virtualdisplay/virtualdisplay.h"
#include "configsettings/configmanager.h"
#include "materialmanager/materialfactory.h"
#include "menustates/configmenustate.h"
#include "platform/aws/awsapi.h"
#include "qxframework/qxcamera.h"
#include "qxframework/qxmaterials/qxmaterialmanager.h"
#include "qxframework/qxmaterials/qxmaterialtemplate.h"
#include "qxframework/qxscene/renderlist.h"
#include "qxframework/qxtexture/qxtexture.h"
#include "enginetestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/labeltexturefactory.h"
#include "qxframework/qxtextengine/textengine.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

TEST(RenderStartup, FoldersFrameBuffersAndTheCurrentProgram)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    // A loose texture under "Textures/": a 3 x 2 RGBA picture.
    const std::string loose = OrvTest::MakeScratchDir("loose");
    ASSERT_EQ(OrvTest::RunPython(R"(
import os, struct, sys
os.makedirs(os.path.join(sys.argv[1], "Textures"))
header = struct.pack("<13I", 0x03525650, 0, 0x61626772, 0x08080808, 0, 0, 2, 3, 1, 1, 1, 1, 0)
open(os.path.join(sys.argv[1], "Textures", "loose.pvr"), "wb").write(header + bytes(range(24)))
)", {loose}).exitCode, 0);
    QX::FileSystem::AddResourcesSearchPath(loose);

    OrvTest::LogCapture log;
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0) << log.Text();
    for (const std::string& piece : log.Pieces())
        EXPECT_NE(piece, "E: ") << log.Text();

    // The anti-aliasing pass took its program from "shaders/" of the archive.
    Shader* fxaa = QX::ShaderManager::GetInstance()->GetShader("FxaaFilter.fs", "FxaaFilter.vs", "");
    EXPECT_TRUE(fxaa->IsLinked());
    EXPECT_TRUE(glIsProgram(fxaa->GetProgram()));
    // Start-up made no target of the menus, the HUD or the tablet: each is
    // made when first drawn into, at the size start-up gave it.
    Core* core = driver.GetApp()->GetCore();
    VirtualDisplay* display = core->GetVirtualDisplay();
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
        EXPECT_FALSE(display->GetFrameBuffer(view)->IsMade()) << view;
    EXPECT_FALSE(core->GetHUD()->GetFrameBuffer()->IsMade());
    EXPECT_FALSE(core->GetTablet()->GetFrameBuffer()->IsMade());
    int width = 0, height = 0;
    core->GetHUD()->GetFrameBuffer()->GetSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    display->Bind(1);
    display->UnBind();
    EXPECT_TRUE(display->GetFrameBuffer(1)->IsMade());

    // The render schemes with their sixteen built-in colour maps; of their
    // programs only the first render's first variant is built, by the first
    // object that activates it.
    size_t built = 0;
    size_t variants = 0;
    RenderSchemes schemes;
    for (int i = 0; i < schemes.GetRenderCount(); ++i)
        for (const RenderSchemes::Render::Variant& variant : schemes.GetRender(i)->GetVariants())
        {
            ++variants;
            built += variant.IsBuilt() ? 1 : 0;
        }
    EXPECT_EQ(built, 1u) << "of " << variants;
    EXPECT_GT(variants, 20u);
    EXPECT_TRUE(schemes.GetCurrentRender()->GetShader()->IsLinked());
    EXPECT_GE(schemes.GetRenderCount(), 4);
    EXPECT_EQ(GetOldPalettes().size(), 16u);
    std::shared_ptr<QX::Texture> texture = QX::TextureManager::GetInstance()->GetTexture("loose.pvr", false);
    EXPECT_EQ(texture->width, 3u);
    EXPECT_EQ(texture->mipCount, 1u);

    // The label factory's, the scene, multisample and post-processing
    // targets (the first frame buffer objects of the context).
    for (GLuint name = 1; name <= 4; ++name)
        EXPECT_TRUE(glIsFramebuffer(name)) << name;

    // The fonts came out of the archive and the text program was set: a
    // label shows ink.
    TextEngine* text = TextEngine::GetInstance();
    EXPECT_EQ(text->GetTypefaceCount(), 3u);
    EXPECT_NE(text->GetFace(0), nullptr);
    EXPECT_NE(text->GetFace(11), text->GetFace(8)) << "the mono bold-oblique face opened too";
    const int large = text->GetFontStyleIndex("Large");
    EXPECT_GT(large, 0);
    ASSERT_NE(driver.GetApp()->GetCore()->GetLabelTextureFactory(), nullptr);
    std::shared_ptr<QX::Texture> label = driver.GetApp()->GetCore()->GetLabelTextureFactory()->GetLabelTexture(
        "<b>Orvane</b>", glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), large, glm::ivec2(160, 48), true);
    label->Bind(0);
    std::vector<uint8_t> pixels(160 * 48 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    label->Unbind();
    size_t ink = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        ink += pixels[i] == 255;
    EXPECT_GT(ink, 100u);

    driver.BringForeground();
    QX::s_currentProgram = fxaa->GetProgram();
    driver.Update();
    EXPECT_EQ(QX::s_currentProgram, 0xFFFFFFFFu);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RenderStartup, MaterialsGlobalsAndTheSkyOfTheMainRenderList)
{
    OrvTest::LogCapture log;
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    ovApplication* app = driver->GetApp();
    MaterialFactory* factory = static_cast<MaterialFactory*>(app->GetCore()->GetMaterialFactory());
    ASSERT_NE(factory, nullptr);
    for (const char* name : {"GlassDisplay", "UnlitTexture", "LitTextureLightmap", "LitTexture", "LitColor"})
    {
        ASSERT_NE(factory->GetTemplate(name), nullptr) << name;
        EXPECT_TRUE(factory->GetTemplate(name)->GetShader()->IsLinked()) << name;
    }
    QX::MaterialManager* materials = QX::MaterialManager::GetInstance();
    const std::pair<const char*, float> globals[] = {
        {"u_sunDirection", 1.0f}, {"u_sunLuminance", 1.0f}, {"u_skyLuminance", 0.5f}};
    for (const auto& global : globals)
    {
        const QX::Parameter* parameter = materials->GetGlobalParameter(global.first);
        ASSERT_NE(parameter, nullptr) << global.first;
        float value[3];
        std::memcpy(value, materials->GetGlobalValues() + parameter->GetWordOffset(), sizeof(value));
        EXPECT_EQ(std::vector<float>(value, value + 3), std::vector<float>(3, global.second)) << global.first;
    }

    QX::RenderList* list = app->GetRenderList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetSkyboxId(), std::max(-1, ConfigManager::GetIntVariable("skyboxID")));
    // Read when first drawn: a start that draws no sky reads none.
    EXPECT_EQ(list->GetSkyboxTexture(), nullptr);
    int width = 0, height = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &width, &height);
    glViewport(0, 0, width, height);
    glDisable(GL_FRAMEBUFFER_SRGB);
    for (const float z : {1.0f, -1.0f})
    {
        QX::Camera camera;
        camera.SetPosition(glm::vec3(0.0f));
        camera.SetTarget(glm::vec3(0.0f, 0.0f, z));
        camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
        camera.SetFieldOfView(60.0f, static_cast<float>(width) / height);
        camera.UpdateProjection();
        camera.UpdateViewMatrix();
        glClear(GL_COLOR_BUFFER_BIT);
        list->DrawSkybox(camera, 0);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        double sum = 0.0;
        int brightest = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            const int level = std::max({pixels[i], pixels[i + 1], pixels[i + 2]});
            sum += level;
            brightest = std::max(brightest, level);
        }
        // Space, looking up or down: dark, with stars and gas brighter in it.
        const double mean = sum / (static_cast<double>(width) * height);
        EXPECT_LT(mean, 90.0) << z;
        EXPECT_GT(brightest, 120) << z;
    }
    // The default sky (number 0, "Nebulae", made from resources-src at
    // build time).
    ASSERT_NE(list->GetSkyboxTexture(), nullptr);
    EXPECT_TRUE(list->GetSkyboxTexture()->cube);
    EXPECT_EQ(list->GetSkyboxTexture()->width, 256u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (const std::string& piece : log.Pieces())
        EXPECT_NE(piece, "E: ") << log.Text();
}

// Every sky the Rendering tab steps through loads as a cube map of its own
// picture: drawn looking along the six axes, each is lit (not the black of
// a missing texture) and differs from every other one (PIL and numpy over
// the pixels read back).
TEST(RenderStartup, EverySkyTheRenderingTabOffersIsAPictureOfItsOwn)
{
    OrvTest::LogCapture log;
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    QX::RenderList* list = driver->GetApp()->GetRenderList();
    ASSERT_NE(list, nullptr);
    std::vector<int> offered;
    for (int id = ConfigMenuState::NextSkybox(-1); id != -1 && offered.size() < 20; id = ConfigMenuState::NextSkybox(id))
        offered.push_back(id);
    ASSERT_EQ(offered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    constexpr int kTile = 32;
    const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    glDisable(GL_FRAMEBUFFER_SRGB);
    const std::string folder = OrvTest::MakeScratchDir("skies");
    std::vector<std::string> files;
    for (const int id : offered)
    {
        std::string pixels;
        for (int face = 0; face < 6; ++face)
        {
            glViewport(face * kTile, 0, kTile, kTile);
            QX::Camera camera;
            camera.SetPosition(glm::vec3(0.0f));
            camera.SetTarget(axes[face]);
            camera.SetUp(face >= 4 ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(0.0f, 0.0f, 1.0f));
            camera.SetFieldOfView(90.0f, 1.0f);
            camera.UpdateProjection();
            camera.UpdateViewMatrix();
            list->DrawSkybox(camera, id);
        }
        ASSERT_EQ(list->GetSkyboxId(), id);
        ASSERT_NE(list->GetSkyboxTexture(), nullptr) << id;
        EXPECT_TRUE(list->GetSkyboxTexture()->cube) << id;
        pixels.resize(6 * kTile * kTile * 4);
        glReadPixels(0, 0, 6 * kTile, kTile, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[0]);
        files.push_back(folder + "/sky" + std::to_string(id) + ".rgba");
        OrvTest::WriteFile(files.back(), pixels);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
skies = [np.asarray(Image.frombytes('RGBA', (192, 32), open(f, 'rb').read()).convert('RGB'), dtype=float)
         for f in sys.argv[1:]]
for i, a in enumerate(skies):
    if a.mean() < 4:
        print('sky', i, 'is dark:', a.mean())
    for j in range(i):
        difference = np.abs(a - skies[j]).mean()
        if difference < 10:
            print('skies', j, 'and', i, 'look alike:', difference)
print('checked', len(skies))
)",
                                                            files);
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "checked 8\n");
    EXPECT_EQ(log.Text().find("can not be found"), std::string::npos) << log.Text();
}

// The marks over other users' heads in a session: the muted user's red
// microphone and the narration menu holder's gold star, loaded as the
// engine draws them (PIL reads the texture's pixels back).
TEST(RenderStartup, TheHeadMarkersOfASessionAreInTheResources)
{
    OrvTest::LogCapture log;
    std::unique_ptr<ExecutionDriver> driver = EngineTest::StartWithWindow();
    ASSERT_NE(driver, nullptr);
    const std::string folder = OrvTest::MakeScratchDir("markers");
    std::vector<std::string> args;
    for (const char* name : {"micOffRed.pvr", "starGold.pvr"})
    {
        std::shared_ptr<QX::Texture> texture = QX::TextureManager::GetInstance()->GetTexture(name, true);
        ASSERT_NE(texture, nullptr) << name;
        ASSERT_GT(texture->width, 0u) << name;
        texture->Bind(0);
        std::string pixels(static_cast<size_t>(texture->width) * texture->height * 4, '\0');
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, &pixels[0]);
        texture->Unbind();
        args.push_back(folder + "/" + name + ".rgba");
        OrvTest::WriteFile(args.back(), pixels);
        args.push_back(std::to_string(texture->width) + "x" + std::to_string(texture->height));
    }
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
for path, size in zip(sys.argv[1::2], sys.argv[2::2]):
    w, h = map(int, size.split('x'))
    a = np.asarray(Image.frombytes('RGBA', (w, h), open(path, 'rb').read()), dtype=int)
    solid = a[a[..., 3] > 200]
    r, g, b = solid[:, :3].mean(axis=0) if len(solid) else (0, 0, 0)
    hue = 'red' if r > 150 and g < 90 and b < 90 else 'gold' if r > 180 and 120 < g < 230 and b < 100 else 'other'
    print(hue, 'covered' if 0.1 < len(solid) / (w * h) < 0.7 else 'empty or full')
)",
                                                            args);
    ASSERT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "red covered\ngold covered\n");
    EXPECT_EQ(log.Text().find("can not be found"), std::string::npos) << log.Text();
}

#undef GLFW_INCLUDE_NONE

// The windowed start-up's last step starts the cloud layer with its log at
// Info; freeing the application stops it and its log goes off.
TEST(RenderStartup, TheCloudLayerRunsFromStartUpToShutdown)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    EngineTest::UseResourceFolder(ORV_RESOURCE_FOLDER);
    EXPECT_FALSE(CloudApi::IsRunning());
    {
        ExecutionDriver driver;
        ASSERT_EQ(driver.Initialize(false), 0);
        EXPECT_TRUE(CloudApi::IsRunning());
        EXPECT_EQ(CloudApi::GetLogLevel(), CloudApi::LogLevel::Info);
    }
    EXPECT_FALSE(CloudApi::IsRunning());
    EXPECT_EQ(CloudApi::GetLogLevel(), CloudApi::LogLevel::Off);
}
