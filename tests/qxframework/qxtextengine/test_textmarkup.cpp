// UTF-8 decoding and the markup, without fonts or OpenGL: what the markup
// hands on (text pieces with their state, line breaks) and what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utf8.h>

#include "common/testsupport.h"
#include "qxframework/qxtextengine/textmarkup.h"

namespace
{
// Records the markup's output as text: "[bi #rrggbbaa]text" per piece, "|"
// per line break.
class Recorder : public QX::TextMarkupSink
{
public:
    void OnText(const std::vector<uint32_t>& codePoints, size_t first, size_t end, bool bold, bool italic,
                const glm::ivec4& colour) override
    {
        char state[32];
        std::snprintf(state, sizeof(state), "[%c%c #%02x%02x%02x%02x]", bold ? 'b' : '-', italic ? 'i' : '-',
                      colour.r, colour.g, colour.b, colour.a);
        out += state;
        for (size_t i = first; i < end; ++i)
            utf8::append(codePoints[i], std::back_inserter(out));
    }
    void OnLineBreak() override { out += "|"; }
    std::string out;
};

std::string Parse(const std::string& text, OrvTest::LogCapture* log = nullptr)
{
    std::vector<uint32_t> codePoints;
    QX::DecodeUtf8(text, codePoints);
    codePoints.push_back(0);
    Recorder recorder;
    QX::TextMarkupParser parser;
    if (log)
        log->Clear();
    parser.Parse(codePoints, false, false, glm::ivec4(1, 2, 3, 4), recorder);
    return recorder.out;
}
} // namespace

TEST(TextMarkup, TagsSetAndRestoreTheirState)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "[-- #01020304]plain"},
        {"<b><c#FFFFFF88>PAUSED</c></b>", "[b- #ffffff88]PAUSED"},
        {"a<n>b", "[-- #01020304]a|[-- #01020304]b"},
        {"a\nb", "[-- #01020304]a\nb"},
        {"<b>x<i>y</i>z</b>w", "[b- #01020304]x[bi #01020304]y[b- #01020304]z[-- #01020304]w"},
        {"<c#10203040>a<c#A0B0C0D0>b</c>c</c>d",
         "[-- #10203040]a[-- #a0b0c0d0]b[-- #10203040]c[-- #01020304]d"},
        // An unknown letter or a closing tag without its opening ends the text.
        {"x<q>y", "[-- #01020304]x"},
        {"x</b>y", "[-- #01020304]x"},
        // Digits that are not hexadecimal end the number early.
        {"<c#G0ff00zz>k</c>", "[-- #00ff0000]k"},
        {"\xC3\xA9t\xC3\xA9", "[-- #01020304]\xC3\xA9t\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text), c.expected) << c.text;
}

TEST(TextMarkup, MalformedMarkupIsReportedAndParsingGoesOn)
{
    OrvTest::LogCapture log;
    // The unclosed bold keeps its x and names the closing tag it missed.
    EXPECT_EQ(Parse("<b>x", &log), "[b- #01020304]x");
    EXPECT_NE(log.Text().find("E: Expected </b>, recieved "), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("File:qxtextengine/textmarkup\nline:"), std::string::npos) << log.Text();

    // A missing ">" is reported and the cursor stays.
    EXPECT_EQ(Parse("<bx</b>", &log), "[b- #01020304]x");
    EXPECT_NE(log.Text().find("Expected >, recieved x"), std::string::npos) << log.Text();

    // A colour cut short by the end of the text.
    EXPECT_EQ(Parse("<c#12", &log), "");
    EXPECT_NE(log.Text().find("Expected </c>"), std::string::npos) << log.Text();
}

// Byte strings whose validity Python's strict decoder decides: DecodeUtf8
// throws on exactly the invalid ones (with utf8-cpp's exception for the
// kind of fault), and ReplaceInvalidUtf8 gives what Python's 'replace' does.
TEST(TextMarkup, Utf8DecodingAgreesWithPython)
{
    const std::vector<std::string> samples = {
        "41",             // A
        "c3a9",           // é
        "e282ac",         // €
        "f09f9880",       // U+1F600
        "80",             // lone continuation
        "41bf42",         // continuation between letters
        "c080",           // overlong NUL
        "e08080",         // overlong three-byte
        "f0808080",       // overlong four-byte
        "c1bf",           // overlong via C1
        "eda080",         // surrogate D800
        "edbfbf",         // surrogate DFFF
        "f4908080",       // above U+10FFFF
        "f5808080",       // lead byte beyond the range
        "ff",             // never a lead byte
        "e282",           // cut short at the end
        "f09f98",         // cut short at the end
        "e28241",         // cut short before a letter
        "c3",             // a lone lead byte at the end
        "efbfbd",         // U+FFFD itself
        "f48fbfbf",       // U+10FFFF
        "",
    };
    std::string input;
    for (const std::string& hex : samples)
        input += hex + "\n";
    const std::string scratch = OrvTest::MakeScratchDir("utf8");
    OrvTest::WriteFile(scratch + "/samples.txt", input);
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"PY(
import sys
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    data = bytes.fromhex(line)
    try:
        data.decode("utf-8")
        valid = 1
    except UnicodeDecodeError:
        valid = 0
    print(valid, data.decode("utf-8", "replace").encode("utf-8").hex())
)PY", {scratch + "/samples.txt"});
    ASSERT_EQ(python.exitCode, 0);
    const std::vector<std::string> answers = OrvTest::SplitLines(python.output);
    ASSERT_EQ(answers.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        SCOPED_TRACE(samples[i]);
        const std::string bytes = OrvTest::FromHex(samples[i]);
        const bool valid = answers[i][0] == '1';
        std::vector<uint32_t> codePoints;
        std::string kind = "none";
        try
        {
            QX::DecodeUtf8(bytes, codePoints);
        }
        catch (const utf8::not_enough_room&)
        {
            kind = "room";
        }
        catch (const utf8::invalid_code_point&)
        {
            kind = "code point";
        }
        catch (const utf8::invalid_utf8&)
        {
            kind = "utf8";
        }
        EXPECT_EQ(kind == "none", valid) << kind;
        if (samples[i] == "e282" || samples[i] == "f09f98" || samples[i] == "c3")
        {
            EXPECT_EQ(kind, "room");
        }
        if (samples[i] == "eda080" || samples[i] == "f4908080")
        {
            EXPECT_EQ(kind, "code point");
        }
        if (samples[i] == "80" || samples[i] == "c080" || samples[i] == "e28241")
        {
            EXPECT_EQ(kind, "utf8");
        }
        const std::string replaced = QX::ReplaceInvalidUtf8(bytes);
        std::string hex;
        for (unsigned char c : replaced)
        {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        EXPECT_EQ(hex, answers[i].substr(2));
        EXPECT_TRUE(utf8::is_valid(replaced.begin(), replaced.end()));
    }
}
