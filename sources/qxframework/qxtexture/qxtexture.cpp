/*
 * Creates, binds and deletes OpenGL texture names. Each texture remembers the context it was made
 * in and the unit of its last bind; the destructor depends on the first and the unbind calls on
 * the second. The public bind and unbind pairs differ only in their target and all go through
 * BindTo and UnbindFrom.
 */
#include "qxframework/qxtexture/qxtexture.h"

#include <atomic>

#include <epoxy/gl.h>

#include "qxframework/qxgl/glcontext.h"

namespace QX
{
std::shared_ptr<Texture> Texture::Create()
{
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<Texture> texture(new Texture());
    GLuint generated = 0;
    glGenTextures(1, &generated);
    texture->name = generated;
    texture->m_context = CurrentGLContextId();
    static std::atomic<uint64_t> serials{0};
    // Incremented before use, so the first texture gets 1 and 0 is never handed out.
    texture->m_serial = ++serials;
    return texture;
}

// The glyph atlas makes its texture apart: it is filled by uploads, never
// drawn into.
std::shared_ptr<Texture> Texture::CreateDrawTarget(int width, int height, int internalFormat)
{
    std::shared_ptr<Texture> texture = Create();
    texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    texture->Unbind();
    return texture;
}

Texture::~Texture()
{
    // The same number in another context may name a different texture, so the context is compared
    // before GL is asked about the name.
    if (name != 0xFFFFFFFFu && m_context != 0 && CurrentGLContextId() == m_context && glIsTexture(name))
    {
        glDeleteTextures(1, &name);
        name = 0xFFFFFFFFu;
    }
}

// The unit stays active afterwards, so GL calls that follow, such as glTexImage2D, act on this
// texture.
void Texture::BindTo(uint32_t target, uint32_t textureUnit)
{
    unit = textureUnit;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, name);
}

// Clears only the unit recorded last: after binds to units 0 and 3, it empties 3 and leaves 0 as
// it is. The unit is made active again because another texture's bind may have changed it.
void Texture::UnbindFrom(uint32_t target)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(target, 0);
}

// GL fixes a texture's kind at its first bind, so cube has to be settled before then.
void Texture::Bind(uint32_t textureUnit)
{
    BindTo(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, textureUnit);
}

void Texture::Unbind()
{
    UnbindFrom(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
}

void Texture::Bind3D(uint32_t textureUnit)
{
    BindTo(GL_TEXTURE_3D, textureUnit);
}

void Texture::Unbind3D()
{
    UnbindFrom(GL_TEXTURE_3D);
}

void Texture::BindMultisample(uint32_t textureUnit)
{
    BindTo(GL_TEXTURE_2D_MULTISAMPLE, textureUnit);
}

void Texture::UnbindMultisample()
{
    UnbindFrom(GL_TEXTURE_2D_MULTISAMPLE);
}
} // namespace QX
