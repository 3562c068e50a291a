"""The login cache file, read and written with struct.

credcache.py read FILE   -> JSON: {"fields": [...19...], "mode": octal text,
                             "folder_mode": octal text, "rest": bytes left}
credcache.py write FILE JSON -> writes the 19 fields (version int, 17 strings,
                             rememberMe bool) with mode 0600.
Strings: int32 little-endian byte count, then the UTF-8 bytes.
"""
import json
import os
import stat
import struct
import sys

NAMES = ["version", "email", "userToken", "userTokenExpiration",
         "ec2.awsTokenID", "ec2.awsTokenSecret", "ec2.awsTokenExpiration", "ec2.awsSessionToken", "ec2.awsRoleID",
         "s3.awsTokenID", "s3.awsTokenSecret", "s3.awsTokenExpiration", "s3.awsSessionToken", "s3.awsRoleID",
         "firstName", "lastName", "role", "adminID", "rememberMe"]


def read(path):
    data = open(path, "rb").read()
    at = 0
    (version,) = struct.unpack_from("<i", data, at)
    at += 4
    fields = {"version": version}
    for name in NAMES[1:18]:
        (n,) = struct.unpack_from("<i", data, at)
        at += 4
        if n < 0 or at + n > len(data):
            raise SystemExit("string %s cut short" % name)
        fields[name] = data[at:at + n].decode("utf-8")
        at += n
    (remember,) = struct.unpack_from("<B", data, at)
    at += 1
    fields["rememberMe"] = remember
    print(json.dumps({"fields": fields, "rest": len(data) - at,
                      "mode": oct(stat.S_IMODE(os.stat(path).st_mode)),
                      "folder_mode": oct(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode))}))


def write(path, fields):
    out = struct.pack("<i", fields.get("version", 1))
    for name in NAMES[1:18]:
        raw = fields.get(name, "").encode("utf-8")
        out += struct.pack("<i", len(raw)) + raw
    out += struct.pack("<B", 1 if fields.get("rememberMe") else 0)
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(out)


if sys.argv[1] == "read":
    read(sys.argv[2])
else:
    write(sys.argv[2], json.loads(sys.argv[3]))
