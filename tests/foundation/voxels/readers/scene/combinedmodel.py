# What the combined reader must deliver, computed with numpy in the reader's
# own float32 steps: the union of both projects' boxes in world space, grid
# voxels of equal edge along its diagonal, each sampled at its corner in
# each project whose box holds it strictly inside, at the finest level of
# that project's single block grid (voxel floor(position + grid / 2), zero
# in the padding); narrower samples scaled by the ratio of the largest
# values, the larger sample winning where two meet.
#
#   combinedmodel.py CONFIG.json
#
# CONFIG: {"projects": [{"npy", "matrix", "inverse" (16 floats each, column
# by column), "lo", "hi" (the local box), "grid" (the padded extent in
# voxels), "voxel", "dtype"}, ...],
# "stitch", "magnitude" (0: the default), "frame", "offset", "size"}; each
# npy is (frames, z, y, x, channels). Prints the grid size, then the block's
# bytes as a raster (rows padded to four bytes) in hex.
import json
import math
import sys

import numpy as np

f32 = np.float32
config = json.load(open(sys.argv[1]))
projects = []
for p in config['projects']:
    p = dict(p)
    p['m'] = np.array(p['matrix'], f32).reshape(4, 4)      # m[column][row]
    p['inv'] = np.array(p['inverse'], f32).reshape(4, 4)
    p['grid'] = np.array(p['grid'], np.int64)
    p['voxelv'] = np.array(p['voxel'], f32)
    p['lo'], p['hi'] = np.array(p['lo'], f32), np.array(p['hi'], f32)
    p['data'] = np.load(p['npy'])
    projects.append(p)


def transform(m, v):
    """glm's mat4 * vec4: (m0 x + m1 y) + (m2 z + m3 w), in float32."""
    x, y, z, w = (f32(c) for c in v)
    return ((m[0] * x + m[1] * y) + (m[2] * z + m[3] * w)).astype(f32)


def length(v):
    d = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]
    return f32(np.sqrt(f32(d)))


lo = np.full(3, np.finfo(f32).max, f32)
hi = -lo
magnitude = f32(0)
for p in projects:
    for c in range(8):
        corner = [p['hi'][i] if c & (1 << i) else p['lo'][i] for i in range(3)] + [f32(1)]
        world = transform(p['m'], corner)[:3]
        lo, hi = np.minimum(lo, world), np.maximum(hi, world)
    magnitude = max(magnitude, length(((p['hi'] - p['lo']) / p['voxelv']).astype(f32)))
extent = np.abs(hi - lo).astype(f32)
direction = (extent / length(extent)).astype(f32)
if config['magnitude']:
    magnitude = f32(config['magnitude'])
spacing = ((hi - lo) / (direction * magnitude)).astype(f32)
grid = [int(math.trunc(float(f32(magnitude * direction[i])))) for i in range(3)]

largest = {'uint8': 255, 'uint16': 65535, 'uint32': 4294967295}
d = max((p['dtype'] for p in projects), key=lambda t: largest[t])
counts = [p['data'].shape[4] for p in projects]
channels = max(counts) if config['stitch'] else min(sum(counts), 4)
sx, sy, sz = config['size']
ox, oy, oz = config['offset']
out = np.zeros((sz, sy, sx, channels), np.dtype(d))
for z in range(sz):
    for y in range(sy):
        for x in range(sx):
            index = np.array([ox + x, oy + y, oz + z], f32)
            world = (lo + (index * spacing).astype(f32)).astype(f32)
            for k, p in enumerate(projects):
                local = transform(p['inv'], list(world) + [f32(1)])[:3]
                if not (np.all(local > p['lo']) and np.all(local < p['hi'])):
                    continue
                position = (local / p['voxelv']).astype(f32)
                voxel = [math.floor(float(position[i]) + float(p['grid'][i]) * 0.5) for i in range(3)]
                if any(v < 0 or v >= g for v, g in zip(voxel, p['grid'])):
                    continue
                frame = min(config['frame'], p['data'].shape[0] - 1)
                vx, vy, vz = voxel
                inside = vz < p['data'].shape[1] and vy < p['data'].shape[2] and vx < p['data'].shape[3]
                for a in range(counts[k]):
                    n = a if k == 0 else counts[0] + a
                    target = a if config['stitch'] else n
                    if target >= channels:
                        continue
                    v = int(p['data'][frame, vz, vy, vx, a]) if inside else 0
                    v *= largest[d] // largest[p['dtype']]
                    out[z, y, x, target] = max(int(out[z, y, x, target]), v)
rows = out.reshape(sz * sy, -1).view(np.uint8)
stride = (rows.shape[1] + 3) // 4 * 4
padded = np.zeros((sz * sy, stride), np.uint8)
padded[:, :rows.shape[1]] = rows
print(*grid)
print(padded.tobytes().hex())
