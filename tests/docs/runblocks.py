#!/usr/bin/python3
"""Runs every fenced sh block of README.md and docs/*.md as written, each in
a scratch folder of its own holding what a fresh clone holds after
scripts/run.sh: build/bin (and the build's share, python and csharp
folders), examples/ and resources-src/ of the checkout, and the sample
project where scripts/run.sh leaves it, here from a small stack of the same
kind. The block runs whole under bash -e -o pipefail with a home of its own
(HOME, the XDG folders and TMPDIR inside the scratch folder) and build/bin
first on PATH; it must end with status 0, and every file it writes with -o
must be there at its end. A failure names the page, the block's first line,
the line that failed and that line's output.

A block says what it needs in an HTML comment on the line above its fence,
which the reader does not see:

    <!-- runs with: NEED, NEED -->    what the block needs (NEEDS below)
    <!-- not run: REASON -->          the block is not run, and why

A block whose marker names no display runs without one (DISPLAY unset), so
a block that needs one and does not say so fails. An address of
example.org, the name kept for examples, stands for the reader's own
server: a peer that stands in for it gets its loopback address written in
its place. Blocks of the same text and needs run once. The README's tour
must be there and be run.

Usage: runblocks.py CHECKOUT ORVANE
       runblocks.py --self-test ORVANE   the runner fails the broken blocks of its cases
"""
import concurrent.futures
import os
import random
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
import tifffile

import manual

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TESTS, 'examples'))
import runexample  # noqa: E402  the examples' loopback peers

PYTHON = '/usr/bin/python3'
MARKER = re.compile(r'^<!--\s*(runs with|not run):(.*?)-->$')
BLOCK_SECONDS = 120
# Frames a window shows before the runner presses Escape (--quit-after).
ESCAPE_FRAMES = 5
# What the clone holds besides the build's programs, linked in.
CHECKOUT_FOLDERS = ('examples', 'resources-src')
BUILD_FOLDERS = ('bin', 'share', 'python', 'csharp')


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def free_ports(tcp_count, taken):
    """A UDP port and the first of tcp_count free TCP ports in a row, none of
    them in taken, to which they are added."""
    for _ in range(200):
        base = random.randrange(20000, 60000 - tcp_count)
        if taken.intersection(range(base, base + tcp_count)):
            continue
        held = []
        try:
            for port in range(base, base + tcp_count):
                held.append(socket.socket(socket.AF_INET, socket.SOCK_STREAM))
                held[-1].bind(('127.0.0.1', port))
            udp = free_port(socket.SOCK_DGRAM)
            taken.update(range(base, base + tcp_count))
            return udp, base
        except OSError:
            continue
        finally:
            for probe in held:
                probe.close()
    raise RuntimeError('no %d free TCP ports in a row on 127.0.0.1' % tcp_count)


class Shared:
    """What blocks share, made once in a folder of the whole run: the sample,
    and fixtures that only peers read."""

    def __init__(self, folder, orvane):
        self.folder, self.orvane = folder, orvane
        self.made = {}
        self.lock = threading.Lock()
        # The session ports given to blocks, which run side by side.
        self.ports = set()

    def get(self, name, make):
        """The folder name, made by make(folder) the first time it is asked for."""
        with self.lock:
            if name not in self.made:
                folder = os.path.join(self.folder, name)
                make(folder)
                self.made[name] = folder
            return self.made[name]


class Run:
    """One block's scratch folder, environment and what its needs added."""

    def __init__(self, root, checkout, shared):
        orvane = shared.orvane
        self.root, self.checkout, self.shared, self.orvane = root, checkout, shared, orvane
        self.home = os.path.join(root, 'home')
        runtime = os.path.join(root, 'run')
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        build = os.path.join(root, 'build')
        os.makedirs(build)
        source_build = os.path.dirname(os.path.dirname(os.path.abspath(orvane)))
        for name in BUILD_FOLDERS:
            if os.path.isdir(os.path.join(source_build, name)):
                os.symlink(os.path.join(source_build, name), os.path.join(build, name))
        for name in CHECKOUT_FOLDERS:
            if os.path.isdir(os.path.join(checkout, name)):
                os.symlink(os.path.join(checkout, name), os.path.join(root, name))
        shutil.copytree(shared.get('sample', lambda folder: make_sample(folder, orvane)), os.path.join(build, 'sample'))
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(('ORVANE', 'XDG_', 'PYTHON'))}
        env.update(HOME=self.home, TMPDIR=self.home, XDG_RUNTIME_DIR=runtime,
                   XDG_DATA_HOME=os.path.join(self.home, '.local', 'share'),
                   XDG_CONFIG_HOME=os.path.join(self.home, '.config'),
                   XDG_CACHE_HOME=os.path.join(self.home, '.cache'),
                   XDG_STATE_HOME=os.path.join(self.home, '.local', 'state'),
                   PATH=os.path.join(build, 'bin') + os.pathsep + env.get('PATH', '/usr/bin:/bin'))
        self.env = env
        self.display = False
        self.escape = False
        self.ctrl_c = False
        self.engine = False
        self.stand_ins = {}
        self.peers = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def program_data(self, *parts):
        return os.path.join(self.env['XDG_DATA_HOME'], 'Orvane', 'ProgramData', *parts)

    def orvane_quietly(self, *words):
        done = subprocess.run([self.orvane] + list(words), cwd=self.root, env=self.env, capture_output=True,
                              text=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError('orvane %s: %s' % (' '.join(words), (done.stdout + done.stderr).strip()))

    def python(self, script, *args):
        done = subprocess.run([PYTHON, '-c', script] + list(args), cwd=self.root, env=self.env,
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError(done.stdout + done.stderr)
        return done.stdout

    def stop(self):
        for peer in self.peers:
            peer.stop()


class ChildPeer(runexample.Peer):
    """A peer that says nothing when it is up, stopped as the examples' are."""

    def __init__(self, argv, log, env=None, cwd=None):
        self.output = open(log, 'wb')
        self.process = subprocess.Popen(argv, stdout=self.output, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                        start_new_session=True)


# The needs a marker names. Each prepares the run before its block starts.

def need_display(run, _):
    run.display = True


def need_escape(run, _):
    """A window waits for the reader's Escape: each `orvane view` of the block
    gets --quit-after, which presses it after that many frames."""
    run.display = run.escape = True


def need_ctrl_c(run, _):
    """A command that runs until Ctrl-C: once the block prints that Ctrl-C
    stops it, the runner sends SIGINT to the block as a terminal does."""
    run.ctrl_c = True


def need_engine(run, _):
    """A running engine (`orvane view` of the sample project) whose sockets
    are up before the block; it must still run after the block."""
    run.display = run.engine = True


def need_session_ports(run, _):
    """The home's settings give the session server free ports."""
    with run.shared.lock:
        udp, tcp = free_ports(32, run.shared.ports)
    run.orvane_quietly('settings', 'set', 'serverUDP', str(udp))
    run.orvane_quietly('settings', 'set', 'slotTCPBase', str(tcp))


def need_pacs(run, _):
    """A DICOM archive (DCMTK's dcmqrscp, AE title ARCHIVE) holding the PACS
    tests' studies, in place of pacs.example.org 104; the home's settings
    give the port the archive sends retrieved studies to."""
    def make_studies(folder):
        listed = subprocess.run([PYTHON, os.path.join(TESTS, 'pacs', 'pacsfixture.py'), 'studies', folder],
                                capture_output=True, text=True, check=True).stdout
        with open(os.path.join(folder, 'studies.txt'), 'w') as out:
            out.write(listed)
    sources = run.shared.get('pacs-studies', make_studies)
    place = run.path('peers', 'pacs')
    database = os.path.join(place, 'db')
    os.makedirs(database)
    port, store = free_port(), free_port()
    config = os.path.join(place, 'dcmqrscp.cfg')
    with open(config, 'w') as out:
        out.write('NetworkTCPPort = %d\nMaxPDUSize = 16384\nMaxAssociations = 16\n'
                  'HostTable BEGIN\norvane = (ORVANE, 127.0.0.1, %d)\nHostTable END\n'
                  'VendorTable BEGIN\nVendorTable END\n'
                  'AETable BEGIN\nARCHIVE %s RW (200, 1024mb) ANY\nAETable END\n' % (port, store, database))
    run.peers.append(ChildPeer(['dcmqrscp', '-c', config], os.path.join(place, 'dcmqrscp.log')))
    end = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(('127.0.0.1', port), 1).close()
            break
        except OSError:
            if time.monotonic() > end:
                raise RuntimeError('dcmqrscp took no connection within 30 s')
            time.sleep(0.1)
    for line in open(os.path.join(sources, 'studies.txt')).read().splitlines():
        study = line.split()[1]
        subprocess.run(['storescu', '-aet', 'LOADER', '-aec', 'ARCHIVE', '127.0.0.1', str(port), '+sd',
                        os.path.join(sources, study)], capture_output=True, check=True, timeout=60)
    run.orvane_quietly('settings', 'set', 'dicomStorePort', str(store))
    run.stand_ins['pacs.example.org 104'] = '127.0.0.1 %d' % port


def need_zarr_store(run, _):
    """An HTTP server of a small OME-Zarr store at /data/brain.ome.zarr, in
    place of https://example.org."""
    def make_store(folder):
        made = folder + '.made'
        subprocess.run([PYTHON, os.path.join(TESTS, 'foundation', 'voxels', 'readers', 'zarr', 'makeomezarr.py'),
                        made], capture_output=True, check=True, timeout=60)
        os.makedirs(os.path.join(folder, 'data'))
        os.rename(os.path.join(made, 'img.ome.zarr'), os.path.join(folder, 'data', 'brain.ome.zarr'))
    served = run.shared.get('zarr-store', make_store)
    place = run.path('peers', 'zarr')
    os.makedirs(place)
    peer = runexample.Peer([PYTHON, os.path.join(TESTS, 'foundation', 'voxels', 'zarr', 'zarrservers.py'),
                            os.path.join(place, 'requests.jsonl'), 'http', served], os.path.join(place, 'stderr.txt'))
    run.peers.append(peer)
    run.stand_ins['https://example.org'] = peer.url()


def need_lesson_ova(run, _):
    """A learning module of one multiple-choice question (two answers, the
    first right), as the view command's tests write it."""
    def i32(value):
        return struct.pack('<i', value)

    def text(data):
        return i32(len(data)) + data
    question = i32(2) + text(b'Which?') + text(b'') + i32(2) + text(b'a') + text(b'b') + i32(1) + text(b'a')
    with open(run.path('lesson.ova'), 'wb') as out:
        out.write(i32(1) + text(b'Desk') + i32(1) + i32(1) + i32(1) + question)


def need_lesson_ovz(run, _):
    """A lesson package: the presentation lesson.ovp and a project."""
    run.python('''import sys, zipfile
sys.path.insert(0, sys.argv[1])
import presentationlibrary as pl
with zipfile.ZipFile('lesson.ovz', 'w') as z:
    z.writestr('lesson.ovp', pl.presentation(5, 'Lesson', preview=pl.raster(6, 4, 3)))
    z.write('build/sample/project/sample.orv', 'sample.orv')
''', os.path.join(TESTS, 'datalibraries', 'presentationlibrary'))


def need_token_txt(run, _):
    with open(run.path('token.txt'), 'w') as out:
        out.write('catalogue-token-0123456789\n')


def need_cells_orv(run, _):
    """A project with three key frames."""
    run.orvane_quietly('convert', 'build/sample/sample.tif', '-o', run.path('cells.orv'))
    subprocess.run([PYTHON, os.path.join(TESTS, 'host', 'plantkeys.py'), run.path('cells.ovm'),
                    '[[0, 0, -0.05], [250, 100, 0.0], [500, 0, 0.05]]'], capture_output=True, check=True)


def need_narration(run, _):
    """A narration of a second in the library's folder Sub."""
    run.python('''import os, sys
sys.path.insert(0, sys.argv[1])
import narrationfiles as nf
model = nf.narration_model(5)
model['recording'] = nf.recording([(0.0, nf.item_opacity(0.5)), (1.0, nf.item_opacity(0.75))]).hex()
model['duration'] = 1
os.makedirs(os.path.dirname(sys.argv[2]))
open(sys.argv[2], 'wb').write(nf.s_narration(model))
''', os.path.join(TESTS, 'narration', 'narrationfile'), run.program_data('narration', 'Sub', 'Lesson.ovn'))


def need_host_cs(run, _):
    """A C# host of its own: the sample stack's size through the bindings."""
    with open(run.path('Host.cs'), 'w') as out:
        out.write('''using System;
using Orvane.Quillet;

static class Host
{
    static int Main()
    {
        Quillet.InitConfiguration();
        Console.WriteLine("build/sample/sample.tif: " + Quillet.OpenTIFF("build/sample/sample.tif").GetSize());
        return 0;
    }
}
''')


def need_block_above(run, name):
    """FILE from the block above: the page's fenced block before this one."""
    with open(run.path(name), 'w', encoding='utf-8') as out:
        out.write(run.block_above.text())


NEEDS = {
    'display': need_display,
    'escape': need_escape,
    'ctrl-c': need_ctrl_c,
    'engine': need_engine,
    'session-ports': need_session_ports,
    'pacs': need_pacs,
    'zarr-store': need_zarr_store,
    'lesson.ova': need_lesson_ova,
    'lesson.ovz': need_lesson_ovz,
    'token.txt': need_token_txt,
    'cells.orv': need_cells_orv,
    'narration/Sub/Lesson.ovn': need_narration,
    'Host.cs': need_host_cs,
}
ABOVE = re.compile(r'^(\S+) from the block above$')


def needs_of(words):
    """(function, argument) of each need; raises ValueError naming an unknown one."""
    found = []
    for word in words:
        above = ABOVE.match(word)
        if above:
            found.append((need_block_above, above.group(1)))
        elif word in NEEDS:
            found.append((NEEDS[word], word))
        else:
            raise ValueError('unknown need "%s"' % word)
    return found


def make_sample(folder, orvane):
    """build/sample as scripts/run.sh leaves it, from a small stack."""
    os.makedirs(folder)
    rng = np.random.default_rng(7)
    stack = rng.normal(800, 150, (12, 48, 40))
    z, y, x = np.mgrid[0:12, 0:48, 0:40]
    stack += 30000 * np.exp(-((x - 20) ** 2 + (y - 24) ** 2 + 4 * (z - 6) ** 2) / 60.0)
    tifffile.imwrite(os.path.join(folder, 'sample.tif'), np.clip(stack, 0, 65535).astype(np.uint16))
    with tempfile.TemporaryDirectory() as home:
        env = {key: value for key, value in os.environ.items() if not key.startswith(('ORVANE', 'XDG_'))}
        env.update(HOME=home, TMPDIR=home)
        # As scripts/run.sh makes it.
        made = subprocess.run([orvane, 'convert', 'sample/sample.tif', '-o', 'sample/project/sample.orv'],
                              cwd=os.path.dirname(folder), env=env, capture_output=True, text=True, timeout=120)
    if made.returncode != 0:
        raise RuntimeError('the sample project could not be made:\n' + made.stdout + made.stderr)


def written_files(text, home):
    """The paths a block's lines write with -o."""
    paths = []
    for line in text.splitlines():
        try:
            words = shlex.split(line, comments=True)
        except ValueError:
            continue
        paths += [words[at + 1] for at, word in enumerate(words[:-1]) if word == '-o']
    return [home + path[1:] if path.startswith('~/') else path for path in paths]


def with_stand_ins(text, run):
    for address, local in run.stand_ins.items():
        text = text.replace(address, local)
    if run.escape:
        lines = []
        for line in text.split('\n'):
            if '--quit-after' not in line:
                line = re.sub(r'(\borvane\s+view)(?=\s|$)', r'\1 --quit-after %d' % ESCAPE_FRAMES, line)
            lines.append(line)
        text = '\n'.join(lines)
    return text


TRACE = re.compile(r'^\++@@(\d+)@@ ', re.M)
FAILED = re.compile(r'^@@failed (\d+) at (\d+)@@$', re.M)


def failing_output(output):
    """(script line, status, that line's output) of the line that stopped
    the block, from its trace."""
    failed = FAILED.search(output)
    if not failed:
        return None, None, output
    status, number = int(failed.group(1)), int(failed.group(2))
    before = output[:failed.start()]
    marks = [(m.start(), int(m.group(1))) for m in TRACE.finditer(before)]
    start = len(before)
    for at, line in reversed(marks):
        if line != number:
            break
        start = at
    return number, status, TRACE.sub('+ ', before[start:]).rstrip()


def start_engine(run, log):
    """`orvane view` of the sample project, up once its sockets are."""
    engine = ChildPeer([run.orvane, 'view', 'build/sample/project/sample.orv'], log, run.env, run.root)
    run.peers.append(engine)
    sockets = [os.path.join(run.env['XDG_RUNTIME_DIR'], name) for name in ('orvane.ipc', 'orvane-links.sock')]
    end = time.monotonic() + 60
    while not all(os.path.exists(path) for path in sockets):
        if engine.process.poll() is not None or time.monotonic() > end:
            raise RuntimeError('the engine did not open %s' % ' and '.join(sockets))
        time.sleep(0.1)
    return engine


def run_script(run, script, output_path):
    """Runs the script; returns its status, or None when it outlasted
    BLOCK_SECONDS. Ctrl-C is pressed once the output asks for it."""
    with open(output_path, 'wb') as output:
        process = subprocess.Popen(['bash', script], cwd=run.root, env=run.env, stdin=subprocess.DEVNULL,
                                   stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
    pressed = not run.ctrl_c
    end = time.monotonic() + BLOCK_SECONDS
    status = None
    while time.monotonic() < end:
        status = process.poll()
        if status is not None:
            break
        if not pressed:
            with open(output_path, encoding='utf-8', errors='replace') as output:
                if any('Ctrl-C' in line for line in output.read().splitlines() if not TRACE.match(line)):
                    os.killpg(process.pid, signal.SIGINT)
                    pressed = True
        time.sleep(0.1)
    # Whatever the block left running in the background ends with it.
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    if status is None:
        process.kill()
    process.wait()
    return status


def run_block(block, root, checkout, shared):
    """The faults of one block, and the seconds it took."""
    started = time.monotonic()
    name = '%s:%d' % (block.name, block.start)
    run = Run(root, checkout, shared)
    run.block_above = block.block_above
    try:
        try:
            for need, argument in block.needs:
                need(run, argument)
            if not run.display:
                run.env.pop('DISPLAY', None)
            engine = start_engine(run, run.path('engine.log')) if run.engine else None
        except (RuntimeError, OSError, subprocess.SubprocessError) as error:
            return ['%s: its needs could not be met: %s' % (name, error)], time.monotonic() - started
        text = with_stand_ins(block.text(), run)
        script = run.path('block.sh')
        with open(script, 'w', encoding='utf-8') as out:
            # One line before the block's own, so that line N of the block is
            # line N + 1 of the script.
            out.write("set -e -o pipefail; PS4='+@@${LINENO}@@ '; trap '{ status=$?; set +x; } 2>/dev/null; "
                      "echo \"@@failed $status at $LINENO@@\"' ERR; set -x\n" + text)
        output_path = run.path('output.txt')
        status = run_script(run, script, output_path)
        with open(output_path, encoding='utf-8', errors='replace') as out:
            output = out.read()
        faults = []
        if status is None:
            faults.append('%s: the block did not end within %d s:\n%s' % (name, BLOCK_SECONDS, indent(output)))
        elif status != 0:
            number, code, said = failing_output(output)
            if number is None:
                faults.append('%s: the block ended with status %d:\n%s' % (name, status, indent(said)))
            else:
                line = block.lines[number - 2] if 0 <= number - 2 < len(block.lines) else (block.start, '?')
                faults.append('%s: line %d ended with status %d: %s\n%s' %
                              (name, line[0], code, line[1].strip(), indent(said)))
        else:
            missing = [path for path in written_files(text, run.home) if not os.path.exists(run.path(path))]
            if missing:
                faults.append('%s: the block did not write %s' % (name, ', '.join(missing)))
            if engine and engine.process.poll() is not None:
                faults.append('%s: the engine the block talked to ended:\n%s' %
                              (name, indent(open(run.path('engine.log'), errors='replace').read())))
        return faults, time.monotonic() - started
    finally:
        run.stop()


def indent(text):
    lines = text.rstrip().splitlines()[-40:]
    return '\n'.join('    ' + line for line in lines)


def shell_blocks(checkout):
    """Every sh block of the manual, each with its name, needs or reason
    not to run, and the block above it; and the faults of their markers."""
    found, faults = [], []
    for page in manual.pages(checkout):
        above = None
        for block in manual.blocks(page):
            block.name = os.path.relpath(page, checkout)
            block.block_above = above
            above = block
            if block.language not in manual.SHELL:
                continue
            marker = MARKER.match(block.above)
            block.needs, block.not_run = [], None
            if marker and marker.group(1) == 'not run':
                block.not_run = marker.group(2).strip()
                if not block.not_run:
                    faults.append('%s:%d: "not run" gives no reason' % (block.name, block.start))
            elif marker:
                words = [word.strip() for word in marker.group(2).split(',') if word.strip()]
                try:
                    block.needs = needs_of(words)
                except ValueError as error:
                    faults.append('%s:%d: %s' % (block.name, block.start, error))
                    continue
                if any(need is need_block_above for need, _ in block.needs) and block.block_above is None:
                    faults.append('%s:%d: no block above' % (block.name, block.start))
                    continue
            elif block.above.startswith('<!--'):
                faults.append('%s:%d: the comment above is no marker: %s' % (block.name, block.start, block.above))
                continue
            found.append(block)
    return found, faults


def tour_faults(blocks):
    for block in blocks:
        if block.name == 'README.md' and 'orvane' in block.text():
            with open(block.page, encoding='utf-8') as page:
                headings = [line for line in page.read().splitlines()[:block.start] if line.startswith('## ')]
            if headings and headings[-1] == '## A tour of `orvane`':
                if block.not_run is not None:
                    return ['README.md:%d: the tour is not run (%s)' % (block.start, block.not_run)]
                return []
    return ['README.md has no sh block of orvane commands under "## A tour of `orvane`"']


def check(checkout, orvane, workers=min(3, len(os.sched_getaffinity(0)))):
    """The faults found, and what ran: (name, seconds) a block."""
    blocks, faults = shell_blocks(checkout)
    faults += tour_faults(blocks)
    runs = {}
    for block in blocks:
        if block.not_run is None:
            above = any(need is need_block_above for need, _ in block.needs)
            key = (block.text(), tuple((need.__name__, argument) for need, argument in block.needs),
                   block.block_above.text() if above else '')
            runs.setdefault(key, []).append(block)
    ran = []
    with tempfile.TemporaryDirectory() as root:
        shared = Shared(os.path.join(root, 'shared'), orvane)
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            futures = []
            for number, same in enumerate(runs.values()):
                folder = os.path.join(root, 'block%02d' % number)
                futures.append((same, pool.submit(run_block, same[0], folder, checkout, shared)))
            for same, future in futures:
                found, seconds = future.result()
                faults += found
                ran.append((', '.join('%s:%d' % (block.name, block.start) for block in same), seconds))
    return faults, ran


SELF_TEST_PAGES = {
    'README.md': '''# Cases

## A tour of `orvane`

<!-- not run: -->
```sh
build/bin/orvane --version
```

## Next

```sh
mkdir -p out
build/bin/orvane convert build/sample/sample.tif -o out/sample.orv   # fine
build/bin/orvane info out/sample.orv
build/bin/orvane info out/missing.orv
build/bin/orvane --version
```

```sh
echo -o never.txt
```

```sh
build/bin/orvane render build/sample/project/sample.orv -o shot.png --size 64x48
```

<!-- runs with: display -->
```sh
build/bin/orvane render build/sample/project/sample.orv -o shot.png --size 64x48
```

<!-- runs with: headset -->
```sh
true
```

<!-- not run: the case of a block left out -->
```sh
false
```
''',
    'docs/page.md': '''# A page

```json
{"frame": 0}
```

<!-- runs with: script.jsonl from the block above, token.txt -->
```sh
test "$(cat script.jsonl)" = '{"frame": 0}'
test -s token.txt
test -z "${DISPLAY:-}"
grep -q frame script.jsonl | false
```

<!-- runs with: session-ports -->
```sh
build/bin/orvane settings get serverUDP | grep -vq 27016
```
''',
}
SELF_TEST_FAULTS = [
    'README.md:6: "not run" gives no reason',
    'README.md:6: the tour is not run ()',
    'README.md:12: line 16 ended with status 1: build/bin/orvane info out/missing.orv',
    'README.md:20: the block did not write never.txt',
    'README.md:24: line 25 ended with status 1: build/bin/orvane render build/sample/project/sample.orv '
    '-o shot.png --size 64x48',
    'README.md:34: unknown need "headset"',
    'docs/page.md:8: line 12 ended with status 1: grep -q frame script.jsonl | false',
]
# What the failing lines said: the output shown is that line's.
SELF_TEST_OUTPUT = {
    'README.md:12:': 'out/missing.orv',
    'README.md:24:': 'no window could be opened',
}


def self_test(orvane):
    with tempfile.TemporaryDirectory() as checkout:
        for name, text in SELF_TEST_PAGES.items():
            os.makedirs(os.path.dirname(os.path.join(checkout, name)), exist_ok=True)
            with open(os.path.join(checkout, name), 'w', encoding='utf-8') as page:
                page.write(text)
        faults, ran = check(checkout, orvane)
    heads = [fault.split('\n')[0] for fault in faults]
    wrong = sorted(heads) != sorted(SELF_TEST_FAULTS)
    for start, said in SELF_TEST_OUTPUT.items():
        shown = [fault for fault in faults if fault.startswith(start)]
        if len(shown) != 1 or said not in shown[0] or 'Wrote' in shown[0]:
            print('%s: the output shown is not that of the failing line:\n%s' % (start, '\n'.join(shown)))
            wrong = True
    if wrong or len(ran) != 6:
        print('the runner found:\n  ' + '\n  '.join(faults) + '\nand should have found:\n  ' +
              '\n  '.join(SELF_TEST_FAULTS) + '\nin %d runs of blocks, not 6' % len(ran))
        return 1
    print('the runner fails each broken block of its cases with its page and line, and runs the others')
    return 0


def main(argv):
    if not os.environ.get('DISPLAY') and shutil.which('xvfb-run') and not os.environ.get('ORV_RUNBLOCKS_XVFB'):
        os.environ['ORV_RUNBLOCKS_XVFB'] = '1'
        return subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24', PYTHON] + argv).returncode
    if len(argv) == 3 and argv[1] == '--self-test':
        return self_test(argv[2])
    if len(argv) != 3:
        print(__doc__)
        return 2
    started = time.monotonic()
    faults, ran = check(os.path.abspath(argv[1]), os.path.abspath(argv[2]))
    for name, seconds in ran:
        print('%5.1f s  %s' % (seconds, name))
    for fault in faults:
        print('FAILED ' + fault)
    print('%d blocks ran in %.0f s' % (len(ran), time.monotonic() - started))
    if faults:
        return 1
    print('every runnable sh block of the manual ran as written')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
