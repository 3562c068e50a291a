"""A ball of radius 8 mm scanned with 0.5 x 0.5 mm pixels and 2 mm slices,
written as each format would carry it, with what independent readers say of
each file.

Usage: ballscans.py <root>

  ball.nii         NIfTI (nibabel), millimetres, an oblique sform
  ball.tif         ImageJ hyperstack (tifffile), "spacing" 2 and unit "mm"
  ball.nrrd        NRRD written here: "spacings" and "units"
  ball.mrc         MRC (mrcfile), voxel size in angstrom
  dicom/           one CT series (pydicom): Pixel Spacing 0.5, positions 2 mm
                   apart along the normal of a tilted plane while Slice
                   Thickness says 3, Rescale Slope 0.5 and Intercept -1024
  expected.json    per file: voxel size, unit, and for NIfTI nibabel's
                   get_best_affine(), for DICOM the rescale values and the
                   matrix from the position, orientation and spacing tags
  ball.npy         the volume as (z, y, x)
"""

import json
import os
import sys

import mrcfile
import nibabel as nib
import numpy as np
import pydicom
import tifffile
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

ROOT = sys.argv[1]
os.makedirs(ROOT, exist_ok=True)
PIXEL, SLICE, RADIUS = 0.5, 2.0, 8.0
NX = NY = 56
NZ = 14

z, y, x = np.meshgrid(
    (np.arange(NZ) + 0.5 - NZ / 2) * SLICE,
    (np.arange(NY) + 0.5 - NY / 2) * PIXEL,
    (np.arange(NX) + 0.5 - NX / 2) * PIXEL,
    indexing="ij",
)
ball = np.where(x * x + y * y + z * z <= RADIUS * RADIUS, 200, 0).astype(np.uint8)
np.save(os.path.join(ROOT, "ball.npy"), ball)
expected = {}

# NIfTI: a sform turned 20 degrees about z, so the stored orientation is not
# the diagonal of the sizes.
angle = np.radians(20.0)
rotation = np.array([[np.cos(angle), -np.sin(angle), 0], [np.sin(angle), np.cos(angle), 0], [0, 0, 1]])
affine = np.eye(4)
affine[:3, :3] = rotation @ np.diag([PIXEL, PIXEL, SLICE])
affine[:3, 3] = [-14.0, 7.5, 30.0]
image = nib.Nifti1Image(ball.transpose(2, 1, 0), affine)
image.header.set_xyzt_units("mm", "sec")
image.set_sform(affine, code=1)
nib.save(image, os.path.join(ROOT, "ball.nii"))
loaded = nib.load(os.path.join(ROOT, "ball.nii"))
expected["ball.nii"] = {
    "size": [float(v) for v in loaded.header.get_zooms()[:3]],
    "unit": "mm",
    "affine": loaded.header.get_best_affine().tolist(),
}

# ImageJ TIFF: the plane size in the resolution tags (pixels per mm), the
# slice distance in the description's "spacing".
tifffile.imwrite(
    os.path.join(ROOT, "ball.tif"),
    ball,
    imagej=True,
    resolution=(1.0 / PIXEL, 1.0 / PIXEL),
    metadata={"spacing": SLICE, "unit": "mm", "axes": "ZYX"},
)
with tifffile.TiffFile(os.path.join(ROOT, "ball.tif")) as tif:
    page = tif.pages[0]
    xres = page.tags["XResolution"].value
    yres = page.tags["YResolution"].value
    expected["ball.tif"] = {
        "size": [xres[1] / xres[0], yres[1] / yres[0], float(tif.imagej_metadata["spacing"])],
        "unit": tif.imagej_metadata["unit"],
    }

# NRRD: raw data after a header of spacings and units.
with open(os.path.join(ROOT, "ball.nrrd"), "wb") as f:
    f.write(
        b"NRRD0004\ntype: uint8\ndimension: 3\nsizes: %d %d %d\n"
        b"spacings: %g %g %g\nunits: \"mm\" \"mm\" \"mm\"\nencoding: raw\n\n"
        % (NX, NY, NZ, PIXEL, PIXEL, SLICE)
    )
    f.write(ball.tobytes())
expected["ball.nrrd"] = {"size": [PIXEL, PIXEL, SLICE], "unit": "mm"}

# MRC: voxel size in angstrom (mrcfile writes the cell from it).
with mrcfile.new(os.path.join(ROOT, "ball.mrc"), overwrite=True) as mrc:
    mrc.set_data(ball)
    mrc.voxel_size = (PIXEL * 1e7, PIXEL * 1e7, SLICE * 1e7)
with mrcfile.open(os.path.join(ROOT, "ball.mrc")) as mrc:
    size = mrc.voxel_size
    expected["ball.mrc"] = {"size": [float(size.x), float(size.y), float(size.z)], "unit": "\u00c5"}

# DICOM: slices 2 mm apart along the normal of a tilted plane; the thickness
# tag says 3 mm, which is not the spacing.
CT = "1.2.840.10008.5.1.4.1.1.2"
series_uid, study_uid = generate_uid(), generate_uid()
row = np.array([1.0, 0.0, 0.0])
column = np.array([0.0, np.cos(np.radians(10.0)), np.sin(np.radians(10.0))])
normal = np.cross(row, column)
os.makedirs(os.path.join(ROOT, "dicom"), exist_ok=True)
# value = 0.5 * stored - 1024: air (-1024) around soft tissue (100)
stored = np.where(ball > 0, 2248, 0).astype(np.uint16)
for k in range(NZ):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.ImplementationClassUID = "1.2.3.4.5.6"
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = CT
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study_uid, series_uid
    ds.Modality = "CT"
    ds.StudyID = "BALL"
    ds.SeriesNumber = 3
    ds.InstanceNumber = k + 1
    position = np.array([-14.0, -14.0, 40.0]) + SLICE * k * normal
    ds.ImagePositionPatient = [round(float(v), 4) for v in position]
    ds.ImageOrientationPatient = [float(v) for v in np.concatenate([row, column])]
    ds.PixelSpacing = [PIXEL, PIXEL]
    ds.SliceThickness = 3.0
    ds.RescaleIntercept = -1024
    ds.RescaleSlope = 0.5
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = NY, NX
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.PixelData = stored[k].astype("<u2").tobytes()
    ds.save_as(os.path.join(ROOT, "dicom", "slice_%02d.dcm" % k), write_like_original=False)
first = pydicom.dcmread(os.path.join(ROOT, "dicom", "slice_00.dcm"))
second = pydicom.dcmread(os.path.join(ROOT, "dicom", "slice_01.dcm"))
gap = float(np.dot(np.array(second.ImagePositionPatient, float) - np.array(first.ImagePositionPatient, float), normal))
# The voxel-to-patient matrix in NIfTI's axes (x and y of DICOM's LPS
# negated): columns along the row, along the column, along the normal.
row_step = np.array(first.ImageOrientationPatient[:3], float) * float(first.PixelSpacing[1])
column_step = np.array(first.ImageOrientationPatient[3:], float) * float(first.PixelSpacing[0])
to_patient = np.eye(4)
to_patient[:3, 0], to_patient[:3, 1], to_patient[:3, 2] = row_step, column_step, normal * gap
to_patient[:3, 3] = np.array(first.ImagePositionPatient, float)
to_patient[:2] *= -1
expected["dicom"] = {
    "size": [float(first.PixelSpacing[1]), float(first.PixelSpacing[0]), round(gap, 4)],
    "unit": "mm",
    "rescale": [float(first.RescaleIntercept), float(first.RescaleSlope)],
    "affine": to_patient.tolist(),
}

with open(os.path.join(ROOT, "expected.json"), "w") as f:
    json.dump(expected, f, indent=1)
