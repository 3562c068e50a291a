"""Runs the C# host (QuilletTest.exe, under mono) on a TIFF made by tifffile
and checks what it prints: the block's SHA-256 against hashlib's of the
stack, the library holding the converted project, one callback, a member
read from an object nothing else holds (it keeps that object alive), addresses
read by str2ip against ipaddress, float vectors against Python's own
formatting and the settings file (ElementTree), a matrix against numpy's
product, and the Python home folder beside the loaded libOrvane.so.

The assembly's types and functions are checked against the library's
headers (publicnames.py): every exported class and function is there, or
the checked-in lists say why not.

    test_csharp.py QuilletTest.exe FOLDER LIBRARY_FOLDER"""
import hashlib
import ipaddress
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import tifffile

import publicnames

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
import projectstore  # noqa: E402

program, folder, library = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(folder, ignore_errors=True)
home = os.path.join(folder, 'home')
os.makedirs(home)
stack = np.random.default_rng(31).integers(0, 65536, size=(9, 33, 27), dtype=np.uint16)
tiff = os.path.join(folder, 'small.tif')
# Pixels of 2.5 x 5 micrometres, in the tags' centimetres.
tifffile.imwrite(tiff, stack, resolution=(4000, 2000), resolutionunit='CENTIMETER')
env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, TMPDIR=home)
names_file = os.path.join(folder, 'names.txt')
done = subprocess.run(['mono', program, tiff, os.path.join(folder, 'small.orv'), names_file], capture_output=True,
                      text=True, timeout=120, env=env)
lines = [line.split(' ', 1) for line in done.stdout.splitlines() if ' ' in line]
found = {}
for key, value in lines:
    found.setdefault(key, []).append(value)
want = {
    'size': ['(27, 33, 9)'],
    'converted': ["''"],
    'sha256': [hashlib.sha256(stack.tobytes()).hexdigest()],
    'imported': ['True'],
    'callbacks': ['1'],
    'ip': ['%s %d %s' % (a, int(ipaddress.IPv4Address(a)), a.rsplit('.', 1)[1])
           for a in ('10.20.30.40', '255.255.255.255', '1.2.3.4', '0.0.0.0')],
    'voxeltext': ['%g x %g x %g mm' % (0.25, 0.5, 2.75)],
    'vec3': ['0.125 -2.5 1.75'],
    'vec2': ['0.375 -0.625'],
    'home': [os.path.join(os.path.realpath(library), 'python')],
    'handles': [str(50 * 4)],
    'member': ['True'],
    'memberdata': ['36 7'],
}
problems = ['%s: %s, expected %s' % (k, found.get(k), v) for k, v in want.items() if found.get(k) != v]
# The project the C# host converted keeps the pixel size tifffile reads from
# the tags, with its unit (plyvel reads the metadata archive).
with tifffile.TiffFile(tiff) as tif:
    tags = tif.pages[0].tags
    pixel = [0.01 * tags[k].value[1] / tags[k].value[0] for k in ('XResolution', 'YResolution')]
kv = projectstore.read_store(os.path.join(folder, 'small.ovm'))
size = projectstore.voxel_size_metres(kv)
if size is None:
    problems.append('voxel size %r, unit %r: not stored' % (kv.get(b'voxelSize'), projectstore.voxel_unit(kv)))
elif not np.allclose(size[:2], pixel, rtol=1e-4):
    problems.append('voxel size %r m, tifffile %r m' % (size.tolist(), pixel))
if 'small' not in found.get('library', []):
    problems.append('library: %s does not hold small' % found.get('library'))
# The matrix: +90 degrees about x times the pose, column-major as glm.
pose = np.array([[c * 4 + r + 0.5 for c in range(4)] for r in range(4)])
turn = np.array([[1, 0, 0, 0], [0, 0, -1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=float)
expected = (turn @ pose).T.reshape(16)
try:
    got = np.array([float(v) for v in found['mat4'][0].split()])
    if got.shape != (16,) or not np.allclose(got, expected, atol=1e-5):
        problems.append('mat4: %s, expected %s' % (got, expected))
except (KeyError, ValueError) as e:
    problems.append('mat4: %r' % e)
# The settings the host wrote, as the file holds them.
configs = [os.path.join(d, f) for d, _, names in os.walk(home) for f in names if f == 'config.xml']
if len(configs) != 1:
    problems.append('config.xml: %s' % configs)
else:
    values = {e.get('name'): e.get('value') for e in ET.parse(configs[0]).getroot().iter() if e.get('name')}
    for name, numbers in (('lastDronePosition', (0.125, -2.5, 1.75)), ('podiumOffset', (0.375, -0.625))):
        stored = [float(v) for v in values.get(name, '').split()]
        if stored != list(numbers):
            problems.append('%s in config.xml: %s' % (name, values.get(name)))
# Coverage: the headers' exported names against the assembly's.
sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'sources')
classes, functions = publicnames.expected(sources, 'csharp')
held = {'type': set(), 'function': set()}
if os.path.exists(names_file):
    for line in open(names_file):
        kind, _, name = line.strip().partition(' ')
        held.setdefault(kind, set()).add(name)
for kind, wanted in (('type', classes), ('function', functions)):
    missing = sorted(n for n, spellings in wanted.items() if not spellings & held[kind])
    if missing:
        problems.append('%s names of the headers missing from the assembly: %s' % (kind, ', '.join(missing)))
if done.returncode != 0:
    problems.append('exit status %d' % done.returncode)
print('\n'.join(problems) if problems else 'ok')
if problems:
    print(done.stdout, done.stderr)
sys.exit(1 if problems else 0)
