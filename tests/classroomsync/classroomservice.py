"""The back end's classroom file calls and presigned downloads, in Flask on
127.0.0.1.

Usage: classroomservice.py LOGFILE STOREDIR CONTROLFILE

Prints "PORT <port>" and "READY". STOREDIR holds the published files as
TEACHER/relative/path. GET /getAdminFiles2/IDS lists, for each teacher of
the comma-separated IDS, every folder ("T/dir/": "") and file ("T/path":
base64 of zlib.crc32 in big-endian order). POST /getAdminFileDownloadURLs2/
answers one presigned address per item, GET /files/T/path?sig=... serves the
file. CONTROLFILE (JSON, read at each request) may hold:
  extraKeys    members added to the file list
  listReply    a text sent as the file list instead
  listDelayMs  a pause before the file list
  noFolders    leave the folder keys out
  expire       403 for the first N downloads ("always": every one); each
               value of "expireKey" counts on its own
  urlBase      the start of the addresses instead of this server's
  fail         relative paths answered with 500
  truncate     relative paths whose body stops half-way
  tamper       relative paths served with their first byte changed
  shortUrls    one address fewer than asked for
  urlPadding   that many more characters in each address's query
  fileDelayMs  a pause before each download's answer
Every request is appended to LOGFILE as one JSON line: method, path (without
query), raw (with it), headers (names in lower case) and body.
"""
import base64
import json
import logging
import os
import sys
import threading
import time
import zlib

from flask import Flask, Response, request, send_file
from werkzeug.serving import make_server

LOG_PATH, STORE, CONTROL = sys.argv[1], sys.argv[2], sys.argv[3]
LOCK = threading.Lock()
SIGNATURE = "SECRETSIGNATURE42"
expired = {}
app = Flask(__name__)
app.url_map.merge_slashes = False


def control():
    try:
        with open(CONTROL, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def checksum(path):
    with open(path, "rb") as f:
        return base64.b64encode(zlib.crc32(f.read()).to_bytes(4, "big")).decode("ascii")


@app.before_request
def record():
    entry = {
        "method": request.method,
        "path": request.path,
        "raw": request.full_path,
        "headers": {k.lower(): v for k, v in request.headers.items()},
        "body": request.get_data(as_text=True),
    }
    with LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


def json_reply(obj):
    return Response(json.dumps(obj), status=200, mimetype="application/json")


@app.route("/getAdminFiles2/<path:ids>", methods=["GET"])
def admin_files(ids):
    c = control()
    time.sleep(c.get("listDelayMs", 0) / 1000.0)
    if "listReply" in c:
        return Response(c["listReply"], status=200, mimetype="application/json")
    listing = {}
    for teacher in ids.split(","):
        root = os.path.join(STORE, teacher)
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            prefix = teacher + "/" + ("" if rel == "." else rel + "/")
            if rel != "." and not c.get("noFolders"):
                listing[prefix] = ""
            for name in files:
                listing[prefix + name] = checksum(os.path.join(folder, name))
    listing.update(c.get("extraKeys", {}))
    return json_reply(listing)


@app.route("/getAdminFileDownloadURLs2/", methods=["POST"])
def download_urls():
    items = json.loads(request.get_data(as_text=True))
    base = control().get("urlBase", request.host_url.rstrip("/"))
    urls = ["%s/files/%s/%s?sig=%s" % (base, i["teacherId"], i["filePath"], SIGNATURE) for i in items]
    padding = control().get("urlPadding", 0)
    if padding:
        urls = [u + "&pad=" + "p" * padding for u in urls]
    if control().get("shortUrls"):
        urls = urls[:-1]
    return json_reply(urls)


@app.route("/files/<teacher>/<path:rel>", methods=["GET"])
def presigned(teacher, rel):
    c = control()
    if request.args.get("sig") != SIGNATURE:
        return Response("bad signature", status=400)
    expire = c.get("expire", 0)
    key = c.get("expireKey", "")
    with LOCK:
        if expire == "always" or expired.get(key, 0) < expire:
            expired[key] = expired.get(key, 0) + 1
            return Response("expired", status=403)
    time.sleep(c.get("fileDelayMs", 0) / 1000.0)
    if rel in c.get("fail", []):
        return Response("broken", status=500)
    path = os.path.join(STORE, teacher, rel)
    if not os.path.isfile(path):
        return Response("missing", status=404)
    if rel in c.get("tamper", []):
        data = bytearray(open(path, "rb").read())
        data[0] ^= 0x5A
        return Response(bytes(data), status=200, mimetype="application/octet-stream")
    if rel in c.get("truncate", []):
        data = open(path, "rb").read()

        def half():
            yield data[: len(data) // 2]
        return Response(half(), status=200, headers={"Content-Length": str(len(data))},
                        mimetype="application/octet-stream")
    # Streamed: a large file never sits in memory here.
    return send_file(path, mimetype="application/octet-stream", conditional=False, etag=False)


logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
