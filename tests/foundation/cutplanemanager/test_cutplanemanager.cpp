// The cut-plane colours (defaults, recycling, the stored list written by
// plyvel) and the host's custom colours in its configuration file in this
// test's installation folder, read back by python's xml.etree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <glm/vec4.hpp>
#include <leveldb/options.h>

#include "common/testsupport.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/cutplanemanager/customcolors.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace
{
// Opens the store in the folder, creating it if needed. The path is widened character by
// character, which suits plain ASCII paths such as the scratch folders used here.
ProjectIO::DBAccessor OpenStore(const std::string& folder)
{
    ProjectIO::DBAccessor db;
    db.SetPath(std::wstring(folder.begin(), folder.end()));
    leveldb::Options options;
    options.create_if_missing = true;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_TRUE(db.Open(options));
    return db;
}

// What reading gives when no usable colour is found: sixteen times white, 0xFFFFFF.
const std::vector<int32_t> kWhites(16, 0xFFFFFF);

// The host's file: its own settings around two colours.
const char* const kHostFile = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<configuration>\n"
                              "  <startup><supportedRuntime version=\"v4.0\" /></startup>\n"
                              "  <appSettings>\n"
                              "    <add key=\"Theme\" value=\"dark\" />\n"
                              "    <add key=\"CustomColor\" value=\"255\" />\n"
                              "    <!-- the host's note -->\n"
                              "    <add key=\"Server\" value=\"https://example.org/a?b=1&amp;c=2\" />\n"
                              "    <add key=\"CustomColor\" value=\"65280\" />\n"
                              "  </appSettings>\n"
                              "  <runtime />\n"
                              "</configuration>\n";

// Prints "ok" when the file's appSettings hold the host's entries unchanged
// and in order, followed by exactly the colours given, indented with tabs.
const char* const kCheckSaved = R"(
import sys
import xml.etree.ElementTree as ET
path, colours = sys.argv[1], [c for c in sys.argv[2].split(',') if c]
root = ET.parse(path).getroot()
problems = []
settings = root.findall('appSettings')
if root.tag != 'configuration' or len(settings) != 1:
    problems.append('one appSettings under configuration expected')
adds = [(a.get('key'), a.get('value')) for a in settings[0].findall('add')] if settings else []
host = [a for a in adds if a[0] != 'CustomColor']
if host != [('Theme', 'dark'), ('Server', 'https://example.org/a?b=1&c=2')]:
    problems.append('host entries %r' % host)
if adds[len(host):] != [('CustomColor', c) for c in colours] or len(adds) != len(host) + len(colours):
    problems.append('colours %r' % adds)
if [c.tag for c in root] != ['startup', 'appSettings', 'runtime']:
    problems.append('children %r' % [c.tag for c in root])
text = open(path).read()
if colours and '\n\t\t<add key="CustomColor" value="%s" />' % colours[0] not in text:
    problems.append('not indented with tabs')
if 'the host' not in text:
    problems.append('comment lost')
print('; '.join(problems) or 'ok')
)";
} // namespace

// Follows the colour list through its three sources: the built-in defaults, the reordering by
// RecycleColor, and a stored list that replaces the defaults.
TEST(CutPlaneManager, DefaultsRecyclingAndTheStoredList)
{
    // Channels run from 0 to 255 although they are floats, and the stored list below uses the same
    // scale.
    const std::vector<glm::vec4> defaults = {
        {255, 51, 51, 255},  {0, 102, 0, 255}, {255, 153, 51, 255}, {255, 0, 255, 255},   {255, 255, 51, 255},
        {0, 255, 0, 255},    {0, 0, 255, 255}, {255, 153, 204, 255}, {0, 255, 255, 255}, {127, 0, 255, 255}};
    CutPlaneManager manager(nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(manager.GetColor(i), defaults[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
    // The two flags are packed into one number: the low byte is the first of the pair, the next
    // byte the second. 0x0100 therefore gives (false, true) and 0x0001 gives (true, false). A new
    // manager starts with both set.
    manager.SetAreMenusDirty(0x0100);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, true));
    manager.SetAreMenusDirty(0x0001);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, false));

    // Colour 2 goes last; the former colour 3 moves up into its place.
    manager.RecycleColor(2);
    EXPECT_EQ(manager.GetColor(2), glm::vec4(255, 0, 255, 255));
    EXPECT_EQ(manager.GetColor(3), glm::vec4(255, 255, 51, 255));
    EXPECT_EQ(manager.GetColor(9), glm::vec4(255, 153, 51, 255));
    // A copy of the order after the one valid recycle, against which the calls with invalid
    // indexes are compared.
    const std::vector<glm::vec4> recycled = manager.GetColors();
    // With ten colours the last index is 9, so 10 is the first one out of range. Such an index
    // must leave the order alone, and GetColor answers it with a zero vector.
    for (int index : {10, 11, -1})
    {
        manager.RecycleColor(index);
        EXPECT_EQ(manager.GetColors(), recycled) << index;
    }
    EXPECT_EQ(manager.GetColor(10), glm::vec4(0.0f));
    EXPECT_EQ(manager.GetColor(-1), glm::vec4(0.0f));

    // Written by plyvel: an empty list leaves the colours, ten replace them.
    const std::string store = OrvTest::MakeScratchDir("cutplanecolors") + "/store";
    // The record is a count followed by four floats per colour. Colour i is (i, 2i, 3i, 255), so
    // colour 3 reads (3, 6, 9, 255), and a swapped channel or a shifted entry would be noticed.
    const char* const write = R"(
import struct, sys, plyvel
n = int(sys.argv[2])
db = plyvel.DB(sys.argv[1], create_if_missing=True)
db.put(b"default::cutPlanesColorList",
       struct.pack("<i", n) + b"".join(struct.pack("<4f", i, 2 * i, 3 * i, 255) for i in range(n)))
db.close()
print("ok")
)";
    // Both rounds use one store, and the second overwrites the key written by the first. The
    // manager is new in each round, so the empty list is tested against untouched defaults.
    for (int count : {0, 10})
    {
        ASSERT_EQ(OrvTest::RunPython(write, {store, std::to_string(count)}).output, "ok\n");
        ProjectIO::DBAccessor db = OpenStore(store);
        CutPlaneManager stored(nullptr);
        stored.LoadFromDB(db);
        // Closed before the next round, because python opens the same store again and LevelDB
        // allows only one process at a time to hold it.
        db.Close();
        if (count == 0)
        {
            EXPECT_EQ(stored.GetColors(), defaults);
            continue;
        }
        // Stops the test on a wrong size, so that the loop below compares only a list that has all
        // ten entries.
        ASSERT_EQ(stored.GetColors().size(), 10u);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(stored.GetColor(i), glm::vec4(i, 2 * i, 3 * i, 255)) << i;
    }
}

// Every case on the two files of the installation folder (the folder of this
// test program), in one test so that no other test process shares them.
TEST(CustomColors, TheHostsConfigurationFile)
{
    const fs::path install = QX::FileSystem::GetLocationPath(QX::Location::InstallationDir);
    const fs::path first = install / "bin" / "Orvane.exe.config";
    const fs::path fallback = install / "build" / "Debug" / "OrvaneUIShell.exe.config";
    // Deletes the whole bin and build folders under the installation folder, so nothing else may
    // be kept in them. The parent folders are made again at once, because files are written into
    // them and one is listed further down.
    const auto reset = [&]() {
        fs::remove_all(install / "bin");
        fs::remove_all(install / "build");
        fs::create_directories(first.parent_path());
        fs::create_directories(fallback.parent_path());
    };
    const auto put = [](const fs::path& path, const std::string& text) { OrvTest::WriteFile(path.string(), text); };

    struct Case
    {
        const char* name;
        std::string text;                 // of the first file; empty: none
        std::string fallbackText;         // of the fallback file; empty: none
        std::vector<int32_t> read;        // what GetCustomColorsFromConfig gives
        bool warns;                       // a warning names a skipped value
    };
    // Frames for short files. Text that uses wrap without unwrap leaves its elements open and so
    // does not parse.
    const std::string wrap = "<configuration><appSettings>";
    const std::string unwrap = "</appSettings></configuration>";
    // A number may have leading blanks, a sign and trailing text, so " -16" gives -16 and "12abc"
    // gives 12. 2147483648 is one above the largest int32 and is skipped, while -2147483648 just
    // fits. An entry without a value, or with its value placed before the key, adds no colour. The
    // other cases without a usable colour give the sixteen whites.
    const std::vector<Case> cases = {
        {"no colour stored", wrap + "<add key=\"Theme\" value=\"7\"/>" + unwrap, "", kWhites, false},
        {"two colours among other keys", kHostFile, "", {255, 65280}, false},
        {"blanks, sign and trailing text", wrap + "<add key=\"CustomColor\" value=\" -16\"/>" +
                                               "<add key=\"CustomColor\" value=\"12abc\"/>" + unwrap,
         "", {-16, 12}, false},
        {"values that are no int32 are skipped",
         wrap + "<add key=\"CustomColor\" value=\"x9\"/><add key=\"CustomColor\" value=\"2147483648\"/>" +
             "<add key=\"CustomColor\"/><add value=\"5\" key=\"CustomColor\"/>" +
             "<add key=\"CustomColor\" value=\"-2147483648\"/>" + unwrap,
         "", {INT32_MIN}, true},
        {"no appSettings", "<configuration><startup/></configuration>", "", kWhites, false},
        {"another root", "<settings><appSettings><add key=\"CustomColor\" value=\"3\"/></appSettings></settings>", "",
         kWhites, false},
        {"unparsable", wrap + "<add key=\"CustomColor\" value=\"3\"/>", "", kWhites, false},
        {"the fallback file", "", wrap + "<add key=\"CustomColor\" value=\"42\"/>" + unwrap, {42}, false},
        {"neither file", "", "", kWhites, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        reset();
        if (!c.text.empty())
            put(first, c.text);
        if (!c.fallbackText.empty())
            put(fallback, c.fallbackText);
        // Created anew for each case, just before the call, so a warning from an earlier case is
        // not taken for one of this case.
        OrvTest::LogCapture log;
        EXPECT_EQ(GetCustomColorsFromConfig(), c.read);
        // Works in both directions: the warning must appear where a value was skipped, and must
        // not appear in the other cases.
        EXPECT_EQ(log.Text().find("is not a number of 32 bits") != std::string::npos, c.warns) << log.Text();
    }

    // Saving keeps the host's settings and replaces only the colours.
    reset();
    put(first, kHostFile);
    // Both files exist here, so the checks below can show that the first one is used and the
    // fallback stays as it was.
    put(fallback, "<configuration/>");
    SaveCustomColorsToConfig({255, 16711680});
    EXPECT_EQ(GetCustomColorsFromConfig(), (std::vector<int32_t>{255, 16711680}));
    // Python's parser checks the saved file independently of the program's own reader: the host's
    // entries in their order, then the two new colours in place of 255 and 65280, with the comment
    // kept.
    EXPECT_EQ(OrvTest::RunPython(kCheckSaved, {first.string(), "255,16711680"}).output, "ok\n");
    EXPECT_EQ(OrvTest::ReadFile(fallback.string()), "<configuration/>") << "only the file read is written";
    // Saving an empty list removes the colour entries and leaves the host's other settings.
    // Reading then falls back to the sixteen whites.
    SaveCustomColorsToConfig({});
    EXPECT_EQ(GetCustomColorsFromConfig(), kWhites);
    EXPECT_EQ(OrvTest::RunPython(kCheckSaved, {first.string(), ""}).output, "ok\n");

    // Without appSettings one is made; through the fallback when the first
    // file is missing.
    reset();
    put(fallback, "<configuration><startup/></configuration>");
    // Negative numbers are written as signed decimals, so -1 comes back as -1. The new appSettings
    // element goes behind the existing startup element, as the tags printed by python show.
    SaveCustomColorsToConfig({-1, 7});
    // The missing first file must not be created. It would be read in place of the fallback from
    // then on.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(GetCustomColorsFromConfig(), (std::vector<int32_t>{-1, 7}));
    EXPECT_EQ(OrvTest::RunPython(R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print([c.tag for c in root], [(a.get('key'), a.get('value')) for a in root.find('appSettings')])
)",
                                 {fallback.string()})
                  .output,
              "['startup', 'appSettings'] [('CustomColor', '-1'), ('CustomColor', '7')]\n");

    // A file that does not parse, or has another root, stays byte for byte;
    // with neither file nothing is made.
    for (const std::string& text :
         {wrap + "<add key=\"CustomColor\" value=\"3\"/>", std::string("<settings><appSettings/></settings>"),
          std::string()})
    {
        // Starts each round with empty folders, which the count of files at the end depends on.
        reset();
        if (!text.empty())
            put(first, text);
        SaveCustomColorsToConfig({1, 2});
        if (text.empty())
            EXPECT_FALSE(fs::exists(first) || fs::exists(fallback));
        else
            EXPECT_EQ(OrvTest::ReadFile(first.string()), text);
        // Counts the entries of the first file's folder: only the file that was put there, or
        // none. A helper file left behind by an abandoned save would raise the number.
        EXPECT_EQ(std::distance(fs::directory_iterator(first.parent_path()), fs::directory_iterator()),
                  text.empty() ? 0 : 1)
            << "no temporary file is left";
    }
    // Leaves the installation folder without the test's files, so they cannot be picked up later
    // as a real configuration.
    fs::remove_all(install / "bin");
    fs::remove_all(install / "build");
}
