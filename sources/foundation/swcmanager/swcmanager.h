#pragma once

// A project's neuron skeleton: the SWC graph in physical units with the
// indices derived from it (vertex positions, neighbours, connected
// components), the state of assisted tracing, proofreading, Sholl analysis
// and imported voltages, its records in the project's metadata store, the
// editing operations and the per-frame drawing.
//
// Threads: the main thread loads and edits; the project's background
// drawing task reads the graph, its indices and the tracing state on the
// task pool; tracing work runs on other threads. All of those hold m_mutex.
// Drawing only tries it, so a long tracing job hides the skeleton for a
// frame instead of stalling it. The settings the drawing reads are atomic,
// or, for the transform, the hover and the Sholl settings, copied under
// m_settingsMutex, which nothing holds for long.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/graph/adjacency_list.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/swcparser/swcparser.h"
#include "projectfileio/coordinateframe/coordinateframe.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

class BaseProject;
class CaptureManager;
class CaptureReciever;
class GeometryRenderer;
class Raster;
namespace QX
{
class Camera;
}
class SWCManagerTestAccess;

namespace Constants
{
// Proofreading variant of loading, deleting and drawing.
constexpr bool swc_proofread_tool = false;
} // namespace Constants

// A point of a trace of assisted tracing, in skeleton coordinates.
struct TracePoint
{
    int64_t helperIndex = 0; // into the helper nodes
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class ORV_API SWCManager
{
public:
    // A node of the contracted proofreading graph.
    struct ContractedNode
    {
        int64_t parentVertex = -1;
        int64_t parentNode = -1;
        bool isVisited = false;
        bool isReady = false;
    };
    // The HOC section a vertex came from.
    struct SectionMapping
    {
        int64_t vertexId = 0;
        int32_t section = 0;
    };
    struct EdgeIndexPair
    {
        int64_t childIndex = 0;
        int64_t parentIndex = 0;
    };
    using HelperGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                              boost::property<boost::edge_weight_t, double>>;

    explicit SWCManager(bool proofreadMode = Constants::swc_proofread_tool);
    ~SWCManager();
    SWCManager(const SWCManager&) = delete;
    SWCManager& operator=(const SWCManager&) = delete;

    // Binds the store and loads the skeleton from it. Records that do not
    // decode are skipped with a log line naming their key.
    void InjectDB(ProjectIO::DBAccessor db);
    // Moves every vertex reachable from vertex (not through skipId) that is
    // not yet labelled into component, depth-first pre-order. The caller
    // holds m_mutex.
    void DfsComponentPainter(const SWCP::Vertex& vertex, std::map<int64_t, bool>& labelled, int64_t component,
                             int64_t skipId);

    // Editing. Positions come in project coordinates and are replaced by
    // skeleton coordinates. Each edit changes memory, then, unless
    // "demoMode" is on, writes its records one by one.
    int64_t InsertPoint(glm::vec3& position, float radius, int32_t type);
    void InsertEdge(int64_t childId, int64_t parentId);
    void DeletePoint(int64_t id);
    void UpdatePosition(int64_t id, glm::vec3& position);
    void UpdateType(int64_t id, int32_t type);
    int64_t InsertHelperNode(glm::vec3& position);

    // Assisted tracing. Helper nodes are in skeleton coordinates; their
    // indices are what the operations exchange.
    //
    // The index of the first helper node equal to point (same coordinate
    // count, every coordinate equal); the node count when there is none.
    int64_t GetHelperNodeIndex(std::vector<double> point);
    // Joins every pair of helper nodes at most the helper-graph radius apart
    // (each pair from both ends, so twice) with its distance as weight;
    // returns the number of helper edges entered since the last clearing.
    // Holds m_mutex throughout; meant for a worker thread while the frame
    // loop reads GetNumberOfNodesCalculated.
    int64_t RecalculateHelperGraph();
    // Links the last two indices (start, goal) by the shortest path of the
    // last built graph, into the on-the-fly trace (rebuilt) or as one step
    // onto the temporary trace. False when direct linking is on or there is
    // no path: the two nodes are then linked directly. Must not overlap a
    // build or a change of the helper nodes.
    bool ComputeShortestPath(const std::vector<int64_t>& indices, bool onTheFly);
    // Removes the last accepted step from the temporary trace.
    void UndoTempTrace();
    // The temporary trace as skeleton vertices of that type, each the child
    // of the one before, reusing a vertex at the first and last point; then
    // empties the trace.
    void TempTracingToSWC(int32_t type);
    // The skeleton vertex (or helper node) nearest to position, given in
    // project coordinates and replaced by skeleton coordinates: id (or
    // index), then radius and position in project coordinates.
    std::pair<int64_t, glm::vec4> GetNearestPoint(glm::vec3& position, bool fromSkeleton = true);
    bool HasVertex(int64_t id) const;
    // Radius and project position of the vertex with that id, or radius 1
    // and skeleton position of the helper node of that index.
    glm::vec4 GetVertex(int64_t id, bool fromSkeleton = true);
    // The turn from from onto to; both are normalised in place. Opposite
    // vectors give a half turn about an axis perpendicular to them.
    static glm::quat RotationBetweenVectors(glm::vec3& from, glm::vec3& to);

    // Sholl analysis around the vertex m_shollOrigin.
    SWCP::Vertex GetShollOrigin();
    // Sets the spacing of the shells and counts the shells needed to reach
    // the origin's component; more than 125 (or no component) give 0.
    void SetShollRadius(float step);
    float GetShollRadius() const;
    int32_t GetShollShellCount() const;
    // Counts the crossings of every shell by the edges of the origin's
    // component into "sholl_<date>_<time>.csv" in Documents (a free name:
    // "_1", "_2", ... appended when taken) and requests a 1024 x 1024
    // picture of the next frame under the same name. Main thread, between
    // edits. Returns the CSV path, empty when nothing was written.
    std::string ComputeShollAnalysis(const std::string& unit, CaptureManager* captureManager);
    // The receiver of the Sholl picture: switches the thumbnail capture off
    // and writes the frame, resized to 1024 x 1024, to pngName in Documents
    // on the task pool.
    static std::shared_ptr<CaptureReciever> MakeShollReceiver(CaptureManager* captureManager,
                                                              const std::string& pngName);

    // Proofreading (the contracted graph exists only in proofreading mode).
    bool GetProofreadMode() const { return m_proofreadMode; }
    // Contracts the part reachable from vertex into root, leaves and branch
    // points, each with the node above it. Takes no lock.
    void ContractComponent(const SWCP::Vertex& vertex, std::map<int64_t, bool>& labelled, int64_t parentVertex,
                           int64_t parentNode);
    // Labels every vertex reachable from vertex without stepping onto
    // excluded.
    void Dfs(const SWCP::Vertex& vertex, std::map<int64_t, bool>& labelled, int64_t excluded);
    // Marks a contracted node visited, the chain above it walked and the
    // nodes below it ready. Ids that are not contracted nodes are ignored.
    void SetVisited(int64_t id);
    // Undoes the last visit and rewrites the proofreading file; false when
    // there is none or it was a root's.
    bool UndoLastVisit(BaseProject* project);
    // Turns and moves the project so that the next branch point with an
    // unchecked branch sits 0.25 in front of target with that branch
    // pointing along the camera's up vector.
    void TeleportToNextNode(BaseProject* project, QX::Camera* camera, const glm::vec3& target);
    // The contracted node nearest to position (project coordinates, replaced
    // by skeleton coordinates): id, radius and project position; id -1 and
    // zeros when there are no nodes.
    std::pair<int64_t, glm::vec4> GetNearestNode(glm::vec3& position);
    // The visited nodes into "<project name>_proofread.json" in the local
    // application data folder, replaced whole. False (logged) when the name
    // is refused or the file cannot be written.
    bool WriteJSON(BaseProject* project);
    // Replays the visits of that file; true when its text parsed as JSON.
    bool ReadJSON(BaseProject* project);
    // ReadJSON's replay of a file's text.
    bool ReadProofreadText(const std::string& text);

    // Queues this frame's skeleton geometry (on the task pool).
    void Update(GeometryRenderer& renderer, BaseProject* project);
    // The clip planes of the skeleton, every frame on the main thread.
    void UpdateSynchronous(GeometryRenderer& renderer, BaseProject* project);
    // Palette colour of the vertex's component id modulo 255; an id without
    // a component is given component 0.
    glm::ivec3 GetColorByComponent(int64_t id);

    glm::mat4 GetTransform() const;
    void SetTransform(const glm::mat4& transform);
    bool GetShowSWC() const { return m_showSWC; }
    void SetShowSWC(bool show) { m_showSWC = show; }
    bool GetLoopControl() const { return m_loopControl; }
    float GetHelperGraphRadius() const { return m_helperGraphRadius; }
    void SetHelperGraphRadius(float radius) { m_helperGraphRadius = radius; }
    bool GetVisualizeHelperGraph() const { return m_visualizeHelperGraph; }
    void SetVisualizeHelperGraph(bool visualize) { m_visualizeHelperGraph = visualize; }
    bool GetVisualizeAllHelperGraphEdges() const { return m_visualizeAllHelperGraphEdges; }
    void SetVisualizeAllHelperGraphEdges(bool visualize) { m_visualizeAllHelperGraphEdges = visualize; }
    bool GetIsDirectLinkingEnabled() const { return m_isDirectLinkingEnabled; }
    void SetIsDirectLinkingEnabled(bool enabled) { m_isDirectLinkingEnabled = enabled; }
    int64_t GetNumberOfNodesCalculated() const { return m_numberOfNodesCalculated; }
    int32_t GetVisitedCount() const { return m_visitedCount; }
    int32_t GetContractedNodeCount() const { return static_cast<int32_t>(m_contractedNodes.size()); }
    // Atomic: the frame loop reads it while a worker replaces the nodes.
    int64_t GetHelperNodeCount() const { return m_helperNodeCount; }
    void SetHelperNodes(const std::vector<std::vector<double>>& nodes);
    void SetHoveredNode(bool hovered, const glm::vec3& position);
    void SetShollOrigin(int64_t id);
    // True when the id has exactly one neighbour; an unknown id gets an
    // empty neighbour list.
    bool IsLeaf(int64_t id);
    bool IsReady(int64_t id) const;
    bool IsTempTraceEmpty() const { return m_tempTrace.empty(); }

    void ClearOnTheFlyTrace();
    void ClearTempTrace();
    void ClearHelperGraph();

    // File exchange. Positions and radii in files follow the caller's frame
    // (the skeleton's own: centre origin, physical units). Exports write
    // each file whole or not at all and return false when one cannot be
    // written; files written before stay.
    //
    // One SWC file per component: path without its last four characters,
    // the component's number in five digits, ".swc".
    bool DumpSWC(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame,
                 const std::string& projectName);
    // One CSV table per component: path, then "name (1).csv", ...
    bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
    // Every vertex, numbered from 1, and every vertex's neighbours.
    bool DumpPositionsCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
    bool DumpAdjListCSV(const boost::filesystem::path& path);
    // Unbranched sections of one type as a HOC program for NEURON.
    bool DumpHOC(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame,
                 const std::string& projectName);

    // Imports read and convert every file first and then replace the
    // stored skeleton in one write; a file that cannot be read or a bad
    // number gives false (file and line logged) and leaves the store as it
    // was. The skeleton in memory follows at the next InjectDB; the HOC
    // import reloads it at once.
    bool IngestSWCs(const std::vector<boost::filesystem::path>& paths, const std::string& projectName,
                    const ProjectIO::CoordinateFrame& frame);
    // One SWC file in Vaa3D's convention: physical units from the corner,
    // y down the image's rows as the marker import reads it; extent is the
    // volume's size in voxels.
    bool IngestSWCFromVaa3D(const boost::filesystem::path& path, const glm::vec3& extent,
                            const std::string& projectName);
    // Adds the graph's records; records of other ids stay.
    bool IngestSWCGraph(const SWCP::Graph& graph, const ProjectIO::CoordinateFrame& frame);
    bool IngestHOCs(const std::vector<std::string>& fileNames, const std::string& projectName,
                    const ProjectIO::CoordinateFrame& frame);
    // Replaces the skeleton in memory (not in the store) with the neurons of
    // a MouseLight JSON file; false, with nothing changed, when the file
    // cannot be read or parsed.
    bool ImportDragAndDroppedMouseLightJSON(const std::string& path);
    // One file per time step in the folder "voltagesFolder" (relative to
    // the local application data folder), named by its number, one value
    // per line and vertex row.
    void ImportVoltageData();

private:
    friend class SWCManagerTestAccess;

    // Store access; keys without the experiment prefix. Writes are dropped
    // while no store is bound.
    bool DBGetVertices(const std::string& prefix, std::vector<std::pair<std::string, SWCP::Vertex>>& out) const;
    bool DBGetEdges(const std::string& prefix, std::vector<std::pair<std::string, SWCP::Edge>>& out) const;
    bool DBGetSectionMappings(const std::string& prefix,
                              std::vector<std::pair<std::string, SectionMapping>>& out) const;
    void DBPutVertex(const std::string& key, const SWCP::Vertex& vertex);
    void DBPutEdge(const std::string& key, const SWCP::Edge& edge);
    void DBPutSectionMapping(const std::string& key, const SectionMapping& mapping);
    void DBPut(const std::string& key, const std::string& bytes);
    void DBDelete(const std::string& key);
    bool CanWrite() const;

    // The store's voxel size, an axis that is zero or not finite taken as 1.
    glm::vec3 ReadVoxelSize();
    // Writes a vertex given in skeleton coordinates in store units.
    void WriteVertex(const SWCP::Vertex& vertex);
    void WriteEdge(const SWCP::Edge& edge);
    void DeleteEdgeRecord(const SWCP::Edge& edge);
    glm::vec3 ToSkeleton(const glm::vec3& position) const;

    // The depth-first pre-order of the component that starts at start, with
    // each vertex's parent row (-1 for the start); rows count from 1.
    void WalkComponent(int64_t start, std::vector<std::pair<int64_t, int64_t>>& rows) const;
    // The non-empty component lists in ascending component id.
    std::vector<const std::vector<int64_t>*> ExportedComponents() const;
    // One table per exported component: head, then a row of rowFormat per
    // walked vertex (row, type, x, y, z, radius in the frame, parent row).
    // The caller holds m_mutex.
    std::vector<std::string> ComponentTables(const ProjectIO::CoordinateFrame& frame, const std::string& head,
                                             const char* rowFormat) const;
    // Deletes the proofreading file named after the project, when it is a
    // regular file.
    static void DeleteProofreadFile(const std::string& projectName);
    // WriteJSON and ReadJSON for a project name, and the file's text.
    bool WriteProofreadFile(const std::string& projectName);
    bool ReadProofreadFile(const std::string& projectName);
    std::string ProofreadText() const;
    // The proofreading file's path; false (logged) when the name is refused.
    static bool ProofreadPath(const std::string& projectName, boost::filesystem::path& path);
    // A new vertex at a position in skeleton coordinates.
    int64_t InsertSkeletonVertex(const glm::vec3& position, float radius, int32_t type);
    // Loading and deletion in proofreading mode: a root per component and
    // its contraction. The caller holds m_mutex or no other thread edits.
    void ContractAllComponents();
    // Crossing counts of the Sholl shells as the CSV's text.
    std::string ShollTable(const std::string& unit);
    // Replaces the records under the prefixes with these (keys without the
    // experiment) in one write; false when nothing was written.
    bool ReplaceRecords(const std::vector<std::string>& prefixes,
                        const std::vector<std::pair<std::string, std::string>>& records);

    // Depth-first from start over the neighbour lists with a stack of its
    // own (chains of any length): each neighbour n, in list order, that is
    // not skip and has a vertex is offered to enter(n), and the walk goes on
    // from n, before the next neighbour, when enter returns true.
    template <class Enter>
    void WalkDepthFirst(int64_t start, int64_t skip, Enter enter)
    {
        std::vector<std::pair<int64_t, size_t>> stack;
        stack.emplace_back(start, 0);
        while (!stack.empty())
        {
            const auto adjacency = m_adjacency.find(stack.back().first);
            const size_t next = stack.back().second;
            if (adjacency == m_adjacency.end() || next >= adjacency->second.size())
            {
                stack.pop_back();
                continue;
            }
            ++stack.back().second;
            const int64_t n = adjacency->second[next];
            if (n != skip && m_idToIndex.count(n) && enter(n))
                stack.emplace_back(n, 0);
        }
    }
    // Walks the chain from node id x towards its parent node, marking (or
    // clearing) the visited flags: each step goes to the first neighbour
    // not yet so marked, or to the parent node. Marking also flags the
    // vertex where the walk ends.
    void WalkChain(int64_t x, const ContractedNode& node, bool mark);

    // Under m_mutex.
    void RebuildIndices();
    void LabelComponents();
    void RemoveFromComponent(int64_t component, int64_t id);
    glm::ivec3 ComponentColor(int64_t id);
    // Row index mod 24 of the shared index palette.
    static glm::ivec3 PaletteColor(int64_t index);
    const SWCP::Vertex* FindVertex(int64_t id) const;

    glm::mat4 m_transform{1.0f};
    SWCP::Graph m_graph;
    std::map<int64_t, std::vector<int64_t>> m_adjacency;
    std::map<int64_t, int32_t> m_idToIndex;
    std::vector<EdgeIndexPair> m_edgeIndexPairs;
    mutable std::mutex m_mutex;
    HelperGraph m_helperGraph;
    std::atomic<bool> m_visualizeHelperGraph{false};
    std::atomic<bool> m_visualizeAllHelperGraphEdges{true};
    std::atomic<float> m_helperGraphRadius{15.0f};
    std::atomic<bool> m_showSWC{true};
    std::atomic<bool> m_loopControl;
    std::atomic<bool> m_componentColoring;
    const bool m_proofreadMode;
    int32_t m_visitedCount = 0;
    int64_t m_componentCount = 0;
    std::map<int64_t, int64_t> m_vertexComponent;
    std::map<int64_t, std::vector<int64_t>> m_componentVertices;
    std::map<int64_t, int32_t> m_sectionMapping;
    ProjectIO::DBAccessor m_db;
    std::map<int64_t, ContractedNode> m_contractedNodes;
    std::vector<int64_t> m_proofreadStack;
    std::vector<int64_t> m_visitHistory;
    bool m_hasVoltageData = false;
    std::vector<std::map<int32_t, float>> m_voltages;
    float m_minVoltage = 0.0f;
    float m_maxVoltage = 0.0f;
    std::vector<std::vector<double>> m_helperNodes;
    std::vector<std::pair<int32_t, int32_t>> m_helperEdges;
    std::vector<TracePoint> m_onTheFlyTrace;
    std::vector<TracePoint> m_tempTrace;
    glm::vec3 m_hoveredPosition{0.0f};
    bool m_isHovered = false;
    std::vector<int64_t> m_tempTraceSteps;
    int64_t m_shollOrigin = -1; // none
    float m_shollRadius = 0.0f;
    int32_t m_shollShellCount = 0;
    std::atomic<bool> m_isDirectLinkingEnabled{false};
    std::atomic<int64_t> m_numberOfNodesCalculated{0};
    std::atomic<int64_t> m_helperNodeCount{0};

    // Guards m_transform, the hover and the Sholl settings.
    mutable std::mutex m_settingsMutex;
    bool m_warnedVoxelSize = false;
};
