// orvane with files that only the makers' libraries read: without a library
// one line names the setting that points at it; through the fake libraries
// the projects' blocks equal numpy's and a SlideBook capture keeps its
// display settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::k_checkProject;
using HostTest::Q;

namespace
{
std::string MakeVendorInputs()
{
    const std::string folder = OrvTest::MakeScratchDir("vendorinputs");
    const OrvTest::ProcessResult made =
        OrvTest::RunPython(OrvTest::ReadFile(std::string(ORV_VENDOR_SCRIPTS) + "/vendorfixtures.py"), {folder});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return folder;
}

const std::string& VendorInputs()
{
    static const std::string folder = MakeVendorInputs();
    return folder;
}

// The user's settings point the three libraries at the fakes.
void UseFakeLibraries()
{
    ASSERT_EQ(OrvTest::RunCommand(Q(ORV_HOST_PATH) + " --version").exitCode, 0);
    const OrvTest::ProcessResult set = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
for name, library in zip(('nd2SdkLibrary', 'olympusSdkLibrary', 'slidebookSdkLibrary'), sys.argv[1:]):
    text, n = re.subn(r'(name="%s" value=")[^"]*' % name, lambda m: m.group(1) + library, text)
    assert n == 1, name
open(path, 'w').write(text)
)",
                                                          {ORV_FAKE_ND2, ORV_FAKE_OLYMPUS, ORV_FAKE_SLIDEBOOK});
    ASSERT_EQ(set.exitCode, 0) << set.output;
}

// Reads keys of the default experiment from the project's metadata store.
const char* const k_readKeys = R"PY(
import struct, sys
import plyvel
db = plyvel.DB(sys.argv[1], create_if_missing=False)
for key in sys.argv[2:]:
    value = db.get(('default::renders::MultipurposeShader::' + key).encode())
    if value is None:
        print('%s (none)' % key)
    else:
        n = struct.unpack('<i', value[:4])[0]
        print('%s %s' % (key, value[4:4 + n].decode()))
db.close()
)PY";
} // namespace

TEST(VendorCommands, WithoutTheLibrariesOneLineNamesTheSetting)
{
    struct Case
    {
        const char* file;
        const char* setting;
    };
    for (const Case& c : {Case{"scan.nd2", "nd2SdkLibrary"}, Case{"stack.oir", "olympusSdkLibrary"},
                          Case{"slide.vsi", "olympusSdkLibrary"}, Case{"capture.sld", "slidebookSdkLibrary"}})
    {
        SCOPED_TRACE(c.file);
        const std::string out = OrvTest::MakeScratchDir(std::string("missing-") + c.file);
        const OrvTest::ProcessResult run =
            HostTest::RunHost("convert", Q(VendorInputs() + "/" + c.file) + " -o " + Q(out + "/out.orv"));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_NE(lines[0].find(std::string("\"") + c.setting + "\""), std::string::npos) << lines[0];
        EXPECT_FALSE(OrvTest::RunCommand("test -e " + Q(out + "/out.orv")).exitCode == 0);
    }
}

TEST(VendorCommands, ConvertsThroughTheLibraries)
{
    UseFakeLibraries();
    for (const char* file : {"scan.nd2", "stack.oir", "slide.vsi"})
    {
        SCOPED_TRACE(file);
        const std::string stem = std::string(file).substr(0, std::string(file).size() - 4);
        const std::string orv = OrvTest::MakeScratchDir(std::string("converted-") + file) + "/" + stem + ".orv";
        const OrvTest::ProcessResult run =
            HostTest::RunHost("convert", Q(VendorInputs() + "/" + file) + " -o " + Q(orv));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(HostTest::CheckProjectBlocks(orv, VendorInputs() + "/" + stem + ".npy", k_checkProject), "ok\n");
    }
    // --volume belongs to SlideBook files.
    EXPECT_EQ(HostTest::RunHost("convert", Q(VendorInputs() + "/scan.nd2") + " --volume 1 -o " +
                                               Q(OrvTest::MakeScratchDir("novolume") + "/x.orv"))
                  .exitCode,
              1);
}

// A file the library does not open, or describes with a value of the wrong
// kind, is refused in one line that names it and says why.
TEST(VendorCommands, RefusedFilesSayWhy)
{
    UseFakeLibraries();
    const std::string folder = OrvTest::MakeScratchDir("refusedvendor");
    struct Case
    {
        const char* file;
        const char* description;
        const char* said;
    };
    for (const Case& c :
         {Case{"shut.nd2", R"({"open": false})",
               "The ND2 file %s cannot be read: the maker's library does not open it"},
          Case{"wide.nd2", R"({"attributes": {"widthPx": "wide", "heightPx": 4}})",
               "The ND2 file %s cannot be read: its widthPx is not a number of the kind it must be"},
          Case{"empty.nd2", R"({"attributes": {"widthPx": 0, "heightPx": 4}})",
               "The ND2 file %s cannot be read: its image of 0 x 4 pixels has no size"},
          Case{"shut.oir", R"({"open": false})",
               "The Olympus file %s cannot be read: the maker's library does not open it"},
          Case{"shut.sld", R"({"open": false})",
               "The SlideBook file %s cannot be read: the maker's library does not open it"}})
    {
        SCOPED_TRACE(c.file);
        const std::string path = folder + "/" + c.file;
        OrvTest::WriteFile(path, c.description);
        const OrvTest::ProcessResult run = HostTest::RunHost("info", Q(path));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        std::string said = c.said;
        said.replace(said.find("%s"), 2, path);
        const std::vector<std::string> lines = HostTest::ErrorLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << run.output;
        // After the command's own words (of ND2 files the import's look at
        // the file already asks the library).
        const std::string line = lines[0];
        EXPECT_TRUE(line.size() > said.size() && line.compare(line.size() - said.size() - 2, std::string::npos,
                                                              ": " + said) == 0)
            << line;
    }
}

TEST(VendorCommands, ASlideBookCaptureKeepsItsDisplaySettings)
{
    UseFakeLibraries();
    const std::string sld = VendorInputs() + "/capture.sld";
    const OrvTest::ProcessResult info = HostTest::RunHost("info", Q(sld));
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Captures:    2\n"
                               "  0: Overview, 4 x 4 x 2 voxels, 1 channels, 2024-05-06, first look\n"
                               "  1: Cells, 9 x 4 x 3 voxels, 2 channels, 2024-05-07\n"),
              std::string::npos)
        << info.output;

    const std::string folder = OrvTest::MakeScratchDir("capture");
    const OrvTest::ProcessResult run = HostTest::RunHost("convert", Q(sld) + " --volume 1 -o " + Q(folder + "/c.orv"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(HostTest::CheckProjectBlocks(folder + "/c.orv", VendorInputs() + "/capture.npy", k_checkProject), "ok\n");

    const std::string store = folder + "/store";
    ASSERT_EQ(OrvTest::RunCommand("unzip -q " + Q(folder + "/c.ovm") + " -d " + Q(store)).exitCode, 0);
    const OrvTest::ProcessResult keys = OrvTest::RunPython(
        k_readKeys, {store, "u_channelWindowsLow", "u_channelWindowsHigh", "u_channelContrasts", "enabledOptions"});
    ASSERT_EQ(keys.exitCode, 0) << keys.output;
    EXPECT_EQ(keys.output, "u_channelWindowsLow -4.000000 -3.402343 -4.0 -4.0\n"
                           "u_channelWindowsHigh 0.000000 -0.674983 -4.0 -4.0\n"
                           "u_channelContrasts 0.500000 1.250000 1.0 1.0\n"
                           "enabledOptions MAXPROJECTION \n");

    const OrvTest::ProcessResult beyond =
        HostTest::RunHost("convert", Q(sld) + " --volume 2 -o " + Q(folder + "/none.orv"));
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.output.find("no capture 2 (captures 0 to 1)"), std::string::npos) << beyond.output;
}
