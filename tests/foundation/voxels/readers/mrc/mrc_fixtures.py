"""MRC fixtures written with mrcfile, and what a reader must make of them.

Usage: mrc_fixtures.py <output folder>

Writes one .mrc file per case, its expected voxels (frames, z, y, x, channels;
little-endian unsigned samples, signed modes shifted by half the range, floats
as stored) and cases.json. Units are "m", "mm", "um" (micrometres) and "nm".
Mode 16 (RGB), which mrcfile cannot write, is a mode 0 file of three times
the width whose NX and MODE words are rewritten.
"""

import json
import os
import struct
import sys
import warnings

import mrcfile
import numpy as np

OUT = sys.argv[1]
# mrcfile warns about the unusual files made here on purpose.
warnings.filterwarnings("ignore")
rng = np.random.default_rng(7311)
cases = {}

UNSIGNED = {1: np.dtype("<u1"), 2: np.dtype("<u2"), 4: np.dtype("<u4")}


def path(name):
    return os.path.join(OUT, name)


def voxel_size_and_unit(name):
    """The voxel size in the reader's unit, from what mrcfile reads back."""
    with mrcfile.open(path(name), permissive=True) as m:
        cell = [float(m.header.cella.x), float(m.header.cella.y), float(m.header.cella.z)]
        samples = [int(m.header.mx), int(m.header.my), int(m.header.mz)]
    valid = [c > 0 and s > 0 for c, s in zip(cell, samples)]
    if not any(valid):
        return [1.0, 1.0, 1.0], ""
    nm = [np.float32(c) * np.float32(0.1) / np.float32(s) if v else np.float32(1) for c, s, v in zip(cell, samples, valid)]
    xy = [nm[i] for i in (0, 1) if valid[i]] or [nm[2]]
    smallest = min(xy)
    factor, unit = np.float32(1), "nm"
    if smallest > 1e9:
        factor, unit = np.float32(1e-9), "m"
    elif smallest > 1e6:
        factor, unit = np.float32(1e-6), "mm"
    elif smallest > 1000:
        factor, unit = np.float32(0.001), "um"
    return [float(n * factor) if v else 1.0 for n, v in zip(nm, valid)], unit


def expected_from(name, data, channels=1):
    """Expected voxels from mrcfile's array of the file."""
    if data.ndim == 3:
        data = data[np.newaxis]
    frames, depth, height, width = data.shape[:4]
    width //= channels
    if data.dtype.kind == "i":
        bits = data.dtype.itemsize * 8
        out = (data.astype(np.int64) + (1 << (bits - 1))).astype(UNSIGNED[data.dtype.itemsize])
    elif data.dtype.kind == "u":
        out = data.astype(UNSIGNED[data.dtype.itemsize])
    else:
        out = data.astype("<f4")
    expected = name + ".expected"
    with open(path(expected), "wb") as f:
        f.write(out.tobytes())
    return {"expected": expected, "size": [width, height, depth], "channels": channels, "frames": frames,
            "sampleBytes": data.dtype.itemsize}


def add(name, data, mode, dtype, channels=1, **extra):
    voxel, unit = voxel_size_and_unit(name)
    with mrcfile.open(path(name), permissive=True) as m:
        readback = np.array(m.data)
    if channels == 3:
        readback = readback.view(np.uint8)
    assert np.array_equal(readback.reshape(-1).view(np.uint8), np.asarray(data).reshape(-1).view(np.uint8)), name
    entry = {"file": name, "mode": mode, "dataType": dtype, "voxel": voxel, "unit": unit}
    entry.update(expected_from(name, readback, channels))
    entry.update(extra)
    cases[name.split(".")[0]] = entry


def write(name, data, voxel_size=None, extended=None):
    with mrcfile.new(path(name), overwrite=True) as m:
        m.set_data(data)
        if voxel_size is not None:
            m.voxel_size = voxel_size
        if extended is not None:
            m.set_extended_header(extended)


def patch(name, offset, fmt, *values):
    with open(path(name), "r+b") as f:
        f.seek(offset)
        f.write(struct.pack(fmt, *values))


def extremes(dtype, shape):
    info = np.iinfo(dtype)
    data = rng.integers(info.min, info.max, size=shape, endpoint=True).astype(dtype)
    flat = data.reshape(-1)
    flat[:4] = [info.min, -1 if info.min < 0 else 1, 0, info.max]
    return data


# Every supported mode; odd widths make padded raster rows.
d = extremes(np.int8, (3, 5, 7))
write("mode0.mrc", d, voxel_size=(2.5, 2.5, 4.0))
add("mode0.mrc", d, 0, "UINT8")

d = extremes(np.int16, (4, 6, 5))
write("mode1.mrc", d, voxel_size=(100.0, 100.0, 50.0))
add("mode1.mrc", d, 1, "UINT16")

d = extremes(np.int16, (3, 4, 5)).astype(">i2")
write("mode1big.mrc", d)
add("mode1big.mrc", d, 1, "UINT16", stamp="1111")

d = rng.normal(size=(3, 5, 6)).astype(np.float32)
d.reshape(-1)[:3] = [-0.0, np.inf, -1e30]
write("mode2.mrc", d, voxel_size=(20000.0, 20000.0, 20000.0))
add("mode2.mrc", d, 2, "FLOAT")

d = rng.normal(size=(2, 3, 4)).astype(">f4")
write("mode2big.mrc", d)
add("mode2big.mrc", d, 2, "FLOAT")

d = extremes(np.uint16, (3, 4, 9))
write("mode6.mrc", d, voxel_size=(200000.0, 200000.0, 100000.0))
add("mode6.mrc", d, 6, "UINT16")

rgb = rng.integers(0, 255, size=(2, 3, 5 * 3), endpoint=True).astype(np.uint8)
write("mode16.mrc", rgb.view(np.int8))
patch("mode16.mrc", 0, "<i", 5)
patch("mode16.mrc", 12, "<i", 16)
voxel, unit = voxel_size_and_unit("mode16.mrc")
entry = {"file": "mode16.mrc", "mode": 16, "dataType": "UINT8", "voxel": voxel, "unit": unit}
entry.update(expected_from("mode16.mrc", rgb, 3))
cases["mode16"] = entry

# A stack of three volumes of depth 4, with an extended header of 512 bytes.
d = extremes(np.int16, (3, 4, 5, 6))
write("stack.mrc", d, voxel_size=(1.0, 1.0, 1.0), extended=np.zeros(128, dtype="V4"))
add("stack.mrc", d, 1, "UINT16", dataOffset=1536)

d = extremes(np.uint16, (2, 3, 4))
write("extended.mrc", d, extended=np.arange(128, dtype="<i4").view("V4"))
add("extended.mrc", d, 6, "UINT16", dataOffset=1536)

# Machine stamps: "DA" and "DD" are little-endian; zeros are not a stamp.
d = extremes(np.uint16, (1, 2, 3))
for name, stamp in (("stampDA.mrc", b"\x44\x41\x00\x00"), ("stampDD.mrc", b"\x44\x44\x00\x00"),
                    ("stampzero.mrc", b"\x00\x00\x00\x00")):
    write(name, d)
    patch(name, 212, "4s", stamp)
    add(name, d, 6, "UINT16")

# Voxel sizes: each unit step, a cell length of zero on one axis, no cell.
for name, cell, samples in (("unitnm.mrc", (100.0, 100.0, 50.0), 100), ("unitnm200.mrc", (20000.0,) * 3, 10),
                            ("unitum.mrc", (200000.0, 300000.0, 100000.0), 10),
                            ("unitmm.mrc", (2e8, 2e8, 2e8), 10), ("unitm.mrc", (2e11, 4e11, 2e11), 10),
                            ("cellz0.mrc", (30.0, 30.0, 0.0), 10), ("nocell.mrc", (0.0, 0.0, 0.0), 10)):
    d = np.zeros((samples, 1, 1), dtype=np.int8)
    write(name, d)
    with mrcfile.open(path(name), "r+", permissive=True) as m:
        m.header.mx = m.header.my = m.header.mz = samples
        m.header.cella = cell
    add(name, d, 0, "UINT8")

# Files that must be refused.
d = np.zeros((2, 3, 4), dtype=np.float16)
write("mode12.mrc", d)
cases["mode12"] = {"file": "mode12.mrc", "error": "mode12.mrc cannot be read: its data mode 12 is not read"}

d = np.zeros((3, 4, 5, 6), dtype=np.int16)
write("stackmz0.mrc", d)
patch("stackmz0.mrc", 36, "<i", 0)
cases["stackmz0"] = {"file": "stackmz0.mrc", "error": "stackmz0.mrc cannot be read: it is a stack of volumes whose depth (mz 0) is not positive"}

write("stackmz5.mrc", d)
patch("stackmz5.mrc", 36, "<i", 5)
cases["stackmz5"] = {"file": "stackmz5.mrc", "error": "stackmz5.mrc cannot be read: it is a stack of volumes whose sections (nz 12) are no whole"}

write("nomagic.mrc", np.zeros((1, 2, 2), dtype=np.int8))
patch("nomagic.mrc", 208, "4s", b"MAP\x00")
cases["nomagic"] = {"file": "nomagic.mrc", "error": "nomagic.mrc cannot be read: it has no \"MAP \" at byte 208"}

write("negative.mrc", np.zeros((1, 2, 2), dtype=np.int8))
patch("negative.mrc", 4, "<i", -2)
cases["negative"] = {"file": "negative.mrc", "error": "negative.mrc cannot be read: its dimensions 2 x -2 x 1 are not all positive"}

# A header whose plane (2e9 x 2e9 floats) no file holds, and files cut
# short in their data and in their header.
write("huge.mrc", np.zeros((1, 2, 2), dtype=np.float32))
patch("huge.mrc", 0, "<2i", 2000000000, 2000000000)
cases["huge"] = {"file": "huge.mrc",
                 "error": "huge.mrc cannot be read: it is cut short: it holds 1040 bytes, its header describes "
                          "16000000000000001024"}
write("cut.mrc", np.arange(24, dtype=np.int16).reshape(2, 3, 4))
with open(path("cut.mrc"), "r+b") as f:
    f.truncate(1024 + 47)
cases["cut"] = {"file": "cut.mrc", "error": "cut.mrc cannot be read: it is cut short: it holds 1071 bytes, its header "
                                            "describes 1072"}
write("headeronly.mrc", np.zeros((1, 2, 2), dtype=np.int8))
with open(path("headeronly.mrc"), "r+b") as f:
    f.truncate(1000)
cases["headeronly"] = {"file": "headeronly.mrc", "error": "headeronly.mrc cannot be read: it is cut short in its "
                                                          "1024-byte header"}
write("farextended.mrc", np.zeros((1, 2, 2), dtype=np.int8))
patch("farextended.mrc", 92, "<i", 1 << 30)
cases["farextended"] = {"file": "farextended.mrc", "error": "farextended.mrc cannot be read: it is cut short"}

# Read all the same: a file with bytes left over, and an unusual axis order.
d = extremes(np.uint16, (2, 3, 4))
write("longer.mrc", d)
with open(path("longer.mrc"), "ab") as f:
    f.write(b"\x00" * 10)
add("longer.mrc", d, 6, "UINT16", warning="holds 10 bytes after its data; they are left out")

write("axes.mrc", d)
patch("axes.mrc", 64, "<3i", 2, 1, 3)
add("axes.mrc", d, 6, "UINT16", warning="Axes in unsupported ordering. Continuing as normal.")

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
