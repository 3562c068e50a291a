# Fixtures and checks for the TIFF export tests, all by numpy and tifffile.
#
#   exportfixtures.py make DIR
#     two.tif (2 channels, 16-bit, 37 x 21 x 13, an ImageJ hyperstack),
#     labels.tif (16-bit ids in 4-voxel cubes, same size), rgb.tif (8-bit
#     RGB, 9 x 11 x 5), series_T.tif and serieslabels_T.tif (4 time points of
#     7 x 10 x 6), and each array as NAME.npy: (z, y, x, c), (t, z, y, x).
#   exportfixtures.py check FOLDER PREFIX NPY X,Y,Z,W,H,D SERIES [CHANNELS]
#       [--stereology LABELS_NPY]
#     The files FOLDER/PREFIX_Z-*.tiff against the array: one per slice of
#     the box, or per time point with a page per slice (SERIES 1); only the
#     listed channels; with --stereology, ids on the box's three lower faces
#     (first time point) written as 0. Prints the file names, then "equal"
#     or what differs.
import os
import sys

import numpy as np
import tifffile

if sys.argv[1] == 'make':
    d = sys.argv[2]
    rng = np.random.default_rng(3)
    two = rng.integers(0, 65536, size=(13, 2, 21, 37), dtype=np.uint16)
    tifffile.imwrite(d + '/two.tif', two, imagej=True, metadata={'axes': 'ZCYX'})
    np.save(d + '/two.npy', np.moveaxis(two, 1, -1))
    cubes = rng.integers(0, 3000, size=(4, 6, 10), dtype=np.uint16)
    cubes[rng.random(cubes.shape) < 0.2] = 0
    labels = cubes.repeat(4, 0).repeat(4, 1).repeat(4, 2)[:13, :21, :37]
    tifffile.imwrite(d + '/labels.tif', labels)
    np.save(d + '/labels.npy', labels[..., None])
    rgb = rng.integers(0, 256, size=(5, 11, 9, 3), dtype=np.uint8)
    tifffile.imwrite(d + '/rgb.tif', rgb, photometric='rgb')
    np.save(d + '/rgb.npy', rgb)
    series = rng.integers(0, 256, size=(4, 6, 10, 7), dtype=np.uint8)
    slabels = rng.integers(0, 9, size=(4, 6, 10, 7), dtype=np.uint16)
    for t in range(4):
        tifffile.imwrite(d + '/series_%d.tif' % t, series[t])
        tifffile.imwrite(d + '/serieslabels_%d.tif' % t, slabels[t])
    np.save(d + '/series.npy', series[..., None])
    np.save(d + '/serieslabels.npy', slabels[..., None])
    sys.exit(0)

folder, prefix, npy = sys.argv[2:5]
x, y, z, w, h, depth = map(int, sys.argv[5].split(','))
series = sys.argv[6] == '1'
rest = sys.argv[7:]
channels = None
if rest and not rest[0].startswith('--'):
    channels = [int(c) for c in rest.pop(0).split(',')]
a = np.load(npy)
if not series:
    a = a[None]
box = a[:, z:z + depth, y:y + h, x:x + w]
if channels is not None:
    box = box[..., channels]
if rest and rest[0] == '--stereology':
    first = np.load(rest[1])
    if not series:
        first = first[None]
    b0 = first[0, z:z + depth, y:y + h, x:x + w, 0]
    lower = set(np.unique(b0[:, :, 0])) | set(np.unique(b0[:, 0, :])) | set(np.unique(b0[0, :, :]))
    lower.discard(0)
    upper = set(np.unique(b0[:, :, -1])) | set(np.unique(b0[:, -1, :])) | set(np.unique(b0[-1, :, :]))
    if not lower or not (upper - lower - {0}):
        print('the box shows no id on the lower faces or none only on the upper ones')
    box = np.where(np.isin(box, list(lower)), 0, box)
names = sorted(n for n in os.listdir(folder) if n.startswith(prefix))
print(' '.join(names))
want = box if series else box[0][:, None]
if len(names) != len(want):
    print('%d files, not %d' % (len(names), len(want)))
    sys.exit(0)
for i, n in enumerate(names):
    with tifffile.TiffFile(os.path.join(folder, n)) as t:
        got = np.stack([p.asarray() for p in t.pages])
    exp = want[i]
    if exp.shape[-1] == 1:
        exp = exp[..., 0]
    if got.shape != exp.shape or got.dtype != exp.dtype or not (got == exp).all():
        print('%s differs: %s %s against %s %s' % (n, got.shape, got.dtype, exp.shape, exp.dtype))
        sys.exit(0)
print('equal')
