"""A catalogue service and the data it points to, in Flask on 127.0.0.1.

Usage: catalogueserver.py LOGFILE STATEFILE

Prints "PORT <port>" and "READY". STATEFILE (JSON, read at each request):
"replies": {"METHOD /path": {"code": int, "json": value}} for the catalogue;
"files": {"/path": {"size": int, "chunked": bool}} for data, sent slowly in
16 KiB pieces (zeros), with or without a total size; "big": {"/path": size}
sent at once in 1 MiB pieces; "bytes": {"/path": base64} sent as they are.
Each request is appended to LOGFILE as one JSON line (method, raw path,
headers in lower case, body); a data transfer adds a line {"sent": bytes}
once it ends or the client goes.
"""
import base64
import json
import logging
import sys
import threading
import time

from flask import Flask, Response, request
from werkzeug.serving import make_server

LOG_PATH, STATE_PATH = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()
app = Flask(__name__)
app.url_map.merge_slashes = False
logging.getLogger("werkzeug").setLevel(logging.ERROR)


def state():
    try:
        with open(STATE_PATH, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def append(record):
    with LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


def slow(path, size):
    sent = 0
    try:
        while sent < size:
            piece = min(16384, size - sent)
            yield bytes(piece)
            sent += piece
            time.sleep(0.02)
    finally:
        append({"sent": sent, "path": path})


def fast(size):
    left = size
    chunk = bytes(1 << 20)
    while left > 0:
        piece = min(len(chunk), left)
        yield chunk[:piece]
        left -= piece


@app.route("/", defaults={"rest": ""}, methods=["GET", "POST", "DELETE"])
@app.route("/<path:rest>", methods=["GET", "POST", "DELETE"])
def anything(rest):
    raw = request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.full_path
    path = request.path
    append({"method": request.method, "path": raw,
            "headers": {k.lower(): v for k, v in request.headers.items()},
            "body": request.get_data(as_text=True)})
    s = state()
    if path in s.get("files", {}):
        spec = s["files"][path]
        headers = {} if spec.get("chunked") else {"Content-Length": str(spec["size"])}
        return Response(slow(path, spec["size"]), headers=headers, direct_passthrough=True)
    if path in s.get("big", {}):
        size = s["big"][path]
        return Response(fast(size), headers={"Content-Length": str(size)}, direct_passthrough=True)
    if path in s.get("bytes", {}):
        return Response(base64.b64decode(s["bytes"][path]), content_type="image/png")
    reply = s.get("replies", {}).get(request.method + " " + path)
    if reply is None:
        return Response("not here", status=404)
    return Response(json.dumps(reply.get("json", {})), status=reply.get("code", 200),
                    content_type="application/json")


server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
