// The collision layer against a brute force over every triangle in numpy
// (collisionfixtures.py, double precision): ray distances and crossing
// counts, boxes by separating axes, spheres by their distance to each
// triangle; rays through the edges and corners of a closed box cross it
// once; queries from many threads at once agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/common.hpp>

#include "common/testsupport.h"
#include "platform/collision/collisionmodel.h"
#include "platform/collision/triangletests.h"

namespace
{
// Reads a file as a packed array of T in the machine's own byte order, so T must be trivially
// copyable and laid out exactly as the script wrote it. The division drops a partial last element:
// 10 bytes read as float give 2 values.
template <typename T>
std::vector<T> ReadRaw(const std::string& path)
{
    const std::string bytes = OrvTest::ReadFile(path);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// One record of the .raysexpected file, copied in byte for byte: 8 + 4 + 4 bytes with no padding.
// Changing the order or types of the members breaks the match with the script's output.
struct RayExpectation
{
    // Negative when the ray hits nothing; otherwise the distance in multiples of the direction's
    // length.
    double closest;
    int32_t count;
    // Nonzero excludes the ray from the comparison.
    int32_t ambiguous;
};

// One mesh with its queries and expected answers, held as flat arrays. Query i starts at 6 * i in
// rays and boxes, at 4 * i in spheres, and at 2 * i in the box and sphere expectations.
struct Fixture
{
    std::string name;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<float> rays;      // origin, direction
    std::vector<RayExpectation> rayExpected;
    std::vector<float> boxes;     // corner, corner
    std::vector<int32_t> boxExpected;    // touch, ambiguous
    std::vector<float> spheres;   // centre, radius
    std::vector<int32_t> sphereExpected; // touch, ambiguous
};

// The script runs once, on the first call, and the tests share the result. A failure gives an
// empty list instead of a test failure here, so each caller has to assert on the size before using
// it.
const std::vector<Fixture>& Fixtures()
{
    static const std::vector<Fixture> s_fixtures = [] {
        std::vector<Fixture> fixtures;
        const std::string folder = OrvTest::MakeScratchDir("collision");
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/collisionfixtures.py"), {folder});
        if (made.exitCode != 0)
            return fixtures;
        std::istringstream manifest(OrvTest::ReadFile(folder + "/manifest.txt"));
        Fixture f;
        size_t vertexCount, triangleCount, rayCount, boxCount, sphereCount;
        // Each manifest entry is a name and five counts. Reading stops at the end or at the first
        // entry that does not parse, so a damaged manifest shows up as too few fixtures.
        while (manifest >> f.name >> vertexCount >> triangleCount >> rayCount >> boxCount >> sphereCount)
        {
            const std::string base = folder + "/" + f.name;
            f.vertices = ReadRaw<float>(base + ".vertices");
            f.indices = ReadRaw<int32_t>(base + ".indices");
            f.rays = ReadRaw<float>(base + ".rays");
            f.rayExpected = ReadRaw<RayExpectation>(base + ".raysexpected");
            f.boxes = ReadRaw<float>(base + ".boxes");
            f.boxExpected = ReadRaw<int32_t>(base + ".boxesexpected");
            f.spheres = ReadRaw<float>(base + ".spheres");
            f.sphereExpected = ReadRaw<int32_t>(base + ".spheresexpected");
            // The counts are in elements while the arrays are flat: 10 triangles need 30 indices,
            // 10 boxes need 20 expected values. One mismatch discards the fixtures already read as
            // well, so no test runs on half a set.
            if (f.vertices.size() != 3 * vertexCount || f.indices.size() != 3 * triangleCount ||
                f.rayExpected.size() != rayCount || f.boxExpected.size() != 2 * boxCount ||
                f.sphereExpected.size() != 2 * sphereCount)
                return std::vector<Fixture>();
            fixtures.push_back(f);
        }
        return fixtures;
    }();
    return s_fixtures;
}

// Build takes numbers of vertices and triangles, hence both divisions by 3.
Collision::Model Build(const Fixture& f)
{
    Collision::Model model;
    model.Build(f.vertices.data(), f.vertices.size() / 3, f.indices.data(), f.indices.size() / 3);
    return model;
}

// The position counts floats, not vectors: the direction of ray 2 is at 6 * 2 + 3 = 15.
glm::vec3 Vec(const std::vector<float>& values, size_t at)
{
    return glm::vec3(values[at], values[at + 1], values[at + 2]);
}

// Answers of every query of a fixture: per ray closest t (or -1) and count,
// per box and sphere 0 or 1.
struct Answers
{
    std::vector<float> closest;
    std::vector<int> counts;
    std::vector<int> boxes;
    std::vector<int> spheres;
};

Answers Ask(const Collision::Model& model, const Fixture& f)
{
    Answers answers;
    for (size_t i = 0; i < f.rayExpected.size(); ++i)
    {
        // Preset to the value that stands for a miss, since the result of RayCast is not looked at
        // here.
        float closest = -1.0f;
        int count = 0;
        model.RayCast(Vec(f.rays, 6 * i), Vec(f.rays, 6 * i + 3), &closest, &count);
        answers.closest.push_back(closest);
        answers.counts.push_back(count);
    }
    // The stored corners are opposite ones in no particular order, so they are sorted per axis:
    // (1, 0, 2) and (0, 3, 1) become the minimum (0, 0, 1) and the maximum (1, 3, 2).
    for (size_t i = 0; i < f.boxExpected.size() / 2; ++i)
        answers.boxes.push_back(model.TouchesBox(glm::min(Vec(f.boxes, 6 * i), Vec(f.boxes, 6 * i + 3)),
                                                 glm::max(Vec(f.boxes, 6 * i), Vec(f.boxes, 6 * i + 3))));
    for (size_t i = 0; i < f.sphereExpected.size() / 2; ++i)
        answers.spheres.push_back(model.TouchesSphere(Vec(f.spheres, 4 * i), f.spheres[4 * i + 3]));
    return answers;
}

// Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5, binary 101, is (1,
// -1, 1). CubeIndices relies on this numbering.
std::vector<float> CubeVertices()
{
    std::vector<float> v;
    for (int i = 0; i < 8; ++i)
        for (int axis = 0; axis < 3; ++axis)
            v.push_back((i >> axis) & 1 ? 1.0f : -1.0f);
    return v;
}

// The closed box from -1 to 1, two triangles per face, outward winding.
std::vector<int32_t> CubeIndices()
{
    // The first two triangles form the face z = -1 from corners 0 to 3 and share the diagonal from
    // 0 to 3.
    return {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
}
} // namespace

TEST(Collision, QueriesAgreeWithBruteForceInNumpy)
{
    ASSERT_EQ(Fixtures().size(), 2u);
    for (const Fixture& f : Fixtures())
    {
        SCOPED_TRACE(f.name);
        const Collision::Model model = Build(f);
        EXPECT_EQ(model.GetTriangleCount(), f.indices.size() / 3);
        const Answers answers = Ask(model, f);
        int compared = 0;
        int hits = 0;
        for (size_t i = 0; i < f.rayExpected.size(); ++i)
        {
            const RayExpectation& expected = f.rayExpected[i];
            // Rays the script marks as too close to call are left out; the minimum on compared
            // below keeps that from emptying the test.
            if (expected.ambiguous)
                continue;
            ++compared;
            SCOPED_TRACE("ray " + std::to_string(i));
            EXPECT_EQ(answers.counts[i], expected.count);
            if (expected.closest < 0.0)
            {
                EXPECT_EQ(answers.closest[i], -1.0f);
                continue;
            }
            ++hits;
            // The tolerance grows with the distance, as single precision error does: a hit at 2
            // may be off by 2e-5.
            EXPECT_NEAR(answers.closest[i], expected.closest, 1e-5 * expected.closest);
        }
        EXPECT_GT(compared, 390);
        EXPECT_GT(hits, 50);
        // Counts the touching boxes among those compared, so that a fixture where hardly anything
        // touches cannot pass unnoticed.
        int touching = 0;
        for (size_t i = 0; i < answers.boxes.size(); ++i)
            if (!f.boxExpected[2 * i + 1])
            {
                EXPECT_EQ(answers.boxes[i], f.boxExpected[2 * i]) << "box " << i;
                touching += answers.boxes[i];
            }
        EXPECT_GT(touching, 50);
        touching = 0;
        for (size_t i = 0; i < answers.spheres.size(); ++i)
            if (!f.sphereExpected[2 * i + 1])
            {
                EXPECT_EQ(answers.spheres[i], f.sphereExpected[2 * i]) << "sphere " << i;
                touching += answers.spheres[i];
            }
        EXPECT_GT(touching, 50);
    }
}

TEST(Collision, ThreadsQueryingOneModelAgree)
{
    ASSERT_FALSE(Fixtures().empty());
    const Fixture& f = Fixtures()[0];
    const Collision::Model model = Build(f);
    const Answers alone = Ask(model, f);
    // Sized before the threads start and not resized after, so each thread writes to its own
    // element through a reference that stays valid.
    std::vector<Answers> together(4);
    std::vector<std::thread> threads;
    for (Answers& answers : together)
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round)
                answers = Ask(model, f);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Compared without tolerance: the same queries on the same model must give identical floats,
    // whichever thread asks.
    for (const Answers& answers : together)
    {
        EXPECT_EQ(answers.closest, alone.closest);
        EXPECT_EQ(answers.counts, alone.counts);
        EXPECT_EQ(answers.boxes, alone.boxes);
        EXPECT_EQ(answers.spheres, alone.spheres);
    }
}

TEST(Collision, RaysThroughEdgesAndCornersOfAClosedBoxCrossItOnce)
{
    const std::vector<float> vertices = CubeVertices();
    const std::vector<int32_t> indices = CubeIndices();
    Collision::Model model;
    model.Build(vertices.data(), 8, indices.data(), 12);
    // From inside towards face centres (on the diagonal both triangles of
    // the face share), edge midpoints and corners, at several lengths.
    std::vector<glm::vec3> targets;
    // Leaving out the centre gives 26 targets: 6 face centres, 12 edge midpoints and 8 corners.
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                if (x || y || z)
                    targets.push_back(glm::vec3(x, y, z));
    for (const glm::vec3& origin : {glm::vec3(0.0f), glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(0.0f, -0.25f, 0.5f)})
        for (const glm::vec3& target : targets)
            for (float length : {1.0f, 0.5f, 3.0f})
            {
                SCOPED_TRACE(testing::Message() << "from " << origin.x << " " << origin.y << " " << origin.z
                                                << " to " << target.x << " " << target.y << " " << target.z);
                // Distances are in multiples of this vector, so scaling it moves the hit: with
                // length 0.5 the target lies at 2, with length 3 at a third.
                const glm::vec3 direction = (target - origin) * length;
                float closest = 0.0f;
                int crossings = 0;
                ASSERT_TRUE(model.RayCast(origin, direction, &closest, &crossings));
                // A corner belongs to several triangles, yet must count as a single crossing.
                EXPECT_EQ(crossings, 1);
                EXPECT_NEAR(closest, 1.0f / length, 1e-6f);
            }
    // From outside through corners, edges and face diagonals: in and out.
    for (const glm::vec3& target : targets)
    {
        // For the target (1, 0, 0) the ray starts at x = -3, enters at x = -1 after 2 steps and
        // leaves at x = 1 after 4.
        const glm::vec3 origin = -3.0f * target;
        float closest = 0.0f;
        int crossings = 0;
        ASSERT_TRUE(model.RayCast(origin, target, &closest, &crossings));
        EXPECT_EQ(crossings, 2);
        EXPECT_NEAR(closest, 2.0f, 1e-6f);
    }
    // Along an edge: the faces holding it are edge-on; the corner faces are
    // entered and left alike.
    int crossings = 0;
    model.RayCast(glm::vec3(-3.0f, 1.0f, 1.0f), glm::vec3(1.0f, 0.0f, 0.0f), nullptr, &crossings);
    // The expected value is 0: just the parity is fixed, so no crossings and two crossings both
    // pass.
    EXPECT_EQ(crossings % 2, 1 + 1 - 2) << crossings;
}

TEST(Collision, BadTrianglesAreLeftOutAndABuildReplacesTheTree)
{
    // The fourth vertex has a NaN coordinate. Of the four triangles the first is good; the others
    // use index 4, one past the end, index -1, and the NaN vertex.
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, NAN, 0, 0};
    const std::vector<int32_t> indices = {0, 1, 2, 0, 1, 4, -1, 1, 2, 0, 3, 1};
    Collision::Model model;
    model.Build(vertices.data(), 4, indices.data(), 4);
    EXPECT_EQ(model.GetTriangleCount(), 1u);
    EXPECT_EQ(model.GetSkippedTriangles(), 3u);
    float t = 0.0f;
    EXPECT_TRUE(model.RayCast(glm::vec3(0.2f, 0.2f, 1.0f), glm::vec3(0.0f, 0.0f, -2.0f), &t, nullptr));
    // From z = 1 with a step of -2, the plane z = 0 is reached at half a step.
    EXPECT_FLOAT_EQ(t, 0.5f);

    // The same triangle at z = 5, built from the first three indices. The skipped count must start
    // again at 0, and the sphere around z = 0 would still touch the old triangle if it had stayed
    // in the tree.
    const std::vector<float> moved = {0, 0, 5, 1, 0, 5, 0, 1, 5};
    model.Build(moved.data(), 3, indices.data(), 1);
    EXPECT_EQ(model.GetSkippedTriangles(), 0u);
    EXPECT_TRUE(model.RayCast(glm::vec3(0.2f, 0.2f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f), &t, nullptr));
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FALSE(model.TouchesSphere(glm::vec3(0.2f, 0.2f, 0.0f), 0.5f));

    model.Clear();
    EXPECT_FALSE(model.RayCast(glm::vec3(0.2f, 0.2f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f), &t, nullptr));
    // This box would hold the triangle at z = 5, so a false answer shows that the tree is empty.
    EXPECT_FALSE(model.TouchesBox(glm::vec3(-10.0f), glm::vec3(10.0f)));
    // A zero direction crosses nothing.
    model.Build(moved.data(), 3, indices.data(), 1);
    // The origin lies on the triangle itself, so even a ray that starts in contact reports no hit
    // without a direction.
    EXPECT_FALSE(model.RayCast(glm::vec3(0.2f, 0.2f, 5.0f), glm::vec3(0.0f), &t, nullptr));
}
