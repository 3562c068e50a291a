# Meshes, projections, rasterised silhouettes and brute-force ray casts for
# the mesh set tests, by numpy alone. A mesh file pair P.v / P.i holds
# float32 vertices of four words (x, y, z, then the normal as three int8
# times 127 and a zero byte) and uint32 triangle indices.
import os, struct, sys
import numpy as np

W, H = 320, 240
# The tests' camera: eye (0, 0, 5) looking at the origin, orthographic
# x in [-2, 2], y in [-1.5, 1.5].
XMIN, XMAX, YMIN, YMAX = -2.0, 2.0, -1.5, 1.5


def sphere(centre, radius, nlat=25, nlon=40):
    lat = (np.arange(nlat) + 0.5) / nlat * np.pi
    lon = np.arange(nlon) / nlon * 2 * np.pi
    la, lo = np.meshgrid(lat, lon, indexing='ij')
    n = np.stack([np.sin(la) * np.cos(lo), np.sin(la) * np.sin(lo), np.cos(la)], -1).reshape(-1, 3)
    p = np.asarray(centre, float) + radius * n
    tris = []
    for i in range(nlat - 1):
        for j in range(nlon):
            a, b = i * nlon + j, i * nlon + (j + 1) % nlon
            c, d = a + nlon, b + nlon
            # Counter-clockwise seen from outside.
            tris += [(a, c, b), (b, c, d)]
    # Caps: a fan round each pole ring, through the ring's first vertex.
    for j in range(1, nlon - 1):
        tris.append((0, j + 1, j))
        base = (nlat - 1) * nlon
        tris.append((base, base + j, base + j + 1))
    return p, n, np.array(tris, np.uint32)


def quad(x0, y0, x1, y1, z, facing=1):
    p = np.array([[x0, y0, z], [x1, y0, z], [x1, y1, z], [x0, y1, z]], float)
    n = np.tile([0, 0, facing], (4, 1)).astype(float)
    t = [(0, 1, 2), (0, 2, 3)] if facing > 0 else [(0, 2, 1), (0, 3, 2)]
    return p, n, np.array(t, np.uint32)


def pack(p, n):
    v = np.zeros((len(p), 4), np.float32)
    v[:, :3] = p
    b = np.zeros((len(p), 4), np.int8)
    b[:, :3] = np.round(np.asarray(n) * 127).astype(np.int8)
    v[:, 3] = b.view(np.float32).reshape(-1)
    return v


def write_mesh(path, p, n, t):
    pack(p, n).tofile(path + '.v')
    np.asarray(t, np.uint32).tofile(path + '.i')


def read_mesh(path):
    v = np.fromfile(path + '.v', np.float32).reshape(-1, 4)
    return v[:, :3].astype(float), np.fromfile(path + '.i', np.uint32).reshape(-1, 3)


def to_pixels(p):
    # Column and row (top first) of pixel centres' coordinates.
    x = (p[:, 0] - XMIN) / (XMAX - XMIN) * W
    y = (YMAX - p[:, 1]) / (YMAX - YMIN) * H
    return np.stack([x, y], -1)


def raster(p, t, keep=None):
    # Pixels whose centre lies in a projected triangle (either winding).
    q = to_pixels(p)
    mask = np.zeros((H, W), bool)
    for tri in t:
        if keep is not None and not keep[tri].all():
            continue
        a, b, c = q[tri]
        lo = np.maximum(np.floor(np.min([a, b, c], 0)).astype(int), 0)
        hi = np.minimum(np.ceil(np.max([a, b, c], 0)).astype(int) + 1, [W, H])
        if (hi <= lo).any():
            continue
        ys, xs = np.mgrid[lo[1]:hi[1], lo[0]:hi[0]] + 0.5
        def edge(u, v):
            return (v[0] - u[0]) * (ys - u[1]) - (v[1] - u[1]) * (xs - u[0])
        e0, e1, e2 = edge(a, b), edge(b, c), edge(c, a)
        inside = ((e0 >= 0) & (e1 >= 0) & (e2 >= 0)) | ((e0 <= 0) & (e1 <= 0) & (e2 <= 0))
        mask[lo[1]:hi[1], lo[0]:hi[0]] |= inside
    return mask


def iou(a, b):
    return (a & b).sum() / max((a | b).sum(), 1)


def ray_hit(o, d, p, t):
    # Smallest t >= 0 over both faces of every triangle (Moller-Trumbore).
    best = np.inf
    for tri in t:
        a, b, c = p[tri]
        e1, e2 = b - a, c - a
        h = np.cross(d, e2)
        det = e1 @ h
        if abs(det) < 1e-12:
            continue
        s = o - a
        u = (s @ h) / det
        q = np.cross(s, e1)
        v = (d @ q) / det
        k = (e2 @ q) / det
        if u >= 0 and v >= 0 and u + v <= 1 and k >= 0:
            best = min(best, k)
    return best


def image(path):
    return np.load(path)
