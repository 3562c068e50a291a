# Plays an acquisition program for the live builder's tests: writes seeded
# random TIFF stacks into a folder, each file in slow chunks, so that a
# reader that does not wait for a file to be finished sees it half written.
#
#   livewriter.py FOLDER SOURCES COUNT X Y Z DTYPE SEED CHUNKS CHUNK_MS GAP_MS [PER_CM]
#
# PER_CM: pixels per centimetre in the resolution tags (none without it).
# File k is FOLDER/frame_%03d.tif; its voxels also go to SOURCES/k.npy as
# (z, y, x, 1), before the file is started. Prints "done" at the end.
import io
import os
import sys
import time

import numpy as np
import tifffile

folder, sources = sys.argv[1], sys.argv[2]
count, x, y, z = (int(v) for v in sys.argv[3:7])
dtype = np.dtype(sys.argv[7])
seed, chunks, chunk_ms, gap_ms = (int(v) for v in sys.argv[8:12])
resolution = {}
if len(sys.argv) > 12:
    per_cm = float(sys.argv[12])
    resolution = dict(resolution=(per_cm, per_cm), resolutionunit='CENTIMETER')
rng = np.random.default_rng(seed)
info = np.iinfo(dtype)
for k in range(count):
    stack = rng.integers(0, int(info.max) + 1, size=(z, y, x), dtype=dtype)
    np.save(os.path.join(sources, '%d.npy' % k), stack.reshape(z, y, x, 1))
    buffer = io.BytesIO()
    tifffile.imwrite(buffer, stack, photometric='minisblack', **resolution)
    data = buffer.getvalue()
    step = (len(data) + chunks - 1) // chunks
    with open(os.path.join(folder, 'frame_%03d.tif' % k), 'wb') as f:
        for start in range(0, len(data), step):
            f.write(data[start:start + step])
            f.flush()
            time.sleep(chunk_ms / 1000.0)
    time.sleep(gap_ms / 1000.0)
print('done')
