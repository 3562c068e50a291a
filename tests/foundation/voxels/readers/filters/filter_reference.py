"""Volumes and the blocks the filter readers must deliver for them, computed
with numpy in single precision from each filter's formula.

Usage: filter_reference.py <output folder>

Writes cases.json and one .bin file per array (packed voxels: x fastest,
channels interleaved, little-endian, rows unpadded). Every volume has the
size VOLUME (x, y, z) and FRAMES frames; its first samples are the edge values
of its sample type, the rest random. A case names the factory, its arguments,
its input volumes, the raster type of the result and, for every read in READS,
the expected block (null: the read must return the empty raster).
"""

import json
import os
import sys

import numpy as np

OUT = sys.argv[1]
rng = np.random.default_rng(5120)

VOLUME = (5, 4, 3)
FRAMES = 2
# (offset, size, frame)
READS = [((0, 0, 0), (5, 4, 3), 0), ((0, 0, 0), (5, 4, 3), 1), ((1, 2, 1), (3, 2, 2), 1), ((4, 3, 2), (1, 1, 1), 0)]

# Raster types as the engine numbers them: (sample, channels).
TYPES = {"R8": ("u8", 1), "R16": ("u16", 1), "R32": ("u32", 1), "RG8": ("u8", 2), "RG16": ("u16", 2),
         "RGB8": ("u8", 3), "RGB16": ("u16", 3), "RGBA8": ("u8", 4), "RGBA16": ("u16", 4), "RF": ("f32", 1),
         "RGF": ("f32", 2), "RGBF": ("f32", 3), "RGBAF": ("f32", 4), "RG32": ("u32", 2), "RGB32": ("u32", 3),
         "RGBA32": ("u32", 4)}
DTYPES = {"u8": np.dtype("u1"), "u16": np.dtype("<u2"), "u32": np.dtype("<u4"), "f32": np.dtype("<f4")}

EDGES = {
    "u8": [0, 1, 3, 60, 90, 127, 128, 200, 254, 255],
    "u16": [0, 5, 255, 256, 15420, 32767, 32768, 65534, 65535],
    "u32": [0, 1, 255, 65535, 65536, 16777217, 2147483648, 4294967294, 4294967295],
    "f32": [0.0, 0.25, 0.5, 0.75, 1.0, 1e-7, 0.99999994, 1.0 / 255.0, 1.0 / 65535.0, -0.25, 1.5, float("nan"),
            1e-45, 0.6],
}


def type_of(sample, channels):
    for name, (s, c) in TYPES.items():
        if s == sample and c == channels:
            return name
    raise ValueError((sample, channels))


def volume(rtype):
    """An array of shape (frames, z, y, x, channels), edge values first."""
    sample, channels = TYPES[rtype]
    x, y, z = VOLUME
    count = FRAMES * z * y * x * channels
    if sample == "f32":
        flat = rng.uniform(0.0, 1.0, size=count).astype(np.float32)
    else:
        top = int(np.iinfo(DTYPES[sample]).max)
        flat = rng.integers(0, top + 1, size=count, dtype=np.uint64).astype(DTYPES[sample])
    edges = np.array(EDGES[sample], dtype=DTYPES[sample])
    flat[:len(edges)] = edges
    return flat.reshape(FRAMES, z, y, x, channels)


F32 = np.float32


def clamp_trunc(t, maximum):
    """Truncation toward zero, clamped to [0, maximum]; NaN gives 0."""
    t = np.nan_to_num(t.astype(np.float64), nan=0.0, posinf=maximum, neginf=0.0)
    return np.clip(np.trunc(t), 0, maximum)


def to8(a):
    s = a.dtype
    if s == np.uint8:
        return a.copy()
    if s == np.uint16:
        return (a >> 8).astype(np.uint8)
    if s == np.uint32:
        return (a >> 24).astype(np.uint8)
    # v x 255.0: the product of a float and 255 is exact in double precision.
    return clamp_trunc(a.astype(np.float64) * 255.0, 255).astype(np.uint8)


def to16(a):
    s = a.dtype
    if s == np.uint8:
        return a.astype(np.uint16)
    if s == np.uint16:
        return a.copy()
    if s == np.uint32:
        return (a >> 16).astype(np.uint16)
    return clamp_trunc(a.astype(np.float64) * 65535.0, 65535).astype(np.uint16)


def to_float(a):
    s = a.dtype
    if s == np.uint8:
        return a.astype(F32) * F32(1.0 / 255.0)
    if s == np.uint16:
        return a.astype(F32) * F32(1.0 / 65535.0)
    if s == np.uint32:
        return a.astype(F32) * F32(2.0 ** -32)
    return a.copy()


def invert(a):
    if a.dtype == np.float32:
        return F32(1.0) - a
    return ~a


def transform(a, scale, offset):
    with np.errstate(invalid="ignore", over="ignore"):
        t = a.astype(F32) * F32(scale) + F32(offset)
        if a.dtype == np.uint8:
            return clamp_trunc(t, 255).astype(np.uint8)
        if a.dtype == np.uint16:
            return clamp_trunc(t, 65535).astype(np.uint16)
        if a.dtype == np.uint32:
            # Through a 64-bit integer (clamped to its range), low 32 bits kept.
            t = np.nan_to_num(t, nan=0.0)
            t = np.clip(t, F32(-9.2e18), F32(9.2e18))
            return (t.astype(np.int64) & 0xFFFFFFFF).astype(np.uint32)
        t = a * F32(scale) + F32(offset)
        # Scaled floats that are not finite (NaN among the edges) are 0.
        t[~np.isfinite(t)] = 0
        return t


counter = [0]


def store(array):
    counter[0] += 1
    name = "a%04d.bin" % counter[0]
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(np.ascontiguousarray(array).tobytes())
    return name


volumes = {}


def make_volume(key, rtype):
    data = volume(rtype)
    volumes[key] = (rtype, data)


make_volume("u8", "R8")
make_volume("u8b", "R8")
make_volume("u8c", "R8")
make_volume("u8d", "R8")
make_volume("u16", "R16")
make_volume("u16b", "R16")
make_volume("u32", "R32")
make_volume("f32", "RF")
make_volume("rg8", "RG8")
make_volume("rgb8", "RGB8")
make_volume("rgba16", "RGBA16")
make_volume("rgf", "RGF")
make_volume("rg32", "RG32")

cases = []


def case(name, factory, inputs, result, args=None):
    data = result
    sample = {np.dtype("u1"): "u8", np.dtype("<u2"): "u16", np.dtype("u2"): "u16", np.dtype("<u4"): "u32",
              np.dtype("u4"): "u32", np.dtype("<f4"): "f32", np.dtype("f4"): "f32"}[data.dtype]
    rtype = type_of(sample, data.shape[4])
    reads = []
    for offset, size, frame in READS:
        ox, oy, oz = offset
        sx, sy, sz = size
        block = data[frame, oz:oz + sz, oy:oy + sy, ox:ox + sx, :]
        reads.append({"offset": list(offset), "size": list(size), "frame": frame, "file": store(block)})
    cases.append({"name": name, "factory": factory, "args": args or {}, "inputs": inputs, "type": rtype,
                  "reads": reads})


for key in ("u8", "u16", "u32", "f32", "rgba16", "rgf"):
    d = volumes[key][1]
    case("to 8 bit of " + key, "ConvertTo8Bit", [key], to8(d))
    case("to 16 bit of " + key, "ConvertTo16Bit", [key], to16(d))
    case("to float of " + key, "ConvertToFloat", [key], to_float(d))
    case("inverse of " + key, "Invert", [key], invert(d))

TRANSFORMS = [(3.0, 10.0), (1.0, -20.0), (0.5, 0.0), (-1.5, 300.25), (2.5, 0.125), (1000.0, 0.0), (-1.0, 0.0)]
for key in ("u8", "u16", "u32", "f32", "rg32"):
    d = volumes[key][1]
    for scale, offset in TRANSFORMS:
        case("transform %g %g of %s" % (scale, offset, key), "ApplyTransform", [key], transform(d, scale, offset),
             {"scale": scale, "offset": offset})

V = {k: v[1] for k, v in volumes.items()}
case("combine u16 u16", "Combine2", ["u16", "u16b"], np.concatenate([V["u16"], V["u16b"]], axis=4))
case("combine rg8 r8", "Combine2", ["rg8", "u8"], np.concatenate([V["rg8"], V["u8"]], axis=4))
case("combine r8 rg8", "Combine2", ["u8", "rg8"], np.concatenate([V["u8"], V["rg8"]], axis=4))
case("combine three", "Combine3", ["u8", "u8b", "u8c"], np.concatenate([V["u8"], V["u8b"], V["u8c"]], axis=4))
case("combine four", "Combine4", ["u8", "u8b", "u8c", "u8d"],
     np.concatenate([V["u8"], V["u8b"], V["u8c"], V["u8d"]], axis=4))
for channel in range(3):
    case("channel %d of rgb8" % channel, "ExtractChannel", ["rgb8"], V["rgb8"][..., channel:channel + 1],
         {"channel": channel})
case("channel 1 of rgba16", "ExtractChannel", ["rgba16"], V["rgba16"][..., 1:2], {"channel": 1})
# Filters stack: the inverse of the 8-bit conversion.
case("inverse of 8 bit of u16", "Invert(ConvertTo8Bit)", ["u16"], invert(to8(V["u16"])))

described = {}
for key, (rtype, data) in volumes.items():
    described[key] = {"type": rtype, "file": store(data)}

with open(os.path.join(OUT, "cases.json"), "w") as f:
    json.dump({"volume": list(VOLUME), "frames": FRAMES, "volumes": described, "cases": cases}, f, indent=1)
