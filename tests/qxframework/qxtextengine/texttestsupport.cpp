/*
 * Puts the text engine into a known state for a test and turns what it draws into data that can be
 * judged. StartEngine mounts the resource archive at its first call, and at every call it sets the
 * shader, typefaces, dpi and screen size afresh. The fixture goes through it before a test and
 * looks for GL errors afterwards. For a layout check the read-back, the expected lines in a
 * scratch file, the position and the flags go to a python script, whose exit code is the verdict.
 */
#include "texttestsupport.h"

#include <cstdio>
#include <memory>

#include <epoxy/gl.h>
#include <utf8.h>

#include "common/testsupport.h"
#include "orvbuildsettings.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxgl/glcapabilities.h"
#include "qxframework/qxshader/qxshadermanager.h"
#include "qxframework/qxtextengine/glyphatlas.h"

namespace
{
// argv: read-back, text file (lines), font, pixel size, x, y, flags. Lays
// the lines out by the engine's rule with PIL's glyphs (pen advancing by
// truncated advances, lines a font height apart, right or centred lines,
// the block moved up by (S - D) / 2 or (S - D / 2) / 2), composites them
// white over black and compares: ink at the same pixels, coverage within 2.
const char* const kLayoutCheck = R"PY(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
shot = np.load(sys.argv[1])[..., 0].astype(float)
H, W = shot.shape
lines = open(sys.argv[2], encoding="utf-8").read().split("\n")
size = int(sys.argv[4])
font = ImageFont.truetype(sys.argv[3], size, layout_engine=ImageFont.Layout.BASIC)
x0, y0, flags = int(float(sys.argv[5])), int(float(sys.argv[6])), int(sys.argv[7])
ascent, descent = font.getmetrics()
D, LH = ascent + descent, font.font.height
S = LH * (len(lines) - 1)
shift_y = (S - D) / 2 if flags & 1 else ((S - D / 2) / 2 if flags & 4 else 0)
masks = {}
def mask(ch):
    if ch not in masks:
        side = 4 * size
        canvas = Image.new("L", (side, side), 0)
        ImageDraw.Draw(canvas).text((size, 3 * size), ch, font=font, fill=255, anchor="ls")
        masks[ch] = np.asarray(canvas).astype(float) / 255
    return masks[ch]
out = np.zeros((H, W))
for i, line in enumerate(lines):
    pen, placed = x0, []
    for ch in line:
        placed.append((ch, pen))
        pen += int(font.getlength(ch))
    width = pen - x0
    shift_x = width if flags & 0x10 else (width / 2 if flags & 0x20 else 0)
    if shift_x != int(shift_x) or shift_y != int(shift_y):
        print("the layout puts glyphs between pixels (%g, %g): choose other text" % (shift_x, shift_y))
        sys.exit(2)
    for ch, x in placed:
        m = mask(ch)
        left, top = int(x - shift_x) - size, y0 + i * LH - int(shift_y) - 3 * size
        ys, xs = slice(max(top, 0), min(top + m.shape[0], H)), slice(max(left, 0), min(left + m.shape[1], W))
        piece = m[ys.start - top:ys.stop - top, xs.start - left:xs.stop - left]
        out[ys, xs] = piece + out[ys, xs] * (1 - piece)
expected = np.round(out * 255)
if not np.array_equal(expected > 0, shot > 0):
    diff = np.nonzero((expected > 0) != (shot > 0))
    print("ink differs at %d pixels, first at x %d y %d (expected %d, drawn %d)" % (
        len(diff[0]), diff[1][0], diff[0][0], expected[diff[0][0], diff[1][0]], shot[diff[0][0], diff[1][0]]))
    sys.exit(1)
worst = np.abs(expected - shot).max()
print("%d ink pixels, coverage within %d" % (np.count_nonzero(shot), worst))
sys.exit(1 if worst > 2 else 0)
)PY";
} // namespace

namespace TextTest
{
// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file and other tests would not link. It is built at run time, so static
// initialisers in other files must not rely on it.
const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";

TextEngine::TypefaceDescription Family(const std::string& regular, const std::string& bold,
                                       const std::string& italic, const std::string& boldItalic)
{
    // The slots are positional: regular, bold, italic, bold italic. Swapped arguments compile just
    // as well and yield the wrong face.
    TextEngine::TypefaceDescription description;
    description.paths = {regular, bold, italic, boldItalic};
    return description;
}

std::vector<TextEngine::TypefaceDescription> DejaVu()
{
    // Sans comes first. CheckLayout measures with its regular file, so text drawn for that check
    // has to use the same face.
    return {Family(kFonts + "DejaVuSans.ttf", kFonts + "DejaVuSans-Bold.ttf", kFonts + "DejaVuSans-Oblique.ttf",
                   kFonts + "DejaVuSans-BoldOblique.ttf"),
            Family(kFonts + "DejaVuSerif.ttf", kFonts + "DejaVuSerif-Bold.ttf", kFonts + "DejaVuSerif-Italic.ttf",
                   kFonts + "DejaVuSerif-BoldItalic.ttf"),
            Family(kFonts + "DejaVuSansMono.ttf", kFonts + "DejaVuSansMono-Bold.ttf",
                   kFonts + "DejaVuSansMono-Oblique.ttf", kFonts + "DejaVuSansMono-BoldOblique.ttf")};
}

void StartEngine(const std::vector<TextEngine::TypefaceDescription>& typefaces)
{
    // Outlives the call, so a restart with other typefaces reuses the archive and shader path
    // instead of mounting them again.
    static bool mounted = false;
    if (!mounted)
    {
        mounted = true;
        const std::string archive = std::string(ORV_RESOURCE_FOLDER) + "/data.qx";
        QX::FileSystem::AddArchive(std::make_shared<QX::ZipReader>(
            QX::FileHandle(new QX::DiskFile(archive, QX::IFile::FILE_READ), archive), ORV_RESOURCE_ARCHIVE_KEY));
        QX::ShaderManager::GetInstance()->SetPath("shaders/");
    }
    OrvTest::GLContext& context = OrvTest::SharedGLContext();
    TextEngine* engine = TextEngine::GetInstance();
    engine->SetShader(QX::ShaderManager::GetInstance()->GetShader("textShader.fs", "textShader.vs", ""));
    engine->Init(typefaces);
    // With 72 dots per inch a typographic point is exactly one pixel: 20 * 72 / 72 = 20.
    engine->SetDPI(72, 72);
    engine->SetScreenSize(context.Width(), context.Height());
}

OrvTest::Pixels<uint8_t> ReadAtlas()
{
    // The read-back takes a target and a level, not a texture, so the atlas has to be the one
    // bound while it runs.
    TextEngine::GetInstance()->GetAtlas()->GetTexture()->Bind(0);
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadTextureRGBA(GL_TEXTURE_2D, 0);
    TextEngine::GetInstance()->GetAtlas()->GetTexture()->Unbind();
    return pixels;
}

std::string DumpGlyphs(const std::vector<QX::GlyphInfo>& glyphs)
{
    std::string out;
    for (const QX::GlyphInfo& g : glyphs)
    {
        // Fifteen fields fit: an int takes at most 11 characters and a %g value 13, under 200 with
        // the separators. %g keeps six significant digits, so 12.3456789 is written as 12.3457.
        char line[256];
        std::snprintf(line, sizeof(line), "%d %g %d %d %d %d %d %d %g %g %g %d %d %d %d\n", g.codePoint, g.advance,
                      g.left, g.top, g.width, g.height, g.atlasX, g.atlasY, g.ascender, g.descender, g.lineHeight,
                      g.red, g.green, g.blue, g.alpha);
        out += line;
    }
    return out;
}

std::string WriteScratch(const std::string& name, const std::string& text)
{
    // Made at the first call and shared by later ones, so two calls with the same name get the
    // same path.
    static const std::string folder = OrvTest::MakeScratchDir("text");
    const std::string path = folder + "/" + name;
    OrvTest::WriteFile(path, text);
    return path;
}

std::string Utf8(uint32_t codePoint)
{
    // Code point 0xE9 becomes the two bytes C3 A9. The library throws for values that are not code
    // points, such as surrogates.
    std::string out;
    utf8::append(codePoint, std::back_inserter(out));
    return out;
}

void TextEngineTest::SetUp()
{
    // A failure here leaves SetUp at once and the test body is not run, so no test sees the null
    // engine pointer.
    ASSERT_TRUE(OrvTest::SharedGLContext().Valid());
    StartEngine();
    engine = TextEngine::GetInstance();
}

void TextEngineTest::TearDown()
{
    EXPECT_FALSE(CheckGLError(true));
}
void CheckLayout(const OrvTest::Pixels<uint8_t>& shot, const std::vector<std::string>& lines, int size,
                 glm::vec2 position, int flags)
{
    std::string text;
    // The break goes before each line but the first: {"ab", "cd"} becomes "ab\ncd". The script
    // splits at breaks and derives the block's height from the line count, so a trailing one would
    // move vertically aligned text.
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    // The script truncates the position to whole pixels. It exits with 1 when ink or coverage
    // differs, and with 2 when alignment would fall between pixels: a right-aligned line is fine,
    // but a centred one 37 wide needs a shift of 18.5. Both fail the test, with the script's
    // message as the reason.
    const OrvTest::ProcessResult check = OrvTest::CheckPixels(
        kLayoutCheck, shot,
        {WriteScratch("layout.txt", text), kFonts + "DejaVuSans.ttf", std::to_string(size),
         std::to_string(position.x), std::to_string(position.y), std::to_string(flags)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace TextTest
