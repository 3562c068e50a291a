#!/usr/bin/python3
"""Writes the cut plane tool's radial menu icons as 64 x 64 white glyphs on a
transparent ground, and its blades, under Textures/ (the build makes the
PVRs): Cutplane_LockCut (a plane and an arrow on to the next one),
Cutplane_SlabON and Cutplane_SlabOFF (two parallel planes, and one plane),
Cutplane_PatchON and Cutplane_PatchOFF (a patch of the data's slice, and the
patch struck through) and CutplaneBlades (128 x 128: a translucent sheet with
a bright rim, the plane at the hand). Cutplane_ResetCut is the ray caster's.
Run it again to change them.
"""
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)


def s(*values):
    return [v * SCALE for v in values]


def plane(d, dx=0, dy=0):
    d.polygon(s(10 + dx, 40 + dy, 30 + dx, 24 + dy, 54 + dx, 24 + dy, 34 + dx, 40 + dy), outline=WHITE,
              width=3 * SCALE)


def lock_cut(d):
    plane(d, -4, 8)
    d.line(s(30, 30, 30, 12), fill=WHITE, width=3 * SCALE)
    d.polygon(s(22, 16, 30, 4, 38, 16), fill=WHITE)


def slab_on(d):
    plane(d, 0, -8)
    plane(d, 0, 12)


def slab_off(d):
    plane(d, 0, 2)


def patch(d):
    d.rectangle(s(12, 12, 52, 52), outline=WHITE, width=3 * SCALE)
    for y in (22, 32, 42):
        d.line(s(18, y, 46, y), fill=WHITE, width=2 * SCALE)


def patch_on(d):
    patch(d)


def patch_off(d):
    patch(d)
    d.line(s(6, 58, 58, 6), fill=WHITE, width=4 * SCALE)


def blades():
    side = 128
    picture = Image.new('RGBA', (side * SCALE, side * SCALE), (180, 220, 255, 70))
    d = ImageDraw.Draw(picture)
    d.rectangle([0, 0, side * SCALE - 1, side * SCALE - 1], outline=(230, 245, 255, 230), width=5 * SCALE)
    for k in range(1, 4):
        x = k * side * SCALE // 4
        d.line([x, 0, x, side * SCALE], fill=(230, 245, 255, 110), width=SCALE)
    return picture.resize((side, side), Image.LANCZOS)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    icons = {
        'Cutplane_LockCut': lock_cut,
        'Cutplane_SlabON': slab_on,
        'Cutplane_SlabOFF': slab_off,
        'Cutplane_PatchON': patch_on,
        'Cutplane_PatchOFF': patch_off,
    }
    for name, draw in icons.items():
        picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), (255, 255, 255, 0))
        draw(ImageDraw.Draw(picture))
        picture.resize((SIDE, SIDE), Image.LANCZOS).save(os.path.join(target, name + '.png'))
    blades().save(os.path.join(target, 'CutplaneBlades.png'))


if __name__ == '__main__':
    main()
