#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "menustates/thumbnailimage.h"
#include "qxframework/qxexport.h"

class Raster;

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
// An 8-bit RGB raster as a texture (sRGB, nearest filters, clamped), its
// rows as the raster keeps them, or the last row first for a picture
// captured bottom row first (the panels' sprites show a texture's first row
// at the top); null for another kind of raster.
ORV_API std::shared_ptr<QX::Texture> TextureFromRGBRaster(const Raster& raster, bool lastRowFirst);
// The same for the Base64 text of the picture.
ORV_API std::shared_ptr<QX::Texture> TextureFromBase64(const std::string& text);
} // namespace ThumbnailDecoder
