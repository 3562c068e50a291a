#!/usr/bin/python3
"""Writes the camera tool's pictures as 64 x 64 pictures under Textures/ (the
build makes the PVR): cameraFlash, the white flash drawn in front of the
viewer after a shot (opaque in the middle, fading to the edges), and tvIcon,
a television on a transparent ground. previous_icon is the counting tool's
(makecountingtoolicons.py). Run it again to change them.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, SIDE, WHITE, s, write_icons  # noqa: E402


def flash(d):
    # Rings from the edge inwards, each more opaque than the last.
    rings = 16
    for i in range(rings):
        inset = i * SIDE / (2.0 * rings)
        alpha = int(255 * (i + 1) / rings)
        d.rounded_rectangle(s(inset, inset, SIDE - inset, SIDE - inset), radius=8 * SCALE,
                            fill=(255, 255, 255, alpha))


def tv(d):
    d.rounded_rectangle(s(6, 12, 58, 48), radius=4 * SCALE, outline=WHITE, width=4 * SCALE)
    d.line(s(24, 56, 40, 56), fill=WHITE, width=4 * SCALE)
    d.line(s(32, 48, 32, 56), fill=WHITE, width=4 * SCALE)
    d.line(s(22, 4, 32, 12), fill=WHITE, width=3 * SCALE)
    d.line(s(42, 4, 32, 12), fill=WHITE, width=3 * SCALE)


def icons():
    return {'cameraFlash': flash, 'tvIcon': tv}


if __name__ == '__main__':
    write_icons(icons())
