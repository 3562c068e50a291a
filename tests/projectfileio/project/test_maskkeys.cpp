// Mask names, colours and tags, the mask settings table and region masks in
// the metadata store; experiments that do not exist.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "annotationfixture.h"

using namespace AnnotationTest;
using ProjectIO::Project;
using ProjectTest::NewProject;

namespace
{
// Drives a project's mask functions and checks each result twice where it can: through the
// project's own getters, and in the raw bytes or items of its metadata store. Colours are ints
// with red in the low byte, which Rgb builds and which match the stored texel order; Texel reads
// one texel past the getters. The tests build up state as they go, so later expectations rest on
// earlier calls. Two Python scripts give an outside view, one parsing the exported table and one
// comparing two stores key by key.
int Rgb(int r, int g, int b)
{
    return r + 256 * g + 65536 * b;
}

// The four bytes of texel id in colour map 1 as stored, or "" when absent.
std::string Texel(Project& p, uint16_t id)
{
    std::string bytes;
    // A stored map is 16 leading bytes and then 65536 texels of four bytes, one for every uint16_t
    // id. Any other length gives "", so the offset below stays inside the buffer: id 65535 starts
    // at 262156 and ends at 262160.
    if (!p.GetDBAccessor().GetRaw("default::maskColorMap::1", &bytes) || bytes.size() != 16 + 262144)
        return "";
    return bytes.substr(16 + 4 * static_cast<size_t>(id), 4);
}

// Printing repr keeps each record on one output line, with a line break inside a name shown as \n.
// newline='' hands line breaks to the csv module untouched.
const char* const k_readTable = R"PY(
import csv, sys
with open(sys.argv[1], newline='') as f:
    for row in csv.reader(f):
        print(repr(row))
)PY";

// The symmetric difference also catches keys that were removed, although the message calls them
// added. Values are compared for keys that both stores hold.
const char* const k_checkNothingWritten = R"PY(
st = Store(sys.argv[1])
baseline = Store(sys.argv[2])
added = sorted(set(st.kv) ^ set(baseline.kv))
changed = sorted(k for k in st.kv if k in baseline.kv and st.kv[k] != baseline.kv[k])
st.check(not added and not changed, 'added %r changed %r' % (added, changed))
st.done()
)PY";
} // namespace

TEST(MaskKeys, NamesColoursAndTags)
{
    Project p = NewProject("masks");
    ProjectIO::DBAccessor db = p.GetDBAccessor();
    // A mask without a name reads back as its id in decimal.
    EXPECT_EQ(p.GetMaskNamesByIDs("default", {3, 12}), (std::vector<std::string>{"3", "12"}));
    p.RenameMask("default", "granule", 12);
    // An empty stored name counts as no name, so 3 still reads as "3" below. The repeated 12 shows
    // that the answer has one entry per requested id, in request order.
    EXPECT_TRUE(db.PutInExperiment("mask::3", std::string()));
    EXPECT_EQ(p.GetMaskNamesByIDs("default", {3, 12, 12}), (std::vector<std::string>{"3", "granule", "granule"}));
    p.ResetMaskNames("default", {12});
    EXPECT_EQ(p.GetMaskNamesByIDs("default", {12}), std::vector<std::string>{"12"});

    // Without a stored map the palette gives the colour, alpha 0.
    EXPECT_EQ(p.GetMaskIdColorMap("default", {25, 0, 25, 65535}),
              (std::map<uint16_t, int>{{0, Rgb(255, 0, 0)}, {25, 65408}, {65535, Rgb(255, 0, 192)}}));
    // Four bytes per id, in the order of the ids. The fourth byte is not taken as alpha: 300 is
    // given 99 and reads back with a top byte of 0. Id 301, not named here, keeps its palette
    // colour in the map that this call creates.
    p.UpdateMaskColorMap("default", {300, 65535}, {10, 20, 30, 99, 1, 2, 3, 4});
    EXPECT_EQ(p.GetMaskIdColorMap("default", {300, 65535, 301}),
              (std::map<uint16_t, int>{{300, Rgb(10, 20, 30)}, {301, Rgb(0, 255, 64)}, {65535, Rgb(1, 2, 3)}}));
    // A stored alpha is kept by later updates and comes back in the top byte.
    std::string bytes;
    ASSERT_TRUE(db.GetRaw("default::maskColorMap::1", &bytes));
    // Byte 3 of a texel is its alpha; for id 300 that is byte 16 + 1200 + 3 = 1219 of the item.
    bytes[16 + 4 * 300 + 3] = static_cast<char>(0x80);
    ASSERT_TRUE(db.PutRaw("default::maskColorMap::1", bytes));
    p.UpdateMaskColorMap("default", {300}, {7, 8, 9, 0});
    EXPECT_EQ(Texel(p, 300), std::string("\x07\x08\x09\x80", 4));
    // With alpha 0x80 the top bit is set, so the int is negative; hence the unsigned literal and
    // the cast.
    EXPECT_EQ(p.GetMaskIdColorMap("default", {300}).at(300), static_cast<int>(0x80090807u));

    // Too few colour bytes: refused, nothing written.
    const std::string before = Texel(p, 5);
    OrvTest::LogCapture log;
    // Two ids need eight bytes and seven are given. Id 5 has its full four, yet it is not changed
    // either: the call is refused as a whole.
    p.UpdateMaskColorMap("default", {5, 6}, {1, 2, 3, 4, 5, 6, 7});
    EXPECT_NE(log.Text().find("Mask colours refused"), std::string::npos);
    EXPECT_EQ(Texel(p, 5), before);
    // A map of another shape counts as absent.
    Raster small = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(16, 16, 1));
    // The last argument of the colour calls picks the map, here 2. This raster is 16 x 16, far
    // short of 65536 texels, so reads fall back to the palette. The update then starts from the
    // palette too, which is why id 2 has a proper colour afterwards.
    ASSERT_TRUE(db.PutInExperiment("maskColorMap::2", small));
    EXPECT_EQ(p.GetMaskIdColorMap("default", {1}, 2).at(1), Rgb(128, 255, 0));
    p.UpdateMaskColorMap("default", {1}, {9, 9, 9, 9}, 2);
    EXPECT_EQ(p.GetMaskIdColorMap("default", {1, 2}, 2),
              (std::map<uint16_t, int>{{1, Rgb(9, 9, 9)}, {2, Rgb(0, 255, 255)}}));

    // Each step holds a label, the call, its expected return value, then the expected vocabulary
    // and the expected tags of mask 7. Steps build on each other, so their order matters. One
    // unknown tag refuses the whole add, while a delete succeeds if at least one tag was there.
    // Deleting from the vocabulary leaves the tag on the mask, from which it can still be removed.
    const std::vector<TagStep> steps = {
        {"create", [&] { return p.CreateMaskTag("default", "nucleus"); }, true, {"nucleus"}, {}},
        {"create again", [&] { return p.CreateMaskTag("default", "nucleus"); }, false, {"nucleus"}, {}},
        {"add with an unknown tag", [&] { return p.AddTagsToMask("default", {"nucleus", "other"}, 7); }, false,
         {"nucleus"}, {}},
        {"add twice in one call", [&] { return p.AddTagsToMask("default", {"nucleus", "nucleus"}, 7); }, true,
         {"nucleus"}, {"nucleus"}},
        {"add again", [&] { return p.AddTagsToMask("default", {"nucleus"}, 7); }, false, {"nucleus"}, {"nucleus"}},
        {"add nothing", [&] { return p.AddTagsToMask("default", {}, 7); }, false, {"nucleus"}, {"nucleus"}},
        {"delete from vocabulary", [&] { return p.DeleteMaskTags("default", {"nucleus", "absent"}); }, true, {},
         {"nucleus"}},
        {"delete again", [&] { return p.DeleteMaskTags("default", {"nucleus"}); }, false, {}, {"nucleus"}},
        {"remove absent", [&] { return p.RemoveTagsFromMask("default", {"absent"}, 7); }, false, {}, {"nucleus"}},
        {"remove", [&] { return p.RemoveTagsFromMask("default", {"nucleus"}, 7); }, true, {}, {}},
    };
    RunTagSteps(
        steps, [&] { return p.GetMaskTags("default"); }, [&] { return p.GetMaskTagsByID("default", 7); });

    // Name and tags go in the current experiment; the colour stays.
    p.AddExperiment("run2");
    // Mask 300 gets a name in both experiments, so that the removal below, which takes no
    // experiment name, shows which one it touches: run2, current at that point.
    p.RenameMask("default", "kept", 300);
    p.RenameMask("run2", "dropped", 300);
    ASSERT_TRUE(p.CreateMaskTag("run2", "t"));
    ASSERT_TRUE(p.AddTagsToMask("run2", {"t"}, 300));
    p.RemoveMaskNameAndTagsByID(300);
    EXPECT_EQ(p.GetMaskNamesByIDs("run2", {300}), std::vector<std::string>{"300"});
    EXPECT_TRUE(p.GetMaskTagsByID("run2", 300).empty());
    EXPECT_EQ(p.GetMaskNamesByIDs("default", {300}), std::vector<std::string>{"kept"});
    EXPECT_EQ(p.GetMaskIdColorMap("default", {300}).at(300), static_cast<int>(0x80090807u));
}

TEST(MaskKeys, SettingsTableRoundTripsNamesThatNeedQuoting)
{
    const std::string dir = OrvTest::MakeScratchDir("table");
    Project p = NewProject("table");
    // The three names hold a comma, double quotes and a line break, each of which forces quoting
    // in a CSV field.
    p.RenameMask("default", "cells, left", 12);
    p.RenameMask("default", "the \"big\" one", 300);
    p.RenameMask("default", "two\nlines", 7);
    p.UpdateMaskColorMap("default", {12, 300, 7}, {1, 2, 3, 0, 40, 50, 60, 0, 255, 254, 253, 0});
    // Unsorted, with 12 twice and 3 neither named nor coloured. The table comes out sorted by id
    // with one row per id, and 3 is written with its fallback name and palette colour.
    const std::vector<uint16_t> ids{300, 12, 7, 3, 12};
    ASSERT_TRUE(p.ExportMaskSettingsCSV("default", ids, dir + "/masks.csv"));
    EXPECT_EQ(OrvTest::RunPython(k_readTable, {dir + "/masks.csv"}).output,
              "['id', 'name', 'r', 'g', 'b']\n"
              "['3', '3', '128', '0', '255']\n"
              "['7', 'two\\nlines', '255', '254', '253']\n"
              "['12', 'cells, left', '1', '2', '3']\n"
              "['300', 'the \"big\" one', '40', '50', '60']\n");

    p.AddExperiment("copy");
    ASSERT_TRUE(p.ImportMaskSettingsCSV("copy", dir + "/masks.csv"));
    // Both getters are asked with the same ids, so fallback values must agree as well as stored
    // ones.
    EXPECT_EQ(p.GetMaskNamesByIDs("copy", ids), p.GetMaskNamesByIDs("default", ids));
    EXPECT_EQ(p.GetMaskIdColorMap("copy", ids), p.GetMaskIdColorMap("default", ids));

    // The table is replaced whole; a folder that is not there fails.
    EXPECT_FALSE(p.ExportMaskSettingsCSV("default", ids, dir + "/missing/masks.csv"));
    EXPECT_FALSE(p.ImportMaskSettingsCSV("default", dir + "/missing/masks.csv"));
}

TEST(MaskKeys, SettingsTableImportsWhatItCanAndAlwaysWritesTheMap)
{
    struct Case
    {
        const char* what;
        const char* table;
        std::map<std::string, std::string> names; // items that must hold these names
        std::vector<std::string> absent;          // items that must not exist
        std::map<uint16_t, int> colors;
        // Whether the import must log that a row "is skipped".
        bool logged;
    };
    // A bad row loses both name and colour, and the rows after it still count. 70000 does not fit
    // an id, and mask::4464 (70000 - 65536) must be absent to show that it was not wrapped. Id 007
    // is stored as mask::7. In the unquoted table the expectations fit rows counted without their
    // empty fields: 10,,,ten,4,5,6 has five left and is taken, 9,,1,2,3 has four and 8,a,b,1,2,3
    // has six, and both are passed over without a log line.
    const std::vector<Case> cases = {
        {"header only", "id,name,r,g,b\n", {}, {"mask::1"}, {{1, Rgb(128, 255, 0)}}, false},
        {"leading zeros", "id,name,r,g,b\n007,seven,1,2,3\n", {{"mask::7", "seven"}}, {"mask::007"},
         {{7, Rgb(1, 2, 3)}}, false},
        {"a bad number",
         "id,name,r,g,b\r\n4,four,1,2,x\r\n5,five,5,5,5\r\n70000,big,1,1,1\r\n6,six,300,0,0\r\n",
         {{"mask::5", "five"}},
         {"mask::4", "mask::70000", "mask::4464", "mask::6"},
         {{4, Rgb(255, 112, 64)}, {5, Rgb(5, 5, 5)}, {6, Rgb(64, 208, 255)}},
         true},
        {"earlier unquoted table",
         "header\n\n8,a,b,1,2,3\n9,,1,2,3\n10,,,ten,4,5,6\n11, spaced name ,7,8,9\n",
         {{"mask::10", "ten"}, {"mask::11", " spaced name "}},
         {"mask::8", "mask::9"},
         {{10, Rgb(4, 5, 6)}, {11, Rgb(7, 8, 9)}, {8, Rgb(255, 192, 128)}},
         false},
        {"quoted name with a line break", "id,name,r,g,b\n12,\"a,\"\"b\"\"\nc\",1,1,1\n13,\"\",2,2,2\n",
         {{"mask::12", "a,\"b\"\nc"}}, {}, {{12, Rgb(1, 1, 1)}, {13, Rgb(2, 2, 2)}}, false},
    };
    for (const Case& k : cases)
    {
        const std::string dir = OrvTest::MakeScratchDir("import");
        OrvTest::WriteFile(dir + "/t.csv", k.table);
        // A new project for each case keeps names and colours of one table out of the next.
        Project p = NewProject("import");
        OrvTest::LogCapture log;
        // The import succeeds even when rows are skipped.
        EXPECT_TRUE(p.ImportMaskSettingsCSV("default", dir + "/t.csv")) << k.what;
        EXPECT_EQ(log.Text().find("is skipped") != std::string::npos, k.logged) << k.what << log.Text();
        ProjectIO::DBAccessor db = p.GetDBAccessor();
        // The default "<absent>" tells a missing item from one that holds an empty string.
        for (const auto& name : k.names)
            EXPECT_EQ(db.GetInExperiment(name.first, "<absent>"), name.second) << k.what;
        for (const std::string& item : k.absent)
            EXPECT_EQ(db.GetInExperiment(item, "<absent>"), "<absent>") << k.what << " " << item;
        // Texel gives "" without a stored map, so this proves that the map was written, even for a
        // table with no rows. The explicit length keeps the zero bytes in the expected string.
        EXPECT_EQ(Texel(p, 0), std::string("\xff\0\0\0", 4)) << k.what;
        for (const auto& color : k.colors)
            EXPECT_EQ(p.GetMaskIdColorMap("default", {color.first}).at(color.first), color.second)
                << k.what << " " << color.first;
    }
}

TEST(MaskKeys, RegionMasksTakeTheBlockSize)
{
    const std::string dir = OrvTest::MakeScratchDir("region");
    ProjectTest::Created c = ProjectTest::CreateStandard(dir, "region");
    c.project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(6, 4, 2), 1, 0);
    // Half the block size on every axis. The stored raster must come back as 6 x 4 x 2, still R16
    // and with its first value unchanged.
    Raster mask = Raster::ConstructEmpty(Raster::R16, glm::ivec3(3, 2, 1));
    mask.GetData()[0] = 9;
    ASSERT_TRUE(c.project.SetMaskRaster(mask, 4, "default"));
    const Raster stored = c.project.GetDBAccessor().GetInExperiment("roiMask::4", Raster());
    EXPECT_EQ(stored.GetDataType(), Raster::R16);
    EXPECT_EQ(stored.GetSize(), glm::ivec3(6, 4, 2));
    EXPECT_EQ(stored.GetData()[0], 9);
    EXPECT_FALSE(c.project.SetMaskRaster(mask, 5, "nowhere"));
}

// Two projects are written alike, except that one also receives calls naming an unknown
// experiment. Their stores must then be equal, which is the check for the calls that return
// nothing, such as DeleteCounts, RenameMask and SetTagOpacity.
TEST(MaskKeys, AnExperimentThatDoesNotExistGetsNothingWritten)
{
    const Annotated baseline = WriteAnnotated("baseline", {});
    const Annotated a = WriteAnnotated("nowhere", [](Project& p) {
        const std::string x = "nowhere";
        OrvTest::LogCapture log;
        EXPECT_EQ(p.GetNumberOfCounts(x), 0);
        p.DeleteCounts(x);
        EXPECT_EQ(p.GetNumberOfTraces(x), 0);
        p.DeleteTraces(x);
        EXPECT_EQ(p.GetNumberOfOnionSeries(x), 0);
        p.DeleteOnionSeries(x);
        EXPECT_EQ(p.GetNumberOfMeasurements(x), 0);
        p.DeleteMeasurements(x);
        EXPECT_EQ(p.GetNumberOfSkeletonNodes(x), 0);
        p.DeleteSkeletons(x);
        EXPECT_EQ(p.GetNumberOfMVDPoints(x), 0);
        p.DeleteMultivariateData(x);
        EXPECT_FALSE(p.CreateLabel(x, "a"));
        EXPECT_FALSE(p.DeleteLabel(x, "a"));
        EXPECT_TRUE(p.GetLabels(x).empty());
        EXPECT_FALSE(p.SetPDB(x, "1abc", glm::mat4(1.0f)));
        EXPECT_TRUE(p.GetPDBs(x).empty());
        EXPECT_FALSE(p.DeletePDB(x, "1abc"));
        EXPECT_FALSE(p.CreateMaskTag(x, "t"));
        EXPECT_FALSE(p.DeleteMaskTags(x, {"t"}));
        EXPECT_FALSE(p.AddTagsToMask(x, {"t"}, 1));
        EXPECT_FALSE(p.RemoveTagsFromMask(x, {"t"}, 1));
        EXPECT_TRUE(p.GetMaskTags(x).empty());
        EXPECT_TRUE(p.GetMaskTagsByID(x, 1).empty());
        p.RenameMask(x, "n", 1);
        p.ResetMaskNames(x, {1});
        // Empty, not the fallback "1": the decimal name and the palette colour are given for
        // unnamed masks of an experiment that exists.
        EXPECT_TRUE(p.GetMaskNamesByIDs(x, {1}).empty());
        EXPECT_TRUE(p.GetMaskIdColorMap(x, {1}).empty());
        p.UpdateMaskColorMap(x, {1}, {1, 2, 3, 4});
        EXPECT_FALSE(p.ExportMaskSettingsCSV(x, {1}, OrvTest::ScratchRoot() + "/nowhere.csv"));
        EXPECT_FALSE(p.ImportMaskSettingsCSV(x, OrvTest::ScratchRoot() + "/nowhere.csv"));
        EXPECT_EQ(p.GetMinROIPoint(x), glm::vec3(0.0f));
        EXPECT_EQ(p.GetMaxROIPoint(x), glm::vec3(0.0f));
        EXPECT_TRUE(p.GetMeshNamesAndSizes(x).empty());
        EXPECT_FALSE(p.SetMeshColor(x, "m", 0));
        EXPECT_FALSE(p.RandomizeMeshColors(x));
        EXPECT_TRUE(p.GetMeshColors(x).empty());
        EXPECT_FALSE(p.CreateTag(x, "t"));
        EXPECT_FALSE(p.DeleteTag(x, "t"));
        EXPECT_FALSE(p.AddTagToMesh(x, "t", "m"));
        EXPECT_FALSE(p.RemoveTagFromMesh(x, "t", "m"));
        EXPECT_TRUE(p.GetTags(x).empty());
        EXPECT_TRUE(p.GetMeshTags(x, "m").empty());
        p.SetTagOpacity(x, "t", 0.5f);
        EXPECT_FALSE(p.ExportMeshReviewJSON(x, OrvTest::ScratchRoot() + "/nowhere.json"));
        EXPECT_FALSE(p.ImportMeshReviewJSON(x, OrvTest::ScratchRoot() + "/nowhere.json"));
        // Searched once after all the calls, so one occurrence is enough.
        EXPECT_NE(log.Text().find("Specified dbAccessor directory does not exist"), std::string::npos);
    });
    // The refused export must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(OrvTest::ScratchRoot() + "/nowhere.csv"));
    // The unpacked baseline is the script's second argument, next to the store under test.
    EXPECT_EQ(CheckArchive(a, k_checkNothingWritten, {ProjectTest::Unzip(baseline.Archive(), "baseline-store")}),
              "ok\n");
}
