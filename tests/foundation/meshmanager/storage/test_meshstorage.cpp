// Stored meshes renamed, deleted, read and archived on stores and files that
// python writes (plyvel, struct, lz4, numpy) and checks afterwards, whole:
// every key and every file of the meshes folder, and sentinels outside it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "../readonlyfolder.h"
#include "foundation/meshmanager/storage/meshstorage.h"
#include "qxframework/qxfilesystem/zipreader.h"
#include "qxframework/qxfilesystem/zipwriter.h"

namespace fs = boost::filesystem;

namespace
{
// Every script here is joined onto this text, so the names the scripts use without defining or
// importing them (mesh, record, write_store, read_store, Checks, os, sys, np) have to come from
// it. It goes first in each concatenation, since base() and the code after it run top to bottom.
std::string Prelude()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/../meshfixtures.py");
}

// The project folder P holds the store P/store, the meshes folder
// P/Brain_meshes and sentinels: P/file.obj, P/Brain_meshes/x,
// P/Brain_meshes/default/a/b and P/outside/sentinel (the target of a link).
// Meshes: old.obj (an old-style key), file.obj (files under the names of
// projects stored before: its record as "file.obj", its material as
// "file.mtl") and file.fbx (files under today's names).
const char* const k_base = R"PY(
def base():
    old = mesh(1, 6)
    held = mesh(2, 3)
    fbx = mesh(3, 2)
    R = {'old.obj': record(*old), 'file.obj': record(*held), 'file.fbx': record(*fbx)}
    MTL = i32(1) + i32(2) + i32(2) + i32(1) + s(i32(-1) + i32(12) + bytes(range(12))) + i32(0)
    global FBX_MTL
    FBX_MTL = i32(1) + i32(1) + i32(2) + i32(1) + s(i32(-1) + i32(8) + bytes(range(8, 16))) + i32(0)
    kv = {
        b'::dirs::default': s(b'default'), b'currentExp': s(b'default'),
        b'default::meshes::old.obj': R['old.obj'],
        b'default::meshMeta::old.obj': struct.pack('<2i', 8, 6),
        b'default::meshBoundingBoxes::old.obj': box(old[2], old[3]),
        b'default::meshSpecificTags::old.obj': strings([b't']),
        b'default::meshMeta::file.obj': struct.pack('<2i', 5, 3),
        b'default::meshBoundingBoxes::file.obj': box(held[2], held[3]),
        b'default::meshColors::file.obj': struct.pack('<3f', 10, 20, 30),
        b'default::meshTransform::file.obj': mat4([[1, 0, 0, 2], [0, 1, 0, 3], [0, 0, 1, 4], [0, 0, 0, 1]]),
        b'default::meshTransform::keep.obj': mat4(np.eye(4) * 2),
        b'default::meshTransform': mat4(np.eye(4) * 3),
        b'default::meshTags': strings([b't']),
        b'default::tagOpacities::t': struct.pack('<f', 0.5),
        b'default::meshMeta::../x': struct.pack('<2i', 1, 1),
        b'default::meshMeta::file.fbx': struct.pack('<2i', 4, 2),
        b'default::meshBoundingBoxes::file.fbx': box(fbx[2], fbx[3]),
    }
    files = {'Brain_meshes/default/file.obj': R['file.obj'], 'Brain_meshes/default/file.mtl': MTL,
             'Brain_meshes/default/file.fbx.orvmesh': R['file.fbx'], 'Brain_meshes/default/file.fbx.mtl': FBX_MTL,
             'file.obj': b'sentinel', 'Brain_meshes/x': b'sentinel', 'Brain_meshes/default/a/b': b'sentinel',
             'outside/sentinel': b'sentinel'}
    return R, MTL, kv, files
)PY";

// Takes the project folder and a variant. "twin" adds file.ply beside file.obj, so that two meshes
// share file.mtl; "dotdot" stores ".." as the current experiment. "link" must come after the files
// are written: it removes the real default folder and puts a link to P/outside in its place, whose
// sentinel has to exist by then. Any other variant, such as "plain", leaves the base as it is.
const char* const k_write = R"PY(
R, MTL, kv, files = base()
if sys.argv[2] == 'twin':
    files['Brain_meshes/default/file.ply'] = R['file.obj']
if sys.argv[2] == 'dotdot':
    kv[b'currentExp'] = s(b'..')
write_store(os.path.join(sys.argv[1], 'store'), kv)
for path, data in files.items():
    write_file(os.path.join(sys.argv[1], path), data)
if sys.argv[2] == 'link':
    shutil.rmtree(os.path.join(sys.argv[1], 'Brain_meshes', 'default'))
    os.symlink(os.path.join(sys.argv[1], 'outside'), os.path.join(sys.argv[1], 'Brain_meshes', 'default'))
print('ok')
)PY";

// Compares the store and the files under P with the base changed by the
// case: gone (keys), put (key -> bytes), files (path -> bytes or None).
const char* const k_check = R"PY(
R, MTL, kv, files = base()
case = sys.argv[2]
if case.endswith('-twin'):
    files['Brain_meshes/default/file.ply'] = R['file.obj']
gone, put, changed = [], {}, {}
def mesh_keys(name):
    return [b'default::' + p + name.encode() for p in
            (b'meshes::', b'meshMeta::', b'meshBoundingBoxes::', b'meshColors::', b'meshSpecificTags::',
             b'meshMaterials::', b'meshTransform::')]
if case == 'rename-held':
    gone = mesh_keys('old.obj')
    put = {b'default::meshMeta::new.obj': kv[b'default::meshMeta::old.obj'],
           b'default::meshBoundingBoxes::new.obj': kv[b'default::meshBoundingBoxes::old.obj'],
           b'default::meshSpecificTags::new.obj': kv[b'default::meshSpecificTags::old.obj']}
    changed = {'Brain_meshes/default/new.obj.orvmesh': R['old.obj']}
elif case == 'rename-file':
    gone = mesh_keys('file.obj')
    put = {b'default::meshMeta::moved.obj': kv[b'default::meshMeta::file.obj'],
           b'default::meshBoundingBoxes::moved.obj': kv[b'default::meshBoundingBoxes::file.obj'],
           b'default::meshSpecificTags::moved.obj': strings([]),
           b'default::meshColors::moved.obj': kv[b'default::meshColors::file.obj'],
           b'default::meshTransform::moved.obj': kv[b'default::meshTransform::file.obj']}
    changed = {'Brain_meshes/default/file.obj': None, 'Brain_meshes/default/file.mtl': None,
               'Brain_meshes/default/moved.obj.orvmesh': R['file.obj'], 'Brain_meshes/default/moved.obj.mtl': MTL}
elif case == 'rename-fbx':
    gone = mesh_keys('file.fbx')
    put = {b'default::meshMeta::x.mtl': kv[b'default::meshMeta::file.fbx'],
           b'default::meshBoundingBoxes::x.mtl': kv[b'default::meshBoundingBoxes::file.fbx'],
           b'default::meshSpecificTags::x.mtl': strings([])}
    changed = {'Brain_meshes/default/file.fbx.orvmesh': None, 'Brain_meshes/default/file.fbx.mtl': None,
               'Brain_meshes/default/x.mtl.orvmesh': R['file.fbx'], 'Brain_meshes/default/x.mtl.mtl': FBX_MTL}
elif case == 'delete':
    gone = mesh_keys('file.obj')
    changed = {'Brain_meshes/default/file.obj': None, 'Brain_meshes/default/file.mtl': None}
elif case == 'delete-twin':
    # file.ply, stored before too, still reads "file.mtl".
    gone = mesh_keys('file.obj')
    changed = {'Brain_meshes/default/file.obj': None}
elif case == 'rename-twin':
    gone = mesh_keys('file.obj')
    put = {b'default::meshMeta::moved.obj': kv[b'default::meshMeta::file.obj'],
           b'default::meshBoundingBoxes::moved.obj': kv[b'default::meshBoundingBoxes::file.obj'],
           b'default::meshSpecificTags::moved.obj': strings([]),
           b'default::meshColors::moved.obj': kv[b'default::meshColors::file.obj'],
           b'default::meshTransform::moved.obj': kv[b'default::meshTransform::file.obj']}
    changed = {'Brain_meshes/default/file.obj': None,
               'Brain_meshes/default/moved.obj.orvmesh': R['file.obj'], 'Brain_meshes/default/moved.obj.mtl': MTL}
elif case == 'delete-fbx':
    gone = mesh_keys('file.fbx')
    changed = {'Brain_meshes/default/file.fbx.orvmesh': None, 'Brain_meshes/default/file.fbx.mtl': None}
elif case == 'delete-all':
    gone = [k for k in kv if any(k.startswith(b'default::' + p) for p in
            (b'meshes::', b'meshMeta::', b'meshBoundingBoxes::', b'meshColors::', b'meshSpecificTags::'))]
    changed = {p: None for p in files if p.startswith('Brain_meshes/default/')}
elif case == 'delete-all-link':
    gone = [k for k in kv if any(k.startswith(b'default::' + p) for p in
            (b'meshes::', b'meshMeta::', b'meshBoundingBoxes::', b'meshColors::', b'meshSpecificTags::'))]
    changed = {p: None for p in files if p.startswith('Brain_meshes/default/')}
elif case == 'dotdot':
    kv[b'currentExp'] = s(b'..')
    gone = [k for k in kv if any(k.startswith(b'default::' + p) for p in
            (b'meshes::', b'meshMeta::', b'meshBoundingBoxes::', b'meshColors::', b'meshSpecificTags::'))]
expected = {k: v for k, v in kv.items() if k not in gone}
expected.update(put)
got = read_store(os.path.join(sys.argv[1], 'store'))
c = Checks()
for k in sorted(set(got) | set(expected)):
    c.check(got.get(k) == expected.get(k), '%r: got %r expected %r' % (k, got.get(k), expected.get(k)))
want = dict(files)
want.update(changed)
if case == 'delete-all-link':
    want['outside/sentinel'] = b'sentinel'
for path, data in want.items():
    c.check(read_file(os.path.join(sys.argv[1], path)) == data, '%s: %r' % (path, read_file(os.path.join(sys.argv[1], path))))
meshes = os.path.join(sys.argv[1], 'Brain_meshes')
found = sorted(os.path.relpath(os.path.join(d, f), sys.argv[1]) for d, _, fs in os.walk(meshes) for f in fs)
c.check(found == sorted(p for p, v in want.items() if v is not None and p.startswith('Brain_meshes/')),
        'files of the meshes folder: %r' % found)
c.done()
)PY";

// One project on disk with a MeshStorage over it. Python and this process take turns at the store,
// because LevelDB lets one process hold it at a time: python writes, the constructor opens, the
// test runs, and Check closes before python reads again. Members are destroyed in reverse order,
// so storage goes before the db it was given.
struct Project
{
    // Declared first because it is set in the initializer list and the constructor body builds the
    // other paths from it.
    std::string folder;
    ProjectIO::DBAccessor db;
    MeshStorage storage;

    // The checks in here are EXPECT and not ASSERT, since a fatal assertion returns from the
    // function and cannot be used in a constructor. A failed setup therefore shows as a failure,
    // but the test goes on.
    Project(const std::string& name, const std::string& variant, bool signedProject = false)
        : folder(OrvTest::MakeScratchDir(name))
    {
        // Has to finish before db.Open below, or the two processes would compete for the store's
        // lock.
        const OrvTest::ProcessResult r = OrvTest::RunPython(Prelude() + k_base + k_write, {folder, variant});
        EXPECT_EQ(r.output, "ok\n");
        const std::string store = folder + "/store";
        // Widens the path byte by byte, which is right as long as the scratch path is plain ASCII.
        db.SetPath(std::wstring(store.begin(), store.end()));
        // Default options leave create_if_missing off, so they do not ask for an empty store where
        // python wrote none.
        EXPECT_TRUE(db.Open(leveldb::Options()));
        storage.InjectDB(db, fs::path(folder) / "Brain_meshes", signedProject);
    }
    // The argument is a case of k_check, not a variant of k_write. A name with no branch there,
    // such as "plain", leaves gone, put and changed empty and so demands the untouched base. The
    // raw output is returned so that a failed comparison with "ok\n" prints what python said.
    std::string Check(const std::string& variant)
    {
        // Frees the store's lock for python. The db stays closed afterwards, so this belongs at
        // the end of a test.
        db.Close();
        return OrvTest::RunPython(Prelude() + k_base + k_check, {folder, variant}).output;
    }
};
} // namespace

TEST(MeshStorage, ArchivePathsAndNamesFromKeys)
{
    // Just the "_meshes" ending is replaced, and dots in the project name survive: "v1.2.3_meshes"
    // gives "v1.2.3.meshz", where swapping a file extension would cut the name short. A folder
    // without that ending gets ".meshz" appended, and an empty path stays empty.
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"/p/Brain_meshes", "/p/Brain.meshz"},
        {"/p/my.brain_meshes", "/p/my.brain.meshz"},
        {"/p/v1.2.3_meshes", "/p/v1.2.3.meshz"},
        {"/p/s", "/p/s.meshz"},
        {"", ""},
    };
    for (const auto& a : archives)
        EXPECT_EQ(MeshStorage::ArchivePathFor(a.first).string(), a.second) << a.first;
    // The old naming drops what follows the dot, so "my.brain" and "my" both lead to "my.meshz".
    // Names without a dot come out the same under both rules.
    EXPECT_EQ(MeshStorage::OldArchivePathFor("/p/my.brain_meshes").string(), "/p/my.meshz");
    EXPECT_EQ(MeshStorage::OldArchivePathFor("/p/Brain_meshes").string(), "/p/Brain.meshz");
    // The name is what follows the last colon, whether single or double: "default::meshes::a:b"
    // gives "b", not "a:b", and a "group:" prefix falls away.
    EXPECT_EQ(MeshStorage::NameFromKey("default::meshColors::x.obj"), "x.obj");
    EXPECT_EQ(MeshStorage::NameFromKey("default::meshes::a:b"), "b");
    EXPECT_EQ(MeshStorage::NameFromKey("group:part.obj"), "part.obj");
}

// Each case starts from the same project and is checked whole by python.
TEST(MeshStorage, RenameAndDeleteTouchOnlyTheirMesh)
{
    struct Case
    {
        // Serves three ends: the scratch folder's name, the branch k_check takes, and the label of
        // a failure. A name ending in "-twin" also makes k_check expect file.ply, so it has to go
        // with the "twin" variant.
        const char* name;
        // Passed to k_write, so it shapes the project before run is called.
        const char* variant;
        std::function<void(MeshStorage&)> run;
    };
    // What is left alone matters as much as what goes. For "delete-all" every path below
    // Brain_meshes/default must vanish, the nested a/b included, while Brain_meshes/x beside it
    // stays. For "delete-all-link" that folder is a link, and outside/sentinel must outlive the
    // delete, so the link's target may not be emptied.
    const std::vector<Case> cases = {
        // The record always ends up a file; identity transform and zero
        // colour write no keys.
        {"rename-held", "plain", [](MeshStorage& s) { EXPECT_TRUE(s.RenameMesh("old.obj", "new.obj")); }},
        {"rename-file", "plain", [](MeshStorage& s) { EXPECT_TRUE(s.RenameMesh("file.obj", "moved.obj")); }},
        // A name ending in ".mtl" gets a material file apart from its record.
        {"rename-fbx", "plain", [](MeshStorage& s) { EXPECT_TRUE(s.RenameMesh("file.fbx", "x.mtl")); }},
        // A mesh stored before takes its old material along; file.fbx takes
        // only its own, leaving file.obj's "file.mtl".
        {"delete", "plain", [](MeshStorage& s) { s.DeleteMeshByName("file.obj"); }},
        {"delete-fbx", "plain", [](MeshStorage& s) { s.DeleteMeshByName("file.fbx"); }},
        // Two meshes stored before under one stem ("file.obj", "file.ply")
        // read one material: it stays while the other is there.
        {"delete-twin", "twin", [](MeshStorage& s) { s.DeleteMeshByName("file.obj"); }},
        {"rename-twin", "twin", [](MeshStorage& s) { EXPECT_TRUE(s.RenameMesh("file.obj", "moved.obj")); }},
        // Transforms, tags and their opacities stay.
        {"delete-all", "plain", [](MeshStorage& s) { s.DeleteAllMeshes(); }},
        {"delete-all-link", "link", [](MeshStorage& s) { s.DeleteAllMeshes(); }},
        // Renames that must change nothing: the same name, a stored name (a
        // file, a count key), a name that is not one file name, a mesh found
        // nowhere; deletes of names that leave the folder.
        {"unchanged", "plain",
         [](MeshStorage& s) {
             // Renaming a mesh to its own name counts as success, yet must not rewrite or remove
             // its files.
             EXPECT_TRUE(s.RenameMesh("file.obj", "file.obj"));
             // A target is taken wherever it is stored: file.obj has a file under its bare name,
             // old.obj has its record in the store and no file, and file.fbx has file.fbx.orvmesh.
             EXPECT_FALSE(s.RenameMesh("old.obj", "file.obj"));
             EXPECT_FALSE(s.RenameMesh("file.obj", "old.obj"));
             EXPECT_FALSE(s.RenameMesh("file.obj", "file.fbx"));
             // "file.mtl", the material "file" would have, is file.obj's.
             EXPECT_FALSE(s.RenameMesh("old.obj", "file"));
             // A step up, a subfolder, an absolute path, the parent itself and no name at all.
             // Each is tried as target, as source and in a delete.
             for (const char* bad : {"../x", "a/b", "/etc/x", "..", ""})
             {
                 EXPECT_FALSE(s.RenameMesh("file.obj", bad)) << bad;
                 EXPECT_FALSE(s.RenameMesh(bad, "fresh.obj")) << bad;
                 // The base plants bait for these: the key "default::meshMeta::../x" with the file
                 // Brain_meshes/x, and the file default/a/b. A delete that followed the name would
                 // remove one of them, and Check would see it.
                 s.DeleteMeshByName(bad);
             }
             // The source has neither record nor file, so the rename must fail before it writes
             // anything under "fresh.obj".
             EXPECT_FALSE(s.RenameMesh("nowhere.obj", "fresh.obj"));
         }},
        // An experiment of ".." names no folder: the keys of the mesh
        // experiment go, the parent folder is left alone.
        {"dotdot", "dotdot",
         [](MeshStorage& s) {
             // With ".." as the experiment, a plain join gives Brain_meshes/../file.obj, which is
             // the sentinel P/file.obj. It must survive, and so must the real default/file.obj,
             // since k_check expects no file to change in this case.
             s.DeleteMeshByName("file.obj");
             EXPECT_FALSE(s.RenameMesh("old.obj", "new.obj"));
             // The keys expected to go are those under "default::", although currentExp says "..".
             s.DeleteAllMeshes();
         }},
    };
    for (const Case& c : cases)
    {
        // A new project for each case, in a folder of its own, so one case's renames cannot reach
        // the next.
        Project p(std::string("storage-") + c.name, c.variant);
        c.run(p.storage);
        // name is a char pointer, so it is compared through std::string to match the text and not
        // the address. "unchanged" is checked as "plain", which expects the base as python wrote
        // it.
        EXPECT_EQ(p.Check(c.name == std::string("unchanged") ? "plain" : c.name), "ok\n") << c.name;
    }
}

TEST(MeshStorage, ASignedProjectRefusesChangesButTakesTransforms)
{
    Project p("storage-signed", "plain", true);
    // Must exist before the refused rename, whose message is looked for below.
    OrvTest::LogCapture log;
    EXPECT_FALSE(p.storage.RenameMesh("file.obj", "moved.obj"));
    EXPECT_NE(log.Text().find("Cannot rename surfaces in a signed project"), std::string::npos) << log.Text();
    // This call and the two after it report nothing the test looks at; the final Check is what
    // shows that they changed nothing.
    p.storage.DeleteMeshByName("file.obj");
    p.storage.DeleteAllMeshes();
    // A copied material would appear as an extra file in the meshes folder. k_check compares the
    // full list of files there, so it would notice a name it never expected.
    p.storage.CopyMaterials("file.obj", {"other.obj"});
    EXPECT_EQ(p.Check("plain"), "ok\n");
}

TEST(MeshStorage, OldRecordsMoveToFilesOnlyOnceWritten)
{
    // Readable folder: the record is read, written, synced, then deleted.
    {
        Project p("storage-migrate", "plain");
        MeshGeometryRecord record;
        bool migrated = false;
        std::string why;
        // The result says where the record was found, not where it lies afterwards: old.obj
        // reports STORE although this same call moves it to a file, which is what migrated tells.
        // The null archive means reading from folder and store.
        EXPECT_EQ(p.storage.ReadGeometry(nullptr, "default", "old.obj", record, migrated, why),
                  MeshStorage::Found::STORE);
        EXPECT_TRUE(migrated);
        EXPECT_EQ(p.storage.ReadGeometry(nullptr, "default", "file.obj", record, migrated, why),
                  MeshStorage::Found::FILE);
        // A mesh stored nowhere is an ordinary result of its own.
        EXPECT_EQ(p.storage.ReadGeometry(nullptr, "default", "gone.obj", record, migrated, why),
                  MeshStorage::Found::NOWHERE);
        // Python cannot open the store while this process holds it.
        p.db.Close();
        // Looks at the moved record alone: its key must be gone and the new file must hold the
        // same bytes. k_check has no case for a migration.
        const std::string check = R"PY(
R, MTL, kv, files = base()
got = read_store(os.path.join(sys.argv[1], 'store'))
c = Checks()
c.check(b'default::meshes::old.obj' not in got, 'the old record is still stored')
c.check(read_file(os.path.join(sys.argv[1], 'Brain_meshes/default/old.obj.orvmesh')) == R['old.obj'],
        'the file differs')
c.done()
)PY";
        EXPECT_EQ(OrvTest::RunPython(Prelude() + k_base + check, {p.folder}).output, "ok\n");
    }
    // A folder that takes no file: the record stays in the store, still read.
    {
        Project p("storage-migrate-readonly", "plain");
        MeshGeometryRecord record;
        bool migrated = false;
        std::string why;
        {
            // The inner scope ends the lock right after the read, since the destructor makes the
            // folder writable again. Skipping below returns from the test, and the destructor
            // still runs then.
            MeshTest::ReadOnlyFolder locked(p.folder + "/Brain_meshes/default");
            if (!locked.Locked())
                GTEST_SKIP() << "this file system lets root write into any folder";
            EXPECT_EQ(p.storage.ReadGeometry(nullptr, "default", "old.obj", record, migrated, why),
                      MeshStorage::Found::STORE);
        }
        // A failed move must not count as one, although the read itself succeeded and filled the
        // record.
        EXPECT_FALSE(migrated);
        EXPECT_GT(record.vertexDataSize, 0);
        // Also shows that the failed write left no partial file behind and that the key of old.obj
        // is still there.
        EXPECT_EQ(p.Check("plain"), "ok\n");
    }
}

// file.obj, stored before, and file.fbx, stored under today's names, each
// read with its own material from the folder and from the archive.
TEST(MeshStorage, MeshesStoredBeforeAreReadWithTheirOwnMaterials)
{
    Project p("storage-oldnames", "plain");
    // Writes Brain.meshz beside the folder. It has to come before OpenArchive, which would find
    // nothing to open.
    ASSERT_TRUE(MeshStorage::ZipMeshes(p.folder + "/Brain_meshes"));
    // A second storage over the same db and folder, injected as signed, reads the archive while
    // p.storage reads the loose files. Both therefore see the same meshes.
    MeshStorage signedStorage;
    signedStorage.InjectDB(p.db, fs::path(p.folder) / "Brain_meshes", true);
    const std::unique_ptr<QX::ZipReader> archive = signedStorage.OpenArchive();
    ASSERT_NE(archive, nullptr);
    const std::string folder = p.folder + "/Brain_meshes/default/";
    // The file names each mesh should be read from. file.obj has the bare names, file.fbx has its
    // full name plus a suffix, and the two materials must not be swapped.
    const struct
    {
        const char* mesh;
        const char* geometry;
        const char* material;
    } meshes[] = {{"file.obj", "file.obj", "file.mtl"}, {"file.fbx", "file.fbx.orvmesh", "file.fbx.mtl"}};
    for (const auto& m : meshes)
    {
        for (const bool fromArchive : {false, true})
        {
            MeshStorage& storage = fromArchive ? signedStorage : p.storage;
            // Borrowed from the unique_ptr above, which outlives the loop. Null selects the
            // folder.
            QX::ZipReader* zip = fromArchive ? archive.get() : nullptr;
            MeshGeometryRecord record;
            bool migrated = false;
            std::string why;
            EXPECT_EQ(storage.ReadGeometry(zip, "default", m.mesh, record, migrated, why),
                      fromArchive ? MeshStorage::Found::ARCHIVE : MeshStorage::Found::FILE)
                << m.mesh << " " << why;
            // Encoding the decoded record again must give the file's own bytes, so a field lost or
            // altered while reading shows up without comparing fields one by one.
            EXPECT_EQ(ProjectIO::EncodeValue(record), OrvTest::ReadFile(folder + m.geometry)) << m.mesh;
            const MeshTextureRecord material = storage.ReadMaterial(zip, "default", m.mesh, migrated);
            EXPECT_EQ(ProjectIO::EncodeValue(material), OrvTest::ReadFile(folder + m.material)) << m.mesh;
            // Both meshes are files already, so there is nothing to move out of the store.
            EXPECT_FALSE(migrated);
        }
    }
    // A mesh of file.obj's stem stored today does not take its material.
    bool migrated = false;
    // An empty blob stands for no material. The folder and the archive are asked separately, as
    // each has its own lookup to get wrong.
    EXPECT_TRUE(p.storage.ReadMaterial(nullptr, "default", "file.stp", migrated).blob.empty());
    EXPECT_TRUE(signedStorage.ReadMaterial(archive.get(), "default", "file.stp", migrated).blob.empty());
}

// The archive holds every file of every experiment folder byte for byte
// under "<experiment>/<name>", written beside the folder in one step.
TEST(MeshStorage, ZipMeshesWritesTheArchiveWholeOrNotAtAll)
{
    Project p("storage-zip", "plain");
    ASSERT_TRUE(MeshStorage::ZipMeshes(p.folder + "/Brain_meshes"));
    // Builds the wanted list from the disk, one level below each experiment. For this project that
    // is four entries, the record and material of file.obj and of file.fbx. The nested default/a/b
    // and the loose file Brain_meshes/x are not in it, so an archive holding either fails.
    const std::string check = R"PY(
folder, archive = sys.argv[1], sys.argv[2]
c = Checks()
with zipfile.ZipFile(archive) as z:
    c.check(z.testzip() is None, 'a damaged entry')
    names = sorted(n for n in z.namelist() if not n.endswith('/'))
    # The files of each experiment's folder.
    want = sorted(e + '/' + f for e in os.listdir(folder) if os.path.isdir(os.path.join(folder, e))
                  for f in os.listdir(os.path.join(folder, e)) if os.path.isfile(os.path.join(folder, e, f)))
    c.check(names == want, 'entries %r, files %r' % (names, want))
    for n in names:
        c.check(sha(z.read(n)) == sha(read_file(os.path.join(folder, n))), n + ' differs')
c.done()
)PY";
    EXPECT_EQ(OrvTest::RunPython(Prelude() + check, {p.folder + "/Brain_meshes", p.folder + "/Brain.meshz"}).output,
              "ok\n");
    // A second reader, independent of python's zipfile, has to accept the archive too.
    EXPECT_EQ(OrvTest::RunCommand("unzip -tq " + OrvTest::ShellQuote(p.folder + "/Brain.meshz")).exitCode, 0);

    // A missing meshes folder is a failure, and must not leave an empty archive that could pass
    // for a signed project.
    EXPECT_FALSE(MeshStorage::ZipMeshes(p.folder + "/nothing_meshes"));
    EXPECT_FALSE(fs::exists(p.folder + "/nothing.meshz"));
    const std::string locked = OrvTest::MakeScratchDir("storage-zip-locked");
    fs::create_directories(locked + "/Brain_meshes/default");
    OrvTest::WriteFile(locked + "/Brain_meshes/default/a.obj", "record");
    {
        // The parent is locked, not the meshes folder, because the archive is written beside that
        // folder.
        MeshTest::ReadOnlyFolder readOnly(locked);
        if (!readOnly.Locked())
            GTEST_SKIP() << "this file system lets root write into any folder";
        EXPECT_FALSE(MeshStorage::ZipMeshes(locked + "/Brain_meshes"));
    }
    // Lists the parent after the failed attempt. One entry may remain, so neither a cut-off
    // archive nor a temporary file is left.
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(locked))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Brain_meshes"});
}

// "my.brain" and "my" in one folder: each signing writes an archive of its
// own, and each signed project reads its own mesh back. An archive signed
// under the old name ("my.meshz" for "my.brain") is still read.
TEST(MeshStorage, ProjectsOfOneFirstNameKeepArchivesOfTheirOwn)
{
    Project p("storage-stems", "plain");
    fs::path geometry;
    fs::path texture;
    // Asks the storage itself for the file name of cell.obj, so that python writes under the name
    // the reader will look for. Just the file name is used, since the meshes go to two other
    // folders.
    ASSERT_TRUE(p.storage.MeshPaths("default", "cell.obj", geometry, texture, nullptr));
    // Seeds 1 and 2 give the same mesh name different contents, so a mixed-up archive can be told
    // apart.
    const std::string write = R"PY(
for folder, seed in ((sys.argv[1] + '/my.brain_meshes', 1), (sys.argv[1] + '/my_meshes', 2)):
    write_file(os.path.join(folder, 'default', sys.argv[2]), record(*mesh(seed, 3 * seed)))
print('ok')
)PY";
    ASSERT_EQ(OrvTest::RunPython(Prelude() + write, {p.folder, geometry.filename().string()}).output, "ok\n");
    ASSERT_TRUE(MeshStorage::ZipMeshes(p.folder + "/my.brain_meshes"));
    ASSERT_TRUE(MeshStorage::ZipMeshes(p.folder + "/my_meshes"));
    const std::string check = R"PY(
c = Checks()
for stem in ('my.brain', 'my'):
    archive = os.path.join(sys.argv[1], stem + '.meshz')
    c.check(os.path.isfile(archive), archive + ' is missing')
    if os.path.isfile(archive):
        with zipfile.ZipFile(archive) as z:
            entry = 'default/' + sys.argv[2]
            c.check(z.read(entry) == read_file(os.path.join(sys.argv[1], stem + '_meshes', entry)),
                    stem + ': the archive holds another project\'s mesh')
c.done()
)PY";
    EXPECT_EQ(OrvTest::RunPython(Prelude() + check, {p.folder, geometry.filename().string()}).output, "ok\n");

    // Vertex bytes of python's meshes: (3 x seed + 2) vertices of 16 bytes.
    const auto readSigned = [&p](const std::string& stem) {
        // A new storage on each call, so the archive is looked up afresh. The last check depends
        // on this, as the files on disk change before it. EXPECT is used because a lambda that
        // returns a value cannot hold a fatal assertion.
        MeshStorage storage;
        storage.InjectDB(p.db, fs::path(p.folder) / (stem + "_meshes"), true);
        MeshGeometryRecord record;
        bool migrated = false;
        std::string why;
        const std::unique_ptr<QX::ZipReader> archive = storage.OpenArchive();
        EXPECT_NE(archive, nullptr) << stem;
        EXPECT_EQ(storage.ReadGeometry(archive.get(), "default", "cell.obj", record, migrated, why),
                  MeshStorage::Found::ARCHIVE)
            << stem << ": " << why;
        return record.vertexDataSize;
    };
    // Seed 1 gives 3 x 1 + 2 = 5 vertices, 80 bytes; seed 2 gives 3 x 2 + 2 = 8 vertices, 128
    // bytes. The sizes tell which project's mesh was read.
    EXPECT_EQ(readSigned("my.brain"), 5 * 16);
    EXPECT_EQ(readSigned("my"), 8 * 16);
    fs::remove(p.folder + "/my.meshz");
    // Now "my.brain.meshz" is gone and its contents sit under the old name. Getting 80 bytes again
    // shows that the lookup falls back to "my.meshz" when the project's own archive is absent.
    fs::rename(p.folder + "/my.brain.meshz", p.folder + "/my.meshz");
    EXPECT_EQ(readSigned("my.brain"), 5 * 16);
}
