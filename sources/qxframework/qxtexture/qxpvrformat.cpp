#include "qxframework/qxtexture/qxpvrformat.h"

#include <algorithm>

namespace QX
{
namespace PVR
{
namespace
{
uint32_t ReadWord(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteWord(uint32_t value, uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Header::*const kFields[] = {
    &Header::version,     &Header::flags,       &Header::pixelFormatLow, &Header::pixelFormatHigh,
    &Header::colourSpace, &Header::channelType, &Header::height,         &Header::width,
    &Header::depth,       &Header::numSurfaces, &Header::numFaces,       &Header::mipMapCount,
    &Header::metaDataSize,
};

// Halving a side, at least 1; sides of 2^32 - 1 reach 1 after 31 halvings.
uint32_t LevelSide(uint32_t side, uint32_t level)
{
    return level >= 32 ? 1u : std::max(side >> level, 1u);
}

uint32_t LevelsDownToOne(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}
} // namespace

bool ParseHeader(const uint8_t* bytes, size_t size, Header& header)
{
    if (size < kHeaderSize)
        return false;
    for (size_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); ++i)
        header.*kFields[i] = ReadWord(bytes + 4 * i);
    return true;
}

void WriteHeader(const Header& header, uint8_t* bytes)
{
    for (size_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); ++i)
        WriteWord(header.*kFields[i], bytes + 4 * i);
}

Encoding EncodingOf(const Header& header)
{
    if (header.pixelFormatHigh != 0)
        return Encoding::RGBA8;
    if (header.pixelFormatLow == kFormatDXT1)
        return Encoding::DXT1;
    if (header.pixelFormatLow == kFormatDXT5)
        return Encoding::DXT5;
    return Encoding::Unsupported;
}

bool ImageSize(Encoding encoding, uint32_t width, uint32_t height, uint64_t& size)
{
    uint64_t columns = width;
    uint64_t rows = height;
    uint64_t unit = 4;
    if (encoding == Encoding::DXT1 || encoding == Encoding::DXT5)
    {
        columns = (columns + 3) / 4;
        rows = (rows + 3) / 4;
        unit = encoding == Encoding::DXT1 ? 8 : 16;
    }
    else if (encoding != Encoding::RGBA8)
        return false;
    uint64_t cells = 0;
    return !__builtin_mul_overflow(columns, rows, &cells) && !__builtin_mul_overflow(cells, unit, &size);
}

Walk WalkImages(const Header& header, uint64_t available, const std::function<void(const Image&)>& deliver)
{
    Walk walk;
    const Encoding encoding = EncodingOf(header);
    if (encoding == Encoding::Unsupported)
    {
        walk.unsupported = true;
        return walk;
    }
    const bool cube = header.numFaces == 6;
    const uint32_t faces = header.numFaces;
    const uint32_t levels =
        faces == 0 ? 0u : header.width == 1 ? 1u : std::min(header.mipMapCount, LevelsDownToOne(header.width, header.height));
    uint64_t position = 0;
    for (uint32_t level = 0; level < levels; ++level)
    {
        Image image;
        image.level = level;
        image.width = LevelSide(header.width, level);
        image.height = LevelSide(header.height, level);
        const bool sized = ImageSize(encoding, image.width, image.height, image.size);
        // Images of this level that lie whole in what is left (every one when
        // the count reaches the number of faces).
        const uint64_t fitting = sized ? (available - position) / image.size : 0;
        if (fitting < faces)
        {
            image.face = static_cast<uint32_t>(fitting);
            image.offset = position + fitting * image.size;
            if (cube)
                for (uint32_t face = 0; face < fitting; ++face)
                {
                    Image delivered = image;
                    delivered.face = face;
                    delivered.offset = position + face * image.size;
                    deliver(delivered);
                }
            walk.cutShort = true;
            walk.missing = image;
            walk.end = position + (cube ? fitting * image.size : 0);
            return walk;
        }
        for (uint32_t face = cube ? 0 : faces - 1; face < faces; ++face)
        {
            image.face = face;
            image.offset = position + face * image.size;
            deliver(image);
        }
        position += faces * image.size;
        walk.levels = level + 1;
    }
    walk.end = position;
    return walk;
}
} // namespace PVR
} // namespace QX
