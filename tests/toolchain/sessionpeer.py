"""Participants of a session on 127.0.0.1 for the session tools' tests.

Usage: sessionpeer.py PORT CODE FOLDER SLOT...
Joins the session server on PORT with the access code's proof, one endpoint
after another, until endpoints stand at each wanted SLOT; the others fall
silent (the server drops them). Prints "JOINED <slot>..." and then keeps the
wanted ones alive, acknowledging and decoding every snapshot (whole or
delta) and gathering relayed voice. Commands are lines appended to
FOLDER/commands; each answers with one line:
  send SLOT HEX                 one update datagram with these items: "SENT"
  wait SLOT FIELD INDEX WANT S  until the record's field element equals WANT
                                (a number): "WAIT <field> <index> ok|timeout
                                <value>"
  names SLOT                    "NAMES <hex of each slot's name, '-' empty>..."
  watch SLOT FIELD              counts the field's changes from now: "WATCHING"
  changes SLOT FIELD            "CHANGES <field> <n> <last value>"
  text SLOT INDEX HEX S         until the slot table's text INDEX has these
                                bytes ('-' empty): "TEXT <index> ok|timeout <hex>"
  gone SLOT USER S              until the server's slot bits lack USER:
                                "GONE <user> ok|timeout"
  voice SLOT USER TIME S OUT    until voice of USER stamped TIME arrives, its
                                samples (decrypted with the session's voice
                                key) into OUT: "VOICE ok|timeout <bytes>"
  quit                          "BYE"
"""
import os
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'statesync'))
sys.path.insert(0, os.path.join(HERE, '..', 'multiplayer'))
import worldstate as ws  # noqa: E402
from bdelta_decode import apply_patch  # noqa: E402
import joinkeys  # noqa: E402
import sessionwire as sw  # noqa: E402
from sessionwire import HEAD, datagram, string_at  # noqa: E402


def say(*words):
    print(*words, flush=True)


class Peer:
    def __init__(self, server, code):
        self.server = server
        self.s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.s.bind(('127.0.0.1', 0))
        self.s.settimeout(5)
        self.s.sendto(sw.discovery(), server)
        d, _ = self.s.recvfrom(2048)
        _, challenge, _, salt = sw.read_description(d)
        key, self.voice_key = joinkeys.derive(code, salt)
        joiner = sw.Joiner(key, challenge)
        self.link = joiner.link
        self.s.sendto(joiner.keep_alive(), server)
        self.slot = None
        self.sent = 1
        self.held = {}
        self.groups = {}
        self.record = None
        self.table = None
        self.slots = 0
        self.voice = {}
        self.voice_groups = {}
        self.watched = {}

    def first_slot(self):
        end = time.time() + 5
        while self.slot is None and time.time() < end:
            self.take(0.2)
        return self.slot

    def take(self, timeout):
        self.s.settimeout(timeout)
        try:
            d = self.link.open(self.s.recvfrom(4096)[0])
        except socket.timeout:
            return False
        if d is None or len(d) < 34 or d[:4] != b'ov01':
            return True
        seq, ack, bits, kind, retries, t, slots, gid, gsize = struct.unpack_from(HEAD, d)[1:]
        if kind == 104 and len(d) >= 42:
            item, user = struct.unpack_from('<II', d, 34)
            if item == 400:
                pieces = self.voice_groups.setdefault((seq, user), {})
                pieces[gid] = d[42:]
                if len(pieces) == gsize:
                    stream = b''.join(pieces[i] for i in range(gsize))
                    stamp, count, number = struct.unpack_from('<dII', stream, 0)
                    self.voice[user] = (stamp, joinkeys.voice_xor(self.voice_key, joinkeys.RELAY_PREFIX, user, number,
                                                                  stream[16:12 + count]))
                    del self.voice_groups[(seq, user)]
            return True
        if kind != 103:
            return True
        self.slots = slots
        slot, number = struct.unpack_from('<II', d, 34)
        self.slot = slot
        pieces = self.groups.setdefault(number, {})
        pieces[gid] = d[42:]
        if len(pieces) < gsize:
            return True
        stream = b''.join(pieces[i] for i in range(gsize))
        del self.groups[number]
        base, la = struct.unpack_from('<II', stream, 0)
        a = stream[8:8 + la]
        lb, = struct.unpack_from('<I', stream, 8 + la)
        b = stream[12 + la:12 + la + lb]
        if base == 0:
            record, table = a, b
        elif base in self.held:
            record, table = apply_patch(self.held[base][0], a), apply_patch(self.held[base][1], b)
        else:
            return True
        self.held[number] = (record, table)
        for old in [k for k in self.held if k < number - 64]:
            del self.held[old]
        self.record, self.table = record, table
        for name, (count, last) in list(self.watched.items()):
            now = self.field(name)
            if now != last:
                self.watched[name] = (count + 1, now)
        self.send(datagram(104, self.sent, b'', seq))
        return True

    def send(self, d):
        self.s.sendto(self.link.seal(d), self.server)
        self.sent += 1

    def keep_alive(self):
        self.send(datagram(100, self.sent))

    def field(self, name):
        if self.record is None:
            return None
        _, offset, fmt, count = ws.FIELD[name][:4]
        size = ws.element_size(fmt)
        return tuple(struct.unpack_from('<' + fmt, self.record, offset + i * size)[0] for i in range(count))

    def slot_value(self, index):
        count, = struct.unpack_from('<Q', self.table, 0)
        offsets = struct.unpack_from('<%dQ' % count, self.table, 8)
        return self.table[16 + 8 * count:], offsets[index]

    def text(self, index):
        if self.table is None:
            return None
        body, at = self.slot_value(index)
        return string_at(body, at)[0]

    def names(self):
        if self.table is None:
            return []
        body, at = self.slot_value(11)
        n, = struct.unpack_from('<i', body, at)
        at += 4
        out = []
        for _ in range(n):
            text, at = string_at(body, at)
            out.append(text)
        return out


def main(argv):
    port, code, folder = int(argv[0]), argv[1], argv[2]
    wanted = [int(a) for a in argv[3:]]
    server = ('127.0.0.1', port)
    live, silent = {}, []
    for _ in range(40):
        if len(live) == len(wanted):
            break
        peer = Peer(server, code)
        slot = peer.first_slot()
        if slot in wanted and slot not in live:
            live[slot] = peer
        else:
            silent.append(peer)
        for p in live.values():
            p.keep_alive()
    say('JOINED', *sorted(live))
    commands = os.path.join(folder, 'commands')
    done_lines = 0
    pending = []
    last_alive = 0.0
    while True:
        now = time.time()
        if now - last_alive > 0.02:
            for p in live.values():
                p.keep_alive()
            last_alive = now
        for p in live.values():
            while p.take(0.002):
                pass
        lines = open(commands).read().split('\n') if os.path.exists(commands) else []
        complete = lines[:-1]
        for line in complete[done_lines:]:
            words = line.split()
            if not words:
                continue
            if words[0] == 'quit':
                say('BYE')
                return
            p = live[int(words[1])]
            if words[0] == 'send':
                p.send(datagram(104, p.sent, bytes.fromhex(words[2])))
                say('SENT')
            elif words[0] == 'names':
                say('NAMES', *[n.hex() if n else '-' for n in p.names()])
            elif words[0] == 'watch':
                p.watched[words[2]] = (0, p.field(words[2]))
                say('WATCHING')
            elif words[0] == 'changes':
                count, last = p.watched.get(words[2], (0, None))
                say('CHANGES', words[2], count, ' '.join(repr(v) for v in (last or ())))
            else:
                pending.append((words, now + float(words[-2 if words[0] == 'voice' else -1])))
        done_lines = max(done_lines, len(complete))
        kept = []
        for words, deadline in pending:
            p = live[int(words[1])]
            late = time.time() > deadline
            if words[0] == 'wait':
                name, index, want = words[2], int(words[3]), float(words[4])
                value = p.field(name)
                got = None if value is None else float(value[index])
                if got is not None and abs(got - want) <= 1e-9 * max(1.0, abs(want)):
                    say('WAIT', name, index, 'ok', repr(value[index]))
                elif late:
                    say('WAIT', name, index, 'timeout', repr(None if value is None else value[index]))
                else:
                    kept.append((words, deadline))
            elif words[0] == 'text':
                want = b'' if words[3] == '-' else bytes.fromhex(words[3])
                got = p.text(int(words[2]))
                shown = '-' if not got else got.hex()
                if got == want:
                    say('TEXT', words[2], 'ok', shown)
                elif late:
                    say('TEXT', words[2], 'timeout', shown)
                else:
                    kept.append((words, deadline))
            elif words[0] == 'gone':
                user = int(words[2])
                if not p.slots & (1 << user):
                    say('GONE', user, 'ok')
                elif late:
                    say('GONE', user, 'timeout')
                else:
                    kept.append((words, deadline))
            elif words[0] == 'voice':
                user, stamp = int(words[2]), float(words[3])
                if user in p.voice and p.voice[user][0] == stamp:
                    with open(words[5], 'wb') as f:
                        f.write(p.voice[user][1])
                    say('VOICE', 'ok', len(p.voice[user][1]))
                elif late:
                    say('VOICE', 'timeout', 0)
                else:
                    kept.append((words, deadline))
        pending = kept


main(sys.argv[1:])
