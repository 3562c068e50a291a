"""DICOM folders as other programs write them, for "orvane convert" and
"orvane info", and the arrays those programs give for them, each saved as
(1, z, y, x, 1) after the delivered-sample rule of dicomfixtures.py.

Usage: dicomcodings.py <root>

  codings/<coding>/  one series of three 12-bit CT slices (pydicom), each
              compressed by DCMTK: baseline (dcmcjpeg +eb, 1.2.840.10008.1.2.4.50),
              extended (+ee, .51), progressive (+ep, .55), lossless57 (+el,
              .57), lossless70 (+e1,
              .70), jpegls (dcmcjpls, .80), jpegls_near (dcmcjpls +en, .81);
              <coding>.npy: DCMTK's decompressed copies (dcmdjpeg, dcmdjpls)
              read by pydicom.
  j2k/        three signed CT slices of 14 stored bits, each a lossy 16-bit
              code stream with a padding byte behind a group length
              (dicomfixtures.padded_j2k); j2k.npy: opj_decompress's output,
              held to 14 bits.
  rle/rle.dcm a slice compressed by dcmcrle.
  cd/         DICOMDIR (dcmmkdir) over DICOM/ST0/SE0 (series 5, 3 files) and
              DICOM/ST0/SE1 (series 6, 2 files).
  studies/    a_<i>.dcm and b_<i>.dcm: three slices each of two studies that
              both number their series 1; studies.npy: the a_ study.
  uneven/     four slices at z 0, 2, 4 and 10 mm; uneven.npy.
"""

import os
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.uid import generate_uid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "foundation", "voxels", "readers", "dicom"))
from dicomfixtures import delivered, make_dataset, padded_j2k  # noqa: E402

ROOT = sys.argv[1]


def run(*command, cwd=None):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(command), done.stdout + done.stderr))


def folder(*names):
    path = os.path.join(ROOT, *names)
    os.makedirs(path, exist_ok=True)
    return path


def save(name, planes):
    np.save(os.path.join(ROOT, name), np.ascontiguousarray(planes)[np.newaxis, ..., np.newaxis])


def stack(paths):
    """pydicom's arrays of the files, by slice position, delivered."""
    files = sorted((pydicom.dcmread(p) for p in paths), key=lambda ds: float(ds.ImagePositionPatient[2]))
    first = files[0]
    arrays = np.stack([ds.pixel_array for ds in files])
    return delivered(arrays, int(first.BitsAllocated), int(first.BitsStored), bool(first.PixelRepresentation))


def ct_slices(count, rows=40, columns=48, seed=5):
    rng = np.random.RandomState(seed)
    z, y, x = np.mgrid[0:count, 0:rows, 0:columns]
    ball = ((x - columns / 2) ** 2 + (y - rows / 2) ** 2) < (rows / 3) ** 2
    # Within 12 bits: 300 + 25 * 47 + 15 * 39 + 200 * 3 + 1200 + 59 < 4096.
    return (300 + 25 * x + 15 * y + 200 * z + 1200 * ball + rng.randint(0, 60, size=z.shape)).astype(np.uint16)


# --- JPEG codings through DCMTK -----------------------------------------------------
source = folder("source")
volume = ct_slices(3)
sources = []
for i in range(3):
    path = os.path.join(source, "ct%d.dcm" % i)
    make_dataset(volume[i:i + 1], bits_stored=12, InstanceNumber=i + 1,
                 ImagePositionPatient=["0", "0", str(2.5 * i)]).save_as(path, write_like_original=False)
    sources.append(path)
codings = {
    "baseline": (["dcmcjpeg", "+eb"], "dcmdjpeg"),
    "extended": (["dcmcjpeg", "+ee"], "dcmdjpeg"),
    "progressive": (["dcmcjpeg", "+ep"], "dcmdjpeg"),
    "lossless57": (["dcmcjpeg", "+el"], "dcmdjpeg"),
    "lossless70": (["dcmcjpeg", "+e1"], "dcmdjpeg"),
    "jpegls": (["dcmcjpls"], "dcmdjpls"),
    "jpegls_near": (["dcmcjpls", "+en"], "dcmdjpls"),
}
for name, (compress, decompress) in codings.items():
    coded = folder("codings", name)
    plain = folder("decoded", name)
    decoded = []
    for i, path in enumerate(sources):
        out = os.path.join(coded, "ct%d.dcm" % i)
        run(*compress, path, out)
        back = os.path.join(plain, "ct%d.dcm" % i)
        run(decompress, out, back)
        decoded.append(back)
    save(name + ".npy", stack(decoded))

# --- JPEG 2000: padded 16-bit code streams of 14 stored bits ---------------------------
j2k = folder("j2k")
signed = ct_slices(3, seed=9).astype(np.int32) - 2500
signed[:, 0, :4] = [-8192, 8191, -8000, 8000]
expected = []
for i in range(3):
    path, planes = padded_j2k(j2k, "j%d" % i, signed[i].astype(np.int16), InstanceNumber=i + 1,
                              ImagePositionPatient=["0", "0", str(3.0 * i)])
    expected.append(planes[0])
    # Only the DICOM files stay in the folder.
    for leftover in os.listdir(j2k):
        if not leftover.endswith(".dcm") or leftover.endswith("_plain.dcm"):
            os.remove(os.path.join(j2k, leftover))
save("j2k.npy", np.stack(expected))

# --- RLE, a DICOMDIR, two studies, uneven spacing ---------------------------------
run("dcmcrle", sources[0], os.path.join(folder("rle"), "rle.dcm"))

cd = folder("cd")
study = generate_uid()
for series, count in ((0, 3), (1, 2)):
    uid = generate_uid()
    where = folder("cd", "DICOM", "ST0", "SE%d" % series)
    for i in range(count):
        ds = make_dataset(ct_slices(1, 8, 10, seed=series * 10 + i), StudyInstanceUID=study, SeriesInstanceUID=uid,
                          SeriesNumber=5 + series, InstanceNumber=i + 1, ImagePositionPatient=["0", "0", str(i)],
                          PatientName="Doe^J", PatientID="P1", StudyDate="20240101", StudyTime="101010",
                          ReferringPhysicianName="", AccessionNumber="")
        ds.save_as(os.path.join(where, "IM%d" % i), write_like_original=False)
run("dcmmkdir", "+r", "+id", ".", "DICOM", cwd=cd)

studies = folder("studies")
kept = []
for prefix, seed in (("a", 21), ("b", 22)):
    uid, series = generate_uid(), generate_uid()
    slices = ct_slices(3, 12, 14, seed)
    for i in range(3):
        path = os.path.join(studies, "%s_%d.dcm" % (prefix, i))
        make_dataset(slices[i:i + 1], bits_stored=12, StudyInstanceUID=uid, SeriesInstanceUID=series,
                     SeriesNumber=1, InstanceNumber=i + 1,
                     ImagePositionPatient=["0", "0", str(2.0 * i)]).save_as(path, write_like_original=False)
        if prefix == "a":
            kept.append(path)
save("studies.npy", stack(kept))

uneven = folder("uneven")
slices = ct_slices(4, 12, 14, 31)
paths = []
for i, z in enumerate((0, 2, 4, 10)):
    path = os.path.join(uneven, "u%d.dcm" % i)
    make_dataset(slices[i:i + 1], bits_stored=12, InstanceNumber=i + 1,
                 ImagePositionPatient=["0", "0", str(z)]).save_as(path, write_like_original=False)
    paths.append(path)
save("uneven.npy", stack(paths))
