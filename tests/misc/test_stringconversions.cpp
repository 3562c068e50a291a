#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "misc/stringconversions.h"

using OrvTest::FromHex;
using OrvTest::RunPython;


namespace
{
std::string Encode(const std::string& bytes)
{
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& v : vectors)
    {
        EXPECT_EQ(Encode(v.first), v.second);
        EXPECT_EQ(Base64Decode(v.second), v.first);
    }
}

TEST(Base64, DecodeStopsAtPaddingOrForeignCharacter)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zm9v=Zm9v", "foo"}, // nothing after '=' counts
        {"Zm9v\nYmFy", "foo"},
        {"Zm9v YmFy", "foo"},
        {"Zg", "f"},
        {"Zm8", "fo"},
        {"Z", ""},
        {"", ""},
        {"!Zm9v", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Decode(c.first), c.second) << c.first;
}

TEST(Base64, MatchesPythonOnRandomBuffers)
{
    auto result = RunPython(R"(
import base64, random
rng = random.Random(1234)
for n in list(range(0, 40)) + [1000, 4097]:
    data = bytes(rng.randrange(256) for _ in range(n))
    print(data.hex(), base64.b64encode(data).decode())
)");
    ASSERT_EQ(result.exitCode, 0);
    auto lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 42u);
    for (const std::string& line : lines)
    {
        auto space = line.find(' ');
        std::string data = FromHex(line.substr(0, space));
        std::string expected = space == std::string::npos ? "" : line.substr(space + 1);
        EXPECT_EQ(Encode(data), expected);
        EXPECT_EQ(Base64Decode(expected), data);
    }
}

TEST(CodePage437, MatchesPythonCodec)
{
    // For every byte: its Latin-1 partner where code page 437's character is
    // also in Latin-1 (python's cp437 codec), and the reverse map.
    auto result = RunPython(R"(
for b in range(256):
    c = ord(bytes([b]).decode('cp437'))
    to_latin1 = c if b >= 0x80 and c < 256 else b
    try:
        e = chr(b).encode('cp437')[0]
        to_cp437 = e if e >= 0x80 else b
    except UnicodeEncodeError:
        to_cp437 = b
    print(b, to_latin1, to_cp437)
)");
    ASSERT_EQ(result.exitCode, 0);
    auto lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 256u);
    int mapped = 0;
    for (const std::string& line : lines)
    {
        int b, toLatin1, toCp437;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &b, &toLatin1, &toCp437), 3);
        // Code page 437 shows 0x14 and 0x15 as the pilcrow and section sign,
        // which python's codec leaves as control characters.
        if (b == 0x14) toLatin1 = 0xB6;
        if (b == 0x15) toLatin1 = 0xA7;
        if (b == 0xB6) toCp437 = 0x14;
        if (b == 0xA7) toCp437 = 0x15;
        const std::string in(1, static_cast<char>(b));
        EXPECT_EQ(static_cast<unsigned char>(Cp437ToLatin1(in)[0]), toLatin1) << "byte " << b;
        EXPECT_EQ(static_cast<unsigned char>(Latin1ToCp437(in)[0]), toCp437) << "byte " << b;
        mapped += toLatin1 != b;
    }
    EXPECT_EQ(mapped, 55);
    EXPECT_EQ(Latin1ToCp437(Cp437ToLatin1("Gr\x81n A")), "Gr\x81n A");
}

TEST(Utf8, AstralCharactersRoundTrip)
{
    const std::string emoji = "\xF0\x9F\x98\x80 x \xE2\x82\xAC \xC3\xA9";
    std::wstring wide = Utf8ToWString(emoji);
    ASSERT_EQ(wide.size(), 7u);
    EXPECT_EQ(static_cast<uint32_t>(wide[0]), 0x1F600u);
    EXPECT_EQ(static_cast<uint32_t>(wide[4]), 0x20ACu);
    EXPECT_EQ(WStringToUtf8(wide), emoji);
    EXPECT_EQ(StringToUtf8(emoji), emoji);
    EXPECT_EQ(Utf8ToString(emoji), emoji);
    EXPECT_EQ(WStringToString(StringToWString(emoji)), emoji);
}

TEST(Utf8, MatchesPythonOnRandomText)
{
    auto result = RunPython(R"(
import random
rng = random.Random(99)
ranges = [(0x20, 0x7e), (0xa0, 0x7ff), (0x800, 0xd7ff), (0xe000, 0xfffd), (0x10000, 0x10ffff)]
for _ in range(200):
    s = ''.join(chr(rng.randint(*rng.choice(ranges))) for _ in range(rng.randint(0, 12)))
    print(s.encode('utf-8').hex(), ' '.join(str(ord(c)) for c in s))
)");
    ASSERT_EQ(result.exitCode, 0);
    auto lines = OrvTest::SplitLines(result.output);
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        std::string hex;
        in >> hex;
        std::wstring expected;
        uint32_t code;
        while (in >> code)
            expected.push_back(static_cast<wchar_t>(code));
        const std::string utf8 = FromHex(hex);
        EXPECT_EQ(Utf8ToWString(utf8), expected) << hex;
        EXPECT_EQ(WStringToUtf8(expected), utf8) << hex;
    }
}

TEST(Utf8, InvalidInputGivesEmptyResultAndAReason)
{
    const std::vector<std::string> invalid = {
        "\x80",             // lone continuation byte
        "ab\xC3",           // cut off
        "\xE2\x82",         // cut off
        "\xC0\x80",         // overlong NUL
        "\xE0\x80\xAF",     // overlong '/'
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "ok\xC3(",
    };
    for (const std::string& text : invalid)
    {
        testing::internal::CaptureStderr();
        std::wstring wide = Utf8ToWString(text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(wide.empty()) << OrvTest::HexDump(text);
        EXPECT_FALSE(err.empty()) << OrvTest::HexDump(text);
        EXPECT_TRUE(StringToWString(text).empty());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(StringToUtf8(text).empty());
        testing::internal::GetCapturedStderr();
    }
    for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u})
    {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(WStringToUtf8(std::wstring(1, static_cast<wchar_t>(bad))).empty());
        EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    }
}
