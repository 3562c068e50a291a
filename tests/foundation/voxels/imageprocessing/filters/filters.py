# The counting filters' rules (the headers of shaders/SeparableConv.cs,
# ProcessDF.cs and DistanceField.cs) checked with scipy.ndimage.
#
#   filters.py make BASE KIND CHANNELS X Y Z SEED
#       BASE.vox: a texture of X x Y x Z voxels (KIND u8, u16 or f16,
#       CHANNELS interleaved, x fastest, rows unpadded) of bright blobs on
#       a dim noisy background.
#   filters.py smooth BASE KIND CHANNELS X Y Z OX OY OZ RX RY RZ KX KY KZ
#                     CHANNEL THRESHOLD
#       BASE.out (R8, RX x RY x RZ) against convolve1d per axis (weights
#       1/k, mode constant) of the thresholded channel, each pass rounded
#       to a byte: every voxel within 1.
#   filters.py blobs BASE X Y Z SEED
#       BASE.in: a smoothed box (R8) of overlapping balls.
#   filters.py field BASE X Y Z VX VY VZ THRESHOLD
#       BASE.out (R8) against the encoding of distance_transform_edt
#       (sampling = voxel size) of the voxels at or above THRESHOLD: within
#       1 at 99 % of the voxels and within 2 everywhere.
# Checks print "ok ..." or "FAIL ...".
import sys

import numpy as np
from scipy import ndimage

DTYPES = {"u8": np.uint8, "u16": np.uint16, "f16": np.float16}


def make(base, kind, channels, size, seed):
    rng = np.random.default_rng(seed)
    x, y, z = size
    norm = rng.uniform(0.0, 0.35, (z, y, x, channels))
    zz, yy, xx = np.indices((z, y, x))
    for _ in range(max(12, x * y * z // 3000)):
        c = rng.uniform(0, 1, 3) * np.array([x, y, z])
        r = rng.uniform(2.0, 7.0)
        ball = (xx - c[0]) ** 2 + (yy - c[1]) ** 2 + (zz - c[2]) ** 2 <= r * r
        norm[ball, rng.integers(channels)] = rng.uniform(0.5, 1.0)
    if kind == "u8":
        vox = np.round(norm * 255).astype(np.uint8)
    elif kind == "u16":
        vox = np.round(norm * 65535).astype(np.uint16)
    else:
        vox = norm.astype(np.float16)
    vox.tofile(base + ".vox")


def to_byte(a):
    return np.floor(np.clip(a, 0, 1) * 255.0 + 0.5)


def smooth(base, kind, channels, size, offset, rsize, kernel, channel, threshold):
    x, y, z = size
    vox = np.fromfile(base + ".vox", DTYPES[kind]).reshape(z, y, x, channels)[..., channel]
    if kind == "u8":
        v = vox.astype(np.float32) / np.float32(255)
    elif kind == "u16":
        v = vox.astype(np.float32) / np.float32(65535)
    else:
        v = vox.astype(np.float32)
    v = np.where(v >= np.float32(threshold), v, 0).astype(np.float64)
    # The box with the kernel's reach in x, zeros beyond the texture.
    r = kernel[0] // 2
    ox, oy, oz = offset
    rx, ry, rz = rsize
    padded = np.zeros((rz, ry, rx + 2 * r))
    for k in range(rz):
        for j in range(ry):
            zi, yi = oz + k, oy + j
            if not (0 <= zi < z and 0 <= yi < y):
                continue
            lo, hi = ox - r, ox + rx + r
            a, b = max(lo, 0), min(hi, x)
            if a < b:
                padded[k, j, a - lo:b - lo] = v[zi, yi, a:b]
    out = to_byte(ndimage.convolve1d(padded, np.full(kernel[0], 1.0 / kernel[0]), axis=2, mode="constant"))
    out = out[:, :, r:r + rx]
    out = to_byte(ndimage.convolve1d(out / 255.0, np.full(kernel[1], 1.0 / kernel[1]), axis=1, mode="constant"))
    out = to_byte(ndimage.convolve1d(out / 255.0, np.full(kernel[2], 1.0 / kernel[2]), axis=0, mode="constant"))
    got = np.fromfile(base + ".out", np.uint8).reshape(rz, ry, rx).astype(np.float64)
    diff = np.abs(got - out)
    if diff.max() > 1:
        i = np.unravel_index(np.argmax(diff), diff.shape)
        print("FAIL %d voxels off by more than 1; worst at %s: %d, not %d"
              % ((diff > 1).sum(), i[::-1], got[i], out[i]))
    else:
        print("ok %d nonzero, largest %d" % ((got > 0).sum(), got.max()))


def blobs(base, size, seed):
    rng = np.random.default_rng(seed)
    x, y, z = size
    zz, yy, xx = np.indices((z, y, x))
    field = rng.uniform(0, 60, (z, y, x))
    for _ in range(max(2, x * y * z // 6000)):
        c = rng.uniform(0, 1, 3) * np.array([x, y, z])
        r = rng.uniform(3.0, 9.0)
        d = np.sqrt((xx - c[0]) ** 2 + (yy - c[1]) ** 2 + ((zz - c[2]) * 1.0) ** 2)
        field = np.maximum(field, np.where(d <= r, 255 - 100 * d / r, 0))
    field.astype(np.uint8).tofile(base + ".in")


def field(base, size, voxel, threshold):
    x, y, z = size
    smoothed = np.fromfile(base + ".in", np.uint8).reshape(z, y, x)
    foreground = smoothed.astype(np.float32) / np.float32(255) >= np.float32(threshold)
    d = ndimage.distance_transform_edt(foreground, sampling=(voxel[2], voxel[1], voxel[0])) / min(voxel)
    want = np.where(foreground, np.minimum(255, 127 + np.floor(d + 0.5)), 0)
    got = np.fromfile(base + ".out", np.uint8).reshape(z, y, x).astype(np.float64)
    diff = np.abs(got - want)
    within1 = (diff <= 1).mean()
    if diff.max() > 2 or within1 < 0.99:
        i = np.unravel_index(np.argmax(diff), diff.shape)
        print("FAIL %.4f within 1, worst at %s: %d, not %d" % (within1, i[::-1], got[i], want[i]))
    else:
        print("ok %.4f within 1, %d inside, largest %d" % (within1, foreground.sum(), got.max()))


def main():
    cmd, base = sys.argv[1], sys.argv[2]
    a = sys.argv[3:]
    if cmd == "make":
        make(base, a[0], int(a[1]), [int(v) for v in a[2:5]], int(a[5]))
    elif cmd == "smooth":
        n = [int(v) for v in a[1:15]]
        smooth(base, a[0], n[0], n[1:4], n[4:7], n[7:10], n[10:13], n[13], float(a[15]))
    elif cmd == "blobs":
        blobs(base, [int(v) for v in a[0:3]], int(a[3]))
    elif cmd == "field":
        field(base, [int(v) for v in a[0:3]], [float(v) for v in a[3:6]], float(a[6]))


main()
