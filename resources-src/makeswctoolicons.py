#!/usr/bin/python3
"""Writes the skeleton tool's radial menu icons as 64 x 64 white glyphs on a
transparent ground, under Textures/ (the build makes the PVRs): spin (a
circular arrow, undo). Its other icons are shared: show, hide and next_icon
(makecountingtoolicons.py), checkMark and Decorator_ArrowX
(makemeshselectoricons.py), Decorator_Arrow (makedecoratortoolicons.py);
blank and x exist already. Run it again to change them.
"""
import math
import os
import sys

# The canvas, its scale and the saving of the menu panels' icons.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def spin(d):
    d.arc(s(12, 12, 52, 52), 60, 360, fill=WHITE, width=5 * SCALE)
    # Head at the arc's start, pointing along the turn.
    x, y = 32 + 20 * math.cos(math.radians(60)), 32 + 20 * math.sin(math.radians(60))
    d.polygon(s(x - 10, y - 2, x + 6, y - 10, x + 4, y + 8), fill=WHITE)


def icons():
    return {
        'spin': spin,
    }


if __name__ == '__main__':
    write_icons(icons())
