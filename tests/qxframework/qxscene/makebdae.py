#!/usr/bin/python3
"""Writes the ".bdae" fixtures of the model loader tests into OUT/models/
(bdae.py, python's struct) and what the loader must make of them into
OUT/expected.txt:

  world NODE m0 .. m15        the node's world matrix, column by column (numpy)
  children NODE NAME ...      the names of a node's children in order ("-" empty)
  description NAME SHADING    a description in the loader's table, then
  channel INDEX r g b a value kind texture   for the ten channels ("-": no texture)
  call SYMBOL SHADING         a material the factory is asked for, in order,
                              followed by its ten channel lines

Usage: makebdae.py OUT"""

import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bdae import bdae, collada, positions_only  # noqa: E402

OUT = sys.argv[1]
MODELS = os.path.join(OUT, "models")
os.makedirs(MODELS, exist_ok=True)
expected = []
ENGINE_INDEX = {"emission": 0, "ambient": 1, "diffuse": 2, "specular": 3, "shininess": 4, "reflective": 5,
                "reflectivity": 6, "transparent": 7, "transparency": 8, "refractionIndex": 9}


def write(name, data):
    with open(os.path.join(MODELS, name), "wb") as f:
        f.write(data)


def world(name, matrix):
    expected.append("world %s %s" % (name, " ".join("%.9g" % v for v in np.asarray(matrix, float).T.flatten())))


def translation(t):
    m = np.eye(4)
    m[:3, 3] = t
    return m


def scaling(s):
    return np.diag([s[0], s[1], s[2], 1.0])


def rotation(axis, degrees):
    axis = np.asarray(axis, float)
    if np.linalg.norm(axis) <= 1.1920929e-7:
        return np.eye(4)
    x, y, z = axis / np.linalg.norm(axis)
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    m = np.eye(4)
    m[:3, :3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                 [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                 [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return m


def triangle():
    return positions_only([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [0, 1, 2])


# Names: unnamed nodes take their parent's name and its child count; the url
# loses its leading '#'s; every visual scene of that id adds its nodes.
write("names.bdae", bdae(scene=collada(
    "<node/><node><node/></node><node name='named'/><node name=''/>", url="##scene",
    extra_scenes="<visual_scene id='scene'><node/></visual_scene>"
                 "<visual_scene id='other'><node name='ignored'/></visual_scene>")))
expected.append("children root root-0 root-1 named - root-4")
expected.append("children root-1 root-1-0")

# 65,535 indices are 16-bit, 65,536 are 32-bit.
short = positions_only([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [i % 3 for i in range(65535)])
long_ = positions_only([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(i * 7) % 3 for i in range(65536)])
write("indices.bdae", bdae(geometries=[("short", [(short, "s")]), ("long", [(long_, "l")])],
                           scene=collada("<node name='short'><instance_geometry url='#short'/></node>"
                                         "<node name='long'><instance_geometry url='#long'/></node>")))

# Transforms.
nodes = []
nodes.append("<node name='rows'><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix></node>")
world("rows", translation((5, 6, 7)))
m = translation((1, -2, 3)) @ rotation((0, 1, 1), 33)
nodes.append("<node name='matrixWins'><translate>9 9 9</translate><matrix>%s</matrix><scale>3 3 3</scale></node>"
             % " ".join("%.9g" % v for v in m.flatten()))
world("matrixWins", m)
nodes.append("<node name='ts'><translate>1 2 3</translate><scale>2 2 2</scale></node>")
world("ts", translation((1, 2, 3)) @ scaling((2, 2, 2)))
nodes.append("<node name='noAxis'><rotate>0 0 0 90</rotate></node>")
world("noAxis", np.eye(4))
nodes.append("<node name='turn'><rotate>0 0 2 90</rotate></node>")
world("turn", rotation((0, 0, 1), 90))
nodes.append("<node name='all'><scale>1 2 3</scale><rotate>1 1 0 45</rotate><translate>1 0 0</translate></node>")
all_ = translation((1, 0, 0)) @ rotation((1, 1, 0), 45) @ scaling((1, 2, 3))
world("all", all_)
nodes.append("<node name='parent'><translate>0 0 5</translate><node name='child'><rotate>0 1 0 30</rotate>"
             "<node name='grand'><translate>1 0 0</translate><scale>2 2 2</scale></node></node></node>")
parent = translation((0, 0, 5))
child = parent @ rotation((0, 1, 0), 30)
world("parent", parent)
world("child", child)
world("grand", child @ translation((1, 0, 0)) @ scaling((2, 2, 2)))
write("transforms.bdae", bdae(scene=collada("".join(nodes))))

# The number table: each text as a translate.
numbers = [
    ("1 2 3", (1, 2, 3)),
    ("-0.25 3. +4", (-0.25, 3, 4)),
    ("1.5e 2 3", (0, 2, 3)),           # an exponent mark without digits reads 0
    (".5 1 2", (0, 0, 0)),             # no digit first: 0, and the reading stops there
    ("4 x 5", (4, 0, 0)),
    ("1e2 2E-1 -3e+1", (100, 0.2, -30)),
    ("12345678901.5 0.0000000000000000000000012 1e25", (12345678901.5, 1.2e-24, 1e25)),
    ("\t7\r\n8  9", (7, 8, 9)),
    ("2", (2, 0, 0)),
]
nodes = []
for i, (text, value) in enumerate(numbers):
    nodes.append("<node name='number%d'><translate>%s</translate></node>" % (i, text))
    world("number%d" % i, translation(np.float32(value)))
write("numbers.bdae", bdae(scene=collada("".join(nodes))))

# Materials: descriptions in the file's channel order, the later binding of a
# symbol wins, unknown ids and names give all-zero descriptions, an unbound
# symbol no material.
def channels(base):
    return {key: (base + i + 0.125, base + i + 0.25, base + i + 0.375, base + i + 0.5, base + i + 0.625,
                  "tex%d_%d.png" % (base, i) if i % 2 else "", (base + i) % 3)
            for i, key in enumerate(["ambient", "diffuse", "emission", "refractionIndex", "reflective",
                                     "reflectivity", "shininess", "specular", "transparency", "transparent"])}


def describe(kind, name, values, shading):
    expected.append("%s %s %d" % (kind, name, shading))
    lines = {}
    for key, v in values.items():
        lines[ENGINE_INDEX[key]] = "channel %d %.9g %.9g %.9g %.9g %.9g %d %s" % (
            ENGINE_INDEX[key], np.float32(v[0]), np.float32(v[1]), np.float32(v[2]), np.float32(v[3]),
            np.float32(v[4]), v[6], v[5] or "-")
    for index in range(10):
        expected.append(lines.get(index, "channel %d 0 0 0 0 0 0 -" % index))


desc_a, desc_b = channels(10), channels(20)
describe("description", "descA", desc_a, 7)
describe("description", "descB", desc_b, 3)
describe("call", "matA", desc_b, 3)
describe("call", "matB", {}, 0)
describe("call", "matOrphan", {}, 0)
materials_file = bdae(
    names=[("source", "fixture"), ("tool", "makebdae")],
    descriptions=[("descA", desc_a, 7), ("descB", desc_b, 3)],
    materials=[("idA", "descA"), ("idA2", "descB"), ("idOrphan", "descMissing")],
    geometries=[("g", [(triangle(), "matA"), (triangle(), "matB"), (triangle(), "unbound"),
                       (triangle(), "matOrphan")])],
    scene=collada("<node name='n'><instance_geometry url='#g'><bind_material><technique_common>"
                  "<instance_material symbol='matA' target='#idA'/>"
                  "<instance_material symbol='matA' target='#idA2'/>"
                  "<instance_material symbol='matB' target='#idMissing'/>"
                  "<instance_material symbol='matOrphan' target='idOrphan'/>"
                  "</technique_common></bind_material></instance_geometry></node>"
                  "<node name='other'><instance_geometry url='#nowhere'/></node>"))
write("materials.bdae", materials_file)

# A geometry read again replaces the loader's entry; nodes made before keep
# their meshes, later files may use it.
write("first.bdae", bdae(geometries=[("shared", [(triangle(), "")])],
                         scene=collada("<node name='first'><instance_geometry url='#shared'/></node>")))
quad = positions_only([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], [0, 1, 2, 0, 2, 3])
write("second.bdae", bdae(geometries=[("shared", [(quad, "")])],
                          scene=collada("<node name='second'><instance_geometry url='#shared'/></node>")))
write("third.bdae", bdae(scene=collada("<node name='third'><instance_geometry url='#shared'/></node>")))

# A scene text that does not parse; nodes nested 200 deep.
write("badxml.bdae", bdae(scene="<COLLADA><library_visual_scenes><visual_scene id='scene'><node name='a'>"))
write("deep.bdae", bdae(scene=collada("<node>" * 200 + "</node>" * 200)))

# Counts and sizes the rest of the file cannot hold.
write("hugenames.bdae", struct.pack("<i", 0x7FFFFFFF) + b"\0" * 64)
head = struct.pack("<4i", 0, 0, 0, 1) + struct.pack("<i", 1) + b"g" + struct.pack("<i", 1)
write("hugeindices.bdae", head + struct.pack("<9i", 0, -1, -1, -1, -1, -1, 3, 0x7FFFFFFF, 12) + b"\0" * 64)
write("hugevertices.bdae", head + struct.pack("<9i", 0, -1, -1, -1, -1, -1, 0x7FFF0000, 3, 0x7FFF) +
      struct.pack("<3H", 0, 1, 2) + b"\0" * 64)
write("negative.bdae", head + struct.pack("<9i", 0, -1, -1, -1, -1, -1, 3, -3, 12) + b"\0" * 64)
write("hugemeshes.bdae", struct.pack("<4i", 0, 0, 0, 1) + struct.pack("<i", 1) + b"g" + struct.pack("<i", 0x10000000)
      + b"\0" * 64)

# A cube of side 1 around the origin, four vertices and a signed-byte normal
# per face (stride 16), bound to a plain colour description.
points, normals, indices = [], [], []
for axis in range(3):
    for sign in (1, -1):
        n = np.zeros(3)
        n[axis] = sign
        u = np.zeros(3)
        u[(axis + 1) % 3] = 1
        v = np.cross(n, u)
        base = len(points)
        for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            points.append(0.5 * (n + du * u + dv * v))
            normals.append(n)
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
vertices = b"".join(struct.pack("<3f3bx", *p, *(int(c * 127) for c in n)) for p, n in zip(points, normals))
cube = {"position": 0, "normal": 12, "vertices_count": 24, "indices_count": 36, "stride": 16, "indices": indices,
        "vertices": vertices}
grey = {"diffuse": (0.5, 0.5, 0.5, 1, 0, "", 1)}
write("cube.bdae", bdae(descriptions=[("grey", grey, 0)], materials=[("grey-id", "grey")],
                        geometries=[("cube", [(cube, "mat")])],
                        scene=collada("<node name='Cube'><instance_geometry url='#cube'><bind_material>"
                                      "<technique_common><instance_material symbol='mat' target='#grey-id'/>"
                                      "</technique_common></bind_material></instance_geometry></node>")))

with open(os.path.join(OUT, "expected.txt"), "w") as f:
    f.write("\n".join(expected) + "\n")
