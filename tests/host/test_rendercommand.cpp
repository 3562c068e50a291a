// `orvane render` as a user runs it under Xvfb: a seeded volume drawn with
// the maximum-intensity model from each side, checked against numpy's
// maximum along that axis (PIL reads the PNG); and bad input refused with
// one line and a non-zero status; the scale bar measured with numpy and its
// label read with PIL.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
using HostTest::Q;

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

// A TIFF converted into a project drawn as the maximum over the whole range
// of its values, so pictures compare with the voxels; `more` changes the
// project before it is closed.
void ConvertForPictures(const std::string& tif, const std::string& orv,
                        const std::function<void(ProjectIO::Project&)>& more = {})
{
    ProjectIO::Project project;
    std::string error;
    ASSERT_TRUE(CreateProjectFile(orv, project, error)) << error;
    ConversionDriver driver;
    driver.SetInput(OpenTIFF(tif));
    driver.SetOutput(project);
    driver.Start();
    ASSERT_EQ(driver.GetError(), "");
    project.ApplyMIPModel();
    project.ApplyWindowDefaults("-4.0 0.0");
    if (more)
        more(project);
}

// A copy of the project in a folder of its own whose root block never
// reads: the record's LZ4 data (after its 20-byte header and the stored and
// raw sizes) overwritten with 0xFF bytes, which do not decode.
std::string CopyWithDamagedRoot(const std::string& project, const std::string& name)
{
    const std::string damaged = OrvTest::MakeScratchDir(name) + "/volume.orv";
    stdfs::copy_file(project, damaged);
    std::string bytes = OrvTest::ReadFile(damaged);
    const uint64_t root = ProjectTest::GetU64(bytes, ProjectTest::MapFile(bytes).Entry(0));
    const int32_t stored = static_cast<int32_t>(ProjectTest::GetU32(bytes, root + 20));
    EXPECT_GT(stored, 0);
    if (stored > 0)
        bytes.replace(root + 28, static_cast<size_t>(stored), static_cast<size_t>(stored), '\xff');
    OrvTest::WriteFile(damaged, bytes);
    return damaged;
}

// Every file below a folder: its path from there, size and SHA-256.
std::string FolderSnapshot(const std::string& folder)
{
    return OrvTest::RunPython(R"PY(
import hashlib, os, sys
top = sys.argv[1]
for folder, _, names in sorted(os.walk(top)):
    for name in sorted(names):
        path = os.path.join(folder, name)
        data = open(path, 'rb').read()
        print(os.path.relpath(path, top), len(data), hashlib.sha256(data).hexdigest())
)PY",
                              {folder})
        .output;
}

class RenderCommand : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = OrvTest::MakeScratchDir("rendercommand");
        const OrvTest::ProcessResult made = OrvTest::RunPython(kVolume, {s_folder + "/volume.tif"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        s_project = s_folder + "/volume.orv";
        ASSERT_NO_FATAL_FAILURE(ConvertForPictures(s_folder + "/volume.tif", s_project));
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
        {project + out + " --size 100000x100", "beyond what the graphics driver draws"},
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

    // A size past the driver's limit is a mistake of the command line, told
    // before any engine starts (which would spend gigabytes on its frames).
    const OrvTest::ProcessResult huge = Render(project + out + " --size 100000x100000");
    EXPECT_EQ(huge.exitCode, 2) << huge.output;
    EXPECT_NE(huge.output.find("at most "), std::string::npos) << huge.output;
}

// The terminal gets the command's own lines; the engine's messages go to the
// log beside the project (none is left when there were none), or to the
// terminal with --verbose. A failure names the log only when it holds them.
TEST_F(RenderCommand, TheTerminalGetsOneLineAndTheEngineItsLog)
{
    const std::string folder = OrvTest::MakeScratchDir("renderquiet");
    const std::string project = folder + "/volume.orv";
    stdfs::copy_file(s_project, project);
    const std::string log = folder + "/volume.log";

    const OrvTest::ProcessResult info = HostTest::RunHost("info", Q(project));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_FALSE(stdfs::exists(log)) << OrvTest::ReadFile(log);

    const std::string shot = folder + "/shot.png";
    const OrvTest::ProcessResult quiet = Render(Q(project) + " -o " + Q(shot) + " --size 64x48");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "Wrote " + shot + "\n");
    EXPECT_NE(OrvTest::ReadFile(log).find("PushState"), std::string::npos) << OrvTest::ReadFile(log);

    const OrvTest::ProcessResult verbose = Render(Q(project) + " -o " + Q(shot) + " --size 64x48 --verbose");
    EXPECT_EQ(verbose.exitCode, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("PushState"), std::string::npos) << verbose.output;

    // A project whose conversion did not finish: the reason on one line, the
    // engine's account of it in the log.
    const std::string cut = folder + "/cut.orv";
    stdfs::copy_file(s_project, cut);
    stdfs::resize_file(cut, 100);
    const OrvTest::ProcessResult failed = Render(Q(cut) + " -o " + Q(shot));
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_EQ(OrvTest::SplitLines(failed.output).size(), 1u) << failed.output;
    EXPECT_NE(failed.output.find("(details in " + folder + "/cut.log)"), std::string::npos) << failed.output;
    EXPECT_FALSE(OrvTest::ReadFile(folder + "/cut.log").empty());
    const OrvTest::ProcessResult listed = HostTest::RunHost("mesh", Q(cut) + " list");
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_EQ(OrvTest::SplitLines(listed.output).size(), 1u) << listed.output;

    // An image is no project: the line says what to do with it.
    const OrvTest::ProcessResult image = Render(Q(s_folder + "/volume.tif") + " -o " + Q(shot));
    EXPECT_EQ(image.exitCode, 1) << image.output;
    EXPECT_EQ(OrvTest::SplitLines(image.output).size(), 1u) << image.output;
    EXPECT_NE(image.output.find("orvane convert"), std::string::npos) << image.output;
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
    const std::string damaged = CopyWithDamagedRoot(s_project, "renderdamaged");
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

// A root block that never reads ends the wait as soon as its reads are given
// up and nothing else is on its way: the picture is written, the reason is
// one line and the status 1, long before a wait of 300 s would end (the
// command is stopped after 60 s, which the status would show as 124).
TEST_F(RenderCommand, ABlockThatNeverReadsEndsTheWaitAtOnce)
{
    const std::string damaged = CopyWithDamagedRoot(s_project, "renderunreadable");
    const std::string shot = stdfs::path(damaged).parent_path().string() + "/shot.png";
    const OrvTest::ProcessResult run =
        OrvTest::RunCommand("env -u XDG_SESSION_TYPE timeout 60 " + Q(ORV_HOST_PATH) + " render " + Q(damaged) +
                            " -o " + Q(shot) + " --size 64x48 --wait 300 2>&1 </dev/null");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::vector<std::string> errors = ErrorLines(run.output);
    ASSERT_EQ(errors.size(), 1u) << run.output;
    EXPECT_NE(errors[0].find("1 block of " + damaged + " could not be read"), std::string::npos) << errors[0];
    EXPECT_TRUE(stdfs::is_regular_file(shot));
}

// Looking changes no file of a project: `orvane info` (with or without the
// annotations) and `orvane render` leave every file of a converted project
// as it was, byte for byte, and add none; render's own log beside it is the
// one file that comes.
TEST_F(RenderCommand, LookingLeavesEveryFileOfTheProjectAsItWas)
{
    const std::string folder = OrvTest::MakeScratchDir("renderlook");
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"PY(
import sys
import numpy as np
import tifffile
z, y, x = np.mgrid[0:24, 0:40, 0:56]
tifffile.imwrite(sys.argv[1], ((x * 3 + y * 5 + z * 7) % 251).astype(np.uint8))
)PY",
                                                           {folder + "/look.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string projectFolder = folder + "/project";
    const std::string project = projectFolder + "/look.orv";
    const OrvTest::ProcessResult converted =
        HostTest::RunHost("convert", Q(folder + "/look.tif") + " -o " + Q(project));
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    // The project's log (the conversion's, and the messages of each command
    // run on it) is the one file that may grow.
    const auto files = [&projectFolder] {
        std::string snapshot = FolderSnapshot(projectFolder);
        const size_t log = snapshot.find("look.log ");
        if (log != std::string::npos)
            snapshot.erase(log, snapshot.find('\n', log) + 1 - log);
        return snapshot;
    };
    const std::string before = files();
    ASSERT_NE(before.find("look.ovm"), std::string::npos) << before;

    for (const char* arguments : {"", " --annotations"})
    {
        const OrvTest::ProcessResult info = HostTest::RunHost("info", Q(project) + arguments);
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_EQ(files(), before) << "after info" << arguments;
    }
    const std::string shot = folder + "/shot.png";
    const OrvTest::ProcessResult drawn = Render(Q(project) + " -o " + Q(shot) + " --size 64x48");
    EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
    EXPECT_EQ(files(), before) << "after render";
}

// Counts a store keeps beside its records are not believed. Each case gives
// the records of two distance measurements and one angle (and keys that name
// none: "01", a number past 2^31, no number), with counts of 2^31 - 1, of
// -2^31 (the bytes of 2^31) or none at all. Opening the project as the
// metadata layer does (an export) and as the engine does to draw it (every
// annotation manager loads) ends at once, and the export holds the records
// that are there, as numpy measures them. Each command is stopped after 120
// s (status 124).
TEST_F(RenderCommand, StoredCountsThatLieOpenAtOnceWithTheRecordsThatAreThere)
{
    const char* const kPlant = R"PY(
import os, shutil, struct, sys, zipfile
import plyvel
ovm, case = sys.argv[1], sys.argv[2]
def i32(v):
    return struct.pack('<i', v)
def anchor(x, y, z):
    return struct.pack('<5f', x, y, z, 0, 0)
def angle(vertex, ref1, ref2):
    return struct.pack('<10f', *vertex, *ref1, *ref2, 0)
records = {
    b'voxelSize': struct.pack('<3f', 1, 1, 1),
    b'default::distanceMeasurements::1::1': anchor(1, 2, 3),
    b'default::distanceMeasurements::1::2': anchor(4, 6, 3),
    b'default::distanceMeasurements::2::1': anchor(0, 0, 0),
    b'default::distanceMeasurements::2::2': anchor(0, 0, 2),
    b'default::distanceMeasurements::2::3': anchor(0, 6, 2),
    b'default::angleMeasurements::1': angle((1, 1, 1), (3, 1, 1), (1, 1, 4)),
    b'default::distanceMeasurements::01::1': anchor(9, 9, 9),
    b'default::distanceMeasurements::01::2': anchor(8, 8, 8),
    b'default::distanceMeasurements::4294967297::1': anchor(9, 9, 9),
    b'default::distanceMeasurements::4294967297::2': anchor(7, 7, 7),
    b'default::angleMeasurements::x': angle((0, 0, 0), (1, 0, 0), (0, 1, 0)),
}
names = [b'numberOfMeasurements', b'numberOfAngles', b'm_arrow_count', b'm_box_count']
if case != 'none':
    for name in names:
        records[b'default::' + name] = i32(2**31 - 1 if case == 'max' else -2**31)
folder = ovm + '.store'
shutil.rmtree(folder, ignore_errors=True)
zipfile.ZipFile(ovm).extractall(folder)
db = plyvel.DB(folder)
for name in names:
    db.delete(b'default::' + name)
for key, value in records.items():
    db.put(key, value)
db.close()
with zipfile.ZipFile(ovm, 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(folder)):
        z.write(os.path.join(folder, name), name)
shutil.rmtree(folder)
print('ok')
)PY";
    const char* const kCheck = R"PY(
import json, sys
import numpy as np
doc = json.load(open(sys.argv[1]))
problems = []
def points(item):
    return np.array([[p['x'], p['y'], p['z']] for p in item['anchors']], float)
lengths = [(len(m['anchors']), round(float(np.linalg.norm(np.diff(points(m), axis=0), axis=1).sum()), 4),
            round(m['length'], 4)) for m in doc['measurements'] or []]
if lengths != [(2, 5.0, 5.0), (3, 8.0, 8.0)]:
    problems.append('measurements %r' % lengths)
angles = doc['angles'] or []
a, b = np.array([2.0, 0, 0]), np.array([0, 0, 3.0])
want = np.degrees(np.arccos(a.dot(b) / np.linalg.norm(a) / np.linalg.norm(b)))
if len(angles) != 1 or abs(angles[0]['angle'] - want) > 1e-3:
    problems.append('angles %r' % angles)
print('; '.join(problems) or 'ok')
)PY";
    for (const char* count : {"max", "min", "none"})
    {
        SCOPED_TRACE(count);
        const std::string folder = OrvTest::MakeScratchDir(std::string("rendercounts-") + count);
        const std::string project = folder + "/volume.orv";
        stdfs::copy_file(s_project, project);
        stdfs::copy_file(s_folder + "/volume.ovm", folder + "/volume.ovm");
        ASSERT_EQ(OrvTest::RunPython(kPlant, {folder + "/volume.ovm", count}).output, "ok\n");

        const std::string bounded = "env -u XDG_SESSION_TYPE timeout 120 " + Q(ORV_HOST_PATH);
        const OrvTest::ProcessResult exported =
            OrvTest::RunCommand(bounded + " annotations " + Q(project) + " export measurements " +
                                Q(folder + "/measurements.json") + " 2>&1 </dev/null");
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        EXPECT_EQ(OrvTest::RunPython(kCheck, {folder + "/measurements.json"}).output, "ok\n");

        const OrvTest::ProcessResult drawn =
            OrvTest::RunCommand(bounded + " render " + Q(project) + " -o " + Q(folder + "/shot.png") +
                                " --size 64x48 --frames 2 2>&1 </dev/null");
        EXPECT_EQ(drawn.exitCode, 0) << drawn.output;
    }
}

// The background: plain black with the shipped settings (whose sky box
// stands behind the volume in the headset), the colour asked for with
// --background; the user's settings file keeps their sky box after each
// run. The volume stands in the middle: the corners show the background.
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

// The scale bar of a picture: what --scale-bar adds (the difference to the
// same picture without it) must lie in the lower-left quarter, away from the
// edges: a horizontal line no longer than a quarter of the width and a label
// of a readable height above it. The label is read by matching it with PIL's
// renderings of the round lengths (1, 2 or 5 times a power of ten) in the
// typeface the engine draws with. Given the width of the volume (a flat slab
// seen from the top) in metres, or in voxels, the line's share of the slab's
// width in pixels must be the label's share of that width.
const char* const kScaleBarOracle = R"(
import sys
import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy.ndimage import gaussian_filter
plain = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(np.int32)
bar = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(np.int32)
width = float(sys.argv[4])
h, w = plain.shape[:2]
change = np.abs(bar - plain).max(axis=2)
diff = change > 40
rows, cols = np.nonzero(diff)
assert len(rows), 'the bar added nothing'
margin = max(2, 0.01 * min(w, h))
problems = []
if rows.min() < h / 2 or cols.max() >= w / 2:
    problems.append('changes outside the lower-left quarter: rows %d-%d, columns %d-%d' %
                    (rows.min(), rows.max(), cols.min(), cols.max()))
if cols.min() < margin or rows.max() >= h - margin:
    problems.append('changes within %.0f px of the edge: rows to %d, columns from %d' % (margin, rows.max(), cols.min()))

# The line: the longest run of changed pixels in a row, its thickness the
# changed rows across its middle. A glowing line's round ends reach about
# as far beyond each end as its sides do: the thickness comes off the run.
def longest_run(line):
    c = np.nonzero(line)[0]
    if not len(c):
        return 0, 0
    runs = np.split(c, np.nonzero(np.diff(c) > 1)[0] + 1)
    run = max(runs, key=len)
    return len(run), run[0]
runs = [longest_run(diff[r]) for r in range(h)]
row = int(np.argmax([n for n, _ in runs]))
run, first = runs[row]
middle = first + run // 2
top, bottom = row, row
while top > 0 and diff[top - 1, middle]:
    top -= 1
while bottom + 1 < h and diff[bottom + 1, middle]:
    bottom += 1
thickness = bottom - top + 1
line = run - thickness
if line > w / 4 or line < w / 25:
    problems.append('line of %d px in a picture %d px wide' % (line, w))

# The label: what changed above the line, its number and its unit either
# side of the widest gap, each keeping the rows of the whole text.
def crop(a, level=0.3):
    r, c = np.nonzero(a > level)
    return a[r.min() : r.max() + 1, c.min() : c.max() + 1]
def split(a):
    inked = np.nonzero((a > 0.3).any(axis=0))[0]
    cut = int(np.argmax(np.diff(inked)))
    return a[:, : inked[cut] + 1], a[:, inked[cut + 1] :]
assert diff[:top].any(), 'no label above the line'
text = crop(np.clip(change[:top] / 220.0, 0, 1))
height = text.shape[0]
if not (max(8, 0.02 * h) <= height <= 0.06 * h):
    problems.append('label %d px high in a picture %d px high' % (height, h))
label = split(text)
print('%dx%d: line %d px at row %d, %d px thick; label %d px high' % (w, h, line, row, thickness, height))

# The number and the unit are read apart, each by PIL's renderings in the
# engine's typeface at the type sizes around the one whose digits are as
# high as the label's: the best of small shifts, both blurred a little, by
# the share of the ink both have.
fonts = {}
def ink(words, size):
    if size not in fonts:
        fonts[size] = ImageFont.truetype(sys.argv[3], size)
    picture = Image.new('L', (40 * size, 3 * size), 0)
    ImageDraw.Draw(picture).text((size, size // 2), words, font=fonts[size], fill=255)
    return crop(np.asarray(picture) / 255.0)
digits = crop(label[0]).shape[0]
size = min(range(6, 200), key=lambda s: abs(ink('0', s).shape[0] - digits))
def match(part, t):
    hh, ww = max(t.shape[0], part.shape[0]) + 2, max(t.shape[1], part.shape[1]) + 2
    b = np.zeros((hh, ww))
    b[1 : part.shape[0] + 1, 1 : part.shape[1] + 1] = part
    b = gaussian_filter(b, 0.8)
    best = 0
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            a = np.zeros((hh, ww))
            a[dy : dy + t.shape[0], dx : dx + t.shape[1]] = t
            a = gaussian_filter(a, 0.8)
            best = max(best, 1 - np.abs(a - b).sum() / np.maximum(a, b).sum())
    return best
def read(index, candidates, words):
    scores = sorted(((max(match(label[index], split(ink(words(c), s))[index]) for s in (size - 1, size, size + 1)), c)
                     for c in candidates), reverse=True)
    (best, found), second = scores[0], scores[1][0]
    if best < 0.6 or best - second < 0.05:
        problems.append('label unread: %s matches %.2f, the next %.2f' % (found, best, second))
    return found, best, second
factors = {'nm': 1e-9, '\u03bcm': 1e-6, 'mm': 1e-3, 'cm': 1e-2, 'voxels': 1.0}
numbers = ['0.1', '0.2', '0.5'] + ['%d' % (m * 10 ** e) for e in range(3) for m in (1, 2, 5)]

if width > 0:
    # The slab's width in pixels along its middle row, edge pixels counted
    # by how bright they are.
    seen = plain.max(axis=2).astype(np.float64)
    level = np.percentile(seen[seen > 24], 90)
    middle_row = int(np.argmax((seen > level / 2).sum(axis=1)))
    slab = np.clip(seen[middle_row] / level, 0, 1).sum()
    number, a, b = read(0, numbers, lambda n: n + ' m')
    unit, c, d = read(1, factors, lambda u: '0 ' + u)
    want = float(number) * factors[unit] / width * slab
    print('"%s %s" (matches %.2f and %.2f, the next %.2f and %.2f): the slab is %.1f px for %g, the label\'s '
          'length %.1f px' % (number, unit, a, c, b, d, slab, width, want))
    if abs(line - want) > 0.03 * want + 1.5:
        problems.append('line of %d px, %.1f px for "%s %s"' % (line, want, number, unit))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
)";

TEST_F(RenderCommand, TheScaleBarIsAShortLineInTheLowerLeftAsLongAsItsLabelSays)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    // A slab of 128 x 32 x 4 voxels: from the top it fills the picture's
    // width (with 5 % to spare) and leaves the lower quarter dark.
    const OrvTest::ProcessResult made = OrvTest::RunPython(R"(
import sys
import numpy as np
import tifffile
tifffile.imwrite(sys.argv[1], np.full((4, 32, 128), 200, np.uint8), photometric='minisblack')
# The same slab as ImageJ saves it, with voxels of 3 micrometres.
tifffile.imwrite(sys.argv[2], np.full((4, 32, 128), 200, np.uint8), imagej=True, resolution=(1 / 3, 1 / 3),
                 metadata={'unit': 'micron', 'spacing': 3.0, 'axes': 'ZYX'})
)",
                                                           {s_folder + "/slab.tif", s_folder + "/slab_imagej.tif"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    struct Case
    {
        const char* size;
        const char* view; // empty: the camera a project opens with
        float voxel;
        const char* unit; // empty: none set here, lengths in voxels unless the file gives them
        double width;     // the slab's width in metres, or voxels; 0: the label is not read
        const char* file = "slab.tif";
    };
    // The label of the smallest picture (about 12 px high) is placed and
    // measured but not read: at that size the match is not sure.
    const Case cases[] = {
        {"320x240", "top", 0.5f, "\xC2\xB5m", 0},
        {"800x600", "top", 40.0f, "nm", 128 * 40e-9},
        {"1920x1080", "top", 3.0f, "\xC2\xB5m", 128 * 3e-6},
        {"400x900", "top", 1.0f, "", 128},
        {"800x600", "", 0.5f, "\xC2\xB5m", 0},
        // The size the file gives, kept by the conversion.
        {"1920x1080", "top", 0.0f, "", 128 * 3e-6, "slab_imagej.tif"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        const std::string name = s_folder + "/slab" + std::to_string(index++);
        ASSERT_NO_FATAL_FAILURE(ConvertForPictures(s_folder + "/" + c.file, name + ".orv",
                                                   [&c](ProjectIO::Project& made)
                                                   {
                                                       if (*c.unit)
                                                       {
                                                           made.SetVoxelSize(glm::vec3(c.voxel));
                                                           made.SetVoxelUnit(c.unit);
                                                       }
                                                       else
                                                           // What the file says, as a conversion keeps it.
                                                           ApplySourceGeometry(made, GeometryOf(OpenTIFF(
                                                                                         s_folder + "/" + c.file)));
                                                   }));
        const std::string arguments = OrvTest::ShellQuote(name + ".orv") + " --size " + c.size +
                                      (*c.view ? std::string(" --view ") + c.view : std::string());
        for (const char* shot : {"plain", "bar"})
        {
            const bool withBar = std::strcmp(shot, "bar") == 0;
            const OrvTest::ProcessResult run = Render(arguments + " -o " + OrvTest::ShellQuote(name + shot + ".png") +
                                                      (withBar ? " --scale-bar" : ""));
            ASSERT_EQ(run.exitCode, 0) << run.output;
        }
        char width[32];
        std::snprintf(width, sizeof(width), "%.9g", c.width);
        const OrvTest::ProcessResult check =
            OrvTest::RunPython(kScaleBarOracle, {name + "plain.png", name + "bar.png", ORV_LABEL_FONT, width});
        EXPECT_EQ(check.exitCode, 0) << c.size << " " << c.view << ": " << check.output;
        std::printf("%s", check.output.c_str());
    }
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

// A picture starts once more with huge pages only for a project whose
// blocks make 64 MiB or more: an image of 8 MiB (32 MiB in its blocks of
// four planes) is drawn by the first start, a 64 MiB volume by a second. What the restart sets
// in the environment (glibc's tunable) is read from /proc while the
// picture is made.
TEST_F(RenderCommand, OnlyALargeProjectStartsAgainWithHugePages)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (OrvTest::ReadFile("/sys/kernel/mm/transparent_hugepage/enabled").find("[madvise]") == std::string::npos ||
        (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr))
        GTEST_SKIP() << "huge pages are not asked for on this machine";
    const std::string folder = OrvTest::MakeScratchDir("hugepages");
    const OrvTest::ProcessResult run = OrvTest::RunPython(R"PY(
import os, subprocess, sys, time
import numpy as np
import tifffile
host, folder = sys.argv[1:3]
rng = np.random.default_rng(5)
tifffile.imwrite(folder + '/image.tif', rng.integers(0, 255, (2048, 4096), dtype=np.uint8))
tifffile.imwrite(folder + '/volume.tif', rng.integers(0, 255, (1024, 256, 256), dtype=np.uint8))
env = dict(os.environ)
env.pop('XDG_SESSION_TYPE', None)
for name in ('image', 'volume'):
    converted = subprocess.run([host, 'convert', '%s/%s.tif' % (folder, name), '-o', '%s/%s.orv' % (folder, name)],
                               env=env, capture_output=True, text=True)
    if converted.returncode != 0:
        print(name, 'not converted:', converted.stdout, converted.stderr)
        continue
    picture = subprocess.Popen([host, 'render', '%s/%s.orv' % (folder, name), '-o', '%s/%s.png' % (folder, name),
                                '--size', '160x120', '--level', '0'], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    again = False
    while picture.poll() is None:
        try:
            with open('/proc/%d/environ' % picture.pid, 'rb') as f:
                again = again or b'glibc.malloc.hugetlb' in f.read()
        except OSError:
            pass
        time.sleep(0.002)
    print(name, 'status', picture.returncode, 'started again' if again else 'started once')
)PY",
                                                          {ORV_HOST_PATH, folder});
    EXPECT_EQ(run.output, "image status 0 started once\nvolume status 0 started again\n") << run.output;
}
