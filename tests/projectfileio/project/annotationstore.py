# Shared start of the annotation tests' python checks: reads a project's
# metadata store with plyvel, packs values with struct, and writes stores
# that are zipped as a project's metadata archive.
import json
import os
import shutil
import struct
import sys
import zipfile

import plyvel


def s(b):
    """A byte string: i32 length, then the bytes."""
    return struct.pack('<i', len(b)) + b


def strings(items):
    return struct.pack('<i', len(items)) + b''.join(s(x) for x in items)


def i32(v):
    return struct.pack('<i', v)


def hexof(b):
    return None if b is None else b.hex()


class Store:
    """Every key and value of the store in folder, and the problems found."""

    def __init__(self, folder):
        db = plyvel.DB(folder, create_if_missing=False)
        self.kv = dict(db.iterator())
        db.close()
        self.problems = []

    def expect(self, key, value):
        got = self.kv.get(key)
        if got != value:
            self.problems.append('%r: got %s expected %s' % (key, hexof(got), hexof(value)))

    def keys(self, prefix):
        return sorted(k for k in self.kv if k.startswith(prefix))

    def check(self, condition, text):
        if not condition:
            self.problems.append(text)

    def done(self):
        print('\n'.join(self.problems) if self.problems else 'ok')


def pack_archive(ovm, records, update=False):
    """Writes records (key -> value bytes) into a new store, or with update
    into the store of the archive ovm, and zips the store's files flat as
    the archive ovm."""
    folder = ovm + '.store'
    shutil.rmtree(folder, ignore_errors=True)
    if update:
        unpack_archive(ovm, folder)
    db = plyvel.DB(folder, create_if_missing=not update, error_if_exists=not update)
    with db.write_batch() as batch:
        for key, value in records.items():
            batch.put(key, value)
    db.close()
    with zipfile.ZipFile(ovm, 'w', zipfile.ZIP_DEFLATED) as z:
        for name in sorted(os.listdir(folder)):
            z.write(os.path.join(folder, name), name)
    shutil.rmtree(folder)


def unpack_archive(ovm, folder):
    """Extracts the store of the archive ovm into folder."""
    with zipfile.ZipFile(ovm) as z:
        z.extractall(folder)
