"""The rooms service in Flask on 127.0.0.1 for test_roomsclient.

Usage: roomsservice.py LOGFILE REPLIES

Prints "PORT <port>" and "READY". Every request, whatever its path, is
appended to LOGFILE as one JSON line: method, the raw path, the body (as
text) and the content type. REPLIES (JSON, read at each request) maps a raw
path to {"code", "body", "type"}: the answer's status (200), text ("") and
content type ("application/json"); a body that is not text is sent as JSON.
Paths not in it are answered 404.
"""
import json
import logging
import sys
import threading

from flask import Flask, Response, request
from werkzeug.serving import make_server

LOG_PATH, REPLIES_PATH = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()
app = Flask(__name__)
# Segments stay as sent: an empty one or a doubled slash reaches the route.
app.url_map.merge_slashes = False


@app.route("/", defaults={"rest": ""}, methods=["GET", "POST"])
@app.route("/<path:rest>", methods=["GET", "POST"])
def anything(rest):
    raw = request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.path
    entry = {"method": request.method, "path": raw, "body": request.get_data(as_text=True),
             "type": request.headers.get("Content-Type", "")}
    with LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")
    try:
        with open(REPLIES_PATH, encoding="utf-8") as f:
            replies = json.load(f)
    except (OSError, ValueError):
        replies = {}
    reply = replies.get(raw)
    if reply is None:
        return Response("no such call", status=404, mimetype="text/plain")
    body = reply.get("body", "")
    if not isinstance(body, str):
        body = json.dumps(body)
    return Response(body, status=reply.get("code", 200), mimetype=reply.get("type", "application/json"))


logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
