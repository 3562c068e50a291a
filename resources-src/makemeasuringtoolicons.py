#!/usr/bin/python3
"""Writes the measuring tool's radial-menu icons as 64 x 64 pictures on a
transparent ground, under Textures/ (the build makes the PVRs):
Measure_Ruler (distance mode: a ruler with ticks) and Measure_Angle (angle
mode: two arms and their arc). The show, hide and checkMark icons are those
of the counting and mesh selector tools. Run it again to change them.
"""
import os
import sys

# The canvas, its scale and the writing of the icons are the menu panels'.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def ruler(d):
    d.polygon(s(6, 40, 40, 6, 58, 24, 24, 58), outline=WHITE, width=3 * SCALE)
    for k in range(1, 6):
        x, y = 6 + k * 5.7, 40 - k * 5.7
        depth = 8 if k % 2 == 0 else 5
        d.line(s(x, y, x + depth * 0.7, y + depth * 0.7), fill=WHITE, width=2 * SCALE)


def angle(d):
    d.line(s(10, 54, 56, 54), fill=WHITE, width=4 * SCALE)
    d.line(s(10, 54, 42, 10), fill=WHITE, width=4 * SCALE)
    d.arc(s(-10, 34, 30, 74), start=-54, end=0, fill=WHITE, width=3 * SCALE)


def icons():
    return {'Measure_Ruler': ruler, 'Measure_Angle': angle}


if __name__ == '__main__':
    write_icons(icons())
