"""The meeting room's chair placements and seats, written from the room's
formulas with numpy, for comparison with the engine's.
  roomlayout.py placements   JSON {"mode count": [16 numbers, column-major]...}
  roomlayout.py seats        JSON of positions, yaws and seated poses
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


def main():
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
