// Mesh files read into a store and its meshes folder: OBJ and MTL, ".ng" and
// GLB written by python from their formats, FBX by `assimp export`, a STEP
// cube by OpenCASCADE; python (plyvel, struct, lz4, numpy) reads back what
// was stored and compares it with the fixtures and `assimp info`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Pnt.hxx>
#include <boost/filesystem/operations.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "foundation/meshmanager/meshio/meshio.h"
#include "foundation/meshset/readers/objreader.h"
#include "logging/logging.h"

namespace fs = boost::filesystem;

class MeshIOProbe
{
public:
    // What the worker runs before each job started from now on.
    static void BeforeEachJob(MeshIO& io, std::function<void()> hook) { io.m_beforeJob = std::move(hook); }
};

namespace
{
std::string Script()
{
    return std::string(ORV_TEST_SOURCE_DIR) + "/meshiofiles.py";
}

std::vector<std::string> Make(const std::string& kase, const std::string& folder)
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(OrvTest::ReadFile(Script()), {"make", kase, folder});
    EXPECT_EQ(r.exitCode, 0) << kase << ": " << r.output;
    return OrvTest::SplitLines(r.output);
}

std::string Check(const std::string& kase, const std::string& folder)
{
    return OrvTest::RunPython(OrvTest::ReadFile(Script()), {"check", kase, folder}).output;
}

// A store in folder/store with experiment "default" and the meshes folder
// folder/M_meshes.
struct Store
{
    explicit Store(const std::string& folder)
    {
        const std::string path = folder + "/store";
        db.SetPath(std::wstring(path.begin(), path.end()));
        leveldb::Options options;
        options.create_if_missing = true;
        EXPECT_TRUE(db.Open(options));
        EXPECT_TRUE(db.AddDirectory("default"));
        EXPECT_TRUE(db.SetDirectory("default"));
        io.InjectDB(db, folder + "/M_meshes", false);
    }
    ProjectIO::DBAccessor db;
    MeshIO io;
};

void WriteStep(const std::string& path, const TopoDS_Shape& shape)
{
    STEPControl_Writer writer;
    ASSERT_EQ(writer.Transfer(shape, STEPControl_AsIs), IFSelect_RetDone);
    ASSERT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
}

void WriteStepCube(const std::string& path)
{
    WriteStep(path, BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape());
}

// The files of the case go to files when it is given.
std::string Import(const std::string& kase, std::vector<std::string>* made = nullptr)
{
    const std::string folder = OrvTest::MakeScratchDir("meshio-" + kase);
    std::vector<std::string> files = Make(kase, folder);
    if (made != nullptr)
        *made = files;
    if (kase == "step_cube")
        WriteStepCube(files.at(0));
    if (kase == "step_no_faces")
        WriteStep(files.at(0), BRepBuilderAPI_MakeEdge(gp_Pnt(0.0, 0.0, 0.0), gp_Pnt(10.0, 5.0, 2.0)).Edge());
    if (kase == "step_cut")
    {
        WriteStepCube(files.at(0));
        const std::string whole = OrvTest::ReadFile(files.at(0));
        OrvTest::WriteFile(files.at(0), whole.substr(0, whole.size() / 2));
    }
    {
        Store store(folder);
        EXPECT_TRUE(store.io.ImportMeshFiles(files)) << kase;
        EXPECT_EQ(store.io.GetProgress(), 100.0f) << kase;
        EXPECT_EQ(store.io.GetProgressCounts(), std::make_pair(static_cast<int>(files.size()),
                                                               static_cast<int>(files.size())));
        store.db.Close();
    }
    return Check(kase, folder);
}
} // namespace

// Every reader against files others wrote, and the files each must refuse
// without storing anything; one table per format.
void RunCases(const std::vector<const char*>& cases)
{
    for (const char* kase : cases)
        EXPECT_EQ(Import(kase), "ok\n") << kase;
}

TEST(MeshReaders, ObjFilesWithTheirMaterials)
{
    RunCases({
        "obj_shapes",         // two shapes of 40,000 vertices: 32-bit indices, the second offset by 40,000
        "obj_colors",         // "255 0 0" and "1.0 0.0 0.0" both red
        "obj_plain",          // no colour: four floats a vertex
        "obj_texture_option", // "map_Kd -s 1 1 1 tex.png": one layer, no layer bytes
        "obj_backslash",      // "map_Kd .\\maps\\wood.png": the image in the folder beside
        "obj_kd",             // Kd 0.5 0.25 0 stored as (127.5, 63.75, 0)
        "obj_two_images",     // 300 x 200 and 512 x 512: one 512 x 512 x 2 image
        "obj_bmp",            // a .bmp in the list: no texture record
        "obj_unsafe",         // "/.../x.png", "../x.png", "..\\x.png" and "../outside.mtl" are not read
        "same_stem",          // cube.obj keeps its material when cube.ng (none) comes after it
        "skipped",            // ".gltf" and ".txt" are not read
    });
}

// A file of every kind the import reads with nothing to draw (the format's
// empty model, points or lines only, faces of no area, a partial triangle)
// is refused with "no triangles in NAME" and stores nothing.
TEST(MeshReaders, FilesWithNothingToDrawAreRefused)
{
    for (const char* kase : {"obj_no_faces", "ng_no_faces", "glb_no_faces", "fbx_no_faces", "step_no_faces"})
    {
        OrvTest::LogCapture log;
        std::vector<std::string> files;
        EXPECT_EQ(Import(kase, &files), "ok\n") << kase;
        const std::string text = log.Text();
        for (const std::string& file : files)
        {
            const std::string said = "E: no triangles in " + fs::path(file).filename().string() + "\n";
            size_t count = 0;
            for (size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1))
                ++count;
            EXPECT_EQ(count, 1u) << file << "\n" << text;
        }
    }
}

// Faces of more than three corners, each file one face: concave stars (one
// of 300 corners), a comb with corners on the lines of its edges and a
// concave quad, wound either way and in planes of any slant, come in as
// triangles that lie inside the polygon and cover its area; a convex quad
// and a triangle come in as the parser split them.
TEST(MeshReaders, ObjPolygonsBecomeTrianglesInsideThem)
{
    RunCases({"obj_polygons"});
}

TEST(MeshReaders, NgFiles)
{
    RunCases({
        "ng_example",   // the 18,004-byte file; 8.0 becomes 1.0
        "ng_trailing",  // three bytes after the last index change nothing
        "ng_short",     // shorter than its positions: refused
        "ng_bad_index", // an index equal to V: refused
    });
}

TEST(MeshReaders, GlbFiles)
{
    RunCases({
        "glb_interleaved", // byte stride 20, v 0.25 stored as 0.75, four-component colours left out
        "glb_outside",     // an accessor past its view: refused
        "glb_index",       // an index past the vertex count: refused
        "glb_external",    // a buffer in another file: refused
        "glb_modes",       // lists with and without indices, a strip, a fan, two meshes: assimp's triangles
    });
}

TEST(MeshReaders, FbxAndStepFiles)
{
    RunCases({
        "fbx_cube",     // `assimp export` of an OBJ cube: counts and box of `assimp info`
        "fbx_textured", // an embedded picture as the one layer
        "fbx_empty",    // no bytes: refused (the importer aborts on an empty buffer)
        "step_cube",    // 36 vertices, flat normals
        "step_garbage", // a header and no model: refused
        "step_cut",     // the cube's file cut in half: refused
    });
}

// An FBX whose picture is named "../../config.xml": the picture goes to a
// private temporary folder under a name of ours and is removed; the
// application-data folder stays as it was.
TEST(MeshReaders, EmbeddedPicturesNeverLeaveThePrivateFolder)
{
    const std::string folder = OrvTest::MakeScratchDir("meshio-fbxname");
    const std::vector<std::string> files = Make("fbx_textured", folder);
    std::string text = OrvTest::ReadFile(files.at(0));
    size_t at = 0;
    int renamed = 0;
    while ((at = text.find("\"0.png\"", at)) != std::string::npos)
    {
        text.replace(at, 7, "\"../../config.xml\"");
        ++renamed;
    }
    ASSERT_GT(renamed, 0);
    OrvTest::WriteFile(files.at(0), text);
    const fs::path data = fs::path(OrvTest::ScratchRoot()) / "data" / "Orvane";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const fs::path appData = xdg ? fs::path(xdg) / "Orvane" : data;
    fs::create_directories(appData / "a" / "b");
    OrvTest::WriteFile((appData / "config.xml").string(), "keep");
    const auto listing = [](const fs::path& root) {
        std::vector<std::string> entries;
        if (fs::exists(root))
            for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
                entries.push_back(it->path().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const std::vector<std::string> before = listing(appData);
    const fs::path temp = std::getenv("TMPDIR") ? fs::path(std::getenv("TMPDIR")) : fs::path("/tmp");
    {
        Store store(folder);
        OrvTest::LogCapture log;
        EXPECT_TRUE(store.io.ImportMeshFiles(files));
        EXPECT_NE(log.Text().find("extracted to"), std::string::npos) << log.Text();
        store.db.Close();
    }
    EXPECT_EQ(listing(appData), before);
    EXPECT_EQ(OrvTest::ReadFile((appData / "config.xml").string()), "keep");
    for (const std::string& entry : listing(temp))
        EXPECT_EQ(entry.find("meshtextures-"), std::string::npos) << entry;
}

TEST(MeshReaders, NamesResolveUnderTheObjFolderOnly)
{
    struct Case
    {
        const char* name;
        const char* result; // empty: refused
    };
    const Case cases[] = {
        {"tex.png", "/o/tex.png"},       {"sub/tex.png", "/o/sub/tex.png"}, {"sub/../tex.png", "/o/tex.png"},
        {"./a/./b.png", "/o/a/b.png"},   {"../tex.png", ""},                {"sub/../../tex.png", ""},
        {"/etc/x.png", ""},              {"", ""},                          {".", ""},
    };
    for (const Case& c : cases)
    {
        fs::path result;
        std::string why;
        const bool ok = MeshReaders::ResolveUnderFolder("/o", c.name, result, why);
        EXPECT_EQ(ok, c.result[0] != '\0') << c.name << " " << why;
        if (ok)
        {
            EXPECT_EQ(result.string(), c.result) << c.name;
        }
    }
}

namespace
{
// Progress read by the job's own log lines: the import logs each path as it
// starts it.
struct ProgressProbe
{
    static MeshIO*& Io()
    {
        static MeshIO* io = nullptr;
        return io;
    }
    static std::vector<float>& Seen()
    {
        static std::vector<float> seen;
        return seen;
    }
    static int& CancelAt()
    {
        static int at = -1;
        return at;
    }
    static void Log(const char* format, va_list args)
    {
        char text[1024];
        std::vsnprintf(text, sizeof(text), format, args);
        if (std::string(text).find("/in/") == std::string::npos || !Io())
            return;
        Seen().push_back(Io()->GetProgress());
        if (static_cast<int>(Seen().size()) == CancelAt())
            Io()->Cancel();
    }
};

std::vector<std::string> Touch(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> files;
    for (const std::string& name : names)
    {
        files.push_back(folder + "/in/" + name);
        fs::create_directories(folder + "/in");
        const std::string kind = fs::path(name).extension().string();
        if (kind == ".ng" || kind == ".Ng")
            OrvTest::WriteFile(files.back(), OrvTest::FromHex("03000000" "000000000000000000000000"
                                                              "0000803f0000000000000000" "000000000000803f00000000"
                                                              "000000000100000002000000"));
        else
            OrvTest::WriteFile(files.back(), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    }
    return files;
}
} // namespace

// The import's edge cases: kinds in any case, skipped kinds counted, the
// progress per file, a cancel before the second file and an empty list.
TEST(MeshImport, KindsProgressAndCancel)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        int cancelAt; // the file whose start sets the cancel flag (1-based), -1 never
        bool result;
        std::vector<float> seen; // progress as each file starts
        float last;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"kinds in upper case", {"A.OBJ", "b.Ng"}, -1, true, {0.0f, 50.0f}, 100.0f, {"A.OBJ", "b.Ng"}},
        {"another kind between", {"a.obj", "x.ply", "c.obj"}, -1, true, {0.0f, 100.0f / 3, 200.0f / 3}, 100.0f,
         {"a.obj", "c.obj"}},
        {"glTF text is not read", {"m.gltf"}, -1, true, {0.0f}, 100.0f, {}},
        {"cancel before the second", {"a.obj", "b.obj", "c.obj"}, 1, false, {0.0f}, 100.0f, {"a.obj"}},
        {"empty list", {}, -1, true, {}, 0.0f, {}},
    };
    for (const Case& k : cases)
    {
        const std::string folder = OrvTest::MakeScratchDir("import-table");
        const std::vector<std::string> files = Touch(folder, k.names);
        Store store(folder);
        ProgressProbe::Io() = &store.io;
        ProgressProbe::Seen().clear();
        ProgressProbe::CancelAt() = k.cancelAt;
        const auto previous = LoggingFunc;
        LoggingFunc = &ProgressProbe::Log;
        const bool result = store.io.ImportMeshFiles(files);
        LoggingFunc = previous;
        ProgressProbe::Io() = nullptr;
        EXPECT_EQ(result, k.result) << k.what;
        ASSERT_EQ(ProgressProbe::Seen().size(), k.seen.size()) << k.what;
        for (size_t i = 0; i < k.seen.size(); ++i)
            EXPECT_NEAR(ProgressProbe::Seen()[i], k.seen[i], 0.01f) << k.what << " " << i;
        EXPECT_NEAR(store.io.GetProgress(), k.last, 0.01f) << k.what;
        EXPECT_FALSE(store.io.IsCancelRequested()) << k.what;
        std::vector<std::string> stored;
        std::vector<std::pair<std::string, glm::ivec2>> meta;
        store.db.GetAll("default::meshMeta::", meta);
        for (const auto& m : meta)
            stored.push_back(m.first.substr(std::string("default::meshMeta::").size()));
        std::vector<std::string> want = k.stored;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(stored, want) << k.what;
    }
}

TEST(MeshImport, SignedProjectsRefuseAndStoreNothing)
{
    const std::string folder = OrvTest::MakeScratchDir("import-signed");
    const std::vector<std::string> files = Touch(folder, {"a.obj"});
    Store store(folder);
    store.io.InjectDB(store.db, folder + "/M_meshes", true);
    OrvTest::LogCapture log;
    EXPECT_FALSE(store.io.ImportMeshFiles(files));
    EXPECT_NE(log.Text().find("Cannot import surfaces into a signed project"), std::string::npos) << log.Text();
    EXPECT_EQ(store.io.GetProgress(), 100.0f);
    EXPECT_FALSE(fs::exists(folder + "/M_meshes"));
    std::vector<std::pair<std::string, std::string>> keys;
    store.db.GetAll("default::mesh", keys);
    EXPECT_TRUE(keys.empty());
}

namespace
{
std::string ExportScript()
{
    return OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/meshexport.py");
}
} // namespace

// Meshes imported from OBJ files written by python, exported again: one and
// three texture layers, 32-bit indices with a texture, texture coordinates
// without a picture, a stored colour and none; python, assimp, VTK and PIL
// read the files.
TEST(MeshExport, StoredMeshesComeBackAsObjMtlAndPng)
{
    const std::string folder = OrvTest::MakeScratchDir("export");
    const OrvTest::ProcessResult made = OrvTest::RunPython(ExportScript(), {"make", folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::vector<std::string> files = OrvTest::SplitLines(made.output);
    files.pop_back(); // second.obj: the cancel test's
    Store store(folder);
    ASSERT_TRUE(store.io.ImportMeshFiles(files));
    ASSERT_TRUE(store.db.PutInExperiment("meshColors::plain.obj", glm::vec3(51.0f, 102.0f, 153.0f)));
    const std::string out = folder + "/out";
    fs::create_directories(out);
    const std::vector<std::string> names = {"one.obj", "three.obj", "wide.obj", "bare.obj", "plain.obj"};
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(out + "/" + fs::path(name).stem().string() + ".txt"); // written as .obj
    ASSERT_TRUE(store.io.ExportOBJs(names, paths));
    EXPECT_TRUE(store.io.Wait());
    EXPECT_EQ(store.io.GetProgress(), 100.0f);
    EXPECT_EQ(store.io.GetProgressCounts(), std::make_pair(5, 5));
    for (const std::string& path : paths)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_EQ(OrvTest::RunPython(ExportScript(), {"check", folder, out, "one.obj,three.obj,wide.obj,bare.obj,plain.obj"})
                  .output,
              "ok\n");

    // A destination without an extension keeps its name; ".mtl" and ".png" join it.
    ASSERT_TRUE(store.io.ExportOBJs({"one.obj"}, {out + "/cell"}));
    EXPECT_TRUE(store.io.Wait());
    for (const char* file : {"/cell", "/cell.mtl", "/cell.png"})
        EXPECT_TRUE(fs::is_regular_file(out + file)) << file;
    EXPECT_EQ(OrvTest::ReadFile(out + "/cell").rfind("mtllib cell.mtl\n", 0), 0u);

    // Fewer names than files: refused, nothing written; a mesh found
    // nowhere gives the two lines and white.
    EXPECT_FALSE(store.io.ExportOBJs({"one.obj"}, {out + "/x.obj", out + "/y.obj"}));
    EXPECT_FALSE(store.io.ExportOBJsThread({"one.obj"}, {out + "/x.obj", out + "/y.obj"}));
    EXPECT_FALSE(fs::exists(out + "/x.obj") || fs::exists(out + "/y.obj"));
    EXPECT_TRUE(store.io.ExportOBJsThread({"missing"}, {out + "/missing.obj"}));
    EXPECT_EQ(OrvTest::ReadFile(out + "/missing.obj"), "mtllib missing.mtl\nusemtl mtl0\n");
    EXPECT_EQ(OrvTest::ReadFile(out + "/missing.mtl"), "newmtl mtl0\nKd 1.000 1.000 1.000\n");

    // A folder that cannot take the file ends the export.
    EXPECT_FALSE(store.io.ExportOBJsThread({"one.obj", "plain.obj"}, {out + "/no/such/one.obj", out + "/p.obj"}));
    EXPECT_FALSE(fs::exists(out + "/p.obj"));
}

// The export writes the meshes of the experiment current at the request:
// selecting another one right after it changes neither the geometry nor the
// colour written. The worker is held until the selection has returned, so
// the job certainly runs after it.
TEST(MeshExport, TheRequestsExperimentIsWrittenWhateverIsSelectedAfter)
{
    const std::string folder = OrvTest::MakeScratchDir("export-experiment");
    const OrvTest::ProcessResult made = OrvTest::RunPython(ExportScript(), {"make", folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<std::string> files = OrvTest::SplitLines(made.output);
    const auto plain = std::find_if(files.begin(), files.end(),
                                    [](const std::string& f) { return fs::path(f).filename() == "plain.obj"; });
    ASSERT_NE(plain, files.end());
    // Another "plain.obj" of one triangle for the second experiment.
    fs::create_directories(folder + "/other");
    OrvTest::WriteFile(folder + "/other/plain.obj", "v 9 9 9\nv 8 9 9\nv 9 8 9\nf 1 2 3\n");
    Store store(folder);
    ASSERT_TRUE(store.db.AddDirectory("second"));
    ASSERT_TRUE(store.io.ImportMeshFiles({*plain}, "default"));
    ASSERT_TRUE(store.io.ImportMeshFiles({folder + "/other/plain.obj"}, "second"));
    ASSERT_TRUE(store.db.Put("default::meshColors::plain.obj", glm::vec3(51.0f, 102.0f, 153.0f)));
    ASSERT_TRUE(store.db.Put("second::meshColors::plain.obj", glm::vec3(255.0f, 0.0f, 0.0f)));

    const std::string out = folder + "/out";
    fs::create_directories(out);
    std::promise<void> selected;
    const std::shared_future<void> selection = selected.get_future().share();
    std::atomic<bool> held{false};
    MeshIOProbe::BeforeEachJob(store.io, [selection, &held] {
        held = selection.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    });
    const bool started = store.io.ExportOBJs({"plain.obj"}, {out + "/plain.obj"});
    const bool switched = store.db.SetDirectory("second");
    selected.set_value();
    EXPECT_TRUE(store.io.Wait());
    MeshIOProbe::BeforeEachJob(store.io, nullptr);
    ASSERT_TRUE(started && switched);
    EXPECT_TRUE(held);
    EXPECT_EQ(store.db.GetCurrentExperiment(), "second");
    EXPECT_EQ(OrvTest::RunPython(ExportScript(), {"check", folder, out, "plain.obj"}).output, "ok\n");
}

// Cancel while the second mesh's vertices are written: the first mesh's
// files are whole, the second's are not there, the result is false.
TEST(MeshExport, CancelLeavesWholeFilesOnly)
{
    const std::string folder = OrvTest::MakeScratchDir("export-cancel");
    const OrvTest::ProcessResult made = OrvTest::RunPython(ExportScript(), {"make", folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::vector<std::string> files = OrvTest::SplitLines(made.output);
    Store store(folder);
    ASSERT_TRUE(store.io.ImportMeshFiles({files.at(0), files.back()}));
    const std::string out = folder + "/out";
    fs::create_directories(out);
    ASSERT_TRUE(store.io.ExportOBJs({"one.obj", "second.obj"}, {out + "/one.obj", out + "/second.obj"}));
    bool cancelled = false;
    while (store.io.IsRunning())
    {
        if (!cancelled && store.io.GetCurrentItemName() == "second.obj")
        {
            store.io.Cancel();
            cancelled = true;
        }
    }
    ASSERT_TRUE(cancelled) << "the second mesh ended before it could be cancelled";
    EXPECT_FALSE(store.io.Wait());
    EXPECT_EQ(store.io.GetProgress(), 100.0f);
    EXPECT_FALSE(store.io.IsCancelRequested());
    EXPECT_FALSE(fs::exists(out + "/second.obj"));
    EXPECT_EQ(OrvTest::RunPython(ExportScript(), {"check", folder, out, "one.obj"}).output, "ok\n");
    std::vector<std::string> left;
    for (fs::directory_iterator it(out), end; it != end; ++it)
        left.push_back(it->path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"one.mtl", "one.obj", "one.png"}));
}
