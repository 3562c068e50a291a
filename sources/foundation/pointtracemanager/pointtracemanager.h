#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "qxframework/qxexport.h"

class BaseProject;
class GeometryRenderer;
namespace ProjectIO
{
class CoordinateFrame;
class DBAccessor;
} // namespace ProjectIO

// A project's seven point traces, one per colour (Red to Violet), each at
// most one point per frame and linearly interpolated between its points, so
// that it follows a moving object through a time series. Every edited trace
// is stored at once (not in demo mode); traces are exchanged with CSV and
// JSON files and are not shared in a session. Positions in memory are
// centred physical coordinates; the store holds them divided by the voxel
// size.
//
// Needs no Core. Everything but Update makes no GL call, so a manager
// without a scene serves the metadata layer. Main thread only.
class ORV_API PointTraceManager
{
public:
    struct Trace
    {
        using PointMap = std::map<uint32_t, glm::vec3>;
        std::string name;
        PointMap pointMap;
    };
    struct FramePosition
    {
        bool onPoint = false;
        glm::vec3 position{0.0f};
    };
    struct NearestPoint
    {
        int frame = -1;
        int colorId = 7;
        glm::vec3 position{0.0f};
    };

    PointTraceManager();
    ~PointTraceManager();
    PointTraceManager(const PointTraceManager&) = delete;
    PointTraceManager& operator=(const PointTraceManager&) = delete;

    // Binds the store, migrates legacy records and loads the traces. Records
    // that do not decode, or whose name is no trace colour, are skipped with
    // a log line.
    void InjectDB(const ProjectIO::DBAccessor& db);

    std::vector<Trace>& GetTraces() { return m_traces; }
    const std::vector<Trace>& GetTraces() const { return m_traces; }
    // Colour ids outside 0 to 6 change nothing.
    void InsertPoint(int colorId, Trace::PointMap::key_type frame, const glm::vec3& position);
    void ErasePoint(int colorId, Trace::PointMap::key_type frame);
    // Memory only.
    void ClearAllTrace();

    // The stored or interpolated position at the frame.
    FramePosition GetPositionAtFrame(int colorId, Trace::PointMap::key_type frame) const;
    // The point before the frame, and the first after it.
    FramePosition GetPositionLowerBoundAtFrame(int colorId, Trace::PointMap::key_type frame) const;
    FramePosition GetPositionUpperBoundAtFrame(int colorId, Trace::PointMap::key_type frame) const;
    // The nearest point of any trace; the first found wins a tie.
    NearestPoint GetNearestPoint(const glm::vec3& position) const;

    bool GetShowPoints() const { return m_showPoints; }
    void SetShowPoints(bool show) { m_showPoints = show; }
    float GetDefaultPointRadius() const { return m_defaultPointRadius; }

    static glm::ivec3 GetColorByID(int id);
    static std::string GetColorNameByID(int id);
    // "Red" 0 to "Violet" 6, "Eraser" 7, anything else -1.
    static int GetIDNameByColor(const std::string& name);

    // Positions in the caller's frame, written whole or not at all; false
    // when the file was not written.
    bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    bool DumpJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
    // Each converts the whole file first, then replaces every stored trace
    // in one write; the traces in memory stay as they are. False (store
    // untouched) when the file cannot be read or parsed or the write fails;
    // a malformed number throws (std::invalid_argument, std::out_of_range,
    // Json::Exception), the store untouched.
    static bool IngestCSV(ProjectIO::DBAccessor& db, const boost::filesystem::path& path,
                          const ProjectIO::CoordinateFrame& frame);
    bool IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
    // The imports' conversion of a file's text into traces in store units:
    // the CSV's seven traces; the JSON's traces of "traceList", false when
    // the text does not parse. They throw as the imports do.
    static std::vector<Trace> ParseCSV(const std::string& text, const ProjectIO::CoordinateFrame& frame);
    static bool ParseJSON(const std::string& text, const ProjectIO::CoordinateFrame& frame,
                          std::vector<Trace>& out);

    void Update(GeometryRenderer* renderer, BaseProject* project);

private:
    void SaveTrace(int colorId);

    bool m_showPoints = true;
    std::vector<Trace> m_traces;
    float m_defaultPointRadius = 0.001f;
    std::unique_ptr<ProjectIO::DBAccessor> m_db;
};
