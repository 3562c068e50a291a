#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshsimplifier.h"
#include "foundation/voxels/raster/raster.h"
#include "simplifiercheck.h"

namespace
{
MeshSimplifier Make(const std::vector<glm::vec3>& positions, const std::vector<int32_t>& corners)
{
    MeshSimplifier s;
    for (const glm::vec3& p : positions)
    {
        MeshSimplifier::Vertex v;
        v.p = p;
        // Anything at all: Simplify sets these itself.
        v.tstart = 77;
        v.tcount = -3;
        v.border = 9;
        s.vertices.push_back(v);
    }
    for (size_t i = 0; i + 2 < corners.size(); i += 3)
    {
        MeshSimplifier::Triangle t;
        t.v[0] = corners[i];
        t.v[1] = corners[i + 1];
        t.v[2] = corners[i + 2];
        t.deleted = 1;
        s.triangles.push_back(t);
    }
    return s;
}

std::vector<glm::vec3> Positions(const MeshSimplifier& s)
{
    std::vector<glm::vec3> out;
    for (const MeshSimplifier::Vertex& v : s.vertices)
        out.push_back(v.p);
    return out;
}

std::vector<int32_t> Corners(const MeshSimplifier& s)
{
    std::vector<int32_t> out;
    for (const MeshSimplifier::Triangle& t : s.triangles)
        out.insert(out.end(), t.v, t.v + 3);
    return out;
}

// A hexagon fan around an inner vertex, in the plane z = 0.
MeshSimplifier Hexagon()
{
    std::vector<glm::vec3> positions{{0, 0, 0}};
    std::vector<int32_t> corners;
    for (int i = 0; i < 6; ++i)
    {
        const float a = 3.14159265f / 3.0f * static_cast<float>(i);
        positions.emplace_back(std::cos(a), std::sin(a), 0.0f);
        corners.insert(corners.end(), {0, 1 + i, 1 + (i + 1) % 6});
    }
    return Make(positions, corners);
}
} // namespace

TEST(MeshSimplifier, TargetAtOrAboveTheCountOnlyCompacts)
{
    // Vertex 1 is used by no triangle.
    MeshSimplifier s = Make({{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 2, 3, 2, 4, 3});
    s.Simplify(2, 7.0, false);
    EXPECT_EQ(s.GetLastIteration(), -1);
    EXPECT_EQ(Positions(s), std::vector<glm::vec3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(Corners(s), std::vector<int32_t>({0, 1, 2, 1, 3, 2}));
    MeshSimplifier above = Make({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    above.Simplify(5, 7.0, false);
    EXPECT_EQ(Corners(above), std::vector<int32_t>({0, 1, 2}));
}

TEST(MeshSimplifier, BorderVerticesAndCollapses)
{
    MeshSimplifier s = Hexagon();
    s.UpdateMesh(0);
    EXPECT_EQ(s.vertices[0].border, 0);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(s.vertices[i].border, 1) << i;
    EXPECT_EQ(s.vertices[0].tcount, 6);
    EXPECT_EQ(s.references.size(), 18u);
    // Two border vertices go to an end or the midpoint, never the quadric's
    // minimum: on the rim the plane gives no unique one anyway, so use a
    // bent rim vertex.
    s.vertices[1].p.z = 0.5f;
    s.UpdateMesh(0);
    glm::vec3 p;
    s.CalculateError(1, 2, p);
    const glm::vec3 a = s.vertices[1].p;
    const glm::vec3 b = s.vertices[2].p;
    EXPECT_TRUE(p == a || p == b || p == (a + b) / 2.0f) << p.x << " " << p.y << " " << p.z;

    // Simplified as far as it goes, the inner vertex never merges with the
    // rim: it stays where it was, and the rim only loses vertices.
    MeshSimplifier fan = Hexagon();
    fan.Simplify(0, 7.0, false);
    bool centre = false;
    for (const glm::vec3& q : Positions(fan))
        centre = centre || q == glm::vec3(0.0f);
    EXPECT_TRUE(centre);
    EXPECT_LT(fan.triangles.size(), 6u);
}

TEST(MeshSimplifier, PlanarSquareCollapsesToTheMidpoint)
{
    MeshSimplifier s = Make({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3});
    s.UpdateMesh(0);
    const MeshSimplifier::Quadric q = s.vertices[0].q + s.vertices[1].q;
    EXPECT_EQ(q.Det(0, 1, 2, 1, 4, 5, 2, 5, 7), 0.0);
    glm::vec3 p;
    EXPECT_EQ(s.CalculateError(0, 1, p), 0.0);
    EXPECT_EQ(p, glm::vec3(1, 0, 0));
    EXPECT_EQ(s.CalculateError(0, 2, p), 0.0);
    EXPECT_EQ(p, glm::vec3(1, 1, 0));
    // Folded along the diagonal: vertex 2 lies on both planes and wins.
    MeshSimplifier bent = Make({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 3}}, {0, 1, 2, 0, 2, 3});
    bent.UpdateMesh(0);
    EXPECT_GT(bent.CalculateError(1, 2, p), -1e-12);
    EXPECT_EQ(p, glm::vec3(2, 2, 0));
}

TEST(MeshSimplifier, FoldsAndSlivers)
{
    // Vertex 0 with two triangles: (0, 1, 2) goes with the edge (0, 1), and
    // (0, 3, 4) must keep facing -z.
    MeshSimplifier s = Make({{0, 0, 0}, {4, 0, 0}, {2, 2, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 0, 3, 4});
    s.UpdateMesh(0);
    for (MeshSimplifier::Triangle& t : s.triangles)
        t.deleted = 0;
    ASSERT_EQ(s.triangles[1].n, glm::vec3(0, 0, -1));
    struct Case
    {
        const char* what;
        glm::vec3 p;
        bool refused;
    };
    for (const Case& c : std::vector<Case>{{"stays on its side", {-0.5f, 0, 0}, false},
                                           {"folds past the edge (3, 4)", {2, 0, 0}, true},
                                           {"flattens onto (3, 4)", {1, 0, 0}, true},
                                           {"tilts more than the limit", {0.99f, 0, 0.5f}, true}})
    {
        std::vector<int32_t> deleted(2, 7);
        EXPECT_EQ(s.Flipped(c.p, 0, 1, s.vertices[0], deleted), c.refused) << c.what;
        EXPECT_EQ(deleted[0], 1) << c.what;
        if (!c.refused)
        {
            EXPECT_EQ(deleted[1], 0) << c.what;
        }
    }
}

TEST(MeshSimplifier, StopsAfterIteration99AndReportsEveryFifth)
{
    // Errors far above every threshold: nothing collapses.
    const float l = 1.0e5f;
    MeshSimplifier s = Make({{0, 0, 0}, {l, 0, 0}, {0, l, 0}, {0, 0, l}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    OrvTest::StdoutCapture capture;
    s.Simplify(0, 7.0, true);
    const std::string output = capture.Finish();
    EXPECT_EQ(s.GetLastIteration(), 99);
    EXPECT_EQ(s.triangles.size(), 4u);
    std::string expected;
    for (int i = 0; i < 100; i += 5)
    {
        char line[96];
        std::snprintf(line, sizeof(line), "iteration %d - triangles 4 threshold %g\n", i,
                      1e-9 * std::pow(i + 3.0, 7.0));
        expected += line;
    }
    EXPECT_EQ(output, expected);
    EXPECT_NE(output.find("iteration 0 - triangles 4 threshold 2.187e-06\n"), std::string::npos);
    MeshSimplifier quiet = Make({{0, 0, 0}, {l, 0, 0}, {0, l, 0}, {0, 0, l}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    OrvTest::StdoutCapture silent;
    quiet.Simplify(0, 7.0, false);
    EXPECT_EQ(silent.Finish(), "");
}

// A ball of about 15,000 triangles simplified to a third: no sliver, no
// triangle turned against the surface, and no further from the input than
// twice VTK's quadric decimation (the 100,000-triangle ball and torus run in
// test_marchingcubesslow).
TEST(MeshSimplifier, BallAgainstVtk)
{
    CheckSimplifiedAgainstVtk({"midball"});
}
