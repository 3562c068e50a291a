#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

namespace QX
{
class Texture;
}

// Project thumbnails as the volume library stores them: Base64 text of an
// encoded picture (PNG, JPEG, ...).
namespace ThumbnailDecoder
{
// Pictures larger than this on a side are refused before they are decoded.
constexpr int kMaxSide = 4096;

// The picture as RGBA bytes, rows top first; false (nothing decoded) for
// bytes that are no picture, one that claims more than kMaxSide on a side,
// or one cut short.
ORV_API bool DecodeRGBA(const std::string& bytes, int& width, int& height, std::vector<uint8_t>& pixels);
// A new 2-D texture (sRGB with alpha, linear filters) of the Base64 text's
// picture; null when it does not decode. Context thread only.
ORV_API std::shared_ptr<QX::Texture> TextureFromBase64(const std::string& text);
} // namespace ThumbnailDecoder
