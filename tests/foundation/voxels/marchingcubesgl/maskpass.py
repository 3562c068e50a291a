# The mask pass's rule (the header of shaders/Mask.cs) in numpy.
#
#   maskpass.py make BASE N KIND CHANNELS SEED MASKN
#       BASE.vox: N^3 voxels (KIND u8, u16 or f16; CHANNELS interleaved,
#       x fastest, rows unpadded) with a ball of bright voxels and noise;
#       BASE.mask: MASKN^3 uint16 mask ids (painted boxes of ids 1, 2, 700).
#   maskpass.py check BASE N KIND CHANNELS MASKN PARAMS...
#       compares BASE.out (the pass's output, rows unpadded) with the rule.
#       PARAMS: roi(6) block(6) range(6) channel split cullOnly positive
#       overlap thresholdLow thresholdHigh.
#   maskpass.py vertices MCDIR BASE N KIND CHANNELS MASKN PARAMS...
#       compares BASE.verts (float32 x, y, z rows) with the cut-edge
#       midpoints (mcoracle.py in MCDIR) of the volume the rule classifies.
import sys

import numpy as np

DTYPES = {"u8": np.uint8, "u16": np.uint16, "f16": np.float16}


def make(base, n, kind, channels, seed, maskn):
    rng = np.random.default_rng(seed)
    z, y, x = np.indices((n, n, n))
    c = (n - 1) / 2.0
    ball = (x - c * 0.9) ** 2 + (y - c) ** 2 + (z - c * 1.1) ** 2 <= (n * 0.35) ** 2
    norm = rng.uniform(0.0, 0.45, (n, n, n, channels))
    norm[ball, 0] = rng.uniform(0.5, 1.0, ball.sum())
    if channels > 1:
        norm[~ball, 1] = rng.uniform(0.4, 1.0, (~ball).sum())
    if kind == "u8":
        vox = np.round(norm * 255).astype(np.uint8)
    elif kind == "u16":
        vox = np.round(norm * 65535).astype(np.uint16)
    else:
        vox = norm.astype(np.float16)
    vox.tofile(base + ".vox")
    mask = np.zeros((maskn, maskn, maskn), np.uint16)
    m = maskn
    mask[m // 4:m // 2, m // 5:3 * m // 4, 2:m - 3] = 1
    mask[m // 2:m - 2, 1:m // 3, m // 3:m - 1] = 2
    mask[3:m // 3, m // 2:m - 1, 0:m // 2] = 700
    mask.tofile(base + ".mask")


def load(base, n, kind, channels, maskn):
    vox = np.fromfile(base + ".vox", DTYPES[kind]).reshape(n, n, n, channels)
    mask = np.fromfile(base + ".mask", np.uint16).reshape(maskn, maskn, maskn)
    ids = np.zeros((n, n, n), np.uint16)
    k = min(n, maskn)
    ids[:k, :k, :k] = mask[:k, :k, :k]
    return vox, ids


def normalised(vox, kind):
    """As the card samples it: single-precision floats."""
    if kind == "u8":
        return vox.astype(np.float32) / np.float32(255.0)
    if kind == "u16":
        return vox.astype(np.float32) / np.float32(65535.0)
    return vox.astype(np.float32)


def rule(vox, ids, kind, p):
    n = vox.shape[0]
    roi, block, rng = p[0:6], p[6:12], [int(v) for v in p[12:18]]
    channel, split, cull, positive, overlap = (int(v) for v in p[18:23])
    low, high = np.float32(p[23]), np.float32(p[24])
    z, y, x = np.indices((n, n, n))
    pos = [x, y, z]
    counted = np.ones((n, n, n), bool)
    ambiguous = np.zeros((n, n, n), bool)
    for a in range(3):
        if rng[a] >= 0:
            counted &= pos[a] >= rng[a]
        if rng[3 + a] >= 0:
            counted &= pos[a] <= rng[3 + a]
        centre = block[a] + (pos[a] + 0.5) / n * (block[3 + a] - block[a])
        q = (centre - roi[a]) / (roi[3 + a] - roi[a])
        counted &= (q >= 0) & (q <= 1)
        ambiguous |= (np.abs(q) < 1e-4) | (np.abs(q - 1) < 1e-4)
    v = normalised(vox[..., channel], kind)
    if split:
        if cull:
            if kind == "u8":
                label = vox[..., channel].astype(np.uint32) << 8
            else:
                label = np.floor(np.clip(v, 0, 1) * np.float32(65535) + np.float32(0.5)).astype(np.uint32)
        elif overlap:
            label = np.where(ids != 0, 65535, 0)
        else:
            label = ids.astype(np.uint32)
        return np.where(counted, label, 0).astype(np.uint16), ambiguous
    if positive:
        inside = ids != 0
    else:
        inside = (v >= low) & (v <= high)
    return counted & inside, ambiguous


def expected_output(vox, inside, kind, channel):
    raw = np.ascontiguousarray(vox).view(np.uint8).reshape(vox.shape[:3] + (-1,)).copy()
    bpc = np.dtype(DTYPES[kind]).itemsize
    raw[..., channel * bpc] = np.where(inside, 255, 0)
    return raw


def main():
    cmd = sys.argv[1]
    if cmd == "vertices":
        sys.path.insert(0, sys.argv.pop(2))
    base = sys.argv[2]
    n, kind, channels = int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
    if cmd == "make":
        make(base, n, kind, channels, int(sys.argv[6]), int(sys.argv[7]))
        return
    maskn = int(sys.argv[6])
    p = [float(v) for v in sys.argv[7:]]
    vox, ids = load(base, n, kind, channels, maskn)
    result, ambiguous = rule(vox, ids, kind, p)
    split, channel = int(p[19]), int(p[18])
    if cmd == "vertices":
        from mcoracle import cut_edge_midpoints
        want = np.unique(cut_edge_midpoints(result.astype(bool)), axis=0)
        got = np.fromfile(base + ".verts", np.float32).reshape(-1, 3).astype(np.float64)
        got = np.unique(got, axis=0)
        same = want.shape == got.shape and np.array_equal(want, got)
        print(("ok %d vertices" % len(got)) if same else "FAIL %d vertices, numpy %d" % (len(got), len(want)))
        return
    if ambiguous.any():
        print("FAIL %d voxels lie on the region's faces" % ambiguous.sum())
        return
    if split:
        got = np.fromfile(base + ".out", np.uint16).reshape(n, n, n)
        want = result
    else:
        want = expected_output(vox, result, kind, channel)
        got = np.fromfile(base + ".out", np.uint8).reshape(want.shape)
    bad = np.argwhere(got != want)
    counted = int((want != 0).sum())
    if len(bad):
        i = tuple(bad[0])
        print("FAIL %d of %d differ; first at %s: %d, not %d" % (len(bad), got.size, i[::-1], got[i], want[i]))
    else:
        print("ok %d nonzero" % counted)


main()
