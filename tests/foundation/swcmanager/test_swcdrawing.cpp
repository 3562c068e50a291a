// The skeleton's drawing: what Update queues into a renderer, compared
// with a python computation of the drawing rules over the same scene, and
// the clip planes UpdateSynchronous sets.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "swctesting.h"

using A = SWCManagerTestAccess;

namespace
{
// A project that is only a placement with a uniform scale.
class PlacedProject : public BaseProject
{
public:
    // The inherited transformation pointer refers to this object's own m_placement, so the project
    // has to outlive whatever reads the pointer, and a copy would still point into the object it
    // was copied from. The scale takes effect this way: at 0.5 a length of 6 in the project's
    // space is 3 in the world.
    explicit PlacedProject(float scale) : BaseProject(nullptr, false)
    {
        m_placement.SetScale(scale);
        transformation = &m_placement;
    }
    Type GetType() const override { return Unknown; }
    void OnNonUIRender(uint32_t, bool, QX::Camera*) override {}

private:
    UserCoordinateFrameTransformation m_placement;
};

struct SceneVertex
{
    float x, y, z, r;
    int type;
    bool visited;
    int64_t component; // 0: as the edges make it
};

// One description feeds both sides of the comparison: Apply turns it into manager state and
// SceneJson into the input of the python rules. A new field has to reach both, or the two would
// draw different scenes. Apply leaves out four fields: g goes to PlacedProject, proofread to the
// manager's constructor, radiusMultiplier and componentColoring to the configuration.
struct Scene
{
    bool show = true;
    glm::mat4 transform{1.0f};
    float g = 1.0f;
    float radiusMultiplier = 1.0f;
    bool proofread = false;
    bool componentColoring = false;
    std::vector<SceneVertex> vertices; // ids 0, 1, ...
    std::vector<std::pair<int64_t, int64_t>> edges; // parent, child
    std::map<int64_t, std::pair<bool, bool>> contracted; // visited, ready
    bool visualizeHelperGraph = false;
    bool allHelperEdges = true;
    std::vector<std::vector<double>> helperNodes;
    std::vector<std::pair<int32_t, int32_t>> helperEdges;
    bool hovered = false;
    glm::vec3 hover{0.0f};
    std::vector<glm::vec3> onTheFly;
    std::vector<glm::vec3> temp;
    int64_t shollOrigin = -1;
    float shollStep = 0.0f;
    int shollShells = 0;
};

std::vector<TracePoint> Trace(const std::vector<glm::vec3>& points)
{
    std::vector<TracePoint> trace;
    for (const glm::vec3& p : points)
        trace.push_back({0, p.x, p.y, p.z});
    return trace;
}

// Expects a fresh manager, as a vertex's place in the scene doubles as its id, both in the edges
// and as key of the component map. Points go in first because edges name them. Component overrides
// come after the edges, since joining vertices can change their components and would undo an
// override set earlier.
void Apply(const Scene& s, SWCManager& m)
{
    for (const SceneVertex& v : s.vertices)
    {
        glm::vec3 p(v.x, v.y, v.z);
        m.InsertPoint(p, v.r, v.type);
    }
    // A scene pair is (parent, child) but InsertEdge is given the child first, so {0, 1} becomes
    // InsertEdge(1, 0).
    for (const auto& e : s.edges)
        m.InsertEdge(e.second, e.first);
    for (size_t i = 0; i < s.vertices.size(); ++i)
    {
        A::Graph(m).vertices[i].visited = s.vertices[i].visited;
        if (s.vertices[i].component != 0)
            A::VertexComponent(m)[static_cast<int64_t>(i)] = s.vertices[i].component;
    }
    for (const auto& c : s.contracted)
    {
        SWCManager::ContractedNode node;
        node.isVisited = c.second.first;
        node.isReady = c.second.second;
        A::ContractedNodes(m)[c.first] = node;
    }
    m.SetHelperNodes(s.helperNodes);
    A::HelperEdges(m) = s.helperEdges;
    A::OnTheFlyTrace(m) = Trace(s.onTheFly);
    A::TempTrace(m) = Trace(s.temp);
    m.SetVisualizeHelperGraph(s.visualizeHelperGraph);
    m.SetVisualizeAllHelperGraphEdges(s.allHelperEdges);
    m.SetHoveredNode(s.hovered, s.hover);
    m.SetShollOrigin(s.shollOrigin);
    A::SetSholl(m, s.shollStep, s.shollShells);
    m.SetTransform(s.transform);
    m.SetShowSWC(s.show);
}

std::string Points(const std::vector<glm::vec3>& points)
{
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < points.size(); ++i)
        out << (i ? "," : "") << "[" << points[i].x << "," << points[i].y << "," << points[i].z << "]";
    out << "]";
    return out.str();
}

// Nine significant digits are enough to bring any float back unchanged, so python computes from
// the same values as the manager. Points builds its text in a stream of its own with the default
// six digits, which is enough for trace points such as 0.5.
std::string SceneJson(const Scene& s)
{
    std::ostringstream out;
    out.precision(9);
    out << "{\"show\":" << (s.show ? "true" : "false") << ",\"transform\":[";
    // glm indexes a matrix by column first, so the sixteen numbers come out column by column; the
    // move (1, 2, 3) in Base lands at entries 12 to 14, counted from 0.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out << (c || r ? "," : "") << s.transform[c][r];
    out << "],\"g\":" << s.g << ",\"radiusMultiplier\":" << s.radiusMultiplier
        << ",\"proofread\":" << (s.proofread ? "true" : "false")
        << ",\"componentColoring\":" << (s.componentColoring ? "true" : "false") << ",\"vertices\":[";
    // Without an override, a vertex's component is the one its edges make:
    // here every scene joins its edged vertices into component 1.
    for (size_t i = 0; i < s.vertices.size(); ++i)
    {
        const SceneVertex& v = s.vertices[i];
        out << (i ? "," : "") << "{\"id\":" << i << ",\"x\":" << v.x << ",\"y\":" << v.y << ",\"z\":" << v.z
            << ",\"r\":" << v.r << ",\"type\":" << v.type << ",\"visited\":" << (v.visited ? "true" : "false")
            << ",\"component\":" << v.component << "}";
    }
    out << "],\"edges\":[";
    for (size_t i = 0; i < s.edges.size(); ++i)
        out << (i ? "," : "") << "[" << s.edges[i].first << "," << s.edges[i].second << "]";
    out << "],\"contracted\":{";
    const char* sep = "";
    for (const auto& c : s.contracted)
    {
        // JSON wants object keys as strings, hence the quoted id. The two flags are streamed as 1
        // or 0, unlike the true and false of the fields around them, so the script receives
        // numbers here.
        out << sep << "\"" << c.first << "\":[" << c.second.first << "," << c.second.second << "]";
        sep = ",";
    }
    out << "},\"visualizeHelperGraph\":" << (s.visualizeHelperGraph ? "true" : "false")
        << ",\"allHelperEdges\":" << (s.allHelperEdges ? "true" : "false") << ",\"helperNodes\":[";
    for (size_t i = 0; i < s.helperNodes.size(); ++i)
        out << (i ? "," : "") << "[" << s.helperNodes[i][0] << "," << s.helperNodes[i][1] << ","
            << s.helperNodes[i][2] << "]";
    out << "],\"helperEdges\":[";
    for (size_t i = 0; i < s.helperEdges.size(); ++i)
        out << (i ? "," : "") << "[" << s.helperEdges[i].first << "," << s.helperEdges[i].second << "]";
    out << "],\"hovered\":" << (s.hovered ? "true" : "false") << ",\"hover\":[" << s.hover.x << "," << s.hover.y << "," << s.hover.z << "]"
        << ",\"onTheFly\":" << Points(s.onTheFly) << ",\"temp\":" << Points(s.temp) << ",\"sholl\":["
        << s.shollOrigin << "," << s.shollStep << "," << s.shollShells << "]}";
    return out.str();
}

struct Queued
{
    std::string kind;
    float values[4];
    int rgba[4];
};

std::vector<Queued> Parse(const std::string& text)
{
    std::vector<Queued> list;
    for (const std::string& line : OrvTest::SplitLines(text))
    {
        std::istringstream in(line);
        Queued q;
        in >> q.kind >> q.values[0] >> q.values[1] >> q.values[2] >> q.values[3] >> q.rgba[0] >> q.rgba[1] >>
            q.rgba[2] >> q.rgba[3];
        list.push_back(q);
    }
    return list;
}

// Turns the renderer's state into the form Parse gives. The renderer keeps its vertices in one
// list and the kinds as lists of indices into it, so index sets are built first and each vertex is
// looked up in them; one found in none of the three is called open. The queue order is kept,
// because the test compares entry by entry and order is part of the rules.
std::vector<Queued> Read(const GeometryRenderer& renderer)
{
    const std::set<int32_t> tubes(renderer.GetTubeCylinders().begin(), renderer.GetTubeCylinders().end());
    const std::set<int32_t> spheres(renderer.GetSpheres().begin(), renderer.GetSpheres().end());
    const std::set<int32_t> points(renderer.GetPoints().begin(), renderer.GetPoints().end());
    std::vector<Queued> list;
    for (size_t i = 0; i < renderer.GetVertices().size(); ++i)
    {
        const GeometryRenderer::Vertex& v = renderer.GetVertices()[i];
        const int32_t index = static_cast<int32_t>(i);
        Queued q;
        q.kind = tubes.count(index) ? "tube" : spheres.count(index) ? "sphere" : points.count(index) ? "point" : "open";
        q.values[0] = v.position.x;
        q.values[1] = v.position.y;
        q.values[2] = v.position.z;
        q.values[3] = v.size;
        for (int c = 0; c < 4; ++c)
            q.rgba[c] = v.color[c];
        list.push_back(q);
    }
    return list;
}

// Components are set to 1 outright: SceneJson writes the field as it stands, so a 0 would reach
// the script as component 0, while the manager would use the component that the edges 0-1, 1-2 and
// 1-3 make.
Scene Base()
{
    Scene s;
    // Scaled per axis and moved: S takes the length of (1, 1, 1) under it.
    s.transform = glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 3, 0, 0), glm::vec4(0, 0, 4, 0),
                            glm::vec4(1, 2, 3, 1));
    s.g = 0.5f;
    s.radiusMultiplier = 1.5f;
    s.vertices = {{0, 0, 0, 1, 0, true, 0}, {1, 0.5f, 0, 0.5f, 1, true, 0}, {2, 1, 0.25f, 0.25f, 2, true, 0},
                  {1, -1, 2, 2, 3, true, 0}};
    s.edges = {{0, 1}, {1, 2}, {1, 3}};
    for (SceneVertex& v : s.vertices)
        v.component = 1;
    return s;
}

struct DrawCase
{
    const char* name;
    Scene scene;
    size_t queued; // how many vertices the case queues
};
} // namespace

TEST(SWCDrawing, QueuesWhatTheRulesSay)
{
    std::vector<DrawCase> cases;
    // Three edges with two ends and four spheres: 3 x 2 + 4 = 10. The three Sholl shells further
    // down add one vertex each, which makes 13.
    cases.push_back({"colour by type", Base(), 10});
    {
        Scene s = Base();
        s.componentColoring = true;
        s.vertices[0].component = 3;
        // 258 is 3 modulo 255 but 2 modulo 256, and the scene has a vertex in component 3 and one
        // in component 2, so the colour it shares tells which rule was used.
        s.vertices[1].component = 258;
        s.vertices[2].component = 2;
        s.vertices[3].component = 258;
        cases.push_back({"colour by component, 258 as 3", s, 10});
    }
    {
        Scene s = Base();
        s.proofread = true;
        s.vertices[1].visited = false;
        s.vertices[3].visited = false;
        // The pairs are visited and ready: vertex 0 is visited, 1 is ready but not visited, 2 is
        // neither, and 3 has no contracted node at all, so the four vertices stand for four
        // different states.
        s.contracted = {{0, {true, false}}, {1, {false, true}}, {2, {false, false}}};
        cases.push_back({"proofreading states", s, 9});
    }
    {
        Scene s = Base();
        s.transform = glm::mat4(1.0f);
        s.visualizeHelperGraph = true;
        s.allHelperEdges = false;
        s.helperNodes = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
        s.helperEdges = {{0, 1}, {2, 3}, {4, 5}, {1, 4}, {1, 2}};
        s.hovered = true;
        s.hover = glm::vec3(0, 0, 0);
        s.onTheFly = {glm::vec3(3, 0, 0), glm::vec3(5, 0, 0), glm::vec3(0.5f, 0.5f, 0.5f)};
        s.temp = {glm::vec3(1, 1, 1), glm::vec3(2, 2, 2)};
        cases.push_back({"helper edges near the trace and the hover", s, 6 + 6 + 4 + 3 + 2 + 4 + 6});
    }
    {
        Scene s = Base();
        s.visualizeHelperGraph = true;
        s.helperNodes = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        s.helperEdges = {{0, 1}, {1, 2}};
        s.onTheFly = {glm::vec3(3, 0, 0)};
        s.temp = {glm::vec3(1, 1, 1)};
        cases.push_back({"every helper edge, thin; one-point traces draw nothing", s, 6 + 4 + 4 + 3});
    }
    {
        Scene s = Base();
        s.transform = glm::mat4(1.0f);
        s.shollOrigin = 1;
        s.shollStep = 0.5f;
        s.shollShells = 3;
        cases.push_back({"Sholl shells, outermost first, after the spheres", s, 13});
    }
    {
        Scene s = Base();
        s.show = false;
        s.shollOrigin = 1;
        s.shollStep = 0.5f;
        s.shollShells = 3;
        cases.push_back({"nothing while hidden", s, 0});
    }
    {
        Scene s;
        s.helperNodes = {{1, 2, 3}, {4, 5, 6}};
        s.visualizeHelperGraph = true;
        s.temp = {glm::vec3(1, 1, 1), glm::vec3(2, 2, 2)};
        cases.push_back({"helper nodes without a skeleton", s, 4});
    }
    const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/drawrules.py");
    const std::string folder = OrvTest::MakeScratchDir("draw");
    for (const DrawCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Configuration variables belong to the whole process, so each case starts from the
        // defaults before it sets its own; otherwise a multiplier or colouring left by an earlier
        // case would leak in.
        SWCTest::DefaultConfig();
        SWCTest::SetBool("componentColoring", c.scene.componentColoring);
        ConfigManager::SetFloatVariable("radiusMultiplier", c.scene.radiusMultiplier);
        SWCManager manager(c.scene.proofread);
        Apply(c.scene, manager);
        PlacedProject project(c.scene.g);
        GeometryRenderer renderer(10);
        manager.Update(renderer, &project);
        // The rules give sizes in the world; the renderer scales what it is
        // given by the project's placement.
        std::vector<Queued> have = Read(renderer);
        // With g = 0.5 a world size of 3 is held as 6, and 6 x 0.5 gives 3 back. Positions are
        // left as queued.
        for (Queued& q : have)
            q.values[3] *= c.scene.g;
        OrvTest::WriteFile(folder + "/scene.json", SceneJson(c.scene));
        const OrvTest::ProcessResult r = OrvTest::RunPython(script, {folder + "/scene.json"});
        ASSERT_EQ(r.exitCode, 0);
        const std::vector<Queued> want = Parse(r.output);
        ASSERT_EQ(have.size(), want.size()) << r.output;
        EXPECT_EQ(have.size(), c.queued);
        for (size_t i = 0; i < have.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(have[i].kind, want[i].kind);
            // The tolerance grows with the value and has a floor: 1e-5 around 0, about 1e-3 around
            // 100. Colours are compared exactly.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(have[i].values[k], want[i].values[k], 1e-5 * (1.0 + std::fabs(want[i].values[k])));
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(have[i].rgba[k], want[i].rgba[k]);
        }
        // What was queued survives partial clears.
        EXPECT_EQ(renderer.GetPersistentSphereCount(), renderer.GetSpheres().size());
        EXPECT_EQ(renderer.GetPersistentTubeCount(), renderer.GetTubeCylinders().size());
    }
    SWCTest::DefaultConfig();
}

TEST(SWCDrawing, ClipPlanesFollowCutSWC)
{
    SWCTest::DefaultConfig();
    SWCManager manager;
    PlacedProject project(1.0f);
    GeometryRenderer renderer(10);
    renderer.SetClipPlanes({glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0)}, 2);
    // Switched on, a project without cut planes leaves the renderer's.
    SWCTest::SetBool("cutSWC", true);
    // The renderer starts with two planes, so a count of 2 after the first two calls means they
    // were left alone, also with no project at all. Switching cutSWC off clears them, and that
    // step comes last because the count has to be 2 before it for the 0 to mean anything.
    manager.UpdateSynchronous(renderer, &project);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 2);
    manager.UpdateSynchronous(renderer, nullptr);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 2);
    SWCTest::SetBool("cutSWC", false);
    manager.UpdateSynchronous(renderer, &project);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
}
