"""Stacks past 4 GB as ImageJ and tifffile write them, on sparse files.

Usage: tiff_contiguous.py <output folder>

tifffile writes each file: ImageJ and tifffile's "shaped" format write
one directory and the planes one after another behind it (the description
states how many); ImageJ as BigTIFF keeps a directory per plane. A few
voxels are set in planes near the start, across the 4 GB mark and at the
end; every other voxel is a hole of the file. cases.json lists for each file
the planes to read and every non-zero sample of each as tifffile reads it
back (x, y, channel, value), and for files cut short the message that names
the first plane not whole.
"""

import json
import os
import sys
import warnings

import numpy as np
import tifffile

OUT = sys.argv[1]
WIDTH, HEIGHT = 1024, 512
FOUR_GB = 2 ** 32
# tifffile says it truncates the ImageJ file: the layout under test.
warnings.simplefilter("ignore")
DATATYPE = {np.dtype("u1"): 0, np.dtype("u2"): 1, np.dtype("f4"): 4}
rng = np.random.default_rng(11)


def make(name, shape, dtype, **kw):
    """The file without data (tifffile seeks past it), and its data mapped."""
    path = os.path.join(OUT, name)
    tifffile.imwrite(path, shape=shape, dtype=dtype, **kw)
    with tifffile.TiffFile(path) as tif:
        offset = tif.series[0].dataoffset
    assert offset is not None, "%s: the data are not contiguous" % name
    return path, np.memmap(path, dtype=dtype, mode="r+", offset=offset, shape=shape)


def check_sparse(path):
    st = os.stat(path)
    assert st.st_size > FOUR_GB + 2 ** 26, "%s is %d bytes, not past 4 GB" % (path, st.st_size)
    # What du counts: a few directories, not gigabytes of zeros.
    assert st.st_blocks * 512 < 2 ** 24, "%s is not sparse: %d bytes on disk" % (path, st.st_blocks * 512)


def set_voxels(data, planes, channels):
    """A handful of non-zero samples in each listed plane, corners included."""
    for z in planes:
        spots = [(0, 0), (WIDTH - 1, HEIGHT - 1), (WIDTH - 1, 0)] + \
            [(int(rng.integers(WIDTH)), int(rng.integers(HEIGHT))) for _ in range(4)]
        for k, (x, y) in enumerate(spots):
            value = (z * 7 + k * 13) % 200 + 1
            if channels == "axis":  # (z, c, y, x)
                data[z, k % data.shape[1], y, x] = value
            elif channels == "samples":  # (z, y, x, s)
                data[z, y, x, k % data.shape[3]] = value
            else:
                data[z, y, x] = value * 1.5 if data.dtype.kind == "f" else value


def nonzero(plane):
    """(x, y, channel, value) of every non-zero sample of a (y, x[, c]) plane."""
    if plane.ndim == 2:
        plane = plane[..., None]
    ys, xs, cs = np.nonzero(plane)
    return [[int(x), int(y), int(c), float(plane[y, x, c])] for y, x, c in zip(ys, xs, cs)]


def planes_to_check(count, plane_bytes, first_offset):
    """Near the start, the plane across the 4 GB mark, the last."""
    across = (FOUR_GB - first_offset) // plane_bytes
    return sorted({0, 1, 2, int(across), int(across) + 1, count // 2, count - 1})


cases = []
for name, axes, dtype, kw, layout in [
        ("imagej16.tif", "ZYX", "<u2", dict(imagej=True), None),
        ("imagej_channels.tif", "ZCYX", "u1", dict(imagej=True), "axis"),
        ("shaped_bigendian.tif", None, ">f4", dict(truncate=True, byteorder=">"), None),
        ("shaped_bigtiff_rgb.tif", None, "u1", dict(truncate=True, bigtiff=True, photometric="rgb"), "samples"),
        ("imagej_bigtiff.tif", "ZYX", "u1", dict(imagej=True, bigtiff=True), None)]:
    channels = {"axis": 2, "samples": 3}.get(layout, 1)
    depth = (FOUR_GB + 2 ** 27) // (WIDTH * HEIGHT * np.dtype(dtype).itemsize * channels) + 1
    if layout == "axis":
        shape = (depth, 2, HEIGHT, WIDTH)
    elif layout == "samples":
        shape = (depth, HEIGHT, WIDTH, 3)
    else:
        shape = (depth, HEIGHT, WIDTH)
    if axes:
        kw = dict(kw, metadata={"axes": axes})
    path, data = make(name, shape, dtype, **kw)
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        first, plane_bytes = page.dataoffsets[0], sum(page.databytecounts)
    per_z_bytes = plane_bytes * (2 if layout == "axis" else 1)
    checked = planes_to_check(depth, per_z_bytes, first)
    set_voxels(data, checked, layout)
    data.flush()
    del data
    check_sparse(path)

    # What tifffile reads back from the file.
    with tifffile.TiffFile(path) as tif:
        assert tif.series[0].shape == shape, (name, tif.series[0].shape)
    read = tifffile.memmap(path, mode="r")
    planes = []
    for z in checked:
        plane = np.moveaxis(read[z], 0, -1) if layout == "axis" else read[z]
        planes.append({"z": z, "nonzero": nonzero(np.asarray(plane))})
    cases.append({"name": name, "file": path, "size": [WIDTH, HEIGHT, depth], "channels": channels,
                  "dataType": DATATYPE[np.dtype(dtype).newbyteorder("=")], "planes": planes})
    del read

# Cut short: the last plane lacks a byte; the file ends far before its end.
cut = []
for name, kw, keep in [("cut_last_byte.tif", dict(imagej=True, metadata={"axes": "ZYX"}), None),
                       ("cut_far.tif", dict(truncate=True, bigtiff=True), 1000)]:
    depth = (FOUR_GB + 2 ** 27) // (WIDTH * HEIGHT * 2) + 1
    path, data = make(name, (depth, HEIGHT, WIDTH), "<u2", **kw)
    data[depth - 1, HEIGHT - 1, WIDTH - 1] = 9
    data.flush()
    del data
    with tifffile.TiffFile(path) as tif:
        page = tif.pages[0]
        first, plane_bytes = page.dataoffsets[0], sum(page.databytecounts)
    end = first + depth * plane_bytes
    assert os.path.getsize(path) >= end
    length = end - 1 if keep is None else first + keep * plane_bytes + plane_bytes // 2
    os.truncate(path, length)
    whole = (length - first) // plane_bytes
    cut.append({"name": name, "file": path,
                "said": "its description states %d planes of %d bytes stored one after another from byte %d, "
                        "the file ends at byte %d (plane %d is the first not whole)"
                        % (depth, plane_bytes, first, length, whole)})

with open(os.path.join(OUT, "cases.json"), "w") as f:
    json.dump({"read": cases, "cut": cut}, f)
