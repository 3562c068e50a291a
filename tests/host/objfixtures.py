#!/usr/bin/python3
"""Writes the OBJ fixtures of the orvbdae tests into OUT and what the
converted models must hold into OUT/expected.txt, from its own reading of
the OBJ text:

  mesh PART MATERIAL VERTICES INDICES   one mesh (MATERIAL "-": none), in the
                                        order of the part's material numbers
  corner x y z nx ny nz u v             each triangle corner of that mesh, in
                                        face order (normal as signed bytes;
                                        u v "- -" without coordinates)
  world NODE m0 .. m15                  a node's world matrix, column by column
  material NAME AMBIENT DIFFUSE EMISSION TRANSPARENCY DIFFUSETEXTURE
                                        kinds (1 value, 2 texture), the
                                        transparency value, the texture text

Usage: objfixtures.py OUT"""

import math
import os
import sys

import numpy as np

OUT = sys.argv[1]
os.makedirs(os.path.join(OUT, "src", "room"), exist_ok=True)
expected = []

BOX_MTL = """newmtl wood
Ka 0.1 0.1 0.1
Kd 0.6 0.4 0.2
map_Kd textures/wood.png
newmtl glass
Kd 0.8 0.9 1.0
d 0.1
newmtl red
Kd 1 0 0
map_Ka red_ambient.tga
map_Ke glow.png
"""

BOX_OBJ = """mtllib box.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0.25 0.75
vn 0 0 -1
vn 0 -1 0
o Body
usemtl wood
f 1/1/1 3/3/1 2/2/1
f 1/1/1 4/4/1 3/3/1
f 1/1/2 2/2/2 6/3/2
f 1/1/2 6/3/2 5/4/2
o Lid
usemtl red
f -1 -2 -3
usemtl glass
f 5 6 7
f 5 7 8
f 5 7 6
"""

SCENE = """<model>
  <node name="Box" part="Body" translate="0 0 0.5">
    <node name="LidHinge" part="Lid" translate="0 0.5 1" rotate="1 0 0 30" scale="1 2 1"/>
    <node name="Camera_000" translate="1 2 3" rotate="0 0 1 90"/>
  </node>
  <node name="Placed" matrix="1 0 0 4 0 1 0 5 0 0 1 6 0 0 0 1"/>
</model>
"""


def write(path, text):
    with open(os.path.join(OUT, path), "w") as f:
        f.write(text)


def parse_obj(text, materials):
    """Parts in order: name -> {material number: [(v, vt, vn) per corner]}"""
    v, vt, vn = [], [], []
    parts = {}
    current, material = None, -1
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "v":
            v.append([float(x) for x in words[1:4]])
        elif words[0] == "vt":
            vt.append([float(x) for x in words[1:3]])
        elif words[0] == "vn":
            vn.append([float(x) for x in words[1:4]])
        elif words[0] == "o":
            current = words[1]
            parts[current] = {}
        elif words[0] == "usemtl":
            material = materials.index(words[1])
        elif words[0] == "f":
            corners = []
            for word in words[1:]:
                fields = (word.split("/") + ["", ""])[:3]
                def resolve(text, count):
                    if text == "":
                        return None
                    i = int(text)
                    return i - 1 if i > 0 else count + i
                corners.append((resolve(fields[0], len(v)), resolve(fields[1], len(vt)), resolve(fields[2], len(vn))))
            assert len(corners) == 3, "the fixtures are triangles: how polygons split is the reader's choice"
            parts[current].setdefault(material, []).extend(corners)
    return parts, np.array(v), np.array(vt) if vt else None, np.array(vn) if vn else None


def normal_bytes(n):
    n = np.asarray(n, float)
    length = np.linalg.norm(n)
    if length == 0:
        return [0, 0, 0]
    return [int(math.copysign(math.floor(abs(c) * 127 + 0.5), c)) for c in n / length]


def expect_meshes(text, material_names):
    parts, v, vt, vn = parse_obj(text, material_names)
    for part, groups in parts.items():
        for material in sorted(groups):
            corners = groups[material]
            with_normals = all(c[2] is not None for c in corners)
            with_uv = any(c[1] is not None for c in corners)
            computed = {}
            if not with_normals:
                for i in range(0, len(corners), 3):
                    a, b, c = (v[corners[i + k][0]] for k in range(3))
                    n = np.cross(b - a, c - a)
                    for k in range(3):
                        computed[corners[i + k][0]] = computed.get(corners[i + k][0], 0) + n
            keys = {(c[0], c[2] if with_normals else None, c[1]) for c in corners}
            expected.append("mesh %s %s %d %d" % (part, material_names[material] if material >= 0 else "-",
                                                  len(keys), len(corners)))
            for position, uv, normal in corners:
                n = vn[normal] if with_normals else computed[position]
                u = ("%.9g %.9g" % (np.float32(vt[uv][0]), np.float32(1 - np.float32(vt[uv][1])))
                     if uv is not None else ("0 1" if with_uv else "- -"))
                expected.append("corner %.9g %.9g %.9g %d %d %d %s" % (*v[position].astype(np.float32),
                                                                     *normal_bytes(n), u))


def rotation(axis, degrees):
    x, y, z = np.asarray(axis, float) / np.linalg.norm(axis)
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    m = np.eye(4)
    m[:3, :3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                 [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                 [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return m


def move(x, y, z):
    m = np.eye(4)
    m[:3, 3] = (x, y, z)
    return m


def world(name, m):
    expected.append("world %s %s" % (name, " ".join("%.9g" % x for x in m.T.flatten())))


write("src/room/box.mtl", BOX_MTL)
write("src/room/box.obj", BOX_OBJ)
write("src/room/box.scene.xml", SCENE)
names = ["wood", "glass", "red"]
expect_meshes(BOX_OBJ, names)
box = move(0, 0, 0.5)
world("Box", box)
world("LidHinge", box @ move(0, 0.5, 1) @ rotation((1, 0, 0), 30) @ np.diag([1, 2, 1, 1.0]))
world("Camera_000", box @ move(1, 2, 3) @ rotation((0, 0, 1), 90))
world("Placed", move(4, 5, 6))
expected.append("material wood 1 2 1 1 0 textures/wood.png")
expected.append("material glass 1 1 1 1 0.9 -")
expected.append("material red 2 1 2 1 0 -")

# A grid of 110 x 110 squares: 72,600 indices, 32-bit.
n = 110
lines = ["o Grid"]
for j in range(n + 1):
    for i in range(n + 1):
        lines.append("v %d %d %g" % (i, j, 0.01 * ((i * 7 + j * 3) % 11)))
for j in range(n):
    for i in range(n):
        a = j * (n + 1) + i + 1
        lines.append("f %d %d %d" % (a, a + 1, a + n + 2))
        lines.append("f %d %d %d" % (a, a + n + 2, a + n + 1))
grid = "\n".join(lines) + "\n"
write("src/grid.obj", grid)
expect_meshes(grid, [])

with open(os.path.join(OUT, "expected.txt"), "w") as f:
    f.write("\n".join(expected) + "\n")
