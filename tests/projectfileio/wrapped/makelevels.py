"""Writes the resolution levels of a volume and the block of every octree node.

Usage: makelevels.py OUT K HEIGHT BX BY BZ FRAMES

Level 0 holds blocks of BX x BY x BZ voxels, 2^HEIGHT per axis (z too when K is
8; one block deep when K is 4); each coarser level is the rounded mean of 2 x 2
x 2 (K 4: 2 x 2 x 1) voxels of the one below. Writes OUT/level<l>_t<f>.raw
(uint16, little-endian, x fastest) and OUT/expected_t<f>.bin: the block of
every node path 0 ... B - 1 in path order (root 0, children of a are
a K + 1 ... a K + K, bits 0, 1, 2 of the child index the upper half in x, y, z),
node depth d read from level HEIGHT - d.
"""
import os
import sys

import numpy as np

out, k, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bx, by, bz, frames = (int(v) for v in sys.argv[4:8])
os.makedirs(out, exist_ok=True)
n = 2 ** height
shape = (bz * (n if k == 8 else 1), by * n, bx * n)
blocks = (k ** (height + 1) - 1) // (k - 1)


def node(path):
    """Depth and block coordinates of a path."""
    children = []
    while path > 0:
        children.append((path - 1) % k)
        path = (path - 1) // k
    x = y = z = 0
    for i in reversed(children):
        x, y = 2 * x + (i & 1), 2 * y + ((i >> 1) & 1)
        z = 2 * z + ((i >> 2) & 1) if k == 8 else z
    return len(children), x, y, z


for frame in range(frames):
    rng = np.random.default_rng(100 + frame)
    levels = [rng.integers(0, 65535, size=shape, endpoint=True, dtype=np.uint16)]
    for _ in range(height):
        a = levels[-1].astype(np.uint64)
        fz = 2 if k == 8 else 1
        zs, ys, xs = a.shape[0] // fz, a.shape[1] // 2, a.shape[2] // 2
        s = a.reshape(zs, fz, ys, 2, xs, 2).sum(axis=(1, 3, 5))
        count = fz * 4
        levels.append(((s + count // 2) // count).astype(np.uint16))
    for level, array in enumerate(levels):
        array.astype("<u2").tofile(os.path.join(out, "level%d_t%d.raw" % (level, frame)))
    with open(os.path.join(out, "expected_t%d.bin" % frame), "wb") as f:
        for path in range(blocks):
            depth, x, y, z = node(path)
            box = levels[height - depth][z * bz:(z + 1) * bz, y * by:(y + 1) * by, x * bx:(x + 1) * bx]
            assert box.shape == (bz, by, bx)
            f.write(box.astype("<u2").tobytes())
print(" ".join("%d,%d,%d" % a.shape[::-1] for a in levels))
