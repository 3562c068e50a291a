// Assisted tracing: the helper graph against the Part's cases and scipy's
// pairs, A* against networkx, the fallbacks and undo steps, the conversion
// of a trace into vertices read back with plyvel, the point queries, and a
// session whose graph builds on a worker while the frame loop draws.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "swctesting.h"

using A = SWCManagerTestAccess;
using HelperNodes = std::vector<std::vector<double>>;

namespace
{
// Reduces a trace to its helper node indices, in path order, so that it can be compared without
// its coordinates.
std::vector<int64_t> Indices(const std::vector<TracePoint>& trace)
{
    std::vector<int64_t> out;
    for (const TracePoint& p : trace)
        out.push_back(p.helperIndex);
    return out;
}

// The graph's edges as "a-b:w" lines, each edge once per entry, sorted.
std::vector<std::string> GraphEdges(SWCManager& m)
{
    // Parallel edges stay as separate lines, since the tests count them. The sort is by text, not
    // by number ("10-11" comes before "2-3"), which is also how python sorts the same strings in
    // the scipy comparison.
    std::vector<std::string> out;
    SWCManager::HelperGraph& g = A::HelperGraph(m);
    for (auto [it, end] = boost::edges(g); it != end; ++it)
    {
        size_t a = boost::source(*it, g);
        size_t b = boost::target(*it, g);
        // The edge is undirected, so which end counts as the source depends on how it was added;
        // putting the smaller index first gives one spelling.
        if (a > b)
            std::swap(a, b);
        char line[64];
        std::snprintf(line, sizeof(line), "%zu-%zu:%.9g", a, b, boost::get(boost::edge_weight, g, *it));
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the manager's Update a project that has a placement and draws nothing itself.
class DefaultPlacementProject : public BaseProject
{
public:
    DefaultPlacementProject() : BaseProject(nullptr, false) { transformation = &m_placement; }
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}

private:
    UserCoordinateFrameTransformation m_placement;
};
} // namespace

TEST(SWCTracing, HelperGraphCases)
{
    SWCTest::DefaultConfig();
    struct Case
    {
        const char* name;
        HelperNodes nodes;
        float radius;
        // The expected return value: the size of the edge list, in which a pair counts once from
        // each end.
        int64_t built;
        std::vector<std::pair<int32_t, int32_t>> edges;
        std::vector<std::string> graph;
    };
    // An edge entry is (neighbour, node), in the order of the nodes searched. In the first case
    // nodes 0 and 1 are 10 apart and find each other, while node 2 is 20 from its nearest and
    // stays alone. The inclusive case is exact: 9 and 12 give a distance of 15. With repeated
    // coordinates node 1 finds nodes 0 and 2, both recorded as 0, and node 2's own search is
    // recorded under 0 too. That makes four entries, and none for the zero distance between 0 and
    // 2.
    const std::vector<Case> cases = {
        {"a pair found from both ends", {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}}, 15.0f, 2, {{1, 0}, {0, 1}},
         {"0-1:10", "0-1:10"}},
        {"the radius is inclusive", {{0, 0, 0}, {9, 12, 0}}, 15.0f, 2, {{1, 0}, {0, 1}}, {"0-1:15", "0-1:15"}},
        {"just beyond the radius", {{0, 0, 0}, {9, 12.000001, 0}}, 15.0f, 0, {}, {}},
        // Node 2 repeats node 0: both its lookups resolve to 0.
        {"repeated coordinates", {{0, 0, 0}, {10, 0, 0}, {0, 0, 0}}, 15.0f, 4, {{1, 0}, {0, 1}, {0, 1}, {1, 0}},
         {"0-1:10", "0-1:10", "0-1:10", "0-1:10"}},
        {"no nodes", {}, 15.0f, 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SWCManager m;
        m.SetHelperNodes(c.nodes);
        m.SetHelperGraphRadius(c.radius);
        EXPECT_EQ(m.RecalculateHelperGraph(), c.built);
        EXPECT_EQ(A::HelperEdges(m), c.edges);
        EXPECT_EQ(GraphEdges(m), c.graph);
        // Nodes without any neighbour are still vertices of the graph.
        EXPECT_EQ(boost::num_vertices(A::HelperGraph(m)), c.nodes.size());
        EXPECT_EQ(m.GetNumberOfNodesCalculated(), static_cast<int64_t>(c.nodes.size()));
        // The edge list grows until it is cleared.
        EXPECT_EQ(m.RecalculateHelperGraph(), 2 * c.built);
        m.ClearHelperGraph();
        // Clearing drops the helper nodes along with the edges, so they must be set again before
        // another build.
        EXPECT_EQ(m.GetHelperNodeCount(), 0);
        EXPECT_TRUE(A::HelperEdges(m).empty());
    }
    SWCManager m;
    m.SetHelperNodes({{1, 2, 3}, {4, 5, 6}, {1, 2, 3}});
    // Coordinates that occur twice resolve to their first index, so 2 is not returned here. A miss
    // gives the node count, 3, one past the last index, and so does a query with too few
    // coordinates; callers have to compare with the count before indexing.
    EXPECT_EQ(m.GetHelperNodeIndex({1, 2, 3}), 0);
    EXPECT_EQ(m.GetHelperNodeIndex({4, 5, 6}), 1);
    EXPECT_EQ(m.GetHelperNodeIndex({4, 5}), 3);
    EXPECT_EQ(m.GetHelperNodeIndex({7, 7, 7}), 3);
}

// Seeded nodes: the graph's edges are scipy's pairs, each twice, weighted
// with numpy's distances; paths have networkx's A* length, and its nodes
// where the shortest path is unique.
TEST(SWCTracing, GraphAndPathsAgreeWithScipyAndNetworkx)
{
    SWCTest::DefaultConfig();
    // Prints one line of points, one line of edges and 40 lines of queries. The points use %r,
    // which writes enough digits for the doubles to be read back unchanged; otherwise pairs close
    // to the radius could differ between the two sides. The edge weights use the same %.9g as
    // GraphEdges, so the two lines can be compared as text.
    const std::string script = R"PY(
import sys
import numpy as np
import networkx as nx
from scipy.spatial import cKDTree
rng = np.random.default_rng(1086)
pts = rng.uniform(0, 100, (400, 3))
pts[50:60] = np.round(pts[50:60])
R = 14.0
print(' '.join('%r,%r,%r' % tuple(p) for p in pts.tolist()))
pairs = sorted(cKDTree(pts).query_pairs(R))
edges = []
for a, b in pairs:
    w = float(np.sqrt(np.sum((pts[a] - pts[b]) ** 2)))
    edges += ['%d-%d:%.9g' % (a, b, w)] * 2
print(' '.join(sorted(edges)))
G = nx.Graph()
G.add_nodes_from(range(len(pts)))
for a, b in pairs:
    G.add_edge(a, b, weight=float(np.linalg.norm(pts[a] - pts[b])))
h = lambda u, v: float(np.linalg.norm(pts[u] - pts[v]))
for k in range(40):
    s, g = [int(x) for x in rng.choice(len(pts), 2, replace=False)]
    try:
        length = nx.astar_path_length(G, s, g, heuristic=h, weight='weight')
        path = nx.astar_path(G, s, g, heuristic=h, weight='weight')
        unique = len(list(nx.all_shortest_paths(G, s, g, weight='weight'))) == 1
        print(s, g, repr(length), 1 if unique else 0, ' '.join(map(str, path)))
    except nx.NetworkXNoPath:
        print(s, g, 'none')
)PY";
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::RunPython(script).output);
    // One line of points, one of edges and 40 queries; the lines below are addressed by position.
    ASSERT_EQ(lines.size(), 42u);
    HelperNodes nodes;
    for (const std::string& word : OrvTest::Words(lines[0]))
    {
        std::vector<double> p(3);
        ASSERT_EQ(std::sscanf(word.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]), 3);
        nodes.push_back(p);
    }
    SWCManager m;
    m.SetHelperNodes(nodes);
    m.SetHelperGraphRadius(14.0f);
    m.RecalculateHelperGraph();
    std::ostringstream have;
    const char* sep = "";
    for (const std::string& e : GraphEdges(m))
    {
        have << sep << e;
        sep = " ";
    }
    EXPECT_EQ(have.str(), lines[1]);

    int found = 0;
    for (size_t k = 2; k < lines.size(); ++k)
    {
        SCOPED_TRACE(lines[k]);
        const std::vector<std::string> w = OrvTest::Words(lines[k]);
        const int64_t s = std::stoll(w[0]);
        const int64_t g = std::stoll(w[1]);
        // Only the last two entries matter: the search runs from s to g and ignores the leading 7.
        // With true the result goes to the on-the-fly trace, which is replaced by each call, so
        // the whole trace can be compared on every round.
        const bool reached = m.ComputeShortestPath({7, s, g}, true);
        const std::vector<TracePoint>& trace = A::OnTheFlyTrace(m);
        if (w[2] == "none")
        {
            EXPECT_FALSE(reached);
            // An unreachable goal still leaves a trace, the straight link from start to goal; the
            // return value alone tells it from a found path.
            EXPECT_EQ(Indices(trace), (std::vector<int64_t>{s, g}));
            continue;
        }
        ++found;
        ASSERT_TRUE(reached);
        double length = 0.0;
        for (size_t i = 0; i + 1 < trace.size(); ++i)
        {
            // Lengths are summed over the double coordinates of the nodes, because a trace point's
            // own are floats and would not meet the 1e-9 tolerance.
            const std::vector<double>& a = nodes[static_cast<size_t>(trace[i].helperIndex)];
            const std::vector<double>& b = nodes[static_cast<size_t>(trace[i + 1].helperIndex)];
            length += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                (a[2] - b[2]) * (a[2] - b[2]));
        }
        EXPECT_NEAR(length, std::stod(w[2]), 1e-9 * std::max(1.0, length));
        EXPECT_EQ(trace.front().helperIndex, s);
        EXPECT_EQ(trace.back().helperIndex, g);
        EXPECT_EQ(trace.front().x, static_cast<float>(nodes[static_cast<size_t>(s)][0]));
        // Where several paths share the shortest length, either side may pick a different one, so
        // only the length is compared.
        if (w[3] == "1")
        {
            std::vector<int64_t> path;
            for (size_t i = 4; i < w.size(); ++i)
                path.push_back(std::stoll(w[i]));
            EXPECT_EQ(Indices(trace), path);
        }
    }
    // Guards against a seed that leaves most queries unreachable and the path checks idle.
    EXPECT_GT(found, 10);
}

TEST(SWCTracing, FallbacksAndUndoSteps)
{
    SWCTest::DefaultConfig();
    SWCManager m;
    // With radius 15 only nodes 0 and 1 are linked; node 2 is 20 away from node 1.
    m.SetHelperNodes({{0, 0, 0}, {10, 0, 0}, {30, 0, 0}});
    m.SetHelperGraphRadius(15.0f);
    m.RecalculateHelperGraph();
    // No path to node 2: a direct link of one step.
    EXPECT_FALSE(m.ComputeShortestPath({0, 2}, false));
    EXPECT_EQ(Indices(A::TempTrace(m)), (std::vector<int64_t>{0, 2}));
    // A step records how many points it added. The trace was empty, so both ends count.
    EXPECT_EQ(A::TempTraceSteps(m), (std::vector<int64_t>{2}));
    m.UndoTempTrace();
    EXPECT_TRUE(m.IsTempTraceEmpty());
    m.UndoTempTrace(); // nothing to undo
    EXPECT_TRUE(m.IsTempTraceEmpty());
    // Direct linking skips the search even where there is a path.
    m.SetIsDirectLinkingEnabled(true);
    // False here means that no search found a path, not that the call failed: the trace is filled
    // all the same.
    EXPECT_FALSE(m.ComputeShortestPath({0, 1}, true));
    EXPECT_EQ(Indices(A::OnTheFlyTrace(m)), (std::vector<int64_t>{0, 1}));
    EXPECT_FALSE(m.ComputeShortestPath({1, 0}, true));
    // The earlier on-the-fly trace {0, 1} is gone, not extended.
    EXPECT_EQ(Indices(A::OnTheFlyTrace(m)), (std::vector<int64_t>{1, 0}));
    m.SetIsDirectLinkingEnabled(false);

    SWCManager chain;
    chain.SetHelperNodes({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
    chain.SetHelperGraphRadius(15.0f);
    chain.RecalculateHelperGraph();
    EXPECT_TRUE(chain.ComputeShortestPath({0, 1}, false));
    EXPECT_TRUE(chain.ComputeShortestPath({0, 1, 2}, false));
    EXPECT_EQ(Indices(A::TempTrace(chain)), (std::vector<int64_t>{0, 1, 2}));
    // The first call adds nodes 0 and 1. The second searches from 1 to 2, and as node 1 is already
    // in the trace, only one point is new.
    EXPECT_EQ(A::TempTraceSteps(chain), (std::vector<int64_t>{2, 1}));
    // The search walks through node 2 to 3 in one step.
    EXPECT_TRUE(chain.ComputeShortestPath({2, 3}, false));
    EXPECT_TRUE(chain.ComputeShortestPath({3, 1}, false));
    EXPECT_EQ(Indices(A::TempTrace(chain)), (std::vector<int64_t>{0, 1, 2, 3}));
    // The way from 3 back to 1 runs over nodes that are all in the trace, so nothing is appended,
    // yet the step is recorded with 0 points so that it can be undone like the others.
    EXPECT_EQ(A::TempTraceSteps(chain), (std::vector<int64_t>{2, 1, 1, 0}));
    // The first undo takes back the step of 0 points and leaves the trace as it was; the second
    // removes node 3.
    chain.UndoTempTrace();
    chain.UndoTempTrace();
    EXPECT_EQ(Indices(A::TempTrace(chain)), (std::vector<int64_t>{0, 1, 2}));
    chain.UndoTempTrace();
    chain.UndoTempTrace();
    EXPECT_TRUE(chain.IsTempTraceEmpty());
    // A step larger than the trace empties both.
    A::TempTrace(chain).push_back({0, 0, 0, 0});
    A::TempTraceSteps(chain) = {1, 5};
    chain.UndoTempTrace();
    EXPECT_TRUE(chain.IsTempTraceEmpty());
    EXPECT_TRUE(A::TempTraceSteps(chain).empty());
    // Indices outside the helper nodes are refused without a trace.
    EXPECT_FALSE(chain.ComputeShortestPath({0, 9}, false));
    EXPECT_TRUE(chain.IsTempTraceEmpty());
}

// The conversion places vertices at the trace points (skeleton
// coordinates) whatever the transform, reusing a vertex at the first point.
TEST(SWCTracing, TraceBecomesVerticesWhereNumpyPlacesThePoints)
{
    SWCTest::DefaultConfig();
    SWCTest::Store store("trace", "(b'voxelSize', struct.pack('<3f', 1, 1, 1))");
    SWCManager m;
    m.InjectDB(store.Db());
    const glm::vec3 shift(5.5f, -3.0f, 2.25f);
    m.SetTransform(glm::translate(glm::mat4(1.0f), shift));
    // The sums are 6.75, -0.5 and 1.5, all exact in float, so taking the shift off again gives the
    // first trace point bit for bit.
    glm::vec3 existing = glm::vec3(1.25f, 2.5f, -0.75f) + shift; // project coordinates
    EXPECT_EQ(m.InsertPoint(existing, 2.0f, 3), 0);
    const HelperNodes nodes = {{1.25, 2.5, -0.75}, {8.1, 2.5, -0.75}, {14.3, 4.7, 1.9}, {20.05, 5.5, 3.3}};
    m.SetHelperNodes(nodes);
    // Neighbours along the chain are about 6.9, 7.1 and 6.0 apart and all other pairs are beyond
    // 8, so the search from 0 to 2 has to pass through node 1 and the trace gets all four points.
    m.SetHelperGraphRadius(8.0f);
    m.RecalculateHelperGraph();
    EXPECT_TRUE(m.ComputeShortestPath({0, 2}, false));
    EXPECT_TRUE(m.ComputeShortestPath({0, 2, 3}, false));
    // The argument becomes the type of the new vertices. The first point coincides with vertex 0,
    // which keeps its radius 2 and type 3; the other three become vertices 1 to 3 with radius 1,
    // each linked to the one before.
    m.TempTracingToSWC(2);
    EXPECT_TRUE(m.IsTempTraceEmpty());
    EXPECT_TRUE(A::TempTraceSteps(m).empty());
    // The vertex as the tools see it: project coordinates.
    const glm::vec4 v3 = m.GetVertex(3);
    EXPECT_FLOAT_EQ(v3.x, 1.0f);
    EXPECT_NEAR(v3.y, static_cast<float>(20.05) + shift.x, 1e-5);
    const glm::vec4 none = m.GetVertex(77);
    // An unknown id yields this tiny radius at the origin instead of an error.
    EXPECT_EQ(none, glm::vec4(0.000001f, 0, 0, 0));
    // The store holds skeleton coordinates, without the shift, and they must equal the float32
    // points exactly.
    const std::string out = store.Python(R"PY(
import numpy as np
pts = np.array([[1.25, 2.5, -0.75], [8.1, 2.5, -0.75], [14.3, 4.7, 1.9], [20.05, 5.5, 3.3]]).astype(np.float32)
verts = {v[0]: v for k, v in D.items() if k.startswith('default::swcVertices::')}
edges = sorted(tuple(v) for k, v in D.items() if k.startswith('default::edge::'))
print(sorted(verts))
for i in range(4):
    v = verts[i]
    assert np.array_equal(np.array(v[1:4], dtype=np.float32), pts[i]), (i, v, pts[i])
print([(v[4], v[6]) for _, v in sorted(verts.items())])
print(edges)
)PY");
    EXPECT_EQ(out, "[0, 1, 2, 3]\n[(2.0, 3), (1.0, 2), (1.0, 2), (1.0, 2)]\n[(0, 1), (1, 2), (2, 3)]\n");
}

TEST(SWCTracing, PointQueriesAndRotations)
{
    SWCTest::DefaultConfig();
    SWCManager m;
    glm::vec3 at(3, 4, 5);
    const auto empty = m.GetNearestPoint(at, true);
    // With nothing to search the index is 0, which is also a valid index; the zero radius in the
    // second part marks the empty result.
    EXPECT_EQ(empty.first, 0);
    EXPECT_EQ(empty.second, glm::vec4(0.0f));
    m.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(100, 0, 0)));
    m.SetHelperNodes({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}});
    glm::vec3 query(108, 1, 0);
    // The query is changed in place to skeleton coordinates, 108 - 100 = 8, while the answer comes
    // back in project coordinates, 10 + 100 = 110. A caller that needs the original point must
    // keep a copy.
    const auto nearest = m.GetNearestPoint(query, false);
    EXPECT_EQ(query, glm::vec3(8, 1, 0));
    EXPECT_EQ(nearest.first, 1); // the first of two equal candidates
    EXPECT_EQ(nearest.second, glm::vec4(1, 110, 0, 0));
    // With false the index refers to the helper nodes, and their coordinates come back
    // untransformed: 10, not 110.
    EXPECT_EQ(m.GetVertex(2, false), glm::vec4(1, 10, 0, 0));

    // The second row holds opposite directions. Their cross product is zero and gives no rotation
    // axis, so any perpendicular axis has to serve; the pair along z in the first row is parallel
    // and has a zero cross product too.
    const std::vector<std::pair<glm::vec3, glm::vec3>> pairs = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 2}, {0, 0, 5}}, {{1, 2, 3}, {-3, 0.5f, 2}},
        {{1, 0, 0}, {-1, 0, 0}}, {{0, 3, 0}, {0, -1, 0}}, {{0, 0, 1}, {0, 0, -1}}, {{1, 2, 3}, {-2, -4, -6}},
    };
    for (auto [from, to] : pairs)
    {
        // Both arguments are normalized in place, so copies are passed and the original vector
        // stays available for the failure message.
        glm::vec3 f = from;
        glm::vec3 t = to;
        const glm::quat q = SWCManager::RotationBetweenVectors(f, t);
        EXPECT_NEAR(glm::length(f), 1.0f, 1e-6);
        EXPECT_NEAR(glm::length(t), 1.0f, 1e-6);
        EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5);
        const glm::vec3 turned = q * f;
        EXPECT_NEAR(glm::distance(turned, t), 0.0f, 1e-5) << from.x << " " << from.y << " " << from.z;
    }
}

// A host's tracing session: the graph builds on a worker thread while the
// main thread draws every frame without waiting; three steps accepted, one
// undone, the trace committed into the store.
TEST(SWCTracing, SessionBuildsWhileFramesDraw)
{
    SWCTest::DefaultConfig();
    SWCTest::Store store("session", "(b'voxelSize', struct.pack('<3f', 1, 1, 1)), V(1), V(2), E(1, 2)");
    SWCManager m;
    m.InjectDB(store.Db());
    HelperNodes nodes;
    // Consecutive nodes are about 0.5 apart and the next but one about 1, so a radius of 0.75
    // links a plain chain with a single path between any two nodes.
    for (int i = 0; i < 20000; ++i)
        nodes.push_back({0.5 * i, std::sin(i * 0.01), 0.0});
    m.SetHelperNodes(nodes);
    m.SetHelperGraphRadius(0.75f);
    m.SetVisualizeHelperGraph(true);
    DefaultPlacementProject project;
    GeometryRenderer renderer(10);

    // Atomic, because the worker sets it while the frame loop reads it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        m.RecalculateHelperGraph();
        done = true;
    });
    int frames = 0;
    int framesDuringBuild = 0;
    double slowest = 0.0;
    int64_t lastProgress = 0;
    bool progressMoved = false;
    // Three frames are drawn even if the build is over at once, and the loop ends only after the
    // worker has reported completion.
    while (!done || frames < 3)
    {
        const auto start = std::chrono::steady_clock::now();
        renderer.Clear(false);
        m.Update(renderer, &project);
        m.UpdateSynchronous(renderer, &project);
        const int64_t progress = m.GetNumberOfNodesCalculated();
        progressMoved = progressMoved || (progress != lastProgress && progress < m.GetHelperNodeCount());
        lastProgress = progress;
        // Taken before the sleep below, so the pause between frames is not counted.
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++frames;
        // The flag is read after the frame, so a frame during which the build finished is not
        // counted.
        framesDuringBuild += done ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_GT(framesDuringBuild, 1);
    EXPECT_LT(slowest, 0.25); // a frame never waits for the build
    EXPECT_EQ(m.GetNumberOfNodesCalculated(), 20000);

    // The tool's steps: nearest helper node under the pointer, then a step.
    std::vector<int64_t> accepted;
    // The nearest nodes are 4, 20, 40 and 60, as node i lies at x = i / 2. The sine moves them in
    // y by less than 0.6, not enough to change the choice.
    for (float x : {2.1f, 10.0f, 20.1f, 30.0f})
    {
        glm::vec3 pointer(x, 0.0f, 0.0f);
        const auto hit = m.GetNearestPoint(pointer, false);
        m.SetHoveredNode(true, glm::vec3(hit.second.y, hit.second.z, hit.second.w));
        accepted.push_back(hit.first);
        // The first click gives only a start; a search needs two nodes.
        if (accepted.size() >= 2)
        {
            EXPECT_TRUE(m.ComputeShortestPath(accepted, false));
        }
    }
    // Nodes 4 to 20 make 17 points, and the next two stretches add 20 each because their start is
    // already in the trace. Undoing the last one leaves 37, nodes 4 to 40.
    EXPECT_EQ(A::TempTraceSteps(m), (std::vector<int64_t>{17, 20, 20}));
    m.UndoTempTrace();
    EXPECT_EQ(A::TempTrace(m).size(), 37u);
    m.TempTracingToSWC(4);
    m.ClearHelperGraph();
    const std::string out = store.Python(R"PY(
verts = sorted(v[0] for k, v in D.items() if k.startswith('default::swcVertices::'))
edges = sorted(tuple(v) for k, v in D.items() if k.startswith('default::edge::'))
print(len(verts), verts[:3], verts[-1], len(edges))
chain = [e for e in edges if e != (1, 2)]
print(all(b == a + 1 for a, b in chain), chain[0], chain[-1])
print(sorted(set(D[k][6] for k in D if k.startswith('default::swcVertices::') and D[k][0] > 2)))
)PY");
    // The 37 points become vertices 3 to 39 after the store's own 1 and 2, and their 36 links plus
    // the edge 1-2 make 37 edges. Clearing the helper graph after the commit does not touch them.
    EXPECT_EQ(out, "39 [1, 2, 3] 39 37\nTrue (3, 4) (38, 39)\n[4]\n");
}
