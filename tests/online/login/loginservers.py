"""The back end's login calls and the account service, in Flask on 127.0.0.1.

Usage: loginservers.py LOGFILE STATEFILE

Prints "PORT http <port>" and "READY". The back end answers under /backend,
the account service under /account/v1. STATEFILE (JSON, read at each request)
holds the users: {"users": {email: {"password", "token", "reply": {...}}},
"silent": bool}. Each request is appended to LOGFILE as one JSON line:
method, raw path, headers (names in lower case), body, and for a Basic
authorization its decoded text.
"""
import base64
import binascii
import json
import logging
import sys
import threading
import time

from flask import Flask, Response, request
from werkzeug.serving import make_server

LOG_PATH, STATE_PATH = sys.argv[1], sys.argv[2]
LOG_LOCK = threading.Lock()
JSON_API = "application/vnd.api+json"
app = Flask(__name__)
# An empty last segment ("loginWithToken//") reaches its route as sent.
app.url_map.merge_slashes = False


def state():
    with open(STATE_PATH, encoding="utf-8") as f:
        return json.load(f)


def decoded_basic(header):
    if not header.startswith("Basic "):
        return None
    try:
        return base64.b64decode(header[6:], validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError):
        return None


@app.before_request
def record():
    entry = {
        "method": request.method,
        "path": request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.path,
        "headers": {k.lower(): v for k, v in request.headers.items()},
        "body": request.get_data(as_text=True),
        "basic": decoded_basic(request.headers.get("Authorization", "")),
    }
    with LOG_LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


def json_reply(obj, code=200):
    return Response(json.dumps(obj), status=code, mimetype="application/json")


def api_reply(obj, code=200):
    return Response(json.dumps(obj), status=code, mimetype=JSON_API)


def hang_if_silent():
    # Bounded: nothing waits longer than 30 s whatever a test asks.
    end = time.time() + 30
    while state().get("silent") and time.time() < end:
        time.sleep(0.05)


def bearer():
    header = request.headers.get("Authorization", "")
    return header[7:] if header.startswith("Bearer ") else None


@app.route("/backend/login/", methods=["POST"])
def login():
    hang_if_silent()
    text = decoded_basic(request.headers.get("Authorization", "")) or ""
    email, _, password = text.partition(":")
    user = state()["users"].get(email)
    if user is None or user["password"] != password:
        return json_reply({"user_token": "", "message": "wrong e-mail or password"}, 401)
    return json_reply(user["reply"])


@app.route("/backend/loginWithToken/<path:account>/", methods=["POST"])
@app.route("/backend/loginWithToken//", methods=["POST"])
def login_with_token(account=""):
    hang_if_silent()
    for user in state()["users"].values():
        if user["token"] == bearer():
            return json_reply(user.get("renewed", user["reply"]))
    return json_reply({"user_token": ""}, 401)


@app.route("/account/v1/users/", methods=["POST"])
def create_user():
    email = json.loads(request.get_data(as_text=True))["data"]["attributes"]["email"]
    if email.startswith("emptyerrors"):
        return api_reply({"errors": []}, 422)
    if "@" not in email:
        return api_reply({"errors": [{"code": "EMAIL_INVALID", "title": "invalid e-mail"}]}, 422)
    if email in state()["users"]:
        return api_reply({"errors": [{"code": "EMAIL_TAKEN", "title": "taken"}]}, 409)
    return api_reply({"data": {"type": "users", "id": "1", "attributes": {"email": email}}}, 201)


@app.route("/account/v1/passwords/", methods=["POST"])
def reset_password():
    # Known address or not, the answer is the same.
    return api_reply({"meta": {}}, 202)


@app.route("/account/v1/users/<email>/actions/update-password/", methods=["POST"])
def update_password(email):
    user = state()["users"].get(email)
    meta = json.loads(request.get_data(as_text=True))["meta"]
    if user is None or user["token"] != bearer() or user["password"] != meta["oldPassword"]:
        return api_reply({"errors": [{"code": "FORBIDDEN"}]}, 403)
    return api_reply({"meta": {}})


# Requests go to LOGFILE, not to the test's output.
logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT http %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
