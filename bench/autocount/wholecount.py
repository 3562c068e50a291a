# The whole-count benchmark's volume and baseline:
#   wholecount.py BASE SIDE ROUNDS
# writes BASE.nrrd (uint8, Gaussian cells of sigma 3 at random centres) and
# prints "baseline MS CELLS": the best of ROUNDS of scipy's gaussian_filter,
# distance_transform_edt of the thresholded result and skimage's
# peak_local_max, and the cells that found.
import sys
import time

import numpy as np
from scipy import ndimage
from skimage import feature

base, side, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(94)
centres = rng.uniform(6, side - 6, (side ** 3 // 6000, 3))
x, y, z = np.meshgrid(np.arange(side), np.arange(side), np.arange(side), indexing="ij")
volume = np.zeros((side, side, side))
for c in centres:
    lo = np.maximum(np.floor(c - 10).astype(int), 0)
    hi = np.minimum(np.ceil(c + 10).astype(int), side)
    sl = tuple(slice(lo[a], hi[a]) for a in range(3))
    r2 = (x[sl] - c[0]) ** 2 + (y[sl] - c[1]) ** 2 + (z[sl] - c[2]) ** 2
    volume[sl] += 200.0 * np.exp(-r2 / 18.0)
data = np.clip(np.round(volume), 0, 255).astype(np.uint8)
with open(base + ".nrrd", "wb") as f:
    f.write(("NRRD0004\ntype: uchar\ndimension: 3\nsizes: %d %d %d\nspacings: 1 1 1\nendian: little\n"
             "encoding: raw\n\n" % (side, side, side)).encode())
    f.write(data.transpose(2, 1, 0).tobytes())
best = 1e300
found = 0
for _ in range(rounds):
    t = time.perf_counter()
    smooth = ndimage.gaussian_filter(data.astype(np.float32), 1.0)
    field = ndimage.distance_transform_edt(smooth >= 0.2 * 255)
    peaks = feature.peak_local_max(field, min_distance=3, threshold_abs=1.0)
    best = min(best, (time.perf_counter() - t) * 1000.0)
    found = len(peaks)
print("baseline %.3f %d" % (best, found))
