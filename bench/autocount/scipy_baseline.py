# Baselines of bench_autocount on the same data, best of ROUNDS in ms:
#   scipy_baseline.py POINTS.f32 RADIUS FIELD128.u8 FIELD256.u8 KERNEL ROUNDS
# prints "name milliseconds" lines: cKDTree build and ball queries,
# query_pairs, maximum_filter over the fields.
import sys
import time

import numpy as np
from scipy import ndimage
from scipy.spatial import cKDTree


def best(rounds, step):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        step()
        times.append((time.perf_counter() - t) * 1000.0)
    return min(times)


points = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 3).astype(np.float64)
radius = float(sys.argv[2])
kernel = int(sys.argv[5])
rounds = int(sys.argv[6])
print("kdbuild %.3f" % best(rounds, lambda: cKDTree(points)))
tree = cKDTree(points)
print("kdquery %.3f" % best(rounds, lambda: tree.query_ball_point(points, radius)))
print("pairs %.3f" % best(rounds, lambda: tree.query_pairs(radius)))
for name, path, side in (("climb128", sys.argv[3], 128), ("climb256", sys.argv[4], 256)):
    field = np.fromfile(path, dtype=np.uint8).reshape(side, side, side)
    print("%s %.3f" % (name, best(rounds, lambda: ndimage.maximum_filter(field, size=2 * kernel + 1))))
