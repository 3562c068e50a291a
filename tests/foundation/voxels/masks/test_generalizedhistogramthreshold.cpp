#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/masks/generalizedhistogramthreshold.h"

TEST(GeneralizedHistogramThreshold, EdgeCases)
{
    struct Case
    {
        const char* what;
        std::vector<double> histogram;
        int expected;
    };
    std::vector<double> twoPeaks(255, 0.0);
    twoPeaks[10] = 0.5;
    twoPeaks[200] = 0.5;
    // Empty lower or upper classes lean on the floor and must still score.
    std::vector<double> topOnly(255, 0.0);
    topOnly[254] = 1.0;
    std::vector<double> bottomOnly(255, 0.0);
    bottomOnly[0] = 1.0;
    const std::vector<Case> cases{
        {"one bin", {1.0}, 0},
        {"one empty bin", {0.0}, 0},
        {"two equal bins", {0.5, 0.5}, 0},
        {"equal scores from 10 to 199: the first wins", twoPeaks, 10},
        {"everything in the top bin", topOnly, 0},
        {"everything in the bottom bin", bottomOnly, 0},
        {"all zero", std::vector<double>(255, 0.0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralizedHistogramThreshold(c.histogram), c.expected) << c.what;
    EXPECT_EQ(GeneralizedHistogramThreshold({}), -1);
}

// A transcription of the rules in python over seeded histograms: two blobs,
// sparse ones, noise of any length and skewed ones.
TEST(GeneralizedHistogramThreshold, EqualsPythonOnSeededHistograms)
{
    const std::string script = OrvTest::ReadFile(std::string(ORV_TEST_SOURCE_DIR) + "/ght_reference.py");
    const OrvTest::ProcessResult result = OrvTest::RunPython(script, {"1000", "37"});
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 1000u);
    int distinct = 0;
    for (size_t t = 0; t < lines.size(); ++t)
    {
        std::istringstream in(lines[t]);
        int expected = 0;
        in >> expected;
        std::vector<double> histogram;
        std::string word;
        while (in >> word)
            histogram.push_back(std::strtod(word.c_str(), nullptr));
        ASSERT_GE(histogram.size(), 2u) << t;
        EXPECT_EQ(GeneralizedHistogramThreshold(histogram), expected) << "histogram " << t;
        if (expected != 0)
            ++distinct;
    }
    // The seeded set must exercise real splits, not only the fallback.
    EXPECT_GT(distinct, 900);
}
