// Mesh sizes, colours and tags in the metadata store, mesh records moved
// out of the store into files, and stored meshes renamed, deleted and
// archived through the project.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "annotationfixture.h"
#include "foundation/colorhelpers/colorhelpers.h"

using namespace AnnotationTest;
using ProjectIO::Project;
using ProjectTest::NewProject;

namespace
{
// The colour calls take a plain int, and a value with alpha FF does not fit one, so the cast is
// spelled out. It keeps the bits: 0xFF000000 becomes -16777216.
int Argb(uint32_t color)
{
    return static_cast<int>(color);
}

// The index palette as a separate table, r, g, b per row.
const char* const k_palette = R"PY(
PALETTE = [(255, 0, 0), (127, 255, 0), (0, 255, 255), (127, 0, 255), (255, 111, 63), (111, 255, 63),
           (63, 207, 255), (207, 63, 255), (255, 191, 127), (127, 255, 127), (127, 191, 255), (255, 127, 255),
           (255, 191, 0), (0, 255, 63), (0, 63, 255), (255, 0, 191), (255, 255, 63), (63, 255, 159),
           (63, 63, 255), (255, 63, 159), (223, 255, 127), (127, 255, 223), (159, 127, 255), (255, 127, 159)]
)PY";

// Mesh k gets the size pair (100k + 1, 50k + 3), so mesh02 holds 201 and 103. The mesh named gone
// has a record of no bytes, which must count neither as a mesh nor for a colour. The colour f has
// fractions to show how floats become bytes, and white and black are colours whose names have no
// mesh.
const char* const k_writeMeshes = R"PY(
records = {b'::dirs::default': s(b'default'), b'::dirs::empty': s(b'empty'), b'currentExp': s(b'default')}
for k in range(30):
    records[b'default::meshMeta::mesh%02d' % k] = struct.pack('<2i', 100 * k + 1, 50 * k + 3)
records[b'default::meshMeta::gone'] = b''
records[b'default::meshColors::f'] = struct.pack('<3f', 16.9, 32.2, 48.99)
records[b'default::meshColors::white'] = struct.pack('<3f', 255, 255, 255)
records[b'default::meshColors::black'] = struct.pack('<3f', 0, 0, 0)
pack_archive(sys.argv[1], records)
)PY";

// Needs PALETTE defined ahead of it. The first mesh may start at whichever row, and the others
// must follow it in name order, wrapping after 24: from row 20, mesh04 gets row 0, and mesh24
// repeats mesh00. The second test of rows[0] keeps PALETTE.index from raising, so a wrong first
// colour is reported as a failed check. The colour white belongs to no mesh and must stay as it
// was.
const char* const k_checkRandomized = R"PY(
st = Store(sys.argv[1])
colors = [st.kv.get(b'default::meshColors::mesh%02d' % k) for k in range(30)]
rows = [tuple(int(c) for c in struct.unpack('<3f', v)) if v and len(v) == 12 else None for v in colors]
st.check(rows[0] in PALETTE, 'first colour %r is not a palette row' % (rows[0],))
if rows[0] in PALETTE:
    start = PALETTE.index(rows[0])
    for k in range(30):
        st.check(rows[k] == PALETTE[(start + k) % 24], 'mesh %d: %r, expected %r' % (k, rows[k], PALETTE[(start + k) % 24]))
st.check(b'default::meshColors::gone' not in st.kv, 'an empty mesh record got a colour')
st.expect(b'default::meshColors::white', struct.pack('<3f', 255, 255, 255))
st.check(st.keys(b'empty::') == [], 'written in the experiment without meshes: %r' % st.keys(b'empty::'))
st.done()
)PY";

// Defines RECORDS and writes nothing, so the same text can precede both the script that packs the
// records and the one that checks them. The second argument of record is the number of floats per
// vertex: with 4 there are no texture coordinates, so the materials of second's cell must stay.
// The names and values also cover a path that climbs out of the folder, a mesh without indices, a
// name with dots and a record too short to read.
const char* const k_writeMeshRecords = R"PY(
def record(vertices, floats, indices, index_size):
    return (s(vertices) + i32(4 * len(vertices)) + i32(floats) + s(indices) + i32(2 * len(indices)) +
            i32(index_size) + struct.pack('<6f', -1, -2, -3, 1, 2, 3))
RECORDS = {
    b'default::meshes::cell': record(b'vertex bytes of cell', 6, b'indices', 2),
    b'default::meshMaterials::cell': b'materials of cell',
    b'second::meshes::cell': record(b'other cell', 4, b'ix', 4),
    b'second::meshMaterials::cell': b'materials that stay',
    b'default::meshes::../x': record(b'escape', 4, b'ix', 2),
    b'default::meshes::noindex': record(b'points only', 4, b'', -1),
    b'default::meshes::name.with.dot': record(b'textured', 7, b'ix', 2),
    b'default::meshMaterials::name.with.dot': b'materials of the dotted mesh',
    b'default::meshes::bad': b'\x01',
}
)PY";

// Expects RECORDS from the text ahead of it and the meshes folder as second argument. file gives
// None for an absent file, so a missing one fails a comparison instead of raising. A moved record
// must equal its file byte for byte and be gone from the store; one that stays must keep its
// value. The folder listings catch strays, such as ../x landing beside default. The current
// experiment was packed as default, yet second is expected after the move.
const char* const k_checkMoved = R"PY(
st = Store(sys.argv[1])
meshes = sys.argv[2]
def file(*parts):
    path = os.path.join(meshes, *parts)
    return open(path, 'rb').read() if os.path.isfile(path) else None
for where, key in ((('default', 'cell.orvmesh'), b'default::meshes::cell'),
                   (('default', 'cell.mtl'), b'default::meshMaterials::cell'),
                   (('second', 'cell.orvmesh'), b'second::meshes::cell'),
                   (('default', 'name.with.dot.orvmesh'), b'default::meshes::name.with.dot'),
                   (('default', 'name.with.dot.mtl'), b'default::meshMaterials::name.with.dot')):
    st.check(file(*where) == RECORDS[key], '%s: %r' % ('/'.join(where), file(*where)))
    st.check(key not in st.kv, '%r still stored' % key)
for key in (b'second::meshMaterials::cell', b'default::meshes::../x', b'default::meshes::noindex',
            b'default::meshes::bad'):
    st.expect(key, RECORDS[key])
st.check(file('second', 'cell.mtl') is None, 'materials of a mesh without texture coordinates moved')
st.check(sorted(os.listdir(os.path.join(meshes, 'default'))) ==
         ['cell.mtl', 'cell.orvmesh', 'name.with.dot.mtl', 'name.with.dot.orvmesh'] and
         os.listdir(os.path.join(meshes, 'second')) == ['cell.orvmesh'] and
         sorted(os.listdir(meshes)) == ['default', 'second'],
         'files of records that stay: %r' % sorted(os.listdir(meshes)))
st.expect(b'currentExp', s(b'second'))
st.done()
)PY";
} // namespace

TEST(MeshKeys, ColoursCrossAsArgbAndComeFromTheIndexPalette)
{
    // One colour as it is set and as it must be read back.
    struct Case
    {
        uint32_t given;
        uint32_t back;
    };
    // A colour record holds three floats and no alpha, so the alpha given is lost and reads back
    // as FF: 0x00102030 is kept as 16, 32, 48 and returns as 0xFF102030.
    const std::vector<Case> cases = {
        {0xFF102030u, 0xFF102030u},
        {0x00102030u, 0xFF102030u},
        {0x12FFFFFFu, 0xFFFFFFFFu},
        {0x00000000u, 0xFF000000u},
    };
    Project p = NewProject("argb");
    for (const Case& k : cases)
    {
        // The same name is overwritten in each round, and no mesh called m exists: a colour can be
        // set without one. The assertion stops the test before at() could throw on a missing
        // entry.
        ASSERT_TRUE(p.SetMeshColor("default", "m", Argb(k.given)));
        EXPECT_EQ(p.GetMeshColors("default").at("m"), Argb(k.back)) << std::hex << k.given;
    }

    // Rows wrap every 24 numbers, negative numbers as unsigned ones.
    const std::vector<std::pair<int, glm::vec3>> rows = {
        {0, {255, 0, 0}},   {24, {255, 0, 0}}, {13, {0, 255, 63}},   {253 + 1, {0, 63, 255}},
        {-1, {255, 0, 191}}, {-5, {255, 127, 255}}, {23, {255, 127, 159}},
    };
    // As an unsigned number -1 is 4294967295, which leaves 15 when divided by 24, hence row 15; -5
    // leaves 11. A signed remainder would be negative and name no row. Likewise 254 leaves 14.
    for (const auto& row : rows)
        EXPECT_EQ(GetVec3Color(row.first), row.second) << row.first;
}

TEST(MeshKeys, SizesColoursAndRandomColoursOfMeshesWrittenByPython)
{
    const Annotated a = WriteAnnotated("meshes", {});
    // Packed while the project is closed, because opening it takes the store from this archive.
    PackArchive(a, k_writeMeshes);
    {
        Project p(OpenAnnotated(a));
        const std::map<std::string, std::pair<int, int>> sizes = p.GetMeshNamesAndSizes("default");
        // The empty record gone is left out, which makes 30 and not 31. The assertion also guards
        // the lookups by name below.
        ASSERT_EQ(sizes.size(), 30u);
        for (int k = 0; k < 30; ++k)
        {
            // Pads to two digits, as %02d does in the script that wrote the names.
            const std::string name = (k < 10 ? "mesh0" : "mesh") + std::to_string(k);
            EXPECT_EQ(sizes.at(name), std::make_pair(100 * k + 1, 50 * k + 3)) << name;
        }
        // Read before the colours are randomized. Fractions are cut off, not rounded: 16.9, 32.2
        // and 48.99 give 0x10, 0x20 and 0x30, where rounding would give 0x112031. Meshes without a
        // stored colour do not appear.
        EXPECT_EQ(p.GetMeshColors("default"),
                  (std::map<std::string, int>{
                      {"f", Argb(0xFF102030u)}, {"white", Argb(0xFFFFFFFFu)}, {"black", Argb(0xFF000000u)}}));
        // An experiment without meshes is a success that writes nothing; the script run after
        // closing checks that no key was left under it.
        EXPECT_TRUE(p.RandomizeMeshColors("empty"));
        EXPECT_TRUE(p.RandomizeMeshColors("default"));
        // Closing writes the changed store back to the archive, which the check below reads.
        p.Close();
    }
    EXPECT_EQ(CheckArchive(a, std::string(k_palette) + k_checkRandomized), "ok\n");
}

TEST(MeshKeys, TagsOfMeshes)
{
    Project p = NewProject("tags");
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    // The opacity is stored although the tag does not exist yet, and it does not create the tag:
    // the first step below still finds none.
    p.SetTagOpacity("default", "left", 0.5f);
    EXPECT_EQ(db.GetInExperiment("tagOpacities::left", 0.0f), 0.5f);
    // The steps build on each other, so their order matters. Each gives the call, its result, then
    // the tags of the experiment and those of the mesh. The two lists are separate: deleting a tag
    // leaves it on the mesh, from which it can still be removed. Adding it twice succeeds without
    // a duplicate, while creating it twice fails.
    const std::vector<TagStep> steps = {
        {"add an unknown tag", [&] { return p.AddTagToMesh("default", "left", "cell"); }, false, {}, {}},
        {"create", [&] { return p.CreateTag("default", "left"); }, true, {"left"}, {}},
        {"create again", [&] { return p.CreateTag("default", "left"); }, false, {"left"}, {}},
        {"add", [&] { return p.AddTagToMesh("default", "left", "cell"); }, true, {"left"}, {"left"}},
        {"add again", [&] { return p.AddTagToMesh("default", "left", "cell"); }, true, {"left"}, {"left"}},
        {"delete", [&] { return p.DeleteTag("default", "left"); }, true, {}, {"left"}},
        {"delete again", [&] { return p.DeleteTag("default", "left"); }, false, {}, {"left"}},
        {"remove", [&] { return p.RemoveTagFromMesh("default", "left", "cell"); }, true, {}, {}},
        {"remove again", [&] { return p.RemoveTagFromMesh("default", "left", "cell"); }, false, {}, {}},
    };
    RunTagSteps(
        steps, [&] { return p.GetTags("default"); }, [&] { return p.GetMeshTags("default", "cell"); });
    // Deleting the tag took its opacity.
    EXPECT_EQ(db.GetInExperiment("tagOpacities::left", -1.0f), -1.0f);
}

TEST(MeshKeys, RecordsMoveIntoFilesOfTheirExperimentAndUnsafeNamesStay)
{
    const Annotated a = WriteAnnotated("move", {});
    PackArchive(a, std::string(k_writeMeshRecords) + R"PY(
records = dict(RECORDS)
records.update({b'::dirs::default': s(b'default'), b'::dirs::second': s(b'second'), b'currentExp': s(b'default')})
pack_archive(sys.argv[1], records)
)PY");
    const std::string meshes = a.folder + "/" + a.name + "_meshes";
    {
        Project p(OpenAnnotated(a));
        // Capturing starts before the move so that its message about the refused name is caught.
        OrvTest::LogCapture log;
        p.MoveMeshesToNewLocation();
        EXPECT_NE(log.Text().find("\"../x\" cannot name a file"), std::string::npos) << log.Text();
        EXPECT_EQ(p.GetPathToMeshes().string(), meshes);
        p.Close();
    }
    EXPECT_EQ(CheckArchive(a, std::string(k_writeMeshRecords) + k_checkMoved, {meshes}), "ok\n");
}

// The project's own rename, delete and archive of stored meshes, through the
// mesh storage it retains; the experiment is selected first.
TEST(MeshKeys, StoredMeshesRenamedDeletedAndArchivedThroughTheProject)
{
    const Annotated a = WriteAnnotated("meshops", {});
    // The mesh cell has a record and a size, while other has a size alone. The current experiment
    // is second, though the calls below work on default, and second has its own cell to show that
    // equal names do not mix.
    PackArchive(a, std::string(k_writeMeshRecords) + R"PY(
records = {b'::dirs::default': s(b'default'), b'::dirs::second': s(b'second'), b'currentExp': s(b'second'),
           b'default::meshes::cell': RECORDS[b'default::meshes::cell'],
           b'default::meshMeta::cell': struct.pack('<2i', 4, 2), b'default::meshMeta::other': struct.pack('<2i', 3, 1),
           b'default::meshTransform': struct.pack('<16f', *([2.0] * 16)),
           b'second::meshMeta::cell': struct.pack('<2i', 9, 9)}
pack_archive(sys.argv[1], records)
)PY");
    const std::string meshes = a.folder + "/" + a.name + "_meshes";
    {
        Project p(OpenAnnotated(a));
        EXPECT_FALSE(p.ZipMeshes()) << "no meshes folder yet";
        EXPECT_FALSE(p.RenameMesh("nope", "cell", "x"));
        // Refused because other already exists in default; renaming must not overwrite it.
        EXPECT_FALSE(p.RenameMesh("default", "cell", "other"));
        EXPECT_TRUE(p.RenameMesh("default", "cell", "renamed"));
        // The mesh began as a record in the store and is now a file under its new name. Its 75
        // bytes are the whole record: 4 + 20 for the vertices, 4 + 4, 4 + 7 for the indices, 4 +
        // 4, and 24 for the six floats.
        EXPECT_EQ(OrvTest::ReadFile(meshes + "/default/renamed.orvmesh").size(), 75u);
        EXPECT_EQ(p.GetMeshNamesAndSizes("default"),
                  (std::map<std::string, std::pair<int, int>>{{"other", {3, 1}}, {"renamed", {4, 2}}}));
        p.DeleteMeshByName("default", "other");
        EXPECT_EQ(p.GetMeshNamesAndSizes("default").size(), 1u);
        // Succeeds now that the meshes folder exists, and must come before the deletion below
        // takes the files of default away.
        EXPECT_TRUE(p.ZipMeshes());
        EXPECT_TRUE(boost::filesystem::exists(a.folder + "/" + a.name + ".meshz"));
        p.DeleteAllMeshes("default");
        EXPECT_TRUE(p.GetMeshNamesAndSizes("default").empty());
        EXPECT_FALSE(boost::filesystem::exists(meshes + "/default"));
        EXPECT_EQ(p.GetMeshNamesAndSizes("second").size(), 1u);
        p.Close();
    }
    // Deleting all meshes clears their sizes but must leave the transform of the experiment, whose
    // key belongs to no single mesh.
    EXPECT_EQ(CheckArchive(a, "st = Store(sys.argv[1])\n"
                              "st.expect(b'default::meshTransform', struct.pack('<16f', *([2.0] * 16)))\n"
                              "st.check(st.keys(b'default::meshMeta::') == [], 'counts left')\n"
                              "st.done()\n"),
              "ok\n");
}

// The user selects another experiment right after a background import of
// six meshes starts: every mesh, keys and files, lands in the experiment the
// import was asked for.
TEST(MeshKeys, ABackgroundImportStaysInTheExperimentItWasAskedFor)
{
    const Annotated a = WriteAnnotated("meshswitch", [](Project& p) { p.AddExperiment("second"); });
    const std::string in = OrvTest::MakeScratchDir("meshswitch-in");
    std::string paths;
    for (int k = 0; k < 6; ++k)
    {
        // A strip of 4,000 vertices, so that each file takes a while.
        std::string text;
        for (int v = 0; v < 4000; ++v)
            text += "v " + std::to_string(v / 2) + " " + std::to_string(v % 2 + k) + " 0\n";
        // Indices in OBJ files start at 1, so v runs from 1 to 3998 and gives 3998 triangles, the
        // last being 3998 3999 4000.
        for (int v = 1; v + 2 <= 4000; ++v)
            text += "f " + std::to_string(v) + " " + std::to_string(v + 1) + " " + std::to_string(v + 2) + "\n";
        const std::string path = in + "/strip" + std::to_string(k) + ".obj";
        OrvTest::WriteFile(path, text);
        paths += path + "\n";
    }
    // A trailing newline would add an empty path, which the import counts as one more file.
    paths.pop_back();
    const std::string meshes = a.folder + "/" + a.name + "_meshes";
    {
        Project p(OpenAnnotated(a));
        ASSERT_TRUE(p.ImportMeshOBJs("second", paths));
        // Comes right after the import has started and before the wait, so the selection changes
        // while meshes may still be loading.
        p.SetExperiment("default");
        EXPECT_TRUE(p.WaitForMeshIO());
        EXPECT_EQ(p.GetMeshNamesAndSizes("second").size(), 6u);
        EXPECT_TRUE(p.GetMeshNamesAndSizes("default").empty());
        p.Close();
    }
    // Meshes are named by file name with its extension, so strip0.obj is stored as
    // strip0.obj.orvmesh. The default experiment must have neither keys nor a folder.
    EXPECT_EQ(CheckArchive(a, R"PY(
st = Store(sys.argv[1])
meshes = sys.argv[2]
names = ['strip%d.obj' % k for k in range(6)]
for prefix in (b'meshMeta::', b'meshBoundingBoxes::'):
    st.check(st.keys(b'second::' + prefix) == [b'second::' + prefix + n.encode() for n in names],
             'second: %r' % st.keys(b'second::' + prefix))
    st.check(st.keys(b'default::' + prefix) == [], 'default: %r' % st.keys(b'default::' + prefix))
st.check(sorted(os.listdir(meshes)) == ['second'], 'experiment folders %r' % sorted(os.listdir(meshes)))
st.check(sorted(os.listdir(os.path.join(meshes, 'second'))) == sorted(n + '.orvmesh' for n in names),
         'files %r' % sorted(os.listdir(os.path.join(meshes, 'second'))))
st.done()
)PY",
                           {meshes}),
              "ok\n");
}

// Mesh files through the project: the background import of a text of paths
// (one a line, in the experiment named), its progress, the export of two
// meshes with its progress, and the refusal of fewer names than files.
TEST(MeshKeys, MeshFilesImportedAndExportedThroughTheProject)
{
    const Annotated a = WriteAnnotated("meshfiles", [](Project& p) { p.AddExperiment("second"); });
    const std::string in = OrvTest::MakeScratchDir("meshfiles-in");
    OrvTest::WriteFile(in + "/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // The extension in capitals must be recognised too. The face 1 2 4 3 goes round the square and
    // is counted as two triangles.
    OrvTest::WriteFile(in + "/quad.OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3\n");
    Project p(OpenAnnotated(a));
    // The last path names a file that was not written and is no mesh; it must neither fail the
    // import nor keep the progress from reaching 100.
    ASSERT_TRUE(p.ImportMeshOBJs("second", in + "/tri.obj\r\n" + in + "/quad.OBJ\n" + in + "/none.txt"));
    EXPECT_TRUE(p.WaitForMeshIO());
    EXPECT_FALSE(p.IsMeshIORunning());
    EXPECT_EQ(p.GetMeshIOPercentage(), 100.0f);
    // "\r\n" splits twice: an empty path is a file of no kind, counted.
    EXPECT_EQ(p.GetMeshIOItemizedProgress(), std::make_pair(4, 4));
    EXPECT_EQ(p.GetMeshIOName(), "none.txt");
    EXPECT_EQ(p.GetMeshNamesAndSizes("second"),
              (std::map<std::string, std::pair<int, int>>{{"quad.OBJ", {4, 2}}, {"tri.obj", {3, 1}}}));
    EXPECT_TRUE(p.GetMeshNamesAndSizes("default").empty());
    EXPECT_FALSE(p.ImportMeshOBJs("nope", in + "/tri.obj"));

    const std::string out = OrvTest::MakeScratchDir("meshfiles-out");
    // One mesh but two target files: the numbers must match.
    EXPECT_FALSE(p.ExportMeshOBJs("second", "tri.obj", out + "/a.obj\n" + out + "/b.obj"));
    // The second target has no extension, so its materials go to b.mtl, and no b.obj may appear.
    ASSERT_TRUE(p.ExportMeshOBJs("second", "tri.obj\nquad.OBJ", out + "/a.obj\n" + out + "/b"));
    EXPECT_TRUE(p.WaitForMeshIO());
    EXPECT_EQ(p.GetMeshIOPercentage(), 100.0f);
    EXPECT_EQ(p.GetMeshIOItemizedProgress(), std::make_pair(2, 2));
    EXPECT_EQ(OrvTest::ReadFile(out + "/a.obj"), "mtllib a.mtl\nv 0.000000 0.000000 0.000000\nv 1.000000 0.000000 "
                                                 "0.000000\nv 0.000000 1.000000 0.000000\nusemtl mtl0\nf 1 2 3\n");
    EXPECT_EQ(OrvTest::ReadFile(out + "/b.mtl"), "newmtl mtl0\nKd 1.000 1.000 1.000\n");
    EXPECT_FALSE(boost::filesystem::exists(out + "/b.obj"));
    p.Close();
}
