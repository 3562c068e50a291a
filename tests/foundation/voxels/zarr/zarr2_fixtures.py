"""Zarr version 2 arrays written by zarr-python, for the codec tests.

Usage: zarr2_fixtures.py <output folder>

The store "v2" holds one array per (dtype, compressor) pair, each of shape
(5, 7, 9) in chunks of (2, 3, 4), so that chunks at the far edges are cut by
the array's extent (zarr stores them whole, padded with the fill value).
cases.json lists, per array, the ".zarray" path and every chunk key with the
chunk's bytes as numpy holds them in the array's dtype ("stored", hex) and as
little-endian samples ("native", hex).
"""

import itertools
import json
import os
import sys

import numcodecs
import numpy as np
import zarr

OUT = sys.argv[1]
ROOT = os.path.join(OUT, "v2")
SHAPE = (5, 7, 9)
CHUNKS = (2, 3, 4)

DTYPES = ["|u1", "<u2", ">u2", "<i2", "<i4", "<f4"]
COMPRESSORS = {
    "bloscLz4Shuffle": numcodecs.Blosc(cname="lz4", clevel=5, shuffle=numcodecs.Blosc.SHUFFLE),
    "bloscZstdNoShuffle": numcodecs.Blosc(cname="zstd", clevel=3, shuffle=numcodecs.Blosc.NOSHUFFLE),
    "zstd": numcodecs.Zstd(level=3),
    "gzip": numcodecs.GZip(level=5),
    "zlib": numcodecs.Zlib(level=5),
    "none": None,
}

rng = np.random.default_rng(119)
group = zarr.open_group(ROOT, mode="w")
group.attrs["purpose"] = "codec fixtures"
cases = {"v2": []}
for index, (dtype, (cname, compressor)) in enumerate(itertools.product(DTYPES, COMPRESSORS.items())):
    dt = np.dtype(dtype)
    if dt.kind == "f":
        data = rng.normal(0, 1000, SHAPE).astype(dt)
        fill = 0.5
    else:
        info = np.iinfo(dt)
        data = rng.integers(info.min, info.max, SHAPE, endpoint=True).astype(dt)
        fill = 3
    separator = "/" if index % 2 else "."
    name = "%s_%s" % (dt.kind + str(dt.itemsize) + ("be" if dt.byteorder == ">" else ""), cname)
    path = os.path.join(ROOT, name)
    array = zarr.open_array(path, mode="w", shape=SHAPE, chunks=CHUNKS, dtype=dt, compressor=compressor,
                            fill_value=fill, dimension_separator=separator)
    array[...] = data
    chunks = []
    grid = [range((s + c - 1) // c) for s, c in zip(SHAPE, CHUNKS)]
    for ci in itertools.product(*grid):
        block = np.full(CHUNKS, fill, dtype=dt)
        lo = [i * c for i, c in zip(ci, CHUNKS)]
        hi = [min(l + c, s) for l, c, s in zip(lo, CHUNKS, SHAPE)]
        part = data[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        block[:part.shape[0], :part.shape[1], :part.shape[2]] = part
        key = name + "/" + separator.join(str(i) for i in ci)
        assert os.path.isfile(os.path.join(ROOT, key)), key
        chunks.append({"key": key, "stored": block.tobytes().hex(),
                       "native": block.astype(dt.newbyteorder("<")).tobytes().hex()})
    cases["v2"].append({"name": name, "dtype": dtype, "separator": separator, "zarray": name + "/.zarray",
                        "chunks": chunks, "chunkShape": list(CHUNKS)})

with open(os.path.join(OUT, "cases.json"), "w") as f:
    json.dump(cases, f)
