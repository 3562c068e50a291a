// PVR textures: the header and the walk over the images that the texture
// reader uploads, without a graphics context. Every delivered image is read
// whole, so one that reaches past the input shows at once.
#include <cstdint>
#include <cstdlib>

#include "fuzzsupport.h"
#include "qxframework/qxtexture/qxpvrformat.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QX::PVR::Header header;
    if (!QX::PVR::ParseHeader(data, size, header))
        return 0;
    const uint64_t start = QX::PVR::kHeaderSize + static_cast<uint64_t>(header.metaDataSize);
    const uint64_t available = start < size ? size - start : 0;
    const uint8_t* images = data + (start < size ? start : size);
    volatile uint8_t sink = 0;
    uint32_t lastLevel = 0;
    const QX::PVR::Walk walk = QX::PVR::WalkImages(header, available, [&](const QX::PVR::Image& image) {
        if (image.offset + image.size > available || image.level < lastLevel || image.width == 0 || image.height == 0)
            std::abort();
        lastLevel = image.level;
        uint8_t sum = 0;
        for (uint64_t i = 0; i < image.size; ++i)
            sum = static_cast<uint8_t>(sum + images[image.offset + i]);
        sink = static_cast<uint8_t>(sink + sum);
    });
    if (walk.end > available || (walk.cutShort && walk.missing.offset > available))
        std::abort();
    return 0;
}
