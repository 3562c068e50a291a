"""Writes a MouseLight octree folder: a JSON description beside one block file
per node, in nested folders named by one digit 1 to 8 per level (root first).

Usage: makemouselight.py CONFIG.json

CONFIG holds: folder, name, levels, block [x, y, z], dtype ("uint8" or
"uint16"), channels, pattern ("random", "gradient" or "zeros"), seed,
and optionally:
  missing, truncated, othersize, othertype: lists of node paths whose block
      file is left out, cut short, of another size or of another type;
  nodes: only these paths get a block file (default: every node);
  raw: "odd" stores the blocks of odd paths raw (alternately with the length
      words -1 and 0), the others LZ4-compressed; "all" or "none";
  description: members that replace or add to the description;
  drop: members to leave out of the description;
  expected: a file to write the blocks' voxels into, node after node, rows
      unpadded (zeros for nodes without a readable block).
Prints JSON: {"files": {path: file relative to the folder}, "blockBytes": n}.
"""
import json
import os
import struct
import sys

import lz4.block
import numpy as np

RASTER_TYPES = {("uint8", 1): 0, ("uint16", 1): 1, ("uint32", 1): 2, ("uint8", 2): 3, ("uint16", 2): 4,
                ("uint8", 3): 6, ("uint16", 3): 7, ("uint8", 4): 9, ("uint16", 4): 10}


def node_folder(path):
    """The folder chain of a node: digits from the leaf upwards, written root first."""
    digits = []
    while path > 0:
        digits.append(str((path - 1) % 8 + 1))
        path = (path - 1) // 8
    return "/".join(reversed(digits))


def block_voxels(config, path, shape, dtype):
    pattern = config.get("pattern", "random")
    if pattern == "zeros":
        return np.zeros(shape, dtype=dtype)
    if pattern == "gradient":
        z, y, x, c = np.indices(shape)
        return ((x + 2 * y + 3 * z + 5 * c + path) % 256).astype(dtype)
    rng = np.random.default_rng(config.get("seed", 1) * 1000 + path)
    return rng.integers(0, np.iinfo(dtype).max, size=shape, endpoint=True, dtype=dtype)


def padded_rows(voxels):
    """The voxels with every row padded to a multiple of 4 bytes."""
    z, y = voxels.shape[0], voxels.shape[1]
    rows = voxels.reshape(z, y, -1).view(np.uint8).reshape(z, y, -1)
    row = rows.shape[2]
    stride = (row + 3) // 4 * 4
    out = np.zeros((z, y, stride), dtype=np.uint8)
    out[:, :, :row] = rows
    return out.tobytes()


def block_file(voxels, raster_type, mode):
    z, y, x = voxels.shape[0], voxels.shape[1], voxels.shape[2]
    data = padded_rows(voxels)
    header = struct.pack("<5i", raster_type, x, y, z, len(data))
    if mode == "lz4":
        packed = lz4.block.compress(data, store_size=False)
        return header + struct.pack("<i", len(packed)) + packed
    return header + struct.pack("<i", -1 if mode == "raw-1" else 0) + data


def main():
    config = json.load(open(sys.argv[1]))
    folder = config["folder"]
    levels = config["levels"]
    bx, by, bz = config["block"]
    dtype = np.dtype(config.get("dtype", "uint8"))
    channels = config.get("channels", 1)
    raster_type = RASTER_TYPES[(dtype.name, channels)]
    shape = (bz, by, bx, channels)
    name = config.get("blockFile", "default.0.tif.bin")
    count = (8 ** (levels + 1) - 1) // 7
    nodes = config.get("nodes", list(range(count)))
    broken = set()
    for key in ("missing", "truncated", "othersize", "othertype"):
        broken.update(config.get(key, []))
    raw = config.get("raw", "odd")

    os.makedirs(folder, exist_ok=True)
    files = {}
    expected = bytearray()
    block_bytes = bx * by * bz * channels * dtype.itemsize
    nodes = set(nodes)
    for path in range(count):
        readable = path in nodes and path not in broken
        if "expected" in config:
            expected += block_voxels(config, path, shape, dtype).tobytes() if readable else bytes(block_bytes)
        if path not in nodes or path in config.get("missing", []):
            continue
        voxels = block_voxels(config, path, shape, dtype)
        if raw == "all" or (raw == "odd" and path % 2 == 1):
            mode = "raw-1" if path % 4 in (0, 1) else "raw0"
        else:
            mode = "lz4"
        if path in config.get("othersize", []):
            voxels = block_voxels(config, path, (bz, by, bx + 4, channels), dtype)
        if path in config.get("othertype", []):
            other = np.uint16 if dtype == np.uint8 else np.uint8
            voxels = block_voxels(config, path, shape, np.dtype(other))
            file_type = RASTER_TYPES[(np.dtype(other).name, channels)]
        else:
            file_type = raster_type
        data = block_file(voxels, file_type, mode)
        if path in config.get("truncated", []):
            data = data[: 24 + (len(data) - 24) // 2]
        sub = node_folder(path)
        relative = sub + "/" + name if sub else name
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        with open(os.path.join(folder, relative), "wb") as f:
            f.write(data)
        files[path] = relative

    description = {
        "voxelsize_used_um": [0.25, 0.5, 1.5],
        "origin_um": [100.0, 200.0, 300.0],
        "swc_offset_um": [1.0, 2.0, 3.0],
        "swc": "tracing.swc",
        "levels": levels,
        "block_filename": name,
    }
    description.update(config.get("description", {}))
    for member in config.get("drop", []):
        description.pop(member, None)
    with open(os.path.join(folder, config["name"] + ".json"), "w") as f:
        json.dump(description, f, indent=1)
    if "expected" in config:
        with open(config["expected"], "wb") as f:
            f.write(bytes(expected))
    print(json.dumps({"files": files, "blockBytes": block_bytes}))


if __name__ == "__main__":
    main()
