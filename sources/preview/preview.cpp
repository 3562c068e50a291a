#include "preview/preview.h"

#include <epoxy/gl.h>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/jpegpng/pngreader.h"
#include "qxframework/qxtexture/qxtexture.h"

Preview::~Preview() = default;

void Preview::Update(float)
{
    if (m_isActive && m_isDirty)
        Refresh();
}

bool Preview::CheckPlacement(int)
{
    return true;
}

bool Preview::UploadRaster(const Raster& raster, QX::Texture& texture)
{
    GLint internalFormat = 0;
    GLenum format = 0;
    switch (raster.GetDataType())
    {
    case Raster::R8: internalFormat = GL_R8; format = GL_RED; break;
    case Raster::RG8: internalFormat = GL_RG8; format = GL_RG; break;
    case Raster::RGB8: internalFormat = GL_SRGB8; format = GL_RGB; break;
    case Raster::RGBA8: internalFormat = GL_SRGB8_ALPHA8; format = GL_RGBA; break;
    default: return false;
    }
    if (!raster.Valid())
        return false;
    const glm::ivec3 size = raster.GetSize();
    texture.Bind(0);
    // A raster's rows are padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, size.x, size.y, 0, format, GL_UNSIGNED_BYTE, raster.GetData());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    texture.Unbind();
    texture.width = static_cast<uint32_t>(size.x);
    texture.height = static_cast<uint32_t>(size.y);
    texture.mipCount = 1;
    return true;
}

void Preview::ReadPicture(const std::string& path, size_t i)
{
    m_sizes[i] = Size(0.0f, 0.0f);
    PNGReader reader;
    if (!reader.OpenFiles({path}))
        return;
    const glm::ivec3 size = reader.GetSize();
    const Raster raster = reader.ReadBlock(glm::ivec3(0), size, 0);
    if (!raster.Valid())
        return;
    m_sizes[i] = Size(static_cast<float>(size.x), static_cast<float>(size.y));
    UploadRaster(raster, *m_textures[i]);
}

void Preview::ResetSlots(size_t n)
{
    m_textures.resize(n);
    m_sizes.resize(n);
    for (std::shared_ptr<QX::Texture>& texture : m_textures)
        texture = QX::Texture::Create();
}
