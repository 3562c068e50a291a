#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class BaseProject;
class GeometryRenderer;
struct MeshLabelRecord;
namespace Json
{
class Value;
}

// A project's mesh review: coloured markers painted on the meshes of each
// label, grouped into strokes that undo as a whole, and the review document
// (markers, grades, review times) kept under "meshReview" in the project's
// store. The label under review and the review mode belong to the project's
// mesh set; the grades and times to the mesh manager's label records.
//
// Marker positions are in the mesh set's space, before its mesh set matrix.
// The document is written by Update while review mode is on and by
// StoreChanges, whatever "demoMode" says, and is never shared with a
// session. Main thread only.
// What reaches the project (its mesh set and mesh manager) and draws is in
// scene/; the rest links without a scene.
class ORV_API MeshReviewPointManager
{
public:
    struct Marker
    {
        glm::vec3 position{0.0f};
        // Zero when the caller gave none.
        glm::vec3 direction{0.0f};
        int color = 0;
        int id = 0;
    };
    using Record = std::shared_ptr<MeshLabelRecord>;
    using LabelRecords = std::map<std::string, Record>;

    MeshReviewPointManager();

    // Binds the store; loads nothing.
    void InjectDB(const ProjectIO::DBAccessor& db);
    // Loads the stored document; false, nothing changed, when there is none
    // or it has no "meshReview" member.
    bool LoadFromDB(BaseProject* project);
    // Replaces the held markers by the document's (ids from 0 in document
    // order) and sets the grades and times of the project's label records;
    // elements naming no record are skipped. Always true.
    bool ReadJSON(Json::Value document, BaseProject* project);
    bool ReadJSON(const Json::Value& document, const LabelRecords& records);
    // The review document of every held label, into out.
    Json::Value& WriteJSON(Json::Value& out) const;
    // Per frame: while the project's mesh set is in review mode, draws the
    // markers of the label under review and stores the review when changed.
    void Update(GeometryRenderer* renderer, BaseProject* project);

    void AddMarker(const glm::vec3& position, const glm::vec3& direction, int color, Record mesh);
    void AddMarker(const glm::vec3& position, int color, Record mesh);
    // The marker of the label under review nearest to the point (the first
    // of equally near ones), with a zero direction; id -1 and colour 9 when
    // there is none.
    Marker FindNearestMarker(const glm::vec3& point, BaseProject* project);
    // Removes the marker with that id from the label under review; colours
    // outside 0 to 8 (the no-marker result) do nothing.
    void EraseMarker(const Marker& marker, BaseProject* project);
    // The same on the given label's list, without the colour test and
    // without marking the review changed.
    void RemoveMarker(const Marker& marker, const Record& mesh);
    // Files the markers added since the last stroke ended as one undo step,
    // keyed by the label's last marker. A label without markers files
    // nothing and the pending stroke is dropped.
    void EndStroke(const Record& mesh);
    // Removes the stroke that ends with the label's last marker.
    void Undo(const Record& mesh, BaseProject* project);
    void SetChanged(bool changed) { m_changed = changed; }
    bool GetChanged() const { return m_changed; }
    // Writes the document when it holds changes not written yet (a review
    // left before the next Update); false when there were none.
    bool StoreChanges();
    // The next marker id becomes 0.
    void Clear() { m_nextMarkerId = 0; }

    // A copy of the label's markers in order of addition (empty when none).
    std::vector<Marker> GetMarkers(const Record& mesh) const;
    float GetMarkerRadius() const { return m_markerRadius; }
    // RGB 0 to 255 of a marker colour id; black for unknown ids.
    static glm::ivec3 GetColorByID(int id);

private:
    // The label's list, created empty when missing.
    std::vector<Marker>& ListOf(const Record& mesh) { return m_markers[mesh]; }
    void Append(const glm::vec3& position, const glm::vec3& direction, int color, const Record& mesh);
    // Removes the first marker of the label with that id; false when none.
    bool RemoveFromList(const Record& mesh, int id);
    bool IsColorVisible(int color);
    // The stored document, null when there is none.
    Json::Value StoredDocument() const;
    void StoreDocument();

    int m_nextMarkerId = 0;
    std::map<int, bool> m_colorVisibility;
    bool m_changed = false;
    std::map<int, std::vector<Marker>> m_undoGroups;
    std::vector<Marker> m_pendingStroke;
    // Ordered by record identity.
    std::map<Record, std::vector<Marker>> m_markers;
    float m_markerRadius = 0.005f;
    ProjectIO::DBAccessor m_db;
};
