"""Replays mask edits on a 16-bit block in numpy and compares the block the
GPU pass left (raw u16, x fastest).

maskedit.py RAW SX SY SZ JSON: JSON holds bbMin, bbMax, roiMin, roiMax
(reference-box relative), extent (the reference box's, volume units) and ops:
["sphere"|"cube", cx, cy, cz, r, id] paints, ["erase", cx, cy, cz, r] empties
a sphere, ["clear", id] clears, ["merge", first, second] turns second into
first.
"""
import json
import sys

import numpy as np


def main():
    raw, sx, sy, sz, spec = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), json.loads(sys.argv[5])
    got = np.fromfile(raw, dtype='<u2')
    if got.size != sx * sy * sz:
        print('block holds %d voxels, not %d' % (got.size, sx * sy * sz))
        return 1
    got = got.reshape(sz, sy, sx)
    size = np.array([sx, sy, sz], dtype=np.float64)
    z, y, x = np.meshgrid(np.arange(sz), np.arange(sy), np.arange(sx), indexing='ij')
    t = (np.stack([x, y, z], axis=-1) + 0.5) / size
    lo, hi = np.array(spec['bbMin']), np.array(spec['bbMax'])
    rel = lo + (hi - lo) * t
    pos = rel * np.array(spec['extent'])
    in_roi = np.all((rel >= np.array(spec['roiMin'])) & (rel <= np.array(spec['roiMax'])), axis=-1)
    want = np.zeros((sz, sy, sx), dtype=np.uint16)
    for op in spec['ops']:
        if op[0] == 'clear':
            want[want == op[1]] = 0
            continue
        if op[0] == 'merge':
            want[(want == op[2]) & (want != 0)] = op[1]
            continue
        d = pos - np.array(op[1:4])
        r = op[4]
        if op[0] in ('sphere', 'erase'):
            measure, limit = np.sum(d * d, axis=-1), r * r
        else:
            measure, limit = np.max(np.abs(d), axis=-1), r
        if np.any(np.abs(measure - limit) < 1e-3):
            print('a voxel centre lies on the brush surface: move the brush')
            return 1
        want[(measure <= limit) & in_roi] = 0 if op[0] == 'erase' else op[5]
    if not np.any(want):
        print('the fixture paints nothing')
        return 1
    bad = np.argwhere(got != want)
    if bad.size:
        print('%d voxels differ, first (z, y, x) %s: got %d, want %d; ids found %s' %
              (len(bad), tuple(bad[0]), got[tuple(bad[0])], want[tuple(bad[0])], np.unique(got).tolist()))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
