// "orvane library", "orvane pack" and "orvane unpack" as a user runs them:
// exit status, what they print and what they leave on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

namespace
{
namespace stdfs = std::filesystem;

struct LibraryRun
{
    int status;
    std::string output; // standard output
    std::string all;    // standard output and standard error
};

class LibraryCommands : public ::testing::Test
{
protected:
    void SetUp() override { m_programData = OrvTest::MakeScratchDir("programdata"); }

    LibraryRun Orvane(const std::string& arguments) const
    {
        // Run once: a command that changes files (unpack) would find its own
        // work the second time.
        const std::string errors = m_programData + "/stderr.txt";
        const std::string command = "ORVANE_PROGRAM_DATA=" + Q(m_programData) + " " + Q(ORV_HOST_PATH) + " " +
                                    arguments + " </dev/null 2>" + Q(errors);
        const OrvTest::ProcessResult out = OrvTest::RunCommand(command);
        return {out.exitCode, out.output, out.output + OrvTest::ReadFile(errors)};
    }

    // A converted project dir/name/name.orv; in this test's library when
    // joining (else in the case's own).
    std::string Convert(const std::string& dir, const std::string& name, bool joining = false) const
    {
        const OrvTest::ProcessResult made = OrvTest::RunPython(
            OrvTest::ReadFile(std::string(ORV_CONVERSION_SCRIPTS) + "/makestack.py"),
            {dir + "/" + name + "-stack", "40", "30", "9", "uint16", "1", "5", "multipage"});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        const std::string orv = dir + "/" + name + "/" + name + ".orv";
        const OrvTest::ProcessResult converted = OrvTest::RunCommand(
            (joining ? "ORVANE_PROGRAM_DATA=" + Q(m_programData) + " " : std::string()) + Q(ORV_HOST_PATH) +
            " convert " + Q(dir + "/" + name + "-stack.tif") + " -o " + Q(orv) + " 2>&1");
        EXPECT_EQ(converted.exitCode, 0) << converted.output;
        return orv;
    }

    std::string m_programData;
};

std::string ArchiveNames(const std::string& archive)
{
    return OrvTest::RunPython("import sys, zipfile\nprint(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
                              {archive})
        .output;
}

std::string Sha256(const std::string& path)
{
    const OrvTest::ProcessResult r = OrvTest::RunCommand("sha256sum " + Q(path));
    return r.exitCode == 0 ? r.output.substr(0, 64) : "missing " + path;
}
} // namespace

TEST_F(LibraryCommands, PackListAndUnpack)
{
    const std::string dir = OrvTest::MakeScratchDir("pack");
    const std::string orv = Convert(dir, "cells");
    stdfs::create_directories(dir + "/cells/cells_meshes/default");
    OrvTest::WriteFile(dir + "/cells/cells_meshes/default/nucleus.obj", "v 0 0 0\n");

    // Files of a known time: their entries carry it.
    const OrvTest::ProcessResult dated = OrvTest::RunPython(R"(
import os, sys, time
moment = time.mktime((2021, 3, 4, 5, 6, 8, 0, 0, -1))
for path in sys.argv[1:]:
    os.utime(path, (moment, moment))
)",
                                                            {orv, dir + "/cells/cells_meshes/default/nucleus.obj"});
    ASSERT_EQ(dated.exitCode, 0) << dated.output;
    // An older archive of that name is replaced by the new one.
    const std::string archive = dir + "/cells.orvz";
    OrvTest::WriteFile(archive, "an old archive");
    const LibraryRun packed = Orvane("pack " + Q(orv) + " -o " + Q(archive));
    ASSERT_EQ(packed.status, 0) << packed.all;
    EXPECT_EQ(packed.output, "Wrote " + archive + "\n");
    EXPECT_EQ(ArchiveNames(archive),
              "cells.orv cells.ovm cells_meshes/ cells_meshes/default/ cells_meshes/default/nucleus.obj\n");
    // Each entry is dated, as Python's zipfile reads it: a real day, and
    // the file's own time for those whose time is known.
    const OrvTest::ProcessResult dates = OrvTest::RunPython(R"(
import sys, time, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    year, month, day = info.date_time[:3]
    assert 1 <= month <= 12 and 1 <= day <= 31 and year >= 2021, (info.filename, info.date_time)
    if info.filename in ('cells.orv', 'cells_meshes/default/nucleus.obj'):
        assert info.date_time == (2021, 3, 4, 5, 6, 8), (info.filename, info.date_time)
print('dated')
)",
                                                            {archive});
    EXPECT_EQ(dates.output, "dated\n");

    const LibraryRun listed = Orvane("library");
    ASSERT_EQ(listed.status, 0) << listed.all;
    EXPECT_EQ(listed.output, "# library: " + m_programData + "/OrvaneProjectsLibrary.json\n"
                             "# name\tfolder\tdata type\tsigned\tpath\n"
                             "cells\t\t\tno\t" + orv + "\n");

    // Packing again finds the entry instead of adding one.
    EXPECT_EQ(Orvane("pack " + Q(orv) + " -o " + Q(dir + "/again.orvz")).status, 0);
    EXPECT_EQ(OrvTest::SplitLines(Orvane("library").output).size(), 3u);

    const LibraryRun unpacked = Orvane("unpack " + Q(archive) + " -o " + Q(dir + "/elsewhere"));
    ASSERT_EQ(unpacked.status, 0) << unpacked.all;
    EXPECT_EQ(unpacked.output, dir + "/elsewhere/cells.orv\n");
    EXPECT_EQ(Sha256(dir + "/elsewhere/cells.orv"), Sha256(orv));
    EXPECT_EQ(OrvTest::ReadFile(dir + "/elsewhere/cells_meshes/default/nucleus.obj"), "v 0 0 0\n");
    // By default into a folder named after the archive.
    EXPECT_EQ(Orvane("unpack " + Q(dir + "/again.orvz")).output, dir + "/again/cells.orv\n");

    // Over a project of that name already there: refused in one line,
    // every file as it was (its metadata may hold work done since); with
    // --force the archive's project takes its place whole.
    OrvTest::WriteFile(dir + "/elsewhere/cells.ovm", "work since the archive");
    const std::string before = Sha256(dir + "/elsewhere/cells.orv") + Sha256(dir + "/elsewhere/cells.ovm");
    const LibraryRun over = Orvane("unpack " + Q(archive) + " -o " + Q(dir + "/elsewhere"));
    EXPECT_EQ(over.status, 1) << over.all;
    EXPECT_EQ(OrvTest::SplitLines(over.all).size(), 1u) << over.all;
    EXPECT_NE(over.all.find("already holds cells.orv"), std::string::npos) << over.all;
    EXPECT_EQ(Sha256(dir + "/elsewhere/cells.orv") + Sha256(dir + "/elsewhere/cells.ovm"), before);
    const LibraryRun forced = Orvane("unpack " + Q(archive) + " -o " + Q(dir + "/elsewhere") + " --force");
    ASSERT_EQ(forced.status, 0) << forced.all;
    EXPECT_NE(OrvTest::ReadFile(dir + "/elsewhere/cells.ovm"), "work since the archive");
    EXPECT_EQ(Sha256(dir + "/elsewhere/cells.orv"), Sha256(orv));
    EXPECT_EQ(OrvTest::ReadFile(dir + "/elsewhere/cells_meshes/default/nucleus.obj"), "v 0 0 0\n");
}

// A project whose folder was removed leaves its entry behind; a second
// project of that name packs, takes the entry, and its archive unpacks to
// that second project.
TEST_F(LibraryCommands, AGoneProjectGivesItsNameUp)
{
    const std::string first = OrvTest::MakeScratchDir("gone-first");
    const std::string old = Convert(first, "scan");
    ASSERT_EQ(Orvane("pack " + Q(old) + " -o " + Q(first + "/old.orvz")).status, 0);
    stdfs::remove_all(first + "/scan");

    const std::string second = OrvTest::MakeScratchDir("gone-second");
    const std::string orv = Convert(second, "scan");
    const std::string archive = second + "/scan.orvz";
    const LibraryRun packed = Orvane("pack " + Q(orv) + " -o " + Q(archive));
    ASSERT_EQ(packed.status, 0) << packed.all;
    EXPECT_EQ(packed.output, "Wrote " + archive + "\n");
    const LibraryRun listed = Orvane("library");
    EXPECT_EQ(OrvTest::SplitLines(listed.output).back(), "scan\t\t\tno\t" + orv) << listed.all;
    EXPECT_EQ(OrvTest::SplitLines(listed.output).size(), 3u) << listed.all;
    EXPECT_EQ(ArchiveNames(archive), "scan.orv scan.ovm\n");
    const LibraryRun unpacked = Orvane("unpack " + Q(archive) + " -o " + Q(second + "/back"));
    ASSERT_EQ(unpacked.status, 0) << unpacked.all;
    EXPECT_EQ(Sha256(second + "/back/scan.orv"), Sha256(orv));
    // Packing it again finds its own entry.
    EXPECT_EQ(Orvane("pack " + Q(orv) + " -o " + Q(second + "/again.orvz")).status, 0);
}

// A converted project is in the library at once, named as the engine names
// the projects it opens: a second of the same name gets a name of its own,
// and one whose project is gone gives its name to the next.
TEST_F(LibraryCommands, AConvertedProjectJoinsTheLibrary)
{
    const std::string first = Convert(OrvTest::MakeScratchDir("join-first"), "scan", true);
    const std::string second = Convert(OrvTest::MakeScratchDir("join-second"), "scan", true);
    const auto listed = [this] {
        std::vector<std::string> lines = OrvTest::SplitLines(Orvane("library").output);
        lines.erase(lines.begin(), lines.begin() + std::min<size_t>(2, lines.size()));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"scan\t\t16-Bit\tno\t" + first, "scan (2)\t\t16-Bit\tno\t" + second}));
    // The entry holds what the library shows without opening the project:
    // its data type, voxel size and when it was made, as python reads the
    // library's file.
    const OrvTest::ProcessResult entry = OrvTest::RunPython(R"(
import datetime, json, sys
projects = json.load(open(sys.argv[1]))['Projects']
made = datetime.datetime.strptime(projects['scan']['creationDate'], '%Y-%m-%dT%H:%M:%SZ')
age = datetime.datetime.utcnow() - made
print(projects['scan']['dataType'], projects['scan']['voxelSize'], 0 <= age.total_seconds() < 600)
)",
                                                            {m_programData + "/OrvaneProjectsLibrary.json"});
    EXPECT_EQ(entry.output, "16-Bit 1,1,1 True\n");
    // Packing finds the entry the conversion made.
    EXPECT_EQ(Orvane("pack " + Q(second) + " -o " + Q(m_programData + "/second.orvz")).status, 0);
    EXPECT_EQ(listed().size(), 2u);

    stdfs::remove_all(stdfs::path(first).parent_path());
    const std::string third = Convert(OrvTest::MakeScratchDir("join-third"), "scan", true);
    EXPECT_EQ(listed(),
              (std::vector<std::string>{"scan\t\t16-Bit\tno\t" + third, "scan (2)\t\t16-Bit\tno\t" + second}));
}

TEST_F(LibraryCommands, FailuresSayWhyAndKeepWhatWasThere)
{
    const std::string dir = OrvTest::MakeScratchDir("failures");
    const std::string orv = Convert(dir, "scan");
    OrvTest::WriteFile(dir + "/kept.orvz", "kept");

    struct Case
    {
        std::string arguments;
        int status;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"pack", 2, "pack needs a project and -o ARCHIVE"},
        {"pack " + Q(dir + "/nothing.orv") + " -o " + Q(dir + "/a.orvz"), 1, "is not an Orvane project"},
        {"pack " + Q(orv) + " -o " + Q(dir + "/no/folder/a.orvz"), 1, "destination file is invalid"},
        {"unpack", 2, "unpack needs an archive"},
        {"unpack " + Q(dir + "/kept.orvz"), 1, "is not a readable archive"},
        {"unpack " + Q(dir + "/missing.orvz"), 1, "is not a file"},
    };
    for (const Case& c : cases)
    {
        const LibraryRun run = Orvane(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.all;
        EXPECT_NE(run.all.find(c.said), std::string::npos) << c.arguments << "\n" << run.all;
    }
    EXPECT_EQ(OrvTest::ReadFile(dir + "/kept.orvz"), "kept");

    // The project joined the library on its way; another project of the
    // same name cannot take its entry.
    const std::string other = Convert(OrvTest::MakeScratchDir("other"), "scan");
    const LibraryRun clash = Orvane("pack " + Q(other) + " -o " + Q(dir + "/kept.orvz"));
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.all.find("the library holds another project named scan (" + orv + ")"), std::string::npos)
        << clash.all;
    EXPECT_EQ(OrvTest::ReadFile(dir + "/kept.orvz"), "kept");

    // An archive without a project at its top unpacks, but names none.
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').writestr('sub/x.orv', 'x')\n", {dir + "/deep.zip"});
    ASSERT_EQ(made.exitCode, 0);
    const LibraryRun deep = Orvane("unpack " + Q(dir + "/deep.zip"));
    EXPECT_EQ(deep.status, 1);
    EXPECT_NE(deep.all.find("holds no project file"), std::string::npos) << deep.all;
    EXPECT_EQ(OrvTest::ReadFile(dir + "/deep/sub/x.orv"), "x");
    // Entries that would leave the folder fail the command.
    const OrvTest::ProcessResult hostile = OrvTest::RunPython(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nz.writestr('p.orv', 'p')\n"
        "z.writestr('..\\\\escape.txt', 'x')\n",
        {dir + "/hostile.zip"});
    ASSERT_EQ(hostile.exitCode, 0);
    const LibraryRun refused = Orvane("unpack " + Q(dir + "/hostile.zip"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.all.find("could not be unpacked"), std::string::npos) << refused.all;
    EXPECT_FALSE(stdfs::exists(dir + "/escape.txt"));
}
