"""The dialer as scripts use it (quillet.NNGDialer in Debian's python3)
against a second engine process (ipc_testengine listen).

Usage: test_dialer.py IPC_TESTENGINE
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ENGINE = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else os.environ.get("IPC_TESTENGINE")

CLIENT = r"""
import struct, sys
import quillet
dialer = quillet.NNGDialer()
print("connect", dialer.Connect(), flush=True)
if sys.argv[1] == "talk":
    print("sent", dialer.SendMessageNNG(11, "\0"), flush=True)
    print("sent", dialer.SendMessageNNG(struct.pack("<i", 99) + b"\0"), flush=True)
    # No final 0 byte: the engine drops the last byte, so "4" and "x" alike.
    print("sent", dialer.SendMessageNNG(4, "x"), flush=True)
"""


class Dialer(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="orvdial-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.addCleanup(shutil.rmtree, self.runtime, True)

    def client(self, mode):
        result = subprocess.run([sys.executable, "-c", CLIENT, mode], env=self.env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_waits_for_an_engine_then_prints_replies(self):
        self.assertEqual(self.client("connect"),
                         "Attempting to connect to Orvane, please wait...\nconnect False\n")
        engine = subprocess.Popen([ENGINE, "listen"], env=self.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        try:
            line = engine.stdout.readline()
            while line and line not in ("LISTENING\n", "NOT LISTENING\n"):
                line = engine.stdout.readline()
            self.assertEqual(line, "LISTENING\n")
            self.assertEqual(self.client("talk"),
                             "connect True\n"
                             "Closed opened projects.\nsent 0\n"
                             "Unknown command\nsent 0\n"
                             "Refreshed project and presentation list.\nsent 0\n")
        finally:
            engine.stdin.close()
            engine.wait(timeout=30)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[1:] if a.startswith("-")])
