# Generalised histogram thresholding written out step by step from its rules,
# over seeded random histograms. Prints one line per histogram: the expected
# split, then the bins (repr, so they read back exactly).
import math
import sys

import numpy as np

EPS = 1.1754943508222875e-38
NU0 = 3.4028234663852886e38


def ght(h):
    n = len(h)
    if n == 1:
        return 0
    nu = NU0
    k = EPS
    for v in h:
        nu += v
        k += v
    # Class sums, each added in the order the rules give: the lower class
    # upwards from bin 0, the upper class downwards from bin n - 1.
    low, sw0, sm0, sq0 = [], 0.0, 0.0, 0.0
    for i in range(n - 1):
        sw0 += h[i]
        sm0 += h[i] * i
        sq0 += i * h[i] * i
        low.append((sw0, sm0, sq0))
    high, sw1, sm1, sq1 = [None] * (n - 1), 0.0, 0.0, 0.0
    for i in range(n - 1, 0, -1):
        sw1 += h[i]
        sm1 += h[i] * i
        sq1 += i * h[i] * i
        high[i - 1] = (sw1, sm1, sq1)
    best, best_score = 0, None
    for j in range(n - 1):
        sw0, sm0, sq0 = low[j]
        sw1, sm1, sq1 = high[j]
        w0 = max(sw0, EPS)
        w1 = max(sw1, EPS)
        p0 = w0 / (w0 + w1)
        p1 = w1 / (w0 + w1)
        mu0 = sm0 / w0
        mu1 = sm1 / w1
        d0 = sq0 - mu0 * w0 * mu0
        d1 = sq1 - mu1 * w1 * mu1
        s0 = max((nu * p0 * 484 + d0) / (w0 + nu * p0), EPS)
        s1 = max((nu * p1 * 484 + d1) / (nu * p1 + w1), EPS)
        f0 = math.log(w0) * (2 * w0 + k) - (math.log(s0) * w0 + d0 / s0)
        f1 = math.log(w1) * (2 * w1 + k) - (math.log(s1) * w1 + d1 / s1)
        score = f1 + f0
        if best_score is None or score > best_score:
            best, best_score = j, score
    return best


def histograms(count, seed):
    rng = np.random.default_rng(seed)
    for t in range(count):
        kind = t % 4
        if kind == 0:  # two blobs of voxels, as a 256-bin count with bin 0 dropped
            a = rng.normal(rng.uniform(10, 120), rng.uniform(2, 30), rng.integers(100, 5000))
            b = rng.normal(rng.uniform(120, 250), rng.uniform(2, 30), rng.integers(100, 5000))
            v = np.clip(np.concatenate([a, b]), 0, 255).astype(np.int64)
            counts = np.bincount(v, minlength=256)[1:].astype(np.float64)
        elif kind == 1:  # sparse: most bins empty
            counts = np.zeros(255)
            idx = rng.integers(0, 255, rng.integers(1, 8))
            counts[idx] = rng.integers(1, 1000, len(idx))
        elif kind == 2:  # noise of any length
            counts = rng.random(int(rng.integers(2, 300)))
        else:  # skewed, as dim microscopy
            v = np.clip(rng.exponential(rng.uniform(3, 60), 4000), 0, 255).astype(np.int64)
            counts = np.bincount(v, minlength=256)[1:].astype(np.float64)
        total = counts.sum()
        if total == 0:
            counts[0] = 1.0
            total = 1.0
        yield [float(c) / float(total) for c in counts]


if __name__ == "__main__":
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    for h in histograms(count, seed):
        print(ght(h), " ".join(repr(v) for v in h))
