#pragma once

// Whether a drawn text reads as it does on paper, and whether a caption sits
// where PIL puts it, decided by PIL: the drawing tests of labels on
// billboards, panels and menus share them.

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

// The python side: placed(ink, text, font_path, size, rect, anchor, margin)
// draws the text with PIL at the point of the rectangle (left, top, right,
// bottom in pixels from the top-left) that the anchor names: l, m or r
// across; a (the ascender on the top edge), m (the middle) or s (the
// baseline on the bottom edge) down. It returns the IoU of PIL's ink
// (coverage over 96) with the drawn ink (a boolean array, rows from the
// top), both counted within the rectangle widened by margin pixels, and a
// line saying where each lies. Both inks are first widened by two pixels:
// an engine that puts glyphs at whole pixels (or half ones) draws strokes a
// pixel away from PIL's, which thin strokes alone would count as a miss,
// while a caption a few pixels off still scores below 0.8.
constexpr const char* kCaptionPlacement = R"(
import numpy as np
from PIL import Image, ImageDraw, ImageFont
def placed(ink, text, font_path, font_size, rect, anchor, margin):
    H, W = ink.shape
    left, top, right, bottom = rect
    x = {'l': left, 'm': (left + right) / 2, 'r': right}[anchor[0]]
    y = {'a': top, 'm': (top + bottom) / 2, 's': bottom}[anchor[1]]
    paper = Image.new('L', (W, H), 0)
    ImageDraw.Draw(paper).text((x, y), text, font=ImageFont.truetype(font_path, font_size), fill=255,
                               anchor=anchor)
    window = np.zeros((H, W), bool)
    window[max(int(top) - margin, 0):int(bottom) + margin, max(int(left) - margin, 0):int(right) + margin] = True
    ours, theirs = ink & window, (np.asarray(paper) > 96) & window
    def widened(mask):
        out = mask.copy()
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                out |= np.roll(np.roll(mask, dy, axis=0), dx, axis=1)
        return out
    a, b = widened(ours), widened(theirs)
    iou = (a & b).sum() / max((a | b).sum(), 1)
    def span(mask):
        ys, xs = np.nonzero(mask)
        return 'x %d..%d y %d..%d' % (xs.min(), xs.max(), ys.min(), ys.max()) if len(ys) else 'no ink'
    return iou, '%s: IoU %.3f, drawn %s, PIL %s' % (text, iou, span(ours), span(theirs))
)";
} // namespace OrvTest
