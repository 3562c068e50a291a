// `orvane render` as a user runs it under Xvfb: a seeded volume drawn with
// the maximum-intensity model from each side, checked against numpy's
// maximum along that axis (PIL reads the PNG); and bad input refused with
// one line and a non-zero status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/projectio.h"

namespace
{
namespace stdfs = std::filesystem;

OrvTest::ProcessResult Render(const std::string& arguments)
{
    return HostTest::RunHost("render", arguments);
}

using HostTest::ErrorLines;

// A 128^3 volume: a sphere with a gradient along x and seeded noise, a
// bright block off its centre and a marker in the corner at the origin.
const char* const kVolume = R"(
import sys
import numpy as np
import tifffile
n = 128
rng = np.random.default_rng(33)
z, y, x = np.mgrid[0:n, 0:n, 0:n]
volume = np.zeros((n, n, n))
inside = (x - 68) ** 2 + (y - 68) ** 2 + (z - 68) ** 2 < 56 ** 2
volume[inside] = 40 + 0.8 * x[inside] + rng.normal(0, 3, inside.sum())
volume[72:100, 36:60, 80:108] = 235
volume[0:14, 0:14, 0:14] = 255
tifffile.imwrite(sys.argv[1], np.clip(volume, 0, 255).astype(np.uint8))
)";

// The picture against numpy's maximum along the view axis. The camera is a
// narrow perspective one on the axis through the volume's centre, its view
// holding the volume's near face with 5 % to spare: numpy casts the same
// rays (nearest voxel, 256 steps) for camera distances of 8 to 16 half
// sizes and the best match must be close. The marker must sit in the corner
// of the footprint where numpy's orthographic projection puts it.
const char* const kOracle = R"(
import sys
import numpy as np
import tifffile
from PIL import Image
from scipy.ndimage import map_coordinates
from scipy.stats import spearmanr
volume = tifffile.imread(sys.argv[1]).astype(np.float32)
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
view = sys.argv[3]
# (z, y, x) turned into (up, away from the camera, right).
seen = {'front': volume,
        'back': volume[:, ::-1, ::-1],
        'left': volume.transpose(0, 2, 1)[:, :, ::-1],
        'right': volume.transpose(0, 2, 1)[:, ::-1, :],
        'top': volume.transpose(1, 0, 2)[:, ::-1, :],
        'bottom': volume.transpose(1, 0, 2)[:, :, ::-1]}[view]
n = seen.shape[0]
h, w = picture.shape
half = n / 2
def cast(distance):
    tangent = 1.05 * max(half, half * h / w) / (distance - half)
    rows, cols = np.mgrid[0:h, 0:w]
    up = (1 - 2 * (rows + 0.5) / h) * tangent
    right = (2 * (cols + 0.5) / w - 1) * tangent * w / h
    out = np.zeros((h, w), np.float32)
    for along in np.linspace(distance - half, distance + half, 256):
        coords = [(half + up * along - 0.5).ravel(), np.full(h * w, along - distance + half - 0.5),
                  (half + right * along - 0.5).ravel()]
        out = np.maximum(out, map_coordinates(seen, coords, order=0, mode='constant', cval=0).reshape(h, w))
    return out
best = None
for ratio in range(8, 17, 2):
    want = cast(ratio * half)
    rho = spearmanr(want.ravel(), picture.ravel()).correlation
    if best is None or rho > best[0]:
        best = (rho, ratio, want)
rho, ratio, want = best
iou = ((want > 0) & (picture > 24)).sum() / ((want > 0) | (picture > 24)).sum()
mip = seen.max(axis=1)[::-1, :]
def box(mask):
    rows, cols = np.nonzero(mask)
    return rows.min(), rows.max() + 1, cols.min(), cols.max() + 1
def corners(image, r0, r1, c0, c1):
    part = image[r0:r1, c0:c1]
    a, b = part.shape[0] // 8, part.shape[1] // 8
    return int(np.argmax([part[:a, :b].mean(), part[:a, -b:].mean(), part[-a:, :b].mean(), part[-a:, -b:].mean()]))
marker = corners(picture, *box(picture > 24))
predicted = corners(mip, *box(mip > 0))
print('%s: rho %.3f iou %.3f at %d half sizes, marker corner %d (numpy %d)' % (view, rho, iou, ratio, marker, predicted))
sys.exit(0 if rho >= 0.95 and iou >= 0.9 and marker == predicted else 1)
)";

class RenderCommand : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = OrvTest::MakeScratchDir("rendercommand");
        const OrvTest::ProcessResult made = OrvTest::RunPython(kVolume, {s_folder + "/volume.tif"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        s_project = s_folder + "/volume.orv";
        {
            ProjectIO::Project project;
            std::string error;
            ASSERT_TRUE(CreateProjectFile(s_project, project, error)) << error;
            ConversionDriver driver;
            driver.SetInput(OpenTIFF(s_folder + "/volume.tif"));
            driver.SetOutput(project);
            driver.Start();
            ASSERT_EQ(driver.GetError(), "");
            project.ApplyMIPModel();
        }
        // A black background: the sky off in the user's settings.
        const OrvTest::ProcessResult version =
            OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " --version 2>&1");
        ASSERT_EQ(version.exitCode, 0) << version.output;
        const OrvTest::ProcessResult sky = OrvTest::RunPython(R"(
import os, re, sys
path = os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')
text = open(path).read()
text, n = re.subn(r'(<int name="skyboxID" value=")[^"]*', r'\g<1>-1', text)
assert n == 1, 'no skyboxID in ' + path
open(path, 'w').write(text)
)");
        ASSERT_EQ(sky.exitCode, 0) << sky.output;
    }

    static std::string s_folder;
    static std::string s_project;
};
std::string RenderCommand::s_folder;
std::string RenderCommand::s_project;
} // namespace

TEST_F(RenderCommand, EverySideMatchesNumpysMaximumProjection)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    for (const char* view : {"front", "back", "left", "right", "top", "bottom"})
    {
        const std::string shot = s_folder + "/" + view + ".png";
        const OrvTest::ProcessResult run =
            Render(OrvTest::ShellQuote(s_project) + " -o " + OrvTest::ShellQuote(shot) + " --size 200x160 --view " +
                   view);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Wrote " + shot), std::string::npos) << run.output;
        const OrvTest::ProcessResult check = OrvTest::RunPython(kOracle, {s_folder + "/volume.tif", shot, view});
        EXPECT_EQ(check.exitCode, 0) << view << ": " << check.output;
        std::printf("%s", check.output.c_str());
        const OrvTest::ProcessResult size = OrvTest::RunPython(R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
print(image.size, image.mode)
)",
                                                               {shot});
        EXPECT_EQ(size.output, "(200, 160) RGB\n");
    }
}

TEST_F(RenderCommand, BadInputGetsOneLineAndAFailingStatus)
{
    const std::string broken = s_folder + "/broken.orv";
    OrvTest::WriteFile(broken, std::string("orva") + std::string(60, '\0'));
    // A "folder" that is a file: no permission bits to trust when run as root.
    const std::string notFolder = s_folder + "/plain.txt";
    OrvTest::WriteFile(notFolder, "text");
    const std::string project = OrvTest::ShellQuote(s_project);
    const std::string out = " -o " + OrvTest::ShellQuote(s_folder + "/bad.png");
    struct Case
    {
        std::string arguments;
        const char* says;
    };
    const Case cases[] = {
        {OrvTest::ShellQuote(s_folder + "/missing.orv") + out, "does not exist"},
        {OrvTest::ShellQuote(broken) + out, "broken.orv"},
        {project + " -o " + OrvTest::ShellQuote(notFolder + "/shot.png"), "cannot be written"},
        {project + " -o " + OrvTest::ShellQuote(s_folder), "cannot be written"},
        {project + " -o " + OrvTest::ShellQuote(s_folder + "/nofolder/shot.png"), "cannot be written"},
        {project + out + " --size 100000x100", "could not be drawn"},
        {project + out + " --size 0x100", "--size"},
        {project + out + " --view sideways", "--view"},
        {project + out + " --scheme 99", "--scheme 99"},
        {project + out + " --frames 0", "--frames"},
        {project + out + " --frames -3", "--frames"},
        {project, "-o SHOT.png"},
    };
    for (const Case& c : cases)
    {
        const OrvTest::ProcessResult run = Render(c.arguments);
        EXPECT_NE(run.exitCode, 0) << c.arguments << "\n" << run.output;
        const std::vector<std::string> errors = ErrorLines(run.output);
        ASSERT_EQ(errors.size(), 1u) << c.arguments << "\n" << run.output;
        EXPECT_NE(errors[0].find(c.says), std::string::npos) << errors[0];
    }
    EXPECT_FALSE(stdfs::exists(s_folder + "/bad.png"));
}

TEST_F(RenderCommand, ExactFramesAndAWaitThatEndsEarly)
{
    // One frame: the picture is written whatever is loaded by then.
    const std::string one = s_folder + "/one.png";
    const OrvTest::ProcessResult first =
        Render(OrvTest::ShellQuote(s_project) + " -o " + OrvTest::ShellQuote(one) + " --size 64x48 --frames 1");
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(stdfs::is_regular_file(one));

    // No wait: one frame, drawn before any block could stream in. The
    // picture is still written and the missing blocks named.
    const std::string shot = s_folder + "/early.png";
    const OrvTest::ProcessResult waited =
        Render(OrvTest::ShellQuote(s_project) + " -o " + OrvTest::ShellQuote(shot) + " --wait 0");
    EXPECT_EQ(waited.exitCode, 1) << waited.output;
    const std::vector<std::string> errors = ErrorLines(waited.output);
    ASSERT_EQ(errors.size(), 1u) << waited.output;
    EXPECT_NE(errors[0].find("blocks still missing"), std::string::npos) << errors[0];
    const OrvTest::ProcessResult opened = OrvTest::RunPython(R"(
import sys
from PIL import Image
print(Image.open(sys.argv[1]).size)
)",
                                                             {shot});
    EXPECT_EQ(opened.output, "(800, 600)\n");
}
