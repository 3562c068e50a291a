"""Reference results of the raster block operations, computed with numpy.

Usage: raster_reference.py <output folder>

Writes cases.json and one .bin file per array. A case names the operation,
its arguments, its input rasters and the expected result. Arrays are stored
as packed voxels (x fastest, channels interleaved, little-endian). The form
says how the test builds the raster: "voxels" row by row into a new raster,
"packedbuffer" as the start of the raster's buffer (rows unpadded), and
"packedfile" as a raster file whose rows are stored unpadded. An expected
form "prefix" is compared with the start of the result's buffer. An expected
result of null means the operation must return the empty raster.
"""

import json
import os
import struct
import sys

import numpy as np

OUT = sys.argv[1]
rng = np.random.default_rng(20240611)

# Raster types: id -> (sample dtype, channels).
SAMPLES = {"u8": np.dtype("u1"), "u16": np.dtype("<u2"), "u32": np.dtype("<u4"),
           "f32": np.dtype("<f4"), "f16": np.dtype("<f2")}
TYPES = {}
for c in range(4):
    TYPES[3 * c + 0] = ("u8", c + 1)
    TYPES[3 * c + 1] = ("u16", c + 1)
    TYPES[3 * c + 2] = ("u32", c + 1)
    TYPES[12 + c] = ("f32", c + 1)
    TYPES[16 + c] = ("f16", c + 1)
NAMES = ["R8", "R16", "R32", "RG8", "RG16", "RG32", "RGB8", "RGB16", "RGB32", "RGBA8", "RGBA16", "RGBA32",
         "RF", "RGF", "RGBF", "RGBAF", "RHF", "RGHF", "RGBHF", "RGBAHF"]
T = {name: i for i, name in enumerate(NAMES)}


def type_of(sample, channels):
    for t, (s, c) in TYPES.items():
        if s == sample and c == channels:
            return t
    raise ValueError((sample, channels))


class Array:
    """A raster as a numpy array of shape (z, y, x, channels)."""

    def __init__(self, rtype, data):
        self.type = rtype
        self.data = np.ascontiguousarray(data, dtype=SAMPLES[TYPES[rtype][0]])
        assert self.data.ndim == 4 and self.data.shape[3] == TYPES[rtype][1]

    @property
    def size(self):
        z, y, x, _ = self.data.shape
        return [x, y, z]


def random_array(rtype, size):
    sample, channels = TYPES[rtype]
    x, y, z = size
    shape = (z, y, x, channels)
    if sample in ("u8", "u16", "u32"):
        info = np.iinfo(SAMPLES[sample])
        data = rng.integers(0, int(info.max) + 1, size=shape, dtype=np.uint64)
    elif sample == "f32":
        data = rng.uniform(-0.25, 1.25, size=shape)
    else:
        data = rng.uniform(-2.0, 2.0, size=shape)
    return Array(rtype, data.astype(SAMPLES[sample]))


def labels(rtype, size, count):
    sample, channels = TYPES[rtype]
    x, y, z = size
    return Array(rtype, rng.integers(0, count, size=(z, y, x, channels)).astype(SAMPLES[sample]))


def explicit(rtype, size, values):
    sample, channels = TYPES[rtype]
    x, y, z = size
    return Array(rtype, np.array(values, dtype=SAMPLES[sample]).reshape(z, y, x, channels))


cases = []
counter = [0]


def store(array, form="voxels"):
    counter[0] += 1
    name = "a%04d.bin" % counter[0]
    path = os.path.join(OUT, name)
    sample, channels = TYPES[array.type]
    x, y, z = array.size
    packed = array.data.tobytes()
    if form in ("voxels", "packedbuffer", "prefix"):
        payload = packed
    elif form == "packedfile":
        payload = struct.pack("<5Ii", array.type, x, y, z, len(packed) & 0xFFFFFFFF, -1) + packed
    else:
        raise ValueError(form)
    with open(path, "wb") as f:
        f.write(payload)
    return {"type": array.type, "size": array.size, "file": name, "form": form}


def case(name, op, inputs, expected, args=None, input_forms=None, expected_form="voxels"):
    forms = input_forms or ["voxels"] * len(inputs)
    cases.append({
        "name": name,
        "op": op,
        "args": args or {},
        "inputs": [store(a, f) for a, f in zip(inputs, forms)],
        "expected": None if expected is None else store(expected, expected_form),
    })


# --- reference operations ---------------------------------------------------

F32 = np.float32


def scaled_clamped(values, scale, maximum):
    t = values.astype(np.float64) * scale
    t = np.nan_to_num(np.trunc(t), nan=0.0, posinf=maximum, neginf=0.0)
    return np.clip(t, 0, maximum)


def convert_to_8(a):
    sample, channels = TYPES[a.type]
    d = a.data
    if sample == "u8":
        out = d
    elif sample == "u16":
        out = d >> 8
    elif sample == "u32":
        out = d >> 24
    elif sample == "f32":
        out = scaled_clamped(d, 255.0, 255)
    else:
        return None
    return Array(type_of("u8", channels), out.astype(np.uint8))


def convert_to_16(a):
    sample, channels = TYPES[a.type]
    d = a.data
    if sample == "u8":
        out = d.astype(np.uint16)
    elif sample == "u16":
        out = d
    elif sample == "u32":
        out = d >> 16
    elif sample == "f32":
        out = scaled_clamped(d, 65535.0, 65535)
    else:
        return None
    return Array(type_of("u16", channels), out.astype(np.uint16))


def convert_to_float(a):
    sample, channels = TYPES[a.type]
    d = a.data
    if sample == "u8":
        out = d.astype(F32) * (F32(1) / F32(255))
    elif sample == "u16":
        out = d.astype(F32) * (F32(1) / F32(65535))
    elif sample == "u32":
        out = d.astype(F32) * F32(2.0 ** -32)
    elif sample == "f32":
        out = d
    else:
        return None
    return Array(type_of("f32", channels), out.astype(F32))


def convert_to_r16(a, channel):
    sample, channels = TYPES[a.type]
    if sample == "f16" or not 0 <= channel < channels:
        return None
    d = a.data[..., channel:channel + 1]
    if sample == "u8":
        out = d.astype(np.uint16) << 8
    elif sample == "u16":
        out = d
    elif sample == "u32":
        out = d >> 16
    else:
        out = scaled_clamped(d, 65535.0, 65535)
    return Array(T["R16"], out.astype(np.uint16))


def inverse(a):
    sample, _ = TYPES[a.type]
    if sample == "f16":
        return None
    if sample == "f32":
        return Array(a.type, F32(1) - a.data)
    return Array(a.type, np.invert(a.data))


def linear_transform(a, scale, offset):
    sample, _ = TYPES[a.type]
    if sample == "f16":
        return None
    if sample == "f32":
        t = F32(scale) * a.data + F32(offset)
        t[~np.isfinite(t)] = 0
        return Array(a.type, t)
    t = a.data.astype(F32) * F32(scale) + F32(offset)
    if sample == "u32":
        return Array(a.type, np.trunc(t).astype(np.int64).astype(np.uint32))
    maximum = 255 if sample == "u8" else 65535
    t = np.nan_to_num(np.trunc(t.astype(np.float64)), nan=0.0)
    return Array(a.type, np.clip(t, 0, maximum))


def fix_big_endian(a):
    return Array(a.type, a.data.byteswap())


def fix_signed(a):
    sample, _ = TYPES[a.type]
    if sample in ("f32", "f16"):
        return a
    bits = SAMPLES[sample].itemsize * 8
    signed = a.data.view(SAMPLES[sample].str.replace("u", "i"))
    return Array(a.type, (signed.astype(np.int64) + (1 << (bits - 1))).astype(SAMPLES[sample]))


def extract_channel(a, channel):
    sample, channels = TYPES[a.type]
    if not 0 <= channel < channels:
        return None
    return Array(type_of(sample, 1), a.data[..., channel:channel + 1])


def combine(*parts):
    sample = TYPES[parts[0].type][0]
    if any(TYPES[p.type][0] != sample or p.size != parts[0].size for p in parts):
        return None
    channels = sum(TYPES[p.type][1] for p in parts)
    if channels > 4:
        return None
    return Array(type_of(sample, channels), np.concatenate([p.data for p in parts], axis=3))


def inside(pos, size, extent):
    return all(p >= 0 and s >= 0 and p + s <= e for p, s, e in zip(pos, size, extent))


def clear(a, pos, size):
    out = a.data.copy()
    if inside(pos, size, a.size):
        (px, py, pz), (sx, sy, sz) = pos, size
        out[pz:pz + sz, py:py + sy, px:px + sx] = 0
    return Array(a.type, out)


def crop(a, pos, size):
    if not inside(pos, size, a.size):
        return None
    (px, py, pz), (sx, sy, sz) = pos, size
    return Array(a.type, a.data[pz:pz + sz, py:py + sy, px:px + sx])


def place(a, r, pos):
    out = a.data.copy()
    if r.type == a.type and inside(pos, r.size, a.size):
        (px, py, pz), (sx, sy, sz) = pos, r.size
        out[pz:pz + sz, py:py + sy, px:px + sx] = r.data
    return Array(a.type, out)


def nearest(m, n):
    """Source index of each of n result voxels over m source voxels (single precision)."""
    i = np.arange(n, dtype=F32)
    return np.trunc(F32(m) / F32(n) * (i + F32(0.5))).astype(np.int64)


def place_resized(a, r, pos, size):
    out = a.data.copy()
    if r.type == a.type and inside(pos, size, a.size):
        (px, py, pz), (sx, sy, sz) = pos, size
        rx, ry, rz = r.size
        block = r.data[np.ix_(nearest(rz, sz), nearest(ry, sy), nearest(rx, sx))]
        out[pz:pz + sz, py:py + sy, px:px + sx] = block
    return Array(a.type, out)


def place_upsampled(a, r, factor, pos):
    if factor == [1, 1, 1]:
        return place(a, r, pos)
    out = a.data.copy()
    n = [min(e - p, f * s) for e, p, f, s in zip(a.size, pos, factor, r.size)]
    if r.type == a.type and all(v > 0 for v in n):
        (px, py, pz), (nx, ny, nz), (fx, fy, fz) = pos, n, factor
        block = r.data[np.ix_(np.arange(nz) // fz, np.arange(ny) // fy, np.arange(nx) // fx)]
        out[pz:pz + nz, py:py + ny, px:px + nx] = block
    return Array(a.type, out)


def resize(a, size):
    sx, sy, sz = size
    rx, ry, rz = a.size
    return Array(a.type, a.data[np.ix_(nearest(rz, sz), nearest(ry, sy), nearest(rx, sx))])


def mirror_y(a):
    return Array(a.type, a.data[:, ::-1])


def transpose(a, order):
    if sorted(order) != [0, 1, 2]:
        return None
    # Result axis k walks source axis order[k]; array axes are (z, y, x, c).
    return Array(a.type, np.transpose(a.data, (2 - order[2], 2 - order[1], 2 - order[0], 3)))


def children(a, border):
    """The eight child arrays of every result voxel, in octree child order."""
    result = [s // 2 for s in a.size]
    idx = []
    for axis in range(3):
        r = np.arange(result[axis])
        odd = 2 * r + np.where(r < result[axis] - border[axis], 1, 0)
        idx.append((2 * r, odd))
    kids = []
    for i in range(8):
        dx, dy, dz = i & 1, (i >> 1) & 1, (i >> 2) & 1
        kids.append(a.data[np.ix_(idx[2][dz], idx[1][dy], idx[0][dx])])
    return kids


def down_sample(a, border=(0, 0, 0)):
    sample, _ = TYPES[a.type]
    kids = children(a, border)
    if sample in ("u8", "u16", "u32"):
        total = sum(k.astype(np.uint64) for k in kids)
        return Array(a.type, np.floor(total.astype(np.float64) * 0.125 + 0.5))
    total = kids[0].astype(F32)
    for k in kids[1:]:
        total = (total + k.astype(F32)).astype(F32)
    mean = total * F32(0.125)
    return Array(a.type, mean.astype(SAMPLES[sample]))


def vote(a, border=(0, 0, 0)):
    kids = children(a, border)
    z, y, x, c = kids[0].shape
    out = np.zeros((z, y, x, c), dtype=a.data.dtype)
    for k in range(z):
        for j in range(y):
            for i in range(x):
                values = [tuple(kid[k, j, i]) for kid in kids]
                counts = {}
                answer, best = values[0], 0
                for v in values:
                    counts[v] = counts.get(v, 0) + 1
                    if counts[v] > best:
                        answer, best = v, counts[v]
                out[k, j, i] = answer
    return Array(a.type, out)


# --- cases ----------------------------------------------------------------------

ALL_SOURCES = ["R8", "RGB8", "R16", "RG16", "RGB16", "R32", "RGBA32", "RF", "RGBF", "RHF", "RGBAHF"]

for name in ALL_SOURCES:
    a = random_array(T[name], [5, 3, 2])
    case("ConvertTo8Bit/" + name, "ConvertTo8Bit", [a], convert_to_8(a))
    case("ConvertTo16Bit/" + name, "ConvertTo16Bit", [a], convert_to_16(a))
    case("ConvertToFloat/" + name, "ConvertToFloat", [a], convert_to_float(a))
    case("Inverse/" + name, "Inverse", [a], inverse(a))
    case("FixBigEndian/" + name, "FixBigEndian", [a], fix_big_endian(a))
    case("FixSigned/" + name, "FixSigned", [a], fix_signed(a))

# Floats far outside [0, 1], infinities and NaN: clamped, never wrapped.
wild = explicit(T["RF"], [8, 1, 1], [1.5, -0.5, 300.0, -1e30, float("inf"), float("-inf"), float("nan"), 0.999])
case("ConvertTo8Bit/RF clamps", "ConvertTo8Bit", [wild], convert_to_8(wild))
case("ConvertTo16Bit/RF clamps", "ConvertTo16Bit", [wild], convert_to_16(wild))
case("ConvertToR16Bit/RF clamps", "ConvertToR16Bit", [wild], convert_to_r16(wild, 0), {"channel": 0})
big = explicit(T["R32"], [3, 1, 1], [0xFFFFFFFF, 0x80000000, 1])
case("ConvertToFloat/R32 extremes", "ConvertToFloat", [big], convert_to_float(big))

for name, channel in [("R8", 0), ("RGB8", 1), ("RG16", 1), ("RGBA32", 3), ("RF", 0), ("RGBF", 2), ("RGB8", 3),
                      ("RGB8", -1), ("RHF", 0), ("RGBHF", 1)]:
    a = random_array(T[name], [5, 2, 3])
    case("ConvertToR16Bit/%s channel %d" % (name, channel), "ConvertToR16Bit", [a], convert_to_r16(a, channel),
         {"channel": channel})

for name, scale, offset in [("R8", 2.0, 10.0), ("R8", 1.0, -5.0), ("RG16", 3.5, -100.0), ("R16", -1.0, 70000.0),
                            ("R32", 0.5, 7.0), ("R32", 1.0, -5.0), ("RGF", 2.0, 1.0), ("RHF", 1.0, 0.0)]:
    a = random_array(T[name], [7, 3, 2])
    case("LinearTransform/%s %g %g" % (name, scale, offset), "LinearTransform", [a],
         linear_transform(a, scale, offset), {"scale": scale, "offset": offset})

for name, channel in [("RGB8", 2), ("RGBA16", 0), ("RGF", 1), ("RGBHF", 1), ("RGBA32", 3), ("RG8", 2)]:
    a = random_array(T[name], [3, 5, 2])
    case("ExtractChannel/%s %d" % (name, channel), "ExtractChannel", [a], extract_channel(a, channel),
         {"channel": channel})

for names, size in [(["R8", "RG8"], [5, 3, 2]), (["R16", "R16", "R16"], [3, 3, 1]), (["RF", "RF", "RF", "RF"], [2, 2, 2]),
                    (["R8", "RGB8"], [7, 1, 3]), (["RGHF", "RHF"], [3, 2, 2]), (["RG8", "RGB8"], [2, 2, 1]),
                    (["R8", "R16"], [2, 2, 1])]:
    parts = [random_array(T[n], size) for n in names]
    case("Combine/" + "+".join(names), "Combine", parts, combine(*parts))
mismatched = [random_array(T["R8"], [3, 2, 1]), random_array(T["R8"], [2, 3, 1])]
case("Combine/different sizes", "Combine", mismatched, None)

for name, size, pos, box in [("R8", [7, 5, 3], [1, 2, 1], [5, 2, 2]), ("RGB16", [5, 4, 3], [3, 0, 0], [2, 4, 3]),
                             ("RGB8", [3, 3, 3], [0, 0, 0], [3, 3, 3]), ("R8", [4, 4, 4], [2, 2, 2], [3, 1, 1]),
                             ("R16", [4, 4, 4], [-1, 0, 0], [2, 2, 2])]:
    a = random_array(T[name], size)
    case("Clear/%s %s %s" % (name, pos, box), "Clear", [a], clear(a, pos, box), {"pos": pos, "size": box})

for name, size, pos, box in [("RGB8", [7, 5, 3], [1, 2, 1], [5, 3, 2]), ("R16", [5, 4, 3], [0, 0, 0], [5, 4, 3]),
                             ("RGBAF", [4, 4, 4], [3, 3, 3], [1, 1, 1]), ("R8", [9, 3, 2], [2, 1, 0], [3, 2, 2]),
                             ("R8", [4, 4, 4], [2, 0, 0], [3, 1, 1]), ("RG8", [4, 4, 4], [0, 0, -1], [1, 1, 1])]:
    a = random_array(T[name], size)
    case("Crop/%s %s %s" % (name, pos, box), "Crop", [a], crop(a, pos, box), {"pos": pos, "size": box})

for name, size, rsize, pos in [("RGB8", [7, 5, 3], [3, 2, 2], [4, 3, 1]), ("R16", [5, 4, 3], [5, 4, 3], [0, 0, 0]),
                               ("R8", [9, 4, 3], [3, 1, 1], [6, 3, 2]), ("RGBA8", [4, 4, 2], [2, 2, 2], [1, 1, 0]),
                               ("R8", [4, 4, 4], [3, 3, 3], [2, 0, 0])]:
    a = random_array(T[name], size)
    r = random_array(T[name], rsize)
    case("Place/%s %s at %s" % (name, rsize, pos), "Place", [a, r], place(a, r, pos), {"pos": pos})
a = random_array(T["R8"], [4, 4, 1])
r = random_array(T["R16"], [2, 2, 1])
case("Place/different types", "Place", [a, r], place(a, r, [0, 0, 0]), {"pos": [0, 0, 0]})
# Rows stored unpadded in a raster file are placed as unpadded rows.
a = random_array(T["RGB8"], [7, 5, 2])
r = random_array(T["RGB8"], [3, 2, 2])
case("Place/unpadded source rows", "Place", [a, r], place(a, r, [2, 1, 0]), {"pos": [2, 1, 0]},
     input_forms=["voxels", "packedfile"])

for name, size, rsize, pos, box in [("R8", [9, 7, 5], [4, 3, 2], [1, 2, 1], [7, 5, 3]),
                                    ("RGB8", [6, 6, 4], [7, 5, 3], [0, 1, 1], [3, 4, 2]),
                                    ("R16", [5, 5, 5], [5, 5, 5], [0, 0, 0], [5, 5, 5]),
                                    ("RGF", [5, 4, 3], [2, 2, 2], [2, 1, 0], [3, 3, 3]),
                                    ("R8", [4, 4, 4], [2, 2, 2], [2, 2, 2], [3, 3, 3])]:
    a = random_array(T[name], size)
    r = random_array(T[name], rsize)
    case("PlaceResized/%s %s into %s at %s" % (name, rsize, box, pos), "PlaceResized", [a, r],
         place_resized(a, r, pos, box), {"pos": pos, "size": box})

for name, size, rsize, factor, pos in [("R8", [9, 7, 5], [3, 2, 2], [2, 3, 2], [1, 2, 0]),
                                       ("RGB16", [7, 5, 3], [4, 3, 2], [2, 2, 2], [2, 1, 1]),
                                       ("R8", [6, 6, 2], [2, 2, 1], [1, 1, 1], [3, 1, 1]),
                                       ("RGBA8", [5, 5, 5], [3, 3, 3], [4, 1, 2], [0, 0, 0])]:
    a = random_array(T[name], size)
    r = random_array(T[name], rsize)
    case("PlaceUpSampled/%s x%s at %s" % (name, factor, pos), "PlaceUpSampled", [a, r],
         place_upsampled(a, r, factor, pos), {"factor": factor, "pos": pos})
a = random_array(T["RGB8"], [7, 5, 2])
r = random_array(T["RGB8"], [3, 2, 1])
case("PlaceUpSampled/unpadded source rows", "PlaceUpSampled", [a, r], place_upsampled(a, r, [2, 2, 2], [1, 1, 0]),
     {"factor": [2, 2, 2], "pos": [1, 1, 0]}, input_forms=["voxels", "packedfile"])

for name, size, target in [("RGB8", [7, 5, 3], [3, 9, 2]), ("R16", [4, 4, 4], [9, 2, 5]), ("RF", [5, 3, 2], [5, 3, 2]),
                           ("R8", [10, 1, 1], [3, 1, 1])]:
    a = random_array(T[name], size)
    case("Resize/%s %s to %s" % (name, size, target), "Resize", [a], resize(a, target),
         {"size": target, "aligned": True})
# Unpadded rows on both sides: the source buffer is read packed and the
# result's rows are written packed at the start of its padded buffer.
a = random_array(T["R8"], [3, 4, 2])
buffer_source = Array(T["R8"], a.data)
case("Resize/R8 unpadded rows", "Resize", [buffer_source], resize(a, [5, 3, 3]), {"size": [5, 3, 3], "aligned": False},
     input_forms=["packedbuffer"], expected_form="prefix")

for name, size in [("RGB8", [5, 4, 3]), ("R16", [3, 1, 2]), ("RGBAF", [2, 5, 1])]:
    a = random_array(T[name], size)
    case("MirrorY/%s %s" % (name, size), "MirrorY", [a], mirror_y(a))

for order in [[0, 1, 2], [1, 0, 2], [2, 1, 0], [0, 2, 1], [1, 2, 0], [2, 0, 1], [0, 0, 1], [0, 1, 3]]:
    a = random_array(T["RGB16"], [2, 3, 4])
    case("Transpose/%s" % order, "Transpose", [a], transpose(a, order), {"order": order})

# DownSample2X: averages per type, odd extents, borders.
for name, size, border in [("R8", [7, 6, 5], [0, 0, 0]), ("R8", [6, 4, 4], [1, 0, 0]), ("R8", [6, 4, 4], [1, 1, 1]),
                           ("R8", [8, 6, 4], [2, 1, 0]), ("RGB8", [5, 4, 3], [0, 0, 0]), ("RGBA8", [8, 6, 4], [1, 0, 1]),
                           ("R16", [9, 7, 5], [0, 0, 0]), ("RG16", [6, 6, 2], [0, 2, 0]),
                           ("R32", [5, 4, 4], [0, 0, 0]), ("RGB32", [4, 2, 2], [1, 1, 1]),
                           ("RF", [6, 6, 4], [0, 0, 0]), ("RGBF", [4, 4, 2], [1, 0, 0]),
                           ("RHF", [6, 4, 4], [0, 0, 0]), ("RGBAHF", [4, 4, 2], [0, 1, 0]),
                           ("R8", [5, 1, 4], [0, 0, 0])]:
    a = random_array(T[name], size)
    if name == "R32":
        a = Array(a.type, rng.integers(0xF0000000, 0x100000000, size=a.data.shape, dtype=np.uint64))
    if name == "RF":
        a = Array(a.type, (rng.uniform(-1, 1, size=a.data.shape) * 10.0 ** rng.integers(-3, 6, size=a.data.shape)))
    case("DownSample2X/%s %s border %s" % (name, size, border), "DownSample2X", [a], down_sample(a, border),
         {"border": border, "mostFrequent": False})
ones = explicit(T["R8"], [2, 2, 2], [1, 1, 1, 1, 1, 1, 1, 5])
case("DownSample2X/half rounds up", "DownSample2X", [ones], down_sample(ones), {"border": [0, 0, 0],
                                                                               "mostFrequent": False})
# Means exactly halfway between two halves round to the even one.
for name, values in [("ties down", [1.0] * 4 + [1.0009765625] * 4), ("ties up", [1.0009765625] * 4 + [1.001953125] * 4)]:
    halves = explicit(T["RHF"], [2, 2, 2], values)
    case("DownSample2X/RHF " + name, "DownSample2X", [halves], down_sample(halves), {"border": [0, 0, 0],
                                                                                    "mostFrequent": False})
tie = explicit(T["R16"], [2, 2, 2], [5, 7, 7, 5, 3, 3, 9, 9])
case("DownSample2X/vote tie", "DownSample2X", [tie], vote(tie), {"border": [0, 0, 0], "mostFrequent": True})
for name, size, border, count in [("R16", [8, 6, 4], [0, 0, 0], 3), ("R16", [6, 6, 6], [1, 0, 1], 4),
                                  ("R16", [7, 5, 3], [0, 0, 0], 2), ("R8", [6, 4, 4], [0, 0, 0], 3),
                                  ("RGB8", [4, 4, 2], [0, 0, 0], 2), ("R32", [4, 4, 4], [0, 1, 0], 3)]:
    a = labels(T[name], size, count)
    case("DownSample2X/vote %s %s border %s" % (name, size, border), "DownSample2X", [a], vote(a, border),
         {"border": border, "mostFrequent": True})

with open(os.path.join(OUT, "cases.json"), "w") as f:
    json.dump(cases, f, indent=1)
print(len(cases))
