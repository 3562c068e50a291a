// What start-up prepares for drawing, with the driver's real window: the
// shader and texture folders, the render schemes, the application's frame
// buffers and the anti-aliasing pass, and the reset of the current program
// after each frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/testsupport.h"
#include "engine/core.h"
#include "engine/executiondriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "engine/ovapplication.h"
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
    // The render schemes with their sixteen built-in colour maps.
    EXPECT_GE(RenderSchemes().GetRenderCount(), 4);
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
