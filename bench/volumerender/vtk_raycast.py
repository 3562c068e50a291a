#!/usr/bin/python3
"""The baseline of bench_volumerender: VTK's GPU ray caster
(vtkGPUVolumeRayCastMapper, python3-vtk9) over the same volume at the same
picture size, on the same display (Xvfb with llvmpipe), with the camera
looking at the volume from the front as the engine's benchmark does.

Usage: vtk_raycast.py VOLUME.raw SIDE WIDTH HEIGHT FRAMES
  (VOLUME.raw: SIDE^3 little-endian uint16, x fastest)
Prints one line per blend mode: "maximum-intensity MS" and "composite MS",
the median time of one Render() (finished on the GPU) in milliseconds.

       vtk_raycast.py --make VOLUME.raw SIDE
writes the benchmark's volume: seeded blobs on a gradient."""

import statistics
import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk

if sys.argv[1] == "--make":
    side = int(sys.argv[3])
    rng = np.random.default_rng(29)
    axis = np.arange(side, dtype=np.float32)
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij", sparse=True)
    v = 3000.0 + 14000.0 * (x + y + z) / (3.0 * side)
    for _ in range(24):
        c = rng.uniform(0, side, 3)
        s = rng.uniform(0.03, 0.08) * side
        a = rng.uniform(15000.0, 42000.0)
        v = v + a * (np.exp(-((x - c[0]) ** 2) / (2 * s * s)) * np.exp(-((y - c[1]) ** 2) / (2 * s * s)) *
                     np.exp(-((z - c[2]) ** 2) / (2 * s * s)))
    np.clip(v, 0, 65535).astype("<u2").tofile(sys.argv[2])
    sys.exit(0)

path, side, width, height, frames = sys.argv[1], *[int(a) for a in sys.argv[2:6]]
voxels = np.fromfile(path, dtype="<u2")
image = vtk.vtkImageData()
image.SetDimensions(side, side, side)
image.GetPointData().SetScalars(numpy_to_vtk(voxels, deep=True, array_type=vtk.VTK_UNSIGNED_SHORT))

window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.SetSize(width, height)
renderer = vtk.vtkRenderer()
window.AddRenderer(renderer)

mapper = vtk.vtkGPUVolumeRayCastMapper()
mapper.SetInputData(image)
mapper.AutoAdjustSampleDistancesOff()
mapper.SetSampleDistance(1.0)
opacity = vtk.vtkPiecewiseFunction()
opacity.AddPoint(0, 0.0)
opacity.AddPoint(65535, 1.0)
color = vtk.vtkColorTransferFunction()
color.AddRGBPoint(0, 0.0, 0.0, 0.0)
color.AddRGBPoint(65535, 1.0, 0.0, 0.0)
prop = vtk.vtkVolumeProperty()
prop.SetScalarOpacity(opacity)
prop.SetColor(color)
prop.SetInterpolationTypeToLinear()
volume = vtk.vtkVolume()
volume.SetMapper(mapper)
volume.SetProperty(prop)
renderer.AddVolume(volume)

camera = renderer.GetActiveCamera()
centre = side / 2.0
camera.SetFocalPoint(centre, centre, centre)
camera.SetPosition(centre, centre, centre + 1.6 * side)
camera.SetViewUp(0, 1, 0)
camera.SetViewAngle(60)
renderer.ResetCameraClippingRange()

for name, mode in (("maximum-intensity", mapper.MAXIMUM_INTENSITY_BLEND), ("composite", mapper.COMPOSITE_BLEND)):
    mapper.SetBlendMode(mode)
    window.Render()
    window.Render()
    times = []
    for _ in range(frames):
        start = time.perf_counter()
        window.Render()
        window.WaitForCompletion()
        times.append((time.perf_counter() - start) * 1000.0)
    print(name, f"{statistics.median(times):.2f}")
