"""Tomocube ".tcf" fixtures written with h5py in the layout the reader
expects: Data/3D/%06d (refractive index) and Data/3DFL/CH%d/%06d
(fluorescence), sizes, resolutions and counts as attributes of the image
group. Usage: maketcf.py FOLDER; writes cases.json with numpy's boxes."""
import json
import os
import sys

import h5py
import numpy as np

folder = sys.argv[1]
rng = np.random.default_rng(144)
cases = {}


def volume(shape, dtype):
    if np.dtype(dtype).kind == "f":
        return rng.random(shape).astype(dtype)
    return rng.integers(0, np.iinfo(dtype).max + 1, shape, dtype=np.uint64).astype(dtype)


def image_attrs(group, size, frames, resolution=(0.1, 0.2, 0.3)):
    for axis, value in zip("XYZ", size):
        group.attrs.create("Size" + axis, value, dtype=np.int32)
    for axis, value in zip("XYZ", resolution):
        group.attrs.create("Resolution" + axis, value, dtype=np.float64)
    group.attrs.create("DataCount", frames, dtype=np.int64)


def write(name, ri=None, fl=None, size=None, channels=None, frames=None, scalar=None, skip=()):
    """ri: frames of (z, y, x); fl: channels of frames. skip: names left out."""
    with h5py.File(os.path.join(folder, name), "w") as f:
        data = f.create_group("Data")
        if ri is not None:
            g = data.create_group("3D")
            image_attrs(g, size, len(ri) if frames is None else frames)
            for t, v in enumerate(ri):
                if "%06d" % t not in skip:
                    d = g.create_dataset("%06d" % t, data=v)
                    if t == 0 and scalar is not None:
                        d.attrs.create("ScalarType", scalar, dtype=np.int32)
        if fl is not None:
            g = data.create_group("3DFL")
            image_attrs(g, size, len(fl[0]) if fl else (frames or 1))
            g.attrs.create("Channels", len(fl) if channels is None else channels, dtype=np.int32)
            for c, series in enumerate(fl):
                if "CH%d" % c in skip:
                    continue
                cg = g.create_group("CH%d" % c)
                for t, v in enumerate(series):
                    d = cg.create_dataset("%06d" % t, data=v)
                    if c == 0 and t == 0 and scalar is not None:
                        d.attrs.create("ScalarType", scalar, dtype=np.int32)


def box(array, offset, size):
    out = np.zeros((size[2], size[1], size[0]), array.dtype)
    x0, y0, z0 = offset
    part = array[z0:z0 + size[2], y0:y0 + size[1], x0:x0 + size[0]]
    out[:part.shape[0], :part.shape[1], :part.shape[2]] = part
    return out


def save(name, array):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(np.ascontiguousarray(array).tobytes())
    return name


size = (23, 17, 9)
shape = (size[2], size[1], size[0])
ri = [volume(shape, np.uint16) for t in range(3)]
write("ri.tcf", ri=ri, size=size)
fl = [[volume(shape, np.uint8) for t in range(2)] for c in range(2)]
write("fl.tcf", fl=fl, size=size, scalar=1)
write("both.tcf", ri=ri[:1], fl=fl, size=size)
offset, extent = (5, 3, 2), (20, 16, 8)
cases["ri"] = [save("ri_%d.bin" % t, box(ri[t], offset, extent)) for t in range(3)]
cases["fl"] = [save("fl_%d.bin" % t, np.stack([box(fl[c][t], offset, extent) for c in range(2)], axis=-1))
               for t in range(2)]
cases["fl10"] = save("fl10.bin", np.stack([box(fl[c][1], offset, extent) for c in (1, 0)], axis=-1))
cases["offset"], cases["size"] = list(offset), list(extent)

write("scalar2.tcf", ri=[ri[0]], size=size, scalar=2)
write("float.tcf", ri=[volume(shape, np.float32)], size=size)
write("channels0.tcf", fl=fl, size=size, channels=0)
write("missingch.tcf", fl=fl, size=size, skip=("CH1",))
write("nodata.tcf", ri=ri, size=size, skip=("000000", "000001", "000002"))
write("gap.tcf", ri=ri, size=size, skip=("000001",))
with h5py.File(os.path.join(folder, "no3d.tcf"), "w") as f:
    f.create_group("Data").create_group("2D")

with open(os.path.join(folder, "cases.json"), "w") as out:
    json.dump(cases, out)
