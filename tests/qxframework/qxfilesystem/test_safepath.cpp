/*
 * Checks three layers of path vetting: a single file name, a relative path made of such names, and
 * the joining of that path to a base folder. Refusals are tested by the reason text they give as
 * well as by the result, since callers log it. The last test uses a real scratch folder, because
 * links can be judged on disk alone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/safepath.h"

using QX::SafePath;

TEST(SafePath, FileNames)
{
    for (const char* good : {"a.txt", "name with spaces", "caf\xc3\xa9.png", "..hidden", "a..b", ".x", "C"})
        EXPECT_TRUE(SafePath::IsSafeFileName(good)) << good;
    // The explicit length 3 keeps the embedded NUL; without it the string would end there and
    // become the good name "a".
    const std::vector<std::string> bad = {"", ".", "..", "a/b", "/", "a\\b", "C:", "c:evil", std::string("a\0b", 3),
                                          "tab\there", "line\n", "del\x7f"};
    for (const std::string& name : bad)
        EXPECT_FALSE(SafePath::CheckFileName(name).empty()) << OrvTest::HexDump(name);
}

TEST(SafePath, RelativePaths)
{
    for (const char* good : {"a", "a/b/c.txt", "shaders/x.vs", "a/..b/c"})
        EXPECT_TRUE(SafePath::IsSafeRelativePath(good)) << good;
    // Each path is paired with a fragment its reason must hold, so a refusal on the wrong ground
    // fails too. "a/b/" counts as having an empty last part.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"../x", ".."},          {"a/../../x", ".."},        {"/etc/passwd", "absolute"},
        {"a\\..\\x", "\\"},      {"C:/x", "drive"},          {"a//b", "empty"},
        {"a/b/", "empty"},       {"", "empty"},              {"a/./b", "'.'"},
        {"a/b\x01", "control"},
    };
    for (const auto& c : bad)
    {
        const std::string reason = SafePath::CheckRelativePath(c.first);
        EXPECT_NE(reason.find(c.second), std::string::npos) << c.first << " -> " << reason;
    }
}

TEST(SafePath, JoinUnderRefusesWhatLeavesTheBase)
{
    const std::string base = OrvTest::MakeScratchDir("join");
    boost::filesystem::path result("unchanged");
    std::string reason;
    EXPECT_TRUE(SafePath::JoinUnder(base, "a/b.txt", result, &reason));
    EXPECT_EQ(result, boost::filesystem::path(base) / "a" / "b.txt");

    // Reset first, so that the check below proves a refusal leaves the result untouched.
    result = "unchanged";
    EXPECT_FALSE(SafePath::JoinUnder(base, "../b.txt", result, &reason));
    EXPECT_EQ(result, boost::filesystem::path("unchanged"));
    EXPECT_FALSE(reason.empty());

    // A link inside the base that points elsewhere is refused only when asked.
    const std::string outside = OrvTest::MakeScratchDir("outside");
    ASSERT_EQ(symlink(outside.c_str(), (base + "/link").c_str()), 0);
    EXPECT_TRUE(SafePath::JoinUnder(base, "link/x", result));
    EXPECT_FALSE(SafePath::JoinUnder(base, "link/x", result, &reason, true));
    EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
    // The link is refused as the last part of the path too, not just as a folder on the way.
    EXPECT_FALSE(SafePath::JoinUnder(base, "link", result, &reason, true));
}
