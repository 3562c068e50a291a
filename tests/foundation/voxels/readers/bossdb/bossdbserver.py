"""A BossDB-shaped test server on 127.0.0.1.

Usage: bossdbserver.py LOGFILE MODEFILE [--max-voxels N] [--save-volume FILE] [--frame-start X,Y,Z]

Catalogue under /v1: collection/ lists "coll" and "other"; collection/coll/
experiment/ lists "exp"; collection/coll/experiment/exp/ describes the
experiment (coord_frame "frame", channels "em", "seg", "big"); coord/frame/ the
frame (160 x 120 x 24 voxels from (0, 0, 0), or from --frame-start; voxel
sizes 4.5, 4 and 40 nanometers). Channels: "em" uint8, "seg" uint16, "big"
uint64. Each voxel's value follows from its coordinates in the service.

GET /v1/cutout/coll/exp/CH/0/x0:x1/y0:y1/z0:z1/0:1/ answers the box of the
channel (service coordinates, which the frame must hold) as one blosc buffer
of the packed box; --save-volume saves "em" over the frame, indexed
[z - z_start, y - y_start, x - x_start]. A box of more than --max-voxels voxels answers 400 with the code
2000. MODEFILE, read at each request, may hold one word: "fail" (500 with a
JSON "message"), "bare" (500 without a body), "short" (a blosc buffer of half
the box), "garbage" (bytes that are not blosc), "badjson" (the experiment and
frame with members of the wrong type), "cutoutfail" (cutouts alone fail with
500). Every request is appended to LOGFILE as
one JSON line: path and the Authorization header.
Prints "PORT <port>", then "READY".
"""
import functools
import json
import re
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import blosc
import numpy as np

SHAPE = (24, 120, 160)  # z, y, x
START = [0, 0, 0]  # x, y, z of the frame's first voxel
CHANNELS = {"em": "uint8", "seg": "uint16", "big": "uint64"}
CUTOUT = re.compile(r"^/v1/cutout/coll/exp/(\w+)/0/(\d+):(\d+)/(\d+):(\d+)/(\d+):(\d+)/0:1/$")


def frame():
    return {"name": "frame", "x_start": START[0], "x_stop": START[0] + SHAPE[2], "y_start": START[1],
            "y_stop": START[1] + SHAPE[1], "z_start": START[2], "z_stop": START[2] + SHAPE[0],
            "x_voxel_size": 4.5, "y_voxel_size": 4, "z_voxel_size": 40, "voxel_unit": "nanometers"}


@functools.lru_cache(maxsize=None)
def volume(channel):
    """The channel over the frame, indexed [z - z_start, y - y_start, x - x_start]."""
    x0, y0, z0 = START
    z, y, x = np.mgrid[z0:z0 + SHAPE[0], y0:y0 + SHAPE[1], x0:x0 + SHAPE[2]]
    if channel == "em":
        return ((x * 3 + y * 5 + z * 7) % 251).astype(np.uint8)
    return ((x * 31 + y * 17 + z * 1009) % 65521).astype(np.uint16)


def main():
    log_path, mode_path = sys.argv[1], sys.argv[2]
    max_voxels = int(sys.argv[sys.argv.index("--max-voxels") + 1]) if "--max-voxels" in sys.argv else 1 << 40
    if "--frame-start" in sys.argv:
        START[:] = [int(v) for v in sys.argv[sys.argv.index("--frame-start") + 1].split(",")]
    if "--save-volume" in sys.argv:
        np.save(sys.argv[sys.argv.index("--save-volume") + 1], volume("em"))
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

        def reply(self, code, body, kind="application/json"):
            if not isinstance(body, bytes):
                body = json.dumps(body).encode()
            self.send_response(code)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with lock:
                with open(log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"path": self.path,
                                          "authorization": self.headers.get("Authorization", "")}) + "\n")
            now = mode()
            path = self.path
            if now == "fail":
                return self.reply(500, {"code": 1001, "message": "The mock is failing"})
            if now == "bare":
                return self.reply(500, b"", "text/plain")
            bad = now == "badjson"
            answers = {
                "/v1/collection/": {"collections": ["coll", "other"]},
                "/v1/collection/coll/experiment/": {"experiments": ["exp"]},
                "/v1/collection/coll/experiment/exp/":
                    {"coord_frame": ["frame"] if bad else "frame", "channels": list(CHANNELS)},
                "/v1/coord/frame/": dict(frame(), x_start="ten") if bad else frame(),
                "/v1/collection/coll/experiment/exp/channel/": {"channels": list(CHANNELS)},
            }
            for name, kind in CHANNELS.items():
                description = {"name": name, "datatype": kind, "base_resolution": 0}
                answers["/v1/collection/coll/experiment/exp/channel/" + name] = description
                answers["/v1/collection/coll/experiment/exp/channel/" + name + "/"] = description
            if path in answers:
                return self.reply(200, answers[path])
            match = CUTOUT.match(path)
            if match and now == "cutoutfail":
                return self.reply(500, {"code": 1001, "message": "Cutouts are failing"})
            if not match or match.group(1) not in CHANNELS or match.group(1) == "big":
                return self.reply(404, {"code": 4004, "message": "No such resource " + path})
            x0, x1, y0, y1, z0, z1 = (int(v) for v in match.groups()[1:])
            first = (x0, y0, z0)
            last = (x1, y1, z1)
            if any(first[a] < START[a] or last[a] > START[a] + SHAPE[2 - a] or first[a] >= last[a] for a in range(3)):
                return self.reply(400, {"code": 4000, "message": "Cutout outside the frame"})
            if (x1 - x0) * (y1 - y0) * (z1 - z0) > max_voxels:
                return self.reply(400, {"code": 2000, "message": "Cutout too large"})
            x0, y0, z0 = (first[a] - START[a] for a in range(3))
            x1, y1, z1 = (last[a] - START[a] for a in range(3))
            box = np.ascontiguousarray(volume(match.group(1))[z0:z1, y0:y1, x0:x1])
            raw = box.tobytes()
            if now == "short":
                raw = raw[:len(raw) // 2]
            body = blosc.compress(raw, typesize=box.itemsize) if now != "garbage" else b"not a blosc buffer"
            self.reply(200, body, "application/blosc")

    # Many connections open at once: a short listen queue would make some
    # wait for the client's connect retry.
    ThreadingHTTPServer.request_queue_size = 128
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
