# A 64^3 volume of 12 Gaussian blobs (voxels 1 x 1 x 2) as raw NRRD, and
# the scipy centres of the thresholded blobs in the project frame (voxel
# centre x voxel size, origin at the volume's centre), one a line.
#   blobs.py BASE uint8|uint16 SEED
# With "wide", a uint8 volume of 2056 x 40 x 40 voxels, longer than one
# block may be, so it converts into two levels: six large blobs and six
# pairs of small ones 5 voxels apart, which the half-resolution level
# cannot tell apart. Then the pairs' middles follow, as "M x y z" lines.
#   blobs.py BASE wide
import sys

import numpy as np
from scipy import ndimage


def wide(base):
    shape = (2056, 40, 40)
    vox = np.array([1.0, 1.0, 2.0])
    x, y, z = np.meshgrid(*[np.arange(s) for s in shape], indexing="ij")
    volume = np.zeros(shape)

    def blob(c, sigma):
        r2 = ((x - c[0]) * vox[0]) ** 2 + ((y - c[1]) * vox[1]) ** 2 + ((z - c[2]) * vox[2]) ** 2
        return 200.0 * np.exp(-r2 / (2 * sigma ** 2))

    middles = [np.array([120.0 + 160 * i, 20.0, 20.0]) for i in range(6)]
    for i in range(6):
        volume += blob(np.array([40.0 + 160 * i, 20.3, 19.7]), 3.0)
        volume += blob(middles[i] - [2.5, 0, 0], 0.8) + blob(middles[i] + [2.5, 0, 0], 0.8)
    data = np.clip(np.round(volume), 0, 255).astype(np.uint8)
    with open(base + ".nrrd", "wb") as f:
        f.write(("NRRD0004\ntype: uchar\ndimension: 3\nsizes: %d %d %d\nspacings: 1 1 2\nendian: little\n"
                 "encoding: raw\n\n" % shape).encode())
        f.write(data.transpose(2, 1, 0).tobytes())
    inside = data > 0.2 * 255
    labels, count = ndimage.label(inside)
    assert count == 18, count
    half = np.array(shape) * vox / 2
    for com in ndimage.center_of_mass(inside, labels, range(1, count + 1)):
        print("%.6f %.6f %.6f" % tuple((np.array(com) + 0.5) * vox - half))
    for m in middles:
        print("M %.6f %.6f %.6f" % tuple((m + 0.5) * vox - half))


if sys.argv[2] == "wide":
    wide(sys.argv[1])
    sys.exit(0)
base, kind, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
n = 64
vox = np.array([1.0, 1.0, 2.0])
rng = np.random.default_rng(seed)
centres = []
while len(centres) < 12:
    c = rng.uniform(8, n - 8, 3)
    if all(np.linalg.norm((c - o) * vox) >= 18 for o in centres):
        centres.append(c)
x, y, z = np.meshgrid(np.arange(n), np.arange(n), np.arange(n), indexing="ij")
amp = 200.0 if kind == "uint8" else 50000.0
volume = np.zeros((n, n, n))
for c in centres:
    r2 = ((x - c[0]) * vox[0]) ** 2 + ((y - c[1]) * vox[1]) ** 2 + ((z - c[2]) * vox[2]) ** 2
    volume += amp * np.exp(-r2 / (2 * 3.0 ** 2))
data = np.clip(np.round(volume), 0, amp).astype(np.uint8 if kind == "uint8" else np.uint16)
with open(base + ".nrrd", "wb") as f:
    f.write(("NRRD0004\ntype: %s\ndimension: 3\nsizes: %d %d %d\nspacings: 1 1 2\nendian: little\n"
             "encoding: raw\n\n" % ("uchar" if kind == "uint8" else "ushort", n, n, n)).encode())
    f.write(data.transpose(2, 1, 0).tobytes())
labels, count = ndimage.label(data > 0.3 * amp)
assert count == 12, count
for com in ndimage.center_of_mass(data > 0.3 * amp, labels, range(1, count + 1)):
    p = (np.array(com) + 0.5) * vox - n * vox / 2
    print("%.6f %.6f %.6f" % tuple(p))
