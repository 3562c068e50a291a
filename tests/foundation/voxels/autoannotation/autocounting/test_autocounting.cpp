// Automatic counting's parts: merging of candidates, the CPU and card
// climbers against a numpy transcription of the climb (autocounting.py),
// and the tile walk against numpy-built tree boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../../marchingcubesgl/gpupasses.h"
#include "counttest.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/octree/volumetexture.h"

namespace
{
// The Python side is read into a string and handed to RunPython as source text, so one script
// serves the tests through its first argument: "weight", "field", "climb" or "tree".
std::string Script()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/autocounting.py");
}

// Nine significant digits are enough for a float to survive the trip through text, so the script
// works on the same values as the C++ side.
std::string Num(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

using CountTest::ParsePoints;

// Orders by x, then y, then z. Merged points come out in an order the tests don't fix, so lists
// are brought into this order before they are compared by index.
void Sort(std::vector<glm::vec3>& points)
{
    std::sort(points.begin(), points.end(), [](const glm::vec3& a, const glm::vec3& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    });
}

// Compares index by index, so both lists must already be in the same order. The tolerance grows
// with the wanted value but has a floor: 1e-4 for 0.5, 0.02 for 200.
void ExpectSamePoints(std::vector<glm::vec3> got, std::vector<glm::vec3> want)
{
    // Stops the loop below from indexing past the shorter list. The ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[i][c], want[i][c], 1e-4f * std::max(1.0f, std::fabs(want[i][c]))) << i << " " << c;
}

// Kernel a along x; the merge radius is 2a.
Climber MergerOf(float a)
{
    return Climber(glm::vec3(1.0f), glm::vec3(a, 1.0f, 1.0f));
}

TEST(MergePoints, CollapsesAndSeparates)
{
    {
        Climber c = MergerOf(4.0f);
        // Progress is 0 before a climber's first merge, which is why this block starts with a new
        // one.
        EXPECT_FLOAT_EQ(c.GetMergeProgress(), 0.0f);
        const std::vector<glm::vec3> one = c.MergePoints({glm::vec3(1.5f, -2.0f, 3.0f)});
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0], glm::vec3(1.5f, -2.0f, 3.0f));
        EXPECT_EQ(c.GetMergeProgress(), 1.0f) << "exactly 1 after the five phases";
    }
    {
        Climber c = MergerOf(4.0f);
        // Ten coincident points must come back as one. The coordinates are small whole numbers, so
        // their sums and means are exact in float and the check can use equality.
        const std::vector<glm::vec3> ten = c.MergePoints(std::vector<glm::vec3>(10, glm::vec3(7.0f, 8.0f, -9.0f)));
        ASSERT_EQ(ten.size(), 1u);
        EXPECT_EQ(ten[0], glm::vec3(7.0f, 8.0f, -9.0f));
    }
    // At d = 8 = 2a the two balls only touch, so their lens has no volume and the weight is 0; 8.5
    // and 30 lie beyond that.
    for (float d : {8.0f, 8.5f, 30.0f})
    {
        Climber c = MergerOf(4.0f);
        std::vector<glm::vec3> two = c.MergePoints({glm::vec3(0.0f), glm::vec3(0.0f, d, 0.0f)});
        Sort(two);
        ASSERT_EQ(two.size(), 2u) << d;
        EXPECT_EQ(two[0], glm::vec3(0.0f));
        EXPECT_EQ(two[1], glm::vec3(0.0f, d, 0.0f));
    }
    {
        // With no candidates the merge still has to report 1, or a caller waiting for the progress
        // to finish would wait on.
        Climber c = MergerOf(4.0f);
        EXPECT_TRUE(c.MergePoints({}).empty());
        EXPECT_EQ(c.GetMergeProgress(), 1.0f);
    }
}

// Multiplicities 3 and 1: both clusters hold both points, whichever seeds.
TEST(MergePoints, WeightedCentreOfThreeToOne)
{
    const float a = 4.0f;
    for (float d : {1.0f, 3.0f, 4.5f})
    {
        // Guards the premise that the pair merges at all. At d = 4.5 the lens is about 0.245 of
        // one ball and the union 1.755, so the weight is about 0.14, still above 0.1.
        ASSERT_GT(Climber::OverlapWeight(d, a), 0.1f);
        Climber c = MergerOf(a);
        const glm::vec3 p1(10.0f, 0.0f, 0.0f);
        const glm::vec3 p2(10.0f + d, 0.0f, 0.0f);
        // The copies of p1 are split by p2, so duplicates have to be counted wherever they stand
        // in the list. For d = 1 the centre is (3 x 10 + 11) / 4 = 10.25.
        const std::vector<glm::vec3> merged = c.MergePoints({p1, p2, p1, p1});
        ASSERT_EQ(merged.size(), 1u) << d;
        EXPECT_NEAR(merged[0].x, (3.0f * p1.x + p2.x) / 4.0f, 1e-5f) << d;
    }
}

// W against the lens volume of two balls; d = a gives 5/27; pairs at or below
// 0.1 stay apart.
TEST(MergePoints, OverlapWeightIsTheLensOverUnion)
{
    const float a = 3.0f;
    std::vector<std::string> args = {"weight", Num(a)};
    // The distances run from nearly coincident through a = 3 to just under, exactly at and beyond
    // 2a = 6, where the balls part.
    const std::vector<float> ds = {0.25f, 1.0f, 2.5f, 3.0f, 4.0f, 5.5f, 5.99f, 6.0f, 7.0f};
    for (float d : ds)
        args.push_back(Num(d));
    const OrvTest::ProcessResult r = OrvTest::RunPython(Script(), args);
    ASSERT_EQ(r.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(r.output);
    // The script prints one line per distance in argument order; the count must agree before lines
    // are paired with distances by index.
    ASSERT_EQ(lines.size(), ds.size());
    for (size_t i = 0; i < ds.size(); ++i)
        EXPECT_NEAR(Climber::OverlapWeight(ds[i], a), std::stof(lines[i]), 2e-6f) << ds[i];
    EXPECT_EQ(Climber::OverlapWeight(0.0f, a), 1.0f);
    // At d = a the lens is 5/16 of one ball, so the union is 2 - 5/16 = 27/16 and the ratio 5/27.
    EXPECT_NEAR(Climber::OverlapWeight(a, a), 5.0f / 27.0f, 1e-6f);

    // The largest distance along x whose weight is still above 0.1, by
    // bisection on the float line: one step further they stay apart.
    float lo = a;
    // The bisection keeps the weight above 0.1 at lo and at or below 0.1 at hi. It starts true:
    // 5/27 is about 0.185 at a, and the weight is 0 at 2a.
    float hi = 2.0f * a;
    for (;;)
    {
        const float mid = lo + (hi - lo) / 2.0f;
        // Once lo and hi are neighbouring floats the midpoint rounds to one of them. Without this
        // exit the loop would never end.
        if (mid == lo || mid == hi)
            break;
        if (Climber::OverlapWeight(mid, a) > 0.1f)
            lo = mid;
        else
            hi = mid;
    }
    // The threshold is strict: a pair must weigh more than 0.1 to merge, so hi stays two points
    // while lo, one float step closer, becomes one.
    ASSERT_LE(Climber::OverlapWeight(hi, a), 0.1f);
    Climber apart = MergerOf(a);
    EXPECT_EQ(apart.MergePoints({glm::vec3(0.0f), glm::vec3(hi, 0.0f, 0.0f)}).size(), 2u);
    Climber together = MergerOf(a);
    EXPECT_EQ(together.MergePoints({glm::vec3(0.0f), glm::vec3(lo, 0.0f, 0.0f)}).size(), 1u);
    Climber atA = MergerOf(a);
    EXPECT_EQ(atA.MergePoints({glm::vec3(0.0f), glm::vec3(a, 0.0f, 0.0f)}).size(), 1u);
}

// Read from another thread while a large merge runs, the progress never
// falls, stays within 0..1 and ends at exactly 1.
TEST(MergePoints, ProgressRisesToOne)
{
    // All 60000 points are distinct: x and y repeat after 97 x 89 = 8633 steps and z after 7, so
    // all three repeat only after 60431. Neighbours along x are 2 apart, equal to the kernel, so
    // there is plenty to merge.
    std::vector<glm::vec3> candidates;
    for (int i = 0; i < 60000; ++i)
        candidates.emplace_back(static_cast<float>(i % 97) * 2.0f, static_cast<float>(i / 97 % 89) * 2.0f,
                                static_cast<float>(i % 7));
    Climber climber = MergerOf(2.0f);
    // Tells the reader thread to stop. The vector seen belongs to that thread until the join, so
    // it needs no lock as long as nothing here touches it earlier.
    std::atomic<bool> done{false};
    std::vector<float> seen;
    std::thread reader([&] {
        while (!done.load())
            seen.push_back(climber.GetMergeProgress());
    });
    climber.MergePoints(candidates);
    // The flag must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_GE(seen[i], seen[i - 1]) << i;
    // The values were just shown not to fall, so checking the first against 0 and the last against
    // 1 bounds all those in between.
    EXPECT_GE(seen.front(), 0.0f);
    EXPECT_LE(seen.back(), 1.0f);
    EXPECT_EQ(climber.GetMergeProgress(), 1.0f);
}

// A, B, C in a row, A-B and B-C overlapping, A-C not.
TEST(MergePoints, ThreeInARow)
{
    // Distance 5 at a = 4 gives a weight of about 0.102, barely over the threshold, while A and C
    // are 10 apart, past 2a = 8, and share nothing. A larger step or a smaller a would break the
    // chain.
    const float a = 4.0f;
    const glm::vec3 A(0.0f), B(5.0f, 0.0f, 0.0f), C(10.0f, 0.0f, 0.0f);
    ASSERT_LE(Climber::OverlapWeight(10.0f, a), 0.1f);
    {
        // B ranks first: one cluster of all three.
        Climber c = MergerOf(a);
        const std::vector<glm::vec3> merged = c.MergePoints({A, B, C});
        ASSERT_EQ(merged.size(), 1u);
        // Each point counts once: (0 + 5 + 10) / 3 = 5.
        EXPECT_NEAR(merged[0].x, 5.0f, 1e-5f);
    }
    {
        // A ranks first (multiplicity 4): {A, B}, then C seeds {B, C}.
        Climber c = MergerOf(a);
        std::vector<glm::vec3> merged = c.MergePoints({A, A, A, A, B, C});
        Sort(merged);
        ASSERT_EQ(merged.size(), 2u);
        // B counts in both clusters. The first centre is (4 x 0 + 5) / 5 = 1, the second (5 + 10)
        // / 2 = 7.5.
        EXPECT_NEAR(merged[0].x, 1.0f, 1e-5f);
        EXPECT_NEAR(merged[1].x, 7.5f, 1e-5f);
    }
}

// The expected spacing is the kernel divided by the scale per axis, cut to whole voxels and held
// at 1 or more: 9 / 4 = 2.25 gives 2, 5 / 4 gives 1, and 0.3 gives 1 instead of 0.
TEST(Climb, SpacingNeverBelowOne)
{
    EXPECT_EQ(Climber::Spacing(glm::vec3(0.3f), glm::vec3(1.0f)), glm::ivec3(1));
    EXPECT_EQ(Climber::Spacing(glm::vec3(5.0f, 5.0f, 2.5f), glm::vec3(1.0f)), glm::ivec3(5, 5, 2));
    EXPECT_EQ(Climber::Spacing(glm::vec3(5.0f), glm::vec3(4.0f, 4.0f, 1.0f)), glm::ivec3(1, 1, 5));
    EXPECT_EQ(Climber::Spacing(glm::vec3(9.0f), glm::vec3(4.0f)), glm::ivec3(2));
}

TEST(Climb, ZeroFieldAndOneBlob)
{
    const Climber climber(glm::vec3(1.0f, 1.0f, 2.0f), glm::vec3(3.0f));
    const Raster zero = Raster::ConstructEmpty(Raster::R8, glm::ivec3(13, 9, 7));
    // A field of zeros has nothing to climb, so its starting positions yield no points at all.
    EXPECT_TRUE(climber.ClimbTile(zero, glm::vec3(0.0f), glm::vec3(1.0f)).empty());
    // A cone peaking at (6, 4, 3): every climber ends on the top.
    Raster blob = Raster::ConstructEmpty(Raster::R8, glm::ivec3(13, 9, 7));
    // Each step towards the top adds 10, so there is no plateau or second peak to stop on. The
    // farthest corner still has 250 - 10 x (6 + 4 + 3) = 120, which keeps the values within a byte
    // and above zero.
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                blob.GetScanLinePtr(y, z)[x] =
                    static_cast<unsigned char>(250 - 10 * (std::abs(x - 6) + std::abs(y - 4) + std::abs(z - 3)));
    const std::vector<glm::vec3> points = climber.ClimbTile(blob, glm::vec3(10.0f, 0.0f, -4.0f), glm::vec3(1.0f));
    // At spacing 3, the 13, 9 and 7 voxels hold 5, 3 and 3 starting positions. ClimbTile returns
    // one point per climber and leaves coinciding ends unmerged, hence 45 equal points.
    ASSERT_EQ(points.size(), 5u * 3u * 3u);
    // (6 + 0.5 - 6.5) x 1 + 10, (4 + 0.5 - 4.5) + 0, (3 + 0.5 - 3.5) x 2 - 4.
    for (const glm::vec3& p : points)
        EXPECT_EQ(p, glm::vec3(10.0f, 0.0f, -4.0f));
}

// One tile to climb, used by both the CPU and the card test, so a new entry in k_fields is checked
// on both.
struct FieldCase
{
    // Labels failures and also names the case's files in the scratch directory, so it must be
    // unique within k_fields and usable as a file name.
    const char* name;
    glm::ivec3 size;
    glm::vec3 kernel;
    // Divides the kernel to give the spacing and is also passed to the climb itself.
    glm::vec3 scale;
    glm::vec3 voxel;
    glm::vec3 centre;
};

// The spacings come out as 3, 3, 3 for "cube", 2, 4, 1 for "odd" and 3, 3, 6 for "coarse". For
// "fine", 0.5 is raised to 1, so a climber starts on each voxel.
const FieldCase k_fields[] = {
    {"cube", glm::ivec3(20, 18, 11), glm::vec3(3.0f), glm::vec3(1.0f), glm::vec3(1.0f, 1.0f, 2.0f),
     glm::vec3(0.0f)},
    {"odd", glm::ivec3(17, 23, 9), glm::vec3(2.0f, 4.0f, 1.0f), glm::vec3(1.0f), glm::vec3(0.5f),
     glm::vec3(3.25f, -8.0f, 1.0f)},
    {"coarse", glm::ivec3(16, 16, 12), glm::vec3(6.0f), glm::vec3(2.0f, 2.0f, 1.0f), glm::vec3(1.0f),
     glm::vec3(-20.0f, 4.0f, 0.0f)},
    {"fine", glm::ivec3(9, 7, 5), glm::vec3(0.5f), glm::vec3(1.0f), glm::vec3(1.0f), glm::vec3(0.0f)},
};

// Builds the script's positional arguments: base path, size, spacing, mode, then voxel, scale and
// centre. The order is the contract with the script.
std::vector<std::string> ClimbArgs(const std::string& base, const FieldCase& c, const char* mode)
{
    // The spacing comes from the code under test, so a mistake in it would pass the comparisons
    // with the script; SpacingNeverBelowOne is what checks it.
    const glm::ivec3 s = Climber::Spacing(c.kernel, c.scale);
    std::vector<std::string> args = {"climb", base};
    for (int v : {c.size.x, c.size.y, c.size.z, s.x, s.y, s.z})
        args.push_back(std::to_string(v));
    args.push_back(mode);
    for (const glm::vec3& v : {c.voxel, c.scale, c.centre})
        for (int k = 0; k < 3; ++k)
            args.push_back(Num(v[k]));
    return args;
}

// The script writes its random field to base + ".field", and the bytes are read back into a
// raster. ClimbArgs later names the same base, so call this first.
Raster MakeField(const std::string& base, const FieldCase& c, int seed)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        Script(), {"field", base, std::to_string(c.size.x), std::to_string(c.size.y), std::to_string(c.size.z),
                   std::to_string(seed)});
    // EXPECT, because an ASSERT can't be used in a function that returns a value; callers check
    // that the raster is valid.
    EXPECT_EQ(made.exitCode, 0);
    return GpuPasses::FromRows(Raster::R8, c.size, OrvTest::ReadFile(base + ".field"));
}

// Point for point, in the order of the starting positions.
TEST(Climb, RandomFieldsMatchTheTranscription)
{
    const std::string dir = OrvTest::MakeScratchDir("climb");
    int seed = 11;
    for (const FieldCase& c : k_fields)
    {
        SCOPED_TRACE(c.name);
        const std::string base = dir + "/" + c.name;
        // Each case takes the next seed. The card test counts from 11 too, so a case has the same
        // seed in both tests.
        const Raster field = MakeField(base, c, seed++);
        ASSERT_TRUE(field.Valid());
        const Climber climber(c.voxel, c.kernel);
        const std::vector<glm::vec3> got = climber.ClimbTile(field, c.centre, c.scale);
        const OrvTest::ProcessResult want = OrvTest::RunPython(Script(), ClimbArgs(base, c, "cpu"));
        ASSERT_EQ(want.exitCode, 0);
        const std::vector<glm::vec3> expected = ParsePoints(want.output);
        // Two empty lists would match, so the script has to have found something for the
        // comparison to mean anything.
        EXPECT_FALSE(expected.empty());
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << i;
    }
}

// The card's climbers end where the transcription's do; their points come
// merged, so the transcription's go through the same merge.
TEST(Climb, CardClimbersMatchTheTranscription)
{
    // The card's climb runs on the engine's shaders, so these must be in place before a climber is
    // used.
    ASSERT_TRUE(GpuPasses::UseEngineShaders());
    const std::string dir = OrvTest::MakeScratchDir("gpuclimb");
    int seed = 11;
    for (const FieldCase& c : k_fields)
    {
        SCOPED_TRACE(c.name);
        const std::string base = dir + "/" + c.name;
        auto field = std::make_shared<Raster>(MakeField(base, c, seed++));
        ASSERT_TRUE(field->Valid());
        auto texture = std::make_shared<VolumeTexture>();
        texture->Init();
        texture->Upload(*field);
        Climber climber(c.voxel, c.kernel);
        climber.SetTile(texture, field, c.centre, c.scale);
        std::vector<glm::vec3> got = climber.ClimbOnGpu();
        // ClimbOnGpu merges its own points, so its progress has already reached 1 on return.
        EXPECT_EQ(climber.GetMergeProgress(), 1.0f);

        const OrvTest::ProcessResult want = OrvTest::RunPython(Script(), ClimbArgs(base, c, "gpu"));
        ASSERT_EQ(want.exitCode, 0);
        // A separate climber with the same voxel and kernel, so the script's points are merged by
        // the same radius without touching the state of the one under test.
        Climber merger(c.voxel, c.kernel);
        std::vector<glm::vec3> expected = merger.MergePoints(ParsePoints(want.output));
        EXPECT_FALSE(expected.empty());
        Sort(got);
        Sort(expected);
        ExpectSamePoints(got, expected);
    }
    Climber none(glm::vec3(1.0f), glm::vec3(1.0f));
    OrvTest::LogCapture log;
    // Without a SetTile call there is nothing to climb, and the result is an empty list.
    EXPECT_TRUE(none.ClimbOnGpu().empty());
}

TEST(Tiles, NodesMatchNumpyBoxes)
{
    struct Case
    {
        AutoCounterDisField::TreeShape shape;
        glm::vec3 lo;
        glm::vec3 hi;
    };
    // The first two cases differ only in hi.x: -2 stays on one side of the centre plane x = 0,
    // while 2 crosses it, so no half of the volume holds that box. Others cover the whole volume,
    // quadtrees (treeK 4) and a tree of height 0, whose root is its only node.
    const Case cases[] = {
        {{glm::vec3(64, 64, 128), 2, 8}, glm::vec3(-10, -10, -60), glm::vec3(-2, -2, -40)},
        {{glm::vec3(64, 64, 128), 2, 8}, glm::vec3(-10, -10, -60), glm::vec3(2, -2, -40)},
        {{glm::vec3(64, 64, 128), 3, 8}, glm::vec3(17, 1, 33), glm::vec3(23, 7, 47)},
        {{glm::vec3(64, 64, 128), 3, 8}, glm::vec3(-32, -32, -64), glm::vec3(32, 32, 64)},
        {{glm::vec3(100, 60, 10), 3, 4}, glm::vec3(26, -14, -5), glm::vec3(36, -8, 5)},
        {{glm::vec3(100, 60, 10), 3, 4}, glm::vec3(-49, 10, -2), glm::vec3(-40, 29, 1)},
        {{glm::vec3(48, 48, 48), 0, 8}, glm::vec3(-4), glm::vec3(4)},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"tree"};
        for (float v : {c.shape.dims.x, c.shape.dims.y, c.shape.dims.z})
            args.push_back(Num(v));
        args.push_back(std::to_string(c.shape.pyramidHeight));
        args.push_back(std::to_string(c.shape.treeK));
        for (const glm::vec3& v : {c.lo, c.hi})
            for (int k = 0; k < 3; ++k)
                args.push_back(Num(v[k]));
        const OrvTest::ProcessResult r = OrvTest::RunPython(Script(), args);
        ASSERT_EQ(r.exitCode, 0);
        const std::vector<std::string> w = OrvTest::Words(r.output);
        // The words are id, level, three of the local minimum and three of the local maximum, read
        // below at offsets 2 and 5.
        ASSERT_EQ(w.size(), 8u);
        const AutoCounterDisField::NodeBox node = AutoCounterDisField::FindNodeForBox(c.shape, c.lo, c.hi);
        EXPECT_EQ(node.id, std::stoi(w[0]));
        EXPECT_EQ(node.level, std::stoi(w[1]));
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(node.localMin[k], std::stof(w[2 + k]), 1e-4f);
            EXPECT_NEAR(node.localMax[k], std::stof(w[5 + k]), 1e-4f);
        }
        // Up to the root: every parent's box is numpy's for the same node.
        AutoCounterDisField::NodeBox up = node;
        // Ends only because each step to a parent lowers the level; a box already on the root
        // skips the loop.
        while (up.level > 0)
            up = AutoCounterDisField::ToParentNode(c.shape, up);
        EXPECT_EQ(up.id, 0);
        for (int k = 0; k < 3; ++k)
        {
            // The root's voxels span 2^h of the finest level (z stays in a quadtree).
            const float div = k == 2 && c.shape.treeK == 4 ? 1.0f : std::ldexp(1.0f, c.shape.pyramidHeight);
            // The box is moved from centred coordinates to ones starting at the volume's corner,
            // then scaled to the root. The first case has x = (-10 + 32) / 4 = 5.5.
            EXPECT_NEAR(up.localMin[k], (c.lo[k] + c.shape.dims[k] / 2.0f) / div, 1e-3f);
            EXPECT_NEAR(up.localMax[k], (c.hi[k] + c.shape.dims[k] / 2.0f) / div, 1e-3f);
        }
    }
}

TEST(Tiles, BlockCuts)
{
    using Boxes = std::vector<AutoCounterDisField::VoxelBox>;
    // Reduces the tiles to their x runs by keeping those in the first tile's row, with the same y
    // and z. The order of PlanTiles is kept, so the runs can be compared as a list.
    auto xs = [](const Boxes& boxes) {
        std::vector<std::pair<int, int>> runs;
        for (const auto& b : boxes)
            if (b.lo.y == boxes.front().lo.y && b.lo.z == boxes.front().lo.z)
                runs.push_back({b.lo.x, b.hi.x});
        return runs;
    };
    using Runs = std::vector<std::pair<int, int>>;
    // Inside one block: one tile on that axis.
    EXPECT_EQ(xs(AutoCounterDisField::PlanTiles(glm::ivec3(10, 0, 0), glm::ivec3(100, 4, 4), glm::ivec3(256))),
              (Runs{{10, 110}}));
    // Across one boundary: cut back to it, then the rest.
    EXPECT_EQ(xs(AutoCounterDisField::PlanTiles(glm::ivec3(200, 0, 0), glm::ivec3(100, 4, 4), glm::ivec3(256))),
              (Runs{{200, 256}, {256, 300}}));
    // Longer than a tile.
    EXPECT_EQ(xs(AutoCounterDisField::PlanTiles(glm::ivec3(0), glm::ivec3(600, 4, 4), glm::ivec3(256))),
              (Runs{{0, 256}, {256, 512}, {512, 600}}));
    // Small blocks: the cut lands short of the far end but past lo, and the
    // tiles cover the region without gaps.
    const Runs small = xs(AutoCounterDisField::PlanTiles(glm::ivec3(5, 0, 0), glm::ivec3(70, 4, 4), glm::ivec3(16)));
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(small.front().first, 5);
    // The second argument is an extent, not an end: 5 + 70 = 75.
    EXPECT_EQ(small.back().second, 75);
    for (size_t i = 0; i < small.size(); ++i)
    {
        // No tile may be empty, and each starts where the one before ended. With both ends fixed
        // above, the region is covered once, without overlap.
        EXPECT_GT(small[i].second, small[i].first);
        if (i > 0)
        {
            EXPECT_EQ(small[i].first, small[i - 1].second);
        }
    }
    // The box product: x outer, z inner.
    const Boxes grid = AutoCounterDisField::PlanTiles(glm::ivec3(250), glm::ivec3(10), glm::ivec3(256));
    // From 250 to 260 crosses the boundary at 256 on all three axes, giving 2 x 2 x 2 tiles. Tile
    // 1 therefore steps in z, tile 2 in y and tile 4 in x.
    ASSERT_EQ(grid.size(), 8u);
    EXPECT_EQ(grid[1].lo, glm::ivec3(250, 250, 256));
    EXPECT_EQ(grid[2].lo, glm::ivec3(250, 256, 250));
    EXPECT_EQ(grid[4].lo, glm::ivec3(256, 250, 250));
    // One axis without extent is enough to leave no tiles, even though the other two have 8
    // voxels.
    EXPECT_TRUE(AutoCounterDisField::PlanTiles(glm::ivec3(0), glm::ivec3(0, 8, 8), glm::ivec3(16)).empty());
}
} // namespace
