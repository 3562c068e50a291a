"""Writes a mask file (".ovk") with Python's struct module.

Usage: makeovk.py OUT MX MY MZ HEIGHT K FRAMES RECORDS

MX, MY, MZ: the mask block size (multiples of 4). RECORDS: a JSON list of
{"frame": f, "path": p, "kind": k} with k one of "root" (ids 0, 7, 3, 7),
"ids" (ids that depend on the path), "wrongsize" (a body of 8 bytes more than
a mask block), "noend" (no end marker), in file order. The index table at the
end gives each record's offset at frame x blocks per frame + path.
Prints JSON: {"offsets": {"f:p": offset}, "voxels": {"f:p": hex of the body}}.
"""
import json
import struct
import sys

import numpy as np

out = sys.argv[1]
mx, my, mz, height, k, frames = (int(v) for v in sys.argv[2:8])
records = json.loads(sys.argv[8])
per_frame = (k ** (height + 1) - 1) // (k - 1)
table = 1
while table < per_frame * frames:
    table *= 2
voxels = mx * my * mz

data = bytearray(struct.pack("<II7i", 0x5EDA8A6D, 2, mx, my, mz, frames, height, 1, 1))
entries = [0] * table
offsets, bodies = {}, {}
for r in records:
    path, frame, kind = r["path"], r.get("frame", 0), r["kind"]
    v = np.zeros(voxels, dtype="<u2")
    if kind == "root":
        v[1], v[2], v[-1] = 7, 3, 7
    else:
        v[(np.arange(voxels) * 7 + path) % 5 == 0] = 100 + path
    body = v.tobytes()
    if kind == "wrongsize":
        body += bytes(8)
    offset = len(data)
    data += struct.pack("<Iiiii", 0x75677666, len(body), frame, path, 2) + body
    if kind != "noend":
        data += struct.pack("<I", 0x46687869)
    entries[frame * per_frame + path] = offset
    offsets["%d:%d" % (frame, path)] = offset
    bodies["%d:%d" % (frame, path)] = body.hex()
index_offset = len(data)
data += struct.pack("<iii", table, per_frame, table)
data += struct.pack("<%dQ" % table, *entries)
data += struct.pack("<QI", index_offset, 0x58444E49)
open(out, "wb").write(bytes(data))
print(json.dumps({"offsets": offsets, "voxels": bodies}))
