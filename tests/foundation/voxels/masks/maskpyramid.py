# A mask pyramid made by numpy for the mask extractor tests.
#
#   maskpyramid.py OUT BX BY BZ MX MY MZ H K STALE QUERIES [SEED]
#
# Block BX x BY x BZ, mask records MX x MY x MZ (the block raised to multiples
# of 4), pyramid height H, tree arity K (8 or 4). Every level L gets labels of
# its own (V_L); OUT/blocks.bin holds the mask record of every path in path
# order, the block's part of V_L with zeros after it. STALE lists paths whose
# records are marked as held by the parent ("" for none). QUERIES lists
# "level,ox,oy,oz,sx,sy,sz;..." (full-resolution voxels); OUT/expected_I.bin
# holds query I as the level's voxels (R16 rows padded to 4 bytes): each of
# the level's voxels its own block's label, or, where that block is stale,
# the label of the nearest stored ancestor's voxel over it (nearest
# up-sampling), 0 where no ancestor is stored. SEED (5 when left out) draws
# the labels: one per time point gives each its own.
import sys

import numpy as np

out = sys.argv[1]
bx, by, bz, mx, my, mz, H, K = map(int, sys.argv[2:10])
stale = {int(p) for p in sys.argv[10].split(',') if p}
queries = [list(map(int, q.split(','))) for q in sys.argv[11].split(';') if q]
rng = np.random.default_rng(int(sys.argv[12]) if len(sys.argv) > 12 else 5)


def cells(L):
    n = 2 ** L
    return (n if K == 8 else 1, n, n)  # z, y, x


def first(L):
    return (K ** L - 1) // (K - 1)


def path_of(L, cz, cy, cx):
    p = 0
    for b in range(L - 1, -1, -1):
        o = ((cx >> b) & 1) + 2 * ((cy >> b) & 1) + (4 * ((cz >> b) & 1) if K == 8 else 0)
        p = K * p + 1 + o
    return p


V = []
for L in range(H + 1):
    cz, cy, cx = cells(L)
    V.append(rng.integers(1, 60, size=(cz * bz, cy * by, cx * bx), dtype=np.uint16))

records = {}
for L in range(H + 1):
    cz, cy, cx = cells(L)
    for z in range(cz):
        for y in range(cy):
            for x in range(cx):
                r = np.zeros((mz, my, mx), np.uint16)
                r[:bz, :by, :bx] = V[L][z * bz:(z + 1) * bz, y * by:(y + 1) * by, x * bx:(x + 1) * bx]
                records[path_of(L, z, y, x)] = r
with open(out + '/blocks.bin', 'wb') as f:
    for p in range(len(records)):
        f.write(records[p].tobytes())


def effective(L):
    cz, cy, cx = cells(L)
    E = np.zeros_like(V[L])
    for z in range(cz):
        for y in range(cy):
            for x in range(cx):
                p, d = path_of(L, z, y, x), 0
                while p in stale and p != 0:
                    p, d = (p - 1) // K, d + 1
                sl = (slice(z * bz, (z + 1) * bz), slice(y * by, (y + 1) * by), slice(x * bx, (x + 1) * bx))
                if p in stale:
                    continue
                f = (2 ** d if K == 8 else 1, 2 ** d, 2 ** d)
                q = np.ix_(*[np.arange(s.start, s.stop) // f[a] for a, s in enumerate(sl)])
                E[sl] = V[L - d][q]
    return E


for i, (L, ox, oy, oz, sx, sy, sz) in enumerate(queries):
    c = (2 ** (H - L) if K == 8 else 1, 2 ** (H - L), 2 ** (H - L))  # z, y, x
    n = (sz // c[0], sy // c[1], sx // c[2])
    s = (oz // c[0], oy // c[1], ox // c[2])
    part = effective(L)[s[0]:s[0] + n[0], s[1]:s[1] + n[1], s[2]:s[2] + n[2]]
    assert part.shape == n, (part.shape, n)
    pad = (-n[2] * 2) % 4 // 2
    np.pad(part, ((0, 0), (0, 0), (0, pad))).tofile(out + '/expected_%d.bin' % i)
