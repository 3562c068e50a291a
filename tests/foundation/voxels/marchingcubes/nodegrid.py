# The octree's nodes of one level as a numpy grid, numbered by their place:
# a node's child index at each depth takes bit 0 from x, 1 from y, 2 from z
# of the position at that depth. Prints "node x y z" for every node, then
# "node direction neighbour" for every direction, -1 off the volume.
import sys

import numpy as np

level = int(sys.argv[1])
n = 1 << level
first = (8 ** level - 1) // 7
idx = np.indices((n, n, n))
grid = np.zeros((n, n, n), dtype=np.int64)
for depth in range(level):
    shift = level - 1 - depth
    child = ((idx[0] >> shift) & 1) | (((idx[1] >> shift) & 1) << 1) | (((idx[2] >> shift) & 1) << 2)
    grid = grid * 8 + child
grid += first
steps = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (1, 0, 1), (0, 1, 1), (1, 1, 1)]
padded = np.full((n + 1, n + 1, n + 1), -1, dtype=np.int64)
padded[:n, :n, :n] = grid
out = []
for x, y, z in np.ndindex(n, n, n):
    out.append("%d %d %d %d" % (grid[x, y, z], x, y, z))
for d, (dx, dy, dz) in enumerate(steps):
    shifted = padded[dx:dx + n, dy:dy + n, dz:dz + n]
    for x, y, z in np.ndindex(n, n, n):
        out.append("%d %d %d" % (grid[x, y, z], d, shifted[x, y, z]))
print("\n".join(out))
