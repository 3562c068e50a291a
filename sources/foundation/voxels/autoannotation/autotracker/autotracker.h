#pragma once

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/autoannotation/autotracker/trackerboxrecord.h"
#include "interactiveobject/interactiveobject.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class Core;
class GeometryRenderer;
class ObjectScene;
class VoxelProject;

// Boxes around objects of a time series, each on the frame it was drawn in,
// as the starting points of automatic tracking. Each box carries 20 handles
// (8 corners that resize it, 12 edge middles that move it) in the tracker's
// own object scene, one group per box named by its id. Boxes reach the
// project's store when they are made and when a drag ends; in demo mode and
// in an active multiplayer state they live in memory only. Main thread.
//
// Hand slots: slot 0 belongs to the hand flag true, slot 1 to false.
class ORV_API AutoTracker
{
public:
    struct TrackingBox
    {
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
        int frame = 0;
        std::vector<InteractiveObjectPtr> corners;
        std::vector<InteractiveObjectPtr> edges;
    };
    // (box id, corner or edge index); a box id of -1 names nothing.
    typedef std::pair<int, int> HandleRecord;

    AutoTracker(Core* core, bool attached);
    ~AutoTracker();

    // Keeps the store and loads its boxes (in voxels, times "voxelSize").
    void InjectDB(const ProjectIO::DBAccessor& db);
    // A new box with a and b as opposite corners on the project's current
    // frame, clamped into the bounds, with the smallest free id; saved.
    void AddBox(const glm::vec3& a, const glm::vec3& b);
    // The box, its handles, both hands' records of it and its record go.
    void RemoveBox(int id);
    // Writes the box's record; an id that names no box is refused.
    void SaveBox(int id);
    std::shared_ptr<ObjectScene> GetObjectScene() const { return m_objectScene; }
    const std::map<int, TrackingBox>& GetBoxes() const { return m_boundingBoxes; }

    // Handles.
    void CreateHandles(int id);
    void UpdateHandles(TrackingBox& box);
    glm::vec3 ClampToBounds(const glm::vec3& point) const;
    HandleRecord GetActiveCorner(bool hand) const { return m_activeCorner[Slot(hand)]; }
    HandleRecord GetActiveEdge(bool hand) const { return m_activeEdge[Slot(hand)]; }
    void SetActiveCorner(int box, int corner, bool hand) { m_activeCorner[Slot(hand)] = {box, corner}; }
    void SetActiveEdge(int box, int edge, bool hand) { m_activeEdge[Slot(hand)] = {box, edge}; }
    // Drags the hand's active corner to the point, clamped in place; the
    // grab passes to the corner the point has become.
    void MoveCorner(glm::vec3& point, bool hand);
    // Moves the box of the hand's active edge so that the edge's handle
    // lands on the point, constrained in place so the box stays inside.
    void MoveEdge(glm::vec3& point, bool hand);
    glm::vec3 ConstrainEdgeMove(const glm::vec3& point, bool hand) const;
    // Edge index -> the two corners it joins.
    static const std::map<int, std::pair<int, int>>& GetEdgeTable();
    // Corner i of the box: bit 0 takes max.x, bit 1 max.y, bit 2 max.z.
    static glm::vec3 CornerPosition(const TrackingBox& box, int corner);

    // Per frame: the pending save, the handles of the shown frame, and the
    // drawing when it was asked for this frame.
    void Update(GeometryRenderer* renderer);
    void RequestDraw(bool flag) { m_drawRequested = flag; }
    void SetBoxToSave(int id) { m_boxToSave = id; }
    std::pair<bool, bool> GetMenuRefresh() const { return {m_menuRefresh[0], m_menuRefresh[1]}; }
    void SetMenuRefresh(bool primary, bool secondary) { m_menuRefresh = {primary, secondary}; }
    void SetDeleteArmed(bool value, bool hand) { m_deleteArmed[Slot(hand)] = value; }
    bool GetDeleteArmed(bool hand) const { return m_deleteArmed[Slot(hand)]; }
    // The tracking run: the model is outside the engine; here the console
    // shows while each box's results (onion series) are reloaded.
    void Run(int channel);

private:
    static int Slot(bool hand) { return hand ? 0 : 1; }
    VoxelProject* GetTrackerProject() const;
    bool StoreWritable() const;
    glm::vec3 StoredVoxelSize() const;
    // Handle callbacks: a corner or an edge of a box hovered by a hand.
    void EnterCorner(int id, int corner, bool hand);
    void EnterEdge(int id, int edge, bool hand);

    Core* m_core;
    bool m_attached;
    ProjectIO::DBAccessor m_db;
    std::shared_ptr<ObjectScene> m_objectScene;
    int m_lastFrame = -1;
    bool m_drawRequested = false;
    int m_boxToSave = -1;
    std::array<bool, 2> m_menuRefresh{{true, true}};
    std::array<bool, 2> m_deleteArmed{{false, false}};
    std::map<int, TrackingBox> m_boundingBoxes;
    std::array<HandleRecord, 2> m_activeCorner{{{-1, -1}, {-1, -1}}};
    std::array<HandleRecord, 2> m_activeEdge{{{-1, -1}, {-1, -1}}};
};
