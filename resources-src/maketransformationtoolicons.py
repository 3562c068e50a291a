#!/usr/bin/python3
"""Writes the transformation tool's radial menu icons as 64 x 64 white glyphs
on a transparent ground, under Textures/ (the build makes the PVRs):
RotateData (a turning arrow about an upright axis),
Transformation_LaserPointer (a short ray from a dot),
Transformation_SurfaceOnly_ON and _OFF (a surface alone, and a surface in its
volume box) and Transformation_Teleport (an arc landing on a ring).
Transformation_ResetMesh is the mesh corrector's. Run it again to change them.
"""
import os
import sys

from PIL import Image, ImageDraw

SIDE = 64
SCALE = 4  # drawn large and reduced, for smooth edges
WHITE = (255, 255, 255, 255)


def s(*values):
    return [v * SCALE for v in values]


def rotate_data(d):
    d.line(s(32, 6, 32, 58), fill=WHITE, width=3 * SCALE)
    d.arc(s(10, 22, 54, 42), 200, 520, fill=WHITE, width=4 * SCALE)
    d.polygon(s(6, 26, 18, 22, 14, 36), fill=WHITE)


def laser_pointer(d):
    d.ellipse(s(8, 46, 18, 56), fill=WHITE)
    d.line(s(16, 48, 52, 12), fill=WHITE, width=4 * SCALE)
    d.line(s(46, 8, 56, 18), fill=WHITE, width=2 * SCALE)


def surface(d):
    d.ellipse(s(18, 18, 46, 46), outline=WHITE, width=4 * SCALE)
    d.arc(s(18, 26, 46, 38), 0, 180, fill=WHITE, width=2 * SCALE)


def surface_only_on(d):
    surface(d)


def surface_only_off(d):
    surface(d)
    d.rectangle(s(6, 6, 58, 58), outline=WHITE, width=3 * SCALE)


def teleport(d):
    d.arc(s(8, 10, 48, 60), 180, 330, fill=WHITE, width=4 * SCALE)
    d.ellipse(s(36, 44, 58, 56), outline=WHITE, width=3 * SCALE)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(folder, 'Textures')
    os.makedirs(target, exist_ok=True)
    icons = {
        'RotateData': rotate_data,
        'Transformation_LaserPointer': laser_pointer,
        'Transformation_SurfaceOnly_ON': surface_only_on,
        'Transformation_SurfaceOnly_OFF': surface_only_off,
        'Transformation_Teleport': teleport,
    }
    for name, draw in icons.items():
        picture = Image.new('RGBA', (SIDE * SCALE, SIDE * SCALE), (255, 255, 255, 0))
        draw(ImageDraw.Draw(picture))
        picture.resize((SIDE, SIDE), Image.LANCZOS).save(os.path.join(target, name + '.png'))


if __name__ == '__main__':
    main()
