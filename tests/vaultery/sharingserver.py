"""The upload-address service and the presigned PUT target, in Flask on 127.0.0.1.

Usage: sharingserver.py LOGFILE STATEFILE STOREDIR

Prints "PORT <port>" and "READY". GET /getUrlUpload/<category>/<name>/<size>/
answers {"url": "<origin>/put/<n>?X-Signature=s3cr3t"} (or, with "noUrl" in
STATEFILE, status 404); PUT /put/<n> streams the body into STOREDIR/<n> (STOREDIR "-": nowhere) and
answers "putStatus" (200 by default). Each request is appended to LOGFILE as
one JSON line: method, raw path, the headers in lower case, and for a PUT
the bytes received.
"""
import json
import logging
import os
import sys
import threading

from flask import Flask, Response, request
from werkzeug.serving import make_server

LOG_PATH, STATE_PATH, STORE = sys.argv[1], sys.argv[2], sys.argv[3]
LOCK = threading.Lock()
COUNTER = [0]
app = Flask(__name__)
app.url_map.merge_slashes = False
logging.getLogger("werkzeug").setLevel(logging.ERROR)


def state():
    try:
        with open(STATE_PATH, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def log(extra):
    record = {
        "method": request.method,
        "path": request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.full_path,
        "headers": {k.lower(): v for k, v in request.headers.items()},
    }
    record.update(extra)
    with LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


@app.route("/getUrlUpload", methods=["GET"])
def upload_url():
    log({})
    if state().get("noUrl"):
        return Response("no", status=404)
    with LOCK:
        COUNTER[0] += 1
        n = COUNTER[0]
    origin = request.host_url.rstrip("/")
    return Response(json.dumps({"url": "%s/put/%d?X-Signature=s3cr3t" % (origin, n)}),
                    content_type="application/json")


@app.route("/put/<int:n>", methods=["PUT"])
def put(n):
    received = 0
    with open(os.devnull if STORE == "-" else os.path.join(STORE, str(n)), "wb") as out:
        while True:
            chunk = request.stream.read(1 << 20)
            if not chunk:
                break
            out.write(chunk)
            received += len(chunk)
    log({"received": received})
    return Response("", status=int(state().get("putStatus", 200)))


def route_by_prefix(wsgi):
    # Every address below /getUrlUpload/ (empty segments too, as sent) goes
    # to one route; the log keeps the raw path.
    def app_(environ, start_response):
        if environ.get("PATH_INFO", "").startswith("/getUrlUpload/"):
            environ["PATH_INFO"] = "/getUrlUpload"
        return wsgi(environ, start_response)
    return app_


app.wsgi_app = route_by_prefix(app.wsgi_app)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
