"""A dashboard stand-in on 127.0.0.1 for the survey menu's tests.

Usage: surveyserver.py LOGFILE [CERT KEY]

Prints "PORT <port>", then "READY". Each request is appended to LOGFILE as
one JSON line (method, path, headers in the order they came, body as
Latin-1 text) once its body has been read; every request gets 200. With a
certificate and its key it speaks HTTPS, else plain HTTP.
"""
import json
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        record = {"method": self.command, "path": self.path,
                  "headers": [[k, v] for k, v in self.headers.items()],
                  "body": body.decode("latin-1")}
        with LOCK:
            with open(sys.argv[1], "a", encoding="utf-8") as out:
                out.write(json.dumps(record) + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
print("READY", flush=True)
server.serve_forever()
