#!/usr/bin/python3
"""The baseline of bench_render: VTK's GPU ray caster
(vtkGPUVolumeRayCastMapper, python3-vtk9) reading a volume from its TIFF and
drawing one maximum-intensity picture of it, from the front, at the given
size, on the same display (Xvfb with llvmpipe) as the engine.

Usage: vtk_render.py VOLUME.tif WIDTH HEIGHT
Prints "read MS first MS": the time to read the TIFF into VTK's image and
the time from then to the first finished picture, in milliseconds.

       vtk_render.py --make VOLUME.tif SIDE
writes the benchmark's volume: SIDE^3 8-bit seeded blobs on a gradient."""

import sys
import time

import numpy as np

if sys.argv[1] == "--make":
    import tifffile
    side = int(sys.argv[3])
    rng = np.random.default_rng(41)
    centres = rng.uniform(0, side, (16, 3))
    sizes = rng.uniform(0.03, 0.08, 16) * side
    with tifffile.TiffWriter(sys.argv[2], bigtiff=True) as tif:
        axis = np.arange(side, dtype=np.float32)
        y, x = np.meshgrid(axis, axis, indexing="ij")
        for z in range(side):
            plane = 20.0 + 80.0 * (x + y + z) / (3.0 * side)
            for c, s in zip(centres, sizes):
                plane += 150.0 * np.exp(-((x - c[0]) ** 2 + (y - c[1]) ** 2 + (z - c[2]) ** 2) / (2 * s * s))
            tif.write(np.clip(plane, 0, 255).astype(np.uint8), contiguous=True)
    sys.exit(0)

import tifffile
import vtk
from vtk.util.numpy_support import numpy_to_vtk

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
start = time.perf_counter()
voxels = tifffile.imread(path)
depth, rows, cols = voxels.shape
image = vtk.vtkImageData()
image.SetDimensions(cols, rows, depth)
image.GetPointData().SetScalars(numpy_to_vtk(voxels.ravel(), deep=False, array_type=vtk.VTK_UNSIGNED_CHAR))
read = time.perf_counter()

window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.SetSize(width, height)
renderer = vtk.vtkRenderer()
window.AddRenderer(renderer)
mapper = vtk.vtkGPUVolumeRayCastMapper()
mapper.SetInputData(image)
mapper.SetBlendModeToMaximumIntensity()
opacity = vtk.vtkPiecewiseFunction()
opacity.AddPoint(0, 1.0)
opacity.AddPoint(255, 1.0)
color = vtk.vtkColorTransferFunction()
color.AddRGBPoint(0, 0.0, 0.0, 0.0)
color.AddRGBPoint(255, 1.0, 1.0, 1.0)
prop = vtk.vtkVolumeProperty()
prop.SetColor(color)
prop.SetScalarOpacity(opacity)
volume = vtk.vtkVolume()
volume.SetMapper(mapper)
volume.SetProperty(prop)
renderer.AddVolume(volume)
camera = renderer.GetActiveCamera()
camera.SetFocalPoint(cols / 2, rows / 2, depth / 2)
camera.SetPosition(cols / 2, -2.5 * rows, depth / 2)
camera.SetViewUp(0, 0, 1)
renderer.ResetCamera()
window.Render()
window.WaitForCompletion() if hasattr(window, "WaitForCompletion") else None
done = time.perf_counter()
print("read %.0f first %.0f" % ((read - start) * 1000, (done - read) * 1000))
