"""Rename a project in the volume library and move it into a folder of the
project browser.

    PYTHONPATH=build/python /usr/bin/python3 examples/library_rename.py [FOLDER]

FOLDER (new or empty; a new temporary folder by default) receives a small project made
from a TIFF stack, and the engine's settings and program data (the volume
library's file, "OrvaneProjectsLibrary.json"): a user's own library is left
alone. Exits 1, saying what went wrong, when a step fails."""
import os
import sys
import tempfile

folder = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else tempfile.mkdtemp(prefix='orvane-library-'))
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


# 1. A project to catalogue: a 32-voxel cube converted from a TIFF stack.
scans = os.path.join(folder, 'scans')
os.makedirs(scans, exist_ok=True)
tifffile.imwrite(os.path.join(scans, 'scan.tif'), np.random.default_rng(5).integers(0, 255, (32, 32, 32), np.uint8))
path = os.path.join(scans, 'scan.orv')
project = quillet.Project()
created, error = quillet.CreateProjectFile(path, project)
if not created:
    fail('the project file could not be made: ' + error)
driver = quillet.ConversionDriver()
driver.SetInput(quillet.OpenTIFF(os.path.join(scans, 'scan.tif')))
driver.SetOutput(project)
driver.Start()
if driver.GetError():
    fail('the conversion failed: ' + driver.GetError())
del driver
project.Close()

# 2. The library records the project as a host that made it does.
library = quillet.VolumeLibrary()
library.ReloadLibrary()
entry = library.RecordProject(path)
print('catalogued %r at %s' % (entry.name, entry.path))

# 3. Rename: the entry and the project's files (block file, metadata store,
#    companions) take the new name together.
renamed = library.RenameEntry('Cortex', entry.path)
if not renamed:
    fail('the library refused to rename %r' % entry.name)
print('renamed %r to %r: %s' % (entry.name, 'Cortex', renamed))

# 4. A folder of the browser (levels separated by backslashes), and the
#    entry shown in it.
library.AddFolder('Teaching\\Neurons')
moved = library.GetEntry('Cortex')
moved.displayPath = 'Teaching\\Neurons'
library.PutEntry(moved)
print('moved %r into the folder %r' % (moved.name, moved.displayPath))

# 5. What a fresh look at the library file finds.
again = quillet.VolumeLibrary()
again.ReloadLibrary()
for e in again.GetLibraryEntries():
    print('library entry %r in %r: %s' % (e.name, e.displayPath or '(root)', e.path))
print('library folders: %s' % ', '.join(again.GetFolders()))
print('library file: ' + again.GetFilePath())
found = again.GetEntry('Cortex')
if found.path != renamed or found.displayPath != 'Teaching\\Neurons' or again.HasEntry('scan'):
    fail('the library file does not hold the renamed entry in its folder')
if not os.path.exists(renamed) or os.path.exists(path):
    fail('the project file was not renamed on disk')
