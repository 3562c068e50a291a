"""TIFF fixtures and the planes tifffile reads from them.

Usage: tiff_fixtures.py <output folder>

Writes the TIFF files and cases.json. Each case says how the reader opens the
files and what it must report; each expected plane is a .bin file of packed
voxels (x fastest, channels interleaved, machine byte order) made from what
tifffile reads back from the written file, never from the written array.
"""

import json
import os
import sys

import numpy as np
import tifffile

OUT = sys.argv[1]
rng = np.random.default_rng(7)

NAMES = ["R8", "R16", "R32", "RG8", "RG16", "RG32", "RGB8", "RGB16", "RGB32", "RGBA8", "RGBA16", "RGBA32",
         "RF", "RGF", "RGBF", "RGBAF"]
DATATYPE = {np.dtype("u1"): 0, np.dtype("u2"): 1, np.dtype("u4"): 2, np.dtype("f4"): 4}
cases = []
counter = [0]


def path(name):
    return os.path.join(OUT, name)


def raster_type(dtype, channels):
    kind = {0: 0, 1: 1, 2: 2}.get(DATATYPE[np.dtype(dtype)])
    if kind is None:
        return NAMES.index(["RF", "RGF", "RGBF", "RGBAF"][channels - 1])
    return 3 * (channels - 1) + kind


def plane_file(plane):
    """plane: (y, x) or (y, x, c) array as tifffile read it."""
    counter[0] += 1
    name = "plane%03d.bin" % counter[0]
    native = plane.astype(plane.dtype.newbyteorder("="))
    native.tofile(path(name))
    channels = 1 if plane.ndim == 2 else plane.shape[2]
    return {"raw": name, "type": raster_type(plane.dtype, channels)}


def random(shape, dtype):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        return (rng.standard_normal(shape) * 1000).astype(dtype)
    return rng.integers(0, np.iinfo(dtype).max, size=shape, endpoint=True).astype(dtype)


def add(name, files, size, frames, planes, open_as="file", as_frames=False, included=None, voxel=(1, 1, 1),
        unit="", dtype=None, channels=1, names=None):
    case = {"name": name, "open": open_as, "files": [path(f) for f in files], "asFrames": as_frames,
            "size": list(size), "frames": frames, "dataType": DATATYPE[np.dtype(dtype).newbyteorder("=")],
            "channels": channels, "voxelSize": list(voxel), "unitHex": unit.encode("latin-1").hex(),
            "channelNames": names if names is not None else channels, "planes": planes}
    if included is not None:
        case["included"] = included
    cases.append(case)


def pages(name):
    with tifffile.TiffFile(path(name)) as tif:
        return [page.asarray() for page in tif.pages]


# A multi-page 16-bit file of several strips per page, odd width.
stack = random((5, 23, 37), "u2")
tifffile.imwrite(path("stack16.tif"), stack, rowsperstrip=4, photometric="minisblack")
read = pages("stack16.tif")
add("multipage", ["stack16.tif"], (37, 23, 5), 1, [dict(frame=0, z=z, **plane_file(read[z])) for z in range(5)],
    dtype="u2")
add("multipage listed alone", ["stack16.tif"], (37, 23, 5), 1,
    [dict(frame=0, z=3, **plane_file(read[3]))], open_as="files", as_frames=False, dtype="u2")

# Deflate-compressed 8-bit, one strip per page.
tifffile.imwrite(path("deflate8.tif"), random((3, 17, 30), "u1"), compression="zlib", photometric="minisblack")
read = pages("deflate8.tif")
add("deflate", ["deflate8.tif"], (30, 17, 3), 1, [dict(frame=0, z=z, **plane_file(read[z])) for z in range(3)],
    dtype="u1")

# One file per plane.
series = []
for i in range(4):
    series.append("plane%d.tif" % i)
    tifffile.imwrite(path(series[-1]), random((9, 11), "u1"))
read = [pages(f)[0] for f in series]
add("one file per plane", series, (11, 9, 4), 1,
    [dict(frame=0, z=z, **plane_file(read[z])) for z in range(4)]
    + [dict(frame=0, z=2, **plane_file(read[2]))], open_as="files", dtype="u1")

# Multi-page files listed as planes: the first has pages, so they are frames.
frames = []
for i in range(3):
    frames.append("frame%d.tif" % i)
    tifffile.imwrite(path(frames[-1]), random((5, 6, 7), "u2"), photometric="minisblack")
add("files with pages are frames", frames, (7, 6, 5), 3,
    [dict(frame=f, z=z, **plane_file(pages(frames[f])[z])) for f in range(3) for z in (0, 4)],
    open_as="files", as_frames=False, dtype="u2")

# ImageJ hyperstack: 3 slices of 2 channels, channel fastest.
hyper = random((3, 2, 10, 12), "u2")
tifffile.imwrite(path("hyper.tif"), hyper, imagej=True, metadata={"axes": "ZCYX"})
read = tifffile.imread(path("hyper.tif"))  # (z, c, y, x)


def channels_of(z, chosen):
    return np.stack([read[z, c] for c in chosen], axis=-1) if len(chosen) > 1 else read[z, chosen[0]]


add("hyperstack", ["hyper.tif"], (12, 10, 3), 1, [dict(frame=0, z=z, **plane_file(channels_of(z, [0, 1])))
                                                   for z in range(3)], dtype="u2", channels=2)
add("hyperstack one channel", ["hyper.tif"], (12, 10, 3), 1, [dict(frame=0, z=1, **plane_file(channels_of(1, [1])))],
    included=[1], dtype="u2", channels=1, names=1)
add("hyperstack swapped channels", ["hyper.tif"], (12, 10, 3), 1,
    [dict(frame=0, z=2, **plane_file(channels_of(2, [1, 0])))], included=[1, 0], dtype="u2", channels=2)

# The same written as ImageJ writes stacks past 4 GB: one directory, the
# pages stored one after another; big-endian, as ImageJ's own files are.
tifffile.imwrite(path("hyper_one_directory.tif"), hyper.astype(">u2"), imagej=True, truncate=True, byteorder=">",
                 metadata={"axes": "ZCYX"})
with tifffile.TiffFile(path("hyper_one_directory.tif")) as tif:
    assert len(tif.pages) == 1
read = tifffile.imread(path("hyper_one_directory.tif"))
add("hyperstack of one directory", ["hyper_one_directory.tif"], (12, 10, 3), 1,
    [dict(frame=0, z=z, **plane_file(channels_of(z, [1, 0]))) for z in range(3)], included=[1, 0], dtype="u2",
    channels=2)

# Float and big-endian samples.
tifffile.imwrite(path("float.tif"), random((2, 8, 9), "f4"), photometric="minisblack")
read = pages("float.tif")
add("float32", ["float.tif"], (9, 8, 2), 1, [dict(frame=0, z=z, **plane_file(read[z])) for z in range(2)],
    dtype="f4")
tifffile.imwrite(path("big16.tif"), random((2, 7, 5), ">u2"), byteorder=">", photometric="minisblack")
read = pages("big16.tif")
add("big-endian 16-bit", ["big16.tif"], (5, 7, 2), 1, [dict(frame=0, z=z, **plane_file(read[z])) for z in range(2)],
    dtype="u2")
tifffile.imwrite(path("bigfloat.tif"), random((7, 5), ">f4"), byteorder=">")
read = pages("bigfloat.tif")
add("big-endian float", ["bigfloat.tif"], (5, 7, 1), 1, [dict(frame=0, z=0, **plane_file(read[0]))], dtype="f4")

# Colour: RGB, RGBA (an extra sample per pixel), six samples per pixel.
tifffile.imwrite(path("rgb.tif"), random((2, 11, 13, 3), "u1"), photometric="rgb", rowsperstrip=3)
read = pages("rgb.tif")
add("rgb", ["rgb.tif"], (13, 11, 2), 1, [dict(frame=0, z=z, **plane_file(read[z])) for z in range(2)],
    dtype="u1", channels=3)
tifffile.imwrite(path("rgba.tif"), random((2, 11, 13, 4), "u1"), photometric="rgb", extrasamples=["unassalpha"])
read = pages("rgba.tif")
add("rgba keeps colour", ["rgba.tif"], (13, 11, 2), 1,
    [dict(frame=0, z=z, **plane_file(read[z][..., :3])) for z in range(2)], dtype="u1", channels=3)
add("rgba chosen samples", ["rgba.tif"], (13, 11, 2), 1,
    [dict(frame=0, z=1, **plane_file(read[1][..., [3, 0]]))], included=[3, 0], dtype="u1", channels=2)
add("rgb reordered", ["rgb.tif"], (13, 11, 2), 1, [dict(frame=0, z=0, **plane_file(pages("rgb.tif")[0][..., ::-1]))],
    included=[2, 1, 0], dtype="u1", channels=3)
tifffile.imwrite(path("rgba16.tif"), random((6, 7, 4), "u2"), photometric="rgb", extrasamples=["assocalpha"])
add("rgba 16-bit keeps colour", ["rgba16.tif"], (7, 6, 1), 1,
    [dict(frame=0, z=0, **plane_file(pages("rgba16.tif")[0][..., :3]))], dtype="u2", channels=3)
# Grey with five unspecified extra samples: the grey sample alone.
tifffile.imwrite(path("extra.tif"), random((5, 7, 6), "u1"), photometric="minisblack", planarconfig="contig")
add("extra samples stepped over", ["extra.tif"], (7, 5, 1), 1,
    [dict(frame=0, z=0, **plane_file(pages("extra.tif")[0][..., 0]))], dtype="u1")
# Six channels in a hyperstack: four are delivered, six are named.
tifffile.imwrite(path("six.tif"), random((6, 5, 7), "u1"), photometric="minisblack", metadata=None,
                 description="images=6 channels=6 slices=1")
read = pages("six.tif")
add("six channels give four", ["six.tif"], (7, 5, 1), 1,
    [dict(frame=0, z=0, **plane_file(np.stack(read[:4], axis=-1)))], dtype="u1", channels=4, names=6)

# Bilevel, width not a multiple of 8; and white-is-zero delivered as stored.
tifffile.imwrite(path("bits.tif"), rng.random((3, 20, 13)) > 0.5, rowsperstrip=7, photometric="minisblack")
read = pages("bits.tif")
add("1-bit", ["bits.tif"], (13, 20, 3), 1,
    [dict(frame=0, z=z, **plane_file(read[z].astype(np.uint8) * 255)) for z in range(3)], dtype="u1")
tifffile.imwrite(path("white.tif"), random((6, 5), "u1"), photometric="miniswhite")
add("white is zero", ["white.tif"], (5, 6, 1), 1, [dict(frame=0, z=0, **plane_file(pages("white.tif")[0]))],
    dtype="u1")
palette = rng.integers(0, 65535, size=(3, 256), endpoint=True).astype(np.uint16)
tifffile.imwrite(path("palette.tif"), random((6, 5), "u1"), photometric="palette", colormap=palette)
add("palette indices", ["palette.tif"], (5, 6, 1), 1, [dict(frame=0, z=0, **plane_file(pages("palette.tif")[0]))],
    dtype="u1")

# Resolution and units.
for name, resolution, unit, voxel, text in [
        ("res_cm.tif", (2, 4), "CENTIMETER", (5, 2.5, 5), "mm"),
        ("res_um.tif", (10000, 5000), "CENTIMETER", (1, 2, 1), "\xb5m"),
        ("res_nm.tif", (2e7, 2e7), "CENTIMETER", (0.5, 0.5, 0.5), "nm"),
        ("res_m.tif", (0.005, 0.004), "CENTIMETER", (2, 2.5, 2), "m"),
        ("res_cm_kept.tif", (0.5, 0.25), "CENTIMETER", (2, 4, 2), "cm"),
        ("res_inch.tif", (254, 127), "INCH", (0.1, 0.2, 0.1), "mm"),
        ("res_none.tif", (2, 4), "NONE", (0.5, 0.25, 0.5), ""),
        ("no_res.tif", None, None, (1, 1, 1), "")]:
    data = random((3, 4), "u1")
    if resolution is None:
        tifffile.imwrite(path(name), data, photometric="minisblack")
    else:
        tifffile.imwrite(path(name), data, resolution=resolution, resolutionunit=unit, photometric="minisblack")
    add("resolution " + name, [name], (4, 3, 1), 1, [dict(frame=0, z=0, **plane_file(pages(name)[0]))],
        voxel=voxel, unit=text, dtype="u1")

# Sizes that only the description holds: ImageJ's unit and slice spacing
# (the tags' resolution then counts in that unit), OME-XML's physical sizes.
for name, resolution, metadata, voxel, text in [
        ("imagej_mm.tif", (2, 2), {"unit": "mm", "spacing": 2.0}, (0.5, 0.5, 2), "mm"),
        ("imagej_micron.tif", (5, 4), {"unit": "micron", "spacing": 0.7}, (0.2, 0.25, 0.7), "\xb5m"),
        ("imagej_escaped.tif", (5, 5), {"unit": "\\u00B5m", "spacing": 1.5}, (0.2, 0.2, 1.5), "\xb5m"),
        ("imagej_nospacing.tif", (0.1, 0.1), {"unit": "nm"}, (10, 10, 10), "nm"),
        ("imagej_inch.tif", (100, 100), {"unit": "inch", "spacing": 0.05}, (0.254, 0.254, 1.27), "mm"),
        ("imagej_pixel.tif", (1, 1), {"unit": "pixel", "spacing": 3.0}, (1, 1, 3), "")]:
    tifffile.imwrite(path(name), random((3, 4, 5), "u1"), imagej=True, resolution=resolution,
                     metadata=dict(metadata, axes="ZYX"))
    add("description " + name, [name], (5, 4, 3), 1, [dict(frame=0, z=0, **plane_file(pages(name)[0]))],
        voxel=voxel, unit=text, dtype="u1")
for name, metadata, voxel, text in [
        ("ome_default.ome.tif", {"PhysicalSizeX": 0.3, "PhysicalSizeY": 0.3, "PhysicalSizeZ": 1.2},
         (0.3, 0.3, 1.2), "\xb5m"),
        ("ome_mixed.ome.tif", {"PhysicalSizeX": 200, "PhysicalSizeXUnit": "nm", "PhysicalSizeY": 0.25,
                               "PhysicalSizeYUnit": "\u00b5m", "PhysicalSizeZ": 1, "PhysicalSizeZUnit": "\u00b5m"},
         (200, 250, 1000), "nm")]:
    tifffile.imwrite(path(name), random((3, 4, 5), "u1"), ome=True, photometric="minisblack",
                     metadata=dict(metadata, axes="ZYX"))
    add("description " + name, [name], (5, 4, 3), 1, [dict(frame=0, z=0, **plane_file(pages(name)[0]))],
        voxel=voxel, unit=text, dtype="u1")

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
