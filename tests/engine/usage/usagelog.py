"""The usage log as an independent program reads and writes it: JSON text
scrambled with the keystream of tests/common/keystream.py.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "common"))
from keystream import scramble  # noqa: E402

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
