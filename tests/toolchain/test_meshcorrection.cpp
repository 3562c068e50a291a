// The mesh corrector's geometry on plain arrays, without graphics: splits of
// a closed sphere checked by numpy and vtkClipPolyData, the degenerate cut,
// index widths past 16 bits, merges with their transforms, partitions of a
// brushed mesh checked by numpy, and the derived names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/meshset/surfacemesh.h"
#include "common/testsupport.h"
#include "toolchain/components/meshcorrector/meshcorrection.h"
#include "toolchain/components/meshcorrector/meshcorrectortoollogic.h"

using namespace MeshCorrection;

namespace
{
// Owns the arrays that a MeshView points into. Vertices are interleaved: position in floats 0 to
// 2, a packed word stored as float bits in float 3, and, with 7 floats, a colour word and two
// texture coordinates after it.
struct PlainMesh
{
    std::vector<float> vertices;
    int floatsPerVertex = 4;
    std::vector<uint32_t> indices;

    // The view holds raw pointers into this mesh and, if given, into narrow, so both must outlive
    // it and must not be resized while it is in use. Passing narrow selects 16-bit input and
    // leaves the 32-bit pointer unset. The assignment cuts each index to 16 bits, so a mesh passed
    // this way needs indices of at most 65,535.
    MeshView View(std::vector<uint16_t>* narrow = nullptr) const
    {
        MeshView view;
        view.vertices = vertices.data();
        view.vertexCount = static_cast<int32_t>(vertices.size() / floatsPerVertex);
        view.floatsPerVertex = floatsPerVertex;
        if (narrow)
        {
            narrow->assign(indices.begin(), indices.end());
            view.indices16 = narrow->data();
        }
        else
            view.indices32 = indices.data();
        view.indexCount = static_cast<int32_t>(indices.size());
        return view;
    }
};

// Copies the bit pattern without converting the value. Packed words are compared through this as
// integers, because as floats they could be NaN, which never equals itself.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float FromBits(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A closed UV sphere of radius 1 about the origin, outward winding; the
// packed word of each vertex is its index (so it can be followed), and with
// 7 floats per vertex a colour word and texture coordinates follow.
PlainMesh Sphere(int stacks, int slices, int floatsPerVertex = 4)
{
    PlainMesh mesh;
    mesh.floatsPerVertex = floatsPerVertex;
    const double pi = 3.14159265358979323846;
    // In double precision the cosine of a quarter turn comes out near 6e-17 rather than 0, and it
    // would stay above zero as a float. Without the snap the equator ring would fall on the
    // positive side of a plane at z = 0.
    auto add = [&](double x, double y, double z) {
        // The equator lies exactly on z = 0.
        z = std::abs(z) < 1e-9 ? 0.0 : z;
        // Must be computed before the insert below, while the size still counts only the earlier
        // vertices.
        const uint32_t index = static_cast<uint32_t>(mesh.vertices.size() / floatsPerVertex);
        mesh.vertices.insert(mesh.vertices.end(), {static_cast<float>(x), static_cast<float>(y),
                                                   static_cast<float>(z), FromBits(index & 0x00FFFFFFu)});
        // The multipliers give neighbouring vertices different colour bytes, so a wrongly
        // interpolated or swapped colour shows. Index 10 gives 370 % 256 = 114 in the low byte and
        // 110 in the next; the top byte is 5 throughout.
        if (floatsPerVertex == 7)
            mesh.vertices.insert(mesh.vertices.end(),
                                 {FromBits(0x05000000u | (index * 37u % 256u) | ((index * 11u % 256u) << 8)),
                                  static_cast<float>(x * 0.5 + 0.5), static_cast<float>(z * 0.5 + 0.5)});
    };
    add(0, 0, 1);
    // The poles are single vertices and are not part of the rings, so a sphere has (stacks - 1) *
    // slices + 2 vertices: 16 by 24 gives 362.
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j)
        {
            const double theta = pi * i / stacks, phi = 2 * pi * j / slices;
            add(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        }
    add(0, 0, -1);
    const uint32_t south = static_cast<uint32_t>(mesh.vertices.size() / floatsPerVertex) - 1;
    // Rings count from 1, after the north pole at index 0. The modulo joins the last slice to the
    // first one's vertices, so there is no doubled seam and the surface is closed: with 24 slices,
    // ring(2, 24) is 25, the same as ring(2, 0).
    auto ring = [slices](int i, int j) { return static_cast<uint32_t>(1 + (i - 1) * slices + (j % slices)); };
    for (int j = 0; j < slices; ++j)
        mesh.indices.insert(mesh.indices.end(), {0u, ring(1, j), ring(1, j + 1)});
    for (int i = 1; i < stacks - 1; ++i)
        for (int j = 0; j < slices; ++j)
            mesh.indices.insert(mesh.indices.end(), {ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), ring(i, j),
                                                     ring(i + 1, j + 1), ring(i, j + 1)});
    for (int j = 0; j < slices; ++j)
        mesh.indices.insert(mesh.indices.end(), {ring(stacks - 1, j), south, ring(stacks - 1, j + 1)});
    return mesh;
}

// Writes three 32-bit integers (vertex count, floats per vertex, index count), then the raw vertex
// floats, then the indices. Indices are written with 32 bits even when the mesh was handed over
// with 16, so the script reads one format.
void WriteMesh(const std::string& path, const std::vector<float>& vertices, int floatsPerVertex,
               const std::vector<uint32_t>& indices)
{
    std::string bytes(12, '\0');
    const int32_t header[3] = {static_cast<int32_t>(vertices.size() / floatsPerVertex), floatsPerVertex,
                               static_cast<int32_t>(indices.size())};
    std::memcpy(&bytes[0], header, 12);
    bytes.append(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4);
    bytes.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 4);
    OrvTest::WriteFile(path, bytes);
}

std::string Oracle()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/meshcorrectoracle.py");
}

// The third check is needed because a script that ends early without printing a result would pass
// the first two. These are EXPECT checks, so the caller's loop goes on to its next case after a
// failure.
void ExpectOracle(const std::vector<std::string>& args)
{
    const OrvTest::ProcessResult result = OrvTest::RunPython(Oracle(), args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("FAIL"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("ok "), std::string::npos) << result.output;
}

// Nine significant digits bring any finite float back to the same value, so the script works with
// the very plane the split used.
std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}
} // namespace

TEST(MeshCorrection, SphereSplitsAgainstNumpyAndVtk)
{
    const std::string dir = OrvTest::MakeScratchDir("split");
    // A fixed seed repeats the same planes on every run with a given standard library.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    struct Case
    {
        PlainMesh mesh;
        CuttingPlane plane;
        bool narrow;
    };
    std::vector<Case> cases;
    // Through the equator ring (stacks even): its vertices lie on the plane
    // and belong to the negative half.
    cases.push_back({Sphere(16, 24), {glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 2.5f)}, true});
    // The reversed normal puts the equator ring with the northern half this time, and the case
    // also covers 7 floats per vertex and 32-bit input.
    cases.push_back({Sphere(16, 24, 7), {glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f)}, false});
    for (int i = 0; i < 5; ++i)
    {
        CuttingPlane plane;
        plane.point = glm::vec3(unit(random), unit(random), unit(random)) * 0.6f;
        // The normal is deliberately left at whatever length comes out, as in the first case with
        // 2.5, so the split must cope with normals that are not unit vectors.
        plane.normal = glm::vec3(unit(random), unit(random), unit(random)) * 3.0f;
        // Even cases use 4 floats and 16-bit indices, odd ones 7 floats and 32-bit indices. The
        // largest sphere, 25 by 42, has 1,010 vertices, well within 16 bits.
        cases.push_back({Sphere(21 + i, 30 + 3 * i, i % 2 ? 7 : 4), plane, i % 2 == 0});
    }
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE("case " + std::to_string(c));
        const Case& item = cases[c];
        std::vector<uint16_t> narrow;
        MeshArrays p, q;
        SplitMeshByPlane(item.mesh.View(item.narrow ? &narrow : nullptr), item.plane, p, q);
        // Expected for the cases with 32-bit input too: the width of a half comes from its own
        // vertex count, not from the input.
        EXPECT_TRUE(p.shortIndices && q.shortIndices);
        const std::string in = dir + "/in" + std::to_string(c), pp = in + "p", qq = in + "q";
        WriteMesh(in, item.mesh.vertices, item.mesh.floatsPerVertex, item.mesh.indices);
        WriteMesh(pp, p.vertices, p.floatsPerVertex, p.indices);
        WriteMesh(qq, q.vertices, q.floatsPerVertex, q.indices);
        const glm::vec3 o = item.plane.point, n = item.plane.normal;
        ExpectOracle({"split", in, Number(o.x), Number(o.y), Number(o.z), Number(n.x), Number(n.y), Number(n.z), pp,
                      qq});
    }
}

TEST(MeshCorrection, CutPointsInterpolateColourBytesAndKeepTheirWords)
{
    // One triangle, corner 2 alone above z = 0; 7 floats per vertex.
    PlainMesh mesh;
    // Corners 0 and 1 lie at z = -1 and corner 2 at z = 1, so both cuts fall at the middle of
    // their edges.
    mesh.floatsPerVertex = 7;
    mesh.vertices = {0, 0, -1, FromBits(0x11223344u), FromBits(0x07000000u | 0x0000FF), 0.0f, 1.0f,
                     2, 0, -1, FromBits(0x55667788u), FromBits(0x07000000u | 0x00FF00), 1.0f, 1.0f,
                     0, 2, 1,  FromBits(0x99AABBCCu), FromBits(0x09000000u | 0xFF0000), 0.5f, 0.0f};
    mesh.indices = {0, 1, 2};
    MeshArrays p, q;
    SplitMeshByPlane(mesh.View(), {glm::vec3(0.0f), glm::vec3(0, 0, 1)}, p, q);
    ASSERT_EQ(p.VertexCount(), 3);
    ASSERT_EQ(q.VertexCount(), 4);
    // The positive half stores corner 2 first and then the two cut points, and its triangle runs
    // cut (0, 2), cut (1, 2), corner 2, which keeps the winding of 0, 1, 2.
    EXPECT_EQ(p.indices, (std::vector<uint32_t>{1, 2, 0}));
    // The remaining quad becomes two triangles: corners 0 and 1 with cut (0, 2) as vertex 2, then
    // that cut, corner 1 and cut (1, 2) as vertex 3.
    EXPECT_EQ(q.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // Cut of edge (0, 2) at t = 0.5: the colour bytes halfway, the layer byte
    // and the packed word of the corner that stays, the coordinates halfway.
    const float* e1 = &q.vertices[2 * 7];
    EXPECT_FLOAT_EQ(e1[1], 1.0f);
    EXPECT_FLOAT_EQ(e1[2], 0.0f);
    EXPECT_EQ(Bits(e1[3]), 0x11223344u);
    // The low byte goes from 255 to 0 and the third from 0 to 255; both meet at 127.5, which
    // rounds to 0x80. The top byte is 7 from corner 0, not a mix with the 9 of corner 2.
    EXPECT_EQ(Bits(e1[4]), 0x07000000u | 0x800000u | 0x80u);
    EXPECT_FLOAT_EQ(e1[5], 0.25f);
    EXPECT_FLOAT_EQ(e1[6], 0.5f);
    // Both halves must hold the same cut point bit for bit, or the seam between them would no
    // longer match.
    EXPECT_EQ(std::memcmp(e1, &p.vertices[1 * 7], 7 * 4), 0);
}

// Corner 2 lies on the plane and so counts as negative, alone against two positive corners. Both
// cuts then land on that corner, and the negative half receives a triangle whose three vertices
// share one position instead of being left empty.
TEST(MeshCorrection, OneCornerOnThePlaneGivesADegenerateNegativeTriangle)
{
    PlainMesh mesh;
    mesh.vertices = {0, 0, 1, 0, 1, 0, 1, 0, 0.5f, 1, 0, 0};
    mesh.indices = {0, 1, 2};
    MeshArrays p, q;
    SplitMeshByPlane(mesh.View(), {glm::vec3(0.0f), glm::vec3(0, 0, 1)}, p, q);
    EXPECT_EQ(p.indices.size(), 6u);
    ASSERT_EQ(q.indices.size(), 3u);
    ASSERT_EQ(q.VertexCount(), 3);
    for (uint32_t index : q.indices)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(q.vertices[index * 4 + k], mesh.vertices[2 * 4 + k]);
}

// The expected orders are cyclic shifts, never swaps, since a swap would turn the triangle over.
// The result is the flag of the lone corner: with true, false, false, corner 0 is alone, the order
// becomes 1, 2, 0 and the result is true. The table holds the six mixed combinations; with three
// equal flags there is no lone corner.
TEST(MeshCorrection, RotationKeepsWindingAndPutsTheLoneCornerLast)
{
    const struct
    {
        bool a, b, c;
        uint32_t ra, rb, rc;
        bool lone;
    } table[] = {{true, true, false, 0, 1, 2, false}, {true, false, false, 1, 2, 0, true},
                 {true, false, true, 2, 0, 1, false}, {false, false, true, 0, 1, 2, true},
                 {false, true, false, 2, 0, 1, true}, {false, true, true, 1, 2, 0, false}};
    for (const auto& row : table)
    {
        uint32_t a = 0, b = 1, c = 2;
        EXPECT_EQ(RotateLoneVertexLast(row.a, row.b, row.c, a, b, c), row.lone);
        EXPECT_EQ(std::vector<uint32_t>({a, b, c}), std::vector<uint32_t>({row.ra, row.rb, row.rc}));
    }
}

TEST(MeshCorrection, IndexWidthFollowsTheFinalVertexCount)
{
    // A 16-bit grid of 255 x 257 = 65,535 vertices; the cut beyond the first
    // column adds 509 cut points to a half of 65,280.
    PlainMesh grid;
    // The highest index is 65,534, so the input still fits 16 bits. The plane at x = 0.5 leaves
    // 256 columns of 255 vertices, 65,280, on the positive side, and crosses 255 row edges and 254
    // diagonals, which makes the 509 cut points.
    const int rows = 255, cols = 257;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid.vertices.insert(grid.vertices.end(), {static_cast<float>(c), static_cast<float>(r), 0.0f, 0.0f});
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < cols; ++c)
        {
            const uint32_t i = static_cast<uint32_t>(r * cols + c);
            grid.indices.insert(grid.indices.end(), {i, i + 1, i + cols + 1, i, i + cols + 1, i + cols});
        }
    std::vector<uint16_t> narrow;
    MeshArrays p, q;
    SplitMeshByPlane(grid.View(&narrow), {glm::vec3(0.5f, 0, 0), glm::vec3(1, 0, 0)}, p, q);
    EXPECT_EQ(p.VertexCount(), 65280 + 509);
    EXPECT_FALSE(p.shortIndices);
    EXPECT_TRUE(q.shortIndices);
    // Proves that indices too large for 16 bits are really in use; checking the flag alone would
    // not show it.
    EXPECT_GE(*std::max_element(p.indices.begin(), p.indices.end()), 65536u);

    // The same through the meshes: the wide half gets 32-bit indices.
    SurfaceMesh input("grid.obj"), positive("grid_p.obj"), negative("grid_n.obj");
    std::vector<float> vertices = grid.vertices;
    input.SetVertices(vertices, 4);
    input.SetIndices16(narrow);
    MeshCorrectorToolLogic::SplitMeshByPlane(input, {glm::vec3(0.5f, 0, 0), glm::vec3(1, 0, 0)}, positive, negative);
    EXPECT_NE(positive.GetIndices32(), nullptr);
    EXPECT_EQ(positive.GetIndices16(), nullptr);
    EXPECT_NE(negative.GetIndices16(), nullptr);
    EXPECT_EQ(positive.GetVertexCount(), 65280 + 509);
}

// The loop merges a mesh with itself: 40,000 vertices twice is 80,000 and needs 32 bits, while
// 30,000 twice is 60,000 and stays at 16, although either input fits 16 bits by itself.
TEST(MeshCorrection, MergeWidthsAndTransforms)
{
    for (const auto& row : {std::make_pair(40000, false), std::make_pair(30000, true)})
    {
        PlainMesh a;
        for (int i = 0; i < row.first; ++i)
            a.vertices.insert(a.vertices.end(), {static_cast<float>(i), 0, 0, 0});
        // Using the last vertex makes the highest merged index 2 * count - 1, for example 79,999,
        // which would be cut short if the width were chosen wrongly.
        a.indices = {0, 1, static_cast<uint32_t>(row.first - 1)};
        // Two buffers, so that each view has its own index storage.
        std::vector<uint16_t> na, nb;
        MeshArrays merged;
        MergeMeshes(a.View(&na), glm::mat4(1.0f), a.View(&nb), glm::mat4(1.0f), merged);
        EXPECT_EQ(merged.shortIndices, row.second) << row.first;
        EXPECT_EQ(merged.indices,
                  (std::vector<uint32_t>{0, 1, static_cast<uint32_t>(row.first - 1), static_cast<uint32_t>(row.first),
                                         static_cast<uint32_t>(row.first + 1),
                                         static_cast<uint32_t>(2 * row.first - 1)}));
    }
    // b with 7 floats per vertex and a transform: four floats each, moved,
    // its normal turned with it.
    PlainMesh a;
    // The low byte 0x7F is a normal along +x, and the top byte is the layer.
    a.vertices = {0, 0, 0, FromBits(0x0300007Fu), 1, 0, 0, 0, 0, 1, 0, 0};
    a.indices = {0, 1, 2};
    PlainMesh b;
    b.floatsPerVertex = 7;
    // The nines fill the three extra floats, so they would show up in the result if the vertices
    // were copied with the wrong stride.
    b.vertices = {1, 2, 3, FromBits(0x0500007Fu), 9, 9, 9, 4, 5, 6, 0, 9, 9, 9, 7, 8, 9, 0, 9, 9, 9};
    b.indices = {2, 1, 0};
    // glm multiplies each step on the right, so the rotation acts on a point first and the
    // translation after it.
    const glm::mat4 move = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30)),
                                       1.57079633f, glm::vec3(0, 0, 1));
    MeshArrays merged;
    MergeMeshes(a.View(), glm::mat4(1.0f), b.View(), move, merged);
    ASSERT_EQ(merged.VertexCount(), 6);
    EXPECT_EQ(merged.floatsPerVertex, 4);
    // Six vertices would fit 16 bits, but here the inputs have 32-bit indices and the result stays
    // wide, unlike in a split.
    EXPECT_FALSE(merged.shortIndices);
    // The second mesh's indices are shifted by the three vertices of the first and keep their
    // reversed order.
    EXPECT_EQ(merged.indices, (std::vector<uint32_t>{0, 1, 2, 5, 4, 3}));
    // (1, 2, 3) turned a quarter about z is (-2, 1, 3), then moved.
    EXPECT_NEAR(merged.vertices[12], 8.0f, 1e-5f);
    EXPECT_NEAR(merged.vertices[13], 21.0f, 1e-5f);
    EXPECT_NEAR(merged.vertices[14], 33.0f, 1e-5f);
    // Normal +x becomes +y; the layer byte stays.
    EXPECT_EQ(Bits(merged.vertices[15]), 0x05007F00u);
    // The box must be taken after the transform: the second mesh's points move to x = 8, 5 and 2
    // and to z = 33, 36 and 39. The minimum x of 0 comes from the first mesh.
    EXPECT_NEAR(merged.boxMax.x, 8.0f, 1e-4f);
    EXPECT_NEAR(merged.boxMax.z, 39.0f, 1e-4f);
    EXPECT_NEAR(merged.boxMin.x, 0.0f, 1e-4f);
}

// Two equal corners decide, wherever they stand in the triangle; with three different ones the
// first corner wins, so 3, 4, 5 gives 3.
TEST(MeshCorrection, PartitionMajorityTable)
{
    EXPECT_EQ(TrianglePartition(1, 2, 2), 2);
    EXPECT_EQ(TrianglePartition(2, 1, 2), 2);
    EXPECT_EQ(TrianglePartition(1, 1, 2), 1);
    EXPECT_EQ(TrianglePartition(3, 4, 5), 3);
    EXPECT_EQ(TrianglePartition(6, 6, 6), 6);
}

TEST(MeshCorrection, BrushedSpherePartitionsAgainstNumpy)
{
    const std::string dir = OrvTest::MakeScratchDir("partition");
    for (int floats : {4, 7})
    {
        SCOPED_TRACE(floats);
        PlainMesh mesh = Sphere(18, 26, floats);
        // Seeded anew for each vertex size, so both passes brush the same vertices with the same
        // marks.
        std::mt19937 random(77);
        std::uniform_int_distribution<int> pick(0, 19);
        const size_t count = mesh.vertices.size() / floats;
        for (size_t i = 0; i < count; ++i)
        {
            const int r = pick(random);
            uint32_t w = Bits(mesh.vertices[i * floats + 3]);
            // Partitions by height, a few removed, and a few stray marks.
            const float z = mesh.vertices[i * floats + 2];
            // Three bands by height give partitions 1, 5 and 0 plenty of triangles. About one
            // vertex in twenty is then marked 3, which makes triangles with mixed corners away
            // from the band borders too, and another one in twenty is removed.
            uint32_t k = z > 0.3f ? 1u : z < -0.4f ? 5u : 0u;
            if (r == 0)
                k = 3;
            w |= k << kPartitionShift;
            if (r == 1)
                w |= kRemovedBit;
            mesh.vertices[i * floats + 3] = FromBits(w);
        }
        const std::string in = dir + "/in" + std::to_string(floats);
        WriteMesh(in, mesh.vertices, floats, mesh.indices);
        MeshArrays parts[kPartitionCount];
        // PartitionMesh clears marks in the array it is given, so it works on a copy, which is
        // examined at the end of the pass.
        std::vector<float> work = mesh.vertices;
        std::vector<uint16_t> narrow(mesh.indices.begin(), mesh.indices.end());
        PartitionMesh(work.data(), static_cast<int32_t>(count), floats, narrow.data(), nullptr,
                      static_cast<int32_t>(narrow.size()), parts);
        std::vector<std::string> args = {"partition", in};
        for (int k = 0; k < kPartitionCount; ++k)
        {
            if (parts[k].indices.empty())
            {
                // The dash holds the place of an empty partition, so that the position of an
                // argument still tells its partition number.
                args.push_back("-");
                continue;
            }
            EXPECT_TRUE(parts[k].shortIndices);
            args.push_back(in + "_" + std::to_string(k));
            WriteMesh(args.back(), parts[k].vertices, floats, parts[k].indices);
        }
        // Partition 3 is not required here, as its scattered marks win a triangle only where two
        // corners share them or where three different corners start with one.
        EXPECT_FALSE(parts[0].indices.empty());
        EXPECT_FALSE(parts[1].indices.empty());
        EXPECT_FALSE(parts[5].indices.empty());
        ExpectOracle(args);
        // The caller's copy is cleared as well, removed vertices aside.
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t w = Bits(work[i * floats + 3]);
            if ((w & kRemovedBit) == 0)
            {
                EXPECT_EQ(w & kMarkBits, 0u);
            }
        }
    }
}

// Also covers the 32-bit index path, with the 16-bit pointer null, where the brushed sphere uses
// the reverse. Starting at 3 and stepping by 4 reaches the packed word of every vertex.
TEST(MeshCorrection, EverythingRemovedLeavesNoPartition)
{
    PlainMesh mesh = Sphere(6, 8);
    for (size_t i = 3; i < mesh.vertices.size(); i += 4)
        mesh.vertices[i] = FromBits(Bits(mesh.vertices[i]) | kRemovedBit);
    MeshArrays parts[kPartitionCount];
    PartitionMesh(mesh.vertices.data(), static_cast<int32_t>(mesh.vertices.size() / 4), 4, nullptr,
                  mesh.indices.data(), static_cast<int32_t>(mesh.indices.size()), parts);
    for (const MeshArrays& part : parts)
    {
        EXPECT_TRUE(part.indices.empty());
        EXPECT_TRUE(part.vertices.empty());
    }
}

// The suffix goes before the last dot of the file name, and the directory is dropped. A dot in the
// directory does not count as an extension, so dir.d/plain with _0 gives plain_0.
TEST(MeshCorrection, DerivedNames)
{
    const struct
    {
        const char* name;
        const char* suffix;
        const char* derived;
    } table[] = {{"cell.obj", "_p", "cell_p.obj"},   {"cell.obj", "_n", "cell_n.obj"},
                 {"cell.obj", "_m", "cell_m.obj"},   {"cell.obj", "_7", "cell_7.obj"},
                 {"a.b.obj", "_p", "a.b_p.obj"},     {"dir/cell.obj", "_p", "cell_p.obj"},
                 {"plain", "_n", "plain_n"},         {"dir.d/plain", "_0", "plain_0"}};
    for (const auto& row : table)
        EXPECT_EQ(DerivedName(row.name, row.suffix), row.derived) << row.name;
}
