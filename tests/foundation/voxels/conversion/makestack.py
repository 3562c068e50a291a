# Writes a seeded random stack as TIFF for conversion tests, and the same
# voxels as a numpy array (frames, z, y, x, channels).
#
#   makestack.py OUT X Y Z DTYPE CHANNELS SEED LAYOUT
#
# LAYOUT "multipage": OUT.tif, one page per plane. "planes": the folder OUT
# holding one file per plane, named so that only a numeric sort orders them
# (z_1.tif ... z_12.tif). The array goes to OUT.npy.
import os
import sys

import numpy as np
import tifffile

out, x, y, z, dtype, channels, seed, layout = sys.argv[1:9]
x, y, z, channels, seed = int(x), int(y), int(z), int(channels), int(seed)
rng = np.random.default_rng(seed)
info = np.iinfo(np.dtype(dtype))
shape = (z, y, x, channels) if channels > 1 else (z, y, x)
stack = rng.integers(0, int(info.max) + 1, size=shape, dtype=np.dtype(dtype))
# Smooth runs as well as noise, so that blocks both compress and do not.
stack[:, : y // 3] = (np.arange(x, dtype=np.uint32) % 251).astype(stack.dtype).reshape(
    (1, 1, x) + ((1,) if channels > 1 else ()))
photometric = 'rgb' if channels == 3 else 'minisblack'
if layout == 'multipage':
    tifffile.imwrite(out + '.tif', stack, photometric=photometric)
else:
    os.makedirs(out, exist_ok=True)
    for i in range(z):
        tifffile.imwrite(os.path.join(out, 'z_%d.tif' % (i + 1)), stack[i], photometric=photometric)
np.save(out + '.npy', stack.reshape((1, z, y, x, channels)))
