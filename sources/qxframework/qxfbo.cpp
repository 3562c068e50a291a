/*
 * Manages OpenGL framebuffers with their textures, and resolves a multisampled one into another by
 * drawing. Creation in FrameBuffer leads to CreateTargets, while CreateOnFirstUse may only record
 * the parameters, leaving MakeIfWaiting to build the objects when a getter or bind needs them.
 * Resizing and recreating run inside KeepingBinding, which restores the framebuffer binding and
 * viewport. FloatFrameBuffer shares that step but owns a raw texture name. An m_name of 0xFFFFFFFF
 * means that no GL name has been generated. Creating and binding need a current GL context.
 */
#include "qxframework/qxfbo.h"

#include <algorithm>
#include <atomic>

#include <epoxy/gl.h>

#include "logging/logging.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxshader/qxshadermanager.h"

namespace QX
{
namespace
{
constexpr const char* kFboSourceName = "qxframework/qxfbo";
constexpr GLint kWantedSamples = 16;

// As many samples as asked for, up to what the context takes for colour and
// depth textures alike.
GLsizei SampleCount()
{
    GLint samples = kWantedSamples;
    for (GLenum limit : {GL_MAX_SAMPLES, GL_MAX_COLOR_TEXTURE_SAMPLES, GL_MAX_DEPTH_TEXTURE_SAMPLES})
    {
        GLint value = 0;
        glGetIntegerv(limit, &value);
        // A limit the context does not report stays 0 and is skipped, so it cannot force the count
        // to 0. Limits of 8, 16 and 4 give 4.
        if (value > 0)
            samples = std::min(samples, value);
    }
    return samples;
}

const char* StatusWord(GLenum status, bool multisample)
{
    switch (status)
    {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "INCOMPLETE_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "MISSING_ATTACHMENT";
        case GL_FRAMEBUFFER_UNSUPPORTED: return "UNSUPPORTED";
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return multisample ? "UKNOWN" : "INCOMPLETE_MULTISAMPLE";
        default: return "UKNOWN";
    }
}

// One counter serves all frame buffers and starts at 1, so separate allocations get different
// numbers, also across threads.
uint64_t NextStorageRevision()
{
    static std::atomic<uint64_t> revisions{0};
    return ++revisions;
}
} // namespace

FrameBuffer::FrameBuffer() = default;

FrameBuffer::~FrameBuffer()
{
    // Without a current context the name is dropped undeleted. FloatFrameBuffer's destructor may
    // already have set it to 0, which glIsFramebuffer rejects, so nothing is deleted twice.
    if (m_name != 0xFFFFFFFFu && HasCurrentGLContext() && glIsFramebuffer(m_name))
        glDeleteFramebuffers(1, &m_name);
    m_name = 0;
    m_depthTexture.reset();
    m_colorTexture.reset();
}

int FrameBuffer::Create(int width, int height, bool depth, bool linear, bool alpha, bool sRGB)
{
    // Cleared first, so an explicit creation replaces a postponed one and a failed first use is
    // not retried on each later call.
    m_waiting = false;
    return CreateTargets(width, height, depth, linear, alpha, sRGB, false);
}

int FrameBuffer::CreateMultisample(int width, int height, bool depth, bool linear, bool alpha, bool sRGB)
{
    m_waiting = false;
    return CreateTargets(width, height, depth, linear, alpha, sRGB, true);
}

void FrameBuffer::CreateOnFirstUse(int width, int height, bool depth, bool linear, bool alpha, bool sRGB)
{
    // With a GL name already present there is nothing to postpone, so the targets are rebuilt at
    // once.
    if (m_name != 0xFFFFFFFFu)
    {
        Create(width, height, depth, linear, alpha, sRGB);
        return;
    }
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_linear = linear;
    m_alpha = alpha;
    m_sRGB = sRGB;
    m_waiting = true;
}

void FrameBuffer::MakeIfWaiting() const
{
    if (!m_waiting)
        return;
    // The first use may come in the middle of someone else's drawing.
    GLint draw = 0;
    GLint read = 0;
    GLint active = GL_TEXTURE0;
    GLint texture = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Creation binds its textures on unit 0, so that unit's binding must be saved. The query
    // answers for the active unit, hence the switch before it.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // Every frame buffer is made by its owner, never a const one.
    FrameBuffer* self = const_cast<FrameBuffer*>(this);
    self->Create(m_width, m_height, m_depth, m_linear, m_alpha, m_sRGB);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(active));
    // Draw and read bindings are restored separately, since they may differ and GL_FRAMEBUFFER
    // would set both.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

std::shared_ptr<Texture> FrameBuffer::GetColorTexture() const
{
    MakeIfWaiting();
    return m_colorTexture;
}

std::shared_ptr<Texture> FrameBuffer::GetDepthTexture() const
{
    MakeIfWaiting();
    return m_depthTexture;
}

uint32_t FrameBuffer::GetName() const
{
    MakeIfWaiting();
    return m_name;
}

// Stores the parameters so that resizing and recreating can repeat them, then allocates storage,
// attaches it and checks completeness. An existing framebuffer name and existing Texture objects
// are reused, so holders of the shared pointers see the new storage. Returns 0, or -1 when the
// framebuffer is incomplete.
int FrameBuffer::CreateTargets(int width, int height, bool depth, bool linear, bool alpha, bool sRGB,
                               bool multisample)
{
    m_storageRevision = NextStorageRevision();
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_linear = linear;
    m_alpha = alpha;
    m_sRGB = sRGB;
    if (m_name == 0xFFFFFFFFu)
        glGenFramebuffers(1, &m_name);
    if (!m_colorTexture)
        m_colorTexture = Texture::Create();
    if (depth && !m_depthTexture)
        m_depthTexture = Texture::Create();

    const GLenum colourFormat = alpha ? (sRGB ? GL_SRGB8_ALPHA8 : GL_RGBA8) : (sRGB ? GL_SRGB8 : GL_RGB8);
    const GLenum depthFormat = m_depthStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT;
    const GLenum target = multisample ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    const GLsizei samples = multisample ? SampleCount() : 0;
    if (multisample)
    {
        m_colorTexture->BindMultisample(0);
        // Colour and depth get the same sample count and fixed sample locations, because GL treats
        // a framebuffer with mismatched attachments as incomplete.
        glTexImage2DMultisample(target, samples, colourFormat, width, height, GL_TRUE);
    }
    else
    {
        m_colorTexture->Bind(0);
        glTexImage2D(target, 0, static_cast<GLint>(colourFormat), width, height, 0, alpha ? GL_RGBA : GL_RGB,
                     GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 exists, so the minifying filter must be one without mipmaps; GL's default
        // would leave the texture incomplete for sampling. Multisample textures accept no filter
        // or wrap settings, so the other branch sets none.
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    }
    if (depth)
    {
        if (multisample)
        {
            m_depthTexture->BindMultisample(0);
            glTexImage2DMultisample(target, samples, depthFormat, width, height, GL_TRUE);
        }
        else
        {
            m_depthTexture->Bind(0);
            // No pixels are passed, yet GL still checks format and type against the internal
            // format, so packed depth-stencil needs its own pair.
            glTexImage2D(target, 0, static_cast<GLint>(depthFormat), width, height, 0,
                         m_depthStencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT,
                         m_depthStencil ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_INT, nullptr);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        }
    }

    glBindFramebuffer(GL_FRAMEBUFFER, m_name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, m_colorTexture->name, 0);
    if (depth)
        glFramebufferTexture2D(GL_FRAMEBUFFER, m_depthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                               target, m_depthTexture->name, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        ReportStatus(status, multisample);
        return -1;
    }
    if (multisample)
        m_colorTexture->UnbindMultisample();
    else
        m_colorTexture->Unbind();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
}

void FrameBuffer::ReportStatus(uint32_t status, bool multisample) const
{
    Print(PRINT_ERROR, "%s", StatusWord(status, multisample));
    PrintFunc("File:%s\nline:%d\n", kFboSourceName, __LINE__);
}

// Runs step, which may delete and regenerate m_name, then restores binding and viewport. If this
// object was bound as framebuffer 5 and step replaces it with 7, then 7 is bound; any other
// framebuffer is bound again under its own name.
template <typename Step>
void FrameBuffer::KeepingBinding(Step step)
{
    glFlush();
    // Waits until the commands issued so far have completed before step replaces the storage they
    // may use.
    glFinish();
    GLint binding = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const uint32_t before = m_name;
    step();
    // When the step replaced the bound object, its successor is bound again
    // (the old name is gone).
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(binding) == before ? m_name : static_cast<GLuint>(binding));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void FrameBuffer::Resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    // Nothing is allocated yet, so recording the size is enough; the first use creates at the new
    // one.
    if (m_waiting)
    {
        m_width = width;
        m_height = height;
        return;
    }
    // Create builds single-sample targets; multisampled ones are resized through
    // ResizeMultisample.
    KeepingBinding([&] { Create(width, height, m_depth, m_linear, m_alpha, m_sRGB); });
}

void FrameBuffer::ResizeMultisample(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_waiting = false;
    KeepingBinding([&] { CreateMultisample(width, height, m_depth, m_linear, m_alpha, m_sRGB); });
}

void FrameBuffer::Recreate(bool multisample)
{
    m_waiting = false;
    KeepingBinding([&] {
        if (m_name != 0xFFFFFFFFu && glIsFramebuffer(m_name))
            glDeleteFramebuffers(1, &m_name);
        glGenFramebuffers(1, &m_name);
        // A GL texture name keeps the target of its first bind, so fresh textures are what allow a
        // change between plain and multisample. The creating call below finds these objects and
        // the new name and reuses them.
        m_colorTexture = Texture::Create();
        m_depthTexture = Texture::Create();
        if (multisample)
            CreateMultisample(m_width, m_height, m_depth, m_linear, m_alpha, m_sRGB);
        else
            Create(m_width, m_height, m_depth, m_linear, m_alpha, m_sRGB);
    });
}

// Only recorded: it takes effect when resizing, Recreate or a postponed creation next allocates. A
// direct Create overwrites it with its own argument.
void FrameBuffer::SetSRGB(bool sRGB)
{
    m_sRGB = sRGB;
}

// Takes effect at the next allocation that has depth. The creating calls have no such parameter,
// so the value persists across them.
void FrameBuffer::SetDepthStencil(bool depthStencil)
{
    m_depthStencil = depthStencil;
}

// Shares ownership of texture in place of the earlier colour target; null detaches the colour
// attachment. The attachment target is GL_TEXTURE_2D, so a multisample texture does not fit.
// Framebuffer 0 is bound on return.
void FrameBuffer::AttachTexture(const std::shared_ptr<Texture>& texture)
{
    MakeIfWaiting();
    m_storageRevision = NextStorageRevision();
    m_colorTexture = texture;
    glBindFramebuffer(GL_FRAMEBUFFER, m_name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->name : 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FrameBuffer::BindTexture(int unit)
{
    MakeIfWaiting();
    if (m_colorTexture)
        m_colorTexture->Bind(static_cast<uint32_t>(unit));
}

void FrameBuffer::Bind()
{
    MakeIfWaiting();
    glBindFramebuffer(GL_FRAMEBUFFER, m_name);
}

void FrameBuffer::BindForRead()
{
    MakeIfWaiting();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_name);
}

void FrameBuffer::BindForDraw()
{
    MakeIfWaiting();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_name);
}

void FrameBuffer::Unbind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FrameBuffer::GetSize(int& width, int& height) const
{
    width = m_width;
    height = m_height;
}

FloatFrameBuffer::~FloatFrameBuffer()
{
    if (HasCurrentGLContext())
        DeleteObjects();
}

// Both names are reset after deletion, so a second call finds nothing to delete.
void FloatFrameBuffer::DeleteObjects()
{
    if (m_name != 0xFFFFFFFFu && glIsFramebuffer(m_name))
    {
        glDeleteFramebuffers(1, &m_name);
        m_name = 0;
    }
    if (m_floatTexture != 0xFFFFFFFFu && glIsTexture(m_floatTexture))
    {
        glDeleteTextures(1, &m_floatTexture);
        m_floatTexture = 0xFFFFFFFFu;
    }
}

// Builds a target with one 32-bit float channel and linear filtering. Earlier objects are deleted
// first, so repeated calls do not pile up names. Returns 0, or 1 when the framebuffer is
// incomplete.
int FloatFrameBuffer::Init(int width, int height)
{
    DeleteObjects();
    m_width = width;
    m_height = height;
    glGenFramebuffers(1, &m_name);
    glGenTextures(1, &m_floatTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_floatTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, width, height, 0, GL_RED, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, m_name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_floatTexture, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        Print(PRINT_ERROR, "FAILED to init float point buffer");
        PrintFunc("File:%s\nline:%d\n", kFboSourceName, __LINE__);
        return 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 0;
}

void FloatFrameBuffer::Resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    KeepingBinding([&] { Init(width, height); });
}

void FloatFrameBuffer::BindTexture(int unit)
{
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, m_floatTexture);
}
// Draws one triangle with the resolve shader into the given size of the target. Returns false
// without drawing when the colour texture or shader is missing or the program cannot be used. On
// success the state saved at the top is put back, while the target stays bound as the draw
// framebuffer.
bool ResolveMultisample(const FrameBuffer& from, FrameBuffer& to, int width, int height)
{
    const std::shared_ptr<Texture> colour = from.GetColorTexture();
    Shader* program = ShaderManager::GetInstance()->GetShader("resolveMS.fs", "resolveMS.vs", "");
    if (!colour || !program)
        return false;
    GLint savedProgram = 0;
    GLint savedActive = GL_TEXTURE0;
    GLint savedTexture = 0;
    GLint savedArray = 0;
    GLint savedViewport[4] = {0, 0, 0, 0};
    GLboolean savedMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedActive);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedArray);
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, savedMask);
    if (!program->Use())
    {
        glUseProgram(static_cast<GLuint>(savedProgram));
        // s_currentProgram has to change together with glUseProgram, or it would no longer name
        // the program GL has bound.
        s_currentProgram = static_cast<GLuint>(savedProgram);
        return false;
    }
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &savedTexture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, colour->name);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    const bool sRGBTexture = format == GL_SRGB8 || format == GL_SRGB8_ALPHA8;
    const Shader::UniformInfo texture = program->GetUniform("u_texture");
    if (texture.location != -1)
        glUniform1i(texture.location, 0);
    // Sampling an sRGB texture yields linear values. With GL_FRAMEBUFFER_SRGB off, GL does not
    // encode them on write, so the shader is told to: GL_SRGB8 then gives 1, while GL_RGBA8 gives
    // 0.
    const Shader::UniformInfo encode = program->GetUniform("u_encode");
    if (encode.location != -1)
        glUniform1i(encode.location, sRGBTexture && !glIsEnabled(GL_FRAMEBUFFER_SRGB) ? 1 : 0);
    // Only the colour is written, every channel, as a blit writes it.
    const GLenum off[] = {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST};
    bool wasOn[4];
    // The scissor test is not in the list, so a scissor box the caller has enabled still clips the
    // result, as it would clip a blit.
    for (size_t i = 0; i < 4; ++i)
    {
        wasOn[i] = glIsEnabled(off[i]) == GL_TRUE;
        glDisable(off[i]);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    to.BindForDraw();
    glViewport(0, 0, width, height);
    glBindVertexArray(0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(static_cast<GLuint>(savedArray));
    for (size_t i = 0; i < 4; ++i)
        if (wasOn[i])
            glEnable(off[i]);
    glColorMask(savedMask[0], savedMask[1], savedMask[2], savedMask[3]);
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLuint>(savedTexture));
    glActiveTexture(static_cast<GLenum>(savedActive));
    glUseProgram(static_cast<GLuint>(savedProgram));
    s_currentProgram = static_cast<GLuint>(savedProgram);
    return true;
}
} // namespace QX
