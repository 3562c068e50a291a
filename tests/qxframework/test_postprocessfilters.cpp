// The anti-aliasing pass with the programs and settings of the resource
// archive, on a real context: a hard diagonal edge gains intermediate values
// while flat regions stay as they were (numpy), depth writes are restored,
// and the setting switches it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "configsettings/configmanager.h"
#include "orvbuildsettings.h"
#include "qxframework/postprocessfilters.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace
{
// "OUT W H make": a frame of W x H, rows bottom first as GL stores them,
// white above the line from the lower left to the upper right corner and
// black below, with no value in between. "NPY W H check": the filtered
// read-back (rows top first) differs from the frame only near the line, has
// values in between there, and is the frame elsewhere.
const char* const kEdgeScript = R"(
import sys
import numpy as np
w, h = int(sys.argv[2]), int(sys.argv[3])
y, x = np.mgrid[0:h, 0:w]
# Distance from the diagonal in pixels, rows counted from the bottom.
distance = (y * w - x * h) / np.hypot(w, h)
frame = np.where(distance > 0, 255, 0).astype(np.uint8)
if sys.argv[4] == "make":
    rgba = np.stack([frame, frame, frame, np.full_like(frame, 255)], axis=2)
    open(sys.argv[1], "wb").write(rgba.tobytes())
    sys.exit(0)
picture = np.load(sys.argv[1])[::-1, :, 0].astype(int)
near = np.abs(distance) < 3
far = np.abs(distance) > 20
problems = []
if not np.array_equal(picture[far], frame[far].astype(int)):
    problems.append("%d pixels away from the edge changed" % np.count_nonzero(picture[far] != frame[far]))
between = np.count_nonzero((picture > 0) & (picture < 255) & near)
if between < w // 2:
    problems.append("only %d pixels on the edge have values in between" % between)
if np.count_nonzero((picture > 0) & (picture < 255) & ~near):
    problems.append("values in between away from the edge")
print("; ".join(problems) or "edge smoothed: %d pixels in between" % between)
sys.exit(1 if problems else 0)
)";

class PostProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
            QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
    }

    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        QX::s_currentProgram = 0xFFFFFFFFu;
        CheckGLError(false);
    }
    void TearDown() override { EXPECT_FALSE(CheckGLError(true)); }
};
} // namespace

TEST_F(PostProcessTest, FxaaSmoothsEdgesAndLeavesFlatRegions)
{
    const int width = OrvTest::GLContext::kWidth;
    const int height = OrvTest::GLContext::kHeight;
    const std::vector<std::string> size = {std::to_string(width), std::to_string(height)};
    const std::string framePath = OrvTest::ScratchRoot() + "/edge.rgba";
    ASSERT_EQ(OrvTest::RunPython(kEdgeScript, {framePath, size[0], size[1], "make"}).exitCode, 0);
    const std::string frame = OrvTest::ReadFile(framePath);
    ASSERT_EQ(frame.size(), static_cast<size_t>(width * height * 4));

    // The frame as the application hands it over: a texture on unit 0.
    QX::FrameBuffer source;
    ASSERT_EQ(source.Create(width, height, false, true, true, false), 0);
    source.BindTexture(0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    QX::FrameBuffer target;
    ASSERT_EQ(target.Create(width, height, true, false, true, false), 0);

    ConfigManager::SetBoolVariable("FXAA", true);
    PostProcessFilters filters;
    filters.Init();
    filters.UpdateFromConfig();
    ASSERT_TRUE(filters.IsAnyEnabled());
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("FxaaFilter.fs", "FxaaFilter.vs", "");
    ASSERT_TRUE(program->IsLinked());
    for (const char* uniform : {"u_filterTexture", "u_inverseFilterTextureSize", "u_fxaaSpanMax", "u_fxaaReduceMin",
                                "u_fxaaReduceMul"})
        EXPECT_NE(program->GetUniform(uniform).location, -1) << uniform;

    target.Bind();
    glViewport(0, 0, width, height);
    for (GLboolean depthWrites : {GL_TRUE, GL_FALSE})
    {
        glDepthMask(depthWrites);
        filters.SetFilterTextureSize(glm::vec2(width, height));
        source.BindTexture(0);
        filters.Apply();
        GLboolean after = !depthWrites;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &after);
        EXPECT_EQ(after, depthWrites);
    }
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    const OrvTest::ProcessResult checked =
        OrvTest::CheckPixels(kEdgeScript, OrvTest::ReadRGBA(0, 0, width, height), {size[0], size[1], "check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    target.Unbind();
    glDepthMask(GL_TRUE);
}

TEST_F(PostProcessTest, SettingSwitchesThePass)
{
    PostProcessFilters filters;
    filters.Init();
    EXPECT_FALSE(filters.IsAnyEnabled());
    ConfigManager::SetBoolVariable("FXAA", false);
    filters.UpdateFromConfig();
    EXPECT_FALSE(filters.IsAnyEnabled());

    // Disabled, Apply draws nothing.
    QX::FrameBuffer target;
    ASSERT_EQ(target.Create(8, 8, false, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, 8, 8);
    glClearColor(0.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const OrvTest::Pixels<uint8_t> before = OrvTest::ReadRGBA(0, 0, 8, 8);
    filters.Apply();
    EXPECT_EQ(OrvTest::ReadRGBA(0, 0, 8, 8).data, before.data);
    EXPECT_EQ(QX::s_currentProgram, 0xFFFFFFFFu);

    ConfigManager::SetBoolVariable("FXAA", true);
    filters.UpdateFromConfig();
    EXPECT_TRUE(filters.IsAnyEnabled());
    target.Unbind();
}
