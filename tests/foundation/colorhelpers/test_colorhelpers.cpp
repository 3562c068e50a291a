// The colour helpers: the index palette's rows in every form (wrapping, the
// negative indices of two's complement), the hex text and shader text, and
// the host palette's cycle, whose words python checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/colorhelpers/colorhelpers.h"

// An index past the end wraps at 24 rows: 49 leaves 1 and gives row 1's colour. A negative one
// does not count back from the end, since -1 must not give row 23's colour. Read as an unsigned
// 32-bit number, -1 is 4294967295, which leaves 15 modulo 24, and -5 leaves 11.
TEST(ColorHelpers, IndexPaletteRowsInEveryForm)
{
    struct Case
    {
        int index;
        glm::ivec3 rgb;
        const char* hex;
    };
    for (const Case& c : {Case{0, {255, 0, 0}, "ff0000ff"}, Case{1, {127, 255, 0}, "7fff00ff"},
                          Case{3, {127, 0, 255}, "7f00ffff"}, Case{23, {255, 127, 159}, "ff7f9fff"},
                          Case{24, {255, 0, 0}, "ff0000ff"}, Case{-1, {255, 0, 191}, "ff00bfff"},
                          Case{-5, {255, 127, 255}, "ff7fffff"}, Case{49, {127, 255, 0}, "7fff00ff"}})
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(GetiVec3Color(c.index), c.rgb);
        EXPECT_EQ(GetiVec4Color(c.index), glm::ivec4(c.rgb, 255));
        EXPECT_EQ(GetVec3Color(c.index), glm::vec3(c.rgb));
        // The float forms keep the 0 to 255 range, alpha included; they are not scaled to 0 to 1.
        EXPECT_EQ(GetVec4Color(c.index), glm::vec4(glm::vec3(c.rgb), 255.0f));
        EXPECT_EQ(GetHexString(c.index), c.hex);
    }
}

TEST(ColorHelpers, PrintFirstNLogsShaderText)
{
    OrvTest::LogCapture log;
    PrintFirstN(1);
    // The shader text does scale: 127 / 255 prints as 0.498. Alpha is 0.0 here, unlike the 255
    // above, and a separator follows the last entry too.
    EXPECT_NE(log.Text().find("vec4(1.000, 0.000, 0.000, 0.0), "), std::string::npos) << log.Text();
    log.Clear();
    PrintFirstN(2);
    EXPECT_NE(log.Text().find("vec4(1.000, 0.000, 0.000, 0.0), vec4(0.498, 1.000, 0.000, 0.0), "),
              std::string::npos)
        << log.Text();
    // Row 24 is row 0 again.
    log.Clear();
    PrintFirstN(25);
    const std::string text = log.Text();
    const std::string last = "vec4(1.000, 0.498, 0.624, 0.0), vec4(1.000, 0.000, 0.000, 0.0), ";
    EXPECT_NE(text.find(last), std::string::npos) << text;
    log.Clear();
    PrintFirstN(0);
    EXPECT_EQ(log.Text().find("vec4"), std::string::npos);
}

// The first call returns entry 1; 253 calls come back to entry 0; python finds
// the words distinct and opaque, and the rows where the palette puts them.
TEST(ColorHelpers, HostPaletteCyclesThroughDistinctOpaqueWords)
{
    std::vector<unsigned> words;
    // GetHexColor keeps its place between calls, so this test needs a process in which nothing has
    // called it before. The test makes 254 calls itself, which leaves the next one at entry 2.
    for (int i = 0; i < 253; ++i)
        words.push_back(static_cast<unsigned>(GetHexColor()));
    EXPECT_EQ(words[0], 0xFF00FF00u);
    EXPECT_EQ(words[1], 0xFFFF00B6u);
    EXPECT_EQ(words[2], 0xFF005300u);
    EXPECT_EQ(words[251], 0xFFBD7565u);
    EXPECT_EQ(words[252], 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<unsigned>(GetHexColor()), 0xFF00FF00u);
    std::string text;
    for (unsigned w : words)
    {
        // Eight hex digits, a space and the terminator take 10 of the 16 bytes.
        char word[16];
        std::snprintf(word, sizeof(word), "%08X ", w);
        text += word;
    }
    const OrvTest::ProcessResult checked = OrvTest::RunPython(R"PY(
import sys
words = [int(w, 16) for w in sys.argv[1].split()]
# Call k returns entry k mod 253: entry 0 comes last.
table = [words[-1]] + words[:-1]
problems = []
if len(table) != 253 or len(set(table)) != 253:
    problems.append("%d words, %d distinct" % (len(table), len(set(table))))
if any(w >> 24 != 0xFF for w in table):
    problems.append("not opaque")
for index, want in [(16, 0xFF720055), (100, 0xFF0FBBFD), (127, 0xFF57A3C1), (208, 0xFF402926), (240, 0xFF79B69E)]:
    if table[index] != want:
        problems.append("entry %d: %08X" % (index, table[index]))
print("\n".join(problems) or "ok")
)PY",
                                                              {text});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    // The script prints its problems and still exits with 0, so the exit code only shows that it
    // ran; the verdict is this last line.
    EXPECT_EQ(OrvTest::SplitLines(checked.output).back(), "ok") << checked.output;
}
