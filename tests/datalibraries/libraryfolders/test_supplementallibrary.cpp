// The supplemental library's own parts: kinds of files, the active list of
// slides, and pictures brought in (checked by PIL and python's struct).
#include "datalibraries/supplementallibrary/supplementallibrary.h"
#include "orderedlibrarytest.h"

using OrderedLibraryTest::Fixture;
using OrderedLibraryTest::Texts;
using Format = SupplementalLibrary::SupplementalFileFormat;

// GetFileFormat is static and judges the name alone, so this test needs neither the fixture nor
// files on disk.
TEST(SupplementalLibraryKinds, FileFormatAndNames)
{
    // The text after the last dot decides, in upper or lower case. A name without a dot is a
    // FOLDER, while "my.folder" and "name." have one and are Unknown.
    const std::vector<std::pair<const char*, Format>> cases = {
        {"cell.png", SupplementalLibrary::PNG},       {"cell.PnG", SupplementalLibrary::PNG},
        {"clip.Mp4", SupplementalLibrary::MP4},       {"photo.jpg", SupplementalLibrary::Unknown},
        {"clip.mpeg", SupplementalLibrary::Unknown},  {"my.folder", SupplementalLibrary::Unknown},
        {"show", SupplementalLibrary::FOLDER},        {"set.OVC", SupplementalLibrary::OVC},
        {"supplemental/a.b/x.MP4", SupplementalLibrary::MP4}, {"name.", SupplementalLibrary::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SupplementalLibrary::GetFileFormat(c.first), c.second) << c.first;
}

// HasFile compares stems within the name's kind, GetPath whole file names.
TEST_F(Fixture, HasFileAndGetPath)
{
    MakeTree({"supplemental/cell.PNG", "supplemental/show/clip.mp4"});
    SupplementalLibrary library;
    library.ReloadLibrary();
    // The file is cell.PNG: HasFile finds it because both spellings are of kind PNG and the stems
    // match, but GetPath returns an empty string until the case matches too.
    EXPECT_TRUE(library.HasFile("cell.png"));
    EXPECT_EQ(library.GetPath("cell.png"), "");
    EXPECT_EQ(library.GetPath("cell.PNG"), "supplemental/cell.PNG");
    EXPECT_TRUE(library.HasFile("clip.mp4"));
    // A stem clip exists, but as an MP4, and the PNG files are the ones searched here.
    EXPECT_FALSE(library.HasFile("clip.png"));
    // A bare file name is also found in a sub-folder.
    EXPECT_EQ(library.GetPath("clip.mp4"), "supplemental/show/clip.mp4");
}

// The active list: files in index order, sub-folders expanded in place, a
// dotted folder as one entry; the later of two entries with one index; an
// active folder that vanished; the dirty flag; the setting saved once.
TEST_F(Fixture, ActiveList)
{
    MakeTree({"supplemental/a.png", "supplemental/b.mp4", "supplemental/c.ovc", "supplemental/show/1.png",
              "supplemental/show/2.png", "supplemental/show/inner/x.png", "supplemental/dotted.folder/in.png",
              "supplemental/twins/p.png", "supplemental/twins/q.png"});
    // Top level: b.mp4 0, show 1, a.png 2, c.ovc 3, dotted.folder 4, twins 5. In show, 2.png comes
    // before 1.png and inner is last. Both files in twins share 0, so one of them drops out of the
    // active list.
    WriteIndexFile("supplementalLibrary.json",
                   {{"supplemental/a.png", 2}, {"supplemental/b.mp4", 0}, {"supplemental/show", 1},
                    {"supplemental/c.ovc", 3}, {"supplemental/dotted.folder", 4}, {"supplemental/twins", 5},
                    {"supplemental/show/1.png", 1}, {"supplemental/show/2.png", 0}, {"supplemental/show/inner", 2},
                    {"supplemental/show/inner/x.png", 0}, {"supplemental/dotted.folder/in.png", 0},
                    {"supplemental/twins/p.png", 0}, {"supplemental/twins/q.png", 0}});
    // The callback holds a reference to this local counter, so it has to be replaced before the
    // test returns; the last line does that.
    int changed = 0;
    ConfigManager::SetVariableChangedCallback([&changed] { ++changed; });
    SupplementalLibrary library;
    // A library that has loaded no files yet has no changed list to report; the reload sets the
    // flag.
    EXPECT_FALSE(library.GetIsActiveDirectoryDirty());
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
    EXPECT_EQ(Texts(library.GetActiveFilesList()),
              (std::vector<std::string>{"supplemental/b.mp4", "supplemental/show/2.png", "supplemental/show/1.png",
                                        "supplemental/show/inner/x.png", "supplemental/a.png", "supplemental/c.ovc",
                                        "supplemental/dotted.folder", "supplemental/twins/" + Listdir("supplemental/twins")[1]}))
        << "twins: the later of python's listing";

    // Counter and flag are both reset so that the next checks see the effect of SetActiveFilesList
    // alone.
    changed = 0;
    library.SetIsActiveDirectoryDirty(false);
    library.SetActiveFilesList("twins");
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
    EXPECT_EQ(library.GetActivePath().string(), "twins");
    // Python collects the values of all elements with this name, so a list of exactly one value
    // also shows that the setting is not stored twice.
    const Json::Value saved = OrderedLibraryTest::RunPythonJson(R"(
import json, os, sys
import xml.etree.ElementTree as ET
root = ET.parse(os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')).getroot()
print(json.dumps([e.get('value') for e in root.iter() if e.get('name') == 'activeSupplementalDirectory']))
)");
    EXPECT_EQ(Json::FastWriter().write(saved), "[\"twins\"]\n");

    // A new library starts from the saved setting; a folder made does not
    // touch the active list, other changes make it again.
    SupplementalLibrary again;
    again.ReloadLibrary();
    EXPECT_EQ(again.GetActivePath().string(), "twins");
    again.SetIsActiveDirectoryDirty(false);
    // The list is read before the folder is added, to compare it afterwards.
    const std::vector<std::string> twins = Texts(again.GetActiveFilesList());
    again.AddFolder(In("supplemental/twins/more"));
    EXPECT_FALSE(again.GetIsActiveDirectoryDirty());
    EXPECT_EQ(Texts(again.GetActiveFilesList()), twins);
    // The index file gave both files in twins 0, yet the new folder gets 2, the number of entries
    // there before it.
    EXPECT_EQ(again.GetIndexByPath("supplemental/twins/more"), 2);
    again.RemoveFile("supplemental/twins");
    EXPECT_TRUE(again.GetIsActiveDirectoryDirty());
    EXPECT_TRUE(again.GetActiveFilesList().empty()) << "the active folder is gone";
    // The setting outlives its folder: the list is empty, but the path stays until another one is
    // set.
    EXPECT_EQ(again.GetActivePath().string(), "twins");

    // A folder from another system's settings, and one that leads out.
    again.SetActiveFilesList("show\\inner");
    EXPECT_EQ(Texts(again.GetActiveFilesList()), std::vector<std::string>{"supplemental/show/inner/x.png"});
    // A path that leads out is not taken, so the previous one stays, stored with '/' although it
    // was given with '\'.
    again.SetActiveFilesList("../..");
    EXPECT_EQ(again.GetActivePath().string(), "show/inner");
    ConfigManager::SetVariableChangedCallback({});
}

// Pictures are stored upright and at most 1080 pixels on the longer side;
// other files are copied as they are.
TEST_F(Fixture, AddFileStoresSlides)
{
    const std::string outside = OrvTest::MakeScratchDir("pictures");
    // The red corner covers a tenth of each side on a blue ground, so a picture stored flipped or
    // turned would be blue at its top left. The clip holds all 256 byte values, which would reveal
    // any conversion during the copy.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import os, sys
from PIL import Image
for w, h in ((1920, 1080), (4000, 3000), (1080, 1080)):
    image = Image.new('RGB', (w, h), (0, 0, 255))
    image.paste((255, 0, 0), (0, 0, w // 10, h // 10))
    image.save(os.path.join(sys.argv[1], '%dx%d.png' % (w, h)))
open(os.path.join(sys.argv[1], 'clip.mp4'), 'wb').write(bytes(range(256)) * 10)
)",
                                                           {outside});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    SupplementalLibrary library;
    library.ReloadLibrary();
    // The second argument is put in front of the file name, so clip.mp4 is stored as
    // slide_clip.mp4.
    for (const char* name : {"1920x1080.png", "4000x3000.png", "1080x1080.png", "clip.mp4"})
        library.AddFile(outside + "/" + name, "slide_");
    // In a PNG file the width and height are big-endian 32-bit numbers at bytes 16 to 23, so the
    // size is read without a picture library. The two pixels are taken one step in from opposite
    // corners.
    const Json::Value sizes = OrderedLibraryTest::RunPythonJson(R"(
import json, os, struct, sys
from PIL import Image
result = {}
for name in ('1920x1080', '4000x3000', '1080x1080'):
    path = os.path.join(sys.argv[1], 'supplemental', 'slide_%s.png' % name)
    data = open(path, 'rb').read()
    width, height = struct.unpack('>II', data[16:24])
    image = Image.open(path).convert('RGB')
    result[name] = [width, height, image.getpixel((1, 1)), image.getpixel((width - 2, height - 2))]
print(json.dumps(result))
)",
                                                                 {m_data});
    // The longer side becomes 1080 and the other follows, with the fraction dropped: 1080 * 1080 /
    // 1920 = 607.5 gives 607, and 3000 * 1080 / 4000 = 810. A side of exactly 1080 is left alone.
    const std::vector<std::pair<const char*, std::pair<int, int>>> expected = {
        {"1920x1080", {1080, 607}}, {"4000x3000", {1080, 810}}, {"1080x1080", {1080, 1080}}};
    for (const auto& e : expected)
    {
        const Json::Value& s = sizes[e.first];
        EXPECT_EQ(s[0].asInt(), e.second.first) << e.first;
        EXPECT_EQ(s[1].asInt(), e.second.second) << e.first;
        EXPECT_EQ(Json::FastWriter().write(s[2]), "[255,0,0]\n") << e.first << ": the marker stays top left";
        EXPECT_EQ(Json::FastWriter().write(s[3]), "[0,0,255]\n") << e.first;
    }
    EXPECT_EQ(OrvTest::ReadFile(In("supplemental/slide_clip.mp4")), OrvTest::ReadFile(outside + "/clip.mp4"));
    EXPECT_EQ(Texts(library.GetFiles()[SupplementalLibrary::MP4]),
              std::vector<std::string>{"supplemental/slide_clip.mp4"});
    EXPECT_EQ(library.GetFiles()[SupplementalLibrary::PNG].size(), 3u);
    // Each added file goes after the earlier ones, so the path at place i of the active list has
    // index i.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(library.GetIndexByPath(Texts(library.GetActiveFilesList())[static_cast<size_t>(i)]), i);
}

// Files added into a subfolder are numbered within it: none takes the place
// of another in the active list.
TEST_F(Fixture, FilesAddedToASubfolderKeepTheirOwnPlaces)
{
    const std::string outside = OrvTest::MakeScratchDir("subfolderslides");
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        OrvTest::WriteFile(outside + "/" + name, name);
    SupplementalLibrary library;
    library.ReloadLibrary();
    // This file takes index 0 at the top level, so the folder Sub gets 1. Its name is used again
    // inside Sub to show that the two do not clash.
    library.AddFile(outside + "/a.mp4", "");
    library.AddFolder(In("supplemental/Sub"));
    // The trailing '/' makes the prefix a folder. The order c, a, b is not alphabetical, so
    // sorting by name would give a different list.
    for (const char* name : {"c.mp4", "a.mp4", "b.mp4"})
        library.AddFile(outside + "/" + name, "Sub/");
    // a.mp4 has 0 at the top level and comes first; Sub has 1 and is expanded in the order its
    // files were added.
    EXPECT_EQ(Texts(library.GetActiveFilesList()),
              (std::vector<std::string>{"supplemental/a.mp4", "supplemental/Sub/c.mp4", "supplemental/Sub/a.mp4",
                                        "supplemental/Sub/b.mp4"}));
    // Counting starts again at 0 in Sub. Two files there with the same index would leave just one
    // of them in the active list.
    for (const auto& [path, index] : std::vector<std::pair<const char*, int>>{
             {"supplemental/Sub", 1}, {"supplemental/Sub/c.mp4", 0}, {"supplemental/Sub/a.mp4", 1},
             {"supplemental/Sub/b.mp4", 2}})
        EXPECT_EQ(library.GetIndexByPath(path), index) << path;
}
