# Writes the sample volume of the main job: a synthetic 16-bit stack of
# 1024 x 1024 x 160 voxels (320 MB) as one multi-page TIFF, built plane by
# plane so that memory stays small: soft spheres of different brightness
# on a dim background with a little noise.
#
#   makesample.py OUT.tif
import os
import sys

import numpy as np
import tifffile

out = sys.argv[1]
width, height, depth = 1024, 1024, 160
rng = np.random.default_rng(2024)
count = 60
centres = rng.uniform((0, 0, 0), (width, height, depth), size=(count, 3))
radii = rng.uniform(20, 90, size=count)
levels = rng.uniform(4000, 60000, size=count)
y, x = np.mgrid[0:height, 0:width].astype(np.float32)
temporary = out + '.part'
with tifffile.TiffWriter(temporary) as tif:
    for z in range(depth):
        plane = np.full((height, width), 800.0, np.float32)
        for (cx, cy, cz), r, level in zip(centres, radii, levels):
            dz = z - cz
            if abs(dz) >= r:
                continue
            d2 = ((x - cx) ** 2 + (y - cy) ** 2 + dz * dz) / (r * r)
            plane += level * np.exp(-4.0 * d2) * (d2 < 1.0)
        plane += rng.normal(0.0, 150.0, plane.shape)
        tif.write(np.clip(plane, 0, 65535).astype(np.uint16), contiguous=True)
os.replace(temporary, out)
