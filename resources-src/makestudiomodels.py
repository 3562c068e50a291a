#!/usr/bin/python3
"""Writes the studio's source models (the build makes the .bdae files), z up:
- models/DroneCamera/CameraModel.obj: the studio camera, a body box with its
  lens along +z (the camera frame's forward column), "Body" and "Lens";
- models/Podium/HalfSquareTorus.obj: the desk, a half ring of square section
  around a centre 0.6 behind the origin (-y), its top at z 0, spanning the
  button rows of radius 0.5 to 0.7 from 40 to 140 degrees;
- models/Podium/Button.obj and .scene.xml: a button, nodes "Sphere" (the
  cap, coloured per instance), "Cylinder" (the base) and "Cylinder.001"
  (the collar).
Run it again to change them.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makeroommodels import Obj, material  # noqa: E402


def sphere(o, name, mat, radius, centre, rings=10, sides=16):
    o.part(name, mat)
    base = o.vertices
    cx, cy, cz = centre
    for r in range(rings + 1):
        t = math.pi * r / rings
        for s in range(sides):
            p = 2 * math.pi * s / sides
            o.lines.append('v %.5f %.5f %.5f' % (cx + radius * math.sin(t) * math.cos(p),
                                                 cy + radius * math.sin(t) * math.sin(p), cz + radius * math.cos(t)))
    o.vertices += (rings + 1) * sides
    for r in range(rings):
        for s in range(sides):
            a = base + 1 + r * sides + s
            b = base + 1 + r * sides + (s + 1) % sides
            c = b + sides
            d = a + sides
            o.lines.append('f %d %d %d %d' % (a, d, c, b))


def camera(folder):
    out = os.path.join(folder, 'models', 'DroneCamera')
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'CameraModel.mtl'), 'w') as f:
        f.write(material('Body', (0.15, 0.15, 0.17)) + material('Glass', (0.05, 0.1, 0.2), ks=0.5))
    o = Obj('The studio camera', 'CameraModel.mtl')
    o.box('Body', 'Body', (-0.06, -0.04, -0.05), (0.06, 0.04, 0.05))
    o.cylinder('Lens', 'Glass', 0.03, 0.05, 0.09, 20)
    o.write(os.path.join(out, 'CameraModel.obj'))


def desk(folder):
    out = os.path.join(folder, 'models', 'Podium')
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'HalfSquareTorus.mtl'), 'w') as f:
        f.write(material('Desk', (0.2, 0.22, 0.26)))
    o = Obj('The podium desk', 'HalfSquareTorus.mtl')
    o.part('Desk', 'Desk')
    inner, outer, top, bottom, steps = 0.44, 0.76, 0.0, -0.04, 20
    cy = -0.6
    for i in range(steps + 1):
        a = math.radians(40 + 100 * i / steps)
        for r in (inner, outer):
            for z in (bottom, top):
                o.lines.append('v %.5f %.5f %.5f' % (r * math.cos(a), cy + r * math.sin(a), z))
    # Four vertices a step: inner bottom, inner top, outer bottom, outer top.
    for i in range(steps):
        a, b = 1 + 4 * i, 1 + 4 * (i + 1)
        ib, it, ob, ot = a, a + 1, a + 2, a + 3
        jb, jt, kb, kt = b, b + 1, b + 2, b + 3
        o.lines += ['f %d %d %d %d' % (it, ot, kt, jt), 'f %d %d %d %d' % (ib, jb, kb, ob),
                    'f %d %d %d %d' % (ob, kb, kt, ot), 'f %d %d %d %d' % (ib, it, jt, jb)]
    last = 1 + 4 * steps
    o.lines += ['f 1 3 4 2', 'f %d %d %d %d' % (last, last + 1, last + 3, last + 2)]
    o.vertices += 4 * (steps + 1)
    o.write(os.path.join(out, 'HalfSquareTorus.obj'))


def button(folder):
    out = os.path.join(folder, 'models', 'Podium')
    with open(os.path.join(out, 'Button.mtl'), 'w') as f:
        f.write(material('Cap', (1.0, 1.0, 1.0)) + material('Base', (0.3, 0.3, 0.32)))
    o = Obj('A podium button', 'Button.mtl')
    sphere(o, 'Sphere', 'Cap', 0.02, (0.0, 0.0, 0.012))
    o.cylinder('Cylinder', 'Base', 0.03, -0.01, 0.0, 24)
    o.cylinder('Cylinder.001', 'Base', 0.024, 0.0, 0.008, 24)
    o.write(os.path.join(out, 'Button.obj'))
    with open(os.path.join(out, 'Button.scene.xml'), 'w') as f:
        f.write('<model>\n' + ''.join('  <node name="%s" part="%s"/>\n' % (p, p)
                                      for p in ('Sphere', 'Cylinder', 'Cylinder.001')) + '</model>\n')


if __name__ == '__main__':
    here = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    camera(here)
    desk(here)
    button(here)
