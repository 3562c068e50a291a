"""Test servers on 127.0.0.1 for the HTTP client's tests.

Usage: httpservers.py LOGFILE [--certs DIR] [--raw DIR] [--replies FILE]

Starts a plain HTTP server and, with --certs, one HTTPS server per
certificate in DIR (good, wrongname, expired, untrusted), with --raw a server
that answers GET /NAME with the bytes of DIR/NAME and closes. With --replies,
a request whose path is a key of the JSON object in FILE (read at each
request) gets that key's reply: {"code", "body", "type", "delay_ms"}. Prints
"PORT <name> <port>" for each, then "READY". Each HTTP(S) request is appended
to LOGFILE as one JSON line when its head and body have been read.
"""
import base64
import gzip
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
ACTIVE = [0]
LOG_PATH = sys.argv[1]
REPLIES = [None]
GZIP_CACHE = {}
# Nothing waits longer than this, whatever a test asks.
MAX_WAIT = 30.0


def log(record):
    with LOG_LOCK:
        with open(LOG_PATH, "a", encoding="utf-8") as out:
            out.write(json.dumps(record) + "\n")


def number(query, key, default):
    try:
        return int(query.get(key, [str(default)])[0])
    except ValueError:
        return default


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.route()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_GET

    def route(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        parts = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        with LOG_LOCK:
            ACTIVE[0] += 1
            active = ACTIVE[0]
        self.record = {
            "method": self.command,
            "path": parts.path,
            "query": parts.query,
            "pairs": urllib.parse.parse_qsl(parts.query, keep_blank_values=True),
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_hex": body.hex(),
            "body_length": len(body),
            "has_content_length": "Content-Length" in self.headers,
            "client_port": self.client_address[1],
            "server_port": self.server.server_address[1],
            "active": active,
            "time": time.time(),
        }
        log(self.record)
        try:
            canned = self.canned_reply(parts.path)
            if canned is not None:
                time.sleep(min(canned.get("delay_ms", 0) / 1000.0, MAX_WAIT))
                return self.send(canned.get("code", 200), canned.get("body", "").encode(),
                                 canned.get("type", "application/json"))
            handler = getattr(self, "route_" + parts.path.strip("/").split("/")[0], self.route_echo)
            handler(query)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        finally:
            with LOG_LOCK:
                ACTIVE[0] -= 1

    def canned_reply(self, path):
        if not REPLIES[0]:
            return None
        try:
            with open(REPLIES[0], encoding="utf-8") as replies:
                return json.load(replies).get(path)
        except (OSError, ValueError):
            return None

    def send(self, code, body, content_type="application/octet-stream", headers=()):
        self.send_response(code)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def route_echo(self, query):
        self.send(200, json.dumps(self.record).encode(), "application/json")

    def route_reply(self, query):
        headers = [h.split(":", 1) for h in query.get("h", []) if ":" in h]
        body = query.get("body", [""])[0].encode()
        if "body_b64" in query:
            body = base64.b64decode(query["body_b64"][0])
        self.send(number(query, "code", 200), body, query.get("type", [None])[0], headers)

    def route_redirect(self, query):
        left = number(query, "n", 0)
        if left <= 0:
            return self.route_echo(query)
        code = number(query, "code", 302)
        self.send(code, b"moved", "text/plain",
                  [("Location", "/redirect?n=%d&code=%d" % (left - 1, code))])

    def route_goto(self, query):
        self.send(number(query, "code", 302), b"moved elsewhere", "text/plain",
                  [("Location", query.get("url", ["/echo"])[0])])

    def route_silent(self, query):
        time.sleep(min(number(query, "ms", 1000) / 1000.0, MAX_WAIT))
        self.route_echo(query)

    def route_trickle(self, query):
        total = number(query, "n", 100)
        pause = number(query, "ms", 100) / 1000.0
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        end = time.time() + MAX_WAIT
        for _ in range(total):
            if time.time() > end:
                break
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(pause)

    def route_big(self, query):
        total = number(query, "n", 1 << 20)
        pause = number(query, "ms", 0) / 1000.0
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        if self.command == "HEAD":
            return
        chunk = bytes(range(256)) * 256
        sent = 0
        end = time.time() + MAX_WAIT
        while sent < total and time.time() < end:
            piece = chunk[: min(len(chunk), total - sent)]
            self.wfile.write(piece)
            sent += len(piece)
            if pause:
                self.wfile.flush()
                time.sleep(pause)

    def route_lie(self, query):
        self.send_response(200)
        self.send_header("Content-Length", str(number(query, "n", 1 << 40)))
        self.end_headers()
        self.wfile.write(b"0123456789")
        self.wfile.flush()
        time.sleep(min(number(query, "ms", 10000) / 1000.0, MAX_WAIT))
        self.close_connection = True

    def route_gzip(self, query):
        size = number(query, "n", 1 << 20)
        if size not in GZIP_CACHE:
            GZIP_CACHE[size] = gzip.compress(bytes(size), 9)
        self.send(200, GZIP_CACHE[size], "application/octet-stream", [("Content-Encoding", "gzip")])

    def route_headers(self, query):
        count = number(query, "n", 10)
        self.send_response(200)
        for i in range(count):
            self.send_header("X-Fill-%d" % i, "f" * 1000)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def start_http(context=None):
    server = QuietServer(("127.0.0.1", 0), Handler)
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def serve_raw(listener, folder):
    def answer(connection):
        with connection:
            connection.settimeout(MAX_WAIT)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                piece = connection.recv(4096)
                if not piece:
                    return
                head += piece
            name = head.split(b" ", 2)[1].decode("latin-1").lstrip("/")
            path = os.path.join(folder, os.path.basename(name))
            if os.path.isfile(path):
                with open(path, "rb") as reply:
                    connection.sendall(reply.read())
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=answer, args=(connection,), daemon=True).start()


def main():
    args = sys.argv[2:]
    options = dict(zip(args[::2], args[1::2]))
    ports = [("http", start_http())]
    certs = options.get("--certs")
    if certs:
        for name in ("good", "wrongname", "expired", "untrusted"):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
            ports.append((name, start_http(context)))
    REPLIES[0] = options.get("--replies")
    raw = options.get("--raw")
    if raw:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        threading.Thread(target=serve_raw, args=(listener, raw), daemon=True).start()
        ports.append(("raw", listener.getsockname()[1]))
    for name, port in ports:
        print("PORT %s %d" % (name, port))
    print("READY", flush=True)
    # Ends when the test kills it or goes away, and after 15 minutes anyway.
    parent = os.getppid()
    end = time.time() + 900
    while os.getppid() == parent and time.time() < end:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
