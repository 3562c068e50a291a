// "orvane live" as a user runs it: an acquisition writes into a folder while
// the command grows the project, Ctrl-C stops it, and the project left
// behind holds every time point.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commandscripts.h"
#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::k_conversionScripts;

namespace
{
namespace stdfs = std::filesystem;
const std::string k_live = std::string(ORV_CONVERSION_SCRIPTS) + "/live";
} // namespace

TEST(LiveCommand, GrowsTheProjectUntilInterrupted)
{
    const std::string dir = OrvTest::MakeScratchDir("livecommand");
    const std::string folder = dir + "/acquisition";
    const std::string sources = dir + "/sources";
    stdfs::create_directories(folder);
    stdfs::create_directories(sources);
    const std::string orv = dir + "/grown.orv";
    OrvTest::WriteFile(dir + "/writer.py", OrvTest::ReadFile(k_live + "/livewriter.py"));

    // The command runs while the writer writes three time points; once they
    // have had time to settle it gets SIGINT, as from Ctrl-C.
    const OrvTest::ProcessResult r = OrvTest::RunCommand(
        "( " + OrvTest::ShellQuote(ORV_HOST_PATH) + " live " + OrvTest::ShellQuote(orv) + " --folder " +
        OrvTest::ShellQuote(folder) + " --files-per-image 1 >" + OrvTest::ShellQuote(dir + "/out.txt") +
        " 2>&1 </dev/null & pid=$!; /usr/bin/python3 " + OrvTest::ShellQuote(dir + "/writer.py") + " " +
        OrvTest::ShellQuote(folder) + " " + OrvTest::ShellQuote(sources) +
        " 3 21 10 3 uint8 5 4 50 800 20000 >/dev/null; for i in $(seq 100); do grep -q 'Time point 2' " +
        OrvTest::ShellQuote(dir + "/out.txt") + " && break; sleep 0.1; done; kill -INT $pid; wait $pid; "
        "echo status $? )");
    EXPECT_EQ(r.output, "status 0\n");
    const std::vector<std::string> lines = OrvTest::SplitLines(OrvTest::ReadFile(dir + "/out.txt"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Made the empty project " + orv + ".");
    // A loaded machine may convert a time point later than the next one is
    // written: the one in between then repeats the one before, and the
    // count says so. The newest is always converted.
    const std::string stopped = "Stopped: " + orv + " holds 3 time points, ";
    ASSERT_EQ(lines.back().rfind(stopped, 0), 0u) << lines.back();
    const std::string dropped = lines.back().substr(stopped.size());
    EXPECT_TRUE(dropped == "0 dropped." || dropped == "1 dropped.") << lines.back();

    const OrvTest::ProcessResult expected = OrvTest::RunPython(
        OrvTest::ReadFile(k_live + "/livestack.py"),
        {orv, dir + "/expected.npy", sources + "/0.npy", sources + "/1.npy", sources + "/2.npy"});
    EXPECT_EQ(expected.output, dropped == "0 dropped." ? "repeats: \n" : "repeats: 1\n");
    const OrvTest::ProcessResult check = OrvTest::RunPython(OrvTest::ReadFile(k_conversionScripts + "/checkproject.py"),
                                                            {orv, dir + "/expected.npy", "24", "12", "4", "0"});
    EXPECT_EQ(check.output, "ok\n");
    // The files' size of a voxel (20,000 per centimetre) is the project's.
    const OrvTest::ProcessResult info =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " info " + OrvTest::ShellQuote(orv) + " 2>&1");
    EXPECT_NE(info.output.find("Voxel size:  0.5 x 0.5 x 0.5 \xC2\xB5m\n"), std::string::npos) << info.output;
}

TEST(LiveCommand, RefusesBadInputWithOneLine)
{
    const std::string dir = OrvTest::MakeScratchDir("livebad");
    stdfs::create_directories(dir + "/acquisition");
    OrvTest::WriteFile(dir + "/notaproject.orv", "these are not the bytes of a project");
    const std::string folder = OrvTest::ShellQuote(dir + "/acquisition");
    struct Case
    {
        std::string arguments, line;
        // 1: the job failed; 2: the command line was wrong.
        int status;
    } cases[] = {
        {dir + "/a.orv --folder " + dir + "/absent --files-per-image 1", "is not a folder", 1},
        {dir + "/a.orv --folder " + folder + " --files-per-image 5", "1 to 4", 2},
        {dir + "/a.orv --folder " + folder + " --files-per-image 0", "1 to 4", 2},
        {dir + "/a.orv --folder " + folder, "--files-per-image is required", 2},
        {dir + "/a.txt --folder " + folder + " --files-per-image 1", "not a project file name", 1},
        {dir + "/notaproject.orv --folder " + folder + " --files-per-image 1", "not a project that can grow", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const OrvTest::ProcessResult r = HostTest::RunHost("live", c.arguments);
        EXPECT_EQ(r.exitCode, c.status) << r.output;
        const std::vector<std::string> errors = HostTest::ErrorLines(r.output);
        ASSERT_EQ(errors.size(), 1u) << r.output;
        EXPECT_NE(errors[0].find(c.line), std::string::npos) << errors[0];
    }
    EXPECT_FALSE(stdfs::exists(dir + "/a.orv"));
}
