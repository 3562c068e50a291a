"""Sync a classroom machine's copy of the class material by checksum.

    PYTHONPATH=build/python /usr/bin/python3 examples/classroom_sync.py FOLDER --teachers IDS [--backend URL]

The back end (the setting "usageServiceAddress", or --backend) lists what
the teachers IDS (comma-separated) publish, each file with its checksum.
The first sync fetches everything: presentations into the program data's
"presentation" folder, projects into its "mandatory" folder, each entered
into its library, in the teachers' folders; a local copy that is then
damaged differs from its checksum, and the second sync fetches that one
file again and nothing else. FOLDER (new or empty) receives the engine's
settings and the machine's program data; a user's own libraries are left
alone. Exits 1, saying what went wrong, when a step fails."""
import argparse
import os
import sys
import time

parser = argparse.ArgumentParser(description='Sync the class material by checksum.')
parser.add_argument('folder')
parser.add_argument('--teachers', required=True, help='the teachers\' ids, comma-separated')
parser.add_argument('--backend', help='the back end, e.g. https://.../backend')
args = parser.parse_args()
folder = os.path.abspath(args.folder)
# A new or empty folder: the example makes its own libraries there, and
# never works over anything that is already in a folder.
if os.path.isdir(folder) and os.listdir(folder):
    print('FAILED: %s is not empty; give a new or empty folder' % folder)
    sys.exit(1)
# The engine's settings, libraries and caches go below the folder.
home = os.path.join(folder, 'home')
for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
    os.environ[name] = home
programdata = os.path.join(home, 'ProgramData')
os.environ['ORVANE_PROGRAM_DATA'] = programdata
os.makedirs(programdata, exist_ok=True)

import quillet


def fail(what):
    print('FAILED: ' + what)
    sys.exit(1)


def local_files():
    """The class material on this machine, relative to the program data."""
    return sorted(os.path.relpath(os.path.join(d, f), programdata) for top in ('presentation', 'mandatory')
                  for d, _, names in os.walk(os.path.join(programdata, top)) for f in names)


def checksum(path):
    return quillet.ClassroomFileSync.ComputeFileChecksum(
        quillet.FileSystem.OpenFile(path, quillet.IFile.FILE_READ, quillet.Location.WorkingDir))


def sync(core, what):
    """One sync to its end. The percentage reads 100 only once the run has
    ended and is done with the libraries (the last download imported, the
    libraries reloaded); below 100 the run may still be writing them.
    Letting the sync go then waits for its thread."""
    classroom = quillet.ClassroomFileSync(core)
    classroom.SyncEducationFiles()
    end = time.monotonic() + 60
    while classroom.GetDownloadPercentage() < 100.0:
        if time.monotonic() > end:
            fail('%s did not end within 60 s' % what)
        time.sleep(0.02)
    progress = classroom.GetDownloadItemizedProgress()
    print('%s: ended at item %d of %d of its last phase' % (what, progress.first, progress.second))
    del classroom


quillet.ConfigManager.LoadConfig()
if args.backend:
    quillet.ConfigManager.SetStringVariable('usageServiceAddress', args.backend)
quillet.ConfigManager.SetStringVariable(quillet.ClassroomFileSync.kTeacherIdsVariable, args.teachers)
quillet.Service.GetInstance().Init(2, quillet.ConnectionSettings())
# The machine's libraries, without a window.
core = quillet.Core()

# 1. The first sync fetches everything the teachers publish.
sync(core, 'first sync')
files = local_files()
if not files:
    fail('nothing came')
for name in files:
    print('  %s  checksum %s' % (name, checksum(os.path.join(programdata, name))))
library = core.GetPresentationLibrary()
library.ReloadLibrary()
for entry in library.GetEntries():
    print('  presentation library: %s in %r' % (entry.fileName, entry.parentPath or '(top)'))
for name in files:
    if name.endswith('.ovp') and not library.HasFile(os.path.basename(name)):
        fail('%s was not listed' % name)

# 2. A local copy damaged: its checksum no longer matches the published one.
damaged = os.path.join(programdata, next(f for f in files if f.endswith('.ovp')))
with open(damaged, 'r+b') as f:
    f.write(b'\0\0\0\0')
print('damaged %s: checksum now %s' % (os.path.relpath(damaged, programdata), checksum(damaged)))

# 3. The second sync compares every copy and fetches only that one again.
sync(core, 'second sync')
print('after the second sync: %s is %s' % (os.path.relpath(damaged, programdata), checksum(damaged)))
if local_files() != files:
    fail('the second sync changed the files: %s' % local_files())
