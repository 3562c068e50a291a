/*
 * Wraps a runtime swap chain so that an eye can be drawn with plain GL calls. The constructor
 * prepares a frame buffer and a depth texture for each chain image, and drawing picks the pair by
 * the runtime's current index. A frame calls SetAndClearRenderSurface, draws, then calls Commit,
 * after which the current index may name another image.
 */
#include "qxframework/qxvr/qxtexturebuffer.h"

#include <epoxy/gl.h>

#include "logging/logging.h"
#include "qxframework/qxassert.h"

TextureBuffer::TextureBuffer(ovrSession session, int width, int height)
    : m_session(session), m_size{width, height}
{
    OVASSERT(m_session, "m_session");
    if (!m_session)
        return;
    ovrTextureSwapChainDesc desc = {};
    desc.Type = ovrTexture_2D;
    desc.Format = OVR_FORMAT_R8G8B8A8_UNORM_SRGB;
    desc.ArraySize = 1;
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.SampleCount = 1;
    desc.StaticImage = false;
    ovrTextureSwapChain chain = nullptr;
    // On refusal the size stays set but m_chain stays null, which is what IsEmpty reports.
    if (!OVR_SUCCESS(ovr_CreateTextureSwapChainGL(m_session, &desc, &chain)) || !chain)
        return;
    m_chain = chain;
    int length = 0;
    ovr_GetTextureSwapChainLength(m_session, m_chain, &length);
    // If the length query fails, length stays 0 and no frame buffers are made; CurrentIndex then
    // answers -1.
    for (int i = 0; i < length; ++i)
    {
        unsigned framebuffer = 0;
        unsigned depth = 0;
        unsigned color = 0;
        glGenFramebuffers(1, &framebuffer);
        glGenTextures(1, &depth);
        // The colour texture belongs to the chain, so its name is not stored and the destructor
        // does not delete it.
        ovr_GetTextureSwapChainBufferGL(m_session, m_chain, i, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            Print(PRINT_INFO, "GL Error: %d\n", static_cast<int>(error));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, width, height, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);

        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        // The depth texture has a packed depth and stencil format, so one attachment serves both.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Both lists grow together, so one index finds the matching frame buffer and depth
        // texture.
        m_framebuffers.push_back(framebuffer);
        m_depthTextures.push_back(depth);
    }
}

// Needs the session still open and the GL context current.
TextureBuffer::~TextureBuffer()
{
    if (m_chain)
        ovr_DestroyTextureSwapChain(m_session, m_chain);
    if (!m_framebuffers.empty())
        glDeleteFramebuffers(static_cast<GLsizei>(m_framebuffers.size()), m_framebuffers.data());
    if (!m_depthTextures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_depthTextures.size()), m_depthTextures.data());
}

// Returns -1 for a missing chain, a failed query or an index outside the lists, so callers need a
// single check before indexing.
int TextureBuffer::CurrentIndex() const
{
    int index = -1;
    if (!m_chain || !OVR_SUCCESS(ovr_GetTextureSwapChainCurrentIndex(m_session, m_chain, &index)) || index < 0 ||
        index >= static_cast<int>(m_framebuffers.size()))
        return -1;
    return index;
}

void TextureBuffer::SetAndClearRenderSurface()
{
    const int index = CurrentIndex();
    if (index < 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[index]);
    glViewport(0, 0, m_size.w, m_size.h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Follows the current image, so after Commit it may answer with a different texture from the one
// just drawn.
unsigned TextureBuffer::GetDepthTexture() const
{
    const int index = CurrentIndex();
    return index < 0 ? 0 : m_depthTextures[index];
}

void TextureBuffer::Commit()
{
    if (m_chain)
        ovr_CommitTextureSwapChain(m_session, m_chain);
}
