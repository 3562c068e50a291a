# Seeded sample positions over a converted stack and the voxel each must
# read: the stack (makestack.py's .npy, frames x z x y x x x channels)
# padded with zeros to the block grid, at floor(position + grid / 2); 0
# outside the grid.
#
#   lookup.py SOURCE.npy GRIDX GRIDY GRIDZ COUNT SEED OUT
#
# OUT: one line "x y z channel value" per sample (float32 positions).
import sys

import numpy as np

source, gx, gy, gz, count, seed, out = sys.argv[1:8]
grid = np.array([int(gx), int(gy), int(gz)])
count, seed = int(count), int(seed)
stack = np.load(source)[0]
padded = np.zeros((grid[2], grid[1], grid[0], stack.shape[3]), dtype=np.int64)
padded[: stack.shape[0], : stack.shape[1], : stack.shape[2]] = stack
rng = np.random.default_rng(seed)
half = grid / 2.0
# Mostly inside the image, some in the padding and some beyond the grid.
positions = rng.uniform(-half - 3, half + 3, size=(count, 3)).astype(np.float32)
inside = rng.uniform(-half, -half + np.array(stack.shape[2::-1]), size=(count // 2, 3)).astype(np.float32)
positions[: count // 2] = inside
corners = np.array([-half, half - 1, -half - 0.5, half, [-0.5, -0.5, -0.5], [0, 0, 0]], dtype=np.float32)
positions[-len(corners):] = corners
channels = rng.integers(0, stack.shape[3], size=count)
with open(out, 'w') as f:
    for p, c in zip(positions, channels):
        cell = np.floor(p.astype(np.float64) + half).astype(np.int64)
        value = 0
        if np.all(cell >= 0) and np.all(cell < grid):
            value = int(padded[cell[2], cell[1], cell[0], c])
        f.write('%.9g %.9g %.9g %d %d\n' % (p[0], p[1], p[2], c, value))
