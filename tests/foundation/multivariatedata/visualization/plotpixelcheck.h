#pragma once

// The python side of the scatter plot's pixel checks, after the geometry
// drawing tests' camera (gldrawsupport.h's kProjection): where numpy puts the
// plot's points and grid lines under a camera, and what the picture shows
// there.

namespace PlotPixels
{
// point_problems(img, cam, pts, colours, sizes): pts are world positions,
// colours per point an RGB triple or None for a greyed point, sizes their
// diameters in the world. Each point clear of its neighbours must show coloured ink centred on
// numpy's projection, about a disc of its radius, of its colour's hue (the
// white of the shading removed); a greyed one no colour at all. Points by a
// strip (p, q, half width in pixels: the legend) are left out.
// grid_problems(img, cam, M, pts, sizes): the 75 lines of the unit cube's
// 4 x 4 grid mapped by M; grey ink lies on their projections and each line
// is drawn along most of its length where it is a pixel wide or more and
// no point covers it.
constexpr const char* kCheck = R"PY(
def world(M, p):
    return (M @ np.append(np.asarray(p, float), 1.0))[:3]
def grid_segments(M):
    out = []
    for a in range(5):
        for b in range(5):
            A, B = a / 4, b / 4
            out += [((A, B, 0), (A, B, 1)), ((0, A, B), (1, A, B)), ((B, 0, A), (B, 1, A))]
    return [(world(M, p), world(M, q)) for p, q in out]
def tint(c):
    c = np.asarray(c, float)
    c = c - c.min()
    n = np.linalg.norm(c)
    return c / n if n else c
def radii(cam, pts, sizes):
    x, y, d = project(pts, cam)
    return x, y, np.asarray(sizes, float) / 2 * focal(cam) / d
def strip_distance(cam, p, q, px, py):
    (x0, x1), (y0, y1), _ = project(np.array([p, q]), cam)
    dx, dy = x1 - x0, y1 - y0
    t = np.clip(((px - x0) * dx + (py - y0) * dy) / max(dx * dx + dy * dy, 1e-9), 0, 1)
    return np.hypot(px - x0 - t * dx, py - y0 - t * dy)
def strip_half_width(cam, M, p, q, width):
    return width * np.linalg.norm(M[:3, 0]) / 2 * focal(cam) / project(np.array([p, q]), cam)[2].min()
def point_problems(img, cam, pts, colours, sizes, strips=()):
    img = img[..., :3].astype(int)
    sat = img.max(axis=2) - img.min(axis=2)
    H, W = sat.shape
    x, y, r = radii(cam, pts, sizes)
    problems, checked = [], 0
    for k in range(len(pts)):
        gap = np.hypot(x - x[k], y - y[k])
        gap[k] = np.inf
        if (gap < r + r[k] + 3).any():
            continue
        if any(strip_distance(cam, p, q, x[k], y[k]) < r[k] + half + 3 for p, q, half in strips):
            continue
        h = int(np.ceil(r[k])) + 2
        i, j = int(x[k]), int(y[k])
        if i - h < 0 or j - h < 0 or i + h >= W or j + h >= H:
            continue
        win = sat[j - h:j + h + 1, i - h:i + h + 1]
        pix = img[j - h:j + h + 1, i - h:i + h + 1]
        jj, ii = np.mgrid[j - h:j + h + 1, i - h:i + h + 1]
        ink = (win > 40) & (np.hypot(ii + 0.5 - x[k], jj + 0.5 - y[k]) < r[k] + 1.5)
        checked += 1
        where = 'point %d at (%.1f, %.1f) r %.1f' % (k, x[k], y[k], r[k])
        if colours[k] is None:
            if ink.any():
                problems.append(where + ' is not grey: %r' % pix[ink][0].tolist())
            continue
        if not ink.any():
            problems.append(where + ' is missing')
            continue
        cx, cy = ii[ink].mean() + 0.5, jj[ink].mean() + 0.5
        if np.hypot(cx - x[k], cy - y[k]) > 1.0:
            problems.append(where + ' centred at (%.1f, %.1f)' % (cx, cy))
        area = ink.sum() / (np.pi * r[k] ** 2)
        if r[k] >= 1.5 and not 0.5 < area < 1.6:
            problems.append(where + ' covers %d pixels' % ink.sum())
        best = pix[ink][win[ink].argmax()]
        if tint(best) @ tint(colours[k]) < 0.97:
            problems.append(where + ' is %r, not %r' % (best.tolist(), list(colours[k])))
    if checked < (len(pts) + 1) // 2:
        problems.append('only %d of %d points stand apart' % (checked, len(pts)))
    return problems
def grid_problems(img, cam, M, pts, sizes):
    img = img[..., :3].astype(int)
    lit = img.max(axis=2) > 20
    grey = lit & (img.max(axis=2) - img.min(axis=2) < 20)
    H, W = lit.shape
    x, y, r = radii(cam, pts, sizes)
    cols, rows = np.meshgrid(np.arange(W) + 0.5, np.arange(H) + 0.5)
    covered = np.zeros((H, W), bool)
    for k in range(len(pts)):
        covered |= np.hypot(cols - x[k], rows - y[k]) < r[k] + 2
    near = np.full((H, W), np.inf)
    problems = []
    total_found = total_seen = 0
    for n, (p, q) in enumerate(grid_segments(M)):
        (x0, x1), (y0, y1), _ = project(np.array([p, q]), cam)
        dx, dy = x1 - x0, y1 - y0
        # The first three lines carry the axes' strip, wider with the plot.
        slack = max(strip_half_width(cam, M, p, q, 0.005) - 0.5, 0) if n < 3 else 0
        near = np.minimum(near, strip_distance(cam, p, q, cols, rows) - slack)
        found = seen = 0
        for s in np.linspace(0.05, 0.95, 10):
            i, j = int(x0 + s * dx), int(y0 + s * dy)
            if not (1 <= i < W - 1 and 1 <= j < H - 1) or covered[j, i]:
                continue
            # A line under a pixel wide fades out.
            if 0.001 * focal(cam) / project(p + s * (q - p), cam)[2][0] < 1.0:
                continue
            seen += 1
            found += lit[j - 1:j + 2, i - 1:i + 2].any()
        # A line in front darkens the ones behind it where they cross.
        if seen and found < 0.3 * seen:
            problems.append('grid line %d drawn at %d of %d places' % (n, found, seen))
        total_found += found
        total_seen += seen
    if total_found < 0.8 * total_seen:
        problems.append('the grid drawn at %d of %d places' % (total_found, total_seen))
    stray = grey & (near > 1.5) & ~covered
    if stray.sum() > 0.03 * max(grey.sum(), 1):
        jj, ii = np.nonzero(stray)
        problems.append('%d of %d grey pixels off the grid, e.g. (%d, %d)' % (stray.sum(), grey.sum(), ii[0], jj[0]))
    return problems
)PY";
} // namespace PlotPixels
