"""A client of the engine's command socket over libnng through ctypes.

Usage: nngpeer.py ADDRESS MODE REQUEST...

Each REQUEST is "ID:TEXT" (sent as struct.pack("<i", ID) + TEXT + b"\\0"),
"hex:BYTES" (sent as given) or "size:ID:N" (the ID, N bytes "x" and a 0
byte). MODE:
  exchange  send each request and read its answer up to the terminator
  burst     send every request first, then read until as many terminators
  vanish    send the requests, wait 0.3 s for them to arrive and close,
            reading nothing
  silent    send the requests and read for one second
ORV_PEER_SECONDS in the environment gives each wait's limit (10 s unless set).
Prints one JSON list: each message received, as hex text, in order; or
{"error": ...} when the socket cannot dial.
"""
import ctypes
import json
import os
import struct
import sys
import time

nng = ctypes.CDLL("libnng.so.1")
NNG_ETIMEDOUT = 5


class Socket(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint32)]


def check(rv, what):
    if rv != 0:
        raise RuntimeError("%s: %s" % (what, nng.nng_strerror(rv)))


nng.nng_strerror.restype = ctypes.c_char_p


def request_bytes(spec):
    kind, _, rest = spec.partition(":")
    if kind == "hex":
        return bytes.fromhex(rest)
    if kind == "size":
        number, _, count = rest.partition(":")
        return struct.pack("<i", int(number)) + b"x" * int(count) + b"\0"
    return struct.pack("<i", int(kind)) + rest.encode("utf-8") + b"\0"


def receive(sock, deadline):
    buf = ctypes.c_void_p()
    size = ctypes.c_size_t()
    while time.monotonic() < deadline:
        rv = nng.nng_recv(sock, ctypes.byref(buf), ctypes.byref(size), 1)  # NNG_FLAG_ALLOC
        if rv == NNG_ETIMEDOUT:
            continue
        check(rv, "recv")
        data = ctypes.string_at(buf, size.value)
        nng.nng_free(buf, size)
        return data
    return None


def main():
    address, mode, specs = sys.argv[1], sys.argv[2], sys.argv[3:]
    limit = float(os.environ.get("ORV_PEER_SECONDS", "10"))
    sock = Socket()
    check(nng.nng_pair0_open(ctypes.byref(sock)), "open")
    rv = nng.nng_dial(sock, address.encode(), None, 0)
    if rv != 0:
        print(json.dumps({"error": nng.nng_strerror(rv).decode()}))
        return
    check(nng.nng_socket_set_ms(sock, b"recv-timeout", 100), "recv-timeout")
    check(nng.nng_socket_set_ms(sock, b"send-timeout", 1000), "send-timeout")
    got = []

    def send(spec):
        data = request_bytes(spec)
        check(nng.nng_send(sock, data, len(data), 0), "send")

    if mode == "exchange":
        for spec in specs:
            send(spec)
            deadline = time.monotonic() + limit
            while True:
                message = receive(sock, deadline)
                if message is None:
                    got.append("timeout")
                    break
                got.append(message.hex())
                if message == b"\t\0":
                    break
    elif mode == "burst":
        for spec in specs:
            send(spec)
        deadline = time.monotonic() + 10
        terminators = 0
        while terminators < len(specs):
            message = receive(sock, deadline)
            if message is None:
                got.append("timeout")
                break
            got.append(message.hex())
            terminators += message == b"\t\0"
    elif mode == "vanish":
        for spec in specs:
            send(spec)
        time.sleep(0.3)
    elif mode == "silent":
        try:
            for spec in specs:
                send(spec)
        except RuntimeError as e:
            got.append("send failed: %s" % e)
        deadline = time.monotonic() + 1
        while True:
            message = receive(sock, deadline)
            if message is None:
                break
            got.append(message.hex())
    nng.nng_close(sock)
    print(json.dumps(got))


main()
