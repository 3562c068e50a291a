"""Whether the levels of a mask file (".ovk", first time point, octree) agree
with the level a stroke was made on, read with struct and numpy alone.

masklevels.py FILE LEVEL
  Every level is taken as a reader sees it: a block's own record, or, where
  its entry is marked stale (bit 0), its nearest stored ancestor's voxels
  over it (nearest enlargement); zeros where no record is found. Each finer
  level than LEVEL must be LEVEL's nearest enlargement, each coarser one the
  vote of the level below (per 2 x 2 x 2 voxels the most frequent non-zero
  id, the lowest on ties, 0 when all are 0). LEVEL must hold some id. Prints
  "agree" or the first level that differs. Mask blocks of a size whose sides
  are even.
"""
import struct
import sys

import numpy as np

K = 8


def read(path):
    data = open(path, 'rb').read()
    bx, by, bz, frames, height = struct.unpack_from('<5i', data, 8)
    table, = struct.unpack_from('<Q', data, len(data) - 12)
    size, per_frame, n = struct.unpack_from('<3i', data, table)
    offsets = struct.unpack_from('<%dQ' % n, data, table + 12)
    body = (bx * 2 + 3) // 4 * 4 * by * bz
    records = {}
    for p in range(per_frame):
        off = offsets[p] & ~1
        if off == 0:
            continue
        marker, length, t, path = struct.unpack_from('<I3i', data, off)
        assert marker == 0x75677666 and length == body and (t, path) == (0, p), (marker, length, t, path, p)
        raw = np.frombuffer(data, '<u2', body // 2, off + 20).reshape(bz, by, (bx * 2 + 3) // 4 * 2)
        records[p] = raw[:, :, :bx]
    return (bz, by, bx), height, offsets, records


def path_of(level, z, y, x):
    p = 0
    for b in range(level - 1, -1, -1):
        p = K * p + 1 + ((x >> b) & 1) + 2 * ((y >> b) & 1) + 4 * ((z >> b) & 1)
    return p


def stored(block, level, records):
    n = 2 ** level
    grid = np.zeros((n * block[0], n * block[1], n * block[2]), np.uint16)
    for z in range(n):
        for y in range(n):
            for x in range(n):
                r = records.get(path_of(level, z, y, x))
                if r is not None:
                    grid[z * block[0]:(z + 1) * block[0], y * block[1]:(y + 1) * block[1],
                         x * block[2]:(x + 1) * block[2]] = r
    return grid


def effective(block, level, offsets, records):
    n = 2 ** level
    out = np.zeros((n * block[0], n * block[1], n * block[2]), np.uint16)
    for z in range(n):
        for y in range(n):
            for x in range(n):
                p, d = path_of(level, z, y, x), 0
                while offsets[p] & 1 and p != 0:
                    p, d = (p - 1) // K, d + 1
                if offsets[p] & 1 or p not in records:
                    continue
                f = 2 ** d
                up = stored(block, level - d, records).repeat(f, 0).repeat(f, 1).repeat(f, 2)
                cell = (slice(z * block[0], (z + 1) * block[0]), slice(y * block[1], (y + 1) * block[1]),
                        slice(x * block[2], (x + 1) * block[2]))
                out[cell] = up[cell]
    return out


def vote(finer):
    z, y, x = (s // 2 for s in finer.shape)
    cells = finer.reshape(z, 2, y, 2, x, 2).transpose(0, 2, 4, 1, 3, 5).reshape(z, y, x, 8)
    out = np.zeros((z, y, x), np.uint16)
    for i in np.ndindex(z, y, x):
        nz = cells[i][cells[i] != 0]
        if nz.size:
            ids, counts = np.unique(nz, return_counts=True)
            out[i] = ids[np.argmax(counts)]
    return out


def main():
    block, height, offsets, records = read(sys.argv[1])
    edited = int(sys.argv[2])
    levels = [effective(block, level, offsets, records) for level in range(height + 1)]
    if not levels[edited].any():
        print('level %d holds no id' % edited)
        return 1
    for level in range(height + 1):
        if level > edited:
            f = 2 ** (level - edited)
            want = levels[edited].repeat(f, 0).repeat(f, 1).repeat(f, 2)
        elif level < edited:
            want = vote(levels[level + 1])
        else:
            continue
        bad = np.argwhere(levels[level] != want)
        if bad.size:
            print('level %d: %d voxels differ, first (z, y, x) %s: %d, not %d' %
                  (level, len(bad), tuple(bad[0]), levels[level][tuple(bad[0])], want[tuple(bad[0])]))
            return 1
    print('agree')
    return 0


if __name__ == '__main__':
    sys.exit(main())
