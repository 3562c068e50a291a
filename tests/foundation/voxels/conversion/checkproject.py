# Checks a converted project file against the source voxels, with numpy only:
# the header, every block of every level and time point. Level 0 is the
# image; level d + 1 is level d halved: the rounded average of 2 x 2 x 2
# voxels ((sum + 4) >> 3), or for masks the label that first reaches the
# highest count, where a level with an odd extent repeats its last voxel
# along that axis (the odd sample beyond the image is left out). The blocks
# of each depth are that level padded with zeros to whole blocks.
#
#   checkproject.py FILE SOURCE.npy BLOCKX BLOCKY BLOCKZ HEIGHT [mask]
#                   [level DEPTH RAW]...
#
# SOURCE.npy: (frames, z, y, x, channels). Each "level DEPTH RAW" names the
# bytes of a whole level of the first time point as read back by the engine
# (rows padded to four bytes), compared with the blocks of that depth side
# by side. Each "fragment T FRAGMENT.npy M0 ... M15" (the fragment as
# (z, y, x, channels); the 4 x 4 transform of fragment voxel coordinates to
# project voxel coordinates, column by column) pastes the fragment into time
# point T after the conversion, in the order given: every leaf that the
# fragment's box overlaps by at least a voxel takes the box's voxels, which
# are the fragment itself for a pure translation, else the project's voxels
# in which each voxel p whose inverse-transformed centre q = inverse(M) (p +
# 0.5, 1) lies inside the fragment takes the fragment voxel at floor(q); for
# quarter turns with whole-voxel shifts the box is also checked by sending
# every fragment voxel forward to its place, so no fragment voxel is lost; the parents
# above those leaves are then rebuilt from their children side by side by
# plain halving, without borders.
# Prints "ok" or the problems.
import struct
import sys

import lz4.block
import numpy as np

START, END = 0x75677666, 0x46687869
TYPES = {np.dtype(np.uint8): 0, np.dtype(np.uint16): 1, np.dtype(np.uint32): 2}

path, source = sys.argv[1], sys.argv[2]
want_block = tuple(int(v) for v in sys.argv[3:6])
want_height = int(sys.argv[6])
rest = sys.argv[7:]
mask = bool(rest) and rest[0] == 'mask'
if mask:
    rest = rest[1:]
levels, fragments = [], []
i = 0
while i < len(rest):
    if rest[i] == 'level':
        levels.append((int(rest[i + 1]), rest[i + 2]))
        i += 3
    elif rest[i] == 'fragment':
        matrix = np.array([float(v) for v in rest[i + 3:i + 19]]).reshape(4, 4).T
        fragments.append((int(rest[i + 1]), np.load(rest[i + 2]), matrix))
        i += 19
    else:
        sys.exit('unknown argument %s' % rest[i])
src = np.load(source)
frames, sz, sy, sx, nc = src.shape
problems = []

data = open(path, 'rb').read()
bx, by, bz, hframes, height, channels, dtype = struct.unpack_from('<7i', data, 8)
if data[:4] != (bytes([0x6D, 0x8A, 0xDA, 0x5E]) if mask else b'orva'):
    problems.append('magic %s' % data[:4].hex())
if ((bx, by, bz), height) != (want_block, want_height):
    problems.append('block %s height %d, expected %s height %d' % ((bx, by, bz), height, want_block, want_height))
if (hframes, channels, dtype) != (frames, nc, TYPES[src.dtype]):
    problems.append('frames %d channels %d type %d' % (hframes, channels, dtype))
if data[-4:] != b'INDX':
    problems.append('no index at the end')
    print('\n'.join(problems))
    sys.exit(0)
table, = struct.unpack_from('<Q', data, len(data) - 12)
size, per_frame, n = struct.unpack_from('<3i', data, table)
offsets = struct.unpack_from('<%dQ' % n, data, table + 12)
nodes = (8 ** (height + 1) - 1) // 7
if per_frame != nodes:
    problems.append('%d blocks per frame, expected %d' % (per_frame, nodes))

stride = (bx * src.dtype.itemsize * nc + 3) // 4 * 4


def stored(t, p):
    i = t * nodes + p
    if i >= n or offsets[i] == 0:
        return None
    pos = offsets[i]
    # A time point that repeats the one before (a skipped live time point)
    # points at that one's records.
    owner = t
    while owner > 0 and offsets[(owner - 1) * nodes + p] == pos:
        owner -= 1
    marker, length, rt, rp, kind = struct.unpack_from('<I4i', data, pos)
    if marker != START or (rt, rp) != (owner, p):
        return None
    payload = data[pos + 20:pos + 20 + length]
    if struct.unpack_from('<I', data, pos + 20 + length)[0] != END:
        return None
    if mask:
        return payload
    comp, raw = struct.unpack_from('<2i', payload)
    return payload[8:] if comp == -1 else lz4.block.decompress(payload[8:], uncompressed_size=raw)


def block_bytes(a):
    # (bz, by, bx, c) -> rows padded to four bytes.
    rows = np.ascontiguousarray(a).reshape(bz * by, bx * nc).view(np.uint8).reshape(bz * by, -1)
    out = np.zeros((bz * by, stride), np.uint8)
    out[:, :rows.shape[1]] = rows
    return out.tobytes()


def halve(big):
    """(z, y, x, c) halved; an odd extent repeats its last voxel."""
    big = np.pad(big, [(0, n % 2) for n in big.shape[:3]] + [(0, 0)], mode='edge')
    samples = [big[dz::2, dy::2, dx::2] for dz in (0, 1) for dy in (0, 1) for dx in (0, 1)]
    if not mask:
        total = sum(s.astype(np.uint64) for s in samples)
        return ((total + 4) >> 3).astype(big.dtype)
    answer = samples[0].copy()
    best = np.ones(answer.shape, np.int32)
    for i in range(1, 8):
        count = 1 + sum((samples[j] == samples[i]).astype(np.int32) for j in range(i))
        better = count > best
        answer[better] = samples[i][better]
        best[better] = count[better]
    return answer


def leaves(first, depth=None):
    """(node, (x, y, z) offset) of every block of a depth (the leaves by
    default): bit s of the x, y and z grid positions is bit 0, 1 and 2 of the
    node's octal digit s."""
    depth = height if depth is None else depth
    cells = 1 << depth
    for gz in range(cells):
        for gy in range(cells):
            for gx in range(cells):
                code = sum((((gx >> s) & 1) | ((gy >> s) & 1) << 1 | ((gz >> s) & 1) << 2) * 8 ** s
                           for s in range(depth))
                yield first + code, (gx * bx, gy * by, gz * bz)


def paste(padded, expected, fragment, matrix, first):
    """Pastes the fragment into the padded volume (z, y, x, c) and the leaves
    of expected; returns the parents to rebuild."""
    fz, fy, fx = fragment.shape[:3]
    extent = np.array([padded.shape[2], padded.shape[1], padded.shape[0]], np.float64)
    pure = np.array_equal(matrix[:3, :3], np.eye(3)) and np.array_equal(matrix[3], [0, 0, 0, 1])
    if pure:
        bmin = matrix[:3, 3].astype(np.float32).astype(np.float64)
        bmax = bmin + [fx, fy, fz]
        box = fragment
    else:
        corners = [matrix @ [c & 1 and fx, c & 2 and fy, c & 4 and fz, 1] for c in range(8)]
        corners = [np.clip(np.trunc(q[:3]), 0, extent) for q in corners]
        bmin, bmax = np.min(corners, axis=0), np.max(corners, axis=0)
        size = (bmax - bmin).astype(int)
        if np.any(size <= 0):
            return set()
        lo = bmin.astype(int)
        box = padded[lo[2]:lo[2] + size[2], lo[1]:lo[1] + size[1], lo[0]:lo[0] + size[0]].copy()
        inverse = np.linalg.inv(matrix)
        zz, yy, xx = np.meshgrid(np.arange(size[2]), np.arange(size[1]), np.arange(size[0]), indexing='ij')
        points = np.stack([xx + bmin[0] + 0.5, yy + bmin[1] + 0.5, zz + bmin[2] + 0.5, np.ones_like(xx)], axis=-1)
        q = points @ inverse.T
        inside = np.all((q[..., :3] >= 0) & (q[..., :3] < [fx, fy, fz]), axis=-1)
        f = np.floor(q[..., :3]).astype(int)
        box[inside] = fragment[f[..., 2][inside], f[..., 1][inside], f[..., 0][inside]]
        turn = matrix[:3, :3]
        if (np.array_equal(np.abs(turn).sum(axis=0), [1, 1, 1]) and np.all(np.isin(turn, (-1, 0, 1)))
                and np.array_equal(matrix[:3, 3], np.round(matrix[:3, 3])) and np.array_equal(matrix[3], [0, 0, 0, 1])):
            gz, gy, gx = np.meshgrid(np.arange(fz), np.arange(fy), np.arange(fx), indexing='ij')
            centres = np.stack([gx + 0.5, gy + 0.5, gz + 0.5, np.ones_like(gx)], axis=-1) @ matrix.T
            target = np.floor(centres[..., :3]).astype(int) - lo
            kept = np.all((target >= 0) & (target < size), axis=-1)
            forward = box[target[..., 2][kept], target[..., 1][kept], target[..., 0][kept]]
            if not np.array_equal(forward, fragment[kept]):
                print('a quarter-turned fragment does not land voxel for voxel')
    rebuilt = set()
    block = np.array([bx, by, bz], np.float64)
    for node, offset in leaves(first):
        o = np.array(offset, np.float64)
        lo, hi = np.maximum(bmin, o), np.minimum(bmax, o + block)
        start, size, at = (np.trunc(lo - bmin).astype(int), np.trunc(hi - lo).astype(int),
                           np.trunc(lo - o).astype(int))
        if np.any(size <= 0):
            continue
        part = box[start[2]:start[2] + size[2], start[1]:start[1] + size[1], start[0]:start[0] + size[0]]
        p = (o.astype(int) + at)
        padded[p[2]:p[2] + size[2], p[1]:p[1] + size[1], p[0]:p[0] + size[0]] = part
        expected[node] = padded[int(o[2]):int(o[2]) + bz, int(o[1]):int(o[1]) + by,
                                int(o[0]):int(o[0]) + bx]
        a = node
        while a != 0:
            a = (a - 1) // 8
            rebuilt.add(a)
    return rebuilt


for t in range(frames):
    span = (bz << height, by << height, bx << height)
    padded = np.zeros(span + (nc,), src.dtype)
    padded[:sz, :sy, :sx] = src[t]
    expected = {}
    first = (8 ** height - 1) // 7
    # The image halved level by level, each padded with zeros to whole blocks.
    level = src[t]
    for depth in range(height, -1, -1):
        cells = 1 << depth
        whole = np.zeros((bz * cells, by * cells, bx * cells, nc), src.dtype)
        whole[:level.shape[0], :level.shape[1], :level.shape[2]] = level
        for node, o in leaves((8 ** depth - 1) // 7, depth):
            expected[node] = whole[o[2]:o[2] + bz, o[1]:o[1] + by, o[0]:o[0] + bx]
        level = halve(level)
    rebuilt = set()
    for ft, fragment, matrix in fragments:
        if ft == t:
            rebuilt |= paste(padded, expected, fragment, matrix, first)
    for node in sorted(rebuilt, reverse=True):
        big = np.zeros((2 * bz, 2 * by, 2 * bx, nc), src.dtype)
        for i in range(8):
            c = node * 8 + 1 + i
            big[(i >> 2 & 1) * bz:(i >> 2 & 1) * bz + bz, (i >> 1 & 1) * by:(i >> 1 & 1) * by + by,
                (i & 1) * bx:(i & 1) * bx + bx] = expected[c]
        expected[node] = halve(big)
    for depth, raw in (levels if t == 0 else []):
        cells = 1 << depth
        whole = np.zeros((bz * cells, by * cells, bx * cells, nc), src.dtype)
        first_of_depth = (8 ** depth - 1) // 7
        for code in range(8 ** depth):
            gx = sum(((code >> (3 * s)) & 1) << s for s in range(depth))
            gy = sum(((code >> (3 * s + 1)) & 1) << s for s in range(depth))
            gz = sum(((code >> (3 * s + 2)) & 1) << s for s in range(depth))
            whole[gz * bz:(gz + 1) * bz, gy * by:(gy + 1) * by, gx * bx:(gx + 1) * bx] = \
                expected[first_of_depth + code]
        row = whole.shape[2] * nc * src.dtype.itemsize
        padded_row = (row + 3) // 4 * 4
        lines = np.zeros((whole.shape[0] * whole.shape[1], padded_row), np.uint8)
        lines[:, :row] = np.ascontiguousarray(whole).reshape(lines.shape[0], -1).view(np.uint8)
        if open(raw, 'rb').read() != lines.tobytes():
            problems.append('level %d as read back differs' % depth)
    for node in range(nodes):
        got = stored(t, node)
        if got is None:
            problems.append('(%d, %d) is missing or damaged' % (t, node))
        elif got != block_bytes(expected[node]):
            a = np.frombuffer(got, np.uint8)
            b = np.frombuffer(block_bytes(expected[node]), np.uint8)
            bad = np.flatnonzero(a != b) if len(a) == len(b) else [0]
            problems.append('(%d, %d) differs: %d bytes, first at byte %d' % (t, node, len(bad), bad[0]))
print('\n'.join(problems) if problems else 'ok')
