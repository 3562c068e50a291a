"""A joining peer of the session server on 127.0.0.1 for test_server.

Usage: serverpeer.py PORT CODE CASE [OUT]
       serverpeer.py bound PORT     prints "BOUND <dotted address>" of the
                                    UDP socket on that port (/proc/net/udp)
Cases: good, wrong, stolen (the challenge of another endpoint), none, bare,
short. Prints "INFO <name> <challenge length> <hash> <code seen yes|no>" for
the server's description, then "REPLY <type> <sequence> <clientSlots> <size>
<sent size> <reason>" for the answer to the proof (a keep-alive only when the
join's link opens it), or "REPLY none" when nothing came within a second; a
good join ends with "PORT <own port>" and "PROVED <challenge> <salt> <nonce>"
(hex). Every datagram after the proof is sealed with the join's link. Case follow joins, then for two seconds
takes in snapshots, acknowledging each, and prints "FIRST <sequence>
<groupSize> <base> <lengthA>" for the first one it can use and "SNAPSHOTS <full> <delta>"
and "VOICE <item/user/groupSize/size>..." (each kind of voice datagram seen)
and "LAST <sequence>" (the last snapshot datagram's) at the end; the last record and slot table go to OUT.record and OUT.slots.
Case watch NAMES SECONDS follows until every comma-separated name stands at
a slot whose head has moved ("SEEN"), else prints "UNSEEN" after SECONDS.
Case serve HASH REASON PROOFS stands as the server on PORT for a client:
answers its discovery, checks the proof of each keep-alive with the CODE and
refuses it with REASON after PROOFS keep-alives (a good one carries the
proof and the trailer of its link); prints "PROOFS <good> <bad>".
Case items joins and sends one update datagram for each further argument
(hex), then prints "SENT <n>". A CODE of "hex:..." gives the key's bytes.
ORV_PEER_PORT in the environment fixes the peer's own UDP port.
Case image TCPBASE FILE OUT SECONDS joins, connects to its slot's TCP port,
sends FILE as the supplemental image (unless FILE is "-"), then for SECONDS
keeps alive and takes in TCP messages: "IMAGE <name> <size>" for each image,
its bytes in OUT.<n>, and "MESSAGES <n>" at the end.
Case stall TCPBASE SECONDS joins, links its slot ("LINKED <slot>") and never
reads the link; "CLOSED" once the server ended it, else "OPEN" after SECONDS.
Case flood SECONDS joins, then sends update datagrams of an unknown item,
some 50,000 a second, for SECONDS: "FLOODED <n>".
A joining case sends its proof again, with a fresh challenge, while no reply
comes.
Case drive HASH OUT TCPBASE CORPUS stands as the server for a client in lock
step: after the proof ("PROVED") it waits for OUT.0.checked, then for each
step sends its datagrams (and TCP bytes on TCPBASE + 5), prints "STEP <k>
<datagrams> <TCP bytes held after it, -1 none, -2 whatever>" and waits for
OUT.<k>.checked, beside which the client's side left OUT.<k>.record,
OUT.<k>.slots and OUT.<k>.state ("<state> <slot> <refusal>"); it prints
"CASE <name>: ok" or what differs from its own record, "CASES <n>" at the
end. The steps: snapshots whole and in pieces out of order, deltas on the
last, an archived and an unknown base, two deltas in one frame, TCP messages
cut inside their length and value, then each file of the CORPUS folder (the
client's fuzz corpus, its datagrams sealed as the server seals them, a
refusal not) followed by two fresh whole snapshots.
Case collect HASH TOKEN OUT TCPBASE stands as the server for clients that
join with the CODE ("JOIN guest") or the host TOKEN ("JOIN host"), each
proved once and admitted to slot 5 by a whole snapshot of the default room;
it prints "UPDATE <who> <size>" for every update datagram and, once all
pieces of one arrived, "WHOLE <who> <size> <n>" for an unfragmented one or
"GROUP <who> <groupSize> <n>" for a fragment group, its item (the body, or
the first piece's body joined with the later ones' bodies after their item
id) in OUT.<n>. It ends ("COLLECTED <n>") once OUT.done exists.

"""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import joinkeys  # noqa: E402
import sessionwire as sw  # noqa: E402
from sessionwire import datagram, string_at  # noqa: E402

# The salt this peer's own descriptions carry when it stands as the server;
# as a client it proves under the salt of the server it discovered.
PEER_SALT = bytes(range(16))
salt = PEER_SALT
joined = [None]  # the client's end of the last join (sessionwire.Joiner)


def say(*words):
    print(*words, flush=True)


def drain(s):
    # What waited from before (a joined client's snapshots on a port that
    # was its) leaves room for the answers.
    s.setblocking(False)
    try:
        while True:
            s.recv(2048)
    except BlockingIOError:
        pass
    s.settimeout(10)


def discover(s, code):
    # A port that was a joined client's may still get that client's
    # snapshots: the description is the first datagram of its own type. A
    # socket they filled may have dropped it: asked again after a second,
    # when the server answers this port again.
    end = time.time() + 10
    while True:
        drain(s)
        s.sendto(sw.discovery(), server)
        again = time.time() + 1.1
        d = b''
        while time.time() < again:
            s.settimeout(max(0.01, again - time.time()))
            try:
                d, _ = s.recvfrom(2048)
            except socket.timeout:
                break
            if sw.kind_of(d) == 102:
                break
        s.settimeout(10)
        if sw.kind_of(d) == 102:
            break
        if time.time() > end:
            raise socket.timeout('no description')
    name, challenge, digest, found_salt = sw.read_description(d)
    global salt
    salt = found_salt
    say('INFO', name.decode(), len(challenge), digest.decode(), 'yes' if code.encode() in d else 'no')
    return challenge


def answer(s, sent, quiet=False):
    # The reply is the first datagram of a reply's type: a port that was a
    # joined client's may still be getting that client's snapshots. A
    # keep-alive counts only when the join's link opens it. False when none
    # came within a second ("REPLY none" unless quiet).
    end = time.time() + 1.0
    while True:
        s.settimeout(max(0.01, end - time.time()))
        try:
            d, _ = s.recvfrom(2048)
        except socket.timeout:
            if not quiet:
                say('REPLY none')
            s.settimeout(10)
            return False
        kind = sw.kind_of(d)
        if kind == 105 or (kind == 100 and joined[0] and joined[0].link.open(d) is not None):
            break
    s.settimeout(10)
    seq, ack, bits, kind, retries, t, slots, gid, gsize = sw.fields(d)
    reason = string_at(d, 34)[0].decode() if kind == 105 else '-'
    say('REPLY', kind, seq, slots, len(d), sent, reason)
    return True


def proof_key(key):
    # "hex:..." stands for raw key bytes, as the host token is; a code is
    # known by its derived key.
    return bytes.fromhex(key[4:]) if key.startswith('hex:') else joinkeys.derive(key, salt)[0]


def join(key, challenge):
    """The joining keep-alive proving the key for the challenge."""
    joined[0] = sw.Joiner(proof_key(key), challenge)
    return joined[0].keep_alive()


def op_patch(old, new):
    """A patch of the operation form: equal runs copied, the others skipped
    and inserted; lengths in four bytes."""
    out = bytearray(b'\x0b')

    def op(code, length):
        out.append(16 + code)
        out.extend(length.to_bytes(4, 'big'))
    if len(old) != len(new):
        head = 0
        while head < min(len(old), len(new)) and old[head] == new[head]:
            head += 1
        op(1, head)
        op(2, len(old) - head)
        op(3, len(new) - head)
        return bytes(out) + new[head:]
    at = 0
    while at < len(new):
        end, same = at, old[at] == new[at]
        while end < len(new) and (old[end] == new[end]) == same:
            end += 1
        if same:
            op(1, end - at)
        else:
            op(2, end - at)
            op(3, end - at)
            out += new[at:end]
        at = end
    return bytes(out)


def drive(digest, out, tcp_base, corpus):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'statesync'))
    import worldstate as ws
    own = 5
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', port))
    s.settimeout(10)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', tcp_base + own))
    listener.listen(4)
    listener.settimeout(10)
    say('LISTENING')

    challenge = os.urandom(32)
    while True:
        d, client = s.recvfrom(2048)
        kind = sw.kind_of(d)
        if kind == 101:
            s.sendto(sw.description(b'peer-room', challenge, digest.encode(), salt), client)
        elif kind == 100:
            proved = sw.read_join(d, [('guest', proof_key(code))])
            if proved:
                link = proved[1]
                break
    say('PROVED')

    sequence, heard, step, cases = [1000], [0], [0], [0]
    stream = [None]

    def acknowledge():
        # Everything the client sent so far is acknowledged by the next
        # datagrams, so that none of its own items outlives a step.
        s.setblocking(False)
        try:
            while True:
                d = link.open(s.recv(2048))
                if d is not None and len(d) >= 34 and d[:4] == b'ov01':
                    heard[0] = max(heard[0], struct.unpack_from('<I', d, 4)[0])
        except BlockingIOError:
            pass
        s.setblocking(True)

    def send(kind, body, gid=0, gsize=1):
        s.sendto(link.seal(datagram(kind, sequence[0], body, heard[0], 0xFFFFFFFF, 1 << own, gid, gsize)), client)
        sequence[0] += 1

    def send_all(group, order=None):
        for k in order or range(len(group)):
            send(103, group[k], k, len(group))
        return len(group)

    def pieces(number, base, a, b, n=None):
        whole = struct.pack('<II', base, len(a)) + a + struct.pack('<I', len(b)) + b
        n = n or -(-len(whole) // 1358)
        size = -(-len(whole) // n)
        assert size <= 1358
        return [struct.pack('<II', own, number) + whole[i * size:(i + 1) * size] for i in range(n)]

    def table(slots):
        return ws.stored_slot_table(ws.slot_offsets(slots), b''.join(slots))

    def wait_checked(k):
        end = time.time() + 60
        while not os.path.exists('%s.%d.checked' % (out, k)):
            if time.time() > end:
                say('TIMEOUT', k)
                sys.exit(1)
            time.sleep(0.01)

    def done(name, datagrams, held=-1, want=None, state='Connected'):
        step[0] += 1
        say('STEP', step[0], datagrams, held)
        wait_checked(step[0])
        base = '%s.%d' % (out, step[0])
        live = (open(base + '.record', 'rb').read(), open(base + '.slots', 'rb').read())
        seen = open(base + '.state').read().split(' ', 2)
        errors = []
        if want is not None:
            ws.check_record(errors, 'record', live[0], want[0])
            if live[1] != want[1]:
                got_offsets, got = ws.read_slot_table(ws.Reader(live[1]))
                want_offsets, wanted = ws.read_slot_table(ws.Reader(want[1]))
                def slot(offsets, data, k):
                    return data[offsets[k]:(offsets[k + 1] if k + 1 < len(offsets) else len(data))]
                for k in range(len(want_offsets)):
                    a = slot(got_offsets, got, k) if k < len(got_offsets) else b''
                    b = slot(want_offsets, wanted, k)
                    if a != b:
                        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
                        errors.append('slot %d: %d bytes, want %d; from byte %d %s, want %s' % (
                            k, len(a), len(b), at, a[at:at + 12].hex(), b[at:at + 12].hex()))
        elif len(live[0]) != ws.RECORD_SIZE:
            errors.append('record of %d bytes' % len(live[0]))
        if seen[0] != state:
            errors.append('client %s, want %s' % (' '.join(seen), state))
        cases[0] += 1
        say('CASE %s: %s' % (name, '; '.join(errors) if errors else 'ok'))

    def head(x, y, z):
        return ws.IDENTITY[:12] + [x, y, z, 1.0]

    def put_head(values, user, m):
        values['HeadTransform'][16 * user:16 * user + 16] = m

    def signed(colour):
        return struct.unpack('<i', struct.pack('<I', colour))[0]

    def strokes(x):
        return ws.s_list([(x, 0, 1, 1, 255, 0, 0, 255, 2.0)], lambda w: struct.pack('<8if', *w))

    # A whole snapshot in pieces, the last first: the slot named, the room
    # taken as it stands.
    v10 = ws.default_values()
    v10['SnapshotID'] = [10]
    put_head(v10, 2, head(1.0, 2.0, 3.0))
    v10['UserColors'][2] = signed(0xFF112233)
    slots10 = ws.default_slots()
    slots10[11] = ws.s_list(['' if k != 2 else 'teacher' for k in range(32)], ws.s_string)
    held = {10: (ws.raw_record(v10), table(slots10))}
    wait_checked(0)
    acknowledge()
    full = pieces(10, 0, *held[10])
    sent = send_all(full, list(reversed(range(len(full)))))
    done('whole snapshot, pieces last first', sent, want=held[10])

    # A delta on it in three pieces as 2, 0, 1.
    v11 = dict(v10, SnapshotID=[11], UserColors=list(v10['UserColors']))
    v11['UserColors'][3] = signed(0xFF445566)
    slots11 = list(slots10)
    slots11[13] = strokes(1)
    held[11] = (ws.raw_record(v11), table(slots11))
    acknowledge()
    delta = pieces(11, 10, op_patch(held[10][0], held[11][0]), op_patch(held[10][1], held[11][1]), 3)
    done('delta in three pieces as 2, 0, 1', send_all(delta, (2, 0, 1)), want=held[11])

    # A delta on the archived snapshot 10.
    v12 = dict(v10, SnapshotID=[12], HeadTransform=list(v10['HeadTransform']))
    put_head(v12, 4, head(-1.0, 0.5, 2.5))
    held[12] = (ws.raw_record(v12), table(slots10))
    acknowledge()
    sent = send_all(pieces(12, 10, op_patch(held[10][0], held[12][0]), op_patch(held[10][1], held[12][1])))
    done('delta on an archived base', sent, want=held[12])

    # A delta on a base the client never had changes nothing.
    acknowledge()
    sent = send_all(pieces(13, 99, op_patch(held[10][0], held[11][0]), op_patch(held[10][1], held[11][1])))
    done('delta on an unknown base', sent, want=held[12])

    # Two deltas in one frame: the second's strokes, then the first's.
    v14 = dict(v12, SnapshotID=[14])
    v15 = dict(v12, SnapshotID=[15])
    slots14, slots15 = list(slots10), list(slots10)
    slots14[13] = strokes(2)
    slots15[13] = strokes(3)
    held[14] = (ws.raw_record(v14), table(slots14))
    held[15] = (ws.raw_record(v15), table(slots15))
    acknowledge()
    sent = 0
    for number, base in ((14, 12), (15, 14)):
        sent += send_all(pieces(number, base, op_patch(held[base][0], held[number][0]),
                                op_patch(held[base][1], held[number][1])))
    both = list(slots15)
    both[13] = ws.s_list([(3, 0, 1, 1, 255, 0, 0, 255, 2.0), (2, 0, 1, 1, 255, 0, 0, 255, 2.0)],
                         lambda w: struct.pack('<8if', *w))
    done('two deltas in one frame', sent, want=(held[15][0], table(both)))
    last = (held[15][0], table(both))

    # TCP: a message cut inside its length, then inside its value; the rest
    # with a keep-alive and a second message in one piece.
    stream[0], _ = listener.accept()

    def message(user, x):
        return struct.pack('<QII', 80, ws.IDS['HeadTransform'], user) + struct.pack('<16f', *head(x, 0.0, 0.0))
    one, two = message(1, 7.0), message(2, 8.0)
    v = ws.unpack_raw(last[0])
    for held_after, piece in ((3, one[:3]), (33, one[3:33])):
        stream[0].sendall(piece)
        done('TCP message cut at %d' % held_after, 0, held_after, want=last)
    stream[0].sendall(one[33:] + bytes(8) + two)
    put_head(v, 1, head(7.0, 0.0, 0.0))
    put_head(v, 2, head(8.0, 0.0, 0.0))
    last = (ws.raw_record(v), last[1])
    done('TCP rest, keep-alive and a second message in one piece', 0, 0, want=last)

    # Every corpus file: its datagrams from the server's socket, sealed as
    # the server seals them (a refusal comes before there is a link, and
    # the joined client takes none), its 'T' pieces on the stream; the client
    # lives on, and the next whole snapshot is taken as it stands.
    def parts(name):
        return open(os.path.join(corpus, name), 'rb').read().split(b'\nORVFUZZ-FILE\n')
    number = 100
    for name in sorted(os.listdir(corpus)):
        acknowledge()
        datagrams = 0
        for p in parts(name):
            if p[:1] == b'T':
                try:
                    stream[0].sendall(p[1:])
                except OSError:
                    pass
            elif p:
                s.sendto(p if sw.kind_of(p) in (101, 102, 105) else link.seal(p), client)
                datagrams += 1
        time.sleep(0.2)  # the stream's bytes are there before the step
        done('corpus %s' % name, datagrams, -2)
        number += 1
        fresh = dict(v10, SnapshotID=[number])
        record = (ws.raw_record(fresh), table(slots10))
        acknowledge()
        done('whole snapshot after %s' % name, send_all(pieces(number, 0, *record)))
        # What the client said for the slot it held before still stood in
        # that frame; the next snapshot acknowledges it, and the client
        # speaks for the slot the snapshot named.
        acknowledge()
        number += 1
        record = (ws.raw_record(dict(v10, SnapshotID=[number])), table(slots10))
        done('the room after %s' % name, send_all(pieces(number, 0, *record)), want=record)
    say('CASES', cases[0])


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
    # The admitted keep talking, so that a slow machine (a sanitizer build
    # under load) drops none of them for silence while the crowd gathers.
    admitted, last_slots, members = 0, 0, []
    for n in range(32):
        c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c.bind(('127.0.0.1', 0))
        c.settimeout(10)
        c.sendto(sw.discovery(), server)
        d, _ = c.recvfrom(2048)
        name, challenge, digest, salt = sw.read_description(d)
        joiner = sw.Joiner(proof_key(code), challenge)
        c.sendto(joiner.keep_alive(), server)
        c.settimeout(5.0 if n < 31 else 2.0)
        try:
            d = joiner.link.open(c.recvfrom(2048)[0])
            if d is not None and sw.kind_of(d) == 100:
                admitted += 1
                last_slots = sw.fields(d)[6]
                members.append((c, joiner.link))
        except socket.timeout:
            pass
        for m, link in members:
            m.sendto(link.seal(datagram(100)), server)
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

    challenge = os.urandom(32)
    good = bad = 0
    try:
        while good + bad < wanted:
            d, client = s.recvfrom(2048)
            kind = sw.kind_of(d)
            if kind == 101:
                s.sendto(sw.description(b'peer-room', challenge, digest.encode(), salt), client)
            elif kind == 100:
                if sw.read_join(d, [('code', proof_key(code))]) and d[34:66] == challenge:
                    good += 1
                else:
                    bad += 1
        s.sendto(datagram(105, 1, sw.text(reason.encode())), client)
    except socket.timeout:
        pass
    say('PROOFS', good, bad)
    sys.exit(0)
if case == 'collect':
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'statesync'))
    import worldstate as ws
    digest, token, out, tcp_base = sys.argv[4], sys.argv[5], sys.argv[6], int(sys.argv[7])
    own = 5
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('127.0.0.1', port))
    s.settimeout(0.05)
    # The slot's stream port takes the client's connection and nothing more.
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', tcp_base + own))
    listener.listen(4)
    listener.setblocking(False)
    say('LISTENING')
    challenge = os.urandom(32)
    who, proved, groups, n, sequence, streams = '-', set(), {}, 0, [1000], []
    links = {}  # client -> (who, link)
    values = ws.default_values()
    slots = ws.default_slots()
    room = (ws.raw_record(values), ws.stored_slot_table(ws.slot_offsets(slots), b''.join(slots)))

    def admit(client, link):
        # A whole snapshot in pieces names the client's slot.
        sequence[0] += 1
        whole = struct.pack('<II', 0, len(room[0])) + room[0] + struct.pack('<I', len(room[1])) + room[1]
        count = -(-len(whole) // 1358)
        size = -(-len(whole) // count)
        for k in range(count):
            body = struct.pack('<II', own, sequence[0]) + whole[k * size:(k + 1) * size]
            s.sendto(link.seal(datagram(103, sequence[0], body, slots=1 << own, gid=k, gsize=count)), client)

    def keep(item):
        global n
        with open('%s.%d' % (out, n), 'wb') as f:
            f.write(item)
        n += 1
        return n - 1
    end = time.time() + 120
    while not os.path.exists(out + '.done') and time.time() < end:
        try:
            streams.append(listener.accept()[0])
        except BlockingIOError:
            pass
        try:
            d, client = s.recvfrom(4096)
        except socket.timeout:
            continue
        kind = sw.kind_of(d)
        if kind is None:
            continue
        if kind == 101:
            s.sendto(sw.description(b'peer-room', challenge, digest.encode(), salt), client)
            continue
        if client in links:
            d = links[client][1].open(d)
            if d is None:
                continue
        elif kind == 100:
            # The code proves by its derived key, the host token by itself.
            raw_token = bytes.fromhex(token[4:]) if token.startswith('hex:') else token.encode()
            found = sw.read_join(d, (('guest', proof_key(code)), ('host', raw_token)))
            if found:
                who = found[0]
                links[client] = found
                say('JOIN', who)
                admit(client, found[1])
            continue
        else:
            continue
        seq, ack, bits, kind, retries, t, slots, gid, gsize = sw.fields(d)
        who = links[client][0]
        if kind == 104:
            say('UPDATE', who, len(d))
            if gsize <= 1:
                say('WHOLE', who, len(d), keep(d[34:]))
            else:
                pieces = groups.setdefault(seq, {})
                pieces[gid] = d[34:]
                if len(pieces) == gsize:
                    item = pieces[0] + b''.join(pieces[k][4:] for k in range(1, gsize))
                    say('GROUP', who, gsize, keep(item))
                    del groups[seq]
    say('COLLECTED', n)
    sys.exit(0)
if case == 'drive':
    drive(sys.argv[4], sys.argv[5], int(sys.argv[6]), sys.argv[7])
    sys.exit(0)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
# ORV_PEER_PORT fixes the own port, as a client with a set local port has.
s.bind(('127.0.0.1', int(os.environ.get('ORV_PEER_PORT', '0'))))
s.settimeout(10)
JOINING = ('good', 'follow', 'watch', 'items', 'image', 'stall', 'flood')
if case in JOINING:
    # As the engine does, the proof goes again until it is answered: its one
    # reply is a datagram that a socket full of an earlier session's
    # snapshots may drop. Each attempt answers a fresh challenge.
    for attempt in range(4):
        d = join(code, discover(s, code))
        drain(s)
        s.sendto(d, server)
        if answer(s, len(d), quiet=attempt < 3):
            break
elif case == 'wrong':
    d = join(code + 'x', discover(s, code))
elif case == 'stolen':
    # The challenge another endpoint was given proves nothing from this one.
    other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other.bind(('127.0.0.1', 0))
    other.settimeout(10)
    d = join(code, discover(other, code))
elif case == 'none':
    d = join(code, bytes(32))
elif case == 'short':
    d = datagram(100, 0, bytes(32))
else:  # bare: a keep-alive without any proof
    discover(s, code)
    d = datagram(100)
if case not in JOINING:
    s.sendto(d, server)
    answer(s, len(d))
link = joined[0].link if joined[0] else None
if case == 'good':
    say('PORT', s.getsockname()[1])
    say('PROVED', joined[0].challenge.hex(), salt.hex(), joined[0].nonce.hex())
if case == 'items':
    # Each further argument: the hex bytes of one update datagram's items.
    for n, body in enumerate(sys.argv[4:]):
        s.sendto(link.seal(datagram(104, n + 1, bytes.fromhex(body))), server)
        time.sleep(0.05)
    time.sleep(0.3)
    say('SENT', len(sys.argv) - 4)


def first_slot(s):
    # The own slot: the first word of every snapshot datagram the join's
    # link opens.
    s.settimeout(2.0)
    while True:
        d = link.open(s.recvfrom(2048)[0])
        if d is not None and sw.kind_of(d) == 103:
            return struct.unpack_from('<I', d, 34)[0]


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
    last_seq = -1
    sent = 1
    # watch NAMES SECONDS: until each of the comma-separated names stands at
    # a slot with its head placed ("SEEN"), else "UNSEEN" after SECONDS.
    watched = sys.argv[4].split(',') if case == 'watch' else []
    end = time.time() + (float(sys.argv[5]) if case == 'watch' else 2.0)
    s.settimeout(0.5)
    while time.time() < end:
        try:
            d = link.open(s.recvfrom(2048)[0])
        except socket.timeout:
            continue
        if d is None:
            continue
        seq, ack, bits, kind, retries, t, slots, gid, gsize = sw.fields(d)
        if kind == 104:
            item, user = struct.unpack_from('<II', d, 34)
            voice.add((item, user, gsize, len(d)))
            continue
        if kind != 103:
            continue
        last_seq = seq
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
        if base == 0:
            record, table = a, b
            full += 1
        elif base in held:
            record, table = apply_patch(held[base][0], a), apply_patch(held[base][1], b)
            delta += 1
        else:
            continue
        if last is None:
            say('FIRST', seq, gsize, base, la)
        assert struct.unpack_from('<I', record, 0)[0] == number
        held[number] = (record, table)
        last = number
        # Acknowledge through an update datagram without items.
        s.sendto(link.seal(datagram(104, sent, b'', seq)), server)
        sent += 1
        if watched and both_seen(record, table, watched):
            say('SEEN')
            sys.exit(0)
    if watched:
        say('UNSEEN')
        sys.exit(1)
    say('SNAPSHOTS', full, delta)
    say('LAST', last_seq)
    say('VOICE', *(sorted('%d/%d/%d/%d' % v for v in voice) or ['none']))
    with open(sys.argv[4] + '.record', 'wb') as f:
        f.write(held[last][0])
    with open(sys.argv[4] + '.slots', 'wb') as f:
        f.write(held[last][1])
if case == 'image':
    tcp_base, image, out, seconds = int(sys.argv[4]), sys.argv[5], sys.argv[6], float(sys.argv[7])
    own_slot = first_slot(s)
    t = socket.create_connection(('127.0.0.1', tcp_base + own_slot), timeout=5)
    # The link's first message proves the join again.
    t.sendall(joinkeys.slot_greeting(proof_key(code), joined[0].challenge, own_slot))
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
        s.sendto(link.seal(datagram(100, sent)), server)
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
if case == 'stall':
    # Links its slot with a small receive buffer and never reads it; keeps
    # the join alive meanwhile. "CLOSED" once the server ended the link,
    # "OPEN" if it still stands after SECONDS.
    tcp_base, seconds = int(sys.argv[4]), float(sys.argv[5])
    own_slot = first_slot(s)
    t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    t.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    t.connect(('127.0.0.1', tcp_base + own_slot))
    t.sendall(joinkeys.slot_greeting(proof_key(code), joined[0].challenge, own_slot))
    say('LINKED', own_slot)
    end = time.time() + seconds
    sent = 10
    closed = False
    while time.time() < end and not closed:
        s.sendto(link.seal(datagram(100, sent)), server)
        sent += 1
        drain(s)
        closed = t.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0
        if not closed:
            try:
                closed = t.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b''
            except BlockingIOError:
                pass
            except OSError:
                closed = True
        time.sleep(0.1)
    say('CLOSED' if closed else 'OPEN')
if case == 'flood':
    # Update datagrams of an item no build knows, sealed by the join's link,
    # some 50,000 a second (25 times what a client may send), for SECONDS:
    # "FLOODED <n>".
    seconds = float(sys.argv[4])
    body = struct.pack('<I', 0x7ffffff0) + bytes(8)
    end = time.time() + seconds
    n = 0
    s.setblocking(False)
    while time.time() < end:
        for _ in range(200):
            n += 1
            try:
                s.sendto(link.seal(datagram(104, n, body)), server)
            except BlockingIOError:
                pass
        drain(s)
        s.setblocking(False)
        time.sleep(0.004)
    say('FLOODED', n)
