"""Loopback servers of a Zarr folder, over plain HTTP or S3's REST interface.

Usage: zarrservers.py LOGFILE http|s3 FOLDER [--delay-ms N] [--region R]
                      [--access-key K --secret-key S [--session-token T]]
                      [--public BUCKET]

http: GET and HEAD /PATH answer the file FOLDER/PATH (the path unescaped);
  anything under "/errors/" answers 404 with a body; a missing file 404.
s3: path-style addresses /BUCKET/KEY, the objects being FOLDER/BUCKET/KEY.
  HEAD /BUCKET answers 200 with "x-amz-bucket-region" (403 without a valid
  signature for a private bucket, as S3 does). Every signed request is checked
  by botocore's S3SigV4Auth with the given keys; a bad signature answers 403.
  Buckets named by --public may be read without a signature.
Every request is appended to LOGFILE as one JSON line: method, path, headers,
and for s3 "signed" and "valid". --delay-ms holds each reply that long.
Prints "PORT <port>", then "READY".
"""
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def arg(name, default=None):
    if name in sys.argv:
        return sys.argv[sys.argv.index(name) + 1]
    return default


def check_signature(method, path, headers, region, access, secret, token):
    """Whether the request's Authorization is the one botocore computes."""
    from botocore.auth import S3SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials

    auth = headers.get("Authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return False
    fields = dict(part.strip().split("=", 1) for part in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    signed = fields["SignedHeaders"].split(";")
    amz_date = headers.get("x-amz-date", "")
    if fields["Credential"] != "%s/%s/%s/s3/aws4_request" % (access, amz_date[:8], region):
        return False
    request = AWSRequest(method=method, url="http://%s%s" % (headers["Host"], path),
                         headers={name: headers[name] for name in signed if name != "host"})
    request.context["timestamp"] = amz_date
    signer = S3SigV4Auth(Credentials(access, secret, token), "s3", region)
    canonical = signer.canonical_request(request)
    expected = signer.signature(signer.string_to_sign(request, canonical), request)
    return expected == fields["Signature"]


def main():
    log_path, mode, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    delay = int(arg("--delay-ms", "0")) / 1000.0
    region = arg("--region", "eu-west-2")
    access, secret, token = arg("--access-key"), arg("--secret-key"), arg("--session-token")
    public = set(arg("--public", "").split(",")) - {""}
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, code, body=b"", headers=None):
            if delay:
                time.sleep(delay)
            self.send_response(code)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def record(self, **extra):
            entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items())}
            entry.update(extra)
            with lock:
                with open(log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(entry) + "\n")

        def file_reply(self, relative):
            path = os.path.join(folder, relative)
            if relative.split("/")[0] == "errors":
                return self.reply(404, b'{"error": "not here"}', {"Content-Type": "application/json"})
            if ".." in relative.split("/") or not os.path.isfile(path):
                return self.reply(404, b"missing")
            with open(path, "rb") as f:
                self.reply(200, f.read(), {"Content-Type": "application/octet-stream"})

        def handle_http(self):
            self.record()
            self.file_reply(urllib.parse.unquote(self.path.lstrip("/")))

        def handle_s3(self):
            path = urllib.parse.urlsplit(self.path).path
            parts = path.lstrip("/").split("/", 1)
            bucket = urllib.parse.unquote(parts[0])
            key = urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
            signed = "Authorization" in self.headers
            valid = signed and access is not None and check_signature(
                self.command, path, self.headers, region, access, secret, token)
            self.record(signed=signed, valid=bool(valid))
            if signed and not valid:
                return self.reply(403, b"<Error><Code>SignatureDoesNotMatch</Code></Error>")
            if not key:
                code = 200 if valid or bucket in public else 403
                return self.reply(code, b"", {"x-amz-bucket-region": region})
            if not valid and bucket not in public:
                return self.reply(403, b"<Error><Code>AccessDenied</Code></Error>")
            self.file_reply(bucket + "/" + key)

        def do_GET(self):
            self.handle_s3() if mode == "s3" else self.handle_http()

        do_HEAD = do_GET

    # Many connections open at once: a short listen queue would make some
    # wait for the client's connect retry.
    ThreadingHTTPServer.request_queue_size = 128
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
