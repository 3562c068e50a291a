// Every command of orvane as a user meets it first: its help, a mistake in its
// command line, and a job that cannot be done. Help lists the command's own
// options and no other command's; a usage mistake is one line that names the
// problem and the help to read, status 2; a failed job is one line, status 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Orvane;
using HostTest::Q;

namespace
{
struct Family
{
    std::string command;
    // Its long options, as its help must list them.
    std::vector<std::string> options;
    // A command line with a mistake (after the command), and words of the
    // line that must name it.
    std::string mistake;
    std::string problem;
    // A command line whose job fails ($ is a scratch folder); empty where no
    // job of the command can fail (library only lists).
    std::string failing;
};

const std::vector<Family> &Families()
{
    static const std::vector<Family> families = {
        {"convert",
         {"--output", "--ram-limit", "--series", "--channel-key", "--channels", "--image", "--volume", "--offset",
          "--size"},
         "x.tif -o y.orv --series -3",
         "--series needs a DICOM series number",
         "$/missing.tif -o $/out.orv"},
        {"info", {"--annotations", "--image", "--volume"}, "a.orv b.orv", "unexpected argument b.orv", "$/missing.orv"},
        // Exited 1 before, while other commands' bad values exited 2.
        {"masks",
         {"--experiment", "--channels", "--box", "--no-masks", "--stereology", "--roi"},
         "p.orv stats -o t.csv --roi x",
         "--roi takes the number of a stored region, not x",
         "$/missing.orv export $/t.csv"},
        {"mesh",
         {"--experiment", "--level", "--smoothness", "--channel", "--mask", "--wait", "--components", "--simplify",
          "--by-intensity"},
         "p.orv rename",
         "unknown verb rename",
         "$/missing.orv list"},
        {"annotations",
         {"--experiment", "--origin", "--units", "--vaa3d", "--adjacency"},
         "p.orv import counts c.csv --units inches",
         "--units is physical or voxels, not inches",
         "$/missing.orv export counts $/c.csv"},
        {"molecules", {"--experiment", "--id"}, "p.orv add --id", "--id needs a value", "$/missing.orv list"},
        {"library", {}, "--frob", "unknown option --frob", ""},
        {"view",
         {"--quit-after", "--vr-script", "--auto-window", "--auto-threshold", "--option"},
         "--quit-after 0",
         "--quit-after needs a number of frames above 0",
         "$/missing.orv"},
        {"render",
         {"--size", "--scheme", "--view", "--frames", "--wait", "--scale-bar", "--level", "--background",
          "--auto-window", "--auto-threshold", "--option"},
         "p.orv -o x.png --size 0x5",
         "--size needs WIDTHxHEIGHT",
         "$/missing.orv -o $/x.png"},
        {"live",
         {"--folder", "--files-per-image"},
         "o.orv --folder d --files-per-image 5",
         "--files-per-image needs the number of files of a time point, 1 to 4",
         "$/out.txt --folder $ --files-per-image 1"},
        // Exited 1 before.
        {"combine", {"--output", "--stitch"}, "a.orv b.orv", "--output is required", "$/a.orv $/b.orv -o $/c.orv"},
        {"voxel-size", {}, "p.orv 1,1", "X,Y,Z must be three sizes above 0", "$/missing.orv 1,1,1"},
        {"pack", {"--output"}, "p.orv", "pack needs a project and -o ARCHIVE", "$/missing.orv -o $/p.orvz"},
        {"unpack", {"--output"}, "a.orvz b.orvz", "unexpected argument b.orvz", "$/missing.orvz"},
    };
    return families;
}

// Whether text names the option itself, not a longer one it begins.
bool Mentions(const std::string &text, const std::string &option)
{
    return std::regex_search(text, std::regex("(^|[^a-z-])" + option + "($|[^a-z-])"));
}

std::string WithScratch(std::string line, const std::string &dir)
{
    for (size_t at = line.find('$'); at != std::string::npos; at = line.find('$', at + dir.size()))
        line.replace(at, 1, dir);
    return line;
}

TEST(CommandHelp, EachCommandsHelpListsItsOwnOptionsOnly)
{
    for (const Family &family : Families())
    {
        SCOPED_TRACE(family.command);
        const OrvTest::ProcessResult help = Orvane(family.command + " --help");
        ASSERT_EQ(help.exitCode, 0) << help.output;
        EXPECT_EQ(Orvane("help " + family.command).output, help.output);
        EXPECT_LT(OrvTest::SplitLines(help.output).size(), 60u) << help.output;
        EXPECT_NE(help.output.find("orvane " + family.command), std::string::npos) << help.output;
        for (const std::string &option : family.options)
            EXPECT_TRUE(Mentions(help.output, option)) << option << "\n" << help.output;
        for (const Family &other : Families())
            for (const std::string &option : other.options)
            {
                if (std::find(family.options.begin(), family.options.end(), option) == family.options.end())
                {
                    EXPECT_FALSE(Mentions(help.output, option)) << other.command << "'s " << option << "\n"
                                                                << help.output;
                }
            }
    }
}

TEST(CommandHelp, TheProgramsHelpListsEveryCommandOnALineOfItsOwn)
{
    const OrvTest::ProcessResult help = Orvane("--help");
    ASSERT_EQ(help.exitCode, 0) << help.output;
    EXPECT_EQ(Orvane("help").output, help.output);
    const std::vector<std::string> lines = OrvTest::SplitLines(help.output);
    for (const Family &family : Families())
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string &line) { return line.rfind("  " + family.command + " ", 0) == 0; }),
            1)
            << family.command << "\n"
            << help.output;
    // Commands' own options are their help's, not this one's.
    EXPECT_FALSE(Mentions(help.output, "--ram-limit")) << help.output;
}

// The Markdown the manual is checked against holds each command's help as
// the command prints it.
TEST(CommandHelp, MarkdownHoldsEveryCommandsHelp)
{
    const OrvTest::ProcessResult markdown = Orvane("help --markdown");
    ASSERT_EQ(markdown.exitCode, 0) << markdown.output;
    for (const Family &family : Families())
    {
        const std::string help = Orvane(family.command + " --help").output;
        EXPECT_NE(markdown.output.find("## orvane " + family.command + "\n\n```\n" + help + "```\n"), std::string::npos)
            << family.command << "\n"
            << markdown.output;
    }
}

// One line "orvane: PROBLEM; see `orvane CMD --help`", status 2.
void ExpectUsageLine(const std::string &arguments, const std::string &problem, const std::string &help)
{
    const OrvTest::ProcessResult run = Orvane(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << arguments << "\n" << run.output;
    EXPECT_EQ(lines[0].rfind("orvane: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(problem), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("see `" + help + "`"), std::string::npos) << lines[0];
}

TEST(CommandHelp, AUsageMistakeIsOneLineAndStatus2)
{
    for (const Family &family : Families())
        ExpectUsageLine(family.command + " " + family.mistake, family.problem, "orvane " + family.command + " --help");
    ExpectUsageLine("frobnicate", "unknown command frobnicate", "orvane --help");
    ExpectUsageLine("help frobnicate", "unknown command frobnicate", "orvane --help");
    ExpectUsageLine("", "no command given", "orvane --help");
}

TEST(CommandHelp, AFailedJobIsOneLineAndStatus1)
{
    const std::string dir = OrvTest::MakeScratchDir("failing");
    for (const Family &family : Families())
    {
        if (family.failing.empty())
            continue;
        const std::string arguments = family.command + " " + WithScratch(family.failing, dir);
        // Outside a graphical login and without a display: nothing waits for
        // a person, and view fails before it needs one.
        const OrvTest::ProcessResult run = HostTest::Headless(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments << "\n" << run.output;
        const std::vector<std::string> lines = OrvTest::SplitLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << arguments << "\n" << run.output;
        EXPECT_EQ(lines[0].rfind("orvane: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].find("--help"), std::string::npos) << lines[0];
    }
}
} // namespace
