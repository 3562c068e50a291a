// The count files' parse steps. The first byte picks one, the rest is its
// input: 0 a count CSV, 1 a marker file, 2 a count JSON. The points come
// with ids 0 to n - 1 in order and colours of the table or numbers the file
// gave; a marker point is always Red. A malformed number throws the standard
// conversion exceptions; those of the line-based files carry a line inside
// the text.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "fuzzsupport.h"
#include "projectfileio/coordinateframe/coordinateframe.h"

namespace
{
using Points = std::vector<CountingPointManager::ColorPoint>;

void CheckIds(const Points& points)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i].uniqueID != static_cast<int32_t>(i) || points[i].color < 0)
            std::abort();
}

// A conversion failure names a line the text has.
void CheckLine(const std::exception& e, const std::string& text)
{
    const auto* at = dynamic_cast<const AnnotationFiles::LineNumber*>(&e);
    if (!at)
        std::abort();
    size_t lines = 1;
    for (char c : text)
        lines += c == '\n' || c == '\r';
    if (at->line < 1 || static_cast<size_t>(at->line) > lines)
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
    ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(64.0f, 40.0f, 9.0f));
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    try
    {
        switch (data[0] % 3)
        {
        case 0:
            CheckIds(CountingPointManager::ParseCSV(input, frame));
            break;
        case 1:
        {
            const Points points = CountingPointManager::ParseVaa3D(input, glm::vec3(100.0f));
            CheckIds(points);
            for (const auto& point : points)
                if (point.color != 0)
                    std::abort();
            break;
        }
        default:
        {
            Points points;
            if (CountingPointManager::ParseJSON(input, frame, points))
                CheckIds(points);
            else if (!points.empty())
                std::abort();
            break;
        }
        }
    }
    catch (const std::invalid_argument& e)
    {
        if (data[0] % 3 != 2)
            CheckLine(e, input);
    }
    catch (const std::out_of_range& e)
    {
        if (data[0] % 3 != 2)
            CheckLine(e, input);
    }
    return 0;
}
