// What a new project shows first, as a user runs `orvane convert` and
// `orvane render` under Xvfb: a signed 16-bit volume and one that uses a few
// thousand of 65,535 levels show their object's silhouette (numpy casts it
// through the camera, sideview.py) darker around it; a stored window is
// kept and --auto-window overrides it; nothing the run sets is saved; a
// DICOM series stores the window its files carry, as pydicom's values give
// it; render options are checked against the render.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"
#include "projectfileio/project/projectio.h"

namespace
{
using HostTest::ErrorLines;

const char* const kWindowKey = "default::renders::MultipurposeShader::u_select";

// 48^3 voxels, a seeded ellipsoid (semi-axes 17, 14 and 11 along x, y and z):
// signed.nii holds it at 4000 with noise in a zero background with negative
// noise (int16, NIfTI); narrow.tif at 2400 with noise, within 100 to 3000,
// in a background of 100 (uint16, TIFF); labels.tif labelled 7 in 0
// (uint16: every value in the first of the histogram's 256 bins); inside.npy
// is its mask, (z, y, x).
const char* const kVolumes = R"(
import sys
import nibabel as nib
import numpy as np
import tifffile
n = 48
rng = np.random.default_rng(7)
z, y, x = np.mgrid[0:n, 0:n, 0:n]
inside = ((x - 24) / 17.0) ** 2 + ((y - 24) / 14.0) ** 2 + ((z - 24) / 11.0) ** 2 < 1
signed = np.where(inside, 4000 + rng.normal(0, 100, inside.shape), -np.abs(rng.normal(0, 30, inside.shape)))
nib.save(nib.Nifti1Image(np.ascontiguousarray(signed.astype(np.int16).transpose(2, 1, 0)), np.eye(4)),
         sys.argv[1] + '/signed.nii')
narrow = np.where(inside, np.clip(2400 + rng.normal(0, 50, inside.shape), 100, 3000), 100)
tifffile.imwrite(sys.argv[1] + '/narrow.tif', narrow.astype(np.uint16))
tifffile.imwrite(sys.argv[1] + '/labels.tif', (inside * 7).astype(np.uint16))
np.save(sys.argv[1] + '/inside.npy', inside)
)";

// The picture of --view front against the mask: numpy's footprints of the
// ellipsoid and of the whole volume for camera distances of 8 to 16 half
// sizes; at each, the object's and the background's median brightness (the
// background: the volume's footprint outside the object's) and the IoU of
// the pixels at least a fifth as bright as the object's brightest (its 99th
// percentile; a ray near the rim crosses little of it) with the object's
// footprint. The best IoU counts; the object must stand out by 40 levels of
// 255.
const char* const kSilhouette = R"(
import numpy as np
from PIL import Image
import sideview
inside = sideview.seen(np.load(sys.argv[1]).astype(np.float32), 'front')
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
h, w = picture.shape
half = inside.shape[0] / 2
best = None
for ratio in sideview.RATIOS:
    want = sideview.cast(inside, h, w, ratio * half) > 0
    volume = sideview.cast(np.ones_like(inside), h, w, ratio * half) > 0
    object_, background = np.median(picture[want]), np.median(picture[volume & ~want])
    shown = picture >= 0.2 * np.percentile(picture[want], 99)
    iou = (shown & want).sum() / (shown | want).sum()
    if best is None or iou > best[0]:
        best = (iou, ratio, object_, background)
iou, ratio, object_, background = best
print('iou %.3f at %d half sizes, object %.0f, background %.0f' % best)
sys.exit(0 if iou >= 0.9 and background <= object_ - 40 else 1)
)";

class FirstPicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = OrvTest::MakeScratchDir("firstpicture");
        const OrvTest::ProcessResult made = OrvTest::RunPython(kVolumes, {s_folder});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        for (const char* name : {"signed.nii", "narrow.tif", "labels.tif"})
        {
            const std::string project = s_folder + "/" + std::string(name).substr(0, std::string(name).find('.'));
            const OrvTest::ProcessResult converted = Convert(s_folder + "/" + name, project + ".orv");
            ASSERT_EQ(converted.exitCode, 0) << converted.output;
        }
        ASSERT_EQ(HostTest::TurnTheSkyOff(), "");
    }

    // `orvane render` of the project from the front; the run's output.
    static OrvTest::ProcessResult Render(const std::string& project, const std::string& shot,
                                         const std::string& options = std::string())
    {
        const OrvTest::ProcessResult run =
            HostTest::RunHost("render", OrvTest::ShellQuote(s_folder + "/" + project + ".orv") + " -o " +
                                            OrvTest::ShellQuote(s_folder + "/" + shot) + " --size 200x160 --view front" +
                                            options);
        EXPECT_EQ(run.output.find("already been freed"), std::string::npos) << run.output;
        return run;
    }

    // `orvane convert SOURCE -o PROJECT`, both paths in full.
    static OrvTest::ProcessResult Convert(const std::string& source, const std::string& project)
    {
        return HostTest::RunHost("convert", OrvTest::ShellQuote(source) + " -o " + OrvTest::ShellQuote(project));
    }

    static OrvTest::ProcessResult Silhouette(const std::string& shot)
    {
        return OrvTest::RunPython(HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, kSilhouette),
                                  {s_folder + "/inside.npy", s_folder + "/" + shot});
    }

    // The stored text of the key, or "(none)".
    static std::string Stored(const std::string& project, const std::string& key)
    {
        ProjectIO::Project opened = ProjectIO::OpenProject(s_folder + "/" + project + ".orv");
        const std::string value = opened.GetDBAccessor().Get<std::string>(key, "(none)");
        opened.Close();
        return value;
    }

    static std::string s_folder;
};
std::string FirstPicture::s_folder;
} // namespace

// Also when the picture is the first frame drawn (--frames 1) or drawn with
// no wait: the window is set from what is there by then.
TEST_F(FirstPicture, SignedNarrowAndLabelVolumesShowTheirObject)
{
    for (const char* project : {"signed", "narrow", "labels"})
        for (const char* options : {"", " --frames 1", " --wait 0"})
        {
            SCOPED_TRACE(std::string(project) + options);
            const std::string shot = std::string(project) + ".png";
            const OrvTest::ProcessResult run = Render(project, shot, options);
            // No wait may leave blocks missing (status 1); the picture is
            // written all the same.
            ASSERT_TRUE(run.exitCode == 0 || (*options && run.output.find("blocks still missing") != std::string::npos))
                << run.output;
            const OrvTest::ProcessResult check = Silhouette(shot);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            // The automatic window was this run's only.
            EXPECT_EQ(Stored(project, kWindowKey), "(none)");
        }
}

TEST_F(FirstPicture, AStoredWindowIsKeptAndAutoWindowOverridesIt)
{
    // The whole 16-bit range: the narrow volume's object stays dim.
    const OrvTest::ProcessResult copied = Convert(s_folder + "/narrow.tif", s_folder + "/kept.orv");
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    {
        ProjectIO::Project project = ProjectIO::OpenProject(s_folder + "/kept.orv");
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        project.ApplyWindowDefaults("-4.0 0.0");
        project.Close();
    }
    ASSERT_EQ(Render("kept", "kept.png").exitCode, 0);
    ASSERT_EQ(Render("kept", "forced.png", " --auto-window").exitCode, 0);
    const OrvTest::ProcessResult forced = Silhouette("forced.png");
    EXPECT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_EQ(Stored("kept", kWindowKey), "-4.0 0.0");
    // Kept, the window leaves the object at most half as bright.
    const OrvTest::ProcessResult dim = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
kept, forced = (np.percentile(np.asarray(Image.open(p).convert('L')), 99) for p in sys.argv[1:3])
print('brightest: kept %.0f, automatic %.0f' % (kept, forced))
sys.exit(0 if kept <= 0.5 * forced else 1)
)",
                                                          {s_folder + "/kept.png", s_folder + "/forced.png"});
    EXPECT_EQ(dim.exitCode, 0) << dim.output;

    // The threshold pass runs after the window's and keeps the object.
    const OrvTest::ProcessResult both = Render("kept", "both.png", " --auto-window --auto-threshold");
    ASSERT_EQ(both.exitCode, 0) << both.output;
    const OrvTest::ProcessResult thresholded = Silhouette("both.png");
    EXPECT_EQ(thresholded.exitCode, 0) << thresholded.output;
}

TEST_F(FirstPicture, RenderOptionsAreCheckedAgainstTheRender)
{
    const OrvTest::ProcessResult maximum = Render("narrow", "maximum.png", " --option MAXPROJECTION");
    ASSERT_EQ(maximum.exitCode, 0) << maximum.output;
    const OrvTest::ProcessResult check = Silhouette("maximum.png");
    EXPECT_EQ(check.exitCode, 0) << check.output;

    struct Case
    {
        const char* options;
        const char* says;
    };
    const Case cases[] = {
        {" --option NOSUCH", "MAXPROJECTION"},
        {" --option", "--option needs"},
    };
    for (const Case& c : cases)
    {
        const OrvTest::ProcessResult run = Render("narrow", "refused.png", c.options);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        const std::vector<std::string> errors = ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
}

// Two series of signed CT slices, one whose files carry a window and one
// whose files carry none: the first project stores the window text the
// reader gives (lower and upper bound, each ln(v / max (1 - e^-4) + e^-4)),
// which pydicom's values give in Python, with the absorption model; the
// second stores no window.
TEST_F(FirstPicture, ADicomSeriesStoresItsWindow)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_DICOM_FIXTURES, R"(
import os
import numpy as np
import pydicom
from dicomfixtures import make_dataset, window_string
rng = np.random.default_rng(3)
for series, window in (('windowed', ('300', '1200')), ('plain', (None, None))):
    folder = os.path.join(sys.argv[1], series)
    os.makedirs(folder)
    for i in range(6):
        pixels = rng.integers(-1024, 2000, (1, 20, 24)).astype(np.int16)
        path = os.path.join(folder, 'slice%d.dcm' % i)
        make_dataset(pixels, signed=True, InstanceNumber=i + 1, WindowCenter=window[0], WindowWidth=window[1],
                     ImagePositionPatient=['-100', '-120', str(50 + 2 * i)]).save_as(path, write_like_original=False)
ds = pydicom.dcmread(os.path.join(sys.argv[1], 'windowed', 'slice0.dcm'))
print(window_string(ds, 16, 16, True))
)"),
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string window = OrvTest::SplitLines(made.output).at(0);
    for (const char* series : {"windowed", "plain"})
    {
        const OrvTest::ProcessResult converted = Convert(s_folder + "/" + series, s_folder + "/" + series + ".orv");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
    }
    const std::string lower = window.substr(0, window.find(' '));
    EXPECT_EQ(Stored("windowed", kWindowKey), window);
    EXPECT_EQ(Stored("windowed", "default::renders::MultipurposeShader::u_threshold"), lower + " 0.0");
    EXPECT_EQ(Stored("plain", kWindowKey), "(none)");
    for (const char* series : {"windowed", "plain"})
    {
        EXPECT_EQ(Stored(series, "default::renders::MultipurposeShader::enabledOptions"), "EMISSION ") << series;
        EXPECT_EQ(Stored(series, "default::renders::MultipurposeShader::u_opacity"), "0.693147") << series;
    }
}

// A photo of 510 x 383 pixels (the tree pads it on every side): without a
// --view it is the image itself, face on and upright as image viewers show
// it, lit by its own values. Numpy finds the picture's centred rectangle of
// the photo's shape whose content, resized to the photo's pixels,
// correlates best with PIL's reading of the photo: at least 0.95 as PIL
// reads it (first row at the top, first column at the left), and better
// than flipped, mirrored or turned over; and no speckle (the tree's padding
// blended into the plane where a ray's samples fell). A one-plane image is
// drawn as a maximum projection.
TEST_F(FirstPicture, APhotoIsShownFaceOnAndUpright)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import skimage.data
from PIL import Image
Image.fromarray(skimage.data.camera()[:383, :510]).save(sys.argv[1] + '/photo.png')
)",
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = Convert(s_folder + "/photo.png", s_folder + "/photo.orv");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    EXPECT_EQ(Stored("photo", "default::renders::MultipurposeShader::enabledOptions"), "MAXPROJECTION ");
    const OrvTest::ProcessResult run = HostTest::RunHost(
        "render", OrvTest::ShellQuote(s_folder + "/photo.orv") + " -o " + OrvTest::ShellQuote(s_folder + "/face.png") +
                      " --size 600x450");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
from scipy.ndimage import median_filter
photo = np.asarray(Image.open(sys.argv[1]).convert('L')).astype(np.float64)
picture = Image.open(sys.argv[2]).convert('RGB')
pixels = np.asarray(picture).astype(np.float64).max(axis=2)
h, w = pixels.shape
ph, pw = photo.shape
def correlation(a, b):
    return np.corrcoef(a.ravel(), b.ravel())[0, 1]
best = {'upright': (-1.0, 0), 'flipped': (-1.0, 0), 'mirrored': (-1.0, 0), 'turned': (-1.0, 0)}
fit = min(w / pw, h / ph)
for width in range(int(0.8 * fit * pw), int(fit * pw) + 1, 2):
    height = width * ph / pw
    box = ((w - width) / 2, (h - height) / 2, (w + width) / 2, (h + height) / 2)
    seen = np.asarray(picture.resize((pw, ph), Image.BILINEAR, box=box)).astype(np.float64).max(axis=2)
    for name, want in (('upright', photo), ('flipped', photo[::-1]), ('mirrored', photo[:, ::-1]),
                       ('turned', photo[::-1, ::-1])):
        best[name] = max(best[name], (correlation(seen, want), width))
# Speckle: pixels far (40 levels) from their 3 x 3 median, inside the
# photo, against the photo's own at the fitted size.
def speckle(image):
    return (np.abs(image - median_filter(image, 3)) > 40).mean()
width = best['upright'][1]
height = int(round(width * ph / pw))
inner = pixels[(h - height) // 2 + 4:(h + height) // 2 - 4, (w - width) // 2 + 4:(w + width) // 2 - 4]
own = np.asarray(Image.fromarray(photo.astype(np.uint8)).resize((width, height), Image.BILINEAR)).astype(np.float64)
print(best, 'speckle %.4f, the photo its own %.4f' % (speckle(inner), speckle(own)))
others = max(best[name][0] for name in ('flipped', 'mirrored', 'turned'))
sys.exit(0 if best['upright'][0] >= 0.95 and best['upright'][0] > others and
         speckle(inner) <= 2 * speckle(own) + 0.001 else 1)
)",
                                                            {s_folder + "/photo.png", s_folder + "/face.png"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// nibabel's example fMRI run (a masked brain in air, 128 x 96 x 24 voxels of
// 2 x 2 x 2.2 mm) and anatomical scan (a 33 x 41 x 25 crop inside a head),
// from the top, the front and the left: the drawn footprint is the object's
// silhouette (IoU at least 0.85) and the inside shows, neither saturated nor
// hazy (rank correlation at least 0.75 with numpy's windowed sum through the
// same camera; scanlook.py: the run seen from the left, through 128 voxels,
// reads 0.77, its other sides about 0.9). The opacity suited to the depth is
// the run's own: nothing is stored.
TEST_F(FirstPicture, ScansFromThreeSidesShowTheirObjectAndItsInside)
{
    const OrvTest::ProcessResult found = OrvTest::RunPython(R"(
import os
import nibabel
print(os.path.join(os.path.dirname(nibabel.__file__), 'tests', 'data'))
)");
    ASSERT_EQ(found.exitCode, 0) << found.output;
    const std::string data = OrvTest::SplitLines(found.output).at(0);
    for (const char* scan : {"example4d.nii.gz", "anatomical.nii"})
    {
        SCOPED_TRACE(scan);
        const std::string project = std::string(scan).substr(0, std::string(scan).find('.'));
        const OrvTest::ProcessResult converted = Convert(data + "/" + scan, s_folder + "/" + project + ".orv");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        for (const char* side : {"top", "front", "left"})
        {
            SCOPED_TRACE(side);
            const std::string shot = s_folder + "/" + project + "-" + side + ".png";
            const OrvTest::ProcessResult run = HostTest::RunHost(
                "render", OrvTest::ShellQuote(s_folder + "/" + project + ".orv") + " -o " + OrvTest::ShellQuote(shot) +
                              " --size 240x180 --view " + side);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const OrvTest::ProcessResult check =
                OrvTest::RunPython(HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, R"(
import scanlook
iou, rho = scanlook.check(sys.argv[1], sys.argv[2], sys.argv[3])
sys.exit(0 if iou >= 0.85 and rho >= 0.75 else 1)
)"),
                                   {data + "/" + scan, shot, side});
            EXPECT_EQ(check.exitCode, 0) << check.output;
        }
        EXPECT_EQ(Stored(project, "default::renders::MultipurposeShader::u_opacity"), "(none)");
    }
}

// Without --view the picture is the view's first one: the volume's box (a
// cube of noise, and a flat EPI-like run of 128 x 96 x 24 voxels of 2 x 2 x
// 2.2 mm, both filling their box; tifffile and nibabel wrote them) spans at
// least 60 % of the picture's width or height and is centred within a tenth
// of it, as numpy finds the drawn pixels.
TEST_F(FirstPicture, TheDefaultCameraFramesTheVolume)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import nibabel as nib
import numpy as np
import tifffile
rng = np.random.default_rng(9)
tifffile.imwrite(sys.argv[1] + '/cube.tif', rng.integers(1000, 3000, (64, 64, 64)).astype(np.uint16))
run = rng.integers(1000, 3000, (128, 96, 24)).astype(np.int16)
nib.save(nib.Nifti1Image(run, np.diag([2.0, 2.0, 2.2, 1.0])), sys.argv[1] + '/run.nii')
)",
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* source : {"cube.tif", "run.nii"})
    {
        SCOPED_TRACE(source);
        const std::string name = std::string(source).substr(0, std::string(source).find('.'));
        const std::string project = s_folder + "/framed-" + name + ".orv";
        const OrvTest::ProcessResult converted = Convert(s_folder + "/" + source, project);
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        const std::string shot = s_folder + "/framed-" + name + ".png";
        const OrvTest::ProcessResult run =
            HostTest::RunHost("render", OrvTest::ShellQuote(project) + " -o " + OrvTest::ShellQuote(shot));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const OrvTest::ProcessResult check = OrvTest::RunPython(R"(
import sys
import numpy as np
from PIL import Image
picture = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.float64).max(axis=2)
h, w = picture.shape
rows, cols = np.nonzero(picture > 8)
span = ((cols.max() - cols.min() + 1) / w, (rows.max() - rows.min() + 1) / h)
off = (abs((cols.max() + cols.min() + 1) / 2 - w / 2) / w, abs((rows.max() + rows.min() + 1) / 2 - h / 2) / h)
print('box spans %.2f x %.2f of the picture, its centre off by %.3f, %.3f' % (span + off))
sys.exit(0 if max(span) >= 0.6 and max(off) <= 0.1 else 1)
)",
                                                                {shot});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

// A volume of two values, as ImageJ keeps a skeleton (0 and 255 in 8 bits,
// lines one voxel thick, tifffile's ImageJ TIFF), and the same lines as
// 32-bit integers (0 and 7) and as floats (0 and 1), as tifffile writes
// them: its lines show in the first picture, with the default look (and the
// 8-bit ones with --option MAXPROJECTION --auto-window): the picture,
// blurred a little, correlates (at least 0.6) with numpy's maximum
// projection of the same voxels through the camera (sideview.py), blurred
// alike, at the best of the distances tried, and is not dark (its brightest
// at least 150 of 255).
TEST_F(FirstPicture, ASkeletonOfEverySampleTypeShowsItsLines)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
v = np.zeros((48, 48, 48), np.uint8)
v[24, 24, 6:42] = 255
v[8:40, 20, 30] = 255
v[30, 6:42, 12] = 255
for t in range(6, 42):
    v[t, t, 47 - t] = 255
tifffile.imwrite(sys.argv[1] + '/skeleton.tif', v, imagej=True)
tifffile.imwrite(sys.argv[1] + '/wordskeleton.tif', (v // 255).astype(np.uint32) * 7)
tifffile.imwrite(sys.argv[1] + '/floatskeleton.tif', (v / 255).astype(np.float32))
np.save(sys.argv[1] + '/skeleton.npy', v)
)",
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* name : {"skeleton", "wordskeleton", "floatskeleton"})
    {
        SCOPED_TRACE(name);
        const OrvTest::ProcessResult converted =
            Convert(s_folder + "/" + name + ".tif", s_folder + "/" + name + ".orv");
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        // The maximum projection of the 8-bit lines, whose window was once
        // the full range.
        for (const char* options : {"", " --option MAXPROJECTION --auto-window"})
        {
            if (*options && std::string(name) != "skeleton")
                continue;
            SCOPED_TRACE(options);
            const OrvTest::ProcessResult run = Render(name, std::string(name) + ".png", options);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const OrvTest::ProcessResult check =
                OrvTest::RunPython(HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, R"(
import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter
import sideview
seen = sideview.seen(np.load(sys.argv[1]).astype(np.float32), 'front')
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
h, w = picture.shape
shown = gaussian_filter(picture, 2)
best = max((np.corrcoef(shown.ravel(), gaussian_filter(sideview.cast(seen, h, w, ratio * 24), 2).ravel())[0, 1], ratio)
           for ratio in sideview.RATIOS)
print('brightest %.0f, correlation %.3f at %d half sizes' % ((picture.max(),) + best))
sys.exit(0 if best[0] >= 0.6 and picture.max() >= 150 else 1)
)"),
                                   {s_folder + "/skeleton.npy", s_folder + "/" + name + ".png"});
            EXPECT_EQ(check.exitCode, 0) << check.output;
        }
    }
}

// An MR head as nibabel writes a T1 scan (16-bit integers, 3 mm voxels): a
// bright scalp and skull marrow, grey matter, white matter, two dark
// ventricles, air of low noise around it. The default look (the front, as
// render first shows it, and from the top) keeps its inside visible: at most
// 5 % of the head's pixels saturated, the ventricles darker than the tissue
// around them, and the picture ranked as numpy's sum through the same camera
// of the head windowed as documented (its darkest 30 % black, the brightest
// voxel white) ranks it.
TEST_F(FirstPicture, AnMRHeadShowsItsVentriclesUnsaturated)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import nibabel as nib
import numpy as np
from scipy.ndimage import gaussian_filter
rng = np.random.default_rng(5)
z, y, x = np.mgrid[0:56, 0:64, 0:64].astype(np.float64)
x, y, z = x - 31.5, y - 31.5, z - 27.5
r = np.sqrt((x / 28) ** 2 + (y / 30) ** 2 + (z / 25) ** 2)
head = np.where(r < 1, 330.0, 0.0)
head[r < 0.88] = 170
head = np.where(r < 0.74, 240 + 15 * np.sin(x / 3) * np.cos(y / 4), head)
ventricles = sum(((x - dx) / 4) ** 2 + (y / 13) ** 2 + (z / 6) ** 2 < 1 for dx in (-6, 6)) > 0
head[ventricles] = 40
inside = r < 1
head = np.where(inside, gaussian_filter(head, 1.0) + rng.normal(0, 8, r.shape), np.abs(rng.normal(0, 6, r.shape)))
head = np.rint(head)
nib.save(nib.Nifti1Image(np.ascontiguousarray(head.astype(np.int16).transpose(2, 1, 0)), np.diag([3.0, 3.0, 3.0, 1.0])),
         sys.argv[1] + '/head.nii')
np.savez(sys.argv[1] + '/head.npz', head=head, inside=inside, ventricles=ventricles)
)",
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const OrvTest::ProcessResult converted = Convert(s_folder + "/head.nii", s_folder + "/head.orv");
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    for (const char* side : {"", "top"})
    {
        SCOPED_TRACE(*side ? side : "first view");
        const std::string shot = s_folder + "/head-" + (*side ? side : "first") + ".png";
        const std::string view = *side ? std::string(" --view ") + side : std::string();
        const OrvTest::ProcessResult run = HostTest::RunHost(
            "render", OrvTest::ShellQuote(s_folder + "/head.orv") + " -o " + OrvTest::ShellQuote(shot) +
                          " --size 240x180" + view);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const OrvTest::ProcessResult check = OrvTest::RunPython(HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, R"(
import numpy as np
from PIL import Image
from scipy.ndimage import binary_dilation
from scipy.stats import spearmanr
import sideview
phantom = np.load(sys.argv[1])
head, inside, ventricles = phantom['head'], phantom['inside'], phantom['ventricles']
side = sys.argv[3]
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
h, w = picture.shape
spacing = (3.0, 3.0, 3.0)
def through(volume, distance, reduce):
    return sideview.cast_box(sideview.seen(volume.astype(np.float32), side), spacing, h, w, distance, reduce, 128)
depth = sideview.seen(inside, side).shape[1] * 3.0 / 2
# The camera's distance: where the drawn footprint fits the head's best.
best = None
for ratio in (4, 8, 16, 32):
    footprint = through(inside, ratio * depth, 'max') > 0
    drawn = picture >= 0.2 * np.percentile(picture[footprint], 99)
    iou = (drawn & footprint).sum() / (drawn | footprint).sum()
    if best is None or iou > best[0]:
        best = (iou, ratio * depth, footprint)
iou, distance, footprint = best
low = np.percentile(head[inside], 30)
total = through(np.clip((head - low) / (head.max() - low), 0, 1), distance, 'sum')
holes = through(ventricles, distance, 'max') > 0
ring = binary_dilation(holes, iterations=4) & ~binary_dilation(holes, iterations=1) & footprint
saturated = (picture[footprint] >= 250).mean()
rho = spearmanr(picture[footprint], total[footprint]).correlation
dark, around = np.median(picture[holes]), np.median(picture[ring])
print('IoU %.3f, saturated %.3f, rank correlation %.3f, ventricles %.0f, around them %.0f (numpy: %.1f, %.1f)' %
      (iou, saturated, rho, dark, around, np.median(total[holes]), np.median(total[ring])))
sys.exit(0 if iou >= 0.9 and saturated <= 0.05 and rho >= 0.5 and dark <= around - 8 else 1)
)"),
                                                                {s_folder + "/head.npz", shot, *side ? side : "front"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

// Float volumes as other programs write them: a statistical map of t values
// from -2 to 5 in a brain-like mask, 0 outside (tifffile), and a CT in
// Hounsfield units, air around a body of soft tissue with two lungs in a
// bone shell (nibabel), their images ending short of the tree's blocks. Each
// keeps its range (numpy's lowest and highest sample) and logs no refusal
// of its histogram; its maximum projection correlates with numpy's maximum
// through the same camera (at least 0.85 over the volume's pixels), and its
// first look is neither dark nor saturated (the object's 99th percentile,
// the activations' or the body's, at least 150 of 255, at most 5 % of its
// pixels at 250 or more) and ranks the object as numpy's sum through it of
// the volume windowed as documented does (at least 0.7).
TEST_F(FirstPicture, FloatMapsAndAFloatCTShowTheirValues)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import nibabel as nib
import numpy as np
import tifffile
from scipy.ndimage import gaussian_filter
rng = np.random.default_rng(11)
z, y, x = np.mgrid[0:38, 0:46, 0:54].astype(np.float64)
brain = ((x - 27) / 24) ** 2 + ((y - 23) / 20) ** 2 + ((z - 19) / 16) ** 2 < 1
t = gaussian_filter(rng.normal(0, 1.5, brain.shape), 1.5)
for (cx, cy, cz), peak, width in (((18, 20, 15), 5.0, 3.0), ((36, 28, 22), 3.5, 4.0), ((28, 14, 24), -2.0, 3.0)):
    t += peak * np.exp(-((x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2) / (2 * width ** 2))
stat = np.where(brain, np.clip(t, -2, 5), 0).astype(np.float32)
tifffile.imwrite(sys.argv[1] + '/tmap.tif', stat)
z, y, x = np.mgrid[0:38, 0:50, 0:50].astype(np.float64)
r = np.sqrt(((x - 25) / 21) ** 2 + ((y - 25) / 17) ** 2 + ((z - 19) / 17) ** 2)
lungs = sum(((x - cx) / 7) ** 2 + ((y - 25) / 9) ** 2 + ((z - 19) / 11) ** 2 < 1 for cx in (16, 34)) > 0
hu = np.where(r < 1, np.where(r > 0.88, 1000.0, np.where(lungs, -800.0, 40.0)), -1000.0)
ct = (gaussian_filter(hu, 1.0) + rng.normal(0, 15, hu.shape)).astype(np.float32)
nib.save(nib.Nifti1Image(np.ascontiguousarray(ct.transpose(2, 1, 0)), np.eye(4)), sys.argv[1] + '/ct.nii')
np.savez(sys.argv[1] + '/floats.npz', tmap=stat, tmapObject=stat >= 1.5, ct=ct, ctObject=r < 1)
)",
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const char* source : {"tmap.tif", "ct.nii"})
    {
        SCOPED_TRACE(source);
        const std::string name = std::string(source).substr(0, std::string(source).find('.'));
        const std::string project = s_folder + "/" + name + ".orv";
        const OrvTest::ProcessResult converted = Convert(s_folder + "/" + source, project);
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
        EXPECT_EQ(OrvTest::ReadFile(s_folder + "/" + name + ".log").find("Cannot compute"), std::string::npos);
        std::string range;
        {
            ProjectIO::Project opened = ProjectIO::OpenProject(project);
            char text[64];
            std::snprintf(text, sizeof(text), "%.9g %.9g", opened.GetSampleRange().x, opened.GetSampleRange().y);
            range = text;
            opened.Close();
        }
        for (const char* look : {"", " --option MAXPROJECTION"})
        {
            SCOPED_TRACE(*look ? look : "first look");
            const std::string shot = s_folder + "/" + name + (*look ? "-maximum" : "-first") + ".png";
            const OrvTest::ProcessResult run = HostTest::RunHost(
                "render", OrvTest::ShellQuote(project) + " -o " + OrvTest::ShellQuote(shot) + " --size 240x180" + look);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const OrvTest::ProcessResult check = OrvTest::RunPython(HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, R"(
import numpy as np
from PIL import Image
from scipy.stats import spearmanr
from skimage.filters import threshold_otsu
import sideview
name, maximum = sys.argv[3], sys.argv[4] == 'maximum'
floats = np.load(sys.argv[1])
volume, inside = floats[name], floats[name + 'Object']
low, high = (float(v) for v in sys.argv[5:7])
if not (np.float32(low) == volume.min() and np.float32(high) == volume.max()):
    print('range %g to %g, numpy %g to %g' % (low, high, volume.min(), volume.max()))
    sys.exit(1)
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
h, w = picture.shape
def through(v, distance, reduce):
    return sideview.cast_box(sideview.seen(v.astype(np.float32), 'front'), (1.0, 1.0, 1.0), h, w, distance, reduce, 128)
half = volume.shape[1] / 2
best = None
for ratio in (4, 8, 16, 32):
    # The camera's distance: where the object's footprint fits the pixels
    # drawn (a fifth as bright as its brightest) best.
    shown = through(inside, ratio * half, 'max') > 0
    drawn = picture >= 0.2 * np.percentile(picture[shown], 99)
    iou = (drawn & shown).sum() / (drawn | shown).sum()
    if best is None or iou > best[0]:
        best = (iou, ratio * half, shown)
iou, distance, shown = best
if maximum:
    box = through(np.ones(volume.shape, np.float32), distance, 'max') > 0
    r = np.corrcoef(picture[box], through(volume, distance, 'max')[box])[0, 1]
    print('maximum projection: correlation %.3f over the volume' % r)
    sys.exit(0 if r >= 0.85 else 1)
# The object's samples: above Otsu's split, or above a background at the lowest value.
lowest = volume == volume.min()
values = volume[volume > threshold_otsu(volume)] if lowest.mean() < 0.2 else volume[~lowest]
bottom = np.percentile(values, 30)
total = through(np.clip((volume - bottom) / (high - bottom), 0, 1), distance, 'sum')
rho = spearmanr(picture[shown], total[shown]).correlation
bright = np.percentile(picture[shown], 99)
saturated = (picture[shown] >= 250).mean()
print('first look: brightest %.0f, saturated %.3f, rank correlation %.3f' % (bright, saturated, rho))
sys.exit(0 if bright >= 150 and saturated <= 0.05 and rho >= 0.7 else 1)
)"),
                                                                    {s_folder + "/floats.npz", shot, name,
                                                                     *look ? "maximum" : "first",
                                                                     OrvTest::Words(range).at(0),
                                                                     OrvTest::Words(range).at(1)});
            EXPECT_EQ(check.exitCode, 0) << check.output;
        }
    }
}
