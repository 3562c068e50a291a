"""Save a volume's look in the shader-setting library and apply it to
another project.

    PYTHONPATH=build/python xvfb-run -a /usr/bin/python3 examples/saved_look.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives three small projects
made from one TIFF stack ("first", "second" and "untouched", each in its
folder), the engine's settings and program data (the library's records,
"shaderSettings/ShaderSettingRecords.bin"); a user's own looks and projects
are left alone. The look is set in the engine, which draws: it needs a
display (xvfb-run -a gives one). `orvane render` of "first" and "second"
then draws the same picture, and of "untouched" another. Exits 1, saying
what went wrong, when a step fails."""
import os
import sys
import tempfile
import time

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-look-'))
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings, libraries and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
os.environ['ORVANE_PROGRAM_DATA'] = os.path.join(home, 'ProgramData')
os.makedirs(os.environ['ORVANE_PROGRAM_DATA'], exist_ok=True)

import numpy as np
import tifffile

import quillet


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def run_until(done, seconds, what):
    """Frames until done() holds; fails after seconds."""
    end = time.monotonic() + seconds
    while not done():
        if time.monotonic() > end:
            fail('%s did not happen within %d s' % (what, seconds))
        engine.Update()


# 1. Three projects of one stack: a bright ball in a dim cube.
z, y, x = np.mgrid[0:48, 0:48, 0:48]
ball = np.clip(255 - 6 * np.sqrt((x - 24.0) ** 2 + (y - 24.0) ** 2 + (z - 24.0) ** 2), 20, 255).astype(np.uint8)
stack = os.path.join(folder, 'ball.tif')
tifffile.imwrite(stack, ball)
paths = {}
for name in ('first', 'second', 'untouched'):
    os.makedirs(os.path.join(folder, name), exist_ok=True)
    paths[name] = os.path.join(folder, name, name + '.orv')
    project = quillet.Project()
    created, error = quillet.CreateProjectFile(paths[name], project)
    if not created:
        fail('the project file could not be made: ' + error)
    driver = quillet.ConversionDriver()
    driver.SetInput(quillet.OpenTIFF(stack))
    driver.SetOutput(project)
    driver.Start()
    if driver.GetError():
        fail('the conversion failed: ' + driver.GetError())
    del driver
    project.Close()

# 2. The first project in the engine, with another render and palette, its
#    view settings saved into its metadata store.
engine = quillet.ExecutionDriver()
engine.SetShowSplash(False)
if engine.Initialize(False) != 0:
    fail('the engine did not start')
app = engine.GetApp()
core = app.GetCore()
if not app.OpenProjectByPath(paths['first']):
    fail('the first project does not open')
run_until(lambda: core.GetCurrentProject() is not None and core.GetCurrentProject().GetRenderSchemes() is not None,
          30, 'the first project')
voxels = core.GetCurrentProject()
schemes = voxels.GetRenderSchemes()
schemes.ActivateRender(1)
schemes.SetCurrentPalette(3)
print('the first project shows the render %r with the palette %r' % (schemes.GetCurrentRender().GetName(),
                                                                    schemes.GetCurrentPaletteID()))
if not voxels.SaveSettings():
    fail('the view settings were not saved')

# 3. The look into the library under a name.
looks = core.GetShaderSettingLibrary()
store = voxels.GetProjectFile()
if not looks.AddShaderSetting('Warm ball', store):
    fail('the look was not saved')
print('saved the look %r; the library holds %s' % ('Warm ball', ', '.join(looks.GetShaderSettingNames())))
del store
app.OpenProjectList()
run_until(lambda: core.GetCurrentProject() is None, 30, 'the first project to close')

# 4. Applied to the second project's store: its current experiment gets the
#    look's keys; the untouched project keeps its own.
second = quillet.OpenProject(paths['second'])
if second.GetStatus() != quillet.PS_VALID:
    fail('the second project does not open')
looks.LoadShaderSetting('Warm ball', second)
print('applied %r to %s (experiment %r)' % ('Warm ball', paths['second'], second.GetCurrentExperiment()))
second.Close()
del engine
