#!/usr/bin/python3
"""Baselines of bench_meshcreate on the same labels: scikit-image's
marching_cubes and VTK's vtkDiscreteMarchingCubes, one surface per label,
on the whole array taken every STRIDE-th voxel (1, 2 and 4: the voxels of
the tree's levels 2, 1 and 0).

  meshcreate_baselines.py LABELS.npy STRIDE LABEL...
      prints: skimage SECONDS TRIANGLES / vtk SECONDS TRIANGLES (all labels)"""

import sys
import time

import numpy as np
from skimage import measure
from vtkmodules.util.numpy_support import numpy_to_vtk
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkFiltersGeneral import vtkDiscreteMarchingCubes


def main(path, stride, labels):
    volume = np.load(path)[::stride, ::stride, ::stride]
    seconds, triangles = 0.0, 0
    for label in labels:
        inside = np.pad(volume == label, 1).astype(np.float32)
        start = time.perf_counter()
        _, faces, _, _ = measure.marching_cubes(inside, 0.5)
        seconds += time.perf_counter() - start
        triangles += len(faces)
    print("skimage %f %d" % (seconds, triangles))
    padded = np.pad(volume, 1)
    image = vtkImageData()
    image.SetDimensions(padded.shape[2], padded.shape[1], padded.shape[0])
    image.GetPointData().SetScalars(numpy_to_vtk(padded.ravel(), deep=True))
    seconds, triangles = 0.0, 0
    for label in labels:
        mc = vtkDiscreteMarchingCubes()
        mc.SetInputData(image)
        mc.SetValue(0, label)
        mc.ComputeNormalsOff()
        mc.ComputeGradientsOff()
        start = time.perf_counter()
        mc.Update()
        seconds += time.perf_counter() - start
        triangles += mc.GetOutput().GetNumberOfPolys()
    print("vtk %f %d" % (seconds, triangles))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), [int(v) for v in sys.argv[3:]])
