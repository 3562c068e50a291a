"""A converted project's metadata, read apart from the engine: the .ovm
archive unzipped, its LevelDB read by plyvel, values decoded by struct."""
import os
import struct
import tempfile
import zipfile

import numpy as np
import plyvel

# Metres in each unit a store may name.
METRES = {"m": 1.0, "cm": 1e-2, "mm": 1e-3, "\u00b5m": 1e-6, "nm": 1e-9, "\u00c5": 1e-10}


def read_store(ovm):
    """Every key and value of the archive's store, as bytes."""
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(ovm) as archive:
            archive.extractall(folder)
        store = next(r for r, _, files in os.walk(folder) if "CURRENT" in files)
        db = plyvel.DB(store, create_if_missing=False)
        try:
            return dict(db.iterator())
        finally:
            db.close()


def floats(kv, key, count):
    """The count little-endian floats under key; None when absent or of another length."""
    value = kv.get(key.encode())
    if value is None or len(value) != 4 * count:
        return None
    return np.array(struct.unpack("<%df" % count, value))


def voxel_unit(kv):
    """The stored voxel unit ("" when none): a 32-bit length, then its bytes."""
    value = kv.get(b"voxelUnit", b"")
    return value[4:4 + struct.unpack_from("<i", value)[0]].decode("latin-1") if value else ""


def voxel_size_metres(kv):
    """The stored voxel size in metres; None without a size or a known unit."""
    size = floats(kv, "voxelSize", 3)
    unit = voxel_unit(kv)
    if size is None or unit not in METRES:
        return None
    return size * METRES[unit]
