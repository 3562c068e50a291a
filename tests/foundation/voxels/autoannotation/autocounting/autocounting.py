# Independent transcriptions for the counting tests.
#   field BASE W H D SEED             writes BASE.field (uint8, x fastest)
#   climb BASE W H D SX SY SZ MODE VX VY VZ SCX SCY SCZ CX CY CZ
#       prints one point a line: the CPU conversion (MODE cpu) of every
#       climber, or the integer conversion (MODE gpu) of the climbers of
#       the result grid N // S
#   weight A D...                     prints the lens overlap weight per D
#   tree DX DY DZ H K X0 Y0 Z0 X1 Y1 Z1   prints id level and the local box
import math
import sys

import numpy as np
from scipy import ndimage

f32 = np.float32


def load(base, size):
    raw = np.fromfile(base + ".field", dtype=np.uint8)
    w, h, d = size
    return raw.reshape(d, h, w).transpose(2, 1, 0)


def make_field(base, size, seed):
    rng = np.random.default_rng(seed)
    w, h, d = size
    noise = rng.random((w, h, d))
    smooth = ndimage.gaussian_filter(noise, 1.5)
    smooth = (smooth - smooth.min()) / (smooth.max() - smooth.min())
    field = np.floor(smooth * 255.0).astype(np.uint8)
    # Flat tops and two equal maxima side by side.
    field[1:3, 1:3, 0:2] = 255
    field[w - 2, h - 3, d - 1] = 250
    field[w - 4, h - 3, d - 1] = 250
    field.transpose(2, 1, 0).tofile(base + ".field")


def round_half_away(v):
    v = float(v)
    fl = math.floor(v)
    return fl + 1 if v - fl >= 0.5 else fl


def climb_to(field, start, s):
    n = np.array(field.shape)
    p = np.array(start)
    step = 0
    while True:
        lo = np.maximum(p - s, 0)
        hi = np.minimum(p + s + 1, n)
        sub = field[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        top = sub.max()
        idx = np.argwhere(sub == top) + lo
        count = f32(len(idx))
        q = np.array([round_half_away(f32(f32(idx[:, c].sum()) / count)) for c in range(3)])
        settled = (q == p).all()
        p = q
        if settled or step >= 200:
            return p
        step += 1


def climb(args):
    base = args[0]
    size = tuple(int(v) for v in args[1:4])
    s = np.array([int(v) for v in args[4:7]])
    mode = args[7]
    vox = [f32(v) for v in args[8:11]]
    scale = [f32(v) for v in args[11:14]]
    centre = [f32(v) for v in args[14:17]]
    field = load(base, size)
    n = field.shape
    if mode == "cpu":
        starts = [(x, y, z) for x in range(0, n[0], s[0]) for y in range(0, n[1], s[1]) for z in range(0, n[2], s[2])]
    else:
        r = [n[c] // s[c] for c in range(3)]
        starts = [(x * s[0], y * s[1], z * s[2]) for z in range(r[2]) for y in range(r[1]) for x in range(r[0])]
    for start in starts:
        p = climb_to(field, start, s)
        if field[p[0], p[1], p[2]] < 128:
            continue
        out = []
        for c in range(3):
            if mode == "cpu":
                v = (f32(p[c]) + f32(0.5) - f32(n[c]) * f32(0.5)) * vox[c] * scale[c] + centre[c]
            else:
                v = f32(int(p[c]) - n[c] // 2) * scale[c] * vox[c] + centre[c]
            out.append("%.9g" % v)
        print(" ".join(out))


def weight(args):
    a = float(args[0])
    for d in (float(v) for v in args[1:]):
        if d >= 2 * a:
            print(0.0)
            continue
        lens = math.pi * (4 * a + d) * (2 * a - d) ** 2 / 12.0
        ball = 4.0 / 3.0 * math.pi * a ** 3
        print("%.9g" % (lens / (2 * ball - lens)))


def tree(args):
    dims = np.array([float(v) for v in args[0:3]])
    h = int(args[3])
    k = int(args[4])
    tmin = np.array([float(v) for v in args[5:8]])
    tmax = np.array([float(v) for v in args[8:11]])
    # Every node's box, built level by level.
    boxes = {0: (0, -dims / 2, dims / 2)}
    frontier = [0]
    for level in range(1, h + 1):
        nxt = []
        for parent in frontier:
            _, lo, hi = boxes[parent]
            mid = (lo + hi) / 2
            for j in range(k):
                clo, chi = lo.copy(), hi.copy()
                for c in range(3 if k == 8 else 2):
                    if j >> c & 1:
                        clo[c] = mid[c]
                    else:
                        chi[c] = mid[c]
                cid = parent * k + j + 1
                boxes[cid] = (level, clo, chi)
                nxt.append(cid)
        frontier = nxt
    best = 0
    for cid, (level, lo, hi) in sorted(boxes.items()):
        if (lo <= tmin).all() and (tmax <= hi).all():
            # the first child in order at the deepest level, on the path
            if level > boxes[best][0] and is_ancestor(best, cid, k):
                best = cid
    level, lo, hi = boxes[best]
    div = np.array([2.0 ** (h - level)] * 3)
    if k == 4:
        div[2] = 1.0
    print(best, level, " ".join("%.9g" % v for v in np.concatenate(((tmin - lo) / div, (tmax - lo) / div))))


def is_ancestor(a, b, k):
    while b > a:
        b = (b - 1) // k
    return a == b


if __name__ == "__main__":
    cmd, rest = sys.argv[1], sys.argv[2:]
    if cmd == "field":
        make_field(rest[0], tuple(int(v) for v in rest[1:4]), int(rest[4]))
    elif cmd == "climb":
        climb(rest)
    elif cmd == "weight":
        weight(rest)
    elif cmd == "tree":
        tree(rest)
