#!/usr/bin/python3
"""Label volumes for `orvane mesh ... from-masks --by-intensity`, and the
exported meshes measured against scikit-image's marching cubes of the same
labels.

  make OUT CASE     writes OUT.tif and OUT.npy (z, y, x); CASE "ellipsoid"
                    (uint8, 96 x 80 x 64, label 7), "two" (uint16, labels 1
                    and 2 side by side) or "empty" (uint8, all 0)
  check OUT.npy FOLDER VX VY VZ
                    prints JSON: per non-zero label the bounds (low and high
                    x, y, z) and enclosed volume of skimage's surface with the
                    voxel size VX VY VZ; per FOLDER/*.obj its bounds, volume,
                    the edges not shared by exactly two triangles and its
                    connected parts

The export's frame has its origin at the volume's corner, so voxel (x, y, z)
spans [x, x + 1] voxel sizes; skimage puts its vertices on the voxel centres
from the first one. skimage's vertices are moved by half a voxel into the
export's frame, and positions are compared, not only sizes."""

import glob
import json
import os
import sys

import numpy as np


def make(out, case):
    import tifffile
    z, y, x = np.mgrid[0:64, 0:80, 0:96].astype(np.float64)
    if case == 'ellipsoid':
        inside = ((x - 47.5) / 30) ** 2 + ((y - 39.5) / 25) ** 2 + ((z - 31.5) / 20) ** 2 <= 1.0
        stack = np.where(inside, 7, 0).astype(np.uint8)
    elif case == 'two':
        stack = np.zeros((64, 80, 96), np.uint16)
        stack[10:40, 12:50, 8:44] = 1
        ball = (x - 66) ** 2 + (y - 40) ** 2 + (z - 30) ** 2 <= 22 ** 2
        stack[ball] = 2
    elif case == 'empty':
        stack = np.zeros((64, 80, 96), np.uint8)
    else:
        raise SystemExit('unknown case ' + case)
    tifffile.imwrite(out + '.tif', stack, photometric='minisblack')
    np.save(out + '.npy', stack)


def volume(verts, faces):
    a, b, c = verts[faces[:, 0]], verts[faces[:, 1]], verts[faces[:, 2]]
    return abs(float(np.einsum('ij,ij->i', a, np.cross(b, c)).sum()) / 6.0)


def read_obj(path):
    verts, faces = [], []
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == 'v':
            verts.append([float(t) for t in w[1:4]])
        elif w[0] == 'f':
            idx = [int(t.split('/')[0]) for t in w[1:]]
            idx = [i - 1 if i > 0 else len(verts) + i for i in idx]
            for k in range(1, len(idx) - 1):
                faces.append([idx[0], idx[k], idx[k + 1]])
    return np.array(verts, np.float64).reshape(-1, 3), np.array(faces, np.int64).reshape(-1, 3)


def measure_obj(path):
    verts, faces = read_obj(path)
    # Vertices at the same place are one, whether or not the file repeats them.
    _, weld = np.unique(np.round(verts, 4), axis=0, return_inverse=True)
    weld = weld.reshape(-1)
    f = weld[faces]
    f = f[(f[:, 0] != f[:, 1]) & (f[:, 1] != f[:, 2]) & (f[:, 0] != f[:, 2])]
    edges = np.sort(np.concatenate([f[:, [0, 1]], f[:, [1, 2]], f[:, [2, 0]]]), axis=1)
    _, counts = np.unique(edges, axis=0, return_counts=True)
    # Connected parts over shared vertices.
    parent = np.arange(weld.max() + 1 if len(weld) else 0)

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for a, b in edges:
        ra, rb = root(a), root(b)
        if ra != rb:
            parent[ra] = rb
    used = np.unique(f)
    parts = len({root(i) for i in used})
    return {
        'triangles': int(len(f)),
        'open_edges': int((counts != 2).sum()),
        'parts': parts,
        'low': verts.min(axis=0).tolist() if len(verts) else [0, 0, 0],
        'high': verts.max(axis=0).tolist() if len(verts) else [0, 0, 0],
        'volume': volume(verts, faces) if len(faces) else 0.0,
    }


def check(npy, folder, spacing):
    from skimage.measure import marching_cubes
    stack = np.load(npy)
    labels = {}
    for value in np.unique(stack):
        if value == 0:
            continue
        # A border of 0 closes surfaces that touch the array's faces.
        grid = np.pad((stack == value).astype(np.float32), 1)
        verts, faces, _, _ = marching_cubes(grid, 0.5, spacing=tuple(spacing[::-1]))
        # z, y, x -> x, y, z; less the border, plus half a voxel.
        verts = verts[:, ::-1] - 0.5 * np.array(spacing)
        labels[str(int(value))] = {
            'low': verts.min(axis=0).tolist(),
            'high': verts.max(axis=0).tolist(),
            'volume': volume(verts, faces),
        }
    meshes = {os.path.basename(p): measure_obj(p) for p in sorted(glob.glob(os.path.join(folder, '*.obj')))}
    print(json.dumps({'labels': labels, 'meshes': meshes}))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == 'check':
        check(sys.argv[2], sys.argv[3], [float(v) for v in sys.argv[4:7]])
    else:
        raise SystemExit(__doc__)
