"""A peer of the session client on 127.0.0.1 for test_client.

Usage:
  clientpeer.py udp-one          prints "PORT <p>", "READY"; for the first
                                 datagram "DGRAM <tag> <type> <sequence> <size>"
  clientpeer.py tcp-image TOTAL  prints "PORT <p>", "READY"; reads one TCP
                                 message of TOTAL bytes and prints "IMAGE <size
                                 field> <id> <name> <count> <pattern ok|bad>"
  clientpeer.py hmac CODE NONCE  prints the HMAC-SHA256 hex of NONCE keyed by CODE
"""
import hashlib
import hmac
import socket
import struct
import sys


def say(*words):
    print(*words, flush=True)


def main(argv):
    mode = argv[0]
    if mode == 'udp-one':
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(('127.0.0.1', 0))
        s.settimeout(20)
        say('PORT', s.getsockname()[1])
        say('READY')
        d, _ = s.recvfrom(2048)
        tag, seq, ack, bits, typ, retries, t, slots, gid, gsize = struct.unpack('<4sIIIBBQIHH', d)
        say('DGRAM', tag.decode(), typ, seq, len(d))
    elif mode == 'tcp-image':
        total = int(argv[1])
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(('127.0.0.1', 0))
        s.listen(1)
        s.settimeout(20)
        say('PORT', s.getsockname()[1])
        say('READY')
        c, _ = s.accept()
        c.settimeout(20)
        data = b''
        while len(data) < total:
            piece = c.recv(65536)
            if not piece:
                break
            data += piece
        size, item, n = struct.unpack_from('<QIi', data, 0)
        name = data[16:16 + n].decode()
        count, = struct.unpack_from('<Q', data, 16 + n)
        image = data[24 + n:24 + n + count]
        want = bytes((i * 7 + 3) & 255 for i in range(count))
        say('IMAGE', size, item, name, count, 'ok' if image == want and len(data) >= size else 'bad')
    elif mode == 'hmac':
        say(hmac.new(argv[1].encode(), argv[2].encode(), hashlib.sha256).hexdigest())


main(sys.argv[1:])
