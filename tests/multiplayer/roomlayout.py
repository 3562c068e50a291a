"""The meeting room's chair placements and seats, written from the room's
formulas with numpy, for comparison with the engine's.
  roomlayout.py placements   JSON {"mode count": [16 numbers, column-major]...}
  roomlayout.py seats        JSON of positions, yaws and seated poses
  roomlayout.py view PICTURES... VP "W H" MODELS SPEC
                             checks window pictures (RGBA, bottom row first)
                             against the models projected by VP (16 numbers
                             with commas, column-major): SPEC "furniture MODE COUNT" (the
                             furniture appears where projected and nowhere
                             else) or "highlight MODE COUNT CHAIRS..." (those
                             chairs in "GreenTeleport", then "Accent")
"""
import json
import math
import sys

import numpy as np


def rz(a):
    c, s = math.cos(a), math.sin(a)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def placed(a, t):
    m = rz(a)
    m[:3, 3] = t
    return m


def placements(mode, count):
    n = max(0, min(12, count))
    out = []
    if mode == 1:
        out += [placed(-math.pi / 2, (i - 2, -1, 0)) for i in range(math.ceil(n / 2))]
        out += [placed(math.pi / 2, (i - 2, 1, 0)) for i in range(n // 2)]
    elif mode == 2:
        for i in range(n):
            p = rz(i * math.pi / 6) @ np.array([0, -1.3, 0, 1.0])
            d = -p[:3] / np.linalg.norm(p[:3])
            m = np.column_stack([[d[1], -d[0], 0, 0], [d[0], d[1], d[2], 0], [0, 0, 1, 0], p])
            out.append(m @ rz(-math.pi / 2))
    elif mode == 3:
        out = [placed(-math.pi / 2, (0, -1, 0)), placed(math.pi / 2, (0, 1, 0))]
    return out


def flat(m):
    return [float(x) for x in m.T.reshape(-1)]


CENTRE = np.array([0, -0.9, 1.3])
CHAIRS = [2, 8, 6, 9, 5, 7, 4, 0, 3, 1]


def seat_of(slot, local):
    return slot - 1 if slot > local else slot


def position(seat, chairs, count):
    if count != 10:
        return np.zeros(3)
    c = CHAIRS[seat] if 0 <= seat < 10 else 2
    return chairs[c][:3, 3] + np.array([0, 0, 1.1])


def yaw(seat, p):
    dx, dy = CENTRE[0] - p[0], CENTRE[1] - p[1]
    b = 0 if seat > 5 else math.pi
    k = 1.1780972 if seat < 5 else -1.4137167
    return b + k * dx / math.hypot(dx, dy)


def obj_parts(path):
    """Each part's vertices (homogeneous, one per row)."""
    parts, name = {}, None
    for line in open(path):
        w = line.split()
        if w and w[0] == 'o':
            name = w[1]
            parts[name] = []
        elif w and w[0] == 'v':
            parts[name].append([float(x) for x in w[1:4]] + [1.0])
    return {k: np.array(v) for k, v in parts.items()}


def project(vp, points, size):
    """Window pixels (x, y from the bottom) of points in front of the eye."""
    clip = points @ vp.T
    front = clip[:, 3] > 1e-6
    ndc = clip[front, :2] / clip[front, 3:4]
    return (ndc + 1) / 2 * size, front


def box_of(vp, points, size, grow=2):
    px, front = project(vp, points, size)
    if not front.all():
        return None
    lo, hi = np.floor(px.min(0)) - grow, np.ceil(px.max(0)) + grow
    return int(lo[0]), int(lo[1]), int(hi[0]), int(hi[1])


def view(argv):
    pictures, vp, size, models, spec = argv[:-4], argv[-4], argv[-3], argv[-2], argv[-1].split()
    vp = np.array([float(x) for x in vp.split(',')]).reshape(4, 4).T
    w, h = (int(x) for x in size.split())
    size = np.array([w, h])
    pics = [np.fromfile(p, dtype=np.uint8).reshape(h, w, 4)[..., :3].astype(int) for p in pictures]
    mode, count = int(spec[1]), int(spec[2])
    chair = obj_parts(models + '/OfficeChair/OfficeChair.obj')
    chairs = placements(mode, count)
    seats = []
    for m in chairs:
        px, front = project(vp, (m @ np.array([0, 0, 0.46, 1.0]))[None, :], size)
        seats.append(None if not front[0] else tuple(int(v) for v in px[0]))
    shown = [s for s in seats if s and 0 <= s[0] < w and 0 <= s[1] < h]
    if len(shown) != len(chairs):
        print('only %d of %d chairs in view: %s' % (len(shown), len(chairs), seats))
        return 1
    bad = []
    if spec[0] == 'furniture':
        table = {1: ('ConferenceTable', 0.8), 2: ('RoundTable', 1.1)}.get(mode)
        mask = np.zeros((h, w), bool)
        boxes = [box_of(vp, (m @ v.T).T, size) for m in chairs for v in chair.values()]
        if table:
            scale = np.diag([table[1]] * 3 + [1.0])
            boxes += [box_of(vp, v @ scale.T, size)
                      for v in obj_parts('%s/%s/%s.obj' % (models, table[0], table[0])).values()]
        for b in boxes:
            if b is None:
                print('a part reaches behind the eye')
                return 1
            mask[max(b[1], 0):max(b[3] + 1, 0), max(b[0], 0):max(b[2] + 1, 0)] = True
        changed = np.abs(pics[1] - pics[0]).max(2) > 8
        outside = changed & ~mask
        if outside.sum() > 0:
            ys, xs = np.nonzero(outside)
            bad.append('%d pixels changed outside the furniture, e.g. %s' % (outside.sum(), list(zip(xs[:5], ys[:5]))))
        for i, (x, y) in enumerate(shown):
            if not changed[y - 1:y + 2, x - 1:x + 2].all():
                bad.append('chair %d at %s did not appear' % (i, (x, y)))
        if changed.sum() < 50 * len(chairs):
            bad.append('only %d pixels changed' % changed.sum())
    elif spec[0] == 'highlight':
        lit = [int(x) for x in spec[3:]]
        for pic, colour, name in ((pics[1], (64, 214, 110), 'GreenTeleport'), (pics[2], (46, 163, 242), 'Accent')):
            for i, (x, y) in enumerate(shown):
                got = np.median(pic[y - 1:y + 2, x - 1:x + 2].reshape(-1, 3), 0)
                before = np.median(pics[0][y - 1:y + 2, x - 1:x + 2].reshape(-1, 3), 0)
                want = np.array(colour) if i in lit else before
                if np.abs(got - want).max() > 6:
                    bad.append('%s: chair %d at %s is %s, not %s' % (name, i, (x, y), got, want))
    for line in bad:
        print(line)
    if bad:
        from PIL import Image
        for i, p in enumerate(pics):
            Image.fromarray(p[::-1].astype(np.uint8)).save('/tmp/room150-%s-%d.png' % (spec[0], i))
    return 1 if bad else 0


def main():
    if sys.argv[1] == 'view':
        sys.exit(view(sys.argv[2:]))
    if sys.argv[1] == 'placements':
        out = {}
        for mode in (1, 2, 3):
            for count in (-1, 0, 1, 3, 5, 10, 12, 13):
                out['%d %d' % (mode, count)] = [flat(m) for m in placements(mode, count)]
        print(json.dumps(out))
        return
    # A head and a hand pose with a turn in them, seated for every pair of
    # slots, with the ten chairs of the conference table and with five.
    head = rz(0.3)
    head[:3, 3] = (0.5, 0.2, 1.7)
    tilt = np.eye(4)
    tilt[1, 1], tilt[1, 2], tilt[2, 1], tilt[2, 2] = math.cos(0.2), -math.sin(0.2), math.sin(0.2), math.cos(0.2)
    head = head @ tilt
    hand = rz(-0.7)
    hand[:3, 3] = (0.3, -0.1, 1.2)
    out = []
    for count in (10, 5):
        chairs = placements(1, count)
        for local in range(0, 11):
            for slot in range(0, 11):
                s = seat_of(slot, local)
                p = position(s, chairs, count)
                r = rz(yaw(s, p))
                h = r @ head
                h[:3, 3] = p
                t = np.eye(4)
                t[:3, 3] = p
                out.append({'count': count, 'local': local, 'slot': slot, 'seat': s,
                            'position': [float(x) for x in p], 'yaw': yaw(s, p),
                            'head': flat(h), 'hand': flat(t @ r @ hand)})
    print(json.dumps({'head': flat(head), 'hand': flat(hand), 'seats': out}))


main()
