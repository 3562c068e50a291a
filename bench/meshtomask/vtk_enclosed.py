#!/usr/bin/python3
"""VTK's vtkSelectEnclosedPoints over the voxel centres of a block.

Usage: vtk_enclosed.py VERTICES TRIANGLES NX NY NZ M0 ... M15
VERTICES: float32 x, y, z; TRIANGLES: int32 triples; M: the voxel-to-mesh
matrix column by column. Prints the seconds of the selection alone and the
number of enclosed centres."""
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support as ns

v = np.fromfile(sys.argv[1], np.float32).reshape(-1, 3).astype(np.float64)
t = np.fromfile(sys.argv[2], np.int32).reshape(-1, 3)
nx, ny, nz = (int(a) for a in sys.argv[3:6])
M = np.array([float(a) for a in sys.argv[6:22]]).reshape(4, 4).T
surface = vtk.vtkPolyData()
points = vtk.vtkPoints()
points.SetData(ns.numpy_to_vtk(v, deep=True))
surface.SetPoints(points)
cells = vtk.vtkCellArray()
cells.SetCells(len(t), ns.numpy_to_vtkIdTypeArray(np.c_[np.full(len(t), 3), t].astype(np.int64).ravel(), deep=True))
surface.SetPolys(cells)
x, y, z = np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing="ij")
centres = (M @ np.c_[x.ravel(), y.ravel(), z.ravel(), np.ones(x.size)].T).T[:, :3]
query = vtk.vtkPolyData()
qp = vtk.vtkPoints()
qp.SetData(ns.numpy_to_vtk(centres, deep=True))
query.SetPoints(qp)
select = vtk.vtkSelectEnclosedPoints()
select.SetSurfaceData(surface)
select.SetInputData(query)
select.SetTolerance(1e-7)
start = time.perf_counter()
select.Update()
seconds = time.perf_counter() - start
inside = ns.vtk_to_numpy(select.GetOutput().GetPointData().GetArray("SelectedPoints"))
print("%.6f %d" % (seconds, int(inside.sum())))
