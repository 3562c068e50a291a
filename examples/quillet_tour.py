"""A short tour of the quillet module: convert a TIFF stack into a project,
open it, and read its voxels into numpy.

    PYTHONPATH=build/python /usr/bin/python3 examples/quillet_tour.py [FOLDER]

FOLDER (a new temporary folder by default) receives the stack and the project.
Exits 1, saying what differed, when a check fails."""
import os
import sys
import tempfile
import threading

import numpy as np
import tifffile

import quillet

folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='quillet-tour-')
os.makedirs(folder, exist_ok=True)
failures = []


def check(ok, what):
    print(('ok    ' if ok else 'WRONG ') + what)
    if not ok:
        failures.append(what)


# 1. A seeded 16-bit stack of 71 planes of 203 x 301 pixels, written by tifffile.
stack = np.random.default_rng(177).integers(0, 65536, size=(71, 203, 301), dtype=np.uint16)
source = os.path.join(folder, 'stack.tif')
tifffile.imwrite(source, stack)

# 2. The engine's log lines come to a Python function, from whichever thread
#    logs them; wrapped calls give up the interpreter lock while they run.
log_lines = []
log_lock = threading.Lock()


def on_log(text):
    with log_lock:
        log_lines.append(text)


quillet.SetLoggingCallback(on_log)

# 3. Convert: the source is read through its provider, the project file made
#    first, the conversion run on this thread (its workers run beside it).
output = os.path.join(folder, 'stack.orv')
provider = quillet.OpenTIFF(source)
check(provider.GetSize() == (301, 203, 71), 'the source is 301 x 203 x 71 voxels')
project = quillet.Project()
created, error = quillet.CreateProjectFile(output, project)
check(created, 'project file created ' + error)
driver = quillet.ConversionDriver()
driver.SetInput(provider)
driver.SetOutput(project)
driver.Start()
check(driver.GetError() == '', 'converted ' + driver.GetError())
# The driver and the project share the project: both let go before it opens.
del driver
project.Close()

# 4. Open the project and read level 0 (the leaves, at the tree's deepest
#    depth) as one block, then as a numpy array (z, y, x).
project = quillet.OpenProject(output)
check(project.GetStatus() == quillet.PS_VALID, 'the project opens')
height = project.GetPyramidHeight()
level0 = quillet.GetCustomBlock(project, 0, height, (0, 0, 0), (301, 203, 71), True)
voxels = quillet.GetRasterAsNumpyArray(level0, False)
check(voxels.shape == stack.shape and voxels.dtype == np.uint16, 'level 0 is a (71, 203, 301) uint16 array')
check(np.array_equal(voxels, stack), "level 0 equals tifffile's array")


# 5. Coarser levels: each the rounded mean of 2 x 2 x 2 voxels of the one
#    below. Levels the project's tree holds are read from it (a volume this
#    small fits one block); the others are halved by the engine.
def half(a):
    z, y, x = (s // 2 for s in a.shape)
    b = a[:2 * z, :2 * y, :2 * x].astype(np.uint32)
    s = sum(b[i::2, j::2, k::2] for i in (0, 1) for j in (0, 1) for k in (0, 1))
    return ((s + 4) >> 3).astype(a.dtype)


want, block = stack, level0
for level in (1, 2, 3):
    want = half(want)
    size = want.shape[::-1]
    if level <= height:
        block = quillet.GetCustomBlock(project, 0, height - level, (0, 0, 0), size, True)
    else:
        block = block.DownSample2X()
    got = quillet.GetRasterAsNumpyArray(block, False)
    check(np.array_equal(got, want), "level %d equals numpy's 2 x 2 x 2 reduction %s" % (level, want.shape))

# 6. numpy arrays go the other way too: a float32 array (z, y, x) becomes a
#    single-channel float block of size (x, y, z).
block = quillet.GetRasterFromNumpyArray(stack[:5].astype(np.float32))
check(block.GetSize() == (301, 203, 5) and block.GetDataType() == quillet.Raster.RF, 'float32 array to an RF block')

project.Close()
quillet.SetLoggingCallback(None)
check(any('index table' in line for line in log_lines), 'the conversion\'s log lines reached Python')
print('%d check(s) failed' % len(failures) if failures else 'all checks passed')
sys.exit(1 if failures else 0)
