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
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

ROOT = sys.argv[1]
rng = np.random.default_rng(1612)
CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2"


def folder(name):
    path = os.path.join(ROOT, name)
    os.makedirs(path, exist_ok=True)
    return path


def save(name, array):
    np.save(os.path.join(ROOT, name), array)


def dicom(path, series, instance, pixels, description, syntax=ExplicitVRLittleEndian, uid=None, position=None,
          orientation=(1.0, 0.0, 0.0, 0.0, 1.0, 0.0)):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE
    meta.MediaStorageSOPInstanceUID = uid or generate_uid()
    meta.TransferSyntaxUID = syntax
    meta.ImplementationClassUID = "1.2.3.4.5.6"
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = CT_IMAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.StudyID = "ST1"
    ds.SeriesNumber = series
    ds.SeriesDescription = description
    ds.InstanceNumber = instance
    ds.ImagePositionPatient = list(position or (0.0, 0.0, 2.5 * instance))
    ds.ImageOrientationPatient = list(orientation)
    ds.PixelSpacing = [0.5, 0.5]
    ds.SliceThickness = 2.5
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = pixels.shape
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    # pydicom writes pixel bytes as given.
    ds.PixelData = pixels.astype("<u2" if ds.is_little_endian else ">u2").tobytes()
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

# DICOM: a series turned part-way: t_1.dcm ... t_4.dcm axial, t_5.dcm ...
# t_7.dcm coronal (rows along x, columns along -z: the normal is +y), one
# series of study "ST1" numbered 1 to 7. turned_axial.npy and
# turned_coronal.npy: pydicom's arrays of each orientation, stacked by
# position along its normal.
turned = folder("turned")
coronal = (1.0, 0.0, 0.0, 0.0, 0.0, -1.0)
for k in range(1, 8):
    dicom(os.path.join(turned, "t_%d.dcm" % k), 4, k, rng.integers(0, 65536, size=(30, 40), dtype=np.uint16),
          "Turned", position=(0.0, 0.0, 2.0 * (5 - k)) if k <= 4 else (0.0, 3.0 * (9 - k), 0.0),
          orientation=(1.0, 0.0, 0.0, 0.0, 1.0, 0.0) if k <= 4 else coronal)
for name, wanted in (("axial", (1.0, 0.0, 0.0, 0.0, 1.0, 0.0)), ("coronal", coronal)):
    files = [pydicom.dcmread(os.path.join(turned, n)) for n in sorted(os.listdir(turned))]
    files = [ds for ds in files if tuple(float(v) for v in ds.ImageOrientationPatient) == wanted]
    normal = np.cross(wanted[:3], wanted[3:])
    files.sort(key=lambda ds: float(np.dot(np.array(ds.ImagePositionPatient, float), normal)))
    save("turned_%s.npy" % name, np.stack([ds.pixel_array for ds in files])[np.newaxis, ..., np.newaxis])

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

# DICOM: studies that share series number 1. ct_1.dcm is pydicom's CT_small;
# ct_2.dcm the next slice of its series; ct_small.dcm of the same series but
# 64 x 64; ct_other.dcm of another study with the same study ID; a_dose.dcm
# (first by name) a 32-bit dose grid and b_mr.dcm an MR slice of two more
# studies. studies.npy: the CT series as pydicom reads it, by slice position,
# its signed samples as offset binary (+32768).
from pydicom.data import get_testdata_file

studies = folder("studies")
ct = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
ct.save_as(os.path.join(studies, "ct_1.dcm"))
for name, instance, dz, shift, study in (("ct_2.dcm", 2, 5.0, 7, None), ("ct_other.dcm", 3, 10.0, 11, generate_uid())):
    ds = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
    ds.InstanceNumber = instance
    ds.SOPInstanceUID = generate_uid()
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.ImagePositionPatient = [ds.ImagePositionPatient[0], ds.ImagePositionPatient[1],
                               float(ds.ImagePositionPatient[2]) + dz]
    ds.PixelData = (ds.pixel_array + shift).astype("<i2").tobytes()
    if study:
        ds.StudyInstanceUID = study
    ds.save_as(os.path.join(studies, name))
small = pydicom.dcmread(get_testdata_file("CT_small.dcm"))
corner = small.pixel_array[:64, :64]
small.InstanceNumber = 4
small.SOPInstanceUID = generate_uid()
small.Rows, small.Columns = 64, 64
small.PixelData = corner.astype("<i2").tobytes()
small.save_as(os.path.join(studies, "ct_small.dcm"))
pydicom.dcmread(get_testdata_file("rtdose.dcm")).save_as(os.path.join(studies, "a_dose.dcm"))
pydicom.dcmread(get_testdata_file("MR_small.dcm")).save_as(os.path.join(studies, "b_mr.dcm"))
series = sorted((float(pydicom.dcmread(os.path.join(studies, n)).ImagePositionPatient[2]),
                 pydicom.dcmread(os.path.join(studies, n)).pixel_array) for n in ("ct_1.dcm", "ct_2.dcm"))
save("studies.npy", np.stack([(p.astype(np.int32) + 32768).astype(np.uint16) for _, p in series])[np.newaxis, ...,
                                                                                                   np.newaxis])

# Damaged inputs, each of which must fail the conversion: a one-page TIFF
# cut after its first 100 KB, inside its pixels (its directory comes first,
# so its chain is whole), a DICOM series whose third slice is cut inside its
# pixels, a NIfTI volume cut inside its data, an NRRD header whose data file
# is cut short, and a ".nii" of 7 bytes.
damaged = folder("damaged")
tifffile.imwrite(os.path.join(damaged, "stack.tif"), rng.integers(0, 256, size=(1024, 300), dtype=np.uint8))
with open(os.path.join(damaged, "stack.tif"), "r+b") as f:
    f.truncate(100 * 1024)
cut_series = folder("damaged/series")
for k in range(1, 5):
    dicom(os.path.join(cut_series, "s_%d.dcm" % k), 3, k, rng.integers(0, 65536, size=(30, 40), dtype=np.uint16),
          "Cut")
with open(os.path.join(cut_series, "s_3.dcm"), "r+b") as f:
    f.truncate(os.path.getsize(os.path.join(cut_series, "s_3.dcm")) - 1000)
nib.save(nib.Nifti1Image(rng.integers(0, 65536, size=(50, 40, 20), dtype=np.uint16), np.eye(4)),
         os.path.join(damaged, "cut.nii"))
with open(os.path.join(damaged, "cut.nii"), "r+b") as f:
    f.truncate(os.path.getsize(os.path.join(damaged, "cut.nii")) // 2)
with open(os.path.join(damaged, "volume.raw"), "wb") as f:
    f.write(rng.integers(0, 65536, size=(20, 40, 50), dtype=np.uint16).tobytes()[:50000])
with open(os.path.join(damaged, "volume.nhdr"), "w") as f:
    f.write("NRRD0004\ntype: uint16\ndimension: 3\nsizes: 50 40 20\nendian: little\nencoding: raw\n"
            "data file: volume.raw\n")
with open(os.path.join(damaged, "seven.nii"), "wb") as f:
    f.write(b"1234567")

# Copies of one image (one SOP Instance UID). copies/: image A, instance 1,
# as a_cut.dcm (explicit little endian cut inside its pixels), b_explicit.dcm,
# c_implicit.dcm and d_big.dcm (explicit big endian), beside image B,
# instance 2, in e_second.dcm; copies.npy: A and B as pydicom reads them.
# copies_cut/: every copy of image A cut (a_cut1.dcm, a_cut2.dcm) beside
# b_second.dcm. pydicom_mr/: pydicom's MR_small.dcm with the eight files that
# repeat its image; mr.npy: MR_small as offset binary (+32768).
def cut(path):
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) - 1000)


copies = folder("copies")
a_uid, b_uid = generate_uid(), generate_uid()
a = rng.integers(0, 65536, size=(30, 40), dtype=np.uint16)
b = rng.integers(0, 65536, size=(30, 40), dtype=np.uint16)
for name, syntax in (("a_cut.dcm", ExplicitVRLittleEndian), ("b_explicit.dcm", ExplicitVRLittleEndian),
                     ("c_implicit.dcm", ImplicitVRLittleEndian), ("d_big.dcm", ExplicitVRBigEndian)):
    dicom(os.path.join(copies, name), 5, 1, a, "Copies", syntax, a_uid)
    assert np.array_equal(pydicom.dcmread(os.path.join(copies, name)).pixel_array, a)
cut(os.path.join(copies, "a_cut.dcm"))
dicom(os.path.join(copies, "e_second.dcm"), 5, 2, b, "Copies", uid=b_uid)
save("copies.npy", np.stack([pydicom.dcmread(os.path.join(copies, n)).pixel_array
                             for n in ("b_explicit.dcm", "e_second.dcm")])[np.newaxis, ..., np.newaxis])
with open(os.path.join(ROOT, "copies_uid.txt"), "w") as f:
    f.write(a_uid)
copies_cut = folder("copies_cut")
for name in ("a_cut1.dcm", "a_cut2.dcm"):
    dicom(os.path.join(copies_cut, name), 5, 1, a, "Copies", uid=a_uid)
    cut(os.path.join(copies_cut, name))
dicom(os.path.join(copies_cut, "b_second.dcm"), 5, 2, b, "Copies", uid=b_uid)

mr = folder("pydicom_mr")
for name in ("MR_small.dcm", "MR_small_RLE.dcm", "MR_small_bigendian.dcm", "MR_small_expb.dcm",
             "MR_small_implicit.dcm", "MR_small_jp2klossless.dcm", "MR_small_jpeg_ls_lossless.dcm",
             "MR_small_padded.dcm", "MR_truncated.dcm"):
    with open(get_testdata_file(name), "rb") as source, open(os.path.join(mr, name), "wb") as target:
        target.write(source.read())
small = pydicom.dcmread(os.path.join(mr, "MR_small.dcm")).pixel_array
save("mr.npy", (small.astype(np.int32) + 32768).astype(np.uint16)[np.newaxis, np.newaxis, ..., np.newaxis])

# TIFF directory chains. chain/whole.tif: 40 planes of 96 x 88 uint16 by
# tifffile, whose directories after the first follow the pixels;
# chain.npy: tifffile's array. Copies of it cut at two thirds of its length
# (cut_two_thirds.tif), at the start of directory 2 and of directory 39
# (cut_early.tif, cut_late.tif) and inside directory 20 (cut_in_dir.tif);
# no name holds digits, which would make series of them. loop.tif, whose directory 9 points back to directory 3;
# short.tif, whose chain ends after directory 29 while its description
# states 40 planes (short.npy: the 30 pages tifffile reads); padded.tif, whole with 4099 bytes after it.
import logging
import shutil
import struct

# tifffile logs each cut it meets.
logging.getLogger("tifffile").setLevel(logging.ERROR)

chain = folder("chain")
whole = os.path.join(chain, "whole.tif")
tifffile.imwrite(whole, rng.integers(0, 65536, size=(40, 96, 88), dtype=np.uint16))
save("chain.npy", tifffile.imread(whole)[np.newaxis, ..., np.newaxis])
with tifffile.TiffFile(whole) as tif:
    directories = [(page.offset, len(page.tags)) for page in tif.pages]
whole_size = os.path.getsize(whole)


def chain_copy(name, length=None, next_of=None, points_to=0):
    path = os.path.join(chain, name)
    shutil.copy(whole, path)
    with open(path, "r+b") as f:
        if length is not None:
            f.truncate(length)
        if next_of is not None:
            offset, tags = directories[next_of]
            f.seek(offset + 2 + 12 * tags)
            f.write(struct.pack("<I", points_to))
    return path


for name, length, pages in (("cut_two_thirds.tif", whole_size * 2 // 3, 1),
                            ("cut_early.tif", directories[2][0], 2),
                            ("cut_late.tif", directories[39][0], 39)):
    with tifffile.TiffFile(chain_copy(name, length)) as tif:
        assert len(tif.pages) == pages, (name, len(tif.pages))
chain_copy("cut_in_dir.tif", directories[20][0] + 50)
chain_copy("loop.tif", next_of=9, points_to=directories[3][0])
with tifffile.TiffFile(chain_copy("short.tif", next_of=29)) as tif:
    # The pages tifffile finds: 30 of the 40 the description states.
    save("short.npy", np.stack([page.asarray() for page in tif.pages])[np.newaxis, ..., np.newaxis])
with open(chain_copy("padded.tif"), "ab") as f:
    f.write(rng.integers(0, 256, size=4099, dtype=np.uint8).tobytes())
