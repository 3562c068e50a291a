"""NRRD fixtures from hand-written headers with numpy data, and the voxels a
reader must make of them.

Usage: nrrd_fixtures.py <output folder>

Each case is a header (attached data in ".nrrd", or ".nhdr" with a detached
data file) whose samples numpy wrote, raw or gzip-compressed. The test names
which file axis plays x, y, z, channel and time; the expected voxels (frames,
z, y, x, channels; little-endian unsigned samples, signed types shifted by
half their range) take entry 0 of axes without a role. cases.json lists
every case; failing cases give the error text instead.
"""

import gzip
import json
import os
import sys

import numpy as np

OUT = sys.argv[1]
rng = np.random.default_rng(4242)
cases = {}

TYPES = {"uint8": "u1", "uchar": "u1", "signed char": "i1", "int8": "i1", "uint16": "u2", "ushort": "u2",
         "short": "i2", "int16": "i2", "signed short int": "i2", "uint32": "u4", "uint": "u4", "int": "i4",
         "int32_t": "i4"}


def path(name):
    return os.path.join(OUT, name)


def random_data(type_name, sizes):
    dtype = np.dtype(TYPES[type_name])
    info = np.iinfo(dtype)
    data = rng.integers(info.min, info.max, size=tuple(reversed(sizes)), endpoint=True).astype(dtype)
    data.reshape(-1)[:4] = [info.min, -1 if info.min < 0 else 1, 0, info.max]
    return data


def expected_voxels(name, data, roles):
    """roles: one of "x", "y", "z", "c", "t" or None per file axis (axis 0 first)."""
    axes = np.transpose(data, list(range(data.ndim - 1, -1, -1)))  # index [axis0, axis1, ...]
    axes = axes[tuple(slice(None) if r else 0 for r in roles)]
    kept = [r for r in roles if r]
    for r in "xyzct":
        if r not in kept:
            axes = axes[..., np.newaxis]
            kept.append(r)
    volume = np.transpose(axes, [kept.index(r) for r in "tzyxc"])
    if data.dtype.kind == "i":
        half = 1 << (8 * data.dtype.itemsize - 1)
        volume = volume.astype(np.int64) + half
    volume = volume.astype("<u%d" % data.dtype.itemsize)
    out = name + ".expected"
    with open(path(out), "wb") as f:
        f.write(np.ascontiguousarray(volume).tobytes())
    frames, depth, height, width, channels = volume.shape
    return {"expected": out, "size": [width, height, depth], "channels": channels, "frames": frames,
            "sampleBytes": data.dtype.itemsize}


def payload(data, endian):
    order = {"little": "<", "big": ">", None: ">"}[endian]
    return data.astype(data.dtype.newbyteorder(order)).tobytes()


def header_text(fields):
    lines = ["NRRD0004", "# written by the test fixtures"]
    lines += [("%s: %s" % (k, v)) if k else v for k, v in fields if v is not None]
    return ("\n".join(lines) + "\n\n").encode()


def add(name, type_name, sizes, roles, fields=(), endian="little", encoding="raw", detached=None, prefix=b"",
        time=False, voxel=(1.0, 1.0, 1.0), unit="", data=None, gz_prefix=b"", extension=".nrrd", **extra):
    """Writes a case. detached: the data file's name (relative to the header's
    folder) or None for attached data; prefix: bytes before the (possibly
    compressed) data; gz_prefix: bytes before the data inside the stream."""
    if data is None:
        data = random_data(type_name, sizes)
    body = payload(data, endian)
    if encoding in ("gzip", "gz"):
        body = gzip.compress(gz_prefix + body, compresslevel=6)
    fields = [("type", type_name), ("dimension", len(sizes)), ("sizes", " ".join(map(str, sizes))),
              ("endian", endian), ("encoding", encoding)] + list(fields)
    if detached:
        fields.append(("data file", detached))
        header = name + ".nhdr"
        with open(path(header), "wb") as f:
            f.write(header_text(fields))
        data_path = path(os.path.join(os.path.dirname(name), detached))
        os.makedirs(os.path.dirname(data_path), exist_ok=True)
        with open(data_path, "wb") as f:
            f.write(prefix + body)
    else:
        header = name + extension
        with open(path(header), "wb") as f:
            f.write(header_text(fields) + prefix + body)
    entry = {"file": header, "time": time, "voxel": list(voxel), "unit": unit}
    entry.update(expected_voxels(name, data, roles))
    entry.update(extra)
    cases[name] = entry
    return entry


def fail(name, text, error, time=False):
    with open(path(name + ".nrrd"), "wb") as f:
        f.write(text.encode() + b"\n\n" + b"\x00" * 64)
    cases[name] = {"file": name + ".nrrd", "time": time, "error": error}


XYZ = ["x", "y", "z"]

# Types, byte orders and an odd width (padded raster rows).
add("basic", "uint16", [65, 64, 8], XYZ, [("spacings", "0.5 0.5 2")], voxel=(0.5, 0.5, 2.0))
add("big", "short", [9, 7, 3], XYZ, endian="big")
add("noendian", "int16", [9, 7, 3], XYZ, endian=None)
add("int8", "signed char", [7, 5, 3], XYZ, endian=None)
add("uint8", "uchar", [6, 5, 4], XYZ, endian=None)
add("int32", "int32_t", [5, 4, 3], XYZ)
add("uint32big", "uint", [5, 4, 3], XYZ, endian="big")
add("twod", "ushort", [11, 6], ["x", "y"], [("spacings", "0.25 0.5")], voxel=(0.25, 0.5, 1.0))

# Axis roles without kinds: the fourth axis by the time flag, a fifth by size.
d = random_data("uint16", [5, 4, 3, 2])
add("four_channels", "uint16", [5, 4, 3, 2], XYZ + ["c"], data=d)
add("four_frames", "uint16", [5, 4, 3, 2], XYZ + ["t"], data=d, time=True)
add("five_a", "uint8", [6, 5, 4, 3, 7], XYZ + ["c", "t"])
add("five_b", "uint8", [6, 5, 4, 7, 3], XYZ + ["t", "c"])
add("five_equal", "uint8", [6, 5, 4, 3, 3], XYZ + ["t", "c"])

# Axis roles from kinds, and the four ways of reading a block.
add("colorfirst", "uint8", [3, 9, 7, 4], ["c"] + XYZ, [("kinds", "RGB-color domain domain domain")])
add("planar", "uint16", [9, 7, 4, 3], XYZ + ["c"], [("kinds", "domain domain domain list")])
add("timefirst", "int16", [3, 9, 7, 4], ["t"] + XYZ, [("kinds", "time domain domain domain")])
add("timemiddle", "uint16", [6, 5, 3, 4], ["x", "y", "t", "z"], [("kinds", "domain domain time domain")])
add("twolists", "uint8", [5, 4, 3, 2, 6], XYZ + ["c", "t"], [("kinds", "domain domain domain list list")])
add("unlabelled", "uint8", [2, 5, 4, 3], [None] + XYZ, [("kinds", "scalar domain domain domain")])
add("channels4", "uint32", [4, 5, 3, 2], ["c", "x", "y", "z"], [("kinds", "RGBA-color space space space")])

# Voxel sizes and units.
add("directions", "uint8", [4, 3, 2], XYZ,
    [("space dimension", "3"), ("space directions", "(0.5,0,0) (0,0.5,0) (0,0,2)"),
     ("space units", '"mm" "mm" "mm"')], voxel=(0.5, 0.5, 2.0), unit="mm")
# "sample units" are the values' unit, not the voxel's.
add("sampleunits", "uint8", [4, 3, 2], XYZ,
    [("space directions", "(0,0.3,0) (0.4,0,0) (0,0,3)"), ("space units", '"mm" "mm" "mm"'),
     ("sample units", "HU")], voxel=(0.3, 0.4, 3.0), unit="mm")
add("axisunits", "uint8", [4, 3, 2], XYZ,
    [("spacings", "0.2 0.2 1.5"), ("units", '"micron" "micron" "micron"'), ("sample units", "HU")],
    voxel=(0.2, 0.2, 1.5), unit="micron")

# Where the data is: the end of the file, skipped bytes and lines, detached
# files beside and below the header, the ".raw" file named like the header.
add("skipend", "uint16", [7, 6, 5], XYZ, [("byte skip", "-1")], prefix=b"junk before the data")
add("skipbytes", "uint16", [7, 6, 5], XYZ, [("byte skip", "17"), ("line skip", "2")],
    detached="skipbytes.raw", prefix=b"first line\nsecond\r\n" + b"\x07" * 17)
add("detached", "int16", [8, 5, 4], XYZ, detached="./detached.raw")
os.makedirs(path("deeper"), exist_ok=True)
add("deeper/below", "uint8", [8, 5, 4], XYZ, detached="data/below.raw")
add("fallback", "uint16", [6, 5, 4], XYZ, detached="fallback.raw")
os.rename(path("fallback.raw"), path("fallback.tmp"))
with open(path("fallback.nhdr"), "rb") as f:
    text = f.read().replace(b"data file: fallback.raw", b"data file: nowhere.raw")
with open(path("fallback.nhdr"), "wb") as f:
    f.write(text)
os.rename(path("fallback.tmp"), path("fallback.raw"))

# Gzip data, attached and detached, with skipped bytes inside the stream and
# skipped lines before it.
add("gzip", "int16", [17, 9, 6, 2], XYZ + ["t"], encoding="gzip", time=True)
add("gzipdetached", "uint16", [8, 7, 6], XYZ, encoding="gz", detached="gzipdetached.raw.gz")
add("gzipskip", "uint32", [5, 4, 3], XYZ, [("byte skip", "10")], encoding="gzip", gz_prefix=b"0123456789")
add("gzipskipend", "uint8", [5, 4, 3], XYZ, [("byte skip", "-1")], encoding="gzip", gz_prefix=b"x" * 33)
add("gziplines", "uint16", [5, 4, 3], XYZ, [("line skip", "2")], encoding="gzip", detached="gziplines.gz",
    prefix=b"line one\nline two\n")

# Two readers of data files with the same name: each has its own data.
os.makedirs(path("one"), exist_ok=True)
os.makedirs(path("two"), exist_ok=True)
add("one/same", "uint8", [6, 4, 3], XYZ, encoding="gzip", detached="same.raw.gz")
add("two/same", "uint8", [6, 4, 3], XYZ, encoding="gzip", detached="same.raw.gz")

# Header lines that are warned about or ignored; reading goes on.
add("oddlines", "uint8", [4, 3, 2], XYZ, [("content", "a: b"), (None, "my key:=value")],
    warnings=["Line had 0 colons in it. Skipping.", "Line had 2 colons in it. Skipping.",
              "Ignoring key-value line: \"my key:=value\""])

# Gzip streams that end early or are damaged.
d = random_data("uint16", [9, 8, 7])
with open(path("gzipshort.nrrd"), "wb") as f:
    f.write(header_text([("type", "uint16"), ("dimension", 3), ("sizes", "9 8 7"), ("endian", "little"),
                         ("encoding", "gzip")]) + gzip.compress(d.tobytes()[:300]))
cases["gzipshort"] = {"file": "gzipshort.nrrd", "time": False, "gzipError": "the stream ends after 300 of 1008"}
stream = bytearray(gzip.compress(rng.integers(0, 255, 5000).astype(np.uint8).tobytes(), compresslevel=1))
stream[30:60] = b"\xff" * 30
with open(path("gzipdamaged.nrrd"), "wb") as f:
    f.write(header_text([("type", "uint8"), ("dimension", 3), ("sizes", "50 10 10"), ("encoding", "gzip")]) +
            bytes(stream))
cases["gzipdamaged"] = {"file": "gzipdamaged.nrrd", "time": False,
                        "gzipError": "Error decompressing gzipped data. Gzip error: "}

# Headers that stop the opening.
base = "NRRD0004\ntype: uint8\ndimension: 3\nsizes: 4 3 2\n"
fail("bzip2", base + "encoding: bzip2", 'its encoding "bzip2" is not read')
fail("text", base + "encoding: text", 'its encoding "text" is not read')
fail("float", "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 3 2\nencoding: raw", 'its data type "float" is not read')
fail("notype", "NRRD0004\ndimension: 3\nsizes: 4 3 2\nencoding: raw", "its header gives no data type")
fail("sizescount", "NRRD0004\ntype: uint8\ndimension: 3\nsizes: 4 3\nencoding: raw",
     "its sizes line gives 2 values for 3 axes")
fail("spacingscount", base + "spacings: 1 1", "its spacings line gives 2 values for 3 axes")
fail("kindscount", base + "kinds: domain domain", "its kinds line gives 2 values for 3 axes")
fail("channels5", "NRRD0004\ntype: uint8\ndimension: 4\nsizes: 5 4 3 2\nkinds: list domain domain domain",
     "its 5 channels are more than the 4 a volume holds")
fail("zerosize", "NRRD0004\ntype: uint8\ndimension: 3\nsizes: 4 0 2", "its size 0 leaves an axis without voxels")
fail("list", base + "data file: LIST", "it lists several data files, which are not read")
fail("several", base + "data file: a.raw\ndata file: b.raw", "it names several data files, which are not read")
fail("missing", base + "encoding: raw\ndata file: nothere.raw", "its data file nothere.raw is missing")

# Data file names that would read a file outside the header's folder.
with open(path("outside.raw"), "wb") as f:
    f.write(b"\x55" * 24)
os.makedirs(path("inner"), exist_ok=True)
os.symlink(path("outside.raw"), path("inner/link.raw"))
for name, datafile in (("absolute", path("outside.raw")), ("inner/parent", "../outside.raw"),
                       ("inner/dotdot", "sub/../../outside.raw"), ("inner/symlink", "link.raw")):
    fail(name, base + "encoding: raw\ndata file: " + datafile, "its data file " + datafile + " is refused")

fail("redimension", base + "dimension: 2", "its sizes line gives 3 values for 2 axes")

# Data files that cannot hold the data: cut short, or every line skipped by a
# line count far beyond the file's (the skip stops at the end of the file).
fail("shortdata", "NRRD0004\ntype: uint16\ndimension: 3\nsizes: 8 8 8\nencoding: raw",
     "shortdata.nrrd is smaller than its data")
fail("lineskiphuge", base + "encoding: raw\nline skip: 2000000000", "lineskiphuge.nrrd is smaller than its data")

# Numbers and vectors that are not what their field needs, the magic line
# missing, lists that a later dimension contradicts: each is refused with
# what is wrong.
attached = "type: uint8\nencoding: raw\n"
for name, lines, error in (
        ("badnumber", "dimension: three\nsizes: 4 3 2", 'its dimension "three" is not a whole number'),
        ("hugedimension", "dimension: 99999999999\nsizes: 4 3 2", 'its dimension "99999999999" is not a whole'),
        ("nodimension", "dimension: 0\nsizes: 4 3 2", "its dimension 0 is not a count of axes"),
        ("sizeword", "dimension: 3\nsizes: 4 x 2", 'its size "x" is not a whole number'),
        ("sizetail", "dimension: 3\nsizes: 4 3 2x", 'its size "2x" is not a whole number'),
        ("hugesize", "dimension: 3\nsizes: 4 3 99999999999", 'its size "99999999999" is not a whole number'),
        ("spacingword", "dimension: 3\nsizes: 4 3 2\nspacings: 1 a 1", 'its spacing "a" is not a number'),
        ("minword", "dimension: 3\nsizes: 4 3 2\nmin: low", 'its min "low" is not a number'),
        ("lineskipword", "dimension: 3\nsizes: 4 3 2\nline skip: one", 'its line skip "one" is not a whole'),
        ("lineskipnegative", "dimension: 3\nsizes: 4 3 2\nline skip: -2", "its line skip -2 is not a count"),
        ("byteskipdash", "dimension: 3\nsizes: 4 3 2\nbyte skip: -", 'its byte skip "-" is not a whole number'),
        ("byteskipnegative", "dimension: 3\nsizes: 4 3 2\nbyte skip: -5", "its byte skip -5 is neither -1 nor"),
        ("direction", "dimension: 3\nsizes: 4 3 2\nspace directions: (1,0,0) (0,a,0) (0,0,1)",
         'its space direction "(0,a,0)" is not a vector'),
        ("shortspacings", "dimension: 1\nspacings: 2\ndimension: 3\nsizes: 4 3 2",
         "its spacings line gives 1 value for 3 axes")):
    fail(name, "NRRD0004\n" + attached + lines, error)
fail("nomagic", "NRRX0004\n" + attached + "dimension: 1\nsizes: 4", "it does not begin with the NRRD magic line")

# Spacings of a volume without a y axis: the axes it lacks keep size 1.
add("noyaxis", "uint8", [4], ["x"], [("spacings", "2")], voxel=(2.0, 1.0, 1.0))

with open(path("cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
