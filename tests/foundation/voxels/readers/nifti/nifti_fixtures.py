"""NIfTI and ANALYZE fixtures written with nibabel, and the planes a reader
must make of them.

Usage: nifti_fixtures.py <output folder>

Writes the image files, each case's expected voxels (frames, z, y, x,
channels; little-endian unsigned samples) and cases.json. A sample is the
stored value, signed types shifted by half their range; where the header
scales (a finite slope that is neither 0 nor, with intercept 0, 1) it is
trunc(value * slope + intercept), shifted likewise and clipped to the
sample's range. Colour elements are never scaled. The scale is written into
the header after nibabel has saved the file, because nibabel chooses its own
scale for the data it is given. Units are "m", "mm", "um" and "".
"""

import gzip
import json
import os
import shutil
import struct
import sys

import nibabel as nib
from nibabel.openers import ImageOpener
import numpy as np

OUT = sys.argv[1]
rng = np.random.default_rng(9121)
cases = {}

SUPPORTED = {2: np.uint8, 4: np.int16, 8: np.int32, 256: np.int8, 512: np.uint16, 768: np.uint32}
COLOUR = {128: 3, 2304: 4}
UNSUPPORTED = {32: np.complex64, 1024: np.int64, 1280: np.uint64,
               1792: np.complex128}
UNSIGNED = {1: "<u1", 2: "<u2", 4: "<u4"}
UNITS = {"meter": "m", "mm": "mm", "micron": "um", "unknown": ""}


def path(name):
    return os.path.join(OUT, name)


def random_data(dtype, shape):
    info = np.iinfo(dtype)
    data = rng.integers(info.min, info.max, size=shape, endpoint=True).astype(dtype)
    flat = data.reshape(-1, order="F")
    flat[:4] = [info.min, -1 if info.min < 0 else 1, 0, info.max]
    return np.asfortranarray(flat.reshape(shape, order="F"))


def colour_data(channels, shape):
    names = "RGBA"[:channels]
    dtype = np.dtype([(n, "u1") for n in names])
    raw = rng.integers(0, 255, size=shape + (channels,), endpoint=True).astype(np.uint8)
    return np.ascontiguousarray(raw).view(dtype).reshape(shape)


def patch_scale(header_path, kind, slope, inter):
    with open(header_path, "r+b") as f:
        if kind == 2:
            f.seek(176)
            f.write(struct.pack("<dd", slope, inter))
        else:
            f.seek(112)
            f.write(struct.pack("<ff", slope, inter))


def save(name, data, form="nii", zooms=(1.0, 1.0, 1.0), units="mm", scale=None, endian="<"):
    """Writes the image; name is the case name, the files take their suffix
    from the form. Returns the path the reader opens."""
    cls = {"nii": nib.Nifti1Image, "niigz": nib.Nifti1Image, "pair": nib.Nifti1Pair,
           "analyze": nib.AnalyzeImage, "nifti2": nib.Nifti2Image}[form]
    header = cls.header_class(endianness=endian)
    header.set_data_dtype(data.dtype)
    image = cls(data, np.diag(list(zooms[:3]) + [1.0]), header=header)
    image.header.set_zooms(tuple(zooms)[: data.ndim] + (1.0,) * max(0, data.ndim - 3))
    if form != "analyze":
        image.header.set_xyzt_units(xyz=units)
    if form in ("pair", "analyze"):
        target = name + ".hdr"
        nib.save(image, path(target))
        header_path = path(target)
    else:
        target = name + ".nii"
        nib.save(image, path(target))
        header_path = path(target)
    if scale is not None:
        patch_scale(header_path, 2 if form == "nifti2" else 1, *scale)
    if form == "niigz":
        with open(path(target), "rb") as src, gzip.open(path(target + ".gz"), "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.remove(path(target))
        target += ".gz"
    return target


def expected(name, target, channels=1):
    image = nib.load(path(target))
    # The header as stored: a loaded image's header has its scale moved into
    # the data proxy.
    with ImageOpener(path(target)) as f:
        header = type(image.header).from_fileobj(f)
    raw = np.asanyarray(image.dataobj.get_unscaled())
    shape = raw.shape
    while len(shape) < 4:
        raw = raw[..., np.newaxis]
        shape = raw.shape
    if channels > 1:
        values = np.ascontiguousarray(raw).view(np.uint8).reshape(shape + (channels,))
    else:
        values = raw[..., np.newaxis]
    values = np.transpose(values, (3, 2, 1, 0, 4))  # frames, z, y, x, channels
    size = values.shape[1:4][::-1]
    frames = values.shape[0]
    itemsize = 1 if channels > 1 else raw.dtype.itemsize
    if channels == 1:
        slope = float(header["scl_slope"]) if "scl_slope" in header else float("nan")
        inter = float(header["scl_inter"]) if "scl_inter" in header else float("nan")
        scaled = np.isfinite(slope) and np.isfinite(inter) and slope != 0 and (slope != 1 or inter != 0)
        half = 1 << (8 * itemsize - 1) if raw.dtype.kind == "i" else 0
        top = (1 << (8 * itemsize)) - 1
        if raw.dtype.kind == "f":
            # Floats stay floats, scaled and narrowed to 32 bits; what is
            # not finite after the scale (not-a-number and infinities as
            # stored, or a scale that overflows) is 0.
            out = values.astype(np.float64)
            if scaled:
                out = out * slope + inter
            out[~np.isfinite(out)] = 0
            big = float(np.finfo(np.float32).max)
            values = np.clip(out, -big, big).astype("<f4")
            itemsize = 4
        elif scaled:
            out = np.clip(np.trunc(values.astype(np.float64) * slope + inter) + half, 0, top)
        else:
            out = values.astype(np.int64) + half
        if raw.dtype.kind != "f":
            values = out.astype(UNSIGNED[itemsize])
    out_name = name + ".expected"
    with open(path(out_name), "wb") as f:
        f.write(np.ascontiguousarray(values).tobytes())
    zooms = [float(z) for z in header.get_zooms()[:3]]
    zooms += [1.0] * (3 - len(zooms))
    return {"file": target, "expected": out_name, "size": list(size), "channels": channels, "frames": frames,
            "sampleBytes": itemsize, "float": bool(raw.dtype.kind == "f"), "voxel": zooms}


def add(name, data, channels=1, **kwargs):
    target = save(name, data, **kwargs)
    entry = expected(name, target, channels)
    if kwargs.get("form", "nii") != "analyze":
        entry["unit"] = UNITS[kwargs.get("units", "mm")]
    cases[name] = entry


SHAPE = (7, 5, 3, 2)  # x, y, z, frames; an odd width pads raster rows
for code, dtype in SUPPORTED.items():
    add("type%d" % code, random_data(dtype, SHAPE), zooms=(0.5, 0.75, 2.0))
for code, channels in COLOUR.items():
    add("type%d" % code, colour_data(channels, SHAPE), channels)

# Scales, including ones that leave the sample's range (clipped), negative
# slopes (truncation toward zero) and the two forms that mean no scale.
add("scaleu16", random_data(np.uint16, SHAPE), scale=(2.0, 10.0))
add("scalei16", random_data(np.int16, SHAPE), scale=(-1.5, 3.75))
add("scalei32", random_data(np.int32, SHAPE), scale=(0.5, -1e9))
add("scaleu32", random_data(np.uint32, SHAPE), form="nifti2", scale=(3.0, 7.0))
add("scaleu8", random_data(np.uint8, SHAPE), scale=(0.25, -2.0))
add("scalei8", random_data(np.int8, SHAPE), scale=(1.0, 0.5))
add("slope0", random_data(np.uint16, SHAPE), scale=(0.0, 100.0))
add("slope1", random_data(np.int16, SHAPE), scale=(1.0, 0.0))
add("scalergb", colour_data(3, SHAPE), 3, scale=(2.0, 1.0))

# Every file form.
add("gzipped", random_data(np.int16, SHAPE), form="niigz", zooms=(0.3, 0.3, 1.2))
add("pair", random_data(np.uint16, SHAPE), form="pair", zooms=(1.5, 1.5, 3.0))
add("analyze", random_data(np.int16, (6, 4, 3)), form="analyze", zooms=(0.9, 0.8, 0.7))
add("nifti2", random_data(np.int32, SHAPE), form="nifti2", zooms=(0.1, 0.2, 0.3))
add("bigendian", random_data(np.int16, SHAPE), endian=">", scale=(2.0, -3.0))
# Big-endian headers whose codes, read unswapped, are no known type.
add("bigendian_u8", random_data(np.uint8, SHAPE), endian=">")
add("bigendian_u32_nifti2", random_data(np.uint32, SHAPE), form="nifti2", endian=">")

# Units, a 3-D and a 2-D image.
for units in ("meter", "micron", "unknown"):
    add("units_" + units, random_data(np.uint8, (3, 2, 2)), units=units)
add("threed", random_data(np.uint16, (4, 3, 5)), zooms=(1.0, 2.0, 3.0))
add("twod", random_data(np.uint16, (6, 4)), zooms=(0.5, 0.25, 9.0))

# Floating-point elements, with the values that cannot be stored as they are.
def float_data(dtype, shape):
    data = (rng.normal(size=shape) * 1000).astype(dtype)
    flat = data.reshape(-1, order="F")
    flat[:4] = [np.nan, np.inf, -np.inf, -0.5]
    return np.asfortranarray(flat.reshape(shape, order="F"))


add("type16", float_data(np.float32, SHAPE), zooms=(0.5, 0.75, 2.0))
add("type64", float_data(np.float64, SHAPE))
add("scalef32", float_data(np.float32, SHAPE), scale=(-2.5, 100.0))
add("scalef64_gz", float_data(np.float64, SHAPE), form="niigz", scale=(2.0, -5.0))
add("scalef32_pair", float_data(np.float32, SHAPE), form="pair", scale=(2.0, -5.0))
# A big-endian float file, as SPM writes them.
add("bigendian_f32", float_data(np.float32, SHAPE), endian=">")
# nibabel's own SPM file, where the package ships it.
spm = os.path.join(os.path.dirname(nib.__file__), "tests", "data", "reoriented_anat_moved.nii")
if os.path.exists(spm):
    shutil.copyfile(spm, path("spm_anat.nii"))
    entry = expected("spm_anat", "spm_anat.nii")
    want = np.asarray(nib.load(spm).get_fdata(), dtype=np.float64)
    got = np.frombuffer(open(path(entry["expected"]), "rb").read(), dtype="<f4")
    assert np.allclose(got, np.transpose(want, (2, 1, 0)).reshape(-1), rtol=1e-6), "spm_anat"
    cases["spm_anat"] = entry

# Types the reader does not deliver.
for code, dtype in UNSUPPORTED.items():
    name = "unsupported%d" % code
    target = save(name, (rng.normal(size=(3, 2, 2)) * 100).astype(dtype))
    cases[name] = {"file": target, "unsupported": True, "code": str(code),
                   "typeName": nib.nifti1.data_type_codes.niistring[code][len("NIFTI_TYPE_"):]}
# A big-endian complex file is a NIfTI file of a type not delivered, not a
# damaged one.
cases["unsupported32_bigendian"] = {
    "file": save("unsupported32_bigendian", (rng.normal(size=(3, 2, 2)) * 100).astype(np.complex64), endian=">"),
    "unsupported": True, "code": "32", "typeName": "COMPLEX64"}

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
