"""The LabVIEW facade as a LabVIEW program reaches it: libOrvane.so loaded by
ctypes, each function called by the decorated name that nm and c++filt show
with the specified parameter types. Projects are made from tifffile's files
and read back by `orvane info`.

    test_ctypes.py LIBORVANE ORVANE MAKESTACK [child WORK]

The test runs the engine in a child process of its own, whose standard
output (the facade's lines and the engine's log) it reads.
"""
import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile
import time

SIGNATURES = {
    'LabViewFacade_Init()': (None, []),
    'LabViewFacade_CreateProject(char const*, char const*, char const*, bool)':
        (ctypes.c_bool, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_bool]),
    'LabViewFacade_OpenProject(char const*)': (None, [ctypes.c_char_p]),
    'LabViewFacade_Update()': (None, []),
    'LabViewFacade_IsGoingToClose()': (ctypes.c_bool, []),
    'LabViewFacade_Terminate()': (None, []),
    'LabViewFacade_ToBackground()': (None, []),
    'LabViewFacade_ToForeground()': (None, []),
    'LabViewFacade_SetCrosshair(int, int, int, bool)':
        (None, [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_bool]),
    'LabViewFacade_GetCrosshairPositionX()': (ctypes.c_int, []),
    'LabViewFacade_GetCrosshairPositionY()': (ctypes.c_int, []),
    'LabViewFacade_GetCrosshairPositionZ()': (ctypes.c_int, []),
    'LabViewFacade_SetROI(int, int, int, int, int, int)': (None, [ctypes.c_int] * 6),
}


def exported(lib):
    """Demangled signature -> symbol of every LabViewFacade_ export."""
    listed = subprocess.run(['nm', '-D', '--defined-only', lib], check=True, capture_output=True,
                            text=True).stdout
    symbols = [line.split()[-1] for line in listed.splitlines() if 'LabViewFacade_' in line]
    demangled = subprocess.run(['c++filt'], input='\n'.join(symbols) + '\n', check=True, capture_output=True,
                               text=True).stdout.splitlines()
    return dict(zip(demangled, symbols))


def child(lib, work, library):
    names = exported(lib)
    so = ctypes.CDLL(lib)
    f = {}
    for signature, (result, arguments) in SIGNATURES.items():
        function = getattr(so, names[signature])
        function.restype = result
        function.argtypes = arguments
        f[signature.split('(')[0][len('LabViewFacade_'):]] = function

    def say(*parts):
        print('@@', json.dumps(parts), flush=True)

    def windows():
        """This process's windows named and classed as the engine's own (the
        splash screen has no class); other tests may share the X server.
        xwininfo gives up its walk (status 1, part of the tree printed) when
        a window closes under it: a failed walk is made again."""
        deadline = time.monotonic() + 10
        while True:
            walk = subprocess.run(['xwininfo', '-root', '-tree'], capture_output=True, text=True)
            if walk.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        tree = walk.stdout
        count = 0
        for line in tree.splitlines():
            if '"Orvane": ("Orvane" "Orvane")' not in line:
                continue
            owner = subprocess.run(['xprop', '-id', line.split()[0], '_NET_WM_PID'], capture_output=True,
                                   text=True).stdout
            if owner.strip().endswith('= %d' % os.getpid()):
                count += 1
        return count

    f['Init']()
    f['Init']()
    say('init', windows())
    for name, flag, first in (('planes', False, 'p_1.tif'), ('frames', True, 't_1.tif')):
        say('create', name, f['CreateProject'](name.encode(), work.encode(), (work + '/' + first).encode(), flag))
    # The entries as made (opening a project later adds what it finds).
    say('library', json.load(open(library)).get('Projects') or {})
    print('<<bmp', flush=True)
    made = f['CreateProject'](b'bmp', work.encode(), (work + '/picture.bmp').encode(), False)
    print('>>', flush=True)
    say('bmp', made)

    f['OpenProject']((work + '/planes/planes.orv').encode())
    opened = False
    for _ in range(600):
        f['Update']()
        f['SetCrosshair'](1, 2, 1, True)
        if (f['GetCrosshairPositionX'](), f['GetCrosshairPositionY']()) == (1, 2):
            opened = True
            break
    say('opened', opened)
    readings = []
    for voxel in ((0, 0, 0), (5, 6, 2), (15, 11, 0)):
        f['SetCrosshair'](*voxel, True)
        readings.append([f['GetCrosshairPositionX'](), f['GetCrosshairPositionY'](), f['GetCrosshairPositionZ']()])
    say('crosshair', readings)
    f['SetROI'](0, 0, 0, 4, 4, 1)
    f['ToForeground']()
    for _ in range(3):
        f['Update']()
    say('closing', f['IsGoingToClose']())
    f['Terminate']()
    say('terminated', f['GetCrosshairPositionX'](), f['IsGoingToClose'](), windows())
    # Started again; left running at the exit, which ends it.
    f['Init']()
    f['Update']()
    say('again', windows())


def main():
    lib, orvane, makestack = sys.argv[1:4]
    if sys.argv[4:5] == ['child']:
        child(lib, sys.argv[5], sys.argv[6])
        return
    problems = []
    names = exported(lib)
    if set(names) != set(SIGNATURES):
        problems.append('exports: %s' % sorted(names))

    root = tempfile.mkdtemp(prefix='orvane-ctypes-')
    work = os.path.join(root, 'work')
    os.makedirs(work)
    env = dict(os.environ, HOME=os.path.join(root, 'home'), XDG_DATA_HOME=os.path.join(root, 'data'),
               XDG_CONFIG_HOME=os.path.join(root, 'config'), XDG_CACHE_HOME=os.path.join(root, 'cache'),
               XDG_RUNTIME_DIR=os.path.join(root, 'run'), TMPDIR=os.path.join(root, 'tmp'))
    env.pop('ORVANE_PROGRAM_DATA', None)
    for key in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR', 'TMPDIR'):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    # Five files of one page, the planes of one volume; three files of four
    # pages, three time points.
    import numpy as np
    import tifffile
    from PIL import Image
    rng = np.random.default_rng(5)
    for i in range(5):
        tifffile.imwrite(os.path.join(work, 'p_%d.tif' % (i + 1)),
                         rng.integers(0, 255, size=(12, 16), dtype=np.uint8), photometric='minisblack')
    for i in range(3):
        tifffile.imwrite(os.path.join(work, 't_%d.tif' % (i + 1)),
                         rng.integers(0, 255, size=(4, 12, 16), dtype=np.uint8), photometric='minisblack')
    planes = len([n for n in os.listdir(work) if n.startswith('p_')])
    pages = len(tifffile.TiffFile(os.path.join(work, 't_1.tif')).pages)
    times = len([n for n in os.listdir(work) if n.startswith('t_')])
    Image.new('L', (8, 8)).save(os.path.join(work, 'picture.bmp'))
    library = os.path.join(env['XDG_DATA_HOME'], 'Orvane', 'ProgramData', 'OrvaneProjectsLibrary.json')

    run = subprocess.run([sys.executable, __file__, lib, orvane, makestack, 'child', work, library], env=env,
                         capture_output=True, text=True, timeout=240, cwd=work)
    out = run.stdout
    said = [json.loads(line[3:]) for line in out.splitlines() if line.startswith('@@ ')]
    events = {s[0]: s[1:] for s in said}
    if run.returncode != 0:
        problems.append('child exited %d: %s' % (run.returncode, run.stderr[-2000:]))
    # One window for the two Inits, none after Terminate, one again after
    # the next Init.
    if events.get('init') != [1] or events.get('again') != [1]:
        problems.append('windows: %s, %s' % (events.get('init'), events.get('again')))
    for name, frames, depth in (('planes', 1, planes), ('frames', times, pages)):
        if events.get('create') is None:
            break
        made = [s for s in said if s[0] == 'create' and s[1] == name]
        if not made or made[0][2] is not True:
            problems.append('%s not created: %s' % (name, made))
            continue
        info = subprocess.run([orvane, 'info', os.path.join(work, name, name + '.orv')], capture_output=True,
                              text=True, env=env).stdout
        if 'Time points: %d\n' % frames not in info or 'Size:        16 x 12 x %d voxels\n' % depth not in info:
            problems.append('%s: %s' % (name, info))
    start = out.find('\n', out.find('@@ ["init"')) + 1
    creation = out[start:out.find('@@ ["create", "planes"')]
    if not re.fullmatch(r'(Creating project\.\.\.\n)*Finished creating project!\n', creation):
        problems.append('creation lines: %r' % creation[-500:])
    between = out[out.find('<<bmp\n') + 6:out.find('>>\n')]
    if between != 'Unsupported file type.':
        problems.append('bmp printed %r' % between)
    if events.get('bmp') != [False] or os.path.exists(os.path.join(work, 'bmp')):
        problems.append('bmp: %s' % events.get('bmp'))
    entries = (events.get('library') or [{}])[0]
    if sorted(entries) != ['frames', 'planes']:
        problems.append('library: %s' % sorted(entries))
    for name, entry in entries.items():
        want = {'path': os.path.join(work, name, name + '.orv'), 'name': name, 'signed': 2, 'grade': 0,
                'local': True, 'mandatory': False}
        if {k: entry.get(k) for k in want} != want:
            problems.append('entry %s: %s' % (name, entry))
    if events.get('opened') != [True]:
        problems.append('not opened')
    if events.get('crosshair') != [[[0, 0, 0], [5, 6, 2], [15, 11, 0]]]:
        problems.append('crosshair: %s' % events.get('crosshair'))
    if events.get('closing') != [False] or events.get('terminated') != [0, False, 0]:
        problems.append('lifecycle: %s' % said)
    if problems:
        print('\n'.join(problems))
        print(out[-3000:])
        sys.exit(1)
    print('ok')


main()
