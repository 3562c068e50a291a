/*
 * Keeps a skeleton graph of vertices and edges in memory and mirrors edits of them to the project
 * database while it is open and demoMode is off. InjectDB loads the records, then builds the id
 * lookup, the adjacency lists and the component labels that the editing methods afterwards keep in
 * step. Memory holds skeleton coordinates, while vertex records hold voxel units, so the voxel
 * size is applied on both load and store. m_mutex guards the graph and its derived maps;
 * m_settingsMutex guards the transform, the hover state and the Sholl origin.
 */
#include "foundation/swcmanager/swcmanager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "foundation/swcmanager/swcrecords.h"
#include "logging/logging.h"
#include "projectfileio/metadata/metavalue.h"

namespace
{
using namespace SWCRecords;

void Read(ProjectIO::ValueReader& r, SWCP::Vertex& vertex)
{
    // The reader moves forward through the record, so the order of these calls decides which bytes
    // each field receives; it has to match the order in which the record was encoded.
    ProjectIO::ReadValue(r, vertex.id);
    ProjectIO::ReadValue(r, vertex.x);
    ProjectIO::ReadValue(r, vertex.y);
    ProjectIO::ReadValue(r, vertex.z);
    ProjectIO::ReadValue(r, vertex.radius);
    // The flag is read as one byte and compared with zero, so any non-zero byte counts as visited.
    uint8_t visited = 0;
    ProjectIO::ReadValue(r, visited);
    vertex.visited = visited != 0;
    ProjectIO::ReadValue(r, vertex.type);
}

void Read(ProjectIO::ValueReader& r, SWCP::Edge& edge)
{
    ProjectIO::ReadValue(r, edge.idParent);
    ProjectIO::ReadValue(r, edge.idChild);
}

void Read(ProjectIO::ValueReader& r, SWCManager::SectionMapping& mapping)
{
    ProjectIO::ReadValue(r, mapping.vertexId);
    ProjectIO::ReadValue(r, mapping.section);
}

// Every record under the full prefix with a non-empty value, in key order.
template <typename Record>
bool ReadRecords(const ProjectIO::DBAccessor& db, const std::string& prefix,
                 std::vector<std::pair<std::string, Record>>& out)
{
    // A closed database or an empty scoped key gives an empty list and true. Bad records and
    // iteration errors are only logged, and the records read up to then stay in the list.
    out.clear();
    if (!db.IsOpen())
        return true;
    const std::string scoped = db.ScopedKey(prefix);
    if (scoped.empty())
        return true;
    ProjectIO::DBAccessor::PrefixIterator it(db, scoped);
    for (; it.Valid(); it.Next())
    {
        if (it.HasEmptyValue())
            continue;
        // The try block sits inside the loop so that one malformed record costs only itself. The
        // record is appended after Read has finished, so a half-filled one never reaches the list.
        try
        {
            ProjectIO::ValueReader reader = it.GetValue();
            Record record;
            Read(reader, record);
            out.emplace_back(it.GetKey(), record);
        }
        catch (const std::exception& error)
        {
            Print(PRINT_WARNING, "Skeleton record \"%s\" is malformed (%s); skipped", it.GetKey().c_str(),
                  error.what());
        }
    }
    if (!it.Ok())
        Print(PRINT_ERROR, "Skeleton records under \"%s\" could not all be read", scoped.c_str());
    return true;
}

// The number after a key's last "::" (leading blanks and a sign allowed,
// trailing characters ignored); false when there is none or it does not fit.
bool KeyNumber(const std::string& key, int64_t& number)
{
    // A key without "::" is parsed from its first character. For example, "a::b::42" gives 42 and
    // "a::12x" gives 12, while "a::x" fails because strtoll consumes nothing and leaves end at
    // piece.
    const size_t separator = key.rfind("::");
    const char* piece = key.c_str() + (separator == std::string::npos ? 0 : separator + 2);
    char* end = nullptr;
    // strtoll leaves errno alone on success, so an ERANGE left by an earlier call would make a
    // good number look too large unless it is cleared first.
    errno = 0;
    const long long value = strtoll(piece, &end, 10);
    if (end == piece || errno == ERANGE)
        return false;
    number = value;
    return true;
}

} // namespace

// Maps any index to one of 24 palette rows: 25 gives row 1. A negative index also lands in range:
// -1 gives 15, the same row as the 32-bit unsigned value, because 2^32 and 2^64 both leave 16 when
// divided by 24.
glm::ivec3 SWCManager::PaletteColor(int64_t index)
{
    // GetVec3Color reduces its argument modulo 24 as an unsigned number;
    // reducing a 64-bit index first keeps that row for ids past 2^31.
    const int64_t row = static_cast<int64_t>(static_cast<uint64_t>(index) % 24u);
    return glm::ivec3(GetVec3Color(static_cast<int>(row)));
}

SWCManager::SWCManager(bool proofreadMode)
    : m_loopControl(ConfigManager::GetBoolVariable("loopControl")),
      m_componentColoring(ConfigManager::GetBoolVariable("componentColoring")), m_proofreadMode(proofreadMode)
{
}

SWCManager::~SWCManager() = default;

// ---- store ----

bool SWCManager::CanWrite() const
{
    // demoMode is looked up on each call, so switching it takes effect at the next edit. In demo
    // mode edits still change the graph in memory; they are just not stored.
    return m_db.IsOpen() && !ConfigManager::GetBoolVariable("demoMode");
}

bool SWCManager::DBGetVertices(const std::string& prefix, std::vector<std::pair<std::string, SWCP::Vertex>>& out) const
{
    return ReadRecords(m_db, prefix, out);
}

bool SWCManager::DBGetEdges(const std::string& prefix, std::vector<std::pair<std::string, SWCP::Edge>>& out) const
{
    return ReadRecords(m_db, prefix, out);
}

bool SWCManager::DBGetSectionMappings(const std::string& prefix,
                                      std::vector<std::pair<std::string, SectionMapping>>& out) const
{
    return ReadRecords(m_db, prefix, out);
}

// Stores bytes under the scoped form of the key and drops the write when there is no open database
// or no scope. It does not look at demoMode; WriteVertex and WriteEdge ask CanWrite before they
// get here.
void SWCManager::DBPut(const std::string& key, const std::string& bytes)
{
    if (!m_db.IsOpen())
        return;
    const std::string scoped = m_db.ScopedKey(key);
    if (!scoped.empty())
        m_db.PutRaw(scoped, bytes);
}

void SWCManager::DBPutVertex(const std::string& key, const SWCP::Vertex& vertex)
{
    DBPut(key, EncodeVertex(vertex));
}

void SWCManager::DBPutEdge(const std::string& key, const SWCP::Edge& edge)
{
    DBPut(key, EncodeEdge(edge));
}

void SWCManager::DBPutSectionMapping(const std::string& key, const SectionMapping& mapping)
{
    DBPut(key, EncodeSectionMapping(mapping.vertexId, mapping.section));
}

void SWCManager::DBDelete(const std::string& key)
{
    if (m_db.IsOpen())
        m_db.Delete(key);
}

// Returns a size with no zero or non-finite axis, because the callers divide by it. Each axis is
// judged alone: (0.5, 0, 2) becomes (0.5, 1, 2). The warning is printed once per manager, since
// this runs for every stored vertex.
glm::vec3 SWCManager::ReadVoxelSize()
{
    glm::vec3 size(1.0f);
    if (m_db.IsOpen())
        size = m_db.Get("voxelSize", glm::vec3(1.0f));
    bool replaced = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (size[axis] == 0.0f || !std::isfinite(size[axis]))
        {
            size[axis] = 1.0f;
            replaced = true;
        }
    }
    if (replaced && !m_warnedVoxelSize)
    {
        m_warnedVoxelSize = true;
        Print(PRINT_WARNING, "The project's voxel size has a zero or non-finite axis; the skeleton takes 1 there");
    }
    return size;
}

// Converts a copy from skeleton to voxel units, the reverse of what InjectDB does on load, and
// leaves the caller's vertex as it was. A radius has no axis, so it is divided by the mean of the
// three sizes. With a voxel size of (1, 1, 4) the mean is 2, so z 40 is stored as 10 and radius 6
// as 3.
void SWCManager::WriteVertex(const SWCP::Vertex& vertex)
{
    if (!CanWrite())
        return;
    const glm::vec3 size = ReadVoxelSize();
    const float mean = (size.x + size.y + size.z) * 0.33333334f;
    SWCP::Vertex stored = vertex;
    stored.x = vertex.x / static_cast<double>(size.x);
    stored.y = vertex.y / static_cast<double>(size.y);
    stored.z = vertex.z / static_cast<double>(size.z);
    stored.radius = vertex.radius / mean;
    DBPutVertex(VertexKey(vertex.id), stored);
}

void SWCManager::WriteEdge(const SWCP::Edge& edge)
{
    if (CanWrite())
        DBPutEdge(EdgeKey(edge), edge);
}

void SWCManager::DeleteEdgeRecord(const SWCP::Edge& edge)
{
    if (CanWrite())
        DBDelete(EdgeKey(edge));
}

// ---- loading ----

void SWCManager::InjectDB(ProjectIO::DBAccessor db)
{
    m_db = std::move(db);
    const glm::vec3 size = ReadVoxelSize();
    const float mean = (size.x + size.y + size.z) * 0.33333334f;

    // Records of older versions hold skeleton coordinates.
    std::vector<std::pair<std::string, SWCP::Vertex>> legacy;
    // This conversion has to run before the current records are read below, so that the rewritten
    // vertices are loaded in the same call. The old records are deleted only after the loop has
    // gone through all of them.
    DBGetVertices(k_legacyVertexPrefix, legacy);
    if (!legacy.empty())
    {
        for (const auto& entry : legacy)
        {
            SWCP::Vertex stored = entry.second;
            stored.x = stored.x / static_cast<double>(size.x);
            stored.y = stored.y / static_cast<double>(size.y);
            stored.z = stored.z / static_cast<double>(size.z);
            stored.radius = stored.radius / mean;
            DBPutVertex(VertexKey(stored.id), stored);
        }
        if (m_db.IsOpen())
            m_db.DeleteWithPrefix(k_legacyVertexPrefix);
    }

    std::vector<std::pair<std::string, SWCP::Vertex>> vertexRecords;
    std::vector<std::pair<std::string, SWCP::Edge>> edgeRecords;
    std::vector<std::pair<std::string, SectionMapping>> mappingRecords;
    DBGetVertices(k_vertexPrefix, vertexRecords);
    DBGetEdges(k_edgePrefix, edgeRecords);
    DBGetSectionMappings(k_sectionMappingPrefix, mappingRecords);

    // Vertices enter memory in the order of the numbers their keys end in.
    std::vector<std::pair<int64_t, const SWCP::Vertex*>> ordered;
    // Keys compare as text, which puts "10" before "9", hence the numeric sort. The entries point
    // into vertexRecords, which must not change until the graph has been filled.
    ordered.reserve(vertexRecords.size());
    for (const auto& entry : vertexRecords)
    {
        int64_t number = 0;
        if (KeyNumber(entry.first, number))
            ordered.emplace_back(number, &entry.second);
        else
            Print(PRINT_WARNING, "Skeleton vertex key \"%s\" does not end in a number; skipped", entry.first.c_str());
    }
    // The stable sort keeps key order between keys that end in the same number, such as "07" and
    // "7", so the result is the same on every load.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices.clear();
    m_graph.edges.clear();
    m_sectionMapping.clear();
    m_graph.vertices.reserve(ordered.size());
    for (const auto& entry : ordered)
    {
        SWCP::Vertex vertex = *entry.second;
        // The stored visited flag is kept only in proofread mode; otherwise every vertex starts as
        // not visited.
        if (!m_proofreadMode)
            vertex.visited = false;
        vertex.x *= static_cast<double>(size.x);
        vertex.y *= static_cast<double>(size.y);
        vertex.z *= static_cast<double>(size.z);
        vertex.radius *= mean;
        m_graph.vertices.push_back(vertex);
    }
    m_graph.edges.reserve(edgeRecords.size());
    for (const auto& entry : edgeRecords)
        m_graph.edges.push_back(entry.second);
    for (const auto& entry : mappingRecords)
        m_sectionMapping[entry.second.vertexId] = entry.second.section;
    // The indices come first because labelling walks the edges between vertices, and contraction
    // comes last so that it sees finished labels.
    RebuildIndices();
    LabelComponents();
    if (m_proofreadMode)
        ContractAllComponents();
}

// Rebuilds the three lookups from the vertex and edge lists alone. If two vertices share an id,
// the later one wins the lookup.
void SWCManager::RebuildIndices()
{
    m_idToIndex.clear();
    for (size_t i = 0; i < m_graph.vertices.size(); ++i)
        m_idToIndex[m_graph.vertices[i].id] = static_cast<int32_t>(i);
    m_edgeIndexPairs.clear();
    m_adjacency.clear();
    for (const SWCP::Edge& edge : m_graph.edges)
    {
        // An edge with an unknown end stays in m_graph.edges but gets no index pair and no
        // adjacency entry. Positions in m_edgeIndexPairs therefore need not line up with positions
        // in m_graph.edges.
        const auto parent = m_idToIndex.find(edge.idParent);
        const auto child = m_idToIndex.find(edge.idChild);
        if (parent == m_idToIndex.end() || child == m_idToIndex.end())
            continue;
        m_edgeIndexPairs.push_back({child->second, parent->second});
        m_adjacency[edge.idChild].push_back(edge.idParent);
        m_adjacency[edge.idParent].push_back(edge.idChild);
    }
}

// Numbers the components from 1 in vertex order, which leaves 0 free to mean that a vertex has
// none. With vertices 0, 1, 2 and one edge 0-1, component 1 holds 0 and 1, and component 2 holds
// the lone vertex 2.
void SWCManager::LabelComponents()
{
    m_vertexComponent.clear();
    m_componentVertices.clear();
    m_componentCount = 0;
    std::map<int64_t, bool> labelled;
    for (const SWCP::Vertex& vertex : m_graph.vertices)
    {
        bool& isLabelled = labelled[vertex.id];
        if (isLabelled)
            continue;
        isLabelled = true;
        const int64_t component = ++m_componentCount;
        m_vertexComponent[vertex.id] = component;
        m_componentVertices[component].push_back(vertex.id);
        DfsComponentPainter(vertex, labelled, component, vertex.id);
    }
}

void SWCManager::DfsComponentPainter(const SWCP::Vertex& vertex, std::map<int64_t, bool>& labelled,
                                     int64_t component, int64_t skipId)
{
    // Depth-first pre-order. Vertices leaving another component are removed from its list after
    // the walk, in one pass per list: nothing is appended to those lists
    // meanwhile, so the result is that of removing each at once, without a
    // search per vertex. Only the painted component's own list (its start
    // vertex, when the caller left that unlabelled) changes at once.
    std::map<int64_t, std::map<int64_t, int>> leaving;
    std::vector<int64_t>& target = m_componentVertices[component];
    // The labelled map lets each vertex be painted once, so a loop in the skeleton does not list
    // it twice. An assigned value of 0 means the vertex was in no component, and there is no old
    // list to take it from.
    WalkDepthFirst(vertex.id, skipId, [&](int64_t w) {
        bool& isLabelled = labelled[w];
        if (isLabelled)
            return false;
        isLabelled = true;
        int64_t& assigned = m_vertexComponent[w];
        if (assigned == component)
            RemoveFromComponent(component, w);
        else if (assigned != 0 && m_componentVertices.count(assigned) != 0)
            ++leaving[assigned][w];
        target.push_back(w);
        assigned = component;
        return true;
    });
    for (auto& entry : leaving)
    {
        std::vector<int64_t>& list = m_componentVertices[entry.first];
        std::map<int64_t, int>& gone = entry.second;
        // Each count limits how many entries of an id are removed. A list of 7, 8, 9 from which 8
        // and 9 each left once shrinks to 7, with the order of the rest kept.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&gone](int64_t id) {
                                      const auto it = gone.find(id);
                                      if (it == gone.end() || it->second == 0)
                                          return false;
                                      --it->second;
                                      return true;
                                  }),
                   list.end());
    }
}

// Removes the first entry of the id and does nothing when the component or the id is not found, so
// it can be called with component 0 for a vertex that was never connected.
void SWCManager::RemoveFromComponent(int64_t component, int64_t id)
{
    const auto list = m_componentVertices.find(component);
    if (list == m_componentVertices.end())
        return;
    const auto it = std::find(list->second.begin(), list->second.end(), id);
    if (it != list->second.end())
        list->second.erase(it);
}

// Returns null for an unknown id. The pointer leads into the vertex vector, so it must not be kept
// across an insertion, which may move the storage, or a deletion, which may put another vertex in
// that place.
const SWCP::Vertex* SWCManager::FindVertex(int64_t id) const
{
    const auto it = m_idToIndex.find(id);
    return it == m_idToIndex.end() ? nullptr : &m_graph.vertices[static_cast<size_t>(it->second)];
}

// ---- editing ----

glm::vec3 SWCManager::ToSkeleton(const glm::vec3& position) const
{
    // The inverse transform undoes the placement of the skeleton, so the transform has to be
    // invertible. The fourth component of 1 makes translation count: with a shift of 10 along x,
    // (15, 0, 0) becomes (5, 0, 0).
    return glm::vec3(glm::inverse(GetTransform()) * glm::vec4(position, 1.0f));
}

// The position is also an output: on return the caller's vector holds skeleton coordinates, so
// passing it in again would convert it twice.
int64_t SWCManager::InsertPoint(glm::vec3& position, float radius, int32_t type)
{
    position = ToSkeleton(position);
    return InsertSkeletonVertex(position, radius, type);
}

int64_t SWCManager::InsertSkeletonVertex(const glm::vec3& position, float radius, int32_t type)
{
    SWCP::Vertex vertex;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The new id is one above the largest in use, or 0 for an empty graph; ids 0, 1 and 5 give
        // 6. If the vertex with the largest id is deleted, its id is handed out again.
        const int64_t id = m_idToIndex.empty() ? 0 : m_idToIndex.rbegin()->first + 1;
        vertex = SWCP::Vertex(id, type, position.x, position.y, position.z, radius);
        vertex.visited = true;
        // The index is taken before push_back, when the size still equals the slot the vertex will
        // get. The vertex joins no component here; InsertEdge gives it one with its first edge.
        m_idToIndex[id] = static_cast<int32_t>(m_graph.vertices.size());
        m_graph.vertices.push_back(vertex);
    }
    // The write uses the copy made above, so m_mutex is not held during database work.
    WriteVertex(vertex);
    return vertex.id;
}

// Adds an edge between two known vertices and merges their components. Every early return leaves
// before the edge is appended and before WriteEdge, so a refused edge is neither in the graph nor
// in the database.
void SWCManager::InsertEdge(int64_t childId, int64_t parentId)
{
    const SWCP::Edge edge(parentId, childId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto child = m_idToIndex.find(childId);
        const auto parent = m_idToIndex.find(parentId);
        if (child == m_idToIndex.end() || parent == m_idToIndex.end())
            return;
        // These are references into the map, so assigning to c or p relabels the vertex itself. A
        // vertex without an entry gets one with 0, meaning no component yet.
        int64_t& c = m_vertexComponent[childId];
        int64_t& p = m_vertexComponent[parentId];
        if (childId == parentId)
        {
            // An edge from a vertex to itself is a loop of its own.
            if (m_loopControl)
                return;
            if (c == 0)
            {
                c = ++m_componentCount;
                m_componentVertices[c].push_back(childId);
            }
        }
        else if (c == 0 && p == 0)
        {
            const int64_t component = ++m_componentCount;
            c = component;
            p = component;
            std::vector<int64_t>& list = m_componentVertices[component];
            list.push_back(parentId);
            list.push_back(childId);
        }
        else if (p == 0)
        {
            p = c;
            m_componentVertices[c].push_back(parentId);
        }
        else if (c == 0)
        {
            c = p;
            m_componentVertices[p].push_back(childId);
        }
        else if (c == p)
        {
            // Both ends are already connected, so this edge would close a loop, which loopControl
            // forbids.
            if (m_loopControl)
                return;
        }
        else
        {
            // The larger component absorbs the smaller; the parent's on a tie.
            const int64_t childComponent = c;
            const int64_t parentComponent = p;
            // Moving the smaller list means fewer vertices to relabel. If the child's component 3
            // has two vertices and the parent's component 1 has five, the two take label 1.
            const size_t childSize = m_componentVertices[childComponent].size();
            const size_t parentSize = m_componentVertices[parentComponent].size();
            const int64_t keep = childSize > parentSize ? childComponent : parentComponent;
            const int64_t absorbed = keep == childComponent ? parentComponent : childComponent;
            std::vector<int64_t> moved;
            // The swap leaves the absorbed component with an empty list, and its number is not
            // given out again. m_componentCount is thus the last number assigned, not the number
            // of components that still hold vertices.
            moved.swap(m_componentVertices[absorbed]);
            std::vector<int64_t>& list = m_componentVertices[keep];
            for (int64_t id : moved)
            {
                m_vertexComponent[id] = keep;
                list.push_back(id);
            }
        }
        m_graph.edges.push_back(edge);
        m_edgeIndexPairs.push_back({child->second, parent->second});
        m_adjacency[childId].push_back(parentId);
        m_adjacency[parentId].push_back(childId);
    }
    WriteEdge(edge);
}

// Removes a vertex with its edges from memory and, where writing is allowed, from the database,
// then splits its component where the removal parts it. The lock is held throughout because the
// lists disagree with each other until RebuildIndices has run.
void SWCManager::DeletePoint(int64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_idToIndex.find(id);
    if (found == m_idToIndex.end())
        return;
    // This has to be a copy: the adjacency list is cleared below, but the neighbours are still
    // needed for the relabelling.
    const std::vector<int64_t> neighbours = m_adjacency[id];
    const bool write = CanWrite();

    const size_t index = static_cast<size_t>(found->second);
    // The last vertex fills the gap, which avoids shifting the rest but changes the order.
    // Deleting index 1 of five moves the vertex at index 4 to index 1, so its lookup entry must
    // follow.
    if (index + 1 != m_graph.vertices.size())
    {
        m_graph.vertices[index] = m_graph.vertices.back();
        m_idToIndex[m_graph.vertices[index].id] = static_cast<int32_t>(index);
    }
    m_graph.vertices.pop_back();
    if (write)
        DBDelete(VertexKey(id));

    std::vector<SWCP::Edge>& edges = m_graph.edges;
    for (size_t i = 0; i < edges.size();)
    {
        if (edges[i].idChild == id || edges[i].idParent == id)
        {
            // The key is built from the edge, so the record has to be deleted before the last edge
            // overwrites this slot. The index then stays put, because the edge moved in has not
            // been checked yet.
            if (write)
                DBDelete(EdgeKey(edges[i]));
            edges[i] = edges.back();
            edges.pop_back();
        }
        else
        {
            ++i;
        }
    }

    m_adjacency[id].clear();
    // The neighbour list has one entry per edge, so with two parallel edges the same neighbour
    // comes up twice and one back reference is removed each time.
    for (int64_t neighbour : neighbours)
    {
        std::vector<int64_t>& list = m_adjacency[neighbour];
        const auto it = std::find(list.begin(), list.end(), id);
        if (it != list.end())
            list.erase(it);
    }
    m_idToIndex.erase(id);

    int64_t& own = m_vertexComponent[id];
    RemoveFromComponent(own, id);
    // Resetting the label matters because the id can be reused: a later vertex with this id then
    // starts without a component.
    own = 0;
    // With fewer than two neighbours the removal cannot split anything. Otherwise every neighbour
    // but the last starts a new component and paints all it can still reach, while the last keeps
    // the label it has by then. Deleting 2 from the chain 1-2-3 gives 1 a new number and leaves 3
    // with the old one.
    if (neighbours.size() >= 2)
    {
        for (size_t i = 0; i + 1 < neighbours.size(); ++i)
        {
            const int64_t neighbour = neighbours[i];
            std::map<int64_t, bool> labelled;
            labelled[id] = true;
            int64_t& assigned = m_vertexComponent[neighbour];
            RemoveFromComponent(assigned, neighbour);
            const int64_t component = ++m_componentCount;
            assigned = component;
            m_componentVertices[component].push_back(neighbour);
            const auto at = m_idToIndex.find(neighbour);
            if (at == m_idToIndex.end())
                continue;
            DfsComponentPainter(m_graph.vertices[static_cast<size_t>(at->second)], labelled, component, id);
        }
    }
    // The index pairs still refer to positions from before the vertices were moved, so they are
    // built anew before contraction uses the graph.
    RebuildIndices();
    if (m_proofreadMode)
        ContractAllComponents();
}

void SWCManager::UpdatePosition(int64_t id, glm::vec3& position)
{
    SWCP::Vertex vertex;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // ToSkeleton takes m_settingsMutex while m_mutex is held. Code that holds m_settingsMutex
        // must therefore not go on to lock m_mutex, or two threads could block each other. The
        // caller's position is converted even when the id turns out to be unknown.
        position = ToSkeleton(position);
        const auto found = m_idToIndex.find(id);
        if (found == m_idToIndex.end())
            return;
        SWCP::Vertex& held = m_graph.vertices[static_cast<size_t>(found->second)];
        held.x = position.x;
        held.y = position.y;
        held.z = position.z;
        vertex = held;
    }
    WriteVertex(vertex);
}

void SWCManager::UpdateType(int64_t id, int32_t type)
{
    SWCP::Vertex vertex;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_idToIndex.find(id);
        if (found == m_idToIndex.end())
            return;
        SWCP::Vertex& held = m_graph.vertices[static_cast<size_t>(found->second)];
        held.type = type;
        vertex = held;
    }
    WriteVertex(vertex);
}

// Appends the node in every case and returns the index of the first equal one. After A and B,
// adding A again makes the list three long and returns 0, so the result is not necessarily the new
// entry's position.
int64_t SWCManager::InsertHelperNode(glm::vec3& position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    position = ToSkeleton(position);
    const std::vector<double> node = {position.x, position.y, position.z};
    m_helperNodes.push_back(node);
    m_helperNodeCount = static_cast<int64_t>(m_helperNodes.size());
    // An equal node added before keeps its index.
    const auto first = std::find(m_helperNodes.begin(), m_helperNodes.end(), node);
    return static_cast<int64_t>(first - m_helperNodes.begin());
}

// ---- accessors ----

glm::mat4 SWCManager::GetTransform() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_transform;
}

void SWCManager::SetTransform(const glm::mat4& transform)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_transform = transform;
}

void SWCManager::SetHelperNodes(const std::vector<std::vector<double>>& nodes)
{
    if (&nodes == &m_helperNodes)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_helperNodes = nodes;
    m_helperNodeCount = static_cast<int64_t>(m_helperNodes.size());
}

void SWCManager::SetHoveredNode(bool hovered, const glm::vec3& position)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_isHovered = hovered;
    m_hoveredPosition = position;
}

void SWCManager::SetShollOrigin(int64_t id)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_shollOrigin = id;
}

// Counts edge ends, so a vertex joined to one neighbour by two parallel edges is not a leaf.
// Looking up an unknown id creates an empty list and returns false. It takes no lock of its own.
bool SWCManager::IsLeaf(int64_t id)
{
    return m_adjacency[id].size() == 1;
}

// An id with no contracted node counts as not ready, and asking adds no entry.
bool SWCManager::IsReady(int64_t id) const
{
    const auto it = m_contractedNodes.find(id);
    return it != m_contractedNodes.end() && it->second.isReady;
}

void SWCManager::ClearOnTheFlyTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onTheFlyTrace.clear();
}

void SWCManager::ClearTempTrace()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tempTrace.clear();
    m_tempTraceSteps.clear();
}

void SWCManager::ClearHelperGraph()
{
    {
        // This lock lives in its own block because ClearTempTrace locks m_mutex too, and a
        // std::mutex locked twice by the same thread would hang.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_helperEdges.clear();
        m_helperGraph.clear();
        m_helperNodes.clear();
        m_helperNodeCount = 0;
    }
    ClearTempTrace();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onTheFlyTrace.clear();
}

// Takes no lock, so the caller has to hold m_mutex, as GetColorByComponent does. Component 260
// becomes 5 and uses palette row 5; a vertex without a component has 0 and gets the same colour as
// component 255.
glm::ivec3 SWCManager::ComponentColor(int64_t id)
{
    const int64_t component = m_vertexComponent[id];
    return PaletteColor(component % 255);
}

glm::ivec3 SWCManager::GetColorByComponent(int64_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ComponentColor(id);
}
