// Drawing, measuring and wrapping against PIL's layout of the same DejaVu
// glyphs, placed by the same rule; the quad batch's capacity; a second
// start of the engine.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <utf8.h>

#include "common/testsupport.h"
#include "qxframework/qxfbo.h"
#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxscene/frameratecounter.h"
#include "qxframework/qxtextengine/glyphatlas.h"
#include "qxframework/qxtextengine/textpipeline.h"
#include "qxframework/qxtextengine/textquadbatch.h"
#include "texttestsupport.h"

using TextTest::CheckLayout;
using TextTest::TextEngineTest;

namespace
{
// Widths as GetTextSize gives them (truncated advance sum + 4, + 1 when
// even) of each line of argv[1] at size argv[3] of font argv[2], with the
// truncated advance sum.
const char* const kWidths = R"PY(
import sys
from PIL import ImageFont
font = ImageFont.truetype(sys.argv[2], int(sys.argv[3]), layout_engine=ImageFont.Layout.BASIC)
for line in open(sys.argv[1], encoding="utf-8").read().split("\n"):
    total = int(sum(font.getlength(c) for c in line))
    print(total + 4 + (1 if total % 2 == 0 else 0), total)
)PY";

struct Width
{
    int measured;
    int advance;
};

std::vector<Width> PilWidths(const std::vector<std::string>& lines, int size)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    const OrvTest::ProcessResult result = OrvTest::RunPython(
        kWidths, {TextTest::WriteScratch("widths.txt", text), TextTest::kFonts + "DejaVuSans.ttf", std::to_string(size)});
    EXPECT_EQ(result.exitCode, 0);
    std::vector<Width> widths;
    std::istringstream in(result.output);
    Width width;
    while (in >> width.measured >> width.advance)
        widths.push_back(width);
    EXPECT_EQ(widths.size(), lines.size());
    widths.resize(lines.size());
    return widths;
}

void Clear(float r = 0.0f)
{
    glClearColor(r, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace

TEST_F(TextEngineTest, DrawnTextLandsWherePilPutsItsInk)
{
    const int style = engine->AddFontStyle("s", 20, 0, 0);
    glViewport(0, 0, 320, 240);
    Clear();
    // Centred both ways on the middle: the baseline D / 4 below it.
    engine->DrawText("Text 4g", glm::ivec4(255), style, glm::vec2(160, 120),
                     TextEngine::ALIGN_HCENTER | TextEngine::ALIGN_VCENTER, false);
    engine->Flush();
    CheckLayout(OrvTest::ReadRGBA(0, 0, 320, 240), {"Text 4g"}, 20, glm::vec2(160, 120), 0x24);

    // Three lines ending at the position, the block moved up.
    Clear();
    engine->DrawText("ab<n>Wide line<n>xy", glm::ivec4(255), style, glm::vec2(300, 100),
                     TextEngine::ALIGN_RIGHT | TextEngine::ALIGN_VCENTER, false);
    engine->Flush();
    CheckLayout(OrvTest::ReadRGBA(0, 0, 320, 240), {"ab", "Wide line", "xy"}, 20, glm::vec2(300, 100), 0x14);

    // At 144 dpi points become two pixels and glyphs double.
    Clear();
    engine->SetDPI(144, 144);
    engine->DrawText("Hex", glm::ivec4(255), style, glm::vec2(10, 60), 0, false);
    engine->Flush();
    CheckLayout(OrvTest::ReadRGBA(0, 0, 320, 240), {"Hex"}, 40, glm::vec2(20, 120), 0);
}

// More glyphs than one draw call holds (2,048 quads) are drawn in two.
TEST_F(TextEngineTest, ThreeThousandQueuedGlyphsAllDraw)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    QX::FrameBuffer target;
    ASSERT_EQ(target.Create(720, 440, false, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, 720, 440);
    Clear();
    engine->SetScreenSize(720, 440);
    std::vector<std::string> lines;
    std::string text;
    for (int line = 0; line < 30; ++line)
    {
        std::string row;
        for (int i = 0; i < 100; ++i)
            row += (i + line) % 3 ? "\xE2\x96\x88" : ".";
        lines.push_back(row);
        text += (line ? "<n>" : "") + row;
    }
    QX::FrameRateCounter* counter = QX::FrameRateCounter::GetInstance();
    counter->Update(0.0f);
    engine->DrawText(text, glm::ivec4(255), style, glm::vec2(2, 12), 0, false);
    engine->Flush();
    counter->Update(0.0f);
    EXPECT_EQ(counter->GetDrawCalls(), 2);
    EXPECT_EQ(counter->GetTriangles(), 6000);
    const OrvTest::Pixels<uint8_t> shot = OrvTest::ReadRGBA(0, 0, 720, 440);
    target.Unbind();
    CheckLayout(shot, lines, 12, glm::vec2(2, 12), 0);
}

TEST_F(TextEngineTest, TabsStopAtMultiplesOfTheTabAdvance)
{
    // 15 pixels of text, a tab of advance 8, then a one-pixel glyph: it
    // stands at 16. A tab already on a stop stays.
    QX::TextQuadBatch batch;
    batch.SetAtlasSize(1024, 1024);
    batch.SetScreenSize(200, 100);
    QX::GlyphInfo text, tab, mark;
    text.codePoint = 'a';
    text.advance = 15.9f;
    tab.codePoint = 9;
    tab.advance = 8.0f;
    mark.codePoint = 'b';
    mark.width = 1;
    mark.height = 1;
    mark.advance = 1.0f;
    batch.AddGlyphs({text, tab, mark}, glm::vec2(0.0f, 50.0f), 0);
    ASSERT_EQ(batch.GetVertexCount(), 8);
    EXPECT_FLOAT_EQ(batch.GetVertices()[4].x, 16 * 2.0f / 200);
    batch.Clear();
    text.advance = 16.0f;
    batch.AddGlyphs({text, tab, mark}, glm::vec2(0.0f, 50.0f), 0);
    EXPECT_FLOAT_EQ(batch.GetVertices()[4].x, 16 * 2.0f / 200);
    // A line break returns the pen to the position and moves it down by the
    // line's height.
    batch.Clear();
    text.lineHeight = 14.0f;
    QX::GlyphInfo lineBreak;
    lineBreak.codePoint = 10;
    batch.AddGlyphs({text, lineBreak, mark}, glm::vec2(5.0f, 50.0f), 0);
    EXPECT_FLOAT_EQ(batch.GetVertices()[4].x, 5 * 2.0f / 200);
    EXPECT_FLOAT_EQ(batch.GetVertices()[4].y, 64 * -2.0f / 100);
}

TEST_F(TextEngineTest, MeasuredWidthsAreOddAndFollowTheAdvances)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    EXPECT_EQ(engine->GetTextSize("", glm::ivec4(0), style), glm::ivec2(5, 0));
    const std::vector<std::string> texts = {"\xC3\xA9'", "A'", "Hello, world", "\xD0\x96\xD0\xB8\xD0\xB2"};
    const std::vector<Width> widths = PilWidths(texts, 12);
    EXPECT_EQ(widths[0].advance, 10);
    EXPECT_EQ(widths[1].advance, 11);
    float depth = 0.0f;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(texts[i]);
        const glm::ivec2 size = engine->GetTextSize(texts[i], glm::ivec4(255), style, &depth);
        EXPECT_EQ(size.x, widths[i].measured);
        EXPECT_EQ(depth, 15.0f) << "ascender 12 minus descender -3";
        EXPECT_EQ(size.y, 15);
    }
    EXPECT_EQ(widths[0].measured, 15);
    EXPECT_EQ(widths[1].measured, 15);
    // Two lines: the first line's height and the depth; the widest line.
    const glm::ivec2 two = engine->GetTextSize("A'<n>Hello, world", glm::ivec4(255), style);
    EXPECT_EQ(two, glm::ivec2(widths[2].measured, 14 + 15));
    // A style index that names no style measures as the first style.
    const int first = engine->GetFontStyleIndex("none");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(engine->GetTextSize("Hello", glm::ivec4(255), -1), engine->GetTextSize("Hello", glm::ivec4(255), 0));
    EXPECT_EQ(engine->GetTextSize("Hello", glm::ivec4(255), 99), engine->GetTextSize("Hello", glm::ivec4(255), 0));
}

TEST_F(TextEngineTest, WordWrapBreaksAtSpacesAndCutsLongWords)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    EXPECT_EQ(engine->AddFontStyle("s", 30, 0, 0), 1);
    EXPECT_EQ(engine->GetFontStyleIndex("s"), 0) << "the first of a name added twice";
    const std::vector<Width> widths = PilWidths({"hello world", "hello", "abcd-"}, 12);
    const int both = widths[0].measured;
    EXPECT_EQ(engine->GetWordWrappedString("hello world", both, style), "hello world ");
    EXPECT_EQ(engine->GetWordWrappedString("hello world", both - 1, style), "hello<n>world ");
    EXPECT_EQ(engine->GetWordWrappedString("hello hello", widths[1].measured, style), "hello<n>hello ");
    EXPECT_EQ(engine->GetWordWrappedString("a  b", 1000, style), "a  b ");
    EXPECT_EQ(engine->GetWordWrappedString("a\nb", 1000, style), "a b ");
    // A carriage return breaks the line, alone or before a newline, and is
    // never left for the font to draw.
    for (const char* text : {"one two\rthree", "one two\r\nthree", "one two \rthree", "one two\r three"})
        EXPECT_EQ(engine->GetWordWrappedString(text, 1000, style), "one two<n>three ") << text;
    EXPECT_EQ(engine->GetWordWrappedString("a\r\rb\r", 1000, style), "a<n><n>b");
    EXPECT_EQ(engine->GetWordWrappedString("<b>hello</b> world", both, style), "<b>hello</b> world ")
        << "tags take no room";

    // The cut piece ends in "-"; the rest goes on the next line.
    const std::string cut = engine->GetWordWrappedString("abcdefgh", widths[2].measured, style);
    EXPECT_EQ(cut.substr(0, 9), "abcd-<n>e") << cut;

    OrvTest::LogCapture log;
    EXPECT_EQ(engine->GetWordWrappedString("abc", 3, style), "");
    EXPECT_NE(log.Text().find("maxWidth must accomodate at least 2 characters."), std::string::npos) << log.Text();

    // A long word of two-byte letters is cut between letters only.
    std::string word;
    for (int i = 0; i < 12; ++i)
        word += "\xD0\x96";
    const std::string wrapped =
        engine->GetWordWrappedString(word, PilWidths({"\xD0\x96\xD0\x96\xD0\x96-"}, 12)[0].measured, style);
    ASSERT_NE(wrapped.find("<n>"), std::string::npos);
    size_t start = 0, lines = 0;
    while (start <= wrapped.size())
    {
        const size_t end = std::min(wrapped.find("<n>", start), wrapped.size());
        const std::string line = wrapped.substr(start, end - start);
        EXPECT_TRUE(utf8::is_valid(line.begin(), line.end())) << line;
        ++lines;
        start = end + 3;
    }
    EXPECT_EQ(lines, 4u) << wrapped;
}

// Starting again (a project opens) lets go of the first start's atlas,
// faces and styles; style indices start from 0 again.
TEST_F(TextEngineTest, SecondStartReleasesTheFirst)
{
    engine->AddFontStyle("a", 12, 0, 0);
    engine->AddFontStyle("b", 12, 0, 0);
    engine->GetPipeline()->Process("abc", glm::ivec4(255), 1, 72, 72, false, false, false);
    TextTest::StartEngine({TextTest::DejaVu()[2]});
    EXPECT_EQ(engine->GetTypefaceCount(), 1u);
    EXPECT_TRUE(engine->GetFontStyles().empty());
    EXPECT_EQ(engine->AddFontStyle("b", 12, 0, 0), 0);
    EXPECT_EQ(engine->GetPipeline()->GetCacheSize(), 0u);
    EXPECT_EQ(engine->GetFontStyleIndex("b"), 0);
    engine->Shutdown();
    EXPECT_EQ(engine->GetTypefaceCount(), 0u);
    EXPECT_EQ(engine->GetTextSize("abc", glm::ivec4(255), 0), glm::ivec2(5, 0));
    engine->DrawText("abc", glm::ivec4(255), 0, glm::vec2(0, 0), 0, false);
    engine->Flush();
}

// The atlas and the program end with the context they were made in: the
// engine lets go of both while it is still current (and draws nothing)
// until it is started again in the next one.
TEST_F(TextEngineTest, AnEndedContextTakesTheAtlasAndTheProgramAlong)
{
    engine->AddFontStyle("a", 12, 0, 0);
    ASSERT_NE(engine->GetAtlas(), nullptr);
    const GLuint atlas = engine->GetAtlas()->GetTexture()->name;
    QX::EndCurrentGLContext();
    EXPECT_EQ(engine->GetAtlas(), nullptr);
    EXPECT_EQ(engine->GetTypefaceCount(), 0u);
    OrvTest::LogCapture log;
    engine->DrawText("abc", glm::ivec4(255), 0, glm::vec2(0, 0), 0, false);
    engine->Flush();
    EXPECT_EQ(log.Text(), "");
    EXPECT_FALSE(glIsTexture(atlas)) << "deleted in its context, as that ended";
    TextTest::StartEngine();
    ASSERT_NE(engine->GetAtlas(), nullptr);
    EXPECT_NE(engine->GetAtlas()->GetTexture()->name, atlas);
}
