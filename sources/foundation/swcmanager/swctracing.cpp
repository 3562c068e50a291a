// Assisted tracing: the helper graph over candidate points, the A* search
// between two of them, the traces it fills, and their conversion into
// skeleton vertices and edges; the point queries of the tracing tools.

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/swcmanager/swcastar.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/vertexposition.h"
#include "foundation/voxels/pointkdtree/pointkdtree.h"
#include "logging/logging.h"

namespace
{
// A NaN coordinate breaks the ordering that std::map needs of its keys, so RecalculateHelperGraph
// tests for it before inserting.
bool HasNaN(const std::vector<double>& point)
{
    for (double c : point)
        if (std::isnan(c))
            return true;
    return false;
}
} // namespace

int64_t SWCManager::GetHelperNodeIndex(std::vector<double> point)
{
    // Compares exactly from the front, so of several equal points the first index is returned. A
    // point that is not there gives the node count, an index that ComputeShortestPath refuses.
    const auto first = std::find(m_helperNodes.begin(), m_helperNodes.end(), point);
    return static_cast<int64_t>(first - m_helperNodes.begin());
}

// Links helper nodes to the other nodes within the radius, weighted by distance. m_mutex is held
// for the whole build, while m_numberOfNodesCalculated counts the nodes done.
int64_t SWCManager::RecalculateHelperGraph()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_numberOfNodesCalculated = 0;
    std::printf("Total points in kdPoints : %zu\n", m_helperNodes.size());
    std::fflush(stdout);
    const PointKdTree tree(m_helperNodes);
    // One graph vertex per helper node, duplicates included, so graph vertices and node indices
    // are the same numbers; ComputeShortestPath depends on it.
    m_helperGraph = HelperGraph(m_helperNodes.size());

    // The first index of each node's coordinates, as a scan from the start
    // would find it, in one pass. A coordinate that is NaN equals nothing;
    // such a node is never within any radius, so it never needs an index.
    std::vector<int64_t> firstIndex(m_helperNodes.size());
    {
        std::map<std::vector<double>, int64_t> seen;
        for (size_t i = 0; i < m_helperNodes.size(); ++i)
        {
            const std::vector<double>& node = m_helperNodes[i];
            // emplace leaves an existing entry alone and returns it. For nodes A, B, A the indices
            // become 0, 1, 0, so the edges of both copies of A attach to vertex 0.
            firstIndex[i] = HasNaN(node) ? static_cast<int64_t>(m_helperNodes.size())
                                         : seen.emplace(node, static_cast<int64_t>(i)).first->second;
        }
    }

    const double radius = static_cast<double>(m_helperGraphRadius.load());
    for (int32_t i = 0; i < static_cast<int32_t>(m_helperNodes.size()); ++i)
    {
        const std::vector<double>& node = m_helperNodes[static_cast<size_t>(i)];
        for (uint64_t found : tree.FindIndicesWithinRadius(node, radius))
        {
            const std::vector<double>& point = m_helperNodes[found];
            // Skips the node itself and its duplicates, which would otherwise become loops of
            // length 0 on one vertex.
            if (point == node)
                continue;
            const int64_t d = firstIndex[static_cast<size_t>(i)];
            const int64_t e = firstIndex[found];
            double sum = 0.0;
            for (size_t k = 0; k < node.size() && k < point.size(); ++k)
                sum += (node[k] - point[k]) * (node[k] - point[k]);
            // A pair within the radius is met from both ends, so m_helperEdges receives it in both
            // orders.
            boost::add_edge(static_cast<size_t>(e), static_cast<size_t>(d), std::sqrt(sum), m_helperGraph);
            m_helperEdges.emplace_back(static_cast<int32_t>(e), static_cast<int32_t>(d));
        }
        ++m_numberOfNodesCalculated;
    }
    return static_cast<int64_t>(m_helperEdges.size());
}

// Traces between the last two indices. True means the A* search reached the goal; false can mean a
// refusal that changed nothing or a straight two-point link that was added. The on-the-fly trace
// is replaced by each new one, whereas the temporary trace grows and records how many points were
// added, for UndoTempTrace.
bool SWCManager::ComputeShortestPath(const std::vector<int64_t>& indices, bool onTheFly)
{
    if (indices.size() < 2)
        return false;
    const int64_t start = indices[indices.size() - 2];
    const int64_t goal = indices.back();
    // One copy of the nodes serves the bounds check, the heuristic and the points, so they agree
    // even if m_helperNodes changes meanwhile.
    std::vector<std::vector<double>> nodes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        nodes = m_helperNodes;
    }
    if (start < 0 || goal < 0 || static_cast<size_t>(start) >= nodes.size() ||
        static_cast<size_t>(goal) >= nodes.size() || nodes[static_cast<size_t>(start)].size() < 3 ||
        nodes[static_cast<size_t>(goal)].size() < 3)
    {
        Print(PRINT_WARNING, "A trace between helper nodes %lld and %lld is refused: there are %zu nodes",
              static_cast<long long>(start), static_cast<long long>(goal), nodes.size());
        return false;
    }
    const auto pointOf = [&nodes](int64_t index) {
        const std::vector<double>& n = nodes[static_cast<size_t>(index)];
        return TracePoint{index, static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    };

    using Vertex = boost::graph_traits<HelperGraph>::vertex_descriptor;
    // Nodes added since the graph was last built have no vertex in it; a trace to one of them
    // falls back to the straight link.
    const size_t count = boost::num_vertices(m_helperGraph);
    const bool searchable = !m_isDirectLinkingEnabled && static_cast<size_t>(start) < count &&
                            static_cast<size_t>(goal) < count;
    if (searchable)
    {
        const double inf = std::numeric_limits<double>::max();
        std::vector<Vertex> predecessor(count);
        std::vector<double> distance(count, inf);
        std::vector<double> cost(count, inf);
        bool reached = false;
        try
        {
            boost::astar_search_tree(
                m_helperGraph, static_cast<Vertex>(start),
                distance_heuristic<HelperGraph, double>(nodes, static_cast<Vertex>(goal)),
                astar_goal_visitor<Vertex>(static_cast<Vertex>(goal)), predecessor.data(), cost.data(),
                distance.data(), boost::get(boost::edge_weight, m_helperGraph), std::less<double>(),
                boost::closed_plus<double>(inf), inf, 0.0);
        }
        catch (const found_goal&)
        {
            // found_goal is the normal way out of a successful search. Returning without it means
            // the goal cannot be reached from the start.
            reached = true;
        }
        if (reached)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<TracePoint>& target = onTheFly ? m_onTheFlyTrace : m_tempTrace;
            if (onTheFly)
                target.clear();
            const size_t before = target.size();
            // Walks back from the goal to the start, which is its own predecessor, and skips nodes
            // the trace already holds. If it holds 4, 7 and the path is 7, 9, 12, then 12 and 9
            // are appended, the step is 2, and reversing just the new part gives 4, 7, 9, 12.
            for (Vertex v = static_cast<Vertex>(goal);; v = predecessor[v])
            {
                const bool present = std::any_of(target.begin(), target.end(), [v](const TracePoint& p) {
                    return p.helperIndex == static_cast<int64_t>(v);
                });
                if (!present)
                    target.push_back(pointOf(static_cast<int64_t>(v)));
                if (predecessor[v] == v)
                    break;
            }
            if (!onTheFly)
                m_tempTraceSteps.push_back(static_cast<int64_t>(target.size() - before));
            std::reverse(target.begin() + static_cast<std::ptrdiff_t>(before), target.end());
            return true;
        }
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<TracePoint>& target = onTheFly ? m_onTheFlyTrace : m_tempTrace;
    if (onTheFly)
        target.clear();
    target.push_back(pointOf(start));
    target.push_back(pointOf(goal));
    if (!onTheFly)
        m_tempTraceSteps.push_back(2);
    return false;
}

void SWCManager::UndoTempTrace()
{
    // The last step tells how many points to cut off the end: a trace of 4, 7, 9, 12 with steps 2,
    // 2 goes back to 4, 7. A step longer than the trace means the two no longer match, so both are
    // emptied.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tempTraceSteps.empty())
        return;
    int64_t n = m_tempTraceSteps.back();
    m_tempTraceSteps.pop_back();
    if (n < 0)
        n = 0;
    if (static_cast<size_t>(n) > m_tempTrace.size())
    {
        m_tempTraceSteps.clear();
        n = static_cast<int64_t>(m_tempTrace.size());
    }
    m_tempTrace.resize(m_tempTrace.size() - static_cast<size_t>(n));
}

// Turns neighbouring trace points into edges. With points A, B, C the first round settles A and B
// and links them; the second settles C and links it to B. The first pair and the last point are
// looked up among the existing vertices, so a trace can begin or end on the skeleton; points
// between go straight to insert.
void SWCManager::TempTracingToSWC(int32_t type)
{
    // Trace points are skeleton coordinates already: they become vertices
    // as they are, without the transform that InsertPoint undoes.
    const auto equals = [](const SWCP::Vertex& v, const TracePoint& p) {
        // Exact equality after narrowing to float, with no tolerance.
        return VertexPosition(v) == glm::vec3(p.x, p.y, p.z);
    };
    const auto insert = [this, type](const TracePoint& p) {
        return InsertSkeletonVertex(glm::vec3(p.x, p.y, p.z), 1.0f, type);
    };
    int64_t current = -1;
    for (size_t i = 0;; ++i)
    {
        TracePoint first;
        TracePoint second;
        size_t count = 0;
        int64_t firstId = -1;
        int64_t secondId = -1;
        {
            // The pair is copied out under the lock, which is released before InsertSkeletonVertex
            // and InsertEdge are called.
            std::lock_guard<std::mutex> lock(m_mutex);
            count = m_tempTrace.size();
            if (i + 1 >= count)
                break;
            first = m_tempTrace[i];
            second = m_tempTrace[i + 1];
            if (i == 0)
            {
                for (const SWCP::Vertex& v : m_graph.vertices)
                {
                    if (equals(v, first))
                        firstId = v.id;
                    else if (equals(v, second))
                        secondId = v.id;
                    if (firstId >= 0 && secondId >= 0)
                        break;
                }
            }
            else if (i + 2 == count)
            {
                for (const SWCP::Vertex& v : m_graph.vertices)
                {
                    if (equals(v, second))
                    {
                        secondId = v.id;
                        break;
                    }
                }
            }
        }
        int64_t previous = current;
        if (i == 0)
        {
            previous = firstId >= 0 ? firstId : insert(first);
            current = secondId >= 0 ? secondId : insert(second);
        }
        else
        {
            current = secondId >= 0 ? secondId : insert(second);
        }
        InsertEdge(current, previous);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tempTrace.clear();
    m_tempTraceSteps.clear();
}

// Moves position into skeleton coordinates and leaves it so for the caller; passing the same
// variable again would transform it twice. Candidates are compared there, and the nearest goes
// back through the transform into a result of radius, x, y, z. With no candidates the id and
// radius are both 0.
std::pair<int64_t, glm::vec4> SWCManager::GetNearestPoint(glm::vec3& position, bool fromSkeleton)
{
    const glm::mat4 transform = GetTransform();
    position = glm::vec3(glm::inverse(transform) * glm::vec4(position, 1.0f));
    int64_t id = 0;
    float radius = 0.0f;
    glm::vec3 at(0.0f);
    float best = std::numeric_limits<float>::infinity();
    bool any = false;
    const auto consider = [&](int64_t candidate, float r, const glm::vec3& p) {
        const float d = glm::distance(position, p);
        if (!any || d < best)
        {
            any = true;
            best = d;
            id = candidate;
            radius = r;
            at = p;
        }
    };
    if (fromSkeleton)
    {
        for (const SWCP::Vertex& v : m_graph.vertices)
            consider(v.id, v.radius, VertexPosition(v));
    }
    else
    {
        for (size_t i = 0; i < m_helperNodes.size(); ++i)
        {
            const std::vector<double>& n = m_helperNodes[i];
            // Nodes with fewer than three coordinates are passed over but still counted, so the id
            // remains an index into m_helperNodes.
            if (n.size() >= 3)
                consider(static_cast<int64_t>(i), 1.0f,
                         glm::vec3(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])));
        }
    }
    const glm::vec3 placed(transform * glm::vec4(at, 1.0f));
    return {id, glm::vec4(radius, placed)};
}

bool SWCManager::HasVertex(int64_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindVertex(id) != nullptr;
}

// The id is a skeleton vertex id or an index into m_helperNodes, depending on fromSkeleton.
// Nothing found gives the tiny radius 0.000001 and zero coordinates. Skeleton vertices come back
// transformed, helper nodes as stored.
glm::vec4 SWCManager::GetVertex(int64_t id, bool fromSkeleton)
{
    if (!fromSkeleton)
    {
        if (id < 0 || static_cast<size_t>(id) >= m_helperNodes.size() ||
            m_helperNodes[static_cast<size_t>(id)].size() < 3)
            return glm::vec4(0.000001f, 0.0f, 0.0f, 0.0f);
        const std::vector<double>& n = m_helperNodes[static_cast<size_t>(id)];
        return glm::vec4(1.0f, static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
    }
    const SWCP::Vertex* v = FindVertex(id);
    if (!v)
        return glm::vec4(0.000001f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 placed(GetTransform() * glm::vec4(VertexPosition(*v), 1.0f));
    return glm::vec4(v->radius, placed);
}

glm::quat SWCManager::RotationBetweenVectors(glm::vec3& from, glm::vec3& to)
{
    // The caller's vectors are normalized in place. Neither may have zero length, which would turn
    // the result into NaN.
    from = glm::normalize(from);
    to = glm::normalize(to);
    const float cosine = glm::dot(from, to);
    if (cosine < -1.0f + 1e-6f)
    {
        // Opposite: any axis perpendicular to both turns one onto the other
        // by a half turn; take the one furthest from the vector's largest
        // component.
        const glm::vec3 a = std::fabs(from.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        // For from = (1, 0, 0) the helper a is (0, 1, 0) and the axis (0, 0, 1), a half turn about
        // z.
        const glm::vec3 axis = glm::normalize(glm::cross(from, a));
        return glm::quat(0.0f, axis.x, axis.y, axis.z);
    }
    // s is twice the cosine of half the angle, so s / 2 is w, and the cross product over s has the
    // length of that half angle's sine. For a right angle s is 1.414 and both are 0.707. For
    // opposite vectors s would approach 0, hence the separate branch above.
    const float s = std::sqrt(2.0f + 2.0f * cosine);
    const glm::vec3 c = glm::cross(from, to) / s;
    return glm::quat(s / 2.0f, c.x, c.y, c.z);
}
