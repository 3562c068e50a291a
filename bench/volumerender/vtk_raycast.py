#!/usr/bin/python3
"""The baseline of bench_volumerender: VTK's GPU ray caster
(vtkGPUVolumeRayCastMapper, python3-vtk9) over the same volume at the same
picture size, on the same display (Xvfb with llvmpipe), with the camera
looking at the volume from the front as the engine's benchmark does: on the
z axis, 1.6 of the volume's longest side from its centre.

Usage: vtk_raycast.py VOLUME.raw SIZE WIDTH HEIGHT FRAMES DENSITY
  (SIZE: XxYxZ or SIDE for SIDE^3; VOLUME.raw: little-endian uint16, x
  fastest)
The composite blend draws the engine's emission picture: a sample of value
x (level s = x / 65535, the full value window) emits red s and has the
opacity 1 - exp(-DENSITY s) per one-voxel step, DENSITY being the engine's
density times its world length of a voxel. The maximum-intensity blend
shows red s of the highest sample.
Prints one line per blend mode: "maximum-intensity MS CPU RED" and
"composite MS CPU RED": the median time of one Render() (finished on the
GPU) and the median process CPU time of it in milliseconds, and the mean
red of the picture (0..255).

       vtk_raycast.py --make VOLUME.raw SIDE
writes the benchmark's volume: seeded blobs on a gradient;
       vtk_raycast.py --make-sparse VOLUME.raw SIDE
its sparse volume: a few seeded blobs in zeros, most of the volume empty."""

import statistics
import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk

if sys.argv[1] in ("--make", "--make-sparse"):
    sparse = sys.argv[1] == "--make-sparse"
    side = int(sys.argv[3])
    rng = np.random.default_rng(31 if sparse else 29)
    axis = np.arange(side, dtype=np.float32)
    z, y, x = np.meshgrid(axis, axis, axis, indexing="ij", sparse=True)
    v = np.zeros((side, side, side), np.float32) if sparse else 3000.0 + 14000.0 * (x + y + z) / (3.0 * side)
    for _ in range(5 if sparse else 24):
        c = rng.uniform(0.15 * side, 0.85 * side, 3) if sparse else rng.uniform(0, side, 3)
        s = rng.uniform(0.02, 0.04) * side if sparse else rng.uniform(0.03, 0.08) * side
        a = rng.uniform(25000.0, 60000.0) if sparse else rng.uniform(15000.0, 42000.0)
        v = v + a * (np.exp(-((x - c[0]) ** 2) / (2 * s * s)) * np.exp(-((y - c[1]) ** 2) / (2 * s * s)) *
                     np.exp(-((z - c[2]) ** 2) / (2 * s * s)))
    if sparse:
        # The blobs end: the blocks away from them hold zeros only.
        v[v < 300.0] = 0.0
    np.clip(v, 0, 65535).astype("<u2").tofile(sys.argv[2])
    sys.exit(0)

path = sys.argv[1]
dims = [int(a) for a in sys.argv[2].split("x")] if "x" in sys.argv[2] else [int(sys.argv[2])] * 3
width, height, frames = (int(a) for a in sys.argv[3:6])
density = float(sys.argv[6])
voxels = np.fromfile(path, dtype="<u2")
image = vtk.vtkImageData()
image.SetDimensions(*dims)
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
# Maximum intensity weighs the highest sample's colour by its opacity: an
# opaque one, so the picture is red s as the engine's. Composite: one
# sample per voxel and an opacity unit distance of one voxel, so the
# function's value is each sample's opacity as it stands.
opaque = vtk.vtkPiecewiseFunction()
opaque.AddPoint(0, 1.0)
opaque.AddPoint(65535, 1.0)
emission = vtk.vtkPiecewiseFunction()
for level in np.linspace(0.0, 1.0, 257):
    emission.AddPoint(65535.0 * level, 1.0 - np.exp(-density * level))
color = vtk.vtkColorTransferFunction()
color.AddRGBPoint(0, 0.0, 0.0, 0.0)
color.AddRGBPoint(65535, 1.0, 0.0, 0.0)
prop = vtk.vtkVolumeProperty()
prop.SetColor(color)
prop.SetScalarOpacityUnitDistance(1.0)
prop.SetInterpolationTypeToLinear()
volume = vtk.vtkVolume()
volume.SetMapper(mapper)
volume.SetProperty(prop)
renderer.AddVolume(volume)

camera = renderer.GetActiveCamera()
centre = [d / 2.0 for d in dims]
camera.SetFocalPoint(*centre)
camera.SetPosition(centre[0], centre[1], centre[2] + 1.6 * max(dims))
camera.SetViewUp(0, 1, 0)
camera.SetViewAngle(60)
renderer.ResetCameraClippingRange()

for name, mode, opacity in (("maximum-intensity", mapper.MAXIMUM_INTENSITY_BLEND, opaque),
                            ("composite", mapper.COMPOSITE_BLEND, emission)):
    mapper.SetBlendMode(mode)
    prop.SetScalarOpacity(opacity)
    window.Render()
    window.Render()
    times, cpu = [], []
    for _ in range(frames):
        start, startCpu = time.perf_counter(), time.process_time()
        window.Render()
        window.WaitForCompletion()
        times.append((time.perf_counter() - start) * 1000.0)
        cpu.append((time.process_time() - startCpu) * 1000.0)
    pixels = vtk.vtkUnsignedCharArray()
    window.GetRGBACharPixelData(0, 0, width - 1, height - 1, 0, pixels)
    red = np.frombuffer(memoryview(pixels), dtype=np.uint8).reshape(-1, 4)[:, 0].mean()
    print(name, f"{statistics.median(times):.2f} {statistics.median(cpu):.2f} {red:.2f}", flush=True)
