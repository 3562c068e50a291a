#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxserialisation/qxserialisation.h"

class BaseProject;
class Core;
class GeometryRenderer;
class InteractiveCuboidDualTransformation;
class InteractivePointDualTransformation;
class LabelTextureFactory;
class MultiplayerClient;
class ObjectScene;
class UserGeometrySync;
namespace QX
{
class Texture;
}
namespace ProjectIO
{
class CoordinateFrame;
class DBAccessor;
class ValueReader;
class ValueWriter;
} // namespace ProjectIO

// A project's measurements: distance measurements (polylines through
// anchors, with their running length) and angle measurements (a vertex and
// two arm ends), each with a grabbable label object, and the project's 3-D
// scale bar. Positions in memory are project coordinates; the store holds
// them divided by the voxel size. Every edit is written at once unless demo
// mode or a multiplayer session forbids it, and both lists are shared with
// the session.
//
// The store, the edits, the files and the shared-list decoding make no GL
// call and need no Core: the metadata layer uses a short-lived manager
// without one, which makes no label objects. Drawing, the scale bar's text
// and the following of the world state are in scene/. Main thread only.
class ORV_API MeasuringToolManager
{
public:
    // 20 bytes when stored or shared: position, segmentLength, totalLength.
    struct Anchor
    {
        glm::vec3 position{0.0f};
        float segmentLength = 0.0f;
        float totalLength = 0.0f;
    };
    // 40 bytes: position (the vertex), ref1, ref2, angle in degrees.
    struct AngleAnchor
    {
        glm::vec3 position{0.0f};
        glm::vec3 ref1{0.0f};
        glm::vec3 ref2{0.0f};
        float angle = 0.0f;
    };
    using Measurement = std::vector<Anchor>;

    // The point a hand is nearest to: kind 1 an anchor of a distance
    // measurement, kind 2 a point of an angle (point index 1 the vertex, 2
    // ref1, 3 ref2), 0 none.
    struct NearestPoint
    {
        const Anchor* anchor = nullptr;
        const AngleAnchor* angle = nullptr;
        int32_t kind = 0;
        const Measurement* measurement = nullptr;
        int32_t pointIndex = 0;
        // Where the point is in its list, so that a holder can find it again
        // after the list changed: the measurement (or angle) and the anchor
        // (0 for an angle); -1 for none.
        int32_t listIndex = -1;
        int32_t anchorIndex = -1;
    };

    // The snapped scale bar: its number, unit and length.
    struct ScaleBarSnap
    {
        int number = 0;
        std::string unit;
        std::string text;
        // Metres per project unit (1 in voxel mode) and the display factor.
        float metresPerUnit = 1.0f;
        float factor = 1.0f;
        // The rounded length in world units.
        float worldScale = 0.0f;
    };

    // What an edit reaches outside the manager. InjectCore installs the
    // scene's; a manager without one makes no label objects and shares
    // nothing.
    class Links
    {
    public:
        virtual ~Links() = default;
        virtual MultiplayerClient* Client() = 0;
        virtual ObjectScene* Scene() = 0;
        // The current project's model-to-world matrix; false without one.
        virtual bool CurrentModelMatrix(glm::mat4& matrix) = 0;
    };

    static const char* const k_distanceLabelGroup;
    static const char* const k_angleLabelGroup;

    MeasuringToolManager();
    ~MeasuringToolManager();
    MeasuringToolManager(const MeasuringToolManager&) = delete;
    MeasuringToolManager& operator=(const MeasuringToolManager&) = delete;

    void InjectCore(Core* core);
    void SetLinks(std::unique_ptr<Links> links);
    // Binds the store, moves the older layouts' records and loads both
    // lists (and, with links, the labels).
    void InjectDB(const ProjectIO::DBAccessor& db);

    std::vector<Measurement> GetLengthMeasurements() const { return m_distances; }
    std::vector<AngleAnchor> GetAngleMeasurements() const { return m_angles; }
    bool GetShowMeasurements() const { return m_showMeasurements; }
    void SetShowMeasurements(bool show) { m_showMeasurements = show; }
    void SetFollowWorldState(bool follow) { m_followWorldState = follow; }
    bool GetFollowWorldState() const { return m_followWorldState; }
    // First flag in the low byte.
    std::pair<bool, bool> GetToolFlags() const { return m_toolFlags; }
    void SetToolFlags(std::pair<bool, bool> flags) { m_toolFlags = flags; }
    bool GetPendingFlag() const { return m_pendingFlag; }
    // Distance or angle measuring, shared by both hands' tools and menus.
    bool GetIsAngleMode() const { return m_isAngleMode; }
    void SetIsAngleMode(bool angle) { m_isAngleMode = angle; }

    // Editing. Lengths are taken as given, one per point.
    void AddDistanceMeasurement(const std::vector<glm::vec3>& points, const std::vector<float>& segmentLengths);
    void AddAngleMeasurement(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2);
    void AddDistanceMeasurementLabel(const glm::vec3& point);
    void AddAngleMeasurementLabel(const glm::vec3& point);
    void RemoveLastDistanceMeasurement();
    void RemoveLastAngleMeasurement();
    void ClearDistanceMeasurements();
    void ClearAngleMeasurements();
    void RemoveDistanceLabels();
    void RemoveAngleLabels();
    const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& GetDistanceLabels() const
    {
        return m_distanceLabels;
    }
    const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& GetAngleLabels() const
    {
        return m_angleLabels;
    }

    // point in world coordinates; hand false the first record.
    const NearestPoint* FindNearestPoint(const glm::vec3& point, BaseProject* project, bool hand);
    // The same with the project's placement given (identity: model space);
    // needs no project, so the store half stays free of the scene.
    const NearestPoint* FindNearestPoint(const glm::vec3& point, const glm::mat4& placement, bool hand);
    void ClearNearestPoint(bool hand);
    const NearestPoint& GetNearestPoint(bool hand) const { return m_nearest[hand ? 1 : 0]; }
    bool GetAnyNearest() const { return m_anyNearest; }
    void DeleteNearestMeasurement(bool hand);
    void RewriteAllMeasurements();
    // A point being dragged: moved in memory only (the store and the session
    // learn of it from RewriteAllMeasurements and the dragging tool). The
    // point is named by its place and must still be at from; null (nothing
    // moved) when the list no longer holds it there. A distance
    // measurement's lengths follow; an angle is recomputed (point index 1 the
    // vertex, 2 ref1, 3 ref2).
    const Anchor* MoveDistanceAnchor(size_t measurement, size_t anchor, const glm::vec3& from, const glm::vec3& to);
    const AngleAnchor* MoveAnglePoint(size_t angle, int32_t pointIndex, const glm::vec3& from, const glm::vec3& to);

    // Degrees between vertex->ref1 and vertex->ref2.
    static float ComputeAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2);
    // The pieces of length d from a to b (the last shorter), each drawn in
    // half colour (even pieces) or full colour; one piece when d is not
    // positive.
    static void DrawDashedLine(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::vec3& a,
                               const glm::vec3& b, float dashLength, float width, const glm::ivec4& color);
    // The piece ends DrawDashedLine draws, in order.
    static std::vector<std::pair<glm::vec3, glm::vec3>> DashPieces(const glm::vec3& a, const glm::vec3& b,
                                                                    float dashLength);

    // The label texts: "12.50 mm" ("voxels" for an empty unit), "45.00°".
    static std::string LengthText(float length, const std::string& unit);
    static std::string AngleText(float degrees);

    // The per-frame update: world state, reloads, scale bar, drawing.
    void Update(GeometryRenderer* renderer, BaseProject* project, LabelTextureFactory* labels);

    // Files. Exports write whole or not at all and give false when the file
    // was not written. Imports read and check the whole file first, then
    // replace the stored measurements in one write; false (store untouched)
    // when the file cannot be read or parsed or the write fails. They keep
    // only measurements of at least two anchors. The lists in memory stay.
    bool ExportCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    bool ExportJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    bool IngestCSV(const boost::filesystem::path& path);
    bool IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
    // The imports' conversion of a file's text: CSV positions as written
    // (project units); JSON positions in store units (voxels from the
    // centre). False when the JSON does not parse or a member has another
    // type.
    static std::vector<Measurement> ParseCSV(const std::string& text);
    static bool ParseJSON(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                          std::vector<Measurement>& distances, std::vector<AngleAnchor>& angles);

    // The shared lists (world-state slots 14 and 15, a count then the
    // records). A count beyond the bytes left, a record cut short or holding
    // a number that is not finite drops the item with a log line; nothing
    // throws.
    static std::vector<AngleAnchor> DecodeAngleList(const std::string& bytes);
    static std::vector<Measurement> DecodeDistanceList(const std::string& bytes);
    // The lists as the world state holds them.
    static std::string EncodeAngleList(const std::vector<AngleAnchor>& angles);
    static std::string EncodeDistanceList(const std::vector<Measurement>& distances);

    // The scale bar.
    std::shared_ptr<InteractiveCuboidDualTransformation> GetScaleBar() const { return m_scaleBar; }
    void ResetScaleBar();
    void UpdateScaleBar();
    void DrawScaleBar(GeometryRenderer* renderer, BaseProject* project);
    const glm::ivec2& GetScaleBarTextSize() const { return m_scaleBarTextSize; }
    const std::shared_ptr<QX::Texture>& GetScaleBarTexture() const { return m_scaleBarTexture; }
    // The snap of a bar of uniform scale barScale (world units) in a project
    // of S world units per project unit and that unit text.
    static ScaleBarSnap SnapScaleBar(float barScale, float worldPerUnit, const std::string& unit);
    // The rounding of a display length: nearest multiple of 10 from 100 on,
    // of 5 from 10 on, else kept.
    static float RoundScaleBarLength(float x);

private:
    using LabelPtr = std::shared_ptr<InteractivePointDualTransformation>;

    static bool ParseJSONInto(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                              std::vector<Measurement>& distances, std::vector<AngleAnchor>& angles);
    MultiplayerClient* Client() const;
    bool MayWriteStore() const;
    glm::vec3 VoxelSize() const;
    void ShareDistances();
    void ShareAngles();
    void ClearNearestRecords();
    bool PutItem(const std::string& item, const std::string& bytes);
    // The world-space label offset carried into project space.
    glm::vec3 LabelOffset() const;
    LabelPtr MakeLabel(int32_t id, const glm::vec3& world, const glm::vec3& project, bool angle);
    void MakeLabelAt(int32_t id, const glm::vec3& projectPosition, bool angle);
    void AddLabel(const glm::vec3& point, bool angle);
    void RemoveLabel(std::vector<LabelPtr>& labels, size_t index, bool angle);
    void LoadDistances(const glm::vec3& v);
    void LoadAngles(const glm::vec3& v);
    // World state and reloads, the start of Update.
    void FollowWorldState();
    void DrawMeasurements(GeometryRenderer& renderer, BaseProject& project, LabelTextureFactory* labels);

    Core* m_core = nullptr;
    std::vector<Measurement> m_distances;
    std::vector<AngleAnchor> m_angles;
    std::shared_ptr<InteractiveCuboidDualTransformation> m_scaleBar;
    bool m_showMeasurements = true;
    std::unique_ptr<ProjectIO::DBAccessor> m_db;
    bool m_pendingFlag = false;
    bool m_isAngleMode = false;
    NearestPoint m_nearest[2];
    bool m_anyNearest = false;
    bool m_wasConnected = false;
    bool m_wasPlaying = false;
    bool m_followWorldState = true;
    std::pair<bool, bool> m_toolFlags{false, false};
    std::vector<LabelPtr> m_distanceLabels;
    std::vector<LabelPtr> m_angleLabels;
    glm::mat4 m_lastModelMatrix{1.0f};
    glm::ivec2 m_scaleBarTextSize{0};
    std::shared_ptr<QX::Texture> m_scaleBarTexture;
    std::unique_ptr<Links> m_links;
    // Expires with the manager: callbacks that outlive it do nothing.
    std::shared_ptr<bool> m_alive;
};

inline void Serialise(QXSerialisation::Serialiser& s, MeasuringToolManager::Anchor& r)
{
    s.Field(r.position);
    s.Field(r.segmentLength);
    s.Field(r.totalLength);
}

inline void Serialise(QXSerialisation::Serialiser& s, MeasuringToolManager::AngleAnchor& r)
{
    s.Field(r.position);
    s.Field(r.ref1);
    s.Field(r.ref2);
    s.Field(r.angle);
}

namespace ProjectIO
{
// The store's encodings: five and ten floats.
ORV_API void WriteValue(ValueWriter& w, const MeasuringToolManager::Anchor& v);
ORV_API void ReadValue(ValueReader& r, MeasuringToolManager::Anchor& v);
ORV_API void WriteValue(ValueWriter& w, const MeasuringToolManager::AngleAnchor& v);
ORV_API void ReadValue(ValueReader& r, MeasuringToolManager::AngleAnchor& v);
} // namespace ProjectIO
