"""Imaris fixtures for the reader's tests (after imswriter.py). Writes the
files into argv[1] and cases.json with what numpy expects of them."""

folder = sys.argv[1]
rng = np.random.default_rng(117)
cases = {"blocks": []}


def save(name, array):
    with open(os.path.join(folder, name), "wb") as out:
        out.write(np.ascontiguousarray(array).tobytes())
    return name


# Blocks of every level, frame and channel at odd offsets, some reaching
# beyond the level, for each sample type.
size = (37, 29, 21)
boxes = [
    (0, 0, 0, (3, 5, 7), (16, 12, 8)),
    (0, 1, 1, (29, 21, 17), (16, 12, 8)),
    (0, 0, 1, (36, 28, 20), (1, 1, 1)),
    (1, 1, 0, (1, 3, 5), (9, 7, 5)),
    (2, 0, 1, (0, 0, 0), (10, 8, 6)),
    (2, 1, 1, (5, 5, 5), (7, 7, 7)),
]
for dtype in ("uint8", "uint16", "uint32", "float32"):
    data = [[pyramid(rng, size, 3, dtype) for c in range(2)] for t in range(2)]
    name = "vol_%s.ims" % dtype
    write_ims(os.path.join(folder, name), data, size, chunks=(4, 8, 8))
    for i, (level, frame, channel, offset, extent) in enumerate(boxes):
        one = box(data[frame][channel][level], offset, extent)
        both = np.stack([box(data[frame][c][level], offset, extent) for c in range(2)], axis=-1)
        cases["blocks"].append({
            "file": name, "type": dtype, "sampleBytes": np.dtype(dtype).itemsize, "level": level,
            "frame": frame, "channel": channel, "offset": list(offset), "size": list(extent),
            "expected": save("%s_%d.bin" % (dtype, i), one), "combined": save("%s_%dc.bin" % (dtype, i), both)})

# Descriptions.
small = lambda levels, channels=1, frames=1, s=(16, 16, 16), dtype="uint8": [
    [pyramid(rng, s, levels, dtype) for c in range(channels)] for t in range(frames)]
write_ims(os.path.join(folder, "levels5.ims"), small(5), (16, 16, 16))
write_ims(os.path.join(folder, "levels10.ims"), small(10, s=(32, 32, 32)), (32, 32, 32))
write_ims(os.path.join(folder, "extent.ims"), small(1, s=(512, 4, 2)), (512, 4, 2), ext_min=(-100, 0, 0),
          ext_max=(156, 8, 3), unit="nm", spots=[[[-100, 0, 0, 1]]])
write_ims(os.path.join(folder, "um.ims"), small(1), (16, 16, 16), unit="um")

six = small(1, channels=6, frames=2, s=(9, 7, 5), dtype="uint16")
hist = np.zeros(256, np.uint64)
hist[3], hist[127] = 10, 1
write_ims(os.path.join(folder, "six.ims"), six, (9, 7, 5), names=["DAPI", "GFP", "RFP", "Cy5", "E", "F"],
          histograms=[[hist] * 6] * 2)
cases["six"] = {
    "combined4": save("six4.bin", np.stack([six[1][c][0] for c in range(4)], axis=-1)),
    "pick31": save("six31.bin", np.stack([six[1][3][0], six[1][1][0]], axis=-1)),
}

# A flat stack whose level 2 holds 8 of 32 planes.
flat = small(3, s=(40, 36, 32))
write_ims(os.path.join(folder, "flat.ims"), flat, (40, 36, 32))
level2 = flat[0][0][2]
assert level2.shape[0] == 8
cases["flat"] = {
    "size": [int(level2.shape[2]), int(level2.shape[1])],
    "expected32": save("flat32.bin", level2[[z // 4 for z in range(32)]]),
    "expected40": save("flat40.bin", level2[[min(z // 4, 7) for z in range(40)]]),
}

# Spots and filaments, moved by the origin offset.
ext_min = (-10.0, 5.0, 2.5)
spots = [[[1.5, 2.0, 3.0, 0.5], [-10.0, 5.0, 2.5, 1.0], [7.0, 8.0, 9.0, 2.0]], [[0.25, 0.5, 0.75, 1.0], [4, 5, 6, 7]]]
filaments = [
    ([[0, 0, 0, 1, 9], [1, 0, 0, 1.5, 9], [2, 0, 0, 2, 9]], [[0, 1], [1, 2]]),
    ([[0, 5, 0, 0.5, 9], [0, 6, 0, 0.75, 9], [0, 7, 1, 1, 9]], [[0, 1], [1, 2], [2, 7]]),
]
write_ims(os.path.join(folder, "scene.ims"), small(1), (16, 16, 16), ext_min=ext_min, ext_max=(6, 21, 18.5),
          spots=spots, filaments=filaments)
offset = -np.asarray(ext_min, np.float32)
cases["scene"] = {
    "spots": [[[float(v) for v in np.asarray(p[:3], np.float32) + offset] for p in obj] for obj in spots],
    "vertices": [[float(v) for v in np.asarray(vertex[:3], np.float32) + offset] + [vertex[3]]
                 for obj in filaments for vertex in obj[0]],
    "edges": [[0, 1], [1, 2], [3, 4], [4, 5]],
}
write_ims(os.path.join(folder, "noscene.ims"), small(1), (16, 16, 16))

# Files that are refused.
write_ims(os.path.join(folder, "longx.ims"), small(1), (16, 16, 16),
          info_overrides={"Image": {"X": "16" + " " * 1022}})
write_ims(os.path.join(folder, "badx.ims"), small(1), (16, 16, 16), info_overrides={"Image": {"X": "sixteen"}})
write_ims(os.path.join(folder, "longname.ims"), small(1), (16, 16, 16), names=["N" * 1024])
with h5py.File(os.path.join(folder, "nochannel0.ims"), "w") as f:
    g = f.create_group("DataSet/ResolutionLevel 0/TimePoint 0/Channel 1")
    g.create_dataset("Data", data=np.zeros((2, 2, 2), np.uint8))
    f.create_group("DataSetInfo")
with h5py.File(os.path.join(folder, "compound.ims"), "w") as f:
    g = f.create_group("DataSet/ResolutionLevel 0/TimePoint 0/Channel 0")
    g.create_dataset("Data", data=np.zeros((2, 2, 2), dtype=[("a", "<u2"), ("b", "<f4")]))
    f.create_group("DataSetInfo")
with h5py.File(os.path.join(folder, "nodataset.ims"), "w") as f:
    f.create_dataset("Other", data=np.zeros(4))
with open(os.path.join(folder, "text.ims"), "w") as out:
    out.write("This is not an Imaris file.\n")
whole = open(os.path.join(folder, "vol_uint8.ims"), "rb").read()
with open(os.path.join(folder, "truncated.ims"), "wb") as out:
    out.write(whole[: len(whole) // 2])

with open(os.path.join(folder, "cases.json"), "w") as out:
    json.dump(cases, out)
