# Fixtures and checks for the mask statistics tests, by numpy, tifffile, VTK
# and python's csv module.
#
#   maskstats.py make DIR
#     Two time points of 37 x 30 x 11 voxels: labels_T.tif (16-bit ids: a
#     ball 7, a box 300, ids on the lower faces, scattered ids up to 65535)
#     and the images u8_T.tif, rgb16_T.tif (RGB), f32_T.tif and f16.raw
#     (half floats, t, z, y, x), each array also as NAME.npy (t, z, y, x[, c]);
#     single/one.tif: the first u8 time point.
#   maskstats.py jobs FILE
#     Runs the jobs of FILE (one a line, words separated by tabs), printing
#     one answer a line:
#   check DIR KIND RECORDS CSV X,Y,Z,W,H,D DIMS VOXEL FRAMES UNIT
#       [--stereology]
#     RECORDS: the calculator's records, one a line ("t id count volume area
#     sphericity cx cy cz channels exclude" then min max sum mean variance
#     per channel, %.17g). Against numpy over the box (arrays padded with
#     zeros to DIMS = "X,Y,Z"): count, volume, min, max, sum, mean, standard
#     deviation (ddof 1) and centroid x voxel size to 1e-9; with
#     --stereology the excluded records are exactly the ids on the box's
#     three lower planes. CSV (read by csv as latin-1) holds the header and,
#     sorted by time point and id, every measured record not excluded, each
#     number as '%g' % value. Answers "equal" or what differs.
#   area DIR X,Y,Z,W,H,D DIMS VOXEL T ID...
#     VTK's discrete marching-cubes area of each id in the box of time point
#     T, the box padded with zeros, separated by spaces.
import csv
import math
import os
import sys

import numpy as np

X, Y, Z, T = 37, 30, 11, 2


def labels_of(rng):
    lab = np.zeros((T, Z, Y, X), np.uint16)
    zz, yy, xx = np.mgrid[0:Z, 0:Y, 0:X]
    for t in range(T):
        # A ball of radius 3 units with voxels (0.5, 0.5, 2).
        c = (5 + t, 15, 18 + 2 * t)
        ball = ((xx - c[2]) * 0.5) ** 2 + ((yy - c[1]) * 0.5) ** 2 + ((zz - c[0]) * 2.0) ** 2 <= 9.0
        lab[t][ball] = 7
        lab[t, 2:7, 3:9, 26:33] = 300
        # Touching the lower x, y and z planes.
        lab[t, 4:6, 20:23, 0:2] = 9 + t
        lab[t, 0:2, 25:28, 10:12] = 11
        lab[t, 7:9, 0:1, 30:34] = 12
        scattered = rng.random((Z, Y, X)) < 0.01
        ids = rng.choice(np.array([1, 2, 3, 40000, 65535], np.uint16), size=int(scattered.sum()))
        lab[t][scattered & (lab[t] == 0)] = ids[: int((scattered & (lab[t] == 0)).sum())]
    return lab


def make(d):
    import tifffile
    rng = np.random.default_rng(11)
    lab = labels_of(rng)
    np.save(d + '/labels.npy', lab)
    u8 = rng.integers(0, 256, size=(T, Z, Y, X), dtype=np.uint8)
    rgb16 = rng.integers(0, 65536, size=(T, Z, Y, X, 3), dtype=np.uint16)
    f32 = (rng.standard_normal((T, Z, Y, X)) * 1000.0 + 50.0).astype(np.float32)
    f16 = rng.standard_normal((T, Z, Y, X)).astype(np.float16)
    for t in range(T):
        tifffile.imwrite('%s/labels_%d.tif' % (d, t), lab[t])
        tifffile.imwrite('%s/u8_%d.tif' % (d, t), u8[t])
        tifffile.imwrite('%s/rgb16_%d.tif' % (d, t), rgb16[t], photometric='rgb')
        tifffile.imwrite('%s/f32_%d.tif' % (d, t), f32[t])
    f16.tofile(d + '/f16.raw')
    # Alone in its folder: the import would take u8_0.tif's series.
    os.makedirs(d + '/single', exist_ok=True)
    tifffile.imwrite(d + '/single/one.tif', u8[0])
    for name, a in (('u8', u8), ('rgb16', rgb16), ('f32', f32), ('f16', f16)):
        np.save('%s/%s.npy' % (d, name), a)


def padded(a, dims):
    pad = [(0, 0), (0, dims[2] - a.shape[1]), (0, dims[1] - a.shape[2]), (0, dims[0] - a.shape[3])]
    pad += [(0, 0)] * (a.ndim - 4)
    return np.pad(a, pad)


def box_of(text):
    x, y, z, w, h, dd = map(int, text.split(','))
    return (slice(z, z + dd), slice(y, y + h), slice(x, x + w)), (w, h, dd)


def close(a, b):
    return abs(a - b) <= 1e-9 * max(abs(b), 1.0)


def check(argv):
    d, kind, records_path, csv_path, box_text, dims_text, voxel_text, frames_text, unit = argv[:9]
    stereology = '--stereology' in argv[9:]
    dims = list(map(int, dims_text.split(',')))
    voxel = list(map(float, voxel_text.split(',')))
    frames = int(frames_text)
    sl, size = box_of(box_text)
    lab = padded(np.load(d + '/labels.npy')[:frames], dims)
    img = np.load('%s/%s.npy' % (d, kind))[:frames]
    if img.ndim == 4:
        img = img[..., None]
    img = padded(img, dims).astype(np.float64)
    channels = 0 if kind == 'f16' else img.shape[-1]
    centre = [(s - 1) * 0.5 for s in size]
    problems = []

    recs = {}
    for line in open(records_path).read().split('\n'):
        if not line:
            continue
        f = line.split()
        t, i, n = int(f[0]), int(f[1]), int(f[2])
        nums = [float(v) for v in f[3:9]]
        nch, excl = int(f[9]), int(f[10])
        chans = [[float(v) for v in f[11 + 5 * k:16 + 5 * k]] for k in range(4)]
        recs[(t, i)] = (n, nums, nch, excl, chans)

    vv = voxel[0] * voxel[1] * voxel[2]
    expected = set()
    for t in range(frames):
        lb = lab[t][sl]
        ib = img[t][sl]
        lower = set(np.unique(np.concatenate([lb[0].ravel(), lb[:, 0].ravel(), lb[:, :, 0].ravel()])).tolist())
        for i in np.unique(lb).tolist():
            expected.add((t, i))
            if (t, i) not in recs:
                problems.append('no record for time point %d id %d' % (t, i))
                continue
            n, nums, nch, excl, chans = recs[(t, i)]
            m = lb == i
            cnt = int(m.sum())
            if n != cnt:
                problems.append('(%d, %d): count %d, numpy %d' % (t, i, n, cnt))
            zz, yy, xx = np.nonzero(m)
            want = {'volume': (nums[0], cnt * vv),
                    'centroid x': (nums[3] * voxel[0], (xx.mean() - centre[0]) * voxel[0]),
                    'centroid y': (nums[4] * voxel[1], (yy.mean() - centre[1]) * voxel[1]),
                    'centroid z': (nums[5] * voxel[2], (zz.mean() - centre[2]) * voxel[2])}
            if nch != channels:
                problems.append('(%d, %d): %d channels, expected %d' % (t, i, nch, channels))
            for k in range(channels):
                v = ib[..., k][m]
                std = float(np.sqrt(v.var(ddof=1))) if cnt > 1 else 0.0
                mn, mx, sm, mean, var = chans[k]
                want.update({'min %d' % k: (mn, v.min()), 'max %d' % k: (mx, v.max()), 'sum %d' % k: (sm, v.sum()),
                             'mean %d' % k: (mean, v.mean()), 'std %d' % k: (math.sqrt(var), std)})
            if channels == 0 and any(x != 0.0 for c in chans for x in c):
                problems.append('(%d, %d): intensities without channels' % (t, i))
            for name, (got, exp) in want.items():
                if not close(got, float(exp)):
                    problems.append('(%d, %d) %s: %r, numpy %r' % (t, i, name, got, float(exp)))
            should = stereology and i > 0 and i in lower
            if bool(excl) != should:
                problems.append('(%d, %d): excluded %d, numpy %d' % (t, i, excl, should))
    for key, r in recs.items():
        if key not in expected and r[0] != 0:
            problems.append('record %r not in numpy' % (key,))

    # The table.
    raw = open(csv_path, 'rb').read()
    if raw.endswith(b'\n'):
        problems.append('the table ends with a line feed')
    rows = list(csv.reader(open(csv_path, encoding='latin-1', newline='')))
    u = 'voxels' if unit in ('', '??') else ('\xb5m' if unit == '\u03bcm' else unit)
    header = ('Timepoint, ' if frames > 1 else '') + \
        'Mask, Volume(%s\xb3), Surface Area(%s\xb2), sphericity, Centroid X(%s), Centroid Y(%s), Centroid Z(%s)' % \
        ((u,) * 5)
    cols = header.split(',')
    if channels == 1:
        cols += ['Min Intensity', 'Max Intensity', 'Sum Intensity', 'Mean Intensity', 'Standard Deviation Intensity']
    elif channels > 1:
        for k in range(1, channels + 1):
            cols += [w % k for w in ('Min Ch. %d Intensity', 'Max Ch. %d Intensity', 'Sum Ch. %d Intensity',
                                     'Mean Ch. %d Intensity', 'Standard Deviation Ch. %d Intensity')]
    if not rows or rows[0] != cols:
        problems.append('header %r, expected %r' % (rows[:1], cols))
    lines = []
    for (t, i) in sorted(recs):
        n, nums, nch, excl, chans = recs[(t, i)]
        if excl or n == 0:
            continue
        written = nums[:3] + [nums[3 + a] * voxel[a] for a in range(3)]
        cells = (['%d' % t] if frames > 1 else []) + ['%d' % i] + ['%g' % v for v in written]
        for k in range(nch):
            mn, mx, sm, mean, var = chans[k]
            cells += ['%g' % v for v in (mn, mx, sm, mean, math.sqrt(var))]
        lines.append(cells)
    if rows[1:] != lines:
        problems.append('rows differ:\n%r\nexpected\n%r' % (rows[1:6], lines[:5]))
    return 'equal' if not problems else '; '.join(problems[:20])


def vtk_area(mask, spacing):
    import vtk
    from vtk.util import numpy_support
    a = np.ascontiguousarray(np.pad(mask.astype(np.uint8), 1))
    img = vtk.vtkImageData()
    img.SetDimensions(a.shape[2], a.shape[1], a.shape[0])
    img.SetSpacing(*spacing)
    img.GetPointData().SetScalars(numpy_support.numpy_to_vtk(a.ravel(), deep=True,
                                                             array_type=vtk.VTK_UNSIGNED_CHAR))
    mc = vtk.vtkDiscreteMarchingCubes()
    mc.SetInputData(img)
    mc.GenerateValues(1, 1, 1)
    mc.Update()
    mp = vtk.vtkMassProperties()
    mp.SetInputConnection(mc.GetOutputPort())
    mp.Update()
    return mp.GetSurfaceArea()


def area(argv):
    d, box_text, dims_text, voxel_text, t = argv[:5]
    dims = list(map(int, dims_text.split(',')))
    voxel = list(map(float, voxel_text.split(',')))
    sl, _ = box_of(box_text)
    lab = padded(np.load(d + '/labels.npy'), dims)[int(t)][sl]
    return ' '.join('%.17g' % vtk_area(lab == int(i), voxel) for i in argv[5:])


def jobs(path):
    # One job a line, its words separated by tabs; one answer a line.
    for line in open(path, encoding='utf-8').read().split('\n'):
        if line:
            words = line.split('\t')
            print({'check': check, 'area': area}[words[0]](words[1:]))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        jobs(sys.argv[2])
