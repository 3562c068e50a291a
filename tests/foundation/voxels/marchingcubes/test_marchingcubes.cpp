/*
 * Tests the path from voxels to a finished mesh: tables and edge keys first, then extraction of
 * blocks, assembly into a welded mesh, and the smoothing, normals and transform applied to it.
 * Shapes come from a Python oracle that is run once per process to write them; volumes are cut
 * into blocks, extracted into a shared results object and assembled per label slot. Small cases
 * are compared with numbers worked out by hand, larger ones are dumped to files and judged by the
 * oracle, whose text report is parsed here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "common/testsupport.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/marchingcubestables.h"
#include "foundation/voxels/raster/raster.h"

using namespace MarchingCubesTables;

namespace
{
// A label volume written by the oracle (x fastest).
struct Volume
{
    glm::ivec3 size{0};
    std::vector<uint16_t> voxels;

    // Reads outside the volume give 0, so callers may ask for the planes past the end, or probe
    // around a surface, without checking ranges themselves.
    uint16_t At(int x, int y, int z) const
    {
        if (x < 0 || y < 0 || z < 0 || x >= size.x || y >= size.y || z >= size.z)
            return 0;
        return voxels[static_cast<size_t>(x) + size.x * (static_cast<size_t>(y) + size.y * static_cast<size_t>(z))];
    }
};

std::string Oracle()
{
    return std::string(ORV_TEST_SOURCE_DIR) + "/mcoracle.py";
}

OrvTest::ProcessResult RunOracle(const std::vector<std::string>& args)
{
    std::string command = std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(Oracle());
    for (const std::string& arg : args)
        command += " " + OrvTest::ShellQuote(arg);
    return OrvTest::RunCommand(command);
}

// The oracle's report: every "FAIL" line fails the test; the named checks
// must all have passed.
void ExpectOracle(const OrvTest::ProcessResult& result, const std::vector<std::string>& required)
{
    // A clean exit is not enough: a check that was never run prints neither "ok" nor "FAIL", which
    // is why the required names are looked up one by one at the end.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::set<std::string> passed;
    for (const std::string& line : OrvTest::SplitLines(result.output))
    {
        // rfind with position 0 can match at the start of the line alone, so it is a prefix test.
        // "ok box/closed" is then stored as "box/closed".
        EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
        if (line.rfind("ok ", 0) == 0)
            passed.insert(line.substr(3));
    }
    for (const std::string& name : required)
        EXPECT_TRUE(passed.count(name)) << "no passing check " << name << " in:\n" << result.output;
}

// Finds the first line of the form "value <name> <number>". If there is none, the test is marked
// as failed but goes on, and the returned NAN makes an equality check by the caller fail as well.
double OracleValue(const std::string& output, const std::string& name)
{
    for (const std::string& line : OrvTest::SplitLines(output))
    {
        const std::vector<std::string> words = OrvTest::Words(line);
        if (words.size() == 3 && words[0] == "value" && words[1] == name)
            return std::strtod(words[2].c_str(), nullptr);
    }
    ADD_FAILURE() << "no value " << name << " in:\n" << output;
    return NAN;
}

const std::string& ShapeFolder()
{
    // The static makes the oracle run on first use and once per process; later calls reuse the
    // folder. EXPECT is used in the lambda because a fatal ASSERT needs a function returning void.
    static const std::string folder = [] {
        const std::string dir = OrvTest::MakeScratchDir("shapes");
        const OrvTest::ProcessResult result = RunOracle({"shapes", dir});
        EXPECT_EQ(result.exitCode, 0);
        return dir;
    }();
    return folder;
}

std::string ShapePath(const std::string& name)
{
    return ShapeFolder() + "/" + name + ".raw";
}

// The size comes from the text header and the voxel count from the length of the raw file, so the
// two can be checked against each other: a header of 3 3 3 needs 27 voxels, or 54 bytes. The words
// are copied in the machine's own byte order.
Volume LoadShape(const std::string& name)
{
    Volume volume;
    std::istringstream header(OrvTest::ReadFile(ShapeFolder() + "/" + name + ".txt"));
    header >> volume.size.x >> volume.size.y >> volume.size.z;
    const std::string bytes = OrvTest::ReadFile(ShapePath(name));
    volume.voxels.resize(bytes.size() / 2);
    std::memcpy(volume.voxels.data(), bytes.data(), volume.voxels.size() * 2);
    EXPECT_EQ(volume.voxels.size(), static_cast<size_t>(volume.size.x) * volume.size.y * volume.size.z) << name;
    return volume;
}

// The block at origin with its +1 planes from the neighbours (zero past the
// volume), as R8 (nonzero labels as 1) or as R16 labels.
Raster BlockRaster(const Volume& volume, const glm::ivec3& origin, const glm::ivec3& cubes, Raster::DataType type)
{
    // A cube reads the corners at both its ends, so a block of n cubes needs n + 1 voxels per
    // axis. The loops below run up to and including cubes for the same reason.
    Raster raster = Raster::ConstructEmpty(type, cubes + 1);
    for (int z = 0; z <= cubes.z; ++z)
        for (int y = 0; y <= cubes.y; ++y)
        {
            unsigned char* row = raster.GetScanLinePtr(y, z);
            for (int x = 0; x <= cubes.x; ++x)
            {
                const uint16_t label = volume.At(origin.x + x, origin.y + y, origin.z + z);
                // Compared with zero rather than cast to a byte: a label of 256 would be cut to 0
                // and vanish from the mask.
                if (type == Raster::R8)
                    row[x] = label != 0 ? 1 : 0;
                else
                    std::memcpy(row + 2 * x, &label, 2);
            }
        }
    return raster;
}

// One piece of a volume: origin is in voxels of the whole volume, cubes counts the cubes it owns.
// Neighbouring blocks share a plane of voxels but no cubes, so no triangle is made twice.
struct Block
{
    glm::ivec3 origin;
    glm::ivec3 cubes;
};

// The volume cut into blocks per axis (the last ones smaller for odd
// sizes), listed last block first so that numbering cannot follow blocks.
std::vector<Block> Blocks(const Volume& volume, const glm::ivec3& counts)
{
    std::vector<Block> blocks;
    // Rounded up so that the blocks cover the volume: a size of 5 cut in 2 gives a step of 3,
    // hence blocks of 3 and 2 cubes.
    const glm::ivec3 step = (volume.size + counts - 1) / counts;
    for (int bz = counts.z - 1; bz >= 0; --bz)
        for (int by = counts.y - 1; by >= 0; --by)
            for (int bx = counts.x - 1; bx >= 0; --bx)
            {
                const glm::ivec3 origin = glm::ivec3(bx, by, bz) * step;
                const glm::ivec3 cubes = glm::min(step, volume.size - origin);
                // Rounding up can push the last origins past the end. A size of 5 cut in 4 has
                // step 2 and origins 0, 2, 4 and 6; the last would have -1 cubes and is dropped.
                if (cubes.x > 0 && cubes.y > 0 && cubes.z > 0)
                    blocks.push_back({origin, cubes});
            }
    return blocks;
}

// The cube range is local to the block's raster and starts at zero, while the block origin and the
// volume size place its vertices and keys in the whole volume. An edge on the seam therefore gets
// one key from both sides, which is what lets assembly weld the blocks.
void ExtractMaskBlocks(const Volume& volume, const glm::ivec3& counts, MarchingCubesResults& results)
{
    for (const Block& block : Blocks(volume, counts))
        MarchingCubes::ExtractMask(BlockRaster(volume, block.origin, block.cubes, Raster::R8),
                                   CubeRange{glm::ivec3(0), block.cubes}, block.origin, volume.size, results, 0);
}

// Works like ExtractMaskBlocks, but keeps the 16-bit labels, because ExtractLabels refuses rasters
// of one byte per voxel. Each id goes to the slot of its own number, so results needs a slot for
// each id passed.
void ExtractLabelBlocks(const Volume& volume, const glm::ivec3& counts, const std::vector<uint16_t>& ids,
                        MarchingCubesResults& results, bool labelsAsBits = false)
{
    for (const Block& block : Blocks(volume, counts))
        MarchingCubes::ExtractLabels(BlockRaster(volume, block.origin, block.cubes, Raster::R16),
                                     CubeRange{glm::ivec3(0), block.cubes}, ids, block.origin, volume.size,
                                     results, labelsAsBits);
}

template <typename T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The dump mcoracle.py reads.
std::string WriteMesh(const MarchingCubesMesh& mesh, const std::string& name)
{
    std::string out;
    Put(out, mesh.vertexCount);
    Put(out, mesh.triangleCount);
    Put(out, mesh.componentCount);
    // Tells the reader whether one component number per triangle follows the indices; without it
    // the arrays after them could not be located.
    Put(out, static_cast<uint64_t>(mesh.triangleComponents.empty() ? 0 : 1));
    // A vertex record is 16 bytes, three floats of position and four bytes of normal, and an index
    // is 8 bytes. The octahedron below would take 96 bytes of vertices and 192 of indices.
    out.append(reinterpret_cast<const char*>(mesh.vertices.data()), mesh.vertices.size() * 16);
    out.append(reinterpret_cast<const char*>(mesh.indices.data()), mesh.indices.size() * 8);
    out.append(reinterpret_cast<const char*>(mesh.triangleComponents.data()), mesh.triangleComponents.size() * 8);
    // These arrays carry no length of their own, so their order here is part of the format and has
    // to change together with the reader.
    for (const std::vector<uint64_t>* v : {&mesh.componentRoots, &mesh.componentVertexCounts,
                                           &mesh.componentTriangleCounts})
        out.append(reinterpret_cast<const char*>(v->data()), v->size() * 8);
    for (const glm::vec3* box : {&mesh.boundingBoxMin, &mesh.boundingBoxMax})
        out.append(reinterpret_cast<const char*>(box), 12);
    const std::string path = OrvTest::ScratchRoot() + "/" + name;
    OrvTest::WriteFile(path, out);
    return path;
}

// Sums half the cross product of two sides per triangle. The positions are widened to double
// first, so that summing many small triangles does not add float rounding to the figure being
// checked.
double Area(const MarchingCubesMesh& mesh)
{
    double area = 0;
    for (uint64_t t = 0; t < mesh.triangleCount; ++t)
    {
        const glm::dvec3 a(mesh.vertices[mesh.indices[3 * t]].position);
        const glm::dvec3 b(mesh.vertices[mesh.indices[3 * t + 1]].position);
        const glm::dvec3 c(mesh.vertices[mesh.indices[3 * t + 2]].position);
        area += 0.5 * glm::length(glm::cross(b - a, c - a));
    }
    return area;
}

// Drops the normals so that two meshes can be compared with ==. That comparison is exact and in
// order, so it checks the vertex numbering as well as the coordinates.
std::vector<glm::vec3> Positions(const MarchingCubesMesh& mesh)
{
    std::vector<glm::vec3> positions;
    for (const MarchingCubesVertex& v : mesh.vertices)
        positions.push_back(v.position);
    return positions;
}

// Fills the vertex and triangle counts by hand, since they are fields apart from the arrays. The
// number of indices has to be a multiple of 3; normals, components and bounding box keep their
// defaults.
MarchingCubesMesh MakeMesh(const std::vector<glm::vec3>& positions, const std::vector<uint64_t>& indices)
{
    MarchingCubesMesh mesh;
    for (const glm::vec3& p : positions)
    {
        MarchingCubesVertex v;
        v.position = p;
        mesh.vertices.push_back(v);
    }
    mesh.vertexCount = positions.size();
    mesh.indices = indices;
    mesh.triangleCount = indices.size() / 3;
    return mesh;
}

// A regular octahedron: 6 vertices, 8 triangles wound outwards.
MarchingCubesMesh Octahedron()
{
    // Opposite corners are the pairs 0-1, 2-3 and 4-5, and no edge joins such a pair. The winding
    // can be checked on the first triangle: (1,0,0), (0,1,0), (0,0,1) has the cross product
    // (1,1,1), which points away from the centre.
    return MakeMesh({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                    {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
}
} // namespace

// --- Tables ---------------------------------------------------------------------

TEST(MarchingCubesTables, PrintedEntriesAndEveryCaseCutsItsEdges)
{
    EXPECT_EQ(k_edgeTable[1], 0x109);
    EXPECT_EQ(k_edgeTable[2], 0x203);
    EXPECT_EQ(k_edgeTable[255], 0);
    EXPECT_EQ(k_edgeTable[0], 0);
    const std::map<int, std::vector<int>> printed{
        {0, {}},
        {1, {0, 8, 3}},
        {2, {0, 1, 9}},
        {3, {1, 8, 3, 9, 8, 1}},
        {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
        {252, {1, 3, 8, 9, 1, 8}},
        {254, {0, 3, 8}},
        {255, {}},
    };
    for (const auto& entry : printed)
    {
        std::vector<int> row;
        // A row ends at its first -1, so an empty case has -1 in front and yields an empty vector.
        for (int i = 0; k_triTable[entry.first][i] != -1; ++i)
            row.push_back(k_triTable[entry.first][i]);
        EXPECT_EQ(row, entry.second) << "case " << entry.first;
    }

    const OrvTest::ProcessResult result = RunOracle({"tables"});
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 256u);
    for (int c = 0; c < 256; ++c)
    {
        const int expected = std::stoi(lines[c]);
        EXPECT_EQ(k_edgeTable[c], expected) << "case " << c;
        int used = 0;
        int length = 0;
        // Collects the edges the triangles of a case use and compares them with the edge mask.
        // Case 1 uses edges 0, 8 and 3, so the bits are 0x001 + 0x100 + 0x008 = 0x109. The length
        // is tested before the entry is read, so a row without its end mark cannot run past 16
        // entries.
        while (length < 16 && k_triTable[c][length] != -1)
            used |= 1 << k_triTable[c][length++];
        EXPECT_EQ(used, expected) << "triangles of case " << c;
        EXPECT_EQ(length % 3, 0) << "case " << c;
        // At most five triangles, which leaves the sixteenth entry for the -1.
        EXPECT_LE(length, 15) << "case " << c;
    }
}

TEST(MarchingCubesTables, KeysAndMidpoints)
{
    // Edge 5 runs along x from (0,1,1); edge 10 along z from (1,1,0).
    const glm::ivec3 cube(2, 3, 4);
    // A key is three times the linear index of the voxel the edge starts from, plus the axis: 0
    // for x, 1 for y, 2 for z. Edge 5 of cube (2,3,4) starts at (2,4,5), so the index is 2 + 10 *
    // (4 + 20 * 5) = 1042 and the key 3126.
    EXPECT_EQ(MarchingCubes::GetEdgeKey(cube, 5, 10, 20), 3u * (2 + 10 * (4 + 20 * 5)) + 0);
    EXPECT_EQ(MarchingCubes::GetEdgeKey(cube, 10, 10, 20), 3u * (3 + 10 * (4 + 20 * 4)) + 2);
    EXPECT_EQ(MarchingCubes::GetEdgeKey(cube, 0, 10, 20), 3u * (2 + 10 * (3 + 20 * 4)) + 1);
    // Edge numbers outside 0 to 11 give the key with all bits set instead of reading past the
    // table.
    EXPECT_EQ(MarchingCubes::GetEdgeKey(cube, 12, 10, 20), ~uint64_t(0));
    EXPECT_EQ(MarchingCubes::GetEdgeKey(cube, -1, 10, 20), ~uint64_t(0));
    // Voxel centres lie at +0.5. Edge 5 starts at centre (2.5, 4.5, 5.5) and half a step along x
    // gives 3.0. An edge number out of range gives the centre of the cube's first corner, as the
    // next line shows.
    EXPECT_EQ(MarchingCubes::GetEdgeMidpoint(cube, 5), glm::vec3(3.0f, 4.5f, 5.5f));
    EXPECT_EQ(MarchingCubes::GetEdgeMidpoint(cube, 12), glm::vec3(2.5f, 3.5f, 4.5f));
    // Neighbouring cubes name their shared edge alike: edge 2 of a cube is
    // edge 0 of the cube after it in x.
    EXPECT_EQ(MarchingCubes::GetEdgeKey(cube, 2, 10, 20),
              MarchingCubes::GetEdgeKey(cube + glm::ivec3(1, 0, 0), 0, 10, 20));
    // Exact equality matters: whichever block supplies a shared vertex, the welded mesh must hold
    // the same coordinates.
    EXPECT_EQ(MarchingCubes::GetEdgeMidpoint(cube, 2), MarchingCubes::GetEdgeMidpoint(cube + glm::ivec3(1, 0, 0), 0));
}

// --- Extraction -----------------------------------------------------------------

TEST(MarchingCubesExtract, OneVoxelIsAnOctahedronOfAreaRootThree)
{
    // The voxel differs from its six neighbours, which gives six vertices, and the eight cubes
    // around it add one triangle each. Each triangle is equilateral with side sqrt(0.5) and area
    // sqrt(3) / 8, so eight of them make sqrt(3). The corners lie half a voxel from the centre
    // (1.5, 1.5, 1.5).
    const Volume volume = LoadShape("voxel");
    for (const glm::ivec3 counts : {glm::ivec3(1), glm::ivec3(2)})
    {
        MarchingCubesResults results;
        ExtractMaskBlocks(volume, counts, results);
        const auto mesh = MarchingCubes::AssembleMesh(results, false, 1);
        ASSERT_EQ(mesh->vertexCount, 6u);
        EXPECT_EQ(mesh->triangleCount, 8u);
        EXPECT_NEAR(Area(*mesh), std::sqrt(3.0), 1e-6);
        for (const glm::vec3& p : Positions(*mesh))
            EXPECT_FLOAT_EQ(glm::length(p - glm::vec3(1.5f)), 0.5f);
    }
}

// Every shape as one block and as 2 x 2 x 2 blocks (odd and even sizes)
// against numpy's cut edges, the edge counts of a closed surface, and the
// area and volume of scikit-image's and VTK's marching cubes.
TEST(MarchingCubesExtract, ShapesAgainstOracles)
{
    // Vertices minus edges plus triangles: 2 for a closed surface like a sphere and 0 for a torus.
    // The 4 is what two separate sphere-like surfaces add up to.
    const std::map<std::string, int> euler{{"voxel", 2}, {"box", 2}, {"ball", 2}, {"torus", 0}, {"odd", 4}};
    std::vector<std::string> args{"surface"};
    std::vector<std::string> required;
    for (const auto& shape : euler)
    {
        SCOPED_TRACE(shape.first);
        const Volume volume = LoadShape(shape.first);
        MarchingCubesResults whole;
        ExtractMaskBlocks(volume, glm::ivec3(1), whole);
        MarchingCubesResults split;
        ExtractMaskBlocks(volume, glm::ivec3(2), split);
        EXPECT_EQ(whole.GetBlockCount(1), 1);
        // A block without a cut edge appends nothing, so the single voxel may leave blocks of the
        // split empty and is held to one.
        EXPECT_GE(split.GetBlockCount(1), shape.first == "voxel" ? 1 : 2);
        const auto one = MarchingCubes::AssembleMesh(whole, false, 1);
        const auto welded = MarchingCubes::AssembleMesh(split, false, 1);
        // The blocks arrive last one first, yet the vertices must come out in the same order. This
        // fails if numbering follows arrival instead of the keys. Triangles are compared by count
        // alone, leaving their order open.
        EXPECT_EQ(Positions(*one), Positions(*welded));
        EXPECT_EQ(one->triangleCount, welded->triangleCount);
        // The first entry is the "surface" command, so a size above 1 means an earlier shape is
        // already listed and needs a separator after it. The shapes share one oracle run.
        if (args.size() > 1)
            args.push_back("--");
        args.insert(args.end(), {ShapePath(shape.first), "1", WriteMesh(*one, shape.first + "-whole.mesh"),
                                 WriteMesh(*welded, shape.first + "-split.mesh")});
        for (const std::string& mesh : {shape.first + "-whole.mesh", shape.first + "-split.mesh"})
            for (const char* check : {"vertices", "key-order", "all-vertices-used", "closed", "area-skimage",
                                      "volume-skimage", "area-vtk", "volume-vtk"})
                required.push_back(shape.first + "/1/" + mesh + "/" + check);
    }
    const OrvTest::ProcessResult result = RunOracle(args);
    ExpectOracle(result, required);
    for (const auto& shape : euler)
    {
        EXPECT_EQ(OracleValue(result.output, shape.first + "/1/checkerboards"), 0) << shape.first;
        EXPECT_EQ(OracleValue(result.output, shape.first + "/1/" + shape.first + "-split.mesh/euler"), shape.second)
            << shape.first;
    }
}

// The blocks of one volume extracted on eight threads at once weld into the
// mesh of a single block.
TEST(MarchingCubesExtract, BlocksOnThreadsWeldAlike)
{
    const Volume volume = LoadShape("torus");
    MarchingCubesResults whole;
    ExtractMaskBlocks(volume, glm::ivec3(1), whole);
    MarchingCubesResults shared;
    std::vector<std::thread> threads;
    // The block is captured by copy, since the list it comes from is a temporary that dies with
    // this loop while the threads may still be running. The volume and the results are captured by
    // reference and outlive the joins.
    for (const Block& block : Blocks(volume, glm::ivec3(2)))
        threads.emplace_back([&, block] {
            MarchingCubes::ExtractMask(BlockRaster(volume, block.origin, block.cubes, Raster::R8),
                                       CubeRange{glm::ivec3(0), block.cubes}, block.origin, volume.size, shared, 0);
        });
    for (std::thread& t : threads)
        t.join();
    // Each of the eight blocks must have arrived: an append lost between threads would lower this
    // count. It is read after the joins, when no thread writes any more.
    EXPECT_EQ(shared.GetBlockCount(1), 8);
    const auto expected = MarchingCubes::AssembleMesh(whole, false, 1);
    const auto got = MarchingCubes::AssembleMesh(shared, false, 1);
    EXPECT_EQ(Positions(*got), Positions(*expected));
    EXPECT_EQ(got->triangleCount, expected->triangleCount);
}

TEST(MarchingCubesExtract, TouchingLabelsFillTheirOwnSlots)
{
    const Volume volume = LoadShape("labels");
    // The same labels as bits: 3 is bit 2, 7 is bit 6.
    Volume bits = volume;
    // Label n becomes the value with bit n - 1 set: 3 turns into 4 and 7 into 64. Other values
    // stay as they are.
    for (uint16_t& v : bits.voxels)
        v = v == 3 ? 4 : v == 7 ? 64 : v;
    MarchingCubesResults byLabel(true);
    ExtractLabelBlocks(volume, glm::ivec3(2), {3, 7}, byLabel);
    MarchingCubesResults byBits(true);
    ExtractLabelBlocks(bits, glm::ivec3(2), {3, 7}, byBits, true);
    for (int id = 1; id <= 8; ++id)
    {
        // Slots next to the two labels are checked too, so that an id or bit off by one shows up
        // as a filled neighbour slot.
        const bool filled = id == 3 || id == 7;
        EXPECT_EQ(byLabel.GetBlockCount(id) > 0, filled) << id;
        EXPECT_EQ(byBits.GetBlockCount(id), byLabel.GetBlockCount(id)) << id;
    }
    std::vector<std::string> args{"surface"};
    std::vector<std::string> required;
    for (const int id : {3, 7})
    {
        const auto mesh = MarchingCubes::AssembleMesh(byLabel, false, id);
        const auto fromBits = MarchingCubes::AssembleMesh(byBits, false, id);
        EXPECT_EQ(Positions(*mesh), Positions(*fromBits));
        EXPECT_EQ(mesh->indices, fromBits->indices);
        const std::string name = "labels-" + std::to_string(id) + ".mesh";
        const std::string label = std::to_string(id);
        if (args.size() > 1)
            args.push_back("--");
        args.insert(args.end(), {ShapePath("labels"), label, WriteMesh(*mesh, name)});
        for (const char* check : {"vertices", "closed", "area-vtk", "volume-vtk"})
            required.push_back("labels/" + label + "/" + name + "/" + check);
    }
    ExpectOracle(RunOracle(args), required);
}

TEST(MarchingCubesExtract, MaskReadsOnlyTheByteAtTheChannelOffset)
{
    const Volume volume = LoadShape("ball");
    const glm::ivec3 cubes = volume.size;
    const Raster plain = BlockRaster(volume, glm::ivec3(0), cubes, Raster::R8);
    Raster rgba = Raster::ConstructEmpty(Raster::RGBA8, cubes + 1);
    std::mt19937 random(7);
    for (int z = 0; z <= cubes.z; ++z)
        for (int y = 0; y <= cubes.y; ++y)
            for (int x = 0; x <= cubes.x; ++x)
            {
                unsigned char* voxel = rgba.GetScanLinePtr(y, z) + 4 * x;
                for (int c = 0; c < 4; ++c)
                    voxel[c] = static_cast<unsigned char>(random() | 1);
                voxel[2] = plain.GetScanLinePtr(y, z)[x] ? 200 : 0;
            }
    MarchingCubesResults expected;
    MarchingCubes::ExtractMask(plain, CubeRange{glm::ivec3(0), cubes}, glm::ivec3(0), volume.size, expected, 0);
    MarchingCubesResults got;
    MarchingCubes::ExtractMask(rgba, CubeRange{glm::ivec3(0), cubes}, glm::ivec3(0), volume.size, got, 2);
    const auto a = MarchingCubes::AssembleMesh(expected, false, 1);
    const auto b = MarchingCubes::AssembleMesh(got, false, 1);
    // Two empty meshes would also be equal, so the size is checked before the comparison.
    EXPECT_GT(a->triangleCount, 1000u);
    EXPECT_EQ(Positions(*a), Positions(*b));
    EXPECT_EQ(a->indices, b->indices);
}

// A voxel on the +x plane is read only as the far corners of the last
// cubes, which create its vertices on that plane.
TEST(MarchingCubesExtract, VoxelOnTheExtraPlane)
{
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 3, 3));
    // The voxel is at (3,1,1) in the raster and, with origin 10, at x = 13 in the volume, so its
    // centre is at 13.5. Four cubes touch it, one triangle each. The vertex at x = 14 is absent
    // because its edge belongs to cubes beyond the range, so the surface stays open there for the
    // next block.
    raster.GetScanLinePtr(1, 1)[3] = 1;
    MarchingCubesResults results;
    MarchingCubes::ExtractMask(raster, CubeRange{glm::ivec3(0), glm::ivec3(3, 2, 2)}, glm::ivec3(10, 0, 0),
                               glm::ivec3(20, 3, 3), results, 0);
    const auto mesh = MarchingCubes::AssembleMesh(results, false, 1);
    const std::set<std::vector<float>> expected{
        {13.0f, 1.5f, 1.5f}, {13.5f, 1.0f, 1.5f}, {13.5f, 2.0f, 1.5f}, {13.5f, 1.5f, 1.0f}, {13.5f, 1.5f, 2.0f}};
    std::set<std::vector<float>> got;
    for (const glm::vec3& p : Positions(*mesh))
        got.insert({p.x, p.y, p.z});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(mesh->vertexCount, 5u);
    EXPECT_EQ(mesh->triangleCount, 4u);
}

TEST(MarchingCubesExtract, BlocksThatDoNotFitAreRefused)
{
    Raster r8 = Raster::ConstructEmpty(Raster::R8, glm::ivec3(5, 5, 5));
    r8.GetScanLinePtr(2, 2)[2] = 1;
    r8.GetScanLinePtr(4, 4)[4] = 1;
    Raster r16 = Raster::ConstructEmpty(Raster::R16, glm::ivec3(5, 5, 5));
    // The row is addressed in bytes, so byte 4 is the first byte of the 16-bit voxel at x = 2.
    r16.GetScanLinePtr(2, 2)[4] = 1;
    struct Case
    {
        const char* what;
        const Raster* raster;
        CubeRange range;
        int32_t offset;
        bool labels;
        bool refused;
    };
    // A raster of 5 voxels holds 4 cubes per axis, because the end of a range is exclusive and its
    // last cube reads one voxel further. An end of 4 reads up to voxel 4 and fits; an end of 5
    // would need voxel 5.
    const std::vector<Case> cases{
        {"fits", &r8, {glm::ivec3(0), glm::ivec3(4)}, 0, false, false},
        {"labels fit", &r16, {glm::ivec3(0), glm::ivec3(4)}, 0, true, false},
        {"end + 1 past x", &r8, {glm::ivec3(0), glm::ivec3(5, 4, 4)}, 0, false, true},
        {"end + 1 past z", &r16, {glm::ivec3(0), glm::ivec3(4, 4, 5)}, 0, true, true},
        {"begin below zero", &r8, {glm::ivec3(0, -1, 0), glm::ivec3(4)}, 0, false, true},
        {"range beyond the raster", &r8, {glm::ivec3(6), glm::ivec3(8)}, 0, false, true},
        {"offset past the voxel", &r8, {glm::ivec3(0), glm::ivec3(4)}, 1, false, true},
        {"negative offset", &r8, {glm::ivec3(0), glm::ivec3(4)}, -1, false, true},
        {"labels of one byte", &r8, {glm::ivec3(0), glm::ivec3(4)}, 0, true, true},
    };
    for (const Case& c : cases)
    {
        OrvTest::LogCapture log;
        MarchingCubesResults results(true);
        if (c.labels)
            MarchingCubes::ExtractLabels(*c.raster, c.range, {1}, glm::ivec3(0), glm::ivec3(5), results);
        else
            MarchingCubes::ExtractMask(*c.raster, c.range, glm::ivec3(0), glm::ivec3(5), results, c.offset);
        // Both signs have to agree: a refused block appends nothing and leaves a log entry, an
        // accepted one appends one block and logs nothing of the kind.
        EXPECT_EQ(results.GetBlockCount(1), c.refused ? 0 : 1) << c.what;
        EXPECT_EQ(log.Text().find("File:") != std::string::npos, c.refused) << c.what << ": " << log.Text();
    }
    // An empty raster, and a range holding no cut edge: nothing appended.
    MarchingCubesResults results;
    {
        OrvTest::LogCapture log;
        MarchingCubes::ExtractMask(Raster(), CubeRange{glm::ivec3(0), glm::ivec3(1)}, glm::ivec3(0), glm::ivec3(5),
                                   results, 0);
        EXPECT_NE(log.Text().find("File:"), std::string::npos);
    }
    // The first cube has eight empty corners. That is a valid request with no surface, so the
    // count stays at zero.
    MarchingCubes::ExtractMask(r8, CubeRange{glm::ivec3(0), glm::ivec3(1)}, glm::ivec3(0), glm::ivec3(5), results, 0);
    EXPECT_EQ(results.GetBlockCount(1), 0);
}

TEST(MarchingCubesResults, IdsWithoutASlotAreSkipped)
{
    const Volume volume = LoadShape("voxel");
    const Raster raster = BlockRaster(volume, glm::ivec3(0), volume.size, Raster::R16);
    MarchingCubesResults single;
    EXPECT_EQ(single.GetSlotCount(), 1);
    {
        OrvTest::LogCapture log;
        // The usable id comes last on purpose: the two bad ones before it must be skipped without
        // ending the extraction.
        MarchingCubes::ExtractLabels(raster, CubeRange{glm::ivec3(0), volume.size}, {0, 2, 1}, glm::ivec3(0),
                                     volume.size, single);
        EXPECT_NE(log.Text().find("mask id 0"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("mask id 2"), std::string::npos) << log.Text();
    }
    EXPECT_EQ(single.GetBlockCount(1), 1);
    EXPECT_EQ(single.GetBlockCount(2), 0);
    for (const int id : {0, 2, -1})
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(single.Append(id, {}, {})) << id;
        EXPECT_NE(log.Text().find("File:"), std::string::npos);
    }
    EXPECT_EQ(single.GetBlockCount(1), 1);

    MarchingCubesResults multi(true);
    // One slot for each nonzero 16-bit label, numbered from 1. That makes 65535 the last valid id
    // and 65536 the first one refused.
    EXPECT_EQ(multi.GetSlotCount(), 65535);
    // Append counts a block even when it holds no vertices or triangles; leaving out empty blocks
    // is up to the extraction.
    EXPECT_TRUE(multi.Append(65535, {}, {}));
    EXPECT_EQ(multi.GetBlockCount(65535), 1);
    {
        OrvTest::LogCapture log;
        EXPECT_FALSE(multi.Append(65536, {}, {}));
    }
    // Reset changes the number of slots and also drops the blocks gathered so far.
    multi.Reset(false);
    EXPECT_EQ(multi.GetSlotCount(), 1);
    EXPECT_EQ(multi.GetBlockCount(1), 0);
    EXPECT_FALSE(multi.IsMultiLabel());
}

// --- Assembly -------------------------------------------------------------------

TEST(MarchingCubesAssembly, EmptySlotGivesAnEmptyMesh)
{
    MarchingCubesResults results(true);
    for (const bool components : {false, true})
    {
        const auto mesh = MarchingCubes::AssembleMesh(results, components, 5);
        EXPECT_EQ(mesh->vertexCount, 0u);
        EXPECT_EQ(mesh->triangleCount, 0u);
        EXPECT_EQ(mesh->componentCount, 0u);
        EXPECT_EQ(MarchingCubes::AssembleSimplifiedMesh(results, components, 5)->triangleCount, 0u);
        // The box of an empty mesh is inside out, its minimum far above its maximum, so it cannot
        // be taken for the box of real points.
        EXPECT_EQ(mesh->boundingBoxMin, glm::vec3(1.0e12f));
        EXPECT_EQ(mesh->boundingBoxMax, glm::vec3(-1.0e24f));
    }
}

// Strips of chosen vertex and triangle counts around the threshold of 99.
TEST(MarchingCubesAssembly, ComponentThreshold)
{
    struct Case
    {
        uint64_t vertices;
        uint64_t triangles;
        bool kept;
    };
    // A component stays if it has at least 100 vertices and at least 100 triangles. The second and
    // third cases miss one of the two limits by one, which would slip through if either were
    // enough.
    const std::vector<Case> cases{{100, 100, true}, {99, 100, false}, {100, 99, false}, {120, 200, true},
                                  {3, 1, false}};
    BlockVertexMap vertices;
    BlockTriangles triangles;
    // The key keeps counting across the cases, so no two strips share a vertex and each is a
    // component of its own.
    EdgeKey key = 1000;
    for (size_t c = 0; c < cases.size(); ++c)
    {
        std::vector<EdgeKey> keys;
        for (uint64_t i = 0; i < cases[c].vertices; ++i)
        {
            keys.push_back(key);
            vertices[key++] = WeldedVertex{0, glm::vec3(static_cast<float>(i), static_cast<float>(c), 0.0f)};
        }
        for (uint64_t t = 0; t < cases[c].triangles; ++t)
        {
            // Triangle t joins three consecutive vertices. With 100 vertices there are 98 starting
            // points, so triangles 98 and 99 repeat the first two; repeats still count as
            // triangles. With 3 vertices the divisor is 1 and the start is 0. Each case has enough
            // triangles to touch all its vertices.
            const uint64_t i = t % (cases[c].vertices - 2);
            triangles.push_back(EdgeTriangle{{keys[i], keys[i + 1], keys[i + 2]}});
        }
    }
    MarchingCubesResults results;
    results.Append(1, vertices, triangles);
    const auto mesh = MarchingCubes::AssembleMesh(results, true, 1);
    std::vector<uint64_t> vertexCounts;
    std::vector<uint64_t> triangleCounts;
    for (const Case& c : cases)
    {
        if (c.kept)
        {
            vertexCounts.push_back(c.vertices);
            triangleCounts.push_back(c.triangles);
        }
    }
    EXPECT_EQ(mesh->componentCount, 2u);
    EXPECT_EQ(mesh->componentVertexCounts, vertexCounts);
    EXPECT_EQ(mesh->componentTriangleCounts, triangleCounts);
    ASSERT_EQ(mesh->componentRoots.size(), 2u);
    // Components are listed by ascending root, and the split meshes below are expected in that
    // same order.
    EXPECT_LT(mesh->componentRoots[0], mesh->componentRoots[1]);
    const auto parts = MarchingCubes::SplitComponents(*mesh);
    ASSERT_EQ(parts.size(), 2u);
    // Every vertex carries its case in y: only cases 0 and 3 remain.
    const std::vector<float> keptCases{0.0f, 3.0f};
    for (size_t p = 0; p < parts.size(); ++p)
    {
        EXPECT_EQ(parts[p]->vertexCount, vertexCounts[p]);
        EXPECT_EQ(parts[p]->triangleCount, triangleCounts[p]);
        for (const glm::vec3& position : Positions(*parts[p]))
            EXPECT_EQ(position.y, keptCases[p]);
    }
}

// Several bodies, two of them too small, welded from 2 x 2 x 2 blocks:
// networkx's components, the retained ones and their split meshes.
TEST(MarchingCubesAssembly, ComponentsAndSplitAgainstNetworkx)
{
    Volume volume = LoadShape("torus");
    // Two single voxels (6 vertices each) and a bar of 20 x 2 x 1 voxels
    // above the torus.
    volume.voxels[1 + volume.size.x * (1 + volume.size.y * 1)] = 1;
    volume.voxels[24 + volume.size.x * (24 + volume.size.y * 10)] = 1;
    // The bar is meant to survive the threshold. Each face between the body and empty space gives
    // one vertex: 40 above, 40 below, 40 along the sides and 4 at the ends make 124, above the
    // limit of 100.
    for (int x = 3; x < 23; ++x)
        for (int y = 1; y < 3; ++y)
            volume.voxels[x + volume.size.x * (y + volume.size.y * 10)] = 1;
    MarchingCubesResults results;
    ExtractMaskBlocks(volume, glm::ivec3(2), results);
    const auto mesh = MarchingCubes::AssembleMesh(results, true, 1);
    // Smoothing comes before the normals, which depend on the final shape, and the split comes
    // last so that the parts inherit the changed records. The uneven scaling moves the positions
    // but leaves the packed normals alone.
    MarchingCubes::SmoothMesh(*mesh, 2);
    mesh->ComputeNormals();
    mesh->Transform(glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.5f, 2.0f)), false);
    EXPECT_EQ(mesh->componentCount, 2u);
    const auto parts = MarchingCubes::SplitComponents(*mesh);
    std::vector<std::string> args{"components", WriteMesh(*mesh, "components.mesh")};
    // The parts follow the whole mesh in component order, which gives the names split0 and split1
    // in the report their meaning.
    for (size_t p = 0; p < parts.size(); ++p)
        args.push_back(WriteMesh(*parts[p], "component-" + std::to_string(p) + ".mesh"));
    ExpectOracle(RunOracle(args), {"components/partition", "components/retained", "components/split-count",
                                   "split0/first-use", "split0/box", "split1/first-use", "split1/box"});
}

// --- Smoothing, normals, transform, areas ------------------------------------

TEST(MarchingCubesMesh, SmoothingSteps)
{
    MarchingCubesMesh octahedron = Octahedron();
    // An isolated vertex keeps its record.
    MarchingCubesVertex lonely;
    lonely.position = glm::vec3(7, 8, 9);
    octahedron.vertices.push_back(lonely);
    ++octahedron.vertexCount;
    const MarchingCubesMesh before = octahedron;
    MarchingCubes::SmoothMesh(octahedron, 0);
    // Compares whole records of 16 bytes, so a changed normal byte would be noticed too.
    EXPECT_EQ(std::memcmp(octahedron.vertices.data(), before.vertices.data(), 16 * before.vertices.size()), 0);
    const std::vector<VertexNeighbours> neighbours = MarchingCubes::BuildVertexNeighbours(octahedron);
    // Vertex 0 shares each of its edges with two triangles, yet a neighbour is listed once. A
    // repeated entry would weigh that neighbour twice in the average.
    EXPECT_EQ(neighbours[0], VertexNeighbours({2, 3, 4, 5}));
    EXPECT_TRUE(neighbours[6].empty());
    MarchingCubes::SmoothMesh(octahedron, 1);
    // The four neighbours cancel: a fifth of the vertex remains.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(octahedron.vertices[i].position, before.vertices[i].position / 5.0f) << i;
    EXPECT_EQ(octahedron.vertices[6].position, glm::vec3(7, 8, 9));

    // One step on a marching-cubes ball against numpy's Jacobi step.
    const Volume volume = LoadShape("ball");
    MarchingCubesResults results;
    ExtractMaskBlocks(volume, glm::ivec3(1), results);
    const auto ball = MarchingCubes::AssembleMesh(results, false, 1);
    // Written before the smoothing call, which works in place; the oracle has to start from the
    // same positions.
    const std::string path = WriteMesh(*ball, "ball-unsmoothed.mesh");
    MarchingCubes::SmoothMesh(*ball, 1);
    const OrvTest::ProcessResult result = RunOracle({"smooth", path});
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), ball->vertexCount);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::vector<std::string> words = OrvTest::Words(lines[i]);
        ASSERT_EQ(words.size(), 4u);
        // No tolerance: the printed number has to read back as the very same float. The first word
        // of a line is not a coordinate, hence the k + 1.
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(ball->vertices[i].position[k], std::strtof(words[k + 1].c_str(), nullptr)) << i;
    }
}

TEST(MarchingCubesMesh, PackedNormals)
{
    const float root3 = std::sqrt(3.0f);
    // 0: a triangle facing -z; 1: one whose x is -63.5 after scaling; 2: a
    // triangle with three equal corners; then an isolated vertex.
    MarchingCubesMesh mesh = MakeMesh({{0, 0, 0},
                                       {0, 1, 0},
                                       {1, 0, 0},
                                       {10, 0, 0},
                                       {10 + root3, 0, 1},
                                       {10, 1, 0},
                                       {5, 5, 5},
                                       {9, 9, 9}},
                                      {0, 1, 2, 4, 5, 3, 6, 6, 6});
    mesh.ComputeNormals();
    // The normal bytes are signed; casting them to unsigned lets the expected values be written as
    // plain hex.
    auto bytes = [&](size_t i) {
        return std::vector<int>{static_cast<uint8_t>(mesh.vertices[i].normal[0]),
                                static_cast<uint8_t>(mesh.vertices[i].normal[1]),
                                static_cast<uint8_t>(mesh.vertices[i].normal[2]),
                                static_cast<uint8_t>(mesh.vertices[i].normal[3])};
    };
    // The cross product of this triangle is (0,0,-1). Scaled by 127 its z is -127, which is 0x81
    // as a byte.
    EXPECT_EQ(bytes(0), std::vector<int>({0x00, 0x00, 0x81, 0x00}));
    // The cross product is (-1, 0, sqrt(3)) with length 2, so x is -0.5 and scales to -63.5. It
    // has to round to -64, which is 0xC0; plain truncation would give 0xC1.
    EXPECT_EQ(bytes(3)[0], 0xC0);
    // Triangles without area give a sum of length zero. The result must be zero bytes, not the
    // outcome of a division by zero; the same goes for a vertex no triangle uses.
    EXPECT_EQ(bytes(6), std::vector<int>({0, 0, 0, 0}));
    EXPECT_EQ(bytes(7), std::vector<int>({0, 0, 0, 0}));

    // A marching-cubes torus against numpy's area-weighted sums.
    const Volume volume = LoadShape("torus");
    MarchingCubesResults results;
    ExtractMaskBlocks(volume, glm::ivec3(2), results);
    const auto torus = MarchingCubes::AssembleMesh(results, false, 1);
    MarchingCubes::SmoothMesh(*torus, 3);
    torus->ComputeNormals();
    ExpectOracle(RunOracle({"normals", WriteMesh(*torus, "torus-normals.mesh")}), {"normals/packed"});
    // The windings agree: the normals all leave the body or all enter it
    // (a probe a voxel away along the normal is empty, or inside).
    int outward = 0;
    int inward = 0;
    for (const MarchingCubesVertex& v : torus->vertices)
    {
        const glm::vec3 n(v.normal[0], v.normal[1], v.normal[2]);
        // Dividing by 127 undoes the packing, and the factor makes the probe about 1.2 voxels
        // long. Flooring a position gives its voxel, since voxel i spans i to i + 1.
        const glm::vec3 step = n / 127.0f * 1.2f;
        const glm::ivec3 ahead = glm::ivec3(glm::floor(v.position + step));
        const glm::ivec3 behind = glm::ivec3(glm::floor(v.position - step));
        outward += volume.At(ahead.x, ahead.y, ahead.z) == 0 && volume.At(behind.x, behind.y, behind.z) != 0;
        inward += volume.At(ahead.x, ahead.y, ahead.z) != 0 && volume.At(behind.x, behind.y, behind.z) == 0;
    }
    std::printf("normals: %d outward, %d inward of %d\n", outward, inward, static_cast<int>(torus->vertexCount));
    // Either direction is accepted, but nine tenths of the vertices must agree on it. The rest
    // allows for probes that miss where the surface curves or is smoothed.
    EXPECT_GT(std::max(outward, inward), static_cast<int>(torus->vertexCount * 9 / 10));
}

TEST(MarchingCubesMesh, TransformAndBoundingBox)
{
    MarchingCubesMesh mesh = MakeMesh({{1, 2, 3}}, {});
    mesh.vertices[0].normal[0] = 5;
    mesh.vertices[0].normal[2] = -7;
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(10, 20, 30));
    m = glm::scale(m, glm::vec3(2, 3, 4));
    // With this entry the fourth coordinate of the point becomes 0.5 * 1 + 1 = 1.5. Dividing by it
    // would turn the expected x of 12 into 8.
    m[0][3] = 0.5f; // a fourth row that must not divide
    MarchingCubesMesh unbounded = mesh;
    mesh.Transform(m, true);
    // Scaling applies first and the shift second: (1,2,3) becomes (2,6,12) and then (12,26,42).
    EXPECT_EQ(mesh.vertices[0].position, glm::vec3(12, 26, 42));
    EXPECT_EQ(mesh.boundingBoxMin, glm::vec3(12, 26, 42));
    EXPECT_EQ(mesh.boundingBoxMax, glm::vec3(12, 26, 42));
    EXPECT_EQ(mesh.vertices[0].normal[0], 5);
    EXPECT_EQ(mesh.vertices[0].normal[2], -7);
    unbounded.Transform(m, false);
    EXPECT_EQ(unbounded.vertices[0].position, glm::vec3(12, 26, 42));
    // Without the update the box keeps its inside-out start values. This number is 1.0e12f written
    // as the float really stores it.
    EXPECT_EQ(unbounded.boundingBoxMin, glm::vec3(999999995904.0f));
    EXPECT_EQ(unbounded.boundingBoxMax, glm::vec3(-1.0e24f));
}

TEST(MarchingCubesMesh, AreaTable)
{
    const std::vector<double> unit = MarchingCubes::BuildAreaTable(glm::vec3(1.0f));
    ASSERT_EQ(unit.size(), 256u);
    // One corner cut off gives the equilateral triangle of the single voxel test, an eighth of
    // sqrt(3). Case 15 cuts four parallel edges halfway, a flat unit square of area 1.
    EXPECT_NEAR(unit[1], std::sqrt(3.0) / 8.0, 1e-7);
    EXPECT_NEAR(unit[15], 1.0, 1e-7);
    EXPECT_EQ(unit[0], 0.0);
    EXPECT_EQ(unit[255], 0.0);

    std::string rows;
    for (int c = 0; c < 256; ++c)
    {
        for (int i = 0; k_triTable[c][i] != -1; ++i)
            rows += std::to_string(k_triTable[c][i]) + " ";
        // The line break is written for empty cases as well, so that line c of the file stays case
        // c.
        rows += "\n";
    }
    const std::string path = OrvTest::ScratchRoot() + "/triangles.txt";
    OrvTest::WriteFile(path, rows);
    // Uneven voxel sizes show that scaling is applied to the corners before the area is taken: a
    // cut across x and y shrinks to a quarter, while one along z does not, so no single factor
    // would fit.
    const std::vector<double> table = MarchingCubes::BuildAreaTable(glm::vec3(0.5f, 0.5f, 2.0f));
    const OrvTest::ProcessResult result = RunOracle({"areas", "0.5", "0.5", "2", path});
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 256u);
    for (int c = 0; c < 256; ++c)
        EXPECT_NEAR(table[c], std::strtod(lines[c].c_str(), nullptr), 1e-6) << "case " << c;
}
