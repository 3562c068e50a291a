"""An avatar service in Flask on 127.0.0.1.

Usage: avatarservice.py LOGFILE FOLDER

Prints "PORT <port>" and "READY". GET /avatars/NAME answers with the file
FOLDER/NAME (404 when there is none), after FOLDER/NAME.delay_ms
milliseconds when that file exists; GET /avatars/fail/NAME answers 500
after 300 ms.
Every request is appended to LOGFILE as one JSON line: method, the raw path
with its query, and how many requests were under way when it arrived
("inflight", itself included).
"""
import json
import logging
import os
import sys
import threading
import time

from flask import Flask, Response, request
from werkzeug.serving import make_server

LOG_PATH, FOLDER = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()
INFLIGHT = [0]
app = Flask(__name__)


@app.before_request
def record():
    with LOCK:
        INFLIGHT[0] += 1
        entry = {"method": request.method,
                 "path": request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.full_path,
                 "inflight": INFLIGHT[0]}
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


@app.teardown_request
def done(_error):
    with LOCK:
        INFLIGHT[0] -= 1


def delay(name):
    try:
        with open(os.path.join(FOLDER, name + ".delay_ms"), encoding="utf-8") as f:
            time.sleep(min(int(f.read()), 30000) / 1000.0)
    except OSError:
        pass


@app.route("/avatars/<name>")
def avatar(name):
    path = os.path.join(FOLDER, os.path.basename(name))
    delay(os.path.basename(name))
    if not os.path.isfile(path):
        return Response("no such avatar", status=404)
    with open(path, "rb") as f:
        return Response(f.read(), mimetype="model/gltf-binary")


@app.route("/avatars/users/<user>/<name>")
def user_avatar(user, name):
    # Each user's folder: USER-NAME in FOLDER.
    path = os.path.join(FOLDER, os.path.basename(user) + "-" + os.path.basename(name))
    if not os.path.isfile(path):
        return Response("no such avatar", status=404)
    with open(path, "rb") as f:
        return Response(f.read(), mimetype="model/gltf-binary")


@app.route("/avatars/fail/<name>")
def fail(name):
    time.sleep(0.3)
    return Response("the avatar service is down", status=500)


logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
