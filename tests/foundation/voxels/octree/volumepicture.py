# Volumes and kept pictures of the volume picture test.
#
#   volumepicture.py volume OUT KIND SEED X Y Z
#       A seeded uint16 volume of X x Y x Z voxels as OUT.raw (little-endian,
#       x fastest). KIND dense: blobs of varied height on a gradient that
#       fills the volume; sparse: a few blobs in zeros, most blocks empty;
#       dots: single brightest voxels in zeros on the first and last voxels
#       of 8-voxel bricks (7, 24, 39, 56 ... on every axis).
#   volumepicture.py PIXELS.npy compare PICTURES.npz NAME
#       Compares a read-back (rows top first, RGBA bytes) with the kept
#       picture NAME: at most 1 (of 255) apart on every channel on 99.9 % of
#       the pixels. The kept picture must show something (a comparison with
#       an empty picture proves nothing). With ORV_WRITE_PICTURES set in the
#       environment the read-back is kept as NAME instead (the file is
#       rewritten with every other picture it holds).
#   volumepicture.py PIXELS.npy keep PATH
#       Keeps a read-back as PATH (.npy).
#   volumepicture.py PIXELS.npy same PATH
#       Compares a read-back with one kept by "keep": at most 1 (of 255)
#       apart on every channel on all but 0.5 % of the pixels that show
#       something in either; at least 500 pixels must show something.
import os
import sys

import numpy as np


def make_volume(out, kind, seed, x, y, z):
    if kind == 'dots':
        v = np.zeros((z, y, x), dtype='<u2')
        at = [[c for c in range(n) if c % 32 in (7, 24)] for n in (z, y, x)]
        v[np.ix_(*at)] = 65535
        v.tofile(out + '.raw')
        return
    rng = np.random.default_rng(seed)
    zz, yy, xx = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing='ij')
    if kind == 'dense':
        v = 3000.0 + 14000.0 * (xx / x + yy / y + zz / z) / 3.0
        count, sizes, heights = 18, (4.0, 11.0), (8000.0, 46000.0)
    else:
        v = np.zeros((z, y, x))
        count, sizes, heights = 4, (6.0, 10.0), (20000.0, 60000.0)
    for _ in range(count):
        c = rng.uniform([0, 0, 0], [x, y, z])
        s = rng.uniform(*sizes)
        a = rng.uniform(*heights)
        v += a * np.exp(-((xx - c[0]) ** 2 + (yy - c[1]) ** 2 + (zz - c[2]) ** 2) / (2.0 * s * s))
    if kind == 'sparse':
        # Blobs end: the blocks away from them hold zeros only.
        v[v < 600.0] = 0.0
    np.clip(np.rint(v), 0, 65535).astype('<u2').tofile(out + '.raw')


def compare(pixels_path, pictures_path, name):
    got = np.load(pixels_path)
    kept = {}
    if os.path.exists(pictures_path):
        with np.load(pictures_path) as stored:
            kept = {key: stored[key] for key in stored.files}
    if os.environ.get('ORV_WRITE_PICTURES'):
        kept[name] = got
        np.savez_compressed(pictures_path, **kept)
        print(f'{name}: kept ({got.shape[1]} x {got.shape[0]})')
        return
    if name not in kept:
        print(f'{name}: no kept picture in {pictures_path}')
        sys.exit(1)
    want = kept[name]
    if want.shape != got.shape:
        print(f'{name}: {got.shape} read back, {want.shape} kept')
        sys.exit(1)
    shown = np.count_nonzero(want[..., :3].max(axis=2))
    difference = np.abs(got.astype(np.int16) - want.astype(np.int16)).max(axis=2)
    pixels = difference.size
    off = np.count_nonzero(difference > 1)
    print(f'{name}: {shown} of {pixels} pixels show the volume; {off} differ by more than 1 (largest '
          f'{difference.max()})')
    if shown < pixels // 100:
        print(f'{name}: the kept picture shows almost nothing')
        sys.exit(1)
    if off > pixels * 0.001:
        print(f'{name}: more than 0.1 % of the pixels differ by more than 1')
        sys.exit(1)


def same(pixels_path, kept_path):
    got = np.load(pixels_path)
    want = np.load(kept_path)
    shown = np.count_nonzero(np.maximum(got[..., :3].max(axis=2), want[..., :3].max(axis=2)))
    difference = np.abs(got.astype(np.int16) - want.astype(np.int16)).max(axis=2)
    off = np.count_nonzero(difference > 1)
    print(f'{shown} pixels show something; {off} differ by more than 1 (largest {difference.max()})')
    if shown < 500:
        print('too little shows')
        sys.exit(1)
    if off > shown * 0.005:
        print('more than 0.5 % of the pixels shown differ by more than 1')
        sys.exit(1)


if __name__ == '__main__':
    if sys.argv[1] == 'volume':
        make_volume(sys.argv[2], sys.argv[3], *[int(a) for a in sys.argv[4:8]])
    elif len(sys.argv) > 2 and sys.argv[2] == 'keep':
        np.save(sys.argv[3], np.load(sys.argv[1]))
    elif len(sys.argv) > 2 and sys.argv[2] == 'same':
        same(sys.argv[1], sys.argv[3])
    elif len(sys.argv) > 2 and sys.argv[2] == 'compare':
        compare(sys.argv[1], sys.argv[3], sys.argv[4])
    else:
        print('usage: see the head of volumepicture.py')
        sys.exit(2)
