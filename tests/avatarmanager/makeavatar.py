"""Writes a test avatar as a binary glTF file, with struct and PIL.

Usage: makeavatar.py OUT.glb [VARIANT[,VARIANT...]]

The model: a root node (turned 10 degrees about y, raised 0.02) whose
children are, in this order, the hair, the head, the hands and the glasses.
- "Wolf3D_Head": an ellipsoid around (0, 0.648, 0) with seven morph targets
  (the sixth replaced sparsely, the seventh sparse without a buffer view), an
  embedded 3 x 3 RGB PNG as its base colour, its node scaled by a matrix.
- "Wolf3D_Hair": a blended quad in front of the forehead, off centre, with a
  half-transparent RGBA PNG.
- "Wolf3D_Hands": an opaque green box in front of the face.
- "Wolf3D_Glasses": a second blended quad, lower left.
Everything faces +z; triangles wind counter-clockwise seen from outside.

VARIANT: "many" gives the head 43 targets (a model of the older format),
"few" 8 targets on the head (older format, which needs 43),
"noindices" drops the head's indices, "sparsepast" puts a sparse index past
its accessor's count, "badchild" names a child node that does not exist,
"cycle" makes the root its own grandchild, "badview" makes a buffer view
reach past its buffer, "badimageview" the head's picture's view, "extern" points the head's image at a file and
"datauri" gives it as a data: URI; "small" makes the head a coarse one,
"large" one of 14,651 vertices with a 1024 x 1024 picture, "notargets" one
without morph targets.
"""
import base64
import io
import json
import math
import struct
import sys

import numpy as np
from PIL import Image

HEAD_CENTRE = np.array([0.0, 0.648, 0.0])
HEAD_RADII = np.array([0.08, 0.11, 0.09])
HEAD_COLOUR = (200, 120, 80)
HAIR_COLOUR = (30, 60, 220, 128)
GLASSES_COLOUR = (240, 200, 20, 160)
HANDS_COLOUR = (0, 255, 0)
ROOT_TRANSLATION = [0.0, 0.02, 0.0]
ROOT_ANGLE = math.radians(10.0)
HEAD_MATRIX_SCALE = 1.05


def ellipsoid(rings=12, segments=20):
    positions, uvs, indices = [], [], []
    for r in range(rings + 1):
        theta = math.pi * r / rings
        for s in range(segments + 1):
            phi = 2 * math.pi * s / segments
            # z towards the face, y up; x = sin(theta) sin(phi).
            d = np.array([math.sin(theta) * math.sin(phi), math.cos(theta), math.sin(theta) * math.cos(phi)])
            positions.append(HEAD_CENTRE + HEAD_RADII * d)
            uvs.append((s / segments, r / rings))
    for r in range(rings):
        for s in range(segments):
            a = r * (segments + 1) + s
            b = a + segments + 1
            indices += [a, b, a + 1, a + 1, b, b + 1]
    return np.array(positions, np.float32), np.array(uvs, np.float32), np.array(indices, np.uint16)


def head_targets(p, count):
    rel = (p - HEAD_CENTRE) / HEAD_RADII
    below = np.clip(-rel[:, 1], 0, None)
    above = np.clip(rel[:, 1], 0, None)
    right = np.clip(rel[:, 0], 0, None)
    left = np.clip(-rel[:, 0], 0, None)
    zero = np.zeros_like(p)
    t = []
    # 0 mouthOpen: the lower half drops.
    d = zero.copy(); d[:, 1] = -0.05 * below; t.append(d)
    # 1 mouthSmile: the lower half widens.
    d = zero.copy(); d[:, 0] = 0.03 * rel[:, 0] * below; t.append(d)
    # 2 eyesClosed
    d = zero.copy(); d[:, 2] = 0.01 * above; t.append(d)
    # 3 mouthShrugLower: the chin to the right.
    d = zero.copy(); d[:, 0] = 0.06 * below; t.append(d)
    # 4 browInnerUp: the top rises.
    d = zero.copy(); d[:, 1] = 0.06 * above; t.append(d)
    # 5 browOuterUpLeft: the left side out.
    d = zero.copy(); d[:, 0] = -0.08 * left; t.append(d)
    # 6 browOuterUpRight: the upper right rises.
    d = zero.copy(); d[:, 1] = 0.25 * above * right; t.append(d)
    while len(t) < count:
        d = zero.copy(); d[:, 2] = 0.001 * len(t); t.append(d)
    return [x.astype(np.float32) for x in t[:count]]


def quad(x0, x1, y0, y1, z):
    p = np.array([[x0, y0, z], [x1, y0, z], [x1, y1, z], [x0, y1, z]], np.float32)
    uv = np.array([[0, 1], [1, 1], [1, 0], [0, 0]], np.float32)
    return p, uv, np.array([0, 1, 2, 0, 2, 3], np.uint16)


def box(lo, hi):
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    p = np.array([[x0, y0, z0], [x1, y0, z0], [x1, y1, z0], [x0, y1, z0],
                  [x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]], np.float32)
    faces = [[4, 5, 6, 7], [1, 0, 3, 2], [0, 4, 7, 3], [5, 1, 2, 6], [3, 7, 6, 2], [0, 1, 5, 4]]
    idx = []
    for a, b, c, d in faces:
        idx += [a, b, c, a, c, d]
    return p, np.zeros((8, 2), np.float32), np.array(idx, np.uint16)


def png(colour, size):
    mode = 'RGB' if len(colour) == 3 else 'RGBA'
    out = io.BytesIO()
    Image.new(mode, size, tuple(colour)).save(out, format='PNG')
    return out.getvalue()


class Writer:
    def __init__(self):
        self.bin = bytearray()
        self.views = []
        self.accessors = []

    def view(self, data, target=None, align=4):
        while len(self.bin) % align:
            self.bin.append(0)
        v = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            v["target"] = target
        self.bin += data
        self.views.append(v)
        return len(self.views) - 1

    def accessor(self, array, kind, target=None, minmax=False):
        component = {np.dtype(np.float32): 5126, np.dtype(np.uint16): 5123, np.dtype(np.uint32): 5125}[array.dtype]
        a = {"bufferView": self.view(array.tobytes(), target), "componentType": component,
             "count": int(array.shape[0]), "type": kind}
        if minmax:
            a["min"] = [float(v) for v in array.min(axis=0)]
            a["max"] = [float(v) for v in array.max(axis=0)]
        self.accessors.append(a)
        return len(self.accessors) - 1

    def sparse(self, count, indices, values, with_view=None):
        a = {"componentType": 5126, "count": count, "type": "VEC3",
             "sparse": {"count": int(len(indices)),
                        "indices": {"bufferView": self.view(np.array(indices, np.uint32).tobytes()),
                                    "componentType": 5125},
                        "values": {"bufferView": self.view(np.array(values, np.float32).tobytes())}}}
        full = np.zeros((count, 3), np.float32) if with_view is None else with_view.copy()
        inside = np.array(indices, int) < count
        full[np.array(indices, int)[inside]] = np.asarray(values)[inside]
        if with_view is not None:
            a["bufferView"] = self.view(with_view.tobytes(), 34962)
        a["min"] = [float(v) for v in full.min(axis=0)]
        a["max"] = [float(v) for v in full.max(axis=0)]
        self.accessors.append(a)
        return len(self.accessors) - 1


def main():
    out = sys.argv[1]
    flags = set(sys.argv[2].split(",")) if len(sys.argv) > 2 else set()
    w = Writer()
    images, textures, materials, meshes = [], [], [], []

    def texture(colour, size):
        images.append({"bufferView": w.view(png(colour, size)), "mimeType": "image/png"})
        textures.append({"source": len(images) - 1})
        return len(textures) - 1

    def material(name, colour, size, blend):
        m = {"name": name, "pbrMetallicRoughness": {"baseColorTexture": {"index": texture(colour, size)},
                                                    "metallicFactor": 0.0}}
        if blend:
            m["alphaMode"] = "BLEND"
        materials.append(m)
        return len(materials) - 1

    def mesh(name, p, uv, idx, mat, targets=None, drop_indices=False):
        prim = {"attributes": {"POSITION": w.accessor(p, "VEC3", 34962, True),
                               "TEXCOORD_0": w.accessor(uv, "VEC2", 34962)},
                "material": mat, "mode": 4}
        if not drop_indices:
            prim["indices"] = w.accessor(idx, "SCALAR", 34963)
        if targets is not None:
            prim["targets"] = targets
        meshes.append({"name": name, "primitives": [prim]})
        return len(meshes) - 1

    head_count = 43 if "many" in flags else 8 if "few" in flags else 7
    p, uv, idx = ellipsoid(3, 4) if "small" in flags else ellipsoid(90, 160) if "large" in flags else ellipsoid()
    side = 1024 if "large" in flags else 3
    deltas = head_targets(p, head_count)
    rel = (p - HEAD_CENTRE) / HEAD_RADII
    upper_right = [int(i) for i in np.nonzero((rel[:, 1] > 0) & (rel[:, 0] > 0))[0]]
    targets = []
    for i, d in enumerate(deltas):
        if i == 5:
            # Sparse over a view: the left side moves only where x < 0.
            moved = [int(k) for k in np.nonzero(rel[:, 0] < 0)[0]]
            targets.append({"POSITION": w.sparse(len(p), moved, d[moved], with_view=np.zeros_like(d))})
        elif i == 6:
            indices = upper_right + ([len(p)] if "sparsepast" in flags else [])
            values = np.vstack([d[upper_right]] + ([np.zeros((1, 3), np.float32)] if "sparsepast" in flags else []))
            targets.append({"POSITION": w.sparse(len(p), indices, values)})
        else:
            targets.append({"POSITION": w.accessor(d, "VEC3", 34962, True)})

    head_mesh = mesh("Wolf3D_Head", p, uv, idx, material("Skin", HEAD_COLOUR, (side, side), False),
                     None if "notargets" in flags else targets, drop_indices="noindices" in flags)
    hair_mesh = mesh("Wolf3D_Hair", *quad(-0.10, 0.04, 0.668, 0.79, 0.10), material("Hair", HAIR_COLOUR, (2, 2), True))
    hands_mesh = mesh("Wolf3D_Hands", *box((-0.06, 0.56, 0.11), (0.06, 0.62, 0.16)),
                      material("Hands", HANDS_COLOUR, (2, 2), False))
    glasses_mesh = mesh("Wolf3D_Glasses", *quad(-0.11, -0.02, 0.588, 0.638, 0.10),
                        material("Glasses", GLASSES_COLOUR, (2, 2), True))

    s = math.sin(ROOT_ANGLE / 2)
    c = math.cos(ROOT_ANGLE / 2)
    k = HEAD_MATRIX_SCALE
    nodes = [
        {"name": "Armature", "translation": ROOT_TRANSLATION, "rotation": [0.0, s, 0.0, c],
         "children": [1, 2, 3, 4]},
        {"name": "Hair", "mesh": hair_mesh},
        # Wider in x, as a column-major matrix.
        {"name": "Head", "mesh": head_mesh,
         "matrix": [k, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]},
        {"name": "Hands", "mesh": hands_mesh},
        {"name": "Glasses", "mesh": glasses_mesh},
    ]
    if "badchild" in flags:
        nodes[0]["children"].append(9)
    if "cycle" in flags:
        nodes[1]["children"] = [0]
    if "extern" in flags:
        images[0] = {"uri": "skin.png"}
    if "datauri" in flags:
        images[0] = {"uri": "data:image/png;base64," + base64.b64encode(png(HEAD_COLOUR, (3, 3))).decode()}

    gltf = {"asset": {"version": "2.0", "generator": "makeavatar.py"}, "scene": 0,
            "scenes": [{"nodes": [0]}], "nodes": nodes, "meshes": meshes, "materials": materials,
            "textures": textures, "images": images, "accessors": w.accessors, "bufferViews": w.views,
            "buffers": [{"byteLength": len(w.bin)}]}
    if "badview" in flags:
        w.views[0]["byteLength"] += len(w.bin)
    if "badimageview" in flags:
        w.views[images[0]["bufferView"]]["byteLength"] += len(w.bin)
    while len(w.bin) % 4:
        w.bin.append(0)
    text = json.dumps(gltf, separators=(',', ':')).encode()
    text += b' ' * ((4 - len(text) % 4) % 4)
    body = struct.pack('<II', len(text), 0x4E4F534A) + text + struct.pack('<II', len(w.bin), 0x004E4942) + bytes(w.bin)
    with open(out, 'wb') as f:
        f.write(struct.pack('<III', 0x46546C67, 2, 12 + len(body)) + body)


if __name__ == '__main__':
    main()
