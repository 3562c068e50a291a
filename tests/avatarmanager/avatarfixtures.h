#pragma once

// The test avatars that makeavatar.py writes, once per variant and process.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/testsupport.h"

namespace AvatarTest
{
// The GLB of the variant ("" the good one; see makeavatar.py).
inline std::string Model(const std::string& variant = std::string())
{
    static std::map<std::string, std::string> made;
    const auto found = made.find(variant);
    if (found != made.end())
        return found->second;
    static const std::string folder = OrvTest::MakeScratchDir("avatars");
    const std::string path = folder + "/avatar" + (variant.empty() ? "" : "-" + variant) + ".glb";
    const OrvTest::ProcessResult result =
        OrvTest::RunCommand(OrvTest::ShellQuote(ORV_PYTHON) + " " +
                            OrvTest::ShellQuote(std::string(ORV_AVATAR_SCRIPTS) + "/makeavatar.py") + " " +
                            OrvTest::ShellQuote(path) + " " + OrvTest::ShellQuote(variant) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    made[variant] = path;
    return path;
}
} // namespace AvatarTest
