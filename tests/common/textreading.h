#pragma once

// Whether a drawn text reads as it does on paper, decided by PIL: the
// drawing tests of labels on billboards and panels share it.

namespace OrvTest
{
// The python side: reading(drawn, font, size, lines, problems) takes the
// drawn text's brightness (rows from the top) and PIL's rendering of the
// lines (centred, one under the other) in that TrueType font and size; both
// are cut to their ink's bounds (brightness over 96) and scaled to one grid.
// The drawn text must match PIL's as it stands far better than PIL's turned
// upside down, mirrored or both; otherwise a problem is added. It returns the
// scores as text.
constexpr const char* kTextReading = R"(
import numpy as np
from PIL import Image, ImageDraw, ImageFont
def reading(drawn, font_path, font_size, lines, problems):
    font = ImageFont.truetype(font_path, font_size)
    text = '\n'.join(lines)
    bounds = ImageDraw.Draw(Image.new('L', (1, 1))).multiline_textbbox((0, 0), text, font=font, align='center')
    w, h = int(bounds[2] - bounds[0]) + 16, int(bounds[3] - bounds[1]) + 16
    canvas = Image.new('L', (w * 2, h * 2), 0)
    ImageDraw.Draw(canvas).multiline_text((w, h), text, font=font, fill=255, anchor='mm', align='center')
    paper = np.asarray(canvas).astype(float)
    def normalised(image):
        rows, cols = np.nonzero(image > 96)
        if len(rows) == 0:
            return None
        cut = image[rows.min():rows.max() + 1, cols.min():cols.max() + 1]
        return np.asarray(Image.fromarray(cut.astype(np.uint8)).resize((96, 32), Image.BILINEAR)).astype(float)
    def correlation(a, b):
        a, b = a - a.mean(), b - b.mean()
        return float((a * b).sum() / np.sqrt((a * a).sum() * (b * b).sum()))
    seen, expected = normalised(np.asarray(drawn, dtype=float)), normalised(paper)
    if seen is None:
        problems.append('no text drawn')
        return ''
    scores = {'upright': correlation(seen, expected), 'upside down': correlation(seen, expected[::-1]),
              'mirrored': correlation(seen, expected[:, ::-1]),
              'turned half round': correlation(seen, expected[::-1, ::-1])}
    best = max(scores, key=scores.get)
    summary = ', '.join('%s %.2f' % item for item in scores.items())
    if best != 'upright' or scores['upright'] < 0.6 or any(
            scores['upright'] - s < 0.15 for k, s in scores.items() if k != 'upright'):
        problems.append('the text reads %s (%s)' % (best, summary))
    return summary
)";
} // namespace OrvTest
