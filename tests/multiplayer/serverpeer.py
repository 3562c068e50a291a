"""A joining peer of the session server on 127.0.0.1 for test_server.

Usage: serverpeer.py PORT CODE CASE [OUT]
       serverpeer.py bound PORT     prints "BOUND <dotted address>" of the
                                    UDP socket on that port (/proc/net/udp)
Cases: good, wrong, reused, none, bare, short. Prints "INFO <name> <nonce
length> <hash> <code seen yes|no>" for the server's description, then
"REPLY <type> <sequence> <clientSlots> <size> <sent size> <reason>" for the
answer to the proof, or "REPLY none" when nothing came within a second; a good
join ends with "PORT <own port>". Case follow joins, then for two seconds
takes in snapshots, acknowledging each, and prints "FIRST <sequence>
<groupSize> <base> <lengthA>" for the first one and "SNAPSHOTS <full> <delta>"
and "VOICE <item/user/groupSize/size>..." (each kind of voice datagram seen)
at the end; the last record and slot table go to OUT.record and OUT.slots.
Case watch NAMES SECONDS follows until every comma-separated name stands at
a slot whose head has moved ("SEEN"), else prints "UNSEEN" after SECONDS.
Case serve HASH REASON PROOFS stands as the server on PORT for a client:
answers its discovery, checks the proof of each keep-alive with the CODE and
refuses it with REASON after PROOFS keep-alives; prints "PROOFS <good> <bad>".
Case items joins and sends one update datagram for each further argument
(hex), then prints "SENT <n>". A CODE of "hex:..." gives the key's bytes.
Case image TCPBASE FILE OUT SECONDS joins, connects to its slot's TCP port,
sends FILE as the supplemental image (unless FILE is "-"), then for SECONDS
keeps alive and takes in TCP messages: "IMAGE <name> <size>" for each image,
its bytes in OUT.<n>, and "MESSAGES <n>" at the end.

"""
import hashlib
import os
import hmac
import socket
import struct
import sys
import time

HEAD = '<4sIIIBBQIHH'


def say(*words):
    print(*words, flush=True)


def datagram(kind, sequence=0, body=b''):
    return struct.pack(HEAD, b'ov01', sequence, 0, 0, kind, 0, int(time.time()), 0, 0, 1) + body


def string_at(data, at):
    n, = struct.unpack_from('<i', data, at)
    return data[at + 4:at + 4 + n], at + 4 + n


def discover(s, code):
    s.sendto(datagram(101), server)
    d, _ = s.recvfrom(2048)
    fields = struct.unpack_from(HEAD, d)
    assert fields[4] == 102, fields
    name, at = string_at(d, 34)
    nonce, at = string_at(d, at)
    digest, at = string_at(d, at)
    say('INFO', name.decode(), len(nonce), digest.decode(), 'yes' if code.encode() in d else 'no')
    return nonce


def answer(s, sent):
    s.settimeout(1.0)
    try:
        d, _ = s.recvfrom(2048)
    except socket.timeout:
        say('REPLY none')
        return
    seq, ack, bits, kind, retries, t, slots, gid, gsize = struct.unpack_from(HEAD, d)[1:]
    reason = string_at(d, 34)[0].decode() if kind == 105 else '-'
    say('REPLY', kind, seq, slots, len(d), sent, reason)


def proof(key, nonce):
    # "hex:..." stands for raw key bytes, as the host token is.
    raw = bytes.fromhex(key[4:]) if key.startswith('hex:') else key.encode()
    return hmac.new(raw, nonce, hashlib.sha256).digest()


if sys.argv[1] == 'bound':
    for row in open('/proc/net/udp').read().splitlines()[1:]:
        local = row.split()[1]
        address, port = local.split(':')
        if int(port, 16) == int(sys.argv[2]):
            say('BOUND', socket.inet_ntoa(struct.pack('<I', int(address, 16))))
    sys.exit(0)

port, code, case = int(sys.argv[1]), sys.argv[2], sys.argv[3]
server = ('127.0.0.1', port)
if case == 'crowd':
    # 32 endpoints join one after another: "CROWD <admitted> <last clientSlots>".
    admitted, last_slots = 0, 0
    for n in range(32):
        c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c.bind(('127.0.0.1', 0))
        c.settimeout(10)
        c.sendto(datagram(101), server)
        d, _ = c.recvfrom(2048)
        name, at = string_at(d, 34)
        nonce, at = string_at(d, at)
        c.sendto(datagram(100, 0, proof(code, nonce)), server)
        c.settimeout(1.0)
        try:
            d, _ = c.recvfrom(2048)
            if struct.unpack_from(HEAD, d)[4] == 100:
                admitted += 1
                last_slots = struct.unpack_from(HEAD, d)[7]
        except socket.timeout:
            pass
    say('CROWD', admitted, last_slots)
    sys.exit(0)
if case == 'serve':
    # A server for the client: answers a discovery with a fresh nonce, checks
    # the proof each keep-alive carries, refuses after PROOFS of them with
    # REASON. Prints "PROOFS <good> <bad>".
    digest, reason, wanted = sys.argv[4], sys.argv[5], int(sys.argv[6])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', port))
    s.settimeout(10)
    say('LISTENING')

    def text(b):
        return struct.pack('<i', len(b)) + b

    nonce = os.urandom(16)
    good = bad = 0
    try:
        while good + bad < wanted:
            d, client = s.recvfrom(2048)
            kind = struct.unpack_from(HEAD, d)[4]
            if kind == 101:
                s.sendto(datagram(102, 0, text(b'peer-room') + text(nonce) + text(digest.encode())), client)
            elif kind == 100:
                if d[34:] == proof(code, nonce):
                    good += 1
                else:
                    bad += 1
        s.sendto(datagram(105, 1, text(reason.encode())), client)
    except socket.timeout:
        pass
    say('PROOFS', good, bad)
    sys.exit(0)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(10)
if case in ('good', 'follow', 'watch', 'items', 'image'):
    d = datagram(100, 0, proof(code, discover(s, code)))
elif case == 'wrong':
    d = datagram(100, 0, proof(code + 'x', discover(s, code)))
elif case == 'reused':
    nonce = discover(s, code)
    s.sendto(datagram(100, 0, proof(code + 'x', nonce)), server)
    answer(s, 66)
    time.sleep(1.1)  # past the refusal gap
    d = datagram(100, 1, proof(code, nonce))
elif case == 'none':
    d = datagram(100, 0, proof(code, b'0123456789abcdef') + bytes(34))
elif case == 'short':
    d = datagram(100, 0, proof(code, b'0123456789abcdef'))
else:  # bare: a keep-alive without any proof
    discover(s, code)
    d = datagram(100)
s.sendto(d, server)
answer(s, len(d))
if case == 'good':
    say('PORT', s.getsockname()[1])
if case == 'items':
    # Each further argument: the hex bytes of one update datagram's items.
    for n, body in enumerate(sys.argv[4:]):
        s.sendto(datagram(104, n + 1, bytes.fromhex(body)), server)
        time.sleep(0.05)
    time.sleep(0.3)
    say('SENT', len(sys.argv) - 4)


def user_strings(table, slot):
    # The slot table: u64 count, the slots' u64 offsets, u64 size, the bytes;
    # a list of user texts is an i32 count and i32-long texts.
    count, = struct.unpack_from('<Q', table, 0)
    offsets = struct.unpack_from('<%dQ' % count, table, 8)
    size, = struct.unpack_from('<Q', table, 8 + 8 * count)
    body = table[16 + 8 * count:16 + 8 * count + size]
    at = offsets[slot]
    n, = struct.unpack_from('<i', body, at)
    texts = []
    for _ in range(n):
        text, at = string_at(body, at)
        texts.append(text.decode())
    return texts


def both_seen(record, table, names):
    # Each name at a slot whose head has moved off the identity.
    users = user_strings(table, 11)
    for name in names:
        if name not in users:
            return False
        head = struct.unpack_from('<16f', record, 296 + 64 * users.index(name))
        if not any(head) or head == tuple(float(i % 5 == 0) for i in range(16)):
            return False
    return True


if case in ('follow', 'watch'):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from bdelta_decode import apply_patch
    held = {}  # snapshot number -> (record, slots)
    groups = {}  # snapshot number -> {groupID: bytes after the prefix}
    full = delta = 0
    voice = set()  # (item id, user, groupSize, datagram size)
    last = None
    sent = 1
    # watch NAMES SECONDS: until each of the comma-separated names stands at
    # a slot with its head placed ("SEEN"), else "UNSEEN" after SECONDS.
    watched = sys.argv[4].split(',') if case == 'watch' else []
    end = time.time() + (float(sys.argv[5]) if case == 'watch' else 2.0)
    s.settimeout(0.5)
    while time.time() < end:
        try:
            d, _ = s.recvfrom(2048)
        except socket.timeout:
            continue
        seq, ack, bits, kind, retries, t, slots, gid, gsize = struct.unpack_from(HEAD, d)[1:]
        if kind == 104:
            item, user = struct.unpack_from('<II', d, 34)
            voice.add((item, user, gsize, len(d)))
            continue
        if kind != 103:
            continue
        slot, number = struct.unpack_from('<II', d, 34)
        pieces = groups.setdefault(number, {})
        pieces[gid] = d[42:]
        if len(pieces) < gsize:
            continue
        stream = b''.join(pieces[i] for i in range(gsize))
        del groups[number]
        base, la = struct.unpack_from('<II', stream, 0)
        a = stream[8:8 + la]
        lb, = struct.unpack_from('<I', stream, 8 + la)
        b = stream[12 + la:12 + la + lb]
        if last is None:
            say('FIRST', seq, gsize, base, la)
        if base == 0:
            record, table = a, b
            full += 1
        elif base in held:
            record, table = apply_patch(held[base][0], a), apply_patch(held[base][1], b)
            delta += 1
        else:
            continue
        assert struct.unpack_from('<I', record, 0)[0] == number
        held[number] = (record, table)
        last = number
        # Acknowledge through an update datagram without items.
        s.sendto(struct.pack(HEAD, b'ov01', sent, seq, 0, 104, 0, int(time.time()), 0, 0, 1), server)
        sent += 1
        if watched and both_seen(record, table, watched):
            say('SEEN')
            sys.exit(0)
    if watched:
        say('UNSEEN')
        sys.exit(1)
    say('SNAPSHOTS', full, delta)
    say('VOICE', *sorted('%d/%d/%d/%d' % v for v in voice))
    with open(sys.argv[4] + '.record', 'wb') as f:
        f.write(held[last][0])
    with open(sys.argv[4] + '.slots', 'wb') as f:
        f.write(held[last][1])
if case == 'image':
    tcp_base, image, out, seconds = int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7])
    # The own slot: the first word of every snapshot datagram.
    s.settimeout(2.0)
    while True:
        d, _ = s.recvfrom(2048)
        if struct.unpack_from(HEAD, d)[4] == 103:
            own_slot, = struct.unpack_from('<I', d, 34)
            break
    t = socket.create_connection(('127.0.0.1', tcp_base + own_slot), timeout=5)
    if image != '-':
        data = open(image, 'rb').read()
        name = os.path.basename(image).encode()
        item = struct.pack('<Ii', 700, len(name)) + name + struct.pack('<Q', len(data)) + data
        t.sendall(struct.pack('<Q', 8 + len(item)) + item)
    t.settimeout(0.2)
    stream = b''
    messages = images = 0
    end = time.time() + seconds
    sent = 10
    while time.time() < end:
        s.sendto(datagram(100, sent), server)
        sent += 1
        try:
            got = t.recv(65536)
            if not got:
                break  # closed by the server
        except socket.timeout:
            got = b''
        stream += got
        while len(stream) >= 8:
            length, = struct.unpack_from('<Q', stream, 0)
            if length == 0:
                stream = stream[8:]
                continue
            if len(stream) < length:
                break
            message, stream = stream[:length], stream[length:]
            messages += 1
            if struct.unpack_from('<I', message, 8)[0] == 700:
                name, at = string_at(message, 12)
                size, = struct.unpack_from('<Q', message, at)
                say('IMAGE', name.decode(), size)
                with open('%s.%d' % (out, images), 'wb') as f:
                    f.write(message[at + 8:at + 8 + size])
                images += 1
    say('MESSAGES', messages)
