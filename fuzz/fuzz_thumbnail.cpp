// Project thumbnails as the volume library stores them: Base64 text of an
// encoded picture, decoded as the main and visualisation menus do before
// any upload (no graphics). A picture that decodes has a size within the
// limit and exactly its pixels.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "menustates/thumbnailimage.h"
#include "misc/stringconversions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int width = -1;
    int height = -1;
    std::vector<uint8_t> pixels;
    if (!ThumbnailDecoder::DecodeRGBA(Base64Decode(text), width, height, pixels))
    {
        if (width != 0 || height != 0 || !pixels.empty())
            std::abort();
        return 0;
    }
    if (width < 1 || height < 1 || width > ThumbnailDecoder::kMaxSide || height > ThumbnailDecoder::kMaxSide ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
        std::abort();
    volatile uint8_t sink = 0;
    for (uint8_t value : pixels)
        sink = static_cast<uint8_t>(sink + value);
    (void)sink;
    return 0;
}
