// The ray caster's measurement steps without a context: the ray grid, the
// profiles and their plot, surface detection, the median filter, the crop of
// the enlarged grid, area units, the launch box, saving; read-outs and the
// CSV checked by python evaluating the formulas on the same records, and the
// export files read back by python's csv and PIL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "projecttestsupport.h"
#include "projects/raycaster.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "taskmanager/taskmanager.h"

namespace
{
// A box with these half extents along its local axes, centred at c.
glm::mat4 Box(const glm::vec3& half, const glm::vec3& c = glm::vec3(0.0f))
{
    // The scale runs first and the translation second, so columns 0 to 2 hold the half extents and
    // column 3 the centre. The matrix maps the cube from -1 to 1 onto the box; in the opposite
    // order the centre would be scaled too.
    return glm::translate(glm::mat4(1.0f), c) * glm::scale(glm::mat4(1.0f), half);
}

// Compares each component with an absolute tolerance, so a failure names the axis that is off.
void ExpectVec(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// Seventeen significant digits are enough for any double to survive printing and parsing, so
// python computes with exactly the value used here.
std::string Fmt(double v)
{
    std::ostringstream text;
    text.precision(17);
    text << v;
    return text.str();
}

// Documents under a scratch home, the same for the whole run.
std::string DocumentsFolder()
{
    // The static initialiser runs once, on the first call. It redirects HOME and the config folder
    // before the path lookup below, so the exports and the remove_all calls of the later tests act
    // on the scratch home and not on the user's real Documents.
    static const std::string home = [] {
        const std::string folder = OrvTest::MakeScratchDir("raycaster_home");
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder + "/.config").c_str(), 1);
        return folder;
    }();
    // The product's folder inside the user's Documents.
    return QX::FileSystem::GetAbsolutePath("", QX::Location::Documents).string();
}
} // namespace

// The side is 0.8 times the full length of the box's x column, divided by the x voxel size,
// rounded and kept between 1 and 256. The grid is square: the y and z extents do not enter.
TEST(RayCaster, RayGridSizeFollowsTheBoxXExtentInVoxels)
{
    struct Case
    {
        glm::mat4 box;
        glm::vec3 voxel;
        float side;
    };
    // The turn by 0.5 rad spreads the x column over x and y. Its x component alone, about 8.78,
    // would give 0.8 x 17.55 = 14 rays a side; the column's length is still 10 and gives 16.
    const glm::mat4 rotated = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1)) * Box(glm::vec3(10, 1, 1));
    for (const Case& c : {
             Case{Box(glm::vec3(10, 2, 3)), glm::vec3(1), 16.0f},             // 0.8 x 20
             Case{Box(glm::vec3(10, 2, 3)), glm::vec3(2), 8.0f},              // 0.8 x 10
             Case{Box(glm::vec3(0.9375f, 1, 1)), glm::vec3(1), 2.0f},         // 1.5 rounds up
             Case{Box(glm::vec3(0.01f, 1, 1)), glm::vec3(1), 1.0f},           // at least 1
             Case{Box(glm::vec3(1000, 1, 1)), glm::vec3(1), 256.0f},          // at most 256
             Case{rotated, glm::vec3(1), 16.0f},                              // length of the whole column
             Case{Box(glm::vec3(10, 2, 3)), glm::vec3(2, 1, 1), 8.0f},        // x voxel size divides x
         })
    {
        RayCaster caster(nullptr);
        // A new caster starts with a 3 x 3 grid, a size that none of the cases expects, so the
        // later comparison fails if the computation leaves the size alone.
        EXPECT_EQ(caster.GetRayGridSize(), glm::vec2(3.0f));
        caster.SetRayTransform(c.box);
        caster.ComputeRayGridSize(c.voxel);
        EXPECT_EQ(caster.GetRayGridSize(), glm::vec2(c.side)) << c.side;
    }
}

// A profile value is sum over count. A sample with a count of 0 repeats the value of the sample
// before it: ray 0 gives 0, then 6 / 2 = 3, then 3 carried over the gap, then 8 / 2 = 4. A gap at
// the start has nothing to carry and stays 0.
TEST(RayCaster, ProfilesCarrySamplesAndFillThePlot)
{
    RayCaster caster(nullptr);
    // Four rays (a 2 x 2 grid) of four samples.
    const std::vector<std::vector<float>> sums = {{0, 6, 0, 8}, {3, 0, 0, 4}, {0, 0, 9, 0}, {5, 10, 0, 0}};
    const std::vector<std::vector<float>> counts = {{0, 2, 0, 2}, {1, 0, 0, 1}, {0, 0, 3, 0}, {1, 2, 0, 0}};
    // The second set of sums holds a value that appears in none of the expectations, so mixing it
    // into the profiles or the mean would show.
    const std::vector<std::vector<float>> second(4, std::vector<float>(4, 7.0f));
    caster.SetRayProfiles(sums, second, counts);
    EXPECT_TRUE(caster.IsResultReady());
    EXPECT_TRUE(caster.GetNeedsAnalysis());
    EXPECT_EQ(caster.GetSamplesPerRay(), 4);
    const std::vector<std::vector<float>> profiles = {{0, 3, 3, 4}, {3, 3, 3, 4}, {0, 0, 3, 3}, {5, 5, 5, 5}};
    EXPECT_EQ(caster.GetRayProfiles(), profiles);
    // Counts of 0 after the first sample become 1; at k = 0 they stay.
    const std::vector<std::vector<float>> carried = {{0, 2, 1, 2}, {1, 1, 1, 1}, {0, 1, 3, 1}, {1, 2, 1, 1}};
    EXPECT_EQ(caster.GetRayCounts(), carried);
    // Mean profile: raw sums over raw counts per sample.
    const std::vector<float> mean = {8.0f / 2, 16.0f / 4, 9.0f / 3, 12.0f / 3};
    // The mean must come from the data before gaps are filled. At sample 1 the raw counts add up
    // to 2 + 0 + 0 + 2 = 4 and give 16 / 4 = 4; the carried counts would add up to 6 and pull the
    // mean down.
    EXPECT_EQ(caster.GetMeanProfile(), mean);
    // Plot entries round(k x 255 / 4) = 0, 64, 128, 191, divided by the
    // largest mean.
    const std::vector<glm::vec4> plot = caster.GetIntensityVsDistance();
    // The plot always has 256 entries here, though a ray has four samples. The entries between the
    // plotted positions must stay 0, which is why the loop checks every one. The means 4, 4, 3, 4
    // over the largest, 4, give 1, 1, 0.75, 1.
    ASSERT_EQ(plot.size(), 256u);
    for (size_t e = 0; e < plot.size(); ++e)
    {
        float want = 0.0f;
        if (e == 0)
            want = 1.0f;
        else if (e == 64)
            want = 1.0f;
        else if (e == 128)
            want = 0.75f;
        else if (e == 191)
            want = 1.0f;
        EXPECT_EQ(plot[e], glm::vec4(want)) << e;
    }
    // Four rays make a 2 x 2 grid of cell centres in the box's -1 to 1 range, with x running
    // fastest. This order ties a ray's index to its place in the grid.
    const std::vector<glm::vec2> grid = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    EXPECT_EQ(caster.GetRayGrid(), grid);

    // Empty input changes nothing.
    caster.ResetCast();
    // The reset has cleared the ready flag set above, so the flag would rise again if either an
    // empty list or a list holding one empty ray were accepted as a result.
    caster.SetRayProfiles({}, {}, {});
    caster.SetRayProfiles({{}}, {{}}, {{}});
    EXPECT_FALSE(caster.IsResultReady());
    EXPECT_EQ(caster.GetRayTransform(), glm::mat4(0.0f));
}

// The entry is the first sample in the window above a tenth of the level at the window's start,
// the exit the last sample above a tenth of the level at its end. Both are returned as heights in
// the box, entry in x and exit in y, with z left at 0.
TEST(RayCaster, SurfacesFromTheReferenceLevels)
{
    struct Case
    {
        const char* name;
        std::vector<float> mean;
        glm::vec2 range;
        std::vector<std::vector<float>> profiles;
        std::vector<glm::vec3> want;
        int withoutEntry;
    };
    const float n = 8.0f;
    // Centre of a sample along the ray, from the top of the box at +1 down to -1. With eight
    // samples, index 0 lies at 0.875 and index 7 at -0.875. The index -1 of a missing surface
    // lands at 1.125, just outside the box.
    auto at = [&](int index) { return 1.0f - (2.0f * index + 1.0f) / n; };
    // In the first case the thresholds are 1 and 2. The first ray passes 1 at sample 2 and is last
    // above 2 at sample 5; in the second ray, 2 counts as an entry at sample 0 and 2.1 just counts
    // as an exit at sample 7.
    const std::vector<Case> cases = {
        // Reference levels are the first and last samples: 10 and 20.
        {"whole range", {10, 50, 50, 50, 50, 50, 50, 20}, {0.0f, 1.0f},
         {{0, 0, 5, 9, 9, 3, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 2.1f}},
         {{at(2), at(5), 0}, {at(0), at(7), 0}},
         0},
        // Zero at the window's ends: the nearest positive ones inside (4 and
        // 40), so the thresholds are 0.4 and 4.
        {"nearest positive inside", {0, 4, 9, 9, 9, 40, 0, 0}, {0.0f, 1.0f},
         {{0, 0.5f, 1, 1, 5, 5, 1, 0}},
         {{at(1), at(5), 0}},
         0},
        // An entry but no exit (e = -1 < t): both at the window centre.
        {"exit before entry", {10, 10, 10, 10, 10, 10, 10, 100}, {0.0f, 1.0f},
         {{0, 0, 0, 5, 0, 0, 0, 0}},
         {{at(3), at(3), 0}},
         0},
        // Nothing above either level: both stay -1, entry above 1.
        {"no entry", {10, 10, 10, 10, 10, 10, 10, 10}, {0.0f, 1.0f},
         {{0, 0, 0, 0, 0, 0, 0, 0}},
         {{at(-1), at(-1), 0}},
         1},
        // A window of samples 2 to 5 (round(7 x 0.25) = 2, round(7 x 0.75) = 5):
        // levels from samples 2 and 5.
        {"window", {100, 100, 10, 30, 30, 20, 100, 100}, {0.25f, 0.75f},
         {{0, 0, 0, 3, 3, 0, 0, 0}},
         {{at(3), at(4), 0}},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts at a value that no case expects, so the check below also proves that the count is
        // written when it is 0.
        int without = -1;
        const std::vector<glm::vec3> got = RayCaster::FindSurfaces(c.profiles, c.mean, c.range, &without);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ExpectVec(got[i], c.want[i], 1e-6f);
        EXPECT_EQ(without, c.withoutEntry);
    }
}

// An empty ray is a valid result, not an error: the analysis counts as done and the ray is
// reported as having no entry. With four samples the missing index -1 maps to 1 + 1/4 = 1.25.
// Entry and exit coincide there, so the thickness is 0.
TEST(RayCaster, DetectSurfacesWithoutExtentLeavesTheAnalysis)
{
    RayCaster caster(nullptr);
    caster.SetRayTransform(Box(glm::vec3(1)));
    caster.SetRayProfiles({{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{1, 1, 1, 1}});
    caster.DetectSurfaces();
    EXPECT_FALSE(caster.GetNeedsAnalysis());
    EXPECT_EQ(caster.GetRaysWithoutEntry(), 1);
    ASSERT_EQ(caster.GetRayResults().size(), 1u);
    EXPECT_FLOAT_EQ(caster.GetRayResults()[0].x, 1.25f);
    EXPECT_EQ(caster.GetMeanThickness(), 0.0f);
}

// The third argument is the half width v, so 1 means a 3 x 3 window. Rays closer than v to the
// edge lack a full window and keep their values.
TEST(RayCaster, MedianFilterOfSizeThree)
{
    // 3 x 3: only the centre is filtered.
    std::vector<glm::vec3> three;
    for (int i = 0; i < 9; ++i)
        three.emplace_back(static_cast<float>(i * i % 7), static_cast<float>(-i), 0.5f);
    // The filter works in place, so the unfiltered input is kept for comparing the border rays.
    std::vector<glm::vec3> filtered = three;
    RayCaster::MedianFilter(filtered, 3, 1);
    for (int i = 0; i < 9; ++i)
    {
        if (i != 4)
        {
            EXPECT_EQ(filtered[static_cast<size_t>(i)], three[static_cast<size_t>(i)]) << i;
        }
    }
    // Entries 0 1 4 2 2 4 1 0 1 sorted: 0 0 1 1 1 2 2 4 4; exits 0..-8: -4.
    EXPECT_EQ(filtered[4], glm::vec3(1.0f, -4.0f, 0.5f));

    // 4 x 4: the inner 2 x 2, each from its own neighbourhood; a spike is
    // removed, and filter sizes 0 and 1 (v = 0) change nothing.
    std::vector<glm::vec3> four(16, glm::vec3(0.2f, -0.2f, 0.0f));
    // Index 5 is row 1, column 1, so the spike lies in the window of all four inner rays. It is
    // one value out of nine each time and can never be the median; it must vanish without
    // spreading to its neighbours.
    four[5] = glm::vec3(0.9f, -0.9f, 0.0f);
    std::vector<glm::vec3> same = four;
    RayCaster::MedianFilter(same, 4, 0);
    EXPECT_EQ(same, four);
    RayCaster::MedianFilter(four, 4, 1);
    for (const glm::vec3& r : four)
        EXPECT_EQ(r, glm::vec3(0.2f, -0.2f, 0.0f));
}

// Enlarging the box gives the edge rays full filter windows; the crop then drops the margin and
// re-expresses the remaining rays in the original box. Results, profiles, grid and side have to
// change together, since a ray is known only by its index.
TEST(RayCaster, CropKeepsTheInnerRaysInTheUnenlargedBox)
{
    const glm::mat4 base = Box(glm::vec3(2, 5, 2), glm::vec3(10, 0, 0));
    const int inner = 2;
    const int n = inner + 2;  // 4 rays: a margin of 1 a side
    // Only x and z, the axes across the rays, grow: here by 4 / 2 = 2, from half extents of 2 to
    // 4. The depth axis y is untouched, so the entry and exit heights mean the same in both boxes.
    glm::mat4 enlarged = base;
    enlarged[0] *= static_cast<float>(n) / inner;
    enlarged[2] *= static_cast<float>(n) / inner;
    std::vector<glm::vec3> results;
    std::vector<std::vector<float>> profiles;
    std::vector<glm::vec2> grid;
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
        {
            // The inner rays sit at -0.25 and 0.25 in the enlarged box, which is 1 unit either
            // side of the centre. In the base box with its half extent of 2 that is -0.5 and 0.5,
            // the positions expected after the crop.
            grid.emplace_back((k + 0.5f) / n * 2 - 1, (j + 0.5f) / n * 2 - 1);
            results.emplace_back(0.5f, -0.25f, 0.7f);
            profiles.push_back({static_cast<float>(j * n + k)});
        }
    int side = n;
    ASSERT_TRUE(RayCaster::CropRays(results, profiles, grid, side, 1, enlarged, base));
    EXPECT_EQ(side, 2);
    ASSERT_EQ(results.size(), 4u);
    const std::vector<glm::vec2> wantGrid = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    // Each profile holds its ray's old index, row x 4 + column. Rows and columns 1 and 2 survive:
    // 5, 6, 9 and 10.
    const std::vector<std::vector<float>> wantProfiles = {{5}, {6}, {9}, {10}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(grid[i].x, wantGrid[i].x, 1e-6f);
        EXPECT_NEAR(grid[i].y, wantGrid[i].y, 1e-6f);
        ExpectVec(results[i], glm::vec3(0.5f, -0.25f, 0.0f), 1e-6f);
    }
    EXPECT_EQ(profiles, wantProfiles);

    // A margin that leaves nothing: false, nothing changed.
    std::vector<glm::vec3> before = results;
    int small = 2;
    // Two rays a side less a margin of 1 on both sides leaves 0, so the crop refuses.
    EXPECT_FALSE(RayCaster::CropRays(results, profiles, grid, small, 1, enlarged, base));
    EXPECT_EQ(small, 2);
    EXPECT_EQ(results, before);
}

// Area and volume factors are the square and cube of the same length unit. An empty or
// unrecognised unit falls back to a factor of 1, so numbers pass through unscaled instead of
// becoming 0. The lone byte B5 is not the UTF-8 form of the unit and counts as unrecognised.
TEST(RayCaster, AreaAndVolumeUnits)
{
    struct Case
    {
        std::string unit;
        double area;
        double cc;
        double e;
    };
    // The edges multiply to 24 cubic units. One cubic micrometre is 1e-12 cc, which gives 24e-12.
    const glm::vec3 voxel(2.0f, 3.0f, 4.0f);
    for (const Case& c : {Case{"nm", 1e-18, 24e-21, 0.001}, Case{"\xCE\xBCm", 1e-12, 24e-12, 1.0},
                          Case{"mm", 1e-6, 24e-3, 1000.0}, Case{"cm", 1e-4, 24.0, 10000.0},
                          Case{"m", 1.0, 24e6, 1e6}, Case{"", 1.0, 24.0, 1.0}, Case{"\xB5m", 1.0, 24.0, 1.0},
                          Case{"??", 1.0, 24.0, 1.0}})
    {
        SCOPED_TRACE(c.unit);
        EXPECT_DOUBLE_EQ(RayCaster::AreaInSquareMetres(1.0, c.unit), c.area);
        // The tolerance is relative, because the volumes run from 24e-21 to 24e6 and one absolute
        // bound could not serve both ends.
        EXPECT_NEAR(RayCaster::VoxelVolumeCc(voxel, c.unit), c.cc, c.cc * 1e-12);
        EXPECT_DOUBLE_EQ(RayCaster::MicrometresPerUnit(c.unit), c.e);
    }
}

// The launch box looks straight down the volume's z axis: local y becomes z and local z becomes
// -y, which keeps the axes right-handed. The face is a square of the shorter side in x and y. For
// 128 x 100 x 40 the half side is 50 and the half depth 20, so the corner (1, 1, 1) lands at (50,
// -50, 20).
TEST(RayCaster, LaunchBoxOfACentredVolume)
{
    for (const glm::vec3 size : {glm::vec3(128.0f), glm::vec3(128.0f, 100.0f, 40.0f), glm::vec3(30.0f, 90.0f, 7.0f)})
    {
        UserCoordinateFrameTransformation placement;
        placement.SetBoundingBox(-0.5f * size, 0.5f * size);
        placement.Reset();
        const glm::mat4 box = RayCaster::LaunchBox(placement);
        const float half = 0.5f * std::min(size.x, size.y);
        const float depth = 0.5f * size.z;
        // The entry face is the top face, the exit face the bottom face.
        for (float x : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
            {
                ExpectVec(glm::vec3(box * glm::vec4(x, 1, z, 1)), glm::vec3(x * half, -z * half, depth), 1e-3f);
                ExpectVec(glm::vec3(box * glm::vec4(x, -1, z, 1)), glm::vec3(x * half, -z * half, -depth), 1e-3f);
            }
    }
}

// A save happens only while one is pending, and it uses the request up. It stores the box under
// the current counter, raises the counter, then clears the live box and raises both refresh flags.
// The copy has to precede the clearing, or a zero matrix would be stored.
TEST(RayCaster, SaveSiteNeedsAPendingSave)
{
    RayCaster caster(nullptr);
    caster.SetRayTransform(Box(glm::vec3(2)));
    caster.SaveSite();
    EXPECT_TRUE(caster.GetSavedSites().empty());
    EXPECT_EQ(caster.GetSiteCounter(), 0);
    EXPECT_EQ(caster.GetRayTransform(), Box(glm::vec3(2)));
    EXPECT_EQ(caster.GetRefreshFlags(), glm::u8vec2(0, 0));

    caster.SetPendingSave(1);
    caster.SaveSite();
    ASSERT_EQ(caster.GetSavedSites().size(), 1u);
    EXPECT_EQ(caster.GetSavedSites().begin()->first, 0);
    EXPECT_EQ(caster.GetSavedSites().begin()->second.box, Box(glm::vec3(2)));
    EXPECT_EQ(caster.GetSiteCounter(), 1);
    EXPECT_EQ(caster.GetPendingSave(), 0);
    EXPECT_EQ(caster.GetRayTransform(), glm::mat4(0.0f));
    EXPECT_EQ(caster.GetRefreshFlags(), glm::u8vec2(1, 1));
    // The request was used up by the save before, so a repeated call must not store the cleared
    // box as a second site.
    caster.SaveSite();
    EXPECT_EQ(caster.GetSavedSites().size(), 1u);
    caster.DeleteSavedSites();
    EXPECT_TRUE(caster.GetSavedSites().empty());
    EXPECT_EQ(caster.GetSiteCounter(), 0);
}

namespace
{
// The python side of the read-out checks: argv[1] the records and inputs
// (one "key value..." a line), argv[2] our label texts (separated by a NUL),
// argv[3] our CSV. The formulas are written out again here.
const char* const k_readoutCheck = R"PY(
import csv, io, sys
import numpy as np
f32 = lambda s: float(np.float32(float(s)))
sites, inp = [], {}
for line in open(sys.argv[1]).read().splitlines():
    parts = line.split(' ')
    if parts[0] == 'site':
        t, mg, p, sg, a, mc, ms = parts[1:]
        sites.append(dict(t=f32(t), mg=f32(mg), p=f32(p), sg=float(sg), a=f32(a), mc=float(mc), ms=float(ms)))
    else:
        inp[parts[0]] = ' '.join(parts[1:])
unit = bytes.fromhex(inp.get('unit', '')).decode('utf-8')
S, e, N, G, w = float(inp['S']), float(inp['e']), float(inp['N']), int(inp['G']), float(inp['w'])
ratio, R = inp['ratio'] == '1', float(inp['R'])
def div(a, b):
    if b == 0:
        return float('nan') if a == 0 or a != a else float('inf') * (1 if a > 0 else -1)
    return a / b
def readouts(r):
    vb = S * r['mc']
    if ratio:
        W = div(r['ms'], r['mc']) * R * vb
        Wp = div(G, N) * R * S * N
        D = div(r['ms'], r['mc']) * R
    else:
        W = div(w, G) * r['ms']
        Wp = w
        D = div(W, vb)
    B = div(Wp, G) * div(r['sg'], r['a'])
    K = div((e * r['t']) * r['p'], B)
    return B, D, K, Wp
known = unit != ''
labels = open(sys.argv[2], 'rb').read().decode('utf-8').split('\0')
bad = 0
for r, got in zip(sites, labels):
    B, D, K, Wp = readouts(r)
    want = ('Average Thickness: %f %s\nBasis Weight: %f %s\nAverage Porosity: %f\nVolumetric Density: %f g/cc\n'
            'Capacity: %f %s') % (r['t'], unit, B, 'g/m\u00b2' if known else 'g/unknown unit\u00b2', r['p'], D, K,
                                 'cc/g' if known else 'unknown unit/g')
    if got != want:
        print('label differs:\n%r\n%r' % (got, want)); bad = 1
raw = open(sys.argv[3], 'rb').read()
head = raw.split(b'\n')[0]
if known:
    wanthead = ('Filename, Site Number, Basis Weight (g/m\u00b2), Average Thickness (%s), Average Porosity, Volumetric '
                'Density (g/cc), Capacity (cc/g), , Average Gray Level, Site Gray Level Sum, Cross-Sectional Area '
                '(m\u00b2), Site Gray Level / Cross-Sectional Area, Sample Weight (g), Sample Gray Level Sum'
                % unit.replace('\u03bc', '\u00b5')).encode('latin-1')
else:
    wanthead = (b'Filename, Site Number, Basis Weight (g/unknown unit), Average Thickness (unknown Unit), Average '
                b'Porosity, Volumetric Density (g/unknown unit), Capacity (unknown unit/g), , Average Gray Level, Gray '
                b'Level Sum, Cross-Sectional Area (unknown Unit),Site Gray Level / Cross-Sectional Area, Sample Weight '
                b'(g), Sample Gray Level Sum')
if head != wanthead:
    print('header differs:\n%r\n%r' % (head, wanthead)); bad = 1
rows = list(csv.reader(io.StringIO(raw.decode('latin-1'), newline=''), skipinitialspace=True))
if len(rows) != len(sites) + 1:
    print('rows', len(rows)); bad = 1
g = lambda v: '%g' % v
for i, (r, row) in enumerate(zip(sites, rows[1:])):
    B, D, K, Wp = readouts(r)
    want = [inp['name'], str(i + 1), g(B), g(r['t']), g(r['p']), g(D), g(K), '', g(r['mg']), g(r['sg']), g(r['a']),
            g(div(r['sg'], r['a'])), g(Wp), str(G)]
    if row != want:
        print('row differs:\n%r\n%r' % (row, want)); bad = 1
print('checked %d sites' % len(sites))
sys.exit(bad)
)PY";

// The unit travels as hex because it may be empty or hold bytes above 127, and the data file is
// split into lines and words. The loop variable is unsigned so that a byte such as CE prints as
// two digits and is not sign-extended.
std::string Hex(const std::string& bytes)
{
    std::string out;
    char buffer[3];
    for (unsigned char c : bytes)
    {
        std::snprintf(buffer, sizeof(buffer), "%02x", c);
        out += buffer;
    }
    return out;
}
} // namespace

// Each record is written to the data file in the order in which the script unpacks it: thickness,
// mean gray, porosity, site sum, area, mid-band count, mid-band sum. A field added or moved on one
// side has to be changed on the other.
TEST(RayCaster, ReadoutsAndCsvFieldsEqualTheFormulas)
{
    std::vector<SiteRecord> records(3);
    // The mid-band sum over the mid-band count equals the mean gray in each record: 436250 / 5000
    // = 87.25.
    records[0] = {41.5f, 87.25f, 0.125f, 123456789.0, 2.5e-9f, 5000.0, 436250.0, glm::mat4(1.0f)};
    records[1] = {12.0f, 200.0f, 0.5f, 98765.0, 3.0f, 17.0, 3400.0, glm::mat4(1.0f)};
    // A zero area: infinite read-outs, printed as such.
    records[2] = {3.0f, 10.0f, 0.25f, 400.0, 0.0f, 4.0, 40.0, glm::mat4(1.0f)};
    for (const std::string& unit : {std::string(), std::string("\xCE\xBCm")})
        for (bool ratio : {false, true})
        {
            SCOPED_TRACE(Hex(unit) + (ratio ? " ratio" : ""));
            SiteReadoutInputs in;
            in.unit = unit;
            in.voxelVolumeCc = RayCaster::VoxelVolumeCc(glm::vec3(0.5f, 0.5f, 2.0f), unit);
            in.micrometresPerUnit = RayCaster::MicrometresPerUnit(unit);
            in.voxelCount = 128.0 * 128.0 * 128.0;
            // An integer, and the CSV must print it in full. The other numbers go through %g,
            // which would shorten a value with more than six digits.
            in.totalGray = 300000000ull;
            in.sampleWeight = 0.75;
            in.ratioMode = ratio;
            // Used only in ratio mode, where density is mean gray times this ratio: 200 x 0.003 =
            // 0.6 for the second record. In weight mode the same record, without a unit, gives
            // (0.75 / 3e8) x 3400 / (0.5 x 17) = 1e-6.
            in.densityRatio = 0.003;
            std::map<int, SiteRecord> sites;
            std::string labels;
            std::ostringstream data;
            data.precision(17);
            for (size_t i = 0; i < records.size(); ++i)
            {
                const SiteRecord& r = records[i];
                // The keys start at 0, while the script expects the site numbers in the CSV to
                // start at 1.
                sites[static_cast<int>(i)] = r;
                // The label texts contain newlines, so a NUL separates them. It is appended as a
                // character; as a string literal it would count as empty and add nothing.
                if (i)
                    labels += '\0';
                labels += RayCaster::ReadoutText(r, RayCaster::ComputeReadouts(r, in), unit);
                data << "site " << r.thickness << " " << r.meanGray << " " << r.porosity << " " << r.siteGraySum
                     << " " << r.area << " " << r.midBandVoxelCount << " " << r.midBandGraySum << "\n";
            }
            data << "unit " << Hex(unit) << "\nS " << Fmt(in.voxelVolumeCc) << "\ne " << Fmt(in.micrometresPerUnit)
                 << "\nN " << Fmt(in.voxelCount) << "\nG " << in.totalGray << "\nw " << Fmt(in.sampleWeight)
                 << "\nratio " << (ratio ? 1 : 0) << "\nR " << Fmt(in.densityRatio) << "\nname sheet\n";
            const std::string folder = OrvTest::MakeScratchDir("readouts");
            OrvTest::WriteFile(folder + "/data.txt", data.str());
            OrvTest::WriteFile(folder + "/labels.txt", labels);
            OrvTest::WriteFile(folder + "/out.csv", RayCaster::CsvText("sheet", sites, in));
            const OrvTest::ProcessResult checked = OrvTest::RunPython(
                k_readoutCheck, {folder + "/data.txt", folder + "/labels.txt", folder + "/out.csv"});
            // The script exits with 1 after any mismatch and prints both versions, which become
            // the failure message.
            EXPECT_EQ(checked.exitCode, 0) << checked.output;
        }
}

// A field is quoted when it holds a comma, a quote or a newline, and inner quotes are doubled. In
// Latin-1 the Greek mu becomes the micro sign B5. A character with no Latin-1 form gives a single
// question mark however many bytes it takes, and so does a sequence cut off at the end.
TEST(RayCaster, CsvFieldsAndLatin1)
{
    EXPECT_EQ(RayCaster::CsvField("plain"), "plain");
    EXPECT_EQ(RayCaster::CsvField("a,b\"c"), "\"a,b\"\"c\"");
    EXPECT_EQ(RayCaster::CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(RayCaster::ToLatin1("\xCE\xBCm"), "\xB5m");
    EXPECT_EQ(RayCaster::ToLatin1("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), "caf\xE9 ? ?");
    EXPECT_EQ(RayCaster::ToLatin1("cut\xC3"), "cut?");
    // A unit that needs quoting is quoted with its whole header field.
    SiteReadoutInputs in;
    in.unit = "a,\"b";
    const std::string header = RayCaster::CsvText("p", {}, in);
    // The opening quote follows a space after the comma, so a reader has to skip initial spaces,
    // as the python checks do, to see the field as quoted.
    EXPECT_NE(header.find(", \"Average Thickness (a,\"\"b)\", Average Porosity"), std::string::npos) << header;
}

namespace
{
// A small project on disk with a chosen unit and a sample weight of 2, for the tests that export
// through a caster.
struct ExportProject
{
    ProjectIO::Project file;
    explicit ExportProject(const std::string& unit)
        : file(ProjectTest::WriteSmallProject("raycaster_export", 1))
    {
        file.SetVoxelUnit(unit);
        file.SetSampleWeight(2.0f);
    }
};

// A ray caster of a project named "sheet" over an emptied Documents folder.
struct ExportRig
{
    // Members are built in this order and destroyed in reverse. The home folder is redirected
    // before the project is written, and the project outlives the caster that was given it.
    std::string documents = DocumentsFolder();
    ExportProject project;
    RayCaster caster{nullptr};
    explicit ExportRig(const std::string& unit) : project(unit)
    {
        boost::filesystem::remove_all(documents);
        caster.SetProject(project.file, "sheet");
    }
};

// Lists one level only, folders included. The error code overloads turn a missing folder into an
// empty list instead of an exception, and sorting removes the file system's arbitrary order.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(RayCaster, ExportWritesInsideTheRayCasterFolder)
{
    const std::string documents = DocumentsFolder();
    ExportProject project("\xCE\xBCm");
    struct Case
    {
        std::string name;
        std::string prefix;  // what the file names start with
    };
    // Slashes and the newline become underscores in the file name, while commas and quotes stay.
    // Left as it is, "../x" would climb out of the RayCaster folder into Documents.
    for (const Case& c : {Case{"a,b\"c", "a,b\"c"}, Case{"../x", ".._x"}, Case{"/etc/y\n", "_etc_y_"}})
    {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all(documents);
        RayCaster caster(nullptr);
        caster.SetProject(project.file, c.name);
        caster.SetPendingSave(1);
        caster.SaveSite();
        caster.SetPendingSave(1);
        caster.SaveSite();
        ASSERT_TRUE(caster.ExportCSV());
        // Two exports in one second do not share a file.
        ASSERT_TRUE(caster.ExportCSV());
        const std::vector<std::string> files = FilesIn(documents + "/RayCaster");
        ASSERT_EQ(files.size(), 2u);
        // Documents must hold the RayCaster folder and nothing else, which catches a file written
        // one level too high.
        EXPECT_EQ(FilesIn(documents), std::vector<std::string>{"RayCaster"});
        for (const std::string& file : files)
        {
            EXPECT_EQ(file.compare(0, c.prefix.size(), c.prefix), 0) << file;
            EXPECT_EQ(file.substr(file.size() - 4), ".csv");
        }
        EXPECT_NE(files[0], files[1]);
        // The first column must hold the project name unaltered, unlike the file name. For the
        // name ending in a newline this works only if the field is quoted and the file is opened
        // with newline='', so that the reader sees the line break inside the quotes.
        const OrvTest::ProcessResult read = OrvTest::RunPython(R"PY(
import csv, sys
with open(sys.argv[1], encoding='latin-1', newline='') as f:
    rows = list(csv.reader(f, skipinitialspace=True))
head = open(sys.argv[1], 'rb').read().split(b'\n')[0]
assert b'Basis Weight (g/m\xb2), Average Thickness (\xb5m)' in head, head
assert len(rows) == 3, rows
assert [r[0] for r in rows[1:]] == [sys.argv[2]] * 2, rows
assert [r[1] for r in rows[1:]] == ['1', '2'], rows
assert all(len(r) == 14 for r in rows), rows
)PY",
                                                               {documents + "/RayCaster/" + files[0], c.name});
        EXPECT_EQ(read.exitCode, 0) << read.output;
    }
}

TEST(RayCaster, AnUnwritableFolderIsReportedNotExported)
{
    ExportRig rig("");
    const std::string& documents = rig.documents;
    // The rig has removed the Documents folder, so it is made again before the blocking file can
    // be written.
    boost::filesystem::create_directories(documents);
    // A file where the folder should be.
    OrvTest::WriteFile(documents + "/RayCaster", "not a folder");
    EXPECT_FALSE(rig.caster.ExportCSV());
    boost::filesystem::remove(documents + "/RayCaster");
}

// The CSV export comes first because it fixes the base name that the picture then shares. The
// frame is handed over afterwards, and a task writes the PNG.
TEST(RayCaster, TheExportFrameBecomesAPngOf1024)
{
    ExportRig rig("");
    const std::string& documents = rig.documents;
    ExportProject& project = rig.project;
    RayCaster& caster = rig.caster;
    caster.RequestExport(1);
    ASSERT_TRUE(caster.ExportCSV());
    // The frame is neither square nor of the final size. Red grows with x and green with y, so the
    // corners and edges of the picture show whether it was flipped, cropped or had its channels
    // swapped; the constant blue shows any other change of colour.
    Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(640, 480, 1));
    for (int y = 0; y < 480; ++y)
    {
        unsigned char* line = frame.GetScanLinePtr(y, 0);
        for (int x = 0; x < 640; ++x)
        {
            line[x * 3] = static_cast<unsigned char>(x * 255 / 639);
            line[x * 3 + 1] = static_cast<unsigned char>(y * 255 / 479);
            line[x * 3 + 2] = 40;
        }
    }
    caster.OnExportFrame(frame);
    // The picture is written by a task, so neither the file nor the lowered request can be relied
    // on before this wait.
    TaskManager::GetInstance()->Wait();
    EXPECT_EQ(caster.GetExportRequested(), 0);
    const std::string png = documents + "/" + caster.GetLastExportBase() + ".png";
    const OrvTest::ProcessResult read = OrvTest::RunPython(R"PY(
import sys
import numpy as np
from PIL import Image
im = Image.open(sys.argv[1])
assert im.size == (1024, 1024), im.size
a = np.asarray(im.convert('RGB')).astype(int)
# Rows come bottom-up from the renderer: the top of the picture is y = 479.
assert a[5, 5, 1] > 240 and a[-5, 5, 1] < 15, (a[5, 5], a[-5, 5])
assert a[512, 5, 0] < 15 and a[512, -5, 0] > 240, (a[512, 5], a[512, -5])
assert abs(a[:, :, 2] - 40).max() <= 2
)PY",
                                                           {png});
    EXPECT_EQ(read.exitCode, 0) << read.output;

    // A ray caster gone before its picture task runs: the picture is still
    // written, and the task touches nothing of it.
    std::string second;
    {
        RayCaster gone(nullptr);
        gone.SetProject(project.file, "gone");
        gone.RequestExport(1);
        ASSERT_TRUE(gone.ExportCSV());
        // The path is taken while the caster still exists; the scope then ends, possibly before
        // the task has started.
        second = documents + "/" + gone.GetLastExportBase() + ".png";
        gone.OnExportFrame(frame);
    }
    TaskManager::GetInstance()->Wait();
    EXPECT_TRUE(boost::filesystem::exists(second));
}

TEST(RayCaster, OneCsvPerExportRequest)
{
    ExportRig rig("");
    const std::string& documents = rig.documents;
    RayCaster& caster = rig.caster;
    caster.RequestExport(1);
    // The request stays raised until the picture is written: one file.
    for (int frame = 0; frame < 3; ++frame)
        caster.Update(0.016f);
    // This is the CSV. The request is still raised, so the second and third updates must have seen
    // that it was already served.
    EXPECT_EQ(FilesIn(documents + "/RayCaster").size(), 1u);
    // The content of the picture does not matter here, only that a file is written and the request
    // lowered.
    Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(8, 8, 1));
    ASSERT_TRUE(caster.WriteExportImage(frame, caster.GetLastExportBase() + ".png"));
    EXPECT_EQ(caster.GetExportRequested(), 0);
    caster.Update(0.016f);
    // The second file is the PNG just written; the update after it added no CSV, because the
    // request is down.
    EXPECT_EQ(FilesIn(documents + "/RayCaster").size(), 2u);
    // A new request writes a new file.
    caster.RequestExport(1);
    caster.Update(0.016f);
    caster.Update(0.016f);
    // Two updates after the new request add one CSV, not two.
    EXPECT_EQ(FilesIn(documents + "/RayCaster").size(), 3u);
}

// A shared box is usable only if every element is finite and the matrix has an inverse.
TEST(RayCaster, SharedBoxesMustBeFiniteAndInvertible)
{
    const float nan = std::nanf("");
    glm::mat4 withNan = Box(glm::vec3(2));
    withNan[1][2] = nan;
    glm::mat4 withInf = Box(glm::vec3(2));
    // The infinity sits in the translation, so a check of the three axes alone would miss it.
    withInf[3][0] = INFINITY;
    EXPECT_TRUE(RayCaster::IsUsableSharedTransform(Box(glm::vec3(2, 3, 4), glm::vec3(5))));
    EXPECT_TRUE(RayCaster::IsUsableSharedTransform(glm::mat4(1.0f)));
    EXPECT_FALSE(RayCaster::IsUsableSharedTransform(withNan));
    EXPECT_FALSE(RayCaster::IsUsableSharedTransform(withInf));
    // A zero half extent flattens the box: the determinant is 2 x 0 x 4 = 0, although every
    // element is finite.
    EXPECT_FALSE(RayCaster::IsUsableSharedTransform(Box(glm::vec3(2, 0, 4))));
    // The zero matrix is also what a reset caster holds, so a cleared box is refused as well.
    EXPECT_FALSE(RayCaster::IsUsableSharedTransform(glm::mat4(0.0f)));
}
