"""What `orvane render --view SIDE` of a scan should show, as numpy computes
it from the NIfTI file: the scan's voxels (with their spacing) seen through a
narrow perspective camera on the axis through the volume's centre, its view
holding the near face with 5 % to spare, at a distance the test does not know
exactly (tried over a range of half depths).

check(nifti, picture, side): prints and returns the IoU of the picture's
pixels at least a fifth as bright as the brightest tissue with the object's
silhouette (the best over the distances), and the rank correlation, inside
the silhouette, of the picture with the sum of the scan's values through the
same camera, windowed as the automatic window documents it (the darkest 30 %
of the values above the lowest black, the largest white). The object: the
voxels above Otsu's threshold when a background of zeros surrounds it (a
masked fMRI run), every voxel when there is none (a crop of a head)."""

import numpy as np
import nibabel as nib
from PIL import Image
from scipy.ndimage import map_coordinates
from scipy.stats import spearmanr
from skimage.filters import threshold_otsu

# Camera distances tried, in half depths of the volume along the view.
RATIOS = (4, 8, 16, 32)


def seen(volume, spacing, side):
    # (z, y, x) to (up, away from the camera, right), spacings alike.
    sz, sy, sx = spacing
    return {'front': (volume, (sz, sy, sx)),
            'left': (volume.transpose(0, 2, 1)[:, :, ::-1], (sz, sx, sy)),
            'top': (volume.transpose(1, 0, 2)[:, ::-1, :], (sy, sz, sx))}[side]


def cast(volume, spacing, h, w, ratio, reduce):
    # Nearest voxel, 128 steps through the depth, 0 outside.
    hu, ha, hr = [n * s / 2 for n, s in zip(volume.shape, spacing)]
    distance = ratio * ha
    tangent = 1.05 * max(hu, hr * h / w) / (distance - ha)
    rows, cols = np.mgrid[0:h, 0:w]
    up = (1 - 2 * (rows + 0.5) / h) * tangent
    right = (2 * (cols + 0.5) / w - 1) * tangent * w / h
    out = np.zeros((h, w))
    for along in np.linspace(distance - ha, distance + ha, 128):
        coords = [((hu + up * along) / spacing[0] - 0.5).ravel(),
                  np.full(h * w, (along - distance + ha) / spacing[1] - 0.5),
                  ((hr + right * along) / spacing[2] - 0.5).ravel()]
        v = map_coordinates(volume, coords, order=0, mode='constant', cval=0).reshape(h, w)
        out = np.maximum(out, v) if reduce == 'max' else out + v
    return out


def check(nifti, picture_path, side):
    image = nib.load(nifti)
    data = np.asarray(image.dataobj, dtype=np.float64)
    if data.ndim == 4:
        data = data[..., 0]
    spacing = tuple(float(s) for s in image.header.get_zooms()[:3])[::-1]
    volume = data.transpose(2, 1, 0)
    if (volume == 0).mean() > 0.25:
        inside = volume > threshold_otsu(volume)
    else:
        inside = np.ones(volume.shape, bool)
    picture = np.asarray(Image.open(picture_path).convert('RGB')).astype(np.float64).max(axis=2)
    h, w = picture.shape
    obj, obj_spacing = seen(inside.astype(np.float32), spacing, side)
    best = None
    for ratio in RATIOS:
        silhouette = cast(obj, obj_spacing, h, w, ratio, 'max') > 0
        drawn = picture >= 0.2 * np.percentile(picture[silhouette], 99)
        iou = (drawn & silhouette).sum() / max((drawn | silhouette).sum(), 1)
        if best is None or iou > best[0]:
            best = (iou, ratio, silhouette)
    iou, ratio, silhouette = best
    low = np.percentile(volume[volume > volume.min()], 30)
    windowed = np.clip((volume - low) / (volume.max() - low), 0, 1).astype(np.float32)
    values, value_spacing = seen(windowed, spacing, side)
    projection = cast(values, value_spacing, h, w, ratio, 'sum')
    rho = spearmanr(picture[silhouette], projection[silhouette]).correlation
    print('%s from the %s: IoU %.3f at %d half depths, rank correlation %.3f' %
          (nifti.split('/')[-1], side, iou, ratio, rho))
    return iou, rho
