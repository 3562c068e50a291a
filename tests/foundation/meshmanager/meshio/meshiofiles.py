"""Mesh files written from their formats (OBJ/MTL text, ".ng" and GLB with
struct and json, FBX by `assimp export`, pictures by PIL) and the stored
records read back with plyvel, struct, lz4 and numpy. Expectations come
from the fixtures themselves and from `assimp info`.

    make CASE FOLDER     writes the case's files, prints the files to import
    check CASE PROJECT   compares PROJECT/store and PROJECT/M_meshes"""
import io
import json
import os
import re
import struct
import subprocess
import sys

import lz4.block
import numpy as np
import plyvel
from PIL import Image


def png(path, size, color, mode='RGB'):
    Image.new(mode, size, color).save(path)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def grid(n, z=0.0, seed=0):
    """n vertices on a strip and the triangles (i, i+1, i+2) over them."""
    rng = np.random.default_rng(seed)
    p = np.column_stack([np.arange(n) * 0.5, (np.arange(n) % 2).astype(float), rng.uniform(-1, 1, n) + z])
    tris = np.array([(i, i + 1, i + 2) if i % 2 == 0 else (i + 1, i, i + 2) for i in range(n - 2)])
    return p.astype(np.float32), tris


def obj_text(p, tris, extra='', vlines=None, vt=None, ft=None, prefix=''):
    out = [prefix]
    for i, q in enumerate(p):
        out.append('v %r %r %r%s\n' % (float(q[0]), float(q[1]), float(q[2]), vlines[i] if vlines else ''))
    if vt is not None:
        out += ['vt %r %r\n' % (float(a), float(b)) for a, b in vt]
    out.append(extra)
    for k, t in enumerate(tris):
        if vt is not None:
            out.append('f %d/%d %d/%d %d/%d\n' % tuple(x for i in t for x in (i + 1, i + 1)))
        else:
            out.append('f %d %d %d\n' % tuple(i + 1 for i in t))
    return ''.join(out)


def star(points, seed):
    """A star of 2 * points corners, radii alternating 1..1.3 and 0.35..0.5."""
    rng = np.random.default_rng(seed)
    k = np.arange(2 * points)
    radius = np.where(k % 2 == 0, rng.uniform(1.0, 1.3, 2 * points), rng.uniform(0.35, 0.5, 2 * points))
    angle = k * np.pi / points
    return np.column_stack([radius * np.cos(angle), radius * np.sin(angle)])


def comb():
    """Nine teeth on a back, counter-clockwise, with corners on the lines of
    the back's bottom and right edges and of a tooth's side."""
    out = [(0.0, 0.0), (1.0, 0.0), (2.0, 0.0), (3.0, 0.0), (4.25, 0.0), (4.25, 1.0)]
    for t in range(8, -1, -1):
        left, right = t * 0.5, t * 0.5 + 0.25
        if t < 8:
            out.append((right, 1.0))
        if t == 4:
            out.append((right, 2.0))
        out += [(right, 3.0), (left, 3.0)]
        if t > 0:
            out.append((left, 1.0))
    return np.array(out)


def on_plane(flat, rotation, origin):
    """2-D corners placed on a plane in space."""
    return (np.column_stack([flat, np.zeros(len(flat))]) @ rotation.T + origin).astype(np.float32)


# Polygons of one face each, by file name: concave, wound either way, one
# of more than 255 corners, one with corners on the lines of its edges, a
# concave quad whose shorter diagonal runs outside it, and star-shaped ones
# of random radii.
def polygons():
    rotation = np.linalg.qr(np.random.default_rng(5).normal(size=(3, 3)))[0]
    axis_plane = np.array([[0, 0, 1], [0, 1, 0], [1, 0, 0]], float)  # (a, b) to (0, b, a): x constant
    shapes = {}
    for seed in range(4):
        # Star-shaped around the origin with radii at random: reflex
        # corners anywhere, some of them neighbours.
        rng = np.random.default_rng(20 + seed)
        angle = np.sort(rng.uniform(0, 2 * np.pi, 60))
        radius = rng.uniform(0.2, 1.0, 60)
        turn = np.linalg.qr(rng.normal(size=(3, 3)))[0]
        flat = np.column_stack([radius * np.cos(angle), radius * np.sin(angle)])
        shapes['blob%d.obj' % seed] = on_plane(flat[::-1] if seed % 2 else flat, turn, rng.normal(size=3))
    return dict(shapes, **{
        'star34.obj': on_plane(star(17, 1), rotation, (3, -2, 7)),
        'star300.obj': on_plane(star(150, 2)[::-1], rotation, (0, 0, 0)),
        'comb.obj': on_plane(comb()[::-1], axis_plane, (0, 0.25, 0)),
        'dart.obj': on_plane(np.array([(0, 0), (3, 1), (0, 1.6), (0.5, 0.8)]), rotation, (1, 1, 1)),
    })


POLYGON_QUAD = np.array([[0, 0, 0], [4, 0, 0], [4.5, 1, 0], [0, 1, 0]], np.float32)  # 1-3 is the shorter diagonal
POLYGON_TRIANGLE = np.array([[0, 0, 1], [2, 0, 1], [0, 3, 1]], np.float32)


def face_text(corners):
    return ''.join('v %r %r %r\n' % tuple(map(float, v)) for v in corners) + \
        'f ' + ' '.join(str(i + 1) for i in range(len(corners))) + '\n'


def glb(js, binary):
    while len(binary) % 4:
        binary += b'\0'
    text = json.dumps(js).encode()
    while len(text) % 4:
        text += b' '
    return (struct.pack('<3I', 0x46546C67, 2, 28 + len(text) + len(binary)) + struct.pack('<2I', len(text), 0x4E4F534A)
            + text + struct.pack('<2I', len(binary), 0x004E4942) + binary)


QUAD = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]], '<f4')
QUAD_UV = np.array([[0, 0], [1, 0], [0, 0.25], [1, 1]], '<f4')
QUAD_TRIS = np.array([[0, 1, 2], [1, 3, 2]])


def glb_quad(stride=True, index_values=(0, 1, 2, 1, 3, 2), accessor_shift=0, uri=None, colors4=False):
    """An interleaved, textured quad: position and texture coordinate in
    one buffer view with a byte stride, then indices, then a PNG."""
    b = io.BytesIO()
    Image.new('RGB', (8, 4), (200, 10, 20)).save(b, 'PNG')
    picture = b.getvalue()
    inter = b''.join(QUAD[i].tobytes() + QUAD_UV[i].tobytes() for i in range(4))
    idx = np.array(index_values, '<u2').tobytes()
    col = np.full((4, 4), 0.5, '<f4').tobytes()
    binary = inter + idx + picture
    while len(binary) % 4:
        binary += b'\0'
    col_at = len(binary)
    binary += col
    js = {"asset": {"version": "2.0"}, "buffers": [{"byteLength": len(binary)}],
          "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(inter), "byteStride": 20},
                          {"buffer": 0, "byteOffset": len(inter), "byteLength": len(idx)},
                          {"buffer": 0, "byteOffset": len(inter) + len(idx), "byteLength": len(picture)},
                          {"buffer": 0, "byteOffset": col_at, "byteLength": len(col)}],
          "accessors": [{"bufferView": 0, "byteOffset": accessor_shift, "componentType": 5126, "count": 4,
                         "type": "VEC3"},
                        {"bufferView": 0, "byteOffset": 12, "componentType": 5126, "count": 4, "type": "VEC2"},
                        {"bufferView": 1, "componentType": 5123, "count": len(index_values), "type": "SCALAR"},
                        {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC4"}],
          "images": [{"bufferView": 2, "mimeType": "image/png"}], "textures": [{"source": 0}],
          "materials": [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
          "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2,
                                      "material": 0}]}],
          "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0}
    if colors4:
        js["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] = 3
    if uri:
        js["buffers"][0]["uri"] = uri
        return glb(js, b''), binary
    return glb(js, binary), None


def glb_modes():
    """Two meshes: a triangle list without indices, a strip with indices and
    a fan without indices as the first mesh's primitives, an indexed list as
    the second mesh's."""
    rng = np.random.default_rng(7)
    prims = [(4, rng.uniform(-1, 1, (6, 3)), None), (5, rng.uniform(-1, 1, (5, 3)) + 3, [0, 1, 2, 3, 4]),
             (6, rng.uniform(-1, 1, (5, 3)) - 3, None), (4, rng.uniform(-1, 1, (4, 3)) + [0, 5, 0], [0, 1, 2, 1, 3, 2])]
    binary = b''
    views, accessors, primitives = [], [], []
    for mode, pos, idx in prims:
        p = pos.astype('<f4').tobytes()
        views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(p)})
        accessors.append({"bufferView": len(views) - 1, "componentType": 5126, "count": len(pos), "type": "VEC3",
                          "min": pos.min(0).astype('<f4').tolist(), "max": pos.max(0).astype('<f4').tolist()})
        binary += p
        primitive = {"attributes": {"POSITION": len(accessors) - 1}, "mode": mode}
        if idx is not None:
            i = np.array(idx, '<u2').tobytes()
            views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(i)})
            accessors.append({"bufferView": len(views) - 1, "componentType": 5123, "count": len(idx),
                              "type": "SCALAR"})
            binary += i
            primitive["indices"] = len(accessors) - 1
        while len(binary) % 4:
            binary += b'\0'
        primitives.append(primitive)
    js = {"asset": {"version": "2.0"}, "buffers": [{"byteLength": len(binary)}], "bufferViews": views,
          "accessors": accessors, "meshes": [{"primitives": primitives[:3]}, {"primitives": primitives[3:]}],
          "nodes": [{"mesh": 0}, {"mesh": 1}], "scenes": [{"nodes": [0, 1]}], "scene": 0}
    return glb(js, binary)


def same_triangles(a, b):
    """Whether two lists of triangles (3 x 3 corner positions) hold the same
    triangles, each wound the same way (its corners turned, not swapped),
    to 1e-4."""
    left = [np.asarray(t, float) for t in b]
    if len(a) != len(left):
        return False
    for t in a:
        t = np.asarray(t, float)
        k = next((k for k, u in enumerate(left)
                  if any(np.allclose(np.roll(t, r, axis=0), u, atol=1e-4) for r in range(3))), None)
        if k is None:
            return False
        left.pop(k)
    return True


def assimp_triangles(path, folder):
    """The triangles of `assimp export`'s OBJ of the file."""
    obj = os.path.join(folder, 'assimp.obj')
    subprocess.run(['assimp', 'export', path, obj], check=True, capture_output=True)
    points, faces = [], []
    for line in open(obj):
        words = line.split()
        if words[:1] == ['v']:
            points.append([float(x) for x in words[1:4]])
        elif words[:1] == ['f']:
            faces.append([int(w.split('/')[0]) - 1 for w in words[1:]])
    points = np.array(points)
    return [points[f] for f in faces]


def assimp_info(path):
    text = subprocess.run(['assimp', 'info', path], capture_output=True, text=True).stdout
    get = lambda key: int(re.search(key + r':\s+(\d+)', text).group(1))
    point = lambda key: [float(x) for x in re.search(key + r' point\s+\(([^)]*)\)', text).group(1).split()]
    return {'vertices': get('Vertices'), 'faces': get('Faces'), 'min': point('Minimum'), 'max': point('Maximum')}


def make(case, folder):
    d = os.path.join(folder, 'in')
    os.makedirs(d, exist_ok=True)
    f = lambda name: os.path.join(d, name)
    files = []
    if case == 'obj_shapes':
        p, t = grid(40000, seed=1)
        q, u = grid(40000, z=5, seed=2)
        text = 'o a\n' + obj_text(p, t) + 'o b\n' + ''.join('v %r %r %r\n' % tuple(map(float, v)) for v in q)
        text += ''.join('f %d %d %d\n' % tuple(40001 + i for i in tri) for tri in u)
        write(f('two.obj'), text)
        files = ['two.obj']
    elif case == 'obj_colors':
        write(f('colors.obj'), obj_text(QUAD[:3], QUAD_TRIS[:1], vlines=[' 255 0 0', ' 1.0 0.0 0.0', ' 0 0 255']))
        files = ['colors.obj']
    elif case == 'obj_plain':
        write(f('plain.obj'), obj_text(QUAD[:3], QUAD_TRIS[:1]))
        files = ['plain.obj']
    elif case == 'obj_texture_option':
        png(f('tex.png'), (300, 200), (10, 200, 30))
        write(f('m.mtl'), 'newmtl a\nKd 1 1 1\nmap_Kd -s 1 1 1 tex.png\n')
        write(f('tex.obj'), obj_text(QUAD, QUAD_TRIS, vt=QUAD_UV, prefix='mtllib m.mtl\nusemtl a\n'))
        files = ['tex.obj']
    elif case == 'obj_backslash':
        # As a tool on Windows writes it: the texture in a folder beside.
        os.makedirs(f('maps'), exist_ok=True)
        png(os.path.join(f('maps'), 'wood.png'), (300, 200), (90, 60, 30))
        write(f('w.mtl'), 'newmtl a\nKd 1 1 1\nmap_Kd .\\maps\\wood.png\n')
        write(f('wood.obj'), obj_text(QUAD, QUAD_TRIS, vt=QUAD_UV, prefix='mtllib w.mtl\nusemtl a\n'))
        files = ['wood.obj']
    elif case == 'obj_kd':
        write(f('kd.mtl'), 'newmtl a\nKd 0.5 0.25 0\n')
        write(f('kd.obj'), obj_text(QUAD, QUAD_TRIS, prefix='mtllib kd.mtl\nusemtl a\n'))
        files = ['kd.obj']
    elif case == 'obj_two_images' or case == 'obj_bmp':
        png(f('a.png'), (300, 200), (10, 20, 30))
        if case == 'obj_bmp':
            Image.new('RGB', (8, 8), (1, 2, 3)).save(f('b.bmp'))
        else:
            png(f('b.png'), (512, 512), (40, 50, 60))
        second = 'b.bmp' if case == 'obj_bmp' else 'b.png'
        write(f('two.mtl'), 'newmtl a\nmap_Kd a.png\nnewmtl b\nmap_Kd %s\n' % second)
        text = 'mtllib two.mtl\n' + ''.join('v %r %r %r\n' % tuple(map(float, v)) for v in QUAD)
        text += ''.join('vt %r %r\n' % tuple(map(float, v)) for v in QUAD_UV)
        text += 'usemtl a\nf 1/1 2/2 3/3\nusemtl b\nf 2/2 4/4 3/3\n'
        write(f('layers.obj'), text)
        files = ['layers.obj']
    elif case == 'obj_unsafe':
        png(os.path.join(folder, 'x.png'), (8, 8), (255, 0, 0))
        png(f('inside.png'), (8, 8), (0, 255, 0))
        write(os.path.join(folder, 'outside.mtl'), 'newmtl o\nKd 1 0 0\n')
        write(f('u.mtl'), 'newmtl a\nmap_Kd %s\nnewmtl b\nmap_Kd ../x.png\nnewmtl c\nmap_Kd sub/../../x.png\n'
              'newmtl d\nmap_Kd ..\\x.png\n' % os.path.join(folder, 'x.png'))
        write(f('unsafe.obj'), obj_text(QUAD, QUAD_TRIS, vt=QUAD_UV, prefix='mtllib u.mtl\nusemtl a\n'))
        write(f('outside.obj'), obj_text(QUAD, QUAD_TRIS, prefix='mtllib ../outside.mtl\nusemtl o\n'))
        files = ['unsafe.obj', 'outside.obj']
    elif case == 'same_stem':
        # A textured OBJ, then a mesh of the same stem without material, into
        # a project that stored cube.obj before under the old names.
        write(os.path.join(folder, 'M_meshes', 'default', 'cube.obj'), b'old record')
        write(os.path.join(folder, 'M_meshes', 'default', 'cube.mtl'), b'old material')
        png(f('tex.png'), (300, 200), (10, 200, 30))
        write(f('m.mtl'), 'newmtl a\nKd 1 1 1\nmap_Kd tex.png\n')
        write(f('cube.obj'), obj_text(QUAD, QUAD_TRIS, vt=QUAD_UV, prefix='mtllib m.mtl\nusemtl a\n'))
        write(f('cube.ng'), struct.pack('<I', 4) + (QUAD * 8).astype('<f4').tobytes() +
              QUAD_TRIS.astype('<u4').tobytes())
        files = ['cube.obj', 'cube.ng']
    elif case == 'obj_no_faces':
        # Comments only; vertices with lines and points; a face of no area.
        write(f('comments.obj'), '# an empty model\n# nothing follows\n')
        write(f('lines.obj'), obj_text(QUAD, [], extra='l 1 2 4\np 3\n'))
        write(f('flat.obj'), obj_text(np.array([[0, 0, 0], [1, 1, 1], [3, 3, 3]], np.float32), [[0, 1, 2]]))
        files = ['comments.obj', 'lines.obj', 'flat.obj']
    elif case == 'ng_no_faces':
        # No vertices; vertices without indices; two indices, no triangle.
        write(f('zero.ng'), struct.pack('<I', 0))
        write(f('bare.ng'), struct.pack('<I', 4) + QUAD.tobytes())
        write(f('partial.ng'), struct.pack('<I', 4) + QUAD.tobytes() + struct.pack('<2I', 0, 1))
        files = ['zero.ng', 'bare.ng', 'partial.ng']
    elif case == 'glb_no_faces':
        # A scene without meshes; a primitive of two indices.
        write(f('nomesh.glb'), glb({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 4}],
                                    "scenes": [{"nodes": []}], "scene": 0}, bytes(4)))
        write(f('two.glb'), glb_quad(index_values=(0, 1))[0])
        files = ['nomesh.glb', 'two.glb']
    elif case == 'fbx_no_faces':
        # `assimp export` of an OBJ of vertices only (no mesh) and of one of lines.
        write(f('points_src.obj'), '# vertices, no faces, long enough for the importer\n' + obj_text(QUAD, []))
        write(f('lines_src.obj'), obj_text(QUAD, [], extra='l 1 2\nl 2 4\n'))
        for source, name in (('points_src.obj', 'points.fbx'), ('lines_src.obj', 'lines.fbx')):
            subprocess.run(['assimp', 'export', f(source), f(name), '-ffbxa'], check=True, capture_output=True)
            os.remove(f(source))
        faces = {name: re.search(r'Faces:\s+(\d+)', subprocess.run(['assimp', 'info', f(name)], capture_output=True,
                                                                   text=True).stdout).group(1)
                 for name in ('points.fbx', 'lines.fbx')}
        assert faces == {'points.fbx': '0', 'lines.fbx': '2'}, faces  # the lines are faces of two corners
        files = ['points.fbx', 'lines.fbx']
    elif case == 'step_no_faces':
        files = ['edge.step']  # a single edge, written by the test's OpenCASCADE helper
    elif case.startswith('ng_'):
        rng = np.random.default_rng(3)
        p = rng.uniform(-100, 100, (1000, 3)).astype('<f4')
        p[0] = (8.0, 8.0, 8.0)
        idx = rng.integers(0, 1000, 1500).astype('<u4')
        if case == 'ng_bad_index':
            idx[700] = 1000
        data = struct.pack('<I', 1000) + p.tobytes() + idx.tobytes()
        assert case != 'ng_example' or len(data) == 18004
        if case == 'ng_trailing':
            data += b'\1\2\3'
        if case == 'ng_short':
            data = data[:4 + 12 * 1000 - 1]
        write(f('cell.ng'), data)
        files = ['cell.ng']
    elif case == 'glb_modes':
        write(f('modes.glb'), glb_modes())
        files = ['modes.glb']
    elif case.startswith('glb_'):
        kw = {'glb_interleaved': {'colors4': True}, 'glb_outside': {'accessor_shift': 12},
              'glb_index': {'index_values': (0, 1, 2, 1, 7, 2)}, 'glb_external': {'uri': 'quad.bin'}}[case]
        data, external = glb_quad(**kw)
        write(f('quad.glb'), data)
        if external:
            write(f('quad.bin'), external)
        files = ['quad.glb']
    elif case == 'obj_polygons':
        files = []
        for name, corners in list(polygons().items()) + [('quad.obj', POLYGON_QUAD), ('tri.obj', POLYGON_TRIANGLE)]:
            write(f(name), face_text(corners))
            files.append(name)
    elif case == 'fbx_cube' or case == 'fbx_textured':
        if case == 'fbx_cube':
            cube = np.array([[x, y, z] for x in (0, 2) for y in (0, 3) for z in (0, 4)], np.float32)
            faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
            write(f('cube_src.obj'), ''.join('v %g %g %g\n' % tuple(v) for v in cube) +
                  ''.join('f %d %d %d %d\n' % tuple(i + 1 for i in q) for q in faces))
            source = f('cube_src.obj')
        else:
            write(f('quad_src.glb'), glb_quad()[0])
            source = f('quad_src.glb')
        name = 'cube.fbx' if case == 'fbx_cube' else 'quad.fbx'
        subprocess.run(['assimp', 'export', source, f(name), '-ffbxa'], check=True, capture_output=True)
        if case == 'fbx_cube':
            os.remove(source)
        files = [name]
    elif case == 'fbx_empty':
        write(f('empty.fbx'), b'')
        files = ['empty.fbx']
    elif case == 'skipped':
        write(f('a.gltf'), '{}')
        write(f('b.txt'), 'v 0 0 0\n')
        files = ['a.gltf', 'b.txt']
    elif case == 'step_cube':
        files = ['cube.step']  # written by the test's OpenCASCADE helper
    elif case == 'step_garbage':
        write(f('garbage.step'), b'ISO-10303-21;\nHEADER;\nthis is no model\n')
        files = ['garbage.step']
    elif case == 'step_cut':
        files = ['cut.step']  # the helper's cube, cut short by the test
    print('\n'.join(f(x) for x in files))


def parse_geometry(data):
    at = [0]

    def take(n):
        assert at[0] + n <= len(data), 'record cut short'
        out = data[at[0]:at[0] + n]
        at[0] += n
        return out
    i32 = lambda: struct.unpack('<i', take(4))[0]
    vd = take(i32())
    vsize, fpv = i32(), i32()
    ix = take(i32())
    isize, index_size = i32(), i32()
    box = struct.unpack('<6f', take(24))
    assert at[0] == len(data), 'trailing bytes'
    v = np.frombuffer(lz4.block.decompress(vd, uncompressed_size=vsize), np.uint8).reshape(-1, fpv * 4)
    idx = np.frombuffer(lz4.block.decompress(ix, uncompressed_size=isize), '<u2' if index_size == 2 else '<u4')
    g = {'fpv': fpv, 'index_size': index_size, 'box': box, 'indices': idx,
         'positions': v[:, :12].copy().view('<f4').reshape(-1, 3), 'normals': v[:, 12:15].view(np.int8),
         'layers': v[:, 15]}
    if fpv % 2:
        g['colors'] = v[:, 16:19]
    if fpv > 5:
        at_uv = 16 if fpv == 6 else 20
        g['uvs'] = v[:, at_uv:at_uv + 8].copy().view('<f4').reshape(-1, 2)
    return g


def parse_texture(data):
    t = dict(zip(('type', 'x', 'y', 'layers', 'blob'), struct.unpack('<5i', data[:20])))
    blob = data[20:20 + t['blob']]
    first, n = struct.unpack('<2i', blob[:8])
    t['image'] = blob[8:] if first == -1 else lz4.block.decompress(blob[8:], uncompressed_size=n)
    assert len(t['image']) == n
    return t


class Checks:
    def __init__(self):
        self.problems = []

    def check(self, ok, what):
        if not ok:
            self.problems.append(what)

    def done(self):
        print('ok' if not self.problems else '\n'.join(self.problems))


def stored(project):
    db = plyvel.DB(os.path.join(project, 'store'), create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    meshes = {}
    for k, v in kv.items():
        m = re.match(rb'default::meshMeta::(.*)', k)
        if m:
            name = m.group(1).decode()
            folder = os.path.join(project, 'M_meshes', 'default')
            g = parse_geometry(open(os.path.join(folder, name + '.orvmesh'), 'rb').read())
            mtl = os.path.join(folder, name + '.mtl')
            meshes[name] = {'meta': struct.unpack('<2i', v), 'g': g,
                            'box': struct.unpack('<6f', kv[b'default::meshBoundingBoxes::' + m.group(1)]),
                            'color': kv.get(b'default::meshColors::' + m.group(1)),
                            'texture': parse_texture(open(mtl, 'rb').read()) if os.path.exists(mtl) else None}
    return kv, meshes


def expect_mesh(c, mesh, positions, tris, fpv, index_size=None):
    g = mesh['g']
    c.check(mesh['meta'] == (len(positions), len(tris)), 'meta %r' % (mesh['meta'],))
    c.check(g['fpv'] == fpv, 'floats per vertex %d, expected %d' % (g['fpv'], fpv))
    c.check(g['index_size'] == (index_size or (2 if len(positions) <= 65535 else 4)), 'index size %d' % g['index_size'])
    c.check(np.allclose(g['positions'], positions), 'positions differ')
    c.check(np.array_equal(g['indices'].reshape(-1, 3), np.asarray(tris)), 'indices differ')
    lo, hi = np.min(positions, axis=0), np.max(positions, axis=0)
    c.check(np.allclose(mesh['box'], list(lo) + list(hi)) and np.allclose(g['box'], mesh['box']), 'box %r' % (mesh['box'],))


def in_plane(points, corners):
    """2-D coordinates in the plane that fits corners best (its two
    principal axes), the same for points."""
    centre = corners.mean(axis=0)
    axes = np.linalg.svd(corners - centre)[2][:2]
    return (points - centre) @ axes.T


def shoelace(q):
    return 0.5 * float(np.sum(q[:, 0] * np.roll(q[:, 1], -1) - np.roll(q[:, 0], -1) * q[:, 1]))


def inside(point, poly):
    """Strictly inside by ray casting (points on an edge are not asked)."""
    x, y = point
    hit = False
    for (x0, y0), (x1, y1) in zip(poly, np.roll(poly, -1, axis=0)):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def cross2(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def polygon_problems(mesh, corners):
    """Why the stored triangles are not the polygon's: their area against
    the polygon's, a triangle of no area, of the other winding, reaching
    outside (its centre outside, a corner of the polygon inside it, or an
    edge crossing the polygon's), or a triangle missing."""
    g = mesh['g']
    pos, tris = g['positions'].astype(float), g['indices'].reshape(-1, 3)
    corners = corners.astype(float)
    poly = in_plane(corners, corners)
    area = shoelace(poly)
    scale = abs(area)
    problems = []
    areas3 = 0.5 * np.linalg.norm(np.cross(pos[tris[:, 1]] - pos[tris[:, 0]], pos[tris[:, 2]] - pos[tris[:, 0]]), axis=1)
    if not np.isclose(areas3.sum(), scale, rtol=1e-5):
        problems.append('triangles cover %r, the polygon %r' % (areas3.sum(), scale))
    flat = in_plane(pos, corners)
    eps = 1e-6 * scale
    for t in tris:
        a, b, c = flat[t]
        signed = 0.5 * cross2(a, b, c)
        if abs(signed) <= eps:
            problems.append('triangle %r has no area' % (t.tolist(),))
            continue
        if (signed > 0) != (area > 0):
            problems.append('triangle %r is wound against the polygon' % (t.tolist(),))
        if not inside((a + b + c) / 3, poly):
            problems.append('triangle %r has its centre outside' % (t.tolist(),))
        sign = 1 if signed > 0 else -1
        for q in poly:
            if min(sign * cross2(a, b, q), sign * cross2(b, c, q), sign * cross2(c, a, q)) > eps:
                problems.append('corner %r lies inside triangle %r' % (q.tolist(), t.tolist()))
        for e0, e1 in ((a, b), (b, c), (c, a)):
            for p0, p1 in zip(poly, np.roll(poly, -1, axis=0)):
                d0, d1 = cross2(e0, e1, p0), cross2(e0, e1, p1)
                d2, d3 = cross2(p0, p1, e0), cross2(p0, p1, e1)
                if d0 * d1 < -eps * eps and d2 * d3 < -eps * eps:
                    problems.append('an edge of triangle %r crosses the polygon\'s edge' % (t.tolist(),))
    if len(tris) > len(corners) - 2:
        problems.append('%d triangles for %d corners' % (len(tris), len(corners)))
    return problems[:5]


def check(case, project):
    c = Checks()
    kv, meshes = stored(project)
    names = sorted(meshes)
    d = os.path.join(project, 'in')
    nothing = ('glb_outside', 'glb_index', 'glb_external', 'ng_short', 'ng_bad_index', 'fbx_empty', 'skipped',
               'step_garbage', 'step_cut', 'obj_no_faces', 'ng_no_faces', 'glb_no_faces', 'fbx_no_faces',
               'step_no_faces')
    if case in nothing:
        c.check(names == [], 'stored %r' % names)
        c.check(not os.path.exists(os.path.join(project, 'M_meshes', 'default')) or
                os.listdir(os.path.join(project, 'M_meshes', 'default')) == [], 'files were written')
        return c.done()
    # Each stored mesh has its record and at most its material, named after
    # its whole name, and nothing else is in the folder.
    folder = os.path.join(project, 'M_meshes', 'default')
    files = set(os.listdir(folder))
    own = {n + '.orvmesh' for n in names} | {n + '.mtl' for n in names if meshes[n]['texture'] is not None}
    if case == 'same_stem':
        # The old record is replaced; the old material may be another's.
        own.add('cube.mtl')
        old = os.path.join(folder, 'cube.mtl')
        c.check(os.path.isfile(old) and open(old, 'rb').read() == b'old material', 'the old material changed')
    c.check(files == own, 'files %r, expected %r' % (sorted(files), sorted(own)))
    if case == 'obj_shapes':
        p, t = grid(40000, seed=1)
        q, u = grid(40000, z=5, seed=2)
        expect_mesh(c, meshes['two.obj'], np.vstack([p, q]), np.vstack([t, u + 40000]), 4, 4)
    elif case in ('obj_colors', 'obj_plain'):
        m = meshes[case[4:] + '.obj']
        expect_mesh(c, m, QUAD[:3], QUAD_TRIS[:1], 5 if case == 'obj_colors' else 4)
        c.check(m['g']['normals'].tolist() == [[0, 0, 127]] * 3, 'normals %r' % m['g']['normals'].tolist())
        if case == 'obj_colors':
            c.check(m['g']['colors'].tolist() == [[255, 0, 0], [255, 0, 0], [0, 0, 255]], 'colours %r' % m['g']['colors'].tolist())
    elif case == 'obj_texture_option':
        m = meshes['tex.obj']
        expect_mesh(c, m, QUAD, QUAD_TRIS, 6)
        c.check(np.allclose(m['g']['uvs'], QUAD_UV), 'uvs %r' % m['g']['uvs'].tolist())
        c.check(m['g']['layers'].tolist() == [0] * 4, 'layers')
        t = m['texture']
        c.check(t is not None and (t['type'], t['x'], t['y'], t['layers']) == (6, 300, 200, 1), 'texture %r' % ((t and (t['type'], t['x'], t['y'], t['layers'])),))
        if t:
            c.check(t['image'] == Image.open(os.path.join(d, 'tex.png')).convert('RGB').tobytes(), 'image bytes')
    elif case == 'obj_backslash':
        t = meshes['wood.obj']['texture']
        c.check(t is not None and (t['x'], t['y'], t['layers']) == (300, 200, 1), 'texture %r' % ((t and (t['x'], t['y'], t['layers'])),))
        if t:
            c.check(t['image'] == Image.open(os.path.join(d, 'maps', 'wood.png')).convert('RGB').tobytes(), 'image bytes')
    elif case == 'obj_kd':
        m = meshes['kd.obj']
        c.check(m['color'] is not None and np.allclose(struct.unpack('<3f', m['color']), (127.5, 63.75, 0)), 'colour %r' % m['color'])
        c.check(m['texture'] is None, 'a texture record')
    elif case == 'obj_two_images':
        m = meshes['layers.obj']
        c.check(m['g']['layers'].tolist() == [0, 1, 1, 1] or m['g']['layers'].tolist() == [0, 1, 0, 1], 'layers %r' % m['g']['layers'].tolist())
        t = m['texture']
        c.check(t is not None and (t['x'], t['y'], t['layers']) == (512, 512, 2), 'texture %r' % ((t and (t['x'], t['y'], t['layers'])),))
        if t:
            img = np.frombuffer(t['image'], np.uint8).reshape(2, 512, 512, 3)
            c.check((img[0] == (10, 20, 30)).all() and (img[1] == (40, 50, 60)).all(), 'layers hold the wrong pictures')
    elif case == 'same_stem':
        expect_mesh(c, meshes['cube.ng'], QUAD, QUAD_TRIS, 4)
        c.check(meshes['cube.ng']['texture'] is None, 'cube.ng has a material')
        t = meshes['cube.obj']['texture']
        c.check(t is not None and (t['x'], t['y'], t['layers']) == (300, 200, 1), 'cube.obj lost its material')
        if t:
            c.check(t['image'] == Image.open(os.path.join(d, 'tex.png')).convert('RGB').tobytes(), 'image bytes')
    elif case == 'obj_polygons':
        for name, corners in polygons().items():
            m = meshes[name]
            for problem in polygon_problems(m, corners):
                c.check(False, '%s: %s' % (name, problem))
            if name != 'comb.obj':
                # Every corner is used, by as many triangles as a polygon has.
                c.check(m['meta'] == (len(corners), len(corners) - 2), '%s: meta %r' % (name, m['meta']))
        # As the parser split them before: the quad along its shorter
        # diagonal (1-3), the triangle as it is.
        # Vertices in first-use order: corners 0, 1, 3, 2.
        expect_mesh(c, meshes['quad.obj'], POLYGON_QUAD[[0, 1, 3, 2]], [[0, 1, 2], [1, 3, 2]], 4)
        expect_mesh(c, meshes['tri.obj'], POLYGON_TRIANGLE, [[0, 1, 2]], 4)
    elif case == 'obj_bmp':
        c.check(meshes['layers.obj']['texture'] is None, 'a texture record with a .bmp listed')
    elif case == 'obj_unsafe':
        c.check(meshes['unsafe.obj']['texture'] is None, 'an image outside the folder was stored')
        c.check(meshes['outside.obj']['color'] is None, 'a material file outside the folder was read')
    elif case.startswith('ng_'):
        rng = np.random.default_rng(3)
        p = rng.uniform(-100, 100, (1000, 3)).astype('<f4')
        p[0] = (8.0, 8.0, 8.0)
        idx = rng.integers(0, 1000, 1500)
        expect_mesh(c, meshes['cell.ng'], p * 0.125, idx.reshape(-1, 3), 4)
        c.check(meshes['cell.ng']['g']['positions'][0].tolist() == [1.0, 1.0, 1.0], '8.0 is not 1.0')
    elif case == 'glb_interleaved':
        m = meshes['quad.glb']
        info = assimp_info(os.path.join(d, 'quad.glb'))
        c.check(m['meta'] == (info['vertices'], info['faces']), 'meta %r, assimp %r' % (m['meta'], info))
        expect_mesh(c, m, QUAD, QUAD_TRIS, 6)
        c.check(np.allclose(m['g']['uvs'][:, 1], 1 - QUAD_UV[:, 1]) and m['g']['uvs'][2, 1] == 0.75, 'v not turned')
        t = m['texture']
        c.check(t is not None and (t['type'], t['x'], t['y'], t['layers']) == (6, 8, 4, 1), 'texture')
        if t:
            c.check(t['image'] == bytes([200, 10, 20]) * 32, 'image bytes')
    elif case == 'glb_modes':
        # Every primitive, each of its mode, the ones without indices
        # included: the triangles assimp reads, wound as assimp winds them.
        m = meshes['modes.glb']
        path = os.path.join(d, 'modes.glb')
        info = assimp_info(path)
        c.check(m['meta'] == (info['vertices'], info['faces']), 'meta %r, assimp %r' % (m['meta'], info))
        g = m['g']
        ours = [g['positions'][t] for t in g['indices'].reshape(-1, 3)]
        c.check(len(ours) == 10 and same_triangles(ours, assimp_triangles(path, project)),
                "triangles differ from assimp's: %r" % ([t.tolist() for t in ours],))
    elif case in ('fbx_cube', 'fbx_textured'):
        name = 'cube.fbx' if case == 'fbx_cube' else 'quad.fbx'
        m = meshes[name]
        info = assimp_info(os.path.join(d, name))
        c.check(m['meta'] == (info['vertices'], info['faces']), 'meta %r, assimp %r' % (m['meta'], info))
        c.check(np.allclose(m['box'], info['min'] + info['max']), 'box %r, assimp %r' % (m['box'], info))
        if case == 'fbx_textured':
            t = m['texture']
            c.check(m['g']['fpv'] == 6 and t is not None and (t['x'], t['y'], t['layers']) == (8, 4, 1), 'texture')
        else:
            # Normals: the sum of each vertex's triangle normals, floor(127 n).
            g = m['g']
            p, tri = g['positions'].astype(float), g['indices'].reshape(-1, 3)
            acc = np.zeros_like(p)
            for a, b, e in tri:
                n = np.cross(p[b] - p[a], p[e] - p[a])
                acc[a] += n
                acc[b] += n
                acc[e] += n
            want = np.floor(acc / np.linalg.norm(acc, axis=1, keepdims=True) * 127)
            c.check(np.array_equal(g['normals'].astype(float), want), 'normals %r, expected %r' % (g['normals'].tolist(), want.tolist()))
    elif case == 'step_cube':
        m = meshes['cube.step']
        g = m['g']
        c.check(m['meta'] == (36, 12), 'meta %r' % (m['meta'],))
        c.check(g['indices'].tolist() == list(range(36)), 'indices')
        p = g['positions'].reshape(12, 3, 3)
        faces = np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])
        faces /= np.linalg.norm(faces, axis=1, keepdims=True)
        n = g['normals'].astype(float).reshape(12, 3, 3) / 127
        c.check(np.allclose(n, faces[:, None, :], atol=0.02), 'normals are not those of the faces')
        centre = p.reshape(-1, 3).mean(axis=0)
        c.check((np.einsum('ij,ij->i', faces, p.mean(axis=1) - centre) > 0).all(), 'a face points inward')
        c.check(np.allclose(m['box'], (0, 0, 0, 10, 20, 30)), 'box %r' % (m['box'],))
    c.done()


if __name__ == '__main__':
    (make if sys.argv[1] == 'make' else check)(sys.argv[2], sys.argv[3])
