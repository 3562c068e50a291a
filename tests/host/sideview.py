"""What `orvane render --view SIDE` shows of a cube volume of n^3 voxels, as
numpy computes it: the camera is a narrow perspective one on the axis through
the volume's centre, its view holding the volume's near face with 5 % to
spare, at a distance the test does not know exactly (tried over a range).

seen(volume, view): the (z, y, x) volume turned into (up, away from the
camera, right).
cast(seen, h, w, distance): the largest value along each pixel's ray
(nearest voxel, 256 steps, 0 outside) for a camera `distance` voxels from
the centre."""

import numpy as np
from scipy.ndimage import map_coordinates


def seen(volume, view):
    return {'front': volume,
            'back': volume[:, ::-1, ::-1],
            'left': volume.transpose(0, 2, 1)[:, :, ::-1],
            'right': volume.transpose(0, 2, 1)[:, ::-1, :],
            'top': volume.transpose(1, 0, 2)[:, ::-1, :],
            'bottom': volume.transpose(1, 0, 2)[:, :, ::-1]}[view]


def cast(volume, h, w, distance):
    half = volume.shape[0] / 2
    tangent = 1.05 * max(half, half * h / w) / (distance - half)
    rows, cols = np.mgrid[0:h, 0:w]
    up = (1 - 2 * (rows + 0.5) / h) * tangent
    right = (2 * (cols + 0.5) / w - 1) * tangent * w / h
    out = np.zeros((h, w), np.float32)
    for along in np.linspace(distance - half, distance + half, 256):
        coords = [(half + up * along - 0.5).ravel(), np.full(h * w, along - distance + half - 0.5),
                  (half + right * along - 0.5).ravel()]
        out = np.maximum(out, map_coordinates(volume, coords, order=0, mode='constant', cval=0).reshape(h, w))
    return out


# Camera distances tried, in half sizes of the volume.
RATIOS = range(8, 17, 2)
