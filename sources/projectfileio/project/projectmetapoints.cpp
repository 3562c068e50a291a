// Counting points, onion series and point traces in the metadata store.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "logging/logging.h"
#include "projectfileio/project/projectmeta.h"
#include "projectfileio/project/withmanager.h"
#include "projectfileio/project/projectmetakeys.h"
#include "qxframework/qxassert.h"

namespace
{
// Set once the file's own spots were brought into an experiment.
const char* const k_spotsImportedItem = "fileSpotsImported";

// The counting-point manager's colours: Red, Orange, Yellow, Green, Cyan,
// Blue and Violet.
constexpr size_t k_countingColors = 7;

// A point as the counting-point manager stores it: position in voxels from
// the volume's centre, colour, id.
std::string CountingPointRecord(const glm::vec3& position, int32_t color, int32_t id)
{
    ProjectIO::ValueWriter w;
    ProjectIO::WriteValue(w, position);
    ProjectIO::WriteValue(w, color);
    ProjectIO::WriteValue(w, id);
    return w.TakeBytes();
}

// A trace: its name, then its position per frame.
using TraceRecord = std::pair<std::string, std::map<int32_t, glm::vec3>>;

} // namespace

int ProjectMeta::CountInExperiment(const std::string& experiment, const std::string& item)
{
    return SelectExperiment(experiment) ? ProjectIO::CountNonEmpty(m_dbAccessor, item) : 0;
}

int ProjectMeta::GetNumberOfCounts(const std::string& experiment)
{
    return CountInExperiment(experiment, "countingPoints::");
}

void ProjectMeta::DeleteCounts(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return;
    // The next id starts again at 0 only when every point is gone.
    if (m_dbAccessor.DeleteWithPrefix("countingPoints::"))
        m_dbAccessor.PutIntInExperiment("countUniqueID", 0);
}

bool ProjectMeta::ExportCountJSON(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<CountingPointManager>(m_dbAccessor, [&](auto& m) {
               return m.DumpJSON(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ExportCountCSV(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<CountingPointManager>(m_dbAccessor, [&](auto& m) {
               return m.DumpCSV(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportCountJSON(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<CountingPointManager>(m_dbAccessor, [&](auto& m) {
               return m.IngestJSON(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportCountCSV(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<CountingPointManager>(m_dbAccessor, [&](auto& m) {
               return m.IngestCSV(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                                          const glm::vec3& dimensions)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<CountingPointManager>(m_dbAccessor, [&](auto& m) {
               return m.IngestCSVFromVaa3D(path, dimensions);
           });
}

bool ProjectMeta::ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists)
{
    if (lists.empty())
        return false;
    // A file's spots come in once per experiment: brought in again at every
    // opening, spots the user deleted or recoloured would come back.
    if (m_dbAccessor.GetIntInExperiment(k_spotsImportedItem, 0) != 0)
        return true;
    const std::string prefix = m_dbAccessor.ScopedKey("countingPoints::");
    if (prefix.empty())
        return false;
    // After every id in use, as the counting tool hands them out.
    int32_t next = std::max(0, m_dbAccessor.GetIntInExperiment("countUniqueID", 0));
    {
        ProjectIO::DBAccessor::PrefixIterator it(m_dbAccessor, prefix);
        for (; it.Valid(); it.Next())
        {
            const std::string tail = it.GetKey().substr(prefix.size());
            char* end = nullptr;
            const long id = std::strtol(tail.c_str(), &end, 10);
            if (end != tail.c_str() && *end == '\0' && id >= 0 && id < INT32_MAX)
                next = std::max(next, static_cast<int32_t>(id + 1));
        }
    }
    Print(PRINT_INFO, "loading: countingPoints");
    std::vector<std::pair<std::string, std::string>> records;
    for (size_t i = 0; i < lists.size(); ++i)
    {
        if (lists[i].empty())
            continue;
        if (i >= k_countingColors)
        {
            NotificationMessage("Currently Orvane does not support more than 7 series of counting points.");
            break;
        }
        const int32_t color = static_cast<int32_t>(i);
        for (const glm::vec3& point : lists[i])
        {
            const glm::vec3 position = m_coordinateFrame.FromCustomFrame(point, ProjectIO::CoordinateFrame::Center,
                                                                         ProjectIO::CoordinateFrame::Voxels);
            records.emplace_back(prefix + std::to_string(next), CountingPointRecord(position, color, next));
            ++next;
        }
    }
    const auto int32Bytes = [](int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    records.emplace_back(m_dbAccessor.ScopedKey("countUniqueID"), int32Bytes(next));
    records.emplace_back(m_dbAccessor.ScopedKey(k_spotsImportedItem), int32Bytes(1));
    // The spots and the marker land together or not at all.
    if (m_dbAccessor.ReplaceRawRecords({}, records))
        return true;
    Print(PRINT_ERROR, "Not every counting point could be stored in the metadata.");
    return false;
}

int ProjectMeta::GetNumberOfOnionSeries(const std::string& experiment)
{
    return CountInExperiment(experiment, "multiTracking::");
}

void ProjectMeta::DeleteOnionSeries(const std::string& experiment)
{
    if (SelectExperiment(experiment))
        m_dbAccessor.DeleteWithPrefix("multiTracking::");
}

bool ProjectMeta::ExportOnionSeriesCSV(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<OnionTrackingManager>(m_dbAccessor, [&](auto& m) {
               return m.DumpCSV(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportOnionSeriesCSV(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && OnionTrackingManager::IngestCSV(m_dbAccessor, path, m_coordinateFrame);
}

bool ProjectMeta::AddOnionSeries(const std::string& experiment, const std::map<int, glm::vec3>& points)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<OnionTrackingManager>(m_dbAccessor, [&](auto& m) {
               return m.AddOnionSeries(points, m_coordinateFrame);
           });
}

int ProjectMeta::GetNumberOfTraces(const std::string& experiment)
{
    if (!SelectExperiment(experiment))
        return 0;
    int points = 0;
    for (const auto& trace : ProjectIO::GetAllInExperiment<TraceRecord>(m_dbAccessor, "tracking::"))
        points += static_cast<int>(trace.second.second.size());
    return points;
}

void ProjectMeta::DeleteTraces(const std::string& experiment)
{
    if (SelectExperiment(experiment))
        m_dbAccessor.DeleteWithPrefix("tracking::");
}

bool ProjectMeta::ExportTraceJSON(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<PointTraceManager>(m_dbAccessor, [&](auto& m) {
               return m.DumpJSON(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ExportTraceCSV(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<PointTraceManager>(m_dbAccessor, [&](auto& m) {
               return m.DumpCSV(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportTraceJSON(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && ProjectIO::WithManager<PointTraceManager>(m_dbAccessor, [&](auto& m) {
               return m.IngestJSON(path, m_coordinateFrame);
           });
}

bool ProjectMeta::ImportTraceCSV(const std::string& experiment, const std::string& path)
{
    return SelectExperiment(experiment) && PointTraceManager::IngestCSV(m_dbAccessor, path, m_coordinateFrame);
}
