# Oracles for the mesh corrector's geometry: numpy and VTK on the meshes the
# tests write. A mesh file is int32 vertex count, floats per vertex, index
# count, then the float32 vertices and the uint32 indices.
#
#   meshcorrectoracle.py split IN PX PY PZ NX NY NZ POSITIVE NEGATIVE
#                                     the two halves of IN cut by the plane
#   meshcorrectoracle.py partition IN OUT0 ... OUT7 ('-' for none)
#                                     the partitions of a brushed mesh
#
# Every check prints "ok NAME" or "FAIL NAME: detail".
import sys

import numpy as np

failed = False


def check(name, good, detail=""):
    global failed
    if good:
        print("ok", name)
    else:
        failed = True
        print("FAIL %s: %s" % (name, detail))


def load(path):
    raw = open(path, "rb").read()
    v, f, i = np.frombuffer(raw[:12], dtype="<i4")
    vertices = np.frombuffer(raw[12:12 + 4 * v * f], dtype="<f4").reshape(v, f)
    indices = np.frombuffer(raw[12 + 4 * v * f:12 + 4 * v * f + 4 * i], dtype="<u4").reshape(-1, 3)
    return vertices, indices


def areas(vertices, indices):
    p = vertices[:, :3].astype(np.float64)
    a, b, c = p[indices[:, 0]], p[indices[:, 1]], p[indices[:, 2]]
    return 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1)


def signed_volume(vertices, indices):
    p = vertices[:, :3].astype(np.float64)
    a, b, c = p[indices[:, 0]], p[indices[:, 1]], p[indices[:, 2]]
    return np.sum(np.einsum("ij,ij->i", a, np.cross(b, c))) / 6.0


def vtk_clip_areas(vertices, indices, point, normal):
    import vtk
    from vtk.util import numpy_support
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(np.ascontiguousarray(vertices[:, :3], dtype=np.float64), deep=1))
    cells = vtk.vtkCellArray()
    for t in indices:
        cells.InsertNextCell(3, [int(t[0]), int(t[1]), int(t[2])])
    poly = vtk.vtkPolyData()
    poly.SetPoints(points)
    poly.SetPolys(cells)
    plane = vtk.vtkPlane()
    plane.SetOrigin(*point)
    plane.SetNormal(*normal)
    clip = vtk.vtkClipPolyData()
    clip.SetInputData(poly)
    clip.SetClipFunction(plane)
    clip.GenerateClippedOutputOn()
    clip.Update()
    result = []
    for output in (clip.GetOutput(), clip.GetClippedOutput()):
        tri = vtk.vtkTriangleFilter()
        tri.SetInputData(output)
        mass = vtk.vtkMassProperties()
        mass.SetInputConnection(tri.GetOutputPort())
        mass.Update()
        result.append(mass.GetSurfaceArea())
    return result


def split(args):
    vertices, indices = load(args[0])
    point = np.array([float(x) for x in args[1:4]], dtype=np.float64)
    normal = np.array([float(x) for x in args[4:7]], dtype=np.float64)
    pv, pi = load(args[7])
    qv, qi = load(args[8])
    d = (vertices[:, :3].astype(np.float64) - point) @ normal
    positive = d > 0
    n_pos, n_neg = int(positive.sum()), int((~positive).sum())
    # Input vertices keep their order on their side, bit for bit.
    check("positive input vertices", np.array_equal(pv[:n_pos].view("<u4"), vertices[positive].view("<u4")))
    check("negative input vertices", np.array_equal(qv[:n_neg].view("<u4"), vertices[~positive].view("<u4")))
    edges = set()
    for t in indices:
        for a, b in ((t[0], t[1]), (t[1], t[2]), (t[2], t[0])):
            if positive[a] != positive[b]:
                edges.add((min(a, b), max(a, b)))
    cuts_p, cuts_q = len(pv) - n_pos, len(qv) - n_neg
    check("one cut vertex per cut edge", cuts_p == len(edges) and cuts_q == len(edges),
          "%d and %d cut vertices for %d cut edges" % (cuts_p, cuts_q, len(edges)))
    check("cut vertices alike in both halves", np.array_equal(pv[n_pos:].view("<u4"), qv[n_neg:].view("<u4")))
    scale = np.linalg.norm(normal)
    on_plane = np.abs((pv[n_pos:, :3].astype(np.float64) - point) @ normal) / scale
    check("cut vertices on the plane", len(on_plane) == 0 or on_plane.max() < 1e-5, "off by %g" % on_plane.max())
    total = areas(vertices, indices).sum()
    ap, aq = areas(pv, pi).sum(), areas(qv, qi).sum()
    check("areas add up", abs(ap + aq - total) <= 1e-5 * total, "%.9g + %.9g vs %.9g" % (ap, aq, total))
    volume = signed_volume(vertices, indices)
    vp, vq = signed_volume(pv, pi), signed_volume(qv, qi)
    check("signed volumes add up", abs(vp + vq - volume) <= 1e-5 * abs(volume), "%.9g + %.9g vs %.9g" % (vp, vq, volume))
    # A sphere about the origin: every triangle of both halves faces out.
    for name, hv, hi in (("positive", pv, pi), ("negative", qv, qi)):
        p = hv[:, :3].astype(np.float64)
        a, b, c = p[hi[:, 0]], p[hi[:, 1]], p[hi[:, 2]]
        n = np.cross(b - a, c - a)
        facing = np.einsum("ij,ij->i", n, (a + b + c) / 3.0)
        big = np.linalg.norm(n, axis=1) > 1e-9
        check(name + " winding kept", np.all(facing[big] > 0), "%d inward" % int(np.sum(facing[big] <= 0)))
        side = (p[:len(p) - len(edges)] - point) @ normal
        good = np.all(side > 0) if name == "positive" else np.all(side <= 0)
        check(name + " side", good)
    vp_area, vq_area = vtk_clip_areas(vertices, indices, point, normal)
    check("positive area against vtkClipPolyData", abs(ap - vp_area) <= 1e-3 * total, "%.9g vs %.9g" % (ap, vp_area))
    check("negative area against vtkClipPolyData", abs(aq - vq_area) <= 1e-3 * total, "%.9g vs %.9g" % (aq, vq_area))


def partition(args):
    vertices, indices = load(args[0])
    words = vertices[:, 3].view("<u4")
    removed = (words >> 31) & 1 == 1
    part = ((words >> 28) & 7).astype(np.int64)
    expected = {k: [] for k in range(8)}
    for t in indices:
        if removed[t].any():
            continue
        a, b, c = part[t]
        k = a if (a == b or a == c) else (b if b == c else a)
        rows = vertices[t].copy()
        rows[:, 3] = (rows[:, 3].view("<u4") & 0x0FFFFFFF).view("<f4")
        expected[k].append(rows)
    for k in range(8):
        path = args[1 + k]
        want = expected[k]
        if path == "-":
            check("partition %d empty" % k, len(want) == 0, "%d triangles expected" % len(want))
            continue
        hv, hi = load(path)
        got = hv[hi]
        check("partition %d triangles" % k, len(got) == len(want) and
              np.array_equal(np.asarray(want).view("<u4"), got.view("<u4")), "%d vs %d" % (len(got), len(want)))
        check("partition %d marks cleared" % k, np.all((hv[:, 3].view("<u4") & 0xF0000000) == 0))


if __name__ == "__main__":
    {"split": split, "partition": partition}[sys.argv[1]](sys.argv[2:])
    sys.exit(1 if failed else 0)
