// The shared measurement lists' decoders. The first byte picks one, the
// rest is its input: 0 the angle list, 1 the distance list. Nothing throws;
// what is accepted is finite and encodes to at most the bytes it came from.
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "fuzzsupport.h"

namespace
{
bool FiniteMeasuredPoint(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
    {
        const auto angles = MeasuringToolManager::DecodeAngleList(input);
        for (const auto& a : angles)
            if (!FiniteMeasuredPoint(a.position) || !FiniteMeasuredPoint(a.ref1) || !FiniteMeasuredPoint(a.ref2) ||
                !std::isfinite(a.angle))
                std::abort();
        if (MeasuringToolManager::EncodeAngleList(angles).size() > std::max<size_t>(input.size(), 4))
            std::abort();
        return 0;
    }
    const auto distances = MeasuringToolManager::DecodeDistanceList(input);
    for (const auto& m : distances)
        for (const auto& a : m)
            if (!FiniteMeasuredPoint(a.position) || !std::isfinite(a.segmentLength) || !std::isfinite(a.totalLength))
                std::abort();
    if (MeasuringToolManager::EncodeDistanceList(distances).size() > std::max<size_t>(input.size(), 4))
        std::abort();
    return 0;
}
