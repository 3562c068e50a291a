# The skeleton drawing rules computed from a scene description (JSON in the
# file named by argv[1]), independent of the engine: prints what is queued,
# in order, one line per vertex: kind (tube, sphere, point) x y z size r g b a.
# A size is what the renderer takes: a tube's or a sphere's diameter, twice
# the vertex's radius.
import json
import math
import sys

import numpy as np

scene = json.load(open(sys.argv[1]))
f32 = np.float32
# The first rows of the shared 24-colour index palette; scenes use only these.
PALETTE = {0: (255, 0, 0), 1: (127, 255, 0), 2: (0, 255, 255), 3: (127, 0, 255)}


def palette(i):
    return PALETTE[i % 24]


M = np.array(scene['transform'], dtype=np.float32).reshape(4, 4).T  # given column by column
g = f32(scene['g'])
rows = [M[r][0] + M[r][1] + M[r][2] for r in range(3)]
S = float(g * f32(math.sqrt((rows[0] ** 2 + rows[1] ** 2 + rows[2] ** 2) * f32(0.33333334))) * f32(scene['radiusMultiplier']))

out = []
pending = []


def add(p, size, rgba):
    pending.append((p, float(size), rgba))


def close(kind):
    global pending
    out.extend((kind,) + item for item in pending)
    pending = []


def place(x, y, z):
    return M @ np.array([f32(x), f32(y), f32(z), 1], dtype=np.float32)


vertices = {v['id']: v for v in scene['vertices']}


def colour(v):
    if scene['proofread']:
        return (90, 90, 90, 255) if v['visited'] else (160, 93, 27, 255)
    if scene['componentColoring']:
        return palette(v['component'] % 255) + (255,)
    return palette(v['type']) + (255,)


if scene['show'] and (scene['vertices'] or scene['helperNodes']):
    for parent, child in scene['edges']:
        for v in (vertices[parent], vertices[child]):
            add(place(v['x'], v['y'], v['z']), f32(v['r']) * f32(2) * f32(S), colour(v))
        close('tube')
    if scene['visualizeHelperGraph']:
        every = scene['allHelperEdges']
        h = min(max(S * 0.15, 0.0002), 0.00026) if every else f32(S) * f32(0.25)
        nodes = [tuple(f32(c) for c in n) for n in scene['helperNodes']]
        trace = [tuple(f32(c) for c in p) for p in scene['onTheFly']]
        hover = tuple(f32(c) for c in scene['hover'])
        for a, b in scene['helperEdges']:
            A, B = place(*nodes[a]), place(*nodes[b])
            touches = scene['hovered'] and (tuple(A[:3]) == hover or tuple(B[:3]) == hover)
            if not every and not touches and nodes[a] not in trace and nodes[b] not in trace:
                continue
            add(A, h, (250, 50, 50, 255))
            add(B, h, (250, 50, 50, 255))
            close('tube')
        for points, rgba, spheres in ((scene['onTheFly'], (219, 181, 86, 255), True),
                                      (scene['temp'], (86, 181, 219, 255), False)):
            if len(points) < 2:
                continue
            for p, q in zip(points, points[1:]):
                add(place(*p), S * 1.1, rgba)
                add(place(*q), S * 1.1, rgba)
                close('tube')
            if spheres:
                for p in points:
                    add(place(*p), max(f32(S), f32(0.002)), (9, 200, 0, 200))
                close('sphere')
    for v in scene['vertices']:
        p = place(v['x'], v['y'], v['z'])
        node = scene['contracted'].get(str(v['id']))
        if scene['proofread'] and node is not None:
            if node[0]:
                add(p, f32(v['r']) * f32(2) * f32(S), (90, 90, 90, 255))
            elif node[1]:
                add(p, f32(v['r']) * f32(2) * f32(S), (90, 20, 255, 255))
            continue
        add(p, f32(v['r']) * f32(2) * f32(S), colour(v))
    for n in scene['helperNodes']:
        add(place(*n), S, (200, 200, 200, 255))
    close('sphere')
    origin, step, shells = scene['sholl']
    if origin in vertices:
        v = vertices[origin]
        for n in range(shells, 0, -1):
            add(place(v['x'], v['y'], v['z']), g * f32(step) * f32(n), palette(n) + (25,))
            close('point')

for kind, p, size, rgba in out:
    print(kind, '%.6g %.6g %.6g %.6g' % (p[0], p[1], p[2], size), *rgba)
