#!/usr/bin/python3
"""Writes the radial-menu icons of the mesh selector and the mesh review
tool as 64 x 64 white glyphs on a transparent ground, under Textures/ (the
build makes the PVRs):
- Decorator_ArrowX (a cross: clear the selection), mask (a filled blob in
  a dashed box: a mask from the mesh);
- checkMark (Good) and skip (a double chevron to the right).
"Transformation_ResetMesh" and "hide" are the mesh corrector's.
Run it again to change them.
"""
import os
import sys

# The canvas, its scale and the writing of the icons are the menu panels'.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def cross(d):
    d.line(s(14, 14, 50, 50), fill=WHITE, width=7 * SCALE)
    d.line(s(50, 14, 14, 50), fill=WHITE, width=7 * SCALE)


def mask(d):
    for i in range(0, 44, 8):
        for (x0, y0, x1, y1) in ((10 + i, 10, 14 + i, 10), (10 + i, 54, 14 + i, 54),
                                 (10, 10 + i, 10, 14 + i), (54, 10 + i, 54, 14 + i)):
            d.line(s(x0, y0, x1, y1), fill=WHITE, width=3 * SCALE)
    d.ellipse(s(18, 20, 46, 46), fill=WHITE)
    d.ellipse(s(30, 16, 46, 32), fill=WHITE)


def check(d):
    d.line(s(12, 34, 26, 48, 52, 16), fill=WHITE, width=7 * SCALE, joint='curve')


def skip(d):
    for x in (12, 30):
        d.line(s(x, 14, x + 16, 32, x, 50), fill=WHITE, width=6 * SCALE, joint='curve')


ICONS = {
    'Decorator_ArrowX': cross,
    'mask': mask,
    'checkMark': check,
    'skip': skip,
}


if __name__ == '__main__':
    write_icons(ICONS)
