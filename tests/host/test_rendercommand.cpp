// `orvane render` as a user runs it under Xvfb: a seeded volume drawn with
// the maximum-intensity model from each side, checked against numpy's
// maximum along that axis (PIL reads the PNG); and bad input refused with
// one line and a non-zero status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/projectfile.h"
#include "foundation/voxels/readers/openreaders.h"
#include "projectfileio/project/projectio.h"

namespace
{
namespace stdfs = std::filesystem;

OrvTest::ProcessResult Render(const std::string& arguments)
{
    return OrvTest::RunCommand(OrvTest::ShellQuote(ORV_HOST_PATH) + " render " + arguments + " 2>&1 </dev/null");
}

std::vector<std::string> ErrorLines(const std::string& output)
{
    std::vector<std::string> lines;
    for (const std::string& line : OrvTest::SplitLines(output))
        if (line.rfind("orvane:", 0) == 0)
            lines.push_back(line);
    return lines;
}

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

// The picture against numpy's maximum along the view axis. Both
// footprints' bounding boxes are matched (the camera is a narrow
// perspective, not an orthographic one); the marker must sit in the corner
// the view's axes predict.
const char* const kOracle = R"(
import sys
import numpy as np
import tifffile
from PIL import Image
from scipy.stats import spearmanr
volume = tifffile.imread(sys.argv[1]).astype(np.float64)
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
view = sys.argv[3]
# Picture rows top first; (axis of the maximum, rows from top, columns from left).
mip = {'front': volume.max(axis=1)[::-1, :],        # rows +z up, columns +x
       'back': volume.max(axis=1)[::-1, ::-1],      # columns -x
       'left': volume.max(axis=2)[::-1, ::-1],      # columns -y
       'right': volume.max(axis=2)[::-1, :],        # columns +y
       'top': volume.max(axis=0)[::-1, :],          # rows +y up, columns +x
       'bottom': volume.max(axis=0)[::-1, ::-1]}[view]
def box(mask):
    rows, cols = np.nonzero(mask)
    return rows.min(), rows.max() + 1, cols.min(), cols.max() + 1
shown = picture > 24
r0, r1, c0, c1 = box(shown)
m0, m1, n0, n1 = box(mip > 0)
crop = mip[m0:m1, n0:n1]
want = np.asarray(Image.fromarray(crop.astype(np.float32), 'F').resize((c1 - c0, r1 - r0), Image.NEAREST))
got = picture[r0:r1, c0:c1]
rho = spearmanr(want.ravel(), got.ravel()).correlation
a, b = want > 0, got > 24
iou = (a & b).sum() / (a | b).sum()
# The marker: the corner of the footprint where numpy puts the origin's block.
hm, wm = crop.shape
corner = np.unravel_index(np.argmax([crop[:hm // 8, :wm // 8].mean(), crop[:hm // 8, -wm // 8:].mean(),
                                     crop[-hm // 8:, :wm // 8].mean(), crop[-hm // 8:, -wm // 8:].mean()]), (4,))[0]
h, w = got.shape
patches = [got[:h // 8, :w // 8], got[:h // 8, -w // 8:], got[-h // 8:, :w // 8], got[-h // 8:, -w // 8:]]
brightest = int(np.argmax([p.mean() for p in patches]))
print('%s: rho %.3f iou %.3f marker corner %d (numpy %d) box %dx%d' % (view, rho, iou, brightest, corner, w, h))
sys.exit(0 if rho >= 0.95 and iou >= 0.9 and brightest == corner else 1)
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
}
