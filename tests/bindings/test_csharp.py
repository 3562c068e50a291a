"""Runs the C# host (QuilletTest.exe, under mono) on a TIFF made by tifffile
and checks what it prints: the block's SHA-256 against hashlib's of the
stack, the library holding the converted project, one callback, addresses
read by str2ip against ipaddress.

    test_csharp.py QuilletTest.exe FOLDER"""
import hashlib
import ipaddress
import os
import shutil
import subprocess
import sys

import numpy as np
import tifffile

program, folder = sys.argv[1], sys.argv[2]
shutil.rmtree(folder, ignore_errors=True)
home = os.path.join(folder, 'home')
os.makedirs(home)
stack = np.random.default_rng(31).integers(0, 65536, size=(9, 33, 27), dtype=np.uint16)
tiff = os.path.join(folder, 'small.tif')
tifffile.imwrite(tiff, stack)
env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, TMPDIR=home)
done = subprocess.run(['mono', program, tiff, os.path.join(folder, 'small.orv')], capture_output=True, text=True,
                      timeout=120, env=env)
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
}
problems = ['%s: %s, expected %s' % (k, found.get(k), v) for k, v in want.items() if found.get(k) != v]
if 'small' not in found.get('library', []):
    problems.append('library: %s does not hold small' % found.get('library'))
if done.returncode != 0:
    problems.append('exit status %d' % done.returncode)
print('\n'.join(problems) if problems else 'ok')
if problems:
    print(done.stdout, done.stderr)
sys.exit(1 if problems else 0)
