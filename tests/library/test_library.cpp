#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "common/testsupport.h"

using OrvTest::RunCommand;
using OrvTest::ShellQuote;

namespace
{
std::set<std::string> ExportedNames()
{
    auto result = RunCommand("nm -DC --defined-only " + ShellQuote(ORV_LIBRARY_PATH));
    EXPECT_EQ(result.exitCode, 0);
    std::set<std::string> names;
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line))
    {
        // "<address> <type> <name...>"
        auto first = line.find(' ');
        auto second = line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        std::string name = line.substr(second + 1);
        names.insert(name.substr(0, name.find_first_of("([")));
    }
    return names;
}
} // namespace

TEST(Library, ExportsPublicNamesOnly)
{
    const std::set<std::string> names = ExportedNames();
    for (const char* expected : {"Print", "PrintFunc", "Base64Encode", "Base64Decode", "k_hexcolors", "k_red",
                                 "LoggingFunc", "PythonLoggingFunc", "DumpLog", "AssertMessage", "Ask",
                                 "ErrorMessage", "NotificationMessage", "GetBuildNumber"})
        EXPECT_TRUE(names.count(expected)) << expected << " is not exported";
    for (const char* hidden : {"Cp437ToLatin1", "Latin1ToCp437", "PrintV", "GetSystemMemoryStatus",
                               "ProfilerLog::Append", "QX::MessageBoxLabels", "k_colorNames"})
        EXPECT_FALSE(names.count(hidden)) << hidden << " should stay internal";
}

// Each component lists its own names in exports/*.txt: "+name" must be
// exported, "-name" must stay hidden.
TEST(Library, ExportListsOfComponents)
{
    const std::set<std::string> names = ExportedNames();
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ORV_TEST_SOURCE_DIR) + "/exports"))
    {
        std::istringstream in(OrvTest::ReadFile(entry.path().string()));
        std::string line;
        while (std::getline(in, line))
        {
            if (line.size() < 2 || line[0] == '#')
                continue;
            const std::string name = line.substr(1);
            if (line[0] == '+')
            {
                EXPECT_TRUE(names.count(name)) << name << " is not exported (" << entry.path().filename() << ")";
            }
            else if (line[0] == '-')
            {
                EXPECT_FALSE(names.count(name)) << name << " should stay internal (" << entry.path().filename() << ")";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// FFmpeg and the hundred libraries it needs are loaded by the first call that
// decodes or encodes (platform/ffmpeg), not mapped and bound at every start.
TEST(Library, StartsWithoutFFmpeg)
{
    for (const char* file : {ORV_LIBRARY_PATH, ORV_HOST_PATH})
    {
        auto listed = RunCommand("ldd " + ShellQuote(file));
        ASSERT_EQ(listed.exitCode, 0) << listed.output;
        EXPECT_NE(listed.output.find("libc.so"), std::string::npos) << listed.output;
        for (const char* library : {"libavcodec", "libavformat", "libavfilter", "libavutil", "libswscale",
                                    "libswresample"})
            EXPECT_EQ(listed.output.find(library), std::string::npos) << file << " needs " << library;
    }
}

TEST(Host, VersionHelpAndUnknownCommand)
{
    auto version = RunCommand(ShellQuote(ORV_HOST_PATH) + " --version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.rfind("Orvane build ", 0), 0u) << version.output;
    EXPECT_NE(version.output.find("revision "), std::string::npos);

    auto help = RunCommand(ShellQuote(ORV_HOST_PATH) + " --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--version"), std::string::npos);

    auto unknown = RunCommand(ShellQuote(ORV_HOST_PATH) + " frobnicate 2>/dev/null");
    EXPECT_EQ(unknown.exitCode, 2);
}
