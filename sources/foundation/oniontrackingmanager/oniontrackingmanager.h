#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxserialisation/qxserialisation.h"

class BaseProject;
class Core;
class GeometryRenderer;
class InteractiveObject;
class InteractivePoint;
class LabelTextureFactory;
class MultiplayerClient;
class ObjectScene;
namespace QX
{
class Texture;
}
namespace ProjectIO
{
class CoordinateFrame;
class DBAccessor;
} // namespace ProjectIO

// A project's onion series: numbered point series that follow objects
// through the frames of a time series, one point per frame and a colour per
// series. Each series owns a grab handle in the manager's own object scene,
// through which the onion tracker tool picks, moves, recolours and deletes
// it. Series are stored one record per series as each edit happens, shared
// whole with a session together with the hash of their encoding, and
// exchanged with CSV files. Positions in memory are centred physical
// coordinates; the store holds them divided by the voxel size.
//
// The constructor, InjectDB, LoadFromDB, AddOnionSeries and the file members
// make no GL call and never reach Core, so a manager without a scene serves
// the metadata layer. Main thread only.
class ORV_API OnionTrackingManager
{
public:
    struct OnionPointSeries
    {
        OnionPointSeries() = default;
        // The one point at frame; the handle's radius becomes 0.
        OnionPointSeries(int frame, const glm::vec3& position, glm::ivec3 color,
                         const std::shared_ptr<InteractivePoint>& handle);

        std::map<int, glm::vec3> m_framePositions;
        std::shared_ptr<InteractiveObject> m_grabHandle;
        glm::ivec3 m_color{0};
        // The next Update places the handle.
        bool m_isGrabHandleDirty = true;
    };
    using SeriesMap = std::map<int, OnionPointSeries>;

    // What an edit reaches outside the manager. InjectCore installs the
    // scene's; a manager without one publishes nothing.
    class Links
    {
    public:
        virtual ~Links() = default;
        virtual MultiplayerClient* Client() = 0;
    };

    OnionTrackingManager();
    ~OnionTrackingManager();
    OnionTrackingManager(const OnionTrackingManager&) = delete;
    OnionTrackingManager& operator=(const OnionTrackingManager&) = delete;

    void InjectCore(Core* core);
    void SetLinks(std::unique_ptr<Links> links);
    // Binds the store and loads the current experiment's series.
    void InjectDB(const ProjectIO::DBAccessor& db);
    // Migrates legacy records, then loads every stored series with a fresh
    // handle. Records that do not decode or whose id is not a number are
    // skipped with a log line.
    void LoadFromDB();

    void CreatePointSeries(int frame, const glm::vec3& position, glm::ivec3 color);
    // Sets the current series' point at the last drawn frame.
    void PlacePoint(const glm::vec3& position);
    void ChangeSeriesColor(glm::ivec3 color, const std::shared_ptr<InteractiveObject>& handle);
    bool RemovePointFromSeries(int frame, const std::shared_ptr<InteractiveObject>& handle);
    void DeleteSeries(const std::shared_ptr<InteractiveObject>& handle);
    void DeleteAllTracks();
    // Stores a new blue series of positions given in the caller's frame;
    // memory, handles and shared state stay as they are.
    bool AddOnionSeries(const std::map<int, glm::vec3>& points, const ProjectIO::CoordinateFrame& frame);

    bool DoesMapContainID(int id) const { return m_series.count(id) != 0; }
    // The smallest id from 1 that no series holds.
    int GetNextID() const;
    int GetCurrentSeriesID() const { return m_currentSeriesID; }
    void SetCurrentSeriesID(int id) { m_currentSeriesID = id; }
    void SetCurrentSeriesID(const std::shared_ptr<InteractiveObject>& handle);
    int GetSeriesID(const std::shared_ptr<InteractiveObject>& handle) const;
    std::shared_ptr<InteractiveObject> GetCurrentGrabHandle() const;
    std::shared_ptr<ObjectScene> GetObjectScene() const { return m_scene; }
    const SeriesMap& GetSeries() const { return m_series; }
    int GetLastDrawnFrame() const { return m_lastDrawnFrame; }

    bool GetShowPoints() const { return m_showPoints; }
    void SetShowPoints(bool show) { m_showPoints = show; }
    void SetHighlightedPoint(const std::shared_ptr<InteractiveObject>& handle) { m_highlighted = handle; }
    std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
    void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
    // first: the first dragging flag, else the second.
    void SetIsDragging(bool dragging, bool first);

    // "SERIES,COLOR,FRAME,X,Y,Z" with positions in the caller's frame,
    // written whole or not at all; false when it was not written.
    bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    // Converts every line first, then replaces every stored series in one
    // write. False (store untouched) when the file cannot be read, a line
    // has not six fields (logged with its number) or the write fails; a
    // malformed number throws std::invalid_argument or std::out_of_range,
    // the store untouched.
    static bool IngestCSV(ProjectIO::DBAccessor& db, const boost::filesystem::path& path,
                          const ProjectIO::CoordinateFrame& frame);
    // The import's conversion of the file's text into series in store
    // units; fails and throws as IngestCSV does.
    static bool ParseCSV(const std::string& text, const ProjectIO::CoordinateFrame& frame, SeriesMap& out);

    // Takes over changed shared state, then draws.
    void Update(BaseProject* project, GeometryRenderer* renderer, LabelTextureFactory* labels);
    // Shares the whole series map and its hash.
    void UpdateWorldState();
    // The reload from shared state: the received series-map bytes and hash
    // text. Only when the hash differs from ours and neither dragging flag
    // is set; a map that does not decode whole, holds too many entries or a
    // position that is not finite is logged and dropped. True when the
    // series were replaced.
    bool ReceiveSharedSeries(const std::string& seriesBytes, const std::string& hash, int currentFrame);

    // The encoding of a series map (memory units), as stored and shared.
    static std::string EncodeSeriesMap(const SeriesMap& series);
    // Decodes the whole of bytes into out with bounded counts; false (out
    // unspecified, reason logged) when it does not decode exactly, or holds
    // a series without points or a position that is not finite.
    static bool DecodeSeriesMap(const std::string& bytes, SeriesMap& out);

private:
    friend class OnionTrackingTestAccess;

    bool MayWriteStore() const;
    MultiplayerClient* Client() const;
    void SaveSeries(int id, OnionPointSeries series);
    OnionPointSeries* FindByHandle(const std::shared_ptr<InteractiveObject>& handle, int* id = nullptr);
    std::shared_ptr<InteractivePoint> NewHandle(const glm::vec3& position);

    std::unique_ptr<ProjectIO::DBAccessor> m_db;
    std::shared_ptr<ObjectScene> m_scene;
    SeriesMap m_series;
    int m_currentSeriesID = 1;
    std::map<int, std::shared_ptr<QX::Texture>> m_labelTextures;
    std::shared_ptr<InteractiveObject> m_highlighted;
    bool m_showPoints = true;
    int m_lastDrawnFrame = -1;
    std::pair<bool, bool> m_menusDirty{false, false};
    bool m_dragging[2] = {false, false};
    std::string m_seriesHash;
    Core* m_core = nullptr;
    std::unique_ptr<Links> m_links;
};

// The onion colours: ids 0 "Red" to 6 "Violet" with their values, 7
// "Eraser" and 8 "Unknown" without.
ORV_API int GetOnionColorByName(const std::string& name);
ORV_API int GetOnionColorByValue(const glm::ivec3& value);
ORV_API std::string GetOnionColorName(int id);
ORV_API glm::ivec3 GetOnionColorValue(int id);
inline float GetOnionPointRadius()
{
    return 0.003f;
}

// Colour, then the frame map; a series read back has no handle and is
// dirty.
inline void Serialise(QXSerialisation::Serialiser& s, OnionTrackingManager::OnionPointSeries& r)
{
    s.Field(r.m_color);
    s.Field(r.m_framePositions);
    if (s.reading)
    {
        r.m_grabHandle.reset();
        r.m_isGrabHandleDirty = true;
    }
}
