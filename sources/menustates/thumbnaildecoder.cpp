#include "menustates/thumbnaildecoder.h"

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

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
