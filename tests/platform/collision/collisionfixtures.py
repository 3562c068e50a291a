#!/usr/bin/python3
"""Seeded random meshes with ray, box and sphere queries, and what a brute
force over every triangle (numpy, double precision) says about each query.

Usage: collisionfixtures.py OUT

Writes, per mesh NAME, raw little-endian files NAME.vertices (float32 x y z),
NAME.indices (int32, three per triangle), NAME.rays (float32 origin,
direction), NAME.raysexpected (float64 closest t or -1, int32 count, int32
ambiguous), NAME.boxes (float32 corner, corner; some given max first),
NAME.boxesexpected (int32 touch, int32 ambiguous), NAME.spheres (float32
centre, radius), NAME.spheresexpected (int32 touch, int32 ambiguous), and a
line "NAME vertices triangles rays boxes spheres" in manifest.txt. A query
is ambiguous when a change in the seventh digit could change its answer
(a ray through a triangle's edge, a box or sphere just touching)."""

import os
import sys

import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(20240611)
manifest = []
EPS = 1e-6


def soup(count):
    centres = rng.uniform(-1, 1, (count, 1, 3))
    corners = centres + rng.uniform(-0.3, 0.3, (count, 3, 3))
    return corners.reshape(-1, 3), np.arange(count * 3, dtype=np.int32).reshape(-1, 3)


def bumpy_sphere(rings, segments):
    """A closed surface: a UV sphere whose radius varies per vertex."""
    vertices = [(0, 0, 1.0), (0, 0, -1.0)]
    for i in range(1, rings):
        theta = np.pi * i / rings
        for j in range(segments):
            phi = 2 * np.pi * j / segments
            r = rng.uniform(0.8, 1.2)
            vertices.append((r * np.sin(theta) * np.cos(phi), r * np.sin(theta) * np.sin(phi), r * np.cos(theta)))
    def ring(i, j):
        return 2 + (i - 1) * segments + j % segments
    triangles = []
    for j in range(segments):
        triangles.append((0, ring(1, j), ring(1, j + 1)))
        triangles.append((1, ring(rings - 1, j + 1), ring(rings - 1, j)))
    for i in range(1, rings - 1):
        for j in range(segments):
            a, b, c, d = ring(i, j), ring(i, j + 1), ring(i + 1, j), ring(i + 1, j + 1)
            triangles.append((a, c, b))
            triangles.append((b, c, d))
    return np.array(vertices), np.array(triangles, dtype=np.int32)


def rays_against(tri, origins, directions):
    """Moller-Trumbore over every ray and triangle; t in units of the
    direction's length, both faces."""
    a, b, c = tri[:, 0][None], tri[:, 1][None], tri[:, 2][None]
    d = directions[:, None, :]
    o = origins[:, None, :]
    e1, e2 = b - a, c - a
    p = np.cross(d, e2)
    det = np.sum(e1 * p, axis=2)
    scale = np.linalg.norm(d, axis=2) * np.linalg.norm(e1, axis=2) * np.linalg.norm(e2, axis=2)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1.0 / det
        s = o - a
        u = np.sum(s * p, axis=2) * inv
        q = np.cross(s, e1)
        v = np.sum(d * q, axis=2) * inv
        t = np.sum(e2 * q, axis=2) * inv
    parallel = np.abs(det) <= 1e-9 * scale
    w = 1 - u - v
    hit = ~parallel & (u >= 0) & (v >= 0) & (w >= 0) & (t >= 0)
    margin = np.minimum(np.minimum(np.abs(u), np.abs(v)), np.minimum(np.abs(w), np.abs(t)))
    near = (np.abs(det) <= 1e-6 * scale) | (~parallel & (margin < EPS) & (np.minimum(np.minimum(u, v), w) > -EPS)
                                           & (t > -EPS))
    closest = np.where(hit, t, np.inf).min(axis=1)
    closest = np.where(np.isfinite(closest), closest, -1.0)
    return closest, hit.sum(axis=1).astype(np.int32), near.any(axis=1).astype(np.int32)


def boxes_against(tri, lo, hi):
    """Separating axes: the box's three, the triangle's normal, the nine edge
    cross products. The largest normalised gap along any axis; a box touches
    when no gap is positive."""
    centre = ((lo + hi) / 2)[:, None, None, :]
    half = ((hi - lo) / 2)[:, None, :]
    v = tri[None] - centre                       # boxes x tris x 3 x 3
    edges = np.stack([v[:, :, 1] - v[:, :, 0], v[:, :, 2] - v[:, :, 1], v[:, :, 0] - v[:, :, 2]], axis=2)
    axes = [np.broadcast_to(np.eye(3)[k], edges[:, :, 0].shape) for k in range(3)]
    axes.append(np.cross(edges[:, :, 0], edges[:, :, 1]))
    for e in range(3):
        for k in range(3):
            axes.append(np.cross(np.broadcast_to(np.eye(3)[k], edges[:, :, e].shape), edges[:, :, e]))
    gap = np.full(v.shape[:2], -np.inf)
    for axis in axes:
        length = np.linalg.norm(axis, axis=2)
        usable = length > 1e-12
        projections = np.einsum("btkc,btc->btk", v, axis)
        r = np.sum(half * np.abs(axis), axis=2)
        g = np.maximum(projections.min(axis=2) - r, -r - projections.max(axis=2))
        g = np.where(usable, g / np.where(usable, length, 1), -np.inf)
        gap = np.maximum(gap, g)
    touch = (gap <= 0).any(axis=1)
    ambiguous = (np.abs(gap) < 1e-5).any(axis=1)
    return touch.astype(np.int32), ambiguous.astype(np.int32)


def segment_distance(p, a, b):
    ab = b - a
    t = np.clip(np.sum((p - a) * ab, axis=-1) / np.sum(ab * ab, axis=-1), 0, 1)
    return np.linalg.norm(p - (a + t[..., None] * ab), axis=-1)


def spheres_against(tri, centres, radii):
    """Distance to each triangle: to its plane where the foot lies inside,
    else to the nearest edge."""
    p = centres[:, None, :]
    a, b, c = tri[:, 0][None], tri[:, 1][None], tri[:, 2][None]
    n = np.cross(b - a, c - a)
    n = n / np.linalg.norm(n, axis=2, keepdims=True)
    height = np.sum((p - a) * n, axis=2)
    foot = p - height[..., None] * n
    def side(x, y):
        return np.sum(np.cross(y - x, foot - x) * n, axis=2)
    inside = (side(a, b) >= 0) & (side(b, c) >= 0) & (side(c, a) >= 0)
    edge = np.minimum(np.minimum(segment_distance(p, a, b), segment_distance(p, b, c)), segment_distance(p, c, a))
    distance = np.where(inside, np.abs(height), edge)
    gap = distance - radii[:, None]
    return (gap <= 0).any(axis=1).astype(np.int32), (np.abs(gap) < 1e-5).any(axis=1).astype(np.int32)


def write(name, vertices, triangles, origins, directions, lo, hi, centres, radii):
    v32 = vertices.astype(np.float32)
    tri = v32.astype(np.float64)[triangles]
    o32, d32 = origins.astype(np.float32), directions.astype(np.float32)
    closest, count, ambiguous = rays_against(tri, o32.astype(np.float64), d32.astype(np.float64))
    lo32, hi32 = lo.astype(np.float32), hi.astype(np.float32)
    box_touch, box_ambiguous = boxes_against(tri, np.minimum(lo32, hi32).astype(np.float64),
                                             np.maximum(lo32, hi32).astype(np.float64))
    c32, r32 = centres.astype(np.float32), radii.astype(np.float32)
    sphere_touch, sphere_ambiguous = spheres_against(tri, c32.astype(np.float64), r32.astype(np.float64))
    base = os.path.join(out, name)
    v32.tofile(base + ".vertices")
    triangles.astype("<i4").tofile(base + ".indices")
    np.hstack([o32, d32]).astype("<f4").tofile(base + ".rays")
    with open(base + ".raysexpected", "wb") as f:
        for i in range(len(closest)):
            f.write(np.float64(closest[i]).tobytes() + np.int32(count[i]).tobytes() + np.int32(ambiguous[i]).tobytes())
    np.hstack([lo32, hi32]).astype("<f4").tofile(base + ".boxes")
    np.stack([box_touch, box_ambiguous], axis=1).astype("<i4").tofile(base + ".boxesexpected")
    np.hstack([c32, r32[:, None]]).astype("<f4").tofile(base + ".spheres")
    np.stack([sphere_touch, sphere_ambiguous], axis=1).astype("<i4").tofile(base + ".spheresexpected")
    manifest.append("%s %d %d %d %d %d" % (name, len(v32), len(triangles), len(o32), len(lo32), len(c32)))


def directions(count):
    d = rng.normal(size=(count, 3))
    # Lengths from 0.1 to 10: distances count in units of the direction.
    return d / np.linalg.norm(d, axis=1, keepdims=True) * rng.uniform(0.1, 10, (count, 1))


def queries(count, spread):
    origins = rng.uniform(-spread, spread, (count, 3))
    corner_a = rng.uniform(-1.5, 1.5, (count, 3))
    corner_b = corner_a + rng.uniform(-0.4, 0.4, (count, 3))  # either corner may be the larger
    centres = rng.uniform(-1.5, 1.5, (count, 3))
    radii = rng.uniform(0.01, 0.4, count)
    return origins, directions(count), corner_a, corner_b, centres, radii


vertices, triangles = soup(300)
write("soup", vertices, triangles, *queries(400, 2.0))
vertices, triangles = bumpy_sphere(12, 18)
# Rays from inside (odd counts) and from around it.
o, d, lo, hi, c, r = queries(400, 1.6)
o[:150] = rng.uniform(-0.3, 0.3, (150, 3))
write("closed", vertices, triangles, o, d, lo, hi, c, r)

with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
