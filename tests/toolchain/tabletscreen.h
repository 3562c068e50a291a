#pragma once

// A controller's small screen read back and read as PIL draws its lines:
// each band of ink rows must match its line upright far better than turned
// round, and may be asked to be of one colour. Shared by the tools' tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/glfixture.h"
#include "../common/textreading.h"
#include "toolchain/components/controllerdisplay/controllerdisplay.h"

namespace ToolTest
{
constexpr const char kFonts[] = "/usr/share/fonts/truetype/dejavu/";

// The display's picture, rows from the top.
inline OrvTest::Pixels<uint8_t> Screen(ControllerDisplay& display)
{
    display.GetFrameBuffer().Bind();
    OrvTest::Pixels<uint8_t> pixels = OrvTest::ReadRGBA(0, 0, ControllerDisplay::kWidth, ControllerDisplay::kHeight);
    display.GetFrameBuffer().Unbind();
    return pixels;
}

// colours: one letter per line, 'r' red ink, 'g' green ink, any other
// letter no check.
inline void ExpectScreen(ControllerDisplay& display, const std::string& font, int size,
                         const std::vector<std::string>& lines, const std::string& colours = "")
{
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "|") + line;
    const OrvTest::ProcessResult result = OrvTest::CheckPixels(std::string(OrvTest::kTextReading) + R"PY(
import sys
# The text engine places glyphs by their advances, without the font's pair
# kerning: so does PIL's basic layout.
_truetype = ImageFont.truetype
ImageFont.truetype = lambda path, size: _truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
picture = np.load(sys.argv[1])
bright = picture[:, :, :3].max(axis=2).astype(float)
lines = sys.argv[4].split('|')
colours = sys.argv[5]
ink = bright.max(axis=1) > 96
bands, start = [], None
for y, on in enumerate(list(ink) + [False]):
    if on and start is None:
        start = y
    if not on and start is not None:
        bands.append((start, y))
        start = None
problems = []
if len(bands) != len(lines):
    problems.append('%d bands of ink for %d lines: %r' % (len(bands), len(lines), bands))
else:
    for i, ((top, bottom), line) in enumerate(zip(bands, lines)):
        # A line of a few small glyphs turned round can still look much like
        # itself: upright must be clearly best, not by the margin of large
        # text.
        # Values in a dimmer colour than their caption read as ink all the
        # same: PIL draws the line in one colour.
        inked = np.clip(bright * 255.0 / 160.0, 0, 255)
        summary = reading(inked[max(top - 2, 0):bottom + 2, :], sys.argv[2], int(sys.argv[3]), [line], [])
        scores = dict((k, float(v)) for k, v in (part.rsplit(' ', 1) for part in summary.split(', ')))
        others = max(v for k, v in scores.items() if k != 'upright')
        if scores['upright'] < 0.6 or scores['upright'] - others < 0.08:
            problems.append('%r reads as: %s' % (line, summary))
        band = picture[top:bottom, :, :3].reshape(-1, 3).astype(float)
        r, g, b = band[band.max(axis=1) > 96].mean(axis=0)
        wanted = colours[i] if i < len(colours) else '.'
        if wanted == 'r' and not (r > 150 and g < 60 and b < 60):
            problems.append('%r is not red: %.0f %.0f %.0f' % (line, r, g, b))
        if wanted == 'g' and not (g > 150 and r < 60 and b < 60):
            problems.append('%r is not green: %.0f %.0f %.0f' % (line, r, g, b))
print('; '.join(problems) or 'ok')
sys.exit(1 if problems else 0)
)PY",
                                                               Screen(display),
                                                               {std::string(kFonts) + font, std::to_string(size),
                                                                joined, colours.empty() ? "." : colours});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}
} // namespace ToolTest
