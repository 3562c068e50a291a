# Writes, for each block named on the command line as
# "index:dtype:channels:x:y:z:kind", INDEX.in (the voxels, rows unpadded)
# and INDEX.bricks (the grid of brick maxima a texture must hold: per brick
# of 8 x 8 x 8 voxels the largest first channel over the brick and the
# voxel on each side, edges clamped; 32-bit integers as float32
# value / (2^32 - 1)) into the folder given first. KIND random: values over
# the whole range; corner: small values and the block's largest in its last
# voxel.
import sys
import numpy as np

folder = sys.argv[1]
rng = np.random.default_rng(3)
for spec in sys.argv[2:]:
    index, dtype, channels, x, y, z, kind = spec.split(':')
    shape = (int(z), int(y), int(x), int(channels))
    if dtype == 'f4':
        a = (rng.standard_normal(size=shape) * 100).astype('<f4')
    else:
        top = 2**32 if dtype == 'u4' else np.iinfo(dtype).max + 1
        a = rng.integers(0, top, size=shape, dtype=np.uint64).astype('<' + dtype)
    if kind == 'corner':
        a //= 16
        a[-1, -1, -1, 0] = 2**32 - 1 if dtype == 'u4' else np.iinfo(dtype).max
    a.tofile(f'{folder}/{index}.in')
    first = a[..., 0]
    if dtype == 'u4':
        first = (first.astype(np.float64) / (2**32 - 1)).astype('<f4')
    padded = np.pad(first, 1, mode='edge')
    counts = [(n + 7) // 8 for n in first.shape]
    grid = np.empty(counts, dtype=first.dtype)
    for k in range(counts[0]):
        for j in range(counts[1]):
            for i in range(counts[2]):
                # Padded index p is voxel p - 1: voxels 8b - 1 to 8b + 8.
                grid[k, j, i] = padded[8 * k:8 * k + 10, 8 * j:8 * j + 10, 8 * i:8 * i + 10].max()
    grid.tofile(f'{folder}/{index}.bricks')
