"""Object storage, compute and remote-command services in Flask on 127.0.0.1.

Usage: cloudservers.py ACCESS SECRET TOKEN

Prints "PORT http <port>" and "READY". Every signed request is checked with
botocore's signer for the given keys (a wrong one answers 403
SignatureDoesNotMatch). Storage is path-style under /<bucket>/<key> (HEAD and
ranged GETs too); POST / with an X-Amz-Target header is the command service,
any other POST / the compute Query API. Unsigned control calls:
  POST /__control  JSON merged into the behaviour: "fail_puts" (answer the
                   next N PUTs with 500), "expired" (answer the next N signed
                   requests with ExpiredToken), "page_size", "reservations"
                   (list of lists of [id, state]), "ec2_page" (reservations
                   per page), "part_delay_ms" (each part's answer waits),
                   "get_delay_ms" (a whole object's GET sends it in eight
                   pieces, each followed by that pause), "keys" ([access,
                   secret, token] accepted instead of the given ones)
  GET  /__log      every signed request so far: method, path, query, form or
                   json body, service
  GET  /__uploads  upload ids still open
  POST /__reset    clears objects, log, open uploads and behaviour
"""
import hashlib
import json
import logging
import sys
import threading
import time
import uuid
from urllib.parse import parse_qsl

from flask import Flask, Response, request
from werkzeug.serving import make_server

ACCESS, SECRET, TOKEN = sys.argv[1], sys.argv[2], sys.argv[3]
LOCK = threading.Lock()
app = Flask(__name__)
STATE = {}


def reset():
    STATE.clear()
    STATE.update({"objects": {}, "uploads": {}, "log": [], "etags": {},
                  "behaviour": {"page_size": 1000, "ec2_page": 1}})


reset()


def check_signature(body, keys=None):
    from botocore.auth import S3SigV4Auth, SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials

    auth = request.headers.get("Authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return None
    fields = dict(part.strip().split("=", 1) for part in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    signed = fields["SignedHeaders"].split(";")
    amz_date = request.headers.get("x-amz-date", "")
    scope = fields["Credential"].split("/")
    access, secret, token = keys or STATE["behaviour"].get("keys", (ACCESS, SECRET, TOKEN))
    if len(scope) != 5 or scope[0] != access or scope[1] != amz_date[:8] or scope[4] != "aws4_request":
        return None
    region, service = scope[2], scope[3]
    if request.headers.get("x-amz-security-token") != token or "x-amz-security-token" not in signed:
        return None
    headers = {name: request.headers[name] for name in signed if name != "host"}
    raw = request.environ.get("RAW_URI") or request.environ.get("REQUEST_URI") or request.full_path
    url = "http://%s%s" % (request.headers["Host"], raw)
    aws = AWSRequest(method=request.method, url=url, headers=headers, data=body)
    aws.context["timestamp"] = amz_date
    if service == "s3":
        signer = S3SigV4Auth(Credentials(access, secret, token), "s3", region)
        declared = request.headers.get("x-amz-content-sha256", "")
        if request.method in ("PUT", "POST") and declared != hashlib.sha256(body).hexdigest():
            return None
    else:
        signer = SigV4Auth(Credentials(access, secret, token), service, region)
    canonical = signer.canonical_request(aws)
    expected = signer.signature(signer.string_to_sign(aws, canonical), aws)
    return (service, region) if expected == fields["Signature"] else None


def xml(text, code=200):
    return Response(text, status=code, mimetype="application/xml")


def s3_error(code, status, message="failed"):
    return xml("<?xml version=\"1.0\"?><Error><Code>%s</Code><Message>%s</Message></Error>" % (code, message),
               status)


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


@app.route("/__control", methods=["POST"])
def control():
    with LOCK:
        STATE["behaviour"].update(json.loads(request.get_data()))
    return "{}"


@app.route("/__reset", methods=["POST"])
def do_reset():
    with LOCK:
        reset()
    return "{}"


@app.route("/__log")
def log():
    with LOCK:
        return Response(json.dumps(STATE["log"]), mimetype="application/json")


@app.route("/__uploads")
def uploads():
    with LOCK:
        return Response(json.dumps(sorted(STATE["uploads"])), mimetype="application/json")


@app.route("/", defaults={"path": ""}, methods=["GET", "PUT", "POST", "DELETE", "HEAD"])
@app.route("/<path:path>", methods=["GET", "PUT", "POST", "DELETE", "HEAD"])
def any_request(path):
    body = request.get_data()
    signed = check_signature(body)
    # Keys replaced by "keys" still earn the expired answer while one is due.
    if signed is None and "keys" in STATE["behaviour"] and STATE["behaviour"].get("expired", 0) > 0:
        signed = check_signature(body, (ACCESS, SECRET, TOKEN))
    if signed is None:
        if request.headers.get("X-Amz-Target"):
            return Response(json.dumps({"__type": "InvalidSignatureException", "message": "bad"}), status=403)
        if not path:
            return xml("<Response><Errors><Error><Code>AuthFailure</Code><Message>bad</Message></Error></Errors>"
                       "</Response>", 401)
        return s3_error("SignatureDoesNotMatch", 403)
    service, region = signed
    entry = {"method": request.method, "path": path, "query": dict(parse_qsl(request.query_string.decode(),
                                                                              keep_blank_values=True)),
             "service": service, "region": region}
    if service == "ssm":
        entry["json"] = json.loads(body)
        entry["target"] = request.headers.get("X-Amz-Target")
    elif service == "ec2":
        entry["form"] = dict(parse_qsl(body.decode(), keep_blank_values=True))
    with LOCK:
        STATE["log"].append(entry)
        behaviour = STATE["behaviour"]
        if behaviour.get("expired", 0) > 0:
            behaviour["expired"] -= 1
            if service == "ssm":
                return Response(json.dumps({"__type": "com.amazonaws.ssm#ExpiredTokenException", "message": "expired"}),
                                status=400, mimetype="application/x-amz-json-1.1")
            if service == "ec2":
                return xml("<Response><Errors><Error><Code>ExpiredToken</Code><Message>expired</Message></Error>"
                           "</Errors><RequestID>1</RequestID></Response>", 400)
            return s3_error("ExpiredToken", 400, "expired")
        if service == "ssm":
            return Response(json.dumps({"Command": {"CommandId": "c-1"}}), mimetype="application/x-amz-json-1.1")
        if service == "ec2":
            return ec2(entry["form"], behaviour)
        return s3(path, body, behaviour)


def ec2(form, behaviour):
    action = form.get("Action")
    if action in ("StartInstances", "StopInstances"):
        return xml("<%sResponse><requestId>1</requestId></%sResponse>" % (action, action))
    reservations = behaviour.get("reservations", [])
    per_page = behaviour["ec2_page"]
    start = int(form.get("NextToken", "0") or "0")
    page = reservations[start:start + per_page]
    out = ["<DescribeInstancesResponse xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\">"
           "<requestId>1</requestId><reservationSet>"]
    for reservation in page:
        out.append("<item><reservationId>r</reservationId><instancesSet>")
        for instance_id, state in reservation:
            out.append("<item><instanceId>%s</instanceId><instanceState><code>16</code><name>%s</name>"
                       "</instanceState></item>" % (instance_id, state))
        out.append("</instancesSet></item>")
    out.append("</reservationSet>")
    if start + per_page < len(reservations):
        out.append("<nextToken>%d</nextToken>" % (start + per_page))
    out.append("</DescribeInstancesResponse>")
    return xml("".join(out))


def s3(path, body, behaviour):
    bucket, _, key = path.partition("/")
    objects = STATE["objects"]
    query = request.args
    if request.method == "PUT":
        if behaviour.get("fail_puts", 0) > 0:
            behaviour["fail_puts"] -= 1
            return s3_error("InternalError", 500)
        if "uploadId" in query:
            upload = STATE["uploads"].get(query["uploadId"])
            if upload is None:
                return s3_error("NoSuchUpload", 404)
            time.sleep(behaviour.get("part_delay_ms", 0) / 1000.0)
            upload[int(query["partNumber"])] = body
            return Response("", headers={"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
        objects[(bucket, key)] = body
        return Response("", headers={"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
    if request.method == "POST" and "uploads" in query:
        upload_id = uuid.uuid4().hex
        STATE["uploads"][upload_id] = {}
        return xml("<InitiateMultipartUploadResult><Bucket>%s</Bucket><Key>%s</Key><UploadId>%s</UploadId>"
                   "</InitiateMultipartUploadResult>" % (bucket, escape(key), upload_id))
    if request.method == "POST" and "uploadId" in query:
        upload = STATE["uploads"].pop(query["uploadId"], None)
        if upload is None:
            return s3_error("NoSuchUpload", 404)
        import xml.etree.ElementTree as ET
        # boto3 names the service's namespace, our client none.
        root = ET.fromstring(body)
        for element in root.iter():
            element.tag = element.tag.rpartition("}")[2]
        parts = root.findall("Part")
        numbers = [int(part.find("PartNumber").text) for part in parts]
        if numbers != sorted(upload) or any(len(upload[n]) < 5 * 1024 * 1024 for n in numbers[:-1]):
            return s3_error("InvalidPart", 400)
        for part in parts:
            if part.find("ETag").text != '"%s"' % hashlib.md5(upload[int(part.find("PartNumber").text)]).hexdigest():
                return s3_error("InvalidPart", 400)
        objects[(bucket, key)] = b"".join(upload[n] for n in numbers)
        return xml("<CompleteMultipartUploadResult><Key>%s</Key></CompleteMultipartUploadResult>" % escape(key))
    if request.method == "DELETE":
        if "uploadId" in query:
            STATE["uploads"].pop(query["uploadId"], None)
        else:
            objects.pop((bucket, key), None)
        return Response("", status=204)
    if request.method == "GET" and not key and query.get("list-type") == "2":
        prefix = query.get("prefix", "")
        keys = sorted(k for b, k in objects if b == bucket and k.startswith(prefix))
        size = min(int(query.get("max-keys", "1000")), behaviour["page_size"])
        start = int(query.get("continuation-token", "0") or "0")
        page = keys[start:start + size]
        truncated = start + size < len(keys)
        out = ["<ListBucketResult><Name>%s</Name><Prefix>%s</Prefix><KeyCount>%d</KeyCount>"
               "<IsTruncated>%s</IsTruncated>" % (bucket, escape(prefix), len(page), "true" if truncated else "false")]
        if truncated:
            out.append("<NextContinuationToken>%d</NextContinuationToken>" % (start + size))
        for k in page:
            out.append("<Contents><Key>%s</Key><Size>%d</Size></Contents>" % (escape(k), len(objects[(bucket, k)])))
        out.append("</ListBucketResult>")
        return xml("".join(out))
    if request.method in ("GET", "HEAD"):
        if (bucket, key) not in objects:
            return s3_error("NoSuchKey", 404)
        return object_reply(objects[(bucket, key)])
    return s3_error("NotImplemented", 501)


def etag(data):
    """The object's MD5, worked out once per stored object (ranged reads of a
    large object ask for it many times)."""
    cached = STATE["etags"].get(id(data))
    if cached is None or cached[0] is not data:
        cached = STATE["etags"][id(data)] = (data, '"%s"' % hashlib.md5(data).hexdigest())
    return cached[1]


def object_reply(data):
    """The object, or the one range "bytes=A-B" asks for (boto3's downloads)."""
    headers = {"ETag": etag(data), "Accept-Ranges": "bytes"}
    wanted = request.headers.get("Range", "")
    delay = STATE["behaviour"].get("get_delay_ms", 0) / 1000.0
    if request.method == "GET" and delay and not wanted.startswith("bytes="):
        def slowly():
            step = max(1, -(-len(data) // 8))
            for start in range(0, len(data), step):
                yield data[start:start + step]
                time.sleep(delay)
        headers["Content-Length"] = str(len(data))
        return Response(slowly(), headers=headers, mimetype="application/octet-stream")
    if request.method == "HEAD" or not wanted.startswith("bytes="):
        # The server sends no body for HEAD.
        return Response(data, headers=headers, mimetype="application/octet-stream")
    first, _, last = wanted[len("bytes="):].partition("-")
    first = int(first)
    last = min(int(last) if last else len(data) - 1, len(data) - 1)
    if first > last:
        return s3_error("InvalidRange", 416)
    headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, len(data))
    return Response(data[first:last + 1], status=206, headers=headers, mimetype="application/octet-stream")


def main():
    logging.getLogger("werkzeug").setLevel(logging.ERROR)
    server = make_server("127.0.0.1", 0, app, threaded=True)
    print("PORT http %d" % server.server_port)
    print("READY", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
