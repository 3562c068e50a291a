"""Folders for the import analysis: DICOM series written with pydicom, and a
folder of randomly numbered file names with the order numpy-free Python gives
them.

Usage: import_folders.py <root>

Writes under <root>:
  study/     series 3 (IM1 ... IM13, one instance number twice) and series 4
             (SER4_1 ... SER4_4) of study "S1", series 1 of study "S2"
             (OTHER1, OTHER2) and a text file README; no file has an extension.
  noindex/   NOIDX (series 3 of "S1" without an instance number) beside
             N1 ... N3 (series 3, numbered).
  dcm/       slice_1.dcm ... slice_3.dcm (series 5) and bad.dcm (not DICOM).
  uid/       series 6 under names of every kind a DICOM file comes with:
             1.2.840.10008.7, 1.2.840.10008.8, MR.1.2.840.10008.9, IM0003 and
             x.dcm, beside notes.txt.
  copies/    C1 ... C3, one image (one SOP Instance UID, instance number 1),
             and C4 (instance number 2), series 7.
  nouid/     U1 and U2 (instance number 1) and U3 (2) without SOP Instance
             UIDs, series 8.
  random/    r<a>_s<b>.tif names, counters with random leading zeros.
and random.json: {"byS": [...], "byR": [...]}: the random names ordered by
(value of s, value of r, text of s, text of r) and by (value of r, value of s,
text of r, text of s).

Every file's times are set an hour back, so no listing waits for it to settle.
"""

import json
import os
import random
import sys
import time

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

ROOT = sys.argv[1]
CT_IMAGE = "1.2.840.10008.5.1.4.1.1.2"
PAST = time.time() - 3600


def settle(path):
    os.utime(path, (PAST, PAST))


def folder(name):
    path = os.path.join(ROOT, name)
    os.makedirs(path, exist_ok=True)
    return path


def dicom(path, study, series, instance, description="Axial2", uid=None):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE
    meta.MediaStorageSOPInstanceUID = generate_uid() if uid is None else uid
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.ImplementationClassUID = "1.2.3.4.5.6"
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = CT_IMAGE
    if meta.MediaStorageSOPInstanceUID:
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.SeriesDescription = description
    ds.StudyID = study
    ds.SeriesNumber = series
    if instance is not None:
        ds.InstanceNumber = instance
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = 2
    ds.Columns = 2
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 0
    ds.PixelData = np.arange(4, dtype="<u2").tobytes()
    ds.save_as(path, write_like_original=False)
    settle(path)


def text(path, content):
    with open(path, "w") as f:
        f.write(content)
    settle(path)


study = folder("study")
instances = [7, 3, 12, 1, 10, 5, 2, 11, 4, 9, 6, 8]
for k, instance in enumerate(instances, start=1):
    dicom(os.path.join(study, "IM%d" % k), "S1", 3, instance)
dicom(os.path.join(study, "IM13"), "S1", 3, 3)  # the instance number of IM2 again
for k in range(1, 5):
    dicom(os.path.join(study, "SER4_%d" % k), "S1", 4, k, "Coronal1" if k == 4 else "Other2")
dicom(os.path.join(study, "OTHER1"), "S2", 1, 1, "Sagittal")
dicom(os.path.join(study, "OTHER2"), "S2", 1, 2, "Sagittal")
text(os.path.join(study, "README"), "not a DICOM file\n")

copies = folder("copies")
image = generate_uid()
for k in range(1, 4):
    dicom(os.path.join(copies, "C%d" % k), "S1", 7, 1, uid=image)
dicom(os.path.join(copies, "C4"), "S1", 7, 2)

nouid = folder("nouid")
for name, instance in (("U1", 1), ("U2", 1), ("U3", 2)):
    dicom(os.path.join(nouid, name), "S1", 8, instance, uid="")

noindex = folder("noindex")
dicom(os.path.join(noindex, "NOIDX"), "S1", 3, None)
for k in range(1, 4):
    dicom(os.path.join(noindex, "N%d" % k), "S1", 3, k)

dcm = folder("dcm")
for k, instance in enumerate([2, 3, 1], start=1):
    dicom(os.path.join(dcm, "slice_%d.dcm" % k), "S9", 5, instance)
text(os.path.join(dcm, "bad.dcm"), "x" * 300)

uid = folder("uid")
dicom(os.path.join(uid, "1.2.840.10008.7"), "S7", 6, 2)
dicom(os.path.join(uid, "1.2.840.10008.8"), "S7", 6, 1)
dicom(os.path.join(uid, "MR.1.2.840.10008.9"), "S7", 6, 4)
dicom(os.path.join(uid, "IM0003"), "S7", 6, 3)
dicom(os.path.join(uid, "x.dcm"), "S7", 6, 5)
text(os.path.join(uid, "notes.txt"), "not an image")

rng = random.Random(5111)
randomdir = folder("random")
names = set()
while len(names) < 300:
    r = rng.randint(0, 25)
    s = rng.randint(0, 150)
    names.add("r%s_s%s.tif" % ("0" * rng.randint(0, 2) + str(r), "0" * rng.randint(0, 2) + str(s)))
parsed = []
for name in names:
    text(os.path.join(randomdir, name), "")
    r_text, s_text = name[1:-4].split("_s")
    parsed.append((name, r_text, s_text))
by_s = [p[0] for p in sorted(parsed, key=lambda p: (int(p[2]), int(p[1]), p[2], p[1]))]
by_r = [p[0] for p in sorted(parsed, key=lambda p: (int(p[1]), int(p[2]), p[1], p[2]))]
with open(os.path.join(ROOT, "random.json"), "w") as f:
    json.dump({"byS": by_s, "byR": by_r}, f)
