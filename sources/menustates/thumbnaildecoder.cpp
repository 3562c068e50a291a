#include "menustates/thumbnaildecoder.h"

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

#include "foundation/voxels/raster/raster.h"
#include "misc/stringconversions.h"
#include "qxframework/qxtexture/qxtexture.h"

namespace ThumbnailDecoder
{
std::shared_ptr<QX::Texture> TextureFromBytes(const std::string& bytes)
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    if (!DecodeRGBA(bytes, width, height, pixels))
        return nullptr;
    return TextureFromRGBA(width, height, pixels);
}

std::shared_ptr<QX::Texture> TextureFromRGBRaster(const Raster& raster, bool lastRowFirst)
{
    const glm::ivec3 size = raster.GetSize();
    if (!raster.Valid() || size.x <= 0 || size.y <= 0 || raster.GetBytesPerVoxel() != 3)
        return nullptr;
    // The rows without their alignment.
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 3);
    for (int i = 0; i < size.y; ++i)
    {
        const unsigned char* line = raster.GetScanLinePtr(lastRowFirst ? size.y - 1 - i : i, 0);
        pixels.insert(pixels.end(), line, line + static_cast<size_t>(size.x) * 3);
    }
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    texture->Bind(0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8, size.x, size.y, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    texture->Unbind();
    texture->width = static_cast<uint32_t>(size.x);
    texture->height = static_cast<uint32_t>(size.y);
    texture->mipCount = 1;
    return texture;
}

std::shared_ptr<QX::Texture> TextureFromRGBA(int width, int height, const std::vector<uint8_t>& pixels)
{
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        return nullptr;
    std::shared_ptr<QX::Texture> texture = QX::Texture::Create();
    texture->Bind(0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    texture->Unbind();
    texture->width = static_cast<uint32_t>(width);
    texture->height = static_cast<uint32_t>(height);
    texture->mipCount = 1;
    return texture;
}

std::shared_ptr<QX::Texture> TextureFromBase64(const std::string& text)
{
    return TextureFromBytes(Base64Decode(text));
}
} // namespace ThumbnailDecoder
