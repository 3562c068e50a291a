// The bindings' small utilities against outside oracles: Python's fnmatch,
// ipaddress and bin(), and LZ4's own bound.

#include <gtest/gtest.h>

#include <lz4.h>

#include <random>
#include <sstream>

#include "bindings/bindinghelpers.h"
#include "common/testsupport.h"

namespace
{
// Random texts and patterns over a small alphabet, so that matches happen.
std::vector<std::pair<std::string, std::string>> RandomPairs(unsigned seed, const std::string& textChars,
                                                             const std::string& patternChars, int count)
{
    std::mt19937 random(seed);
    auto word = [&](const std::string& chars, int longest) {
        std::string w;
        const int n = std::uniform_int_distribution<int>(0, longest)(random);
        for (int i = 0; i < n; ++i)
            w += chars[std::uniform_int_distribution<size_t>(0, chars.size() - 1)(random)];
        return w;
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(word(textChars, 7), word(patternChars, 6));
    return pairs;
}

// fnmatchcase's answers ("1"/"0"), one per line, for "text pattern" lines;
// digitsOnly turns each star into a run of digits (a regular expression).
std::vector<std::string> PythonMatches(const std::vector<std::pair<std::string, std::string>>& pairs,
                                       bool digitsOnly)
{
    std::string input;
    for (const auto& [text, pattern] : pairs)
        input += "<" + text + "|" + pattern + ">\n";
    const std::string path = OrvTest::ScratchRoot() + "/pairs.txt";
    OrvTest::WriteFile(path, input);
    const char* script = R"PY(
import fnmatch, re, sys
digits = sys.argv[2] == '1'
for line in open(sys.argv[1]):
    text, pattern = line.rstrip('\n')[1:-1].split('|')
    if digits:
        ok = re.fullmatch(''.join('[0-9]*' if c == '*' else re.escape(c) for c in pattern), text) is not None
    else:
        ok = fnmatch.fnmatchcase(text, pattern)
    print(1 if ok else 0)
)PY";
    const OrvTest::ProcessResult python = OrvTest::RunPython(script, {path, digitsOnly ? "1" : "0"});
    EXPECT_EQ(python.exitCode, 0);
    return OrvTest::SplitLines(python.output);
}
} // namespace

TEST(WildCmp, AgreesWithFnmatch)
{
    auto pairs = RandomPairs(177, "ab.", "ab.*?", 600);
    for (const auto& [text, pattern] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "a*"}, {"abc", "*c"}, {"abc", "a?c"}, {"", "*"}, {"abc", "a?"}, {"", "?"}, {"ABC", "abc"},
             {"img0042.tif", "img*.tif"}, {"a*b", "a*b"}, {"aaa", "**a"}})
        pairs.emplace_back(text, pattern);
    const std::vector<std::string> expected = PythonMatches(pairs, false);
    ASSERT_EQ(expected.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(WildCmp(pairs[i].first.c_str(), pairs[i].second.c_str()), expected[i] == "1")
            << "text '" << pairs[i].first << "' pattern '" << pairs[i].second << "'";
}

TEST(WildDigit, StarTakesOnlyDigits)
{
    auto pairs = RandomPairs(1770, "0a9?", "0a*?", 600);
    for (const auto& [text, pattern] : std::vector<std::pair<std::string, std::string>>{
             {"img0042.tif", "img*.tif"}, {"imgA42.tif", "img*.tif"}, {"a?b", "a?b"}, {"axb", "a?b"}, {"", "*"}})
        pairs.emplace_back(text, pattern);
    const std::vector<std::string> expected = PythonMatches(pairs, true);
    ASSERT_EQ(expected.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(WildDigit(pairs[i].first.c_str(), pairs[i].second.c_str()), expected[i] == "1")
            << "text '" << pairs[i].first << "' pattern '" << pairs[i].second << "'";
}

TEST(WildCmp, RecordsWhereTheGivenStarWasTried)
{
    const char* text = "abXcd";
    const char* first = nullptr;
    const char* last = nullptr;
    EXPECT_TRUE(WildCmp(text, "ab*cd", 0, first, last));
    // The star is tried at X first, then takes it and the rest matches at c.
    EXPECT_EQ(first, text + 2);
    EXPECT_EQ(last, text + 3);
    first = last = nullptr;
    EXPECT_TRUE(WildDigit("a12", "a*", 1, first, last));
    EXPECT_EQ(first, nullptr);
}

TEST(Ipv4Text, AgreesWithIpaddress)
{
    std::mt19937 random(4);
    std::vector<unsigned> addresses = {0u, 0x01020304u, 0xFFFFFFFFu, 0x7F000001u, 0x0A000101u};
    for (int i = 0; i < 200; ++i)
        addresses.push_back(static_cast<unsigned>(random()));
    std::string list;
    for (unsigned a : addresses)
        list += std::to_string(a) + "\n";
    const std::string path = OrvTest::ScratchRoot() + "/addresses.txt";
    OrvTest::WriteFile(path, list);
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import ipaddress, sys\nfor line in open(sys.argv[1]):\n    print(ipaddress.IPv4Address(int(line)))\n",
        {path});
    ASSERT_EQ(python.exitCode, 0);
    const std::vector<std::string> texts = OrvTest::SplitLines(python.output);
    ASSERT_EQ(texts.size(), addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i)
    {
        EXPECT_EQ(ip2str(addresses[i]), texts[i]);
        std::string text = texts[i];
        EXPECT_EQ(str2ip(text), addresses[i]) << texts[i];
        EXPECT_EQ(text, texts[i].substr(texts[i].rfind('.') + 1));
    }
}

TEST(Ipv4Text, ReadsNumbersAsAtoiDoes)
{
    const struct
    {
        const char* text;
        unsigned address;
        const char* left;
    } cases[] = {
        {"300.1.1.1", 0x2C010101u, "1"}, {"", 0u, ""},          {"10.0.1", 0x0A000101u, "1"},
        {" 7.x.-1.2", 0x0700FF02u, "2"}, {"1.2.3.4.5", 0x01020304u, "5"},
    };
    for (const auto& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(str2ip(text), c.address) << c.text;
        EXPECT_EQ(text, c.left) << c.text;
    }
}

TEST(CountSetBits, AgreesWithPythonBin)
{
    std::mt19937 random(9);
    std::vector<int> values = {0, 255, -1, 1, INT32_MIN, INT32_MAX};
    for (int i = 0; i < 300; ++i)
        values.push_back(static_cast<int>(random()));
    std::string list;
    for (int v : values)
        list += std::to_string(v) + "\n";
    const std::string path = OrvTest::ScratchRoot() + "/values.txt";
    OrvTest::WriteFile(path, list);
    const OrvTest::ProcessResult python = OrvTest::RunPython(
        "import sys\nfor line in open(sys.argv[1]):\n    print(bin(int(line) & 0xffffffff).count('1'))\n", {path});
    ASSERT_EQ(python.exitCode, 0);
    const std::vector<std::string> counts = OrvTest::SplitLines(python.output);
    ASSERT_EQ(counts.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(CountSetBits(values[i]), std::stoi(counts[i])) << values[i];
}

// LZ4's own macro is the oracle, up to and past its largest input.
TEST(LZ4CompressBound, EqualsLz4sBound)
{
    const unsigned cases[] = {0u,           1u,          254u,        255u,        1000u,      65536u,
                              0x7DFFFFFFu, 0x7E000000u, 0x7E000001u, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu};
    for (unsigned n : cases)
        EXPECT_EQ(LZ4CompressBound(n), static_cast<unsigned>(LZ4_COMPRESSBOUND(n))) << n;
    EXPECT_EQ(LZ4CompressBound(255), 272u);
    EXPECT_EQ(LZ4CompressBound(1000), 1019u);
}
