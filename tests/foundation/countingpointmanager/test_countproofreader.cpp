// Count proofreading against python: the region grid against a literal
// float32 walk written in numpy, the statistics and the printed result
// lines against numpy and python's "%f", sessions that python stores.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "projectfileio/metadata/storefixture.h"

namespace
{
// The grid as the walk lays it out, in float32, each region counted by
// testing every position against its closed box.
const char* const k_checkGrid = R"PY(
import sys, math
import numpy as np
f = np.float32

raw = np.fromfile(sys.argv[1], dtype='<f4')
bmin, bmax, pos = raw[0:3], raw[3:6], raw[6:].reshape(-1, 3)
n = len(pos)
e = np.abs(bmin - bmax).astype(f)
box_volume = f(e[0] * e[1] * e[2])

def walk():
    if n <= 100:
        return [bmin.copy()], e, 1, {0: n}
    k = int(math.ceil(np.cbrt(float(n // 100)))) - 1
    while True:
        k += 1
        size = (e / f(k)).astype(f)
        thin = True
        if 3 * e[0] <= e[1] and 3 * e[0] <= e[2]: size[0] = e[0]
        elif 3 * e[1] <= e[0] and 3 * e[1] <= e[2]: size[1] = e[1]
        elif 3 * e[2] <= e[1] and 3 * e[2] <= e[0]: size[2] = e[2]
        else: thin = False
        total = k * k if thin else k ** 3
        corners, counts = [bmin.copy()], {}
        ry, rz = bmin[1], bmin[2]
        over = False
        for i in range(total):
            c = corners[i]
            hi = (c + size).astype(f)
            lo, up = np.minimum(c, hi), np.maximum(c, hi)
            inside = int(np.sum(np.all((pos >= lo) & (pos <= up), axis=1)))
            if inside > 100 and k < 64:
                over = True
                break
            counts[i] = inside
            if i != total - 1:
                if f(c[0] + size[0]) >= bmax[0]:
                    if f(c[1] + size[1]) >= bmax[1]:
                        ry, rz = bmin[1], f(rz + size[2])
                    else:
                        ry = f(ry + size[1])
                    corners.append(np.array([bmin[0], ry, rz], dtype=f))
                else:
                    corners.append(np.array([f(c[0] + size[0]), ry, rz], dtype=f))
        if not over:
            return corners, size, total, counts

corners, size, total, counts = walk()
region_volume = f(f(size[0] * size[1]) * size[2])
got = {}
for line in open(sys.argv[2]):
    w = line.split()
    got.setdefault(w[0], []).append(w[1:])
problems = []
if int(got['total'][0][0]) != total:
    problems.append('total %s want %d' % (got['total'][0][0], total))
if [f(float(x)) for x in got['size'][0]] != [f(x) for x in size]:
    problems.append('size %s want %s' % (got['size'][0], size))
gc = [[f(float(x)) for x in c] for c in got.get('corner', [])]
if gc != [[f(x) for x in c] for c in corners]:
    problems.append('corners differ: %d got, %d want' % (len(gc), len(corners)))
gn = {int(a): int(b) for a, b in got.get('count', [])}
if gn != counts:
    problems.append('counts differ: %s' % sorted(set(gn.items()) ^ set(counts.items()))[:5])
strides = {}
for s in range(1, len(corners) - 1):
    strides[s] = float(f(math.ceil(len(corners) / s)) * f(100) * region_volume / box_volume)
if n <= 100:
    strides = {1: 100.0}
gs = {int(a): float(f(float(b))) for a, b in got.get('stride', [])}
if sorted(gs) != sorted(strides) or any(abs(gs[s] - strides[s]) > 1e-4 * max(1, abs(strides[s])) for s in strides):
    problems.append('stride percentages differ')
print('\n'.join(problems) if problems else 'ok')
)PY";

// Runs the proofreader and the python walk on the same input and returns what python prints: "ok"
// and a newline when they agree, otherwise one line for each difference. The proofreader is reset
// first and left holding this grid, so a caller can go on to query it, as the edge case test does
// with its stride checks.
std::string CheckGrid(const std::string& name, const glm::vec3& boxMin, const glm::vec3& boxMax,
                      const std::vector<glm::vec3>& positions, CountProofreader& proofreader)
{
    const std::string dir = OrvTest::MakeScratchDir("grid-" + name);
    // The layout has to match the slices in the script: three floats of the box minimum, three of
    // the maximum, then x, y, z for each position.
    std::vector<float> raw{boxMin.x, boxMin.y, boxMin.z, boxMax.x, boxMax.y, boxMax.z};
    for (const glm::vec3& p : positions)
        raw.insert(raw.end(), {p.x, p.y, p.z});
    // The bytes go out as they lie in memory and python reads them as little-endian float32, so
    // both sides work on identical bits and no decimal rounding enters the input.
    OrvTest::WriteFile(dir + "/input.f32",
                       std::string(reinterpret_cast<const char*>(raw.data()), raw.size() * sizeof(float)));

    proofreader.Reset();
    proofreader.SetBox(boxMin, boxMax);
    proofreader.SetupRegions(positions);
    std::string text;
    char line[256];
    std::snprintf(line, sizeof(line), "total %d\n", proofreader.GetTotalRegions());
    text += line;
    const glm::vec3 size = proofreader.GetRegionSize();
    // Nine significant digits are enough to bring a float32 back exactly. The script compares
    // sizes and corners with plain equality after converting to float32, so a shorter format would
    // report differences that are not there.
    std::snprintf(line, sizeof(line), "size %.9g %.9g %.9g\n", size.x, size.y, size.z);
    text += line;
    // Corners are compared as an ordered list, so the walk's order counts as well: x advances
    // fastest, then y, then z.
    for (const glm::vec3& c : proofreader.GetRegionCorners())
    {
        std::snprintf(line, sizeof(line), "corner %.9g %.9g %.9g\n", c.x, c.y, c.z);
        text += line;
    }
    // The script collects these lines into a dictionary, so their order does not matter, but a
    // region that is missing or extra is reported.
    for (const auto& entry : proofreader.GetRegionCounts())
    {
        std::snprintf(line, sizeof(line), "count %d %d\n", entry.first, entry.second);
        text += line;
    }
    // The range of strides is itself under test, since the script compares the set of strides
    // before their values. For 8 regions it expects strides 1 to 6. With equal eighths of the box,
    // stride 1 covers 100 percent and stride 3 covers ceil(8 / 3) = 3 regions, or 37.5 percent. A
    // grid of at most 100 points has the single entry 1 with 100.
    for (int s = 1; s <= proofreader.GetMaxStride(); ++s)
    {
        std::snprintf(line, sizeof(line), "stride %d %.9g\n", s, proofreader.GetStridePercent(s));
        text += line;
    }
    OrvTest::WriteFile(dir + "/result.txt", text);
    return OrvTest::RunPython(k_checkGrid, {dir + "/input.f32", dir + "/result.txt"}).output;
}

// Draws n points in the box from lo to hi. The seed is fixed by the caller, so a test sees the
// same points on each run of one build.
std::vector<glm::vec3> Uniform(size_t n, const glm::vec3& lo, const glm::vec3& hi, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<glm::vec3> points(n);
    for (glm::vec3& p : points)
        p = lo + (hi - lo) * glm::vec3(u(random), u(random), u(random));
    return points;
}
} // namespace

// Compares whole grids with the python walk. The walk starts at ceil(cbrt(n // 100)) divisions per
// axis and adds one whenever a region holds more than 100 points, until 64 is reached. An axis at
// most a third as long as both others is not divided, which gives k x k regions instead of k x k x
// k.
TEST(CountProofreaderGrid, RegionsMatchTheLiteralWalk)
{
    struct Case
    {
        const char* name;
        glm::vec3 boxMin, boxMax;
        std::vector<glm::vec3> positions;
    };
    // A thousand points start the walk at 3 divisions, which would do if they were spread evenly.
    // The 300 packed into the cube from 1 to 2 are there to overfill a region: at 4 divisions the
    // region from 0 to 2.5 contains the whole cube, at 5 divisions the one from 1 to 3 does, so
    // neither of these grids can be accepted.
    std::vector<glm::vec3> clustered = Uniform(700, glm::vec3(-5.0f), glm::vec3(5.0f), 3);
    const std::vector<glm::vec3> cluster = Uniform(300, glm::vec3(1.0f), glm::vec3(2.0f), 4);
    clustered.insert(clustered.end(), cluster.begin(), cluster.end());
    // Points on the grid lines count in both neighbours.
    std::vector<glm::vec3> onLines;
    // Makes 7 x 7 x 7 = 343 points on the integers 0 to 6. The walk starts at 2 divisions of size
    // 3, where each closed region takes in 4 x 4 x 4 = 64 points and is accepted. The eight counts
    // add up to 512 rather than 343, and the point (3, 3, 3) is in all eight of them.
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j)
            for (int l = 0; l <= 6; ++l)
                onLines.emplace_back(i, j, l);
    // The first two cases sit on both sides of the limit: 100 points stay in one region, while 101
    // overfill the single region and go on to 8. The thin case divides only y and z. The bounds of
    // the last box have no exact float32 form, so its corners agree only if the region size is
    // added up with the same roundings as in the walk.
    const Case table[] = {
        {"hundred", glm::vec3(0.0f), glm::vec3(1.0f), Uniform(100, glm::vec3(0.0f), glm::vec3(1.0f), 1)},
        {"hundred-one", glm::vec3(0.0f), glm::vec3(1.0f), Uniform(101, glm::vec3(0.0f), glm::vec3(1.0f), 2)},
        {"thin-x", glm::vec3(0.0f), glm::vec3(10.0f, 100.0f, 100.0f),
         Uniform(150, glm::vec3(0.0f), glm::vec3(10.0f, 100.0f, 100.0f), 5)},
        {"spread", glm::vec3(-5.0f), glm::vec3(5.0f), Uniform(1000, glm::vec3(-5.0f), glm::vec3(5.0f), 6)},
        {"clustered", glm::vec3(-5.0f), glm::vec3(5.0f), clustered},
        {"on-lines", glm::vec3(0.0f), glm::vec3(6.0f), onLines},
        {"odd-box", glm::vec3(-1.3f, 0.7f, 2.2f), glm::vec3(3.1f, 5.9f, 4.4f),
         Uniform(2500, glm::vec3(-1.3f, 0.7f, 2.2f), glm::vec3(3.1f, 5.9f, 4.4f), 7)},
    };
    for (const Case& c : table)
    {
        CountProofreader proofreader;
        // The newline belongs to the expected text because python's print adds it. On a mismatch
        // gtest shows the script's list of differences.
        EXPECT_EQ(CheckGrid(c.name, c.boxMin, c.boxMax, c.positions, proofreader), "ok\n") << c.name;
    }
}

// Fixes the smallest and largest grids as plain numbers, so these limits hold without relying on
// the python walk. One proofreader serves all steps, which also tests that Reset clears the
// previous grid.
TEST(CountProofreaderGrid, EdgeCasesOfTheGrid)
{
    CountProofreader proofreader;
    proofreader.SetBox(glm::vec3(0.0f), glm::vec3(1.0f));
    proofreader.SetupRegions(Uniform(100, glm::vec3(0.0f), glm::vec3(1.0f), 8));
    EXPECT_EQ(proofreader.GetTotalRegions(), 1);
    EXPECT_EQ(proofreader.GetRegionCounts().at(0), 100);

    // The box is not set again here. The eight regions expected below need the unit box from
    // above, so this step relies on Reset leaving the box in place.
    proofreader.Reset();
    proofreader.SetupRegions(Uniform(101, glm::vec3(0.0f), glm::vec3(1.0f), 9));
    // One division would put all 101 points into one region, one over the limit, so the grid goes
    // to 2 divisions: 2 x 2 x 2.
    EXPECT_EQ(proofreader.GetTotalRegions(), 8);

    proofreader.Reset();
    proofreader.SetBox(glm::vec3(0.0f), glm::vec3(10.0f, 100.0f, 100.0f));
    proofreader.SetupRegions(Uniform(101, glm::vec3(0.0f), glm::vec3(10.0f, 100.0f, 100.0f), 10));
    // The x side of 10 is at most a third of both 100s, so x stays whole and only y and z are
    // halved: 2 x 2 regions, each with the full 10 along x.
    EXPECT_EQ(proofreader.GetTotalRegions(), 4);
    EXPECT_EQ(proofreader.GetRegionSize().x, 10.0f);

    // 101 points at one spot cannot be split: the refinement stops at 64
    // divisions (64 x 64 with the thin axis) and keeps the full region.
    proofreader.Reset();
    // The spot is chosen off the grid lines. At 64 divisions a region is 100 / 64 = 1.5625 wide in
    // y and z, and 40.1 and 50.7 both fall inside a region, so one region alone holds the points.
    // On a line they would count in two or more.
    proofreader.SetupRegions(std::vector<glm::vec3>(101, glm::vec3(3.3f, 40.1f, 50.7f)));
    EXPECT_EQ(proofreader.GetTotalRegions(), 64 * 64);
    int full = 0;
    // Adds 1 for each region that holds all 101 points.
    for (const auto& entry : proofreader.GetRegionCounts())
        full += entry.second == 101;
    EXPECT_EQ(full, 1);
    // This spot lies in region 0, since 0.2 and 0.3 are below 1.5625. The call also leaves the
    // proofreader with 4096 regions, whose highest stride is 4094, and the stride checks that
    // follow run on that grid.
    EXPECT_EQ(CheckGrid("one-spot", glm::vec3(0.0f), glm::vec3(10.0f, 100.0f, 100.0f),
                        std::vector<glm::vec3>(101, glm::vec3(0.1f, 0.2f, 0.3f)), proofreader),
              "ok\n");

    // Stride lookups outside the table read 0, strides below 1 are 1.
    EXPECT_EQ(proofreader.GetStridePercent(1000000), 0.0f);
    // Zero is the nearest value below the allowed range and -4 one further away; both must be
    // raised to 1, because a step of 0 or less would not move forward through the regions.
    proofreader.SetStride(0);
    EXPECT_EQ(proofreader.GetStride(), 1);
    proofreader.SetStride(-4);
    EXPECT_EQ(proofreader.GetStride(), 1);
}

// First the random start for many seeds, then a walk forwards, back and on to the end of the list.
TEST(CountProofreaderSession, SeededStartsNavigationAndRevisits)
{
    const std::vector<glm::vec3> points = Uniform(1000, glm::vec3(0.0f), glm::vec3(1.0f), 11);
    for (int stride : {1, 2, 5})
    {
        std::set<int> starts;
        for (uint32_t seed = 0; seed < 64; ++seed)
        {
            // Two proofreaders get the same seed and the same calls, so a start that drew on
            // anything else, such as the clock or a shared generator, would show up as a
            // difference between them.
            CountProofreader a, b;
            for (CountProofreader* p : {&a, &b})
            {
                // The seed has to be set before Start, which picks the first region, and the
                // stride too, because the range of possible starts depends on it.
                p->SeedRandom(seed);
                p->SetBox(glm::vec3(0.0f), glm::vec3(1.0f));
                p->SetupRegions(points);
                p->SetStride(stride);
                p->Start();
            }
            EXPECT_EQ(a.GetCurrentRegion(), b.GetCurrentRegion()) << "one seed, one start";
            starts.insert(a.GetCurrentRegion());
        }
        // The start runs from 0 to stride - 2, and strides 1 and 2 leave only region 0. For stride
        // 5 the starts are 0, 1, 2 and 3.
        const int highest = stride == 1 ? 0 : stride - 2;
        EXPECT_EQ(*starts.begin(), 0) << stride;
        EXPECT_EQ(*starts.rbegin(), highest) << stride;
        // With lowest and highest already fixed, a set of highest + 1 values means that none in
        // between is missing. For stride 5 that asks 64 seeds to hit all four starts, which they
        // would miss only with a tiny probability.
        EXPECT_EQ(static_cast<int>(starts.size()), highest + 1) << stride;
    }

    CountProofreader p;
    p.SetBox(glm::vec3(0.0f), glm::vec3(1.0f));
    p.SetupRegions(points); // 27 regions
    // 1000 points give ceil(cbrt(10)) = 3 divisions, so 27 regions with about 37 points each. The
    // arithmetic below depends on this number, so the test stops here if it differs.
    ASSERT_EQ(p.GetTotalRegions(), 27);
    p.SetStride(10);
    p.SeedRandom(1);
    p.Start();
    // With stride 10 the start is between 0 and 8. The first step therefore reaches 18 at most and
    // must succeed. The second reaches first + 20, which is past the last region 26 when the start
    // is 7 or 8, and may then be refused.
    const int first = p.GetCurrentRegion();
    EXPECT_TRUE(p.NextRegion());
    EXPECT_TRUE(p.NextRegion() || first + 20 >= 27);
    // Taken before going back, so the checks below show that neither the step back nor the step
    // forward again changes the number of regions proofed.
    const int proofed = p.GetRegionsProofed();
    p.PreviousRegion();
    EXPECT_EQ(p.GetRegionsProofed(), proofed);
    const bool moved = p.NextRegion();
    EXPECT_TRUE(moved);
    EXPECT_EQ(p.GetRegionsProofed(), proofed) << "a revisit is not counted again";
    // Runs to the end of the list. A refused step must then leave the current region where it was,
    // even when it is asked for again.
    while (p.NextRegion())
    {
    }
    const int last = p.GetCurrentRegion();
    EXPECT_FALSE(p.NextRegion());
    EXPECT_EQ(p.GetCurrentRegion(), last);
}

// Four of 64 regions proofed, counts 10, 12, 14, 16: mean 13, deviation
// sqrt(5), error sqrt(60/63) sqrt(5) / 2 x 4.3, predicted 832; the session
// python stores, resumed, finished, and printed as python prints it.
TEST(CountProofreaderSession, WorkedExampleAgainstNumpyAndPythonFormatting)
{
    // The store is a subfolder of the scratch folder, which python creates through
    // create_if_missing.
    const std::string dir = OrvTest::MakeScratchDir("proof-example") + "/store";
    // Writes the session byte by byte, so the reader is checked against a layout that does not
    // come from the program's own writer. Each list is preceded by its length as an int32. The 64
    // corners run with x fastest, as in the grid walk. The expected total of 832 is not in the
    // record, so it has to be computed from the counts.
    const std::string session = OrvTest::RunPython(R"PY(
import struct, sys
import plyvel
corners = [(x, y, z) for z in range(4) for y in range(4) for x in range(4)]
times = {0: 1.5, 5: 2.0, 9: 3.25, 13: 4.0}
counts = {0: 10, 5: 12, 9: 14, 13: 16}
rec = struct.pack('<8i', 4, 64, 0, 0, 13, 4, 52, 52)
rec += struct.pack('<15f', 0, 0, 6.25, 0, 0, 0, 1, 1, 1, 0, 0, 0, 4, 4, 4)
rec += struct.pack('<i4i', 4, 0, 5, 9, 13)
rec += struct.pack('<i', 64) + b''.join(struct.pack('<3f', *c) for c in corners)
rec += struct.pack('<i', 4) + b''.join(struct.pack('<if', k, v) for k, v in sorted(times.items()))
rec += struct.pack('<i', 4) + b''.join(struct.pack('<2i', k, v) for k, v in sorted(counts.items()))
db = plyvel.DB(sys.argv[1], create_if_missing=True)
db.put(b'::dirs::default', struct.pack('<i', 7) + b'default')
db.put(b'default::proofSession', rec)
db.close()
print('ok')
)PY",
                                                   {dir})
                                  .output;
    ASSERT_EQ(session, "ok\n");
    // Python has closed the store by now. LevelDB lets only one process hold a store at a time, so
    // opening it earlier would fail.
    ProjectIO::DBAccessor db = StoreTest::OpenStore(dir, false);
    CountProofreader p;
    p.InjectDB(db);
    // The stored session can be read as soon as the database is injected, before Resume takes it
    // over as the current one.
    ASSERT_EQ(p.GetLastSession().regionCorners.size(), 64u);
    ASSERT_TRUE(p.Resume());
    EXPECT_EQ(p.GetCurrentRegion(), 13);
    EXPECT_EQ(p.GetStride(), 4);
    // The squared deviations 9, 1, 1 and 9 are divided by 4, not by 3, which gives sqrt(5) =
    // 2.236. The error is 0.976 x 2.236 / 2 x 4.3 = 4.69 for one region, or about 300 points over
    // all 64.
    const auto stats = p.ComputeStatistics();
    p.Finish();
    const CountProofreader::ProofSession last = p.GetLastSession();
    char numbers[256];
    // The order of the five numbers is the one the script unpacks: mean, deviation, error,
    // predicted total, time. The time expected is the sum of the four region times, 1.5 + 2 + 3.25
    // + 4 = 10.75.
    std::snprintf(numbers, sizeof(numbers), "%.9g %.9g %.9g %.9g %.9g", std::get<0>(stats), std::get<1>(stats),
                  std::get<2>(stats), last.predictedTotal, last.proofreadTime);
    std::string lines;
    // Each line ends with a newline, so the script's split leaves one empty piece at the end,
    // which it drops before comparing.
    for (const std::string& line : p.LastResultLines())
        lines += line + "\n";
    const std::string dirOut = OrvTest::MakeScratchDir("proof-example-out");
    OrvTest::WriteFile(dirOut + "/lines.txt", lines);
    // The script rounds to float32 at the same steps as the program is expected to, because "%f"
    // prints six decimals and would show a value that was kept in double for longer.
    const std::string verdict = OrvTest::RunPython(R"PY(
import sys, math
import numpy as np
f = np.float32
samples = np.array([10, 12, 14, 16], dtype=np.float64)
mean = f(samples.mean())
sd = f(math.sqrt(f(((samples - mean) ** 2).sum()) / f(4)))
err = f(float(f(math.sqrt(f(60) / f(63)))) * (float(sd) / math.sqrt(4)) * 4.3)
predicted = f(64 * mean)
got = [float(x) for x in sys.argv[1].split()]
problems = []
for name, g, w in [('mean', got[0], mean), ('sd', got[1], sd), ('error', got[2], err),
                   ('predicted', got[3], predicted), ('time', got[4], f(10.75))]:
    if f(g) != f(w):
        problems.append('%s: %r != %r' % (name, g, float(w)))
if abs(got[2] - 4.69) > 0.005 or got[3] != 832.0 or abs(64 * got[2] - 300) > 1:
    problems.append('worked example: %r' % got)
b = '<c#20a0d0ff>%s</c>'
want = ['<c#20a0d0ff>Proofread Session Results:</c>',
        b % ('Original Count: %d' % 52), b % ('Final Count: %d' % 52),
        b % ('Total Count Predicted: %f points' % predicted),
        b % ('False Negatives (Additions): %d' % 0), b % ('False Positives (Deletions): %d' % 0),
        b % ('%d of %d Regions Proofed' % (4, 64)), b % ('Average Region Count: %f' % mean),
        b % ('Average Region Variance: +/- %f' % sd),
        b % ('Total Count After Correction: %f +/- %f' % (predicted, f(64) * err)),
        b % ('Total Time to Proof: %f seconds' % f(10.75)),
        '<c#606060ff>Statistics can be exported with counting points</c>',
        '<c#606060ff>from the annotations menu.</c>']
lines = open(sys.argv[2]).read().split('\n')[:-1]
if lines != want:
    problems += ['line: %r != %r' % (a, b_) for a, b_ in zip(lines, want) if a != b_] or ['line count']
print('\n'.join(problems) if problems else 'ok')
)PY",
                                                   {numbers, dirOut + "/lines.txt"})
                                  .output;
    EXPECT_EQ(verdict, "ok\n");
    // The statistics block of the exports: "# " lines for CSV, "* " for JSON.
    const std::string csv = CountProofreader::StatisticsBlock(last, false);
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the rest of the text.
    EXPECT_EQ(csv.rfind("/###\n# Proofreading Statistics\n# 4 of 64 Regions Proofed\n", 0), 0u) << csv;
    EXPECT_NE(csv.find("# Sampling Error: "), std::string::npos);
    EXPECT_EQ(csv.substr(csv.size() - 4), "###\n");
    const std::string json = CountProofreader::StatisticsBlock(last, true);
    EXPECT_EQ(json.rfind("/**\n* Proofreading Statistics\n* 4 of 64", 0), 0u) << json;
    EXPECT_EQ(json.substr(json.size() - 4), "**/\n");
    EXPECT_EQ(CountProofreader::StatisticsBlock(CountProofreader::ProofSession(), false), "");
}

// A stored session is outside data, and its region numbers index the corner list. Each case puts
// one number out of range, and Resume has to refuse the session as a whole.
TEST(CountProofreaderSession, ResumeRefusesRegionsOutsideTheCornerList)
{
    const std::string dir = OrvTest::MakeScratchDir("proof-bad") + "/store";
    ProjectIO::DBAccessor db = StoreTest::OpenStore(dir);
    const std::string key = db.ScopedKey("proofSession");
    // Two corners make 0 and 1 the valid region numbers. This session is the one that must resume;
    // the cases are copies of it with one change.
    CountProofreader::ProofSession good;
    good.totalRegions = 2;
    good.regionsProofed = 1;
    good.stride = 0;
    good.regionCorners = {glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f)};
    good.visitedRegions = {1};
    good.currentRegion = 1;
    // Region 0 was timed but has no count: it samples as 0.
    good.regionTimes = {{0, 1.0f}, {1, 2.0f}};
    good.regionCounts = {{1, 4}};

    // The lambdas in the table capture nothing, so they convert to a plain function pointer.
    struct Case
    {
        const char* name;
        void (*spoil)(CountProofreader::ProofSession&);
    };
    // The current region 2 is just past the last corner and -1 just before the first. The entries
    // for times and counts add a new key through operator[] and leave the valid ones in place.
    // Without corners, no region number is valid.
    const Case table[] = {
        {"visited", [](CountProofreader::ProofSession& s) { s.visitedRegions = {0, 7}; }},
        {"current", [](CountProofreader::ProofSession& s) { s.currentRegion = 2; }},
        {"negative", [](CountProofreader::ProofSession& s) { s.currentRegion = -1; }},
        {"times", [](CountProofreader::ProofSession& s) { s.regionTimes[5] = 1.0f; }},
        {"counts", [](CountProofreader::ProofSession& s) { s.regionCounts[-3] = 1; }},
        {"no corners", [](CountProofreader::ProofSession& s) { s.regionCorners.clear(); }},
    };
    for (const Case& c : table)
    {
        // Spoiling a fresh copy keeps the cases apart, so a refusal can be put down to the one
        // change made in this round.
        CountProofreader::ProofSession bad = good;
        c.spoil(bad);
        // Each round overwrites the same key, and a new proofreader then reads it, so nothing is
        // carried over from the case before.
        ASSERT_TRUE(ProjectIO::DBPutProofSession(db, key, bad));
        CountProofreader p;
        p.InjectDB(db);
        EXPECT_FALSE(p.Resume()) << c.name;
        EXPECT_FALSE(p.HasRegions()) << c.name;
    }
    // The counter-check: the unspoiled session does resume, so the refusals above come from the
    // bad numbers and not from the way the record is stored.
    ASSERT_TRUE(ProjectIO::DBPutProofSession(db, key, good));
    CountProofreader p;
    p.InjectDB(db);
    ASSERT_TRUE(p.Resume());
    // The session was stored with stride 0 and comes back with 1, the same lower limit that
    // SetStride keeps.
    EXPECT_EQ(p.GetStride(), 1);
    EXPECT_EQ(p.GetCurrentRegion(), 1);
    // Region 1 is the last of two, so a step of 1 would leave the list.
    EXPECT_FALSE(p.NextRegion());
    // A sampled region without a count counts 0 instead of throwing.
    const auto stats = p.ComputeStatistics();
    // The samples are 0 for region 0 and 4 for region 1, so the mean is 2. Leaving out the region
    // without a count would give 4.
    EXPECT_EQ(std::get<0>(stats), 2.0f);
}
