"""Expected key-frame blends, written from the formulas, for the C++ tests.

Each command reads its cases from argv and prints one result line per case.
"""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp


def curve(p0, p1, p2, p3, u):
    """Centripetal Catmull-Rom (Barry-Goldman), with the 0.01 nudges."""
    p0, p1, p2, p3 = (np.atleast_1d(np.asarray(p, dtype=np.float64)) for p in (p0, p1, p2, p3))
    if np.array_equal(p0, p1):
        p0 = p0 - 0.01
    if np.array_equal(p3, p2):
        p3 = p3 + 0.01
    if np.array_equal(p1, p2):
        return p1
    t0 = 0.0
    t1 = np.linalg.norm(p1 - p0) ** 0.5
    t2 = t1 + np.linalg.norm(p2 - p1) ** 0.5
    t3 = t2 + np.linalg.norm(p3 - p2) ** 0.5
    t = t1 + (t2 - t1) * u
    a1 = (t1 - t) / (t1 - t0) * p0 + (t - t0) / (t1 - t0) * p1
    a2 = (t2 - t) / (t2 - t1) * p1 + (t - t1) / (t2 - t1) * p2
    a3 = (t3 - t) / (t3 - t2) * p2 + (t - t2) / (t3 - t2) * p3
    b1 = (t2 - t) / (t2 - t0) * a1 + (t - t0) / (t2 - t0) * a2
    b2 = (t3 - t) / (t3 - t1) * a2 + (t - t1) / (t3 - t1) * a3
    return (t2 - t) / (t2 - t1) * b1 + (t - t1) / (t2 - t1) * b2


def smooth(u):
    return 3 * u * u - 2 * u ** 3


def numbers(text):
    return [float(x) for x in text.split(",")]


def out(values):
    print(" ".join("%.9g" % v for v in np.ravel(values)))


def cmd_curve(args):
    # "p0;p1;p2;p3;u" with each p comma-separated
    for case in args:
        parts = case.split(";")
        ps = [numbers(p) for p in parts[:4]]
        out(curve(*ps, float(parts[4])))


def cmd_slerp(args):
    # "ax,ay,az,aw;bx,by,bz,bw;s": scipy's quaternion, sign-matched later
    for case in args:
        a, b, s = case.split(";")
        rots = Rotation.from_quat([numbers(a), numbers(b)])
        out(Slerp([0.0, 1.0], rots)([float(s)]).as_quat()[0])


def cmd_spin(args):
    # "turns;u": the angle of the spin folded to [0, pi]
    for case in args:
        turns, u = case.split(";")
        angle = np.mod(2 * np.pi * int(turns) * smooth(float(u)), 2 * np.pi)
        out([min(angle, 2 * np.pi - angle)])


def cmd_angle(args):
    # 16 column-major numbers: the rotation angle of the upper 3x3
    for case in args:
        m = np.array(numbers(case)).reshape(4, 4).T
        out([Rotation.from_matrix(m[:3, :3]).magnitude()])


def cmd_plane(args):
    # "a;b;u": both planes (nx,ny,nz,d); blended as two smoothstep poses
    for case in args:
        a, b, u = case.split(";")
        a, b, s = np.array(numbers(a)), np.array(numbers(b)), smooth(float(u))

        def pose(p):
            n = p[:3]
            if np.allclose(n, [0, 0, 1]):
                r = Rotation.identity()
            else:
                axis = np.array([-n[1], n[0], 0.0])
                r = Rotation.from_rotvec(axis / np.linalg.norm(axis) * np.arccos(n[2]))
            return r, n * p[3]

        ra, pa = pose(a)
        rb, pb = pose(b)
        r = Slerp([0.0, 1.0], Rotation.concatenate([ra, rb]))([s])[0]
        n = r.apply([0.0, 0.0, 1.0])
        out(list(n) + [float(np.dot(n, pa + (pb - pa) * s))])


def cmd_lists(args):
    # "a;b;u", lists of entries joined by '|', each comma-separated
    for case in args:
        a, b, u = case.split(";")
        a = [numbers(e) for e in a.split("|")]
        b = [numbers(e) for e in b.split("|")]
        s = smooth(float(u))
        n = min(len(a), len(b))
        longer = a if len(a) >= len(b) else b
        result = [list((1 - s) * np.array(a[i]) + s * np.array(b[i])) for i in range(n)] + longer[n:]
        out([v for e in result for v in e])


def cmd_json(args):
    # a, b, u and our text: every member of a blended by smoothstep with b's
    # (missing numbers 0), "" for other than 1 to 4 numbers
    a, b, u, ours = json.loads(args[0]), json.loads(args[1]), float(args[2]), json.loads(args[3])
    s = smooth(u)
    if set(ours) != set(a):
        print("members differ:", sorted(ours), sorted(a))
        return
    for name, value in a.items():
        mine = str(value).split()
        theirs = str(b.get(name, "")).split()
        if not 1 <= len(mine) <= 4:
            if ours[name] != "":
                print(name, "should be empty, is", repr(ours[name]))
            continue
        want = [(1 - s) * float(x) + s * (float(theirs[i]) if i < len(theirs) else 0.0) for i, x in enumerate(mine)]
        got = [float(x) for x in ours[name].split()]
        if len(got) != len(want) or not np.allclose(got, want, atol=1e-5):
            print(name, "want", want, "got", got)
            return
    print("OK")


COMMANDS = {name[4:]: f for name, f in globals().items() if name.startswith("cmd_")}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](sys.argv[2:])
