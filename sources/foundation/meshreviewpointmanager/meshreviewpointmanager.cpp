/*
 * Holds the review markers of meshes, grouped by mesh record, and carries them with each record's
 * grade and review time to and from one JSON document in the metadata store. After InjectDB, the
 * document from StoredDocument goes through ReadJSON, which matches its labels to live records and
 * fills the marker lists. Drawing then runs through AddMarker for each point and EndStroke once
 * per stroke, which files the stroke's markers as one undo group. Append raises m_changed, and
 * StoreChanges writes the whole document back only while that flag is up.
 */
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <json/value.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "projectfileio/metadata/dbtypedhelpers.h"

namespace
{
// Serves both as the item name scoped into the store key and as the document's member holding the
// list, so a change here makes stored reviews unreadable.
const char* const k_reviewItem = "meshReview";

// ReadJSON turns these exact words back into 1, 2 and 0, so the two must change together.
const char* GradeText(int grade)
{
    return grade == 1 ? "Good" : grade == 2 ? "Bad" : "Unreviewed";
}

// Stored documents come from scripts too: a member of the wrong kind reads
// as a missing one instead of throwing.
int IntOf(const Json::Value& value)
{
    // Fractions are cut and null counts as 0: 2.7 gives 2, while a string or 1e12 gives 0.
    return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

// A number beyond the float range too: it would be stored back as an
// infinity, which the store's JSON reader refuses.
float FloatOf(const Json::Value& value)
{
    if (!value.isNumeric())
        return 0.0f;
    const double number = value.asDouble();
    // NaN fails this comparison as well and becomes 0, as 1e39 does.
    return std::fabs(number) <= std::numeric_limits<float>::max() ? static_cast<float>(number) : 0.0f;
}

// The result refers into the object passed in, which must outlive it, or to the static null, so a
// missing member costs no copy and lookups can be chained.
const Json::Value& MemberOf(const Json::Value& object, const char* name)
{
    static const Json::Value s_null;
    return object.isObject() && object.isMember(name) ? object[name] : s_null;
}
} // namespace

MeshReviewPointManager::MeshReviewPointManager()
{
    // Id 7, the eraser's in GetColorByID, is not entered here.
    for (int color = 0; color <= 6; ++color)
        m_colorVisibility[color] = true;
}

void MeshReviewPointManager::InjectDB(const ProjectIO::DBAccessor& db)
{
    m_db = db;
}

Json::Value MeshReviewPointManager::StoredDocument() const
{
    const std::string key = m_db.ScopedKey(k_reviewItem);
    // A null document reads in ReadJSON as one without reviews.
    return key.empty() ? Json::Value() : ProjectIO::DBGetJson(m_db, key, Json::Value());
}

void MeshReviewPointManager::StoreDocument()
{
    Json::Value document;
    WriteJSON(document);
    const std::string key = m_db.ScopedKey(k_reviewItem);
    if (!key.empty())
        ProjectIO::DBPutJson(m_db, key, document);
}

bool MeshReviewPointManager::StoreChanges()
{
    if (!m_changed)
        return false;
    StoreDocument();
    m_changed = false;
    return true;
}

// Replaces the held markers with the document's and writes grade and time into the matching
// records. An element whose label has no record is skipped, so the next write leaves it out. A
// document without a list still returns true, with nothing held.
bool MeshReviewPointManager::ReadJSON(const Json::Value& document, const LabelRecords& records)
{
    // Markers already held would otherwise be held, and stored, twice.
    Clear();
    m_markers.clear();
    m_pendingStroke.clear();
    m_undoGroups.clear();
    const Json::Value& list = MemberOf(document, k_reviewItem);
    if (!list.isArray())
        return true;
    for (const Json::Value& element : list)
    {
        const Json::Value& label = MemberOf(element, "label");
        // asString throws on arrays and objects; a number passes and is looked up as text, 12 as
        // "12".
        if (label.isArray() || label.isObject())
            continue;
        const auto found = records.find(label.asString());
        if (found == records.end() || !found->second)
            continue;
        const Record& record = found->second;
        const Json::Value& grade = MemberOf(element, "grade");
        const std::string text = grade.isString() ? grade.asString() : std::string();
        record->grade = text == "Good" ? 1 : text == "Bad" ? 2 : 0;
        // Listed even without markers, so that the next write keeps its
        // grade and time.
        ListOf(record);
        const Json::Value& markers = MemberOf(element, "pointMarkers");
        if (markers.isArray())
        {
            for (const Json::Value& marker : markers)
            {
                if (!marker.isObject())
                    continue;
                const glm::vec3 position(FloatOf(marker["x"]), FloatOf(marker["y"]), FloatOf(marker["z"]));
                glm::vec3 direction(0.0f);
                // WriteJSON stores the three components together or not at all, so one member
                // tells whether there is a direction.
                if (marker.isMember("direction_x"))
                    direction = glm::vec3(FloatOf(marker["direction_x"]), FloatOf(marker["direction_y"]),
                                          FloatOf(marker["direction_z"]));
                // Not part of a stroke: an undo never takes stored markers.
                Append(position, direction, IntOf(marker["color"]), record);
            }
        }
        record->reviewTime = FloatOf(MemberOf(element, "reviewTime"));
    }
    return true;
}

Json::Value& MeshReviewPointManager::WriteJSON(Json::Value& out) const
{
    // Stays null when there is nothing to list; the first append makes it an array.
    Json::Value list(Json::nullValue);
    for (const auto& entry : m_markers)
    {
        const Record& record = entry.first;
        if (!record)
            continue;
        Json::Value element(Json::objectValue);
        element["label"] = record->label;
        element["reviewTime"] = static_cast<double>(record->reviewTime);
        Json::Value points(Json::nullValue);
        for (const Marker& marker : entry.second)
        {
            Json::Value point(Json::objectValue);
            point["color"] = marker.color;
            point["x"] = static_cast<double>(marker.position.x);
            point["y"] = static_cast<double>(marker.position.y);
            point["z"] = static_cast<double>(marker.position.z);
            // A zero vector stands for no direction and comes back as zero when its members are
            // absent.
            if (marker.direction != glm::vec3(0.0f))
            {
                point["direction_x"] = static_cast<double>(marker.direction.x);
                point["direction_y"] = static_cast<double>(marker.direction.y);
                point["direction_z"] = static_cast<double>(marker.direction.z);
            }
            points.append(point);
        }
        element["pointMarkers"] = points;
        element["grade"] = GradeText(record->grade);
        list.append(element);
    }
    out = Json::Value(Json::objectValue);
    out[k_reviewItem] = list;
    return out;
}

// Ids come from one counter for all meshes and are not stored, so markers read back get new ones.
void MeshReviewPointManager::Append(const glm::vec3& position, const glm::vec3& direction, int color,
                                    const Record& mesh)
{
    Marker marker;
    marker.position = position;
    marker.direction = direction;
    marker.color = color;
    marker.id = m_nextMarkerId;
    ListOf(mesh).push_back(marker);
    ++m_nextMarkerId;
    m_changed = true;
}

void MeshReviewPointManager::AddMarker(const glm::vec3& position, const glm::vec3& direction, int color,
                                       Record mesh)
{
    Append(position, direction, color, mesh);
    // The element just appended is at the back, so the pending copy carries the id given to it.
    m_pendingStroke.push_back(ListOf(mesh).back());
}

void MeshReviewPointManager::AddMarker(const glm::vec3& position, int color, Record mesh)
{
    AddMarker(position, glm::vec3(0.0f), color, std::move(mesh));
}

// An emptied list stays in the map, so the mesh is still written with its grade and time.
bool MeshReviewPointManager::RemoveFromList(const Record& mesh, int id)
{
    const auto list = m_markers.find(mesh);
    if (list == m_markers.end())
        return false;
    const auto found =
        std::find_if(list->second.begin(), list->second.end(), [id](const Marker& m) { return m.id == id; });
    if (found == list->second.end())
        return false;
    list->second.erase(found);
    return true;
}

void MeshReviewPointManager::RemoveMarker(const Marker& marker, const Record& mesh)
{
    RemoveFromList(mesh, marker.id);
}

void MeshReviewPointManager::EndStroke(const Record& mesh)
{
    if (m_pendingStroke.empty())
        return;
    const auto found = m_markers.find(mesh);
    // The group's key is the id of the mesh's last marker: a stroke that added 5, 6 and 7 is filed
    // under 7. With no marker left on the mesh, the stroke is dropped without a group.
    if (found != m_markers.end() && !found->second.empty())
        m_undoGroups[found->second.back().id] = m_pendingStroke;
    m_pendingStroke.clear();
}

std::vector<MeshReviewPointManager::Marker> MeshReviewPointManager::GetMarkers(const Record& mesh) const
{
    // Looks up with find because ListOf would enter the mesh, and a listed mesh is written to the
    // document.
    const auto found = m_markers.find(mesh);
    return found != m_markers.end() ? found->second : std::vector<Marker>();
}

glm::ivec3 MeshReviewPointManager::GetColorByID(int id)
{
    // The shared colour table, with the eraser's near white.
    return id == 7 ? glm::ivec3(250, 250, 250) : CountingPointManager::GetColorByID(id);
}

bool MeshReviewPointManager::IsColorVisible(int color)
{
    // An id that is not listed counts as hidden from then on.
    return m_colorVisibility.emplace(color, false).first->second;
}
