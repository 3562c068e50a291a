// The anti-aliasing pass with the programs and settings of the resource
// archive, on a real context: a hard diagonal edge gains intermediate values
// while flat regions stay as they were (numpy), depth writes are restored,
// and the setting switches it. The multisample resolve of the off-screen
// pictures against GL's own blit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// The GL context and the mounted archive are shared by the tests, and so are the settings. SetUp
// resets only the cached program and pending GL errors, so a test that changes other GL state puts
// it back itself.
class PostProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
        // Mounting comes first: LoadConfig reads the shipped defaults from this archive, and the
        // shaders are looked up in it later.
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
            QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
        ConfigManager::LoadConfig();
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
    }

    void SetUp() override
    {
        ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
        // s_currentProgram mirrors the program GL has bound. This value stands for none known, so
        // a bind cannot be mistaken for a repeat of an earlier test's program.
        QX::s_currentProgram = 0xFFFFFFFFu;
        // The result is dropped on purpose: an error left from before the test is read here and
        // does not count in TearDown's check.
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
    // glTexSubImage2D takes a bare pointer and reads width * height * 4 bytes from it, so a short
    // file has to stop the test here. The rows are already bottom first and need no flip.
    ASSERT_EQ(frame.size(), static_cast<size_t>(width * height * 4));

    // The frame as the application hands it over: a texture on unit 0.
    QX::FrameBuffer source;
    ASSERT_EQ(source.Create(width, height, false, true, true, false), 0);
    source.BindTexture(0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    QX::FrameBuffer target;
    ASSERT_EQ(target.Create(width, height, true, false, true, false), 0);

    // The setting goes in before UpdateFromConfig, which is what carries it into the filters; Init
    // alone leaves them off.
    ConfigManager::SetBoolVariable("FXAA", true);
    PostProcessFilters filters;
    filters.Init();
    filters.UpdateFromConfig();
    ASSERT_TRUE(filters.IsAnyEnabled());
    Shader* program = QX::ShaderManager::GetInstance()->GetShader("FxaaFilter.fs", "FxaaFilter.vs", "");
    ASSERT_TRUE(program->IsLinked());
    // GL silently ignores a value sent to location -1, so a misspelt or optimised-out uniform
    // would otherwise show only as a wrong picture.
    for (const char* uniform : {"u_filterTexture", "u_inverseFilterTextureSize", "u_fxaaSpanMax", "u_fxaaReduceMin",
                                "u_fxaaReduceMul"})
        EXPECT_NE(program->GetUniform(uniform).location, -1) << uniform;

    target.Bind();
    glViewport(0, 0, width, height);
    // Both states are tried because a pass that simply ended with depth writes on would satisfy
    // the first round and fail the second. Each round filters the same source again, so the
    // picture checked below is that of the last round.
    for (GLboolean depthWrites : {GL_TRUE, GL_FALSE})
    {
        glDepthMask(depthWrites);
        filters.SetFilterTextureSize(glm::vec2(width, height));
        source.BindTexture(0);
        filters.Apply();
        // Starts as the opposite of the expected value, so a query that wrote nothing could not
        // pass.
        GLboolean after = !depthWrites;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &after);
        EXPECT_EQ(after, depthWrites);
    }
    // sRGB writes are expected on after Apply. The target was created without sRGB, so the flag
    // does not alter the bytes compared below.
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
    // Reads the bound framebuffer, hence before Unbind. The script finds the sizes in argv[2] and
    // argv[3], and any word but "make" in argv[4] selects the check.
    const OrvTest::ProcessResult checked =
        OrvTest::CheckPixels(kEdgeScript, OrvTest::ReadRGBA(0, 0, width, height), {size[0], size[1], "check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    target.Unbind();
    // The last round left depth writes off, and glClear obeys that mask: a later test's depth
    // clear would do nothing.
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
    // Catches a pass that ran but happened to leave the same pixels: binding its program would
    // have replaced the value from SetUp.
    EXPECT_EQ(QX::s_currentProgram, 0xFFFFFFFFu);

    // The same object is switched on again without another Init.
    ConfigManager::SetBoolVariable("FXAA", true);
    filters.UpdateFromConfig();
    EXPECT_TRUE(filters.IsAnyEnabled());
    target.Unbind();
}

// The multisample resolve of the off-screen pictures against GL's own blit of
// the same samples: a triangle whose edges cover parts of pixels, on plain
// and sRGB targets, sRGB writes off and on. The caller's state comes back.
TEST_F(PostProcessTest, AMultisampleResolveEqualsTheBlitsAndKeepsTheState)
{
    const int width = 64;
    const int height = 48;
    // Saved because every case below changes the sRGB flag and the viewport of the shared context.
    const GLboolean sRGBBefore = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint viewportBefore[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewportBefore);
    // The corners are picked by gl_VertexID, so the draw needs no vertex buffer. The slanted edges
    // cut through pixels and leave them partly covered.
    const char* const vertex = "#version 450 compatibility\n"
                               "void main() {\n"
                               "  vec2 corners[3] = vec2[3](vec2(-0.9, -0.8), vec2(0.85, -0.3), vec2(-0.2, 0.9));\n"
                               "  gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);\n"
                               "}\n";
    const char* const fragment = "#version 450 compatibility\n"
                                 "out vec4 o;\n"
                                 "void main() { o = vec4(0.9, 0.1, 0.3, 1.0); }\n";
    // Compile status is not queried here: a stage that failed to compile makes the link fail,
    // which the assertion on linked reports.
    const auto stage = [](GLenum type, const char* source) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint draw = glCreateProgram();
    const GLuint stages[2] = {stage(GL_VERTEX_SHADER, vertex), stage(GL_FRAGMENT_SHADER, fragment)};
    for (GLuint s : stages)
        glAttachShader(draw, s);
    glLinkProgram(draw);
    GLint linked = GL_FALSE;
    glGetProgramiv(draw, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);

    // Binds the read side only, so the draw framebuffer stays as it is. One picture is 64 * 48 * 4
    // = 12288 bytes.
    const auto read = [&](const QX::FrameBuffer& target) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.GetName());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    };
    struct Case
    {
        bool sRGB;
        bool writes;
    };
    // Writes on with a plain target is left out: GL applies the flag only to sRGB attachments, so
    // it would repeat the first case.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}})
    {
        SCOPED_TRACE(std::string("sRGB ") + (c.sRGB ? "1" : "0") + " writes " + (c.writes ? "1" : "0"));
        QX::FrameBuffer samples;
        ASSERT_EQ(samples.CreateMultisample(width, height, true, false, true, c.sRGB), 0);
        QX::FrameBuffer resolved;
        QX::FrameBuffer blitted;
        ASSERT_EQ(resolved.Create(width, height, true, false, true, c.sRGB), 0);
        ASSERT_EQ(blitted.Create(width, height, true, false, true, c.sRGB), 0);
        samples.Bind();
        glViewport(0, 0, width, height);
        if (c.writes)
            glEnable(GL_FRAMEBUFFER_SRGB);
        else
            glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(draw);
        glDrawArrays(GL_TRIANGLES, 0, 3);

        // What the caller had: a depth test, another viewport and program.
        glEnable(GL_DEPTH_TEST);
        // Differs in all four numbers from the 0, 0, 64, 48 used for drawing, so a resolve that
        // left its own viewport behind would show.
        glViewport(1, 2, 30, 40);
        // glUseProgram above bypassed the cache, so it is set by hand to agree with GL. The
        // resolve must then leave both at draw.
        QX::s_currentProgram = draw;
        ASSERT_TRUE(QX::ResolveMultisample(samples, resolved, width, height));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 30, 40}));
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(static_cast<GLuint>(current), draw);
        EXPECT_EQ(QX::s_currentProgram, draw);

        samples.BindForRead();
        blitted.BindForDraw();
        // Source and destination rectangles are the same size, as GL demands when a blit resolves
        // samples.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const std::vector<uint8_t> ours = read(resolved);
        const std::vector<uint8_t> theirs = read(blitted);
        int largest = 0;
        int between = 0;
        // The triangle's lower left corner at (-0.9, -0.8) falls at about pixel (3.2, 4.8), so
        // pixel (0, 0) holds the clear colour alone.
        const int background = theirs[0];
        int inside = background;
        // Takes the red value farthest from the background as the triangle's full colour, since a
        // mixed pixel lies between the two. On the plain target the clear gives 51 and the
        // triangle about 230. Measuring it avoids working out the sRGB encoding for the other
        // cases.
        for (size_t i = 0; i < theirs.size(); i += 4)
            if (std::abs(theirs[i] - background) > std::abs(inside - background))
                inside = theirs[i];
        // Every byte is compared, with a difference of 1 allowed for rounding, but mixed pixels
        // are counted on the red byte alone, once per pixel. Without them the two resolves would
        // agree trivially.
        for (size_t i = 0; i < ours.size(); ++i)
        {
            largest = std::max(largest, std::abs(ours[i] - theirs[i]));
            if (i % 4 == 0 && theirs[i] != background && theirs[i] != inside)
                ++between;
        }
        EXPECT_LE(largest, 1);
        // The edges' pixels hold a mix of both colours: the samples differed.
        EXPECT_GT(between, width / 2);
    }
    glDisable(GL_DEPTH_TEST);
    if (sRGBBefore)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
    glViewport(viewportBefore[0], viewportBefore[1], viewportBefore[2], viewportBefore[3]);
    // Unbound before it is deleted, since GL keeps a program alive while it is in use. The cache
    // is reset with it, so that it does not name a deleted program.
    glUseProgram(0);
    QX::s_currentProgram = 0xFFFFFFFFu;
    // The shaders are still attached, so this only marks them; they go when the program is
    // deleted.
    for (GLuint s : stages)
        glDeleteShader(s);
    glDeleteProgram(draw);
}
