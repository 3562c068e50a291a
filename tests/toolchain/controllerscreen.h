#pragma once

// The check of a controller's small screen: each band of ink rows must read
// as PIL draws the line with the font (python with numpy and PIL).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/glfixture.h"
#include "../common/textreading.h"
#include "toolchain/components/controllerdisplay/controllerdisplay.h"

namespace OrvTest
{
// The display's picture, rows from the top.
inline Pixels<uint8_t> ControllerScreen(ControllerDisplay& display)
{
    display.GetFrameBuffer().Bind();
    Pixels<uint8_t> pixels = ReadRGBA(0, 0, ControllerDisplay::kWidth, ControllerDisplay::kHeight);
    display.GetFrameBuffer().Unbind();
    return pixels;
}

inline void ExpectControllerScreen(ControllerDisplay& display, const std::string& fontPath, int size,
                                   const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "|") + line;
    const ProcessResult result = CheckPixels(std::string(kTextReading) + R"PY(
import sys
picture = np.load(sys.argv[1])
bright = picture[:, :, :3].max(axis=2).astype(float)
lines = sys.argv[4].split('|')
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
    for (top, bottom), line in zip(bands, lines):
        # A line of a few small glyphs turned round can still look much like
        # itself: upright must be clearly best, not by the margin of large
        # text.
        summary = reading(bright[max(top - 2, 0):bottom + 2, :], sys.argv[2], int(sys.argv[3]), [line], [])
        scores = dict((k, float(v)) for k, v in (part.rsplit(' ', 1) for part in summary.split(', ')))
        others = max(v for k, v in scores.items() if k != 'upright')
        if scores['upright'] < 0.6 or scores['upright'] - others < 0.08:
            problems.append('%r reads as: %s' % (line, summary))
print('; '.join(problems) or 'ok')
sys.exit(1 if problems else 0)
)PY",
                                             ControllerScreen(display), {fontPath, std::to_string(size), joined});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}
} // namespace OrvTest
