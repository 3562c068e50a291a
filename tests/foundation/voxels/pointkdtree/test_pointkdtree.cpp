// Radius queries of the point kd-tree: as sets against scipy's cKDTree on
// random points, in order against a python transcription of the search, and
// the edge cases of its boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "common/testsupport.h"
#include "foundation/voxels/pointkdtree/pointkdtree.h"

namespace
{
std::vector<uint64_t> ParseIndices(const std::string& line)
{
    std::vector<uint64_t> out;
    std::istringstream in(line);
    uint64_t v = 0;
    while (in >> v)
        out.push_back(v);
    return out;
}

std::vector<uint64_t> Sorted(std::vector<uint64_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

TEST(PointKdTree, RandomQueriesEqualScipyAndTheSearchOrder)
{
    const std::string dir = OrvTest::MakeScratchDir("kdtree");
    // Points and queries as float64 files; per query two lines: scipy's set
    // (sorted) and the transcription's order. Uniform coordinates do not
    // repeat, so the build's order is defined; a second set of points on a
    // coarse grid (equal splitting coordinates, points at exactly the
    // radius) is compared as sets only.
    const std::string script = R"PY(
import sys
import numpy as np
from scipy.spatial import cKDTree
rng = np.random.default_rng(86)
pts = rng.uniform(0, 100, (10000, 3))
grid = np.round(rng.uniform(0, 100, (10000, 3)) / 5) * 5
qs = np.concatenate([rng.uniform(-5, 105, (150, 3)), pts[:50], np.round(rng.uniform(0, 100, (50, 3)) / 5) * 5])
radii = np.concatenate([rng.uniform(0, 12, 200), np.full(50, 5.0)])
radii[:10] = 0.0
pts.astype('<f8').tofile(sys.argv[1] + '/points')
grid.astype('<f8').tofile(sys.argv[1] + '/grid')
qs.astype('<f8').tofile(sys.argv[1] + '/queries')
radii.astype('<f8').tofile(sys.argv[1] + '/radii')
tree = cKDTree(pts)
items = [(list(p), i) for i, p in enumerate(pts.tolist())]
def build(lo, hi, axis):
    if lo == hi:
        return None
    d = len(items[lo][0])
    n = hi - lo
    if n > 1:
        items[lo:hi] = sorted(items[lo:hi], key=lambda e: e[0][axis])
    m = lo + n // 2
    nx = (axis + 1) % d
    return (items[m], build(lo, m, nx) if n // 2 > 0 else None,
            build(m + 1, hi, nx) if n - n // 2 - 1 > 0 else None)
root = build(0, len(items), 0)
def search(node, q, r, axis, out):
    if node is None:
        return
    (p, i), left, right = node
    dist2 = sum((a - b) ** 2 for a, b in zip(p, q))
    dx = p[axis] - q[axis]
    if dist2 <= r * r:
        out.append(i)
    nx = (axis + 1) % len(q)
    near, far = (left, right) if dx > 0 else (right, left)
    search(near, q, r, nx, out)
    if dx * dx <= r * r:
        search(far, q, r, nx, out)
sys.setrecursionlimit(10000)
gtree = cKDTree(grid)
lines = []
for q, r in zip(qs.tolist(), radii.tolist()):
    lines.append(' '.join(map(str, sorted(tree.query_ball_point(q, r)))))
    out = []
    search(root, q, r, 0, out)
    lines.append(' '.join(map(str, out)))
    lines.append(' '.join(map(str, sorted(gtree.query_ball_point(q, r)))))
open(sys.argv[1] + '/expected', 'w').write('\n'.join(lines) + '\n')
print('ok')
)PY";
    ASSERT_EQ(OrvTest::RunPython(script, {dir}).output, "ok\n");
    const auto doubles = [&](const std::string& name) {
        const std::string bytes = OrvTest::ReadFile(dir + "/" + name);
        std::vector<double> v(bytes.size() / sizeof(double));
        std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
        return v;
    };
    const std::vector<double> flat = doubles("points");
    const std::vector<double> queries = doubles("queries");
    const std::vector<double> radii = doubles("radii");
    const auto triples = [](const std::vector<double>& flat) {
        std::vector<std::vector<double>> points;
        for (size_t i = 0; i + 2 < flat.size(); i += 3)
            points.push_back({flat[i], flat[i + 1], flat[i + 2]});
        return points;
    };
    const std::vector<std::vector<double>> points = triples(flat);
    ASSERT_EQ(points.size(), 10000u);
    const PointKdTree grid(triples(doubles("grid")));
    const std::vector<std::string> expected = OrvTest::SplitLines(OrvTest::ReadFile(dir + "/expected"));
    ASSERT_EQ(expected.size(), 3 * radii.size());
    const PointKdTree tree(points);
    size_t nonEmpty = 0;
    for (size_t q = 0; q < radii.size(); ++q)
    {
        SCOPED_TRACE(q);
        const std::vector<double> at = {queries[3 * q], queries[3 * q + 1], queries[3 * q + 2]};
        const std::vector<uint64_t> found = tree.FindIndicesWithinRadius(at, radii[q]);
        EXPECT_EQ(Sorted(found), ParseIndices(expected[3 * q]));
        EXPECT_EQ(found, ParseIndices(expected[3 * q + 1]));
        EXPECT_EQ(Sorted(grid.FindIndicesWithinRadius(at, radii[q])), ParseIndices(expected[3 * q + 2]));
        const std::vector<std::vector<double>> copies = tree.FindPointsWithinRadius(at, radii[q]);
        ASSERT_EQ(copies.size(), found.size());
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_EQ(copies[k], points[found[k]]);
        nonEmpty += found.empty() ? 0 : 1;
    }
    EXPECT_GT(nonEmpty, radii.size() / 2);
}

TEST(PointKdTree, EdgeCases)
{
    using Points = std::vector<std::vector<double>>;
    struct Case
    {
        const char* name;
        Points points;
        std::vector<double> query;
        double radius;
        std::vector<uint64_t> found; // in order
        bool asSet = false;
    };
    const std::vector<Case> cases = {
        {"empty tree", {}, {0, 0, 0}, 100.0, {}},
        {"one point inside", {{1, 2, 3}}, {1, 2, 4}, 1.0, {0}},
        {"one point at the radius", {{0, 0, 0}}, {3, 4, 0}, 5.0, {0}},
        {"one point just beyond", {{0, 0, 0}}, {3, 4, 0}, 4.999999999, {}},
        // Equal points sort in any order: compared as a set.
        {"identical points", {{7, 7, 7}, {1, 1, 1}, {7, 7, 7}}, {7, 7, 7}, 0.5, {0, 2}, true},
        // The median 1 splits on x and the query's x equals it: the right side
        // first, then the left.
        {"dx 0", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {2, 0, 0}, 0.0, {1}},
        {"dx 0 with a radius", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {2, 0, 0}, 1.0, {1, 2, 0}},
        {"indices of the input order", {{9, 0, 0}, {0, 0, 0}, {5, 0, 0}, {4, 0, 0}}, {0, 0, 0}, 5.0, {2, 3, 1}},
        {"one dimension", {{3}, {1}, {2}}, {2}, 1.0, {2, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PointKdTree tree(c.points);
        const std::vector<uint64_t> found = tree.FindIndicesWithinRadius(c.query, c.radius);
        EXPECT_EQ(c.asSet ? Sorted(found) : found, c.found);
        EXPECT_EQ(tree.FindPointsWithinRadius(c.query, c.radius).size(), c.found.size());
    }
    // Three equal points and one below them: the median is one of the three
    // and another lies left of it; a radius of 0 still finds all three.
    const PointKdTree equal(Points{{2, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}});
    EXPECT_EQ(Sorted(equal.FindIndicesWithinRadius({2, 0, 0}, 0.0)), (std::vector<uint64_t>{0, 1, 3}));
    // A point at exactly the radius across a splitting plane of equal
    // coordinates: (5, 0, 0) twice splits on x; one copy lands right of the
    // median, and a query at x 0 with radius 5 must find both.
    const PointKdTree plane(Points{{5, 0, 0}, {5, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(Sorted(plane.FindIndicesWithinRadius({0, 0, 0}, 5.0)), (std::vector<uint64_t>{0, 1, 2}));
    const PointKdTree tree(Points{{0, 0, 0}, {1, 1, 1}});
    EXPECT_THROW(tree.FindIndicesWithinRadius({0, 0}, 1.0), std::out_of_range);
}
