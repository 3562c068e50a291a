# Shared start of the skeleton tests' python: records written and read from
# their layout with struct (vertex <qdddfBi, 41 bytes; edge <qq), stores
# opened with plyvel. Keys live in the experiment "default".
import json
import struct
import sys

import plyvel

VERTEX = struct.Struct('<qdddfBi')
EDGE = struct.Struct('<qq')


def vertex(id, x, y, z, radius, visited=0, type=0):
    return VERTEX.pack(id, x, y, z, radius, visited, type)


def edge(parent, child):
    return EDGE.pack(parent, child)


def write_store(folder, kv):
    db = plyvel.DB(folder, create_if_missing=True)
    with db.write_batch() as batch:
        for key, value in kv.items():
            batch.put(key, value)
    db.close()


def read_store(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    kv = dict(db)
    db.close()
    return kv


def decoded(kv):
    """Skeleton records by key: vertices as lists, edges as pairs."""
    out = {}
    for key, value in sorted(kv.items()):
        name = key.decode()
        if name.startswith('default::swcVertices::') or name.startswith('default::vertex::'):
            out[name] = list(VERTEX.unpack(value)) if len(value) == VERTEX.size else 'size %d' % len(value)
        elif name.startswith('default::edge::'):
            out[name] = list(EDGE.unpack(value)) if len(value) == EDGE.size else 'size %d' % len(value)
    return out
