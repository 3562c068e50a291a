"""Narration files for the narration library's tests, written and read with
struct from the published narration layout (little-endian, packed), through
the narration file tests' own writer and reader (narrationfiles.py).

Usage:
  narrationlibrary.py write PATH VERSION SEED [cut]
        a narration of that version (4 or 5): two projects, one file, a
        recording, an RGBA8 preview, an audio blob, an empty index and (from
        version 4) two seek thumbnails; "cut" keeps the first half only.
        Dated an hour back, so that folder listings need not wait for it.
  narrationlibrary.py read PATH
        the file's fields as JSON (blobs and thumbnails as hex, the header
        as struct's "<HI" of the first six bytes).
  narrationlibrary.py preview PATH X Y Z
        "ok" when the preview is an RGB8 raster of that size whose voxel
        (x, y, z) channel c holds (7x + 13y + 31z + 50c + 1) mod 256, with
        each row padded to four bytes (checked with numpy).
  narrationlibrary.py tree DIR...
        JSON of every file and link below the folders: path -> sha256 of
        its bytes, or "-> target" for a link.
"""
import hashlib
import json
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TESTS, 'statesync'))
sys.path.insert(0, os.path.join(TESTS, 'narration', 'narrationfile'))
# narrationfiles.py reads its own command line when imported.
argv, sys.argv = sys.argv, sys.argv[:1]
import narrationfiles as nf  # noqa: E402
sys.argv = argv


def model(version, seed):
    return {'formatVersion': version, 'minBuildNumber': 1000 + 10 * seed + version,
            'projectNames': ['Brain', 'Heart %d' % seed], 'supplementaryFilePaths': ['slides/a.png'],
            'duration': 30 + seed, 'recording': nf.base_recording().hex(),
            'preview': nf.s_raster(nf.raster(9, 3, 2, 1, seed)).hex(),
            'audio': ('ID3 audio %d' % seed).encode().hex(), 'index': [],
            'thumbnails': nf.thumbs_model() if version >= 4 else []}


def write(path, version, seed, cut=False):
    data = nf.s_narration(model(version, seed))
    if cut:
        data = data[:len(data) // 2]
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    nf.write(path, data)
    past = time.time() - 3600
    os.utime(path, (past, past))


def read(path):
    data = nf.read(path)
    m = nf.read_narration(data)
    version, build = struct.unpack_from('<HI', data, 0)
    return {'formatVersion': version, 'minBuildNumber': build, 'projectNames': m['projectNames'],
            'supplementaryFilePaths': m['supplementaryFilePaths'], 'duration': m['duration'],
            'recording': m['recording'].hex(), 'preview': m['preview'].hex(), 'audio': m['audio'].hex(),
            'index': [[e['time'], e['fileOffset'], len(e['drawings'])] for e in m['index']],
            'thumbnails': [[t, dtype, x, y, z, voxels.hex()] for t, dtype, x, y, z, voxels in m['thumbnails']],
            'errors': nf.errors}


def preview(path, x, y, z):
    import numpy as np
    r = nf.Reader(nf.read_narration(nf.read(path))['preview'])
    dtype, px, py, pz = r.take('4i')
    if (dtype, px, py, pz) != (6, x, y, z):
        return 'preview is type %d of %dx%dx%d' % (dtype, px, py, pz)
    padded = (3 * x + 3) // 4 * 4
    body = np.frombuffer(r.raw(padded * y * z), np.uint8).reshape(z, y, padded)
    if r.pos != len(r.data):
        return 'preview has %d bytes after its voxels' % (len(r.data) - r.pos)
    zz, yy, xx, cc = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), np.arange(3), indexing='ij')
    want = ((7 * xx + 13 * yy + 31 * zz + 50 * cc + 1) % 256).astype(np.uint8)
    if not np.array_equal(body[:, :, :3 * x].reshape(z, y, x, 3), want):
        return 'preview voxels differ'
    if body[:, :, 3 * x:].any():
        return 'preview row padding is not zero'
    return 'ok'


def tree(folders):
    out = {}
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(root, name)
                if os.path.islink(path):
                    out[path] = '-> ' + os.readlink(path)
                elif os.path.isfile(path):
                    out[path] = hashlib.sha256(nf.read(path)).hexdigest()
    return out


def main():
    mode = sys.argv[1]
    if mode == 'write':
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:] == ['cut'])
    elif mode == 'read':
        print(json.dumps(read(sys.argv[2])))
    elif mode == 'preview':
        print(preview(sys.argv[2], *(int(v) for v in sys.argv[3:6])))
    elif mode == 'tree':
        print(json.dumps(tree(sys.argv[2:]), sort_keys=True))


if __name__ == '__main__':
    main()
