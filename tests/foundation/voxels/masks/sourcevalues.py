"""Signed and unsigned sources whose values an image export must give back.

Usage:
  sourcevalues.py make DIR
      int16.nii, int8.nii, uint16.nii (nibabel), int16.mrc (mrcfile), ct12/
      (a signed 12-bit CT series) and ct16/ (a signed 16-bit one, pydicom),
      each 9 x 7 x 5 voxels.
  sourcevalues.py check DIR SOURCE FOLDER
      The exported planes FOLDER/*_C-1_Z-*.tiff (tifffile) stacked against
      the source's stored values as nibabel, mrcfile and pydicom read them:
      values and sample type. Prints "ok" or what differs.
"""

import glob
import os
import sys

import numpy as np

NX, NY, NZ = 9, 7, 5


def values(dtype, low, high, seed):
    rng = np.random.default_rng(seed)
    data = rng.integers(low, high, size=(NZ, NY, NX), endpoint=True).astype(dtype)
    data.flat[:3] = [low, 0, high]
    return data


def make(d):
    import mrcfile
    import nibabel as nib
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid

    def nifti(name, data):
        image = nib.Nifti1Image(data.transpose(2, 1, 0), np.eye(4))
        image.header.set_data_dtype(data.dtype)
        nib.save(image, os.path.join(d, name))

    nifti("int16.nii", values(np.int16, -32768, 32767, 1))
    nifti("int8.nii", values(np.int8, -128, 127, 2))
    nifti("uint16.nii", values(np.uint16, 0, 65535, 3))
    with mrcfile.new(os.path.join(d, "int16.mrc"), overwrite=True) as mrc:
        mrc.set_data(values(np.int16, -610, 30393, 4))

    def series(name, data, bits):
        folder = os.path.join(d, name)
        os.makedirs(folder, exist_ok=True)
        study, uid = generate_uid(), generate_uid()
        for k in range(NZ):
            meta = FileMetaDataset()
            meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
            meta.MediaStorageSOPInstanceUID = generate_uid()
            meta.TransferSyntaxUID = ExplicitVRLittleEndian
            ds = Dataset()
            ds.file_meta = meta
            ds.preamble = b"\0" * 128
            ds.is_little_endian, ds.is_implicit_VR = True, False
            ds.SOPClassUID = meta.MediaStorageSOPClassUID
            ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
            ds.StudyInstanceUID, ds.SeriesInstanceUID = study, uid
            ds.Modality = "CT"
            ds.InstanceNumber = k + 1
            ds.ImagePositionPatient = [0.0, 0.0, 2.0 * k]
            ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
            ds.PixelSpacing = [0.5, 0.5]
            ds.SliceThickness = 2.0
            ds.RescaleIntercept = 0
            ds.RescaleSlope = 1
            ds.SamplesPerPixel = 1
            ds.PhotometricInterpretation = "MONOCHROME2"
            ds.Rows, ds.Columns = NY, NX
            ds.BitsAllocated = 16
            ds.BitsStored = bits
            ds.HighBit = bits - 1
            ds.PixelRepresentation = 1
            ds.PixelData = data[k].astype("<i2").tobytes()
            pydicom.dcmwrite(os.path.join(folder, "slice%02d.dcm" % k), ds, write_like_original=False)

    series("ct12", values(np.int16, -1024, 2000, 5), 12)
    series("ct16", values(np.int16, -2000, 3000, 6), 16)


def source(d, name):
    """(z, y, x) values and their type, as the independent readers give them."""
    path = os.path.join(d, name)
    if name.endswith(".nii"):
        import nibabel as nib
        raw = np.asanyarray(nib.load(path).dataobj.get_unscaled())
        return raw.transpose(2, 1, 0)
    if name.endswith(".mrc"):
        import mrcfile
        with mrcfile.open(path) as mrc:
            return np.array(mrc.data)
    import pydicom
    slices = [pydicom.dcmread(f) for f in sorted(glob.glob(os.path.join(path, "*.dcm")))]
    slices.sort(key=lambda s: float(s.ImagePositionPatient[2]))
    return np.stack([s.pixel_array for s in slices])


def check(d, name, folder):
    import tifffile
    want = source(d, name)
    files = sorted(glob.glob(os.path.join(folder, "*_C-1_Z-*.tiff")))
    if len(files) != want.shape[0]:
        return "%d files for %d planes" % (len(files), want.shape[0])
    got = np.stack([tifffile.imread(f) for f in files])
    if got.dtype != want.dtype:
        return "sample type %s, the source's is %s" % (got.dtype, want.dtype)
    if got.shape != want.shape:
        return "shape %s, the source's is %s" % (got.shape, want.shape)
    wrong = np.argwhere(got != want)
    if len(wrong):
        z, y, x = wrong[0]
        return "%d values differ, first at (%d, %d, %d): %d, the source's %d" % (
            len(wrong), x, y, z, got[z, y, x], want[z, y, x])
    return "ok"


if sys.argv[1] == "make":
    make(sys.argv[2])
else:
    print(check(*sys.argv[2:5]))
