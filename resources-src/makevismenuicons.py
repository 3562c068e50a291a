#!/usr/bin/python3
"""Writes the pictures of the visualisation menu under Textures/ (the build
makes the PVRs):
- one 64 x 64 icon per render option of shaders/RenderSchemes.xml and for
  the menu's own "Surface" and "Average" boxes: a disc of the option's own
  colour (COLOURS below; no two alike, so a picture of the menu shows which
  icon lies where) with a white rim and a small white mark of its meaning;
- defaultProjectThumbnail, 256 x 180: the outline of a volume on grey, the
  thumbnail of a project whose library entry has none.
Run it again to change them.
"""
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)

# sRGB colours of the icons' discs.
COLOURS = {
    'channels_icon': (230, 57, 70),
    'difference_icon': (241, 143, 1),
    'absorption_icon': (250, 220, 30),
    'colour_absorption_icon': (106, 190, 48),
    'maxprojection_icon': (0, 168, 150),
    'gradient_icon': (0, 110, 190),
    'valuemap_icon': (120, 40, 200),
    'depthmap_icon': (247, 37, 133),
    'boundaries_icon': (150, 90, 40),
    'surface_icon': (72, 202, 228),
    'average_icon': (200, 200, 200),
}


def s(*values):
    return [v * SCALE for v in values]


def icon(name, colour):
    picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), colour + (0,))
    d = ImageDraw.Draw(picture)
    d.ellipse(s(4, 4, 60, 60), fill=WHITE)
    d.ellipse(s(7, 7, 57, 57), fill=colour + (255,))
    # A mark in the disc's lower part; the centre stays the plain colour.
    mark = {
        'channels_icon': lambda: [d.ellipse(s(x, 42, x + 6, 48), fill=WHITE) for x in (20, 29, 38)],
        'difference_icon': lambda: d.rectangle(s(22, 43, 42, 46), fill=WHITE),
        'absorption_icon': lambda: d.polygon(s(32, 40, 26, 50, 38, 50), fill=WHITE),
        'colour_absorption_icon': lambda: d.polygon(s(32, 40, 26, 50, 38, 50), outline=WHITE),
        'maxprojection_icon': lambda: d.polygon(s(26, 50, 32, 40, 38, 50), fill=WHITE),
        'gradient_icon': lambda: d.line(s(22, 50, 42, 40), fill=WHITE, width=3 * SCALE),
        'valuemap_icon': lambda: d.rectangle(s(22, 41, 42, 49), outline=WHITE, width=2 * SCALE),
        'depthmap_icon': lambda: d.line(s(22, 45, 42, 45), fill=WHITE, width=2 * SCALE),
        'boundaries_icon': lambda: d.ellipse(s(26, 40, 38, 52), outline=WHITE, width=2 * SCALE),
        'surface_icon': lambda: d.arc(s(22, 38, 42, 58), 200, 340, fill=WHITE, width=3 * SCALE),
        'average_icon': lambda: d.line(s(22, 45, 42, 45), fill=(60, 60, 60, 255), width=3 * SCALE),
    }[name]
    mark()
    return picture.resize((SIDE, SIDE), Image.LANCZOS)


def thumbnail():
    w, h = 256, 180
    picture = Image.new('RGBA', (w * SCALE, h * SCALE), (70, 76, 86, 255))
    d = ImageDraw.Draw(picture)
    front = [(88, 70), (158, 70), (158, 140), (88, 140)]
    back = [(x + 22, y - 22) for x, y in front]
    for face in (front, back):
        d.polygon([v * SCALE for p in face for v in p], outline=(200, 206, 214, 255))
    for a, b in zip(front, back):
        d.line(s(*a, *b), fill=(200, 206, 214, 255), width=2 * SCALE)
    return picture.resize((w, h), Image.LANCZOS)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    for name, colour in COLOURS.items():
        icon(name, colour).save(os.path.join(target, name + '.png'))
    thumbnail().save(os.path.join(target, 'defaultProjectThumbnail.png'))


if __name__ == '__main__':
    main()
