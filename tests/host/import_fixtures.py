"""Folders for "orvane convert" as an importer, and the arrays that the
independent readers give for them, each saved as (1, z, y, x, channels).

Usage: import_fixtures.py <root>

  dicom/      series 7 (10 slices) and series 8 (6 slices) of study "ST1",
              files named img_<n>.dcm in an order unrelated to the slices
              (img_100.dcm, the first, is of series 7);
              dicom7.npy and dicom8.npy: pydicom's pixel arrays stacked by
              slice position.
  nifti/brain.nii.gz, a 16-bit volume; nifti.npy: nibabel's array.
  png/        slice_1.png ... slice_12.png and notes.txt; png.npy: PIL's
              arrays in the order of the numbers.
  channels/   ch_c0_z0.tif ... ch_c1_z5.tif; channels.npy: both channels,
              channel 0 first; channel1.npy: channel 1 alone.
"""

import os
import sys

import nibabel as nib
import numpy as np
import pydicom
import tifffile
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

ROOT = sys.argv[1]
rng = np.random.default_rng(1612)
CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2"


def folder(name):
    path = os.path.join(ROOT, name)
    os.makedirs(path, exist_ok=True)
    return path


def save(name, array):
    np.save(os.path.join(ROOT, name), array)


def dicom(path, series, instance, pixels, description):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.ImplementationClassUID = "1.2.3.4.5.6"
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = CT_IMAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.StudyID = "ST1"
    ds.SeriesNumber = series
    ds.SeriesDescription = description
    ds.InstanceNumber = instance
    ds.ImagePositionPatient = [0.0, 0.0, 2.5 * instance]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [0.5, 0.5]
    ds.SliceThickness = 2.5
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = pixels.shape
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.astype("<u2").tobytes()
    ds.save_as(path, write_like_original=False)


# DICOM: two series of one study, files numbered at random.
# The first name, img_100.dcm, is of series 7; the others interleave.
dicom_dir = folder("dicom")
for series, count, description, first in ((7, 10, "Axial", 100), (8, 6, "Coronal", 101)):
    names = first + 2 * np.arange(count)
    for name, instance in zip(names, rng.permutation(np.arange(1, count + 1))):
        pixels = rng.integers(0, 65536, size=(30, 40), dtype=np.uint16)
        dicom(os.path.join(dicom_dir, "img_%d.dcm" % name), series, int(instance), pixels, description)
for series in (7, 8):
    slices = []
    for name in os.listdir(dicom_dir):
        ds = pydicom.dcmread(os.path.join(dicom_dir, name))
        if int(ds.SeriesNumber) == series:
            slices.append((float(ds.ImagePositionPatient[2]), ds.pixel_array))
    stack = np.stack([pixels for _, pixels in sorted(slices, key=lambda s: s[0])])
    save("dicom%d.npy" % series, stack[np.newaxis, ..., np.newaxis])

# NIfTI: one gzip-compressed 16-bit volume.
volume = rng.integers(0, 65536, size=(50, 40, 20), dtype=np.uint16)
image = nib.Nifti1Image(volume, np.diag([0.8, 0.8, 2.0, 1.0]))
image.header.set_data_dtype(np.uint16)
path = os.path.join(folder("nifti"), "brain.nii.gz")
nib.save(image, path)
data = np.asanyarray(nib.load(path).dataobj)
save("nifti.npy", data.transpose(2, 1, 0)[np.newaxis, ..., np.newaxis])

# PNG: twelve planes, whose name order is not their number order.
png_dir = folder("png")
planes = []
for k in range(1, 13):
    plane = rng.integers(0, 256, size=(30, 50), dtype=np.uint8)
    Image.fromarray(plane, mode="L").save(os.path.join(png_dir, "slice_%d.png" % k))
for k in range(1, 13):
    planes.append(np.array(Image.open(os.path.join(png_dir, "slice_%d.png" % k))))
with open(os.path.join(png_dir, "notes.txt"), "w") as f:
    f.write("not an image\n")
save("png.npy", np.stack(planes)[np.newaxis, ..., np.newaxis])

# TIFF planes of two channels.
channel_dir = folder("channels")
stacks = []
for c in range(2):
    planes = rng.integers(0, 65536, size=(6, 30, 40), dtype=np.uint16)
    for z in range(6):
        tifffile.imwrite(os.path.join(channel_dir, "ch_c%d_z%d.tif" % (c, z)), planes[z])
    stacks.append(planes)
save("channels.npy", np.stack(stacks, axis=-1)[np.newaxis])
save("channel1.npy", stacks[1][np.newaxis, ..., np.newaxis])
