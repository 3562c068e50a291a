#!/usr/bin/python3
"""Writes the hand controllers that tools are drawn with:
- models/Controllers/<Model>.obj, .mtl and .scene.xml for each model key of
  Toolchain.xml's controller description: Vive (both hands), OculusLeft,
  OculusRight, WindowsLeft, WindowsRight, ReverbLeft and ReverbRight (the
  build makes <Model>.bdae), and Indicator.obj (the pointer's indicator);
- Textures/ControllerDisplay.png, the picture on the controller's display.

A controller lies in its own frame as a runtime gives it: x right, y up,
pointing along -z, in metres. Under one top node "controller_<key>" (the
body) each model has the nodes the tools use: "body_highlight" (the body
again, drawn only as a highlight), "trigger", "grip", "menu_button",
"trackpad" (the touchpad, or the base of the stick), "stick" (on controllers
with a stick), "track_pip_group1" (the finger's mark on the pad), "arrow"
(over the pad), "display" (a textured quad), "Plane001" (a cut plane's
preview in front) and, on the Reverb controllers, "cutplane_group1". Every
part's geometry is centred on its node, so a moving part turns and slides
about its own place. Run it again to change them.
"""
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

SEGMENTS = 12

# Per family: body radius, front and back of the body along z, whether it has
# a stick and a touchpad.
FAMILIES = {
    "Vive": dict(radius=0.018, front=-0.075, back=0.10, stick=False),
    "Oculus": dict(radius=0.021, front=-0.055, back=0.075, stick=True),
    "Windows": dict(radius=0.019, front=-0.065, back=0.09, stick=True),
    "Reverb": dict(radius=0.020, front=-0.06, back=0.085, stick=True),
}
MODELS = [("Vive", "Vive", 1), ("OculusLeft", "Oculus", -1), ("OculusRight", "Oculus", 1),
          ("WindowsLeft", "Windows", -1), ("WindowsRight", "Windows", 1),
          ("ReverbLeft", "Reverb", -1), ("ReverbRight", "Reverb", 1)]

MATERIALS = """newmtl Body
Kd 0.25 0.25 0.28
Ks 0.2 0.2 0.2
Ns 30
d 1

newmtl Button
Kd 0.55 0.55 0.6
d 1

newmtl Trigger
Kd 0.4 0.4 0.46
d 1

newmtl Pip
Kd 0.1 0.6 1.0
d 1

newmtl Arrow
Kd 0.9 0.9 0.9
d 1

newmtl Plane
Kd 0.3 0.7 0.9
d 1

newmtl Display
Kd 1 1 1
map_Kd ControllerDisplay.png
d 1
"""


class Obj:
    def __init__(self, header):
        self.lines = [header]
        # OBJ numbers positions, normals and texture coordinates apart.
        self.count = 0
        self.uvCount = 0

    def part(self, name, material, vertices, normals, faces, uvs=None):
        """faces: triples of vertex indices into this part's vertices."""
        self.lines.append("o %s" % name)
        self.lines.append("usemtl %s" % material)
        for v in vertices:
            self.lines.append("v %.5f %.5f %.5f" % tuple(v))
        for n in normals:
            self.lines.append("vn %.4f %.4f %.4f" % tuple(n))
        if uvs is not None:
            for t in uvs:
                self.lines.append("vt %.4f %.4f" % tuple(t))
        for f in faces:
            if uvs is not None:
                self.lines.append("f " + " ".join("%d/%d/%d" % (self.count + i + 1, self.uvCount + i + 1,
                                                                  self.count + i + 1) for i in f))
            else:
                self.lines.append("f " + " ".join("%d//%d" % (self.count + i + 1, self.count + i + 1) for i in f))
        self.count += len(vertices)
        if uvs is not None:
            self.uvCount += len(uvs)

    def text(self):
        return "\n".join(self.lines) + "\n"


def box(size):
    """A box of that size centred on the origin, flat normals."""
    hx, hy, hz = (s / 2.0 for s in size)
    vertices, normals, faces = [], [], []
    for axis in range(3):
        for sign in (-1.0, 1.0):
            n = [0.0, 0.0, 0.0]
            n[axis] = sign
            u, w = [a for a in range(3) if a != axis]
            corners = []
            for cu, cw in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = sign
                p[u] = cu
                p[w] = cw
                corners.append([p[0] * hx, p[1] * hy, p[2] * hz])
            base = len(vertices)
            # Counter-clockwise seen from outside.
            order = [0, 1, 2, 3] if np.dot(np.cross(np.subtract(corners[1], corners[0]),
                                                     np.subtract(corners[2], corners[0])), n) > 0 else [0, 3, 2, 1]
            vertices += [corners[i] for i in order]
            normals += [n] * 4
            faces += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    return vertices, normals, faces


def cylinder(radius, length, axis=2):
    """A closed cylinder of that radius and length centred on the origin along
    an axis, smooth sides and flat caps."""
    vertices, normals, faces = [], [], []

    def put(p, n):
        q = [0.0, 0.0, 0.0]
        m = [0.0, 0.0, 0.0]
        u, w = [a for a in range(3) if a != axis]
        q[u], q[w], q[axis] = p
        m[u], m[w], m[axis] = n
        vertices.append(q)
        normals.append(m)
        return len(vertices) - 1

    ring = [(math.cos(2 * math.pi * k / SEGMENTS), math.sin(2 * math.pi * k / SEGMENTS)) for k in range(SEGMENTS)]
    half = length / 2.0
    low = [put((radius * c, radius * s, -half), (c, s, 0.0)) for c, s in ring]
    high = [put((radius * c, radius * s, half), (c, s, 0.0)) for c, s in ring]
    for k in range(SEGMENTS):
        j = (k + 1) % SEGMENTS
        faces += [(low[k], low[j], high[j]), (low[k], high[j], high[k])]
    for sign, z in ((-1.0, -half), (1.0, half)):
        centre = put((0.0, 0.0, z), (0.0, 0.0, sign))
        rim = [put((radius * c, radius * s, z), (0.0, 0.0, sign)) for c, s in ring]
        for k in range(SEGMENTS):
            j = (k + 1) % SEGMENTS
            faces.append((centre, rim[k], rim[j]) if sign > 0 else (centre, rim[j], rim[k]))
    # Whether the winding faces outward depends on the axis' handedness; the
    # engine draws both sides, so only the normals matter.
    return vertices, normals, faces


def quad(width, depth, normal_axis=1, uv=False):
    """A square in the plane across normal_axis, facing +normal_axis."""
    hw, hd = width / 2.0, depth / 2.0
    u, w = [a for a in range(3) if a != normal_axis]
    vertices = []
    for cu, cw in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        p = [0.0, 0.0, 0.0]
        p[u] = cu * hw
        p[w] = cw * hd
        vertices.append(p)
    n = [0.0, 0.0, 0.0]
    n[normal_axis] = 1.0
    faces = [(0, 1, 2), (0, 2, 3)]
    uvs = [(0, 0), (1, 0), (1, 1), (0, 1)] if uv else None
    return vertices, [n] * 4, faces, uvs


def arrow(size):
    vertices = [[0.0, 0.0, -size], [size * 0.6, 0.0, size * 0.5], [-size * 0.6, 0.0, size * 0.5]]
    return vertices, [[0.0, 1.0, 0.0]] * 3, [(0, 1, 2)]


def controller(folder, model, family, side):
    f = FAMILIES[family]
    r, front, back = f["radius"], f["front"], f["back"]
    length = back - front
    centre_z = (front + back) / 2.0
    obj = Obj("# %s hand controller (makecontrollers.py)\nmtllib %s.mtl" % (model, model))
    obj.part("Body", "Body", *cylinder(r, length))
    obj.part("Trigger", "Trigger", *box((0.012, 0.02, 0.012)))
    obj.part("Grip", "Button", *box((0.006, 0.018, 0.04)))
    obj.part("MenuButton", "Button", *cylinder(0.004, 0.003, axis=1))
    obj.part("Trackpad", "Button", *cylinder(0.014 if not f["stick"] else 0.011, 0.002, axis=1))
    if f["stick"]:
        obj.part("Stick", "Button", *cylinder(0.006, 0.012, axis=1))
    obj.part("TrackPip", "Pip", *cylinder(0.003, 0.001, axis=1))
    obj.part("Arrow", "Arrow", *arrow(0.004))
    v, n, fc, uv = quad(0.03, 0.015, 1, True)
    obj.part("Display", "Display", v, n, fc, uv)
    v, n, fc, _ = quad(0.05, 0.05, 2)
    obj.part("Plane", "Plane", v, n, fc)
    reverb = family == "Reverb"
    if reverb:
        v, n, fc, _ = quad(0.04, 0.04, 0)
        obj.part("CutPlane", "Plane", v, n, fc)
    top = r + 0.001
    pad_z = front + 0.035

    def at(x, y, z):
        # Children of the body are placed from its centre.
        return 'translate="%.4f %.4f %.4f"' % (x, y, z - centre_z)

    scene = [
        '<model>',
        '  <node name="controller_%s" part="Body" translate="0 0 %.4f">' % (model.lower(), centre_z),
        '    <node name="body_highlight" part="Body"/>',
        '    <node name="trigger" part="Trigger" %s/>' % at(0, -(r + 0.008), front + 0.03),
        '    <node name="grip" part="Grip" %s/>' % at(-side * (r + 0.002), -0.004, centre_z + 0.02),
        '    <node name="menu_button" part="MenuButton" %s/>' % at(0, top + 0.0015, pad_z + 0.03),
        '    <node name="trackpad" part="Trackpad" %s>' % at(0, top + 0.001, pad_z),
        '      <node name="track_pip_group1" part="TrackPip" translate="0 0.0016 0"/>',
        '      <node name="arrow" part="Arrow" translate="0 0.0012 0"/>',
        '    </node>',
    ]
    if f["stick"]:
        scene.append('    <node name="stick" part="Stick" %s/>' % at(0, top + 0.008, pad_z))
    scene += [
        '    <node name="display" part="Display" %s/>' % at(0, top + 0.0005, pad_z + 0.06),
        '    <node name="Plane001" part="Plane" %s/>' % at(0, 0, front - 0.05),
    ]
    if reverb:
        scene.append('    <node name="cutplane_group1" part="CutPlane" %s/>' % at(0, 0, front - 0.04))
    scene += ['  </node>', '</model>', '']
    with open(os.path.join(folder, model + ".obj"), "w") as out:
        out.write(obj.text())
    with open(os.path.join(folder, model + ".mtl"), "w") as out:
        out.write(MATERIALS)
    with open(os.path.join(folder, model + ".scene.xml"), "w") as out:
        out.write("\n".join(scene))


def indicator(folder):
    obj = Obj("# The pointer's indicator (makecontrollers.py)\nmtllib Indicator.mtl")
    v, n, fc = cylinder(0.004, 0.02)
    v = [[x, y, z - 0.09] for x, y, z in v]
    obj.part("Indicator", "Indicator", v, n, fc)
    with open(os.path.join(folder, "Indicator.obj"), "w") as out:
        out.write(obj.text())
    with open(os.path.join(folder, "Indicator.mtl"), "w") as out:
        out.write("newmtl Indicator\nKd 1.0 0.8 0.1\nd 1\n")


def display_picture(folder):
    os.makedirs(os.path.join(folder, "Textures"), exist_ok=True)
    picture = Image.new("RGBA", (64, 32), (20, 40, 70, 255))
    draw = ImageDraw.Draw(picture)
    draw.rectangle((2, 2, 61, 29), outline=(90, 160, 220, 255))
    draw.polygon([(24, 22), (40, 22), (32, 9)], fill=(120, 200, 255, 255))
    picture.save(os.path.join(folder, "Textures", "ControllerDisplay.png"))


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(top, "models", "Controllers")
    os.makedirs(folder, exist_ok=True)
    for model, family, side in MODELS:
        controller(folder, model, family, side)
    indicator(folder)
    display_picture(top)


if __name__ == "__main__":
    main()
