// Slide shows as one file: what python's zipfile finds in an exported
// archive, imports that restore every index, archives from elsewhere, and
// archives that try to write outside the library.
#include <filesystem>

#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "orderedlibrarytest.h"

using OrderedLibraryTest::Contains;
using OrderedLibraryTest::Fixture;
using OrderedLibraryTest::Texts;
namespace stdfs = std::filesystem;

namespace
{
// An archive as python's zipfile reads it: every entry's name, method and
// content (text), in order.
Json::Value ReadArchive(const std::string& path)
{
    // The script gets path as sys.argv[1] and prints one [name, method, content] array per entry,
    // which the tests index as 0, 1 and 2. Decoding as latin-1 maps each byte to one character, so
    // binary content cannot make the decoding fail.
    return OrderedLibraryTest::RunPythonJson(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([[i.filename, i.compress_type, z.read(i).decode('latin-1')] for i in z.infolist()]))
)",
                                             {path});
}

std::vector<std::string> Column(const Json::Value& entries, int column)
{
    std::vector<std::string> values;
    for (const Json::Value& entry : entries)
        values.push_back(entry[column].asString());
    return values;
}

// Every path below folder that os.walk finds, as one sorted list.
Json::Value Walk(const std::string& folder)
{
    // os.walk does not enter links to folders by default, so a linked folder is listed by its own
    // name while its content is not.
    return OrderedLibraryTest::RunPythonJson(
        "import json, os, sys\n"
        "print(json.dumps(sorted(os.path.join(r, n) for r, d, f in os.walk(sys.argv[1]) for n in d + f)))",
        {folder});
}
} // namespace

// The example folder: the folder entries, then the files depth first, then
// "indices.json" with the files' and then the folders' indices; all stored.
// Imported under another name, every index comes back.
TEST_F(Fixture, ExportAndImportKeepTheOrder)
{
    // MakeTree fills each of these files with its own relative path; the content checks below rely
    // on that to tell which file the bytes came from.
    MakeTree({"supplemental/show/a.png", "supplemental/show/extra/b.png", "supplemental/show/intro.mp4",
              "supplemental/other.png"});
    // Indices count within one folder: extra/b.png has 0 in extra while intro.mp4 has 0 in show.
    // The order intro.mp4, a.png, extra differs from the alphabetical one, so an import that
    // numbered by name would be noticed.
    WriteIndexFile("supplementalLibrary.json",
                   {{"supplemental/show", 0}, {"supplemental/other.png", 1}, {"supplemental/show/a.png", 1},
                    {"supplemental/show/extra", 2}, {"supplemental/show/extra/b.png", 0},
                    {"supplemental/show/intro.mp4", 0}});
    SupplementalLibrary library;
    library.ReloadLibrary();
    const std::string out = OrvTest::MakeScratchDir("shows");
    // The target is given without an extension; the export adds ".ovSlides" itself. All later
    // steps read that archive, hence the ASSERT.
    ASSERT_TRUE(library.ExportSlideShow("supplemental/show", out + "/lesson"));
    EXPECT_FALSE(stdfs::exists(In("supplemental/show/indices.json"))) << "nothing is left in the library";

    const Json::Value entries = ReadArchive(out + "/lesson.ovSlides");
    // The order of a folder listing depends on the file system, so the expected order is built
    // from the real listing, with extra replaced in place by the one file in it.
    std::vector<std::string> files;
    for (const std::string& name : Listdir("supplemental/show"))
        files.push_back(name == "extra" ? "extra/b.png" : name);
    // With a listing of a.png, extra, intro.mp4 the archive must hold extra/, a.png, extra/b.png,
    // intro.mp4, indices.json.
    std::vector<std::string> expected{"extra/"};
    expected.insert(expected.end(), files.begin(), files.end());
    expected.push_back("indices.json");
    EXPECT_EQ(Column(entries, 0), expected);
    // Method 0 is zipfile's ZIP_STORED, an entry without compression.
    for (const Json::Value& entry : entries)
        EXPECT_EQ(entry[1].asInt(), 0) << entry[0];
    // Entry 0 is the folder and entry 1 the first file, so entry 2 is the second file, which is
    // also expected[2].
    EXPECT_EQ(entries[2][2].asString(), "supplemental/show/" + expected[2]) << "files keep their bytes";
    const std::map<std::string, int> indexOf = {{"a.png", 1}, {"extra/b.png", 0}, {"intro.mp4", 0}};
    // The expected index text follows the archive's own file order and ends with the folder extra.
    std::string index = "[";
    for (const std::string& file : files)
        index += "{\"index\": " + std::to_string(indexOf.at(file)) + ", \"path\": \"" + file + "\"}, ";
    index += "{\"index\": 2, \"path\": \"extra\"}]";
    // Python compares the parsed values, so spacing and key order in indices.json do not matter,
    // while the order of the list does.
    const Json::Value indices = OrderedLibraryTest::RunPythonJson(
        "import json, sys\nprint(json.dumps(json.loads(sys.argv[1]) == json.loads(sys.argv[2])))",
        {entries[static_cast<int>(entries.size()) - 1][2].asString(), index});
    EXPECT_TRUE(indices.asBool()) << entries[static_cast<int>(entries.size()) - 1][2].asString();

    // The new folder takes its name from the archive's file name, so the copy is imported as
    // supplemental/copy beside the original show.
    stdfs::copy_file(out + "/lesson.ovSlides", out + "/copy.ovSlides");
    const std::vector<std::string> imported = Texts(library.ImportSlideShow(out + "/copy.ovSlides"));
    // The import returns the new folder first, then the files in archive order, then the
    // sub-folders.
    std::vector<std::string> want{"supplemental/copy"};
    for (const std::string& file : files)
        want.push_back("supplemental/copy/" + file);
    want.push_back("supplemental/copy/extra");
    EXPECT_EQ(imported, want);
    for (const auto& entry : indexOf)
        EXPECT_EQ(library.GetIndexByPath("supplemental/copy/" + entry.first), entry.second) << entry.first;
    EXPECT_EQ(library.GetIndexByPath("supplemental/copy/extra"), 2);
    EXPECT_EQ(library.GetIndexByPath("supplemental/copy"), 2) << "after the other top-level entries";
    EXPECT_EQ(OrvTest::ReadFile(In("supplemental/copy/extra/b.png")), "supplemental/show/extra/b.png");
    EXPECT_FALSE(stdfs::exists(In("supplemental/copy/indices.json")));
    // The checks above ask the library in memory; this one shows that the import also wrote the
    // indices to the index file.
    const Json::Value saved = ReadIndexFile("supplementalLibrary.json");
    EXPECT_EQ(saved["indices"]["supplemental/copy/a.png"].asInt(), 1);
    EXPECT_EQ(saved["indices"]["supplemental/copy"].asInt(), 2);
}

// An empty folder gives the one entry "indices.json" holding null; a path
// that names a file is copied as it is; an archive that cannot be made is
// reported and leaves nothing.
TEST_F(Fixture, EmptyFoldersFilesAndFailures)
{
    // The trailing '/' asks for an empty folder instead of a file.
    MakeTree({"supplemental/empty/", "supplemental/a.png", "supplemental/clip.mp4"});
    SupplementalLibrary library;
    library.ReloadLibrary();
    const std::string out = OrvTest::MakeScratchDir("shows");
    // A library path with '\' between its names is accepted too.
    ASSERT_TRUE(library.ExportSlideShow("supplemental\\empty", out + "/nothing"));
    const Json::Value entries = ReadArchive(out + "/nothing.ovSlides");
    // The inner "null\n" is the entry's content, escaped as JSON; the last newline is added by
    // FastWriter.
    EXPECT_EQ(Json::FastWriter().write(entries), "[[\"indices.json\",0,\"null\\n\"]]\n");
    EXPECT_EQ(Texts(library.ImportSlideShow(out + "/nothing.ovSlides")),
              std::vector<std::string>{"supplemental/nothing"});
    EXPECT_TRUE(stdfs::is_directory(In("supplemental/nothing")));
    // empty, a.png and clip.mp4 are already at the top level, so the fourth entry gets 3.
    EXPECT_EQ(library.GetIndexByPath("supplemental/nothing"), 3);

    EXPECT_TRUE(library.ExportSlideShow("supplemental/clip.mp4", out + "/clip-copy.mp4"));
    EXPECT_EQ(OrvTest::ReadFile(out + "/clip-copy.mp4"), "supplemental/clip.mp4");
    EXPECT_FALSE(stdfs::exists(out + "/clip-copy.mp4.ovSlides"));

    // The capture starts here so that the log text belongs to the failing calls alone.
    const OrvTest::LogCapture log;
    EXPECT_FALSE(library.ExportSlideShow("supplemental/empty", out + "/missing/folder/show"));
    EXPECT_TRUE(Contains(log.Text(), "zipfile.Valid()")) << log.Text();
    EXPECT_FALSE(stdfs::exists(out + "/missing"));
    // This failed export also sets up the next check: there is no none.ovSlides, so that import is
    // given an archive that does not exist.
    EXPECT_FALSE(library.ExportSlideShow("supplemental/none", out + "/none"));
    EXPECT_TRUE(library.ImportSlideShow(out + "/none.ovSlides").empty());
    OrvTest::WriteFile(out + "/junk.ovSlides", "not a zip file");
    EXPECT_TRUE(library.ImportSlideShow(out + "/junk.ovSlides").empty());
    EXPECT_FALSE(stdfs::exists(In("supplemental/junk")));
}

// An archive made elsewhere, with '\' between names, lands in sub-folders.
TEST_F(Fixture, ImportsArchivesWithBackslashes)
{
    const std::string out = OrvTest::MakeScratchDir("shows");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('sub\\', b'')
    z.writestr('sub\\x.png', b'x')
    z.writestr('sub\\deep\\y.mp4', b'y')
    z.writestr('top.png', b't')
    z.writestr('indices.json', json.dumps([{'index': 3, 'path': 'sub\\x.png'},
        {'index': 0, 'path': 'sub\\deep\\y.mp4'}, {'index': 1, 'path': 'top.png'},
        {'index': 0, 'path': 'sub'}, {'index': 0, 'path': 'sub\\deep'}]))
)",
                                                           {out + "/win.ovSlides"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    SupplementalLibrary library;
    library.ReloadLibrary();
    EXPECT_EQ(Texts(library.ImportSlideShow(out + "/win.ovSlides")),
              (std::vector<std::string>{"supplemental/win", "supplemental/win/sub/x.png",
                                        "supplemental/win/sub/deep/y.mp4", "supplemental/win/top.png",
                                        "supplemental/win/sub", "supplemental/win/sub/deep"}));
    EXPECT_EQ(OrvTest::ReadFile(In("supplemental/win/sub/deep/y.mp4")), "y");
    EXPECT_EQ(library.GetIndexByPath("supplemental/win/sub/x.png"), 3);
    library.SetActiveFilesList("win");
    // In win, sub has 0 and top.png 1, so sub is expanded first; within sub, deep has 0 and x.png
    // 3, which gives y.mp4, x.png, top.png.
    EXPECT_EQ(Texts(library.GetActiveFilesList()),
              (std::vector<std::string>{"supplemental/win/sub/deep/y.mp4", "supplemental/win/sub/x.png",
                                        "supplemental/win/top.png"}));
}

// Archives that name places outside the new folder change nothing outside
// the library: a sentinel stays, os.walk finds nothing new, and the library
// holds no path that leads out.
TEST_F(Fixture, HostileArchivesStayInside)
{
    // The walk starts one level above the data folder, so a file written beside that folder is
    // seen as well.
    const std::string parent = stdfs::path(m_data).parent_path().string();
    const std::string sentinelFolder = OrvTest::MakeScratchDir("sentinel");
    OrvTest::WriteFile(sentinelFolder + "/x", "keep me");
    MakeTree({"supplemental/a.png"});
    // An archive called linked.ovSlides would unpack into this link and so replace the sentinel's
    // x; its import has to return an empty list.
    stdfs::create_directory_symlink(sentinelFolder, In("supplemental/linked"));
    const std::string out = OrvTest::MakeScratchDir("hostile");
    // The create_system and external_attr values mark the entry link as a Unix symbolic link,
    // whose content is its target; link/x would then be written through it. Of "...ovSlides", the
    // name without its extension is "..", which would make the new folder the library's parent.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import json, os, sys, zipfile
out, sentinel = sys.argv[1], sys.argv[2]
def archive(name, entries, index=None):
    with zipfile.ZipFile(os.path.join(out, name), 'w') as z:
        for entry, data in entries:
            z.writestr(entry, data)
        if index is not None:
            z.writestr('indices.json', json.dumps(index))
link = zipfile.ZipInfo('link')
link.create_system = 3
link.external_attr = 0o120777 << 16
archive('up.ovSlides', [('../x', 'bad'), ('../../x', 'bad'), ('ok.png', 'ok')],
        [{'index': 0, 'path': 'ok.png'}, {'index': 1, 'path': '../../x'}, {'index': 2, 'path': '/etc/x'},
         {'index': 3, 'path': '..\\..\\x'}])
archive('root.ovSlides', [('/' + sentinel.lstrip('/') + '/x', 'bad'), ('/etc/x', 'bad')])
archive('back.ovSlides', [('..\\x', 'bad'), ('sub\\..\\..\\x', 'bad')])
archive('link.ovSlides', [(link, sentinel), ('link/x', 'through the link')])
archive('...ovSlides', [('x', 'bad')])
archive('linked.ovSlides', [('x', 'bad')])
)",
                                                           {out, sentinelFolder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Taken after the archives are made, so they do not count as new paths.
    const Json::Value before = Walk(parent);

    SupplementalLibrary library;
    library.ReloadLibrary();
    const OrvTest::LogCapture log;
    // Of the up archive just ok.png arrives, and the index elements for the other paths add no
    // entry to the result.
    EXPECT_EQ(Texts(library.ImportSlideShow(out + "/up.ovSlides")),
              (std::vector<std::string>{"supplemental/up", "supplemental/up/ok.png"}));
    // These imports are required to return something; where their entries ended up is judged by
    // the checks that follow.
    for (const char* name : {"root", "back", "link"})
        EXPECT_FALSE(library.ImportSlideShow(out + "/" + name + ".ovSlides").empty()) << name;
    EXPECT_TRUE(library.ImportSlideShow(out + "/...ovSlides").empty());
    EXPECT_TRUE(library.ImportSlideShow(out + "/linked.ovSlides").empty());

    EXPECT_EQ(OrvTest::ReadFile(sentinelFolder + "/x"), "keep me");
    std::vector<std::string> added;
    for (const Json::Value& path : Walk(parent))
    {
        // A path is accepted when it starts with the data folder's path or was there before.
        // Changes inside the data folder are therefore checked separately below.
        const std::string text = path.asString();
        bool known = text.compare(0, m_data.size(), m_data) == 0;
        for (const Json::Value& old : before)
            known = known || old.asString() == text;
        // The scripts python runs from.
        if (!known && stdfs::path(text).filename().string().compare(0, 7, "script-") != 0)
            added.push_back(text);
    }
    // The message is evaluated just when the check fails, and then added has at least one element,
    // so front() is valid.
    EXPECT_TRUE(added.empty()) << added.front();
    // From supplemental/up, "../../x" leads to x in the data folder and "../x" to supplemental/x,
    // so both places are checked.
    EXPECT_FALSE(stdfs::exists(In("x")));
    EXPECT_FALSE(stdfs::exists(In("supplemental/x")));
    for (const auto& entry : library.GetIndexMap())
        EXPECT_EQ(entry.first.string().find(".."), std::string::npos) << entry.first;
    // Elements count from 0: element 0 is ok.png, which is kept, and element 1 is "../../x".
    EXPECT_TRUE(Contains(log.Text(), "element 1 is left out")) << log.Text();
    EXPECT_TRUE(Contains(log.Text(), "its name \"..\" is refused")) << log.Text();
}
