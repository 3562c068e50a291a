// The mesh manager's load and save jobs on stores, record files and
// archives that python writes (plyvel, struct, lz4, numpy, zipfile): what
// reaches the graphics card against python's arrays, what the store and the
// meshes folder hold afterwards, a set replaced while it loads, and saves on
// pools of one and of several workers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <leveldb/options.h>

#include "common/glfixture.h"
#include "common/testsupport.h"
#include "readonlyfolder.h"
#include "foundation/meshmanager/meshmanager.h"
#include "foundation/meshset/meshlabelrecord.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"

namespace fs = boost::filesystem;

namespace
{
// Count looks for this text in the captured log. The load-all run expects it twice, the same
// number as the meshes that fail there, bad.obj and missing.obj.
const char* const k_missing = "This project includes references to<n>meshes that could not be found.";

// The scripts use mesh, record, box, read_store, Checks and other names without defining them;
// they come from this text, which has to stand in front of each script that Python runs.
std::string Prelude()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/meshfixtures.py");
}

// Only the printed text comes back and the exit code is dropped, so a script has to end by
// printing ok. Callers compare with exactly "ok" and a line feed; a script that dies early or
// lists problems gives other text and fails the comparison.
std::string Python(const std::string& script, const std::vector<std::string>& args)
{
    return OrvTest::RunPython(Prelude() + script, args).output;
}

// The store P/store; its values stay uncompressed in its files, so that a
// compaction shows.
ProjectIO::DBAccessor OpenStore(const std::string& folder)
{
    ProjectIO::DBAccessor db;
    const std::string store = folder + "/store";
    // Widens the path one byte at a time, which keeps it intact as long as the scratch path is
    // plain ASCII.
    db.SetPath(std::wstring(store.begin(), store.end()));
    leveldb::Options options;
    // The save tests start from an empty folder and need the store made here; the load tests open
    // the one python has just written.
    options.create_if_missing = true;
    // The load check searches the store's files for the raw bytes of a moved record. Compressed
    // blocks could hide those bytes while the record was still there, and the search would then
    // prove nothing.
    options.compression = leveldb::kNoCompression;
    // An ASSERT would not compile in a function that returns a value, so a failed open is recorded
    // and the handle is returned all the same.
    EXPECT_TRUE(db.Open(options));
    return db;
}

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Folder P: store P/store, meshes P/Brain_meshes, archive P/Brain.meshz.
// Meshes: a.obj (file under the name projects stored before gave it,
// colour, transform, tag t), held.obj (old-style key), part.obj (file,
// announced as group:part.obj), missing.obj (a box only), bad.obj (a file cut
// short), and n0 .. n<count> (files) for the load runs.
const char* const k_stored = R"PY(
def stored(count):
    M = {'a.obj': mesh(1, 7), 'held.obj': mesh(2, 4), 'part.obj': mesh(3, 2)}
    for k in range(count):
        M['n%d' % k] = mesh(10 + k, 3 + k % 5)
    R = {name: record(*m) for name, m in M.items()}
    kv = {b'::dirs::default': s(b'default'), b'currentExp': s(b'default'),
          b'default::meshes::held.obj': R['held.obj'],
          b'default::meshColors::a.obj': struct.pack('<3f', 10, 20, 30),
          b'default::meshTransform::a.obj': mat4([[2, 0, 0, 1], [0, 2, 0, 0], [0, 0, 2, 0], [0, 0, 0, 1]]),
          b'default::meshSpecificTags::a.obj': strings([b't']),
          b'default::meshTags': strings([b't']),
          b'default::tagOpacities::t': struct.pack('<f', 0.25),
          b'default::meshMeta::a.obj': struct.pack('<2i', 9, 7)}
    for name in ['a.obj', 'held.obj', 'missing.obj', 'bad.obj'] + ['n%d' % k for k in range(count)]:
        lo, hi = (M[name][2], M[name][3]) if name in M else ((0, 0, 0), (1, 1, 1))
        kv[b'default::meshBoundingBoxes::' + name.encode()] = box(lo, hi)
    files = {'default/' + n + '.orvmesh': R[n] for n in R if n not in ('held.obj', 'a.obj')}
    files['default/a.obj'] = R['a.obj']
    files['default/bad.obj.orvmesh'] = R['a.obj'][:30]
    return M, R, kv, files
)PY";

// Has to follow k_stored, which defines stored(). The arguments are the project folder, the number
// of extra n meshes, and "archive" or anything else for loose files. The store is written in both
// cases; only the place of the record files changes.
const char* const k_writeStored = R"PY(
M, R, kv, files = stored(int(sys.argv[2]))
write_store(os.path.join(sys.argv[1], 'store'), kv)
if sys.argv[3] == 'archive':
    with zipfile.ZipFile(os.path.join(sys.argv[1], 'Brain.meshz'), 'w') as z:
        for path, data in files.items():
            z.writestr(path, data)
else:
    for path, data in files.items():
        write_file(os.path.join(sys.argv[1], 'Brain_meshes', path), data)
print('ok')
)PY";

// A project on disk with its store open. The handle is public because a test must close it before
// python reads the store: LevelDB lets one process at a time hold a database.
struct Stored
{
    std::string folder;
    ProjectIO::DBAccessor db;

    // The python process has ended by the time Open runs, so its lock on the store is gone. A
    // constructor cannot use ASSERT, so a failed script is recorded and the opening still goes
    // ahead.
    Stored(const std::string& name, int count, const std::string& where) : folder(OrvTest::MakeScratchDir(name))
    {
        EXPECT_EQ(Python(std::string(k_stored) + k_writeStored, {folder, std::to_string(count), where}), "ok\n");
        Open();
    }
    void Open() { db = OpenStore(folder); }
    // The signed run hands over this path as well, although the folder does not exist there and
    // Brain.meshz lies beside it.
    fs::path Meshes() const { return fs::path(folder) / "Brain_meshes"; }
};

// Runs the manager's completions until the set has nothing pending and the
// manager nothing running, or 30 s.
bool Settle(MeshManager& manager, const MeshSet* set)
{
    // A steady clock keeps the limit at 30 seconds even if the system time is changed during the
    // run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end)
    {
        manager.Update();
        // Both conditions are needed: names can be pending while nothing runs, and a save runs
        // without any pending name. Failed meshes have to leave the pending list too, or a load
        // with a broken file would wait until the time limit. A null set leaves only the second
        // condition.
        if ((!set || set->GetPendingNames().empty()) && !manager.GetHasRunningTasks())
        {
            // A job may queue its completion after the Update above and be finished by the time of
            // the check. This last pass delivers such a completion before the caller looks at the
            // results.
            manager.Update();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Callers assert on the result, so a stuck job ends the test instead of hanging it.
    return false;
}

// What the card holds of each loaded mesh, as files P/gpu/<name>.v and .i.
void DumpCard(const MeshSet& set, const std::string& folder)
{
    // Reading back needs the graphics context current on this thread, which is why the tests use
    // the GL fixture. An existing folder is no error here.
    fs::create_directories(folder + "/gpu");
    for (const std::shared_ptr<SurfaceMesh>& mesh : set.GetMeshes())
    {
        QX::GeometryBuffer geometry = mesh->GetGeometry();
        // Four floats per vertex, so 3 vertices make 12 floats, written below as 48 bytes. Python
        // compares the files byte for byte with the arrays it generated.
        std::vector<float> vertices(static_cast<size_t>(mesh->GetVertexCount()) * 4);
        geometry.ReadVertices(vertices.data(), mesh->GetVertexCount(), 4);
        // Indices are read as 16-bit values, two bytes each in the .i file.
        std::vector<uint16_t> indices(static_cast<size_t>(mesh->GetIndexCount()));
        geometry.ReadIndices(indices.data(), mesh->GetIndexCount());
        OrvTest::WriteFile(folder + "/gpu/" + mesh->GetName() + ".v",
                           std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4));
        OrvTest::WriteFile(folder + "/gpu/" + mesh->GetName() + ".i",
                           std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    }
}

using MeshManagerLoad = OrvTest::GLTest;
using MeshManagerSave = OrvTest::GLTest;
} // namespace

// Runs restore, load and settle once over every way a mesh can be stored, then checks three places
// in turn: the set, the card and, after closing the store, what is left on disk.
TEST_F(MeshManagerLoad, EveryStoredMeshArrivesAsPythonWroteIt)
{
    Stored p("load-all", 0, "folder");
    // Has to exist before the manager does its work, since the messages about missing meshes are
    // counted from it.
    OrvTest::LogCapture log;
    MeshManager manager;
    auto set = std::make_shared<MeshSet>(nullptr, false);
    manager.InjectDB(p.db, p.Meshes(), false);
    manager.RestoreMeshSetLayout(set);
    // These are the names with a stored bounding box. part.obj has a file but no box, so it is not
    // listed and has to be announced by hand.
    EXPECT_EQ(set->GetPendingNames(),
              (std::vector<std::string>{"a.obj", "bad.obj", "held.obj", "missing.obj"}));
    // The name before the colon is a group. The mesh arrives as part.obj, while its counts and box
    // are stored under the full announced name, as the python check confirms.
    set->AddPendingName("group:part.obj");
    manager.LoadMeshes(set);
    ASSERT_TRUE(Settle(manager, set.get()));

    // Jobs on several workers may finish in any order, so the names are sorted before comparing.
    std::vector<std::string> loaded = set->GetMeshNames();
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (std::vector<std::string>{"a.obj", "held.obj", "part.obj"}));
    std::vector<std::string> failed = set->GetFailedNames();
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, (std::vector<std::string>{"bad.obj", "missing.obj"}));
    EXPECT_EQ(Count(log.Text(), k_missing), 2u) << log.Text();

    const std::shared_ptr<SurfaceMesh> a = set->GetMeshByName("a.obj");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetColor(), glm::vec3(10, 20, 30));
    // glm indexes columns, so [3] is the translation. Python's rows end in 1, 0, 0 and 1, which
    // gives (1, 0, 0, 1); a transposed read would give (0, 0, 0, 1).
    EXPECT_EQ(a->GetTransform()[3], glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(a->GetTags(), std::vector<std::string>{"t"});
    // The opacity is stored under the tag t, not under the mesh, so 0.25 shows that the tag was
    // resolved.
    EXPECT_FLOAT_EQ(a->GetOpacity(), 0.25f);
    EXPECT_EQ(a->GetVertices(), nullptr) << "a loaded mesh keeps no CPU copy";
    ASSERT_EQ(a->GetLabelRecords().size(), 1u);
    EXPECT_EQ(a->GetLabelRecords()[0], manager.GetLabelRecords().at("t"));
    // held.obj has no stored colour and gets the default, 220 in each channel.
    EXPECT_EQ(set->GetMeshByName("held.obj")->GetColor(), glm::vec3(220.0f));

    DumpCard(*set, p.folder);
    // Python cannot open the store while this process holds it.
    p.db.Close();
    // Calls stored(0) again to rebuild the expected arrays, so mesh() must give the same result
    // for the same arguments. A vertex takes 16 bytes and the expected triangle count is two below
    // the vertex count: 320 bytes give 20 vertices and 18 triangles. The counts 9 and 7 of a.obj
    // were made up when the store was written, so finding them unchanged shows that existing
    // counts are left alone.
    const std::string check = R"PY(
M, R, kv, files = stored(0)
P = sys.argv[1]
got = read_store(os.path.join(P, 'store'))
c = Checks()
for name in ('a.obj', 'held.obj', 'part.obj'):
    v, i, lo, hi = M[name]
    c.check(read_file(os.path.join(P, 'gpu', name + '.v')) == v, name + ': vertices on the card differ')
    c.check(read_file(os.path.join(P, 'gpu', name + '.i')) == i, name + ': indices on the card differ')
# The old-style record became a file and left the store; its counts and box
# were written, as were those of the mesh announced under its group name.
c.check(b'default::meshes::held.obj' not in got, 'the old-style record is still stored')
c.check(read_file(os.path.join(P, 'Brain_meshes/default/held.obj.orvmesh')) == R['held.obj'], 'held.obj file differs')
store = os.path.join(P, 'store')
c.check(not [f for f in os.listdir(store) if R['held.obj'] in read_file(os.path.join(store, f))],
        'the store was not compacted after the move')
for name, m in (('held.obj', M['held.obj']), ('group:part.obj', M['part.obj'])):
    n = len(m[0]) // 16
    c.check(got.get(b'default::meshMeta::' + name.encode()) == struct.pack('<2i', n, n - 2),
            name + ' counts: %r' % got.get(b'default::meshMeta::' + name.encode()))
    c.check(got.get(b'default::meshBoundingBoxes::' + name.encode()) == box(m[2], m[3]), name + ' box')
c.check(b'default::meshMeta::part.obj' not in got, 'counts under the file name')
c.check(got[b'default::meshMeta::a.obj'] == struct.pack('<2i', 9, 7), 'stored counts were rewritten')
c.check(b'default::meshMeta::missing.obj' not in got and b'default::meshMeta::bad.obj' not in got,
        'counts of meshes that did not load')
c.done()
)PY";
    EXPECT_EQ(Python(std::string(k_stored) + check, {p.folder}), "ok\n");
}

// Old projects kept no boxes: every "meshes::" key is a pending name.
TEST_F(MeshManagerLoad, BoxlessOldRecordsArePendingNames)
{
    const std::string folder = OrvTest::MakeScratchDir("load-boxless");
    const std::string write = R"PY(
kv = {b'::dirs::default': s(b'default'), b'currentExp': s(b'default')}
for k, name in enumerate(['x.obj', 'y.obj', 'g:z.obj']):
    kv[b'default::meshes::' + name.encode()] = record(*mesh(k, 2))
write_store(os.path.join(sys.argv[1], 'store'), kv)
print('ok')
)PY";
    ASSERT_EQ(Python(write, {folder}), "ok\n");
    ProjectIO::DBAccessor db = OpenStore(folder);
    MeshManager manager;
    auto set = std::make_shared<MeshSet>(nullptr, false);
    manager.InjectDB(db, fs::path(folder) / "Brain_meshes", false);
    manager.RestoreMeshSetLayout(set);
    // The order is that of the stored keys, and "g:z.obj" sorts before "x.obj". The group prefix
    // is dropped from the name afterwards, which puts z.obj first.
    EXPECT_EQ(set->GetPendingNames(), (std::vector<std::string>{"z.obj", "x.obj", "y.obj"}));
    EXPECT_TRUE(set->GetStoredBoundingBoxes().empty());
}

// Jobs hold the set weakly: the replaced set gets nothing, the new one gets
// every mesh once.
TEST_F(MeshManagerLoad, ASetReplacedWhileLoadingGetsNothing)
{
    Stored p("load-reinject", 40, "folder");
    // held.obj can move out of the store only once, so the later rounds find it as a file and take
    // a different path from the first.
    for (int round = 0; round < 3; ++round)
    {
        MeshManager manager(4);
        auto first = std::make_shared<MeshSet>(nullptr, false);
        manager.InjectDB(p.db, p.Meshes(), false);
        manager.RestoreMeshSetLayout(first);
        manager.LoadMeshes(first);
        // One pass lets some completions reach the first set while other jobs may still be under
        // way, so the replacement falls in the middle of the load.
        manager.Update();
        std::weak_ptr<MeshSet> replaced = first;
        // Drops the test's own reference. If a job or the manager still held the set strongly, the
        // weak pointer would not have expired at the end of the round.
        first.reset();
        auto second = std::make_shared<MeshSet>(nullptr, false);
        manager.InjectDB(p.db, p.Meshes(), false);
        manager.RestoreMeshSetLayout(second);
        manager.LoadMeshes(second);
        ASSERT_TRUE(Settle(manager, second.get()));
        EXPECT_TRUE(replaced.expired());
        std::vector<std::string> names = second->GetMeshNames();
        // 42 is the 40 n meshes plus a.obj and held.obj. missing.obj and bad.obj fail, and
        // part.obj is not pending because it has no box.
        EXPECT_EQ(names.size(), 42u) << ::testing::PrintToString(second->GetFailedNames());
        // Equal sizes mean that no name was added twice, for example by a leftover job of the
        // first load.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    }
}

// A signed project reads its meshes from the archive, with the meshes
// folder gone; nothing moves and nothing is saved.
TEST_F(MeshManagerLoad, ASignedProjectLoadsFromItsArchiveAndSavesNothing)
{
    Stored p("load-signed", 0, "archive");
    ASSERT_FALSE(fs::exists(p.Meshes()));
    MeshManager manager;
    auto set = std::make_shared<MeshSet>(nullptr, false);
    // The last argument marks the project as signed; the other tests pass false.
    manager.InjectDB(p.db, p.Meshes(), true);
    manager.RestoreMeshSetLayout(set);
    manager.LoadMeshes(set);
    ASSERT_TRUE(Settle(manager, set.get()));
    std::vector<std::string> loaded = set->GetMeshNames();
    std::sort(loaded.begin(), loaded.end());
    // part.obj is in the archive too, but nothing announces it here. held.obj comes from its
    // old-style record, which the check below expects to find still in the store.
    EXPECT_EQ(loaded, (std::vector<std::string>{"a.obj", "held.obj"}));
    DumpCard(*set, p.folder);

    auto fresh = std::make_shared<SurfaceMesh>("new.obj");
    // Twelve floats at four per vertex make three vertices, enough for the single triangle below.
    std::vector<float> vertices(12, 0.0f);
    std::vector<uint16_t> indices = {0, 1, 2};
    fresh->SetVertices(vertices, 4);
    fresh->SetIndices16(indices);
    // The number of meshes is announced before the first push; PushThree does the same with three.
    manager.AddPendingTasks(1);
    manager.PushNewMesh(set, "new.obj", fresh, glm::vec3(1, 2, 3));
    ASSERT_TRUE(Settle(manager, set.get()));
    manager.SaveNewMeshes(set);
    // Checked straight after the call, without settling, because a signed project must not even
    // start a save job.
    EXPECT_FALSE(manager.GetHasRunningTasks());
    EXPECT_TRUE(fresh->IsUnsaved());
    p.db.Close();
    // Looks for new.obj in all the keys, so a stray colour, box or count entry would be found as
    // well as a record.
    const std::string check = R"PY(
M, R, kv, files = stored(0)
P = sys.argv[1]
c = Checks()
for name in ('a.obj', 'held.obj'):
    c.check(read_file(os.path.join(P, 'gpu', name + '.v')) == M[name][0], name + ': vertices on the card differ')
got = read_store(os.path.join(P, 'store'))
c.check(got.get(b'default::meshes::held.obj') == R['held.obj'], 'the old-style record moved in a signed project')
c.check(not [k for k in got if b'new.obj' in k], 'the new mesh was saved')
c.check(not os.path.exists(os.path.join(P, 'Brain_meshes')), 'a meshes folder was made')
c.done()
)PY";
    EXPECT_EQ(Python(std::string(k_stored) + check, {p.folder}), "ok\n");
}

// Both stored transforms are identities, one for the set and one for the mesh a. They must stay as
// they are while the flag is added.
TEST_F(MeshManagerLoad, MeshOnlyAdjustmentOfIdentitiesWritesOnlyTheFlag)
{
    const std::string folder = OrvTest::MakeScratchDir("mesh-only");
    const std::string write = R"PY(
kv = {b'::dirs::default': s(b'default'), b'currentExp': s(b'default'),
      b'default::meshTransform': mat4(np.eye(4)), b'default::meshTransform::a': mat4(np.eye(4))}
write_store(os.path.join(sys.argv[1], 'store'), kv)
print('ok')
)PY";
    ASSERT_EQ(Python(write, {folder}), "ok\n");
    {
        // The inner block ends the manager and closes the store before python opens it.
        ProjectIO::DBAccessor db = OpenStore(folder);
        MeshManager manager;
        manager.InjectDB(db, fs::path(folder) / "Brain_meshes", false);
        // A matrix that is clearly no identity, so that a transform written by mistake would
        // differ from the stored ones.
        manager.ApplyMeshOnlyAdjustment(glm::mat4(3.0f));
        db.Close();
    }
    // Compares the whole store with the expected dictionary, so an extra key fails just as a
    // changed value does.
    const std::string check = R"PY(
got = read_store(os.path.join(sys.argv[1], 'store'))
want = {b'::dirs::default': s(b'default'), b'currentExp': s(b'default'),
        b'default::meshTransform': mat4(np.eye(4)), b'default::meshTransform::a': mat4(np.eye(4)),
        b'default::needsMeshOnlyAdjustment': b'\x00'}
c = Checks()
c.check(got == want, 'store: %r' % got)
c.done()
)PY";
    EXPECT_EQ(Python(check, {folder}), "ok\n");
}

namespace
{
// The arrays of three new meshes, written by python once: A/<name>.v, .i.
const std::string& NewArrays()
{
    // The lambda runs on the first call only. Later tests reuse the folder, and a test run on its
    // own still gets its arrays.
    static const std::string folder = [] {
        const std::string arrays = OrvTest::MakeScratchDir("new-arrays");
        const std::string write = R"PY(
for k, name in enumerate(['c1', 'c2', 'c3']):
    v, i, lo, hi = mesh(20 + k, 4 + k)
    write_file(os.path.join(sys.argv[1], name + '.v'), v)
    write_file(os.path.join(sys.argv[1], name + '.i'), i)
print('ok')
)PY";
        EXPECT_EQ(Python(write, {arrays}), "ok\n");
        return arrays;
    }();
    return folder;
}

// The three new meshes, pushed as the mask meshing does and counted as
// unsaved.
std::vector<std::shared_ptr<SurfaceMesh>> PushThree(MeshManager& manager, const std::shared_ptr<MeshSet>& set)
{
    const std::string& folder = NewArrays();
    std::vector<std::shared_ptr<SurfaceMesh>> meshes;
    // All three are announced before the first is pushed, so the manager's count covers the whole
    // group.
    manager.AddPendingTasks(3);
    for (int k = 0; k < 3; ++k)
    {
        const std::string name = "c" + std::to_string(k + 1);
        const std::string v = OrvTest::ReadFile(folder + "/" + name + ".v");
        const std::string i = OrvTest::ReadFile(folder + "/" + name + ".i");
        // The file size is in bytes: four to a float here, two to an index below. Copying with
        // memcpy avoids reading the string's buffer through a pointer of another type.
        std::vector<float> vertices(v.size() / 4);
        std::memcpy(vertices.data(), v.data(), v.size());
        std::vector<uint16_t> indices(i.size() / 2);
        std::memcpy(indices.data(), i.data(), i.size());
        auto mesh = std::make_shared<SurfaceMesh>(name);
        mesh->SetVertices(vertices, 4);
        mesh->SetIndices16(indices);
        // A fixed box that need not match the arrays; the python check of the saved records does
        // not compare it.
        mesh->SetBoundingBox(glm::vec3(-5.0f), glm::vec3(5.0f));
        // The red channel tells the meshes apart: 40, 80 and 120 for c1 to c3. k_checkSaved
        // computes the same values, so both have to change together.
        manager.PushNewMesh(set, name, mesh, glm::vec3(40.0f * (k + 1), 7.0f, 200.0f));
        meshes.push_back(mesh);
    }
    // The pushed meshes join the set through completions, so the unsaved count holds only after
    // settling.
    EXPECT_TRUE(Settle(manager, set.get()));
    EXPECT_EQ(set->GetUnsavedCount(), 3u);
    return meshes;
}

// sys.argv[1]: the arrays; then the project folders that saved them.
const char* const k_checkSaved = R"PY(
c = Checks()
A = sys.argv[1]
for P in sys.argv[2:]:
    got = read_store(os.path.join(P, 'store'))
    for k, name in enumerate(['c1', 'c2', 'c3']):
        v, i = read_file(os.path.join(A, name + '.v')), read_file(os.path.join(A, name + '.i'))
        f = read_file(os.path.join(P, 'Brain_meshes', 'default', name + '.orvmesh'))
        c.check(f is not None, P + ' ' + name + ': no record file')
        if f is None:
            continue
        # Record: s(lz4 vertices), size, floats per vertex, s(lz4 indices), size, index size, box.
        n = struct.unpack_from('<i', f, 0)[0]
        vb = lz4.block.decompress(f[4:4 + n], uncompressed_size=len(v))
        at = 4 + n
        vsize, floats, m = struct.unpack_from('<3i', f, at)
        ib = lz4.block.decompress(f[at + 12:at + 12 + m], uncompressed_size=len(i))
        c.check((vb, vsize, floats, ib) == (v, len(v), 4, i), P + ' ' + name + ': the record does not hold the arrays')
        color = got.get(b'default::meshColors::' + name.encode())
        c.check(color == struct.pack('<3f', 40 * (k + 1), 7, 200), P + ' ' + name + ' colour: %r' % color)
        c.check(got.get(b'default::meshMeta::' + name.encode()) == struct.pack('<2i', len(v) // 16, len(i) // 6),
                P + ' ' + name + ' counts')
c.done()
)PY";
} // namespace

// The batch finishes once, wherever its last save ends: on one worker the
// saves run after the batch; on several they may end before it lets go.
TEST_F(MeshManagerSave, ThreeNewMeshesAreSavedAndSaidSoOnce)
{
    std::vector<std::string> folders;
    for (unsigned workers : {1u, 4u})
    {
        // On one worker the order is fixed and one round is enough. With four workers the end of
        // the batch is a race, so it is tried five times, each in a new folder.
        for (int round = 0; round < (workers == 1 ? 1 : 5); ++round)
        {
            const std::string name = "save-" + std::to_string(workers) + "-" + std::to_string(round);
            const std::string folder = OrvTest::MakeScratchDir(name);
            folders.push_back(folder);
            ProjectIO::DBAccessor db = OpenStore(folder);
            OrvTest::LogCapture log;
            {
                MeshManager manager(workers);
                auto set = std::make_shared<MeshSet>(nullptr, false);
                manager.InjectDB(db, fs::path(folder) / "Brain_meshes", false);
                const auto meshes = PushThree(manager, set);
                manager.SaveNewMeshes(set);
                // Holds even if the saves have already ended on the workers, because no Update has
                // run since the call.
                EXPECT_TRUE(manager.GetHasRunningTasks());
                ASSERT_TRUE(Settle(manager, set.get()));
                EXPECT_EQ(Count(log.Text(), "New meshes have been saved."), 1u) << name << log.Text();
                EXPECT_EQ(set->GetUnsavedCount(), 0u);
                for (const auto& mesh : meshes)
                {
                    EXPECT_FALSE(mesh->IsUnsaved());
                    // The CPU copy is released once the mesh is saved, and the unsaved mark goes
                    // with it.
                    EXPECT_EQ(mesh->GetVertices(), nullptr);
                }
                // A second save has nothing left to do and says nothing.
                manager.SaveNewMeshes(set);
                // The message count below must still be 1: an empty batch must not announce
                // itself.
                ASSERT_TRUE(Settle(manager, set.get()));
                EXPECT_EQ(Count(log.Text(), "New meshes have been saved."), 1u);
            }
            db.Close();
        }
    }
    // k_checkSaved takes the arrays folder as its first argument and checks each project folder
    // after it, so one python run covers all six saves.
    folders.insert(folders.begin(), NewArrays());
    EXPECT_EQ(Python(k_checkSaved, folders), "ok\n");
}

// The meshes folder would have to be created inside a folder that accepts no writes, so each save
// job fails. The store itself lies outside the locked folder and stays writable, which makes any
// key written too early visible.
TEST_F(MeshManagerSave, AFolderThatTakesNoFileLeavesTheMeshesUnsaved)
{
    const std::string folder = OrvTest::MakeScratchDir("save-readonly");
    fs::create_directories(folder + "/locked");
    ProjectIO::DBAccessor db = OpenStore(folder);
    OrvTest::LogCapture log;
    {
        MeshManager manager(2);
        auto set = std::make_shared<MeshSet>(nullptr, false);
        manager.InjectDB(db, fs::path(folder) / "locked" / "Brain_meshes", false);
        const auto meshes = PushThree(manager, set);
        {
            // Locked only for this block, after the meshes are in the set, so that just the saving
            // meets the read-only folder.
            MeshTest::ReadOnlyFolder locked(folder + "/locked");
            // Permissions may not hold root back; the saves would then succeed and the
            // expectations below would not apply.
            if (!locked.Locked())
                GTEST_SKIP() << "this file system lets root write into any folder";
            manager.SaveNewMeshes(set);
            ASSERT_TRUE(Settle(manager, set.get()));
        }
        EXPECT_EQ(Count(log.Text(), "New meshes have been saved."), 0u) << log.Text();
        // The failure is reported by mesh name; one of the three is looked for.
        EXPECT_NE(log.Text().find("The new mesh \"c2\" could not be saved"), std::string::npos) << log.Text();
        EXPECT_EQ(set->GetUnsavedCount(), 3u);
        for (const auto& mesh : meshes)
        {
            EXPECT_TRUE(mesh->IsUnsaved());
            // The arrays have to stay in memory, since they are needed for another attempt at
            // saving.
            EXPECT_NE(mesh->GetVertices(), nullptr);
        }
    }
    db.Close();
    // The store was created empty, so an empty listing shows that neither colours nor counts were
    // written for a mesh without a record file.
    const std::string check = R"PY(
got = read_store(os.path.join(sys.argv[1], 'store'))
c = Checks()
c.check(list(got) == [], 'keys written: %r' % sorted(got))
c.check(os.listdir(os.path.join(sys.argv[1], 'locked')) == [], 'files written')
c.done()
)PY";
    EXPECT_EQ(Python(check, {folder}), "ok\n");
}
