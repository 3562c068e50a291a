# numpy's per-label statistics on the benchmark's arrays, for the mask
# statistics benchmark: counts, sums and sums of squares by np.bincount,
# minima and maxima by np.minimum.at and np.maximum.at.
#
#   maskstats_baseline.py IMAGE.u16 LABELS.u16
# Prints "voxels_per_second N" (the best of three runs).
import sys
import time

import numpy as np

image = np.fromfile(sys.argv[1], np.uint16).astype(np.float64)
labels = np.fromfile(sys.argv[2], np.uint16).astype(np.intp)
best = 1e300
for run in range(3):
    start = time.perf_counter()
    counts = np.bincount(labels, minlength=65536)
    sums = np.bincount(labels, weights=image, minlength=65536)
    squares = np.bincount(labels, weights=image * image, minlength=65536)
    lo = np.full(65536, np.inf)
    hi = np.full(65536, -np.inf)
    np.minimum.at(lo, labels, image)
    np.maximum.at(hi, labels, image)
    best = min(best, time.perf_counter() - start)
print('voxels_per_second %.6g' % (image.size / best))
