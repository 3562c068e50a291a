// What the supplemental and the narration libraries share: the first scan
// against python's listing, the index arithmetic, renames, damaged index
// files, and paths that lead out of the library.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "bindings/csharpcallback.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "orderedlibrarytest.h"

using OrderedLibraryTest::Contains;
using OrderedLibraryTest::Fixture;
using OrderedLibraryTest::Texts;
namespace stdfs = std::filesystem;
namespace fs = boost::filesystem;

namespace
{
// The operations both libraries have, under one set of names.
class Library
{
public:
    // The tests hold each library through a unique_ptr to this base class, so deleting one needs
    // the virtual destructor to reach the derived class and the library object inside it.
    virtual ~Library() = default;
    // The name of the library's folder directly below the program data folder. The tests also
    // compare it with "narration" or "supplemental" where the two libraries are expected to
    // differ.
    virtual const char* Top() const = 0;
    // The index file lies in the program data folder, beside the library folder and not in it, so
    // writing it never changes the listing of the library.
    virtual const char* IndexFile() const = 0;
    // A file name of a listed kind.
    virtual std::string File(const std::string& stem) const = 0;
    virtual void Reload() = 0;
    // The new index comes first and the old one second. The caller passes the old index itself;
    // tests that do not know it ask IndexOf.
    virtual void UpdateIndex(int newIndex, int oldIndex, const std::string& path) = 0;
    virtual void Remove(const std::string& path) = 0;
    // Zero means success, but only the narration library reports anything else. A refusal by the
    // supplemental library has to be read from the disk and the index file.
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    // Settles the indices after a Rename has moved the file: it takes the old path, the new path
    // and the wanted place in the new folder.
    virtual void MoveFilePath(const std::string& from, const std::string& to, int index) = 0;
    // AddFile with a name prefix, or ImportFile with a folder prefix.
    virtual void BringIn(const std::string& source, const std::string& prefix) = 0;
    // AddPath, or AddLearningModuleFile.
    virtual void ListPlaced(const std::string& path) = 0;
    // AddFolder, or CreateFolder.
    virtual void MakeFolder(const std::string& absolute) = 0;
    // An unknown path gives 0, which is also the index of a first entry, so 0 alone does not prove
    // that a path is listed.
    virtual int IndexOf(const std::string& path) = 0;
    virtual std::vector<std::string> Files() = 0;
    virtual std::vector<std::string> Folders() = 0;
};

class Supplemental : public Library
{
public:
    const char* Top() const override { return "supplemental"; }
    const char* IndexFile() const override { return "supplementalLibrary.json"; }
    std::string File(const std::string& stem) const override { return stem + ".png"; }
    void Reload() override { library.ReloadLibrary(); }
    void UpdateIndex(int n, int o, const std::string& path) override { library.UpdateIndex(n, o, path); }
    void Remove(const std::string& path) override { library.RemoveFile(path); }
    int Rename(const std::string& from, const std::string& to) override
    {
        library.RenameFile(from, to);
        // RenameFile's outcome is not passed on here, so this 0 says nothing about success.
        return 0;
    }
    void MoveFilePath(const std::string& from, const std::string& to, int i) override
    {
        library.MoveFilePath(from, to, i);
    }
    void BringIn(const std::string& source, const std::string& prefix) override { library.AddFile(source, prefix); }
    void ListPlaced(const std::string& path) override { library.AddPath(path); }
    void MakeFolder(const std::string& absolute) override { library.AddFolder(absolute); }
    int IndexOf(const std::string& path) override { return library.GetIndexByPath(path); }
    std::vector<std::string> Files() override
    {
        // The library keeps its files in one list per kind. They are joined kind after kind, so
        // order across kinds is lost; tests that compare order therefore use files of a single
        // kind.
        std::vector<std::string> all;
        for (const auto& kind : library.GetFiles())
            for (const fs::path& path : kind.second)
                all.push_back(path.string());
        return all;
    }
    std::vector<std::string> Folders() override { return Texts(library.GetFolders()); }

    // Public, like its counterpart in Narration, so that a test can reach calls which the shared
    // interface does not have.
    SupplementalLibrary library;
};

class Narration : public Library
{
public:
    const char* Top() const override { return "narration"; }
    const char* IndexFile() const override { return "narrationLibrary.json"; }
    std::string File(const std::string& stem) const override { return stem + ".ovn"; }
    // Every reload through the interface must succeed. The test of an unreadable index file needs
    // the result 1 and therefore calls NarrationLibrary directly.
    void Reload() override { EXPECT_EQ(library.ReloadLibrary(), 0); }
    void UpdateIndex(int n, int o, const std::string& path) override { library.UpdateIndex(n, o, path); }
    void Remove(const std::string& path) override { library.RemoveFile(path); }
    int Rename(const std::string& from, const std::string& to) override { return library.RenameFile(from, to); }
    void MoveFilePath(const std::string& from, const std::string& to, int i) override
    {
        library.MoveFilePath(from, to, i);
    }
    void BringIn(const std::string& source, const std::string& prefix) override
    {
        library.ImportFile(source, prefix);
    }
    void ListPlaced(const std::string& path) override { library.AddLearningModuleFile(path); }
    void MakeFolder(const std::string& absolute) override { library.CreateFolder(absolute); }
    int IndexOf(const std::string& path) override { return library.GetIndexByPath(path); }
    std::vector<std::string> Files() override { return Texts(library.GetFiles()); }
    std::vector<std::string> Folders() override { return Texts(library.GetFolders()); }

    NarrationLibrary library;
};

// Makes new, unloaded libraries at each call, so no list or index carries over between callers. In
// the range-based loops the returned vector lives until the loop ends.
std::vector<std::unique_ptr<Library>> BothLibraries()
{
    std::vector<std::unique_ptr<Library>> both;
    both.emplace_back(new Supplemental());
    both.emplace_back(new Narration());
    return both;
}

bool Exists(const std::string& path)
{
    // symlink_status looks at the link itself and not at its target, so a link counts as existing
    // even when its target is gone. The error code form reports a failed lookup without throwing.
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(path, ec));
}
} // namespace

// The first reload numbers every entry by its place in the listing, as
// python's os.listdir sees it, and writes the index file python reads.
TEST_F(Fixture, FirstReloadNumbersEntriesInListingOrder)
{
    for (const auto& lib : BothLibraries())
    {
        SCOPED_TRACE(lib->Top());
        // Both libraries run within one test, and gtest calls SetUp only once for it. Calling it
        // again gives each pass a program data folder of its own, before the first Reload reads
        // from there.
        SetUp();
        const std::string t = lib->Top();
        lib->Reload();
        const Json::Value empty = ReadIndexFile(lib->IndexFile());
        // With no folder to scan the saved document is a JSON null and not an empty list.
        // ReadIndexFile accepts both and gives no indices for either.
        EXPECT_EQ(empty["raw"].asString(), "null\n") << "no folder at all";
        EXPECT_TRUE(lib->Files().empty() && lib->Folders().empty());

        // The reload above has left an index file behind. A new folder without one makes the next
        // Reload number the entries from the disk again.
        SetUp();
        // A trailing slash makes a folder, so "notes" is a plain file without an extension and
        // "my.folder" a folder with a dot. These two, and "readme.txt", show that a reload judges
        // by the name and not by what is on disk.
        MakeTree({t + "/" + lib->File("a"), t + "/clip.mp4", t + "/readme.txt", t + "/notes", t + "/show/",
                  t + "/show/" + lib->File("b"), t + "/show/deep/", t + "/show/deep/" + lib->File("c"),
                  t + "/my.folder/", t + "/my.folder/" + lib->File("d"), t + "/empty/"});
        lib->Reload();
        const Json::Value file = ReadIndexFile(lib->IndexFile());
        EXPECT_TRUE(file["form"].asBool()) << file["raw"];
        // Positions start again at 0 in each folder: the first entry of "show" has index 0
        // whatever index "show" itself has. Comparing whole maps also catches entries that are
        // missing or too many.
        EXPECT_EQ(Fixture::ToMap(file["indices"]), ListingPositions(t));
        // A reload takes the kind of an entry from its name.
        const std::vector<std::string> files = lib->Files();
        const std::vector<std::string> folders = lib->Folders();
        const auto has = [](const std::vector<std::string>& list, const std::string& path) {
            return std::find(list.begin(), list.end(), path) != list.end();
        };
        EXPECT_TRUE(has(files, t + "/show/deep/" + lib->File("c")));
        EXPECT_TRUE(has(folders, t + "/show/deep"));
        EXPECT_TRUE(has(folders, t + "/notes")) << "no extension";
        // Comparing with the library's name makes one line demand true of one library and false of
        // the other, so the opposite answer is checked as well.
        EXPECT_EQ(has(files, t + "/my.folder"), t == "supplemental") << "a dotted folder is an unknown file there";
        EXPECT_EQ(has(folders, t + "/readme.txt"), t == "narration") << "neither narration nor module";
    }
}

// A file deleted on disk, with the index file gone too, is neither listed
// nor written back by the rescan: the map is the folder's alone.
TEST_F(Fixture, ARescanForgetsWhatIsGone)
{
    for (const auto& lib : BothLibraries())
    {
        SCOPED_TRACE(lib->Top());
        SetUp();
        const std::string t = lib->Top();
        const std::string kept = t + "/" + lib->File("kept");
        const std::string gone = t + "/sub/" + lib->File("gone");
        MakeTree({kept, t + "/sub/", gone});
        lib->Reload();
        // Three entries, because the folder "sub" has an index of its own beside the two files.
        ASSERT_EQ(ReadIndexFile(lib->IndexFile())["indices"].size(), 3u);
        ASSERT_TRUE(stdfs::remove(In(gone)));
        // The same library object still remembers all three entries. Without the index file the
        // next Reload has to scan the folder, and anything left over from memory would show up in
        // the new file.
        ASSERT_TRUE(stdfs::remove(In(lib->IndexFile())));
        lib->Reload();
        EXPECT_EQ(Fixture::ToMap(ReadIndexFile(lib->IndexFile())["indices"]), ListingPositions(t));
        EXPECT_EQ(lib->Files(), std::vector<std::string>{kept});
    }
}

// The index arithmetic of both libraries, each case on a fresh folder whose
// index file python wrote; the result is the index file python reads.
TEST_F(Fixture, IndexArithmetic)
{
    using Indices = std::map<std::string, int>; // below the library folder
    // One row of the table: the state on disk and in the index file, one action, and what must be
    // found afterwards. Paths are relative to the library folder, so that a row can serve both
    // libraries.
    struct Case
    {
        const char* what;
        const char* only; // one library's folder, or null for both
        // Handed to MakeTree, which also makes the parent folders. A row may leave entries out of
        // its indices although they exist on disk, as "e.png" and "m.ova" do.
        std::vector<std::string> files;
        Indices indices;
        std::function<void(Library&, Fixture&)> action;
        // Only the entries named here are compared, and each must also exist on disk. Others in
        // the index file are not looked at.
        Indices expect;
        // Paths that must be missing from both the index file and the disk.
        std::vector<std::string> gone;
        // Whether the action has to write the index file. It is deleted just before the action, so
        // its presence afterwards answers this.
        bool saves;
    };
    const std::string outside = OrvTest::MakeScratchDir("outside");
    OrvTest::WriteFile(outside + "/clip.mp4", "video bytes");
    OrvTest::WriteFile(outside + "/talk.ovn", "narration bytes");
    // The start for the moves within one folder. Moving d from 3 to 0 pushes a, b and c up by one
    // and leaves e at 4; moving b from 1 to 3 pulls c and d down by one. Only entries between the
    // two places shift.
    const Indices five = {{"f/a", 0}, {"f/b", 1}, {"f/c", 2}, {"f/d", 3}, {"f/e", 4}};
    const std::vector<std::string> fiveFiles = {"f/a", "f/b", "f/c", "f/d", "f/e"};
    // Puts the folder of the library under test before a relative path, since the actions are
    // written once for both.
    const auto p = [](Library& l, const std::string& rel) { return std::string(l.Top()) + "/" + rel; };
    // New entries get a count as their index. After a, b, c and d an added file gets 4, but a
    // learning module counts itself and gets 5. An imported narration counts the top folder even
    // when it goes into "f": x and f make 2, though "f" holds one file. Removing "g" drops
    // everything below it and moves h from 2 to 1, while "f/a", in another folder, keeps 0.
    const std::vector<Case> cases = {
        {"UpdateIndex 3 to 0", nullptr, fiveFiles, five,
         [&](Library& l, Fixture&) { l.UpdateIndex(0, 3, p(l, "f/d")); },
         {{"f/a", 1}, {"f/b", 2}, {"f/c", 3}, {"f/d", 0}, {"f/e", 4}}, {}, true},
        {"UpdateIndex 1 to 3", nullptr, fiveFiles, five,
         [&](Library& l, Fixture&) { l.UpdateIndex(3, 1, p(l, "f/b")); },
         {{"f/a", 0}, {"f/b", 3}, {"f/c", 1}, {"f/d", 2}, {"f/e", 4}}, {}, true},
        {"UpdateIndex 0 to 3 and back", nullptr, fiveFiles, five,
         [&](Library& l, Fixture&) {
             // Leaves the order d, a, b, c, e, with d at 0 and a at 1.
             l.UpdateIndex(0, 3, p(l, "f/d"));
             // The reverse move pulls a, b and c down by one again and puts d back at 3, which
             // restores the starting indices exactly.
             l.UpdateIndex(3, 0, p(l, "f/d"));
         },
         five, {}, true},
        {"UpdateIndex with equal indices", nullptr, fiveFiles, five,
         [&](Library& l, Fixture&) { l.UpdateIndex(2, 2, p(l, "f/c")); }, five, {}, false},
        {"RemoveFile closes the gap", nullptr, fiveFiles, five,
         [&](Library& l, Fixture&) { l.Remove(p(l, "f/c")); },
         {{"f/a", 0}, {"f/b", 1}, {"f/d", 2}, {"f/e", 3}}, {"f/c"}, true},
        {"RemoveFile of a folder", nullptr, {"f/a", "g/x", "g/in/y", "h"}, {{"f", 0}, {"g", 1}, {"h", 2}, {"f/a", 0},
         {"g/x", 0}, {"g/in", 1}, {"g/in/y", 0}},
         [&](Library& l, Fixture&) { l.Remove(p(l, "g")); },
         {{"f", 0}, {"h", 1}, {"f/a", 0}}, {"g", "g/x", "g/in", "g/in/y"}, true},
        {"RenameFile then MoveFilePath", nullptr, {"f/a", "f/b", "f/c", "g/p", "g/q"},
         {{"f/a", 0}, {"f/b", 1}, {"f/c", 2}, {"g/p", 0}, {"g/q", 1}},
         [&](Library& l, Fixture&) {
             // Moves the file on disk and gives it its new path in the library. The places of its
             // old and new neighbours are settled only by the next call, so this one must come
             // first.
             EXPECT_EQ(l.Rename(p(l, "f/a"), p(l, "g/a")), 0);
             // Closes the gap in "f", where b goes from 1 to 0 and c from 2 to 1, and opens place
             // 1 in "g", where q goes from 1 to 2 and p stays at 0.
             l.MoveFilePath(p(l, "f/a"), p(l, "g/a"), 1);
         },
         {{"f/b", 0}, {"f/c", 1}, {"g/p", 0}, {"g/a", 1}, {"g/q", 2}}, {"f/a"}, true},
        {"AddFile after four entries", "supplemental", {"a", "b", "c", "d"},
         {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}},
         [&](Library& l, Fixture&) { l.BringIn(outside + "/clip.mp4", "new_"); },
         {{"new_clip.mp4", 4}}, {}, true},
        {"ImportFile counts the narration folder, not the target", "narration", {"x", "f/a"},
         {{"x", 0}, {"f", 1}, {"f/a", 0}},
         [&](Library& l, Fixture&) { l.BringIn(outside + "/talk.ovn", "f\\"); },
         {{"f/talk.ovn", 2}, {"f/a", 0}}, {}, true},
        {"AddPath of the fifth entry", "supplemental", {"a", "b", "c", "d", "e.png"},
         {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}},
         [&](Library& l, Fixture&) { l.ListPlaced(p(l, "e.png")); }, {{"e.png", 4}}, {}, true},
        {"AddLearningModuleFile counts the module too", "narration", {"a", "b", "c", "d", "m.ova"},
         {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}},
         [&](Library& l, Fixture&) { l.ListPlaced(p(l, "m.ova")); }, {{"m.ova", 5}}, {}, true},
        {"a folder made in a folder of two", nullptr, {"f/a", "f/b"}, {{"f/a", 0}, {"f/b", 1}},
         [&](Library& l, Fixture& f) { l.MakeFolder(f.In(p(l, "f/new"))); }, {{"f/new", 2}}, {}, true},
    };
    for (const Case& c : cases)
    {
        for (const auto& lib : BothLibraries())
        {
            if (c.only && std::string(c.only) != lib->Top())
                continue;
            SCOPED_TRACE(std::string(c.what) + " in " + lib->Top());
            SetUp();
            const std::string t = lib->Top();
            std::vector<std::string> tree;
            for (const std::string& file : c.files)
                tree.push_back(t + "/" + file);
            MakeTree(tree);
            std::map<std::string, int> indices;
            for (const auto& entry : c.indices)
                indices[t + "/" + entry.first] = entry.second;
            // Written before the reload, so that the library takes these indices and does not
            // number the entries by the listing, whose order depends on the file system.
            WriteIndexFile(lib->IndexFile(), indices);
            lib->Reload();
            // The library has its indices in memory by now. With the file gone, one that exists
            // after the action can only come from a save made by the action.
            stdfs::remove(In(lib->IndexFile()));
            c.action(*lib, *this);
            ASSERT_EQ(Exists(In(lib->IndexFile())), c.saves);
            // For a case that must not save, the missing file is the whole check, and there is
            // nothing to read below.
            if (!c.saves)
                continue;
            const Json::Value file = ReadIndexFile(lib->IndexFile());
            EXPECT_TRUE(file["form"].asBool()) << file["raw"];
            const std::map<std::string, int> got = Fixture::ToMap(file["indices"]);
            for (const auto& entry : c.expect)
            {
                const auto found = got.find(t + "/" + entry.first);
                // An ASSERT, because the next line dereferences the iterator.
                ASSERT_NE(found, got.end()) << entry.first << "\n" << file["raw"];
                EXPECT_EQ(found->second, entry.second) << entry.first;
                EXPECT_TRUE(Exists(In(t + "/" + entry.first))) << entry.first;
            }
            for (const std::string& gone : c.gone)
            {
                EXPECT_EQ(got.count(t + "/" + gone), 0u) << gone;
                EXPECT_FALSE(Exists(In(t + "/" + gone))) << gone;
            }
        }
    }
}

// Renaming a folder keeps every index under the new paths; the lists get
// the new paths in each library's own collecting order. A rename never
// replaces what is there.
TEST_F(Fixture, RenamesKeepIndicesAndReplaceNothing)
{
    for (const auto& lib : BothLibraries())
    {
        SCOPED_TRACE(lib->Top());
        SetUp();
        const std::string t = lib->Top();
        MakeTree({t + "/f/" + lib->File("a"), t + "/f/" + lib->File("b"), t + "/f/sub/" + lib->File("c"),
                  t + "/f/" + lib->File("d"), t + "/taken/"});
        lib->Reload();
        // Moves d to the front so that the indices no longer simply follow the listing, unless d
        // already came first. A rename that numbered the folder anew could then be told from one
        // that keeps the indices.
        lib->UpdateIndex(0, lib->IndexOf(t + "/f/" + lib->File("d")), t + "/f/" + lib->File("d"));
        std::map<std::string, int> before;
        // Only the paths are taken from the listing; the indices come from the library, as they
        // were changed above.
        for (const auto& entry : ListingPositions(t))
            before[entry.first] = lib->IndexOf(entry.first);

        // Onto something that exists, or into a folder that does not: nothing
        // changes, on disk or in the file.
        const std::string file = OrvTest::ReadFile(In(lib->IndexFile()));
        // The three refusals are a folder onto an existing folder, a file onto an existing file,
        // and a file into a missing folder. Their results are checked for the narrations alone,
        // since the other adapter returns 0 in any case.
        const int folderRefused = lib->Rename(t + "/f", t + "/taken");
        const int fileRefused = lib->Rename(t + "/f/" + lib->File("a"), t + "/f/" + lib->File("b"));
        const int intoNothing = lib->Rename(t + "/f/" + lib->File("a"), t + "/missing/" + lib->File("a"));
        if (t == "narration")
        {
            EXPECT_NE(folderRefused, 0);
            EXPECT_NE(fileRefused, 0);
            EXPECT_NE(intoNothing, 0);
        }
        EXPECT_EQ(OrvTest::ReadFile(In(lib->IndexFile())), file);
        // MakeTree writes into each file its own path, so the content shows that a was not moved
        // over b.
        EXPECT_EQ(OrvTest::ReadFile(In(t + "/f/" + lib->File("b"))), t + "/f/" + lib->File("b"));
        EXPECT_TRUE(Exists(In(t + "/f/" + lib->File("a"))));
        EXPECT_TRUE(stdfs::is_empty(In(t + "/taken")));

        // The collecting order: python's listing for the supplemental
        // library, names sorted and walked backwards for the narrations.
        std::vector<std::string> order = Listdir(t + "/f");
        if (t == "narration")
        {
            std::sort(order.begin(), order.end());
            std::reverse(order.begin(), order.end());
        }
        std::vector<std::string> expectedFiles;
        // The walk goes into "sub" where it meets it, so the file inside takes that place in the
        // list. For the narrations the names run sub, d, b, a, which gives g/sub/c, g/d, g/b, g/a.
        for (const std::string& name : order)
            expectedFiles.push_back(name == "sub" ? t + "/g/sub/" + lib->File("c") : t + "/g/" + name);

        EXPECT_EQ(lib->Rename(t + "/f", t + "/g"), 0);
        EXPECT_TRUE(Exists(In(t + "/g/sub/" + lib->File("c"))));
        std::map<std::string, int> after;
        for (const auto& entry : before)
        {
            std::string renamed = entry.first;
            // The two extra characters are "/f", so the folder itself matches as well as
            // everything below it, while "taken" keeps its path. For example "narration/f/sub"
            // keeps its tail "/sub" and becomes "narration/g/sub".
            if (renamed.compare(0, t.size() + 2, t + "/f") == 0)
                renamed = t + "/g" + renamed.substr(t.size() + 2);
            after[renamed] = entry.second;
        }
        EXPECT_EQ(Fixture::ToMap(ReadIndexFile(lib->IndexFile())["indices"]), after);
        std::vector<std::string> files = lib->Files();
        // Keeps the end of the list, as long as the expectation, because the renamed paths are
        // collected there.
        files.erase(files.begin(), files.end() - static_cast<long>(expectedFiles.size()));
        EXPECT_EQ(files, expectedFiles);
        const std::vector<std::string> folders = lib->Folders();
        ASSERT_GE(folders.size(), 2u);
        // The inner folder comes before the one that holds it. The size check above keeps the
        // iterator arithmetic within the list.
        EXPECT_EQ(std::vector<std::string>(folders.end() - 2, folders.end()),
                  (std::vector<std::string>{t + "/g/sub", t + "/g"}));
    }
    // A file renamed to another kind stays in the list of its former kind.
    SetUp();
    MakeTree({"supplemental/cell.png"});
    SupplementalLibrary library;
    library.ReloadLibrary();
    library.RenameFile("supplemental/cell.png", "supplemental/cell.mp4");
    EXPECT_EQ(Texts(library.GetFiles()[SupplementalLibrary::PNG]), std::vector<std::string>{"supplemental/cell.mp4"});
    EXPECT_EQ(library.GetIndexByPath("supplemental/cell.mp4"), 0);
}

// An index file that does not parse is kept byte for byte and the library
// is made again from its folder; elements of a wrong kind are left out
// with a warning. Nothing throws.
TEST_F(Fixture, DamagedIndexFiles)
{
    for (const auto& lib : BothLibraries())
    {
        SCOPED_TRACE(lib->Top());
        const std::string t = lib->Top();
        // The first text is cut off in the middle. The second is well formed but nested so deeply
        // that JsonCpp's depth limit stops it with an exception, which the reload has to catch.
        // The last two are valid JSON but no lists, and count as failed parses too.
        for (const std::string& damage : {std::string("[{\"index\": 0, \"path\": \"") + t + "/a",
                                         std::string(100000, '[') + std::string(100000, ']'),
                                         std::string("{\"a\": 1}"), std::string("7")})
        {
            SetUp();
            MakeTree({t + "/" + lib->File("a"), t + "/sub/" + lib->File("b")});
            OrvTest::WriteFile(In(lib->IndexFile()), damage);
            // Must exist before the reload whose messages it is to hold.
            const OrvTest::LogCapture log;
            lib->Reload();
            EXPECT_TRUE(Contains(log.Text(), std::string("Failed to parse ") + t + " library: ")) << log.Text();
            // The damaged text moves to the name with ".corrupt", and the index file itself is
            // written anew from the folder.
            EXPECT_EQ(OrvTest::ReadFile(In(lib->IndexFile()) + ".corrupt"), damage);
            EXPECT_EQ(Fixture::ToMap(ReadIndexFile(lib->IndexFile())["indices"]), ListingPositions(t));
            EXPECT_EQ(lib->Files().size(), 2u);
        }

        SetUp();
        // Elements count from 0: the first and the last are good, the six between them are not.
        // 1e20 is a whole number but too large for an int, while 2.0 is accepted as 2. After C++
        // and JSON escapes the last path holds single backslashes.
        const std::string elements = std::string("[") + "{\"index\": 1, \"path\": \"" + t + "/good\"}," +
                                     "{\"index\": \"one\", \"path\": \"" + t + "/text\"}," +
                                     "{\"index\": 1e20, \"path\": \"" + t + "/huge\"}," +
                                     "{\"index\": 2, \"path\": 5}," + "{\"path\": \"" + t + "/noindex\"}," +
                                     "\"not an object\", [1, 2]," + "{\"index\": 2.0, \"path\": \"" + t +
                                     "\\\\win\\\\x\"}]";
        OrvTest::WriteFile(In(lib->IndexFile()), elements);
        const OrvTest::LogCapture log;
        lib->Reload();
        // One bad element does not make the file damaged, so no copy is set aside.
        EXPECT_FALSE(Exists(In(lib->IndexFile()) + ".corrupt"));
        // No library folder was made after the last SetUp, so these answers come from the index
        // file and not from a scan.
        EXPECT_EQ(lib->IndexOf(t + "/good"), 1);
        EXPECT_EQ(lib->IndexOf(t + "/win/x"), 2) << "'\\' separates names";
        for (const char* said : {"element 1 is left out: \"index\" is not an integer",
                                 "element 2 is left out: \"index\" is not an integer",
                                 "element 3 is left out: \"path\" is not a text",
                                 "element 4 is left out: \"index\" is not an integer",
                                 "element 5 is left out: it is not an object",
                                 "element 6 is left out: it is not an object"})
            EXPECT_TRUE(Contains(log.Text(), said)) << said << "\n" << log.Text();
    }
}

// Paths from hosts and index files that lead out of the library are
// refused: nothing outside changes, and nothing appears outside.
TEST_F(Fixture, PathsLeadingOutsideAreRefused)
{
    for (const auto& lib : BothLibraries())
    {
        SCOPED_TRACE(lib->Top());
        SetUp();
        const std::string t = lib->Top();
        // The program data folder lies in a folder of its own, beside a
        // sentinel and a folder a link points to.
        const std::string parent = stdfs::path(m_data).parent_path().string();
        const std::string sentinelFolder = OrvTest::MakeScratchDir("sentinel");
        const std::string sentinel = sentinelFolder + "/x";
        OrvTest::WriteFile(sentinel, "keep me");
        MakeTree({t + "/" + lib->File("a"), t + "/sub/"});
        // A path through this link has no ".." and looks as if it lay inside the library, so only
        // resolving the link shows that it leads out.
        stdfs::create_directory_symlink(sentinelFolder, In(t + "/sub/link"));
        const std::string up = stdfs::relative(sentinelFolder, In(t)).string();
        // Only the first entry lies below the library folder. The others climb out with either
        // separator, are absolute in the Unix or the Windows way, name a neighbouring folder, or
        // name the library folder itself, which is not below itself.
        WriteIndexFile(lib->IndexFile(), {{t + "/" + lib->File("a"), 0},
                                          {"../" + up + "/x", 1},
                                          {t + "/../" + up + "/x", 2},
                                          {t + "\\..\\..\\x", 3},
                                          {"/etc/passwd", 4},
                                          {"C:\\Windows\\x", 5},
                                          {"other/x", 6},
                                          {t, 7}});
        // Taken after all preparations and before the first library call, so that later
        // differences come from the calls. os.walk does not follow links to folders, and the list
        // holds names only; the sentinel's content is checked separately.
        const Json::Value walkBefore = OrderedLibraryTest::RunPythonJson(
            "import json, os, sys\nprint(json.dumps(sorted(r + '/' + n for r, d, f in os.walk(sys.argv[1]) for n in d + f)))",
            {parent});

        const OrvTest::LogCapture log;
        lib->Reload();
        EXPECT_EQ(lib->Files(), std::vector<std::string>{t + "/" + lib->File("a")});
        // "sub" exists on disk but not in the index file, and a reload that has an index file to
        // read does not add it.
        EXPECT_TRUE(lib->Folders().empty());
        EXPECT_TRUE(Contains(log.Text(), "is left out: it does not lie below")) << log.Text();

        const std::string escape = t + "/../" + up + "/x";
        // Each call below gets a path that is not allowed, as source, as target or as both; the
        // effects are checked together afterwards.
        lib->Remove(escape);
        lib->Remove(t + "/../../x");
        lib->Remove(t + "/sub/link/x");
        // The library's own folder is refused as well, since removing it would take the whole
        // library along.
        lib->Remove(t);
        lib->Rename(escape, t + "/stolen.ovn");
        lib->Rename(t + "/" + lib->File("a"), escape);
        lib->Rename(t + "/" + lib->File("a"), t + "/sub/link/y");
        lib->UpdateIndex(1, 0, escape);
        lib->MoveFilePath(escape, t + "/" + lib->File("a"), 3);
        lib->ListPlaced(escape);
        lib->BringIn(sentinel, "../../");
        lib->BringIn(sentinel, "/tmp/");
        lib->MakeFolder(sentinelFolder + "/made");
        lib->MakeFolder(In(t + "/../made"));
        lib->MakeFolder(In(t));
        // The index file gave this path 2 and the next one 4, so 0 shows that neither entry was
        // taken in.
        EXPECT_EQ(lib->IndexOf(escape), 0);
        EXPECT_EQ(lib->IndexOf("/etc/passwd"), 0);
        if (t == "narration")
        {
            // The cast holds because only the Narration adapter returns this name from Top. It
            // gives access to results that the shared interface drops.
            NarrationLibrary& n = static_cast<Narration&>(*lib).library;
            EXPECT_FALSE(n.RemoveFile(escape));
            EXPECT_NE(n.RenameFile(t + "/" + lib->File("a"), escape), 0);
            EXPECT_FALSE(n.ExportNarration(escape, OrvTest::MakeScratchDir("export") + "/copy"));
        }

        EXPECT_EQ(OrvTest::ReadFile(sentinel), "keep me");
        const Json::Value walkAfter = OrderedLibraryTest::RunPythonJson(
            "import json, os, sys\nprint(json.dumps(sorted(r + '/' + n for r, d, f in os.walk(sys.argv[1]) for n in d + f)))",
            {parent});
        std::vector<std::string> added;
        for (const Json::Value& path : walkAfter)
        {
            const std::string text = path.asString();
            // Skips the program data folder's own contents, where the libraries may write.
            if (text.compare(0, m_data.size(), m_data) == 0)
                continue; // inside the program data folder
            bool known = false;
            for (const Json::Value& old : walkBefore)
                known = known || old.asString() == text;
            // The scripts python runs from, and the export test's folder.
            if (!known && text.find("/export-") == std::string::npos &&
                stdfs::path(text).filename().string().compare(0, 7, "script-") != 0)
                added.push_back(text);
        }
        // gtest evaluates the streamed part only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(added.empty()) << added.front();
        EXPECT_TRUE(Exists(In(t + "/" + lib->File("a"))));
        // The next save holds nothing that leads out.
        lib->UpdateIndex(1, 0, t + "/" + lib->File("a"));
        // The two indices in the call above differ, so the library saves; with equal ones it would
        // write nothing and this loop would read the old file.
        for (const auto& entry : Fixture::ToMap(ReadIndexFile(lib->IndexFile())["indices"]))
        {
            EXPECT_EQ(entry.first.find(".."), std::string::npos) << entry.first;
            EXPECT_EQ(entry.first.compare(0, t.size() + 1, t + "/"), 0) << entry.first;
        }
        // Removing the link removes the link alone.
        lib->IndexOf(t + "/sub/link");
        // The link itself lies in the library and may be removed, unlike the path through it that
        // was refused earlier.
        lib->Remove(t + "/sub/link");
        EXPECT_FALSE(Exists(In(t + "/sub/link")));
        EXPECT_EQ(OrvTest::ReadFile(sentinel), "keep me");
        EXPECT_TRUE(Contains(log.Text(), "is refused")) << log.Text();
    }
}

// The narration library's own queries and the host's callbacks.
TEST_F(Fixture, NarrationNamesAndCallbacks)
{
    MakeTree({"narration/Intro.ovn", "narration/sub/Cells.OVA", "narration/sub/deeper/old.ovn"});
    NarrationLibrary library;
    library.ReloadLibrary();
    std::vector<std::string> names = library.GetFileNames();
    // GetFileNames is compared without regard to order. Capital letters sort before small ones, so
    // "old" comes last.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Cells", "Intro", "old"}));
    EXPECT_TRUE(library.HasCollision("old.ovn")) << "found in a sub-folder";
    EXPECT_TRUE(library.HasFile("Cells.OVA"));
    // Only the case differs from the name above, so names are matched exactly, although the
    // extension ".OVA" is recognised in capitals.
    EXPECT_FALSE(library.HasFile("cells.ova"));
    EXPECT_EQ(library.GetPathFromFilename("old.ovn").string(), "narration/sub/deeper/old.ovn");
    EXPECT_TRUE(library.GetPathFromFilename("none.ovn").empty());

    const std::string out = OrvTest::MakeScratchDir("exported") + "/copy.ovn";
    EXPECT_TRUE(library.ExportNarration("narration/Intro.ovn", out));
    EXPECT_EQ(OrvTest::ReadFile(out), "narration/Intro.ovn");
    EXPECT_FALSE(library.ExportNarration("narration/none.ovn", out + "2"));
    EXPECT_FALSE(Exists(out + "2"));

    // Stands in for the host and counts the calls that reach it.
    struct Counting : CSharpCallback
    {
        void PerformVoidCallback() override { ++calls; }
        int calls = 0;
    } host;
    // No callback is set yet, so this call has nobody to notify and must simply return.
    library.NarrationDeletedFromVR();
    library.SetNarrationVRDeleteCallback(&host);
    library.NarrationDeletedFromVR();
    // Null takes the callback away again, so only the middle one of the three notifications is
    // counted. The library was declared before the host and outlives it, and after this it holds
    // no pointer to it.
    library.SetNarrationVRDeleteCallback(nullptr);
    library.NarrationDeletedFromVR();
    EXPECT_EQ(host.calls, 1);

    // An index file that cannot be read leaves everything as it was.
    const std::string index = In("narrationLibrary.json");
    const std::string text = OrvTest::ReadFile(index);
    ASSERT_EQ(chmod(index.c_str(), 0), 0);
    // Root can read the file whatever its mode says, so the check runs only where the permission
    // really bites.
    if (access(index.c_str(), R_OK) != 0)
    {
        EXPECT_EQ(library.ReloadLibrary(), 1);
        EXPECT_EQ(library.GetFiles().size(), 3u);
    }
    // Readable again, for the comparison below and for the later steps.
    chmod(index.c_str(), 0644);
    EXPECT_EQ(OrvTest::ReadFile(index), text);

    // A save that cannot be made is reported, and the old file stays whole.
    ASSERT_EQ(chmod(m_data.c_str(), 0500), 0);
    // The index file itself stays writable; only making, renaming or deleting entries in its
    // folder is forbidden. The failure expected here therefore comes from a save that needs to do
    // that. Root is exempt again.
    if (access((m_data + "/.").c_str(), W_OK) != 0)
    {
        const OrvTest::LogCapture log;
        EXPECT_NE(library.RenameFile("narration/Intro.ovn", "narration/Start.ovn"), 0);
        EXPECT_EQ(OrvTest::ReadFile(index), text);
        EXPECT_TRUE(Contains(log.Text(), "was not saved")) << log.Text();
    }
    // Gives the owner write access back, without which nothing in this folder could be created or
    // deleted later.
    chmod(m_data.c_str(), 0700);
}
