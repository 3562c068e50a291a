"""The slide service's getSlide call, in Flask on 127.0.0.1.

Usage: slideservice.py LOGFILE

Prints "PORT http <port>" and "READY". GET /getSlide/ answers by the
"fileName" parameter:
  WxH.png         a grey PNG of W x H (PIL) with a pattern, named as asked
  WxH-rgb.png     the same in RGB
  missing.png     404
  empty.png       200 without a body
  notpng.png      bytes that are no PNG
  nodata.png      no "data" member
  noname.png      no "fileName" member
  climb.png       named "../climb.png"
  absolute.png    named "/tmp/absolute.png"
  nested.png      named "deep/er/nested.png"
Each request is appended to LOGFILE as one JSON line: the raw path and
query, and the headers (names in lower case).
"""
import base64
import io
import json
import logging
import re
import sys
import threading

from flask import Flask, Response, request
from PIL import Image
from werkzeug.serving import make_server

LOG_PATH = sys.argv[1]
LOG_LOCK = threading.Lock()
app = Flask(__name__)


def picture(width, height, mode):
    image = Image.new(mode, (width, height))
    pixels = image.load()
    for y in range(height):
        for x in range(width):
            v = (x * 7 + y * 13) % 251 + 1
            pixels[x, y] = v if mode == "L" else (v, 255 - v, (x + y) % 256)
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def reply(obj):
    return Response(json.dumps(obj), status=200, mimetype="application/json")


def encoded(data):
    return base64.b64encode(data).decode("ascii")


@app.route("/getSlide/", methods=["GET"])
def get_slide():
    entry = {
        "path": request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.full_path,
        "headers": {k.lower(): v for k, v in request.headers.items()},
    }
    with LOG_LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")
    name = request.args.get("fileName", "")
    sized = re.fullmatch(r"(\d+)x(\d+)(-rgb)?\.png", name)
    if sized:
        mode = "RGB" if sized.group(3) else "L"
        return reply({"data": encoded(picture(int(sized.group(1)), int(sized.group(2)), mode)), "fileName": name})
    small = encoded(picture(4, 4, "L"))
    answers = {
        "notpng.png": {"data": encoded(b"this is not a picture"), "fileName": name},
        "nodata.png": {"fileName": name},
        "noname.png": {"data": small},
        "climb.png": {"data": small, "fileName": "../climb.png"},
        "absolute.png": {"data": small, "fileName": "/tmp/absolute.png"},
        "nested.png": {"data": small, "fileName": "deep/er/nested.png"},
    }
    if name == "empty.png":
        return Response(b"", status=200, mimetype="application/json")
    if name in answers:
        return reply(answers[name])
    return Response("not found", status=404)


logging.getLogger("werkzeug").setLevel(logging.ERROR)
server = make_server("127.0.0.1", 0, app, threaded=True)
print("PORT http %d" % server.server_port)
print("READY", flush=True)
server.serve_forever()
