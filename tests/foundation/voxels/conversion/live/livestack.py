# The voxels a live project should hold, from its block file and the
# sources of its time points: time point t holds the source of the time point
# whose root record its index entry points at (itself, or for a skipped time
# point the one it repeats).
#
#   livestack.py FILE OUT.npy SOURCE0.npy SOURCE1.npy ...
#
# Each SOURCE is (z, y, x, channels), or (1, z, y, x, channels); A.npy+B.npy
# joins the channels of several files. OUT becomes (frames, z, y, x,
# channels).
# Prints the repeated time points, "repeats: 1 2 ...".
import struct
import sys

import numpy as np

path, out = sys.argv[1], sys.argv[2]
sources = sys.argv[3:]
data = open(path, 'rb').read()
bx, by, bz, frames, height, channels, dtype = struct.unpack_from('<7i', data, 8)
assert data[-4:] == b'INDX', 'no index at the end'
table, = struct.unpack_from('<Q', data, len(data) - 12)
size, per_frame, n = struct.unpack_from('<3i', data, table)
offsets = struct.unpack_from('<%dQ' % n, data, table + 12)


def load(names):
    parts = [np.load(name) for name in names.split('+')]
    return np.concatenate([a.reshape(a.shape[-4:]) for a in parts], axis=3)


stack, repeats = [], []
for t in range(frames):
    owner = struct.unpack_from('<I4i', data, offsets[t * per_frame])[2]
    if owner != t:
        repeats.append(t)
    stack.append(load(sources[owner]))
np.save(out, np.stack(stack))
print('repeats:', ' '.join(str(t) for t in repeats))
