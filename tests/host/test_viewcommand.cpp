// `orvane view` as a user runs it under Xvfb: a TIFF is converted beside
// itself and shown until a synthetic Escape, with the look options taken and
// the engine freed once, and without an input the main menu shows; a
// missing or damaged project, or a render option
// the render lacks, is refused with one line and a non-zero status; boxes
// reach the desktop only in an interactive run; a script drives the headset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"

namespace
{
namespace stdfs = std::filesystem;

OrvTest::ProcessResult View(const std::string& arguments)
{
    return HostTest::RunHost("view", arguments);
}

using HostTest::ErrorLines;
} // namespace

TEST(ViewCommand, ConvertsATiffFirstAndClosesOnEscape)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewtiff");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:9, 0:12, 0:10]
tifffile.imwrite(sys.argv[1], ((x * 20 + y * 3 + z * 7) % 256).astype(np.uint8))
)",
                                                           {folder + "/stack.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult shown = View(OrvTest::ShellQuote(folder + "/stack.tif") + " --quit-after 5");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_TRUE(stdfs::is_regular_file(folder + "/stack.orv")) << shown.output;
    EXPECT_NE(shown.output.find("Wrote"), std::string::npos) << shown.output;

    // The project itself opens without converting again.
    const OrvTest::ProcessResult again = View(OrvTest::ShellQuote(folder + "/stack.orv") + " --quit-after 3");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.find("Wrote"), std::string::npos) << again.output;

    const OrvTest::ProcessResult looked = View(OrvTest::ShellQuote(folder + "/stack.orv") +
                                               " --quit-after 3 --auto-window --auto-threshold --option MAXPROJECTION");
    EXPECT_EQ(looked.exitCode, 0) << looked.output;
    for (const OrvTest::ProcessResult* run : {&shown, &again, &looked})
        EXPECT_EQ(run->output.find("already been freed"), std::string::npos) << run->output;

    const OrvTest::ProcessResult refused = View(OrvTest::ShellQuote(folder + "/stack.orv") + " --option NOSUCH");
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    const std::vector<std::string> errors = ErrorLines(refused.output);
    ASSERT_EQ(errors.size(), 1u) << refused.output;
    EXPECT_NE(errors[0].find("MAXPROJECTION"), std::string::npos) << errors[0];
}

// The view starts with the volume in front of the camera: a screenshot of
// the running window (an L-shaped bar and a ball, 96 x 128 x 160 voxels)
// shows it whole, in the middle, most of the window high, on black; then
// Escape closes the window. The window, as the monitor's density asks for
// it, would overrun the test's screen: it must shrink to fit. What is drawn
// is the volume's silhouette as numpy casts it through a pinhole on the axis
// in front of it (its distance and angle of view fitted, any flip): IoU at
// least 0.85 at a tenth and at a fifth of the brightest pixel. The same
// again for a second vol.tif elsewhere once the first one's folder is gone:
// the library's stale "vol" entry is not followed. Blocks come in level by
// level: the test watches the window until it shows all that, for at most
// three minutes each.
TEST(ViewCommand, StartsWithTheVolumeFramedInTheWindow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewframed");
    const OrvTest::ProcessResult seen = OrvTest::RunPython(R"PY(
import os, shutil, subprocess, sys, time
import numpy as np
import tifffile
from PIL import Image, ImageGrab
from scipy import ndimage
host, folder, scanner, sendkey = sys.argv[1:5]
v = np.zeros((160, 128, 96), np.uint16)
v[20:140, 30:50, 20:40] = 3000
v[120:140, 30:100, 20:40] = 3000
z, y, x = np.mgrid[0:160, 0:128, 0:96]
v[(x - 65) ** 2 + (y - 40) ** 2 + (z - 60) ** 2 < 15 ** 2] = 3000
env = dict(os.environ)
env.pop('XDG_SESSION_TYPE', None)

# The windows that meet every condition (xdotool's default is any one of
# them: by process and name it finds every engine's window on this X
# server). xdotool walks the whole window tree, and a window another test
# closes during the walk makes it quit with an X error and nothing found:
# the search is repeated until a walk runs through.
def search(*arguments):
    for attempt in range(100):
        found = subprocess.run(['xdotool', 'search', '--all'] + list(arguments), capture_output=True, text=True)
        if 'X Error' not in found.stderr:
            break
        time.sleep(0.05)
    return found.stdout.split()

# The view's own window: every engine of the tests beside it on this X
# server has a window of that name, and a key sent there breaks that test.
def geometry(view):
    ids = search('--onlyvisible', '--pid', str(view.pid), '--name', '^Orvane$')
    if not ids:
        return None
    out = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', ids[0]], capture_output=True, text=True).stdout
    g = dict(line.split('=', 1) for line in out.split() if '=' in line)
    # A window still being mapped has no geometry yet.
    if not all(k in g for k in ('X', 'Y', 'WIDTH', 'HEIGHT')):
        return None
    return ids[0], int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])

# The object's voxel centres relative to the volume's centre (x right, y away
# from the camera, z up).
zs, ys, xs = np.nonzero(v > 0)
points = np.stack([xs + 0.5 - 48, ys + 0.5 - 64, zs + 0.5 - 80], axis=1)

# The best IoU of the window's pixels above level (of the brightest) with the
# pinhole silhouettes, at 160 pixels across.
# The silhouettes depend on the picture's size only: cast once per size, as
# one stack, so that each look costs a few array operations.
casts = {}

def silhouettes(W, H):
    if (W, H) not in casts:
        keep = np.arange(H)[:, None] >= int(np.ceil(0.15 * H))
        stack = []
        # distance: the camera from the centre in half depths (64 voxels);
        # height: the centre plane's half height (80 voxels) in half pictures.
        for distance in np.linspace(1.5, 8.0, 27):
            a = distance * 64 + points[:, 1]
            for height in np.linspace(0.4, 1.0, 31):
                tangent = 80 / (height * distance * 64)
                u = points[:, 0] / (a * tangent * W / H)
                t = points[:, 2] / (a * tangent)
                cols = np.floor((u + 1) / 2 * W).astype(int)
                rows = np.floor((1 - t) / 2 * H).astype(int)
                inside = (cols >= 0) & (cols < W) & (rows >= 0) & (rows < H)
                cast = np.zeros((H, W), bool)
                cast[rows[inside], cols[inside]] = True
                for flipped in (cast, cast[::-1], cast[:, ::-1], cast[::-1, ::-1]):
                    stack.append(np.packbits(flipped & keep))
        casts[(W, H)] = np.array(stack)
    return casts[(W, H)]

def silhouette_iou(window, level):
    h, w = window.shape
    W, H = 160, int(round(160 * h / w))
    small = np.asarray(Image.fromarray(window.astype(np.float32)).resize((W, H), Image.BILINEAR))
    shown = np.packbits(small > level * small.max())
    want = silhouettes(W, H)
    ones = np.unpackbits(np.arange(256, dtype=np.uint8)[:, None], axis=1).sum(axis=1)
    both = ones[want & shown].sum(axis=1)
    either = ones[want | shown].sum(axis=1)
    return float((both / np.maximum(either, 1)).max())

# The view's windows of every name, and its threads' CPU seconds so far.
def windows(view):
    ids = search('--pid', str(view.pid))
    return ', '.join('%s %r' % (i, subprocess.run(['xdotool', 'getwindowname', i], capture_output=True,
                                                  text=True).stdout.strip()) for i in ids) or 'none'

def thread_seconds(view):
    seconds = {}
    folder = '/proc/%d/task' % view.pid
    for task in os.listdir(folder) if os.path.isdir(folder) else []:
        try:
            with open('%s/%s/stat' % (folder, task)) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            seconds[task] = (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
        except (OSError, IndexError):
            pass
    return seconds

# Presses Escape over the view's window and waits for the view to end. A key
# sent to a window the moment it was replaced is lost, so the window is looked
# up again for a second press; a view that answers neither fails with status
# -1, after what tells a frame that never ends from frames that go on (its
# windows, the CPU its threads spend in ten seconds, the main thread's stack
# twice, the end of the log beside the project) and its threads' stacks.
def close(view, found, log):
    for attempt in range(2):
        wid = found[0] if attempt == 0 and found else (geometry(view) or [None])[0]
        if wid:
            sent = subprocess.run([sendkey, 'Escape', wid], capture_output=True, text=True)
            if sent.returncode != 0:
                print('Escape to window %s failed: %s' % (wid, sent.stderr.strip()))
        try:
            return view.wait(timeout=45)
        except subprocess.TimeoutExpired:
            print('the view was still running 45 s after an Escape to window %s' % wid)
    print('its windows: %s' % windows(view))
    before = thread_seconds(view)
    time.sleep(10)
    after = thread_seconds(view)
    busy = sorted(((after[t] - before.get(t, 0.0), t) for t in after), reverse=True)[:4]
    print('CPU seconds in 10 s by thread: %s' % ', '.join('%s %.1f' % (t, d) for d, t in busy))
    if os.path.exists(log):
        with open(log, errors='replace') as f:
            print('the end of %s:\n%s' % (log, ''.join(f.readlines()[-30:])))
    if shutil.which('gdb'):
        for scans in range(2):
            scan = subprocess.run(['gdb', '-batch', '-p', str(view.pid), '-x', scanner],
                                  capture_output=True, text=True, timeout=120).stdout
            print(scan[scan.find('words on'):])
            time.sleep(5)
        stacks = subprocess.run(['gdb', '-batch', '-p', str(view.pid), '-ex', 'thread apply all bt'],
                                capture_output=True, text=True, timeout=120).stdout
        print(stacks[-20000:])
    return -1

# Watches the window until it shows the volume framed (blocks come in level
# by level, slowly on a loaded machine) or three minutes have passed; then
# presses Escape. The last look's figures, whether they were framed, and the
# view's exit status.
def look(tif):
    screen = ImageGrab.grab(xdisplay=os.environ['DISPLAY']).size
    view = subprocess.Popen([host, 'view', tif, '--quit-after', '100000'], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    seen, framed, found = None, False, None
    try:
        deadline = time.time() + 180
        while time.time() < deadline and not framed:
            time.sleep(0.5)
            if view.poll() is not None:
                break
            found = geometry(view)
            if not found:
                continue
            wid, gx, gy, w, h = found
            shot = np.asarray(ImageGrab.grab(xdisplay=os.environ['DISPLAY'])).astype(float).max(axis=2)
            window = shot[gy:gy + h, gx:gx + w].copy()
            # The interface's icons stand along the top edge.
            window[:int(0.15 * h)] = 0
            drawn = window > 0.1 * max(window.max(), 1)
            if drawn.sum() < 100:
                continue
            # Small text, such as the project's name shown for a moment, is
            # not the volume.
            parts, count = ndimage.label(drawn)
            sizes = ndimage.sum(drawn, parts, range(1, count + 1))
            drawn = np.isin(parts, 1 + np.nonzero(sizes >= 0.05 * sizes.max())[0])
            ys, xs = np.nonzero(drawn)
            top, bottom, left, right = ys.min(), ys.max(), xs.min(), xs.max()
            centre = ((left + right) / 2 / w, (top + bottom) / 2 / h)
            placed = (gx + w <= screen[0] and gy + h <= screen[1] and abs(centre[0] - 0.5) < 0.08 and
                      abs(centre[1] - 0.5) < 0.12 and (bottom - top) / h > 0.45 and top > 0.15 * h and
                      bottom < h - 2 and left > 1 and right < w - 2)
            # The silhouettes only once the box is right (most looks see a
            # volume still coming in).
            ious = [silhouette_iou(window, level) for level in (0.1, 0.2)] if placed else [float('nan')] * 2
            seen = 'window %dx%d on %dx%d, volume rows %d-%d columns %d-%d, centre %.2f %.2f, IoU %.3f %.3f' % (
                w, h, screen[0], screen[1], top, bottom, left, right, centre[0], centre[1], ious[0], ious[1])
            framed = placed and min(ious) >= 0.85
        status = close(view, found, tif[:-len('.tif')] + '.log')
    finally:
        if view.poll() is None:
            view.kill()
    return seen or 'no volume seen', framed, status

ok = True
for where in ('first', 'second'):
    os.makedirs(folder + '/' + where)
    tif = folder + '/' + where + '/vol.tif'
    tifffile.imwrite(tif, v)
    seen, framed, status = look(tif)
    print('%s: %s, %s, status %d' % (where, seen, 'framed' if framed else 'not framed', status))
    ok = ok and framed and status == 0
    if where == 'first':
        # The library's entry of the first is stale for the second.
        shutil.rmtree(folder + '/first')
print('ok' if ok else 'not framed')
)PY",
                                                           {ORV_HOST_PATH, folder, ORV_STACK_SCAN, ORV_SENDKEY});
    EXPECT_EQ(seen.exitCode, 0) << seen.output;
    EXPECT_NE(seen.output.find("\nok\n"), std::string::npos) << seen.output;
}
// A flat volume seen edge on (128 x 96 x 24 voxels of 2 x 2 x 2.2 mm, noise
// that fills its box, written by nibabel), which from beyond the head's
// clipping radius would fill half the window's width: in a screenshot of the
// running window the box spans at least 60 % of the width or height,
// centred within a tenth of the window (the interface's icons along the top
// edge and the small axes at the box's corner left out).
TEST(ViewCommand, StartsWithAFlatVolumeFramedInTheWindow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewflat");
    const OrvTest::ProcessResult seen = OrvTest::RunPython(R"PY(
import os, subprocess, sys, time
import nibabel as nib
import numpy as np
from PIL import ImageGrab
from scipy import ndimage
host, folder = sys.argv[1:3]
rng = np.random.default_rng(4)
source = os.path.join(folder, 'run.nii')
nib.save(nib.Nifti1Image(rng.integers(1000, 3000, (128, 96, 24)).astype(np.int16), np.diag([2.0, 2.0, 2.2, 1.0])),
         source)
env = dict(os.environ)
env.pop('XDG_SESSION_TYPE', None)
view = subprocess.Popen([host, 'view', source, '--quit-after', '100000'], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
seen, framed = 'no volume seen', False
try:
    deadline = time.time() + 120
    while time.time() < deadline and not framed and view.poll() is None:
        time.sleep(0.5)
        ids = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(view.pid), '--name', '^Orvane$'],
                             capture_output=True, text=True).stdout.split()
        if not ids:
            continue
        out = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', ids[0]], capture_output=True,
                             text=True).stdout
        g = dict(line.split('=', 1) for line in out.split() if '=' in line)
        if not all(k in g for k in ('X', 'Y', 'WIDTH', 'HEIGHT')):
            continue
        x, y, w, h = (int(g[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))
        shot = np.asarray(ImageGrab.grab(xdisplay=os.environ['DISPLAY'])).astype(float).max(axis=2)
        window = shot[y:y + h, x:x + w].copy()
        window[:int(0.15 * h)] = 0
        drawn = window > 0.1 * max(window.max(), 1)
        parts, count = ndimage.label(drawn)
        if count == 0:
            continue
        sizes = ndimage.sum(drawn, parts, range(1, count + 1))
        drawn = parts == 1 + int(np.argmax(sizes))
        rows, cols = np.nonzero(drawn)
        span = ((cols.max() - cols.min() + 1) / w, (rows.max() - rows.min() + 1) / h)
        off = (abs((cols.max() + cols.min() + 1) / 2 - w / 2) / w, abs((rows.max() + rows.min() + 1) / 2 - h / 2) / h)
        seen = 'box spans %.2f x %.2f of the window, its centre off by %.3f, %.3f' % (span + off)
        framed = max(span) >= 0.6 and max(off) <= 0.1
finally:
    view.terminate()
    try:
        view.wait(timeout=30)
    except subprocess.TimeoutExpired:
        view.kill()
print(seen)
print('ok' if framed else 'not framed')
)PY",
                                                           {ORV_HOST_PATH, folder});
    EXPECT_EQ(seen.exitCode, 0) << seen.output;
    EXPECT_NE(seen.output.find("\nok\n"), std::string::npos) << seen.output;
}

// A view killed while it shows a volume (on its black background, which
// is for the view's run only) leaves the user's background in "config.xml"
// as the defaults give it: the next start shows the room as before.
TEST(ViewCommand, AKilledViewLeavesTheUsersBackgroundStored)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewkilled");
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"PY(
import os, subprocess, sys, time
import numpy as np
import tifffile
import xml.etree.ElementTree as ET
from PIL import ImageGrab
host, folder, defaults = sys.argv[1:4]
v = np.zeros((40, 32, 24), np.uint16)
v[10:30, 8:24, 6:18] = 3000
tifffile.imwrite(folder + '/vol.tif', v)
env = dict(os.environ)
env.pop('XDG_SESSION_TYPE', None)
view = subprocess.Popen([host, 'view', folder + '/vol.tif', '--quit-after', '100000'], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
shown = False
deadline = time.time() + 120
while time.time() < deadline and not shown and view.poll() is None:
    time.sleep(0.5)
    ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(view.pid), '--name',
                          '^Orvane$'], capture_output=True, text=True).stdout.split()
    if not ids:
        continue
    out = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', ids[0]], capture_output=True, text=True).stdout
    g = dict(line.split('=', 1) for line in out.split() if '=' in line)
    if not all(k in g for k in ('X', 'Y', 'WIDTH', 'HEIGHT')):
        continue
    x, y, w, h = (int(g[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))
    shot = np.asarray(ImageGrab.grab(xdisplay=os.environ['DISPLAY'])).astype(float).max(axis=2)
    icons = shot[y:y + int(0.15 * h), x:x + w]
    window = shot[y + int(0.15 * h):y + h, x:x + w]
    # The view's icons along the top (the splash has none) and the volume on
    # black in the middle: then its project, whose set-up saves settings, is
    # open.
    ys, xs = np.nonzero(window > 0.5 * max(window.max(), 1))
    shown = ((icons > 60).sum() >= 200 and len(ys) >= 100 and window[-5:, :5].max() < 20 and
             abs(xs.mean() / w - 0.5) < 0.1 and (ys.max() - ys.min()) > 0.2 * h)
view.kill()
view.wait()
def values(path):
    return {e.get('name'): e.get('value') for e in ET.parse(path).getroot().iter() if e.get('name')}
stored = values(os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml'))
default = values(defaults)
names = ('skyboxID', 'greenScreenColorARGB')
print('shown' if shown else 'never shown', ' '.join('%s=%s (default %s)' % (n, stored.get(n), default[n]) for n in names))
print('kept' if all(stored.get(n) == default[n] for n in names) else 'changed')
)PY",
                                                          {ORV_HOST_PATH, folder, ORV_DEFAULTS_XML});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.rfind("shown ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\nkept\n"), std::string::npos) << run.output;
}

// A photo (PIL's PNG of 510 x 383 pixels) opens face on and upright, as image
// viewers show it: in a screenshot of the running window, the centred
// rectangle of the photo's shape that correlates best with PIL's reading of
// the photo (the icons' strip along the top left out) does so at least 0.9
// as PIL reads it, and better than flipped, mirrored or turned over. The test
// watches the window until it shows that, for at most three minutes.
TEST(ViewCommand, AnImageOpensFaceOnAndUpright)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewimage");
    const OrvTest::ProcessResult seen = OrvTest::RunPython(R"PY(
import os, subprocess, sys, time
import numpy as np
import skimage.data
from PIL import Image, ImageGrab
host, folder, sendkey = sys.argv[1:4]
Image.fromarray(skimage.data.camera()[:383, :510]).save(folder + '/photo.png')
photo = np.asarray(Image.open(folder + '/photo.png').convert('L')).astype(float)
ph, pw = photo.shape
env = dict(os.environ)
env.pop('XDG_SESSION_TYPE', None)

def geometry(view):
    ids = subprocess.run(['xdotool', 'search', '--all', '--onlyvisible', '--pid', str(view.pid), '--name',
                          '^Orvane$'], capture_output=True, text=True).stdout.split()
    if not ids:
        return None
    out = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', ids[0]], capture_output=True, text=True).stdout
    g = dict(line.split('=', 1) for line in out.split() if '=' in line)
    if not all(k in g for k in ('X', 'Y', 'WIDTH', 'HEIGHT')):
        return None
    return ids[0], int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])

def fits(window):
    h, w = window.shape
    picture = Image.fromarray(window.astype(np.float32))
    best = {'upright': -1.0, 'flipped': -1.0, 'mirrored': -1.0, 'turned': -1.0}
    fit = min(w / pw, h / ph)
    for width in np.linspace(0.5 * fit * pw, fit * pw, 40):
        height = width * ph / pw
        top = (h - height) / 2
        seen = np.asarray(picture.resize((pw, ph), Image.BILINEAR,
                                         box=((w - width) / 2, top, (w + width) / 2, top + height)))
        # Rows under the icons' strip are left out.
        first = int(np.ceil(max(0.0, 0.15 * h - top) * ph / height))
        if first >= ph // 2 or seen[first:].std() == 0:
            continue
        for name, want in (('upright', photo), ('flipped', photo[::-1]), ('mirrored', photo[:, ::-1]),
                           ('turned', photo[::-1, ::-1])):
            best[name] = max(best[name], np.corrcoef(seen[first:].ravel(), want[first:].ravel())[0, 1])
    return best

view = subprocess.Popen([host, 'view', folder + '/photo.png', '--quit-after', '100000'], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
best, upright, found = None, False, None
try:
    deadline = time.time() + 180
    while time.time() < deadline and not upright:
        time.sleep(0.5)
        if view.poll() is not None:
            break
        found = geometry(view)
        if not found:
            continue
        wid, gx, gy, w, h = found
        shot = np.asarray(ImageGrab.grab(xdisplay=os.environ['DISPLAY'])).astype(float).max(axis=2)
        best = fits(shot[gy:gy + h, gx:gx + w])
        others = max(best['flipped'], best['mirrored'], best['turned'])
        upright = best['upright'] >= 0.9 and best['upright'] > others
    if found:
        subprocess.run([sendkey, 'Escape', found[0]], capture_output=True)
    try:
        view.wait(timeout=45)
    except subprocess.TimeoutExpired:
        pass
finally:
    if view.poll() is None:
        view.kill()
print(best)
print('ok' if upright else 'not upright')
)PY",
                                                           {ORV_HOST_PATH, folder, ORV_SENDKEY});
    EXPECT_EQ(seen.exitCode, 0) << seen.output;
    EXPECT_NE(seen.output.find("\nok\n"), std::string::npos) << seen.output;
}


TEST(ViewCommand, RefusesMissingAndDamagedProjects)
{
    const std::string folder = OrvTest::MakeScratchDir("viewbad");
    OrvTest::WriteFile(folder + "/broken.orv", std::string("orva") + std::string(60, '\0'));
    struct Case
    {
        std::string arguments;
        const char* says;
    };
    const Case cases[] = {
        {OrvTest::ShellQuote(folder + "/missing.orv"), "does not exist"},
        {OrvTest::ShellQuote(folder + "/broken.orv"), "broken.orv"},
        {"--auto-window", "need a project"},
        {OrvTest::ShellQuote(folder + "/broken.orv") + " --quit-after x", "--quit-after"},
    };
    for (const Case& c : cases)
    {
        const OrvTest::ProcessResult run = View(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.arguments << "\n" << run.output;
        const std::vector<std::string> errors = ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << c.arguments << "\n" << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
}

// Without an input the window shows the main menu, which builds its list.
TEST(ViewCommand, WithoutAnInputShowsTheMainMenu)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // The engine's messages are what shows the menu built; --verbose puts them
    // on the terminal.
    const OrvTest::ProcessResult shown = View("--quit-after 5 --verbose");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("menuItemGenerationID: 1 : 1"), std::string::npos) << shown.output;
    // It stays: nothing puts it away.
    EXPECT_EQ(shown.output.find("PopState"), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find("already been freed"), std::string::npos) << shown.output;
}

// A damaged TIFF raises an error box while view converts it: zenity (a fake
// that records it) shows it in an interactive session, and never in a
// scripted run (--quit-after), in CI or without a terminal or graphical
// login.
TEST(ViewCommand, ShowsBoxesOnlyWhereSomeoneCanAnswer)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewboxes");
    const std::string bin = OrvTest::MakeScratchDir("viewboxesbin");
    ASSERT_EQ(0, symlink(ORV_FAKE_ZENITY, (bin + "/zenity").c_str()));
    OrvTest::WriteFile(folder + "/answer", "ok");
    OrvTest::WriteFile(folder + "/broken.tif", std::string("II*\0\x08\0\0\0garbage", 15));
    struct Case
    {
        const char* environment;
        const char* options;
        bool shown;
    };
    const Case cases[] = {
        {"XDG_SESSION_TYPE=x11", "", true},
        {"XDG_SESSION_TYPE=x11", " --quit-after 3", false},
        {"XDG_SESSION_TYPE=x11 CI=true", "", false},
        {"XDG_SESSION_TYPE=tty", "", false},
    };
    for (const Case& c : cases)
    {
        stdfs::remove(folder + "/argv");
        const OrvTest::ProcessResult run = OrvTest::RunCommand(
            "env -u CI -u XDG_SESSION_TYPE PATH=" + OrvTest::ShellQuote(bin) + ":\"$PATH\" FAKE_ZENITY_DIR=" +
            OrvTest::ShellQuote(folder) + " " + c.environment + " " + OrvTest::ShellQuote(ORV_HOST_PATH) +
            " view " + OrvTest::ShellQuote(folder + "/broken.tif") + c.options + " 2>&1 </dev/null");
        EXPECT_EQ(1, run.exitCode) << c.environment << c.options << "\n" << run.output;
        EXPECT_EQ(c.shown, stdfs::exists(folder + "/argv")) << c.environment << c.options << "\n" << run.output;
        if (c.shown && stdfs::exists(folder + "/argv"))
        {
            const std::string argv = OrvTest::ReadFile(folder + "/argv");
            EXPECT_EQ(0u, argv.find(std::string("--error") + '\0' + "--title=Error" + '\0' + "--text=The TIFF file "))
                << argv;
            EXPECT_NE(std::string::npos, argv.find("broken.tif could not be opened.")) << argv;
        }
    }
}

TEST(ViewCommand, AScriptDrivesTheSessionAndABadOneIsRefused)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewscript");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], (np.arange(6 * 8 * 7) % 251).reshape(6, 8, 7).astype(np.uint8))
)",
                                                           {folder + "/small.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    OrvTest::WriteFile(folder + "/session.jsonl",
                       "{\"frame\": 0, \"head\": {\"position\": [0, 1.6, 0]}, \"right\": {\"position\": [0.2, 1.2, -0.3]}}\n"
                       "{\"frame\": 1, \"right\": {\"touch\": [\"trigger\"], \"press\": [\"trigger\"]}}\n"
                       "{\"frame\": 2, \"right\": {\"release\": [\"trigger\"], \"untouch\": [\"trigger\"]}}\n");
    OrvTest::WriteFile(folder + "/bad.jsonl", "{\"frame\": 0, \"head\": {\"position\": [0, 1.6, 0]}}\n"
                                              "{\"frame\": 1, \"right\": {\"press\": [\"elbow\"]}}\n");
    const std::string tif = OrvTest::ShellQuote(folder + "/small.tif");
    const OrvTest::ProcessResult shown =
        View(tif + " --quit-after 4 --vr-script " + OrvTest::ShellQuote(folder + "/session.jsonl"));
    EXPECT_EQ(shown.exitCode, 0) << shown.output;

    // The refusal, with the line of the script and its reason.
    const OrvTest::ProcessResult bad =
        View(tif + " --quit-after 4 --vr-script " + OrvTest::ShellQuote(folder + "/bad.jsonl"));
    EXPECT_EQ(bad.exitCode, 1) << bad.output;
    EXPECT_NE(bad.output.find("line 2"), std::string::npos) << bad.output;
    std::vector<std::string> errors = ErrorLines(bad.output);
    ASSERT_EQ(errors.size(), 1u) << bad.output;
    EXPECT_NE(errors[0].find("bad.jsonl cannot drive the session"), std::string::npos) << errors[0];

    const OrvTest::ProcessResult missing =
        View(tif + " --vr-script " + OrvTest::ShellQuote(folder + "/missing.jsonl"));
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    errors = ErrorLines(missing.output);
    ASSERT_EQ(errors.size(), 1u) << missing.output;
    EXPECT_NE(errors[0].find("missing.jsonl does not exist"), std::string::npos) << errors[0];

    const OrvTest::ProcessResult usage = View(tif + " --vr-script");
    EXPECT_EQ(usage.exitCode, 2) << usage.output;
}

// The transformation tool's session on the VR page: the script it writes and
// the command it gives, run on a converted project, end cleanly.
TEST(ViewCommand, TheVrPagesGrabSessionRuns)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewgrab");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import re
import shlex
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], (np.arange(6 * 8 * 7) % 251).reshape(6, 8, 7).astype(np.uint8))
page = open(sys.argv[2], encoding="utf-8").read()
section = page[page.index("## Transformation tool"):]
section = section[:section.index("\n## ", 1)]
script = re.search(r"cat > grab\.jsonl <<'JSON'\n(.*?\n)JSON\n", section, re.S).group(1)
open(sys.argv[3], "w").write(script)
words = shlex.split(re.search(r"^build/bin/orvane view .*$", section, re.M).group(0))
assert words[:4] == ["build/bin/orvane", "view", "build/sample/project/sample.orv", "--vr-script"], words
assert words[4] == "grab.jsonl", words
print(" ".join(words[5:]))
)",
                                                           {folder + "/stack.tif", ORV_VR_DOC, folder + "/grab.jsonl"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string options = made.output;
    while (!options.empty() && options.back() == '\n')
        options.pop_back();
    ASSERT_NE(options.find("--quit-after"), std::string::npos) << options;
    const OrvTest::ProcessResult converted = HostTest::RunHost(
        "convert", OrvTest::ShellQuote(folder + "/stack.tif") + " -o " + OrvTest::ShellQuote(folder + "/out/stack.orv"));
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    const OrvTest::ProcessResult shown = View(OrvTest::ShellQuote(folder + "/out/stack.orv") + " --vr-script " +
                                              OrvTest::ShellQuote(folder + "/grab.jsonl") + " " + options);
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_TRUE(ErrorLines(shown.output).empty()) << shown.output;
}

// The cut plane session on the VR page: its script and options taken from
// the "Cut plane tool" section run on a converted project, the right hand on
// the cut plane tool while the trigger is held.
TEST(ViewCommand, TheVrPagesCutSessionRuns)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewcut");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import re
import shlex
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], (np.arange(6 * 8 * 7) % 251).reshape(6, 8, 7).astype(np.uint8))
page = open(sys.argv[2], encoding="utf-8").read()
section = page[page.index("## Cut plane tool"):]
section = section[:section.index("\n## ", 1)]
script = re.search(r"cat > cut\.jsonl <<'JSON'\n(.*?\n)JSON\n", section, re.S).group(1)
open(sys.argv[3], "w").write(script)
words = shlex.split(re.search(r"^build/bin/orvane view .*$", section, re.M).group(0))
assert words[:5] == ["build/bin/orvane", "view", "build/sample/project/sample.orv", "--vr-script", "cut.jsonl"], words
print(" ".join(words[5:]))
)",
                                                           {folder + "/stack.tif", ORV_VR_DOC, folder + "/cut.jsonl"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string options = made.output;
    while (!options.empty() && options.back() == '\n')
        options.pop_back();
    ASSERT_NE(options.find("--quit-after"), std::string::npos) << options;
    const OrvTest::ProcessResult converted = HostTest::RunHost(
        "convert", OrvTest::ShellQuote(folder + "/stack.tif") + " -o " + OrvTest::ShellQuote(folder + "/out/stack.orv"));
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    const OrvTest::ProcessResult shown = View(OrvTest::ShellQuote(folder + "/out/stack.orv") + " --vr-script " +
                                              OrvTest::ShellQuote(folder + "/cut.jsonl") + " " + options);
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_TRUE(ErrorLines(shown.output).empty()) << shown.output;
    EXPECT_NE(shown.output.find("right hand holds CutplaneTool in slot 2"), std::string::npos) << shown.output;
}

// The manual's sample session (docs/vr.md) cycles the hands' tools; the view
// prints each change.
TEST(ViewCommand, TheManualsSessionCyclesTheHandsTools)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewtools");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import re
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], (np.arange(5 * 6 * 7) % 251).reshape(5, 6, 7).astype(np.uint8))
manual = open(sys.argv[2], encoding='utf-8').read()
section = manual[manual.index('## Tools in the hands'):]
script = re.search(r'```json\n(.*?)```', section, re.S).group(1)
open(sys.argv[3], 'w').write(script)
)",
                                                           {folder + "/small.tif", ORV_VR_DOC, folder + "/session.jsonl"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult shown = View(OrvTest::ShellQuote(folder + "/small.tif") + " --quit-after 30 --vr-script " +
                                              OrvTest::ShellQuote(folder + "/session.jsonl"));
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    // The hands start on their first slots; the right one moves to the cut
    // plane, the left one to it and round to the first slot again.
    std::vector<std::string> changes;
    for (size_t at = shown.output.find("frame "); at != std::string::npos; at = shown.output.find("\nframe ", at + 1))
    {
        const size_t start = shown.output[at] == '\n' ? at + 1 : at;
        const size_t end = shown.output.find('\n', start);
        const std::string line = shown.output.substr(start, end - start);
        changes.push_back(line.substr(line.find(':') + 2));
    }
    const std::vector<std::string> expected = {
        "left hand holds transformTool in slot 1", "right hand holds transformTool in slot 1",
        "right hand holds CutplaneTool in slot 2", "left hand holds CutplaneTool in slot 2",
        "left hand holds transformTool in slot 1"};
    EXPECT_EQ(changes, expected) << shown.output;
}

// A student's lesson file: played over the view from its first exercise (a
// multiple-choice question, which needs no headset, shows its menu); a
// missing or cut file is refused with one line, a missing name is a usage
// error.
TEST(ViewCommand, PlaysALessonFile)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("viewlesson");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import struct, sys
def i32(v): return struct.pack('<i', v)
def s(b): return i32(len(b)) + b
question = i32(2) + s(b'Which?') + s(b'') + i32(2) + s(b'a') + s(b'b') + i32(1) + s(b'a')
lesson = i32(1) + s(b'Desk') + i32(1) + i32(1) + i32(1) + question
open(sys.argv[1] + '/lesson.ova', 'wb').write(lesson)
open(sys.argv[1] + '/cut.ova', 'wb').write(lesson[:-2])
)",
                                                           {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult shown =
        View("--lesson " + OrvTest::ShellQuote(folder + "/lesson.ova") + " --quit-after 5 --verbose");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    // Its question's menu over the idle state, not the main menu.
    EXPECT_NE(shown.output.find("PushState: 1"), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find("menuItemGenerationID"), std::string::npos) << shown.output;

    const struct
    {
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"--lesson " + OrvTest::ShellQuote(folder + "/missing.ova"), 1, "does not exist"},
        {"--lesson " + OrvTest::ShellQuote(folder + "/cut.ova"), 1, "is not a learning module"},
        {"--lesson", 2, "--lesson"},
    };
    for (const auto& c : cases)
    {
        const OrvTest::ProcessResult run = View(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << c.arguments << "\n" << run.output;
        const std::vector<std::string> errors = ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << c.arguments << "\n" << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
}

// --tutorial runs the shipped tutorial from its first step, which a scripted
// run says (the hint as Python's XML reader finds it in the file); --speech
// starts torch mode, whose transcriber checks the model folder of the
// user's settings (here one that is not there) and says why it loads none.
TEST(ViewCommand, TheTutorialAndSpeechRunOnlyWhenAsked)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string version = HostTest::TurnTheSkyOff();
    ASSERT_EQ(version, "");
    const std::string folder = OrvTest::MakeScratchDir("viewtutorial");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import os, re, sys
import xml.etree.ElementTree as ET
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], (np.arange(5 * 6 * 7) % 251).reshape(5, 6, 7).astype(np.uint8))
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text, n = re.subn(r'(<string name="speechModelFolder" value=")[^"]*', r'\g<1>' + sys.argv[3], open(path).read())
assert n == 1, 'no speechModelFolder in ' + path
open(path, 'w').write(text)
print(ET.parse(sys.argv[2]).getroot().findall('step')[0].get('text'))
)",
                                                           {folder + "/small.tif", ORV_TUTORIAL_XML, folder + "/nomodel"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string hint = "frame 2: tutorial step 1: " + made.output;
    OrvTest::WriteFile(folder + "/session.jsonl", "{\"frame\": 0, \"head\": {\"position\": [0, 1.6, 0]}}\n");
    const std::string run = OrvTest::ShellQuote(folder + "/small.tif") + " --quit-after 20 --verbose --vr-script " +
                            OrvTest::ShellQuote(folder + "/session.jsonl");
    for (const bool asked : {false, true})
    {
        SCOPED_TRACE(asked);
        const OrvTest::ProcessResult shown = View(run + (asked ? " --speech --tutorial" : ""));
        EXPECT_EQ(shown.exitCode, 0) << shown.output;
        EXPECT_EQ(shown.output.find(hint) != std::string::npos, asked) << shown.output;
        EXPECT_EQ(shown.output.find("tutorial step") != std::string::npos, asked) << shown.output;
        EXPECT_EQ(shown.output.find("W: The speech model is not loaded") != std::string::npos, asked) << shown.output;
    }
}
