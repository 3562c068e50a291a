#include "menustates/thumbnailimage.h"

#include <algorithm>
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
    while (at + 8 <= bytes.size())
    {
        const uint64_t length = BigEndian32(bytes, at);
        if (length == 0 && bytes.compare(at + 4, 4, "IDAT") == 0)
        {
            // Its check value may be cut off too.
            at = std::min(bytes.size(), at + 12);
            continue;
        }
        if (at + 12 > bytes.size() || length > bytes.size() - at - 12)
            break;
        kept.append(bytes, at, static_cast<size_t>(length) + 12);
        at += static_cast<size_t>(length) + 12;
    }
    kept.append(bytes, at, std::string::npos);
    return kept;
}

// Whether every Huffman table of a JPEG holds at most 256 codes: the
// decoder writes a table's symbols into 256 places without counting them.
// Other bytes pass; a stream that runs out is the decoder's to refuse.
bool JpegTablesFit(const std::string& bytes)
{
    const auto at = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 || at(0) != 0xFF || at(1) != 0xD8)
        return true;
    size_t pos = 2;
    while (pos + 1 < bytes.size())
    {
        if (at(pos) != 0xFF)
        {
            ++pos;
            continue;
        }
        const unsigned char marker = at(pos + 1);
        pos += 2;
        if (marker == 0xFF)
        {
            --pos;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9 || pos + 2 > bytes.size())
            return true;
        const size_t length = static_cast<size_t>(at(pos)) << 8 | at(pos + 1);
        const size_t end = std::min(bytes.size(), pos + std::max<size_t>(length, 2));
        if (marker == 0xC4)
        {
            // As the decoder reads it: table after table while the
            // segment's length lasts, bytes past the end reading as 0.
            long left = static_cast<long>(length) - 2;
            for (size_t table = pos + 2; left > 0;)
            {
                size_t codes = 0;
                for (size_t i = table + 1; i <= table + 16 && i < bytes.size(); ++i)
                    codes += at(i);
                if (codes > 256)
                    return false;
                table += 17 + codes;
                left -= static_cast<long>(17 + codes);
            }
        }
        // After a scan's header come its coded bytes, which hold 0xFF only
        // before 0x00 or a restart; the loop steps over them.
        pos = end;
    }
    return true;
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
    if (!JpegTablesFit(given))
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
