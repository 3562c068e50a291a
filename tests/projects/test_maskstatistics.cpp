/*
 * Checks the statistics rows, column titles, colours and key parsing of MaskStatistics. For the
 * first test a Python script makes a seeded histogram, works out the expected cells on its own and
 * prints both; the test feeds the bins to Row and compares its cells with the script's. The other
 * tests use small inputs whose results can be worked out by hand. Cells are compared as text, so
 * both sides have to agree to the sixth decimal.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/colorhelpers/colorhelpers.h"
#include "projects/voxelproject/maskstatistics.h"

namespace
{
// The table's formulas written out in python over a seeded two-channel
// histogram of 256 float32 bins. Prints the bins, then the expected cells.
const char* const k_row = R"PY(
import math
import numpy as np
rng = np.random.default_rng(114)
h = np.zeros((256, 4), dtype=np.float32)
h[3:200, 0] = rng.random(197).astype(np.float32)
h[40:41, 1] = np.float32(0.75)
h[:, 2] = rng.random(256).astype(np.float32)  # beyond the channel count: summed, not shown
means = np.array([101.25, 40.0, 7.0, 0.0], dtype=np.float32)
v = float(np.float32(0.5) * np.float32(0.25) * np.float32(2.0))
c = 2
mn = [255.0] * 4; mx = [0.0] * 4; s = [0.0] * 4; var = [0.0] * 4
for k in range(256):
    for j in range(4):
        x = float(h[k, j])
        if j < c and x > 0:
            mn[j] = min(mn[j], float(k)); mx[j] = max(mx[j], float(k))
        s[j] += k * x * v
for j in range(4):
    if s[j] == 0:
        continue
    for k in range(256):
        d = k - float(means[j])
        var[j] += float(h[k, j]) * v * (d * d) / s[j]
cells = ['7', '%f' % float(np.float32(12.5))]
for j in range(c):
    sd = math.sqrt(var[j]) if var[j] != 0 else 0.0
    cells += ['%f' % x for x in (mn[j], mx[j], s[j], float(means[j]), sd)]
print(' '.join(repr(float(x)) for x in h.flatten()))
print(' '.join(cells))
)PY";
} // namespace

TEST(MaskStatistics, TwoChannelRowEqualsPython)
{
    const OrvTest::ProcessResult result = OrvTest::RunPython(k_row);
    ASSERT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 2u);
    std::istringstream bins(lines[0]);
    // The script flattens its 256 by 4 array row by row, so four consecutive words make up one
    // bin.
    std::vector<glm::vec4> histogram(256);
    for (glm::vec4& bin : histogram)
        for (int j = 0; j < 4; ++j)
        {
            std::string word;
            ASSERT_TRUE(bins >> word);
            bin[j] = std::stof(word);
        }
    std::vector<std::string> expected;
    std::istringstream cells(lines[1]);
    for (std::string cell; cells >> cell;)
        expected.push_back(cell);

    // The means are handed in, not derived from the bins, and the deviation is taken about them.
    // Channel 2 has one filled bin, 40, holding 0.75: its sum is 40 * 0.75 * 0.25 = 7.5 and, with
    // mean 40, its deviation is 0.
    const std::vector<std::string> row =
        MaskStatistics::Row(7, 12.5f, histogram, 2, glm::vec4(101.25f, 40.0f, 7.0f, 0.0f), 0.5f * 0.25f * 2.0f);
    EXPECT_EQ(row.size(), 12u);
    EXPECT_EQ(row, expected);
    EXPECT_EQ(MaskStatistics::ColumnNames(2).size(), row.size());
    EXPECT_EQ(MaskStatistics::ColumnNames(2)[11], "Ch. 2 Standard Deviation");
}

TEST(MaskStatistics, EmptyChannelsAndSingleBins)
{
    std::vector<glm::vec4> histogram(256, glm::vec4(0.0f));
    // Three counts in bin 10 at weight 1 give minimum and maximum 10, sum 30 and deviation 0. The
    // second channel stays empty: its minimum keeps the start value 255, its maximum 0, and its
    // zero sum must not be divided by.
    histogram[10][0] = 3.0f;
    const std::vector<std::string> row = MaskStatistics::Row(1, 3.0f, histogram, 2, glm::vec4(10, 0, 0, 0), 1.0f);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.end()),
              (std::vector<std::string>{"10.000000", "10.000000", "30.000000", "10.000000", "0.000000", "255.000000",
                                        "0.000000", "0.000000", "0.000000", "0.000000"}));
}

TEST(MaskStatistics, ColoursAndKeys)
{
    EXPECT_EQ(MaskStatistics::MaskColor(1), glm::vec4(GetVec3Color(1), 0.0f));
    EXPECT_EQ(MaskStatistics::MaskColor(16), glm::vec4(GetVec3Color(16), 0.0f));
    // The colours repeat after 16 ids, and 16 itself must not yet fall back to the colour of 1.
    EXPECT_EQ(MaskStatistics::MaskColor(17), MaskStatistics::MaskColor(1));
    EXPECT_NE(MaskStatistics::MaskColor(16), MaskStatistics::MaskColor(1));

    // Leading blanks and a sign are accepted and text after the digits is ignored. Without digits,
    // or with a number too large for an int, the id is 0.
    const std::vector<std::pair<std::string, int>> keys{
        {"0", 0}, {"abc", 0}, {"99999999999", 0}, {"", 0}, {"12", 12}, {"  +7x", 7}, {"-3", -3}};
    for (const auto& key : keys)
        EXPECT_EQ(MaskStatistics::KeyToMaskId(key.first), key.second) << key.first;
}
