#!/usr/bin/python3
"""Writes the virtual display's source assets:
- Textures/LaserPointer.png: the 32 x 32 cursor sprite, a white disc with a
  dark rim whose edge fades over one pixel (the build makes LaserPointer.pvr);
- Textures/blank.png: the 8 x 8 fully transparent icon of an empty radial
  menu section (the build makes blank.pvr);
- models/FlipMenu/Sphere.obj and .mtl: the sphere of the radial menu markers,
  one object "Sphere" of radius 0.02 (16 segments, 8 rings) with a plain
  grey material (the build makes Sphere.bdae).
Run it again to change them.
"""
import math
import os
import sys

import numpy as np
from PIL import Image

CURSOR_SIDE = 32
SPHERE_RADIUS = 0.02
SEGMENTS = 16
RINGS = 8


def cursor(folder):
    centre = (CURSOR_SIDE - 1) / 2.0
    y, x = np.mgrid[0:CURSOR_SIDE, 0:CURSOR_SIDE]
    distance = np.hypot(x - centre, y - centre)
    outer = CURSOR_SIDE / 2.0 - 1.0
    alpha = np.clip(outer - distance + 0.5, 0.0, 1.0)
    rim = np.clip(distance - (outer - 3.0), 0.0, 1.0)
    grey = (255 * (1.0 - 0.6 * rim)).astype(np.uint8)
    pixels = np.zeros((CURSOR_SIDE, CURSOR_SIDE, 4), dtype=np.uint8)
    pixels[..., 0] = grey
    pixels[..., 1] = grey
    pixels[..., 2] = grey
    pixels[..., 3] = (255 * alpha).astype(np.uint8)
    os.makedirs(os.path.join(folder, 'Textures'), exist_ok=True)
    Image.fromarray(pixels, 'RGBA').save(os.path.join(folder, 'Textures', 'LaserPointer.png'))


def sphere(folder):
    lines = ['# The radial menu markers\' sphere (makemenuassets.py)', 'mtllib Sphere.mtl', 'o Sphere']
    for ring in range(RINGS + 1):
        theta = math.pi * ring / RINGS
        for segment in range(SEGMENTS):
            phi = 2.0 * math.pi * segment / SEGMENTS
            n = (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))
            lines.append('v %.6f %.6f %.6f' % tuple(SPHERE_RADIUS * c for c in n))
            lines.append('vn %.6f %.6f %.6f' % n)
    lines.append('usemtl Marker')

    def index(ring, segment):
        return ring * SEGMENTS + segment % SEGMENTS + 1

    for ring in range(RINGS):
        for segment in range(SEGMENTS):
            a, b = index(ring, segment), index(ring, segment + 1)
            c, d = index(ring + 1, segment), index(ring + 1, segment + 1)
            if ring > 0:
                lines.append('f %d//%d %d//%d %d//%d' % (a, a, c, c, b, b))
            if ring < RINGS - 1:
                lines.append('f %d//%d %d//%d %d//%d' % (b, b, c, c, d, d))
    target = os.path.join(folder, 'models', 'FlipMenu')
    os.makedirs(target, exist_ok=True)
    with open(os.path.join(target, 'Sphere.obj'), 'w') as out:
        out.write('\n'.join(lines) + '\n')
    with open(os.path.join(target, 'Sphere.mtl'), 'w') as out:
        out.write('newmtl Marker\nKa 0 0 0\nKd 1 1 1\nKs 0 0 0\nNs 1\nd 1\nillum 1\n')


def blank(folder):
    os.makedirs(os.path.join(folder, 'Textures'), exist_ok=True)
    Image.new('RGBA', (8, 8), (0, 0, 0, 0)).save(os.path.join(folder, 'Textures', 'blank.png'))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    cursor(folder)
    blank(folder)
    sphere(folder)


if __name__ == '__main__':
    main()
