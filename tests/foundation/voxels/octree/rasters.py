# Writes, for each raster type named on the command line as
# "index:dtype:channels:x:y:z", INDEX.in (the voxels, rows unpadded) and
# INDEX.out (what a texture must read back: the same voxels, 32-bit
# integers as float32 value / (2^32 - 1)) into the folder given first.
import sys
import numpy as np

folder = sys.argv[1]
rng = np.random.default_rng(7)
for spec in sys.argv[2:]:
    index, dtype, channels, x, y, z = spec.split(':')
    shape = (int(z), int(y), int(x), int(channels))
    if dtype == 'u4':
        a = rng.integers(0, 2**32, size=shape, dtype=np.uint64).astype('<u4')
        a.flat[0] = 0
        a.flat[-1] = 2**32 - 1
        expected = (a.astype(np.float64) / (2**32 - 1)).astype('<f4')
    elif dtype in ('u1', 'u2'):
        info = np.iinfo(dtype)
        a = rng.integers(0, info.max + 1, size=shape).astype('<' + dtype)
        expected = a
    else:
        a = (rng.standard_normal(size=shape) * 100).astype('<' + dtype)
        expected = a
    a.tofile(f'{folder}/{index}.in')
    expected.tofile(f'{folder}/{index}.out')
