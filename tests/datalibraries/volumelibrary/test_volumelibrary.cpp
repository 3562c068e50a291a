// The catalogue: its file as python reads it, the migration of older files,
// folders and mandatory projects, renaming a project with its companions,
// and damaged library files.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bindings/csharpcallback.h"
#include "librarytestsupport.h"
#include "projectfileio/project/projectsigning.h"

using LibraryEntry = VolumeLibrary::LibraryEntry;
using LibraryTest::Contains;
using LibraryTest::LibraryFixture;
namespace stdfs = std::filesystem;

namespace
{
// Writes files into the program data folder with python's json: files is a
// python expression of a dict from file name to document, and may use args
// (the extra arguments).
void WriteWithPython(const std::string& folder, const std::string& files, const std::vector<std::string>& extra)
{
    std::vector<std::string> args = {folder};
    args.insert(args.end(), extra.begin(), extra.end());
    const OrvTest::ProcessResult r = OrvTest::RunPython(
        "import json, os, sys\n"
        "args = sys.argv[2:]\n"
        "for name, doc in (" + files + ").items():\n"
        "    with open(os.path.join(sys.argv[1], name), 'w') as f:\n"
        "        json.dump(doc, f)\n",
        args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

std::vector<std::string> Members(const Json::Value& object)
{
    return object.isObject() ? object.getMemberNames() : std::vector<std::string>();
}

class RecordingCallback : public CSharpCallback
{
public:
    void PerformVoidCallbackStringArg(std::string text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

unsigned Mode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

std::string Sha256(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand("sha256sum " + OrvTest::ShellQuote(path));
    return r.exitCode == 0 ? r.output.substr(0, 64) : "missing " + path;
}

const std::vector<std::string> kEntryMembers = {"creationDate", "dataType", "displayPath", "grade", "local",
                                                "mandatory", "name", "notes", "path", "signed",
                                                "thumbnail", "type", "voxelSize"};
} // namespace

// Older and current library files, written by python, are read and saved in
// the current form; python reads every result.
TEST_F(LibraryFixture, MigratesAndRewritesLibraryFiles)
{
    LibraryTest::LoadSigningSettings();
    const std::string projects = OrvTest::MakeScratchDir("projects");
    const ProjectTest::Written signedProject = LibraryTest::MakeProject(projects, "signedscan");
    ASSERT_TRUE(ProjectIO::Sign(signedProject.orv));
    const ProjectTest::Written plain = LibraryTest::MakeProject(projects, "plainscan");

    struct Case
    {
        const char* what;
        const char* files; // python dict: file name -> document
        std::function<void(const Json::Value& doc, const VolumeLibrary& library)> check;
        std::vector<std::string> keptFiles; // older files that must stay
    };
    const std::vector<Case> cases = {
        {"no library file", "{}",
         [](const Json::Value& doc, const VolumeLibrary&) {
             EXPECT_EQ(Members(doc), (std::vector<std::string>{"Folders", "Projects", "SyncedFolders", "Version"}));
             EXPECT_TRUE(doc["Projects"].isNull());
             EXPECT_EQ(doc["Folders"], Json::Value(Json::arrayValue));
             EXPECT_EQ(doc["SyncedFolders"], Json::Value(Json::arrayValue));
         },
         {}},
        {"flat ProjectLibrary.json",
         R"({'ProjectLibrary.json': {
                'cells': {'name': 'cells', 'path': '/d/cells.orv', 'displayPath': 'Library\\Cells\\2019', 'grade': 3},
                'top': {'name': 'top', 'path': '/d/top.orv', 'displayPath': 'Library'}}})",
         [](const Json::Value& doc, const VolumeLibrary& library) {
             EXPECT_EQ(doc["Projects"]["cells"]["displayPath"], "Cells\\2019");
             EXPECT_EQ(doc["Projects"]["cells"]["grade"], 3);
             EXPECT_EQ(doc["Projects"]["cells"]["signed"], 2);
             EXPECT_EQ(doc["Projects"]["top"]["displayPath"], "");
             EXPECT_EQ(library.GetEntry("cells").path, "/d/cells.orv");
         },
         {"ProjectLibrary.json"}},
        {"version 1.1",
         R"({'OrvaneProjectsLibrary.json': {'Version': '1.1', 'Folders': ['Library', 'Library\\A', 'B'],
                'Projects': {'x': {'name': 'x', 'displayPath': 'Library\\A'}}}})",
         [](const Json::Value& doc, const VolumeLibrary& library) {
             EXPECT_EQ(library.GetFolders(), (std::vector<std::string>{"A", "B"}));
             EXPECT_EQ(doc["Projects"]["x"]["displayPath"], "A");
         },
         {}},
        {"OrvaneLibrary.json",
         R"({'OrvaneLibrary.json': {'Version': '1.2', 'Folders': ['Library\\F'], 'SyncedFolders': ['S'],
                'Hashes': {'h1': 'x'},
                'Projects': {'x': {'name': 'x', 'type': 'sparse', 'local': False},
                             'y': {'name': 'y', 'type': 'Sparse', 'mandatory': True}}}})",
         [](const Json::Value& doc, const VolumeLibrary& library) {
             EXPECT_EQ(doc["Folders"][0], "Library\\F") << "only 1.1 files lose the former root";
             EXPECT_EQ(doc["SyncedFolders"][0], "S");
             EXPECT_EQ(doc["Hashes"]["h1"], "x");
             EXPECT_EQ(doc["Projects"]["x"]["type"], "sparse");
             EXPECT_EQ(doc["Projects"]["x"]["local"], false);
             EXPECT_EQ(doc["Projects"]["y"]["type"], "dense");
             EXPECT_EQ(doc["Projects"]["y"]["mandatory"], true);
             EXPECT_EQ(library.GetProjectByHash("h1").name, "x");
         },
         {"OrvaneLibrary.json"}},
        {"signature states",
         R"({'OrvaneProjectsLibrary.json': {'Version': '1.2', 'Projects': {
                's': {'name': 's', 'path': args[0], 'signed': 2},
                'u': {'name': 'u', 'path': args[1], 'signed': 2},
                'n': {'name': 'n', 'path': args[1]}}}})",
         [](const Json::Value& doc, const VolumeLibrary&) {
             EXPECT_EQ(doc["Projects"]["s"]["signed"], 1);
             EXPECT_EQ(doc["Projects"]["u"]["signed"], 0);
             EXPECT_EQ(doc["Projects"]["n"]["signed"], 2);
         },
         {}},
        {"citation",
         R"({'OrvaneProjectsLibrary.json': {'Version': '1.2', 'Projects': {
                'c': {'name': 'c', 'path': args[1], 'citation': 'Doe et al. 2019'}}}})",
         [&plain](const Json::Value& doc, const VolumeLibrary&) {
             EXPECT_FALSE(doc["Projects"]["c"].isMember("citation"));
             // The project's store, unpacked from its metadata archive.
             const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import os, plyvel, sys, tempfile, zipfile
folder = tempfile.mkdtemp()
zipfile.ZipFile(os.path.splitext(sys.argv[1])[0] + '.ovm').extractall(folder)
db = plyvel.DB(folder)
print([k.decode() for k, v in db if k.endswith(b'citation') and b'Doe et al. 2019' in v])
)", {plain.orv});
             EXPECT_EQ(r.exitCode, 0);
             EXPECT_EQ(r.output, "['citation']\n");
         },
         {}},
        {"one name twice",
         R"({'OrvaneProjectsLibrary.json': {'Projects': {
                'a': {'name': 'dup', 'path': '/first'}, 'b': {'name': 'dup', 'path': '/second'}}}})",
         [](const Json::Value& doc, const VolumeLibrary&) {
             EXPECT_EQ(Members(doc["Projects"]), std::vector<std::string>{"dup"});
             EXPECT_EQ(doc["Projects"]["dup"]["path"], "/second");
         },
         {}},
    };

    // Files and folders made readable for everyone are still never writable
    // by everyone.
    const mode_t previous = umask(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        WriteWithPython(m_programData, c.files, {signedProject.orv, plain.orv});
        std::map<std::string, std::string> before;
        for (const std::string& kept : c.keptFiles)
            before[kept] = Sha256(InProgramData(kept));

        VolumeLibrary library;
        library.ReloadLibrary();
        EXPECT_EQ(library.GetFilePath(), LibraryFile());
        const Json::Value read = LibraryTest::ReadLibraryWithPython(LibraryFile());
        const Json::Value& doc = read["doc"];
        EXPECT_TRUE(read["sorted"].asBool()) << "members in byte order";
        EXPECT_TRUE(read["indent3"].asBool()) << "three-space indentation";
        EXPECT_EQ(doc["Version"], "1.2");
        for (const std::string& name : Members(doc["Projects"]))
        {
            EXPECT_EQ(Members(doc["Projects"][name]), kEntryMembers) << name;
            EXPECT_EQ(doc["Projects"][name]["name"], name);
        }
        c.check(doc, library);
        for (const auto& kept : before)
            EXPECT_EQ(Sha256(InProgramData(kept.first)), kept.second) << kept.first << " stays as it was";
        EXPECT_EQ(Mode(LibraryFile()) & 0002, 0u);
        EXPECT_EQ(Mode(LibraryFile()) & 0444, 0444u) << "every user may read it";
    }
    umask(previous);
}

// The folder operations and the mandatory folder, each case from a fresh
// library.
TEST_F(LibraryFixture, FolderAndMandatoryCases)
{
    const ProjectTest::Written source = LibraryTest::MakeProject(OrvTest::MakeScratchDir("mandatorysource"), "m");
    using Entries = std::map<std::string, std::string>; // name -> display path
    struct Case
    {
        const char* what;
        std::vector<std::string> folders;
        std::vector<std::string> synced;
        Entries entries;
        bool withMandatory; // "m.orv" lies in the mandatory folder, shown in A
        std::function<void(VolumeLibrary&)> action;
        std::vector<std::string> wantFolders;
        std::vector<std::string> wantSynced;
        Entries wantEntries;
    };
    const std::vector<Case> cases = {
        {"adding a listed folder moves it to the end without its sub-folders",
         {"A", "A\\x", "B"}, {}, {}, false,
         [](VolumeLibrary& l) { l.AddFolder("A"); },
         {"B", "A"}, {}, {}},
        {"deleting a folder takes its sub-folders and entries; mandatory ones move to the root",
         {"A", "A\\x", "AB"}, {}, {{"a", "A"}, {"ax", "A\\x"}, {"ab", "AB"}}, true,
         [](VolumeLibrary& l) { l.DeleteFolder("A"); },
         {"AB"}, {}, {{"ab", "AB"}, {"m", ""}}},
        {"deleting a synced folder takes mandatory entries too",
         {"AB"}, {"A", "A\\x"}, {{"a", "A"}, {"ax", "A\\x"}, {"ab", "AB"}}, true,
         [](VolumeLibrary& l) { l.DeleteFolder("A", true, true); },
         {"AB"}, {}, {{"ab", "AB"}}},
        {"deleting a folder may keep its entries",
         {"A", "B"}, {}, {{"a", "A"}}, false,
         [](VolumeLibrary& l) { l.DeleteFolder("A", false); },
         {"B"}, {}, {{"a", "A"}}},
        {"renaming a folder renames its sub-folders and display paths",
         {"A", "A\\x", "AB"}, {}, {{"p", "A"}, {"q", "A\\x\\y"}, {"r", "AB"}}, false,
         [](VolumeLibrary& l) { l.UpdateFolder("A", "C"); },
         {"C", "C\\x", "AB"}, {}, {{"p", "C"}, {"q", "C\\x\\y"}, {"r", "AB"}}},
        {"renaming onto a listed folder does nothing",
         {"A", "B"}, {}, {{"p", "A"}}, false,
         [](VolumeLibrary& l) { l.UpdateFolder("A", "B"); },
         {"A", "B"}, {}, {{"p", "A"}}},
        {"an entry for the root folder adds the empty folder once",
         {}, {}, {}, false,
         [](VolumeLibrary& l) {
             EXPECT_EQ(l.CreateEntryFromPath("/p/x.orv", "x").displayPath, "");
             l.CreateEntryFromPath("/p/y.orv", "y");
         },
         {""}, {}, {}},
        {"a deleted mandatory project comes back at the root",
         {"A"}, {}, {}, true,
         [](VolumeLibrary& l) { l.DeleteEntry("m"); },
         {"A"}, {}, {{"m", ""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.withMandatory)
        {
            stdfs::create_directories(InProgramData("mandatory"));
            stdfs::copy_file(source.orv, InProgramData("mandatory/m.orv"));
            stdfs::copy_file(source.folder + "/m.ovm", InProgramData("mandatory/m.ovm"));
        }
        VolumeLibrary library;
        library.ReloadLibrary();
        if (c.withMandatory)
        {
            LibraryEntry m = library.GetEntry("m");
            EXPECT_TRUE(m.mandatory);
            EXPECT_EQ(m.isSigned, LibraryEntry::SIGNED);
            EXPECT_EQ(m.dataType, "16-Bit");
            EXPECT_FALSE(m.creationDate.empty());
            EXPECT_FALSE(library.GetHashByProject("m").empty());
            m.displayPath = "A";
            library.PutEntry(m, std::string(), false);
        }
        for (const std::string& folder : c.folders)
            library.AddFolder(folder, false, false);
        for (const std::string& folder : c.synced)
            library.AddFolder(folder, true, false);
        for (const auto& e : c.entries)
        {
            LibraryEntry entry;
            entry.name = e.first;
            entry.path = "/p/" + e.first + ".orv";
            entry.displayPath = e.second;
            library.PutEntry(entry, std::string(), false);
        }
        c.action(library);
        EXPECT_EQ(library.GetFolders(), c.wantFolders);
        EXPECT_EQ(library.GetFolders(true), c.wantSynced);
        Entries got;
        for (const LibraryEntry& entry : library.GetLibraryEntries())
            got[entry.name] = entry.displayPath;
        EXPECT_EQ(got, c.wantEntries);
        if (library.HasEntry("m"))
        {
            EXPECT_TRUE(library.GetEntry("m").mandatory);
        }
    }
}

TEST_F(LibraryFixture, EntriesByNamePathAndHash)
{
    VolumeLibrary library;
    const LibraryEntry missing = library.GetEntry("nothing");
    EXPECT_EQ(missing.isSigned, LibraryEntry::UNKNOWN);
    EXPECT_TRUE(missing.local);
    EXPECT_FALSE(missing.mandatory);
    EXPECT_EQ(missing.grade, 0);
    EXPECT_EQ(missing.type, LibraryEntry::DENSE);
    EXPECT_TRUE(missing.name.empty() && missing.path.empty() && missing.displayPath.empty());

    LibraryEntry a;
    a.name = "a";
    a.path = "/p/same.orv";
    LibraryEntry b = a;
    b.name = "b";
    library.PutEntry(b, "h2", false);
    library.PutEntry(a, "h1", false);
    library.PutEntry(LibraryEntry(), "h3", false);
    EXPECT_EQ(library.GetEntryFromPath("/p/same.orv").name, "a") << "the first in name order";
    EXPECT_TRUE(library.HasProjectFile("/p/same.orv"));
    EXPECT_FALSE(library.HasProjectFile("/p/SAME.orv"));
    EXPECT_EQ(library.GetProjectByHash("h2").name, "b");
    EXPECT_TRUE(library.GetProjectByHash("h3").name.empty()) << "a nameless entry records nothing";
    library.PutEntry(a, "h2", false);
    EXPECT_EQ(library.GetProjectByHash("h2").name, "a");
    EXPECT_EQ(library.GetHashByProject("a"), "h1");
    EXPECT_EQ(LibraryEntry::GetTypeString(static_cast<LibraryEntry::Type>(7)), "");

    // The host hears of remote projects only while it listens.
    RecordingCallback host;
    library.TriggerRemoteProjectOpenedCallback("before");
    library.SetRemoteProjectOpenedCallback(&host);
    library.TriggerRemoteProjectOpenedCallback("remote");
    library.SetRemoteProjectOpenedCallback(nullptr);
    library.TriggerRemoteProjectOpenedCallback("after");
    EXPECT_EQ(host.texts, std::vector<std::string>{"remote"});

    // An Imaris file keeps its file; only the entry's name changes.
    const std::string folder = OrvTest::MakeScratchDir("imaris");
    const std::string ims = folder + "/brain.ims";
    OrvTest::WriteFile(ims, "not read here");
    ASSERT_TRUE(library.ImportProject(ims));
    EXPECT_EQ(library.GetEntry("brain").isSigned, LibraryEntry::NOT_SIGNED);
    EXPECT_EQ(library.RenameEntry("cortex", ims), ims);
    EXPECT_FALSE(library.HasEntry("brain"));
    EXPECT_EQ(library.GetEntry("cortex").path, ims);
    EXPECT_FALSE(library.ImportProject(folder + "/none.orv"));
    EXPECT_EQ(library.RenameEntry("x", folder + "/none.orv"), "");
}

// A converted project renamed with everything that belongs to it; refused
// names and existing targets move nothing.
TEST_F(LibraryFixture, RenameTakesEveryCompanionAlong)
{
    const std::string parent = OrvTest::MakeScratchDir("rename");
    const ProjectTest::Written w = LibraryTest::MakeProject(parent, "scan", {"second"});
    const std::string dir = w.folder;
    for (const char* name :
         {"scan.ovk", "scan.mib", "scan_second.ovk", "scan_second.mib", "scan.meshz", "scan.bak", "scan.log"})
        OrvTest::WriteFile(dir + "/" + name, name);
    stdfs::create_directories(dir + "/scan_meshes/default");
    OrvTest::WriteFile(dir + "/scan_meshes/default/cell.obj", "v 0 0 0\n");

    VolumeLibrary library;
    library.ReloadLibrary();
    LibraryEntry entry;
    entry.name = "scan";
    entry.path = w.orv;
    entry.displayPath = "Teaching\\Neurons";
    entry.notes = "kept";
    entry.mandatory = true;
    library.PutEntry(entry, "hash-of-scan");

    const OrvTest::LogCapture log;
    for (const std::string bad : {"", "a/b", "..", "."})
        EXPECT_EQ(library.RenameEntry(bad, w.orv), "") << bad;
    OrvTest::WriteFile(dir + "/taken_second.mib", "in the way");
    EXPECT_EQ(library.RenameEntry("taken", w.orv), "");
    EXPECT_TRUE(Contains(log.Text(), "taken_second.mib exists")) << log.Text();
    EXPECT_TRUE(stdfs::exists(w.orv));
    EXPECT_TRUE(stdfs::exists(dir + "/scan.ovk"));
    EXPECT_TRUE(library.HasEntry("scan"));

    EXPECT_EQ(library.RenameEntry("cortex", w.orv), dir + "/cortex.orv");
    const OrvTest::ProcessResult r = OrvTest::RunPython(R"(
import os, sys
print(' '.join(sorted(os.listdir(sys.argv[1]))))
print(' '.join(os.listdir(os.path.join(sys.argv[1], 'cortex_meshes', 'default'))))
)", {dir});
    EXPECT_EQ(r.output,
              "cortex.bak cortex.log cortex.meshz cortex.mib cortex.orv cortex.ovk cortex.ovm cortex_meshes "
              "cortex_second.mib cortex_second.ovk log.txt taken_second.mib\ncell.obj\n");
    EXPECT_EQ(OrvTest::ReadFile(dir + "/cortex_second.ovk"), "scan_second.ovk");

    EXPECT_FALSE(library.HasEntry("scan"));
    const LibraryEntry renamed = library.GetEntry("cortex");
    EXPECT_EQ(renamed.path, dir + "/cortex.orv");
    EXPECT_EQ(renamed.displayPath, "Teaching\\Neurons");
    EXPECT_EQ(renamed.notes, "kept");
    EXPECT_FALSE(renamed.mandatory);
    EXPECT_EQ(library.GetProjectByHash("hash-of-scan").name, "cortex");
    // The saved file says the same, and the moved project opens.
    VolumeLibrary again;
    again.ReloadLibrary();
    EXPECT_EQ(again.GetEntry("cortex").path, dir + "/cortex.orv");
    ProjectIO::Project moved = ProjectIO::OpenProject(dir + "/cortex.orv");
    EXPECT_EQ(moved.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_TRUE(moved.GetDBAccessor().HasDirectory("second"));
    moved.Close();
}

// The rename takes a name whose project is gone, never one whose project is
// there; the gone project's hash does not come to name the renamed one.
TEST_F(LibraryFixture, RenameTakesAGoneProjectsNameOnly)
{
    const std::string parent = OrvTest::MakeScratchDir("rename-gone");
    const ProjectTest::Written scan = LibraryTest::MakeProject(parent, "scan");
    const ProjectTest::Written other = LibraryTest::MakeProject(parent, "other");
    VolumeLibrary library;
    library.ReloadLibrary();
    LibraryEntry gone;
    gone.name = "cortex";
    gone.path = parent + "/deleted/cortex.orv";
    library.PutEntry(gone, "hash-of-the-gone-one");
    ASSERT_TRUE(library.ImportProject(scan.orv));
    ASSERT_TRUE(library.ImportProject(other.orv));
    EXPECT_TRUE(VolumeLibrary::IsProjectGone(library.GetEntry("cortex")));
    EXPECT_FALSE(VolumeLibrary::IsProjectGone(library.GetEntry("scan")));

    const std::string renamed = library.RenameEntry("cortex", scan.orv);
    EXPECT_EQ(renamed, scan.folder + "/cortex.orv");
    EXPECT_EQ(library.GetEntry("cortex").path, renamed);
    EXPECT_EQ(library.GetProjectByHash("hash-of-the-gone-one").name, "");

    const OrvTest::LogCapture log;
    EXPECT_EQ(library.RenameEntry("cortex", other.orv), "");
    EXPECT_TRUE(Contains(log.Text(), "the library holds another project of that name")) << log.Text();
    EXPECT_EQ(library.GetEntry("cortex").path, renamed);
    EXPECT_EQ(library.GetEntry("other").path, other.orv);
    EXPECT_TRUE(stdfs::exists(other.orv));
}

// A library file that does not parse leaves the library empty and is kept
// byte for byte before anything replaces it.
TEST_F(LibraryFixture, UnreadableFileIsKeptBeforeItIsReplaced)
{
    const std::string garbage = "{\"Projects\": {\"a\": {\"name\": \"a\"";
    OrvTest::WriteFile(LibraryFile(), garbage);
    const std::string original = Sha256(LibraryFile());
    {
        const OrvTest::LogCapture log;
        VolumeLibrary library;
        library.ReloadLibrary();
        EXPECT_TRUE(library.GetLibraryEntries().empty());
        EXPECT_TRUE(Contains(log.Text(), "Failed to parse volume library: ")) << log.Text();
        EXPECT_EQ(Sha256(LibraryFile()), original) << "the reload itself writes nothing";
        EXPECT_EQ(Sha256(LibraryFile() + ".corrupt"), original);
        EXPECT_EQ(Mode(LibraryFile() + ".corrupt") & 0002, 0u);

        LibraryEntry entry;
        entry.name = "new";
        library.PutEntry(entry);
        EXPECT_EQ(LibraryTest::ReadLibraryWithPython(LibraryFile())["doc"]["Projects"]["new"]["name"], "new");
    }
    // The same damage again is not copied twice; other damage gets the next
    // number, and no copy is overwritten.
    OrvTest::WriteFile(LibraryFile(), garbage);
    VolumeLibrary().ReloadLibrary();
    EXPECT_FALSE(stdfs::exists(LibraryFile() + ".corrupt.2"));
    OrvTest::WriteFile(LibraryFile(), "[1, 2]");
    VolumeLibrary().ReloadLibrary();
    EXPECT_EQ(OrvTest::ReadFile(LibraryFile() + ".corrupt.2"), "[1, 2]");
    EXPECT_EQ(Sha256(LibraryFile() + ".corrupt"), original);
}

// Members of a wrong JSON type skip their entry or list with a warning; the
// rest is read.
TEST_F(LibraryFixture, WrongTypesSkipTheirEntryOrList)
{
    WriteWithPython(m_programData, R"({'OrvaneProjectsLibrary.json': {'Version': 1.2,
        'Folders': {'not': 'a list'}, 'SyncedFolders': ['S', 3, ['x']], 'Hashes': ['h'],
        'Projects': {
            'good': {'name': 'good', 'grade': 4.0, 'local': 0, 'signed': 1},
            'grade': {'name': 'grade', 'grade': 'high'},
            'local': {'name': 'local', 'local': 'yes'},
            'path': {'name': 'path', 'path': ['a', 'b']},
            'signed': {'name': 'signed', 'signed': {}},
            'text': 'not an entry'}}})",
                    {});
    const OrvTest::LogCapture log;
    VolumeLibrary library;
    library.ReloadLibrary();
    std::vector<std::string> names;
    for (const LibraryEntry& entry : library.GetLibraryEntries())
        names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<std::string>{"good"});
    EXPECT_EQ(library.GetEntry("good").grade, 4);
    EXPECT_FALSE(library.GetEntry("good").local);
    EXPECT_TRUE(library.GetFolders().empty());
    EXPECT_EQ(library.GetFolders(true), std::vector<std::string>{"S"});
    for (const char* said : {"the entry grade is left out: \"grade\" is not an integer",
                             "the entry local is left out: \"local\" is not a boolean",
                             "the entry path is left out: \"path\" is not a text",
                             "the entry text is left out: it is not an object", "\"Folders\" is not a list",
                             "\"Hashes\" is not an object"})
        EXPECT_TRUE(Contains(log.Text(), said)) << said << "\n" << log.Text();

    // A root that is no object reads as damage.
    for (const char* root : {"[]", "3", "\"text\"", "null"})
    {
        OrvTest::WriteFile(LibraryFile(), root);
        VolumeLibrary other;
        other.ReloadLibrary();
        EXPECT_TRUE(other.GetLibraryEntries().empty()) << root;
    }
}
