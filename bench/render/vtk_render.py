#!/usr/bin/python3
"""The baseline of bench_render: VTK's GPU ray caster
(vtkGPUVolumeRayCastMapper, python3-vtk9) reading a volume from its TIFF and
drawing one maximum-intensity picture of it, from the front, at the given
size, on the same display (Xvfb with llvmpipe) as the engine.

Usage: vtk_render.py [--composite LOW HIGH] VOLUME.tif WIDTH HEIGHT [SHOT.png]
With --composite the samples are composited front to back in white, with
the opacity of the engine's plain composite at its first settings: a
segment of length L (the volume's largest side being 1) through a sample
of windowed strength s in 0 to 1 lets exp(-10 s L) through, s rising from
LOW to HIGH.
Writes the picture to SHOT.png when given, as `orvane render` does. Prints
"read MS first MS": the time to read the TIFF into VTK's image and the time
from then to the first finished picture, in milliseconds. An 8-bit
volume is shown over 0 to 255, a 16-bit one over its own range.

       vtk_render.py --make VOLUME.tif SIDE
writes the benchmark's volume: SIDE^3 8-bit seeded blobs on a gradient.

       vtk_render.py --window VOLUME.tif
prints "LOW HIGH", a window for --composite that leaves the background out
as the engine's automatic window does: Otsu's threshold of the values
(skimage) to the highest value.

       vtk_render.py --make16 VOLUME.tif X Y Z
writes X x Y x Z 16-bit seeded blobs on a gradient, in 100 to 3,000 of the
65,535 levels, as microscopes give them; to a VOLUME.raw the same voxels as
little-endian uint16, x fastest, without a header."""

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

if sys.argv[1] == "--make16":
    import tifffile
    cols, rows, depth = (int(v) for v in sys.argv[3:6])
    rng = np.random.default_rng(43)
    centres = rng.uniform(0, 1, (16, 3)) * (cols, rows, depth)
    sizes = rng.uniform(0.03, 0.08, 16) * min(cols, rows, depth) + 1.0
    y, x = np.meshgrid(np.arange(rows, dtype=np.float32), np.arange(cols, dtype=np.float32), indexing="ij")
    raw = sys.argv[2].endswith(".raw")
    with (open(sys.argv[2], "wb") if raw else tifffile.TiffWriter(sys.argv[2])) as tif:
        for z in range(depth):
            plane = 100.0 + 400.0 * (x / cols + y / rows + z / depth) / 3.0
            for c, s in zip(centres, sizes):
                # Only the rows and columns within four sizes of the centre.
                r0, r1 = max(int(c[1] - 4 * s), 0), min(int(c[1] + 4 * s) + 1, rows)
                c0, c1 = max(int(c[0] - 4 * s), 0), min(int(c[0] + 4 * s) + 1, cols)
                if r0 < r1 and c0 < c1 and abs(z - c[2]) < 4 * s:
                    d = (x[r0:r1, c0:c1] - c[0]) ** 2 + (y[r0:r1, c0:c1] - c[1]) ** 2 + (z - c[2]) ** 2
                    plane[r0:r1, c0:c1] += 2500.0 * np.exp(-d / (2 * s * s))
            plane = np.clip(plane, 100, 3000)
            if raw:
                tif.write(plane.astype("<u2").tobytes())
            else:
                tif.write(plane.astype(np.uint16), contiguous=True)
    sys.exit(0)

if sys.argv[1] == "--window":
    import tifffile
    from skimage.filters import threshold_otsu
    voxels = tifffile.imread(sys.argv[2])
    counts = np.bincount(voxels.ravel())
    print(threshold_otsu(hist=(counts.astype(np.float64), np.arange(counts.size))), int(voxels.max()))
    sys.exit(0)

import tifffile
import vtk
from vtk.util.numpy_support import numpy_to_vtk

composite = sys.argv[1] == "--composite"
if composite:
    band = float(sys.argv[2]), float(sys.argv[3])
arguments = sys.argv[4:] if composite else sys.argv[1:]
path, width, height = arguments[0], int(arguments[1]), int(arguments[2])
shot = arguments[3] if len(arguments) > 3 else None
start = time.perf_counter()
voxels = tifffile.imread(path)
depth, rows, cols = voxels.shape
image = vtk.vtkImageData()
image.SetDimensions(cols, rows, depth)
sixteen = voxels.dtype == np.uint16
image.GetPointData().SetScalars(numpy_to_vtk(voxels.ravel(), deep=False,
                                             array_type=vtk.VTK_UNSIGNED_SHORT if sixteen else vtk.VTK_UNSIGNED_CHAR))
low, high = (float(voxels.min()), float(voxels.max())) if sixteen else (0.0, 255.0)
read = time.perf_counter()

window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
window.SetSize(width, height)
renderer = vtk.vtkRenderer()
window.AddRenderer(renderer)
mapper = vtk.vtkGPUVolumeRayCastMapper()
mapper.SetInputData(image)
opacity = vtk.vtkPiecewiseFunction()
color = vtk.vtkColorTransferFunction()
prop = vtk.vtkVolumeProperty()
if composite:
    mapper.SetBlendModeToComposite()
    # VTK's opacity o holds for a unit distance U: a segment of length n
    # voxels lets (1 - o) ** (n / U) through. With U a tenth of the largest
    # side, o = 1 - exp(-s) gives exp(-10 s L).
    opacity.AddPoint(min(low, band[0]), 0.0)
    for k in range(9):
        s = k / 8.0
        opacity.AddPoint(band[0] + s * (band[1] - band[0]), 1.0 - np.exp(-s))
    opacity.AddPoint(max(high, band[1]) + 1.0, 1.0 - np.exp(-1.0))
    color.AddRGBPoint(low, 1.0, 1.0, 1.0)
    color.AddRGBPoint(high, 1.0, 1.0, 1.0)
    prop.SetScalarOpacityUnitDistance(max(cols, rows, depth) / 10.0)
else:
    mapper.SetBlendModeToMaximumIntensity()
    opacity.AddPoint(low, 1.0)
    opacity.AddPoint(high, 1.0)
    color.AddRGBPoint(low, 0.0, 0.0, 0.0)
    color.AddRGBPoint(high, 1.0, 1.0, 1.0)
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
if shot:
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(shot)
    writer.SetInputConnection(grab.GetOutputPort())
    writer.Write()
done = time.perf_counter()
print("read %.0f first %.0f" % ((read - start) * 1000, (done - read) * 1000))
