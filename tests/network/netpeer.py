"""Loopback peers for the packet manager tests, written from the managers'
documented behaviour. Each mode prints "PORT <n>" lines and "READY" once it
listens, then one line per event, flushed at once.

  udp-echo                 answers every datagram with b"echo:" + it, from
                           the same socket; prints "GOT <hex> <sender port>";
                           ends on b"quit"
  udp-broadcast            a socket on 127.255.255.255 (broadcasts) and one on
                           127.0.0.1; prints "BCAST <hex>" or "UNI <hex>";
                           ends after the unicast b"end"
  proc-udp PORT            prints "LOCAL <hex address>" for each row of
                           /proc/net/udp whose local port is PORT
  tcp-log SECONDS          accepts one connection; prints "RECV <ms since
                           accept> <hex>" per piece for SECONDS
  tcp-slow SIZE SECONDS    accepts one connection with a small receive
                           buffer, reads SIZE bytes slowly, prints "SHA <hex>",
                           then reads on for SECONDS: "TAIL <count> <all zero>"
  tcp-pool COUNT           accepts COUNT connections one after the other;
                           prints "PEER <remote port>" and closes each at once
  tcp-hold PORT           listens on PORT without accepting, for a minute
  tcp-client PORT MODE     connects to 127.0.0.1:PORT, prints "LOCAL <port>";
                           MODE "fin": reads 2 bytes and closes; "reset": reads some bytes, then resets the
                           connection; MODE "wait MARK": reads until MARK came
                           ("GOT <marker>"), sends b"ping", waits for close
"""
import hashlib
import socket
import struct
import sys
import time


def say(*words):
    print(*words, flush=True)


def listener(rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    say("PORT", s.getsockname()[1])
    say("READY")
    return s


def main(argv):
    mode = argv[0]
    if mode == "udp-echo":
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        say("PORT", s.getsockname()[1])
        say("READY")
        s.settimeout(20)
        while True:
            data, sender = s.recvfrom(65536)
            say("GOT", data.hex(), sender[1])
            if data == b"quit":
                return
            s.sendto(b"echo:" + data, sender)
    elif mode == "udp-broadcast":
        b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        b.bind(("127.255.255.255", 0))
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind(("127.0.0.1", 0))
        say("PORT", b.getsockname()[1])
        say("PORT", u.getsockname()[1])
        say("READY")
        u.settimeout(20)
        data, _ = u.recvfrom(65536)
        b.setblocking(False)
        while True:
            try:
                say("BCAST", b.recv(65536).hex())
            except BlockingIOError:
                break
        say("UNI", data.hex())
    elif mode == "proc-udp":
        port = int(argv[1])
        with open("/proc/net/udp") as f:
            next(f)
            for line in f:
                address, local_port = line.split()[1].split(":")
                if int(local_port, 16) == port:
                    say("LOCAL", address)
    elif mode == "tcp-log":
        s = listener()
        c, _ = s.accept()
        start = time.monotonic()
        c.settimeout(0.05)
        while time.monotonic() - start < float(argv[1]):
            try:
                data = c.recv(65536)
            except socket.timeout:
                continue
            if not data:
                break
            say("RECV", int((time.monotonic() - start) * 1000), data.hex())
        say("DONE")
    elif mode == "tcp-slow":
        size, seconds = int(argv[1]), float(argv[2])
        s = listener(4096)
        c, _ = s.accept()
        got = bytearray()
        while len(got) < size:
            data = c.recv(min(4096, size - len(got)))
            if not data:
                break
            got += data
            time.sleep(0.002)
        say("SHA", hashlib.sha256(bytes(got)).hexdigest())
        tail = bytearray()
        c.settimeout(0.1)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                data = c.recv(65536)
            except socket.timeout:
                continue
            if not data:
                break
            tail += data
        say("TAIL", len(tail), int(not any(tail)))
    elif mode == "tcp-pool":
        s = listener()
        for _ in range(int(argv[1])):
            c, peer = s.accept()
            say("PEER", peer[1])
            c.close()
        say("DONE")
    elif mode == "tcp-hold":
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", int(argv[1])))
        s.listen(1)
        say("PORT", s.getsockname()[1])
        say("READY")
        time.sleep(60)
    elif mode == "tcp-client":
        c = socket.create_connection(("127.0.0.1", int(argv[1])), timeout=20)
        say("LOCAL", c.getsockname()[1])
        if argv[2] == "fin":
            got = b""
            while len(got) < 2:
                got += c.recv(2 - len(got))
            c.close()
            say("CLOSED")
        elif argv[2] == "reset":
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            c.recv(16)
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            c.close()
            say("CLOSED")
        else:
            marker = argv[3].encode()
            got = bytearray()
            while marker not in got:
                data = c.recv(65536)
                if not data:
                    say("EOF")
                    return
                got += data
            say("GOT", marker.decode())
            c.sendall(b"ping")
            c.settimeout(20)
            try:
                while c.recv(65536):
                    pass
            except OSError:
                pass
            say("END")


main(sys.argv[1:])
