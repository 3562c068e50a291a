"""What `orvane render --view SIDE` of a scan should show, as numpy computes
it from the NIfTI file: the scan's voxels (with their spacing) seen through a
narrow perspective camera as sideview.py casts it, at a distance the test does
not know exactly (tried over a range of half depths).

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
import sideview
from PIL import Image
from scipy.stats import spearmanr
from skimage.filters import threshold_otsu

# Camera distances tried, in half depths of the volume along the view.
RATIOS = (4, 8, 16, 32)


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
    obj = sideview.seen(inside.astype(np.float32), side)
    seen_spacing = sideview.seen_spacing(spacing, side)
    # Half the depth along the view, in the spacing's unit.
    depth = obj.shape[1] * seen_spacing[1] / 2
    best = None
    for ratio in RATIOS:
        silhouette = sideview.cast_box(obj, seen_spacing, h, w, ratio * depth, 'max', 128) > 0
        drawn = picture >= 0.2 * np.percentile(picture[silhouette], 99)
        iou = (drawn & silhouette).sum() / max((drawn | silhouette).sum(), 1)
        if best is None or iou > best[0]:
            best = (iou, ratio, silhouette)
    iou, ratio, silhouette = best
    low = np.percentile(volume[volume > volume.min()], 30)
    windowed = np.clip((volume - low) / (volume.max() - low), 0, 1).astype(np.float32)
    values = sideview.seen(windowed, side)
    projection = sideview.cast_box(values, seen_spacing, h, w, ratio * depth, 'sum', 128)
    rho = spearmanr(picture[silhouette], projection[silhouette]).correlation
    print('%s from the %s: IoU %.3f at %d half depths, rank correlation %.3f' %
          (nifti.split('/')[-1], side, iou, ratio, rho))
    return iou, rho
