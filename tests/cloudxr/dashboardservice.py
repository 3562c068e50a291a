"""The classroom dashboard, the streaming concierge and the slide service, in
Flask on 127.0.0.1.

Usage: dashboardservice.py LOGFILE CONTROLFILE

Prints "PORT <port>" and "READY". CONTROLFILE (JSON, read at each request)
gives the replies: "enrollment", "join" and "commands" are the bodies of
getHardEnrollment, updateHardClassItem and pullCommands (with "joinStatus"
the join's status code); "slowMs" is how long /slow/ takes. The concierge's
serverApp calls and cacheNarrationStatus answer "ok". /getSlide/ answers a
grey PNG of the asked WxH.png. Every request is appended to LOGFILE as one
JSON line: method, path, args (decoded query), headers (names in lower case)
and body.
"""
import base64
import io
import json
import logging
import re
import sys
import threading
import time

from flask import Flask, Response, request
from PIL import Image
from werkzeug.serving import make_server

LOG_PATH, CONTROL = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()
app = Flask(__name__)
app.url_map.merge_slashes = False


def control():
    try:
        with open(CONTROL, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


@app.before_request
def record():
    entry = {
        "method": request.method,
        "path": request.path,
        "args": {k: v for k, v in request.args.items()},
        "headers": {k.lower(): v for k, v in request.headers.items()},
        "body": request.get_data(as_text=True),
    }
    with LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


def text(body, code=200, mimetype="application/json"):
    return Response(body, status=code, mimetype=mimetype)


@app.route("/getHardEnrollment/", methods=["GET"])
def enrollment():
    return text(control().get("enrollment", "[]"))


@app.route("/updateHardClassItem/", methods=["POST"])
def join():
    c = control()
    return text(c.get("join", "{}"), c.get("joinStatus", 200))


@app.route("/pullCommands/", methods=["GET"])
def commands():
    return text(control().get("commands", "[]"))


@app.route("/cacheNarrationStatus/", methods=["POST"])
@app.route("/serverApp/<action>/<value>/", methods=["POST"])
def report(action=None, value=None):
    return text("ok", mimetype="text/plain")


@app.route("/slow/", methods=["GET"])
def slow():
    time.sleep(control().get("slowMs", 0) / 1000.0)
    return text("slow", mimetype="text/plain")


@app.route("/getSlide/", methods=["GET"])
def slide():
    name = request.args.get("fileName", "")
    sized = re.fullmatch(r"(\d+)x(\d+)\.png", name)
    if not sized:
        return text("not found", 404, "text/plain")
    out = io.BytesIO()
    Image.new("L", (int(sized.group(1)), int(sized.group(2))), 90).save(out, "PNG")
    return text(json.dumps({"data": base64.b64encode(out.getvalue()).decode("ascii"), "fileName": name}))


logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
