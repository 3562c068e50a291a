"""A peer of the session client on 127.0.0.1 for test_client.

Usage:
  clientpeer.py udp-one          prints "PORT <p>", "READY"; for the first
                                 datagram "DGRAM <tag> <type> <sequence> <size>"
  clientpeer.py tcp-image TOTAL CODE SALTHEX NONCEHEX SLOT
                                 prints "PORT <p>", "READY"; reads the link's
                                 first message, "GREETING ok|bad" as the
                                 join's slot proof, then one TCP message of
                                 TOTAL bytes and prints "IMAGE <size field>
                                 <id> <name> <count> <pattern ok|bad>"
"""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import joinkeys  # noqa: E402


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
        tag, seq, ack, bits, typ, retries, t, slots, gid, gsize = struct.unpack_from('<4sIIIBBQIHH', d)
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
        while len(data) < 44 + total:
            piece = c.recv(65536)
            if not piece:
                break
            data += piece
        key = joinkeys.derive(argv[2], bytes.fromhex(argv[3]))[0]
        want = joinkeys.slot_greeting(key, bytes.fromhex(argv[4]), int(argv[5]))
        say('GREETING', 'ok' if data[:44] == want else 'bad')
        data = data[44:]
        size, item, n = struct.unpack_from('<QIi', data, 0)
        name = data[16:16 + n].decode()
        count, = struct.unpack_from('<Q', data, 16 + n)
        image = data[24 + n:24 + n + count]
        want = bytes((i * 7 + 3) & 255 for i in range(count))
        say('IMAGE', size, item, name, count, 'ok' if image == want and len(data) >= size else 'bad')


main(sys.argv[1:])
