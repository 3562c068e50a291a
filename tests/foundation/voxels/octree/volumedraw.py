# Fixtures and checks of the volume drawing tests.
#
#   volumedraw.py volume OUT SEED X Y Z PX PY PZ
#       A seeded uint16 volume of X x Y x Z voxels (blobs on a gradient):
#       OUT.tif (the stack, one page per plane), and the stack zero-padded
#       to PX x PY x PZ as OUT.npy and OUT.raw (little-endian, x fastest).
#   volumedraw.py PIXELS.npy check-pixels VOLUME.npy INVERSE AXIS BLOCK MODE [ARG]
#       Compares a read-back (rows top first, RGBA bytes) with numpy's
#       maximum of the padded volume along the view axis (0 x, 1 y, 2 z).
#       INVERSE: the 16 numbers (column-major) of inverse(P V M), which
#       carries a pixel's clip coordinates into the volume's object frame
#       (voxel units, origin at the centre of the padded volume). BLOCK:
#       "bx,by,bz". MODE: mip, table (black-to-red map: each pixel the table
#       entry at the maximum), cut (ARG "a,b,c,d": voxels with
#       a x + b y + c z + d < 0 removed), hidden (the left half covered by a
#       green quad), level (ARG "LEVEL,CORRELATION": the maximum of the
#       volume as the level LEVEL blocks hold it, every 2^LEVEL-th voxel,
#       correlating at least CORRELATION).
#   volumedraw.py PIXELS.npy check-slice VOLUME.npy INVERSE
#       Compares the alpha of a slice read-back with numpy's brightest voxel
#       on each pixel's line from clip depth -1 to 1 (INVERSE as above).
#   volumedraw.py grid VERTICES.f32 INDICES.u16 COLUMNS ROWS STRENGTH
#       Checks the screen grid's buffers against the grid formulas.
import os
import sys

import numpy as np


def make_volume(out, seed, x, y, z, px, py, pz):
    import tifffile
    rng = np.random.default_rng(seed)
    zz, yy, xx = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing='ij')
    v = 3000.0 + 14000.0 * (xx / x + yy / y + zz / z) / 3.0
    for _ in range(16):
        c = rng.uniform([0, 0, 0], [x, y, z])
        s = rng.uniform(5.0, 12.0)
        a = rng.uniform(15000.0, 42000.0)
        v += a * np.exp(-((xx - c[0]) ** 2 + (yy - c[1]) ** 2 + (zz - c[2]) ** 2) / (2.0 * s * s))
    stack = np.clip(np.rint(v), 0, 65535).astype(np.uint16)
    tifffile.imwrite(out + '.tif', stack, photometric='minisblack')
    padded = np.zeros((pz, py, px), dtype='<u2')
    padded[:z, :y, :x] = stack
    np.save(out + '.npy', padded)
    padded.tofile(out + '.raw')


def fail(message):
    print(message)
    sys.exit(1)


def compare(name, got, want, min_corr=0.99, max_mae=0.01):
    if got.size < 50:
        fail(f'{name}: only {got.size} pixels to compare')
    corr = np.corrcoef(got, want)[0, 1]
    mae = np.abs(got - want).mean()
    print(f'{name}: {got.size} pixels, correlation {corr:.5f}, mean absolute error {mae:.5f}')
    if not corr >= min_corr or not mae <= max_mae:
        fail(f'{name}: correlation {corr} (>= {min_corr}) or mean error {mae} (<= {max_mae}) out of bounds')


def clip_points(h, w, depth):
    cols, rows = np.meshgrid(np.arange(w), np.arange(h))
    return np.stack([(cols + 0.5) / w * 2 - 1, ((h - 1 - rows) + 0.5) / h * 2 - 1,
                     np.full((h, w), float(depth)), np.ones((h, w))], -1)


def check_slice(pixels_path, volume_path, inverse):
    pix = np.load(pixels_path).astype(np.float64) / 255.0
    vol = np.load(volume_path)
    m = np.array([float(v) for v in inverse.split(',')]).reshape(4, 4).T
    h, w = pix.shape[:2]
    pad = np.array(vol.shape[::-1])
    # The slab: points along each pixel's line through the clip depth range.
    expected = np.zeros((h, w))
    centre_inside = None
    for depth in np.linspace(-1.0, 1.0, 41):
        obj = clip_points(h, w, depth) @ m.T
        obj = obj[..., :3] / obj[..., 3:4]
        idx = np.floor(obj + pad / 2.0 + 1e-4).astype(int)
        inside = np.all((idx >= 0) & (idx < pad), axis=-1)
        if abs(depth) < 1e-9:
            centre_inside = inside
        value = np.zeros((h, w))
        value[inside] = vol[idx[..., 2][inside], idx[..., 1][inside], idx[..., 0][inside]] / 65535.0
        expected = np.maximum(expected, value)
    alpha = pix[..., 3]
    if (~centre_inside).any() and alpha[~centre_inside].max() > 1.5 / 255 and \
            np.abs(alpha[~centre_inside] - expected[~centre_inside]).max() > 0.05:
        fail(f'slice drawn outside the volume: {alpha[~centre_inside].max() * 255:.1f}/255')
    compare('slice', alpha[centre_inside], expected[centre_inside], 0.98, 0.02)
    print('ok')


def check(pixels_path, volume_path, inverse, axis, block, mode, arg):
    axis = int(axis)
    pix = np.load(pixels_path).astype(np.float64) / 255.0
    if os.environ.get("ORV_VOLUMEDRAW_KEEP"):
        np.save(os.environ["ORV_VOLUMEDRAW_KEEP"] + f"/{mode}-{axis}.npy", pix)
    vol = np.load(volume_path)
    m = np.array([float(v) for v in inverse.split(',')]).reshape(4, 4).T
    block = np.array([int(v) for v in block.split(',')])
    h, w = pix.shape[:2]
    cols, rows = np.meshgrid(np.arange(w), np.arange(h))
    clip = np.stack([(cols + 0.5) / w * 2 - 1, ((h - 1 - rows) + 0.5) / h * 2 - 1,
                     np.zeros((h, w)), np.ones((h, w))], -1)
    obj = clip @ m.T
    obj = obj[..., :3] / obj[..., 3:4]
    pad = np.array(vol.shape[::-1])
    idx = np.floor(obj + pad / 2.0 + 1e-4).astype(int)
    plane = [a for a in (2, 1, 0) if a != axis]
    mip = vol.max(axis=2 - axis).astype(np.float64) / 65535.0
    inside = np.ones((h, w), bool)
    for a in plane:
        inside &= (idx[..., a] >= 0) & (idx[..., a] < pad[a])
    expected = np.zeros((h, w))
    expected[inside] = mip[idx[..., plane[0]][inside], idx[..., plane[1]][inside]]
    border = np.zeros((h, w), bool)
    for a in plane:
        r = idx[..., a] % block[a]
        border |= (r == 0) | (r == block[a] - 1)
    border &= inside
    red = pix[..., 0]
    outside = ~inside
    if outside.any() and mode != 'hidden' and pix[outside].max() > 1.5 / 255:
        fail(f'volume drawn outside its box: {pix[outside].max() * 255:.1f}/255')
    if mode == 'mip':
        compare('all', red[inside], expected[inside])
        compare('block borders', red[border], expected[border])
    elif mode == 'table':
        # The table: 255 rows of bytes, row r at position (254 - r) / 255,
        # black to red; sampled linearly at 1 - level.
        positions = (254 - np.arange(255)) / 255.0
        table = np.round(np.clip(positions, 0, 1) * 255) / 255.0
        row = np.clip((1.0 - expected) * 255 - 0.5, 0, 254)
        low = np.floor(row).astype(int)
        high = np.minimum(low + 1, 254)
        entry = table[low] + (table[high] - table[low]) * (row - low)
        err = np.abs(red[inside] - entry[inside])
        other = np.abs(pix[..., 1:3][inside]).max()
        print(f'table: {inside.sum()} pixels, red error {np.percentile(err, 50) * 255:.2f}/255 (median), '
              f'{np.percentile(err, 99) * 255:.2f}/255 (99th percentile), largest {err.max() * 255:.2f}/255 '
              f'where the entry is {entry[inside][err.argmax()] * 255:.1f}/255, '
              f'green/blue at most {other * 255:.2f}/255')
        if err.max() > 2.0 / 255 or other > 2.0 / 255:
            fail('a pixel differs from the table entry at the maximum by more than 2/255')
    elif mode == 'cut':
        plane_eq = np.array([float(v) for v in arg.split(',')])
        side = obj @ plane_eq[:3] + plane_eq[3]
        removed = inside & (side < -1.0)
        kept = inside & (side > 1.0)
        print(f'cut: {removed.sum()} pixels cut away, brightest {pix[removed].max() * 255:.1f}/255')
        if removed.sum() < 1000 or pix[removed].max() > 1.5 / 255:
            fail('the cut half is not empty')
        compare('kept half', red[kept], expected[kept])
    elif mode == 'level':
        level, min_corr = arg.split(',')
        step = 1 << int(level)
        # Each voxel shows the sample of its level voxel.
        held = np.repeat(np.repeat(np.repeat(vol[::step, ::step, ::step], step, 0), step, 1), step, 2)
        level_mip = held.max(axis=2 - axis).astype(np.float64) / 65535.0
        want = np.zeros((h, w))
        want[inside] = level_mip[idx[..., plane[0]][inside], idx[..., plane[1]][inside]]
        compare('level ' + level, red[inside], want[inside], float(min_corr), 0.05)
    elif mode == 'hidden':
        left = cols < w // 2 - 1
        right = (cols > w // 2) & inside
        quad = np.abs(pix[left][:, :3] - np.array([0.0, 1.0, 0.0])).max()
        print(f'hidden: left half differs from the quad by {quad * 255:.1f}/255')
        if quad > 1.5 / 255:
            fail('the volume shows through the quad in front of it')
        compare('right half', red[right], expected[right])
    print('ok')


def grid(vertices_path, indices_path, columns, rows, strength):
    got_v = np.fromfile(vertices_path, dtype='<f4').reshape(rows, columns, 4)
    got_i = np.fromfile(indices_path, dtype='<u2')
    j, i = np.meshgrid(np.arange(columns), np.arange(rows))
    u = 2.0 * j / (columns - 1) - 1.0
    v = 2.0 * i / (rows - 1) - 1.0
    r = np.sqrt(u * u + v * v)
    f = 1.0 / ((1.0 / strength) * (1.0 - r) + r)
    x = u * f
    y = v * f
    if strength != 1.0:
        x[:, 0] -= 2.0 / (columns - 1)
        x[:, -1] += 2.0 / (columns - 1)
        y[0, :] -= 2.0 / (rows - 1)
        y[-1, :] += 2.0 / (rows - 1)
    else:
        x[:, 0], x[:, -1], y[0, :], y[-1, :] = -1.0, 1.0, -1.0, 1.0
    want_v = np.stack([x, y, u, v], -1)
    a = (i[:-1, :-1] * columns + j[:-1, :-1]).ravel()
    c = a + columns
    want_i = np.stack([a, a + 1, c, a + 1, c + 1, c], -1).ravel()
    err = np.abs(got_v - want_v).max()
    print(f'grid {columns} x {rows}, strength {strength}: {got_v.shape[0] * got_v.shape[1]} vertices, '
          f'{got_i.size} indices, largest vertex error {err:.2e}; (49, 0) at {got_v[49, 0, 0]:.4f}, '
          f'(0, 0) at ({got_v[0, 0, 0]:.4f}, {got_v[0, 0, 1]:.4f})')
    if err > 1e-5 or got_i.size != want_i.size or (got_i != want_i).any():
        fail('the grid differs from the formulas')
    print('ok')


if __name__ == '__main__':
    if sys.argv[1] == 'volume':
        make_volume(sys.argv[2], *[int(a) for a in sys.argv[3:10]])
    elif len(sys.argv) > 2 and sys.argv[2] == 'check-slice':
        check_slice(sys.argv[1], sys.argv[3], sys.argv[4])
    elif len(sys.argv) > 2 and sys.argv[2] == 'check-pixels':
        check(sys.argv[1], *sys.argv[3:8], sys.argv[8] if len(sys.argv) > 8 else '')
    elif sys.argv[1] == 'grid':
        grid(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]))
