# What PutCustomBlock must leave in the mask file, by numpy.
#
#   putmask.py OUT BX BY BZ MX MY MZ H STALE OX,OY,OZ,SX,SY,SZ
#
# Reads OUT/blocks.bin (every record of maskpyramid.py, octree), writes
# OUT/put.raw: the new labels of the box at full resolution (R16 rows padded
# to 4 bytes), OUT/expected.bin: orvreader.py's EXPECTED records, every
# stored block with the box's labels over the full-resolution blocks it
# meets (stale ones keep theirs, and stay in the file), and prints the paths written.
import struct
import sys

import numpy as np

out = sys.argv[1]
bx, by, bz, mx, my, mz, H = map(int, sys.argv[2:9])
stale = {int(p) for p in sys.argv[9].split(',') if p}
ox, oy, oz, sx, sy, sz = map(int, sys.argv[10].split(','))
n = (8 ** (H + 1) - 1) // 7
records = np.fromfile(out + '/blocks.bin', np.uint16).reshape(n, mz, my, mx).copy()
rng = np.random.default_rng(9)
labels = rng.integers(100, 200, size=(sz, sy, sx), dtype=np.uint16)
pad = (-sx * 2) % 4 // 2
np.pad(labels, ((0, 0), (0, 0), (0, pad))).tofile(out + '/put.raw')
first = (8 ** H - 1) // 7
touched = []
for z in range(2 ** H):
    for y in range(2 ** H):
        for x in range(2 ** H):
            p = 0
            for b in range(H - 1, -1, -1):
                p = 8 * p + 1 + ((x >> b) & 1) + 2 * ((y >> b) & 1) + 4 * ((z >> b) & 1)
            lo = np.array([x * bx, y * by, z * bz])
            hi = lo + [bx, by, bz]
            a = np.maximum(lo, [ox, oy, oz])
            e = np.minimum(hi, [ox + sx, oy + sy, oz + sz])
            if (e <= a).any() or p in stale:
                continue
            touched.append(p)
            r = records[p]
            r[a[2] - lo[2]:e[2] - lo[2], a[1] - lo[1]:e[1] - lo[1], a[0] - lo[0]:e[0] - lo[0]] = \
                labels[a[2] - oz:e[2] - oz, a[1] - oy:e[1] - oy, a[0] - ox:e[0] - ox]
with open(out + '/expected.bin', 'wb') as f:
    for p in range(n):
        body = records[p].tobytes()
        f.write(struct.pack('<3i', 0, p, len(body)) + body)
print(' '.join(map(str, sorted(touched))))
