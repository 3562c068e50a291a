"""Drawing nodes and drawings as the store, the shared state and narrations
hold them, packed and read with struct, independent of the engine.

node(...) packs one 50-byte node; drawing(strokes) packs an int32 stroke
count, then per stroke an int32 node count and the nodes; nodes(bytes) and
strokes(bytes) read them back as tuples; stored(store) -> the value of
"default::drawings" (None when missing)."""

import struct
import sys

import plyvel

NODE = '<3f3f3ffHii'


def node(position, normal=(0, 0, 1), color=(255, 0, 15), size=0.02, stroke=0, action=1, brush=1):
    return struct.pack(NODE, *position, *normal, *color, size, stroke, action, brush)


def drawing(strokes):
    out = struct.pack('<i', len(strokes))
    for s in strokes:
        out += struct.pack('<i', len(s)) + b''.join(s)
    return out


def strokes(value):
    count, = struct.unpack_from('<i', value)
    at, out = 4, []
    for _ in range(count):
        n, = struct.unpack_from('<i', value, at)
        at += 4
        out.append([struct.unpack_from(NODE, value, at + 50 * i) for i in range(n)])
        at += 50 * n
    assert at == len(value), 'trailing bytes'
    return out


def put(store, value):
    db = plyvel.DB(store, create_if_missing=True)
    db.put(b'default::drawings', value)
    db.close()


def stored(store):
    db = plyvel.DB(store, create_if_missing=True)
    value = db.get(b'default::drawings')
    db.close()
    return value
