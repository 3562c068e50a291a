"""Decoration records as the store holds them, written and read with plyvel
and struct, independent of the engine.

arrow(...) and box(...) pack one record; put(store, {key: value}) writes
keys of the experiment "default"; dump(store) -> {key: value};
arrows(store) and boxes(store) -> {id: record tuple} of the current keys."""

import struct
import sys

import plyvel

ARROW = '<4f4f2f4i4i3fi'
BOX = '<4f4f4i4ifi'


def arrow(a, b, color, ident, radius=0.1, along=(0, 1), alternative=(255, 255, 255, 255), length=None,
          tip=0.001):
    if length is None:
        length = sum((x - y) ** 2 for x, y in zip(a[:3], b[:3])) ** 0.5
    return struct.pack(ARROW, *a, *b, *along, *color, *alternative, length, tip, radius, ident)


def box(lo, hi, color, ident, edge=0.05, alternative=(255, 255, 255, 255)):
    return struct.pack(BOX, *lo, *hi, *color, *alternative, edge, ident)


def key(name):
    return b'default::' + name.encode()


def put(store, values):
    db = plyvel.DB(store, create_if_missing=True)
    for k, v in values.items():
        db.put(k if isinstance(k, bytes) else key(k), v)
    db.close()


def dump(store):
    db = plyvel.DB(store, create_if_missing=True)
    kv = dict(db.iterator())
    db.close()
    return kv


def records(store, prefix, layout):
    return {struct.unpack_from(layout, v)[-1]: struct.unpack(layout, v)
            for k, v in dump(store).items() if k.startswith(key(prefix))}


def arrows(store):
    return records(store, 'arrowDecorations::', ARROW)


def boxes(store):
    return records(store, 'boxDecorations::', BOX)


def counter(store, name):
    v = dump(store).get(key(name))
    return None if v is None else struct.unpack('<i', v)[0]
