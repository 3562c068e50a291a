"""Meshes for the OBJ export, written as OBJ, MTL and PNG files to import,
and the exported files checked against them: python reads the OBJ and MTL
text (1-based indices, "vt" strips, "Kd" values), PIL the PNG, `assimp info`
and VTK's vtkOBJReader the counts.

    make FOLDER         writes FOLDER/in/*.obj, prints the files
    check FOLDER OUT    checks the files exported into OUT"""
import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image

COLORS = [(250, 0, 0), (0, 250, 0), (0, 0, 250)]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)


def strip(n, seed):
    rng = np.random.default_rng(seed)
    p = rng.uniform(-3, 3, (n, 3))
    uv = rng.uniform(0.05, 0.95, (n, 2))
    tris = np.array([(i, i + 1, i + 2) for i in range(n - 2)])
    return p, uv, tris


def obj(name, n, seed, uv=False, colors=False, materials=None):
    p, t, tris = strip(n, seed)
    out = ['mtllib %s.mtl\n' % name] if materials else []
    for i, q in enumerate(p):
        out.append('v %.6f %.6f %.6f%s\n' % (*q, ' %d %d %d' % COLORS[i % 3] if colors else ''))
    if uv:
        out += ['vt %.6f %.6f\n' % tuple(x) for x in t]
    for k, tri in enumerate(tris):
        if materials and (k == 0 or len(materials) > 1):
            out.append('usemtl m%d\n' % (k % len(materials)))
        out.append(('f' + ' %d/%d' * 3 + '\n') % tuple(x for i in tri for x in (i + 1, i + 1)) if uv else
                   'f %d %d %d\n' % tuple(i + 1 for i in tri))
    return ''.join(out), p, t, tris


CASES = {
    # name: vertices, seed, uv, colours, picture colours (one per material)
    'one.obj': (50, 1, True, False, [(255, 0, 0)]),
    'three.obj': (60, 2, True, True, [(255, 0, 0), (0, 255, 0), (0, 0, 255)]),
    'wide.obj': (70000, 3, True, False, [(9, 99, 199)]),
    'bare.obj': (40, 4, True, False, None),
    'plain.obj': (30, 5, False, False, None),
    'second.obj': (150000, 6, False, False, None),
}


def make(folder):
    d = os.path.join(folder, 'in')
    files = []
    for name, (n, seed, uv, colors, pictures) in CASES.items():
        stem = name[:-4]
        mats = ['m%d' % i for i in range(len(pictures))] if pictures else None
        text = obj(stem, n, seed, uv, colors, mats)[0]
        write(os.path.join(d, name), text)
        if pictures:
            lines = []
            for i, c in enumerate(pictures):
                Image.new('RGB', (16, 8), c).save(os.path.join(d, '%s%d.png' % (stem, i)))
                lines.append('newmtl m%d\nmap_Kd %s%d.png\n' % (i, stem, i))
            write(os.path.join(d, stem + '.mtl'), ''.join(lines))
        files.append(os.path.join(d, name))
    print('\n'.join(files))


def read_obj(path):
    v, vt, f, mtllib = [], [], [], None
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == 'v':
            v.append([float(x) for x in w[1:4]])
        elif w[0] == 'vt':
            vt.append([float(x) for x in w[1:3]])
        elif w[0] == 'f':
            f.append([x for x in w[1:]])
        elif w[0] == 'mtllib':
            mtllib = w[1]
    return np.array(v), np.array(vt), f, mtllib


def counts_from_tools(path):
    info = subprocess.run(['assimp', 'info', path], capture_output=True, text=True).stdout
    faces = int(re.search(r'Faces:\s+(\d+)', info).group(1))
    import vtk
    r = vtk.vtkOBJReader()
    r.SetFileName(path)
    r.Update()
    return faces, r.GetOutput().GetNumberOfPoints(), r.GetOutput().GetNumberOfCells()


def check(folder, out, which):
    problems = []
    c = lambda ok, what: problems.append(what) if not ok else None
    for name in which.split(','):
        n, seed, uv, colors, pictures = CASES[name]
        stem = name[:-4]
        p, t, tris = strip(n, seed)
        path = os.path.join(out, stem + '.obj')
        if not os.path.exists(path):
            problems.append('%s missing' % path)
            continue
        v, vt, f, mtllib = read_obj(path)
        c(mtllib == stem + '.mtl', '%s: mtllib %r' % (name, mtllib))
        c(v.shape == p.shape and np.allclose(v, p, atol=2e-6), '%s: positions' % name)
        textured = bool(pictures)
        ids = np.array([[int(x.split('/')[0]) for x in face] for face in f])
        c(np.array_equal(ids - 1, tris), '%s: faces are not the 1-based triangles' % name)
        if textured:
            c(all('/' in x and x.split('/')[0] == x.split('/')[1] for face in f for x in face), '%s: a/a form' % name)
            k = len(pictures)
            layer = np.zeros(n, int)
            if k > 1:
                for j, tri in enumerate(tris):
                    layer[tri] = j % k
            want = np.column_stack([(layer + t[:, 0]) / k, 1 - t[:, 1]])
            c(vt.shape == want.shape and np.allclose(vt, want, atol=2e-6), '%s: texture coordinates' % name)
            img = Image.open(os.path.join(out, stem + '.png'))
            c(img.size == (16 * k, 8), '%s: picture %r' % (name, img.size))
            a = np.asarray(img.convert('RGB'))
            for i, col in enumerate(pictures):
                c((a[:, 16 * i:16 * (i + 1)] == col).all(), '%s: strip %d' % (name, i))
            mtl = open(os.path.join(out, stem + '.mtl')).read()
            c(mtl == 'newmtl mtl0\nmap_Kd %s.png\n' % stem, '%s: mtl %r' % (name, mtl))
        else:
            c(len(vt) == 0 and all('/' not in x for face in f for x in face), '%s: texture coordinates written' % name)
            mtl = open(os.path.join(out, stem + '.mtl')).read()
            want = 'newmtl mtl0\nKd 0.200 0.400 0.600\n' if name == 'plain.obj' else 'newmtl mtl0\nKd 1.000 1.000 1.000\n'
            c(mtl == want, '%s: mtl %r' % (name, mtl))
            c(not os.path.exists(os.path.join(out, stem + '.png')), '%s: a picture' % name)
        if n < 1000:
            faces, points, cells = counts_from_tools(path)
            c((faces, cells) == (len(tris), len(tris)) and points >= n, '%s: assimp/vtk counts %r' % (name, (faces, points, cells)))
    print('ok' if not problems else '\n'.join(problems))


if __name__ == '__main__':
    make(sys.argv[2]) if sys.argv[1] == 'make' else check(sys.argv[2], sys.argv[3], sys.argv[4])
