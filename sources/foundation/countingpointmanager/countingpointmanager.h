#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxserialisation/qxserialisation.h"

class BaseProject;
class Core;
class CountProofreader;
class DenseVoxelRenderer;
class GeometryRenderer;
class MultiplayerClient;
class RoomManager;
class VoxelProject;
namespace ProjectIO
{
class CoordinateFrame;
class DBAccessor;
} // namespace ProjectIO
namespace boost
{
namespace filesystem
{
class path;
}
} // namespace boost

// A project's counting points: positions with a colour id and an id unique
// in the experiment, counted per colour, drawn as glowing dots, stored one
// record per point as each edit happens, shared whole with a session and
// proofread by sampled regions (CountProofreader). Positions in memory are
// centred physical coordinates; the store holds them divided by the voxel
// size.
//
// Main thread, except that the automatic counter delivers temporary points
// (InsertTempPoints, SetDrawTempPoints, SetDrawLastTempPoints) from a
// worker: the temporary lists and the draw flag are guarded by the mutex.
//
// The constructor, InjectDB and the store members make no GL call and never
// reach Core, so a manager without a scene serves the metadata layer.
class ORV_API CountingPointManager
{
public:
    // 20 bytes when stored or shared: 3 floats, 2 int32.
    struct ColorPoint
    {
        glm::vec3 position{0.0f};
        int32_t color = 0;
        int32_t uniqueID = 0;
    };
    static bool ColorPointCompare(const ColorPoint& a, const ColorPoint& b) { return a.color < b.color; }

    // What an edit reaches outside the manager. InjectCore installs the
    // scene's; a manager without one neither publishes nor clears sessions.
    class Links
    {
    public:
        virtual ~Links() = default;
        virtual MultiplayerClient* Client() = 0;
        // The proofreader of Core::GetCurrentProject (current) or of
        // Core::GetProject.
        virtual CountProofreader* Proofreader(bool current) = 0;
    };

    CountingPointManager();
    ~CountingPointManager();
    CountingPointManager(const CountingPointManager&) = delete;
    CountingPointManager& operator=(const CountingPointManager&) = delete;

    void InjectCore(Core* core);
    void SetLinks(std::unique_ptr<Links> links);
    // Binds the store and loads the current experiment's points.
    void InjectDB(const ProjectIO::DBAccessor& db);
    // Takes over changed shared state, then draws.
    void Update(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);
    // Applies received shared state: the point list and colour-map slot
    // bytes (empty: absent) and the shared next id (-1: absent). A list that
    // does not decode whole and finite is logged and dropped.
    void ApplySharedState(const std::string& pointBytes, const std::string& colorMapBytes, int sharedUniqueID);

    void InsertPoint(const glm::vec3& position, int color);
    void ErasePoint(const ColorPoint& point);
    void EraseAllPoints();
    void ResetCountMap();
    void SyncCountingPoints();

    ColorPoint GetNearestPoint(const glm::vec3& position) const;
    std::pair<int, glm::vec3> GetNearestProofPoint(const glm::vec3& position) const;
    std::vector<ColorPoint> GetCountPointList() const { return m_points; }
    std::map<int, int> GetCountMap() const { return m_countMap; }
    int GetTotalCount() const { return m_totalCount; }
    int GetTempPointCount() const;
    std::vector<glm::vec3> GetTempPoints() const;
    std::vector<glm::vec3> GetLastTempPoints() const;
    static glm::ivec3 GetColorByID(int id);
    static const char* GetColorNameByID(int id);
    // "Red" 0 to "Violet" 6, "Eraser" 7 (exact names), anything else -1.
    static int GetIDNameByColor(const std::string& name);

    // Count files. The exports write the held points in the caller's frame,
    // the last proofreading session's statistics at their head, whole or not
    // at all; false when the file was not written. The imports convert the
    // whole file first, then replace the stored points and drop the stored
    // session in one write (the held points follow at the next InjectDB);
    // false, store untouched, when the file cannot be read, the JSON does
    // not parse or the write fails. A malformed number throws the standard
    // conversion exception with its line (AnnotationFiles::LineNumber), the
    // store untouched. Rows naming no colour of the table are skipped with
    // one log line.
    bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    bool DumpJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    bool IngestCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
    // Marker files: x, y, z in voxels from the volume's first corner, y
    // flipped; every point Red.
    bool IngestCSVFromVaa3D(const boost::filesystem::path& path, const glm::vec3& dimensions);
    bool IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
    // The imports' conversion of a file's text into points in store units,
    // ids 0 to n - 1 in file order; they throw as the imports do.
    static std::vector<ColorPoint> ParseCSV(const std::string& text, const ProjectIO::CoordinateFrame& frame);
    static std::vector<ColorPoint> ParseVaa3D(const std::string& text, const glm::vec3& dimensions);
    // False when the text is no JSON.
    static bool ParseJSON(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                          std::vector<ColorPoint>& out);
    static float GetDefaultPointRadius() { return 0.005f; }

    void AddTempPoint(const glm::vec3& position);
    // Worker-safe.
    void InsertTempPoints(const std::vector<glm::vec3>& positions, const std::pair<glm::vec3, glm::vec3>& box);
    void ClearTempPoints(bool accept);
    void ChooseTempPointsList(bool keepCurrent);
    void MoveProofPoint(const glm::vec3& from, const glm::vec3& to);
    void EraseProofPoint(const glm::vec3& position, int uniqueID);
    bool GetDrawTempPoints() const;
    void SetDrawTempPoints(bool draw);
    bool GetDrawLastTempPoints() const;
    void SetDrawLastTempPoints(bool draw);
    void SetAutoCountColor(int color) { m_autoCountColor = color; }
    int GetAutoCountColor() const { return m_autoCountColor; }

    void SetupProofreading();
    void StartProofreading();
    void ResumeProofreading();
    void StopProofreading();
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    bool GetShowLastProofOutput() const { return m_showLastProofOutput; }
    void SetShowLastProofOutput(bool show) { m_showLastProofOutput = show; }

    bool GetShowCount() const { return m_showCount; }
    void SetShowCount(bool show, std::pair<bool, bool> menusDirty);
    bool GetShowOutsideCutplanes() const { return m_showOutsideCutplanes; }
    void SetShowOutsideCutplanes(bool show, std::pair<bool, bool> menusDirty);
    bool GetShowOutsideROI() const { return m_showOutsideROI; }
    void SetShowOutsideROI(bool show, std::pair<bool, bool> menusDirty);
    std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
    void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
    // Whether the colour is drawn and proofread; an unknown colour becomes a
    // hidden one.
    bool IsColorVisible(int color);
    void SetColorVisible(int color, bool visible) { m_visibleColors[color] = visible; }

    // Writes the current mask id into the paint-mask voxel of every point
    // strictly inside the project's region of interest, on the GPU.
    void CreateMaskRasterWithPoints(VoxelProject* project);
    // The pass itself: the positions strictly inside the box (minimum,
    // maximum) into the renderer's reset paint mask of a block of blockSize
    // voxels spanning the box; the paint request is raised in any case.
    static void WritePointsToMask(const std::vector<glm::vec3>& positions, const glm::vec3& roiMin,
                                  const glm::vec3& roiMax, const glm::ivec3& blockSize, DenseVoxelRenderer& renderer);

private:
    bool MayWriteStore() const;
    MultiplayerClient* Client() const;
    CountProofreader* Proofreader(bool current) const;
    void Publish();
    void ClearSession();
    void MarkMenus() { m_menusDirty = {true, true}; }
    glm::vec3 VoxelSize() const;
    void StorePoint(const ColorPoint& point, const glm::vec3& voxelSize);
    // The imports' one write: the points replace the stored ones, the
    // proofreading session goes; then the counts follow them.
    bool ReplaceStoredPoints(const std::vector<ColorPoint>& points);
    std::string StatisticsBlock(bool json) const;
    void DeletePoint(int32_t id);
    void Draw(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);

    int m_totalCount = 0;
    int m_nextUniqueID = 0;
    // Guards the temporary lists and the draw-temporary flag.
    mutable std::mutex m_tempMutex;
    std::vector<ColorPoint> m_points;
    std::vector<glm::vec3> m_tempPoints;
    std::vector<glm::vec3> m_lastTempPoints;
    std::map<int, int> m_countMap;
    std::map<int, bool> m_visibleColors;
    bool m_showCount = true;
    bool m_showOutsideROI = false;
    bool m_showOutsideCutplanes = true;
    bool m_drawTempPoints = false;
    bool m_drawLastTempPoints = false;
    bool m_showLastProofOutput = false;
    std::pair<bool, bool> m_menusDirty{false, false};
    std::unique_ptr<ProjectIO::DBAccessor> m_db;
    Core* m_core = nullptr;
    std::unique_ptr<Links> m_links;
    int m_autoCountColor = 0;
    int32_t m_state = 0;
    float m_resultTimer = 31.0f;
};

inline void Serialise(QXSerialisation::Serialiser& s, CountingPointManager::ColorPoint& r)
{
    s.Field(r.position);
    s.Field(r.color);
    s.Field(r.uniqueID);
}
