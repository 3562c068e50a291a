#include <gtest/gtest.h>

#include <string>

#include "common/testsupport.h"

using OrvTest::RunCommand;
using OrvTest::ShellQuote;

namespace
{
OrvTest::ProcessResult UnderMemcheck(const std::string& mode)
{
    return RunCommand("valgrind -q --error-exitcode=3 --exit-on-first-error=no " + ShellQuote(ORV_SECRETFLOW_PATH) +
                      " " + mode + " 2>&1");
}
} // namespace

// Key-pair creation and key exchange take no branch and read no address that
// depends on the secret key.
TEST(Ed25519SecretFlow, NoBranchOrIndexDependsOnTheSecret)
{
    const auto clean = UnderMemcheck("");
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
    EXPECT_EQ(clean.output.find("uninitialised"), std::string::npos) << clean.output;
    EXPECT_NE(clean.output.find(" 1 0"), std::string::npos) << clean.output;

    // Branches on the unpublished results are caught, one for each operation.
    const auto leaky = UnderMemcheck("leak");
    EXPECT_EQ(leaky.exitCode, 3) << leaky.output;
    const std::string report = "Conditional jump or move depends on uninitialised value";
    const size_t first = leaky.output.find(report);
    ASSERT_NE(first, std::string::npos) << leaky.output;
    EXPECT_NE(leaky.output.find(report, first + 1), std::string::npos) << leaky.output;
}
