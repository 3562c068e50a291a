#!/usr/bin/python3
"""Runs the tests' python scripts in processes forked from one interpreter
that has already imported numpy, scipy and the file-format modules, so a
check costs its own work and not half a second of imports.

Usage: pyforkserver.py SOCKET

orvpython (pyclient.c) connects to SOCKET, sends its arguments, environment
and working folder and passes its standard input, output and error. For each
request the server forks the script's process, which takes those
descriptors, that environment and folder, and runs the script as a fresh
interpreter would; the server sends the wait status back, forwards the
signals the client relays, and kills the script when the client goes away.
"""
import atexit
import io
import os
import select
import signal
import socket
import struct
import sys
import traceback

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

PRELOAD = [
    "numpy", "scipy", "scipy.ndimage", "scipy.spatial", "scipy.stats", "scipy.interpolate",
    "tifffile", "PIL.Image", "PIL.ImageDraw", "PIL.ImageFont", "pydicom", "nibabel", "h5py",
    "zarr", "lz4.frame", "lz4.block", "xxhash", "plyvel", "mrcfile", "fontTools.ttLib",
    "json", "struct", "zlib", "zipfile", "hashlib", "csv", "xml.etree.ElementTree", "ctypes",
    "subprocess", "tempfile", "random", "math", "re", "glob", "shutil", "runpy",
]
for name in PRELOAD:
    try:
        __import__(name)
    except Exception:
        pass

import runpy  # noqa: E402
import threading  # noqa: E402

MAX_REQUEST = 16 << 20


def receive_request(conn):
    """(fields, fds) of one request: a 4-byte length, that many bytes of
    NUL-separated fields, and three descriptors with the first chunk."""
    head, fds, _, _ = socket.recv_fds(conn, 4, 3)
    if len(head) < 4 or len(fds) != 3:
        for fd in fds:
            os.close(fd)
        return None, []
    length = struct.unpack("<I", head)[0]
    if length > MAX_REQUEST:
        for fd in fds:
            os.close(fd)
        return None, []
    data = b""
    while len(data) < length:
        chunk = conn.recv(length - len(data))
        if not chunk:
            break
        data += chunk
    if len(data) < length:
        for fd in fds:
            os.close(fd)
        return None, []
    return data.split(b"\0"), fds


def parse(fields):
    """argv, env, cwd from: argc, argv..., envc, env..., cwd."""
    i = 0
    argc = int(fields[i]); i += 1
    argv = [os.fsdecode(f) for f in fields[i:i + argc]]; i += argc
    envc = int(fields[i]); i += 1
    env = {}
    for entry in fields[i:i + envc]:
        key, _, value = entry.partition(b"=")
        env[os.fsdecode(key)] = os.fsdecode(value)
    i += envc
    cwd = os.fsdecode(fields[i])
    return argv, env, cwd


def finish(code):
    try:
        threading._shutdown()
    except Exception:
        pass
    try:
        atexit._run_exitfuncs()
    except Exception:
        pass
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:
            pass
    os._exit(code)


def run_script(argv, env, cwd, fds):
    """In the script's own process: become a fresh interpreter running argv."""
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for target, fd in enumerate(fds):
        os.dup2(fd, target)
        os.close(fd)
    os.chdir(cwd)
    os.environ.clear()
    os.environ.update(env)
    # The C library read TZ when the server started; the script's TZ holds.
    import time
    time.tzset()
    unbuffered = bool(env.get("PYTHONUNBUFFERED"))
    sys.dont_write_bytecode = bool(env.get("PYTHONDONTWRITEBYTECODE"))

    def stream(fd, mode, **options):
        raw = io.FileIO(fd, mode, closefd=False)
        buffered = raw if unbuffered and mode == "w" else (
            io.BufferedWriter(raw) if mode == "w" else io.BufferedReader(raw))
        return io.TextIOWrapper(buffered, encoding="utf-8", write_through=unbuffered, **options)

    sys.stdin = stream(0, "r")
    sys.stdout = stream(1, "w", line_buffering=os.isatty(1))
    sys.stderr = stream(2, "w", errors="backslashreplace", line_buffering=True)
    import random
    import tempfile
    random.seed()
    tempfile.tempdir = None
    try:
        import numpy
        numpy.random.seed()
    except Exception:
        pass
    code = 0
    try:
        if argv[1] == "-c":
            sys.argv = ["-c"] + argv[3:]
            sys.path[0] = ""
            main = {"__name__": "__main__", "__builtins__": __builtins__}
            exec(compile(argv[2], "<string>", "exec"), main)
        else:
            script = argv[1]
            sys.argv = argv[1:]
            sys.path[0] = os.path.dirname(os.path.abspath(script))
            runpy.run_path(os.path.abspath(script), run_name="__main__")
    except SystemExit as exit:
        if exit.code is None:
            code = 0
        elif isinstance(exit.code, int):
            code = exit.code & 0xFF
        else:
            print(exit.code, file=sys.stderr)
            code = 1
    except BaseException as error:
        # The script's own frames, as python3 would print them.
        frames = error.__traceback__
        while frames is not None and (frames.tb_frame.f_code.co_filename == __file__ or
                                      frames.tb_frame.f_code.co_filename.startswith("<frozen runpy")):
            frames = frames.tb_next
        traceback.print_exception(type(error), error, frames)
        code = 1
    finish(code)


def start(conn, argv, env, cwd, fds):
    """Forks the script's process; returns its pid."""
    pid = os.fork()
    if pid == 0:
        for other in list(clients) + [server_socket[0]]:
            try:
                other.close()
            except Exception:
                pass
        for pidfd in [fd for _, fd in clients.values()] + list(orphans):
            os.close(pidfd)
        conn.close()
        try:
            run_script(argv, env, cwd, fds)
        finally:
            os._exit(1)
    for fd in fds:
        os.close(fd)
    return pid


# The scripts running: client connection -> (pid, pidfd).
clients = {}
# Scripts whose client went away: pidfd -> pid, reaped when they end.
orphans = {}
server_socket = [None]


def main():
    path = sys.argv[1]
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    os.chmod(path, 0o600)
    server.listen(64)
    server_socket[0] = server
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    sys.stdout.flush()
    sys.stderr.flush()
    # One process and one fork per script: this loop accepts requests, relays
    # the signal bytes clients send, kills a script whose client went away
    # and sends each client its script's wait status.
    while True:
        waiting = [server] + list(clients) + [pidfd for _, pidfd in clients.values()] + list(orphans)
        ready, _, _ = select.select(waiting, [], [])
        for item in ready:
            if item is server:
                conn, _ = server.accept()
                try:
                    fields, fds = receive_request(conn)
                    if fields is None:
                        conn.close()
                        continue
                    argv, env, cwd = parse(fields)
                except Exception:
                    traceback.print_exc()
                    conn.close()
                    continue
                pid = start(conn, argv, env, cwd, fds)
                clients[conn] = (pid, os.pidfd_open(pid))
            elif item in clients:
                pid, _ = clients[item]
                try:
                    data = item.recv(64)
                except OSError:
                    data = b""
                if not data:
                    # The client died (or was killed): its script goes with it.
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    orphans[clients.pop(item)[1]] = pid
                    item.close()
                    continue
                for number in data:
                    try:
                        os.kill(pid, number)
                    except (ProcessLookupError, ValueError):
                        pass
        for pidfd in [fd for fd in orphans if fd in ready]:
            os.waitpid(orphans.pop(pidfd), 0)
            os.close(pidfd)
        for conn, (pid, pidfd) in list(clients.items()):
            if pidfd not in ready:
                continue
            _, status = os.waitpid(pid, 0)
            os.close(pidfd)
            del clients[conn]
            try:
                conn.sendall(struct.pack("<i", status))
            except OSError:
                pass
            conn.close()


if __name__ == "__main__":
    main()
