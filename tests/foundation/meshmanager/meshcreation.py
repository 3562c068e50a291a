"""Fixtures and oracles of mesh creation from masks, independent of Orvane.

make KIND OUT_DIR [SIDE BLOCK HEIGHT]: writes OUT_DIR/labels.npy (uint16,
  [z, y, x], SIDE^3, default 64), OUT_DIR/data.raw (uint8, x fastest) and
  the project's mask file OUT_DIR/mask.ovk (the mask octree layout: BLOCK^3
  mask blocks (16), tree height HEIGHT (2), one record per node, each
  node's ids taken at its stride as the data).
  KIND balls: balls of ids 3 and 7 across block borders, data 200 and 50
  in them. KIND blobs: three blobs of id 1 and one of a few voxels. KIND
  cross: three bars of id 5 from face to face of the volume.
check LABELS.npy VX VY VZ ORACLES [VERTICES TRIANGLES LABEL]...: for each
  mesh (raw float32 records of 4 floats, position first, in physical units;
  raw uint32 triangles) its area, volume, closedness and Euler
  characteristic and, with ORACLES "skimage,vtk" (or one of them, or 0),
  skimage's marching_cubes and VTK's vtkDiscreteMarchingCubes on
  labels == LABEL; prints one JSON list.
saved ARCHIVE MESHES DUMPS [NAME R G B]...: after a save and the close, the
  store (plyvel, out of the project's archive) and the record files it
  points to (MESHES/<current experiment>/NAME)
  against the buffers read back from the graphics card (DUMPS/NAME.v,
  DUMPS/NAME.t); prints "ok" or the differences.
"""
import json
import os
import struct
import sys

import numpy as np

def ball(shape, centre, radius):
    z, y, x = np.ogrid[:shape[0], :shape[1], :shape[2]]
    return (x - centre[0]) ** 2 + (y - centre[1]) ** 2 + (z - centre[2]) ** 2 <= radius ** 2


def make_labels(kind, n=64):
    labels = np.zeros((n, n, n), np.uint16)
    data = np.zeros((n, n, n), np.uint8)
    if kind == "balls":
        # Placed for 64^3 and scaled with the side.
        k = n / 64.0
        labels[ball(labels.shape, (21.3 * k, 22.1 * k, 24.7 * k), 9.2 * k)] = 3
        labels[ball(labels.shape, (41.6 * k, 40.2 * k, 37.9 * k), 10.4 * k)] = 7
        data[labels == 3] = 200
        data[labels == 7] = 50
    elif kind == "cross":
        # Three bars of id 5 from face to face, one along each axis: the
        # mask touches all six faces of the volume.
        a, b = n * 7 // 16, n * 9 // 16
        labels[:, a:b, a:b] = 5
        labels[a:b, :, a:b] = 5
        labels[a:b, a:b, :] = 5
        data[labels == 5] = 100
    else:
        for centre, radius in (((14, 14, 14), 6.5), ((46, 18, 30), 7.5), ((24, 44, 46), 8.2)):
            labels[ball(labels.shape, centre, radius)] = 1
        labels[56:58, 56:58, 56:58] = 1
        data[labels == 1] = 120
    return labels, data


def node_origins(block, height):
    """(node, origin [x, y, z], stride) of every node, root first."""
    nodes = [(0, (0, 0, 0), 2 ** height)]
    out = []
    while nodes:
        node, origin, stride = nodes.pop(0)
        out.append((node, origin, stride))
        if stride == 1:
            continue
        half = block * stride // 2
        for c in range(8):
            child = (origin[0] + (c & 1) * half, origin[1] + ((c >> 1) & 1) * half, origin[2] + ((c >> 2) & 1) * half)
            nodes.append((node * 8 + 1 + c, child, stride // 2))
    return sorted(out)


def write_ovk(path, labels, block=16, height=2):
    per_frame = (8 ** (height + 1) - 1) // 7
    table = 1
    while table < per_frame:
        table *= 2
    data = bytearray(struct.pack("<II7i", 0x5EDA8A6D, 2, block, block, block, 1, height, 1, 1))
    entries = [0] * table
    for node, (ox, oy, oz), s in node_origins(block, height):
        ids = labels[oz:oz + block * s:s, oy:oy + block * s:s, ox:ox + block * s:s]
        if not ids.any():
            continue
        body = np.ascontiguousarray(ids).astype("<u2").tobytes()
        entries[node] = len(data)
        data += struct.pack("<Iiiii", 0x75677666, len(body), 0, node, 2) + body
        data += struct.pack("<I", 0x46687869)
    index_offset = len(data)
    data += struct.pack("<iii", table, per_frame, table)
    data += struct.pack("<%dQ" % table, *entries)
    data += struct.pack("<QI", index_offset, 0x58444E49)
    open(path, "wb").write(bytes(data))


def surface_measures(verts, faces):
    a, b, c = verts[faces[:, 0]], verts[faces[:, 1]], verts[faces[:, 2]]
    cross = np.cross(b - a, c - a)
    area = 0.5 * np.linalg.norm(cross, axis=1).sum()
    volume = abs(np.einsum("ij,ij->i", a, np.cross(b, c)).sum()) / 6.0
    return float(area), float(volume)


def topology(faces, nverts):
    edges = np.sort(np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]]), axis=1)
    _, counts = np.unique(edges, axis=0, return_counts=True)
    used = len(np.unique(faces))
    return bool((counts == 2).all()), int(used - len(counts) + len(faces))


def vtk_surface(mask, spacing):
    """vtkDiscreteMarchingCubes over a 0/1 mask ([z, y, x]) of that spacing."""
    # The modules alone: the whole of vtk takes a second to import.
    from vtkmodules.util import numpy_support
    from vtkmodules.vtkCommonDataModel import vtkImageData
    from vtkmodules.vtkFiltersGeneral import vtkDiscreteMarchingCubes
    image = vtkImageData()
    image.SetDimensions(mask.shape[2], mask.shape[1], mask.shape[0])
    image.SetSpacing(*spacing)
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(mask.astype(np.uint8).ravel(), deep=True))
    mc = vtkDiscreteMarchingCubes()
    mc.SetInputData(image)
    mc.GenerateValues(1, 1, 1)
    return mc


def vtk_measures(mask, spacing):
    from vtkmodules.vtkFiltersCore import vtkMassProperties
    # The filter is held here: an output port does not keep its algorithm.
    surface = vtk_surface(mask, spacing)
    mass = vtkMassProperties()
    mass.SetInputConnection(surface.GetOutputPort())
    mass.Update()
    return mass.GetSurfaceArea(), mass.GetVolume()


def check(vertices, triangles, label, spacing, labels, oracles):
    verts = np.fromfile(vertices, "<f4").reshape(-1, 4)[:, :3].astype(np.float64)
    faces = np.fromfile(triangles, "<u4").reshape(-1, 3).astype(np.int64)
    area, volume = surface_measures(verts, faces)
    closed, euler = topology(faces, len(verts))
    result = {"area": area, "volume": volume, "closed": closed, "euler": euler,
              "min": verts.min(axis=0).tolist(), "max": verts.max(axis=0).tolist()}
    mask = np.pad(labels == label, 1)
    if "skimage" in oracles:
        from skimage import measure
        sv, sf, _, _ = measure.marching_cubes(mask.astype(np.float32).transpose(2, 1, 0), 0.5, spacing=spacing)
        result["skimage"] = list(surface_measures(sv, sf))
    if "vtk" in oracles:
        result["vtk"] = list(vtk_measures(mask, spacing))
    return result


def simplified(vertices, triangles, label, spacing, labels):
    """Our simplified mesh against vtkQuadricDecimation of VTK's surface to a
    third: triangle counts and the symmetric Hausdorff distance over the
    vertices, in voxels."""
    from vtkmodules.util import numpy_support
    from vtkmodules.vtkCommonCore import vtkPoints
    from vtkmodules.vtkCommonDataModel import vtkCellArray, vtkPolyData
    from vtkmodules.vtkFiltersCore import vtkImplicitPolyDataDistance, vtkQuadricDecimation
    verts = np.fromfile(vertices, "<f4").reshape(-1, 4)[:, :3].astype(np.float64)
    faces = np.fromfile(triangles, "<u4").reshape(-1, 3)
    surface = vtk_surface(np.pad(labels == label, 1), spacing)
    decimate = vtkQuadricDecimation()
    decimate.SetInputConnection(surface.GetOutputPort())
    decimate.SetTargetReduction(2.0 / 3.0)
    decimate.Update()
    theirs = numpy_support.vtk_to_numpy(decimate.GetOutput().GetPoints().GetData()).astype(np.float64)
    # Ours has voxel centres at i + 0.5; VTK's padded image at i + 1. The
    # distances from each mesh's vertices to the other surface, in voxels.
    scale = np.array(spacing)
    theirs_faces = numpy_support.vtk_to_numpy(decimate.GetOutput().GetPolys().GetData()).reshape(-1, 4)[:, 1:]

    def poly(points, tris):
        data = vtkPolyData()
        pts = vtkPoints()
        pts.SetData(numpy_support.numpy_to_vtk(np.ascontiguousarray(points), deep=True))
        cells = vtkCellArray()
        ids = np.hstack([np.full((len(tris), 1), 3), tris]).astype(np.int64).ravel()
        cells.SetCells(len(tris), numpy_support.numpy_to_vtkIdTypeArray(ids, deep=True))
        data.SetPoints(pts)
        data.SetPolys(cells)
        return data

    def farthest(points, surface):
        distance = vtkImplicitPolyDataDistance()
        distance.SetInput(surface)
        return max(abs(distance.EvaluateFunction(*p)) for p in points)

    a_points, b_points = verts / scale + 0.5, theirs / scale
    a_poly, b_poly = poly(a_points, faces), poly(b_points, theirs_faces)
    hausdorff = max(farthest(a_points, b_poly), farthest(b_points, a_poly))
    print(json.dumps({"triangles": int(len(faces)), "vtk": int(decimate.GetOutput().GetNumberOfPolys()),
                      "hausdorff": float(hausdorff)}))


def saved(store, meshes, dumps, specs):
    import tempfile
    import zipfile

    import lz4.block
    import plyvel
    # The closed project's store is the archive of its folder.
    folder = tempfile.mkdtemp()
    zipfile.ZipFile(store).extractall(folder)
    store = next(root for root, _, files in os.walk(folder) if "CURRENT" in files)
    db = plyvel.DB(store, create_if_missing=False)
    kv = dict(db.iterator())
    db.close()
    problems = []
    n = struct.unpack_from("<i", kv.get(b"currentExp", struct.pack("<i", 7) + b"default"))[0]
    experiment = kv.get(b"currentExp", struct.pack("<i", 7) + b"default")[4:4 + n]
    prefix = experiment + b"::"
    names = sorted(k[len(prefix + b"meshMeta::"):] for k in kv if k.startswith(prefix + b"meshMeta::"))
    wanted = sorted(specs[i].encode() for i in range(0, len(specs), 4))
    if names != wanted:
        problems.append("stored meshes %r, wanted %r" % (names, wanted))
    for i in range(0, len(specs), 4):
        name, color = specs[i], struct.pack("<3f", *(float(c) for c in specs[i + 1:i + 4]))
        v = open(os.path.join(dumps, name + ".v"), "rb").read()
        t = open(os.path.join(dumps, name + ".t"), "rb").read()
        path = os.path.join(meshes, experiment.decode(), name + ".orvmesh")
        if not os.path.isfile(path):
            problems.append(name + ": no record file at " + path)
            continue
        f = open(path, "rb").read()
        # s(lz4 vertices), their size, floats a vertex, s(lz4 indices), their size, index size, box.
        size = struct.unpack_from("<i", f, 0)[0]
        at = 4 + size
        vsize, floats, isize_c = struct.unpack_from("<3i", f, at)
        vb = lz4.block.decompress(f[4:4 + size], uncompressed_size=vsize)
        at += 12 + isize_c
        isize, index_size = struct.unpack_from("<2i", f, at)
        ib = lz4.block.decompress(f[at - isize_c:at], uncompressed_size=isize)
        box = np.array(struct.unpack_from("<6f", f, at + 8))
        if (vb, floats, vsize) != (v, 4, len(v)):
            problems.append(name + ": the record's vertices (%d bytes, %d floats each) are not the uploaded %d bytes"
                            % (vsize, floats, len(v)))
        # The record narrows indices to 16 bits when the vertices allow.
        uploaded = np.frombuffer(t, "<u4")
        width = "<u2" if index_size == 2 and len(v) // 16 <= 65536 else "<u4"
        if index_size not in (2, 4) or not np.array_equal(np.frombuffer(ib, width), uploaded):
            problems.append(name + ": the record's indices (%d bytes of %d) are not the uploaded %d"
                            % (isize, index_size, len(uploaded)))
        positions = np.frombuffer(v, "<f4").reshape(-1, 4)[:, :3]
        extent = np.concatenate([positions.min(axis=0), positions.max(axis=0)])
        if not np.allclose(box, extent, atol=1e-4):
            problems.append(name + ": record box %r, vertices span %r" % (box, extent))
        if kv.get(prefix + b"meshBoundingBoxes::" + name.encode()) != struct.pack("<6f", *box):
            problems.append(name + ": the stored box differs from the record's")
        if kv.get(prefix + b"meshColors::" + name.encode()) != color:
            problems.append(name + ": colour %r" % kv.get(prefix + b"meshColors::" + name.encode()))
        if kv.get(prefix + b"meshMeta::" + name.encode()) != struct.pack("<2i", len(v) // 16, len(t) // 12):
            problems.append(name + ": counts %r" % kv.get(prefix + b"meshMeta::" + name.encode()))
        if prefix + b"meshes::" + name.encode() in kv:
            problems.append(name + ": a copy of the geometry stayed in the store")
    print("\n".join(problems) if problems else "ok")


if __name__ == "__main__":
    if sys.argv[1] == "simplified":
        simplified(sys.argv[2], sys.argv[3], int(sys.argv[4]), tuple(float(v) for v in sys.argv[5:8]),
                   np.load(sys.argv[8]))
    elif sys.argv[1] == "make":
        side, block, height = (int(v) for v in (sys.argv[4:7] or (64, 16, 2)))
        labels, data = make_labels(sys.argv[2], side)
        np.save(sys.argv[3] + "/labels.npy", labels)
        np.ascontiguousarray(data).tofile(sys.argv[3] + "/data.raw")
        write_ovk(sys.argv[3] + "/mask.ovk", labels, block, height)
    elif sys.argv[1] == "saved":
        saved(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    else:
        labels = np.load(sys.argv[2])
        spacing = tuple(float(v) for v in sys.argv[3:6])
        oracles = sys.argv[6].split(",")
        meshes = sys.argv[7:]
        print(json.dumps([check(meshes[i], meshes[i + 1], int(meshes[i + 2]), spacing, labels, oracles)
                          for i in range(0, len(meshes), 3)]))
