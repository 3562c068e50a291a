"""The engine's keystream scrambler, written apart from the engine: bytes
XORed with the stream of xorshift128+ whose state is XXH64 of the key under
two seeds. The same call scrambles and unscrambles.

Usage: keystream.py FILE KEY SEED0 SEED1 [LENGTH]
       writes the first LENGTH (default all) bytes of FILE, unscrambled, to
       standard output
"""
import sys

import xxhash

MASK = (1 << 64) - 1


def scramble(data, key, seed0, seed1):
    s0 = xxhash.xxh64_intdigest(key.encode(), seed=seed0)
    s1 = xxhash.xxh64_intdigest(key.encode(), seed=seed1)
    out = bytearray(data)
    for word in range((len(out) + 7) // 8):
        a, b = s0, s1
        s0 = b
        a ^= (a << 23) & MASK
        s1 = a ^ b ^ (a >> 17) ^ (b >> 26)
        k = (s1 + b) & MASK
        for j in range(8):
            if 8 * word + j < len(out):
                out[8 * word + j] ^= (k >> (8 * j)) & 0xFF
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    if len(sys.argv) > 5:
        data = data[: int(sys.argv[5])]
    sys.stdout.buffer.write(scramble(data, sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
