# The numpy baseline of bench_statistics: over a two-channel 8-bit volume
# (x fastest, channels interleaved) of side^3 voxels, the median time of
#   histogram: np.bincount of each channel (256 bins);
#   coloc: voxels above the threshold in both channels, in the first, in the
#     second;
#   count: np.bincount of a 16-bit mask of the same voxels (65,536 bins).
# Prints "name milliseconds" lines.
import sys
import time

import numpy as np

path, side, reps, threshold = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
volume = np.fromfile(path, np.uint8).reshape(side, side, side, 2)
first = np.ascontiguousarray(volume[..., 0])
second = np.ascontiguousarray(volume[..., 1])
mask = np.zeros((side, side, side), np.uint16)


def median(run):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000.0)
    return sorted(times)[len(times) // 2]


def histogram():
    np.bincount(first.ravel(), minlength=256)
    np.bincount(second.ravel(), minlength=256)


def coloc():
    a = first > threshold
    b = second > threshold
    return np.count_nonzero(a & b), np.count_nonzero(a), np.count_nonzero(b)


def count():
    np.bincount(mask.ravel(), minlength=65536)


for name, run in (("histogram", histogram), ("coloc", coloc), ("count", count)):
    print(name, "%.3f" % median(run))
