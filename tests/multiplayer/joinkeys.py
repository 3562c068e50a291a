"""The keys of a session's access code, written from the join protocol of
docs/sessions.md with libsodium's Argon2id and XChaCha20 (through ctypes) and
python's hmac, for the test peers and the tests' expectations.

Usage: joinkeys.py keys CODE SALTHEX         prints "<proof key hex> <voice key hex>"
       joinkeys.py proof CODE SALTHEX CHALLENGEHEX NONCEHEX
                                             prints the join proof's hex
       joinkeys.py greeting CODE SALTHEX NONCEHEX SLOT  prints a slot link's
                                                  first message in hex
"""
import ctypes
import hashlib
import hmac
import struct
import sys

PASSES, MEMORY = 3, 64 << 20
_sodium = None
_cache = {}


def _lib():
    global _sodium
    if _sodium is None:
        _sodium = ctypes.CDLL('libsodium.so.23')
        assert _sodium.sodium_init() >= 0
        _sodium.crypto_pwhash.argtypes = [ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_char_p, ctypes.c_ulonglong,
                                          ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_size_t, ctypes.c_int]
        _sodium.crypto_stream_xchacha20_xor.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulonglong,
                                                        ctypes.c_char_p, ctypes.c_char_p]
    return _sodium


def derive(code, salt):
    """(proof key, voice key) bytes of the code (str or bytes) under the
    16-byte salt."""
    raw = code.encode() if isinstance(code, str) else code
    if (raw, salt) in _cache:
        return _cache[(raw, salt)]
    assert len(salt) == 16
    out = ctypes.create_string_buffer(32)
    # 2: crypto_pwhash_ALG_ARGON2ID13
    assert _lib().crypto_pwhash(out, 32, raw, len(raw), salt, PASSES, MEMORY, 2) == 0
    master = out.raw
    keys = (hmac.new(master, b'orvane join proof', hashlib.sha256).digest(),
            hmac.new(master, b'orvane session voice', hashlib.sha256).digest())
    _cache[(raw, salt)] = keys
    return keys


def join_proof(key, challenge, client_nonce):
    return hmac.new(key, challenge + client_nonce, hashlib.sha256).digest()


TRAILER = 40  # a sealed datagram's 8-byte number and 32-byte tag


class Link:
    """One joined client's datagrams as either end seals and opens them: the
    keys HMAC-SHA256 of a label, the challenge and the client's nonce under
    the proof key; the tag HMAC-SHA512 cut to 32 bytes (libsodium's
    crypto_auth) of the content and the number."""

    def __init__(self, key, challenge, client_nonce, end='client'):
        to_server = hmac.new(key, b'orvane to server' + challenge + client_nonce, hashlib.sha256).digest()
        to_client = hmac.new(key, b'orvane to client' + challenge + client_nonce, hashlib.sha256).digest()
        self.send_key, self.receive_key = (to_server, to_client) if end == 'client' else (to_client, to_server)
        self.sent = 0
        self.taken = set()

    @staticmethod
    def tag(key, signed):
        return hmac.new(key, signed, hashlib.sha512).digest()[:32]

    def seal(self, content, number=None):
        if number is None:
            number, self.sent = self.sent, self.sent + 1
        signed = content + struct.pack('<Q', number)
        return signed + self.tag(self.send_key, signed)

    def open(self, data):
        """The content of a datagram sealed by the other end, each number
        once; None otherwise."""
        if len(data) < TRAILER or not hmac.compare_digest(self.tag(self.receive_key, data[:-32]), data[-32:]):
            return None
        number, = struct.unpack_from('<Q', data, len(data) - TRAILER)
        if number in self.taken:
            return None
        self.taken.add(number)
        return data[:-TRAILER]


def join_prefix(challenge):
    """The voice nonces' prefix of a client's blocks under its join."""
    return hmac.new(challenge, b'orvane voice', hashlib.sha256).digest()[:16]


RELAY_PREFIX = bytes(16)


def voice_xor(key, prefix, slot, number, data):
    """XChaCha20 of the block under the nonce prefix, slot and number."""
    out = ctypes.create_string_buffer(len(data))
    nonce = prefix + struct.pack('<II', slot, number)
    assert _lib().crypto_stream_xchacha20_xor(out, data, len(data), nonce, key) == 0
    return out.raw


def slot_proof(key, nonce, slot):
    return hmac.new(key, b'slot' + nonce + struct.pack('<I', slot), hashlib.sha256).digest()


def slot_greeting(key, nonce, slot):
    """The first message of a slot's TCP link."""
    return struct.pack('<QI', 44, 1) + slot_proof(key, nonce, slot)


if __name__ == '__main__':
    if sys.argv[1] == 'keys':
        proof, voice = derive(sys.argv[2], bytes.fromhex(sys.argv[3]))
        print(proof.hex(), voice.hex())
    elif sys.argv[1] == 'proof':
        proof, _ = derive(sys.argv[2], bytes.fromhex(sys.argv[3]))
        print(join_proof(proof, bytes.fromhex(sys.argv[4]), bytes.fromhex(sys.argv[5])).hex())
    elif sys.argv[1] == 'greeting':
        proof, _ = derive(sys.argv[2], bytes.fromhex(sys.argv[3]))
        print(slot_greeting(proof, bytes.fromhex(sys.argv[4]), int(sys.argv[5])).hex())
