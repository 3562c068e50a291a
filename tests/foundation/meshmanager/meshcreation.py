"""Fixtures and oracles of mesh creation from masks, independent of Orvane.

make KIND OUT_DIR: writes OUT_DIR/labels.npy (uint16, [z, y, x], 64^3),
  OUT_DIR/data.raw (uint8, x fastest) and the project's mask file
  OUT_DIR/mask.ovk (the mask octree layout: 16^3 mask blocks, tree height 2,
  one record per node, each node's ids taken at its stride as the data).
  KIND balls: balls of ids 3 and 7 across block borders, data 200 and 50
  in them. KIND blobs: three blobs of id 1 and one of a few voxels.
check LABELS.npy VX VY VZ ORACLES [VERTICES TRIANGLES LABEL]...: for each
  mesh (raw float32 records of 4 floats, position first, in physical units;
  raw uint32 triangles) its area, volume, closedness and Euler
  characteristic and, with ORACLES 1, skimage's marching_cubes and VTK's
  vtkDiscreteMarchingCubes on labels == LABEL; prints one JSON list.
"""
import json
import struct
import sys

import numpy as np

N, BLOCK, HEIGHT = 64, 16, 2


def ball(shape, centre, radius):
    z, y, x = np.indices(shape)
    return (x - centre[0]) ** 2 + (y - centre[1]) ** 2 + (z - centre[2]) ** 2 <= radius ** 2


def make_labels(kind):
    labels = np.zeros((N, N, N), np.uint16)
    data = np.zeros((N, N, N), np.uint8)
    if kind == "balls":
        labels[ball(labels.shape, (21.3, 22.1, 24.7), 9.2)] = 3
        labels[ball(labels.shape, (41.6, 40.2, 37.9), 10.4)] = 7
        data[labels == 3] = 200
        data[labels == 7] = 50
    else:
        for centre, radius in (((14, 14, 14), 6.5), ((46, 18, 30), 7.5), ((24, 44, 46), 8.2)):
            labels[ball(labels.shape, centre, radius)] = 1
        labels[56:58, 56:58, 56:58] = 1
        data[labels == 1] = 120
    return labels, data


def node_origins():
    """(node, origin [x, y, z], stride) of every node, root first."""
    nodes = [(0, (0, 0, 0), 2 ** HEIGHT)]
    out = []
    while nodes:
        node, origin, stride = nodes.pop(0)
        out.append((node, origin, stride))
        if stride == 1:
            continue
        half = BLOCK * stride // 2
        for c in range(8):
            child = (origin[0] + (c & 1) * half, origin[1] + ((c >> 1) & 1) * half, origin[2] + ((c >> 2) & 1) * half)
            nodes.append((node * 8 + 1 + c, child, stride // 2))
    return sorted(out)


def write_ovk(path, labels):
    per_frame = (8 ** (HEIGHT + 1) - 1) // 7
    table = 1
    while table < per_frame:
        table *= 2
    data = bytearray(struct.pack("<II7i", 0x5EDA8A6D, 2, BLOCK, BLOCK, BLOCK, 1, HEIGHT, 1, 1))
    entries = [0] * table
    for node, (ox, oy, oz), s in node_origins():
        block = labels[oz:oz + BLOCK * s:s, oy:oy + BLOCK * s:s, ox:ox + BLOCK * s:s]
        if not block.any():
            continue
        body = np.ascontiguousarray(block).astype("<u2").tobytes()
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
    import vtk
    from vtk.util import numpy_support
    image = vtk.vtkImageData()
    image.SetDimensions(mask.shape[2], mask.shape[1], mask.shape[0])
    image.SetSpacing(*spacing)
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(mask.astype(np.uint8).ravel(), deep=True))
    mc = vtk.vtkDiscreteMarchingCubes()
    mc.SetInputData(image)
    mc.GenerateValues(1, 1, 1)
    return mc


def vtk_measures(mask, spacing):
    import vtk
    # The filter is held here: an output port does not keep its algorithm.
    surface = vtk_surface(mask, spacing)
    mass = vtk.vtkMassProperties()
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
    if not oracles:
        return result
    from skimage import measure
    mask = np.pad(labels == label, 1)
    sv, sf, _, _ = measure.marching_cubes(mask.astype(np.float32).transpose(2, 1, 0), 0.5, spacing=spacing)
    sk_area, sk_volume = surface_measures(sv, sf)
    vtk_area, vtk_volume = vtk_measures(mask, spacing)
    result.update({"skimage": [sk_area, sk_volume], "vtk": [vtk_area, vtk_volume]})
    return result


def simplified(vertices, triangles, label, spacing, labels):
    """Our simplified mesh against vtkQuadricDecimation of VTK's surface to a
    third: triangle counts and the symmetric Hausdorff distance over the
    vertices, in voxels."""
    import vtk
    from scipy.spatial import cKDTree
    from vtk.util import numpy_support
    verts = np.fromfile(vertices, "<f4").reshape(-1, 4)[:, :3].astype(np.float64)
    faces = np.fromfile(triangles, "<u4").reshape(-1, 3)
    surface = vtk_surface(np.pad(labels == label, 1), spacing)
    decimate = vtk.vtkQuadricDecimation()
    decimate.SetInputConnection(surface.GetOutputPort())
    decimate.SetTargetReduction(2.0 / 3.0)
    decimate.Update()
    theirs = numpy_support.vtk_to_numpy(decimate.GetOutput().GetPoints().GetData()).astype(np.float64)
    # Ours has voxel centres at i + 0.5; VTK's padded image at i + 1. The
    # distances from each mesh's vertices to the other surface, in voxels.
    scale = np.array(spacing)
    theirs_faces = numpy_support.vtk_to_numpy(decimate.GetOutput().GetPolys().GetData()).reshape(-1, 4)[:, 1:]

    def poly(points, tris):
        data = vtk.vtkPolyData()
        pts = vtk.vtkPoints()
        pts.SetData(numpy_support.numpy_to_vtk(np.ascontiguousarray(points), deep=True))
        cells = vtk.vtkCellArray()
        ids = np.hstack([np.full((len(tris), 1), 3), tris]).astype(np.int64).ravel()
        cells.SetCells(len(tris), numpy_support.numpy_to_vtkIdTypeArray(ids, deep=True))
        data.SetPoints(pts)
        data.SetPolys(cells)
        return data

    def farthest(points, surface):
        distance = vtk.vtkImplicitPolyDataDistance()
        distance.SetInput(surface)
        return max(abs(distance.EvaluateFunction(*p)) for p in points)

    a_points, b_points = verts / scale + 0.5, theirs / scale
    a_poly, b_poly = poly(a_points, faces), poly(b_points, theirs_faces)
    hausdorff = max(farthest(a_points, b_poly), farthest(b_points, a_poly))
    print(json.dumps({"triangles": int(len(faces)), "vtk": int(decimate.GetOutput().GetNumberOfPolys()),
                      "hausdorff": float(hausdorff)}))


if __name__ == "__main__":
    if sys.argv[1] == "simplified":
        simplified(sys.argv[2], sys.argv[3], int(sys.argv[4]), tuple(float(v) for v in sys.argv[5:8]),
                   np.load(sys.argv[8]))
    elif sys.argv[1] == "make":
        labels, data = make_labels(sys.argv[2])
        np.save(sys.argv[3] + "/labels.npy", labels)
        np.ascontiguousarray(data).tofile(sys.argv[3] + "/data.raw")
        write_ovk(sys.argv[3] + "/mask.ovk", labels)
    else:
        labels = np.load(sys.argv[2])
        spacing = tuple(float(v) for v in sys.argv[3:6])
        oracles = sys.argv[6] == "1"
        meshes = sys.argv[7:]
        print(json.dumps([check(meshes[i], meshes[i + 1], int(meshes[i + 2]), spacing, labels, oracles)
                          for i in range(0, len(meshes), 3)]))
