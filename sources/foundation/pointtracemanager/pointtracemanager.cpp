#include "foundation/pointtracemanager/pointtracemanager.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <json/value.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
constexpr int k_traceCount = 7;
const char* const k_item = "tracking::";
const char* const k_legacyItem = "traces::";

bool ValidId(int colorId)
{
    return colorId >= 0 && colorId < k_traceCount;
}

PointTraceManager::Trace Scaled(PointTraceManager::Trace trace, const glm::vec3& factor, bool divide)
{
    for (auto& point : trace.pointMap)
        point.second = divide ? point.second / factor : point.second * factor;
    return trace;
}

// Seven empty traces named Red to Violet.
std::vector<PointTraceManager::Trace> EmptyTraces()
{
    std::vector<PointTraceManager::Trace> traces(k_traceCount);
    for (int i = 0; i < k_traceCount; ++i)
        traces[i].name = PointTraceManager::GetColorNameByID(i);
    return traces;
}

glm::vec3 ToStore(const ProjectIO::CoordinateFrame& frame, const glm::vec3& position)
{
    return frame.FromCustomFrame(position, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
}

glm::vec3 ToFile(const ProjectIO::CoordinateFrame& frame, const glm::vec3& position)
{
    return frame.ToCustomFrame(position, ProjectIO::CoordinateFrame::Center,
                               ProjectIO::CoordinateFrame::PhysicalUnits);
}

// Every stored trace goes and the given ones come, in one write.
bool ReplaceStoredTraces(ProjectIO::DBAccessor& db, const std::vector<PointTraceManager::Trace>& traces)
{
    // A file that gives no point would wipe the stored traces for nothing.
    if (std::all_of(traces.begin(), traces.end(),
                    [](const PointTraceManager::Trace& trace) { return trace.pointMap.empty(); }))
    {
        Print(PRINT_ERROR, "The file holds no trace points; the stored traces are kept");
        return false;
    }
    const std::string prefix = db.ScopedKey(k_item);
    if (prefix.empty())
        return false;
    std::vector<std::pair<std::string, std::string>> records;
    for (const PointTraceManager::Trace& trace : traces)
    {
        const std::string key = db.ScopedKey(k_item + trace.name);
        if (key.empty())
            return false;
        records.emplace_back(key, ProjectIO::EncodeValue(trace));
    }
    if (db.ReplaceRawRecords({prefix}, records))
        return true;
    Print(PRINT_ERROR, "The imported traces could not be stored");
    return false;
}

std::vector<std::string> CsvFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        fields.push_back(field);
    return fields;
}

// One CSV line as a point: name, frame, x, y, z; throws as the number
// conversions do.
std::pair<std::string, std::pair<uint32_t, glm::vec3>> CsvPoint(const std::string& line)
{
    std::vector<std::string> fields = CsvFields(line);
    fields.resize(std::max<size_t>(fields.size(), 5));
    const uint32_t frame = static_cast<uint32_t>(AnnotationFiles::ToInt(fields[1]));
    const glm::vec3 position(AnnotationFiles::ToFloat(fields[2]), AnnotationFiles::ToFloat(fields[3]),
                             AnnotationFiles::ToFloat(fields[4]));
    return {fields[0], {frame, position}};
}
} // namespace

PointTraceManager::PointTraceManager() : m_traces(EmptyTraces()), m_db(std::make_unique<ProjectIO::DBAccessor>()) {}

PointTraceManager::~PointTraceManager() = default;

glm::ivec3 PointTraceManager::GetColorByID(int id)
{
    return CountingPointManager::GetColorByID(id);
}

std::string PointTraceManager::GetColorNameByID(int id)
{
    return CountingPointManager::GetColorNameByID(id);
}

int PointTraceManager::GetIDNameByColor(const std::string& name)
{
    return CountingPointManager::GetIDNameByColor(name);
}

void PointTraceManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    *m_db = db;
    const std::string legacyPrefix = m_db->ScopedKey(k_legacyItem);
    const std::string prefix = m_db->ScopedKey(k_item);
    if (legacyPrefix.empty() || prefix.empty())
        return;
    const glm::vec3 voxelSize = AnnotationFiles::VoxelSize(*m_db);

    std::vector<std::pair<std::string, Trace>> records;
    ProjectIO::DBGetAllWithPrefix(*m_db, legacyPrefix, records);
    if (!records.empty())
    {
        // The migrated records come and the legacy ones go in one write.
        std::vector<std::pair<std::string, std::string>> migrated;
        for (const auto& record : records)
        {
            const std::string key = m_db->ScopedKey(k_item + record.second.name);
            if (!key.empty())
                migrated.emplace_back(key, ProjectIO::EncodeValue(Scaled(record.second, voxelSize, true)));
        }
        if (!m_db->ReplaceRawRecords({legacyPrefix}, migrated))
            Print(PRINT_ERROR, "The legacy traces could not be migrated");
    }

    ProjectIO::DBGetAllWithPrefix(*m_db, prefix, records);
    int skipped = 0;
    for (const auto& record : records)
    {
        const int id = GetIDNameByColor(record.second.name);
        if (!ValidId(id))
        {
            ++skipped;
            continue;
        }
        m_traces[id] = Scaled(record.second, voxelSize, false);
    }
    if (skipped > 0)
        Print(PRINT_WARNING, "%d stored traces without a trace colour as their name were skipped", skipped);
}

void PointTraceManager::SaveTrace(int colorId)
{
    if (ConfigManager::GetBoolVariable("demoMode") || !m_db->IsOpen())
        return;
    const std::string key = m_db->ScopedKey(k_item + GetColorNameByID(colorId));
    if (!key.empty())
        ProjectIO::DBPutTrace(*m_db, key, Scaled(m_traces[colorId], AnnotationFiles::VoxelSize(*m_db), true));
}

void PointTraceManager::InsertPoint(int colorId, Trace::PointMap::key_type frame, const glm::vec3& position)
{
    if (!ValidId(colorId))
        return;
    m_traces[colorId].pointMap[frame] = position;
    SaveTrace(colorId);
}

void PointTraceManager::ErasePoint(int colorId, Trace::PointMap::key_type frame)
{
    if (!ValidId(colorId))
        return;
    m_traces[colorId].pointMap.erase(frame);
    SaveTrace(colorId);
}

void PointTraceManager::ClearAllTrace()
{
    for (Trace& trace : m_traces)
        trace.pointMap.clear();
}

PointTraceManager::FramePosition PointTraceManager::GetPositionAtFrame(int colorId,
                                                                       Trace::PointMap::key_type frame) const
{
    if (!ValidId(colorId) || m_traces[colorId].pointMap.empty())
        return {};
    const Trace::PointMap& points = m_traces[colorId].pointMap;
    const auto upper = points.upper_bound(frame);
    if (upper == points.begin())
        return {true, upper->second};
    const auto lower = std::prev(upper);
    if (upper == points.end() || lower->first == frame)
        return {true, lower->second};
    const float t = static_cast<float>(frame - lower->first) / static_cast<float>(upper->first - lower->first);
    return {false, lower->second + (upper->second - lower->second) * t};
}

PointTraceManager::FramePosition PointTraceManager::GetPositionLowerBoundAtFrame(
    int colorId, Trace::PointMap::key_type frame) const
{
    if (!ValidId(colorId) || m_traces[colorId].pointMap.empty())
        return {};
    const Trace::PointMap& points = m_traces[colorId].pointMap;
    auto upper = points.upper_bound(frame);
    if (upper == points.begin())
        return {true, upper->second};
    auto lower = std::prev(upper);
    if (lower->first == frame)
    {
        if (lower == points.begin())
            return {};
        --lower;
    }
    return {true, lower->second};
}

PointTraceManager::FramePosition PointTraceManager::GetPositionUpperBoundAtFrame(
    int colorId, Trace::PointMap::key_type frame) const
{
    if (!ValidId(colorId))
        return {};
    const Trace::PointMap& points = m_traces[colorId].pointMap;
    const auto upper = points.upper_bound(frame);
    if (upper == points.end())
        return {};
    return {true, upper->second};
}

PointTraceManager::NearestPoint PointTraceManager::GetNearestPoint(const glm::vec3& position) const
{
    NearestPoint best;
    double bestDistance = 1e12;
    for (int id = 0; id < k_traceCount; ++id)
    {
        for (const auto& point : m_traces[id].pointMap)
        {
            const double d = glm::distance(point.second, position);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = {static_cast<int>(point.first), id, point.second};
            }
        }
    }
    return best;
}

bool PointTraceManager::DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const
{
    std::string text = "series,frame,x,y,z\n";
    for (const Trace& trace : m_traces)
    {
        for (const auto& point : trace.pointMap)
        {
            const glm::vec3 p = ToFile(frame, point.second);
            text += trace.name + "," + std::to_string(point.first) + "," + AnnotationFiles::Fixed(p.x) + "," +
                    AnnotationFiles::Fixed(p.y) + "," + AnnotationFiles::Fixed(p.z) + "\n";
        }
    }
    return AnnotationFiles::WriteWhole(path, text, "trace CSV");
}

bool PointTraceManager::DumpJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const
{
    Json::Value list(Json::objectValue);
    for (const Trace& trace : m_traces)
    {
        Json::Value points(Json::arrayValue);
        for (const auto& point : trace.pointMap)
        {
            const glm::vec3 p = ToFile(frame, point.second);
            Json::Value item(Json::objectValue);
            item["frame"] = Json::UInt(point.first);
            item["x"] = static_cast<double>(p.x);
            item["y"] = static_cast<double>(p.y);
            item["z"] = static_cast<double>(p.z);
            points.append(item);
        }
        list[trace.name] = points;
    }
    Json::Value document(Json::objectValue);
    document["traceList"] = list;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return AnnotationFiles::WriteWhole(path, Json::writeString(builder, document) + "\n", "trace JSON");
}

std::vector<PointTraceManager::Trace> PointTraceManager::ParseCSV(const std::string& text,
                                                                 const ProjectIO::CoordinateFrame& frame)
{
    std::vector<Trace> traces = EmptyTraces();
    std::istringstream in(text);
    std::string line;
    int skipped = 0;
    int number = 0;
    while (std::getline(in, line))
    {
        std::pair<std::string, std::pair<uint32_t, glm::vec3>> point;
        if (++number == 1)
        {
            // A header is dropped; a first line that is a point is kept.
            try
            {
                point = CsvPoint(line);
            }
            catch (const std::logic_error&)
            {
                continue;
            }
        }
        else
        {
            point = AnnotationFiles::AtLine(number, [&] { return CsvPoint(line); });
        }
        const int id = GetIDNameByColor(point.first);
        if (!ValidId(id))
        {
            ++skipped;
            continue;
        }
        traces[id].pointMap[point.second.first] = ToStore(frame, point.second.second);
    }
    if (skipped > 0)
        Print(PRINT_WARNING, "%d lines of a trace CSV name no trace colour; skipped", skipped);
    return traces;
}

bool PointTraceManager::ParseJSON(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                                  std::vector<Trace>& out)
{
    out.clear();
    Json::Value document;
    if (!ParseJson(text, document))
        return false;
    int skipped = 0;
    const Json::Value& list = document.isObject() ? document["traceList"] : Json::Value::nullSingleton();
    for (const std::string& name : list.getMemberNames())
    {
        if (!ValidId(GetIDNameByColor(name)))
        {
            ++skipped;
            continue;
        }
        Trace trace;
        trace.name = name;
        for (const Json::Value& point : list[name])
        {
            const glm::vec3 position(point["x"].asFloat(), point["y"].asFloat(), point["z"].asFloat());
            trace.pointMap[point["frame"].asUInt()] = ToStore(frame, position);
        }
        out.push_back(std::move(trace));
    }
    if (skipped > 0)
        Print(PRINT_WARNING, "%d traces of a trace JSON name no trace colour; skipped", skipped);
    return true;
}

bool PointTraceManager::IngestCSV(ProjectIO::DBAccessor& db, const boost::filesystem::path& path,
                                  const ProjectIO::CoordinateFrame& frame)
{
    std::string text;
    if (!AnnotationFiles::ReadWhole(path, text))
        return false;
    return ReplaceStoredTraces(db, ParseCSV(text, frame));
}

bool PointTraceManager::IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame)
{
    std::string text;
    std::vector<Trace> traces;
    if (!AnnotationFiles::ReadWhole(path, text) || !ParseJSON(text, frame, traces))
    {
        Print(PRINT_ERROR, "Error parsing json file\n");
        PrintFunc("File:%s\nline:%d\n", "sources/foundation/pointtracemanager/pointtracemanager.cpp", __LINE__);
        return false;
    }
    return ReplaceStoredTraces(*m_db, traces);
}
