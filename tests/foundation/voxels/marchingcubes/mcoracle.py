# Oracles for the marching-cubes tests: numpy, scikit-image, VTK, networkx
# and scipy on the volumes and meshes the tests write.
#
#   mcoracle.py shapes OUT                  label volumes (uint16, x fastest)
#   mcoracle.py tables                      per case: mask of edges whose corners differ
#   mcoracle.py surface VOL LABEL MESH... [-- VOL LABEL MESH...]
#                                           surfaces against the oracles
#   mcoracle.py components MESH SPLIT...    components and split meshes
#   mcoracle.py normals MESH                a mesh's packed normals
#   mcoracle.py smooth MESH                 one Jacobi step of a mesh
#   mcoracle.py areas SX SY SZ TRIS         area of each case's triangles
#   mcoracle.py simplified INPUT OUTPUT     a simplified mesh against VTK
#
# Every check prints "ok NAME" or "FAIL NAME: detail"; figures print as
# "value NAME NUMBER".
import os
import sys

import numpy as np

# Corner offsets (x, y, z) of the cube, y before x, and the corners of each
# edge, as the surface's documentation gives them.
CORNERS = [(0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0), (0, 0, 1), (0, 1, 1), (1, 1, 1), (1, 0, 1)]
EDGES = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]

failed = False


def check(name, good, detail=""):
    global failed
    if good:
        print("ok", name)
    else:
        failed = True
        print("FAIL %s: %s" % (name, detail))


def value(name, number):
    print("value %s %.9g" % (name, number))


# --- Volumes -----------------------------------------------------------------

def grid(shape):
    z, y, x = np.mgrid[:shape[0], :shape[1], :shape[2]]
    return x, y, z


def ball(radius, size):
    x, y, z = grid((size, size, size))
    c = (size - 1) / 2
    return ((x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2 <= radius * radius).astype(np.uint16)


def torus(big, small, shape):
    x, y, z = grid(shape)
    cz, cy, cx = [(s - 1) / 2 for s in shape]
    q = np.sqrt((x - cx) ** 2 + (y - cy) ** 2) - big
    return (q * q + (z - cz) ** 2 <= small * small).astype(np.uint16)


def shapes():
    """Label volumes [z, y, x], each with an empty border on every side."""
    out = {}
    v = np.zeros((3, 3, 3), np.uint16)
    v[1, 1, 1] = 1
    out["voxel"] = v
    v = np.zeros((8, 10, 12), np.uint16)
    v[2:6, 3:7, 2:10] = 1
    out["box"] = v
    out["ball"] = ball(10, 25)
    out["torus"] = torus(8, 3, (12, 26, 26))
    # An odd-sized blob: an ellipsoid cut by a slab, 17 x 23 x 9.
    x, y, z = grid((9, 23, 17))
    v = (((x - 8) / 6.5) ** 2 + ((y - 11) / 9.5) ** 2 + ((z - 4) / 3.2) ** 2 <= 1).astype(np.uint16)
    v[:, 10:12, :] = 0
    out["odd"] = v
    # Labels 3 and 7 touching along a face, with a hole of 3 in 7.
    v = np.zeros((10, 11, 14), np.uint16)
    v[2:8, 2:9, 2:7] = 3
    v[2:8, 2:9, 7:12] = 7
    v[4:6, 4:6, 8:10] = 3
    out["labels"] = v
    out["midball"] = ball(20, 45)
    out["bigball"] = ball(52, 109)
    out["bigtorus"] = torus(40, 21, (47, 127, 127))
    return out


def write_shapes(folder):
    for name, v in shapes().items():
        v.astype("<u2").tofile(os.path.join(folder, name + ".raw"))
        with open(os.path.join(folder, name + ".txt"), "w") as f:
            f.write("%d %d %d\n" % (v.shape[2], v.shape[1], v.shape[0]))


def read_volume(path):
    with open(path[:-4] + ".txt") as f:
        w, h, d = map(int, f.read().split())
    return np.fromfile(path, "<u2").reshape(d, h, w)


# --- Meshes ------------------------------------------------------------------

class Mesh:
    pass


def read_mesh(path):
    """The test's dump: counts, vertex records, indices, components, box."""
    data = open(path, "rb").read()
    m = Mesh()
    head = np.frombuffer(data, "<u8", 4)
    m.V, m.T, m.C, has = (int(h) for h in head)
    off = 32
    rec = np.frombuffer(data, np.dtype([("p", "<f4", 3), ("n", "i1", 4)]), m.V, off)
    m.p = rec["p"].astype(np.float64)
    m.pf = rec["p"].copy()
    m.n = rec["n"].copy()
    off += 16 * m.V
    m.t = np.frombuffer(data, "<u8", 3 * m.T, off).reshape(-1, 3).astype(np.int64)
    off += 24 * m.T
    m.tc = None
    if has:
        m.tc = np.frombuffer(data, "<u8", m.T, off).astype(np.int64)
        off += 8 * m.T
    m.roots = np.frombuffer(data, "<u8", m.C, off).astype(np.int64)
    m.vcounts = np.frombuffer(data, "<u8", m.C, off + 8 * m.C).astype(np.int64)
    m.tcounts = np.frombuffer(data, "<u8", m.C, off + 16 * m.C).astype(np.int64)
    off += 24 * m.C
    m.box = np.frombuffer(data, "<f4", 6, off).astype(np.float64)
    return m


def area_volume(p, t):
    a, b, c = p[t[:, 0]], p[t[:, 1]], p[t[:, 2]]
    area = 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1).sum()
    volume = abs(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)
    return area, volume


def cut_edge_midpoints(inside):
    """Midpoint of every edge whose two voxels differ, voxel centres at
    integer + 0.5, as (x, y, z) rows."""
    points = []
    for axis in range(3):  # x, y, z
        arr_axis = 2 - axis
        a = np.moveaxis(inside, arr_axis, 0)
        diff = a[1:] != a[:-1]
        idx = np.argwhere(diff)  # (lower along axis, ...) in moved order
        low = np.zeros((len(idx), 3))
        # Back to [z, y, x] order, then to x, y, z.
        zyx = np.zeros((len(idx), 3), np.int64)
        order = [arr_axis] + [i for i in range(3) if i != arr_axis]
        for k, o in enumerate(order):
            zyx[:, o] = idx[:, k]
        low = zyx[:, ::-1].astype(np.float64)
        low[:, axis] += 0.5
        points.append(low + 0.5)
    return np.concatenate(points)


def checkerboard_faces(inside):
    count = 0
    for ax in range(3):
        a, b = [i for i in range(3) if i != ax]

        def s(da, db):
            return inside[tuple(slice(1, None) if (i == a and da) or (i == b and db)
                                else (slice(None, -1) if i in (a, b) else slice(None)) for i in range(3))]
        p00, p10, p01, p11 = s(0, 0), s(1, 0), s(0, 1), s(1, 1)
        count += int(np.sum((p00 == p11) & (p10 == p01) & (p00 != p10)))
    return count


def skimage_area_volume(inside):
    from skimage import measure
    verts, faces, _, _ = measure.marching_cubes(inside.astype(np.float32), 0.5, method="lorensen")
    return area_volume(verts[:, ::-1].astype(np.float64), faces)


def vtk_area_volume(inside):
    import vtk
    from vtk.util.numpy_support import numpy_to_vtk
    image = vtk.vtkImageData()
    image.SetDimensions(inside.shape[2], inside.shape[1], inside.shape[0])
    image.GetPointData().SetScalars(numpy_to_vtk(inside.astype(np.uint8).ravel(), deep=True))
    mc = vtk.vtkDiscreteMarchingCubes()
    mc.SetInputData(image)
    mc.SetValue(0, 1)
    tri = vtk.vtkTriangleFilter()
    tri.SetInputConnection(mc.GetOutputPort())
    mass = vtk.vtkMassProperties()
    mass.SetInputConnection(tri.GetOutputPort())
    mass.Update()
    return mass.GetSurfaceArea(), mass.GetVolume()


def edge_use(t):
    """Directed edges: every undirected edge used once each way."""
    directed = np.concatenate([t[:, [0, 1]], t[:, [1, 2]], t[:, [2, 0]]])
    und = np.sort(directed, axis=1)
    _, counts = np.unique(und, axis=0, return_counts=True)
    _, dcounts = np.unique(directed, axis=0, return_counts=True)
    return len(counts), bool(np.all(counts == 2)), bool(np.all(dcounts == 1))


def surface(vol_path, label, mesh_paths):
    vol = read_volume(vol_path)
    inside = vol == int(label)
    name = os.path.basename(vol_path)[:-4] + "/" + label
    expected = cut_edge_midpoints(inside)
    exp_set = {tuple(r) for r in expected}
    closed_shape = checkerboard_faces(inside) == 0
    value(name + "/checkerboards", checkerboard_faces(inside))
    references = (("skimage",) + skimage_area_volume(inside), ("vtk",) + vtk_area_volume(inside))
    for path in mesh_paths:
        m = read_mesh(path)
        tag = name + "/" + os.path.basename(path)
        got = {tuple(r) for r in m.p}
        check(tag + "/vertices", len(got) == m.V and got == exp_set and m.V == len(expected),
              "%d vertices (%d distinct), %d expected, %d missing, %d extra"
              % (m.V, len(got), len(expected), len(exp_set - got), len(got - exp_set)))
        # Numbering by key: the axis is the coordinate that is an integer.
        frac = m.p - np.floor(m.p)
        axis = np.argmin(np.abs(frac - 0.0), axis=1)
        low = m.p - 0.5
        low[np.arange(m.V), axis] -= 0.5
        low = np.rint(low).astype(np.int64)
        W, H = vol.shape[2], vol.shape[1]
        keys = 3 * (low[:, 0] + W * (low[:, 1] + H * low[:, 2])) + axis
        check(tag + "/key-order", bool(np.all(np.diff(keys) > 0)), "vertex numbers do not follow ascending keys")
        used = np.unique(m.t)
        check(tag + "/all-vertices-used", len(used) == m.V, "%d of %d used" % (len(used), m.V))
        area, volume = area_volume(m.p, m.t)
        value(tag + "/area", area)
        value(tag + "/volume", volume)
        if closed_shape:
            edges, twice, each_way = edge_use(m.t)
            check(tag + "/closed", twice and each_way, "edges not used twice, once each way")
            value(tag + "/euler", m.V - edges + m.T)
        for what, a, v in references:
            check(tag + "/area-" + what, abs(area - a) <= 0.01 * a, "area %g, %s %g" % (area, what, a))
            check(tag + "/volume-" + what, abs(volume - v) <= 0.01 * v, "volume %g, %s %g" % (volume, what, v))


# --- Components ----------------------------------------------------------------

def components(mesh_path, split_paths):
    import networkx as nx
    m = read_mesh(mesh_path)
    g = nx.Graph()
    g.add_nodes_from(range(m.V))
    for a, b, c in m.t:
        g.add_edges_from(((a, b), (b, c), (c, a)))
    comps = [c for c in nx.connected_components(g)]
    of = np.empty(m.V, np.int64)
    for i, c in enumerate(comps):
        for v in c:
            of[v] = i
    # Every triangle's entry is the root of a component holding all three
    # of its vertices, and different components have different roots.
    tri_comp = of[m.t[:, 0]]
    good = bool(np.all(of[m.t[:, 1]] == tri_comp) and np.all(of[m.t[:, 2]] == tri_comp))
    good = good and bool(np.all(of[m.tc] == tri_comp))
    root_of = {}
    for c, r in zip(tri_comp, m.tc):
        good = good and root_of.setdefault(c, r) == r
    check("components/partition", good and len(set(root_of.values())) == len(root_of),
          "triangle entries do not match networkx's components")
    kept = []
    for i, c in enumerate(comps):
        tris = int(np.sum(tri_comp == i))
        if len(c) > 99 and tris > 99:
            kept.append((root_of[i], len(c), tris))
    kept.sort()
    check("components/retained", [k[0] for k in kept] == list(m.roots)
          and [k[1] for k in kept] == list(m.vcounts) and [k[2] for k in kept] == list(m.tcounts),
          "roots %s counts %s %s, expected %s" % (list(m.roots), list(m.vcounts), list(m.tcounts), kept))
    check("components/split-count", len(split_paths) == len(kept), "%d split meshes" % len(split_paths))
    for k, path in enumerate(split_paths[:len(kept)]):
        s = read_mesh(path)
        root = kept[k][0]
        tris = m.t[m.tc == root]
        # First-use numbering: the source vertices in the order the
        # component's triangles first name them.
        order = list(dict.fromkeys(tris.ravel().tolist()))
        check("split%d/first-use" % k, s.V == len(order) and s.T == len(tris)
              and np.array_equal(s.pf, m.pf[order]) and np.array_equal(s.n, m.n[order])
              and np.array_equal(np.asarray(order)[s.t], tris), "vertices or triangles differ")
        box = np.concatenate([m.pf[order].min(axis=0), m.pf[order].max(axis=0)])
        check("split%d/box" % k, np.array_equal(s.box, box.astype(np.float64)), "%s vs %s" % (s.box, box))


# --- Smoothing, normals, areas -------------------------------------------------

def normals(mesh_path):
    m = read_mesh(mesh_path)
    sums = np.zeros((m.V, 3), np.float32)
    for a, b, c in m.t:  # in triangle order, float, as the sums build up
        n = np.cross(m.pf[a] - m.pf[c], m.pf[b] - m.pf[c]).astype(np.float32)
        sums[a] += n
        sums[b] += n
        sums[c] += n
    v = sums.astype(np.float64)
    length = np.linalg.norm(v, axis=1)
    packed = np.zeros((m.V, 4), np.int64)
    nz = length > 0
    packed[nz, :3] = np.floor(v[nz] * 127.0 / length[nz, None])
    got = m.n.astype(np.int64)
    check("normals/packed", np.array_equal(got, packed), "first differences %s vs %s"
          % (got[np.any(got != packed, axis=1)][:3].tolist(), packed[np.any(got != packed, axis=1)][:3].tolist()))


def smooth(mesh_path):
    m = read_mesh(mesh_path)
    rec = np.concatenate([m.pf, m.n.view(np.float32).reshape(-1, 1)], axis=1).astype(np.float32)
    neighbours = [set() for _ in range(m.V)]
    for a, b, c in m.t:
        neighbours[a] |= {b, c}
        neighbours[b] |= {a, c}
        neighbours[c] |= {a, b}
    for i in range(m.V):
        s = rec[i].copy()
        for j in sorted(neighbours[i]):
            s = s + rec[j]
        out = (s / np.float32(len(neighbours[i]) + 1))[:3]
        print("smoothed", *["%.9g" % x for x in out])


def areas(sx, sy, sz, tris_path):
    scale = np.array([float(sx), float(sy), float(sz)])
    mid = np.array([(np.array(CORNERS[a]) + np.array(CORNERS[b])) / 2.0 for a, b in EDGES])
    for line in open(tris_path).read().splitlines():
        e = [int(w) for w in line.split()]
        total = 0.0
        for i in range(0, len(e), 3):
            d1 = (mid[e[i + 1]] - mid[e[i]]) * scale
            d2 = (mid[e[i + 2]] - mid[e[i]]) * scale
            total += 0.5 * np.linalg.norm(np.cross(d1, d2))
        print("%.12g" % total)


def tables():
    for c in range(256):
        mask = 0
        for e, (a, b) in enumerate(EDGES):
            if ((c >> a) & 1) != ((c >> b) & 1):
                mask |= 1 << e
        print(mask)


# --- Simplification ------------------------------------------------------------

def polydata(p, t):
    import vtk
    from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray
    points = vtk.vtkPoints()
    points.SetData(numpy_to_vtk(np.ascontiguousarray(p, np.float64), deep=True))
    cells = vtk.vtkCellArray()
    conn = np.hstack([np.full((len(t), 1), 3), t]).astype(np.int64).ravel()
    cells.SetCells(len(t), numpy_to_vtkIdTypeArray(conn, deep=True))
    mesh = vtk.vtkPolyData()
    mesh.SetPoints(points)
    mesh.SetPolys(cells)
    return mesh


def hausdorff(a, b):
    """Symmetric Hausdorff distance sampled at the vertices: each mesh's
    vertices to the other's surface."""
    import vtk
    from vtk.util.numpy_support import vtk_to_numpy
    f = vtk.vtkDistancePolyDataFilter()
    f.SetInputData(0, a)
    f.SetInputData(1, b)
    f.SignedDistanceOff()
    f.ComputeSecondDistanceOn()
    f.Update()
    first = vtk_to_numpy(f.GetOutput().GetPointData().GetArray("Distance"))
    second = vtk_to_numpy(f.GetSecondDistanceOutput().GetPointData().GetArray("Distance"))
    return max(first.max(), second.max())


# Below this, distances are the rounding of float positions (a few ulps at
# 100 voxels), not shape.
HAUSDORFF_FLOOR = 1e-4


def vtk_decimate(mesh):
    import vtk
    d = vtk.vtkQuadricDecimation()
    d.SetInputData(mesh)
    d.SetTargetReduction(2.0 / 3.0)
    d.Update()
    return d.GetOutput()


def simplified(input_path, output_path, iterations):
    from scipy.spatial import cKDTree
    src = read_mesh(input_path)
    out = read_mesh(output_path)
    tag = os.path.basename(output_path)
    check(tag + "/third", out.T * 3 <= src.T or int(iterations) == 99,
          "%d of %d triangles after iteration %s" % (out.T, src.T, iterations))
    a, b, c = out.p[out.t[:, 0]], out.p[out.t[:, 1]], out.p[out.t[:, 2]]
    cross = np.cross(b - a, c - a)
    area = 0.5 * np.linalg.norm(cross, axis=1)
    check(tag + "/no-zero-area", bool(np.all(area > 0)), "%d zero-area triangles" % int(np.sum(area <= 0)))
    # Area-weighted input normals at the vertices.
    sa, sb, sc = src.p[src.t[:, 0]], src.p[src.t[:, 1]], src.p[src.t[:, 2]]
    fn = np.cross(sb - sa, sc - sa)
    vn = np.zeros_like(src.p)
    for k in range(3):
        np.add.at(vn, src.t[:, k], fn)
    centres = (a + b + c) / 3.0
    _, nearest = cKDTree(src.p).query(centres)
    opposed = np.einsum("ij,ij->i", cross, vn[nearest]) < 0
    check(tag + "/no-flip", not bool(np.any(opposed)), "%d triangles face against the input" % int(np.sum(opposed)))
    ours = hausdorff(polydata(src.p, src.t), polydata(out.p, out.t))
    reference = hausdorff(polydata(src.p, src.t), vtk_decimate(polydata(src.p, src.t)))
    value(tag + "/hausdorff", ours)
    value(tag + "/hausdorff-vtk", reference)
    check(tag + "/hausdorff", ours <= 2 * max(reference, HAUSDORFF_FLOOR), "%g against VTK's %g" % (ours, reference))


def main():
    cmd = sys.argv[1]
    if cmd == "shapes":
        write_shapes(sys.argv[2])
    elif cmd == "tables":
        tables()
    elif cmd == "surface":
        group = []
        for arg in sys.argv[2:] + ["--"]:
            if arg == "--":
                surface(group[0], group[1], group[2:])
                group = []
            else:
                group.append(arg)
    elif cmd == "components":
        components(sys.argv[2], sys.argv[3:])
    elif cmd == "normals":
        normals(sys.argv[2])
    elif cmd == "smooth":
        smooth(sys.argv[2])
    elif cmd == "areas":
        areas(*sys.argv[2:6])
    elif cmd == "simplified":
        simplified(sys.argv[2], sys.argv[3], sys.argv[4])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
