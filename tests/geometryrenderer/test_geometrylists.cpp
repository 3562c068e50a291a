// The renderer's lists without OpenGL: what each closing operation adds,
// what Clear keeps, the clip-plane capacity, and the vertices of wire boxes
// and dashed lines against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "geometrytestsupport.h"

namespace
{
using Lists = std::map<std::string, std::vector<int32_t>>;

// Works for any record type with a vertexIndex member, so billboards, planes, rounded planes and
// alpha planes can be compared as plain index lists, like the lists that hold bare indices. The
// other record fields, such as texture parameters and the depth flag, are dropped here, and the
// tests check them on the records themselves.
template <typename Record>
std::vector<int32_t> VertexIndices(const std::vector<Record>& records)
{
    std::vector<int32_t> indices;
    for (const Record& record : records)
        indices.push_back(record.vertexIndex);
    return indices;
}

// Every non-empty list by name.
Lists Snapshot(const GeometryRenderer& r)
{
    Lists all = {{"points", r.GetPoints()},
                 {"lines", r.GetGlowLines()},
                 {"cylinders", r.GetGlowCylinders()},
                 {"spheres", r.GetSpheres()},
                 {"tubes", r.GetTubeCylinders()},
                 {"boxes", r.GetBoxIndices()},
                 {"billboards", VertexIndices(r.GetBillboards())},
                 {"planes", VertexIndices(r.GetPlanes())},
                 {"rounded", VertexIndices(r.GetRoundedPlanes())},
                 {"alpha", VertexIndices(r.GetAlphaPlanes())}};
    // Leaving out empty lists lets a test name just the lists it expects to have content. An entry
    // that lands in any other list then shows up as an extra key and breaks the equality.
    Lists filled;
    for (const auto& entry : all)
        if (!entry.second.empty())
            filled.insert(entry);
    return filled;
}

// The x coordinate restarts at 0 on each call, so a position tells vertices apart within one call
// but not across calls. The vertices stay pending until the caller runs a closing operation.
void AddVertices(GeometryRenderer& renderer, int count)
{
    for (int i = 0; i < count; ++i)
        renderer.AddVertex(glm::vec3(static_cast<float>(i), 0.0f, 0.0f), 0.01f, glm::ivec4(255));
}

// Three planes, one more than the capacity of 2 used below, so that clamping can be seen.
const glm::vec4 kPlanes[3] = {{1, 0, 0, 0.5f}, {0, 1, 0, -0.25f}, {0, 0, 1, 2}};
} // namespace

// Runs each closing operation on a fresh renderer and compares all ten lists at once, so an index
// added to the wrong list fails as surely as a missing one.
TEST(GeometryLists, ClosingOperationsConsumeThePendingVertices)
{
    // Two points closed first, so the pending vertices start at index 2.
    struct Case
    {
        const char* name;
        // The table needs one signature for all entries. EndAlphaPlanes takes a bool and does not
        // fit, so it is tested separately after the loop.
        void (GeometryRenderer::*close)();
        int pending;
        Lists added;
    };
    // A strip of n vertices becomes n - 1 segments with two indices each, inner vertices repeated:
    // vertices 2, 3, 4 give (2, 3) and (3, 4).
    const std::vector<int32_t> pairs = {2, 3, 3, 4};
    const std::vector<int32_t> three = {2, 3, 4};
    const Case cases[] = {
        {"EndPoints", &GeometryRenderer::EndPoints, 3, {{"points", three}}},
        {"EndLineStrip", &GeometryRenderer::EndLineStrip, 3, {{"lines", pairs}}},
        {"EndCylinderStrip", &GeometryRenderer::EndCylinderStrip, 3, {{"cylinders", pairs}}},
        {"EndSpheres", &GeometryRenderer::EndSpheres, 3, {{"spheres", three}}},
        {"EndSWCCylinders", &GeometryRenderer::EndSWCCylinders, 3, {{"tubes", pairs}}},
        {"EndLineStripWithPoints", &GeometryRenderer::EndLineStripWithPoints, 3, {{"lines", pairs}, {"points", three}}},
        {"EndTubeStrip", &GeometryRenderer::EndTubeStrip, 3, {{"spheres", three}, {"tubes", pairs}}},
        {"EndBillboards", &GeometryRenderer::EndBillboards, 3, {{"billboards", three}}},
        {"EndPlanes", &GeometryRenderer::EndPlanes, 3, {{"planes", three}}},
        {"EndRoundedPlanes", &GeometryRenderer::EndRoundedPlanes, 3, {{"rounded", three}}},
        // One vertex: consumed, no segment.
        {"EndLineStrip", &GeometryRenderer::EndLineStrip, 1, {}},
        {"EndSWCCylinders", &GeometryRenderer::EndSWCCylinders, 1, {}},
        {"EndLineStripWithPoints", &GeometryRenderer::EndLineStripWithPoints, 1, {{"points", {2}}}},
        {"EndTubeStrip", &GeometryRenderer::EndTubeStrip, 1, {{"spheres", {2}}}},
        // Nothing pending: nothing added.
        {"EndPoints", &GeometryRenderer::EndPoints, 0, {}},
        {"EndTubeStrip", &GeometryRenderer::EndTubeStrip, 0, {}},
        {"EndPlanes", &GeometryRenderer::EndPlanes, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.pending) + " vertices");
        GeometryRenderer renderer(0);
        // With two vertices already consumed, an operation that counted from 0 instead of from the
        // mark would produce wrong indices and be caught.
        AddVertices(renderer, 2);
        renderer.EndPoints();
        AddVertices(renderer, c.pending);
        (renderer.*c.close)();
        Lists expected = c.added;
        // operator[] creates the points entry when the case adds none, giving {0, 1}. For
        // EndPoints with three pending vertices the two leading indices go in front, giving {0, 1,
        // 2, 3, 4}.
        expected["points"].insert(expected["points"].begin(), {0, 1});
        EXPECT_EQ(Snapshot(renderer), expected);
        // The mark must reach the end even when no segment was made. Otherwise a lone leftover
        // vertex would become the start of the next strip.
        EXPECT_EQ(renderer.GetVertexMark(), renderer.GetVertices().size());
    }

    GeometryRenderer renderer(0);
    AddVertices(renderer, 3);
    // The flag belongs to the closing call, not to the renderer: the first call stamps records 0
    // to 2 with 1, the second stamps record 3 with 0, and the earlier records keep their value.
    renderer.EndAlphaPlanes(true);
    AddVertices(renderer, 1);
    renderer.EndAlphaPlanes(false);
    ASSERT_EQ(VertexIndices(renderer.GetAlphaPlanes()), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(renderer.GetAlphaPlanes()[2].ignoreDepth, 1);
    EXPECT_EQ(renderer.GetAlphaPlanes()[3].ignoreDepth, 0);
}

// Checks that one renderer used for several kinds of geometry in a row keeps their indices and
// state apart. The vertex numbers below run on through the whole test, so inserting a vertex
// anywhere shifts the later expectations.
TEST(GeometryLists, StripsShareNoSegmentAndRecordsKeepTheirTextureState)
{
    GeometryRenderer renderer(0);
    AddVertices(renderer, 2);
    renderer.EndLineStrip();
    AddVertices(renderer, 2);
    renderer.EndLineStrip();
    // There is no pair (1, 2): the second strip starts at the mark left by the first and is not
    // joined to it.
    EXPECT_EQ(renderer.GetGlowLines(), (std::vector<int32_t>{0, 1, 2, 3}));

    // The two size arguments are packed in order into one ivec4, here (64, 32, 32, 16). The second
    // SetQuadTexture call below must not alter the billboard already recorded with these values.
    renderer.SetQuadTexture(nullptr, glm::ivec2(64, 32), glm::ivec2(32, 16));
    AddVertices(renderer, 1);
    renderer.EndBillboards();
    renderer.SetQuadTexture(nullptr, glm::ivec2(8, 8), glm::ivec2(0, 0));
    // Four vertices: four records; the fourth makes no plane when drawn.
    AddVertices(renderer, 4);
    renderer.EndPlanes();
    ASSERT_EQ(renderer.GetBillboards().size(), 1u);
    EXPECT_EQ(renderer.GetBillboards()[0].textureParameters, glm::ivec4(64, 32, 32, 16));
    ASSERT_EQ(renderer.GetPlanes().size(), 4u);
    EXPECT_EQ(renderer.GetPlanes()[3].textureParameters, glm::ivec4(8, 8, 0, 0));
    // Lines took vertices 0 to 3, the billboard took 4 and the planes 5 to 8, so the last plane
    // record points at 8.
    EXPECT_EQ(renderer.GetPlanes()[3].vertexIndex, 8);

    // Boxes have their own mark; colours keep the low 8 bits of each channel.
    renderer.AddBox(glm::mat4(2.0f), glm::ivec4(256 + 5, -1, 300, 255));
    // The three-component overload supplies an alpha of 255.
    renderer.AddBox(glm::mat4(1.0f), glm::ivec3(1, 2, 3));
    renderer.EndBoxes();
    // A second close with no new box must add nothing. The box added afterwards then gets index 2,
    // and the list stays free of repeats.
    renderer.EndBoxes();
    renderer.AddBox(glm::mat4(1.0f), glm::ivec3(0));
    renderer.EndBoxes();
    EXPECT_EQ(renderer.GetBoxIndices(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(renderer.GetBoxMark(), 3u);
    // 261 - 256 = 5, -1 wraps to 255, and 300 - 256 = 44. Values are wrapped, not clamped:
    // clamping would give 255, 0 and 255.
    EXPECT_EQ(renderer.GetBoxes()[0].color, glm::u8vec4(5, 255, 44, 255));
    EXPECT_EQ(renderer.GetBoxes()[1].color, glm::u8vec4(1, 2, 3, 255));
    renderer.AddVertex(glm::vec3(0.0f), 1.0f, glm::ivec4(-2, 511, 128, 1000));
    renderer.AddOpaqueVertex(glm::vec3(0.0f), 1.0f, glm::ivec3(7, 8, 9));
    // Vertices 0 to 8 came from the steps above, so these are 9 and 10. -2 wraps to 254, 511 to
    // 255, and 1000 - 3 * 256 = 232. They can be read although no closing operation has consumed
    // them.
    EXPECT_EQ(renderer.GetVertices()[9].color, glm::u8vec4(254, 255, 128, 232));
    EXPECT_EQ(renderer.GetVertices()[10].color, glm::u8vec4(7, 8, 9, 255));
}

TEST(GeometryLists, ClearKeepsThePersistentTubes)
{
    // A tube strip of 3 vertices kept (3 spheres, 4 tube indices), then a
    // line and a box for the frame.
    auto build = [](GeometryRenderer& renderer, bool keep) {
        // The tube strip comes first and so owns vertices 0 to 2. With five line vertices and one
        // billboard the total is 9, more than the 7 a keeping clear retains, so the cut is really
        // exercised.
        AddVertices(renderer, 3);
        renderer.EndTubeStrip();
        if (keep)
            renderer.KeepPersistentTubes();
        AddVertices(renderer, 5);
        renderer.EndLineStrip();
        renderer.AddBox(glm::mat4(1.0f), glm::ivec3(255));
        renderer.EndBoxes();
        renderer.SetQuadTexture(nullptr, glm::ivec2(4, 4), glm::ivec2(2, 2));
        AddVertices(renderer, 1);
        renderer.EndBillboards();
    };
    {
        SCOPED_TRACE("without keeping");
        GeometryRenderer renderer(0);
        build(renderer, false);
        renderer.Clear(false);
        EXPECT_TRUE(Snapshot(renderer).empty());
        EXPECT_TRUE(renderer.GetVertices().empty());
        EXPECT_TRUE(renderer.GetBoxes().empty());
        // Both marks must return to 0 together with the vectors, or the next closing operation
        // would start past the end of the new data.
        EXPECT_EQ(renderer.GetVertexMark(), 0u);
        EXPECT_EQ(renderer.GetBoxMark(), 0u);
    }
    {
        SCOPED_TRACE("keepPersistent without KeepPersistentTubes");
        GeometryRenderer renderer(0);
        build(renderer, false);
        // With both persistent counts still 0, a keeping clear has nothing to keep and ends in the
        // same state as a full one.
        renderer.Clear(true);
        EXPECT_TRUE(Snapshot(renderer).empty());
        EXPECT_TRUE(renderer.GetVertices().empty());
        EXPECT_EQ(renderer.GetVertexMark(), 0u);
    }
    {
        SCOPED_TRACE("kept tubes");
        GeometryRenderer renderer(0);
        build(renderer, true);
        // This has to be a copy: a reference would follow the renderer's vector through Clear and
        // compare it with itself.
        const std::vector<GeometryRenderer::Vertex> before = renderer.GetVertices();
        renderer.Clear(true);
        EXPECT_EQ(Snapshot(renderer), (Lists{{"spheres", {0, 1, 2}}, {"tubes", {0, 1, 1, 2}}}));
        // s + c = 7 vertices stay, the tube's three among them.
        ASSERT_EQ(renderer.GetVertices().size(), 7u);
        // The mark sits behind the retained vertices, so the next strip starts at index 7 and does
        // not pull kept vertices into it. The 7 is 3 sphere indices plus 4 tube indices; since
        // spheres and tubes share vertices, it is more than the three the tube uses.
        EXPECT_EQ(renderer.GetVertexMark(), 7u);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(renderer.GetVertices()[i].position, before[i].position) << i;
        EXPECT_TRUE(renderer.GetBoxes().empty());

        // A clear without keeping leaves the counts: the next keeping clear
        // grows the lists back with zeros.
        renderer.Clear(false);
        EXPECT_TRUE(renderer.GetVertices().empty());
        EXPECT_EQ(renderer.GetPersistentSphereCount(), 3u);
        EXPECT_EQ(renderer.GetPersistentTubeCount(), 4u);
        renderer.Clear(true);
        // The sizes come back but not the content: 3 and 4 entries, all index 0, over 7 zeroed
        // vertices. After a full clear the tube has to be built again to be visible as before.
        EXPECT_EQ(Snapshot(renderer), (Lists{{"spheres", {0, 0, 0}}, {"tubes", {0, 0, 0, 0}}}));
        ASSERT_EQ(renderer.GetVertices().size(), 7u);
        EXPECT_EQ(renderer.GetVertices()[6].position, glm::vec3(0.0f));
        EXPECT_EQ(renderer.GetVertices()[6].size, 0.0f);
    }
}

// Follows the clip planes through one renderer, so each step starts from what the previous one
// left. The vector has a fixed size and the count says how many of its entries are in use; the two
// change independently.
TEST(GeometryLists, ClipPlanesStayWithinTheCapacity)
{
    const std::vector<glm::vec4> planes(std::begin(kPlanes), std::end(kPlanes));
    GeometryRenderer renderer(2);
    // The vector has its full size from construction, before any plane is set.
    ASSERT_EQ(renderer.GetClipPlanes().size(), 2u);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
    // More than the capacity: the count is clamped, the vector never grows.
    renderer.SetClipPlanes(planes, 3);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 2);
    EXPECT_EQ(renderer.GetClipPlanes(), (std::vector<glm::vec4>{kPlanes[0], kPlanes[1]}));
    // From an empty vector nothing is copied.
    renderer.SetClipPlanes({}, 1);
    // The count follows the argument, not the length of the vector passed in. With nothing to
    // copy, entry 0 still holds the plane from the earlier call and counts as active.
    EXPECT_EQ(renderer.GetClipPlaneCount(), 1);
    EXPECT_EQ(renderer.GetClipPlanes()[0], kPlanes[0]);
    renderer.SetClipPlanes({kPlanes[2]}, 1);
    // One plane overwrites entry 0 alone; entry 1 keeps its old value, although the count of 1
    // leaves it out of use.
    EXPECT_EQ(renderer.GetClipPlanes(), (std::vector<glm::vec4>{kPlanes[2], kPlanes[1]}));
    // A negative count is clamped to 0.
    renderer.SetClipPlanes(planes, -4);
    EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
    renderer.SetClipPlanes(planes, 2);
    renderer.ClearClipPlanes();
    EXPECT_EQ(renderer.GetClipPlaneCount(), 0);
    // Clearing resets the count and leaves the vector at its size.
    EXPECT_EQ(renderer.GetClipPlanes().size(), 2u);

    // With capacity 0 each request is clamped to no planes, and the vector stays empty.
    GeometryRenderer none(0);
    none.SetClipPlanes(planes, 3);
    EXPECT_EQ(none.GetClipPlaneCount(), 0);
    EXPECT_TRUE(none.GetClipPlanes().empty());

    // Planes, tube alpha and the texture parameters survive clearing.
    renderer.SetClipPlanes(planes, 1);
    renderer.SetSwcAlpha(0.25f);
    renderer.SetQuadTexture(nullptr, glm::ivec2(3, 4), glm::ivec2(1, 2));
    renderer.Clear(false);
    // The texture parameters are observed through a record, so a billboard is made after the
    // clear, without another SetQuadTexture call.
    AddVertices(renderer, 1);
    renderer.EndBillboards();
    EXPECT_EQ(renderer.GetClipPlaneCount(), 1);
    EXPECT_EQ(renderer.GetSwcAlpha(), 0.25f);
    EXPECT_EQ(renderer.GetBillboards()[0].textureParameters, glm::ivec4(3, 4, 1, 2));
}

namespace
{
// "OUT CASE": the expected vertices of a wire box or dashed line. Writes
// "v x y z" lines and the glow-line index list, as numpy computes them.
const char* const kWireScript = R"(
import sys
import numpy as np
out, case = sys.argv[1], sys.argv[2]
lo = np.array([-0.5, 0.25, 1.0]); hi = np.array([1.5, 0.75, 1.125])
corners = np.array([[lo[0], lo[1], lo[2]], [hi[0], lo[1], lo[2]], [hi[0], hi[1], lo[2]], [lo[0], hi[1], lo[2]],
                    [lo[0], lo[1], hi[2]], [hi[0], lo[1], hi[2]], [hi[0], hi[1], hi[2]], [lo[0], hi[1], hi[2]]])
c, s = np.cos(0.7), np.sin(0.7)
T = np.array([[c * 2.0, -s * 0.5, 0, 3.0], [s * 2.0, c * 0.5, 0, -1.0], [0, 0, 1.5, 0.25], [0, 0, 0, 1]])
def dashes(a, b, dash):
    length = np.linalg.norm(b - a); d = (b - a) / length
    points, t = [], 0.0
    while True:
        points.append(a + t * d); t = min(t + dash, length); points.append(a + t * d)
        t += dash
        if t >= length: return points
pairs = []
if case == 'dashedline':
    vertices = dashes(np.array([0.0, 0, 0]), np.array([1.0, 0, 0]), 0.3)
    pairs = list(range(len(vertices)))
elif case == 'shortline':
    vertices = dashes(np.array([0.0, 1, 2]), np.array([0.0, 1.25, 2]), 0.5)
    pairs = [0, 1]
else:
    if case != 'identity':
        corners = (T @ np.c_[corners, np.ones(8)].T).T[:, :3]
    if case == 'dashed':
        vertices = []
        for a, b in [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]:
            vertices += dashes(corners[a], corners[b], 0.3)
        pairs = list(range(len(vertices)))
    else:
        order = [[0, 1, 2, 3, 0, 4, 5, 6, 7, 4], [1, 5], [2, 6], [3, 7]]
        vertices, start = [], 0
        for strip in order:
            vertices += [corners[i] for i in strip]
            for i in range(len(strip) - 1):
                pairs += [start + i, start + i + 1]
            start += len(strip)
with open(out, 'w') as f:
    for v in vertices:
        f.write('v %.9g %.9g %.9g\n' % tuple(v))
    f.write('lines ' + ' '.join(str(i) for i in pairs) + '\n')
)";

// Vertices in the order they are emitted, and the index pairs into them. Both orders matter,
// because ExpectWire compares element by element.
struct Expected
{
    std::vector<glm::vec3> vertices;
    std::vector<int32_t> lines;
};

// Runs the script for one case and parses its output. The case name is part of the file name, so
// cases do not overwrite each other's results.
Expected ExpectedWire(const std::string& name)
{
    const std::string path = OrvTest::ScratchRoot() + "/wire-" + name + ".txt";
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(OrvTest::RunPython(kWireScript, {path, name}).exitCode, 0);
    Expected expected;
    for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(path)))
    {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "v")
        {
            // The script prints nine significant digits, enough to restore a float exactly, so a
            // comparison with tolerance 0 is possible.
            glm::vec3 v;
            in >> v.x >> v.y >> v.z;
            expected.vertices.push_back(v);
        }
        int32_t i = 0;
        // Reads indices until the line runs out. For a vertex line the first condition is false
        // and the loop does not run.
        while (word == "lines" && in >> i)
            expected.lines.push_back(i);
    }
    return expected;
}

// The line size 0.004 and the colour (10, 20, 30, 40) are fixed here, so callers must draw with
// exactly these values.
void ExpectWire(const GeometryRenderer& renderer, const Expected& expected, float tolerance)
{
    // Has to be fatal: the loop below indexes the renderer's vertices by the expected count.
    ASSERT_EQ(renderer.GetVertices().size(), expected.vertices.size());
    EXPECT_EQ(renderer.GetGlowLines(), expected.lines);
    for (size_t i = 0; i < expected.vertices.size(); ++i)
    {
        const GeometryRenderer::Vertex& v = renderer.GetVertices()[i];
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(v.position[axis], expected.vertices[i][axis], tolerance) << "vertex " << i << " axis " << axis;
        EXPECT_EQ(v.size, 0.004f);
        EXPECT_EQ(v.color, glm::u8vec4(10, 20, 30, 40));
    }
}
} // namespace

TEST(GeometryLists, WireBoxesAndDashedLinesMatchNumpy)
{
    // The corners are repeated in the script as lo and hi; a change here needs the same change
    // there.
    const glm::vec3 lo(-0.5f, 0.25f, 1.0f);
    const glm::vec3 hi(1.5f, 0.75f, 1.125f);
    // Read from the right: scale, then rotate about z, then translate. The product is the matrix T
    // in the script, whose first column is the rotated x axis times 2 and whose second is the
    // rotated y axis times 0.5.
    glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -1.0f, 0.25f)) *
                          glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 0.5f, 1.5f));
    const glm::ivec4 color(10, 20, 30, 40);
    struct Case
    {
        // Serves as trace label and as the script's case argument. The script has no check for
        // unknown names: any it does not recognise yields the solid transformed box.
        const char* name;
        glm::mat4 transform;
        // Zero asks for solid edges. A positive length is measured after the transform, as the
        // script moves the corners first and then cuts the edges into dashes of 0.3.
        float dash;
        // The identity case must match exactly, since its coordinates are binary fractions that
        // pass through unchanged. The others allow for float rounding against numpy's double
        // precision.
        float tolerance;
    };
    const Case cases[] = {
        {"identity", glm::mat4(1.0f), 0.0f, 0.0f},
        {"transformed", transform, 0.0f, 2e-6f},
        {"dashed", transform, 0.3f, 2e-6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeometryRenderer renderer(0);
        // Collects a text trace of what was shared. A closed strip appears as the two characters
        // "l:", which is why the text length can be compared with the number of indices, two per
        // dash.
        UserGeometrySync sink;
        renderer.DrawWireBox(sink, lo, hi, c.transform, c.dash, 0.004f, color);
        // The solid box is a strip of 10 vertices (round one face, along one edge, round the
        // opposite face: 9 segments) plus three strips of 2 for the remaining edges. That makes 16
        // vertices and 24 indices for 12 edges.
        ExpectWire(renderer, ExpectedWire(c.name), c.tolerance);
        EXPECT_EQ(renderer.GetVertexMark(), renderer.GetVertices().size());
        // Every strip is shared as it is closed: four strips, or one per
        // dash (two vertices, two indices each).
        if (c.dash > 0.0f)
            EXPECT_EQ(sink.GetText().size(), renderer.GetGlowLines().size());
        else
            EXPECT_EQ(sink.GetText(), "l:l:l:l:");
    }
    {
        SCOPED_TRACE("dashes [0, 0.3] and [0.6, 0.9] over 1.0");
        GeometryRenderer renderer(0);
        UserGeometrySync sink;
        // The start of a dash advances by two dash lengths: 0, 0.6, then 1.2, which is past the
        // end and stops the line. Four vertices result, with pairs (0, 1) and (2, 3) and none
        // across the gap.
        renderer.DrawDashedLine(sink, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 0.3f, 0.004f, color);
        ExpectWire(renderer, ExpectedWire("dashedline"), 1e-7f);
        EXPECT_EQ(sink.GetText(), "l:l:");
    }
    {
        SCOPED_TRACE("shorter than a dash: one dash to the end");
        GeometryRenderer renderer(0);
        UserGeometrySync sink;
        // The line is 0.25 long and the dash 0.5, so the dash end is cut back to the line's end.
        // Both vertices are then the given end points, which are exact in binary, hence the
        // tolerance of 0 below.
        renderer.DrawDashedLine(sink, glm::vec3(0.0f, 1.0f, 2.0f), glm::vec3(0.0f, 1.25f, 2.0f), 0.5f, 0.004f, color);
        ExpectWire(renderer, ExpectedWire("shortline"), 0.0f);
    }
}

TEST(GeometryLists, ACrossIsThreeSharedAxisSegments)
{
    GeometryRenderer renderer(0);
    UserGeometrySync sink;
    const glm::ivec4 color(255, 153, 5, 200);
    // The 0.25 is the reach to either side of the centre, not the full length: on x the segment
    // runs from 1 + 0.25 to 1 - 0.25.
    renderer.AddCross(sink, glm::vec3(1.0f, -2.0f, 0.5f), 0.25f, 0.002f, color);
    // Axis order x, y, z, with the positive end first. All coordinates are binary fractions, so
    // they can be compared for equality.
    const glm::vec3 expected[6] = {{1.25f, -2.0f, 0.5f}, {0.75f, -2.0f, 0.5f}, {1.0f, -1.75f, 0.5f},
                                   {1.0f, -2.25f, 0.5f}, {1.0f, -2.0f, 0.75f}, {1.0f, -2.0f, 0.25f}};
    const auto& vertices = renderer.GetVertices();
    ASSERT_EQ(vertices.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertices[i].position, expected[i]);
        EXPECT_FLOAT_EQ(vertices[i].size, 0.002f);
        EXPECT_EQ(glm::ivec4(vertices[i].color), color);
    }
    // Three separate pairs: the segments are closed one at a time, so no line connects the end of
    // one axis with the start of the next.
    EXPECT_EQ(renderer.GetGlowLines(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(renderer.GetVertexMark(), 6u);
    EXPECT_EQ(sink.GetText(), "l:l:l:");
}

// Inputs for which stepping along the line has no sensible result: a dash of 0 never advances,
// equal ends have no direction, and an end at infinity is never reached.
TEST(GeometryLists, DashedLinesWithoutAMeaningDrawNothing)
{
    // NaN needs its own cases because every ordered comparison with it is false, so a test such as
    // dash <= 0 lets it through. Infinity passes that test as well, being positive.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        glm::vec3 from;
        glm::vec3 to;
        float dash;
    };
    // The infinite dash differs from one that is merely longer than the line: the latter draws a
    // single dash, this one nothing.
    const Case cases[] = {
        {"zero dash", glm::vec3(0.0f), glm::vec3(1.0f), 0.0f},
        {"negative dash", glm::vec3(0.0f), glm::vec3(1.0f), -0.1f},
        {"dash not a number", glm::vec3(0.0f), glm::vec3(1.0f), nan},
        {"infinite dash", glm::vec3(0.0f), glm::vec3(1.0f), inf},
        {"equal ends", glm::vec3(0.5f), glm::vec3(0.5f), 0.1f},
        {"end not a number", glm::vec3(0.0f), glm::vec3(nan, 0.0f, 0.0f), 0.1f},
        {"end at infinity", glm::vec3(0.0f), glm::vec3(0.0f, inf, 0.0f), 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeometryRenderer renderer(0);
        UserGeometrySync sink;
        renderer.DrawDashedLine(sink, c.from, c.to, c.dash, 0.01f, glm::ivec4(255));
        EXPECT_TRUE(renderer.GetVertices().empty());
        // Nothing may be shared either; an empty strip sent to the sink would leave text here.
        EXPECT_EQ(sink.GetText(), "");
    }
    // A dashed box of equal corners draws nothing either.
    GeometryRenderer renderer(0);
    UserGeometrySync sink;
    // With lo equal to hi all twelve edges have zero length, so this is the equal-ends case
    // reached through the box.
    renderer.DrawWireBox(sink, glm::vec3(1.0f), glm::vec3(1.0f), glm::mat4(1.0f), 0.1f, 0.01f, glm::ivec4(255));
    EXPECT_TRUE(renderer.GetVertices().empty());
}
