# Baselines of the mesh corrector's benchmark, on the meshes it writes
# (float32 x, y, z per vertex; int32 triangles):
#   meshcorrect_baselines.py clip VERTICES TRIANGLES PX PY PZ NX NY NZ
#       prints "vtk SECONDS TRIANGLES": vtkClipPolyData, both sides kept
#   meshcorrect_baselines.py append VERTICES TRIANGLES
#       prints "vtk SECONDS TRIANGLES": vtkAppendPolyData of the mesh and a
#       copy of it
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support


def polydata(vertices, triangles):
    points = vtk.vtkPoints()
    points.SetData(numpy_support.numpy_to_vtk(vertices, deep=1))
    cells = vtk.vtkCellArray()
    offsets = np.arange(0, 3 * len(triangles) + 1, 3, dtype=np.int64)
    cells.SetData(numpy_support.numpy_to_vtkIdTypeArray(offsets, deep=1),
                  numpy_support.numpy_to_vtkIdTypeArray(triangles.astype(np.int64).ravel(), deep=1))
    poly = vtk.vtkPolyData()
    poly.SetPoints(points)
    poly.SetPolys(cells)
    return poly


def load(args):
    vertices = np.fromfile(args[0], dtype="<f4").reshape(-1, 3)
    triangles = np.fromfile(args[1], dtype="<i4").reshape(-1, 3)
    return polydata(vertices, triangles)


def clip(args):
    poly = load(args)
    plane = vtk.vtkPlane()
    plane.SetOrigin(*[float(v) for v in args[2:5]])
    plane.SetNormal(*[float(v) for v in args[5:8]])
    f = vtk.vtkClipPolyData()
    f.SetInputData(poly)
    f.SetClipFunction(plane)
    f.GenerateClippedOutputOn()
    start = time.perf_counter()
    f.Update()
    seconds = time.perf_counter() - start
    print("vtk %.6f %d" % (seconds, f.GetOutput().GetNumberOfPolys() + f.GetClippedOutput().GetNumberOfPolys()))


def append(args):
    poly = load(args)
    f = vtk.vtkAppendPolyData()
    f.AddInputData(poly)
    f.AddInputData(poly)
    start = time.perf_counter()
    f.Update()
    seconds = time.perf_counter() - start
    print("vtk %.6f %d" % (seconds, f.GetOutput().GetNumberOfPolys()))


if __name__ == "__main__":
    {"clip": clip, "append": append}[sys.argv[1]](sys.argv[2:])
