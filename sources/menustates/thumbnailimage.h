#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// Decoding of project thumbnails as the volume library stores them: Base64
// text of an encoded picture (PNG, JPEG, ...). No graphics here.
namespace ThumbnailDecoder
{
// Pictures larger than this on a side are refused before they are decoded.
constexpr int kMaxSide = 4096;

// The picture as RGBA bytes, rows top first; false (nothing decoded) for
// bytes that are no picture, one that claims more than maxSide on a side,
// or one cut short or damaged, and then why in *why when given (the
// decoder's words). JPEG is decoded by libjpeg, other kinds by stb_image.
ORV_API bool DecodeRGBA(const std::string& bytes, int& width, int& height, std::vector<uint8_t>& pixels,
                        int maxSide = kMaxSide, std::string* why = nullptr);
} // namespace ThumbnailDecoder
