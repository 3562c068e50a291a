// `orvane view` as a user runs it under Xvfb: a TIFF is converted beside
// itself and shown until a synthetic Escape, with the look options taken and
// the engine freed once; a missing or damaged project, or a render option
// the render lacks, is refused with one line and a non-zero status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"

namespace
{
namespace stdfs = std::filesystem;

OrvTest::ProcessResult View(const std::string& arguments)
{
    return HostTest::RunHost("view", arguments);
}

using HostTest::ErrorLines;
} // namespace

TEST(ViewCommand, ConvertsATiffFirstAndClosesOnEscape)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewtiff");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:9, 0:12, 0:10]
tifffile.imwrite(sys.argv[1], ((x * 20 + y * 3 + z * 7) % 256).astype(np.uint8))
)",
                                                           {folder + "/stack.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult shown = View(OrvTest::ShellQuote(folder + "/stack.tif") + " --quit-after 5");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_TRUE(stdfs::is_regular_file(folder + "/stack.orv")) << shown.output;
    EXPECT_NE(shown.output.find("Wrote"), std::string::npos) << shown.output;

    // The project itself opens without converting again.
    const OrvTest::ProcessResult again = View(OrvTest::ShellQuote(folder + "/stack.orv") + " --quit-after 3");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("Wrote"), std::string::npos) << again.output;

    const OrvTest::ProcessResult looked = View(OrvTest::ShellQuote(folder + "/stack.orv") +
                                               " --quit-after 3 --auto-window --auto-threshold --option MAXPROJECTION");
    EXPECT_EQ(looked.exitCode, 0) << looked.output;
    for (const OrvTest::ProcessResult* run : {&shown, &again, &looked})
        EXPECT_EQ(run->output.find("already been freed"), std::string::npos) << run->output;

    const OrvTest::ProcessResult refused = View(OrvTest::ShellQuote(folder + "/stack.orv") + " --option NOSUCH");
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    const std::vector<std::string> errors = ErrorLines(refused.output);
    ASSERT_EQ(errors.size(), 1u) << refused.output;
    EXPECT_NE(errors[0].find("MAXPROJECTION"), std::string::npos) << errors[0];
}

TEST(ViewCommand, RefusesMissingAndDamagedProjects)
{
    const std::string folder = OrvTest::MakeScratchDir("viewbad");
    OrvTest::WriteFile(folder + "/broken.orv", std::string("orva") + std::string(60, '\0'));
    struct Case
    {
        std::string arguments;
        const char* says;
    };
    const Case cases[] = {
        {OrvTest::ShellQuote(folder + "/missing.orv"), "does not exist"},
        {OrvTest::ShellQuote(folder + "/broken.orv"), "broken.orv"},
        {"", "needs a project"},
        {OrvTest::ShellQuote(folder + "/broken.orv") + " --quit-after x", "--quit-after"},
    };
    for (const Case& c : cases)
    {
        const OrvTest::ProcessResult run = View(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.arguments << "\n" << run.output;
        const std::vector<std::string> errors = ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << c.arguments << "\n" << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
}
