#!/usr/bin/python3
"""Writes the mesh corrector's radial-menu icons as 64 x 64 white glyphs on a
transparent ground, under Textures/ (the build makes the PVRs): splitMesh (a
lump cut in two by a line), mergeMesh (two lumps joined), eraseVertices (a
brush sphere over dots) and Transformation_ResetMesh (a turning arrow).
The check mark and the previous and next arrows are shared with other tools.
Run it again to change them.
"""
import math
import os
import sys

# The canvas, its scale and the writing of the icons are the menu panels'.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, s, write_icons  # noqa: E402


def split_mesh(d):
    d.pieslice(s(8, 12, 50, 54), 100, 280, fill=WHITE)
    d.pieslice(s(14, 10, 56, 52), -80, 100, fill=WHITE)
    d.line(s(10, 58, 54, 6), fill=WHITE, width=3 * SCALE)


def merge_mesh(d):
    d.ellipse(s(6, 16, 38, 48), fill=WHITE)
    d.ellipse(s(26, 16, 58, 48), fill=WHITE)
    d.rectangle(s(22, 24, 42, 40), fill=WHITE)


def erase_vertices(d):
    for x in range(10, 60, 10):
        for y in range(34, 60, 10):
            d.ellipse(s(x - 2, y - 2, x + 2, y + 2), fill=WHITE)
    d.ellipse(s(16, 6, 48, 38), outline=WHITE, width=3 * SCALE)


def reset_mesh(d):
    d.arc(s(12, 12, 52, 52), 40, 330, fill=WHITE, width=5 * SCALE)
    angle = math.radians(40)
    x, y = 32 + 20 * math.cos(angle), 32 + 20 * math.sin(angle)
    d.polygon(s(x - 9, y - 2, x + 7, y - 6, x + 1, y + 10), fill=WHITE)


ICONS = {
    'splitMesh': split_mesh,
    'mergeMesh': merge_mesh,
    'eraseVertices': erase_vertices,
    'Transformation_ResetMesh': reset_mesh,
}


if __name__ == '__main__':
    write_icons(ICONS)
