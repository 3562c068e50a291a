# The baseline of bench_gpufilters on the benchmark's own arrays: over an
# 8-bit volume of side^3 voxels (x fastest), the median milliseconds of
#   mask: the mask pass's threshold rule in numpy (inside bytes);
#   smooth: scipy.ndimage.uniform_filter (size 5, mode constant) of the
#     thresholded volume;
#   edt: scipy.ndimage.distance_transform_edt of the voxels above the
#     threshold.
# Prints "name side milliseconds" lines.
import sys
import time

import numpy as np
from scipy import ndimage

path, side, reps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
volume = np.fromfile(path, np.uint8).reshape(side, side, side)
norm = volume.astype(np.float32) / np.float32(255)


def median(run):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000.0)
    return sorted(times)[len(times) // 2]


def mask():
    inside = (norm >= np.float32(0.3137)) & (norm <= np.float32(0.8123))
    return np.where(inside, 255, 0).astype(np.uint8)


def smooth():
    return ndimage.uniform_filter(np.where(norm >= 0.42, norm, 0), size=5, mode="constant")


def edt():
    return ndimage.distance_transform_edt(norm >= 0.5)


for name, run in (("mask", mask), ("smooth", smooth), ("edt", edt)):
    print("%s %d %.3f" % (name, side, median(run)))
