// The measurement imports' parse steps. The first byte picks one, the rest
// is its input:
// 0: a CSV text; every measurement has at least two anchors whose lengths
//    run from 0;
// 1: a JSON text; what parses holds measurements of two anchors or more.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "fuzzsupport.h"
#include "projectfileio/coordinateframe/coordinateframe.h"

namespace
{
void Check(const std::vector<MeasuringToolManager::Measurement>& measurements)
{
    for (const MeasuringToolManager::Measurement& m : measurements)
        if (m.size() < 2 || m[0].segmentLength != 0.0f || m[0].totalLength != 0.0f)
            std::abort();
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
        Check(MeasuringToolManager::ParseCSV(input));
        return 0;
    }
    ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(64.0f, 40.0f, 9.0f));
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    std::vector<MeasuringToolManager::Measurement> distances;
    std::vector<MeasuringToolManager::AngleAnchor> angles;
    if (MeasuringToolManager::ParseJSON(input, frame, distances, angles))
        Check(distances);
    else if (!distances.empty() || !angles.empty())
        std::abort();
    return 0;
}
