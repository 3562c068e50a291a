#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "menustates/thumbnailimage.h"
#include "qxframework/qxexport.h"

namespace QX
{
class Texture;
}

namespace ThumbnailDecoder
{
// A new 2-D texture (sRGB with alpha, linear filters) of the encoded
// picture's bytes; null when they do not decode. Context thread only.
ORV_API std::shared_ptr<QX::Texture> TextureFromBytes(const std::string& bytes);
// The same for a picture DecodeRGBA gave (decoded anywhere, often on a
// worker); null for an empty one or pixels short of width x height x 4.
ORV_API std::shared_ptr<QX::Texture> TextureFromRGBA(int width, int height, const std::vector<uint8_t>& pixels);
// The same for the Base64 text of the picture.
ORV_API std::shared_ptr<QX::Texture> TextureFromBase64(const std::string& text);
} // namespace ThumbnailDecoder
