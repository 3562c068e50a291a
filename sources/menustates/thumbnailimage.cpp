#include "menustates/thumbnailimage.h"

#include <cstdint>

// The decoder stays private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace
{
uint32_t BigEndian32(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// A PNG without its empty "IDAT" chunks, which add no data: the decoder
// would copy an empty first one to a buffer it has not made yet. Other
// bytes, and a chunk list that runs out, are left as they are.
std::string WithoutEmptyDataChunks(const std::string& bytes)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, 8, signature, 8) != 0)
        return bytes;
    std::string kept = bytes.substr(0, 8);
    size_t at = 8;
    while (at + 12 <= bytes.size())
    {
        const uint64_t length = BigEndian32(bytes, at);
        if (length > bytes.size() - at - 12)
            break;
        if (length != 0 || bytes.compare(at + 4, 4, "IDAT") != 0)
            kept.append(bytes, at, static_cast<size_t>(length) + 12);
        at += static_cast<size_t>(length) + 12;
    }
    kept.append(bytes, at, std::string::npos);
    return kept;
}
} // namespace

namespace ThumbnailDecoder
{
bool DecodeRGBA(const std::string& given, int& width, int& height, std::vector<uint8_t>& pixels)
{
    width = height = 0;
    pixels.clear();
    if (given.empty() || given.size() > static_cast<size_t>(INT32_MAX))
        return false;
    const std::string bytes = WithoutEmptyDataChunks(given);
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    int channels = 0;
    // The header alone first: a picture that claims a huge size is refused
    // before anything is allocated for it.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels) || w <= 0 || h <= 0 || w > kMaxSide ||
        h > kMaxSide)
        return false;
    stbi_uc* decoded = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!decoded)
        return false;
    pixels.assign(decoded, decoded + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(decoded);
    width = w;
    height = h;
    return true;
}
} // namespace ThumbnailDecoder
