"""The usage log as an independent program reads and writes it: JSON text
XORed with the keystream of xorshift128+ seeded by XXH64 of the key under two
seeds.

Usage: usagelog.py read PATH KEY SEED0 SEED1
           prints the log's JSON (keys sorted), or "unreadable"
       usagelog.py write PATH KEY SEED0 SEED1 TEXT
           writes TEXT scrambled (mode 0644)
       usagelog.py old PATH KEY SEED0 SEED1 COUNT
           writes a log of COUNT sessions, "license" "old-<i>"
       usagelog.py body HEX
           the JSON of a report's body: one line per session, its keys
"""
import json
import os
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


def write(path, key, seed0, seed1, text):
    with open(path, "wb") as out:
        out.write(scramble(text.encode(), key, seed0, seed1))
    os.chmod(path, 0o644)


def main():
    command = sys.argv[1]
    if command == "body":
        log = json.loads(bytes.fromhex(sys.argv[2]).decode())
        for session in log["sessions"]:
            print(",".join(sorted(session)))
        return
    path, key, seed0, seed1 = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    if command == "read":
        try:
            with open(path, "rb") as source:
                log = json.loads(scramble(source.read(), key, seed0, seed1).decode())
            print(json.dumps(log, sort_keys=True))
        except ValueError:
            print("unreadable")
    elif command == "write":
        write(path, key, seed0, seed1, sys.argv[6])
    elif command == "old":
        sessions = [{"license": "old-%d" % i, "build": i, "timestamp": "2020-01-01T00:00:00Z",
                     "runtime": 1.5, "logtimes": {}, "events": {"n": i}} for i in range(int(sys.argv[6]))]
        write(path, key, seed0, seed1, json.dumps({"sessions": sessions}, indent=3))


if __name__ == "__main__":
    main()
