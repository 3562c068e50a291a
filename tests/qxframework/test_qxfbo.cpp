// Frame buffers on a real context: formats and attachments as GL reports
// them, multisampling within the context's limit, resizing, recreating,
// targets made on their first use, the float target, incomplete targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgl/glcapabilities.h"

using OrvTest::LogCapture;
using QX::FloatFrameBuffer;
using QX::FrameBuffer;

namespace
{
// Asks about the target currently bound to GL_FRAMEBUFFER, so a test must Bind before calling it;
// with the default framebuffer bound these attachment names are GL errors.
GLint Attachment(GLenum attachment, GLenum parameter)
{
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, parameter, &value);
    return value;
}

// Reads level 0 through the active texture unit and leaves that unit with nothing bound to target
// rather than restoring it, so checks on someone else's binding have to come before a call.
GLint LevelParameter(GLenum target, GLuint texture, GLenum parameter)
{
    glBindTexture(target, texture);
    GLint value = 0;
    glGetTexLevelParameteriv(target, 0, parameter, &value);
    glBindTexture(target, 0);
    return value;
}

GLint TextureParameter(GLuint texture, GLenum parameter)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Starts at -1 so that a query which writes nothing is not mistaken for 0, the default
// framebuffer.
GLint Binding()
{
    GLint binding = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    return binding;
}

// Each test ends with a check that it left no GL error behind, so a GL call that fails silently in
// a test body still fails the test.
class FrameBufferTest : public OrvTest::GLTest
{
protected:
    void TearDown() override { EXPECT_FALSE(CheckGLError(true)); }
};
} // namespace

TEST_F(FrameBufferTest, FormatsAndAttachmentsFollowTheFlags)
{
    struct Case
    {
        bool depth, linear, alpha, sRGB, depthStencil;
        GLenum colourFormat;
    };
    // Alpha and sRGB together choose the colour format, and the first four rows cover the four
    // combinations; the last repeats RGBA8 to pair it with depth-stencil.
    const Case cases[] = {
        {true, false, true, true, false, GL_SRGB8_ALPHA8}, {false, true, true, false, false, GL_RGBA8},
        {true, true, false, true, true, GL_SRGB8},         {false, false, false, false, false, GL_RGB8},
        {true, false, true, false, true, GL_RGBA8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("depth ") + (c.depth ? "1" : "0") + " linear " + (c.linear ? "1" : "0") + " alpha " +
                     (c.alpha ? "1" : "0") + " sRGB " + (c.sRGB ? "1" : "0") + " depth-stencil " +
                     (c.depthStencil ? "1" : "0"));
        FrameBuffer target;
        // Before Create the name is all ones and not 0, which in GL names the default framebuffer.
        EXPECT_EQ(target.GetName(), 0xFFFFFFFFu);
        target.SetDepthStencil(c.depthStencil);
        ASSERT_EQ(target.Create(37, 21, c.depth, c.linear, c.alpha, c.sRGB), 0);
        EXPECT_EQ(Binding(), 0);
        int width = 0, height = 0;
        target.GetSize(width, height);
        EXPECT_EQ(width, 37);
        EXPECT_EQ(height, 21);
        const GLuint colour = target.GetColorTexture()->name;
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.colourFormat));
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour, GL_TEXTURE_WIDTH), 37);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour, GL_TEXTURE_HEIGHT), 21);
        const GLint filter = c.linear ? GL_LINEAR : GL_NEAREST;
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_MIN_FILTER), filter);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_MAG_FILTER), filter);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(TextureParameter(colour, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

        target.Bind();
        EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(colour));
        // GL_LINEAR here names a colour encoding and has nothing to do with the filter of the same
        // name checked above.
        EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING),
                  c.sRGB ? GL_SRGB : GL_LINEAR);
        EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE), c.alpha ? 8 : 0);
        if (!c.depth)
        {
            EXPECT_FALSE(target.GetDepthTexture());
            EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
        }
        else
        {
            const GLuint depth = target.GetDepthTexture()->name;
            EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(depth));
            EXPECT_EQ(Attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
                      c.depthStencil ? GL_TEXTURE : GL_NONE);
            EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, depth, GL_TEXTURE_INTERNAL_FORMAT),
                      c.depthStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT);
            // Depth keeps the nearest filter even when the colour is linear, as in the third row.
            EXPECT_EQ(TextureParameter(depth, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        }
        target.Unbind();
    }
}

TEST_F(FrameBufferTest, MultisampleTargetIsCompleteWithinTheLimit)
{
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    FrameBuffer target;
    ASSERT_EQ(target.CreateMultisample(64, 48, true, true, true, true), 0);
    const GLuint colour = target.GetColorTexture()->name;
    const GLuint depth = target.GetDepthTexture()->name;
    // Sixteen samples are expected unless the context's limit caps them: a limit of 8 gives 8, one
    // of 32 still gives 16. Colour and depth must agree, or the framebuffer is incomplete.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, colour, GL_TEXTURE_SAMPLES), std::min(16, maxSamples));
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, depth, GL_TEXTURE_SAMPLES), std::min(16, maxSamples));
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, colour, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, colour, GL_TEXTURE_FIXED_SAMPLE_LOCATIONS), GL_TRUE);
    target.Bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_TEXTURE);
    EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(depth));
    target.Unbind();
    // No render buffer was made on the side.
    for (GLuint name = 1; name < 32; ++name)
        EXPECT_FALSE(glIsRenderbuffer(name)) << name;

    // Resolving it by a blit gives the colour it was cleared to.
    target.Bind();
    // Full red and zero green are the same in linear and sRGB encoding, so the result does not
    // depend on any conversion between the sRGB source and the plain RGBA8 copy.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    FrameBuffer resolved;
    ASSERT_EQ(resolved.Create(64, 48, false, false, true, false), 0);
    // The multisampled target is the source and the plain one the destination. Resolving needs
    // source and destination rectangles of equal size, which is why both are 64 by 48.
    target.BindForRead();
    resolved.BindForDraw();
    glBlitFramebuffer(0, 0, 64, 48, 0, 0, 64, 48, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // glReadPixels cannot read from a multisampled framebuffer, so the resolved copy becomes the
    // read target.
    resolved.BindForRead();
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, 64, 48);
    EXPECT_EQ(pixels.At(10, 10, 0), 255);
    EXPECT_EQ(pixels.At(63, 47, 1), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    target.ResizeMultisample(32, 16);
    // The name was taken before the resize, so this also shows that the texture kept its name and
    // only its storage changed.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D_MULTISAMPLE, colour, GL_TEXTURE_WIDTH), 32);
}

TEST_F(FrameBufferTest, ResizeRecreateAndAttach)
{
    FrameBuffer target;
    ASSERT_EQ(target.Create(16, 8, false, false, true, false), 0);
    const std::shared_ptr<QX::Texture> held = target.GetColorTexture();
    FrameBuffer other;
    ASSERT_EQ(other.Create(4, 4, false, false, true, false), 0);

    // Resizing keeps the caller's binding and viewport; holders of the
    // texture see the new size; a later sRGB setting takes effect.
    other.Bind();
    glViewport(1, 2, 3, 4);
    target.SetSRGB(true);
    target.Resize(40, 30);
    EXPECT_EQ(Binding(), static_cast<GLint>(other.GetName()));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(target.GetColorTexture(), held);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, held->name, GL_TEXTURE_WIDTH), 40);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, held->name, GL_TEXTURE_INTERNAL_FORMAT), GL_SRGB8_ALPHA8);
    other.Unbind();

    // Recreate: a new object (the old one deleted) and new textures; a depth
    // texture is made though none is attached.
    const GLuint oldName = target.GetName();
    target.Bind();
    target.Recreate(false);
    EXPECT_EQ(Binding(), static_cast<GLint>(target.GetName()));
    target.Unbind();
    // GL may hand a deleted name out again at once, so the old name may still be a framebuffer if
    // it is now the new target's; only a live old name that differs from the new one means the old
    // object was left behind.
    EXPECT_FALSE(glIsFramebuffer(oldName) && oldName != target.GetName());
    // The old texture is still owned by held, so its address cannot have been reused and the
    // comparison is reliable.
    EXPECT_NE(target.GetColorTexture(), held);
    ASSERT_TRUE(target.GetDepthTexture());
    target.Bind();
    EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
    EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(target.GetColorTexture()->name));
    target.Unbind();
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, target.GetColorTexture()->name, GL_TEXTURE_WIDTH), 40);

    // A texture given by its owner becomes the colour attachment as it is.
    std::shared_ptr<QX::Texture> label = QX::Texture::Create();
    label->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    label->Unbind();
    target.AttachTexture(label);
    EXPECT_EQ(Binding(), 0);
    target.Bind();
    EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(label->name));
    target.Unbind();
    int width = 0, height = 0;
    target.GetSize(width, height);
    // The target keeps its own 40 by 30 size although the attached texture is 8 by 8, so GetSize
    // does not describe a texture attached this way.
    EXPECT_EQ(width, 40);

    // The destructor deletes the object; a held texture lives on.
    std::shared_ptr<QX::Texture> kept;
    GLuint name = 0;
    {
        FrameBuffer temporary;
        ASSERT_EQ(temporary.Create(8, 8, true, false, true, false), 0);
        // This reference outlives the block and so keeps the texture alive; the framebuffer name
        // is just a number and keeps nothing.
        kept = temporary.GetColorTexture();
        name = temporary.GetName();
    }
    EXPECT_FALSE(glIsFramebuffer(name));
    EXPECT_TRUE(glIsTexture(kept->name));
}

// A target made on its first use: nothing exists until then but its size;
// the first use, even in the middle of someone else's drawing, makes it with
// the last size asked for and leaves that drawing's bindings alone.
TEST_F(FrameBufferTest, CreateOnFirstUseMakesTheTargetWhenFirstUsed)
{
    FrameBuffer target;
    target.CreateOnFirstUse(37, 21, true, false, true, false);
    // Asking whether it is made, reading its size and resizing it are not uses; the target waits
    // through all three below.
    EXPECT_FALSE(target.IsMade());
    int width = 0, height = 0;
    target.GetSize(width, height);
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 21);
    target.Resize(41, 23);
    target.GetSize(width, height);
    EXPECT_EQ(width, 41);
    EXPECT_FALSE(target.IsMade());

    // Someone else's target and textures are bound when the first use comes.
    FrameBuffer other;
    ASSERT_EQ(other.Create(4, 4, false, false, true, false), 0);
    std::shared_ptr<QX::Texture> theirs = QX::Texture::Create();
    theirs->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Unit 3 is made active while their texture sits on unit 0, so the checks can tell a changed
    // active unit from a disturbed binding on unit 0.
    glActiveTexture(GL_TEXTURE3);
    other.Bind();
    const std::shared_ptr<QX::Texture> colour = target.GetColorTexture();
    EXPECT_TRUE(target.IsMade());
    ASSERT_TRUE(colour);
    EXPECT_EQ(Binding(), static_cast<GLint>(other.GetName()));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    // Texture bindings belong to a unit, so unit 0 has to be active again before its binding can
    // be read. This comes ahead of the LevelParameter calls, which clear that binding.
    glActiveTexture(GL_TEXTURE0);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), theirs->name);
    glBindTexture(GL_TEXTURE_2D, 0);
    other.Unbind();

    // The size is 41 by 23 from the Resize before the first use, not the 37 by 21 first asked for.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour->name, GL_TEXTURE_WIDTH), 41);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour->name, GL_TEXTURE_HEIGHT), 23);
    ASSERT_TRUE(target.GetDepthTexture());
    target.Bind();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(colour->name));
    EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(target.GetDepthTexture()->name));
    target.Unbind();

    // Once made, it is Create: new storage at once, the textures kept.
    target.CreateOnFirstUse(8, 6, true, false, true, false);
    EXPECT_TRUE(target.IsMade());
    EXPECT_EQ(target.GetColorTexture(), colour);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, colour->name, GL_TEXTURE_WIDTH), 8);

    // Every kind of first use makes it: the name, a bind.
    for (int use = 0; use < 2; ++use)
    {
        FrameBuffer waiting;
        waiting.CreateOnFirstUse(5, 3, false, false, true, false);
        // glIsFramebuffer is false for a name that was merely reserved, so this shows that a real
        // object stands behind it.
        if (use == 0)
            EXPECT_TRUE(glIsFramebuffer(waiting.GetName()));
        else
        {
            waiting.BindForDraw();
            GLint drawn = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
            EXPECT_NE(drawn, 0);
            waiting.Unbind();
        }
        EXPECT_TRUE(waiting.IsMade()) << use;
    }
    // One never used goes without a trace.
    {
        FrameBuffer unused;
        unused.CreateOnFirstUse(5, 3, false, false, true, false);
    }
}

TEST_F(FrameBufferTest, FloatTargetHoldsFloats)
{
    FloatFrameBuffer target;
    ASSERT_EQ(target.Init(33, 17), 0);
    const GLuint firstName = target.GetName();
    const GLuint firstTexture = target.GetTextureName();
    // A second Init must not leave the first pair of objects behind. The two checks after it allow
    // for freed names being given out again.
    ASSERT_EQ(target.Init(33, 17), 0);
    EXPECT_FALSE(glIsFramebuffer(firstName) && firstName != target.GetName());
    EXPECT_FALSE(glIsTexture(firstTexture) && firstTexture != target.GetTextureName());
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, target.GetTextureName(), GL_TEXTURE_INTERNAL_FORMAT), GL_R32F);

    target.Bind();
    glViewport(0, 0, 33, 17);
    // 0.25 is exact in binary, so the values read back can be compared without a tolerance; an
    // 8-bit channel would give 64/255, about 0.251.
    glClearColor(0.25f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const OrvTest::Pixels<float> pixels = OrvTest::ReadFloat(0, 0, 33, 17);
    for (float value : pixels.data)
        ASSERT_EQ(value, 0.25f);
    target.Unbind();

    // Resized while bound: the new object is bound again, not the deleted one.
    target.Bind();
    target.Resize(10, 5);
    EXPECT_EQ(Binding(), static_cast<GLint>(target.GetName()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, target.GetTextureName(), GL_TEXTURE_WIDTH), 10);
    target.Unbind();
}

TEST_F(FrameBufferTest, IncompleteTargetsAreReported)
{
    {
        FrameBuffer target;
        LogCapture log;
        // A texture of zero size cannot be a complete attachment, so this reaches the failure
        // path. Failure is -1 here, while FloatFrameBuffer::Init returns 1.
        EXPECT_EQ(target.Create(0, 0, true, false, true, false), -1);
        ASSERT_GE(log.Pieces().size(), 4u);
        EXPECT_EQ(log.Pieces()[0], "E: ");
        EXPECT_EQ(log.Pieces()[1], "INCOMPLETE_ATTACHMENT");
        // Finding the text at position 0 tests for a prefix, so the line number that follows may
        // change freely.
        EXPECT_EQ(log.Pieces()[3].find("File:qxframework/qxfbo\nline:"), 0u);
        // Left bound for the caller to see.
        EXPECT_EQ(Binding(), static_cast<GLint>(target.GetName()));
        // The failed Create left its framebuffer bound, so it is unbound by hand before the target
        // is destroyed and the next block starts.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    {
        FloatFrameBuffer target;
        LogCapture log;
        EXPECT_EQ(target.Init(0, 0), 1);
        ASSERT_GE(log.Pieces().size(), 2u);
        EXPECT_EQ(log.Pieces()[1], "FAILED to init float point buffer");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Reads errors the zero-size targets may have raised, so that the check in TearDown does not
    // fail on them.
    CheckGLError(false);
}
