"""Writes Imaris ".ims" files with h5py in the layout Imaris uses: the pyramid
under DataSet/ResolutionLevel r/TimePoint t/Channel c/Data (z, y, x), the
description under DataSetInfo as text attributes stored as arrays of single
characters, spots and filaments under Scene/Content. Prepended to the
fixture scripts, which call write_ims."""
import json
import os
import sys

import h5py
import numpy as np


def text(value):
    """A text attribute as Imaris stores it: one character per element."""
    return np.frombuffer(value.encode("latin-1"), dtype="S1")


def pyramid(rng, size, levels, dtype):
    """Level r of a volume (z, y, x) whose level-0 size is size (x, y, z):
    each side halved (rounded up) r times; random samples of dtype."""
    out = []
    x, y, z = size
    for r in range(levels):
        shape = (z, y, x)
        if np.dtype(dtype).kind == "f":
            out.append((rng.random(shape) * 1000 - 500).astype(dtype))
        else:
            info = np.iinfo(dtype)
            out.append(rng.integers(0, int(info.max) + 1, shape, dtype=np.uint64).astype(dtype))
        x, y, z = max(1, (x + 1) // 2), max(1, (y + 1) // 2), max(1, (z + 1) // 2)
    return out


def write_ims(path, data, size, ext_min=(0.0, 0.0, 0.0), ext_max=None, unit="um", names=None,
              time_points=None, spots=None, filaments=None, histograms=None, extra_level_groups=0,
              info_overrides=None, chunks=None):
    """data[t][c][r]: the array (z, y, x) of time point t, channel c, level r."""
    frames = len(data)
    channels = len(data[0]) if frames else 0
    levels = len(data[0][0]) if channels else 0
    if ext_max is None:
        ext_max = size
    with h5py.File(path, "w") as f:
        ds = f.create_group("DataSet")
        for r in range(levels + extra_level_groups):
            lg = ds.create_group("ResolutionLevel %d" % r)
            if r >= levels:
                continue
            for t in range(frames):
                tg = lg.create_group("TimePoint %d" % t)
                for c in range(channels):
                    cg = tg.create_group("Channel %d" % c)
                    cg.create_dataset("Data", data=data[t][c][r], chunks=chunks)
                    if r == 0:
                        hist = np.zeros(256, np.uint64)
                        if histograms is not None:
                            hist = np.asarray(histograms[t][c], np.uint64)
                        cg.create_dataset("Histogram", data=hist)
        info = f.create_group("DataSetInfo")
        image = info.create_group("Image")
        attributes = {"X": str(size[0]), "Y": str(size[1]), "Z": str(size[2]), "Unit": unit}
        for a in range(3):
            attributes["ExtMin%d" % a] = repr(float(ext_min[a]))
            attributes["ExtMax%d" % a] = repr(float(ext_max[a]))
        attributes.update((info_overrides or {}).get("Image", {}))
        for key, value in attributes.items():
            if value is not None:
                image.attrs.create(key, text(value))
        ti = info.create_group("TimeInfo")
        ti.attrs.create("FileTimePoints", text(str(frames if time_points is None else time_points)))
        for c in range(channels):
            name = names[c] if names else "Channel %d" % c
            info.create_group("Channel %d" % c).attrs.create("Name", text(name))
        if spots is not None or filaments is not None:
            content = f.create_group("Scene").create_group("Content")
            for n, points in enumerate(spots or []):
                content.create_group("Points%d" % n).create_dataset(
                    "CoordsXYZR", data=np.asarray(points, np.float32).reshape(-1, 4))
            for n, (vertices, segments) in enumerate(filaments or []):
                g = content.create_group("Filaments%d" % n).create_group("Graphs")
                g.create_dataset("Vertices", data=np.asarray(vertices, np.float32).reshape(-1, 5))
                g.create_dataset("Segments", data=np.asarray(segments, np.int64).reshape(-1, 2))


def box(array, offset, size):
    """numpy's box of array (z, y, x) at offset (x, y, z) of size (x, y, z),
    zero where it reaches beyond the array."""
    out = np.zeros((size[2], size[1], size[0]), array.dtype)
    x0, y0, z0 = offset
    part = array[z0:z0 + size[2], y0:y0 + size[1], x0:x0 + size[0]]
    out[:part.shape[0], :part.shape[1], :part.shape[2]] = part
    return out
