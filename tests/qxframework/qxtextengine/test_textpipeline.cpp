// The text pipeline on real fonts: markup reaching the faces, the cache and
// its keys, text that is not UTF-8, fallback across typefaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <utf8.h>

#include "common/testsupport.h"
#include "qxframework/qxtextengine/textpipeline.h"
#include "texttestsupport.h"

using TextTest::TextEngineTest;

namespace
{
// The advances PIL gives each character of argv[2] in font argv[1] at size
// argv[3].
const char* const kAdvances = R"PY(
import sys
from PIL import ImageFont
font = ImageFont.truetype(sys.argv[1], int(sys.argv[3]), layout_engine=ImageFont.Layout.BASIC)
print(" ".join("%g" % font.getlength(c) for c in open(sys.argv[2], encoding="utf-8").read()))
)PY";

std::string PilAdvances(const std::string& font, const std::string& text, int size)
{
    const OrvTest::ProcessResult result =
        OrvTest::RunPython(kAdvances, {font, TextTest::WriteScratch("advances.txt", text), std::to_string(size)});
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

std::string Trimmed(const std::string& line)
{
    return line.substr(0, line.find('\n'));
}

std::string Advances(const std::vector<QX::GlyphInfo>& glyphs)
{
    std::string out;
    for (const QX::GlyphInfo& glyph : glyphs)
    {
        char number[32];
        std::snprintf(number, sizeof(number), "%s%g", out.empty() ? "" : " ", glyph.advance);
        out += number;
    }
    return out + "\n";
}
} // namespace

TEST_F(TextEngineTest, MarkupReachesTheFacesWithItsColour)
{
    const int style = engine->AddFontStyle("s", 20, 0, 0);
    QX::TextPipeline* pipeline = engine->GetPipeline();
    const std::vector<QX::GlyphInfo> paused = pipeline->Process("<b><c#FFFFFF88>PAUSED</c></b>", glm::ivec4(1, 2, 3, 4),
                                                                style, 72, 72, false, false, false);
    ASSERT_EQ(paused.size(), 6u);
    for (const QX::GlyphInfo& glyph : paused)
    {
        EXPECT_EQ(glyph.red, 255);
        EXPECT_EQ(glyph.green, 255);
        EXPECT_EQ(glyph.blue, 255);
        EXPECT_EQ(glyph.alpha, 136);
    }
    EXPECT_EQ(Advances(paused), PilAdvances(TextTest::kFonts + "DejaVuSans-Bold.ttf", "PAUSED", 20));

    // Bold italic inside bold; bold alone again after "</i>".
    const std::vector<QX::GlyphInfo> nested =
        pipeline->Process("<b>W<i>WW</i>W</b>", glm::ivec4(255), style, 72, 72, false, false, false);
    ASSERT_EQ(nested.size(), 4u);
    EXPECT_EQ(Advances({nested[1], nested[2]}),
              PilAdvances(TextTest::kFonts + "DejaVuSans-BoldOblique.ttf", "WW", 20));
    EXPECT_EQ(Advances({nested[0], nested[3]}), PilAdvances(TextTest::kFonts + "DejaVuSans-Bold.ttf", "WW", 20));

    // "<n>" is an empty record; a newline character carries its font's
    // metrics.
    const std::vector<QX::GlyphInfo> tagged = pipeline->Process("a<n>b", glm::ivec4(255), style, 72, 72, false, false, false);
    ASSERT_EQ(tagged.size(), 3u);
    EXPECT_EQ(tagged[1].codePoint, 10);
    EXPECT_EQ(tagged[1].lineHeight, 0.0f);
    EXPECT_EQ(tagged[1].alpha, 0);
    const std::vector<QX::GlyphInfo> literal = pipeline->Process("a\nb", glm::ivec4(255), style, 72, 72, false, false, false);
    ASSERT_EQ(literal.size(), 3u);
    EXPECT_EQ(literal[1].codePoint, 10);
    EXPECT_GT(literal[1].lineHeight, 0.0f);
}

TEST_F(TextEngineTest, CacheKeepsEachTextStyleColourAndResolutionApart)
{
    const int a = engine->AddFontStyle("a", 12, 0, 0);
    const int b = engine->AddFontStyle("b", 16, 0, 0);
    QX::TextPipeline* pipeline = engine->GetPipeline();
    pipeline->Process("label", glm::ivec4(255), a, 72, 72, false, false, false);
    EXPECT_EQ(pipeline->GetCacheSize(), 1u);
    pipeline->Process("label", glm::ivec4(255), a, 72, 96, false, false, false);
    EXPECT_EQ(pipeline->GetCacheSize(), 1u) << "another dpi y alone is the same entry";
    pipeline->Process("label", glm::ivec4(255, 0, 0, 255), a, 72, 72, false, false, false);
    pipeline->Process("label", glm::ivec4(255), b, 72, 72, false, false, false);
    pipeline->Process("label", glm::ivec4(255), a, 96, 96, false, false, false);
    EXPECT_EQ(pipeline->GetCacheSize(), 4u);
    EXPECT_EQ(pipeline->Process("label", glm::ivec4(255, 0, 0, 255), a, 72, 72, false, false, false)[0].red, 255);
    EXPECT_EQ(pipeline->Process("label", glm::ivec4(0, 9, 0, 255), a, 72, 72, false, false, false)[0].red, 0);

    // Two texts whose 32-bit keys collide (found by python with xxhash) each
    // keep their own glyphs.
    const OrvTest::ProcessResult found = OrvTest::RunPython(R"PY(
import struct, xxhash
h1 = xxhash.xxh32(struct.pack("<4i", 255, 255, 255, 255), seed=0).intdigest()
seen = {}
i = 0
while True:
    text = "n%d" % i
    key = xxhash.xxh32(text.encode(), seed=0).intdigest() ^ h1
    if key in seen:
        print(seen[key], text)
        break
    seen[key] = text
    i += 1
)PY");
    ASSERT_EQ(found.exitCode, 0);
    const size_t space = found.output.find(' ');
    const std::string first = found.output.substr(0, space);
    const std::string second = found.output.substr(space + 1, found.output.size() - space - 2);
    ASSERT_NE(first, second);
    const std::vector<QX::GlyphInfo> one = pipeline->Process(first, glm::ivec4(255), a, 72, 72, false, false, false);
    const std::vector<QX::GlyphInfo> two = pipeline->Process(second, glm::ivec4(255), a, 72, 72, false, false, false);
    std::string back;
    for (const QX::GlyphInfo& glyph : two)
        back += static_cast<char>(glyph.codePoint);
    EXPECT_EQ(back, second) << "collides with " << first;
    EXPECT_EQ(pipeline->Process(first, glm::ivec4(255), a, 72, 72, false, false, false).size(), first.size());
}

// Changing numbers (a HUD read-out) do not grow the cache for ever; the
// least recently used text goes first.
TEST_F(TextEngineTest, CacheDropsTheLeastRecentlyUsedText)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    QX::TextPipeline* pipeline = engine->GetPipeline();
    const size_t capacity = QX::TextPipeline::kCacheCapacity;
    const std::vector<QX::GlyphInfo>* miss = &pipeline->Process("kept", glm::ivec4(255), style, 72, 72, false, false, false);
    pipeline->Process("first", glm::ivec4(255), style, 72, 72, false, false, false);
    for (size_t i = 0; i < capacity; ++i)
    {
        pipeline->Process(std::to_string(i), glm::ivec4(255), style, 72, 72, false, false, false);
        if (i % 100 == 0)
            pipeline->Process("kept", glm::ivec4(255), style, 72, 72, false, false, false);
    }
    EXPECT_EQ(pipeline->GetCacheSize(), capacity);
    EXPECT_NE(&pipeline->Process("kept", glm::ivec4(255), style, 72, 72, false, false, false), miss)
        << "a text in use stays";
    EXPECT_EQ(&pipeline->Process("first", glm::ivec4(255), style, 72, 72, false, false, false), miss)
        << "the oldest text was dropped and is laid out anew";
}

// Long texts count by their size: the kept ones stay within the byte
// budget, the oldest going first, and one larger than the budget is laid
// out but not kept. Wrapping one long text measures thousands of its
// beginnings, which by count alone were kept as gigabytes.
TEST_F(TextEngineTest, CacheKeepsLongTextsWithinItsBytes)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    QX::TextPipeline* pipeline = engine->GetPipeline();
    const size_t budget = QX::TextPipeline::kCacheBytes;
    const size_t length = 4096;
    const size_t texts = 2 * budget / (length * sizeof(QX::GlyphInfo)) + 1;
    for (size_t i = 0; i < texts; ++i)
    {
        const std::string text = std::to_string(i) + std::string(length, 'x');
        ASSERT_EQ(pipeline->Process(text, glm::ivec4(255), style, 72, 72, false, false, false).size(), text.size());
        EXPECT_LE(pipeline->GetCacheBytes(), budget);
    }
    EXPECT_LT(pipeline->GetCacheSize(), texts / 2 + 1);

    const size_t before = pipeline->GetCacheSize();
    const std::string huge(budget / sizeof(QX::GlyphInfo) + 1, 'y');
    const std::vector<QX::GlyphInfo>* miss = &pipeline->Process(huge, glm::ivec4(255), style, 72, 72, false, false, false);
    EXPECT_EQ(miss->size(), huge.size());
    EXPECT_EQ(pipeline->GetCacheSize(), before);
    EXPECT_LE(pipeline->GetCacheBytes(), budget);
    EXPECT_EQ(&pipeline->Process(huge, glm::ivec4(255), style, 72, 72, false, false, false), miss)
        << "laid out anew each time";
    const std::string newest = std::to_string(texts - 1) + std::string(length, 'x');
    EXPECT_NE(&pipeline->Process(newest, glm::ivec4(255), style, 72, 72, false, false, false), miss)
        << "the newest long text is kept";
}

// The pipeline raises on exactly what python's strict decoder refuses; the
// engine's calls never do and show U+FFFD per bad sequence.
TEST_F(TextEngineTest, TextThatIsNotUtf8ShowsReplacementCharacters)
{
    const int style = engine->AddFontStyle("s", 14, 0, 0);
    QX::TextPipeline* pipeline = engine->GetPipeline();
    const std::vector<std::string> samples = {"name", "\x80", "a\xC0\x80z", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                              "ok\xE2\x82", "\xE2\x82\xAC", "x\xFFy"};
    std::string lines;
    for (const std::string& sample : samples)
    {
        for (unsigned char c : sample)
        {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", c);
            lines += hex;
        }
        lines += "\n";
    }
    const OrvTest::ProcessResult python = OrvTest::RunPython(R"PY(
import sys
for line in open(sys.argv[1]).read().split()[:]:
    data = bytes.fromhex(line)
    try:
        data.decode("utf-8"); print(1)
    except UnicodeDecodeError:
        print(0)
)PY", {TextTest::WriteScratch("samples.txt", lines)});
    ASSERT_EQ(python.exitCode, 0);
    const std::vector<std::string> valid = OrvTest::SplitLines(python.output);
    ASSERT_EQ(valid.size(), samples.size());
    OrvTest::LogCapture log;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        SCOPED_TRACE(i);
        bool raised = false;
        try
        {
            pipeline->Process(samples[i], glm::ivec4(255), style, 72, 72, false, false, false);
        }
        catch (const utf8::exception&)
        {
            raised = true;
        }
        EXPECT_EQ(raised, valid[i] == "0");
        const std::string shown = QX::ReplaceInvalidUtf8(samples[i]);
        glm::ivec2 size;
        EXPECT_NO_THROW(size = engine->GetTextSize(samples[i], glm::ivec4(255), style));
        EXPECT_EQ(size, engine->GetTextSize(shown, glm::ivec4(255), style));
        EXPECT_NO_THROW(engine->DrawText(samples[i], glm::ivec4(255), style, glm::vec2(10, 20), 0, true));
        EXPECT_NO_THROW(engine->GetWordWrappedString(samples[i], 200, style));
        if (raised)
        {
            EXPECT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos);
        }
    }
    engine->Flush();
    size_t reports = 0;
    for (size_t at = log.Text().find("not valid UTF-8"); at != std::string::npos;
         at = log.Text().find("not valid UTF-8", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << log.Text();
}

// Typefaces cut with fonttools' subsetter: a character that the primary
// typeface lacks comes from the first that has it, in the asked slot or
// else that typeface's first face.
TEST_F(TextEngineTest, MissingCharactersComeFromTheFallbackTypefaces)
{
    const std::string folder = OrvTest::MakeScratchDir("subsets");
    const OrvTest::ProcessResult cut = OrvTest::RunPython(R"PY(
import sys
from fontTools import subset
folder, fonts = sys.argv[1], sys.argv[2]
def cut(source, name, text):
    options = subset.Options()
    options.notdef_outline = True
    font = subset.load_font(fonts + source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    subset.save_font(font, folder + "/" + name, options)
cut("DejaVuSans.ttf", "latin.ttf", "abcxyz")
cut("DejaVuSans-Bold.ttf", "latin-bold.ttf", "abcxyz")
cut("DejaVuSerif.ttf", "serif.ttf", "abcq")
cut("DejaVuSansMono.ttf", "greek.ttf", "abc\u03b1\u03b2q")
)PY", {folder, TextTest::kFonts});
    ASSERT_EQ(cut.exitCode, 0) << cut.output;
    TextTest::StartEngine({TextTest::Family(folder + "/latin.ttf", folder + "/latin-bold.ttf", "", ""),
                           TextTest::Family(folder + "/serif.ttf", "", "", ""),
                           TextTest::Family(folder + "/greek.ttf", "", "", "")});
    ASSERT_EQ(engine->GetTypefaceCount(), 3u);
    uint32_t glyph = 0;
    EXPECT_EQ(engine->FindGlyph('a', true, false, glyph), 1);
    EXPECT_NE(glyph, 0u);
    EXPECT_EQ(engine->FindGlyph(0x3B1, false, false, glyph), 8);
    EXPECT_EQ(engine->FindGlyph(0x3B1, true, true, glyph), 8) << "the third typeface has only its regular face";
    EXPECT_EQ(engine->FindGlyph('q', false, false, glyph), 4) << "the first fallback that has it";
    glyph = 7;
    EXPECT_EQ(engine->FindGlyph(0x416, false, false, glyph), 0);
    EXPECT_EQ(glyph, 7u) << "no typeface has it";
    EXPECT_EQ(engine->GetFace(3), engine->GetFace(0)) << "an absent slot falls back to the first face";

    const int style = engine->AddFontStyle("s", 20, 0, 0);
    const std::vector<QX::GlyphInfo> glyphs =
        engine->GetPipeline()->Process("a\xCE\xB1\xCE\xB2", glm::ivec4(255), style, 72, 72, false, false, false);
    EXPECT_EQ(Advances(glyphs), Trimmed(PilAdvances(TextTest::kFonts + "DejaVuSans.ttf", "a", 20)) + " " +
                                    PilAdvances(TextTest::kFonts + "DejaVuSansMono.ttf", "\xCE\xB1\xCE\xB2", 20));
}
