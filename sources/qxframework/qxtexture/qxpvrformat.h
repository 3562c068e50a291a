#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace QX
{
// The PVR version 3 texture file: a 52-byte little-endian header, metadata,
// then the images, level 0 first and within a level one image per face (a
// cube map's in the order +X, -X, +Y, -Y, +Z, -Z). No OpenGL here: the walk
// over the images is shared by the reader, the converter and the fuzz target.
namespace PVR
{
constexpr uint32_t kVersion = 0x03525650;     // "PVR" and 3
constexpr uint32_t kFormatDXT1 = 7;
constexpr uint32_t kFormatDXT5 = 11;
constexpr uint32_t kRGBA8888Low = 0x61626772;  // channel names "rgba"
constexpr uint32_t kRGBA8888High = 0x08080808; // 8 bits each
constexpr size_t kHeaderSize = 52;

struct Header
{
    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t pixelFormatLow = 0;
    uint32_t pixelFormatHigh = 0;
    uint32_t colourSpace = 0;
    uint32_t channelType = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t depth = 0;
    uint32_t numSurfaces = 0;
    uint32_t numFaces = 0;
    uint32_t mipMapCount = 0;
    uint32_t metaDataSize = 0;
};

enum class Encoding
{
    RGBA8,       // any nonzero high word
    DXT1,
    DXT5,
    Unsupported,
};

// The header from the first 52 bytes; false when there are fewer.
bool ParseHeader(const uint8_t* bytes, size_t size, Header& header);
void WriteHeader(const Header& header, uint8_t* bytes);
Encoding EncodingOf(const Header& header);

// Bytes of one image of that size; false when the count does not fit in 64
// bits.
bool ImageSize(Encoding encoding, uint32_t width, uint32_t height, uint64_t& size);

// One image of the file: its level, face, size in pixels, and its bytes as an
// offset from the start of the image data.
struct Image
{
    uint32_t level = 0;
    uint32_t face = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Walk
{
    uint32_t levels = 0;      // levels whose every face was delivered
    bool unsupported = false; // the pixel format is none of the three
    bool cutShort = false;    // an image did not fit in the data
    Image missing;            // the first image that did not fit (cutShort)
    uint64_t end = 0;         // offset after the last image delivered
};

// Calls deliver for every image that lies whole inside the available bytes,
// in file order, and stops at the first one that does not. Levels go down to
// 1 x 1 at most (a texture can hold no more); a header whose width is 1 has
// one level whatever it says. A texture that is not a cube map is one image
// per level: of several faces only the last is delivered (it would replace
// the others), though every face's bytes are accounted for.
Walk WalkImages(const Header& header, uint64_t available, const std::function<void(const Image&)>& deliver);
} // namespace PVR
} // namespace QX
