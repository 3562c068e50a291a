// The counting points' decoders. The first byte picks one, the rest is its
// input:
// 0: a stored point record (20 bytes); what decodes encodes to the same bytes;
// 1: a stored proofreading session; what decodes re-encodes to a value that
//    decodes to the same encoding;
// 2: received shared state (a point list and a colour-count map, split at the
//    second byte's offset); an applied list holds finite positions only and
//    the total count follows it.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "fuzzsupport.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        CountingPointManager::ColorPoint point;
        try
        {
            ProjectIO::ValueReader reader(input);
            ProjectIO::ReadValue(reader, point);
        }
        catch (const std::runtime_error&)
        {
            if (input.size() >= 20)
                std::abort();
            return 0;
        }
        if (ProjectIO::EncodeValue(point) != input.substr(0, 20))
            std::abort();
        return 0;
    }
    case 1:
    {
        CountProofreader::ProofSession session;
        try
        {
            ProjectIO::ValueReader reader(input);
            ProjectIO::ReadValue(reader, session);
        }
        catch (const std::runtime_error&)
        {
            return 0;
        }
        const std::string encoded = ProjectIO::EncodeValue(session);
        CountProofreader::ProofSession again;
        ProjectIO::ValueReader reader(encoded);
        ProjectIO::ReadValue(reader, again);
        if (reader.Remaining() != 0 || ProjectIO::EncodeValue(again) != encoded)
            std::abort();
        return 0;
    }
    default:
    {
        const size_t split = input.empty() ? 0 : static_cast<uint8_t>(input[0]) % input.size();
        const std::string rest = input.empty() ? input : input.substr(1);
        const std::string list = rest.substr(0, std::min(split, rest.size()));
        const std::string counts = rest.substr(std::min(split, rest.size()));
        CountingPointManager manager;
        manager.InsertPoint(glm::vec3(1.0f, 2.0f, 3.0f), 4);
        manager.ApplySharedState(list, counts, static_cast<int>(size) - 100);
        const std::vector<CountingPointManager::ColorPoint> points = manager.GetCountPointList();
        if (manager.GetTotalCount() != static_cast<int>(points.size()))
            std::abort();
        for (const auto& p : points)
            if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z))
                std::abort();
        return 0;
    }
    }
}
