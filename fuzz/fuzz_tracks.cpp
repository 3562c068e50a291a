// The onion series' and point traces' parse steps and decoders. The first
// byte picks one, the rest is its input:
// 0: an onion CSV text; the series it gives have points, finite or not as
//    the text says, only under ids it names;
// 1: a trace CSV text; always the seven traces, named Red to Violet;
// 2: a trace JSON text; only traces of the seven names;
// 3: a received series map; what is accepted holds finite points only and
//    encodes to the same bytes;
// 4: a stored trace; what decodes encodes to the bytes it took (fewer
//    when a frame repeats).
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "fuzzsupport.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
ProjectIO::CoordinateFrame Frame()
{
    ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(64.0f, 40.0f, 9.0f));
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    return frame;
}

void CheckTraces(const std::vector<PointTraceManager::Trace>& traces, bool all)
{
    if (all && traces.size() != 7)
        std::abort();
    for (size_t i = 0; i < traces.size(); ++i)
    {
        const int id = PointTraceManager::GetIDNameByColor(traces[i].name);
        if (id < 0 || id > 6 || (all && id != static_cast<int>(i)))
            std::abort();
    }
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
    try
    {
        switch (data[0] % 5)
        {
        case 0:
        {
            OnionTrackingManager::SeriesMap series;
            if (OnionTrackingManager::ParseCSV(input, Frame(), series))
                for (const auto& entry : series)
                    if (entry.second.m_framePositions.empty() || entry.second.m_grabHandle)
                        std::abort();
            return 0;
        }
        case 1:
            CheckTraces(PointTraceManager::ParseCSV(input, Frame()), true);
            return 0;
        case 2:
        {
            std::vector<PointTraceManager::Trace> traces;
            if (PointTraceManager::ParseJSON(input, Frame(), traces))
                CheckTraces(traces, false);
            return 0;
        }
        default:
            break;
        }
    }
    catch (const std::invalid_argument&)
    {
        return 0;
    }
    catch (const std::out_of_range&)
    {
        return 0;
    }
    catch (const Json::Exception&)
    {
        return 0;
    }
    if (data[0] % 5 == 3)
    {
        OnionTrackingManager::SeriesMap series;
        if (OnionTrackingManager::DecodeSeriesMap(input, series) &&
            OnionTrackingManager::EncodeSeriesMap(series) != input)
            std::abort();
        return 0;
    }
    PointTraceManager::Trace trace;
    ProjectIO::ValueReader reader(input);
    try
    {
        ProjectIO::ReadValue(reader, trace);
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    // A frame met twice keeps the later point, and encodes shorter.
    const std::string encoded = ProjectIO::EncodeValue(trace);
    if (encoded.size() == reader.Position() && encoded != input.substr(0, reader.Position()))
        std::abort();
    return 0;
}
