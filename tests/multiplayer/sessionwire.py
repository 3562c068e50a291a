"""The session datagrams of docs/sessions.md for the test peers: the head,
discoveries and descriptions, and the two ends of a join (its proof and the
link that seals every datagram after it)."""
import os
import struct
import time

import joinkeys

HEAD = '<4sIIIBBQIHH'
HEAD_SIZE = 34
DISCOVERY_SIZE = 1400
JOIN_BODY = 32 + 16 + 32  # challenge, client nonce, proof


def datagram(kind, sequence=0, body=b'', ack=0, bits=0, slots=0, gid=0, gsize=1):
    return struct.pack(HEAD, b'ov01', sequence, ack, bits, kind, 0, int(time.time()), slots, gid, gsize) + body


def fields(d):
    """(sequence, ack, bits, kind, retries, time, slots, groupID, groupSize)."""
    return struct.unpack_from(HEAD, d)[1:]


def kind_of(d):
    return d[16] if len(d) >= HEAD_SIZE and d[:4] == b'ov01' else None


def discovery():
    """A discovery, padded so that the server's answer is never larger."""
    d = datagram(101)
    return d + bytes(DISCOVERY_SIZE - len(d))


def text(b):
    return struct.pack('<i', len(b)) + b


def string_at(data, at):
    n, = struct.unpack_from('<i', data, at)
    return data[at + 4:at + 4 + n], at + 4 + n


def description(name, challenge, digest, salt):
    return datagram(102, 0, text(name) + text(challenge) + text(digest) + text(salt))


def read_description(d):
    """(name, challenge, processor hash, salt) of a server's description."""
    name, at = string_at(d, HEAD_SIZE)
    challenge, at = string_at(d, at)
    digest, at = string_at(d, at)
    salt, at = string_at(d, at)
    return name, challenge, digest, salt


class Joiner:
    """A client's end of one join: its own nonce, the proof for the server's
    challenge, and the link the proof gives."""

    def __init__(self, key, challenge):
        self.challenge = challenge
        self.nonce = os.urandom(16)
        self.proof = joinkeys.join_proof(key, challenge, self.nonce)
        self.link = joinkeys.Link(key, challenge, self.nonce)

    def body(self):
        return self.challenge + self.nonce + self.proof

    def keep_alive(self, sequence=0):
        """The joining keep-alive, sealed."""
        return self.link.seal(datagram(100, sequence, self.body()))


def read_join(d, keys):
    """A server's end of a joining keep-alive: (name of the key that proves
    it, its link) for the first of the (name, key) pairs whose proof it
    carries and whose link opens it; None otherwise."""
    if len(d) != HEAD_SIZE + JOIN_BODY + joinkeys.TRAILER:
        return None
    body = d[HEAD_SIZE:HEAD_SIZE + JOIN_BODY]
    challenge, nonce, proof = body[:32], body[32:48], body[48:]
    for name, key in keys:
        if joinkeys.join_proof(key, challenge, nonce) == proof:
            link = joinkeys.Link(key, challenge, nonce, end='server')
            if link.open(d) is not None:
                return name, link
    return None
