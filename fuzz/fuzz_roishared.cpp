// The region items a peer or a narration may hand over: the mask-stroke
// list, the mask-texel list and the shared box. The first byte picks one.
// A decoded list holds exactly the records the bytes spell out; a refused
// list leaves nothing; the box check agrees with a plain finiteness test.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/roimanager/roisharedstate.h"
#include "fuzzsupport.h"

namespace
{
int32_t Count(const std::string& bytes)
{
    int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    return count;
}

void Strokes(const std::string& bytes)
{
    std::vector<MaskStroke> strokes;
    if (!RoiShared::DecodeMaskStrokes(bytes, strokes))
    {
        OrvFuzz::Require(strokes.empty());
        return;
    }
    if (bytes.empty())
    {
        OrvFuzz::Require(strokes.empty());
        return;
    }
    OrvFuzz::Require(Count(bytes) >= 0 && strokes.size() == static_cast<size_t>(Count(bytes)));
    OrvFuzz::Require(bytes.size() >= 4 + 84 * strokes.size());
    for (size_t i = 0; i < strokes.size(); ++i)
    {
        const char* at = bytes.data() + 4 + 84 * i;
        char record[84];
        std::memcpy(record, &strokes[i].position, 12);
        std::memcpy(record + 12, &strokes[i].radius, 4);
        std::memcpy(record + 16, &strokes[i].flags, 4);
        for (int c = 0; c < 4; ++c)
            std::memcpy(record + 20 + 16 * c, &strokes[i].inverseRotation[c], 16);
        OrvFuzz::Require(std::memcmp(record, at, 84) == 0);
    }
}

void Texels(const std::string& bytes)
{
    std::vector<RoiShared::MaskTexel> texels;
    if (!RoiShared::DecodeMaskTexels(bytes, texels))
    {
        OrvFuzz::Require(texels.empty());
        return;
    }
    if (bytes.empty())
    {
        OrvFuzz::Require(texels.empty());
        return;
    }
    OrvFuzz::Require(Count(bytes) >= 0 && texels.size() == static_cast<size_t>(Count(bytes)));
    OrvFuzz::Require(bytes.size() >= 4 + 6 * texels.size());
    for (size_t i = 0; i < texels.size(); ++i)
    {
        uint16_t id = 0;
        uint32_t color = 0;
        std::memcpy(&id, bytes.data() + 4 + 6 * i, 2);
        std::memcpy(&color, bytes.data() + 6 + 6 * i, 4);
        OrvFuzz::Require(texels[i].id == id && texels[i].color == color);
    }
}

void Box(const std::string& bytes)
{
    if (bytes.size() < 28)
        return;
    float values[6];
    std::memcpy(values, bytes.data(), sizeof(values));
    bool finite = true;
    for (float v : values)
        finite = finite && std::isfinite(v);
    const glm::vec3 a(values[0], values[1], values[2]);
    const glm::vec3 b(values[3], values[4], values[5]);
    OrvFuzz::Require(RoiShared::IsSharedBoxUsable(a, b) == finite);
    int32_t mode = 0;
    std::memcpy(&mode, bytes.data() + 24, 4);
    const RoiShared::MaskDisplay display = RoiShared::MaskDisplayOf(mode);
    if (mode >= 4)
        OrvFuzz::Require(display.masked == ((mode & 8) != 0) && display.unmasked == ((mode & 16) != 0) &&
                         display.colors == ((mode & 32) != 0));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
        Strokes(bytes);
        break;
    case 1:
        Texels(bytes);
        break;
    default:
        Box(bytes);
        break;
    }
    return 0;
}
