#!/usr/bin/python3
"""Writes the radial-menu icons of the decorator and drawing tools as 64 x 64
white glyphs on a transparent ground, under Textures/ (the build makes the
PVRs):
- the decorator's: Decorator_Arrow and Decorator_Box (the mode the radial
  switches to); its show and hide eyes are the counting tool's
  (makecountingtoolicons.py), as are the label tool's icons;
- the drawing tool's: stopIcon (the plane brush) and singleVolume (the cube
  brush); its undo and redo arrows, previous_icon and next_icon, are the
  counting tool's (makecountingtoolicons.py).
Run it again to change them.
"""
import os
import sys

# The canvas, its scale and the writing of the icons are the menu panels'.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def icons():
    def arrow(d):
        d.line(s(16, 48, 42, 22), fill=WHITE, width=5 * SCALE)
        d.polygon(s(54, 10, 30, 18, 46, 34), fill=WHITE)

    def box(d):
        d.rectangle(s(12, 20, 44, 52), outline=WHITE, width=4 * SCALE)
        d.line(s(12, 20, 22, 10, 54, 10, 54, 42, 44, 52), fill=WHITE, width=4 * SCALE)
        d.line(s(44, 20, 54, 10), fill=WHITE, width=4 * SCALE)

    def plane(d):
        d.rectangle(s(12, 20, 52, 44), fill=WHITE)

    def cube(d):
        d.polygon(s(32, 8, 54, 20, 32, 32, 10, 20), fill=WHITE)
        d.polygon(s(10, 24, 30, 35, 30, 58, 10, 46), fill=WHITE)
        d.polygon(s(34, 35, 54, 24, 54, 46, 34, 58), fill=WHITE)

    return {
        'Decorator_Arrow': arrow, 'Decorator_Box': box,
        'stopIcon': plane, 'singleVolume': cube,
    }


if __name__ == '__main__':
    write_icons(icons())
