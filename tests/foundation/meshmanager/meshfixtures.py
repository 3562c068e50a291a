# Shared start of the mesh storage tests' python: mesh records written from
# the format with numpy, struct and lz4 (vertex: three float positions, a
# normal as three signed bytes and a layer byte; uint16 triangle indices),
# stores written and read with plyvel, archives with zipfile.
import hashlib
import json
import os
import shutil
import struct
import sys
import zipfile

import lz4.block
import numpy as np
import plyvel

VERTEX = np.dtype([('p', '<f4', 3), ('n', 'i1', 4)])


def s(b):
    """A byte string: i32 length, then the bytes."""
    return struct.pack('<i', len(b)) + b


def i32(v):
    return struct.pack('<i', v)


def strings(items):
    return struct.pack('<i', len(items)) + b''.join(s(x) for x in items)


def box(lo, hi):
    return struct.pack('<6f', *lo, *hi)


def mat4(m):
    """Column by column, as the store keeps a mat4."""
    return struct.pack('<16f', *np.asarray(m, np.float32).T.reshape(16))


def mesh(seed, triangles):
    """Vertex bytes, index bytes and the box of a mesh of that many triangles."""
    rng = np.random.default_rng(seed)
    n = triangles + 2
    v = np.zeros(n, VERTEX)
    v['p'] = rng.uniform(-5.0, 5.0, (n, 3)).astype(np.float32)
    v['n'][:, :3] = rng.integers(-127, 128, (n, 3))
    idx = np.array([(t, t + 1, t + 2) for t in range(triangles)], '<u2').reshape(-1)
    return v.tobytes(), idx.tobytes(), v['p'].min(axis=0), v['p'].max(axis=0)


def record(vbytes, ibytes, lo, hi, index_size=2):
    return (s(lz4.block.compress(vbytes, store_size=False)) + i32(len(vbytes)) + i32(4) +
            s(lz4.block.compress(ibytes, store_size=False)) + i32(len(ibytes)) + i32(index_size) + box(lo, hi))


def write_store(folder, records):
    shutil.rmtree(folder, ignore_errors=True)
    db = plyvel.DB(folder, create_if_missing=True)
    with db.write_batch() as batch:
        for key, value in records.items():
            batch.put(key, value)
    db.close()


def read_store(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    return kv


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def read_file(path):
    return open(path, 'rb').read() if os.path.isfile(path) else None


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Checks:
    def __init__(self):
        self.problems = []

    def check(self, condition, text):
        if not condition:
            self.problems.append(text)

    def done(self):
        print('\n'.join(self.problems) if self.problems else 'ok')
