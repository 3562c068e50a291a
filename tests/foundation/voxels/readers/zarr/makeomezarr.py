"""OME-Zarr images for the reader, back end and command tests.

Usage: makeomezarr.py OUT

Version 2 arrays are written by zarr-python; version 3 arrays (sharded) by
the rules of the format, here, as the chunk tests' generator does. The OME
metadata is written by hand. Every level of every image is also saved as
OUT/NAME.L.raw (t, c, z, y, x, little-endian) and OUT/NAME.L.npy (t, z, y, x,
c) for the tests to compare with, and
OUT/images.json lists per image its levels' shapes and its data type.
"""
import json
import os
import sys

import numcodecs
import numpy as np
import zarr

OUT = sys.argv[1]
rng = np.random.default_rng(121)
images = {}


def pyramid(level0, levels, halve_z=True):
    out = [level0]
    for _ in range(1, levels):
        a = out[-1]
        out.append(a[:, :, ::2 if halve_z else 1, ::2, ::2].copy())
    return out


def ome_axes(dims, unit="micrometer"):
    kinds = {"t": "time", "c": "channel", "z": "space", "y": "space", "x": "space"}
    axes = []
    for d in dims:
        axis = {"name": d, "type": kinds[d]}
        if kinds[d] == "space" and unit:
            axis["unit"] = unit
        axes.append(axis)
    return axes


def multiscale(dims, levels, scale, version="0.4", unit="micrometer", halve_z=True):
    datasets = []
    for l in range(levels):
        s = [1.0] * len(dims)
        for i, d in enumerate(dims):
            if d in "xy" or (d == "z" and halve_z):
                s[i] = scale[d] * 2 ** l
            elif d == "z":
                s[i] = scale[d]
        datasets.append({"path": str(l), "coordinateTransformations": [{"type": "scale", "scale": s}]})
    return {"version": version, "axes": ome_axes(dims, unit), "datasets": datasets}


def save_levels(name, levels, dtype):
    for l, a in enumerate(levels):
        np.ascontiguousarray(a).astype(a.dtype.newbyteorder("<")).tofile(os.path.join(OUT, "%s.%d.raw" % (name, l)))
        # (frames, z, y, x, channels), as the project checks take it
        np.save(os.path.join(OUT, "%s.%d.npy" % (name, l)), np.moveaxis(a, 1, -1))
    images[name] = {"levels": [list(a.shape) for a in levels], "dtype": str(np.dtype(dtype))}


def write_v2(name, levels, dims, chunks, dtype, compressor, scale, fill=0, drop=(), channels=None,
             byteorder=None, halve_z=True):
    """levels: arrays (t, c, z, y, x); stored with the dimensions dims."""
    root = os.path.join(OUT, name)
    group = zarr.open_group(root, mode="w")
    full = "tczyx"
    for l, a in enumerate(levels):
        stored = a.reshape([a.shape[full.index(d)] for d in dims]) if len(dims) < 5 else a
        if len(dims) < 5:
            stored = a[tuple(0 if d not in dims else slice(None) for d in full)]
        dt = np.dtype(dtype)
        if byteorder:
            dt = dt.newbyteorder(byteorder)
        z = group.create_dataset(str(l), shape=stored.shape, chunks=chunks, dtype=dt, compressor=compressor,
                                 fill_value=fill, dimension_separator="/" if l == 1 else ".")
        z[...] = stored
    ms = multiscale(dims, len(levels), scale, halve_z=halve_z)
    attrs = {"multiscales": [ms]}
    if channels:
        attrs["omero"] = {"channels": [{"label": c} for c in channels]}
    group.attrs.update(attrs)
    for key in drop:
        os.remove(os.path.join(root, key))


# --- the main image: 0.4 axes tczyx, odd extents, blosc with zstd, 3 levels
t, c, zs, ys, xs = 2, 2, 37, 45, 51
main = rng.integers(0, 65535, (t, c, zs, ys, xs), dtype=np.uint16, endpoint=True)
levels = pyramid(main, 3)
write_v2("img.ome.zarr", levels, "tczyx", (1, 1, 16, 16, 16), "<u2",
         numcodecs.Blosc(cname="zstd", clevel=3, shuffle=numcodecs.Blosc.SHUFFLE),
         {"x": 0.5, "y": 0.5, "z": 2.0}, channels=["DAPI", "GFP"])
save_levels("img.ome.zarr", levels, np.uint16)

# --- missing chunks hold the fill value: uint16 258 and float32 NaN
a = rng.integers(0, 4000, (1, 1, 20, 20, 20), dtype=np.uint16)
write_v2("fill16.zarr", [a], "zyx", (8, 8, 8), "<u2", numcodecs.Zstd(level=1), {"x": 1, "y": 1, "z": 1},
         fill=258, drop=["0/0.0.0", "0/1.2.1"])
e = a.copy()
e[0, 0, 0:8, 0:8, 0:8] = 258
e[0, 0, 8:16, 16:20, 8:16] = 258
save_levels("fill16.zarr", [e], np.uint16)

f = rng.normal(0, 100, (1, 1, 12, 12, 12)).astype(np.float32)
write_v2("fillnan.zarr", [f], "zyx", (6, 6, 6), "<f4", None, {"x": 1, "y": 1, "z": 1}, fill=float("nan"),
         drop=["0/1.0.1"])
e = f.copy()
e[0, 0, 6:12, 0:6, 6:12] = np.nan
save_levels("fillnan.zarr", [e], np.float32)

# --- signed and big-endian samples; channels chunked two by two
s = rng.integers(-32768, 32767, (1, 3, 10, 11, 13), dtype=np.int16, endpoint=True)
write_v2("signed.zarr", [s], "czyx", (2, 5, 5, 5), "<i2", numcodecs.GZip(level=1), {"x": 1, "y": 1, "z": 1})
save_levels("signed.zarr", [(s.astype(np.int32) + 32768).astype(np.uint16)], np.uint16)

b = rng.integers(0, 65535, (1, 1, 9, 10, 11), dtype=np.uint16, endpoint=True)
write_v2("bigendian.zarr", [b], "zyx", (4, 4, 4), "<u2", None, {"x": 1, "y": 1, "z": 1}, byteorder=">")
save_levels("bigendian.zarr", [b], np.uint16)


# --- version 3, sharded, OME 0.5: attributes.ome in the group's zarr.json
def encode_shard(shard, inner, codec):
    counts = [s // i for s, i in zip(shard.shape, inner)]
    index = np.full(counts + [2], np.iinfo(np.uint64).max, dtype="<u8")
    body = b""
    for pos in np.ndindex(*counts):
        box = tuple(slice(p * i, (p + 1) * i) for p, i in zip(pos, inner))
        data = codec.encode(np.ascontiguousarray(shard[box]).astype(shard.dtype.newbyteorder("<")).tobytes())
        index[pos] = (len(body), len(data))
        body += data
    return body + index.tobytes()


def write_v3(name, levels, dims, shard, inner, dtype, scale):
    root = os.path.join(OUT, name)
    os.makedirs(root, exist_ok=True)
    ms = multiscale(dims, len(levels), scale)
    del ms["version"]
    with open(os.path.join(root, "zarr.json"), "w") as fh:
        json.dump({"zarr_format": 3, "node_type": "group",
                   "attributes": {"ome": {"version": "0.5", "multiscales": [ms]}}}, fh)
    codec = numcodecs.Zstd(level=1)
    for l, a in enumerate(levels):
        stored = a[0] if dims[0] == "c" else a[0, 0]
        folder = os.path.join(root, str(l))
        os.makedirs(folder, exist_ok=True)
        meta = {"zarr_format": 3, "node_type": "array", "shape": list(stored.shape), "data_type": dtype,
                "chunk_grid": {"name": "regular", "configuration": {"chunk_shape": list(shard)}},
                "chunk_key_encoding": {"name": "default"}, "fill_value": 0,
                "codecs": [{"name": "sharding_indexed", "configuration": {
                    "chunk_shape": list(inner),
                    "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "zstd",
                                                                                          "configuration": {
                                                                                              "level": 1,
                                                                                              "checksum": False}}],
                    "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}],
                    "index_location": "end"}}]}
        with open(os.path.join(folder, "zarr.json"), "w") as fh:
            json.dump(meta, fh)
        grid = [-(-s // k) for s, k in zip(stored.shape, shard)]
        for pos in np.ndindex(*grid):
            padded = np.zeros(shard, dtype=stored.dtype)
            box = tuple(slice(p * k, min((p + 1) * k, s)) for p, k, s in zip(pos, shard, stored.shape))
            part = stored[box]
            padded[tuple(slice(0, n) for n in part.shape)] = part
            key = os.path.join(folder, "c", *[str(p) for p in pos])
            os.makedirs(os.path.dirname(key), exist_ok=True)
            with open(key, "wb") as fh:
                fh.write(encode_shard(padded, inner, codec))


v = rng.integers(0, 65535, (1, 2, 40, 36, 34), dtype=np.uint16, endpoint=True)
levels = pyramid(v, 2)
write_v3("v3.ome.zarr", levels, "czyx", (1, 16, 16, 16), (1, 8, 8, 8), "uint16", {"x": 1, "y": 1, "z": 1})
save_levels("v3.ome.zarr", levels, np.uint16)

with open(os.path.join(OUT, "images.json"), "w") as fh:
    json.dump(images, fh, indent=1)
