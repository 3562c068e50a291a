"""A DVID-shaped test server on 127.0.0.1.

Usage: dvidserver.py LOGFILE MODEFILE [--tls CERT KEY]

GET /api/node/{uuid}/{instance}/raw/0_1_2/{sx}_{sy}_{sz}/{x}_{y}_{z} answers
the 8-bit subvolume of volume() (x fastest, zeros outside the volume) as
application/octet-stream. MODEFILE, read at each request, may hold one word
that changes the answer: "404", "500", "short" (half the body), "long" (the
body and more), "slow" (waits 2 s first) or "hang" (waits 30 s). Every request
is appended to LOGFILE as one line "MODE<tab>PATH" when it arrives.
Prints "PORT <port>", then "READY".
"""
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import numpy as np

SHAPE = (80, 150, 200)  # z, y, x
# Names of letters, digits and escapes only: anything else is unknown here.
RAW = re.compile(r"^/api/node/([A-Za-z0-9%]+)/([A-Za-z0-9%]+)/raw/0_1_2/(\d+)_(\d+)_(\d+)/(-?\d+)_(-?\d+)_(-?\d+)$")


def volume():
    """The seeded volume, indexed [z, y, x]: a gradient plus noise."""
    z, y, x = np.mgrid[0:SHAPE[0], 0:SHAPE[1], 0:SHAPE[2]]
    noise = np.random.default_rng(40).integers(0, 48, SHAPE)
    return ((x + 2 * y + 3 * z + noise) % 256).astype(np.uint8)


def subvolume(vol, size, origin):
    out = np.zeros((size[2], size[1], size[0]), np.uint8)
    lo = [max(origin[k], 0) for k in range(3)]
    hi = [min(origin[k] + size[k], SHAPE[2 - k]) for k in range(3)]
    if all(lo[k] < hi[k] for k in range(3)):
        out[lo[2] - origin[2]:hi[2] - origin[2], lo[1] - origin[1]:hi[1] - origin[1],
            lo[0] - origin[0]:hi[0] - origin[0]] = vol[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]
    return out.tobytes()


def main():
    log_path, mode_path = sys.argv[1], sys.argv[2]
    vol = volume()
    lock = threading.Lock()

    def mode():
        try:
            with open(mode_path, encoding="utf-8") as f:
                return f.read().strip()
        except OSError:
            return ""

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def handle(self):
            # A client that refuses a reply hangs up in the middle of it.
            try:
                super().handle()
            except (BrokenPipeError, ConnectionResetError):
                pass

        def do_GET(self):
            current = mode()
            with lock:
                with open(log_path, "a", encoding="utf-8") as out:
                    out.write("%s\t%s\n" % (current or "ok", self.path))
            if current == "slow":
                time.sleep(2)
            elif current == "hang":
                time.sleep(30)
            match = RAW.match(self.path)
            if current in ("404", "500") or not match:
                self.send_response(int(current) if current in ("404", "500") else 400)
                body = b"no such data"
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            size = [int(match.group(k)) for k in (3, 4, 5)]
            origin = [int(match.group(k)) for k in (6, 7, 8)]
            body = subvolume(vol, size, origin)
            length = len(body)
            if current == "short":
                # The full length announced, half sent, the connection closed.
                body = body[:len(body) // 2]
                self.close_connection = True
            elif current == "long":
                body = body + b"\x07" * 100
                length = len(body)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(length))
            self.end_headers()
            self.wfile.write(body)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 3 and sys.argv[3] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
