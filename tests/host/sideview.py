"""What `orvane render --view SIDE` shows of a volume, as numpy computes it:
the camera is a narrow perspective one on the axis through the volume's
centre, its view holding the volume's near face with 5 % to spare, at a
distance the test does not know exactly (tried over a range).

seen(volume, view): the (z, y, x) volume turned into (up, away from the
camera, right); seen_spacing(spacing, view) turns its (z, y, x) voxel
spacing alike.
cast(seen, h, w, distance): for a cube of n^3 voxels, the largest value
along each pixel's ray (nearest voxel, 256 steps, 0 outside) for a camera
`distance` voxels from the centre.
cast_box(seen, spacing, h, w, distance, reduce, steps): the same for any box
with its voxels' spacing, `distance` in the spacing's unit, the largest
value ('max') or the sum ('sum') along the ray."""

import numpy as np
from scipy.ndimage import map_coordinates


def seen(volume, view):
    return {'front': volume,
            'back': volume[:, ::-1, ::-1],
            'left': volume.transpose(0, 2, 1)[:, :, ::-1],
            'right': volume.transpose(0, 2, 1)[:, ::-1, :],
            'top': volume.transpose(1, 0, 2)[:, ::-1, :],
            'bottom': volume.transpose(1, 0, 2)[:, :, ::-1]}[view]


def seen_spacing(spacing, view):
    sz, sy, sx = spacing
    if view in ('front', 'back'):
        return (sz, sy, sx)
    if view in ('left', 'right'):
        return (sz, sx, sy)
    return (sy, sz, sx)


def cast_box(volume, spacing, h, w, distance, reduce='max', steps=256):
    hu, ha, hr = [n * s / 2 for n, s in zip(volume.shape, spacing)]
    tangent = 1.05 * max(hu, hr * h / w) / (distance - ha)
    rows, cols = np.mgrid[0:h, 0:w]
    up = (1 - 2 * (rows + 0.5) / h) * tangent
    right = (2 * (cols + 0.5) / w - 1) * tangent * w / h
    out = np.zeros((h, w))
    for along in np.linspace(distance - ha, distance + ha, steps):
        coords = [((hu + up * along) / spacing[0] - 0.5).ravel(),
                  np.full(h * w, (along - distance + ha) / spacing[1] - 0.5),
                  ((hr + right * along) / spacing[2] - 0.5).ravel()]
        v = map_coordinates(volume, coords, order=0, mode='constant', cval=0).reshape(h, w)
        out = np.maximum(out, v) if reduce == 'max' else out + v
    return out


def cast(volume, h, w, distance):
    return cast_box(volume, (1.0, 1.0, 1.0), h, w, distance)


# Camera distances tried, in half sizes of the volume.
RATIOS = range(8, 17, 2)
