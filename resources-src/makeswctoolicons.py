#!/usr/bin/python3
"""Writes the skeleton tool's radial menu icons as 64 x 64 white glyphs on a
transparent ground, under Textures/ (the build makes the PVRs): show and hide
(an eye, open and struck through), checkMark, next_icon (two chevrons), spin
(a circular arrow, undo), Decorator_Arrow (a straight arrow, direct linking)
and Decorator_ArrowX (the same arrow crossed out). blank and x exist already.
Run it again to change them.
"""
import math
import os
import sys

# The canvas, its scale and the saving of the menu panels' icons.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makemenuicons import SCALE, WHITE, canvas, s, save  # noqa: E402


def eye(d, struck=False):
    d.chord(s(6, 14, 58, 50), 200, 340, outline=WHITE, width=4 * SCALE)
    d.chord(s(6, 14, 58, 50), 20, 160, outline=WHITE, width=4 * SCALE)
    d.ellipse(s(24, 24, 40, 40), fill=WHITE)
    if struck:
        d.line(s(10, 54, 54, 10), fill=WHITE, width=5 * SCALE)


def check(d):
    d.line(s(10, 34, 26, 50, 54, 16), fill=WHITE, width=7 * SCALE, joint='curve')


def chevrons(d):
    for x in (14, 32):
        d.line(s(x, 14, x + 16, 32, x, 50), fill=WHITE, width=6 * SCALE, joint='curve')


def spin(d):
    d.arc(s(12, 12, 52, 52), 60, 360, fill=WHITE, width=5 * SCALE)
    # Head at the arc's start, pointing along the turn.
    x, y = 32 + 20 * math.cos(math.radians(60)), 32 + 20 * math.sin(math.radians(60))
    d.polygon(s(x - 10, y - 2, x + 6, y - 10, x + 4, y + 8), fill=WHITE)


def straight_arrow(d, crossed=False):
    d.line(s(10, 32, 44, 32), fill=WHITE, width=6 * SCALE)
    d.polygon(s(40, 18, 56, 32, 40, 46), fill=WHITE)
    if crossed:
        d.line(s(14, 12, 50, 52), fill=WHITE, width=5 * SCALE)
        d.line(s(14, 52, 50, 12), fill=WHITE, width=5 * SCALE)


def icons():
    return {
        'show': eye, 'hide': lambda d: eye(d, True), 'checkMark': check, 'next_icon': chevrons,
        'spin': spin, 'Decorator_Arrow': straight_arrow, 'Decorator_ArrowX': lambda d: straight_arrow(d, True),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    for name, draw in icons().items():
        picture, d = canvas()
        draw(d)
        save(picture, target, name)


if __name__ == '__main__':
    main()
