"""Runs one script of examples/ as a user would, then checks what it did.

    runexample.py EXAMPLE FOLDER
    runexample.py --used-folder FOLDER EXAMPLE...
    runexample.py --without-display FOLDER EXAMPLE...

FOLDER is made afresh; the example gets FOLDER/work as its folder. The
example's check, tests/examples/check_<name>.py when there is one, names
the loopback peers it needs (PEERS), may prepare them and the folder
(prepare), gives the example its arguments and environment (arguments,
environment) and reads the result with tools of its own (check). HOME and
the XDG folders of the run point to FOLDER/outer-home, which must stay
empty: an example keeps to its own folder, so a user's real home and
settings are never touched. With --used-folder each example is given a
folder that already holds a file (and the arguments its check gives, with
addresses where nothing listens): it must refuse it, exit 1 and leave it as
it was. With --without-display each example runs with no display set: it
must say so in one line naming xvfb-run, exit 1 and leave its folder
empty. Exits 1, saying why, when anything fails."""
import importlib.util
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, os.pardir, os.pardir))
PYTHON = '/usr/bin/python3'
EXAMPLE_SECONDS = 120

# The storage peer's key pair and the login back end's user.
ACCESS, SECRET, SESSION = 'AKIDEXAMPLE', 'example/se+cret=', 'EXAMPLE/session+1=='
EMAIL, PASSWORD = 'teacher@example.org', 'example-pw-7'
BUCKET = 'orvane.user.data'


class Peer:
    """A server child that prints "PORT ..." lines, then "READY"."""

    def __init__(self, argv, log, env=None):
        self.output = open(log, 'w+b')
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self.output, env=env,
                                        start_new_session=True)
        self.ports = []
        text = b''
        end = time.monotonic() + 30
        while b'READY' not in text:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise RuntimeError('%s did not start within 30 s' % argv[1])
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                self.output.seek(0)
                raise RuntimeError('%s ended: %s' % (argv[1], self.output.read().decode(errors='replace')))
            text += chunk
        for line in text.decode().splitlines():
            if line.startswith('PORT '):
                self.ports.append(int(line.split()[-1]))

    def url(self, path=''):
        return 'http://127.0.0.1:%d%s' % (self.ports[0], path)

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.output.close()


def login_state(path):
    reply = {'user_token': 'USERTOKEN-example', 'user_token_expiration': '2099-01-01T00:00:00Z',
             'user_email': EMAIL, 'aws_role_id': 'role:abc:u-42', 'aws_role_id_dydb_s3': 'x:y:u-42'}
    for suffix in ('', '_dydb_s3'):
        reply.update({'aws_key_id' + suffix: ACCESS, 'aws_key_secret' + suffix: SECRET,
                      'aws_session_token' + suffix: SESSION, 'aws_key_expiration' + suffix: '2099-01-01T00:00:00'})
    with open(path, 'w') as f:
        json.dump({'silent': False, 'users': {EMAIL: {'password': PASSWORD, 'token': 'USERTOKEN-example',
                                                      'reply': reply}}}, f)


def start_peers(names, folder, peers):
    """Starts the named peers into the dict peers (it keeps those started when one fails)."""
    root = os.path.join(folder, 'peers')
    os.makedirs(root)
    for name in names:
        place = os.path.join(root, name)
        os.makedirs(place)
        if name == 'login':
            state = os.path.join(place, 'state.json')
            login_state(state)
            peer = Peer([PYTHON, os.path.join(SOURCE, 'tests', 'online', 'login', 'loginservers.py'),
                         os.path.join(place, 'requests.jsonl'), state], os.path.join(place, 'stderr.txt'))
        elif name == 'storage':
            node = os.environ.get('ORV_NODE') or shutil.which('node') or 'node'
            modules = os.path.join(os.environ.get('ORV_NODE_PEERS') or os.path.join(SOURCE, 'build', 'node-peers'),
                                   'node_modules')
            if not os.path.isdir(modules):
                raise RuntimeError('the storage peer is not installed in %s (scripts/install-deps.sh installs it)'
                                   % modules)
            peer = Peer([node, '--openssl-legacy-provider', os.path.join(SOURCE, 'tests', 'aws', 's3peer.js'), modules,
                         'serve', os.path.join(place, 'data'), os.path.join(place, 'events.jsonl'), ACCESS, SECRET,
                         BUCKET], os.path.join(place, 'stderr.txt'))
        elif name == 'classroom':
            store = os.path.join(place, 'store')
            os.makedirs(store)
            with open(os.path.join(place, 'control.json'), 'w') as f:
                f.write('{}')
            peer = Peer([PYTHON, os.path.join(SOURCE, 'tests', 'classroomsync', 'classroomservice.py'),
                         os.path.join(place, 'requests.jsonl'), store, os.path.join(place, 'control.json')],
                        os.path.join(place, 'stderr.txt'))
            peer.store = store
        else:
            raise RuntimeError('no peer is called %r' % name)
        peer.folder = place
        peer.access, peer.secret, peer.bucket = ACCESS, SECRET, BUCKET
        peer.email, peer.password = EMAIL, PASSWORD
        peers[name] = peer


def load_check(example):
    name = os.path.splitext(os.path.basename(example))[0]
    path = os.path.join(HERE, 'check_%s.py' % name)
    if not os.path.exists(path):
        return None
    spec = importlib.util.spec_from_file_location('check_' + name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names)


class Unreachable:
    """A peer's place for the arguments of a run that must stop before using them."""
    email, password, store, folder = EMAIL, PASSWORD, '/nonexistent', '/nonexistent'

    def url(self, path=''):
        return 'http://127.0.0.1:9' + path


def refuse_used_folders(folder, examples):
    shutil.rmtree(folder, ignore_errors=True)
    failures = []
    for example in examples:
        name = os.path.splitext(os.path.basename(example))[0]
        if name == 'quillet_tour':
            continue  # its folder may be used again: it only adds files of its own
        used = os.path.join(folder, name)
        os.makedirs(used)
        with open(os.path.join(used, 'keep.txt'), 'w') as f:
            f.write('a user\'s file\n')
        check = load_check(example)
        peers = {peer: Unreachable() for peer in getattr(check, 'PEERS', ())}
        arguments = check.arguments(used, peers) if hasattr(check, 'arguments') else []
        env = dict(os.environ, HOME=used, XDG_DATA_HOME=used, XDG_CONFIG_HOME=used, XDG_CACHE_HOME=used, TMPDIR=used)
        env.update(check.environment(used, peers) if hasattr(check, 'environment') else {})
        done = subprocess.run([PYTHON, example, used] + arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env=env, timeout=EXAMPLE_SECONDS, text=True, errors='replace')
        left = files_below(used)
        print('%s: exit status %d, %s' % (name, done.returncode, done.stdout.strip().splitlines()[-1:]))
        if done.returncode != 1 or 'is not empty' not in done.stdout or left != ['keep.txt']:
            failures.append('%s did not refuse a used folder (exit %d, files %s)' % (name, done.returncode, left))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


def refuse_without_display(folder, examples):
    shutil.rmtree(folder, ignore_errors=True)
    failures = []
    for example in examples:
        name = os.path.splitext(os.path.basename(example))[0]
        work = os.path.join(folder, name)
        os.makedirs(work)
        env = {key: value for key, value in os.environ.items() if key not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env.update(HOME=work, XDG_DATA_HOME=work, XDG_CONFIG_HOME=work, XDG_CACHE_HOME=work, TMPDIR=work)
        done = subprocess.run([PYTHON, example, os.path.join(work, 'tour')], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env, timeout=EXAMPLE_SECONDS, text=True, errors='replace')
        lines = done.stdout.strip().splitlines()
        print('%s: exit status %d, %s' % (name, done.returncode, lines))
        if done.returncode != 1 or len(lines) != 1 or 'display' not in lines[0] or 'xvfb-run' not in lines[0] \
                or files_below(work):
            failures.append('%s did not stop at once for want of a display (exit %d, files %s)' %
                            (name, done.returncode, files_below(work)))
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


def main():
    if sys.argv[1] == '--without-display':
        return refuse_without_display(os.path.abspath(sys.argv[2]), [os.path.abspath(e) for e in sys.argv[3:]])
    if sys.argv[1] == '--used-folder':
        return refuse_used_folders(os.path.abspath(sys.argv[2]), [os.path.abspath(e) for e in sys.argv[3:]])
    example, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(folder, ignore_errors=True)
    work, outer = os.path.join(folder, 'work'), os.path.join(folder, 'outer-home')
    os.makedirs(work)
    os.makedirs(outer)
    env = dict(os.environ)
    for name in ('HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'TMPDIR'):
        env[name] = outer
    env.pop('ORVANE_PROGRAM_DATA', None)
    check = load_check(example)
    peers = {}
    try:
        start_peers(getattr(check, 'PEERS', ()), folder, peers)
        if hasattr(check, 'prepare'):
            check.prepare(work, peers)
        arguments = check.arguments(work, peers) if hasattr(check, 'arguments') else []
        if hasattr(check, 'environment'):
            env.update(check.environment(work, peers))
        started = time.monotonic()
        done = subprocess.run([PYTHON, example, work] + arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env=env, timeout=EXAMPLE_SECONDS, text=True, errors='replace')
        print(done.stdout, end='')
        print('-- %s: exit status %d after %.1f s' % (os.path.basename(example), done.returncode,
                                                       time.monotonic() - started))
        failures = []
        if done.returncode != 0:
            failures.append('the example exited with %d' % done.returncode)
        if not done.stdout.strip():
            failures.append('the example printed nothing of what it did')
        touched = files_below(outer)
        if touched:
            failures.append('the example wrote outside its folder, into the home of the run: %s' % touched[:10])
        if check and hasattr(check, 'check') and done.returncode == 0:
            try:
                check.check(work, done.stdout, peers)
            except AssertionError as e:
                failures.append('check: %s' % e)
    finally:
        for peer in peers.values():
            peer.stop()
    for failure in failures:
        print('FAILED ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
