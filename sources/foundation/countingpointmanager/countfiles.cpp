// Counting points in CSV, JSON and marker files.

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "foundation/countingpointmanager/annotationfiles.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/metavalue.h"

namespace
{
using ColorPoint = CountingPointManager::ColorPoint;
using ProjectIO::CoordinateFrame;

constexpr const char* k_pointsItem = "countingPoints::";
constexpr const char* k_sessionItem = "proofSession";

// Lines split at every "\r" and every "\n": adjacent separators give empty
// lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find_first_of("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

// A colour field: a number when it starts with a digit, otherwise a name of
// the table; -1 for neither.
int ColorOf(const std::string& field)
{
    if (!field.empty() && std::isdigit(static_cast<unsigned char>(field[0])))
        return AnnotationFiles::ToInt(field);
    return CountingPointManager::GetIDNameByColor(field);
}

glm::vec3 ToStore(const CoordinateFrame& frame, const glm::vec3& position)
{
    return frame.FromCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::Voxels);
}

glm::vec3 ToFile(const CoordinateFrame& frame, const glm::vec3& position)
{
    return frame.ToCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
}

// A CSV point line: four fields, not a comment, not the header.
bool IsPointLine(const std::vector<std::string>& fields, const std::string& line)
{
    return fields.size() == 4 && line.compare(0, 1, "#") != 0 && line.compare(0, 11, "color,x,y,z") != 0;
}

void AddPoint(std::vector<ColorPoint>& points, int color, const glm::vec3& position)
{
    ColorPoint point;
    point.position = position;
    point.color = color;
    point.uniqueID = static_cast<int32_t>(points.size());
    points.push_back(point);
}

void ReportSkipped(int skipped, const char* what)
{
    if (skipped > 0)
        Print(PRINT_WARNING, "%d rows of a count %s name no counting colour; skipped", skipped, what);
}
} // namespace

int CountingPointManager::GetIDNameByColor(const std::string& name)
{
    for (int id = 0; id < 8; ++id)
        if (name == GetColorNameByID(id))
            return id;
    return -1;
}

std::string CountingPointManager::StatisticsBlock(bool json) const
{
    const std::string key = m_db->ScopedKey(k_sessionItem);
    if (key.empty())
        return std::string();
    return CountProofreader::StatisticsBlock(
        ProjectIO::DBGetProofSession(*m_db, key, CountProofreader::ProofSession()), json);
}

bool CountingPointManager::DumpCSV(const boost::filesystem::path& path, const CoordinateFrame& frame) const
{
    std::string text = StatisticsBlock(false) + "color,x,y,z\n";
    for (const ColorPoint& point : m_points)
    {
        const glm::vec3 p = ToFile(frame, point.position);
        text += std::string(GetColorNameByID(point.color)) + "," + AnnotationFiles::Fixed(p.x) + "," +
                AnnotationFiles::Fixed(p.y) + "," + AnnotationFiles::Fixed(p.z) + "\n";
    }
    return AnnotationFiles::WriteWhole(path, text, "count CSV");
}

bool CountingPointManager::DumpJSON(const boost::filesystem::path& path, const CoordinateFrame& frame) const
{
    Json::Value document(Json::objectValue);
    document["countingList"] = Json::Value::nullSingleton();
    for (const auto& entry : m_countMap)
    {
        Json::Value item(Json::objectValue);
        item["color"] = GetColorNameByID(entry.first);
        item["count"] = entry.second;
        document["countingList"].append(item);
    }
    document["countingPoints"] = Json::Value::nullSingleton();
    for (const ColorPoint& point : m_points)
    {
        const glm::vec3 p = ToFile(frame, point.position);
        Json::Value item(Json::objectValue);
        item["color"] = GetColorNameByID(point.color);
        item["x"] = static_cast<double>(p.x);
        item["y"] = static_cast<double>(p.y);
        item["z"] = static_cast<double>(p.z);
        document["countingPoints"].append(item);
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return AnnotationFiles::WriteWhole(path, StatisticsBlock(true) + Json::writeString(builder, document) + "\n",
                                       "count JSON");
}

std::vector<ColorPoint> CountingPointManager::ParseCSV(const std::string& text, const CoordinateFrame& frame)
{
    std::vector<ColorPoint> points;
    const std::vector<std::string> lines = SplitLines(text);
    int skipped = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        const std::vector<std::string> fields = SplitFields(line);
        if (!IsPointLine(fields, line))
            continue;
        std::pair<int, glm::vec3> row;
        try
        {
            row = AnnotationFiles::AtLine(static_cast<int>(i + 1), [&] {
                return std::make_pair(ColorOf(fields[0]),
                                      glm::vec3(AnnotationFiles::ToFloat(fields[1]), AnnotationFiles::ToFloat(fields[2]),
                                                AnnotationFiles::ToFloat(fields[3])));
            });
        }
        catch (const std::logic_error&)
        {
            // A header of the file's own is dropped; a first line that is a
            // point is kept.
            if (i == 0)
                continue;
            throw;
        }
        if (row.first < 0)
        {
            ++skipped;
            continue;
        }
        AddPoint(points, row.first, ToStore(frame, row.second));
    }
    ReportSkipped(skipped, "CSV");
    return points;
}

std::vector<ColorPoint> CountingPointManager::ParseVaa3D(const std::string& text, const glm::vec3& dimensions)
{
    std::vector<ColorPoint> points;
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::vector<std::string> fields = SplitFields(lines[i]);
        if (fields.size() < 4 || lines[i].compare(0, 1, "#") == 0)
            continue;
        const glm::vec3 corner = AnnotationFiles::AtLine(static_cast<int>(i + 1), [&] {
            return glm::vec3(AnnotationFiles::ToFloat(fields[0]), AnnotationFiles::ToFloat(fields[1]),
                             AnnotationFiles::ToFloat(fields[2]));
        });
        // The volume's y counts the image's rows as the marker's does: no
        // flip (a flip mirrored every marker about the middle of the
        // padded extent, rows away from its voxel).
        AddPoint(points, 0, corner - dimensions * 0.5f);
    }
    return points;
}

bool CountingPointManager::ParseJSON(const std::string& text, const CoordinateFrame& frame,
                                     std::vector<ColorPoint>& out)
{
    out.clear();
    Json::Value document;
    if (!ParseJson(text, document))
        return false;
    const Json::Value& list = document.isObject() ? document["countingPoints"] : Json::Value::nullSingleton();
    if (!list.isNull() && !list.isArray())
        return false;
    int skipped = 0;
    if (!list.empty())
        Print(PRINT_INFO, "loading: countingPoints");
    try
    {
        for (const Json::Value& element : list)
        {
            if (!element.isObject())
                return false;
            const int color = ColorOf(element["color"].asString());
            const glm::vec3 position(element["x"].asFloat(), element["y"].asFloat(), element["z"].asFloat());
            if (color < 0)
            {
                ++skipped;
                continue;
            }
            AddPoint(out, color, ToStore(frame, position));
        }
    }
    catch (const Json::Exception&)
    {
        // A member of another kind than the file's (an object for a
        // colour, text for a coordinate).
        out.clear();
        return false;
    }
    ReportSkipped(skipped, "JSON");
    return true;
}

bool CountingPointManager::ReplaceStoredPoints(const std::vector<ColorPoint>& points)
{
    // A file that gives no point (another program's layout, a header alone)
    // would wipe the stored ones for nothing.
    if (points.empty())
    {
        Print(PRINT_ERROR, "The file holds no counting points; the stored ones are kept");
        return false;
    }
    const std::string prefix = m_db->ScopedKey(k_pointsItem);
    const std::string session = m_db->ScopedKey(k_sessionItem);
    if (prefix.empty() || session.empty())
        return false;
    std::vector<std::pair<std::string, std::string>> records;
    std::map<int, int> counts;
    for (const ColorPoint& point : points)
    {
        records.emplace_back(m_db->ScopedKey(k_pointsItem + std::to_string(point.uniqueID)),
                             ProjectIO::EncodeValue(point));
        ++counts[point.color];
    }
    // The session's key is its own prefix: nothing else starts with it.
    if (!m_db->ReplaceRawRecords({prefix, session}, records))
    {
        Print(PRINT_ERROR, "The imported counting points could not be stored");
        return false;
    }
    ResetCountMap();
    for (const auto& entry : counts)
        m_countMap[entry.first] = entry.second;
    m_totalCount = static_cast<int>(points.size());
    // The held list follows at the next load, but a point added before then
    // must not take an id the import just stored.
    m_nextUniqueID = std::max(m_nextUniqueID, static_cast<int>(points.size()));
    m_showCount = true;
    MarkMenus();
    return true;
}

bool CountingPointManager::IngestCSV(const boost::filesystem::path& path, const CoordinateFrame& frame)
{
    std::string text;
    if (!AnnotationFiles::ReadWhole(path, text))
        return false;
    return ReplaceStoredPoints(ParseCSV(text, frame));
}

bool CountingPointManager::IngestCSVFromVaa3D(const boost::filesystem::path& path, const glm::vec3& dimensions)
{
    std::string text;
    if (!AnnotationFiles::ReadWhole(path, text))
        return false;
    return ReplaceStoredPoints(ParseVaa3D(text, dimensions));
}

bool CountingPointManager::IngestJSON(const boost::filesystem::path& path, const CoordinateFrame& frame)
{
    std::string text;
    if (!AnnotationFiles::ReadWhole(path, text))
        return false;
    std::vector<ColorPoint> points;
    if (!ParseJSON(text, frame, points))
    {
        Print(PRINT_ERROR, "Error parsing json file\n");
        PrintFunc("File:%s\nline:%d\n", "sources/foundation/countingpointmanager/countfiles.cpp", __LINE__);
        return false;
    }
    return ReplaceStoredPoints(points);
}
