// Glyphs against PIL's FreeType rendering of the same DejaVu faces, and the
// atlas's packing: shadow and outline boxes, starting over when full,
// resolutions that share entries, glyphs too large for a box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "common/testsupport.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxtextengine/glyphatlas.h"
#include "qxframework/qxtextengine/textpipeline.h"
#include "texttestsupport.h"

using TextTest::TextEngineTest;

namespace
{
// Each record against PIL at pixel size height x dpi / 72: advance and
// metrics equal; the box, put where left and top say, holds exactly PIL's
// ink (coverage within 1); both channels equal (no outline).
const char* const kAgainstPil = R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
atlas = np.load(sys.argv[1]).astype(int)
font = ImageFont.truetype(sys.argv[3], int(sys.argv[4]), layout_engine=ImageFont.Layout.BASIC)
ascent, descent = font.getmetrics()
problems = []
count = 0
for line in open(sys.argv[2]):
    f = line.split()
    cp, adv = int(f[0]), float(f[1])
    left, top, w, h, ax, ay = map(int, f[2:8])
    asc, desc, lh = map(float, f[8:11])
    ch = chr(cp)
    count += 1
    if font.getlength(ch) != adv:
        problems.append("U+%04X advance %g, PIL %g" % (cp, adv, font.getlength(ch)))
    if (asc, -desc) != (ascent, descent):
        problems.append("U+%04X ascender/descender %g %g, PIL %d %d" % (cp, asc, desc, ascent, descent))
    box = atlas[ay:ay + h, ax:ax + w]
    if not np.array_equal(box[..., 0], box[..., 1]):
        problems.append("U+%04X channels differ" % cp)
    side = 3 * int(sys.argv[4]) + 64
    ox, oy = side // 3, 2 * side // 3
    pil = Image.new("L", (side, side), 0)
    ImageDraw.Draw(pil).text((ox, oy), ch, font=font, fill=255, anchor="ls")
    pil = np.asarray(pil).astype(int)
    ours = np.zeros((side, side), int)
    ours[oy - top:oy - top + h, ox + left:ox + left + w] = box[..., 1]
    if not np.array_equal(pil > 0, ours > 0):
        py, px = np.nonzero(pil)
        qy, qx = np.nonzero(ours)
        problems.append("U+%04X ink differs: PIL x %s y %s, ours x %s y %s" % (
            cp, (px.min() - ox, px.max() - ox) if len(px) else "-", (py.min() - oy, py.max() - oy) if len(py) else "-",
            (qx.min() - ox, qx.max() - ox) if len(qx) else "-", (qy.min() - oy, qy.max() - oy) if len(qy) else "-"))
    elif np.abs(pil - ours).max() > 1:
        problems.append("U+%04X coverage off by %d" % (cp, np.abs(pil - ours).max()))
print("%d glyphs; " % count + ("; ".join(problems[:20]) or "all match"))
sys.exit(1 if problems else 0)
)PY";

// Builds the text whose glyphs are compared with PIL: printable ASCII, the upper half of Latin-1,
// Greek capitals and small letters, and basic Cyrillic, each code point once. That is 93 + 95 + 24
// + 25 + 64 = 301 characters in one string.
std::string Sample()
{
    std::string text;
    // Both ends of a range are included. Two code points are skipped below: '<', which opens
    // markup in the pipeline's input, and U+03A2, a hole in the Greek block with no character.
    const uint32_t ranges[][2] = {{0x21, 0x7E}, {0xA1, 0xFF}, {0x391, 0x3A9}, {0x3B1, 0x3C9}, {0x410, 0x44F}};
    for (const auto& range : ranges)
        for (uint32_t cp = range[0]; cp <= range[1]; ++cp)
            if (cp != '<' && cp != 0x3A2)
                text += TextTest::Utf8(cp);
    return text;
}

// Runs the script above on the atlas as it is at this moment, so call it after the glyphs are laid
// out and before another engine is started. The script finds the atlas in argv[1], then the
// records, the font file and the pixel size in the order given here. It exits with 1 on a
// mismatch, and its output lists up to twenty of them.
void CheckAgainstPil(const std::vector<QX::GlyphInfo>& glyphs, const std::string& font, int pixelSize,
                     const std::string& name)
{
    const std::string records = TextTest::WriteScratch(name + ".txt", TextTest::DumpGlyphs(glyphs));
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(kAgainstPil, TextTest::ReadAtlas(),
                                                              {records, font, std::to_string(pixelSize)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// Repeats the low byte of the resolution in both bytes: 72 gives 0x4848, 73 gives 0x4949, and 328
// (0x148) gives 0x4848 again. The largest result is 255 * 257 = 65535, so the cast loses nothing.
uint16_t Salt(int dpiX)
{
    return static_cast<uint16_t>((dpiX & 0xFF) * 257);
}
} // namespace

TEST_F(TextEngineTest, GlyphsMatchPilAtEverySizeAndResolution)
{
    struct Case
    {
        int height, dpi;
    };
    // Points times dpi / 72 gives 9, 12, 24, 24 and 48 pixels, all without a remainder, so the
    // integer division handed to PIL below is exact. 24 pixels is reached in two ways, by point
    // size and by resolution.
    const Case cases[] = {{9, 72}, {12, 72}, {24, 72}, {12, 144}, {24, 144}};
    const std::string sample = Sample();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.height) + " pt at " + std::to_string(c.dpi) + " dpi");
        // A new engine for each case gives it an atlas of its own; the style has to be added again
        // and the resolution set before the text is processed.
        TextTest::StartEngine();
        const int style = engine->AddFontStyle("s", c.height, 0, 0);
        engine->SetDPI(c.dpi, c.dpi);
        const std::vector<QX::GlyphInfo> glyphs =
            engine->GetPipeline()->Process(sample, glm::ivec4(255), style, c.dpi, c.dpi, false, false, false);
        // A restart halfway through the sample would leave the earlier records pointing at boxes
        // since overwritten, and the comparison would blame the rendering for it.
        ASSERT_EQ(engine->GetAtlas()->GetRestartCount(), 0u);
        CheckAgainstPil(glyphs, TextTest::kFonts + "DejaVuSans.ttf", c.height * c.dpi / 72,
                        "sans" + std::to_string(c.height) + "-" + std::to_string(c.dpi));
    }

    // Bold and italic come from their own faces; glyphs over 127 pixels
    // reach above and below a byte's range.
    struct Face
    {
        const char* markup;
        const char* closing;
        const char* file;
        int height;
        std::string text;
    };
    // The escapes are UTF-8: é and Ж in the first text, É and Å in the last. A hex escape swallows
    // all hex digits after it, so the letter that follows one must not be 0-9 or a-f; 'g' and 'j'
    // are fine.
    const Face faces[] = {{"<b>", "</b>", "DejaVuSans-Bold.ttf", 16, "Hamburgefonstiv \xC3\xA9\xD0\x96"},
                          {"<i>", "</i>", "DejaVuSans-Oblique.ttf", 16, "Hamburgefonstiv jf"},
                          {"", "", "DejaVuSans.ttf", 150, "\xC3\x89g\xC3\x85j"}};
    for (const Face& face : faces)
    {
        SCOPED_TRACE(face.file);
        TextTest::StartEngine();
        const int style = engine->AddFontStyle("s", face.height, 0, 0);
        const std::vector<QX::GlyphInfo> glyphs = engine->GetPipeline()->Process(
            face.markup + face.text + face.closing, glm::ivec4(255), style, 72, 72, false, false, false);
        // At 72 dpi a point is a pixel, so the style's height is also PIL's size.
        CheckAgainstPil(glyphs, TextTest::kFonts + face.file, face.height, face.file);
    }
}

// Shadow 4: the box is (width + 2) x (height + 4) with the fill at its
// top-left, and the row keeps (width + 4) x (height + 4) for it; outline 2:
// the box is the outline's, the fill centred in green.
TEST_F(TextEngineTest, ShadowAndOutlineBoxes)
{
    // The last two arguments are the outline and the shadow: 0 and 4 make the shadow style, 2 and
    // 0 the outline style. All three share the height, so their H has the same fill and the boxes
    // can be compared.
    const int plain = engine->AddFontStyle("plain", 24, 0, 0);
    const int shadow = engine->AddFontStyle("shadow", 24, 0, 4);
    const int outline = engine->AddFontStyle("outline", 24, 2, 0);
    QX::TextPipeline* pipeline = engine->GetPipeline();
    const QX::GlyphInfo a = pipeline->Process("H", glm::ivec4(255), plain, 72, 72, false, false, false)[0];
    const std::vector<QX::GlyphInfo> shadowed =
        pipeline->Process("HH\xC3\x89", glm::ivec4(255), shadow, 72, 72, false, false, false);
    const QX::GlyphInfo b = shadowed[0];
    const QX::GlyphInfo o = pipeline->Process("H", glm::ivec4(255), outline, 72, 72, false, false, false)[0];

    EXPECT_EQ(b.width, a.width + 2);
    EXPECT_EQ(b.height, a.height + 4);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(shadowed[1].atlasX, b.atlasX) << "the same glyph is one entry";
    // b.width + 3 is a.width + 5, one more than the a.width + 4 the row keeps for a shadowed
    // glyph. With a fill 18 wide the box is 20 and É starts 23 further right.
    EXPECT_EQ(shadowed[2].atlasX, b.atlasX + b.width + 3);
    EXPECT_EQ(o.width, o.outlineWidth);
    EXPECT_EQ(o.height, o.outlineHeight);
    EXPECT_GT(o.outlineWidth, a.width);

    // The script unpacks its rows as plain, shadow, outline, so this order matters. The atlas is
    // read once, after all three styles have put their H into it.
    const std::string boxes = TextTest::WriteScratch("boxes.txt", TextTest::DumpGlyphs({a, b, o}));
    // Centring rounds halves up: an outline box 5 wider than the fill puts it at floor(2.5 + 0.5)
    // = 3, one 4 wider at 2. Only the first two channels are looked at.
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(R"PY(
import sys
import numpy as np
atlas = np.load(sys.argv[1]).astype(int)
rows = [list(map(float, line.split())) for line in open(sys.argv[2])]
def box(r):
    ax, ay, w, h = int(r[6]), int(r[7]), int(r[4]), int(r[5])
    return atlas[ay:ay + h, ax:ax + w]
a, b, o = (box(r) for r in rows)
h, w = a.shape[:2]
problems = []
if not np.array_equal(b[:h, :w, 1], a[..., 1]) or not np.array_equal(b[..., 0], b[..., 1]):
    problems.append("shadow box: the fill is not at its top-left in both channels")
if b[h:, :, :2].any() or b[:, w:, :2].any():
    problems.append("shadow box: coverage outside the fill")
oh, ow = o.shape[:2]
dx, dy = int(np.floor((ow - w) * 0.5 + 0.5)), int(np.floor((oh - h) * 0.5 + 0.5))
fill = np.zeros((oh, ow), int)
fill[dy:dy + h, dx:dx + w] = a[..., 1]
if not np.array_equal(o[..., 1], fill):
    problems.append("outline box: the fill is not centred at (%d, %d)" % (dx, dy))
if not (o[..., 0] >= o[..., 1]).all() or np.count_nonzero(o[..., 0]) <= np.count_nonzero(o[..., 1]):
    problems.append("outline box: the outline does not surround the fill")
print("; ".join(problems) or "boxes as expected")
sys.exit(1 if problems else 0)
)PY", TextTest::ReadAtlas(), {boxes});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(TextEngineTest, FullAtlasStartsOverAtTheCornerAndFlushesTheLaidOutText)
{
    const int huge = engine->AddFontStyle("huge", 150, 0, 0);
    QX::GlyphAtlas* atlas = engine->GetAtlas();
    QX::TextPipeline* pipeline = engine->GetPipeline();
    // Puts one laid-out text into the pipeline's cache, so that the restart has something to drop.
    // The glyphs below are asked of the atlas directly and add no text to that cache.
    pipeline->Process("x", glm::ivec4(255), huge, 72, 72, false, false, false);
    ASSERT_EQ(pipeline->GetCacheSize(), 1u);

    // Distinct capitals and small letters until the atlas is full.
    std::vector<QX::GlyphInfo> placed;
    uint32_t cp = 'A';
    // The increment still runs after the glyph that caused the restart, so cp ends on a code point
    // not yet asked for, which the second glyph below uses. The upper bound ends the loop if the
    // atlas never fills; the assertion after it then fails.
    for (; atlas->GetRestartCount() == 0 && cp < 0x250; ++cp)
    {
        if (cp == '<' || (cp > 'z' && cp < 0xC0))
            continue;
        uint32_t glyph = 0;
        const int font = engine->FindGlyph(cp, false, false, glyph);
        placed.push_back(atlas->GetGlyph(engine->GetFontStyles(), *engine, glyph, 0, font, huge, Salt(72)));
    }
    ASSERT_EQ(atlas->GetRestartCount(), 1u);
    // The loop stops as soon as the count changes, so the last glyph placed is the one that did
    // not fit and became the first entry of the emptied atlas.
    const QX::GlyphInfo first = placed.back();
    EXPECT_EQ(first.atlasX, 3);
    EXPECT_EQ(first.atlasY, 3);
    EXPECT_EQ(atlas->GetCachedCount(), 1u);
    EXPECT_EQ(pipeline->GetCacheSize(), 0u) << "laid-out text points at places that are gone";

    uint32_t glyph = 0;
    int font = engine->FindGlyph(cp, false, false, glyph);
    const QX::GlyphInfo second = atlas->GetGlyph(engine->GetFontStyles(), *engine, glyph, 0, font, huge, Salt(72));
    EXPECT_EQ(second.atlasX, 3 + first.width + 3);
    EXPECT_EQ(second.atlasY, 3);
    // A glyph that no longer fits the row goes below both.
    uint32_t next = cp + 1;
    QX::GlyphInfo later = second;
    while (later.atlasY == 3 && next < 0x250)
    {
        font = engine->FindGlyph(next++, false, false, glyph);
        later = atlas->GetGlyph(engine->GetFontStyles(), *engine, glyph, 0, font, huge, Salt(72));
    }
    EXPECT_EQ(later.atlasX, 3);
    // Not an equality: the row is as high as its tallest glyph, and the loop may have put a taller
    // one than these two into it.
    EXPECT_GE(later.atlasY, 3 + std::max(first.height, second.height) + 3);

    // Text laid out again after the restart lands where the atlas has it now.
    const QX::GlyphInfo x = pipeline->Process("x", glm::ivec4(255), huge, 72, 72, false, false, false)[0];
    font = engine->FindGlyph('x', false, false, glyph);
    const QX::GlyphInfo direct = atlas->GetGlyph(engine->GetFontStyles(), *engine, glyph, 0, font, huge, Salt(72));
    EXPECT_EQ(x.atlasX, direct.atlasX);
    EXPECT_EQ(x.atlasY, direct.atlasY);
}

TEST_F(TextEngineTest, ResolutionsShareEntriesOnlyWhenTheSaltMatches)
{
    const int style = engine->AddFontStyle("s", 12, 0, 0);
    QX::GlyphAtlas* atlas = engine->GetAtlas();
    uint32_t glyph = 0;
    const int font = engine->FindGlyph('A', false, false, glyph);
    const QX::GlyphInfo at72 = atlas->GetGlyph(engine->GetFontStyles(), *engine, glyph, 0, font, style, Salt(72));
    const size_t cached = atlas->GetCachedCount();
    // 328 = 72 + 256: the same entry, not rendered again.
    const QX::GlyphInfo at328 = atlas->GetGlyph(engine->GetFontStyles(), *engine, glyph, 0, font, style, Salt(328));
    EXPECT_EQ(at328.atlasX, at72.atlasX);
    EXPECT_EQ(atlas->GetCachedCount(), cached);

    // The salt of 73 differs from 72's by 0x0101: glyph ^ 0x0101 at 73 is a
    // glyph of its own, not A at 72.
    const uint32_t other = glyph ^ 0x0101u;
    // The XOR can lead past the end of the face, where there is no glyph to render.
    ASSERT_LT(other, static_cast<uint32_t>(engine->GetFace(font)->num_glyphs));
    // The resolution to render at is set here, while the salt is an argument of the request; the
    // two have to be changed together.
    atlas->SetDPI(73, 73);
    const QX::GlyphInfo at73 = atlas->GetGlyph(engine->GetFontStyles(), *engine, other, 0, font, style, Salt(73));
    EXPECT_EQ(atlas->GetCachedCount(), cached + 1);
    EXPECT_NE(at73.atlasX, at72.atlasX);
    // The same glyph in an atlas that has never held A gives the metrics to expect. The font index
    // found in the first engine is used again, which relies on both engines numbering their faces
    // alike. Positions are not compared, as the two atlases were filled differently.
    TextTest::StartEngine();
    const int again = engine->AddFontStyle("s", 12, 0, 0);
    engine->GetAtlas()->SetDPI(73, 73);
    const QX::GlyphInfo alone =
        engine->GetAtlas()->GetGlyph(engine->GetFontStyles(), *engine, other, 0, font, again, Salt(73));
    EXPECT_EQ(at73.advance, alone.advance);
    EXPECT_EQ(at73.width, alone.width);
    EXPECT_EQ(at73.height, alone.height);
}

// In a 300-point style the glyphs over 255 pixels keep their advance, show
// nothing and are reported once; the others are drawn, and nothing is
// written out of bounds.
TEST_F(TextEngineTest, GlyphsLargerThanABoxKeepTheirAdvanceOnly)
{
    const int huge = engine->AddFontStyle("huge", 300, 0, 0);
    OrvTest::LogCapture log;
    const std::vector<QX::GlyphInfo> glyphs =
        engine->GetPipeline()->Process("Wg\xC3\x89", glm::ivec4(255), huge, 72, 72, false, false, false);
    ASSERT_EQ(glyphs.size(), 3u);
    // PIL's advances, and which glyphs are more than 255 pixels either way.
    const OrvTest::ProcessResult pil = OrvTest::RunPython(R"PY(
import sys
from PIL import ImageFont
font = ImageFont.truetype(sys.argv[1], 300, layout_engine=ImageFont.Layout.BASIC)
for c in "Wg\u00c9":
    box = font.getbbox(c, anchor="ls")
    print("%g %d" % (font.getlength(c), max(box[2] - box[0], box[3] - box[1]) > 255))
)PY", {TextTest::kFonts + "DejaVuSans.ttf"});
    ASSERT_EQ(pil.exitCode, 0);
    std::string ours;
    int oversized = 0;
    for (const QX::GlyphInfo& glyph : glyphs)
    {
        // None of the three characters is blank by nature, so an empty box can only mean that the
        // glyph was left out for its size.
        const bool empty = glyph.width == 0 && glyph.height == 0;
        oversized += empty;
        char line[64];
        std::snprintf(line, sizeof(line), "%g %d\n", glyph.advance, empty ? 1 : 0);
        ours += line;
    }
    EXPECT_EQ(ours, pil.output);
    // Without an oversized glyph the test would have nothing to show.
    EXPECT_GT(oversized, 0);
    size_t reports = 0;
    for (size_t at = log.Text().find("more than 255"); at != std::string::npos;
         at = log.Text().find("more than 255", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << log.Text();

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, 320, 240);
    // Starts left of the viewport. The glyphs without a box take part in the drawing too, and must
    // not cause a GL error.
    engine->DrawText("Wg\xC3\x89", glm::ivec4(255), huge, glm::vec2(-150, 250), 0, false);
    engine->Flush();
    EXPECT_FALSE(CheckGLError(true));
}

// Text queued before the atlas starts over is drawn while its glyphs are
// still there: the picture is the one drawn without a restart.
TEST_F(TextEngineTest, QueuedTextIsDrawnBeforeTheAtlasStartsOver)
{
    const int huge = engine->AddFontStyle("huge", 150, 0, 0);
    glViewport(0, 0, 320, 240);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    engine->DrawText("Ab", glm::ivec4(255), huge, glm::vec2(20, 180), 0, false);
    engine->Flush();
    const OrvTest::Pixels<uint8_t> expected = OrvTest::ReadRGBA(0, 0, 320, 240);

    // The expected picture has already been copied out of the framebuffer. Blending, viewport and
    // clear colour belong to the context and carry over to the second drawing.
    TextTest::StartEngine();
    // The returned index is not kept: the drawing below uses the first engine's, which holds as
    // long as the first style added gets the same index in each engine.
    engine->AddFontStyle("huge", 150, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    engine->DrawText("Ab", glm::ivec4(255), huge, glm::vec2(20, 180), 0, false);
    std::string many;
    for (uint32_t cp = 0xC0; cp < 0x180; ++cp)
        many += TextTest::Utf8(cp);
    // Measuring draws nothing, but it lays the text out and so asks the atlas for 192 more glyphs
    // at 150 pixels, enough to make it start over while "Ab" is still queued.
    engine->GetTextSize(many, glm::ivec4(255), huge);
    ASSERT_GE(engine->GetAtlas()->GetRestartCount(), 1u);
    // Draws what is still queued. Had "Ab" waited until now, its quads would show whatever the
    // atlas has since put in those places.
    engine->Flush();
    const OrvTest::Pixels<uint8_t> drawn = OrvTest::ReadRGBA(0, 0, 320, 240);
    size_t ink = 0;
    for (size_t i = 0; i < expected.data.size(); i += 4)
        ink += expected.data[i] > 0;
    // Two blank pictures would be equal as well, so the expected one must hold a fair amount of
    // ink, counted in the red byte of each pixel.
    EXPECT_GT(ink, 1000u);
    EXPECT_TRUE(drawn.data == expected.data);
}
