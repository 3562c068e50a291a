"""Down- and up-sampling of 16-bit mask blocks (raw u16, x fastest) in numpy,
compared with the blocks the GPU passes left.

masksample.py down K SX SY SZ BITMASK BEFORE AFTER CHILD0 .. CHILD(K-1)
  A parent voxel in octant j (bit 0 upper x, bit 1 upper y, bit 2 upper z;
  K 4 splits x and y only) with bit j set takes the most frequent non-zero id
  of the child voxels it covers (lowest on ties, 0 when all are 0); the
  other octants keep BEFORE. A child not in the mask is given as '-'.
masksample.py up K SX SY SZ SOURCE TARGET C1 [C2 ...]
  TARGET is the nearest enlargement of the part of SOURCE that the path of
  child numbers C1, C2, ... (from SOURCE's node down) covers.
"""
import sys

import numpy as np


def load(path, shape):
    a = np.fromfile(path, dtype='<u2')
    if a.size != shape[0] * shape[1] * shape[2]:
        raise SystemExit('%s holds %d voxels, not %d' % (path, a.size, shape[0] * shape[1] * shape[2]))
    return a.reshape(shape)


def vote(values):
    nz = values[values != 0]
    if nz.size == 0:
        return 0
    ids, counts = np.unique(nz, return_counts=True)
    return int(ids[np.argmax(counts)])  # unique sorts ids: argmax takes the lowest on ties


def octant(child, k):
    return (child >> 2) & 1 if k == 8 else 0, (child >> 1) & 1, child & 1


def down(k, shape, bitmask, before, after, children):
    sz, sy, sx = shape
    want = before.copy()
    hz = sz // 2 if k == 8 else sz
    hy, hx = sy // 2, sx // 2
    for j, child in enumerate(children):
        if not (bitmask >> j) & 1:
            continue
        oz, oy, ox = octant(j, k)
        dz = 2 if k == 8 else 1
        for z in range(hz):
            for y in range(hy):
                for x in range(hx):
                    block = child[z * dz:z * dz + dz, 2 * y:2 * y + 2, 2 * x:2 * x + 2]
                    want[oz * hz + z, oy * hy + y, ox * hx + x] = vote(block)
    return compare(after, want)


def up(k, shape, source, target, path):
    region = source
    factor = [1, 1, 1]
    for child in path:
        oz, oy, ox = octant(child, k)
        rz, ry, rx = region.shape
        hz = rz // 2 if k == 8 else rz
        region = region[oz * hz:oz * hz + hz, oy * (ry // 2):oy * (ry // 2) + ry // 2,
                        ox * (rx // 2):ox * (rx // 2) + rx // 2]
        factor = [factor[0] * (2 if k == 8 else 1), factor[1] * 2, factor[2] * 2]
    want = region.repeat(factor[0], axis=0).repeat(factor[1], axis=1).repeat(factor[2], axis=2)
    return compare(target, want)


def compare(got, want):
    if not np.any(want):
        print('the fixture expects only zeros')
        return 1
    bad = np.argwhere(got != want)
    if bad.size:
        print('%d voxels differ, first (z, y, x) %s: got %d, want %d' %
              (len(bad), tuple(bad[0]), got[tuple(bad[0])], want[tuple(bad[0])]))
        return 1
    return 0


def main():
    mode, k = sys.argv[1], int(sys.argv[2])
    shape = (int(sys.argv[5]), int(sys.argv[4]), int(sys.argv[3]))
    if mode == 'down':
        bitmask = int(sys.argv[6])
        children = [None if p == '-' else load(p, shape) for p in sys.argv[9:9 + k]]
        return down(k, shape, bitmask, load(sys.argv[7], shape), load(sys.argv[8], shape), children)
    return up(k, shape, load(sys.argv[6], shape), load(sys.argv[7], shape), [int(c) for c in sys.argv[8:]])


if __name__ == '__main__':
    sys.exit(main())
