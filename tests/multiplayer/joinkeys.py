"""The keys of a session's access code, written from the join protocol of
docs/sessions.md with libsodium's Argon2id (through ctypes) and python's
hmac, for the test peers and the tests' expectations.

Usage: joinkeys.py keys CODE SALTHEX         prints "<proof key hex> <voice key>"
       joinkeys.py proof CODE SALTHEX NONCEHEX  prints the join proof's hex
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
    return _sodium


def derive(code, salt):
    """(proof key bytes, voice key text) of the code (str or bytes) under the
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
            hmac.new(master, b'orvane session voice', hashlib.sha256).hexdigest())
    _cache[(raw, salt)] = keys
    return keys


def join_proof(key, nonce):
    return hmac.new(key, nonce, hashlib.sha256).digest()


def slot_proof(key, nonce, slot):
    return hmac.new(key, b'slot' + nonce + struct.pack('<I', slot), hashlib.sha256).digest()


def slot_greeting(key, nonce, slot):
    """The first message of a slot's TCP link."""
    return struct.pack('<QI', 44, 1) + slot_proof(key, nonce, slot)


if __name__ == '__main__':
    if sys.argv[1] == 'keys':
        proof, voice = derive(sys.argv[2], bytes.fromhex(sys.argv[3]))
        print(proof.hex(), voice)
    elif sys.argv[1] == 'proof':
        proof, _ = derive(sys.argv[2], bytes.fromhex(sys.argv[3]))
        print(join_proof(proof, bytes.fromhex(sys.argv[4])).hex())
    elif sys.argv[1] == 'greeting':
        proof, _ = derive(sys.argv[2], bytes.fromhex(sys.argv[3]))
        print(slot_greeting(proof, bytes.fromhex(sys.argv[4]), int(sys.argv[5])).hex())
