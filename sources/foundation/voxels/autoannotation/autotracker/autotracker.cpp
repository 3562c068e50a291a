/*
 * Keeps the tracker's boxes in one map and lets two hands reshape them through handles that can be
 * hovered. The hover callbacks write the corner or edge under each hand into two sets of records;
 * MoveCorner and MoveEdge read these to find the box, change its min and max, and then place the
 * handles anew from them. Boxes are held in project units and become voxels only on their way to
 * the store. Update carries out a postponed save, switches handle groups when the frame changes,
 * and draws.
 */
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/objectscene.h"
#include "logging/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/console/runnerconsole.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"

namespace
{
// Boxes on other frames get the same green with alpha 50 instead of 255, so they show faintly
// behind those that can be edited.
const glm::ivec4 k_currentFrameColour(10, 160, 10, 255);
const glm::ivec4 k_otherFrameColour(10, 160, 10, 50);
const glm::ivec4 k_handleColour(158, 43, 17, 255);
const glm::ivec4 k_activeColour(25, 235, 15, 255);
const glm::ivec4 k_deleteColour(160, 10, 10, 255);
constexpr float k_lineWidth = 0.002f;
constexpr float k_handleSize = 0.005f;
constexpr float k_activeSize = 0.0075f;

std::shared_ptr<InteractiveObject> NewHandle(const glm::vec3& position)
{
    auto handle = std::make_shared<InteractivePoint>();
    handle->SetTransform(position, glm::mat4(1.0f));
    return handle;
}

// Returns a reference, so MoveCorner can both test the flag and set it. The hand flag true means
// the primary hand, which matches slot 0 of the records.
bool& Hovered(InteractiveObject& object, bool hand)
{
    return hand ? object.m_hoveredPrimary : object.m_hoveredSecondary;
}
} // namespace

AutoTracker::AutoTracker(Core* core, bool attached)
    : m_core(core), m_attached(attached), m_objectScene(std::make_shared<ObjectScene>())
{
}

AutoTracker::~AutoTracker()
{
    // A tool may still hold a handle it hovers: its callbacks must not reach
    // this tracker any more.
    for (auto& entry : m_boundingBoxes)
        for (auto* list : {&entry.second.corners, &entry.second.edges})
            for (const InteractiveObjectPtr& handle : *list)
                if (handle)
                {
                    // The callbacks capture a raw pointer to this tracker, while the handles are
                    // shared and can outlive it.
                    handle->m_onHoverEnter = nullptr;
                    handle->m_onHoverExit = nullptr;
                }
}

const std::map<int, std::pair<int, int>>& AutoTracker::GetEdgeTable()
{
    // The two corner numbers of an edge differ in exactly one bit, and that bit is the axis the
    // edge runs along. Edge 10 joins corners 1 and 5, which differ by 4, so it runs along z.
    // ConstrainEdgeMove depends on this when it compares the two corners axis by axis.
    static const std::map<int, std::pair<int, int>> table = {
        {0, {0, 1}}, {1, {0, 2}}, {2, {0, 4}}, {3, {7, 6}},  {4, {7, 5}},  {5, {7, 3}},
        {6, {4, 5}}, {7, {4, 6}}, {8, {3, 1}}, {9, {3, 2}}, {10, {1, 5}}, {11, {2, 6}}};
    return table;
}

glm::vec3 AutoTracker::CornerPosition(const TrackingBox& box, int corner)
{
    // Corner 5 is 4 + 1, so it lies at max.x, min.y, max.z.
    return glm::vec3((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                     (corner & 4) ? box.max.z : box.min.z);
}

VoxelProject* AutoTracker::GetTrackerProject() const
{
    // Callers must handle null: without a core there is no project, and boxes then get no bounds
    // and no current frame.
    if (!m_core)
        return nullptr;
    if (m_attached)
        return m_core->GetAttachedProject();
    return BaseProject::ToVoxelProject(m_core->GetProject());
}

bool AutoTracker::StoreWritable() const
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return false;
    // Without a core or a client there is no session to respect, so only demo mode can forbid the
    // write.
    const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
    return !(client && client->IsActiveState());
}

glm::vec3 AutoTracker::StoredVoxelSize() const
{
    // A store without the entry gives 1, which leaves voxels and project units equal.
    return ProjectIO::DBGetVec3(m_db, "voxelSize", glm::vec3(1.0f));
}

void AutoTracker::InjectDB(const ProjectIO::DBAccessor& db)
{
    m_db = db;
    const glm::vec3 voxel = StoredVoxelSize();
    for (const auto& entry : TrackerBoxes::ReadBoxes(m_db))
    {
        // Loading an id that is already present replaces the box. Its old handles must leave the
        // scene first, or CreateHandles would add a second set of 20 to the same group.
        if (m_boundingBoxes.count(entry.first))
            m_objectScene->ClearGroup(std::to_string(entry.first));
        TrackingBox& box = m_boundingBoxes[entry.first];
        box = TrackingBox();
        box.min = entry.second.min * voxel;
        box.max = entry.second.max * voxel;
        box.frame = entry.second.frame;
        CreateHandles(entry.first);
    }
}

void AutoTracker::AddBox(const glm::vec3& a, const glm::vec3& b)
{
    int id = 0;
    // With ids 0, 1 and 3 in use the new box gets 2. A freed id is used again, which is why
    // RemoveBox must leave no record that names it.
    while (m_boundingBoxes.count(id))
        ++id;
    const VoxelProject* project = GetTrackerProject();
    TrackingBox& box = m_boundingBoxes[id];
    box.frame = project ? project->GetCurrentFrameId() : 0;
    // The two points may be any pair of opposite corners, so they are sorted per axis before
    // clamping. Both ends must be set before CreateHandles, which places the handles from them.
    box.min = ClampToBounds(glm::min(a, b));
    box.max = ClampToBounds(glm::max(a, b));
    CreateHandles(id);
    SaveBox(id);
}

void AutoTracker::RemoveBox(int id)
{
    const auto found = m_boundingBoxes.find(id);
    if (found == m_boundingBoxes.end())
        return;
    m_boundingBoxes.erase(found);
    m_objectScene->ClearGroup(std::to_string(id));
    // A record still naming the box would make the next drag act on nothing.
    for (int slot = 0; slot < 2; ++slot)
    {
        if (m_activeCorner[slot].first == id)
            m_activeCorner[slot] = {-1, -1};
        if (m_activeEdge[slot].first == id)
            m_activeEdge[slot] = {-1, -1};
    }
    // A save still pending for this id would find no box, or a later box that was given the same
    // id.
    if (m_boxToSave == id)
        m_boxToSave = -1;
    if (StoreWritable())
        m_db.Delete(TrackerBoxes::k_keyPiece + std::to_string(id));
}

void AutoTracker::SaveBox(int id)
{
    if (!StoreWritable())
        return;
    const auto found = m_boundingBoxes.find(id);
    // The id may come from SetBoxToSave, which does not check it.
    if (found == m_boundingBoxes.end())
    {
        Print(PRINT_WARNING, "Auto tracker: box %d does not exist; nothing saved", id);
        return;
    }
    const glm::vec3 voxel = StoredVoxelSize();
    TrackerBoxRecord record;
    // The inverse of the scaling in InjectDB. With a voxel size of 0.5, a min of 2 in project
    // units is stored as 4 voxels and loads as 2 again.
    record.min = found->second.min * (1.0f / voxel);
    record.max = found->second.max * (1.0f / voxel);
    record.frame = found->second.frame;
    m_db.WriteRecord(TrackerBoxes::BoxKey(m_db, id), record);
}

// A hand holds a corner or an edge, not both, so entering one clears the box id of the other. The
// index may stay, because a box id of -1 already makes the record name nothing.
void AutoTracker::EnterCorner(int id, int corner, bool hand)
{
    m_activeCorner[Slot(hand)] = {id, corner};
    m_activeEdge[Slot(hand)].first = -1;
}

void AutoTracker::EnterEdge(int id, int edge, bool hand)
{
    m_activeEdge[Slot(hand)] = {id, edge};
    m_activeCorner[Slot(hand)].first = -1;
}

void AutoTracker::CreateHandles(int id)
{
    const auto found = m_boundingBoxes.find(id);
    if (found == m_boundingBoxes.end())
        return;
    TrackingBox& box = found->second;
    const std::string group = std::to_string(id);
    // Assigning fresh lists drops the box's own references to earlier handles but does not take
    // them out of the object scene.
    box.corners.assign(8, nullptr);
    for (int i = 0; i < 8; ++i)
    {
        InteractiveObjectPtr handle = NewHandle(CornerPosition(box, i));
        // The callbacks capture the id and the index by value and never the box itself. The box is
        // looked up again at the time of the drag, so a removed box is simply not found.
        handle->SetOnHoverEnter([this, id, i](bool hand) { EnterCorner(id, i, hand); });
        handle->SetOnHoverExit([this](bool hand) { m_activeCorner[Slot(hand)].first = -1; });
        box.corners[i] = handle;
        m_objectScene->AddObject(handle, group);
    }
    // The corners must exist by now, since each edge handle sits halfway between the positions of
    // its two corner handles.
    box.edges.assign(12, nullptr);
    for (const auto& edge : GetEdgeTable())
    {
        const int e = edge.first;
        InteractiveObjectPtr handle = NewHandle(
            (box.corners[edge.second.first]->m_position + box.corners[edge.second.second]->m_position) * 0.5f);
        handle->SetOnHoverEnter([this, id, e](bool hand) { EnterEdge(id, e, hand); });
        handle->SetOnHoverExit([this](bool hand) { m_activeEdge[Slot(hand)].first = -1; });
        box.edges[e] = handle;
        m_objectScene->AddObject(handle, group);
    }
    const VoxelProject* project = GetTrackerProject();
    // Update switches groups only when the frame changes, so a new group has to start in the right
    // state. Without a project it stays disabled.
    m_objectScene->SetGroupEnabled(group, project && box.frame == project->GetCurrentFrameId());
}

void AutoTracker::UpdateHandles(TrackingBox& box)
{
    // A box whose handles have not been made yet has empty lists and is left alone.
    if (box.corners.size() != 8 || box.edges.size() != 12)
        return;
    for (int i = 0; i < 8; ++i)
        box.corners[i]->SetTransform(CornerPosition(box, i), glm::mat4(1.0f));
    // Runs after the corners have moved, because the midpoints are read from the corner handles
    // and not from the box.
    for (const auto& edge : GetEdgeTable())
        box.edges[edge.first]->SetTransform(
            (box.corners[edge.second.first]->m_position + box.corners[edge.second.second]->m_position) * 0.5f,
            glm::mat4(1.0f));
}

glm::vec3 AutoTracker::ClampToBounds(const glm::vec3& point) const
{
    const VoxelProject* project = GetTrackerProject();
    const ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    // With no transformation there are no bounds to apply, and the point passes unchanged.
    if (!transformation)
        return point;
    const ITransformation::Box bounds = transformation->GetBoundingBox();
    glm::vec3 p = point;
    for (int k = 0; k < 3; ++k)
    {
        // The two ends of the bounds are not assumed to be in order, so they are sorted for each
        // axis.
        const float lo = std::min(bounds.first[k], bounds.second[k]);
        const float hi = std::max(bounds.first[k], bounds.second[k]);
        if (p[k] > hi)
            p[k] = hi;
        if (p[k] < lo)
            p[k] = lo;
    }
    return p;
}

void AutoTracker::MoveCorner(glm::vec3& point, bool hand)
{
    // The caller's point is clamped even when the hand holds no corner and the method returns just
    // below.
    point = ClampToBounds(point);
    HandleRecord& record = m_activeCorner[Slot(hand)];
    const auto found = m_boundingBoxes.find(record.first);
    if (record.first < 0 || found == m_boundingBoxes.end() || record.second < 0 || record.second > 7)
        return;
    TrackingBox& box = found->second;
    if (box.corners.size() != 8)
        return;
    const int c = record.second;
    const glm::vec3 old = box.corners[c]->m_position;
    int n = 0;
    for (int k = 0; k < 3; ++k)
    {
        // Tells per axis which side the corner is on. The exact float comparison works because the
        // handle was placed from this same min or max, so the handles must be updated after every
        // change of the box.
        if (old[k] == box.min[k])
        {
            box.min[k] = point[k];
            // Collects the number of the corner that the dragged point becomes. Example along x:
            // the box spans 0 to 2 and corner 1 is dragged to -1. Then max.x becomes -1, which is
            // not above min.x = 0, so bit 0 stays clear and the grab goes to corner 0. The sorting
            // below turns the box into -1 to 0.
            n |= point[k] > box.max[k] ? (1 << k) : 0;
        }
        else
        {
            box.max[k] = point[k];
            n |= point[k] > box.min[k] ? (1 << k) : 0;
        }
    }
    if (n != c)
    {
        InteractiveObject& from = *box.corners[c];
        if (Hovered(from, hand))
        {
            // Exit must run before enter: it clears the box id in this hand's record, and the
            // enter callback of the new corner writes it back. In the other order the drag would
            // lose its box.
            if (from.m_onHoverExit)
                from.m_onHoverExit(hand);
            // Calling a callback directly does not change the hover flag, so both flags are set
            // here to match.
            Hovered(from, hand) = false;
        }
        record.second = n;
        InteractiveObject& to = *box.corners[n];
        if (!Hovered(to, hand))
        {
            if (to.m_onHoverEnter)
                to.m_onHoverEnter(hand);
            Hovered(to, hand) = true;
        }
        // Both results need the old min and max, so the lower end is kept aside until max has been
        // written.
        const glm::vec3 lo = glm::min(box.min, box.max);
        box.max = glm::max(box.min, box.max);
        box.min = lo;
    }
    UpdateHandles(box);
}

glm::vec3 AutoTracker::ConstrainEdgeMove(const glm::vec3& point, bool hand) const
{
    const HandleRecord& record = m_activeEdge[Slot(hand)];
    const auto found = m_boundingBoxes.find(record.first);
    const auto edge = GetEdgeTable().find(record.second);
    // A record without a box or with an unknown edge leaves the point as it is; MoveEdge makes its
    // own checks before it relies on the result.
    if (found == m_boundingBoxes.end() || edge == GetEdgeTable().end() || found->second.corners.size() != 8)
        return point;
    const TrackingBox& box = found->second;
    const glm::vec3 pa = box.corners[edge->second.first]->m_position;
    const glm::vec3 pb = box.corners[edge->second.second]->m_position;
    const VoxelProject* project = GetTrackerProject();
    const ITransformation* transformation = project ? project->GetTransformation() : nullptr;
    if (!transformation)
        return point;
    const ITransformation::Box bounds = transformation->GetBoundingBox();
    glm::vec3 p = point;
    for (int k = 0; k < 3; ++k)
    {
        const float lo = std::min(box.min[k], box.max[k]);
        const float w = std::fabs(box.min[k] - box.max[k]);
        float below = 0.0f;
        float above = 0.0f;
        // Finds how far the box reaches below and above the handle on this axis. If both corners
        // are low, the whole width lies above it; if both are high, the whole width lies below it.
        const bool aLow = pa[k] == lo;
        const bool bLow = pb[k] == lo;
        if (aLow && bLow)
            above = w;
        else if (!aLow && !bLow)
            below = -w;
        else
        {
            // The corners differ on this axis, so the edge runs along it, and the handle in its
            // middle has half the length on either side.
            below = -std::fabs(pa[k] - pb[k]) / 2.0f;
            above = std::fabs(pa[k] - pb[k]) / 2.0f;
        }
        const float boundLo = std::min(bounds.first[k], bounds.second[k]);
        const float boundHi = std::max(bounds.first[k], bounds.second[k]);
        // Example: bounds 0 to 10, a box from 2 to 6 and an edge on its low side give above = 4. A
        // point at 8 would end the box at 12, so it is pulled back to 6 and the box spans 6 to 10.
        // The lower bound is tested last and so wins if the box is wider than the bounds.
        if (p[k] + above > boundHi)
            p[k] = boundHi - above;
        if (p[k] + below < boundLo)
            p[k] = boundLo - below;
    }
    return p;
}

void AutoTracker::MoveEdge(glm::vec3& point, bool hand)
{
    const HandleRecord& record = m_activeEdge[Slot(hand)];
    const auto found = m_boundingBoxes.find(record.first);
    // These checks must come first, because the index is used on the edge list below. On a bad
    // record the caller's point is not touched.
    if (record.first < 0 || found == m_boundingBoxes.end() || record.second < 0 || record.second > 11 ||
        found->second.edges.size() != 12)
        return;
    point = ConstrainEdgeMove(point, hand);
    TrackingBox& box = found->second;
    const glm::vec3 delta = point - box.edges[record.second]->m_position;
    // Both ends move by the same step, so a drag on an edge keeps the size of the box.
    box.min += delta;
    box.max += delta;
    UpdateHandles(box);
}

void AutoTracker::Update(GeometryRenderer* renderer)
{
    // The save comes before the project check, so it also happens on a frame without a project.
    // Clearing the id makes one request cause one save.
    if (m_boxToSave >= 0)
    {
        SaveBox(m_boxToSave);
        m_boxToSave = -1;
    }
    const VoxelProject* project = GetTrackerProject();
    if (!project)
    {
        m_drawRequested = false;
        return;
    }
    const int current = project->GetCurrentFrameId();
    // The last frame starts at -1, so the first update with a project normally enters here and
    // enables the groups of the shown frame. Groups on neither frame are already off and are not
    // touched.
    if (current != m_lastFrame)
    {
        for (const auto& entry : m_boundingBoxes)
        {
            if (entry.second.frame == m_lastFrame)
                m_objectScene->SetGroupEnabled(std::to_string(entry.first), false);
            else if (entry.second.frame == current)
                m_objectScene->SetGroupEnabled(std::to_string(entry.first), true);
        }
        m_lastFrame = current;
    }
    if (m_drawRequested && renderer)
    {
        UserGeometrySync unshared;
        for (const auto& entry : m_boundingBoxes)
        {
            const TrackingBox& box = entry.second;
            if (box.frame != current)
            {
                renderer->DrawWireBox(unshared, box.min, box.max, glm::mat4(1.0f), -1.0f, k_lineWidth,
                                      k_otherFrameColour);
                // Boxes of other frames are drawn without handles, in line with their disabled
                // groups.
                continue;
            }
            renderer->DrawWireBox(unshared, box.min, box.max, glm::mat4(1.0f), -1.0f, k_lineWidth,
                                  k_currentFrameColour);
            const auto drawHandles = [&](const std::vector<InteractiveObjectPtr>& handles,
                                         const std::array<HandleRecord, 2>& records) {
                for (size_t i = 0; i < handles.size(); ++i)
                {
                    int activeSlot = -1;
                    // When both hands are on the same handle, slot 0 wins, and its delete flag
                    // alone decides the colour.
                    for (int slot = 0; slot < 2 && activeSlot < 0; ++slot)
                        if (records[slot] == HandleRecord(entry.first, static_cast<int>(i)))
                            activeSlot = slot;
                    if (activeSlot < 0)
                        renderer->AddVertex(handles[i]->m_position, k_handleSize, k_handleColour);
                    else
                        renderer->AddVertex(handles[i]->m_position, k_activeSize,
                                            m_deleteArmed[activeSlot] ? k_deleteColour : k_activeColour);
                }
            };
            drawHandles(box.corners, m_activeCorner);
            drawHandles(box.edges, m_activeEdge);
            renderer->EndSpheres();
        }
    }
    // A request lasts for one update; whoever wants the boxes drawn must ask again before the
    // next.
    m_drawRequested = false;
}

void AutoTracker::Run(int channel)
{
    (void)channel; // the model that would use it runs outside the engine
    // All handles are off during the run; the loop at the end turns on only those of the frame
    // shown by then.
    for (const auto& entry : m_boundingBoxes)
        m_objectScene->SetGroupEnabled(std::to_string(entry.first), false);
    VoxelProject* project = GetTrackerProject();
    // Playback is stopped so that the frame does not run on during the tracking.
    if (project && project->GetPlayState())
        project->SetPlayState(false, true);
    OpenRunnerConsole();
    PrintFuncConsole("The Auto Tracker is now working to track the bounding boxes. The GUI window is hidden, but "
                     "Orvane is still running!\n");
    PrintFuncConsole("When the prediction has finished, the GUI window will reopen. Please do not close this "
                     "console window.\n");
    const float lambda = ConfigManager::GetFloatVariable("AutoTrackerLambdaTTA");
    (void)lambda;
    const int count = static_cast<int>(m_boundingBoxes.size());
    for (const auto& entry : m_boundingBoxes)
    {
        PrintFuncConsole("\nStarting tracking of box %d/%d", entry.first + 1, count);
        VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
        if (current && current->GetOnionTrackingManager())
            current->GetOnionTrackingManager()->LoadFromDB();
    }
    const int frame = project ? project->GetCurrentFrameId() : -1;
    for (const auto& entry : m_boundingBoxes)
        if (entry.second.frame == frame)
            m_objectScene->SetGroupEnabled(std::to_string(entry.first), true);
    CloseRunnerConsole();
    // Marks the menus of both hands for a refresh after the run.
    m_menuRefresh = {true, true};
}
