// The presentation library's index and folders over real files: the index
// read and written as python's json sees it (versions, the first run, damaged
// files, wrong types), and the folder operations as one table checked
// against the index, the lists and python's walk of the disk.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "presentationlibrarytest.h"

using namespace PresentationTest;
using Path = boost::filesystem::path;

namespace
{
// Adds nothing to Fixture. It gives the index tests a suite of their own, apart from the folder
// table, whose fixture starts from a filled library.
class PresentationIndex : public Fixture
{
};

// Keyed by file name, so the order of the entries is lost and, of two entries with one name, the
// later one's folder wins. A test about duplicates or order has to look at GetEntries or the index
// itself.
std::map<std::string, std::string> ParentsByName(const PresentationLibrary& library)
{
    std::map<std::string, std::string> parents;
    for (const PresentationLibrary::PresentationEntry& entry : library.GetEntries())
        parents[entry.fileName] = entry.parentPath.string();
    return parents;
}

// Keeps the library's order, so comparing the result with a vector checks the order of the folders
// as well as their names.
std::vector<std::string> FolderTexts(const PresentationLibrary& library)
{
    std::vector<std::string> folders;
    for (const Path& folder : library.GetFolders())
        folders.push_back(folder.string());
    return folders;
}
} // namespace

// "1.0" has no folders: names and thumbnails load with empty folders, and
// the next save writes "2.0" with an empty "ParentPath" for each and an
// empty "Folders"; "2.0" keeps both, in order.
TEST_F(PresentationIndex, VersionOneLoadsAndSavesAsVersionTwo)
{
    // The text carries "Folders" and a "ParentPath" although its version has neither. That way the
    // empty results below show that the version decides, not the mere absence of the members.
    WriteIndex(R"({"Version": "1.0", "Folders": ["Old"],
                  "Presentations": [{"FileName": "a.ovp", "Thumbnail": "AAAA", "ParentPath": "Old"},
                                    {"FileName": "b.ovp"}]})");
    PresentationLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetFolders().empty());
    // An ASSERT, because the next line indexes the entries and must not run on an empty list.
    ASSERT_EQ(library.GetEntries().size(), 2u);
    EXPECT_EQ(library.GetEntries()[0].thumbnailString, "AAAA");
    EXPECT_EQ(ParentsByName(library), (std::map<std::string, std::string>{{"a.ovp", ""}, {"b.ovp", ""}}));
    ASSERT_TRUE(library.SaveLibrary());
    Json::Value saved = ReadIndex();
    // The three flags describe the layout of the saved text as ReadIndex found it. They share one
    // check, so a failure prints the whole value to show which of them is false.
    EXPECT_TRUE(saved["sorted"].asBool() && saved["indent3"].asBool() && saved["newline"].asBool())
        << saved.toStyledString();
    EXPECT_EQ(saved["doc"]["Version"].asString(), "2.0");
    EXPECT_TRUE(saved["doc"]["Folders"].isArray() && saved["doc"]["Folders"].empty());
    ASSERT_EQ(saved["doc"]["Presentations"].size(), 2u);
    for (const Json::Value& entry : saved["doc"]["Presentations"])
    {
        // getMemberNames returns sorted names. The entry of b.ovp was loaded without a
        // "Thumbnail", yet must be saved with the same three members as a.ovp.
        EXPECT_EQ(entry.getMemberNames(), (std::vector<std::string>{"FileName", "ParentPath", "Thumbnail"}));
        EXPECT_EQ(entry["ParentPath"].asString(), "");
    }
    EXPECT_EQ(saved["doc"]["Presentations"][1]["Thumbnail"].asString(), "");

    // The folders are deliberately out of alphabetical order, and c.ovp is listed twice in
    // different folders, so sorting or merging on load or save would show.
    WriteIndex(R"({"Version": "2.0", "Folders": ["Z", "A", "A/B"],
                  "Presentations": [{"FileName": "c.ovp", "ParentPath": "A/B", "Thumbnail": ""},
                                    {"FileName": "c.ovp", "ParentPath": "Z"}]})");
    // Reloads the same object: what it held from the first index has to be replaced, not added to.
    library.ReloadLibrary();
    EXPECT_EQ(FolderTexts(library), (std::vector<std::string>{"Z", "A", "A/B"}));
    // Lookups take the first entry of a name.
    EXPECT_EQ(library.GetPathFromFilename("c.ovp"), Path("presentation/A/B/c.ovp"));
    // The lookup is case-sensitive, and a name with no entry gives an empty path.
    EXPECT_TRUE(library.GetPathFromFilename("C.ovp").empty());
    // The empty path is the top of the library and counts as a folder although "Folders" does not
    // list it.
    EXPECT_TRUE(library.HasFolder(Path()));
    EXPECT_TRUE(library.HasFolder("A/B"));
    // Folders match by their whole path: B exists here as the last name of A/B, which is not
    // enough.
    EXPECT_FALSE(library.HasFolder("B"));
    ASSERT_TRUE(library.SaveLibrary());
    saved = ReadIndex();
    EXPECT_EQ(Strings(saved["doc"]["Folders"]), (std::vector<std::string>{"Z", "A", "A/B"}));
    EXPECT_EQ(saved["doc"]["Presentations"][0]["ParentPath"].asString(), "A/B");
    // The second c.ovp survives the save with its own folder, even though lookups by name do not
    // reach it.
    EXPECT_EQ(saved["doc"]["Presentations"][1]["ParentPath"].asString(), "Z");
}

// Without an index, every name the presentation folder lists gets an entry,
// with the PNG of its preview where it has one; without the folder the
// index holds a null "Presentations" and "Version" only.
TEST_F(PresentationIndex, TheFirstRunMakesTheIndexFromTheFolder)
{
    {
        // The block ends this library before the folder is filled, so the second part starts with
        // a new object.
        PresentationLibrary library;
        library.ReloadLibrary();
        EXPECT_TRUE(library.GetEntries().empty());
        // No SaveLibrary is called here: ReloadLibrary itself has to write the index when it finds
        // none.
        const Json::Value made = ReadIndex();
        EXPECT_EQ(made["doc"].getMemberNames(), (std::vector<std::string>{"Presentations", "Version"}));
        // Reading a missing member of a const Json::Value also gives null, so this check needs the
        // one on the member names above to prove that "Presentations" is present and null.
        EXPECT_TRUE(made["doc"]["Presentations"].isNull());
        EXPECT_EQ(made["doc"]["Version"].asString(), "2.0");
    }
    // The index just made would be loaded like any other. Removing it makes the next reload a
    // first run again.
    std::remove(Index().c_str());
    // Three kinds of file: one with a preview, one without, and one that is no presentation. The
    // last is listed too, since the first run takes the names without looking at the extension.
    WritePresentation(In("presentation/shown.ovp"), "pl.presentation(5, 'Shown', preview=pl.raster(5, 3, 7))");
    WritePresentation(In("presentation/plain.ovp"), "pl.presentation(4, 'Plain')");
    WritePresentation(In("presentation/notes.txt"), "b'not a presentation'");
    PresentationLibrary library;
    library.ReloadLibrary();
    // Compared as a map because the order in which a directory lists its files is not fixed.
    EXPECT_EQ(ParentsByName(library),
              (std::map<std::string, std::string>{{"notes.txt", ""}, {"plain.ovp", ""}, {"shown.ovp", ""}}));
    // The script gathers thumbnails just from entries that have the member, so an entry without
    // one differs from an entry with an empty one. 'members' is a flat list over the entries,
    // repeats included.
    const Json::Value made = PythonJson(R"(
from PIL import Image
doc = json.load(open(sys.argv[1]))
thumbs = {e['FileName']: e['Thumbnail'] for e in doc['Presentations'] if 'Thumbnail' in e}
picture = Image.open(io.BytesIO(base64.b64decode(thumbs.get('shown.ovp', ''))))
# The PNG's top row is the raster's last.
rows = [bytes(picture.convert('RGB').crop((0, y, 5, y + 1)).tobytes()) for y in range(picture.height)]
print(json.dumps({'members': sorted(k for e in doc['Presentations'] for k in e), 'thumbs': sorted(thumbs),
                  'size': picture.size, 'mode': picture.mode,
                  'upright': rows == list(reversed(pl.raster_rows(5, 3, 7))), 'version': doc['Version'],
                  'top': sorted(doc)}))
)",
                                        {Index()});
    EXPECT_EQ(Strings(made["thumbs"]), std::vector<std::string>{"shown.ovp"});
    // Three entries give "FileName" three times and "Thumbnail" once. The first run writes no
    // "ParentPath" and no empty "Thumbnail", unlike the index that SaveLibrary writes in the test
    // above.
    EXPECT_EQ(Strings(made["members"]),
              (std::vector<std::string>{"FileName", "FileName", "FileName", "Thumbnail"}));
    EXPECT_EQ(Strings(made["top"]), (std::vector<std::string>{"Presentations", "Version"}));
    EXPECT_EQ(made["size"][0].asInt(), 5);
    EXPECT_EQ(made["size"][1].asInt(), 3);
    EXPECT_EQ(made["mode"].asString(), "RGB");
    EXPECT_TRUE(made["upright"].asBool());
}

// An index that does not parse, is no object or lacks a numeric "Version"
// is kept byte for byte as ".corrupt" and made again from the folder; a
// second damaged one goes to ".corrupt.2". Reloading never throws.
TEST_F(PresentationIndex, ADamagedIndexIsKeptAndMadeAgainFromTheFolder)
{
    // The file on disk is kept.ovp, while the damaged texts name x.ovp. An entry for x.ovp would
    // mean that damaged text had been used.
    WritePresentation(In("presentation/kept.ovp"), "pl.presentation(5, 'Kept')");
    // In order: text cut short, a list at the top, no "Version", a "Version" that is a word, one
    // that is a list, and an empty file.
    const std::vector<std::string> damaged = {
        "{\"Version\": \"2.0\", \"Presentations\": [",
        "[{\"FileName\": \"x.ovp\"}]",
        "{\"Presentations\": [{\"FileName\": \"x.ovp\"}]}",
        "{\"Version\": \"two\", \"Presentations\": []}",
        "{\"Version\": [2], \"Presentations\": []}",
        "",
    };
    for (size_t i = 0; i < damaged.size(); ++i)
    {
        SCOPED_TRACE(damaged[i]);
        // Copies left by the previous round would take the names checked below, and this round's
        // text would land under another one.
        for (const char* copy : {".corrupt", ".corrupt.2"})
            std::remove((Index() + copy).c_str());
        WriteIndex(damaged[i]);
        OrvTest::LogCapture log;
        // A new library for each text, so entries from the previous round cannot pass for rebuilt
        // ones.
        PresentationLibrary library;
        EXPECT_NO_THROW(library.ReloadLibrary());
        EXPECT_TRUE(Contains(log.Text(), "Failed to parse presentation library: ")) << log.Text();
        EXPECT_EQ(OrvTest::ReadFile(Index() + ".corrupt"), damaged[i]);
        EXPECT_EQ(ParentsByName(library), (std::map<std::string, std::string>{{"kept.ovp", ""}}));
        // Index 0 is certain because the folder holds one file. The memory and the rewritten index
        // must agree.
        EXPECT_EQ(ReadIndex()["doc"]["Presentations"][0]["FileName"].asString(), "kept.ovp");
        // Another damaged text does not replace the first copy.
        WriteIndex("{" + damaged[i]);
        // The reload above has already put a good index in place, and the damaged text has just
        // replaced it. The extra brace keeps the text unparsable and makes it differ from the
        // first copy, even for the empty case, which becomes "{".
        library.ReloadLibrary();
        EXPECT_EQ(OrvTest::ReadFile(Index() + ".corrupt"), damaged[i]);
        EXPECT_EQ(OrvTest::ReadFile(Index() + ".corrupt.2"), "{" + damaged[i]);
    }
}

// Elements of a wrong type, or whose name or folder would lead out of the
// presentation folder, are skipped one by one with a warning; '\' from
// another system separates folders.
TEST_F(PresentationIndex, WrongTypesAndUnsafeNamesSkipTheirElement)
{
    // The numeric 2 is accepted as a version like the text "2.0". In this raw string the two
    // backslashes reach the JSON parser, which reads them as one, so the library sees A\B and must
    // store A/B.
    WriteIndex(R"({"Version": 2, "Folders": ["A", 7, "../x", "/etc", "A\\B", "", "A//B", "C:"],
                  "Presentations": [{"FileName": 3}, "text", {"FileName": "ok.ovp"},
                                    {"FileName": "t.ovp", "Thumbnail": 5}, {"FileName": "../x.ovp"},
                                    {"FileName": "p.ovp", "ParentPath": "../up"},
                                    {"FileName": "q.ovp", "ParentPath": "/abs"},
                                    {"FileName": "r.ovp", "ParentPath": "A\\B"},
                                    {"FileName": "s.ovp", "ParentPath": ["A"]},
                                    {"FileName": "a/b.ovp"}]})");
    OrvTest::LogCapture log;
    PresentationLibrary library;
    library.ReloadLibrary();
    EXPECT_EQ(ParentsByName(library), (std::map<std::string, std::string>{{"ok.ovp", ""}, {"r.ovp", "A/B"}}));
    EXPECT_EQ(FolderTexts(library), (std::vector<std::string>{"A", "A/B"}));
    size_t skipped = 0;
    // Counts log pieces, not occurrences in the joined text, so one warning counts once however it
    // is worded around the phrase.
    for (const std::string& piece : log.Pieces())
        skipped += Contains(piece, "is skipped") ? 1 : 0;
    // Six folders (7, "../x", "/etc", "", "A//B", "C:") and eight presentations (the name 3, the
    // bare "text", t.ovp, ../x.ovp, p.ovp, q.ovp, s.ovp, a/b.ovp) make 14. Changing the lists
    // above changes this number.
    EXPECT_EQ(skipped, 14u) << log.Text();

    // A list where an object belongs reads as no list.
    WriteIndex(R"({"Version": "2.0", "Folders": "A", "Presentations": {"FileName": "x.ovp"}})");
    // The same library held two entries and two folders, so the empty lists below also show that a
    // reload clears them.
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    EXPECT_TRUE(library.GetFolders().empty());
    EXPECT_FALSE(OrvTest::ReadFile(Index()).empty());
    // Lists of a wrong type do not make the index a damaged one: it has a valid version, so it is
    // neither set aside nor rebuilt from the folder.
    EXPECT_FALSE(Exists(Index() + ".corrupt"));
}

namespace
{
// The library of the folder table: folders A, A/C, AB and B; f.ovp in A/C,
// g.ovp in AB, root.ovp at the top; a file outside, reached through the
// link presentation/L and the linked file presentation/link.ovp.
class PresentationFolders : public Fixture
{
protected:
    // Runs once from the test framework and again by hand for each case of the table, so it must
    // build the whole start state by itself.
    void SetUp() override
    {
        Fixture::SetUp();
        // The dump writes "Version" first, while the library saves its members sorted. A save
        // therefore changes the text even when the content is equal, which the table uses to tell
        // whether a save took place.
        Python(R"(
data, outside = sys.argv[1], sys.argv[2]
top = os.path.join(data, 'presentation')
for folder in ('A/C', 'AB', 'B'):
    os.makedirs(os.path.join(top, folder))
for path in ('A/C/f.ovp', 'AB/g.ovp', 'root.ovp'):
    open(os.path.join(top, path), 'wb').write(pl.presentation(5, path))
open(os.path.join(outside, 'keep.ovp'), 'w').write('outside')
os.symlink(outside, os.path.join(top, 'L'))
os.symlink(os.path.join(outside, 'keep.ovp'), os.path.join(top, 'link.ovp'))
json.dump({'Version': '2.0', 'Folders': ['A', 'A/C', 'AB', 'B'],
           'Presentations': [{'FileName': 'f.ovp', 'ParentPath': 'A/C', 'Thumbnail': ''},
                             {'FileName': 'g.ovp', 'ParentPath': 'AB', 'Thumbnail': ''},
                             {'FileName': 'root.ovp', 'ParentPath': '', 'Thumbnail': ''}]},
          open(os.path.join(data, 'presentationLibrary.json'), 'w'), indent=3)
)",
               {m_data, m_outside});
    }

    // Every path below the presentation folder and the outside folder, as
    // "d NAME", "f NAME" or "l NAME", with the inode of each.
    std::map<std::string, long> Disk() const
    {
        namespace stdfs = std::filesystem;
        // The letter is part of the key, so a path that turned from a file into a folder shows as
        // one path gone and one come.
        std::map<std::string, long> disk;
        // The outside folder is walked as a root of its own, with a prefix: its file appears as "f
        // outside/keep.ovp", and losing it through a link would show as a change.
        const std::pair<std::string, std::string> roots[] = {{"", In("presentation")}, {"outside/", m_outside}};
        for (const auto& root : roots)
            for (const auto& item : stdfs::recursive_directory_iterator(root.second))
            {
                struct stat info;
                // lstat describes a link itself; stat would report its target and hide the links.
                // The iterator does not enter linked folders by default either, so presentation/L
                // is one path, "l L".
                if (lstat(item.path().c_str(), &info) != 0)
                    continue;
                // Whatever is neither a link nor a folder counts as 'f'.
                const char kind = S_ISLNK(info.st_mode) ? 'l' : S_ISDIR(info.st_mode) ? 'd' : 'f';
                disk[std::string(1, kind) + " " + root.first + item.path().lexically_relative(root.second).string()] =
                    static_cast<long>(info.st_ino);
            }
        return disk;
    }
};

// One operation and the whole state expected after it. The table fills the members by position, so
// their order here must match its rows.
struct FolderCase
{
    // Shown when a check fails, and also compared by text in the loop below to plant extra files
    // for two cases. Rewording one of those means changing it there too.
    const char* what;
    std::function<void(PresentationLibrary&)> act;
    // Expected in this order, both in the library's list and in the index on disk.
    std::vector<std::string> folders;
    std::map<std::string, std::string> parents;
    // Disk paths that appear ("+d X") or go ("-f X"); any other change fails.
    std::vector<std::string> changes;
    // Whether the text of the index file differs after the operation, even if its lists stay
    // equal.
    bool saved;
};
} // namespace

// Each operation from the same start: the lists, the index python's json
// reads, and every path on disk (renames keep the inodes). Folders relate by
// whole names: AB never lies in A.
TEST_F(PresentationFolders, EachOperationChangesTheListsTheIndexAndTheDiskAsOne)
{
    // Must describe the same library as SetUp writes: refused operations are checked by expecting
    // exactly these values again.
    const std::vector<std::string> start = {"A", "A/C", "AB", "B"};
    const std::map<std::string, std::string> parents = {{"f.ovp", "A/C"}, {"g.ovp", "AB"}, {"root.ovp", ""}};
    // A refused operation repeats the start, with no disk changes and no save. A move lists both
    // ends: A under B takes away A, A/C and A/C/f.ovp and brings B/A, B/A/C and B/A/C/f.ovp. A
    // file can be in the way too: root.ovp/X cannot be made because root.ovp is no folder.
    const std::vector<FolderCase> cases = {
        {"a nested folder: only it is listed, its parents made on disk",
         [](PresentationLibrary& l) { EXPECT_TRUE(l.CreateFolder("N/M")); },
         {"A", "A/C", "AB", "B", "N/M"}, parents, {"+d N", "+d N/M"}, true},
        {"a listed folder", [](PresentationLibrary& l) { EXPECT_TRUE(l.CreateFolder("A/C")); }, start, parents, {},
         false},
        {"a folder whose directory cannot be made",
         [](PresentationLibrary& l) { EXPECT_FALSE(l.CreateFolder("root.ovp/X")); }, start, parents, {}, false},
        {"a folder out of the library", [](PresentationLibrary& l) { EXPECT_FALSE(l.CreateFolder("../x")); }, start,
         parents, {}, false},
        {"a folder through a link", [](PresentationLibrary& l) { EXPECT_FALSE(l.CreateFolder("L/x")); }, start,
         parents, {}, false},
        {"removing A leaves AB", [](PresentationLibrary& l) { l.RemoveFolder("A"); }, {"AB", "B"},
         {{"g.ovp", "AB"}, {"root.ovp", ""}}, {"-d A", "-d A/C", "-f A/C/f.ovp"}, true},
        {"removing a folder that is not listed", [](PresentationLibrary& l) { l.RemoveFolder("L"); }, start, parents,
         {}, false},
        {"renaming A/C in the index only", [](PresentationLibrary& l) { l.RenameFolder("A/C", "D"); },
         {"A", "A/D", "AB", "B"}, {{"f.ovp", "A/D"}, {"g.ovp", "AB"}, {"root.ovp", ""}}, {}, true},
        {"renaming A leaves AB", [](PresentationLibrary& l) { l.RenameFolder("A", "Z"); }, {"Z", "Z/C", "AB", "B"},
         {{"f.ovp", "Z/C"}, {"g.ovp", "AB"}, {"root.ovp", ""}}, {}, true},
        {"a new name of two names", [](PresentationLibrary& l) { l.RenameFolder("A", "x/y"); }, start, parents, {},
         false},
        {"a new name ..", [](PresentationLibrary& l) { l.RenameFolder("A", ".."); }, start, parents, {}, false},
        {"moving A under B", [](PresentationLibrary& l) { l.ChangeFolderLocation("A", "B"); },
         {"B/A", "B/A/C", "AB", "B"}, {{"f.ovp", "B/A/C"}, {"g.ovp", "AB"}, {"root.ovp", ""}},
         {"-d A", "-d A/C", "-f A/C/f.ovp", "+d B/A", "+d B/A/C", "+f B/A/C/f.ovp"}, true},
        {"moving A/C to the top, under a new parent made",
         [](PresentationLibrary& l) { l.ChangeFolderLocation("A/C", "N"); }, {"A", "N/C", "AB", "B", "N"},
         {{"f.ovp", "N/C"}, {"g.ovp", "AB"}, {"root.ovp", ""}},
         {"-d A/C", "-f A/C/f.ovp", "+d N", "+d N/C", "+f N/C/f.ovp"}, true},
        {"moving A into itself", [](PresentationLibrary& l) { l.ChangeFolderLocation("A", "A/C"); }, start, parents,
         {}, false},
        {"moving A onto itself", [](PresentationLibrary& l) { l.ChangeFolderLocation("A", "A"); }, start, parents,
         {}, false},
        {"moving AB onto a folder of its name",
         [](PresentationLibrary& l) {
             // Puts the obstacle in place. This step accounts for the row's new folder, its disk
             // change and its changed index; the move that follows must add nothing to them.
             ASSERT_TRUE(l.CreateFolder("B/AB"));
             l.SaveLibrary();
             // Refused because B already holds an AB: the two folders are not merged, and g.ovp
             // stays in the first.
             l.ChangeFolderLocation("AB", "B");
         },
         {"A", "A/C", "AB", "B", "B/AB"}, parents, {"+d B/AB"}, true},
        {"moving A out of the library", [](PresentationLibrary& l) { l.ChangeFolderLocation("A", "../x"); }, start,
         parents, {}, false},
        {"moving a file", [](PresentationLibrary& l) { l.ChangeFileLocation("f.ovp", "B"); }, start,
         {{"f.ovp", "B"}, {"g.ovp", "AB"}, {"root.ovp", ""}}, {"-f A/C/f.ovp", "+f B/f.ovp"}, true},
        {"moving a file to the top", [](PresentationLibrary& l) { l.ChangeFileLocation("g.ovp", ""); }, start,
         {{"f.ovp", "A/C"}, {"g.ovp", ""}, {"root.ovp", ""}}, {"-f AB/g.ovp", "+f g.ovp"}, true},
        {"moving a file where it is", [](PresentationLibrary& l) { l.ChangeFileLocation("f.ovp", "A/C"); }, start,
         parents, {}, false},
        {"moving a file onto another of its name",
         [](PresentationLibrary& l) { l.ChangeFileLocation("root.ovp", "AB"); },
         start, parents, {}, false},
        {"moving a file out of the library", [](PresentationLibrary& l) { l.ChangeFileLocation("f.ovp", "/tmp"); },
         start, parents, {}, false},
        {"removing a file", [](PresentationLibrary& l) { l.RemoveFile("presentation/A/C/f.ovp"); }, start,
         {{"g.ovp", "AB"}, {"root.ovp", ""}}, {"-f A/C/f.ovp"}, true},
        {"removing a file no entry names",
         [](PresentationLibrary& l) { l.RemoveFile("presentation/AB/other.ovp"); }, start, parents,
         {"-f AB/other.ovp"}, true},
        {"removing a link, not what it leads to", [](PresentationLibrary& l) { l.RemoveFile("presentation/link.ovp"); },
         start, parents, {"-l link.ovp"}, true},
        {"removing through a linked folder", [](PresentationLibrary& l) { l.RemoveFile("presentation/L/keep.ovp"); },
         start, parents, {}, false},
        {"removing out of the library", [](PresentationLibrary& l) { l.RemoveFile("presentation/../presentationLibrary.json"); },
         start, parents, {}, false},
        {"removing an absolute path", [this](PresentationLibrary& l) { l.RemoveFile(m_outside + "/keep.ovp"); }, start,
         parents, {}, false},
        {"removing a folder as a file", [](PresentationLibrary& l) { l.RemoveFile("presentation/B"); }, start,
         parents, {}, false},
    };
    for (const FolderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once and will run TearDown once more at the end.
        // Tearing down first keeps the calls paired, and each case gets fresh folders.
        TearDown();
        SetUp();
        // A file on disk without an entry: removing it changes the disk and leaves the lists
        // alone. It has to exist before the first walk below, or its removal would not show.
        if (std::string(c.what) == "removing a file no entry names")
            WritePresentation(In("presentation/AB/other.ovp"), "b'other'");
        // Another file of that name at the target, again without an entry, so the move has to
        // notice it on disk and not in the index.
        if (std::string(c.what) == "moving a file onto another of its name")
            WritePresentation(In("presentation/AB/root.ovp"), "b'another'");
        PresentationLibrary library;
        // Comes before the two snapshots, so whatever loading does is not counted as the
        // operation's work.
        library.ReloadLibrary();
        // The saved text is the library's, never python's.
        const std::string indexBefore = OrvTest::ReadFile(Index());
        const std::map<std::string, long> diskBefore = Disk();

        c.act(library);

        EXPECT_EQ(FolderTexts(library), c.folders);
        EXPECT_EQ(ParentsByName(library), c.parents);
        // Compares text, not content. Removing a file no entry names leaves the same lists but
        // still saves, and just the changed layout of the text shows it.
        EXPECT_EQ(c.saved, OrvTest::ReadFile(Index()) != indexBefore) << "saved";
        // A copy, since the value that ReadIndex returns is gone after this line.
        const Json::Value saved = ReadIndex()["doc"];
        EXPECT_EQ(Strings(saved["Folders"]), c.folders);
        std::map<std::string, std::string> savedParents;
        for (const Json::Value& entry : saved["Presentations"])
            savedParents[entry["FileName"].asString()] = entry["ParentPath"].asString();
        EXPECT_EQ(savedParents, c.parents);

        // Paths that went and came; a moved one keeps its inode.
        std::map<std::string, long> diskAfter = Disk();
        // Built from the keys alone: a path present before and after gives no change here.
        std::vector<std::string> changes;
        for (const auto& path : diskBefore)
            if (!diskAfter.count(path.first))
                changes.push_back("-" + path.first);
        for (const auto& path : diskAfter)
            if (!diskBefore.count(path.first))
                changes.push_back("+" + path.first);
        // The case is const, so a copy is sorted. Rows may then list their changes in whatever
        // order reads best.
        std::vector<std::string> expected = c.changes;
        std::sort(expected.begin(), expected.end());
        std::sort(changes.begin(), changes.end());
        EXPECT_EQ(changes, expected);
        for (const auto& path : diskAfter)
        {
            // Looks at regular files that are new; folders and links are left to the comparison of
            // paths above.
            if (path.first[0] != 'f' || diskBefore.count(path.first))
                continue;
            const std::string name = path.first.substr(path.first.rfind('/') + 1);
            for (const auto& old : diskBefore)
            {
                // Pairs a new file with one of the same name that has gone. Moving f.ovp to B
                // pairs B/f.ovp with A/C/f.ovp; a file still in its old place is no match.
                if (old.first[0] == 'f' && !diskAfter.count(old.first) &&
                    old.first.substr(old.first.rfind('/') + 1) == name)
                {
                    // A rename keeps the inode, while a copy followed by a removal would give the
                    // same paths with another one, which the comparison of paths cannot tell
                    // apart.
                    EXPECT_EQ(path.second, old.second) << path.first << " was copied, not renamed";
                }
            }
        }
    }
}
