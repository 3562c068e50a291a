# Fixtures and checks of the mesh corrector's sessions: the volume and the
# OBJ spheres they open, and the meshes a closed project stores, read with
# plyvel, struct, lz4 and numpy.
#
#   meshcorrectorsession.py make FOLDER NAME
#   meshcorrectorsession.py stored STORE MESHES [NAME AREA ...]
#       prints the stored mesh names; then for each named mesh checks that
#       its record's triangles have that total area (relative 1e-4)
#   meshcorrectorsession.py brushed STORE MESHES RECORD NAME PX PY PZ PR HX HY HZ HR
#       prints the stored mesh names; checks NAME_0 and NAME_1 against the
#       record brushed with partition 1 in the sphere P and removed in H
import os
import struct
import sys

import numpy as np


def sphere(centre, radius, stacks, slices):
    v = [(0.0, 0.0, 1.0)]
    for i in range(1, stacks):
        for j in range(slices):
            t, p = np.pi * i / stacks, 2 * np.pi * j / slices
            v.append((np.sin(t) * np.cos(p), np.sin(t) * np.sin(p), np.cos(t)))
    v.append((0.0, 0.0, -1.0))
    ring = lambda i, j: 1 + (i - 1) * slices + (j % slices)
    f = [(0, ring(1, j), ring(1, j + 1)) for j in range(slices)]
    for i in range(1, stacks - 1):
        for j in range(slices):
            f += [(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)), (ring(i, j), ring(i + 1, j + 1), ring(i, j + 1))]
    s = len(v) - 1
    f += [(ring(stacks - 1, j), s, ring(stacks - 1, j + 1)) for j in range(slices)]
    return np.array(centre) + radius * np.array(v), np.array(f)


def area(v, f):
    v = v.astype(np.float64)
    return 0.5 * np.linalg.norm(np.cross(v[f[:, 1]] - v[f[:, 0]], v[f[:, 2]] - v[f[:, 0]]), axis=1).sum()


def make(folder, name):
    import tifffile
    z, y, x = np.mgrid[0:12, 0:14, 0:16]
    tifffile.imwrite(os.path.join(folder, name + ".tif"), (40 + (x * 7 + y * 5 + z * 3) % 200).astype(np.uint8))
    for mesh, centre in (("cell", (4.0, 7.0, 6.0)), ("other", (12.0, 7.0, 6.0))):
        v, f = sphere(centre, 2.5, 24, 32)
        with open(os.path.join(folder, mesh + ".obj"), "w") as out:
            for p in v:
                out.write("v %.7f %.7f %.7f\n" % tuple(p))
            for t in f:
                out.write("f %d %d %d\n" % tuple(t + 1))
        print("%s %.9g" % (mesh, area(v.astype(np.float32), f)))


def read_record(path):
    import lz4.block
    f = open(path, "rb").read()
    size = struct.unpack_from("<i", f, 0)[0]
    vsize, floats, isize_c = struct.unpack_from("<3i", f, 4 + size)
    vb = lz4.block.decompress(f[4:4 + size], uncompressed_size=vsize)
    at = 4 + size + 12 + isize_c
    isize, index_size = struct.unpack_from("<2i", f, at)
    ib = lz4.block.decompress(f[at - isize_c:at], uncompressed_size=isize)
    v = np.frombuffer(vb, "<f4").reshape(-1, floats)
    t = np.frombuffer(ib, "<u2" if index_size == 2 else "<u4").reshape(-1, 3).astype(np.int64)
    return v, t


def open_store(store):
    import tempfile
    import zipfile

    import plyvel
    folder = tempfile.mkdtemp()
    zipfile.ZipFile(store).extractall(folder)
    store = next(root for root, _, files in os.walk(folder) if "CURRENT" in files)
    db = plyvel.DB(store, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
    experiment = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n]
    prefix = experiment + b"::meshMeta::"
    names = sorted(k[len(prefix):].decode() for k in kv if k.startswith(prefix))
    print(" ".join(names))
    return kv, experiment.decode(), prefix


def stored(store, meshes, checks):
    kv, experiment, prefix = open_store(store)
    for i in range(0, len(checks), 2):
        name, want = checks[i], float(checks[i + 1])
        v, t = read_record(os.path.join(meshes, experiment, name + ".orvmesh"))
        v = v[:, :3]
        meta = struct.unpack("<2i", kv[prefix + name.encode()])
        got = area(v, t)
        good = abs(got - want) <= 1e-4 * want and meta == (len(v), len(t))
        print("%s %s area %.9g want %.9g, %d vertices %d triangles, meta %r" %
              ("ok" if good else "FAIL", name, got, want, len(v), len(t), meta))


def brushed(store, meshes, record, name, spheres):
    kv, experiment, prefix = open_store(store)
    v, t = read_record(record)
    p = v[:, :3].astype(np.float64)
    paint, hide = np.array(spheres[:4], dtype=np.float64), np.array(spheres[4:], dtype=np.float64)
    part = np.where(np.sum((p - paint[:3]) ** 2, axis=1) <= paint[3] ** 2, 1, 0)
    removed = np.sum((p - hide[:3]) ** 2, axis=1) <= hide[3] ** 2
    print("painted %d removed %d" % (int(part.sum()), int(removed.sum())))
    want = {0: [], 1: []}
    for a, b, c in t:
        if removed[a] or removed[b] or removed[c]:
            continue
        k = part[a] if part[a] in (part[b], part[c]) else part[b] if part[b] == part[c] else part[a]
        want[k].append(v[[a, b, c], :3])
    stem, ext = os.path.splitext(name)
    for k in (0, 1):
        got_v, got_t = read_record(os.path.join(meshes, experiment, "%s_%d%s.orvmesh" % (stem, k, ext)))
        got = got_v[got_t][:, :, :3]
        good = len(got) == len(want[k]) and np.array_equal(np.asarray(want[k]).view("<u4"), got.view("<u4"))
        print("%s partition %d: %d triangles, %d expected" % ("ok" if good else "FAIL", k, len(got), len(want[k])))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "brushed":
        brushed(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:])
    else:
        stored(sys.argv[2], sys.argv[3], sys.argv[4:])
