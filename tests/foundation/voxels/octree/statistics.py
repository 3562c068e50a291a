# Volumes for the statistics passes and what numpy says about them.
#   volume OUT SEED SX SY SZ P KIND CHANNELS: a seeded volume of SX x SY x SZ
#     voxels zero-padded to P^3, x fastest, channels interleaved, written
#     as OUT.raw and OUT.npy (shape z, y, x, channels). KIND: u8 (values
#     0..255 with a fifth at 0), u16 (the same spread over 16 bits, with
#     values on both sides of every bin edge), labels (a few 16-bit labels),
#     u8noise (scanner-like noise around 15 over most voxels, an object
#     around 150), u8labels and u16labels (labels 0, 3 and 7), u16air (a
#     signed scan's air and tissue in offset binary, a few bins wide),
#     u16blobs (a microscope's stack: smooth seeded blobs on a gradient in
#     100 to 3,000 of the 65,535 levels, neighbours mostly alike), u16span
#     (1,000 to 9,700 over 35 bins, values on both sides of their edges),
#     f32ct (a float CT in Hounsfield units: air around -1000, a body of soft
#     tissue around 40 in a bone shell around 1000): OUT.raw holds its
#     floats padded with zeros, as a project stores them, OUT.npy the samples
#     taken to 0..1 by their lowest and highest (OUT.range), the padding 0,
#     as the textures hold them.
#   check NPY GHTDIR RESULTS [MASKNPY ID]: reads the engine's results ("hist c n v",
#     "avg c v", "porosity v", "labels v ...", "window lo hi", "window16 lo
#     hi" (from the exact 16-bit values), "threshold t",
#     "coloc a b T") and checks each against numpy, over the voxels whose
#     mask id (MASKNPY) is ID when given.
#   mask NPY MASKNPY VOXEL LOW HIGH ID RESULTS CULLED: the mask volumes
#     ("count id v" lines of RESULTS, each id's voxels times VOXEL) and the
#     mask after culling ID to the data range [LOW, HIGH] (CULLED: 16-bit
#     ids, x fastest), against numpy.
import math
import sys

import numpy as np

LOG_FLOOR = 0.018315639


def make_volume(out, seed, sx, sy, sz, p, kind, channels):
    rng = np.random.default_rng(seed)
    shape = (sz, sy, sx, channels)
    if kind == 'u8':
        v = rng.integers(0, 256, shape)
        v[rng.random(shape) < 0.2] = 0
        v = v.astype(np.uint8)
    elif kind == 'u16':
        edges = np.arange(256) * 257 + 128
        pool = np.concatenate([edges, edges + 1, rng.integers(0, 65536, 200), [0, 65535]])
        v = rng.choice(pool, shape).astype(np.uint16)
        v[rng.random(shape) < 0.2] = 0
    elif kind == 'u8noise':
        v = rng.normal(15, 4, shape)
        inside = rng.random(shape) < 0.3
        v[inside] = rng.normal(150, 30, shape)[inside]
        v = np.clip(np.rint(v), 1, 255).astype(np.uint8)
    elif kind == 'u8labels':
        v = rng.choice(np.array([0, 3, 7]), shape).astype(np.uint8)
    elif kind == 'u16labels':
        v = rng.choice(np.array([0, 3, 7]), shape).astype(np.uint16)
    elif kind == 'u16air':
        # A signed scan in offset binary: air exactly at 0 (32768) over most
        # voxels, tissue around 500 above it, all within 7 of the 256 bins.
        v = np.full(shape, 32768.0)
        inside = rng.random(shape) < 0.35
        v[inside] = rng.normal(33268, 80, shape)[inside]
        v = np.clip(np.rint(v), 32768, 34500).astype(np.uint16)
    elif kind == 'u16span':
        # 1,000 to 9,700: 35 of the 256 bins, too many for the exact values'
        # pass, with values on both sides of the bin edges among them.
        edges = np.arange(4, 38) * 257 + 128
        pool = np.concatenate([edges, edges + 1, rng.integers(1000, 9701, 400), [1000, 9700]])
        v = rng.choice(pool, shape).astype(np.uint16)
    elif kind == 'u16blobs':
        z, y, x = np.meshgrid(np.arange(sz), np.arange(sy), np.arange(sx), indexing='ij')
        v = 100.0 + 400.0 * (x / sx + y / sy + z / sz) / 3.0
        for c, r in zip(rng.uniform(0, 1, (6, 3)) * (sx, sy, sz), rng.uniform(2.0, 6.0, 6)):
            v += 2500.0 * np.exp(-((x - c[0]) ** 2 + (y - c[1]) ** 2 + (z - c[2]) ** 2) / (2 * r * r))
        v = np.repeat(np.clip(v, 100, 3000).astype(np.uint16)[..., None], channels, axis=3)
    elif kind == 'f32ct':
        z, y, x = np.meshgrid(np.arange(sz), np.arange(sy), np.arange(sx), indexing='ij')
        r = np.sqrt(((x - sx / 2) / (0.4 * sx)) ** 2 + ((y - sy / 2) / (0.4 * sy)) ** 2 +
                    ((z - sz / 2) / (0.45 * sz)) ** 2)
        hu = np.where(r < 1, np.where(r > 0.85, 1000.0, 40.0), -1000.0) + rng.normal(0, 20, r.shape)
        v = hu.astype(np.float32)[..., None].repeat(channels, axis=3)
        low, high = v.min(), v.max()
        scale = np.float32(1) / (high - low)
        mapped = np.clip((v - low) * scale, 0, 1).astype(np.float32)
        raw = np.zeros((p, p, p, channels), np.float32)
        raw[:sz, :sy, :sx] = v
        raw.tofile(out + '.raw')
        padded = np.zeros((p, p, p, channels), np.float32)
        padded[:sz, :sy, :sx] = mapped
        np.save(out + '.npy', padded)
        open(out + '.range', 'w').write('%.9g %.9g\n' % (low, high))
        return
    else:
        labels = np.array([0, 1, 2, 255, 256, 4097, 30000, 65535])
        v = rng.choice(labels, shape).astype(np.uint16)
    padded = np.zeros((p, p, p, channels), v.dtype)
    padded[:sz, :sy, :sx] = v
    np.save(out + '.npy', padded)
    padded.tofile(out + '.raw')


def bins(a):
    if a.dtype == np.uint8:
        return a.astype(np.int64)
    if a.dtype == np.float32:
        # Samples of 0..1, rounded to a bin as the pass rounds them.
        return np.floor(a * np.float32(255) + np.float32(0.5)).astype(np.int64)
    return (a.astype(np.int64) * 255 + 32767) // 65535


def percentile_high(p, low, high_fraction, q=None):
    if p[0] == 1.0:
        return 255
    q = 1.0 - p[0] if q is None else q
    high = 255
    if low < 255:
        s = 0.0
        for n in range(255, low, -1):
            s += p[n] / q
            if p[n] > 0 and s > high_fraction:
                high = n
                break
    return high


def background_ceiling(p):
    # Otsu's split of the non-zero bins by skimage, kept when its lower
    # class is a background: most samples, peaking at least twice the mean
    # of the occupied bins above it, its mean 8 bins or more below theirs.
    from skimage.filters import threshold_otsu
    counts = np.asarray(p[1:], dtype=np.float64)
    if np.count_nonzero(counts) < 2:
        return 0
    t = int(threshold_otsu(hist=(counts, np.arange(1, 256))))
    centres = np.arange(1, 256)
    lower, upper = counts[:t], counts[t:]
    occupied = upper[upper > 0]
    if not occupied.size or lower.sum() < 0.5 * counts.sum() or lower.max() < 2 * occupied.mean():
        return 0
    gap = np.dot(centres[t:], upper) / upper.sum() - np.dot(centres[:t], lower) / lower.sum()
    return t if gap >= 8 else 0


def window_rule(p, low_fraction, high_fraction):
    if p[0] == 1.0:
        return 0, 255
    # A background that stands apart is black and left out of the shares:
    # they are taken of the object's own samples.
    background = background_ceiling(p)
    q = 1.0 - p[0] - sum(p[1:background + 1])
    low, s = 0, 0.0
    for n in range(background + 1, 256):
        s += p[n] / q
        if p[n] > 0 and s > low_fraction:
            low = n - 1
            break
    low = max(low, background)
    return low, percentile_high(p, low, high_fraction, q)


def exact_window(values, low_fraction, high_fraction):
    # The window of values that fill few bins, in values: labels (at
    # most 16 values other than 0) from a step below the lowest to the
    # highest; otherwise the rule over a histogram whose bin 0 holds the
    # zeros and whose other 255 bins spread over the non-zero values' range.
    u, counts = np.unique(values, return_counts=True)
    total = counts.sum()
    nonzero = u > 0
    if not nonzero.any():
        return 0, 65535
    lowest, highest = int(u[nonzero][0]), int(u[nonzero][-1])
    if nonzero.sum() <= 16:
        gaps = np.diff(u[nonzero])
        step = int(gaps.min()) if gaps.size else lowest
        return max(lowest - step, 0), highest
    width = (highest - lowest) / 254
    p = np.zeros(256)
    p[0] = counts[~nonzero].sum() / total
    bins_of = np.minimum(1 + np.floor((u[nonzero] - lowest) / width + 0.5).astype(int), 255)
    np.add.at(p, bins_of, counts[nonzero] / total)
    low, high = window_rule(p, low_fraction, high_fraction)
    return tuple(0 if b == 0 else lowest + (b - 1) * width for b in (low, high))


def slider(t):
    return math.log((1 - t) * LOG_FLOOR + t)


def check(npy, ght_dir, results, mask_npy=None, mask_id=None):
    volume = np.load(npy)
    if mask_npy:
        # Only the voxels of that id count.
        inside = np.load(mask_npy)[..., 0] == int(mask_id)
        volume = volume[inside].reshape(-1, 1, 1, volume.shape[3])
    channels = volume.shape[3]
    total = volume[..., 0].size
    p = [np.bincount(bins(volume[..., c]).ravel(), minlength=256) / total for c in range(channels)]
    problems = []

    def expect(name, got, want, tol=2e-5):
        if abs(got - want) > tol * max(1.0, abs(want)):
            problems.append('%s: engine %r, numpy %r' % (name, got, want))

    for line in open(results):
        f = line.split()
        if not f:
            continue
        if f[0] == 'hist':
            c, n, v = int(f[1]), int(f[2]), float(f[3])
            want = math.log2(100 * p[c][n] + 1) / math.log2(101) if c < channels else 0.0
            expect('bin %d of channel %d' % (n, c), v, want)
        elif f[0] == 'avg':
            c, v = int(f[1]), float(f[2])
            want = float(np.dot(np.arange(1, 256), p[c][1:])) if c < channels else -1.0
            expect('average of channel %d' % c, v, want)
        elif f[0] == 'porosity':
            want = np.count_nonzero(np.all(volume == 0, axis=3)) / total
            expect('porosity', float(f[1]), want)
        elif f[0] == 'labels':
            got = [int(x) for x in f[1:]]
            want = [int(x) for x in np.unique(volume[..., 0]) if x != 0]
            if got != want:
                problems.append('labels: engine %s, numpy %s' % (got, want))
        elif f[0] == 'window':
            low_fraction, high_fraction = float(f[3]), float(f[4])
            values = np.unique(volume[..., 0])
            if volume.dtype == np.uint8 and channels == 1 and 0 < np.count_nonzero(values) <= 16:
                # An 8-bit volume of a few values (its bins are its values):
                # the labels' window.
                low, high = exact_window(volume[..., 0], low_fraction, high_fraction)
            else:
                low, high = window_rule(p[0], low_fraction, high_fraction)
            expect('window low', float(f[1]), slider(low / 255), 1e-4)
            expect('window high', float(f[2]), slider(high / 255), 1e-4)
        elif f[0] == 'window16':
            low, high = exact_window(volume[..., 0], float(f[3]), float(f[4]))
            expect('window low', float(f[1]), slider(low / 65535), 1e-4)
            expect('window high', float(f[2]), slider(high / 65535), 1e-4)
        elif f[0] == 'threshold':
            sys.path.insert(0, ght_dir)
            from ght_reference import ght
            a = 0 if p[0][0] == 1.0 else ght([float(x) for x in p[0][1:]])
            expect('threshold', float(f[1]), slider(a / 255), 1e-4)
        elif f[0] == 'coloc':
            t = float(f[3])
            first = volume[..., 0] / 255.0 > t
            second = volume[..., 1] / 255.0 > t
            both = np.count_nonzero(first & second)
            n1, n2 = np.count_nonzero(first), np.count_nonzero(second)
            expect('coloc first', float(f[1]), both / n1 if n1 else 0.0)
            expect('coloc second', float(f[2]), both / n2 if n2 else 0.0)
    for problem in problems[:20]:
        print(problem)
    print('%d problems' % len(problems))
    sys.exit(1 if problems else 0)


def check_mask(npy, mask_npy, voxel, low, high, current, results, culled_path):
    data = np.load(npy)[..., 0].astype(np.float64) / 255.0
    mask = np.load(mask_npy)[..., 0]
    counts = np.bincount(mask.ravel(), minlength=65536)
    problems = []
    seen = 0
    for line in open(results):
        f = line.split()
        if f and f[0] == 'count':
            seen += 1
            i, v = int(f[1]), float(f[2])
            want = counts[i] * voxel
            if abs(v - want) > 1e-5 * max(1.0, want):
                problems.append('volume of id %d: engine %r, numpy %r' % (i, v, want))
    if seen != 65536:
        problems.append('%d volumes read, 65536 expected' % seen)
    want = mask.copy()
    inside = (data >= low) & (data <= high)
    want[(mask == current) & ~inside] = 0
    got = np.fromfile(culled_path, np.uint16).reshape(mask.shape)
    wrong = np.argwhere(got != want)
    if len(wrong):
        z, y, x = wrong[0]
        problems.append('%d culled voxels differ, first (x %d, y %d, z %d): engine %d, numpy %d' %
                        (len(wrong), x, y, z, got[z, y, x], want[z, y, x]))
    if np.count_nonzero(want == current) in (0, np.count_nonzero(mask == current)):
        problems.append('the cull changes nothing: choose another range')
    for problem in problems[:20]:
        print(problem)
    print('%d problems' % len(problems))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    if sys.argv[1] == 'volume':
        make_volume(sys.argv[2], *[int(a) for a in sys.argv[3:8]], sys.argv[8], int(sys.argv[9]))
    elif sys.argv[1] == 'check':
        check(*sys.argv[2:7])
    elif sys.argv[1] == 'mask':
        check_mask(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]),
                   int(sys.argv[7]), sys.argv[8], sys.argv[9])
