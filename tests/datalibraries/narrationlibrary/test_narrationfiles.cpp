// Narration files in the narration library: names and order of new
// narrations, updates, previews and versions, over real files written and
// read by python's struct (narrationlibrary.py) and index files read by
// python's json.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "bindings/csharpcallback.h"
#include "datalibraries/libraryfolders/orderedlibrarytest.h"
#include "datalibraries/narrationlibrary/narrationlibrary.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

using OrderedLibraryTest::Contains;
using OrderedLibraryTest::Texts;
namespace stdfs = std::filesystem;
namespace fs = boost::filesystem;

namespace
{
using Strings = std::vector<std::string>;

struct SavedCallback : CSharpCallback
{
    void PerformVoidCallbackStringArg(std::string text) override { paths.push_back(text); }
    Strings paths;
};

QX::FileHandle OverBytes(const std::string& bytes)
{
    QX::FileHandle file(new QX::MemoryFileAppenable(), "");
    file.Write(bytes.data(), bytes.size());
    file.Seek(0);
    return file;
}

std::string Contents(const QX::FileHandle& file)
{
    return std::string(file.GetPointerConst(), file.GetSize());
}

std::string ErrorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no error";
}

// An RGB8 raster whose voxel (x, y, z) channel c holds
// 7x + 13y + 31z + 50c + 1 (mod 256), as narrationlibrary.py's preview check
// expects.
Raster PatternRaster(int x, int y, int z)
{
    Raster raster = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(x, y, z));
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
        {
            unsigned char* row = raster.GetScanLinePtr(j, k);
            for (int i = 0; i < x; ++i)
                for (int c = 0; c < 3; ++c)
                    row[3 * i + c] = static_cast<unsigned char>((7 * i + 13 * j + 31 * k + 50 * c + 1) % 256);
        }
    return raster;
}

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    std::istringstream in(text);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << text;
    return value;
}

std::string Bytes(const Raster& raster)
{
    return raster.GetData() ? std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize())
                            : std::string();
}

// The log's lines that start with the prefix.
Strings LinesStarting(const std::string& text, const std::string& prefix)
{
    Strings lines;
    for (const std::string& line : OrvTest::SplitLines(text))
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

class NarrationFiles : public OrderedLibraryTest::Fixture
{
public:
    // narrationlibrary.py, run from its own folder.
    OrvTest::ProcessResult Oracle(const Strings& args) const
    {
        std::string command = std::string(ORV_PYTHON) + " " + OrvTest::ShellQuote(ORV_NARRATION_LIBRARY_ORACLE);
        for (const std::string& arg : args)
            command += " " + OrvTest::ShellQuote(arg);
        return OrvTest::RunCommand(command);
    }

    // Writes a fixture narration below the program data folder.
    void Write(const std::string& relative, int version, int seed, bool cut = false) const
    {
        Strings args{"write", In(relative), std::to_string(version), std::to_string(seed)};
        if (cut)
            args.push_back("cut");
        ASSERT_EQ(Oracle(args).exitCode, 0);
    }

    // The fields of a narration file as python reads them.
    Json::Value Read(const std::string& relative) const
    {
        const OrvTest::ProcessResult r = Oracle({"read", In(relative)});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const Json::Value value = ParseJson(r.output);
        EXPECT_TRUE(value["errors"].empty()) << value["errors"];
        return value;
    }

    // path -> sha256 of every file below the folders, as python sees them.
    Json::Value Tree(const Strings& folders) const
    {
        Strings args{"tree"};
        args.insert(args.end(), folders.begin(), folders.end());
        const OrvTest::ProcessResult r = Oracle(args);
        EXPECT_EQ(r.exitCode, 0);
        return ParseJson(r.output);
    }

    std::map<std::string, int> Indices() const { return ToMap(ReadIndexFile("narrationLibrary.json")["indices"]); }

    // A library over the fixture files listed in that order in "narration".
    void ListInOrder(NarrationLibrary& library, const Strings& names) const
    {
        std::map<std::string, int> entries;
        for (size_t i = 0; i < names.size(); ++i)
            entries["narration/" + names[i]] = static_cast<int>(i);
        WriteIndexFile("narrationLibrary.json", entries);
        ASSERT_EQ(library.ReloadLibrary(), 0);
    }

    // A small record of the current version.
    static NarrationFile Record(const std::string& project)
    {
        NarrationFile narration;
        narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
        narration.header.minBuildNumber = 4242;
        narration.projectNames = {project};
        narration.narration.narrationDurationSeconds = 12;
        narration.narration.recording.Write("recorded", 8);
        narration.audioTrack.Write("voice", 5);
        return narration;
    }
};
} // namespace

// Default records hold three separate growable memory files; copies share
// them, so a preview written through a copy is the original's.
TEST(NarrationFileRecord, FreshFilesAndSharedCopies)
{
    NarrationFile narration;
    const std::vector<QX::FileHandle*> blobs{&narration.narration.recording, &narration.preview,
                                             &narration.audioTrack};
    for (QX::FileHandle* blob : blobs)
    {
        ASSERT_TRUE(blob->Valid());
        EXPECT_EQ(blob->GetSize(), 0u);
        EXPECT_TRUE(blob->GetPath().empty());
        EXPECT_NE(blob->GetPointer(), nullptr) << "a memory file";
    }
    EXPECT_TRUE(narration.projectNames.empty() && narration.supplementaryFilePaths.empty());
    EXPECT_TRUE(narration.narrationIndex.empty() && narration.seekThumbnails.empty());
    // Growable past the first capacity, and each its own file.
    const std::string big(200, 'p');
    ASSERT_TRUE(narration.preview.Write(big.data(), big.size()));
    EXPECT_EQ(Contents(narration.preview), big);
    EXPECT_EQ(narration.narration.recording.GetSize(), 0u);
    EXPECT_EQ(narration.audioTrack.GetSize(), 0u);

    const NarrationFile::NarrationIndexEntry entry;
    EXPECT_EQ(entry.fileOffset, 0u);
    EXPECT_TRUE(entry.drawingNodes.empty());

    NarrationFile copy = narration;
    copy.preview.Seek(copy.preview.GetSize());
    ASSERT_TRUE(copy.preview.Write("!", 1));
    EXPECT_EQ(Contents(narration.preview), big + "!");
    EXPECT_EQ(narration.preview.Tell(), big.size() + 1) << "copies share the position too";
    copy.audioTrack.Write("a", 1);
    EXPECT_EQ(Contents(narration.audioTrack), "a");
}

// Lesson three times: Lesson, Lesson2, Lesson3, each first in the narration
// folder with the others moved down one, the host told the path each time.
TEST_F(NarrationFiles, NewNarrationsComeFirstUnderAFreeName)
{
    for (int i = 0; i < 3; ++i)
        Write("narration/n" + std::to_string(i) + ".ovn", 5, i);
    NarrationLibrary library;
    ListInOrder(library, {"n0.ovn", "n1.ovn", "n2.ovn"});
    SavedCallback host;
    library.SetNarrationStrSavedCallback(&host);

    const Strings expected{"Lesson", "Lesson2", "Lesson3"};
    for (size_t k = 0; k < expected.size(); ++k)
    {
        SCOPED_TRACE(k);
        std::string name = "Lesson";
        const fs::path path = library.CreateNarrationFile(
            300 + static_cast<int>(k), name, OverBytes("rec"), 5, {"Brain"}, {}, OverBytes(""), OverBytes("au"), {},
            {});
        EXPECT_EQ(name, expected[k]);
        EXPECT_EQ(path.string(), "narration/" + expected[k] + ".ovn");
        EXPECT_EQ(host.paths.back(), path.string());
        EXPECT_EQ(Read(path.string())["minBuildNumber"].asInt(), 300 + static_cast<int>(k));
    }
    EXPECT_EQ(host.paths.size(), 3u);
    EXPECT_EQ(Indices(), (std::map<std::string, int>{{"narration/Lesson3.ovn", 0},
                                                     {"narration/Lesson2.ovn", 1},
                                                     {"narration/Lesson.ovn", 2},
                                                     {"narration/n0.ovn", 3},
                                                     {"narration/n1.ovn", 4},
                                                     {"narration/n2.ovn", 5}}));
    Strings files = Texts(library.GetFiles());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (Strings{"narration/Lesson.ovn", "narration/Lesson2.ovn", "narration/Lesson3.ovn",
                              "narration/n0.ovn", "narration/n1.ovn", "narration/n2.ovn"}));
}

// A name is taken when a listed file in any folder or any file on disk has
// it; the file there is never replaced. Names become one file name.
TEST_F(NarrationFiles, TakenNamesAndNamesAsFileNames)
{
    struct Case
    {
        const char* what;
        std::string name;
        Strings listed;   // fixture narrations, listed
        Strings unlisted; // fixture narrations on disk only
        std::string used;
        std::map<std::string, int> indices; // after the create
    };
    const std::vector<Case> cases = {
        {"listed in a sub-folder", "Lesson", {"narration/sub/Lesson.ovn"}, {}, "Lesson2",
         {{"narration/Lesson2.ovn", 0}, {"narration/sub", 1}, {"narration/sub/Lesson.ovn", 0}}},
        {"on disk only", "Lesson", {}, {"narration/Lesson.ovn"}, "Lesson2",
         {{"narration/Lesson2.ovn", 0}, {"narration/Lesson.ovn", 1}}},
        {"both numbers on disk", "Lesson", {"narration/Lesson.ovn"}, {"narration/Lesson2.ovn"}, "Lesson3",
         {{"narration/Lesson3.ovn", 0}, {"narration/Lesson.ovn", 1}, {"narration/Lesson2.ovn", 1}}},
        {"separators and controls", "../a/b\\c\td", {}, {}, ".._a_b_c_d", {{"narration/.._a_b_c_d.ovn", 0}}},
        {"another case is another name", "lesson", {"narration/Lesson.ovn"}, {}, "lesson",
         {{"narration/lesson.ovn", 0}, {"narration/Lesson.ovn", 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        std::map<std::string, int> entries;
        for (const std::string& file : c.listed)
        {
            Write(file, 5, 1);
            entries[file] = 0;
            if (fs::path(file).parent_path() != "narration")
                entries[fs::path(file).parent_path().string()] = 0;
        }
        for (const std::string& file : c.unlisted)
            Write(file, 4, 2);
        WriteIndexFile("narrationLibrary.json", entries);
        const Json::Value before = Tree({In("narration")});
        NarrationLibrary library;
        ASSERT_EQ(library.ReloadLibrary(), 0);

        std::string name = c.name;
        const fs::path path =
            library.CreateNarrationFile(1, name, OverBytes("r"), 1, {}, {}, OverBytes(""), OverBytes(""), {}, {});
        EXPECT_EQ(name, c.used);
        EXPECT_EQ(path.string(), "narration/" + c.used + ".ovn");
        EXPECT_EQ(Read(path.string())["formatVersion"].asInt(), 5);
        EXPECT_EQ(Indices(), c.indices);
        // Everything that was there is byte for byte as it was.
        const Json::Value after = Tree({In("narration")});
        for (const std::string& file : before.getMemberNames())
            EXPECT_EQ(after[file], before[file]) << file;
        EXPECT_EQ(after.size(), before.size() + 1);
    }
}

// Created from parts: python reads the header (struct "<HI"), the lists, the
// duration and blobs equal to what was given. The audio is as many bytes as
// its file holds, read from the handle's position: one that cannot give
// them all fails as a read before anything is written or listed.
TEST_F(NarrationFiles, CreatedFromPartsAndFromRecords)
{
    NarrationLibrary library;
    ListInOrder(library, {});
    SavedCallback host;
    library.SetNarrationStrSavedCallback(&host);

    Raster thumbnail = Raster::ConstructEmpty(Raster::R8, glm::ivec3(3, 2, 1));
    thumbnail.GetData()[0] = 9;
    QX::FileHandle preview(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser out(preview, true);
    QXSerialisation::WriteRaster(out, PatternRaster(2, 1, 1));
    const std::string previewBytes = Contents(preview);
    QX::FileHandle recording = OverBytes("a recording");
    recording.Seek(4);
    const std::string audioBytes = "ID3 the narrator's voice";
    QX::FileHandle audio = OverBytes(audioBytes);

    std::string name = "Parts";
    const fs::path path = library.CreateNarrationFile(77, name, recording, 9, {"Brain", "Heart"}, {"slides/a.png"},
                                                      preview, audio, {}, {{0.5, thumbnail}});
    ASSERT_EQ(path.string(), "narration/Parts.ovn");
    EXPECT_EQ(audio.Tell(), audioBytes.size()) << "read from the handle";
    const Json::Value got = Read(path.string());
    EXPECT_EQ(got["formatVersion"].asInt(), 5);
    EXPECT_EQ(got["minBuildNumber"].asInt(), 77);
    EXPECT_EQ(got["projectNames"], ParseJson("[\"Brain\", \"Heart\"]"));
    EXPECT_EQ(got["supplementaryFilePaths"][0].asString(), "slides/a.png");
    EXPECT_EQ(got["duration"].asInt(), 9);
    EXPECT_EQ(OrvTest::FromHex(got["recording"].asString()), "a recording") << "the whole recording";
    EXPECT_EQ(OrvTest::FromHex(got["preview"].asString()), previewBytes);
    EXPECT_EQ(OrvTest::FromHex(got["audio"].asString()), audioBytes);
    EXPECT_TRUE(got["index"].empty());
    ASSERT_EQ(got["thumbnails"].size(), 1u);
    EXPECT_EQ(got["thumbnails"][0][1].asInt(), 0);
    EXPECT_EQ(OrvTest::FromHex(got["thumbnails"][0][5].asString()), Bytes(thumbnail));

    // A handle that is not at its start cannot give its file's size.
    const Json::Value before = Tree({m_data});
    const std::string indexBefore = OrvTest::ReadFile(In("narrationLibrary.json"));
    QX::FileHandle moved = OverBytes(audioBytes);
    moved.Seek(3);
    name = "Short";
    EXPECT_TRUE(Contains(ErrorOf([&] {
                             library.CreateNarrationFile(1, name, OverBytes("r"), 1, {}, {}, OverBytes(""), moved,
                                                         {}, {});
                         }),
                         "IO Error. Failed on Read"));
    EXPECT_EQ(name, "Short");
    EXPECT_EQ(Tree({m_data}), before);
    EXPECT_EQ(OrvTest::ReadFile(In("narrationLibrary.json")), indexBefore);
    EXPECT_EQ(Texts(library.GetFiles()), Strings{"narration/Parts.ovn"});
    EXPECT_EQ(host.paths, Strings{"narration/Parts.ovn"});

    // From a record: written as it is, version included; the name is the
    // record form's own and comes back nowhere.
    NarrationFile old = Record("Kidney");
    old.header.formatVersion = 4;
    const fs::path again = library.CreateNarrationFile(old, "Parts");
    EXPECT_EQ(again.string(), "narration/Parts2.ovn");
    const Json::Value record = Read(again.string());
    EXPECT_EQ(record["formatVersion"].asInt(), 4);
    EXPECT_EQ(record["minBuildNumber"].asInt(), 4242);
    EXPECT_EQ(record["projectNames"][0].asString(), "Kidney");
    EXPECT_EQ(OrvTest::FromHex(record["audio"].asString()), "voice");
    EXPECT_EQ(Indices(), (std::map<std::string, int>{{"narration/Parts2.ovn", 0}, {"narration/Parts.ovn", 1}}));
    EXPECT_EQ(host.paths.back(), "narration/Parts2.ovn");
}

// With three narrations in the folder, updating the first moves the others
// to 0 and 1 and it to 2; python reads the new record. An unknown name, or a
// write that fails, changes no byte.
TEST_F(NarrationFiles, UpdatesReplaceWholeAndMoveTheEntry)
{
    for (int i = 0; i < 3; ++i)
        Write("narration/n" + std::to_string(i) + ".ovn", 5, i);
    NarrationLibrary library;
    ListInOrder(library, {"n0.ovn", "n1.ovn", "n2.ovn"});

    library.UpdateNarrationFile(Record("Updated"), "n0");
    EXPECT_EQ(Indices(),
              (std::map<std::string, int>{{"narration/n0.ovn", 2}, {"narration/n1.ovn", 0}, {"narration/n2.ovn", 1}}));
    EXPECT_EQ(library.GetIndexByPath("narration/n0.ovn"), 2);
    Strings files = Texts(library.GetFiles());
    EXPECT_EQ(std::count(files.begin(), files.end(), "narration/n0.ovn"), 1);
    EXPECT_EQ(files.size(), 3u);
    const Json::Value got = Read("narration/n0.ovn");
    EXPECT_EQ(got["projectNames"][0].asString(), "Updated");
    EXPECT_EQ(got["minBuildNumber"].asInt(), 4242);
    EXPECT_EQ(OrvTest::FromHex(got["recording"].asString()), "recorded");
    EXPECT_EQ(Listdir("narration").size(), 3u) << "no temporary file left";

    // Nothing of an unknown name, a name that is no file name, or a record
    // that cannot be written (a blob whose file cannot be read back).
    const Json::Value before = Tree({m_data});
    const OrvTest::LogCapture log;
    library.UpdateNarrationFile(Record("Nobody"), "n9");
    library.UpdateNarrationFile(Record("Nobody"), "n0.ovn");
    library.UpdateNarrationFile(Record("Nobody"), "..");
    EXPECT_EQ(LinesStarting(log.Text(), "W: ").size(), 3u) << log.Text();
    const std::string writeOnly = OrvTest::MakeScratchDir("blob") + "/recording";
    NarrationFile failing = Record("Failing");
    failing.narration.recording = QX::FileSystem::OpenFile(writeOnly, QX::IFile::FILE_WRITE, QX::Location::WorkingDir);
    ASSERT_TRUE(failing.narration.recording.Write(std::string(4096, 'x').data(), 4096));
    EXPECT_TRUE(Contains(ErrorOf([&] { library.UpdateNarrationFile(failing, "n1"); }), "IO Error. Failed on"));
    EXPECT_EQ(Tree({m_data}), before);
    EXPECT_EQ(library.GetIndexByPath("narration/n1.ovn"), 0);
}

// A preview set is the one read back (numpy on the voxels in the file); the
// other fields stay byte for byte. A file cut in the middle has no preview,
// one error line names it, and setting one leaves it as it was.
TEST_F(NarrationFiles, PreviewsReadAndReplaced)
{
    Write("narration/v4.ovn", 4, 1);
    Write("narration/v5.ovn", 5, 2);
    Write("narration/sub/cut.ovn", 5, 3, true);
    NarrationLibrary library;
    ListInOrder(library, {"v4.ovn", "v5.ovn", "sub", "sub/cut.ovn"});
    const std::string index = OrvTest::ReadFile(In("narrationLibrary.json"));

    for (const std::string file : {"narration/v4.ovn", "narration/v5.ovn"})
    {
        SCOPED_TRACE(file);
        const Raster old = library.GetThumbnailImage(file);
        EXPECT_EQ(old.GetDataType(), Raster::RGBA8);
        EXPECT_EQ(old.GetSize(), glm::ivec3(3, 2, 1));
        const Json::Value before = Read(file);
        EXPECT_EQ(OrvTest::FromHex(before["preview"].asString()).substr(16), Bytes(old));

        const Raster raster = PatternRaster(5, 3, 2);
        library.SetThumbnailImage(file, raster);
        EXPECT_EQ(Oracle({"preview", In(file), "5", "3", "2"}).output, "ok\n");
        const Raster back = library.GetThumbnailImage(file);
        EXPECT_EQ(back.GetDataType(), Raster::RGB8);
        EXPECT_EQ(back.GetSize(), glm::ivec3(5, 3, 2));
        EXPECT_EQ(Bytes(back), Bytes(raster));
        Json::Value after = Read(file);
        after["preview"] = before["preview"];
        EXPECT_EQ(after, before) << "every other field as it was";
    }
    EXPECT_EQ(OrvTest::ReadFile(In("narrationLibrary.json")), index) << "the index file is not touched";

    const std::string cut = OrvTest::ReadFile(In("narration/sub/cut.ovn"));
    {
        const OrvTest::LogCapture log;
        EXPECT_FALSE(library.GetThumbnailImage("narration/sub/cut.ovn").Valid());
        const Strings errors = LinesStarting(log.Text(), "E: ");
        ASSERT_EQ(errors.size(), 1u) << log.Text();
        EXPECT_TRUE(Contains(errors[0], "Ignoring the thumbnail for narration scene \"cut.ovn\" because its file is "
                                        "corrupt: IO Error. Failed on "))
            << errors[0];
    }
    EXPECT_TRUE(Contains(ErrorOf([&] { library.SetThumbnailImage("narration/sub/cut.ovn", PatternRaster(1, 1, 1)); }),
                         "IO Error. Failed on"));
    EXPECT_EQ(OrvTest::ReadFile(In("narration/sub/cut.ovn")), cut);

    // No preview at all, or no file: the empty raster, quietly.
    NarrationFile bare = Record("Bare");
    const fs::path path = library.CreateNarrationFile(bare, "bare");
    const OrvTest::LogCapture log;
    EXPECT_FALSE(library.GetThumbnailImage(path).Valid());
    EXPECT_FALSE(library.GetThumbnailImage("narration/missing.ovn").Valid());
    library.SetThumbnailImage("narration/missing.ovn", PatternRaster(1, 1, 1));
    EXPECT_FALSE(stdfs::exists(In("narration/missing.ovn")));
    EXPECT_TRUE(log.Text().empty()) << log.Text();
}

// Versions: a whole header gives its version, a shorter file 32767. Only
// listed ".ovn" files (that spelling) below the current version count as
// old, and a file replaced by a current one no longer does.
TEST_F(NarrationFiles, OldFormatNarrations)
{
    Write("narration/current.ovn", 5, 1);
    Write("narration/OLD.OVN", 4, 2);
    Write("narration/module.ova", 4, 3);
    OrvTest::WriteFile(In("narration/five.ovn"), std::string("\x04\x00\x01\x00\x00", 5));
    Write("narration/sub/old.ovn", 4, 4);
    NarrationLibrary library;
    ListInOrder(library, {"current.ovn", "OLD.OVN", "module.ova", "five.ovn", "gone.ovn"});

    const std::vector<std::pair<std::string, int>> versions = {
        {"narration/current.ovn", 5}, {"narration/OLD.OVN", 4}, {"narration/module.ova", 4},
        {"narration/five.ovn", 32767}, {"narration/gone.ovn", 32767}, {"narration/sub/old.ovn", 4},
        {"narration/sub", 32767}};
    for (const auto& v : versions)
        EXPECT_EQ(library.GetNarrationFormatVersion(v.first), v.second) << v.first;
    EXPECT_FALSE(library.DoOldFormatNarrationsExist()) << "unlisted, other spellings and short files do not count";

    library.AddLearningModuleFile("narration/sub/old.ovn");
    EXPECT_TRUE(library.DoOldFormatNarrationsExist());
    Write("narration/sub/old.ovn", 5, 4);
    EXPECT_FALSE(library.DoOldFormatNarrationsExist());
}

// Paths that are no narration of the library, and names that are no file
// name, are refused with a warning; nothing inside or outside changes.
TEST_F(NarrationFiles, RefusedPathsAndNames)
{
    const std::string outside = OrvTest::MakeScratchDir("outside");
    const std::string outsideFile = outside + "/x.ovn";
    ASSERT_EQ(Oracle({"write", outsideFile, "4", "7"}).exitCode, 0);
    Write("x.ovn", 4, 8);
    Write("supplemental/a.png", 4, 9);
    Write("narration/own.ovn", 5, 1);
    stdfs::create_directory_symlink(outside, In("narration/out"));
    stdfs::create_symlink(outsideFile, In("narration/link.ovn"));
    NarrationLibrary library;
    ListInOrder(library, {"own.ovn", "link.ovn", "out", "out/x.ovn"});
    const Json::Value before = Tree({m_data, outside});

    const Strings paths = {"narration/../x.ovn", outsideFile, "/etc/hosts", "supplemental/a.png",
                           "narration/out/x.ovn", "narration/link.ovn", "narration", "narration\\..\\x.ovn"};
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        const OrvTest::LogCapture log;
        EXPECT_FALSE(library.GetThumbnailImage(path).Valid());
        EXPECT_EQ(library.GetNarrationFormatVersion(path), NarrationLibrary::k_unknownFormatVersion);
        library.SetThumbnailImage(path, PatternRaster(2, 2, 1));
        const Strings warnings = LinesStarting(log.Text(), "W: ");
        EXPECT_EQ(warnings.size(), 3u) << log.Text();
        for (const std::string& warning : warnings)
            EXPECT_TRUE(Contains(warning, "is refused")) << warning;
    }
    {
        const OrvTest::LogCapture log;
        EXPECT_FALSE(library.DoOldFormatNarrationsExist()) << "the old narrations outside are not looked at";
        EXPECT_EQ(LinesStarting(log.Text(), "W: ").size(), 2u) << log.Text();
    }
    for (const std::string name : {"..", ".", ""})
    {
        SCOPED_TRACE("name \"" + name + "\"");
        const OrvTest::LogCapture log;
        std::string given = name;
        EXPECT_TRUE(library
                        .CreateNarrationFile(1, given, OverBytes("r"), 1, {}, {}, OverBytes(""), OverBytes(""), {},
                                             {})
                        .empty());
        EXPECT_EQ(given, name);
        EXPECT_TRUE(library.CreateNarrationFile(Record("x"), name).empty());
        library.UpdateNarrationFile(Record("x"), name);
        EXPECT_EQ(LinesStarting(log.Text(), "W: ").size(), 3u) << log.Text();
    }
    EXPECT_EQ(Tree({m_data, outside}), before);
    EXPECT_EQ(library.GetNarrationFormatVersion("narration/own.ovn"), 5) << "the library's own file still reads";
}
