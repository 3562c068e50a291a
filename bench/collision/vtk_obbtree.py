#!/usr/bin/python3
"""The ray baseline of bench_collision: VTK's vtkOBBTree (python3-vtk9) over
the same mesh and rays. Each ray becomes the segment from its origin to
origin + LENGTH * direction; IntersectWithLine lists every crossing.

Usage: vtk_obbtree.py VERTICES INDICES RAYS LENGTH [COUNT]
  (raw little-endian float32 x y z, int32 triples, float32 origin+direction;
  COUNT: only the first rays)
Prints: build seconds, ray seconds, rays with a crossing, crossings."""

import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray

vertices = np.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 3)
triangles = np.fromfile(sys.argv[2], dtype="<i4").reshape(-1, 3)
rays = np.fromfile(sys.argv[3], dtype="<f4").reshape(-1, 6).astype(np.float64)
if len(sys.argv) > 5:
    rays = rays[:int(sys.argv[5])]
length = float(sys.argv[4])

points = vtk.vtkPoints()
points.SetData(numpy_to_vtk(vertices.astype(np.float64), deep=True))
cells = vtk.vtkCellArray()
connectivity = np.hstack([np.full((len(triangles), 1), 3), triangles]).astype(np.int64).ravel()
cells.SetCells(len(triangles), numpy_to_vtkIdTypeArray(connectivity, deep=True))
mesh = vtk.vtkPolyData()
mesh.SetPoints(points)
mesh.SetPolys(cells)

start = time.perf_counter()
tree = vtk.vtkOBBTree()
tree.SetDataSet(mesh)
tree.BuildLocator()
built = time.perf_counter() - start

hits = vtk.vtkPoints()
ids = vtk.vtkIdList()
ends = rays[:, :3] + length * rays[:, 3:]
starts = rays[:, :3]
with_hit = 0
crossings = 0
start = time.perf_counter()
for a, b in zip(starts, ends):
    tree.IntersectWithLine(a, b, hits, ids)
    n = hits.GetNumberOfPoints()
    crossings += n
    with_hit += n > 0
elapsed = time.perf_counter() - start
print("%f %f %d %d" % (built, elapsed, with_hit, crossings))
