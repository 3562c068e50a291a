#!/usr/bin/python3
"""The baseline of bench_raycaster: VTK's vtkSelectEnclosedPoints
(python3-vtk9) over the same closed sample mesh and voxel centres.

Usage: vtk_enclosed.py VERTICES INDICES POINTS [COUNT]
  (raw little-endian float32 x y z, int32 triples, float32 x y z;
  COUNT: that many points spread evenly over all of them)
Prints: seconds, points tested, points inside."""

import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray, vtk_to_numpy

vertices = np.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 3)
triangles = np.fromfile(sys.argv[2], dtype="<i4").reshape(-1, 3)
queries = np.fromfile(sys.argv[3], dtype="<f4").reshape(-1, 3)
if len(sys.argv) > 4 and 0 < int(sys.argv[4]) < len(queries):
    queries = queries[::len(queries) // int(sys.argv[4])][:int(sys.argv[4])]

points = vtk.vtkPoints()
points.SetData(numpy_to_vtk(vertices.astype(np.float64), deep=True))
cells = vtk.vtkCellArray()
connectivity = np.hstack([np.full((len(triangles), 1), 3), triangles]).astype(np.int64).ravel()
cells.SetCells(len(triangles), numpy_to_vtkIdTypeArray(connectivity, deep=True))
mesh = vtk.vtkPolyData()
mesh.SetPoints(points)
mesh.SetPolys(cells)

cloud_points = vtk.vtkPoints()
cloud_points.SetData(numpy_to_vtk(queries.astype(np.float64), deep=True))
cloud = vtk.vtkPolyData()
cloud.SetPoints(cloud_points)

start = time.perf_counter()
select = vtk.vtkSelectEnclosedPoints()
select.SetInputData(cloud)
select.SetSurfaceData(mesh)
select.SetTolerance(1e-6)
select.Update()
seconds = time.perf_counter() - start
inside = vtk_to_numpy(select.GetOutput().GetPointData().GetArray("SelectedPoints"))
print("%.6f %d %d" % (seconds, len(queries), int(inside.sum())))
