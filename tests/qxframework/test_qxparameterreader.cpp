/*
 * Feeds text to ParameterReader and checks what it reads back, then checks the text its ToString
 * overloads write for the same kinds of value. Expected values sit in small tables, and most
 * outputs start from a value that differs from the expected one, so a reader that writes nothing
 * is caught. Float text is also compared with what a Python process prints for the same bits. The
 * boolean test swaps the process-wide dialog provider for a counting one and puts null back at its
 * end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "platform/dialogs/dialogs.h"
#include "qxframework/qxparameterreader.h"

using QX::ParameterReader;

TEST(ParameterReader, Integers)
{
    // Reading skips leading blanks, stops at the first character that cannot belong to the number
    // and gives 0 when no digit was found. Values out of range clamp: 99999999999 becomes INT_MAX
    // and -99999999999 becomes INT_MIN. 3.9 stops at the dot and gives 3, with no rounding.
    const std::pair<std::string, int> cases[] = {
        {"  42abc", 42}, {"abc", 0}, {"-7", -7}, {"+5", 5}, {"", 0}, {"\t12 13", 12},
        {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"3.9", 3},
    };
    for (const auto& c : cases)
    {
        // No case expects 1234, so the second check fails if a text without digits leaves the
        // output untouched instead of writing 0.
        int out = 1234;
        EXPECT_EQ(ParameterReader(c.first).FromString(out), c.second) << c.first;
        EXPECT_EQ(out, c.second) << c.first;
    }
}

TEST(ParameterReader, Floats)
{
    // The dot is the decimal separator, so "1,5" ends at the comma and gives 1. An exponent counts
    // as part of the number, and "1e-3x" still reads as 0.001 because parsing stops at the x.
    const std::pair<std::string, float> cases[] = {
        {"1.5e2", 150.0f}, {"1,5", 1.0f}, {"abc", 0.0f}, {"  -0.25", -0.25f}, {"", 0.0f},
        {".5", 0.5f}, {"7", 7.0f}, {"2.5 3.5", 2.5f}, {"1e-3x", 0.001f},
    };
    for (const auto& c : cases)
    {
        float out = 99.0f;
        EXPECT_EQ(ParameterReader(c.first).FromString(out), c.second) << c.first;
        EXPECT_EQ(out, c.second) << c.first;
    }
}

TEST(ParameterReader, VectorsQuaternionsAndMatrices)
{
    glm::vec2 v2;
    ParameterReader("3 -4").FromString(v2);
    EXPECT_EQ(v2, glm::vec2(3, -4));

    glm::vec3 v3;
    // All six whitespace characters separate tokens here, so vertical tab and form feed must count
    // as blanks for both the reader and CountTokens.
    ParameterReader(" \t1\n2\r\v3\f ").FromString(v3);
    EXPECT_EQ(v3, glm::vec3(1, 2, 3));
    EXPECT_EQ(ParameterReader(" \t1\n2\r\v3\f ").CountTokens(), 3);
    // A token that is not a number still uses up its component: x gives 0 and 3 stays in third
    // place. The surplus 99 is ignored.
    ParameterReader("1 x 3 99").FromString(v3);
    EXPECT_EQ(v3, glm::vec3(1, 0, 3));
    // Missing components become 0; the 3 left in v3 by the previous read must not survive.
    ParameterReader("1 2").FromString(v3);
    EXPECT_EQ(v3, glm::vec3(1, 2, 0));

    glm::vec4 v4;
    ParameterReader("1 2 3 4").FromString(v4);
    EXPECT_EQ(v4, glm::vec4(1, 2, 3, 4));
    glm::quat q;
    // Text order is w, x, y, z, the same order ToString writes.
    ParameterReader("1 2 3 4").FromString(q);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 2.0f);
    EXPECT_EQ(q.y, 3.0f);
    EXPECT_EQ(q.z, 4.0f);

    glm::mat3 m3;
    ParameterReader("1 2 3 4 5 6 7 8 9").FromString(m3);
    EXPECT_EQ(m3[0], glm::vec3(1, 2, 3));
    EXPECT_EQ(m3[2], glm::vec3(7, 8, 9));
    glm::mat4 m4;
    // Numbers fill the matrix column by column, so the fifth lands in m4[1][0]. The seventeenth is
    // surplus and dropped.
    ParameterReader("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17").FromString(m4);
    EXPECT_EQ(m4[0], glm::vec4(1, 2, 3, 4));
    EXPECT_EQ(m4[1][0], 5.0f);
    EXPECT_EQ(m4[3], glm::vec4(13, 14, 15, 16));

    EXPECT_EQ(ParameterReader("").CountTokens(), 0);
    EXPECT_EQ(ParameterReader(" \t\n ").CountTokens(), 0);
    EXPECT_EQ(ParameterReader("a  b\tc").CountTokens(), 3);
}

TEST(ParameterReader, Strings)
{
    std::string out = "old";
    ParameterReader(" kept as is ").FromString(out);
    EXPECT_EQ(out, " kept as is ");
    ParameterReader self("same");
    // Source and destination are the same string here, so the copy has to tolerate
    // self-assignment.
    self.FromString(self.m_string);
    EXPECT_EQ(self.m_string, "same");
}

TEST(ParameterReader, ToStringForms)
{
    // Floats have six decimals and no exponent, so 1e-7 prints as zero and 1e10 in full. Matrices
    // go out by column. The shortened mat3 row keeps three numbers of 8 characters and two blanks,
    // 26 in total, which is its first column.
    const std::pair<std::string, std::string> cases[] = {
        {ParameterReader::ToString(12), "12"},
        {ParameterReader::ToString(-3), "-3"},
        {ParameterReader::ToString(-0.5f), "-0.500000"},
        {ParameterReader::ToString(0.1f), "0.100000"},
        {ParameterReader::ToString(1e10f), "10000000000.000000"},
        {ParameterReader::ToString(1e-7f), "0.000000"},
        {ParameterReader::ToString(true), "True"},
        {ParameterReader::ToString(false), "False"},
        {ParameterReader::ToString(glm::vec2(1, -2)), "1.000000 -2.000000"},
        {ParameterReader::ToString(glm::vec3(0.25f, 0, 3)), "0.250000 0.000000 3.000000"},
        {ParameterReader::ToString(glm::vec4(1, 2, 3, 4)), "1.000000 2.000000 3.000000 4.000000"},
        {ParameterReader::ToString(glm::quat(1, 0, 0, 0)), "1.000000 0.000000 0.000000 0.000000"},
        {ParameterReader::ToString(glm::quat(4, 1, 2, 3)), "4.000000 1.000000 2.000000 3.000000"},
        {ParameterReader::ToString(glm::mat3(1.0f)),
         "1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000"},
        {ParameterReader::ToString(glm::mat3(glm::vec3(1, 2, 3), glm::vec3(0), glm::vec3(0))).substr(0, 26),
         "1.000000 2.000000 3.000000"},
        {ParameterReader::ToString(glm::mat4(1.0f)),
         "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
         "0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.first, c.second);

    glm::mat4 m(glm::vec4(1, 2, 3, 4), glm::vec4(5, 6, 7, 8), glm::vec4(9, 10, 11, 12), glm::vec4(13, 14, 15, 16));
    glm::mat4 back;
    // Small whole numbers survive six decimals exactly, so the round trip can be compared without
    // a tolerance.
    ParameterReader(ParameterReader::ToString(m)).FromString(back);
    EXPECT_EQ(back, m);
}

// The float text matches C's printf "%f" of the value widened to double, as
// Python's own %-formatting gives it, over awkward values too.
TEST(ParameterReader, FloatTextMatchesPrintf)
{
    // A fixed seed gives the same engine sequence on each run, so a failure can be repeated.
    std::mt19937 random(11);
    std::vector<float> values = {0.0f, -0.0f, 0.5f, 2.5e-7f, 5e-7f, 0.0000005f, 123456.789f, 3.4e38f, -1.17549435e-38f};
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 12);
    for (int i = 0; i < 300; ++i)
        values.push_back(unit(random) * std::pow(10.0f, static_cast<float>(exponent(random))));

    std::ostringstream hexBits;
    std::string ours;
    for (float v : values)
    {
        // The bits travel to Python as a whole number, so both sides format the same float and no
        // decimal text can round it on the way.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        hexBits << bits << ' ';
        ours += ParameterReader::ToString(v) + "\n";
    }
    OrvTest::ProcessResult python = OrvTest::RunPython(
        "import struct, sys\n"
        "for b in sys.argv[1].split():\n"
        "    print('%f' % struct.unpack('<f', struct.pack('<I', int(b)))[0])\n",
        {hexBits.str()});
    ASSERT_EQ(python.exitCode, 0);
    EXPECT_EQ(ours, python.output);
}

namespace
{
// Stands in for the message box: counts the calls, keeps the last text and returns a preset
// answer, so an assertion does not wait for a user.
class AnsweringDialogs : public Platform::IDialogProvider
{
public:
    int answer = Platform::DIALOG_CANCEL; // Continue
    int shown = 0;
    std::string lastText;
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override
    {
        ++shown;
        lastText = request.text;
        return answer;
    }
};
} // namespace

TEST(ParameterReader, BooleansAssertOnUnknownTexts)
{
    auto dialogs = std::make_shared<AnsweringDialogs>();
    Platform::SetDialogProvider(dialogs);
    testing::internal::CaptureStdout();

    const std::pair<std::string, bool> good[] = {{"True", true}, {"1", true}, {"False", false}, {"0", false}};
    for (const auto& c : good)
    {
        // Starting from the opposite value proves that the reader wrote the result.
        bool out = !c.second;
        ParameterReader(c.first).FromString(out);
        EXPECT_EQ(out, c.second) << c.first;
    }
    EXPECT_EQ(dialogs->shown, 0);

    bool out = true;
    // Matching is case-sensitive, so lower-case "true" is unknown: it reads as false and raises
    // the box.
    ParameterReader("true").FromString(out);
    EXPECT_FALSE(out);
    EXPECT_EQ(dialogs->shown, 1);
    EXPECT_NE(dialogs->lastText.find("Wrong string value for Bool variable. Got true, expected \"True\" or \"False\""),
              std::string::npos)
        << dialogs->lastText;
    EXPECT_NE(dialogs->lastText.find("false || strcmp(m_string.c_str(), \"True\") == 0 || strcmp(m_string.c_str(), "
                                     "\"False\") == 0 || strcmp(m_string.c_str(), \"0\") == 0 || "
                                     "strcmp(m_string.c_str(), \"1\") == 0"),
              std::string::npos)
        << dialogs->lastText;

    // Ignore silences the site; later bad texts read as false without a box.
    dialogs->answer = Platform::DIALOG_NO;
    out = true;
    // The leading blank is not trimmed, so this text is unknown too. The box appears again because
    // the earlier answer, Continue, did not silence the site.
    ParameterReader(" True").FromString(out);
    EXPECT_FALSE(out);
    EXPECT_EQ(dialogs->shown, 2);
    out = true;
    ParameterReader("yes").FromString(out);
    EXPECT_FALSE(out);
    EXPECT_EQ(dialogs->shown, 2);

    testing::internal::GetCapturedStdout();
    Platform::SetDialogProvider(nullptr);
}
