# The same job done the common Python way, as the baseline of
# bench_conversion_stack: the stack read with tifffile, written to a zarr
# store with LZ4-compressed chunks of the project's block size, and a
# 2 x 2 x 2 mean pyramid (rounded averages, odd extents repeating their last
# voxel) written level by level beside it.
#
#   python_pipeline.py STACK.tif OUT_FOLDER BLOCK_Z BLOCK_Y BLOCK_X
#
# Prints the seconds it took.
import sys
import time

import numcodecs
import numpy as np
import tifffile
import zarr

stack, out = sys.argv[1], sys.argv[2]
chunks = tuple(int(v) for v in sys.argv[3:6])
start = time.perf_counter()
level = tifffile.imread(stack)
root = zarr.open_group(out, mode="w")
compressor = numcodecs.LZ4()
depth = 0
while True:
    root.create_dataset(str(depth), data=level, chunks=tuple(min(c, s) for c, s in zip(chunks, level.shape)),
                        compressor=compressor)
    if max(level.shape) <= max(chunks):
        break
    padded = np.pad(level, [(0, n % 2) for n in level.shape], mode="edge")
    halved = np.empty(tuple(n // 2 for n in padded.shape), level.dtype)
    # Two planes at a time: the sum stays small in 32 bits.
    for z in range(halved.shape[0]):
        pair = padded[2 * z:2 * z + 2].astype(np.uint32)
        total = (pair[:, 0::2, 0::2] + pair[:, 0::2, 1::2] + pair[:, 1::2, 0::2] + pair[:, 1::2, 1::2]).sum(axis=0)
        halved[z] = (total + 4) >> 3
    level = halved
    depth += 1
print("%.3f" % (time.perf_counter() - start))
