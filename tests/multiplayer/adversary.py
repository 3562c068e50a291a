"""Someone who does not hold a session's code, on 127.0.0.1, written from
docs/sessions.md: nothing here knows a key.

Usage:
  adversary.py relay SERVERPORT FOLDER
      Stands between clients and the session server on SERVERPORT: prints
      "PORT <p>" and "READY", then passes every datagram on, each client
      through an upstream socket of its own (so the server sees that socket
      as the client). Lines appended to FOLDER/commands act on the first
      client, each answered with one line:
        refusal             a refusal to the client as from the server: "DONE refusal"
        description         a description with a fresh challenge and salt: "DONE description"
        update HEX          an update datagram with these items to the server as
                            from the client: bare, with a random trailer and
                            with the trailer of a datagram it sent: "DONE update"
        capture HEX         copies the client's next datagram holding these
                            bytes: "CAPTURED" when it passed
        replay              sends the copy to the server again: "DONE replay"
        hold HEX            keeps back the client's next datagram holding these
                            bytes: "HELD"
        release             sends what was kept back: "DONE release"
        flood SECONDS RATE  for SECONDS sends RATE datagrams a second to the
                            server as from the client, between those it passes
                            on: updates bare and with random trailers, and the
                            client's last datagram again: "FLOODING" at the
                            start, "DONE flood <n>" at the end
        record PATH         from now on writes every datagram to PATH: a
                            direction byte (c to the server, s from it), the
                            client's number (in the order they came), a
                            little-endian u16 length, the bytes: "DONE record"
        quit                "BYE"
  adversary.py flood SERVERPORT SECONDS [ADDRESS]
      For SECONDS sends padded discoveries and joining keep-alives of made-up
      proofs, each from a fresh port of ADDRESS (a neighbour's; 127.0.0.1
      unless given), as fast as it can: "FLOODED <discoveries> <joins>".
  adversary.py guess SERVERPORT SECONDS
      One process guessing the code: for SECONDS, joins with proofs of
      random keys, each answer awaited; "GUESSES <sent> <wrong code>
      <throttled> <unanswered>".
  adversary.py voice CAPTURE CODE
      Reads a capture (relay's record) of a session in which one client
      played a tone of 440 Hz at 12 kHz, 1354 samples a block, block n
      stamped 1 + n while muted and 100 + n after, and says what the bytes
      give away: "MUTED <blocks stamped below 100>", "SENT <blocks the
      clients sent>", "RELAYED <blocks the server relayed>", "CORRELATION
      <largest |r| of a block's bytes with its tone>", "XOR <largest share of
      bytes where two blocks' XOR is their tones' XOR>" (a keystream used
      twice shows as 1), and, with the code's keys, "HEARD <blocks that
      decrypt to their tone>".
"""
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sessionwire as sw  # noqa: E402
from sessionwire import datagram  # noqa: E402


def say(*words):
    print(*words, flush=True)


def relay(server_port, folder):
    server = ('127.0.0.1', server_port)
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind(('127.0.0.1', 0))
    say('PORT', front.getsockname()[1])
    say('READY')
    upstream = {}  # client endpoint -> socket towards the server
    clients = []   # in the order they came
    last_description = None
    last_sent = None  # the first client's last datagram to the server
    captured = held = record = None
    wanted_capture = wanted_hold = None
    commands = os.path.join(folder, 'commands')
    done = 0
    flood_until = None
    flooded = flood_start = flood_rate = 0

    def log(direction, client, d):
        if record:
            record.write(direction + bytes([clients.index(client)]) + struct.pack('<H', len(d)) + d)
            record.flush()

    while True:
        if flood_until is not None:
            content = datagram(104, 0x7FFFFFFF, bytes(12))
            due = int((time.time() - flood_start) * flood_rate)
            for _ in range(min(300, due - flooded)):
                forged = (content, content + os.urandom(40), last_sent)[flooded % 3]
                upstream[clients[0]].sendto(forged, server)
                flooded += 1
            if time.time() >= flood_until:
                flood_until = None
                say('DONE flood', flooded)
        ready, _, _ = select.select([front] + list(upstream.values()), [], [], 0.001 if flood_until else 0.01)
        for r in ready:
            if r is front:
                d, client = front.recvfrom(4096)
                if client not in upstream:
                    up = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    up.bind(('127.0.0.1', 0))
                    upstream[client] = up
                    clients.append(client)
                log(b'c', client, d)
                if client == clients[0]:
                    last_sent = d
                    if wanted_capture and wanted_capture in d:
                        captured, wanted_capture = d, None
                        say('CAPTURED')
                    if wanted_hold and wanted_hold in d:
                        held, wanted_hold = d, None
                        say('HELD')
                        continue
                upstream[client].sendto(d, server)
            else:
                d, _ = r.recvfrom(4096)
                client = next(c for c, s in upstream.items() if s is r)
                if sw.kind_of(d) == 102:
                    last_description = d
                log(b's', client, d)
                front.sendto(d, client)
        lines = open(commands).read().split('\n')[:-1] if os.path.exists(commands) else []
        for line in lines[done:]:
            words = line.split()
            if words and words[0] not in ('quit', 'record') and not clients:
                break  # nobody to act on yet: the command waits
            done += 1
            if not words:
                continue
            if words[0] == 'quit':
                say('BYE')
                return
            first = clients[0] if clients else None
            if words[0] == 'refusal':
                front.sendto(datagram(105, 0, sw.text(b'Wrong access code.')), first)
            elif words[0] == 'description':
                _, _, digest, _ = sw.read_description(last_description)
                front.sendto(sw.description(b'room', os.urandom(32), digest, os.urandom(16)), first)
            elif words[0] == 'update':
                content = datagram(104, 0x7FFFFFFF, bytes.fromhex(words[1]))
                for d in (content, content + os.urandom(40), content + last_sent[-40:]):
                    upstream[first].sendto(d, server)
            elif words[0] == 'capture':
                wanted_capture = bytes.fromhex(words[1])
                continue
            elif words[0] == 'replay':
                upstream[first].sendto(captured, server)
            elif words[0] == 'hold':
                wanted_hold = bytes.fromhex(words[1])
                continue
            elif words[0] == 'release':
                upstream[first].sendto(held, server)
            elif words[0] == 'record':
                record = open(words[1], 'wb')
            elif words[0] == 'flood':
                flood_start, flood_rate, flooded = time.time(), float(words[2]), 0
                flood_until = flood_start + float(words[1])
                say('FLOODING')
                continue
            say('DONE', words[0])


def flood(server_port, seconds, address):
    server = ('127.0.0.1', server_port)
    discoveries = joins = 0
    end = time.time() + seconds
    while time.time() < end:
        for kind in ('discovery', 'join'):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((address, 0))
            if kind == 'discovery':
                s.sendto(sw.discovery(), server)
                discoveries += 1
            else:
                s.sendto(datagram(100, 0, os.urandom(sw.JOIN_BODY + 40)), server)
                joins += 1
            s.close()
    say('FLOODED', discoveries, joins)


def guess(server_port, seconds):
    server = ('127.0.0.1', server_port)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', 0))
    counts = {'sent': 0, 'Wrong access code.': 0, 'throttled': 0, 'unanswered': 0}
    challenge = None
    end = time.time() + seconds
    while time.time() < end:
        if challenge is None or counts['sent'] % 20 == 0:
            s.sendto(sw.discovery(), server)
            s.settimeout(1.0)
            try:
                d = s.recvfrom(2048)[0]
                while sw.kind_of(d) != 102:
                    d = s.recvfrom(2048)[0]
                challenge = sw.read_description(d)[1]
            except socket.timeout:
                continue
        joiner = sw.Joiner(os.urandom(32), challenge)
        s.sendto(joiner.keep_alive(), server)
        counts['sent'] += 1
        s.settimeout(0.5)
        try:
            d = s.recvfrom(2048)[0]
            reason = sw.string_at(d, 34)[0].decode() if sw.kind_of(d) == 105 else ''
        except socket.timeout:
            reason = None
        if reason is None:
            counts['unanswered'] += 1
        elif reason == 'Wrong access code.':
            counts[reason] += 1
        elif reason.startswith('Too many wrong access codes'):
            counts['throttled'] += 1
    say('GUESSES', counts['sent'], counts['Wrong access code.'], counts['throttled'], counts['unanswered'])


def tone(n):
    import numpy as np
    k = np.arange(n * 1354, (n + 1) * 1354)
    return np.round(8000 * np.sin(2 * np.pi * 440 * k / 12000)).astype('<i2').tobytes()


def voice(capture, code):
    import numpy as np
    import joinkeys
    data = open(capture, 'rb').read()
    records, at = [], 0
    while at + 4 <= len(data):
        direction, client, n = data[at:at + 1], data[at + 1], struct.unpack_from('<H', data, at + 2)[0]
        records.append((direction, client, data[at + 4:at + 4 + n]))
        at += 4 + n
    salt, challenges, groups, complete = None, [], {}, {}
    for direction, client, d in records:
        kind = sw.kind_of(d)
        if kind == 102:
            salt = sw.read_description(d)[3]
        if kind is None or kind in (101, 102, 105):
            continue
        content = d[:-40]  # the trailer: a tag nobody here can check
        if kind == 100 and len(content) == 34 + sw.JOIN_BODY:
            challenges.append(content[34:66])
        seq, ack, bits, kind, retries, t, slots, gid, gsize = sw.fields(content)
        if kind != 104 or len(content) < 42 or struct.unpack_from('<I', content, 34)[0] != 400:
            continue
        if direction == b'c':
            # The client's pieces: each after the item id; the first begins
            # with the slot, the time, the count and the block's number.
            key, head, piece = (direction, client, seq), b'', content[38:]
        else:
            # The server's: each after the item id and the speaker's slot.
            user, = struct.unpack_from('<I', content, 38)
            key, head, piece = (direction, client, seq, user), struct.pack('<I', user), content[42:]
        if key in complete:
            continue
        group = groups.setdefault(key, {})
        group[gid] = piece
        if len(group) == gsize:
            complete[key] = head + b''.join(group[i] for i in range(gsize))
    # (direction, slot, stamp, number, samples), each once: the server
    # sends one block many times.
    blocks = set()
    for key, value in complete.items():
        slot, stamp, n, number = struct.unpack_from('<IdII', value, 0)
        blocks.add((key[0], slot, stamp, number, value[20:16 + n]))
    blocks = sorted(blocks)
    say('MUTED', sum(1 for b in blocks if b[2] < 100))
    say('SENT', sum(1 for b in blocks if b[0] == b'c'))
    say('RELAYED', sum(1 for b in blocks if b[0] == b's'))
    spoken = [b for b in blocks if b[2] >= 100 and len(b[4]) == 2708]

    def expected(b):
        return tone(int(round(b[2] - 100)))
    worst = 0.0
    for b in spoken:
        got = np.frombuffer(b[4], '<i2').astype(float)
        want = np.frombuffer(expected(b), '<i2').astype(float)
        worst = max(worst, abs(np.corrcoef(got, want)[0, 1]))
    say('CORRELATION', '%.3f' % worst)
    shared = 0.0
    for i in range(len(spoken)):
        for j in range(i + 1, len(spoken)):
            a, b = spoken[i], spoken[j]
            mixed = np.frombuffer(a[4], np.uint8) ^ np.frombuffer(b[4], np.uint8)
            tones = np.frombuffer(expected(a), np.uint8) ^ np.frombuffer(expected(b), np.uint8)
            shared = max(shared, float(np.mean(mixed == tones)))
    say('XOR', '%.3f' % shared)
    voice_key = joinkeys.derive(code, salt)[1]
    prefixes = {b'c': [joinkeys.join_prefix(c) for c in challenges], b's': [joinkeys.RELAY_PREFIX]}
    heard = sum(1 for b in spoken if any(
        joinkeys.voice_xor(voice_key, p, b[1], b[3], b[4]) == expected(b) for p in prefixes[b[0]]))
    say('HEARD', heard)


if sys.argv[1] == 'relay':
    relay(int(sys.argv[2]), sys.argv[3])
elif sys.argv[1] == 'flood':
    flood(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4] if len(sys.argv) > 4 else '127.0.0.1')
elif sys.argv[1] == 'guess':
    guess(int(sys.argv[2]), float(sys.argv[3]))
elif sys.argv[1] == 'voice':
    voice(sys.argv[2], sys.argv[3])
