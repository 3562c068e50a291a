"""Mesh and texture records made and read with struct, numpy and python's
lz4 binding, independently of the engine's codec."""

import struct

import lz4.block
import numpy as np


def s(b):
    return struct.pack('<i', len(b)) + b


def hc(b):
    return lz4.block.compress(b, mode='high_compression', compression=9, store_size=False)


def geometry_record(vertex_bytes, fpv, index_bytes, isize, lo=(0, 0, 0), hi=(1, 1, 1)):
    return (s(hc(vertex_bytes)) + struct.pack('<2i', len(vertex_bytes), fpv) + s(hc(index_bytes)) +
            struct.pack('<2i', len(index_bytes), isize) + struct.pack('<6f', *lo, *hi))


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        assert self.pos + n <= len(self.data), 'record cut short at %d' % self.pos
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def i32(self):
        return struct.unpack('<i', self.take(4))[0]

    def blob(self):
        return self.take(self.i32())


def parse_geometry(data):
    r = Reader(data)
    g = {'vertexData': r.blob(), 'vertexDataSize': r.i32(), 'floatsPerVertex': r.i32(),
         'indexData': r.blob(), 'indexDataSize': r.i32(), 'indexSize': r.i32(),
         'bounds': struct.unpack('<6f', r.take(24))}
    assert r.pos == len(data), 'trailing bytes'
    g['vertices'] = lz4.block.decompress(g['vertexData'], uncompressed_size=g['vertexDataSize'])
    g['indices'] = lz4.block.decompress(g['indexData'], uncompressed_size=g['indexDataSize'])
    return g


def parse_texture(data):
    r = Reader(data)
    t = {'dataType': r.i32(), 'sizeX': r.i32(), 'sizeY': r.i32(), 'layerCount': r.i32(), 'blob': r.blob()}
    t['reserved'] = [struct.unpack('<3f', r.take(12)) for _ in range(r.i32())]
    assert r.pos == len(data), 'trailing bytes'
    first, n = struct.unpack('<2i', t['blob'][:8])
    payload = t['blob'][8:]
    t['first'], t['n'] = first, n
    t['image'] = payload if first == -1 else lz4.block.decompress(payload, uncompressed_size=n)
    return t


def vertices(count, fpv, seed):
    """Interleaved vertices of the mesh layout as bytes: positions, unit
    normals packed as floor(127 n), colours and texture coordinates."""
    rng = np.random.default_rng(seed)
    out = np.zeros((count, fpv * 4), dtype=np.uint8)
    out[:, 0:12] = rng.uniform(-1, 1, (count, 3)).astype('<f4').view(np.uint8).reshape(count, 12)
    n = rng.normal(size=(count, 3))
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    out[:, 12:15] = np.floor(127 * n).astype(np.int8).view(np.uint8)
    out[:, 15] = rng.integers(0, 4, count)
    at = 16
    if fpv % 2 == 1:
        out[:, 16:19] = rng.integers(0, 256, (count, 3))
        out[:, 19] = out[:, 15]
        at = 20
    if fpv > 5:
        out[:, at:at + 8] = rng.uniform(0, 1, (count, 2)).astype('<f4').view(np.uint8).reshape(count, 8)
    return out.tobytes()
