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
    # Each step is a plane of the volume; a pixel's row fixes its voxel row
    # and its column its voxel column, so each step gathers rows x columns.
    # The voxel nearest a point is floor(c + 0.5) where every coordinate is
    # within [0, n - 1], else 0: what scipy's map_coordinates(order=0,
    # mode='constant', cval=0) samples (compared point for point, edges and
    # halves included), at a fraction of its time.
    hu, ha, hr = [n * s / 2 for n, s in zip(volume.shape, spacing)]
    tangent = 1.05 * max(hu, hr * h / w) / (distance - ha)
    up = (1 - 2 * (np.arange(h) + 0.5) / h) * tangent
    right = (2 * (np.arange(w) + 0.5) / w - 1) * tangent * w / h
    out = np.zeros((h, w))

    def nearest(c, n):
        inside = (c >= 0) & (c <= n - 1)
        return inside, np.floor(c[inside] + 0.5).astype(np.intp)

    for along in np.linspace(distance - ha, distance + ha, steps):
        v = np.zeros((h, w), volume.dtype)
        depth = (along - distance + ha) / spacing[1] - 0.5
        if 0 <= depth <= volume.shape[1] - 1:
            rows, r = nearest((hu + up * along) / spacing[0] - 0.5, volume.shape[0])
            cols, c = nearest((hr + right * along) / spacing[2] - 0.5, volume.shape[2])
            plane = volume[:, int(np.floor(depth + 0.5)), :]
            v[np.ix_(rows, cols)] = plane[np.ix_(r, c)]
        out = np.maximum(out, v) if reduce == 'max' else out + v
    return out


def cast(volume, h, w, distance):
    return cast_box(volume, (1.0, 1.0, 1.0), h, w, distance)


# Camera distances tried, in half sizes of the volume.
RATIOS = range(8, 17, 2)
