// Surface meshes from stored records: damaged records give no mesh, saves
// are checked by python (struct, lz4, numpy, plyvel), and on a real context
// the buffers, the drawn pixels and the material textures are what numpy
// and python's records say.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <leveldb/options.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "foundation/meshset/surfacemesh.h"
#include "meshtestsupport.h"
#include "misc/stringconversions.h"
#include "projectfileio/metadata/dbaccessor.h"
#include "projectfileio/metadata/dbtypedhelpers.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "qxframework/qxshader/qxshader.h"
#include "qxframework/qxtexture/qxtexturemanager.h"

namespace fs = boost::filesystem;

namespace
{
using MeshTest::OpenStore;
using MeshTest::Python;

MeshGeometryRecord ReadRecord(const std::string& path)
{
    return MeshTest::ReadRecordFile<MeshGeometryRecord>(path);
}

// A python-made record of count vertices (layout fpv) and the given triangles.
MeshGeometryRecord PythonRecord(const std::string& dir, int count, int fpv, const std::string& indices)
{
    // The index width follows the vertex count: 65535 vertices still take 2-byte indices, 65536
    // take 4-byte ones. The box is -1 to 1 whatever the vertices are, so a test can tell a box
    // copied from the record from one worked out from positions. The raw vertex bytes go to
    // "record.vertices" as the reference for later byte comparisons.
    Python("v = vertices(" + std::to_string(count) + ", " + std::to_string(fpv) + ", 11)\n" +
               "i = np.array(" + indices + ", dtype='<u" + (count > 65535 ? "4" : "2") + "').tobytes()\n" +
               "open(sys.argv[1], 'wb').write(geometry_record(v, " + std::to_string(fpv) + ", i, " +
               (count > 65535 ? "4" : "2") + ", (-1, -1, -1), (1, 1, 1)))\n" +
               "open(sys.argv[1] + '.vertices', 'wb').write(v)\n",
           {dir + "/record"});
    // Reading the file back through the C++ reader means each test also depends on python and C++
    // agreeing on the record's layout.
    return ReadRecord(dir + "/record");
}
} // namespace

// Each case spoils one thing in a copy of a good record, so a null mesh can be put down to that
// one change. The good record is then loaded to show that the starting point was valid.
TEST(SurfaceMesh, DamagedRecordsGiveNoMeshAndOneLogLine)
{
    const std::string dir = OrvTest::MakeScratchDir("damaged");
    // Four vertices of 5 floats make 20 bytes each and 80 in all; six 2-byte indices make 12
    // bytes. The sizes in the cases below are changed from these.
    const MeshGeometryRecord good = PythonRecord(dir, 4, 5, "[0, 1, 2, 2, 1, 3]");
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing. It takes the record
        // by reference so that the change lands in the case's own copy.
        void (*change)(MeshGeometryRecord&);
    };
    // Several sizes are picked to pass the simpler checks. 80 - 4 = 76 is not a multiple of 20,
    // but 80 + 20 = 100 is five whole vertices, so only the decoded length shows it wrong. 12 - 6
    // = 6 is still one whole triangle. -2 divides evenly by the index size, and 2,000,000,000 is a
    // multiple of 20 that still fits a 32-bit int.
    const std::vector<Case> cases = {
        {"floats per vertex 0", [](MeshGeometryRecord& r) { r.floatsPerVertex = 0; }},
        {"floats per vertex 9", [](MeshGeometryRecord& r) { r.floatsPerVertex = 9; }},
        {"index size 3", [](MeshGeometryRecord& r) { r.indexSize = 3; }},
        {"vertex bytes not whole vertices", [](MeshGeometryRecord& r) { r.vertexDataSize -= 4; }},
        {"negative index bytes", [](MeshGeometryRecord& r) { r.indexDataSize = -2; }},
        {"a block decoding short", [](MeshGeometryRecord& r) { r.vertexDataSize += 20; }},
        {"a block decoding long", [](MeshGeometryRecord& r) { r.indexDataSize -= 6; }},
        {"a size no block can hold", [](MeshGeometryRecord& r) { r.vertexDataSize = 20 * 100000000; }},
        {"an index equal to the vertex count",
         [](MeshGeometryRecord& r) {
             // With four vertices the valid indices are 0 to 3, so 4 is the first one out of
             // range. There are still six indices of 2 bytes, so indexDataSize stays right and
             // only the range check can refuse the record.
             const uint16_t indices[6] = {0, 1, 2, 2, 1, 4};
             r.indexData = MeshRecords::CompressBlockHC(indices, sizeof(indices));
         }},
        {"a damaged block", [](MeshGeometryRecord& r) { r.vertexData.assign(r.vertexData.size(), 0xF0); }},
    };
    for (const Case& c : cases)
    {
        // FromRecord empties the blocks of the record it is given, so each case needs its own copy
        // of the good one.
        MeshGeometryRecord record = good;
        c.change(record);
        // The capture starts after the change, so the count below covers FromRecord alone.
        OrvTest::LogCapture log;
        EXPECT_EQ(SurfaceMesh::FromRecord(record, "bad"), nullptr) << c.what;
        // Exactly one line is wanted: a silent failure is as wrong as the same damage being
        // reported twice.
        EXPECT_EQ(OrvTest::SplitLines(log.Text()).size(), 1u) << c.what << ": " << log.Text();
        // The compressed blocks are released on failure too, so a caller cannot try the same
        // record again.
        EXPECT_TRUE(record.vertexData.empty() && record.indexData.empty()) << c.what;
    }

    MeshGeometryRecord record = good;
    const std::shared_ptr<SurfaceMesh> mesh = SurfaceMesh::FromRecord(record, "good");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetIndexCount(), 6);
    // Five floats are position (3), packed normal (1) and packed colour (1). Texture coordinates
    // take two more, which is why a 7-float vertex has both and a 6-float one has coordinates
    // without colours.
    EXPECT_TRUE(mesh->HasVertexColors());
    EXPECT_FALSE(mesh->HasTextureCoordinates());
    EXPECT_NE(mesh->GetCollisionMesh(), nullptr);
    EXPECT_EQ(mesh->GetIdentifier(), "");
    EXPECT_TRUE(mesh->IsVisible());
    EXPECT_FALSE(mesh->IsUnsaved());
    // 4 vertices x 5 floats x 4 bytes = 80 bytes, compared with what python wrote before
    // compression.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mesh->GetVertices()), 80),
              OrvTest::ReadFile(dir + "/record.vertices"));

    // Cancelled: the mesh stops before its vertices, and without a collision
    // mesh it answers no hit and no contact.
    std::atomic<bool> cancel{true};
    // The record loaded above has lost its blocks, so the cancelled load starts from the good one
    // again.
    MeshGeometryRecord again = good;
    const std::shared_ptr<SurfaceMesh> cancelled = SurfaceMesh::FromRecord(again, "cancelled", &cancel);
    // Cancelling is not reported as a null mesh, unlike damage: a caller that passes a cancel flag
    // has to look at the flag or the vertices, not just at the pointer.
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->GetVertices(), nullptr);
    EXPECT_EQ(cancelled->GetCollisionMesh(), nullptr);
    // The largest float stands for "no hit", so a caller looking for the nearest mesh can compare
    // distances without a special case.
    EXPECT_EQ(cancelled->RayCast(glm::vec3(0, 0, -5), glm::vec3(0, 0, 1)), std::numeric_limits<float>::max());
    // The box is far larger than the record's -1 to 1 bounds, so the answer comes from the absent
    // collision mesh and not from the geometry.
    EXPECT_TRUE(cancelled->IsOutsideBox(glm::vec3(-10), glm::vec3(10)));
}

TEST(SurfaceMesh, IdentifiersOfNewAndImportedMeshes)
{
    EXPECT_EQ(SurfaceMesh("a", 0, 0).GetIdentifier(), "0000000000000000-0");
    // The last argument comes first, as 16 zero-padded hex digits, then a dash and the middle
    // argument in unpadded lower-case hex: 0x12 and 0xABC give "0000000000000012-abc".
    EXPECT_EQ(SurfaceMesh("a", 0xABCu, 0x12u).GetIdentifier(), "0000000000000012-abc");
    SurfaceMesh made("made");
    // A mesh made from a name alone uses that name as identifier and counts as unsaved. One loaded
    // from a record has an empty identifier and counts as saved.
    EXPECT_EQ(made.GetIdentifier(), "made");
    EXPECT_TRUE(made.IsUnsaved());
    EXPECT_EQ(made.GetFloatsPerVertex(), 4);
    EXPECT_EQ(made.GetTransform(), glm::mat4(1.0f));
    EXPECT_FALSE(SurfaceMesh("b", 0, 0).IsUnsaved());
}

TEST(SurfaceMesh, RayCastsAndViewDataMatchNumpy)
{
    const std::string dir = OrvTest::MakeScratchDir("raycast");
    // Sixty random indices make 20 triangles over 30 vertices. Some may repeat a vertex and have
    // no area; python's test skips those by their near-zero determinant.
    MeshGeometryRecord record = PythonRecord(dir, 30, 4, "np.random.default_rng(2).integers(0, 30, 60)");
    const std::shared_ptr<SurfaceMesh> mesh = SurfaceMesh::FromRecord(record, "rays");
    ASSERT_NE(mesh, nullptr);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::string rays;
    std::string answers;
    for (int i = 0; i < 200; ++i)
    {
        // C++ leaves the order of these three calls to the compiler, so the same seed may give
        // other rays elsewhere. Python therefore reads the rays from a file and does not draw them
        // again.
        const glm::vec3 origin(uniform(random) * 2, uniform(random) * 2, uniform(random) * 2);
        glm::vec3 direction(uniform(random), uniform(random), uniform(random));
        // Every other ray is aimed at a point within 0.5 of the centre on each axis, so that there
        // are enough hits. The random directions of the rest supply most of the misses.
        if (i % 2 == 0)
            direction = glm::vec3(uniform(random), uniform(random), uniform(random)) * 0.5f - origin;
        char line[256];
        // Nine significant digits bring a float back exactly, so python casts the same rays and
        // recognises the largest float as a miss.
        std::snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g\n", origin.x, origin.y, origin.z,
                      direction.x, direction.y, direction.z);
        rays += line;
        // The direction is not normalised, and the answer is counted in lengths of it: a hit 4
        // units away along a direction of length 2 is 2.
        std::snprintf(line, sizeof(line), "%.9g\n", mesh->RayCast(origin, direction));
        answers += line;
    }
    OrvTest::WriteFile(dir + "/rays", rays);
    OrvTest::WriteFile(dir + "/answers", answers);
    // Up to two rays may disagree, since a ray grazing an edge can fall either way in float and
    // double. The tolerance grows with distance: 0.001 up to t = 1, 0.004 at t = 4. More than 20
    // hits and 20 misses are required, so that neither kind goes untested.
    EXPECT_EQ(Python(R"PY(
g = parse_geometry(open(sys.argv[1], 'rb').read())
v = np.frombuffer(g['vertices'], '<f4').reshape(-1, 4)[:, :3].astype(np.float64)
tri = v[np.frombuffer(g['indices'], '<u2').reshape(-1, 3)]
p0, e1, e2 = tri[:, 0], tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0]
rays = np.loadtxt(sys.argv[2]).reshape(-1, 6)
answers = np.loadtxt(sys.argv[3])
MISS = np.float32(3.4028235e38)
def cast(o, d):
    # Moller-Trumbore against every triangle at once, both faces.
    h = np.cross(d, e2); a = np.einsum('ij,ij->i', e1, h)
    ok = np.abs(a) > 1e-12
    f = np.where(ok, 1 / np.where(ok, a, 1), 0)
    s_ = o - p0; u = f * np.einsum('ij,ij->i', s_, h)
    q = np.cross(s_, e1); w = f * (q @ d); t = f * np.einsum('ij,ij->i', e2, q)
    hit = ok & (u >= 0) & (u <= 1) & (w >= 0) & (u + w <= 1) & (t >= 0)
    return t[hit].min() if hit.any() else np.inf
bad, hits, misses = [], 0, 0
for (ox, oy, oz, dx, dy, dz), got in zip(rays, answers):
    t = cast(np.array([ox, oy, oz]), np.array([dx, dy, dz]))
    miss = np.float32(got) == MISS
    misses += miss
    if np.isinf(t):
        if not miss: bad.append((t, got))
    else:
        hits += 1
        if miss or abs(got - t) > 1e-3 * max(1, t): bad.append((t, got))
print('ok' if len(bad) <= 2 and hits > 20 and misses > 20 else 'bad %r hits %d misses %d' % (bad[:5], hits, misses))
)PY",
                     {dir + "/record", dir + "/rays", dir + "/answers"}),
              "ok\n");

    // View data: distances to the local box and the world box under a model.
    mesh->SetBoundingBox(glm::vec3(-1, -2, -3), glm::vec3(3, 2, 1));
    // The finished model scales first, then rotates, then translates. With unequal scales and a
    // rotation, the world box cannot be had from two opposite corners, so python takes the
    // extremes of all eight.
    glm::mat4 model = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, -1, 2)) * model, glm::vec3(2, 1, 0.5f));
    const glm::vec3 eye(7, 1, -9);
    // Both distances are measured in the mesh's own frame and ignore the model matrix. The box
    // centre is (1, 0, -1) with half sizes of 2, so the eye is (6, 1, -8) from the centre: 36 + 1
    // + 64 = 101. To the box itself it is 4, 0 and 6 along the axes: 16 + 0 + 36 = 52.
    mesh->UpdateViewData(eye, model);
    glm::vec3 lo, hi;
    mesh->GetWorldBoundingBox(lo, hi);
    std::string values;
    // glm stores columns, so the values go out column by column and python transposes after its
    // row-wise reshape.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            values += std::to_string(model[c][r]) + " ";
    char line[256];
    std::snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", mesh->GetCentreDistanceSq(),
                  mesh->GetBoxDistanceSq(), lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    EXPECT_EQ(Python(R"PY(
m = np.array([float(x) for x in sys.argv[1].split()]).reshape(4, 4).T
got = np.array([float(x) for x in sys.argv[2].split()])
lo, hi, eye = np.array([-1, -2, -3.]), np.array([3, 2, 1.]), np.array([7, 1, -9.])
c, h = (lo + hi) / 2, (hi - lo) / 2
corners = np.array([[x, y, z, 1] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])
world = (m @ corners.T).T[:, :3]
want = np.concatenate([[np.sum((eye - c) ** 2), np.sum(np.maximum(np.abs(eye - c) - h, 0) ** 2)],
                       world.min(axis=0), world.max(axis=0)])
print('ok' if np.allclose(got, want, rtol=1e-4, atol=1e-3) else '%r\n%r' % (got, want))
)PY",
                     {values, line}),
              "ok\n");
}

// Every test gets a scratch folder with a store and a meshes folder of its own. CheckBaked
// compares with the vertices that Mesh() had python write, so it fits only meshes from Mesh(), and
// only after the first call to it.
class SurfaceMeshSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = OrvTest::MakeScratchDir("save");
        m_store = m_dir + "/store";
        m_meshes = m_dir + "/p_meshes";
    }

    // A mesh of 300 vertices of 7 floats from python (made once).
    std::shared_ptr<SurfaceMesh> Mesh(const std::string& name = "cell")
    {
        // An empty vertex block means python has not run yet. The 300 indices 0 to 299 use each
        // vertex once and make 100 triangles.
        if (m_record.vertexData.empty())
            m_record = PythonRecord(m_dir, 300, 7, "np.arange(300)");
        // Loading empties the record passed in; handing over m_record itself would make the next
        // call run python again.
        MeshGeometryRecord copy = m_record;
        return SurfaceMesh::FromRecord(copy, name);
    }

    // A mesh of count vertices of 4 zero floats and 300 indices.
    static std::shared_ptr<SurfaceMesh> Plain(int count, const std::string& name)
    {
        // All-zero vertices also mean zero normals, which the test of zero normals relies on.
        auto mesh = std::make_shared<SurfaceMesh>(name);
        std::vector<float> vertices(static_cast<size_t>(count) * 4, 0.0f);
        std::vector<uint32_t> indices(300);
        // The remainder keeps every index below count, so the mesh is valid even with 3 vertices.
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<uint32_t>(i * 7919 % static_cast<size_t>(count));
        mesh->SetVertices(vertices, 4);
        // The indices are given as 32-bit whatever the count, so a 16-bit record can only come
        // from Save narrowing them.
        mesh->SetIndices32(indices);
        return mesh;
    }

    // Empty until Mesh() is first called, then kept whole as the source of its copies.
    MeshGeometryRecord m_record;

    // Python's view of the saved record against the source vertices under m
    // (positions), the normals renormalised under its 3 x 3 part.
    std::string CheckBaked(const std::string& file, const glm::mat4& m, const std::string& box)
    {
        std::string values;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                values += std::to_string(m[c][r]) + " ";
        // A vertex is 28 bytes: position in 0 to 11, normal in 12 to 14, and the layer, colours
        // and texture coordinates from 15 on, which must come through unchanged. Normals may be
        // off by one step of 127, so rounding and truncating both pass. For "moved" the box has to
        // fit the transformed vertices; otherwise it must equal the six numbers given.
        return Python(R"PY(
g = parse_geometry(open(sys.argv[1], 'rb').read())
src = np.frombuffer(open(sys.argv[2], 'rb').read(), np.uint8).reshape(-1, 28)
out = np.frombuffer(g['vertices'], np.uint8).reshape(-1, 28)
m = np.array([float(x) for x in sys.argv[3].split()]).reshape(4, 4).T
p = src[:, :12].copy().view('<f4').astype(np.float64)
want = (m[:3, :3] @ p.T).T + m[:3, 3]
got = out[:, :12].copy().view('<f4')
n = (m[:3, :3] @ src[:, 12:15].view(np.int8).astype(np.float64).T).T
n /= np.linalg.norm(n, axis=1, keepdims=True)
problems = []
if not np.allclose(got, want, atol=1e-5): problems.append('positions')
if np.abs(out[:, 12:15].view(np.int8).astype(int) - np.floor(127 * n)).max() > 1: problems.append('normals')
if (out[:, 15:] != src[:, 15:]).any(): problems.append('layer, colours or uvs changed')
box = np.array(g['bounds'])
wantbox = np.concatenate([want.min(axis=0), want.max(axis=0)]) if sys.argv[4] == 'moved' else np.array([float(x) for x in sys.argv[4].split()])
if not np.allclose(box, wantbox, atol=1e-5): problems.append('box %r, not %r' % (box, wantbox))
print('\n'.join(problems) or 'ok')
)PY",
                      {file, m_dir + "/record.vertices", values, box});
    }

    std::string m_dir;
    std::string m_store;
    // Files are written one level down, in a folder named after the experiment:
    // "default/cell.orvmesh" for the mesh "cell".
    fs::path m_meshes;
};

TEST_F(SurfaceMeshSave, BakedMatricesMovePositionsAndBoxAndKeepUnitNormals)
{
    struct Case
    {
        const char* what;
        glm::mat4 bake;
        std::string box; // "moved" or the given box
    };
    // Under the identity the box is the one the record came with, not one fitted to the vertices;
    // any other matrix means a box fitted to the moved positions. The sheared matrix is listed by
    // columns and adds half of y to x: (1, 2, 0) becomes (2, 2, 0) before the rotation.
    const std::vector<Case> cases = {
        {"identity", glm::mat4(1.0f), "-1 -1 -1 1 1 1"},
        {"translation", glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)), "moved"},
        {"scale 2", glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)), "moved"},
        {"rotation and shear", glm::rotate(glm::mat4(1.0f), 1.1f, glm::vec3(0, 1, 1)) *
                                   glm::mat4(1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
         "moved"},
    };
    // One store serves all the cases, so each Save also has to replace the file and keys left by
    // the one before.
    ProjectIO::DBAccessor db = OpenStore(m_store);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new mesh for each case makes every bake start from python's vertices and not from an
        // earlier result.
        const std::shared_ptr<SurfaceMesh> mesh = Mesh();
        ASSERT_NE(mesh, nullptr);
        ASSERT_TRUE(mesh->Save(db, m_meshes, glm::vec3(16, 32, 48), c.bake));
        const std::string record = (m_meshes / "default" / "cell.orvmesh").string();
        EXPECT_EQ(CheckBaked(record, c.bake, c.box), "ok\n");
        // The mesh's own box stays.
        glm::vec3 lo, hi;
        mesh->GetBoundingBox(lo, hi);
        // Baking moves the box in the file and the store but not the one in memory, even when the
        // matrix is not the identity.
        EXPECT_EQ(lo, glm::vec3(-1));
        // The default is a box of zeros, so a missing key fails the comparison below and cannot
        // pass for a stored box.
        const ProjectIO::Vec3Pair stored =
            db.GetInExperiment("meshBoundingBoxes::cell", ProjectIO::Vec3Pair(glm::vec3(0), glm::vec3(0)));
        // The store keeps a second copy of the bounds; it has to agree with the record file, or
        // the box known before loading would differ from the loaded one.
        EXPECT_EQ(stored.first.x, c.box == "moved" ? ReadRecord(record).boundsMin.x : -1.0f);
    }
    // The pair is vertices and triangles, not indices: 300 indices / 3 = 100.
    EXPECT_EQ(db.GetInExperiment("meshMeta::cell", glm::ivec2(0)), glm::ivec2(300, 100));
    EXPECT_EQ(db.GetInExperiment("meshColors::cell", glm::vec3(0)), glm::vec3(16, 32, 48));
    std::string bytes;
    // The raw lookup is needed because a typed read with an identity default looks the same
    // whether the key is absent or holds the identity.
    EXPECT_FALSE(db.GetRaw("default::meshTransform::cell", &bytes)) << "identity transform stored";

    const std::shared_ptr<SurfaceMesh> moved = Mesh("moved");
    moved->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    // Planted under the raw key so that the check at the end can show Save deleting it once the
    // geometry is in a file.
    ASSERT_TRUE(db.PutRaw("default::meshes::moved", "an old copy"));
    ASSERT_TRUE(moved->Save(db, m_meshes, glm::vec3(1), glm::mat4(1.0f)));
    // The mesh's transform is stored as a key of its own and is separate from the matrix baked
    // into the vertices, which is the identity here.
    EXPECT_EQ(db.GetInExperiment("meshTransform::moved", glm::mat4(1.0f)), moved->GetTransform());
    EXPECT_FALSE(db.GetRaw("default::meshes::moved", &bytes));
}

TEST_F(SurfaceMeshSave, IndexSizeFollowsTheVertexCount)
{
    ProjectIO::DBAccessor db = OpenStore(m_store);
    // The two sides of the limit: 65535 vertices have 65534 as their highest index and fit 16
    // bits; one more vertex switches to 32.
    for (int count : {65535, 65536})
    {
        const std::shared_ptr<SurfaceMesh> mesh = Plain(count, "m" + std::to_string(count));
        ASSERT_NE(mesh, nullptr);
        ASSERT_TRUE(mesh->Save(db, m_meshes, glm::vec3(0), glm::mat4(1.0f)));
        const MeshGeometryRecord stored =
            ReadRecord((m_meshes / "default" / ("m" + std::to_string(count) + ".orvmesh")).string());
        EXPECT_EQ(stored.indexSize, count > 65535 ? 4 : 2) << count;
        // 300 indices take 600 bytes at 2 bytes each and 1200 at 4.
        EXPECT_EQ(stored.indexDataSize, 300 * stored.indexSize);
    }
    // Both meshes hold 32-bit indices: the stored width follows the count.
}

TEST_F(SurfaceMeshSave, ZeroNormalsStayZeroAndAMeshWithoutItsCpuCopyIsNotSaved)
{
    ProjectIO::DBAccessor db = OpenStore(m_store);
    const std::shared_ptr<SurfaceMesh> mesh = Plain(3, "flat");
    // The scale makes this a real bake, in which normals are transformed and brought back to unit
    // length. A zero normal has no length to divide by, so it has to be left at zero.
    ASSERT_TRUE(mesh->Save(db, m_meshes, glm::vec3(0), glm::scale(glm::mat4(1.0f), glm::vec3(2.0f))));
    for (int v = 0; v < 3; ++v)
    {
        int8_t normal[4];
        // Vertex v starts at float v * 4, and its fourth float holds the normal as signed bytes;
        // memcpy reads them without treating them as a float.
        std::memcpy(normal, mesh->GetVertices() + v * 4 + 3, 4);
        EXPECT_EQ(normal[0], 0);
        EXPECT_EQ(normal[1], 0);
        EXPECT_EQ(normal[2], 0);
    }
    // This has to follow the loop above, which still reads the vertices from memory.
    mesh->FreeCpuGeometry();
    OrvTest::LogCapture log;
    EXPECT_FALSE(mesh->Save(db, m_meshes, glm::vec3(0), glm::mat4(1.0f)));
    EXPECT_NE(log.Text().find("not in memory"), std::string::npos) << log.Text();
}

TEST_F(SurfaceMeshSave, FilesThatCannotBeWrittenLeaveNoKeys)
{
    const std::shared_ptr<SurfaceMesh> mesh = Plain(10, "cell");
    ASSERT_NE(mesh, nullptr);
    {
        // The inner scope ends this store's use before python opens the same folder: LevelDB lets
        // only one process hold a database at a time.
        ProjectIO::DBAccessor db = OpenStore(m_store);
        // The meshes folder's place is taken by a file.
        OrvTest::WriteFile(m_meshes.string(), "not a folder");
        OrvTest::LogCapture log;
        // A failed file write has to stop the store's keys too; otherwise the project would list a
        // mesh whose geometry does not exist.
        EXPECT_FALSE(mesh->Save(db, m_meshes, glm::vec3(1), glm::mat4(1.0f)));
        EXPECT_FALSE(mesh->StoreGeometry(db, m_meshes, glm::vec3(0), glm::vec3(1)));
        Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(2, 2, 1));
        EXPECT_FALSE(mesh->SaveMaterialImage(image, db, m_meshes));
        // The success message must not be logged when the image was not written.
        EXPECT_EQ(log.Text().find("All materials saved"), std::string::npos) << log.Text();
        // Names that are not one file name write nothing anywhere.
        fs::remove(m_meshes);
        // With the blocking file gone, the folder could be created again, so the name alone is
        // left as a reason to refuse. The mesh is otherwise complete: 12 floats are three
        // vertices, with one triangle over them.
        SurfaceMesh escape("../escape");
        std::vector<float> vertices(12, 0.0f);
        std::vector<uint16_t> indices = {0, 1, 2};
        escape.SetVertices(vertices, 4);
        escape.SetIndices16(indices);
        EXPECT_FALSE(escape.Save(db, m_meshes, glm::vec3(1), glm::mat4(1.0f)));
        EXPECT_FALSE(fs::exists(m_meshes.parent_path() / "escape"));
        // Closed explicitly so that LevelDB's lock is released before python looks at the keys.
        db.Close();
    }
    // Any key containing "mesh" counts, so the check covers boxes, colours, transforms and counts
    // together without naming them.
    EXPECT_EQ(Python(R"PY(
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
keys = [k for k, _ in db.iterator() if b'mesh' in k]
db.close()
print('ok' if not keys else repr(keys))
)PY",
                     {m_store}),
              "ok\n");

    // Once the folder can be made, the files come and the material is logged.
    ProjectIO::DBAccessor db = OpenStore(m_store + "2");
    OrvTest::LogCapture log;
    Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(2, 2, 1));
    EXPECT_TRUE(mesh->SaveMaterialImage(image, db, m_meshes));
    EXPECT_NE(log.Text().find("All materials saved in project data."), std::string::npos);
    // No Save of this mesh has succeeded by now, so the material file does not depend on the
    // mesh's record being there.
    EXPECT_TRUE(fs::is_regular_file(m_meshes / "default" / "cell.mtl"));
}

// A mesh stored before ("cell.obj" and "cell.mtl") saved again: its record
// moves to "cell.obj.orvmesh"; "cell.mtl" stays, as "cell.fbx" stored before
// may share it.
TEST_F(SurfaceMeshSave, SavingAgainRetiresTheRecordOfTheOldName)
{
    const std::shared_ptr<SurfaceMesh> mesh = Plain(10, "cell.obj");
    ASSERT_NE(mesh, nullptr);
    const fs::path folder = m_meshes / "default";
    // The old files are planted by hand, as Save itself writes only the new name.
    fs::create_directories(folder);
    OrvTest::WriteFile((folder / "cell.obj").string(), "old record");
    OrvTest::WriteFile((folder / "cell.mtl").string(), "old material");
    ProjectIO::DBAccessor db = OpenStore(m_store);
    ASSERT_TRUE(mesh->Save(db, m_meshes, glm::vec3(1), glm::mat4(1.0f)));
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        files.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"cell.mtl", "cell.obj.orvmesh"}));
    // 10 vertices x 4 floats x 4 bytes = 160: the file under the new name holds this mesh and is
    // not the old text renamed.
    EXPECT_EQ(ReadRecord((folder / "cell.obj.orvmesh").string()).vertexDataSize, 10 * 4 * 4);
}

TEST(SurfaceMesh, NormalsAccumulateTwiceTheTriangleAreas)
{
    const glm::vec3 positions[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    // The first two triangles have legs of 2 and an area of 2, so each adds a vector of length 4:
    // (0, 0, 4) and (0, 4, 0). The third names vertex 9 of 4 and must be skipped whole, adding
    // nothing to vertices 0 and 1 either.
    const uint16_t short16[] = {0, 1, 2, 0, 3, 1, 0, 1, 9};
    const uint32_t wide32[] = {0, 1, 2, 0, 3, 1, 0, 1, 9};
    // Both arrays start at zero, so they hold just the sums of one call each.
    glm::vec3 a[4] = {}, b[4] = {};
    SurfaceMesh::AccumulateTriangleNormals(positions, a, short16, 9, 4);
    SurfaceMesh::AccumulateTriangleNormals(positions, b, wide32, 9, 4);
    // Vertex 0 belongs to both valid triangles and gets the sum of their vectors, while vertices 2
    // and 3 belong to one each. The sums are left unnormalised, so larger triangles weigh more.
    EXPECT_EQ(a[0], glm::vec3(0, 4, 4));
    EXPECT_EQ(a[2], glm::vec3(0, 0, 4));
    EXPECT_EQ(a[3], glm::vec3(0, 4, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a[i], b[i]);
}

class SurfaceMeshGL : public OrvTest::GLTest
{
protected:
    // Position straight to clip space, colour from a_color (0..255); the
    // normal, uv and layer count only keep their inputs active.
    Shader Program()
    {
        // step gives 1 for any ordinary value, so keep is 1 and the colour is unchanged. Without
        // it the linker could drop the unused inputs, and their locations would be -1. The
        // division by 255 expects colour bytes to arrive as 0 to 255, not normalised.
        const char* vertex = "#version 450 compatibility\n"
                             "in vec3 a_pos; in vec4 a_normal; in vec3 a_color; in vec2 a_uv;\n"
                             "uniform float u_mtlCount;\n"
                             "out vec3 v_color;\n"
                             "void main() {\n"
                             "  float keep = step(-1e30, a_uv.x) * step(-1e30, a_normal.x) * step(-1.0, u_mtlCount);\n"
                             "  v_color = a_color / 255.0 * keep;\n"
                             "  gl_Position = vec4(a_pos, 1.0);\n"
                             "}\n";
        const char* fragment = "#version 450 compatibility\n"
                               "in vec3 v_color; out vec4 fragColor;\n"
                               "void main() { fragColor = vec4(v_color, 1.0); }\n";
        Shader program;
        // Build returns 0 on success. EXPECT is used because googletest's ASSERT macros return
        // without a value and do not compile in a function that returns one.
        EXPECT_EQ(program.Build("", "mesh test", vertex, fragment, nullptr), 0);
        EXPECT_TRUE(program.Use());
        return program;
    }
};

TEST_F(SurfaceMeshGL, APythonRecordUploadsItsInterleavingAndDrawsWhereNumpyProjects)
{
    const std::string dir = OrvTest::MakeScratchDir("draw");
    // Two triangles in clip space, one colour each, 7 floats per vertex.
    Python(R"PY(
def vert(x, y, rgb):
    return struct.pack('<3f4b3B1B2f', x, y, 0.0, 0, 0, 127, 1, *rgb, 1, 0.25, 0.75)
tris = [((-0.9, -0.8), (0.1, -0.7), (-0.5, 0.6), (255, 40, 0)), ((0.2, 0.9), (0.3, -0.2), (0.95, 0.1), (0, 120, 255))]
v = b''.join(vert(x, y, c) for t in tris for (x, y) in t[:3] for c in [t[3]])
open(sys.argv[1], 'wb').write(geometry_record(v, 7, struct.pack('<6H', 0, 1, 2, 3, 4, 5), 2))
open(sys.argv[1] + '.vertices', 'wb').write(v)
)PY",
           {dir + "/record"});
    MeshGeometryRecord record = ReadRecord(dir + "/record");
    const std::shared_ptr<SurfaceMesh> mesh = SurfaceMesh::FromRecord(record, "drawn");
    ASSERT_NE(mesh, nullptr);
    // The argument asks for the CPU copy to be freed after the upload, so from here on the
    // vertices can only be read back from the buffer.
    mesh->Upload(true);
    EXPECT_EQ(mesh->GetVertices(), nullptr);
    EXPECT_TRUE(mesh->HasShortIndices());
    const std::string python = OrvTest::ReadFile(dir + "/record.vertices");
    // Sized from python's file: 6 vertices x 28 bytes = 168 bytes, compared one by one, so a
    // reordered or converted attribute shows up.
    std::string onCard(python.size(), '\0');
    glBindBuffer(GL_ARRAY_BUFFER, mesh->GetGeometry().m_vertexBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(onCard.size()), &onCard[0]);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(onCard, python);

    Shader program = Program();
    // A location of -1 would become a huge index in the unsigned casts below, so the test stops
    // here if the shader lost an input.
    ASSERT_GE(program.a_color, 0);
    ASSERT_GE(program.a_uv, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    mesh->Draw(&program);
    // Starts at 1 so that a query which writes nothing cannot pass for a disabled array.
    GLint enabled = 1;
    glGetVertexAttribiv(static_cast<GLuint>(program.a_color), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0) << "left enabled after the draw";
    // Image row 0 is the top, so y runs from 1 down to -1. Pixels within 1.5 pixels of a
    // triangle's edge are left out, as rasterisers may differ there; everywhere else each channel
    // must be within 2 of the triangle's colour or of black.
    const OrvTest::ProcessResult checked = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
img = np.load(sys.argv[1]).astype(int)
h, w = img.shape[:2]
tris = [((-0.9, -0.8), (0.1, -0.7), (-0.5, 0.6), (255, 40, 0)), ((0.2, 0.9), (0.3, -0.2), (0.95, 0.1), (0, 120, 255))]
x = (np.arange(w) + 0.5) / w * 2 - 1
y = 1 - (np.arange(h) + 0.5) / h * 2
X, Y = np.meshgrid(x, y)
want = np.zeros((h, w, 3), int)
sure = np.ones((h, w), bool)
for a, b, c, rgb in tris:
    def edge(p, q):
        e = (q[0] - p[0]) * (Y - p[1]) - (q[1] - p[1]) * (X - p[0])
        return e / np.hypot(q[0] - p[0], q[1] - p[1])
    d = np.stack([edge(a, b), edge(b, c), edge(c, a)])
    d *= np.sign(d.sum(axis=0, keepdims=True) + 1e-12)
    px = 2.0 / min(w, h) * 1.5
    inside = (d > px).all(axis=0)
    near = (np.abs(d) <= px).any(axis=0) & (d > -px).all(axis=0)
    want[inside] = rgb
    sure &= ~near
bad = (np.abs(img[..., :3] - want).max(axis=2) > 2) & sure
print('ok' if not bad.any() and (want > 0).any(axis=2).sum() > 1000 else 'wrong pixels: %d' % bad.sum())
sys.exit(1 if bad.any() else 0)
)PY",
                                                                OrvTest::ReadRGBA(0, 0, m_context.Width(),
                                                                                  m_context.Height()));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

TEST_F(SurfaceMeshGL, AFourFloatMeshPointsNoColourOrUvAttribute)
{
    const std::string dir = OrvTest::MakeScratchDir("fourfloats");
    // The triangle reaches to 3 in x and in y, so it covers the whole of clip space and every
    // pixel has to take the constant colour.
    Python("v = b''.join(struct.pack('<3f4b', x, y, 0, 0, 0, 127, 0) for x, y in ((-1, -1), (3, -1), (-1, 3)))\n"
           "open(sys.argv[1], 'wb').write(geometry_record(v, 4, struct.pack('<3H', 0, 1, 2), 2))\n",
           {dir + "/record"});
    MeshGeometryRecord record = ReadRecord(dir + "/record");
    const std::shared_ptr<SurfaceMesh> mesh = SurfaceMesh::FromRecord(record, "plain");
    ASSERT_NE(mesh, nullptr);
    mesh->Upload(false);
    Shader program = Program();
    // Without an array the attribute is this constant: green on the screen.
    glVertexAttrib3f(static_cast<GLuint>(program.a_color), 0.0f, 255.0f, 0.0f);
    // Constant attribute values belong to the context, not to the mesh, so Draw has to leave them
    // alone and leave both arrays disabled.
    glVertexAttrib2f(static_cast<GLuint>(program.a_uv), 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    mesh->Draw(&program);
    const OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, m_context.Width(), m_context.Height());
    // A corner and the centre are sampled. Had Draw pointed the colour at an array, the bytes
    // there would not give pure green at both.
    EXPECT_EQ(pixels.At(10, 10, 0), 0);
    EXPECT_EQ(pixels.At(10, 10, 1), 255);
    EXPECT_EQ(pixels.At(m_context.Width() / 2, m_context.Height() / 2, 1), 255);
    EXPECT_FALSE(mesh->HasVertexColors());
    EXPECT_FALSE(mesh->HasTextureCoordinates());

    // Nothing to upload: the CPU copy is still freed when asked.
    SurfaceMesh empty("empty");
    // Vertices are allocated but no indices are set, so there is nothing to draw and no buffer is
    // made.
    empty.AllocateVertices(3);
    empty.Upload(true);
    EXPECT_EQ(empty.GetGeometry().m_vertexBuffer, 0u);
    EXPECT_EQ(empty.GetVertices(), nullptr);
}

TEST_F(SurfaceMeshGL, MaterialTexturesTakeTheirFormatsAndLayers)
{
    const std::string dir = OrvTest::MakeScratchDir("textures");
    struct Case
    {
        Raster::DataType type;
        GLint internalFormat;
    };
    // The 8-bit formats are stored as sRGB and the 16-bit ones as linear, so the card converts
    // only the former when they are sampled.
    const std::vector<Case> cases = {{Raster::RGB8, GL_SRGB8},
                                     {Raster::RGBA8, GL_SRGB8_ALPHA8},
                                     {Raster::RGB16, GL_RGB16},
                                     {Raster::RGBA16, GL_RGBA16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        SurfaceMesh mesh("textured");
        // Three vertices of 6 floats: position, normal and texture coordinates, without colours.
        std::vector<float> vertices(3 * 6, 0.0f);
        mesh.SetVertices(vertices, 6);
        Raster image = Raster::ConstructEmpty(c.type, glm::ivec3(3, 2, 4));
        // The cast wraps at 256: byte 37 holds 259 - 256 = 3. The values repeat only after 256
        // bytes, more than the 96 of the RGBA8 image, so swapped rows or layers cannot look alike.
        for (uint64_t i = 0; i < image.GetDataSize(); ++i)
            image.GetData()[i] = static_cast<unsigned char>(i * 7);
        auto record = std::make_shared<MeshTextureRecord>(MeshRecords::MakeTextureRecord(image));
        mesh.CreateTexture(record);
        ASSERT_NE(mesh.GetTexture(), nullptr);
        EXPECT_EQ(mesh.GetMaterialLayerCount(), 4.0f);
        EXPECT_TRUE(mesh.HasTextureCoordinates());
        // The layers are the depth of one 3D texture, which is why the depth is compared with the
        // raster's third size.
        glBindTexture(GL_TEXTURE_3D, mesh.GetTexture()->name);
        GLint format = 0, width = 0, depth = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
        EXPECT_EQ(format, c.internalFormat);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(depth, 4);
        if (c.type == Raster::RGBA8)
        {
            // The layers read back as the raster holds them (rows of 12 bytes).
            std::vector<uint8_t> back(image.GetDataSize());
            // OpenGL returns sRGB texels as stored, without making them linear, so the bytes can
            // be compared directly.
            glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
            EXPECT_EQ(std::memcmp(back.data(), image.GetData(), back.size()), 0);
        }
        glBindTexture(GL_TEXTURE_3D, 0);
    }

    // RGB32 takes "noise.pvr" with one layer.
    const std::string resources = dir + "/resources";
    fs::create_directories(resources + "/Textures");
    Python("open(sys.argv[1], 'wb').write(struct.pack('<13I', 0x03525650, 0, 0x61626772, 0x08080808, 0, 0, 2, 2, "
           "1, 1, 1, 1, 0) + bytes(range(16)))\n",
           {resources + "/Textures/noise.pvr"});
    // The search path and the manager's folder must both be set before CreateTexture, which looks
    // the file up by name.
    QX::FileSystem::AddResourcesSearchPath(resources);
    QX::TextureManager::GetInstance()->SetPath("Textures/");
    SurfaceMesh noisy("noisy");
    Raster wide = Raster::ConstructEmpty(Raster::RGB32, glm::ivec3(2, 2, 3));
    noisy.CreateTexture(std::make_shared<MeshTextureRecord>(MeshRecords::MakeTextureRecord(wide)));
    // The raster has 3 layers, so a count of 1 shows that the replacement's layers are used and
    // not the image's.
    EXPECT_EQ(noisy.GetMaterialLayerCount(), 1.0f);
    // The same pointer is expected: the mesh shares the manager's texture and does not load a
    // copy.
    EXPECT_EQ(noisy.GetTexture(), QX::TextureManager::GetInstance()->GetTexture("noise.pvr", false));

    // An empty blob, or a damaged image: no texture, no texture coordinates.
    for (bool damaged : {false, true})
    {
        SurfaceMesh bare("bare");
        std::vector<float> vertices(3 * 7, 0.0f);
        bare.SetVertices(vertices, 7);
        // The 7-float layout has coordinates to begin with, so a false answer later is the work of
        // CreateTexture.
        ASSERT_TRUE(bare.HasTextureCoordinates());
        auto record = std::make_shared<MeshTextureRecord>(
            MeshRecords::MakeTextureRecord(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 4, 2))));
        // Two layers of 4 x 4 RGB8 pixels are 96 bytes while three would need 144, so the count no
        // longer matches the image.
        if (damaged)
            record->layerCount = 3;
        else
            record->blob.clear();
        OrvTest::LogCapture log;
        bare.CreateTexture(record);
        // The vertices still have 7 floats each; a failed texture turns the coordinates off so
        // that drawing does not sample a texture that is not there.
        EXPECT_FALSE(bare.HasTextureCoordinates());
        EXPECT_EQ(bare.GetTexture(), nullptr);
        EXPECT_EQ(bare.GetMaterialLayerCount(), 0.0f);
        // The two failures log different messages, so a missing image can be told from a damaged
        // one.
        EXPECT_NE(log.Text().find(damaged ? "damaged" : "texture image not found, rendering without material"),
                  std::string::npos)
            << log.Text();
    }
}
