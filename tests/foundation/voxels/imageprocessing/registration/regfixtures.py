"""Fixtures and checks of the image series registration, by numpy, scipy and
tifffile alone.

make OUT: OUT/<name>/plane_NN.tif, one z plane per file, and OUT/<name>.npy for
  fixed_u16 and fixed_i16 (Gaussian blobs, 48 x 40 x 24), moving_rot (the
  fixed volume turned 4 degrees about z and shifted (3.5, -2, 1) voxels) and
  moving_shift (shifted only), and known.npy (float32 noise of the fixed
  shape: the fake elastix's result).
stretch NPY TIFF: the TIFF equals numpy's sign-bit flip (int16 only), then
  the stretch (v - min) * 65535 / (max - min) truncated to uint16.
range TIFF...: each file is uint16 of the fixed shape with minimum 0 and
  maximum 65535.
ncc FIXED_TIFF FIXED_NPY MOVING_NPY REGISTERED_TIFF: the normalised
  correlations before and after registration.
calls RECORD FIXTURES FIXED MOVING...: the fake elastix was called once per
  moving image, in order, with the fixed and moving images as MetaImage files
  holding the fixtures' samples, and the default parameter files; prints ok.
"""
import json
import os
import re
import sys

import numpy as np
import tifffile

SHAPE = (24, 40, 48)  # z, y, x


def blobs():
    rng = np.random.default_rng(11)
    z, y, x = np.meshgrid(*[np.arange(n, dtype=np.float64) for n in SHAPE], indexing='ij')
    vol = np.zeros(SHAPE)
    for _ in range(14):
        c = [rng.uniform(5, n - 5) for n in SHAPE]
        s = rng.uniform(2.5, 5.0)
        a = rng.uniform(0.3, 1.0)
        vol += a * np.exp(-((z - c[0]) ** 2 + (y - c[1]) ** 2 + (x - c[2]) ** 2) / (2 * s * s))
    return vol / vol.max()


def moved(vol, degrees, shift_xyz):
    from scipy.ndimage import affine_transform
    t = np.radians(degrees)
    # Rotation about z acts on (y, x); arrays are indexed (z, y, x).
    r = np.array([[1, 0, 0], [0, np.cos(t), -np.sin(t)], [0, np.sin(t), np.cos(t)]])
    c = (np.array(SHAPE) - 1) / 2.0
    shift = np.array([shift_xyz[2], shift_xyz[1], shift_xyz[0]])
    # out(p) = in(R^T (p - c - shift) + c)
    inverse = r.T
    offset = c - inverse @ (c + shift)
    return affine_transform(vol, inverse, offset=offset, order=1, mode='nearest')


def as_u16(vol):
    return (500 + vol * 49500).astype(np.uint16)


def write_series(folder, vol):
    os.makedirs(folder, exist_ok=True)
    for k, plane in enumerate(vol):
        tifffile.imwrite(os.path.join(folder, 'plane_%02d.tif' % k), plane)


def stretch(a):
    a = a.astype(np.float64)
    lo, hi = a.min(), a.max()
    if hi <= lo:
        return np.zeros(a.shape, np.uint16)
    return np.clip((a - lo) * 65535.0 / (hi - lo), 0, 65535).astype(np.uint16)


def ncc(a, b):
    a = a.astype(np.float64).ravel()
    b = b.astype(np.float64).ravel()
    a -= a.mean()
    b -= b.mean()
    return float((a * b).sum() / np.sqrt((a * a).sum() * (b * b).sum()))


def parameters(path):
    text = open(path).read()
    found = {}
    for name, values in re.findall(r'^\((\w+)((?:\s+(?:"[^"]*"|[^\s()"]+))+)\)$', text, re.M):
        found[name] = [v.strip('"') for v in re.findall(r'"[^"]*"|[^\s"]+', values)]
    assert len(found) == len(text.strip().splitlines()), ('unparsed lines', path)
    # Numbers bare, words quoted.
    assert '(NumberOfResolutions 4)' in text and '(Optimizer "AdaptiveStochasticGradientDescent")' in text, text
    return found


def mhd(path):
    return dict(line.split(' = ', 1) for line in open(path).read().splitlines())


def check_calls(record, fixtures, fixed, movings):
    calls = sorted(d for d in os.listdir(record) if d.startswith('call-'))
    assert calls == ['call-%d' % (k + 1) for k in range(len(movings))], calls
    fixed_folder = None
    for k, moving in enumerate(movings):
        call = os.path.join(record, 'call-%d' % (k + 1))
        args = json.load(open(os.path.join(call, 'args.json')))
        assert len(args) == 13 and os.path.basename(args[0]) == 'elastix', args
        assert args[1::2] == ['-f', '-m', '-p', '-p', '-p', '-out'], args
        work = os.path.dirname(args[2])
        assert os.path.basename(args[2]) == 'fixed.mhd', args
        assert fixed_folder in (None, work), 'one working folder per run'
        fixed_folder = work
        own = os.path.join(work, 'moving%d' % (k + 1))
        assert args[4] == own + '/moving.mhd', args
        assert [os.path.basename(a) for a in args[6:12:2]] == ['translation.txt', 'affine.txt', 'bspline.txt'], args
        assert all(os.path.dirname(a) == own for a in args[6:12:2]) and args[12] == own + '/out', args
        assert not os.path.exists(work), ('working folder left behind', work)
        for name, npy in (('fixed', fixed), ('moving', moving)):
            want = np.load(os.path.join(fixtures, npy + '.npy'))
            h = mhd(os.path.join(call, name + '.mhd'))
            assert h['DimSize'] == '48 40 24' and h['NDims'] == '3', h
            assert h['ElementType'] == {'int16': 'MET_SHORT', 'uint16': 'MET_USHORT'}[str(want.dtype)], h
            assert [float(v) for v in h['ElementSpacing'].split()] == [1.0, 1.0, 1.0], h
            got = np.fromfile(os.path.join(call, name + '.raw'), dtype=want.dtype)
            assert got.size == want.size and (got == want.ravel()).all(), (call, name)
        p = [parameters(os.path.join(call, 'p%d.txt' % i)) for i in range(3)]
        for m in p:
            for key, value in (('NumberOfResolutions', ['4']), ('MaximumNumberOfIterations', ['256']),
                               ('FixedImageDimension', ['3']), ('MovingImageDimension', ['3']),
                               ('HowToCombineTransforms', ['Compose']), ('ResultImageFormat', ['mhd']),
                               ('ResultImagePixelType', ['float']), ('CompressResultImage', ['false']),
                               ('ImageSampler', ['RandomCoordinate'])):
                assert m.get(key) == value, (key, m.get(key))
        assert [m['Transform'] for m in p] == [['TranslationTransform'], ['AffineTransform'], ['BSplineTransform']]
        assert [m['WriteResultImage'] for m in p] == [['false'], ['false'], ['true']]
        assert p[0]['Metric'] == p[1]['Metric'] == ['AdvancedMattesMutualInformation']
        assert p[2]['Metric'] == ['AdvancedMattesMutualInformation', 'TransformBendingEnergyPenalty']
        assert p[2]['Registration'] == ['MultiMetricMultiResolutionRegistration']
        assert p[2]['FinalGridSpacingInPhysicalUnits'] == ['10.0']
        assert p[0]['AutomaticTransformInitialization'] == ['true']
    print('ok')


def main():
    cmd = sys.argv[1]
    if cmd == 'make':
        out = sys.argv[2]
        vol = blobs()
        vols = {
            'fixed_u16': as_u16(vol),
            'fixed_i16': (-20000 + vol * 40000).astype(np.int16),
            'moving_rot': as_u16(moved(vol, 4.0, (3.5, -2.0, 1.0))),
            'moving_shift': as_u16(moved(vol, 0.0, (3.5, -2.0, 1.0))),
        }
        for name, v in vols.items():
            write_series(os.path.join(out, name), v)
            np.save(os.path.join(out, name + '.npy'), v)
        rng = np.random.default_rng(3)
        np.save(os.path.join(out, 'known.npy'), rng.normal(10.0, 4.0, SHAPE).astype(np.float32))
    elif cmd == 'stretch':
        a = np.load(sys.argv[2])
        if a.dtype == np.int16:
            a = a.view(np.uint16) ^ np.uint16(0x8000)
        got = tifffile.imread(sys.argv[3])
        want = stretch(a)
        print('equal', got.dtype == np.uint16 and got.shape == want.shape and bool((got == want).all()))
    elif cmd == 'range':
        for path in sys.argv[2:]:
            with tifffile.TiffFile(path) as t:
                pages = len(t.pages)
                got = t.asarray()
            print(os.path.basename(path), got.dtype, pages, got.shape == SHAPE, got.min(), got.max())
    elif cmd == 'ncc':
        fixed = tifffile.imread(sys.argv[2]).astype(np.float64)
        before = ncc(np.load(sys.argv[3]), np.load(sys.argv[4]))
        after = ncc(fixed, tifffile.imread(sys.argv[5]))
        print('%.4f %.4f' % (before, after))
    elif cmd == 'calls':
        check_calls(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])


main()
