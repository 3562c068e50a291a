// Every command of orvane as a user meets it first: its help, a mistake in its
// command line, and a job that cannot be done. Help lists the command's own
// options and no other command's; a usage mistake is one line that names the
// problem and the help to read, status 2; a failed job is one line, status 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
         {"--quit-after", "--vr-script", "--join", "--host-token-file", "--unmuted", "--save-world-state",
          "--auto-window", "--auto-threshold", "--option", "--verbose"},
         "--quit-after 0",
         "--quit-after needs a number of frames above 0",
         "$/missing.orv"},
        {"servers", {"--address", "--port"}, "--port 0", "--port needs a port from 1 to 65535", ""},
        {"render",
         {"--size", "--scheme", "--view", "--frames", "--wait", "--scale-bar", "--level", "--background",
          "--auto-window", "--auto-threshold", "--option", "--verbose"},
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
        {"pacs",
         {"--name", "--id", "--date", "--modality"},
         "query archive --date 2020-01-xx",
         "--date needs YYYYMMDD or YYYYMMDD-YYYYMMDD, not 2020-01-xx",
         "query nosuch"},
        {"presentations", {}, "list more", "list takes nothing more", "import $/missing.ovz"},
        {"narrations", {"--output"}, "list more", "list takes nothing more", "video narration/missing.ovn -o $/n.mp4"},
        {"keyframes", {"--output"}, "p.orv video", "video needs -o FILE.mp4", "$/missing.orv list"},
        {"settings", {}, "get", "get takes one name", "get noSuchSetting"},
        {"server",
         {"--name", "--port", "--tcp-base", "--network", "--seconds", "--host-token-file", "--save-world-state"},
         "--port 0",
         "--port needs a UDP port, 1 to 65535",
         ""},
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

// The sections of `orvane help --markdown` by command: the heading and the
// fenced help under it.
std::map<std::string, std::string> MarkdownSections(const std::string &markdown)
{
    std::map<std::string, std::string> sections;
    const std::string heading = "## orvane ";
    for (size_t at = markdown.find(heading); at != std::string::npos; at = markdown.find(heading, at + 1))
    {
        if (at > 0 && markdown[at - 1] != '\n')
            continue;
        const size_t end = markdown.find('\n', at);
        const size_t open = markdown.find("\n\n```\n", at);
        const size_t close = open == std::string::npos ? open : markdown.find("\n```\n", open + 6);
        if (end == std::string::npos || open != end || close == std::string::npos)
        {
            ADD_FAILURE() << "a heading without its fenced help at " << at << "\n" << markdown;
            break;
        }
        sections[markdown.substr(at + heading.size(), end - at - heading.size())] =
            markdown.substr(at, close + 5 - at);
    }
    return sections;
}

// docs/commands.md holds every command's help as the program prints it,
// right under the command's heading, and no section of a command the program
// lacks.
TEST(CommandHelp, TheManualHoldsEveryCommandsHelpVerbatim)
{
    const OrvTest::ProcessResult markdown = Orvane("help --markdown");
    ASSERT_EQ(markdown.exitCode, 0) << markdown.output;
    const std::map<std::string, std::string> sections = MarkdownSections(markdown.output);
    EXPECT_EQ(sections.size(), Families().size()) << markdown.output;
    const std::string manual = OrvTest::ReadFile(ORV_COMMANDS_DOC);
    ASSERT_FALSE(manual.empty()) << ORV_COMMANDS_DOC;
    for (const Family &family : Families())
    {
        const auto section = sections.find(family.command);
        ASSERT_NE(section, sections.end()) << family.command << "\n" << markdown.output;
        EXPECT_NE(manual.find(section->second), std::string::npos)
            << "docs/commands.md lacks the help of " << family.command << " as the program prints it:\n"
            << section->second;
    }
    std::map<std::string, int> headings;
    for (const std::string &line : OrvTest::SplitLines(manual))
        if (line.rfind("## orvane ", 0) == 0)
            ++headings[line.substr(10)];
    for (const auto &heading : headings)
    {
        EXPECT_EQ(sections.count(heading.first), 1u) << "docs/commands.md has a section of " << heading.first
                                                     << ", which orvane lacks";
        EXPECT_EQ(heading.second, 1) << "docs/commands.md has " << heading.second << " sections of " << heading.first;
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
    // Options that only a join uses.
    ExpectUsageLine("view p.orv --unmuted", "--unmuted needs --join", "orvane view --help");
    ExpectUsageLine("view p.orv --host-token-file t", "--host-token-file needs --join", "orvane view --help");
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
