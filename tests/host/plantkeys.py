"""Plants a key-frame sequence into a project's store, as the key-frame tool
stores it: the world states by the state tests' own writer.

Usage: plantkeys.py PROJECT.ovm KEYS

KEYS is JSON, one [start ms, hold ms, x m] a key: the project placed at x,
the head where it sees it. Prints "ok"."""
import json
import os
import struct
import sys

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
sys.path.insert(0, os.path.join(TESTS, 'projectfileio', 'project'))
sys.path.insert(0, os.path.join(TESTS, 'statesync'))
import annotationstore  # noqa: E402
import worldstate as ws  # noqa: E402

keys = json.loads(sys.argv[2])
out = struct.pack('<i', len(keys))
for start, hold, x in keys:
    v = ws.default_values()
    s = 0.02
    v['ProjectTransformation'] = [s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, x, 0.6, 1.5, 1]
    # Turned a quarter about x: the head looks along +y, at the volume.
    head = [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 1.5, 1]
    v['HeadTransform'] = head + v['HeadTransform'][16:]
    out += struct.pack('<i', start) + ws.stored_state(v, ws.default_slots()) + struct.pack('<i', hold)
annotationstore.pack_archive(sys.argv[1], {b'default::worldStateTrack': out}, update=True)
print('ok')
