// Screen quads on a real context: the texture shows upright (checked by
// numpy against the texture python made), programs without the optional
// inputs draw, a failed program draws nothing.
#include <gtest/gtest.h>

#include <string>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxscene/quad2d.h"
#include "qxframework/qxshader/qxshader.h"

using QX::Quad2D;

namespace
{
// Draws Quad2D with small programs written here and reads the frame back. One program has all
// inputs, another lacks the texture coordinate and the texture transform, and a third does not
// compile. The textured picture is judged by a Python script that also made the texture, and the
// other results by single pixels or by comparing whole frames. The programs are built with Shader
// first and made current before the quad is drawn, as Draw leaves the current program in place.
const char* const kTexturedVertex = "#version 450 compatibility\n"
                                    "in vec2 a_pos;\n"
                                    "in vec2 a_uv;\n"
                                    "uniform vec4 u_textureTransform;\n"
                                    "out vec2 v_uv;\n"
                                    "void main()\n"
                                    "{\n"
                                    "    v_uv = u_textureTransform.xy + a_uv * u_textureTransform.zw;\n"
                                    "    gl_Position = vec4(a_pos, 0.0, 1.0);\n"
                                    "}\n";
// Writes the texel unchanged, so the bytes of the frame can be compared exactly with those of the
// texture.
const char* const kTexturedFragment = "#version 450 compatibility\n"
                                      "in vec2 v_uv;\n"
                                      "uniform sampler2D u_texture;\n"
                                      "out vec4 fragColor;\n"
                                      "void main() { fragColor = texture(u_texture, v_uv); }\n";
// Neither "a_uv" nor "u_textureTransform".
const char* const kPlainVertex = "#version 450 compatibility\n"
                                 "in vec2 a_pos;\n"
                                 "void main() { gl_Position = vec4(a_pos * 0.5, 0.0, 1.0); }\n";
// Plain blue: the tests look at channel 2, which is 255 inside the quad and 0 on the cleared
// background.
const char* const kPlainFragment = "#version 450 compatibility\n"
                                   "out vec4 fragColor;\n"
                                   "void main() { fragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n";

// "OUT write": a 2 x 2 RGBA texture, row 0 first; "NPY check": the read-back
// shows it upright, each quarter of the picture the texel of its corner.
const char* const kTexelsScript = R"(
import sys
import numpy as np
rng = np.random.RandomState(11)
texels = rng.randint(0, 256, (2, 2, 4), dtype=np.uint8)
texels[..., 3] = 255
if sys.argv[2] == "write":
    open(sys.argv[1], "wb").write(texels.tobytes())
    sys.exit(0)
picture = np.load(sys.argv[1])
h, w = picture.shape[:2]
expected = np.repeat(np.repeat(texels, h // 2, axis=0), w // 2, axis=1)
bad = np.argwhere(np.any(picture != expected, axis=2))
if len(bad):
    print("%d pixels differ, first at %s: %s, expected %s" % (len(bad), bad[0], picture[tuple(bad[0])],
          expected[tuple(bad[0])]))
    sys.exit(1)
)";

class QuadTest : public OrvTest::GLTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the clear calls need a current context.
        GLTest::SetUp();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Reads the whole frame from its corner, so two reads can be compared as complete pictures.
    OrvTest::Pixels<uint8_t> Read() { return OrvTest::ReadRGBA(0, 0, m_context.Width(), m_context.Height()); }
};
} // namespace

TEST_F(QuadTest, TextureShowsUpright)
{
    const std::string texels = OrvTest::ScratchRoot() + "/texels.rgba";
    // The script seeds its generator with the same number in both modes, so the later check makes
    // the same texels again and needs no copy of this file.
    ASSERT_EQ(OrvTest::RunPython(kTexelsScript, {texels, "write"}).exitCode, 0);
    const std::string bytes = OrvTest::ReadFile(texels);
    // Two by two texels of 4 bytes; glTexImage2D below reads exactly that many from the pointer.
    ASSERT_EQ(bytes.size(), 16u);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // The default minifying filter wants mipmaps, and with level 0 alone the texture would be
    // incomplete. Nearest filtering also keeps every quarter of the picture in one flat colour,
    // which the exact comparison needs.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    Shader program;
    ASSERT_EQ(program.Build("", "textured", kTexturedVertex, kTexturedFragment, nullptr), 0);
    ASSERT_TRUE(program.Use());
    // The sampler reads unit 0, where the texture was bound above; the uniform is set after Use
    // because glUniform acts on the current program.
    glUniform1i(program.u_texture.location, 0);
    Quad2D quad;
    EXPECT_EQ(quad.m_textureTransform, glm::vec4(0.0f));
    EXPECT_EQ(quad.m_transform, glm::mat3(1.0f));
    quad.SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    // Offset (0, 0) and scale (1, 1) leave a_uv as it is in the vertex program. With the zero
    // transform from before SetRect, every pixel would read the same texture coordinate.
    EXPECT_EQ(quad.m_textureTransform, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    quad.Draw(&program);

    // The quad leaves the program and the attribute arrays as they were.
    GLint current = 0;
    // Asks GL itself, not the engine's own record of the current program.
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program.GetProgram());
    // Starts at 1, so a query that wrote nothing could not pass for a disabled array.
    GLint enabled = 1;
    glGetVertexAttribiv(static_cast<GLuint>(program.a_uv), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_FALSE(CheckGLError(true));

    const OrvTest::ProcessResult checked = OrvTest::CheckPixels(kTexelsScript, Read(), {"check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    glDeleteTextures(1, &texture);
}

TEST_F(QuadTest, OptionalInputsAndFailedPrograms)
{
    Shader plain;
    ASSERT_EQ(plain.Build("", "plain", kPlainVertex, kPlainFragment, nullptr), 0);
    // Makes sure that the program really lacks the inputs; otherwise the draw below would not test
    // their absence.
    ASSERT_EQ(plain.a_uv, -1);
    ASSERT_EQ(plain.u_textureTransform.location, -1);
    Quad2D quad;
    quad.SetRect(glm::vec2(0.0f), glm::vec2(1.0f));
    // The names are noted before the second SetRect, after which they must no longer be buffers.
    const GLuint firstBuffers[] = {quad.m_buffer.m_vertexBuffer, quad.m_buffer.m_indexBuffer};
    // Building again leaves one pair of buffers.
    quad.SetRect(glm::vec2(0.25f), glm::vec2(0.5f));
    for (GLuint name : firstBuffers)
        EXPECT_FALSE(glIsBuffer(name)) << name;
    EXPECT_TRUE(glIsBuffer(quad.m_buffer.m_vertexBuffer));

    ASSERT_TRUE(plain.Use());
    quad.Draw(&plain);
    EXPECT_FALSE(CheckGLError(true));
    const OrvTest::Pixels<uint8_t> drawn = Read();
    // A half-size quad in the middle.
    EXPECT_EQ(drawn.At(160, 120, 2), 255);
    EXPECT_EQ(drawn.At(20, 20, 2), 0);
    // With (160, 120) as the middle, a half-size quad spans x 80 to 240 and y 60 to 180, so (100,
    // 80) is inside and (20, 20) outside. The point would miss a quad shrunk once more by the
    // rectangle of size 0.5: the rectangle must not move the corners.
    EXPECT_EQ(drawn.At(100, 80, 2), 255);

    // A program whose build failed draws nothing and is never made current.
    glClear(GL_COLOR_BUFFER_BIT);
    Shader broken;
    OrvTest::LogCapture log;
    // Holds back what the failing build prints to standard output until Finish.
    OrvTest::StdoutCapture listing;
    EXPECT_EQ(broken.Build("", "broken", kPlainVertex, "#version 450\nvoid main() { nonsense; }\n", nullptr), 1);
    listing.Finish();
    // The plain program is still current here, so a draw that ignored the failed build would put
    // its blue quad on the cleared frame and change the comparison.
    const OrvTest::Pixels<uint8_t> before = Read();
    EXPECT_FALSE(broken.Use());
    quad.Draw(&broken);
    EXPECT_EQ(Read().data, before.data);
    // The engine's record must still name the program used last, since the failed one was refused.
    EXPECT_EQ(QX::s_currentProgram, plain.GetProgram());
}
