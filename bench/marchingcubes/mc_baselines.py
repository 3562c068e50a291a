#!/usr/bin/python3
"""Baselines of bench_marchingcubes on the same data: scikit-image's
marching cubes (lewiner) and VTK's vtkDiscreteMarchingCubes, VTK's
vtkSmoothPolyDataFilter and vtkQuadricDecimation, and the sampled
Hausdorff distance of a simplified mesh to its input
(vtkHausdorffDistancePointSetFilter, point to cell, both ways).

  mc_baselines.py extract VOLUME W H D LABEL   (uint8 voxels, x fastest)
      prints: skimage SECONDS TRIANGLES / vtk SECONDS TRIANGLES
  mc_baselines.py smooth VERTICES TRIANGLES ITERATIONS
      prints: vtk SECONDS
  mc_baselines.py decimate VERTICES TRIANGLES OURS_VERTICES OURS_TRIANGLES
      prints: vtk SECONDS TRIANGLES / hausdorff OURS VTK
  (vertices: float32 x y z; triangles: int32 triples)"""

import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray


def polydata(vertices, triangles):
    points = vtk.vtkPoints()
    points.SetData(numpy_to_vtk(vertices.astype(np.float64), deep=True))
    cells = vtk.vtkCellArray()
    conn = np.hstack([np.full((len(triangles), 1), 3), triangles]).astype(np.int64).ravel()
    cells.SetCells(len(triangles), numpy_to_vtkIdTypeArray(conn, deep=True))
    mesh = vtk.vtkPolyData()
    mesh.SetPoints(points)
    mesh.SetPolys(cells)
    return mesh


def read_mesh(vertices, triangles):
    return (np.fromfile(vertices, "<f4").reshape(-1, 3), np.fromfile(triangles, "<i4").reshape(-1, 3))


def hausdorff(a, b):
    f = vtk.vtkHausdorffDistancePointSetFilter()
    f.SetInputData(0, a)
    f.SetInputData(1, b)
    f.SetTargetDistanceMethod(1)
    f.Update()
    return f.GetOutput(0).GetFieldData().GetArray("HausdorffDistance").GetValue(0)


def extract(path, w, h, d, label):
    from skimage import measure
    vol = np.fromfile(path, np.uint8).reshape(d, h, w)
    inside = (vol == label).astype(np.float32)
    start = time.perf_counter()
    _, faces, _, _ = measure.marching_cubes(inside, 0.5, method="lewiner")
    print("skimage %f %d" % (time.perf_counter() - start, len(faces)))
    del faces
    image = vtk.vtkImageData()
    image.SetDimensions(w, h, d)
    image.GetPointData().SetScalars(numpy_to_vtk(vol.ravel(), deep=True))
    mc = vtk.vtkDiscreteMarchingCubes()
    mc.SetInputData(image)
    mc.SetValue(0, label)
    mc.ComputeNormalsOff()
    mc.ComputeGradientsOff()
    start = time.perf_counter()
    mc.Update()
    print("vtk %f %d" % (time.perf_counter() - start, mc.GetOutput().GetNumberOfPolys()))


def smooth(vertices, triangles, iterations):
    mesh = polydata(*read_mesh(vertices, triangles))
    f = vtk.vtkSmoothPolyDataFilter()
    f.SetInputData(mesh)
    f.SetNumberOfIterations(iterations)
    f.FeatureEdgeSmoothingOff()
    f.BoundarySmoothingOn()
    start = time.perf_counter()
    f.Update()
    print("vtk %f" % (time.perf_counter() - start))


def decimate(vertices, triangles, ours_vertices, ours_triangles):
    mesh = polydata(*read_mesh(vertices, triangles))
    ours = polydata(*read_mesh(ours_vertices, ours_triangles))
    d = vtk.vtkQuadricDecimation()
    d.SetInputData(mesh)
    d.SetTargetReduction(2.0 / 3.0)
    start = time.perf_counter()
    d.Update()
    print("vtk %f %d" % (time.perf_counter() - start, d.GetOutput().GetNumberOfPolys()))
    print("hausdorff %f %f" % (hausdorff(mesh, ours), hausdorff(mesh, d.GetOutput())))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "extract":
        extract(sys.argv[2], *map(int, sys.argv[3:7]))
    elif cmd == "smooth":
        smooth(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif cmd == "decimate":
        decimate(*sys.argv[2:6])
