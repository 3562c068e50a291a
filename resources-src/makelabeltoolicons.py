#!/usr/bin/python3
"""Writes the label tool's radial menu icons as 64 x 64 white glyphs on a
transparent ground, under Textures/ (the build makes the PVRs): show and
hide (an eye, crossed out for hide), next_icon and previous_icon (larger
and smaller labels). "new.png" is already there. Run it again to change
them.
"""
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)
CLEAR = (255, 255, 255, 0)


def canvas():
    picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), CLEAR)
    return picture, ImageDraw.Draw(picture)


def s(*values):
    return [v * SCALE for v in values]


def eye(d):
    d.ellipse(s(6, 18, 58, 46), outline=WHITE, width=4 * SCALE)
    d.ellipse(s(24, 24, 40, 40), fill=WHITE)


def show(d):
    eye(d)


def hide(d):
    eye(d)
    d.line(s(10, 54, 54, 10), fill=WHITE, width=5 * SCALE)


def tag(d, size):
    # A label tag of the given half width, pointing right.
    h = size * 0.6
    d.polygon(s(32 - size, 32 - h, 32 + size * 0.5, 32 - h, 32 + size, 32, 32 + size * 0.5, 32 + h, 32 - size,
                32 + h), fill=WHITE)
    d.ellipse(s(32 + size * 0.35, 29, 32 + size * 0.35 + 6, 35), fill=CLEAR)


def next_icon(d):
    tag(d, 26)


def previous_icon(d):
    tag(d, 14)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'Textures')
    for name, draw in (('show', show), ('hide', hide), ('next_icon', next_icon), ('previous_icon', previous_icon)):
        picture, d = canvas()
        draw(d)
        picture.resize((SIDE, SIDE), Image.LANCZOS).save(os.path.join(folder, name + '.png'))


if __name__ == '__main__':
    main()
