"""A short tour of the quillet module: convert a TIFF stack into a project,
open it, read its voxels into numpy and draw it into a picture.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/quillet_tour.py [FOLDER]

FOLDER (a new temporary folder by default) receives the stack, the project
and the pictures, and the engine's settings and program data (a user's own
stay as they were). The drawing needs a display (xvfb-run -a gives one);
without one the tour says so and exits 1 before it starts. Its picture is
compared with the one `orvane render` draws, the program ORVANE names or
the build's bin/orvane beside the module's folder. Exits 1, saying what
differed, when a check fails."""
import os
import subprocess
import sys
import tempfile
import threading

import numpy as np
import tifffile
from PIL import Image

# The engine draws into a window of the display; without one it cannot start.
if not os.environ.get('DISPLAY'):
    print('quillet_tour.py needs a display to draw in: run it under xvfb-run -a, as its usage line does')
    sys.exit(1)

import quillet  # noqa: E402

folder = sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='quillet-tour-')
os.makedirs(folder, exist_ok=True)
# The engine's settings, libraries and caches go below the folder, for this
# process and the `orvane render` it starts.
home = os.path.join(os.path.abspath(folder), 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.environ['ORVANE_PROGRAM_DATA'] = os.path.join(home, 'ProgramData')
os.makedirs(os.environ['ORVANE_PROGRAM_DATA'], exist_ok=True)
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

# 7. Draw the project off screen from its front, as `orvane render --view
#    front` does: frames run until every block the view needs is resident,
#    then the picture is drawn at full size. The engine runs on this thread
#    (one Update per frame); it needs a display.
engine = quillet.ExecutionDriver()
engine.SetShowSplash(False)
if engine.Initialize(False) != 0:
    print('WRONG the engine starts: no window opened on the display %s' % os.environ['DISPLAY'])
    sys.exit(1)
request = quillet.StillRequest()
request.size = (320, 240)
request.side = 'front'
drawn = quillet.DrawStill(engine, output, request)
check(drawn.outcome == quillet.StillOutcome_Drawn, 'the picture is drawn ' + drawn.message)
ours = os.path.join(folder, 'python.png')
# Written before the call returns (not queued on the engine's pool).
check(quillet.WritePngFile(drawn.GetPicture(), ours, quillet.Location.WorkingDir, False), 'the picture is written')
del drawn, engine

orvane = os.environ.get('ORVANE') or os.path.join(os.path.dirname(os.path.abspath(quillet.__file__)),
                                                  os.pardir, 'bin', 'orvane')
theirs = os.path.join(folder, 'render.png')
rendered = subprocess.run([orvane, 'render', output, '-o', theirs, '--size', '320x240', '--view', 'front'],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
check(rendered.returncode == 0, '`orvane render` draws the same view ' + rendered.stdout.strip())
if rendered.returncode == 0:
    a = np.asarray(Image.open(ours).convert('RGB'), dtype=np.float64)
    b = np.asarray(Image.open(theirs).convert('RGB'), dtype=np.float64)
    # Two renders differ by the ray caster's jitter: a level or two on
    # average, a few tens at single pixels.
    difference = np.abs(a - b).mean() if a.shape == b.shape else float('inf')
    check(a.shape == (240, 320, 3) and (a.max(axis=2) > 24).mean() > 0.05, 'the picture shows the volume')
    check(difference < 3.0, "the picture equals `orvane render`'s (mean difference %.2f levels)" % difference)

quillet.SetLoggingCallback(None)
check(any('index table' in line for line in log_lines), 'the conversion\'s log lines reached Python')
print('%d check(s) failed' % len(failures) if failures else 'all checks passed')
sys.exit(1 if failures else 0)
