# A 64^3 volume of 12 Gaussian blobs (voxels 1 x 1 x 2) as raw NRRD, and
# the scipy centres of the thresholded blobs in the project frame (voxel
# centre x voxel size, origin at the volume's centre), one a line.
#   blobs.py BASE uint8|uint16 SEED
import sys

import numpy as np
from scipy import ndimage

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
