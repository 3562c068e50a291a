// `orvane render` as a user runs it under Xvfb: a seeded volume drawn with
// the maximum-intensity model from each side, checked against numpy's
// maximum along that axis (PIL reads the PNG); and bad input refused with
// one line and a non-zero status; the scale bar measured against numpy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "common/scriptserver.h"
#include "common/testsupport.h"
#include "projectfileio/project/openfixture.h"
#include "foundation/voxels/octree/volumeblockproject.h"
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

// The picture against numpy's maximum along the view axis, cast through the
// camera of --view (sideview.py) for camera distances of 8 to 16 half sizes:
// the best match must be close. The marker must sit in the corner of the
// footprint where numpy's orthographic projection puts it. An optional
// fourth argument F compares with the volume as a level F times coarser
// holds it (every F-th voxel).
const char* const kOracle = R"(
import numpy as np
import tifffile
from PIL import Image
from scipy.stats import spearmanr
import sideview
volume = tifffile.imread(sys.argv[1]).astype(np.float32)
if len(sys.argv) > 4:
    f = int(sys.argv[4])
    coarse = volume[::f, ::f, ::f]
    volume = np.repeat(np.repeat(np.repeat(coarse, f, 0), f, 1), f, 2)
picture = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.float64).max(axis=2)
view = sys.argv[3]
seen = sideview.seen(volume, view)
half = seen.shape[0] / 2
h, w = picture.shape
best = None
for ratio in sideview.RATIOS:
    want = sideview.cast(seen, h, w, ratio * half)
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
            // The whole range: the pictures are compared with the voxels.
            project.ApplyWindowDefaults("-4.0 0.0");
        }
        ASSERT_EQ(HostTest::TurnTheSkyOff(), "");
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
        const OrvTest::ProcessResult check = OrvTest::RunPython(
            HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, kOracle), {s_folder + "/volume.tif", shot, view});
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

// The same volume as an Imaris file, drawn in place.
TEST_F(RenderCommand, AnImarisFileInPlaceMatchesNumpysMaximumProjection)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("renderims");
    const OrvTest::ProcessResult made = OrvTest::RunPython(
        OrvTest::ReadFile(std::string(ORV_IMARIS_SCRIPTS) + "/imswriter.py") + R"(
import tifffile
volume = tifffile.imread(sys.argv[1])
write_ims(sys.argv[2], [[[volume]]], (128, 128, 128))
)",
        {s_folder + "/volume.tif", folder + "/volume.ims"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    {
        ProjectIO::Project project = ProjectIO::OpenProject(folder + "/volume.ims");
        ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
        project.ApplyMIPModel();
        project.ApplyWindowDefaults("-4.0 0.0");
        project.Close();
    }
    const std::string shot = folder + "/top.png";
    const OrvTest::ProcessResult run = Render(OrvTest::ShellQuote(folder + "/volume.ims") + " -o " +
                                              OrvTest::ShellQuote(shot) + " --size 200x160 --view top");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const OrvTest::ProcessResult check = OrvTest::RunPython(
        HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, kOracle), {s_folder + "/volume.tif", shot, "top"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

namespace
{
// The volume as an OME-Zarr store of two scales (zarr-python), with the
// maximum-intensity model and the whole window kept in the project that
// opens at path (the store, or a pointer folder naming it).
void WriteZarrVolume(const std::string& tif, const std::string& store)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys, numpy as np, tifffile, zarr
volume = tifffile.imread(sys.argv[1])
group = zarr.open_group(sys.argv[2], mode='w')
group.create_dataset('0', data=volume, chunks=(32, 32, 32))
group.create_dataset('1', data=volume[::2, ::2, ::2], chunks=(32, 32, 32))
axes = [{'name': n, 'type': 'space', 'unit': 'micrometer'} for n in 'zyx']
group.attrs['multiscales'] = [{'version': '0.4', 'axes': axes, 'datasets': [{'path': '0'}, {'path': '1'}]}]
)",
                                                           {tif, store});
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

void ShowAsMaximum(const std::string& path)
{
    ProjectIO::Project project = ProjectIO::OpenProject(path);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    project.ApplyMIPModel();
    project.ApplyWindowDefaults("-4.0 0.0");
    project.Close();
}

int ChunkRequests(const OrvTest::ScriptServer& server)
{
    int count = 0;
    for (const Json::Value& request : server.Requests())
    {
        const std::string path = request["path"].asString();
        count += request["method"].asString() == "GET" && path.find("/.z") == std::string::npos;
    }
    return count;
}
} // namespace

TEST_F(RenderCommand, AnOMEZarrStoreInPlaceMatchesNumpysMaximumProjection)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("renderzarr");
    const std::string store = folder + "/volume.ome.zarr";
    WriteZarrVolume(s_folder + "/volume.tif", store);
    ShowAsMaximum(store);
    const std::string shot = folder + "/top.png";
    const OrvTest::ProcessResult run =
        Render(OrvTest::ShellQuote(store) + " -o " + OrvTest::ShellQuote(shot) + " --size 200x160 --view top");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const OrvTest::ProcessResult check = OrvTest::RunPython(
        HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, kOracle), {s_folder + "/volume.tif", shot, "top"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// A pointer folder naming the store on a loopback server: drawn in place,
// its chunks kept in the folder, so that a second drawing fetches none.
TEST_F(RenderCommand, APointerFolderToARemoteStoreKeepsItsChunks)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string folder = OrvTest::MakeScratchDir("renderzarrremote");
    WriteZarrVolume(s_folder + "/volume.tif", folder + "/served/volume.ome.zarr");
    OrvTest::ScriptServer server(std::string(ORV_ZARR_STORE_SCRIPTS) + "/zarrservers.py",
                                 {"http", folder + "/served"});
    ASSERT_TRUE(server.Running());
    const std::string pointer = folder + "/volume";
    stdfs::create_directories(pointer + "/.Orvane");
    OrvTest::WriteFile(pointer + "/.Orvane/storePath.txt", server.Url("/volume.ome.zarr") + "\n");
    // This process has not loaded the user's settings: the cache it opens
    // first is given the limit that orvane's would have.
    OrvTest::WriteFile(pointer + "/.Orvane/cacheInfo.json", R"({"maxCacheSize": 1000000000})");
    ShowAsMaximum(pointer);
    for (int pass = 0; pass < 2; ++pass)
    {
        const int before = ChunkRequests(server);
        const std::string shot = folder + "/top" + std::to_string(pass) + ".png";
        const OrvTest::ProcessResult run = Render(OrvTest::ShellQuote(pointer) + " -o " + OrvTest::ShellQuote(shot) +
                                                  " --size 200x160 --view top");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const OrvTest::ProcessResult check = OrvTest::RunPython(
            HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, kOracle), {s_folder + "/volume.tif", shot, "top"});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        if (pass == 0)
            EXPECT_GT(ChunkRequests(server), before);
        else
            EXPECT_EQ(ChunkRequests(server), before) << "the second drawing fetched chunks";
    }
    EXPECT_TRUE(stdfs::is_regular_file(pointer + "/0/0.0.0"));
    EXPECT_TRUE(stdfs::is_regular_file(pointer + "/.Orvane/volume.ovm"));
    EXPECT_FALSE(stdfs::exists(folder + "/served/volume.ome.zarr/.Orvane"));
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
        {project + out + " --level 99", "--level 99"},
        {project + out + " --level -1", "--level"},
        {project + out + " --background teal", "--background"},
        {project + out + " --background '#12345'", "--background"},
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

    // No wait: one frame, drawn before the root block could stream in (the
    // start reads it ahead, so here its stored bytes are damaged and it never
    // comes). The picture is still written and the missing blocks named.
    const std::string damaged = OrvTest::MakeScratchDir("renderdamaged") + "/volume.orv";
    stdfs::copy_file(s_project, damaged);
    {
        std::string bytes = OrvTest::ReadFile(damaged);
        // The root's record is a 20-byte header, the stored and raw sizes,
        // then the LZ4 data, which 0xFF bytes make undecodable.
        const uint64_t root = ProjectTest::GetU64(bytes, ProjectTest::MapFile(bytes).Entry(0));
        const int32_t stored = static_cast<int32_t>(ProjectTest::GetU32(bytes, root + 20));
        ASSERT_GT(stored, 0);
        bytes.replace(root + 28, static_cast<size_t>(stored), static_cast<size_t>(stored), '\xff');
        OrvTest::WriteFile(damaged, bytes);
    }
    const std::string shot = s_folder + "/early.png";
    const OrvTest::ProcessResult waited =
        Render(OrvTest::ShellQuote(damaged) + " -o " + OrvTest::ShellQuote(shot) + " --wait 0");
    EXPECT_EQ(waited.exitCode, 1) << waited.output;
    const std::vector<std::string> errors = ErrorLines(waited.output);
    ASSERT_FALSE(errors.empty()) << waited.output;
    EXPECT_NE(errors.back().find("blocks still missing"), std::string::npos) << waited.output;
    const OrvTest::ProcessResult opened = OrvTest::RunPython(R"(
import sys
from PIL import Image
print(Image.open(sys.argv[1]).size)
)",
                                                             {shot});
    EXPECT_EQ(opened.output, "(800, 600)\n");
}

// The background: plain black with the shipped settings (whose sky box
// stands behind the volume in the headset), the colour asked for with
// --background; the user's settings file keeps their sky box after each run. The volume
// stands in the middle: the corners show the background.
TEST_F(RenderCommand, PlainBackgroundOrTheColourAskedFor)
{
    const char* const kCorners = R"PY(
import os, re, sys
import numpy as np
from PIL import Image
picture = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
corners = [picture[2, 2], picture[2, -3], picture[-3, 2], picture[-3, -3]]
config = open(os.path.join(os.environ['XDG_DATA_HOME'], 'Orvane', 'config.xml')).read()
sky = re.search(r'<int name="skyboxID" value="([^"]*)"', config).group(1)
flat = all((c == corners[0]).all() for c in corners)
print(' '.join('%02x' % v for v in corners[0]), 'flat' if flat else 'varied', 'sky', sky)
)PY";
    struct Case
    {
        int skybox;
        std::string background;
        std::string says;
    };
    // 0, the shipped default, is the one sky there is; -1 the user's choice
    // of none.
    const Case cases[] = {
        {0, "", "00 00 00 flat sky 0\n"},
        {0, " --background '#3366cc'", "33 66 cc flat sky 0\n"},
        {-1, " --background white", "ff ff ff flat sky -1\n"},
        {-1, "", "00 00 00 flat sky -1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("sky " + std::to_string(c.skybox) + c.background);
        ASSERT_EQ(HostTest::ChooseSkybox(c.skybox), "");
        const std::string shot = s_folder + "/background.png";
        const OrvTest::ProcessResult run = Render(OrvTest::ShellQuote(s_project) + " -o " + OrvTest::ShellQuote(shot) +
                                                  " --size 160x120" + c.background);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const OrvTest::ProcessResult seen = OrvTest::RunPython(kCorners, {shot});
        ASSERT_EQ(seen.exitCode, 0) << seen.output;
        EXPECT_EQ(seen.output, c.says);
    }
    ASSERT_EQ(HostTest::TurnTheSkyOff(), "");
}

// The scale bar of a picture: the pixels that --scale-bar changes are a
// horizontal line near the lower-left corner and its label just above it.
// numpy works out what the line must stand for from the front camera (as
// --view front places it: 5.5 from the centre of a volume fitted to one
// unit, its view holding the volume with 5 % to spare, near plane 0.07), the
// voxel size and unit, rounds it as the label does, and projects the
// rounded length at the volume's centre into pixels: the line must be that
// long. Voxels of 0.5 micrometres, the unit written with the micro sign.
const char* const kScaleBarOracle = R"(
import sys
import numpy as np
from PIL import Image
plain = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int32)
bar = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
voxel, n = float(sys.argv[3]), 128
h, w = plain.shape[:2]
aspect = w / h
distance, depth = 5.5, 0.5
extent = max(0.5, 0.5 / aspect) * 1.05
focal = (distance - depth) / extent          # 1 / tan(half the field of view)
near = 0.07 + 0.01
scale = 1.0 / n                              # world units per voxel
# What 0.015 world units at the near plane span at the volume's centre, in metres.
x = 0.015 * distance / near / scale * voxel * 1e-6
um = x * 1e6
n_ = int(um + 0.5)
d = (n_ + 5) // 10 * 10 if int(um) >= 100 else (n_ + 2) // 5 * 5 if int(um) >= 10 else um
value = int(d + 0.5)
# The rounded length, in voxels, seen at the centre's distance.
pixels = value / voxel * scale * focal / distance * h / 2
start = w / 2 - (aspect - 0.05) * h / 2
row = h / 2 + 0.95 * h / 2
diff = np.abs(bar - plain).max(axis=2) > 40
rows = np.nonzero(diff.any(axis=1))[0]
line = [r for r in rows if abs(r - row) <= 8]
assert line, 'no changed pixels near row %.1f: rows %s' % (row, rows)
middle = line[len(line) // 2]
cols = np.nonzero(diff[middle])[0]
runs = np.split(cols, np.nonzero(np.diff(cols) > 1)[0] + 1)
longest = max(runs, key=len)
# A glowing line's round ends reach half its thickness beyond each end, and
# fade as its sides do: the thickness of the band is taken off its run.
across = np.nonzero(diff[:, (longest[0] + longest[-1]) // 2])[0]
thickness = len([r for r in across if abs(r - row) <= 8])
measured = len(longest) - thickness
first = longest[0] + thickness / 2
label = diff[: int(row) - 8, int(start) : int(start + pixels) + 1]
print('%d um: line %.1f px from column %.1f, numpy %.1f px from %.1f; %d px thick; %d label pixels above' %
      (value, measured, first, pixels, start, thickness, label.sum()))
ok = abs(measured - pixels) <= 2 and abs(first - start) <= 2
ok = ok and label.sum() > 50 and not diff[: int(row) - 100].any()
sys.exit(0 if ok else 1)
)";

TEST_F(RenderCommand, TheScaleBarIsAsLongAsItsLabelSays)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const std::string project = s_folder + "/scaled.orv";
    {
        ProjectIO::Project made;
        std::string error;
        ASSERT_TRUE(CreateProjectFile(project, made, error)) << error;
        ConversionDriver driver;
        driver.SetInput(OpenTIFF(s_folder + "/volume.tif"));
        driver.SetOutput(made);
        driver.Start();
        ASSERT_EQ(driver.GetError(), "");
        made.ApplyMIPModel();
        made.SetVoxelSize(glm::vec3(0.5f));
        made.SetVoxelUnit("\xC2\xB5m");
    }
    const std::string plain = s_folder + "/plainbar.png";
    const std::string withBar = s_folder + "/scalebar.png";
    for (const std::string& shot : {plain, withBar})
    {
        const OrvTest::ProcessResult run =
            Render(OrvTest::ShellQuote(project) + " -o " + OrvTest::ShellQuote(shot) + " --size 320x240 --view front" +
                   (shot == withBar ? " --scale-bar" : ""));
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    const OrvTest::ProcessResult check = OrvTest::RunPython(kScaleBarOracle, {plain, withBar, "0.5"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::printf("%s", check.output.c_str());
}

TEST_F(RenderCommand, LevelDrawsEveryBlockOfThatLevel)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // The same volume (at 16 bits) in blocks of 32^3, two levels under the
    // root (a converted stack this small is one block).
    const OrvTest::ProcessResult raw = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
(tifffile.imread(sys.argv[1]).astype('<u2') * 257).tofile(sys.argv[2])
)",
                                                          {s_folder + "/volume.tif", s_folder + "/volume.u16"});
    ASSERT_EQ(raw.exitCode, 0) << raw.output;
    const std::string bytes = OrvTest::ReadFile(s_folder + "/volume.u16");
    std::vector<uint16_t> voxels(bytes.size() / 2);
    std::memcpy(voxels.data(), bytes.data(), voxels.size() * 2);
    ASSERT_EQ(voxels.size(), 128u * 128u * 128u);
    const int height = 2;
    const std::string levels = OctreeTest::WriteVolumeProject(OrvTest::MakeScratchDir("renderlevels"), "levels",
                                                              voxels.data(), glm::ivec3(128), glm::ivec3(32), height);
    ASSERT_FALSE(levels.empty());
    {
        ProjectIO::Project project = ProjectIO::OpenProject(levels);
        project.ApplyMIPModel();
        project.ApplyWindowDefaults("-4.0 0.0");
    }

    // Level 1: every second voxel.
    const std::string shot = s_folder + "/level.png";
    const OrvTest::ProcessResult run = Render(OrvTest::ShellQuote(levels) + " -o " + OrvTest::ShellQuote(shot) +
                                              " --size 200x160 --view front --level 1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const OrvTest::ProcessResult check = OrvTest::RunPython(HostTest::PythonWithModules(ORV_TEST_SOURCE_DIR, kOracle),
                                                            {s_folder + "/volume.tif", shot, "front", "2"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::printf("level 1: %s", check.output.c_str());

    const OrvTest::ProcessResult refused =
        Render(OrvTest::ShellQuote(levels) + " -o " + OrvTest::ShellQuote(s_folder + "/deep.png") + " --level " +
               std::to_string(height + 1));
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    const std::vector<std::string> errors = ErrorLines(refused.output);
    ASSERT_EQ(errors.size(), 1u) << refused.output;
    EXPECT_NE(errors[0].find("levels 0 to " + std::to_string(height)), std::string::npos) << errors[0];
    EXPECT_FALSE(stdfs::exists(s_folder + "/deep.png"));
}
