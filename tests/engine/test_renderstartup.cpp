// What start-up prepares for drawing, with the driver's real window: the
// shader and texture folders, the render schemes, the application's frame
// buffers and the anti-aliasing pass, and the reset of the current program
// after each frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <epoxy/gl.h>

#include "common/testsupport.h"
#include "engine/executiondriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "enginetestsupport.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"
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

    // The scene, multisample and post-processing targets (the first frame
    // buffer objects of the context).
    for (GLuint name = 1; name <= 3; ++name)
        EXPECT_TRUE(glIsFramebuffer(name)) << name;

    driver.BringForeground();
    QX::s_currentProgram = fxaa->GetProgram();
    driver.Update();
    EXPECT_EQ(QX::s_currentProgram, 0xFFFFFFFFu);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
